// A tree of nodes shown as the rows of a list view: every visible node owns
// one row, in depth-first order; expanding and collapsing a node inserts and
// removes the rows of its descendants. Children can be made on demand when a
// node expands. GUI thread only.
#pragma once

#include <cstdint>

#include "libs/uni/src/uni_listview.h"

namespace uni {

class TCustomUniTreeView;
class TUniTreeNode;

enum TUniTreeLayout { utlSimple, utlReport, utlGrid };

// The row of a tree node; its behaviour comes from the node.
class TInternalTreeListItem : public TCustomUniListItem {
 public:
  TInternalTreeListItem(TCustomUniListView* AOwner, int Index, TUniTreeNode* ANode);
  ~TInternalTreeListItem() override;
  TUniTreeNode* TreeNode() const { return FTreeNode; }

  void CustomizeColors(COLORREF BaseBkColor, COLORREF& BkColor, TUniTextAttributes& Attributes) override;
  void UpdateDisplayHeight(HDC DC, int DefaultHeight) override;
  void DrawImage(HDC DC, const TRect& Rect, const TUniImageAttributes& Attributes, COLORREF BkColor,
                 TUniListColumn* Column) override;
  int GetExpandGlyph() override;
  void GetItemText(bool ForEditing, String& Text) override;
  int GetImageIndex(COLORREF BkColor) override;
  int GetIndent() override;
  void GetText(TUniListColumn* Column, bool ForEditing, String& Text) override;
  bool IsCellReadOnly(TUniListColumn* Column) override;

 private:
  friend class TUniTreeNode;
  TUniTreeNode* FTreeNode;
};

class TUniTreeNode {
 public:
  // A node under Parent at the sibling position Index (below 0 or past the end appends).
  TUniTreeNode(TUniTreeNode* AParent, const String& ACaption, int Index = -1);
  virtual ~TUniTreeNode();
  TUniTreeNode(const TUniTreeNode&) = delete;
  TUniTreeNode& operator=(const TUniTreeNode&) = delete;

  bool AutoMultiLineHeight() const { return FAutoMultiLineHeight; }
  void SetAutoMultiLineHeight(bool Value);
  const String& Caption() const { return FCaption; }
  virtual void SetCaption(const String& Value);
  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool Value);
  TUniTreeNode* Parent() const { return FParent; }
  int Level() const { return FLevel; }
  TInternalTreeListItem* ListItem() const { return FListItem; }
  TCustomUniTreeView* TreeView() const { return FTreeView; }
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int Value);
  int ImageIndexDk() const { return FImageIndexDk; }
  void SetImageIndexDk(int Value);
  bool Span() const { return FSpan; }
  void SetSpan(bool Value);
  void* Data = nullptr;

  int ItemIndex() const;
  void SetItemIndex(int Value);
  bool Selected() const;
  void SetSelected(bool Value);
  TUniTreeNode* GetItem(int Index) const { return static_cast<TUniTreeNode*>(PointerListGet(FItems, Index)); }
  int ItemCount() const { return static_cast<int>(FItems.size()); }
  bool Hot() const;
  bool IsParentOf(const TUniTreeNode* Node) const;
  // The last descendant that has a row (this node itself when none has).
  TUniTreeNode* LastVisibleChild();
  void ExpandParentItems();
  void DeleteChildren();

  virtual void AdjustDisplayHeight(HDC /*DC*/, int& /*Height*/) {}
  virtual void CustomizeColors(COLORREF, COLORREF&, TUniTextAttributes&) {}
  virtual bool CanCollapse() { return true; }
  virtual TInternalTreeListItem* CreateListItem(int Index, TUniTreeNode* Node);
  virtual void DrawImage(HDC DC, const TRect& Rect, const TUniImageAttributes& Attributes, COLORREF BkColor,
                         TUniListColumn* Column);
  virtual void Collapsing() {}
  virtual void Expanding() {}
  virtual void GetItemText(bool /*ForEditing*/, String& Text) { Text = FCaption; }
  virtual int GetCellEditKind(TUniListColumn* /*Column*/) { return 0; }
  virtual int GetImageIndex(COLORREF BkColor);
  virtual bool IsCellReadOnly(TUniListColumn* /*Column*/) { return false; }
  virtual void GetText(TUniListColumn* Column, bool ForEditing, String& Text);

 protected:
  friend class TCustomUniTreeView;
  friend class TInternalTreeListItem;
  // The root of a view.
  explicit TUniTreeNode(TCustomUniTreeView* AView);
  bool IsVisibleNode() const;
  void InsertDescendantRows();
  void RemoveDescendantRows();
  void CreateOwnRow(int Index);
  void InvalidateRow();

  bool FAutoMultiLineHeight = false;
  String FCaption;
  bool FExpanded = false;
  TUniTreeNode* FParent = nullptr;
  TPointerList FItems;
  int32_t FLevel = 0;
  TInternalTreeListItem* FListItem = nullptr;
  TCustomUniTreeView* FTreeView = nullptr;
  int32_t FImageIndex = -1;
  int32_t FImageIndexDk = -1;
  bool FSpan = false;
};

// The invisible root: level 0, always expanded, no row.
class TUniTreeRoot : public TUniTreeNode {
 public:
  explicit TUniTreeRoot(TCustomUniTreeView* AView) : TUniTreeNode(AView) {}
};

class TCustomUniTreeView : public TCustomUniListView {
 public:
  explicit TCustomUniTreeView(TComponent* AOwner);
  ~TCustomUniTreeView() override;

  TUniTreeRoot* Root() const { return FRoot.get(); }
  bool ShowRoot() const { return FShowRoot; }
  void SetShowRoot(bool Value);
  bool DblClickExpand() const { return FDblClickExpand; }
  void SetDblClickExpand(bool Value) { FDblClickExpand = Value; }
  TUniTreeLayout TreeLayout() const;
  void SetTreeLayout(TUniTreeLayout Value);
  TInternalTreeListItem* ToggleExpandItem() const { return FToggleExpandItem; }

  TUniTreeNode* FirstSelectedNode() const;
  std::vector<TUniTreeNode*> GetSelectedNodes() const;
  void Sort(TPointerCompareProc ItemCompareProc, void* AppData, bool Recursive);
  // Expands or collapses a node as the user does, with the button's feedback.
  void ToggleNode(TUniTreeNode* Node);

  virtual bool AcceptNodeEditing(TUniTreeNode* /*Node*/, TUniListColumn* /*Column*/, const String& /*Text*/) {
    return true;
  }
  virtual void NodeEditCancelled(TUniTreeNode* /*Node*/, TUniListColumn* /*Column*/) {}
  virtual bool CanEditNode(TUniTreeNode* Node, TUniListColumn* Column);
  virtual bool CanBeginEditNode(TUniTreeNode* Node, TUniListColumn* Column) { return CanEditNode(Node, Column); }
  virtual void NodeExpandedChanged(TUniTreeNode* /*Node*/) {}

  bool AcceptEditing(TCustomUniListItem* Item, TUniListColumn* Column, const String& Text) override;
  void EditCancelled(TCustomUniListItem* Item, TUniListColumn* Column) override;
  bool CanEdit(TCustomUniListItem* Item, TUniListColumn* Column) override;
  bool CanBeginEdit(TCustomUniListItem* Item, TUniListColumn* Column) override;
  int GetCellEditKind(TCustomUniListItem* Item, TUniListColumn* Column) override;
  void ExpandButtonClick(TCustomUniListItem* Item) override;
  void DoItemDblClick(TCustomUniListItem* Item, TUniListColumn* Column) override;

 protected:
  // Right and + expand the focused node, Left and - collapse it; Right on an
  // expanded node moves to its first child, Left on a collapsed one to its
  // parent.
  // The numeric pad's * expands the focused node and everything under it.
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  // Typed letters move to the next row whose caption starts with them: the
  // letters typed within a second make one prefix, the same letter again
  // steps on among the rows that start with it.
  void KeyPress(char16_t& Key) override;
  // Focuses and selects the node's row as a move with the arrow keys does.
  void MoveToNode(TUniTreeNode* Node);

 private:
  friend class TUniTreeNode;
  friend class TInternalTreeListItem;
  void MoveSubtreeRows(TUniTreeNode* Parent);
  TInternalTreeListItem* FToggleExpandItem = nullptr;
  std::unique_ptr<TUniTreeRoot> FRoot;
  bool FShowRoot = true;
  bool FDblClickExpand = true;
  String FTyped;           // the letters typed so far, lower case
  uint32_t FTypedAt = 0;   // when the last of them came
};

class TUniTreeView : public TCustomUniTreeView {
 public:
  using TCustomUniTreeView::TCustomUniTreeView;
};

}  // namespace uni
