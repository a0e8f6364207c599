#include "libs/uni/src/uni_stddialogs.h"

#include <memory>

#include "libs/typs/translation.h"

namespace uni {

using namespace platform::vcl;

namespace {

String AppTitleOr(const String& Title) { return Title.empty() ? Application->Title : Title; }

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

String Trimmed(const String& s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ') ++a;
  while (b > a && s[b - 1] <= u' ') --b;
  return s.substr(a, b - a);
}

// Where the texts of the standard dialogs wrap, in horizontal dialog units
// (about 60 average characters): a long message read as one line across
// the screen is hard to follow, the more so on a dense screen.
constexpr int kMessageWrapWidth = 240;

// The message box and both confirmations share one layout.
std::unique_ptr<TDialogBuilder> BuildDialog(const String& Title, const String& MainInstruction,
                                            const String& Description, TMsgDlgType IconType) {
  auto d = std::make_unique<TDialogBuilder>(nullptr);
  d->SetCaption(AppTitleOr(Title));
  TContainer* header = d->CreateHeader(MainInstruction, Description, kMessageWrapWidth);
  header->SetDialogIconType(IconType);
  return d;
}

}  // namespace

void LimitEditLength(int Maximum, TEdit* Edit) {
  if (!Edit || Maximum <= 0) return;
  String t = Edit->Text();
  const int L = static_cast<int>(t.size());
  if (L <= Maximum) return;
  const int C = std::min(Edit->SelStart(), L);
  int before = std::min(L - Maximum, C);
  int start = C - before;
  if (start > 0 && start < L && IsLow(t[static_cast<size_t>(start)]) && IsHigh(t[static_cast<size_t>(start - 1)]))
    --start;  // the cut must not leave half a pair behind
  t.erase(static_cast<size_t>(start), static_cast<size_t>(C - start));
  if (static_cast<int>(t.size()) > Maximum) {
    size_t keep = static_cast<size_t>(Maximum);
    if (keep > 0 && IsHigh(t[keep - 1])) --keep;
    t.resize(keep);
  }
  Edit->SetText(t);
  Edit->SetSelStart(std::min<int>(start, static_cast<int>(t.size())));
}

namespace {
String& OkCaptionText() {
  static String s = u"OK";
  return s;
}
String& CancelCaptionText() {
  static String s = u"Cancel";
  return s;
}
}  // namespace

const String& DefaultOkCaption() { return OkCaptionText(); }
const String& DefaultCancelCaption() { return CancelCaptionText(); }
void SetDefaultDialogCaptions(const String& Ok, const String& Cancel) {
  OkCaptionText() = Ok;
  CancelCaptionText() = Cancel;
}

void ShowMessageDlg(const String& Title, const String& MainInstruction, const String& Description,
                    TMsgDlgType IconType, const String& ButtonCaption) {
  auto d = BuildDialog(Title, MainInstruction, Description, IconType);
  auto* buttons = new TButtonSetWidget(new TContainer(d->Root()));
  TButtonEx* ok = buttons->AddButton(ButtonCaption.empty() ? DefaultOkCaption() : ButtonCaption);
  ok->ModalResult = mrOk;
  ok->SetDefault(true);
  ok->Cancel = true;
  d->Execute();
}

int ConfirmDlgEx(const String& Title, const String& MainInstruction, const String& Description, TMsgDlgType IconType,
                 const String& OkCaption, const String& CancelCaption) {
  auto d = BuildDialog(Title, MainInstruction, Description, IconType);
  auto* buttons = new TButtonSetWidget(new TContainer(d->Root()));
  TButtonEx* ok = buttons->AddButton(OkCaption.empty() ? DefaultOkCaption() : OkCaption);
  ok->ModalResult = mrOk;
  ok->SetDefault(true);
  TButtonEx* cancel = buttons->AddButton(typs::TranslateKey(CancelCaption.empty() ? DefaultCancelCaption() : CancelCaption));
  cancel->ModalResult = mrCancel;
  cancel->Cancel = true;
  const TModalResult r = d->Execute();
  return r == mrOk ? 1 : r == mrCancel ? 2 : 3;
}

bool ConfirmDlg(const String& Title, const String& MainInstruction, const String& Description, TMsgDlgType IconType,
                const String& OkCaption, const String& CancelCaption) {
  return ConfirmDlgEx(Title, MainInstruction, Description, IconType, OkCaption, CancelCaption) == 1;
}

// ------------------------------------------------------------------ text input

TTextInputDlg::TTextInputDlg(TComponent* AOwner) : TDialogBuilder(AOwner) {}

void TTextInputDlg::UpdateCaption() {
  if (MaxAllowedLength > 0)
    SetCaption(Title + u"\t " + platform::rtl::IntToStr(static_cast<int>(Edit->Text().size())) + u"/" +
               platform::rtl::IntToStr(MaxAllowedLength));
  else
    SetCaption(Title);
}

String TTextInputDlg::WidestCaption() const {
  if (MaxAllowedLength <= 0) return Caption();
  const String most = platform::rtl::IntToStr(MaxAllowedLength);
  return Title + u"\t " + most + u"/" + most;
}

TTextInputAcceptance TTextInputDlg::Check(bool TestDuplicates, String& Text) {
  LimitEditLength(MaxAllowedLength, Edit);
  if (MaxAllowedLength > 0) UpdateCaption();
  Text = Edit->Text();
  if (!(Flags & AllowUntrimmed)) Text = Trimmed(Text);
  if (Text.empty() && !(Flags & AllowEmpty)) return TextInputErrEmpty;
  if (Text == OriginalText && !(Flags & AllowSame)) return TextInputErrSame;
  if (TestDuplicates && PreexistingValues)
    for (const String& v : *PreexistingValues)
      if (v == Text) return TextInputErrAlreadyExists;
  if (CustomEditAcceptCallback) return CustomEditAcceptCallback(OriginalText, Text);
  if (CustomOkAcceptCallback && TestDuplicates) return CustomOkAcceptCallback(Text);
  return TextInputAccepted;
}

void TTextInputDlg::LiveCheck() {
  String t;
  const TTextInputAcceptance r = Check(false, t);
  OkBtn->SetEnabled(r == TextInputAccepted);
  if (r == TextInputErrTooLong)
    ShowBalloonHint(Edit, u"Invalid Input", u"The entered text exceeds the maximum allowed length.");
  else if (r == TextInputErrAlreadyExists)
    ShowBalloonHint(Edit, u"Invalid Input", u"An item with this name already exists. Please use a different value.");
  else
    HideBalloonHint();
  PreviousStatus = r;
}

void TTextInputDlg::OkClick() {
  String t;
  const TTextInputAcceptance r = Check(true, t);
  if (r == TextInputAccepted)
    SetModalResult(mrOk);
  else if (r == TextInputErrAlreadyExists && !CurrentBalloonHint())
    ShowBalloonHint(Edit, u"Invalid Input", u"An item with this name already exists. Please use a different value.");
  PreviousStatus = r;
}

bool InputTextDlg(String& Text, TMsgDlgType IconType, const String& Title, const String& MainInstruction,
                  const String& Description, const String& OkCaption, TTextInputFlags Flags, int MaxLength,
                  int SoftMaxLength, const std::vector<String>* PreexistingValues,
                  const TTextEditValidityCallback& EditCheck, const TTextOkValidityCallback& OkCheck) {
  auto d = std::make_unique<TTextInputDlg>(nullptr);
  d->Title = AppTitleOr(Title);
  TContainer* header = d->CreateHeader(MainInstruction, Description, kMessageWrapWidth);
  header->SetDialogIconType(IconType);
  auto* editW = new TTextEditWidget(header);
  d->Edit = editW->Edit();
  d->Edit->SetText(Text);
  auto* buttons = new TButtonSetWidget(new TContainer(d->Root()));
  d->OkBtn = buttons->AddButton(OkCaption.empty() ? DefaultOkCaption() : OkCaption);
  d->OkBtn->SetDefault(true);
  TTextInputDlg* dlg = d.get();
  d->OkBtn->OnClick = [dlg](TObject*) { dlg->OkClick(); };
  TButtonEx* cancel = buttons->AddButton(typs::TranslateKey(DefaultCancelCaption()));
  cancel->ModalResult = mrCancel;
  cancel->Cancel = true;
  d->MaxAllowedLength = MaxLength;  // only for the caption until the first check has run
  d->UpdateCaption();
  d->MaxAllowedLength = 0;
  d->OriginalText = Text;
  d->Flags = Flags;
  d->LiveCheck();
  d->MaxAllowedLength = MaxLength;
  d->PreexistingValues = PreexistingValues;
  d->CustomEditAcceptCallback = EditCheck;
  d->CustomOkAcceptCallback = OkCheck;
  d->Edit->OnChange = [dlg](TObject*) { dlg->LiveCheck(); };
  for (;;) {
    const TModalResult r = d->Execute();
    bool accepted = false;
    if (r == mrOk) {
      String t;
      accepted = d->Check(false, t) == TextInputAccepted;
      Text = t;
    }
    if (!accepted) return false;
    if (SoftMaxLength > 0 && static_cast<int>(Text.size()) > SoftMaxLength &&
        !ConfirmDlg(d->Title, typs::TranslateKey(u"Formatting warning"),
                    typs::TranslateKey(u"Long names can cause display errors. Keep them concise when possible."),
                    TMsgDlgType::mtWarning, String(), u"[navigate]Back")) {
      d->SetModalResult(mrNone);
      continue;
    }
    return true;
  }
}

}  // namespace uni
