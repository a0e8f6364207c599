/*
 * Shows the decision reasons of one type in a list and turns the user's commands into calls to the
 * server. Adding, editing and deleting share one path: ask in a dialog, make the change, fill the
 * list again and refresh the buttons. A drag within the list takes the same way without a
 * question: the drop point becomes the id to insert before, and the selected ids are sent with it.
 * Refilling replaces the item objects, so ids and captions have to be read from them beforehand.
 */
#include "velmora/pages/reasons_editor.h"

#include "libs/typs/translation.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "velmora/shell/globals.h"
#include "velmora/services/ws_reasons.h"

namespace velmora {

using platform::vcl::TAlign;
using platform::vcl::TComponent;
using platform::vcl::TMessage;
using platform::vcl::TObject;
using typs::TranslateKey;
using typs::TranslateKeyFmt;

// Keeps a copy of the whole reason, so that commands on a row have its id and type as well as the
// caption shown.
TReasonItem::TReasonItem(uni::TUniListBox* AOwner, const TReason& AReason)
    : uni::TUniListBoxItem(AOwner, AReason.Caption), Reason(AReason) {}

// ---------------------------------------------------------------- the list

TReasonListBox::TReasonListBox(TComponent* AOwner, uint8_t AReasonType)
    : uni::TUniListBox(AOwner), FReasonType(AReasonType) {}

// Clears before it asks the server: if the request throws, the list stays empty rather than
// showing old rows.
void TReasonListBox::Populate() {
  BeginUpdate();
  try {
    Clear();
    TReasons reasons;
    GetReasons(reasons);
    for (const TReason& r : reasons)
      if (r.ReasonType == FReasonType) new TReasonItem(this, r);
  } catch (...) {
    // BeginUpdate must be matched on the failing path too, or the box would stay in its updating
    // state.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Only modes 2 and 4 are changed; 1 and 5 already mean before and after, and other values pass
// through.
void TReasonListBox::InsertionTarget(int X, int Y, uni::TUniListBoxItem*& Item, int& Mode) {
  GetDropTarget(X, Y, Item, Mode);
  if (Mode == 2)
    Mode = 1;
  else if (Mode == 4)
    Mode = 5;
}

void TReasonListBox::GetDropMode(TObject* Source, uni::TShiftState, int X, int Y, uni::TUniListBoxItem*& Item,
                                 int& Mode) {
  // A drag from any other control leaves with no item and mode 0, which offers no place to drop.
  Item = nullptr;
  Mode = 0;
  if (Source != this) return;
  InsertionTarget(X, Y, Item, Mode);
}

// With ids 7, 9, 4 in the list, a drop on the first half of 9 gives 9, and on its second half
// gives 4, the id of the next row. On the second half of 4 there is no next row, so the result is
// 0.
int32_t TReasonListBox::BeforeIdAt(int X, int Y) {
  uni::TUniListBoxItem* target = nullptr;
  int mode = 0;
  InsertionTarget(X, Y, target, mode);
  if (!target) return 0;
  if (mode == 1) return static_cast<TReasonItem*>(target)->Reason.Id;
  if (mode == 5) {
    auto* next = static_cast<TReasonItem*>(GetItem(target->Index() + 1));
    return next ? next->Reason.Id : 0;
  }
  return 0;
}

void TReasonListBox::DragDropEx(TObject* Source, uni::TShiftState Shift, int X, int Y) {
  uni::TUniListBox::DragDropEx(Source, Shift, X, Y);
  // The id is read while the items still exist; Clear below removes them.
  const int32_t before = BeforeIdAt(X, Y);
  if (Source != this) return;
  // Collected from top to bottom, so several moved reasons are sent in list order, whatever order
  // they were selected in.
  std::vector<int32_t> ids;
  for (int i = 0; i < ItemCount(); ++i)
    if (Reason(i)->Selected()) ids.push_back(Reason(i)->Reason.Id);
  // If this throws, the lines below are skipped and the list keeps the rows it had.
  ReorderReasons(ids, before);
  // The items (and the drop target the box still points at) go now; the
  // box forgets its target with them.
  Clear();
  Populate();
  // The selection went with the items: the commands on it follow.
  if (OnSelectionChange) OnSelectionChange(this);
}

void TReasonListBox::Dispatch(TMessage& Message) {
  // The coordinates are extracted as signed values, since a screen left of or above the main one
  // has negative positions. Returning here keeps the message from the base class, so one right
  // click does not open two menus.
  if (Message.Msg == platform::win::WM_CONTEXTMENU && PopupMenu) {
    PopupMenu->Popup(platform::win::GET_X_LPARAM(Message.LParam), platform::win::GET_Y_LPARAM(Message.LParam));
    Message.Result = 1;
    return;
  }
  uni::TUniListBox::Dispatch(Message);
}

// ---------------------------------------------------------------- the panel

TEditorPanel::TEditorPanel(TComponent* AOwner, uint8_t AReasonType) : uni::TSidePanel(AOwner) {
  uni::TUniImageList* images = SharedImageLists().ToolbarImagesSmall.get();
  // Gives -1 when there is no shared image list, so the buttons can be built without one.
  auto imageOf = [images](const char* name) { return images ? images->FindIndex(name) : -1; };

  Toolbar = new uni::TUBToolbar(this);
  Toolbar->SetParent(this);
  Toolbar->SetAlign(TAlign::alTop);
  Toolbar->SetUseThemeBackground(false);
  Toolbar->SetImages(images);
  bAdd = new uni::TUBItem(Toolbar->Items(), -1, TranslateKey(u"[action]Add"));
  bAdd->SetImageIndex(imageOf("orange plus"));
  bAdd->OnClick = [this](TObject*) { AddReason(); };
  bRemove = new uni::TUBItem(Toolbar->Items(), -1, TranslateKey(u"[action]Delete"));
  bRemove->SetImageIndex(imageOf("remove"));
  // Delete and Edit start disabled because the list is still empty: the constructor does not fill
  // it, so the owner has to call Populate.
  bRemove->SetEnabled(false);
  bRemove->OnClick = [this](TObject*) { RemoveReason(); };
  bEdit = new uni::TUBItem(Toolbar->Items(), -1, TranslateKey(u"[action]Edit"));
  bEdit->SetImageIndex(imageOf("edit"));
  bEdit->SetEnabled(false);
  bEdit->OnClick = [this](TObject*) { EditReason(); };

  FListBox = new TReasonListBox(this, AReasonType);
  FListBox->SetParent(this);
  FListBox->SetAlign(TAlign::alClient);
  FListBox->SetShowBorder(true);
  FListBox->SetHideSelection(true);
  FListBox->SetMultiSelect(true);
  FListBox->DragMode = platform::vcl::TDragMode::dmAutomatic;
  FListBox->OnSelectionChange = [this](TObject*) { UpdateButtons(); };
  // Del on the list is the Delete command (with its question).
  FListBox->OnRangeRemove = [this](TObject*) { RemoveReason(); };

  PopupMenu = new uni::TUBPopupMenu(this);
  PopupMenu->SetImages(images);
  // The menu uses the toolbar's own items, so a button enabled or disabled in UpdateButtons
  // changes in the menu as well.
  PopupMenu->SetLinkSubitems(Toolbar->Items());
  FListBox->PopupMenu = PopupMenu;
}

// None selected disables both, one enables both, and two or more leave only Delete, as Edit works
// on a single reason.
void TEditorPanel::UpdateButtons() {
  const int selected = FListBox->SelCount();
  bRemove->SetEnabled(selected > 0);
  bEdit->SetEnabled(selected == 1);
}

void TEditorPanel::AddReason() {
  const uint8_t type = FListBox->ReasonType();
  TReasons existing;
  GetReasonsOfType(type, existing);
  std::vector<String> captions;
  for (const TReason& r : existing) captions.push_back(r.Caption);
  // Types 1 and 3 are worded as Pass and the rest as Fail; the word only serves the dialog's text,
  // while the type itself goes to the server.
  const String word = TranslateKey(type == 1 || type == 3 ? u"[decision]{action}Pass" : u"[decision]{action}Fail");
  String text;
  if (!uni::InputTextDlg(text, platform::vcl::TMsgDlgType::mtInformation, TranslateKey(u"[noun]Decision Reasons"),
                         TranslateKeyFmt(u"Create a Reason for the \u201C%s\u201D Decision", {word}),
                         TranslateKey(u"{prompt}Description:"), TranslateKey(u"[action]Create"), uni::AllowSame, 100, 0,
                         &captions, nullptr, nullptr))
    return;
  CreateReason(text, type);
  FListBox->Populate();
  UpdateButtons();
}

void TEditorPanel::EditReason() {
  // The method is public, so it checks the selection itself instead of relying on the button's
  // state.
  if (FListBox->SelCount() != 1) return;
  // A copy, so that nothing after the dialog depends on the list item still being there.
  const TReason reason = static_cast<TReasonItem*>(FListBox->FirstSelectedItem())->Reason;
  TReasons sameType;
  GetReasonsOfType(reason.ReasonType, sameType);
  std::vector<String> captions;
  for (const TReason& r : sameType) captions.push_back(r.Caption);
  String text = reason.Caption;
  if (!uni::InputTextDlg(text, platform::vcl::TMsgDlgType::mtCustom, TranslateKey(u"[noun]Decision Reasons"),
                         TranslateKey(u"Modify Decision Reason"), TranslateKey(u"{prompt}Description:"),
                         TranslateKey(u"[action]Update"), 0, 100, 0, &captions, nullptr, nullptr))
    return;
  SaveReason(reason.Id, text, reason.ReasonType);
  FListBox->Populate();
  UpdateButtons();
}

void TEditorPanel::RemoveReason() {
  std::vector<int32_t> ids;
  String caption;
  for (int i = 0; i < FListBox->ItemCount(); ++i) {
    TReasonItem* item = FListBox->Reason(i);
    if (!item->Selected()) continue;
    ids.push_back(item->Reason.Id);
    // Holds the last selected caption, which is used only when exactly one reason is selected.
    caption = item->Reason.Caption;
  }
  // The Del key can arrive here with nothing selected; no question is asked then.
  if (ids.empty()) return;
  String instruction = TranslateKey(u"Delete Selected Items");
  String description = TranslateKey(u"You are about to permanently delete the selected items.");
  if (ids.size() == 1) {
    instruction = TranslateKey(u"Delete Decision Reason");
    description = TranslateKeyFmt(u"You are about to permanently delete the decision reason \u201C%s\u201D.", {caption});
  }
  description += u"\r\n\r\n" + TranslateKey(u"WARNING: This operation cannot be undone.");
  if (!uni::ConfirmDlg(TranslateKey(u"[noun]Decision Reasons"), instruction, description,
                       platform::vcl::TMsgDlgType::mtConfirmation))
    return;
  try {
    // One request for each id: with 3, 5 and 8 selected and 5 refused, 3 is already deleted and 8
    // is never tried.
    for (int32_t id : ids) DeleteReason(id);
  } catch (...) {
    // What was deleted before the refusal is gone on the server: show it.
    FListBox->Populate();
    UpdateButtons();
    // Passed on after the refresh, so that the caller still learns of the failure.
    throw;
  }
  FListBox->Populate();
  UpdateButtons();
}

}  // namespace velmora
