/*
 * Shows a tree of nodes in a flat list view by giving a row to a node only while its ancestors are
 * expanded. A node and its row point at each other, and whichever goes first must clear the
 * other's pointer. Expanding a node inserts rows for its open descendants in depth-first order,
 * and collapsing deletes those rows while the nodes and their own expanded flags stay. Row
 * positions are worked out from neighbouring rows, so the row order must match the order of the
 * nodes' child lists; moving and sorting nodes therefore end by realigning the rows. Painting and
 * text requests arrive at the rows and pass on to the nodes, while mouse, keyboard and edit
 * requests arrive at the view, which maps rows back to nodes.
 */
#include "libs/uni/src/uni_treeview.h"

#include <algorithm>
#include <cassert>
#include <functional>

#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;

// ------------------------------------------------------------------ rows of nodes

TInternalTreeListItem::TInternalTreeListItem(TCustomUniListView* AOwner, int Index, TUniTreeNode* ANode)
    : TCustomUniListItem(AOwner, Index), FTreeNode(ANode) {
  assert(ANode && !ANode->FListItem && "TInternalTreeListItem.Create: the node has a row already");
  ANode->FListItem = this;
}

// The node pointer is already null when the node itself is deleting the row. The view's toggle
// pointer is cleared too, as it would otherwise dangle.
TInternalTreeListItem::~TInternalTreeListItem() {
  if (FTreeNode) FTreeNode->FListItem = nullptr;
  auto* tv = dynamic_cast<TCustomUniTreeView*>(FOwner);
  if (tv && tv->FToggleExpandItem == this) tv->FToggleExpandItem = nullptr;
}

void TInternalTreeListItem::CustomizeColors(COLORREF Base, COLORREF& Bk, TUniTextAttributes& A) {
  if (FTreeNode) FTreeNode->CustomizeColors(Base, Bk, A);
}

void TInternalTreeListItem::UpdateDisplayHeight(HDC DC, int DefaultHeight) {
  TCustomUniListItem::UpdateDisplayHeight(DC, DefaultHeight);
  // The base class has set the height by now, so the node adjusts a finished value.
  if (FTreeNode) {
    int h = DisplayHeight;
    FTreeNode->AdjustDisplayHeight(DC, h);
    DisplayHeight = h;
  }
}

void TInternalTreeListItem::DrawImage(HDC DC, const TRect& Rect, const TUniImageAttributes& A, COLORREF Bk,
                                      TUniListColumn* Column) {
  if (FTreeNode)
    FTreeNode->DrawImage(DC, Rect, A, Bk, Column);
  else
    TCustomUniListItem::DrawImage(DC, Rect, A, Bk, Column);
}

// Returns 0 for no button, 1 for collapsed, 2 for expanded and 3 while ToggleNode() shows its
// feedback. The 3 is tested first because it must win over the expanded state.
int TInternalTreeListItem::GetExpandGlyph() {
  if (!FTreeNode || FTreeNode->ItemCount() == 0) return 0;
  auto* tv = dynamic_cast<TCustomUniTreeView*>(FOwner);
  if (tv && tv->FToggleExpandItem == this) return 3;
  return FTreeNode->Expanded() ? 2 : 1;
}

void TInternalTreeListItem::GetItemText(bool ForEditing, String& Text) {
  if (FTreeNode)
    FTreeNode->GetItemText(ForEditing, Text);
  else
    Text.clear();
}

int TInternalTreeListItem::GetImageIndex(COLORREF Bk) { return FTreeNode ? FTreeNode->GetImageIndex(Bk) : -1; }

// Top-level nodes have the root's level plus one. A node of level 3 gets indent 2, or 3 with
// ShowRoot, which leaves one more step at the left.
int TInternalTreeListItem::GetIndent() {
  if (!FTreeNode) return 0;
  auto* tv = dynamic_cast<TCustomUniTreeView*>(FOwner);
  return FTreeNode->Level() + ((tv && tv->ShowRoot()) ? 1 : 0) - 1;
}

void TInternalTreeListItem::GetText(TUniListColumn* Column, bool ForEditing, String& Text) {
  if (FTreeNode)
    FTreeNode->GetText(Column, ForEditing, Text);
  else
    Text.clear();
}

// A row that has lost its node counts as not read-only; the view's edit methods turn such a row
// away themselves.
bool TInternalTreeListItem::IsCellReadOnly(TUniListColumn* Column) {
  return FTreeNode && FTreeNode->IsCellReadOnly(Column);
}

// ------------------------------------------------------------------ nodes

TUniTreeNode::TUniTreeNode(TCustomUniTreeView* AView) : FExpanded(true), FTreeView(AView) {}

TUniTreeNode::TUniTreeNode(TUniTreeNode* AParent, const String& ACaption, int Index)
    : FCaption(ACaption), FParent(AParent) {
  assert(AParent && "TUniTreeNode.Create: a parent is required");
  FTreeView = AParent->FTreeView;
  FLevel = AParent->FLevel + 1;
  // The node joins the parent's list before anything else is asked, as ItemIndex() and the
  // parent's item count below depend on it.
  PointerListInsert(AParent->FItems, this, Index);
  TCustomUniTreeView* tv = FTreeView;
  if (IsVisibleNode()) {
    tv->BeginUpdate();
    try {
      const int a = ItemIndex();
      assert(a >= 0);
      int row;
      // The first child goes right below the parent's row, or to row 0 under the root. A child
      // with a next sibling takes that sibling's row. A last child goes below everything its
      // previous sibling shows: if that sibling is at row 5 with two visible children at 6 and 7,
      // the new row is 8.
      if (a == 0) {
        row = FParent->FListItem ? FParent->FListItem->Index() + 1 : 0;
      } else if (a + 1 < FParent->ItemCount()) {
        row = FParent->GetItem(a + 1)->FListItem->Index();
      } else {
        TUniTreeNode* last = FParent->GetItem(a - 1)->LastVisibleChild();
        row = last->FListItem->Index() + 1;
      }
      CreateOwnRow(row);
    } catch (...) {
      tv->EndUpdate();
      throw;
    }
    tv->EndUpdate();
  } else if (FParent->FListItem && !FParent->FExpanded && FParent->ItemCount() == 1) {
    // The collapsed parent has just got its first child, so its row must be repainted to show an
    // expand button.
    FParent->InvalidateRow();
  }
}

// Children are deleted from the back, and the loop ends because each child's destructor takes
// itself out of this list. The view must still exist, as rows are removed from it here.
TUniTreeNode::~TUniTreeNode() {
  TCustomUniTreeView* tv = FTreeView;
  if (tv) tv->BeginUpdate();
  while (!FItems.empty()) delete static_cast<TUniTreeNode*>(FItems.back());
  if (FListItem) {
    TInternalTreeListItem* row = FListItem;
    // Both links are cut before the delete, so that nothing the row does while it goes can reach
    // this half-destroyed node.
    row->FTreeNode = nullptr;
    FListItem = nullptr;
    delete row;
  }
  if (FParent) {
    PointerListDelete(FParent->FItems, PointerListIndexOf(FParent->FItems, this));
    // A collapsed parent that lost its last child must lose its expand button as well.
    if (FParent->FListItem && !FParent->FExpanded && FParent->FItems.empty()) FParent->InvalidateRow();
  }
  if (tv) tv->EndUpdate();
}

// Tells whether the node should have a row, not whether it has one, since the constructor asks
// before making it. The root has no row and gives false, but its children are visible without the
// row test.
bool TUniTreeNode::IsVisibleNode() const {
  if (!FParent) return false;
  return FParent == FTreeView->Root() || (FParent->FListItem && FParent->FExpanded);
}

// The node's own row must come first, because the descendants are placed from its index.
void TUniTreeNode::CreateOwnRow(int Index) {
  TInternalTreeListItem* row = CreateListItem(Index, this);
  row->SetSpan(FSpan);
  if (FExpanded && !FItems.empty()) InsertDescendantRows();
}

TInternalTreeListItem* TUniTreeNode::CreateListItem(int Index, TUniTreeNode* Node) {
  auto* row = new TInternalTreeListItem(FTreeView, Index, Node);
  row->SetAutoMultiLineHeight(Node->FAutoMultiLineHeight);
  return row;
}

// Only the root may call this without a row, and no child may have a row yet.
void TUniTreeNode::InsertDescendantRows() {
  TCustomUniTreeView* tv = FTreeView;
  assert((FParent == nullptr || FListItem) && "TUniTreeNode.InsertDescendantRows: the node has no row");
  tv->BeginUpdate();
  try {
    // The index runs on through the recursion. For a node at row 2 with an expanded child A
    // holding A1, then a child B, the new rows are A 3, A1 4 and B 5.
    int index = FListItem ? FListItem->Index() + 1 : 0;
    // Walks the children in order, each expanded child's subtree after it.
    std::function<void(TUniTreeNode*)> walk = [&](TUniTreeNode* n) {
      for (void* p : n->FItems) {
        auto* c = static_cast<TUniTreeNode*>(p);
        assert(!c->FListItem);
        TInternalTreeListItem* row = c->CreateListItem(index++, c);
        row->SetSpan(c->FSpan);
        row->SetAutoMultiLineHeight(c->FAutoMultiLineHeight);
        // A collapsed child's subtree gets no rows now; they are made when that child is expanded.
        if (c->FExpanded && !c->FItems.empty()) walk(c);
      }
    };
    walk(this);
  } catch (...) {
    tv->EndUpdate();
    throw;
  }
  tv->EndUpdate();
}

// Deletes the rows below this node but keeps its own row and all nodes. Expanded flags inside the
// subtree are untouched, so opening the node again brings back the same picture.
void TUniTreeNode::RemoveDescendantRows() {
  if (!FListItem) return;
  TCustomUniTreeView* tv = FTreeView;
  tv->BeginUpdate();
  try {
    for (int i = ItemCount() - 1; i >= 0; --i) {
      TUniTreeNode* c = GetItem(i);
      if (!c->FListItem) continue;
      // The child's descendants go before its own row, since the recursion returns at once for a
      // node without a row.
      c->RemoveDescendantRows();
      TInternalTreeListItem* row = c->FListItem;
      row->FTreeNode = nullptr;
      c->FListItem = nullptr;
      delete row;
    }
  } catch (...) {
    tv->EndUpdate();
    throw;
  }
  tv->EndUpdate();
}

void TUniTreeNode::InvalidateRow() {
  if (FListItem) FListItem->Invalidate();
}

void TUniTreeNode::SetAutoMultiLineHeight(bool Value) {
  FAutoMultiLineHeight = Value;
  if (FListItem) FListItem->SetAutoMultiLineHeight(Value);
}

void TUniTreeNode::SetCaption(const String& Value) {
  FCaption = Value;
  InvalidateRow();
}

void TUniTreeNode::SetImageIndex(int Value) {
  FImageIndex = Value;
  InvalidateRow();
}

void TUniTreeNode::SetImageIndexDk(int Value) {
  FImageIndexDk = Value;
  InvalidateRow();
}

void TUniTreeNode::SetSpan(bool Value) {
  FSpan = Value;
  if (FListItem) FListItem->SetSpan(Value);
}

void TUniTreeNode::SetExpanded(bool Value) {
  // The root and nodes that refuse to collapse turn a collapse request into an expand request,
  // which then does nothing if they are open.
  if (!FParent || !CanCollapse()) Value = true;
  if (Value == FExpanded) return;
  if (Value)
    Expanding();
  else
    Collapsing();
  // The flag changes only after Expanding(), so a child added during that call still sees a
  // collapsed parent and makes no row. InsertDescendantRows() then makes the rows for all children
  // and would assert on one that had its row already.
  FExpanded = Value;
  // A node hidden below a collapsed ancestor changes only its flag; its rows follow when the
  // ancestor opens.
  if (FListItem) {
    if (Value)
      InsertDescendantRows();
    else
      RemoveDescendantRows();
    FListItem->Invalidate();
  }
  if (FTreeView) FTreeView->NodeExpandedChanged(this);
}

int TUniTreeNode::ItemIndex() const {
  return FParent ? PointerListIndexOf(FParent->FItems, const_cast<TUniTreeNode*>(this)) : -1;
}

void TUniTreeNode::SetItemIndex(int Value) {
  // The root, an index out of range and the current index are ignored without an error.
  if (!FParent || Value < 0 || Value >= FParent->ItemCount() || Value == ItemIndex()) return;
  PointerListMove(FParent->FItems, ItemIndex(), Value);
  // Rows need moving only if the siblings have rows; otherwise the new order shows up when the
  // parent is expanded.
  if (FParent->FExpanded && (FParent->FListItem || FParent == FTreeView->Root())) FTreeView->MoveSubtreeRows(FParent);
}

bool TUniTreeNode::Selected() const { return FListItem && FListItem->Selected(); }

// Selection lives in the row, so selecting first opens the ancestors to get one. Deselecting opens
// nothing, as a node without a row is not selected.
void TUniTreeNode::SetSelected(bool Value) {
  if (Value) {
    ExpandParentItems();
    if (FListItem) FListItem->SetSelected(true);
  } else if (FListItem) {
    FListItem->SetSelected(false);
  }
}

bool TUniTreeNode::Hot() const { return FListItem && FListItem->Hot(); }

// True for an ancestor at any depth, false for the node itself and for null.
bool TUniTreeNode::IsParentOf(const TUniTreeNode* Node) const {
  for (const TUniTreeNode* p = Node ? Node->FParent : nullptr; p; p = p->FParent)
    if (p == this) return true;
  return false;
}

// Follows the last child down through expanded nodes and gives the node itself when it is
// collapsed or has no children. It stops before a child without a row, so callers starting from a
// node with a row can use the result's row.
TUniTreeNode* TUniTreeNode::LastVisibleChild() {
  TUniTreeNode* n = this;
  while (n->FExpanded && !n->FItems.empty()) {
    TUniTreeNode* last = n->GetItem(n->ItemCount() - 1);
    if (!last->FListItem) break;
    n = last;
  }
  return n;
}

void TUniTreeNode::ExpandParentItems() {
  std::vector<TUniTreeNode*> chain;
  for (TUniTreeNode* p = FParent; p && p->FParent; p = p->FParent) chain.push_back(p);
  // Opens the outermost ancestor first, so that the next one has its row when its turn comes. The
  // root is not in the chain.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->SetExpanded(true);
}

void TUniTreeNode::DeleteChildren() {
  // A single child needs no update bracket here, as its destructor has its own.
  if (FItems.size() == 1) {
    delete GetItem(0);
    return;
  }
  if (FTreeView) FTreeView->BeginUpdate();
  while (!FItems.empty()) delete static_cast<TUniTreeNode*>(FItems.back());
  if (FTreeView) FTreeView->EndUpdate();
}

void TUniTreeNode::DrawImage(HDC DC, const TRect& Rect, const TUniImageAttributes& A, COLORREF Bk, TUniListColumn*) {
  TUniImageList* il = FTreeView ? FTreeView->Images() : nullptr;
  const int idx = GetImageIndex(Bk);
  if (il && idx >= 0) il->Draw(DC, Rect.Left, Rect.Top, idx, A);
}

int TUniTreeNode::GetImageIndex(COLORREF Bk) {
  // The second image is used only if both indexes are set and the background calls for white text.
  // With 5 and 6 a dark background gives 6 and a light one 5; with 5 and -1 it is 5 on both.
  if (FImageIndex >= 0 && FImageIndexDk >= 0 && ContrastingTextColor(Bk) == RGB(255, 255, 255)) return FImageIndexDk;
  return FImageIndex;
}

void TUniTreeNode::GetText(TUniListColumn* Column, bool ForEditing, String& Text) {
  // Captions belong to the main column, and a null column counts as that one; other columns are
  // empty here.
  if (!Column || (FTreeView && Column == FTreeView->MainColumn()))
    GetItemText(ForEditing, Text);
  else
    Text.clear();
}

// ------------------------------------------------------------------ the view

TCustomUniTreeView::TCustomUniTreeView(TComponent* AOwner) : TCustomUniListView(AOwner) {
  FRoot.reset(new TUniTreeRoot(this));
}

// The nodes must go in this body, while the object is still a tree view: their destructors call
// back into it, and the row destructor casts its owner to this class.
TCustomUniTreeView::~TCustomUniTreeView() {
  FDestroying = true;
  BeginUpdate();
  FRoot.reset();
}

void TCustomUniTreeView::SetShowRoot(bool Value) {
  if (Value == FShowRoot) return;
  FShowRoot = Value;
  // GetIndent() depends on this setting, so every row's layout changes and a repaint alone is not
  // enough.
  InvalidateLayout();
  Invalidate();
}

TUniTreeLayout TCustomUniTreeView::TreeLayout() const {
  switch (Layout()) {
    case ullReport: return utlReport;
    case ullGrid: return utlGrid;
    // Any other list layout reads as simple, while setting simple picks the vertical list.
    default: return utlSimple;
  }
}

void TCustomUniTreeView::SetTreeLayout(TUniTreeLayout Value) {
  SetLayout(Value == utlReport ? ullReport : Value == utlGrid ? ullGrid : ullListVert);
}

TUniTreeNode* TCustomUniTreeView::FirstSelectedNode() const {
  auto* row = dynamic_cast<TInternalTreeListItem*>(FirstSelectedItem());
  return row ? row->TreeNode() : nullptr;
}

// Returns the nodes in row order from top to bottom.
std::vector<TUniTreeNode*> TCustomUniTreeView::GetSelectedNodes() const {
  std::vector<TUniTreeNode*> out;
  for (int i = 0; i < ItemCount(); ++i) {
    auto* row = dynamic_cast<TInternalTreeListItem*>(GetItem(i));
    if (row && row->Selected() && row->TreeNode()) out.push_back(row->TreeNode());
  }
  return out;
}

// Puts existing rows in the order of the nodes, without making or deleting any. Each row moves to
// the next index in depth-first order, and its current index is read afresh because earlier moves
// shift it. With A at 4, its child A1 at 5 and B at 6, and B now first, B moves to 4, which pushes
// A to 5 and A1 to 6, where they belong.
void TCustomUniTreeView::MoveSubtreeRows(TUniTreeNode* Parent) {
  int index = Parent->FListItem ? Parent->FListItem->Index() + 1 : 0;
  BeginUpdate();
  std::function<void(TUniTreeNode*)> walk = [&](TUniTreeNode* n) {
    for (void* p : n->FItems) {
      auto* c = static_cast<TUniTreeNode*>(p);
      if (!c->FListItem) continue;
      MoveItem(c->FListItem->Index(), index++);
      if (c->FExpanded) walk(c);
    }
  };
  walk(Parent);
  InvalidateLayout();
  EndUpdate();
}

// Without Recursive only the top-level nodes are sorted. With it, collapsed branches are sorted
// too and so open in the right order. The rows are realigned once, after all lists are done.
void TCustomUniTreeView::Sort(TPointerCompareProc ItemCompareProc, void* AppData, bool Recursive) {
  std::function<void(TUniTreeNode*)> sortNode = [&](TUniTreeNode* n) {
    PointerListSort(n->FItems, ItemCompareProc, AppData);
    if (!Recursive) return;
    for (void* p : n->FItems) {
      auto* c = static_cast<TUniTreeNode*>(p);
      if (!c->FItems.empty()) sortNode(c);
    }
  };
  BeginUpdate();
  sortNode(FRoot.get());
  MoveSubtreeRows(FRoot.get());
  EndUpdate();
}

void TCustomUniTreeView::ToggleNode(TUniTreeNode* Node) {
  if (!Node) return;
  // Checked before the feedback, so that a node that cannot collapse does not show its button
  // pressed.
  if (Node->Expanded() && !Node->CanCollapse()) return;
  TRect button;
  if (HandleAllocated() && Node->ItemCount() > 0 && Node->FListItem && ExpandButtonRect(Node->FListItem, button)) {
    RECT rc = Rc(ContentToClient(button));
    InvalidateRect(Handle(), &rc, FALSE);
    // From here GetExpandGlyph() returns 3 for this row. UpdateWindow() paints it at once, as no
    // paint message would be handled during the sleep.
    FToggleExpandItem = Node->FListItem;
    UpdateWindow(Handle());
    // A short feedback on the layer's clock: headless runs move it on.
    platform::win::Sleep(80);
    FToggleExpandItem = nullptr;
    InvalidateRect(Handle(), &rc, FALSE);
    if (Node->Expanded()) {
      // Focus and selection below the node are noted first, because collapsing deletes the rows
      // that hold them. They then pass to the node's own row, the selection only with
      // PersistentSelection.
      bool selectedInside = false, focusInside = false;
      for (int i = 0; i < ItemCount(); ++i) {
        auto* row = dynamic_cast<TInternalTreeListItem*>(GetItem(i));
        if (!row || !row->TreeNode() || !Node->IsParentOf(row->TreeNode())) continue;
        if (row->Selected()) selectedInside = true;
        if (row == FFocusedItem) focusInside = true;
      }
      selectedInside = selectedInside && PersistentSelection();
      TUniListColumn* col = FFocusedColumn;
      Node->SetExpanded(false);
      if (focusInside || !FFocusedItem) SetFocusedItem(Node->FListItem, col);
      if (selectedInside) Node->FListItem->SetSelected(true);
    } else {
      Node->SetExpanded(true);
      // The new rows have no valid positions until the layout is done, and the scrolling below
      // measures them.
      if (!LayoutValid) Relayout();
      TRect first, last;
      if (GetItemRect(Node->FListItem, first) && GetItemRect(Node->LastVisibleChild()->FListItem, last)) {
        RECT c;
        GetClientRect(Handle(), &c);
        const int page = c.bottom - (FHeaderWnd ? HeaderHeight() : 0);
        const TPoint off = GetScrollOffset();
        // Scrolls just far enough to show the last new row, but never past the node's own row.
        // With a page of 200, an offset of 100 and the node's top at 250, a last bottom of 420
        // gives 220. A last bottom of 600 would give 400, which is cut to 250.
        int target = off.Y;
        if (last.Bottom > off.Y + page) target = last.Bottom - page;
        if (target > first.Top) target = first.Top;
        if (target != off.Y) {
          SetScrollPos(Handle(), SB_VERT, target, TRUE);
          // The scroll bar limits the position to its range, so the content moves by the distance
          // really scrolled.
          const int now = GetScrollPos(Handle(), SB_VERT);
          if (now != off.Y) ScrollContent(0, off.Y - now, false);
        }
      }
    }
    return;
  }
  // Without a window or a visible button the node just toggles, with no feedback or scrolling.
  Node->SetExpanded(!Node->Expanded());
}

bool TCustomUniTreeView::CanEditNode(TUniTreeNode* Node, TUniListColumn*) {
  return Node && Node != FRoot.get() && Node->TreeView() == this;
}

// Null for a null item, a row of another class or a row without a node; callers rely on this
// instead of checking first.
static TUniTreeNode* NodeOf(TCustomUniListItem* Item) {
  auto* row = dynamic_cast<TInternalTreeListItem*>(Item);
  return row ? row->TreeNode() : nullptr;
}

bool TCustomUniTreeView::AcceptEditing(TCustomUniListItem* Item, TUniListColumn* Column, const String& Text) {
  TUniTreeNode* n = NodeOf(Item);
  return n && AcceptNodeEditing(n, Column, Text);
}

void TCustomUniTreeView::EditCancelled(TCustomUniListItem* Item, TUniListColumn* Column) {
  if (TUniTreeNode* n = NodeOf(Item)) NodeEditCancelled(n, Column);
}

bool TCustomUniTreeView::CanEdit(TCustomUniListItem* Item, TUniListColumn* Column) {
  return CanEditNode(NodeOf(Item), Column);
}

bool TCustomUniTreeView::CanBeginEdit(TCustomUniListItem* Item, TUniListColumn* Column) {
  return CanBeginEditNode(NodeOf(Item), Column);
}

int TCustomUniTreeView::GetCellEditKind(TCustomUniListItem* Item, TUniListColumn* Column) {
  TUniTreeNode* n = NodeOf(Item);
  return n ? n->GetCellEditKind(Column) : 0;
}

void TCustomUniTreeView::ExpandButtonClick(TCustomUniListItem* Item) { ToggleNode(NodeOf(Item)); }

void TCustomUniTreeView::DoItemDblClick(TCustomUniListItem* Item, TUniListColumn* Column) {
  TCustomUniListView::DoItemDblClick(Item, Column);
  if (FDblClickExpand) ToggleNode(NodeOf(Item));
}

// ------------------------------------------------------------------ keys

void TCustomUniTreeView::KeyDown(uint16_t& Key, TShiftState Shift) {
  // Keys act on the focused row; the first selected one stands in only when nothing has the focus.
  TUniTreeNode* node = FFocusedItem ? NodeOf(FFocusedItem) : FirstSelectedNode();
  using platform::vcl::ssAlt;
  using platform::vcl::ssCtrl;
  using platform::vcl::ssShift;
  const TShiftState mods = Shift & (ssShift | ssCtrl | ssAlt);
  const bool arrow = (Key == VK_LEFT || Key == VK_RIGHT) && mods == 0;
  // Shift is allowed with the sign keys, since many keyboards need it to type a plus. The arrows
  // work only without modifiers, leaving combinations such as Shift+Left to the list view.
  const bool sign = (Key == VK_ADD || Key == VK_SUBTRACT || Key == VK_OEM_PLUS || Key == VK_OEM_MINUS ||
                     Key == VK_MULTIPLY) &&
                    (mods & ~ssShift) == 0;
  if (!node || !node->ListItem() || !(arrow || sign)) {
    TCustomUniListView::KeyDown(Key, Shift);
    return;
  }
  const bool open = node->ItemCount() > 0 && node->Expanded();
  if (Key == VK_MULTIPLY) {
    std::function<void(TUniTreeNode*)> expand = [&expand](TUniTreeNode* n) {
      // Each node is opened before its children are read, so children added while it expands are
      // visited too.
      if (n->ItemCount() > 0 && !n->Expanded()) n->SetExpanded(true);
      for (int i = 0; i < n->ItemCount(); ++i) expand(n->GetItem(i));
    };
    BeginUpdate();
    try {
      expand(node);
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    if (node->ListItem()) MakeItemVisible(node->ListItem(), true);
    Key = 0;
    return;
  }
  // Right opens a closed node and steps to the first child of an open one; plus only opens. Left
  // closes an open node, or else steps to the parent unless that is the root; minus only closes.
  // The key is used up even if nothing changes.
  if (Key == VK_RIGHT || Key == VK_ADD || Key == VK_OEM_PLUS) {
    if (node->ItemCount() > 0 && !node->Expanded())
      node->SetExpanded(true);
    else if (open && Key == VK_RIGHT)
      MoveToNode(node->GetItem(0));
  } else {
    if (open && node->CanCollapse())
      node->SetExpanded(false);
    else if (Key == VK_LEFT && node->Parent() && node->Parent() != FRoot.get())
      MoveToNode(node->Parent());
  }
  Key = 0;
}

void TCustomUniTreeView::KeyPress(char16_t& Key) {
  TCustomUniListView::KeyPress(Key);
  // A key the base class has set to 0 also ends here.
  if (Key < 0x20 || Key == 0x7F || ItemCount() == 0 || (ViewState & vsEditing)) return;
  const uint32_t now = GetTickCount();
  // A pause of more than a second starts a new prefix. The unsigned difference stays right when
  // the tick count wraps to 0.
  if (now - FTypedAt > 1000) FTyped.clear();
  FTypedAt = now;
  const char16_t typed = platform::rtl::AsciiLower(Key);
  Key = 0;
  // The same letter again steps on; another one lengthens the prefix, which
  // the row the keys are on may still match.
  const bool again = FTyped.size() == 1 && FTyped[0] == typed;
  if (!again) FTyped += typed;
  const int count = ItemCount();
  const int from = FFocusedItem ? FFocusedItem->Index() : -1;
  // A new or repeated letter searches from the row below the focus, a longer prefix from the
  // focused row itself. With Alpha, Beta, Berry and the focus on Alpha, "b" goes to Beta, "e"
  // stays there and "r" goes to Berry; "b" twice goes to Beta and then Berry. Without a focus the
  // search starts at row 0.
  const int first = again || FTyped.size() == 1 ? from + 1 : std::max(from, 0);
  for (int k = 0; k < count; ++k) {
    // The search wraps past the end and tries each row once. Nodes inside collapsed branches have
    // no row and are not found.
    auto* row = dynamic_cast<TInternalTreeListItem*>(GetItem((first + k) % count));
    if (!row || !row->TreeNode()) continue;
    if (platform::rtl::LowerCase(row->TreeNode()->Caption()).starts_with(FTyped)) {
      MoveToNode(row->TreeNode());
      MakeItemVisible(row, true);
      return;
    }
  }
}

// Makes the node's row the focus, the selection and the selection anchor as one selection change;
// a node without a row is ignored.
void TCustomUniTreeView::MoveToNode(TUniTreeNode* Node) {
  TCustomUniListItem* row = Node ? Node->ListItem() : nullptr;
  if (!row) return;
  BeginSelectionChange();
  try {
    SetFocusedItem(row, FFocusedColumn);
    ClearSelection(row);
    row->SetSelected(true);
    FSelAnchor = row;
  } catch (...) {
    EndSelectionChange();
    throw;
  }
  EndSelectionChange();
  MakeItemVisible(row, false);
  // The click is reported last, when focus and selection are already in place.
  if (FNavigationClicks) DoItemClick(row);
}

}  // namespace uni
