/*
 * Builds the navigation tree whose nodes each carry a page class, a sort priority and small
 * by-name settings. A caller asks for a page by class and id; the tree searches its nodes depth
 * first, leaves a location in the found node's settings when one is given, and then selects the
 * node. Selections made this way are bracketed by BeginCodeSelection and EndCodeSelection, which
 * sets them apart from the user's own. The rest adapts the base tree view: order, colours, keys,
 * the context menu and hit testing at the right edge.
 */
#include "velmora/shell/nav_tree.h"

#include <algorithm>

#include "libs/typs/natural_compare.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_format.h"
#include "platform/win/win_user.h"

namespace velmora {

using namespace platform::vcl;
namespace win = platform::win;

// Takes the names by value because binary_search needs them sorted and the caller's order must
// stay. The comparison is exact, so names differing only in case count as different. With "Page"
// and "Page 2" taken, "Page" gives "Page 3"; a free name comes back unchanged.
String MakeUniqueName(const String& InitialName, std::vector<String> Names) {
  std::sort(Names.begin(), Names.end());
  String result = InitialName;
  for (int n = 2; std::binary_search(Names.begin(), Names.end(), result); ++n) {
    // Formats from InitialName on each round, so the numbers don't pile up as in "Page 2 3".
    platform::rtl::TVarRec args[] = {InitialName, n};
    result = platform::rtl::Format(u"%s %d", args);
  }
  return result;
}

// ---------------------------------------------------------------- temporary settings

bool TTempSettings::Find(StringView Name, String& Value) const {
  // Value is written only on a match; otherwise the caller's default stays in it.
  for (const auto& [n, v] : FItems)
    if (n == Name) {
      Value = v;
      return true;
    }
  return false;
}

bool TTempSettings::Contains(StringView Name) const {
  String v;
  return Find(Name, v);
}

void TTempSettings::Set(StringView Name, StringView Value) {
  // Replacing in place keeps one item per name, so Find may stop at its first match.
  for (auto& [n, v] : FItems)
    if (n == Name) {
      v = String(Value);
      return;
    }
  FItems.emplace_back(String(Name), String(Value));
}

void TTempSettings::Delete(StringView Name) {
  std::erase_if(FItems, [&](const auto& item) { return item.first == Name; });
}

// ---------------------------------------------------------------- nodes and links

TNavNode::TNavNode(uni::TUniTreeNode* Parent, const String& Caption, TPageClass PageClass, int SortPriority,
                   int ImageIndex, int ImageIndexDk)
    : uni::TUniTreeNode(Parent, Caption), FPageClass(PageClass), FSortPriority(SortPriority) {
  // GetEntityNames reads through the page class without a null check, so a node must have one.
  VELMORA_ASSERT(PageClass != nullptr, "TNavNode: Create APageClass is unassigned");
  SetImageIndex(ImageIndex);
  SetImageIndexDk(ImageIndexDk);
}

// Looks at direct children only: the same name deeper down or under another parent does not make a
// new name taken.
std::vector<String> TNavNode::GetEntityNames(StringView ClassName) const {
  std::vector<String> names;
  for (int i = 0; i < ItemCount(); ++i)
    if (auto* child = dynamic_cast<TNavNode*>(GetItem(i)); child && child->FPageClass->ClassName == ClassName)
      names.push_back(child->Caption());
  return names;
}

String TNavNode::GenerateNewNodeName(const String& InitialName, StringView ClassName) const {
  return MakeUniqueName(InitialName, GetEntityNames(ClassName));
}

TNavLink::TNavLink(layout::TFlow* Owner, TPageClass PageClass, int32_t EntityId, int32_t LocationId)
    : layout::TLink(Owner), FPageClass(PageClass), FEntityId(EntityId), FLocationId(LocationId) {}

// ---------------------------------------------------------------- the tree

TNavTree::TNavTree(TComponent* Owner) : uni::TUniTreeView(Owner) {}

namespace {

// Tests a node before its children, so the first match from the top wins. A child that is not a
// TNavNode is skipped with all below it.
TNavNode* FindIn(const uni::TUniTreeNode* Parent, TPageClass PageClass, int32_t EntityId, bool Entity) {
  for (int i = 0; i < Parent->ItemCount(); ++i) {
    auto* node = dynamic_cast<TNavNode*>(Parent->GetItem(i));
    if (!node) continue;
    if (node->PageClass() == PageClass && (!Entity || node->NodeData() == EntityId)) return node;
    if (TNavNode* found = FindIn(node, PageClass, EntityId, Entity)) return found;
  }
  return nullptr;
}

}  // namespace

TNavNode* TNavTree::FindNode(TPageClass PageClass, int32_t EntityId) const {
  if (!PageClass) return nullptr;
  // The id counts only for classes derived from TEntityPage; for others the first node of the
  // class matches, whatever EntityId says.
  return FindIn(Root(), PageClass, EntityId, PageClass->InheritsFrom(TEntityPage::Class()));
}

namespace {
// Ends the code selection in the destructor, so that an exception thrown while selecting cannot
// leave the tree in that state.
struct TCodeSelection {
  TNavTree* Tree;
  explicit TCodeSelection(TNavTree* t) : Tree(t) { Tree->BeginCodeSelection(); }
  ~TCodeSelection() { Tree->EndCodeSelection(); }
};
}  // namespace

void TNavTree::SelectNode(TPageClass PageClass, int32_t EntityId, int32_t LocationId) {
  TNavNode* node = FindNode(PageClass, EntityId);
  if (!node) return;
  TCodeSelection code(this);
  // Deselected first, so that selecting it makes its page again.
  if (node->Selected()) node->SetSelected(false);
  // Stored before the node is selected, so that code run by the selection already finds it. A
  // LocationId of 0 or less leaves an earlier stored value as it is.
  if (LocationId > 0) node->TempSettings().Set(u"SelectedLocation", platform::rtl::IntToStr(LocationId));
  node->SetSelected(true);
}

// Unlike SelectNode, leaves a node that is already selected alone.
void TNavTree::SelectFromCode(TNavNode* Node) {
  if (!Node || Node->Selected()) return;
  TCodeSelection code(this);
  Node->SetSelected(true);
}

void TNavTree::Sort() {
  // Lives for this one sort and reaches the comparer through its untyped Keys argument.
  typs::TNaturalKeyCache keys;
  uni::TUniTreeView::Sort(
      [](void* A, void* B, void* Keys) -> int {
        auto* a = dynamic_cast<TNavNode*>(static_cast<uni::TUniTreeNode*>(A));
        auto* b = dynamic_cast<TNavNode*>(static_cast<uni::TUniTreeNode*>(B));
        if (!a || !b) return 0;
        // The higher priority comes first: 10 goes before 5. Captions decide only between equal
        // priorities.
        if (a->SortPriority() != b->SortPriority()) return a->SortPriority() > b->SortPriority() ? -1 : 1;
        return static_cast<typs::TNaturalKeyCache*>(Keys)->Compare(A, a->Caption(), B, b->Caption());
      },
      &keys, true);
}

TNavNode* TNavTree::FirstSelectedNavNode() const { return dynamic_cast<TNavNode*>(FirstSelectedNode()); }

platform::win::COLORREF TNavTree::GetColor(int Kind) {
  win::COLORREF b = win::ColorToRGB(Color());
  win::COLORREF a = uni::ContrastingTextColor(b);
  // On a background whose contrasting text is white, white itself serves as the accent; otherwise
  // the selection colour does.
  if (a != 0xFFFFFF) a = uni::GetSelectionColor();
  switch (Kind) {
    case 1: return uni::ContrastingTextColor(b);
    case 2: return uni::ContrastingTextColor(a);
    case 3: return AlternateRowColor() ? uni::ShadeColor(b, 4) : b;
    case 4: return AlternateRowColor() ? uni::ShadeColor(b, -4) : b;
    case 5: return uni::BlendColors(a, b, 32);
    case 6: return IsFocusedOrEditing() ? a : uni::BlendColors(b, uni::DesaturateColor(a, 96), 64);
    case 7: return uni::ShadeColor(b, uni::ContrastingTextColor(b) == 0xFFFFFF ? 12 : -12);
    default: return uni::TUniTreeView::GetColor(Kind);
  }
}

void TNavTree::DragOver(TObject*, int, int, TDragState, bool& Accept) { Accept = false; }

void TNavTree::KeyDown(uint16_t& Key, TShiftState Shift) {
  // Plain Enter only opens a closed node, never closes one, and is used up even when there is
  // nothing to open.
  if (Key == win::VK_RETURN && (Shift & (ssShift | ssCtrl | ssAlt)) == 0) {
    TNavNode* node = FirstSelectedNavNode();
    if (node && node->ItemCount() > 0 && !node->Expanded()) node->SetExpanded(true);
    Key = 0;
    return;
  }
  uni::TUniTreeView::KeyDown(Key, Shift);
}

TPoint TNavTree::KeyboardMenuPoint() {
  // Under the selected node's caption, or at the tree's corner.
  TRect r;
  TNavNode* node = FirstSelectedNavNode();
  if (node && node->ListItem() && GetItemRect(node->ListItem(), r)) {
    const TPoint off = GetScrollOffset();
    // The scroll offset is taken off and the header added: a bottom of 100, scrolled by 40 under a
    // header of 20, gives 80.
    return TPoint{r.Left + 8 - off.X, r.Bottom - off.Y + HeaderHeight()};
  }
  return TPoint{8, 8};
}

void TNavTree::Dispatch(TMessage& Message) {
  if (Message.Msg == CM_WANTSPECIALKEY) {
    // The keys the tree does not use go to the page shown, which leaves
    // what acts on its own selection alone: claimed here, they are not the
    // menus' shortcuts either (Del, Ctrl+A of the Edit menu). Tab, the
    // arrows, Enter and Escape stay the dialog's and Alt the menu bar's.
    const auto key = static_cast<uint16_t>(Message.WParam);
    // The arrow key codes are consecutive (left, up, right, down), so one range covers them.
    const bool dialogKey = key == win::VK_TAB || key == win::VK_RETURN || key == win::VK_ESCAPE ||
                           key == win::VK_CANCEL || (key >= win::VK_LEFT && key <= win::VK_DOWN);
    // GetKeyState is negative while a key is down, so nothing is claimed while Alt is held.
    Message.Result = !dialogKey && key != win::VK_MENU && win::GetKeyState(win::VK_MENU) >= 0 ? 1 : 0;
    return;
  }
  if (Message.Msg == win::WM_CONTEXTMENU) {
    if (OnContextMenu) {
      // From the keyboard the point is KeyboardMenuPoint's.
      const TPoint p{static_cast<int16_t>(Message.LParam & 0xFFFF),
                     static_cast<int16_t>((Message.LParam >> 16) & 0xFFFF)};
      // Called through a copy, so the handler may replace or clear OnContextMenu while it runs.
      auto handler = OnContextMenu;
      handler(p);
      return;
    }
  }
  // Runs before the hit test below, whose result it would otherwise overwrite.
  uni::TUniTreeView::Dispatch(Message);
  if (Message.Msg == win::WM_NCHITTEST) {
    // The last pixels at the right edge belong to the pane's splitter behind.
    TPoint p{static_cast<int16_t>(Message.LParam & 0xFFFF), static_cast<int16_t>((Message.LParam >> 16) & 0xFFFF)};
    win::RECT r{};
    win::GetWindowRect(Handle(), &r);
    // The right edge is exclusive: with r.right at 300, X from 296 to 299 passes through, four
    // pixels.
    if (p.X >= r.left && p.X < r.right && p.Y >= r.top && p.Y < r.bottom && r.right - p.X <= 4)
      Message.Result = win::HTTRANSPARENT;
  }
}

}  // namespace velmora
