/*
 * Shows the product's groups as a tree in a modal form and hands back the one selected. Both
 * constructors end in Construct, which makes the controls, fills the tree through Populate and the
 * recursive AddGroup, then lays everything out. Each node carries its own copy of a group's data;
 * a selection copies that into FGroup, which Install's callback reads once the form closes with
 * OK. FGroupIdToMove must be set before Construct runs, as it decides both the wording and which
 * group is left out.
 */
#include "velmora/pages/dlg_group_selector.h"

#include <algorithm>

#include "libs/typs/natural_compare.h"
#include "libs/typs/translation.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_user.h"
#include "velmora/shell/view_main.h"

namespace velmora {

namespace win = platform::win;
using namespace platform::vcl;
using typs::TranslateKey;

namespace {

// Sorts pointers, so no group is copied with its subtree. They point into the given vector, which
// must outlive the result and stay unchanged; groups whose names compare equal keep their order.
std::vector<const TGroupIndex*> SortedByName(const std::vector<TGroupIndex>& Groups) {
  std::vector<const TGroupIndex*> out;
  for (const TGroupIndex& g : Groups) out.push_back(&g);
  std::stable_sort(out.begin(), out.end(),
                   [](const TGroupIndex* a, const TGroupIndex* b) { return typs::NaturalCompare(a->Name, b->Name) < 0; });
  return out;
}

win::SIZE SelectorTextSize(TFont& Font, const String& Text) {
  win::HDC dc = win::GetDC(nullptr);
  win::HGDIOBJ old = win::SelectObject(dc, Font.Handle());
  win::SIZE size{};
  win::GetTextExtentPoint32W(dc, reinterpret_cast<const win::WCHAR*>(Text.c_str()), static_cast<int>(Text.size()),
                             &size);
  // The font must be out of the device context before the context is released, so the old object
  // goes back first.
  win::SelectObject(dc, old);
  win::ReleaseDC(nullptr, dc);
  return size;
}

}  // namespace

TGroupNode::TGroupNode(uni::TUniTreeNode* AParent, const TGroupIndex& AGroup)
    : uni::TUniTreeNode(AParent, AGroup.Name) {
  FGroup.Id = AGroup.Id;
  FGroup.Name = AGroup.Name;
  FGroup.Parts = AGroup.Parts;
}

TGroupSelectorDialog::TGroupSelectorDialog(TComponent* AOwner, const TProductIndex& AProductIndex)
    : TForm(AOwner) {
  Construct(AProductIndex);
}

TGroupSelectorDialog::TGroupSelectorDialog(TComponent* AOwner, const TProductIndex& AProductIndex,
                                           int32_t AGroupIdToMove)
    : TForm(AOwner), FGroupIdToMove(AGroupIdToMove) {
  Construct(AProductIndex);
}

void TGroupSelectorDialog::Construct(const TProductIndex& AProductIndex) {
  // An id of 0 means a part is being moved, also when it comes through the constructor that takes
  // an id, as it can from Install.
  const bool part = FGroupIdToMove == 0;
  SetCaption(TranslateKey(part ? u"Move Part" : u"Move Group"));
  SetBorderStyle(TFormBorderStyle::bsSizeable);
  Position = TPosition::poOwnerFormCenter;
  FLabel = new TLabel(this);
  FLabel->SetParent(this);
  FLabel->SetCaption(
      TranslateKey(part ? u"Choose a new group for the part" : u"Choose a new parent group for this subgroup"));
  FTreeView = new uni::TUniTreeView(this);
  FTreeView->SetParent(this);
  FTreeView->OnSelectionChange = [this](TObject*) { HandleSelectionChange(); };
  FOkayButton = new TButton(this);
  FOkayButton->SetParent(this);
  FOkayButton->SetCaption(TranslateKey(u"[action]Move"));
  FOkayButton->ModalResult = mrOk;
  FOkayButton->SetDefault(true);
  // Nothing is chosen yet; HandleSelectionChange enables the button once a group node is selected.
  FOkayButton->SetEnabled(false);
  FCancelButton = new TButton(this);
  FCancelButton->SetParent(this);
  FCancelButton->SetCaption(TranslateKey(u"[action]Cancel"));
  FCancelButton->Cancel = true;
  FCancelButton->ModalResult = mrCancel;
  SetBounds(Left(), Top(), 420, 460);
  Populate(AProductIndex);
  // Lays out once more now that every control exists, whether or not setting the bounds led to a
  // resize.
  Resize();
}

void TGroupSelectorDialog::Populate(const TProductIndex& AProductIndex) {
  TGroupIndex none;
  none.Id = 0;
  none.Name = u"<" + TranslateKey(u"no group") + u">";
  AddGroup(none, FTreeView->Root());
  for (const TGroupIndex* g : SortedByName(AProductIndex.Groups)) AddGroup(*g, FTreeView->Root());
}

void TGroupSelectorDialog::AddGroup(const TGroupIndex& AGroup, uni::TUniTreeNode* AParent) {
  // Returning before the recursion drops the whole subtree. The test for 1 or more matters when a
  // part is moved: the id is then 0 and would match the "no group" entry, which also has Id 0.
  if (FGroupIdToMove >= 1 && AGroup.Id == FGroupIdToMove) return;
  auto* node = new TGroupNode(AParent, AGroup);
  for (const TGroupIndex* g : SortedByName(AGroup.SubGroups)) AddGroup(*g, node);
  node->SetExpanded(true);
}

void TGroupSelectorDialog::HandleSelectionChange() {
  auto* node = dynamic_cast<TGroupNode*>(FTreeView->FirstSelectedNode());
  FOkayButton->SetEnabled(node != nullptr);
  // Without a selected node FGroup keeps the last choice, which does no harm as the OK button is
  // disabled then.
  if (node) FGroup = node->FGroup;
}

void TGroupSelectorDialog::Resize() {
  TForm::Resize();
  // A resize can come while Construct is still at work. The cancel button is created last, so once
  // it is there the other controls are too.
  if (!FCancelButton) return;
  win::HDC dc = win::GetDC(nullptr);
  win::HGDIOBJ old = win::SelectObject(dc, Font().Handle());
  win::TEXTMETRICW tm{};
  win::GetTextMetricsW(dc, &tm);
  win::SelectObject(dc, old);
  win::ReleaseDC(nullptr, dc);
  // Sizes follow the font in dialog units: a quarter of the average character width across, an
  // eighth of the text height down. With cw 8 and th 16 the margins are 14 pixels, the tree starts
  // at 14 + 26 = 40 and a button is at least 100 wide.
  const int cw = std::max<int>(tm.tmAveCharWidth, 1), th = std::max<int>(tm.tmHeight, 1);
  const int left = 7 * cw / 4, right = ClientWidth() - 7 * cw / 4;
  const int top = 7 * th / 8, bottom = ClientHeight() - 7 * th / 8;
  const win::SIZE ok = SelectorTextSize(Font(), FOkayButton->Caption()), cancel = SelectorTextSize(Font(), FCancelButton->Caption());
  auto width = [&](const win::SIZE& s) { return std::max(s.cx + 10 * cw / 4, 50 * cw / 4); };
  // Both buttons take the wider width, so a long translated caption widens the pair alike.
  const int bw = std::max(width(ok), width(cancel));
  const int bh = std::max(ok.cy, cancel.cy) + 6 * th / 8;
  FLabel->SetBounds(left, top, std::max(right - left, 0), th);
  const int treeTop = top + 13 * th / 8;
  FTreeView->SetBounds(left, treeTop, std::max(right - left, 0), std::max(bottom - bh - 6 * th / 8 - treeTop, 0));
  FCancelButton->SetBounds(right - bw, bottom - bh, bw, bh);
  FOkayButton->SetBounds(right - bw - cw - bw, bottom - bh, bw, bh);
}

void TGroupSelectorDialog::Install() {
  TViewMain::GroupSelector = [](const TProductIndex& Index, int32_t GroupIdToMove, int32_t& Chosen) {
    TGroupSelectorDialog dlg(nullptr, Index, GroupIdToMove);
    // Chosen is written only after OK; a cancelled dialog leaves it as it was.
    if (dlg.ShowModal() != mrOk) return false;
    Chosen = dlg.Group().Id;
    return true;
  };
}

}  // namespace velmora
