/*
 * Holds the dialogs that create a part, change its material and edit its metadata, and the workers
 * that clone and import parts. Each dialog's Execute builds the dialog on the stack, runs it
 * modally and calls the server only after the user confirmed, with a TBusy around the call. The
 * material and metadata dialogs skip the call when nothing changed. RunPartImport runs its worker
 * behind a progress dialog and then shows the gathered messages. After a creation or an import,
 * the page is told that the product index changed before the new part is selected in it.
 */
#include "velmora/pages/dlg_part.h"

#include <cstdint>

#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "libs/uni/src/uni_observable.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/vcl/vcl_dialogs.h"
#include "velmora/pages/page_part.h"
#include "velmora/services/part_exchange.h"
#include "velmora/services/service_globals.h"
#include "velmora/services/web_service.h"
#include "velmora/services/ws_parts.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/part_exchange_ui.h"

namespace velmora {

using namespace platform::vcl;
using signal_processing::TMeasurementType;
using typs::TranslateKey;

namespace {

// The busy indication for the length of a server call.
struct TBusy {
  // Begin and end are tied to the scope, so the busy state is also released when the server call
  // throws.
  TBusy() { uni::BeginLongOperation(); }
  ~TBusy() { uni::EndLongOperation(); }
};

// Strips spaces and all control characters below them, such as tabs and line breaks, from both
// ends; a text of nothing else gives an empty string.
String Trimmed(const String& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

// The index travels in the item's object pointer, which is never dereferenced, only turned back by
// ObjectIndex. It is needed because a combo may list just some of the types: if only entries 2 and
// 5 of FSupported are shown, combo item 1 carries 5.
TObject* IndexObject(size_t i) { return reinterpret_cast<TObject*>(static_cast<intptr_t>(i)); }
size_t ObjectIndex(TObject* o) { return static_cast<size_t>(reinterpret_cast<intptr_t>(o)); }

uni::TComboBoxWidget* AddCombo(uni::TContainer* Parent, const char16_t* Label) {
  auto* w = new uni::TComboBoxWidget(Parent);
  w->SetLabelCaption(TranslateKey(Label));
  w->LabelLayout = uni::llTop;
  w->ComboBox()->Style = TComboBoxStyle::csDropDownList;
  return w;
}

// The button row: a default button and Cancel.
uni::TButtonEx* AddButtons(uni::TDialogBuilder* Dlg, const char16_t* Ok, TModalResult OkResult) {
  auto* buttons = new uni::TButtonSetWidget(new uni::TContainer(Dlg->Root()));
  uni::TButtonEx* ok = buttons->AddButton(TranslateKey(Ok));
  ok->SetDefault(true);
  // With mrNone the button does not close the dialog by itself, and its OnClick has to set the
  // modal result.
  ok->ModalResult = OkResult;
  uni::TButtonEx* cancel = buttons->AddButton(TranslateKey(u"Cancel"));
  cancel->Cancel = true;
  cancel->ModalResult = mrCancel;
  return ok;
}

}  // namespace

// The limit depends on the connected server: 255 when its version passes the check for 4.8.0,
// otherwise 50, which also applies when there is no web service.
int MaxEntityNameLength() {
  TWSInstance* ws = GetWebService();
  return ws && typs::verinfo::IsSupportedVersion(ws->Version(), u"4.8.0") ? 255 : 50;
}

// ---------------------------------------------------------------- create part

TAddPartDialog::TAddPartDialog(const String& ADefaultName) : uni::TDialogBuilder(nullptr) {
  CreateHeader(TranslateKey(u"Create Part"), String(), 280);
  NameWidget = new uni::TTextEditWidget(new uni::TContainer(Root()));
  NameWidget->SetLabelCaption(TranslateKey(u"[page-part]Part Name"));
  NameWidget->LabelLayout = uni::llTop;
  // The default name is set before OnChange is attached, because the handler uses OkBtn, which is
  // made only further down.
  NameWidget->Edit()->SetText(ADefaultName);
  // Typing or pasting past the longest name is refused whole and said.
  NameWidget->Edit()->MaxLength = MaxEntityNameLength();
  NameWidget->Edit()->OnChange = [this](TObject*) { HandleNameChanged(); };
  UpdateCaption();

  FSupported = signal_processing::AllMeasurementTypes();
  FSelect = AddCombo(NameWidget->Parent(), u"[page-part]Measurement Type");
  for (size_t i = 0; i < FSupported.size(); ++i)
    FSelect->ComboBox()->Items().AddObject(FSupported[i].ToDisplay(), IndexObject(i));
  FSelect->ComboBox()->SetItemIndex(0);

  // mrNone keeps the dialog open on a click; HandleCreateClicked closes it once the name has
  // passed its checks.
  OkBtn = AddButtons(this, u"[action]Create", mrNone);
  OkBtn->OnClick = [this](TObject*) { HandleCreateClicked(); };
  UpdateFormSize();
}

void TAddPartDialog::UpdateCaption() {
  // Shows the length against the limit, for example "12/50" after the title; blanks at the ends
  // count.
  SetCaption(TranslateKey(u"Create Part") + u"  " + platform::rtl::IntToStr(static_cast<int>(NameWidget->Edit()->Text().size())) +
             u"/" + platform::rtl::IntToStr(MaxEntityNameLength()));
}

// Returns 0 for a usable name, 1 for a blank one and 2 for one that is too long. The length is
// that of the text as typed, before trimming. The caption's counter is refreshed on every call.
int TAddPartDialog::ValidateName() {
  UpdateCaption();
  const String text = NameWidget->Edit()->Text();
  if (Trimmed(text).empty()) return 1;
  // A name given longer than the server takes is refused, never cut.
  if (static_cast<int>(text.size()) > MaxEntityNameLength()) return 2;
  return 0;
}

// A blank name only disables the button; the balloon is kept for the too long one.
void TAddPartDialog::HandleNameChanged() {
  const int refused = ValidateName();
  OkBtn->SetEnabled(refused == 0);
  if (refused == 2)
    uni::ShowBalloonHint(NameWidget->Edit(), TranslateKey(u"Invalid Input"),
                         TranslateKey(u"The entered text exceeds the maximum allowed length."));
  else
    uni::HideBalloonHint();
}

// Checks the name again, since the default name never went through OnChange. The search for
// duplicates compares the trimmed name with the part names under the page's node, and is skipped
// when there is no page or node.
void TAddPartDialog::HandleCreateClicked() {
  if (ValidateName() != 0) return;
  const String name = Trimmed(NameWidget->Edit()->Text());
  TNavNode* node = RefPage ? RefPage->NavNode() : nullptr;
  if (node)
    for (const String& caption : node->GetEntityNames(u"TPartPage"))
      if (caption == name) {
        if (!uni::CurrentBalloonHint())
          uni::ShowBalloonHint(NameWidget->Edit(), TranslateKey(u"Invalid Input"),
                               TranslateKey(u"An item with this name already exists. Please use a different value."));
        return;
      }
  // Execute reads the name from the edit after the dialog has closed, so the trimmed form must be
  // written back.
  NameWidget->Edit()->SetText(name);
  SetModalResult(mrOk);
}

// Falls back to the first supported type when nothing is selected.
String TAddPartDialog::SelectedKey() const {
  const int i = FSelect->ComboBox()->ItemIndex();
  const size_t index = i < 0 ? 0 : ObjectIndex(FSelect->ComboBox()->Items().Objects(i));
  return FSupported.at(index).ToString();
}

int32_t TAddPartDialog::Execute(TBasePage* APage, int32_t AGroupId) {
  const String noun = TranslateKey(u"[noun]Part");
  TNavNode* node = APage ? APage->NavNode() : nullptr;
  TAddPartDialog dlg(node ? node->GenerateNewNodeName(noun, u"TPartPage") : noun);
  dlg.RefPage = APage;
  for (;;) {
    // The qualified call is needed because this class's own Execute hides the base method that
    // shows the dialog.
    if (dlg.uni::TDialogBuilder::Execute() != mrOk) return 0;
    if (static_cast<int>(dlg.NameWidget->Edit()->Text().size()) <= kSoftNameLength) break;
    // Any answer but the first button leads back to the same dialog, with the name and type still
    // as entered.
    if (uni::ConfirmDlgEx(TranslateKey(u"[noun]Part"), TranslateKey(u"Formatting warning"),
                          TranslateKey(u"Long names can cause display errors. Keep them concise when possible."),
                          TMsgDlgType::mtWarning, TranslateKey(u"OK"), TranslateKey(u"[navigate]Back")) == 1)
      break;
    // The result is still mrOk from the last round and is cleared before the dialog is shown
    // again.
    dlg.SetModalResult(mrNone);
  }
  int32_t id = 0;
  {
    // The inner scope ends the busy state before the page refreshes and selects the part.
    TBusy busy;
    id = CreatePart(dlg.NameWidget->Edit()->Text(), AGroupId, dlg.SelectedKey(), String());
  }
  if (APage) {
    APage->NotifyProductIndexChanged();
    APage->SelectNavNode(TPartPage::Class(), id);
  }
  return id;
}

// ---------------------------------------------------------------- material

TChangeMaterialDialog::TChangeMaterialDialog(const String& AMeasurementType) : uni::TDialogBuilder(nullptr) {
  SetCaption(TranslateKey(u"[page-part]Change Material"));
  CreateHeader(TranslateKey(u"[page-part]Change Material"), String(), 280);
  FSupported = signal_processing::AllMeasurementTypes();
  FSelect = AddCombo(new uni::TContainer(Root()), u"[page-part]Material Type");
  PopulateMaterialTypes(AMeasurementType);
  AddButtons(this, u"[action]Change", mrOk);
  UpdateFormSize();
}

// Offers only types with the same subject as the current one, so a change can alter the material
// but not what is measured. When no material matches, nothing is selected here.
void TChangeMaterialDialog::PopulateMaterialTypes(const String& AMeasurementType) {
  TMeasurementType current;
  current.FromString(AMeasurementType);
  TComboBox* box = FSelect->ComboBox();
  for (size_t i = 0; i < FSupported.size(); ++i) {
    if (FSupported[i].Subject != current.Subject) continue;
    const int item = box->Items().AddObject(FSupported[i].ToDisplay(), IndexObject(i));
    if (FSupported[i].Material == current.Material) box->SetItemIndex(item);
  }
}

String TChangeMaterialDialog::GetSelectedMeasurementType() const {
  const int i = FSelect->ComboBox()->ItemIndex();
  // An empty key stands for no selection, and Execute treats it as no change.
  if (i < 0) return String();
  return FSupported.at(ObjectIndex(FSelect->ComboBox()->Items().Objects(i))).ToString();
}

// True only when a new type was sent to the server; cancelling, selecting nothing or keeping the
// current type gives false without a call.
bool TChangeMaterialDialog::Execute(const TPart* APart) {
  VELMORA_ASSERT(APart != nullptr, "TChangeMaterialDialog: Execute APart is unassigned");
  TChangeMaterialDialog dlg(APart->MeasurementType());
  if (dlg.uni::TDialogBuilder::Execute() != mrOk) return false;
  const String key = dlg.GetSelectedMeasurementType();
  if (key.empty() || key == APart->MeasurementType()) return false;
  TBusy busy;
  SetPartMeasurementType(APart->Id(), key);
  return true;
}

// ---------------------------------------------------------------- metadata

TEditMetafieldDialog::TEditMetafieldDialog(const String& AMetafield) : uni::TDialogBuilder(nullptr) {
  SetCaption(TranslateKey(u"Edit Metadata"));
  CreateHeader(TranslateKey(u"Edit Metadata"), String(), 280);
  FMetaField = new uni::TTextEditWidget(new uni::TContainer(Root()));
  FMetaField->SetLabelCaption(TranslateKey(u"[noun]Metadata"));
  FMetaField->LabelLayout = uni::llTop;
  FMetaField->Edit()->SetText(AMetafield);
  FMetaField->Edit()->MaxLength = kMaxPartMetaLength;
  AddButtons(this, u"[action]Change", mrOk);
  UpdateFormSize();
}

String TEditMetafieldDialog::Metafield() const { return FMetaField->Edit()->Text(); }

bool TEditMetafieldDialog::Execute(const TPart* APart) {
  VELMORA_ASSERT(APart != nullptr, "TEditMetafieldDialog: Execute APart is unassigned");
  TEditMetafieldDialog dlg(APart->Metafield());
  // Unchanged text counts as a cancel, which spares the server call.
  if (dlg.uni::TDialogBuilder::Execute() != mrOk || dlg.Metafield() == APart->Metafield()) return false;
  TBusy busy;
  SetPartMeta(APart->Id(), dlg.Metafield());
  return true;
}

// ---------------------------------------------------------------- workers

bool TCloneWorker::DoWork() { return DuplicatePart(FPartID) > 0; }

bool TImportWorker::DoWork() {
  // The id is kept in the worker because DoWork can only report success or failure; RunPartImport
  // reads it afterwards.
  FPartId = ImportParts(FGroup, FPartXMLFile, FMessages);
  return FPartId > 0;
}

int32_t RunPartImport(const String& AFileName, TBasePage* APage, int32_t AGroupId) {
  auto worker = std::make_unique<TImportWorker>(AFileName, AGroupId);
  // What the import gathered is told after the dialog closed, on this
  // thread, whether or not the work raised.
  struct TTellMessages {
    TImportWorker& Worker;
    // Declared after the worker, this object is destroyed before it, so the messages are still
    // there to be read, also when an exception unwinds the function.
    ~TTellMessages() {
      TDialogExchangeUI ui;
      ShowImportMessages(Worker.FMessages, ui);
    }
  } tell{*worker};
  // The progress dialog gets a plain pointer; the worker stays owned by this function and must
  // outlive the call.
  TProgressDialog::ExecuteWithWorkerThread(APage, TranslateKey(u"Importing..."), TranslateKey(u"Please wait..."),
                                           worker.get(), false);
  return worker->FPartId;
}

void ImportPartXml(TBasePage* APage, int32_t AGroupId) {
  String file;
  {
    // The inner scope destroys the file dialog before the progress dialog opens.
    TOpenDialog dlg(nullptr);
    dlg.Filter = TranslateKey(u"XML file") + u"|*.xml";
    dlg.DefaultExt = u"xml";
    if (!dlg.Execute()) return;
    file = dlg.FileName;
  }
  const int32_t id = RunPartImport(file, APage, AGroupId);
  // Without a positive id there is no part to select, and without a page nothing to refresh.
  if (id <= 0 || !APage) return;
  APage->NotifyProductIndexChanged();
  APage->SelectNavNode(TPartPage::Class(), id);
}

}  // namespace velmora
