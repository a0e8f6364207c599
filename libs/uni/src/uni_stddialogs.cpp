/*
 * Puts up the modal message, confirmation and text-input dialogs, and the balloons that say why a
 * field refused its input. A dialog is built afresh for the call, run with Execute and released on
 * return; the confirmations and the text input turn its modal result into their return value.
 * Typed text goes through one check, TTextInputDlg::Check, which runs on changes, on OK and once
 * more after an accepted close. The default button captions are shared state read while a dialog
 * is built, so a later change does not reach one already open.
 */
#include "libs/uni/src/uni_stddialogs.h"

#include <algorithm>
#include <memory>

#include "libs/typs/number_text.h"
#include "libs/typs/translation.h"
#include "platform/rtl/rtl_format.h"

namespace uni {

using namespace platform::vcl;

namespace {

String AppTitleOr(const String& Title) { return Title.empty() ? Application->Title : Title; }

// Cuts every code unit up to and including the space from both ends, so tabs and line breaks go
// too. " ab " gives a = 1 and b = 3, hence "ab"; for a text of blanks a runs up to b and the
// result is empty.
String Trimmed(const String& s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ') ++a;
  while (b > a && s[b - 1] <= u' ') --b;
  return s.substr(a, b - a);
}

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

// Length tells the two cases apart: one typed character is one UTF-16 unit, or two for a surrogate
// pair, so 1 and 2 get the short sentence. From 3 on the text counts as pasted and its length is
// named as well.
void SayTextTooLong(TWinControl* Field, int Length, int MaxLength) {
  if (!Field) return;
  auto count = [](int n) { return platform::rtl::Format(u"%.0n", {static_cast<double>(n)}); };
  // A typed character (or pair) that does not fit; a paste, with its length.
  const String text =
      Length <= 2 ? typs::TranslateKeyFmt(u"[edit]This field takes at most %s characters.", {count(MaxLength)})
                  : typs::TranslateKeyFmt(u"[edit]This field takes at most %s characters; the pasted text has %s.",
                                          {count(MaxLength), count(Length)});
  // Said once: the same words on the same field, still showing, stay as they are.
  static HWND said = nullptr;
  TBalloonHint* shown = CurrentBalloonHint();
  // A field without a window is compared as null, so that asking for the handle does not create
  // one here.
  const HWND wnd = Field->HandleAllocated() ? Field->Handle() : nullptr;
  // The window is compared besides the text because two fields with the same maximum produce the
  // same words; the second field must still get its own balloon.
  if (shown && shown->ShowingHint() && said == wnd && shown->Description == text) return;
  ShowBalloonHint(Field, typs::TranslateKey(u"[edit]Too long"), text);
  said = wnd;
}

namespace {
// The range the box takes, as a sentence: a whole number where it takes
// only those.
String NumberRange(const TNumberBox* Box) {
  // Integer boxes show their limits without decimals; the others use the box's own count, held to
  // 0..15. With limits 1 and 10 and two decimals the sentence names 1.00 and 10.00. Limits where
  // the maximum is not above the minimum count as no range, and the sentence leaves them out.
  const bool whole = Box->Mode == TNumberBoxMode::nbmInteger;
  const int decimals = whole ? 0 : std::clamp(Box->Decimal, 0, 15);
  auto shown = [decimals](double v) { return platform::rtl::FloatToStrF(v, platform::rtl::ffFixed, 18, decimals); };
  String text;
  if (Box->MaxValue > Box->MinValue)
    text = typs::TranslateKeyFmt(whole ? u"Please provide a whole number between %s and %s"
                                       : u"Please provide a numeric value between %s and %s",
                                 {shown(Box->MinValue), shown(Box->MaxValue)});
  else
    text = typs::TranslateKey(whole ? u"Please provide a whole number" : u"Please provide a numeric value");
  return text + u".";
}
}  // namespace

// An empty result means the text is accepted, which is also the answer for a null box. CheckText
// fills both readings, number and grouped, which the hint needs to show how an ambiguous text
// could be meant.
String NumberRefusal(const TNumberBox* Box) {
  if (!Box) return String();
  double number = 0, grouped = 0;
  const TNumberBoxCheck check = Box->CheckText(number, &grouped);
  if (check == TNumberBoxCheck::nbcNumber) return String();
  // Any refusal other than "no number" or "ambiguous" is passed on as tnNumber: the text was read
  // as a number, but the box does not take it.
  const auto read = check == TNumberBoxCheck::nbcNoNumber    ? platform::rtl::TTypedNumber::tnNoNumber
                    : check == TNumberBoxCheck::nbcAmbiguous ? platform::rtl::TTypedNumber::tnAmbiguous
                                                             : platform::rtl::TTypedNumber::tnNumber;
  return NumberRange(Box) + typs::TypedNumberFormHint(read, Box->Text(), number, grouped);
}

void SayNoNumberCharacter(TNumberBox* Box) {
  if (!Box) return;
  const String text =
      NumberRange(Box) + typs::TypedNumberFormHint(platform::rtl::TTypedNumber::tnNoNumber, String(), 0, 0);
  // Said once: more such keys while the words show leave them as they are.
  TBalloonHint* shown = CurrentBalloonHint();
  if (shown && shown->ShowingHint() && shown->Description == text) return;
  ShowBalloonHint(Box, typs::TranslateKey(u"[err]Invalid Input"), text);
}

// A null box gives an empty refusal and returns true here, before Box is used below. The focus
// moves before the balloon is shown, and only if the box can take it.
bool AcceptNumber(TNumberBox* Box) {
  const String refusal = NumberRefusal(Box);
  if (refusal.empty()) return true;
  if (Box->CanFocus()) Box->SetFocus();
  ShowBalloonHint(Box, typs::TranslateKey(u"[err]Invalid Input"), refusal);
  return false;
}

namespace {
// Held in function-local statics, so the text exists from the first call on, whatever the order in
// which other static objects are built. The public getters return references to these strings, so
// a reference kept by a caller sees later changes.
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
  // The single button is both default and cancel button, so Enter and Escape close the box alike.
  ok->ModalResult = mrOk;
  ok->SetDefault(true);
  ok->Cancel = true;
  d->Execute();
}

// The OK caption is shown as given, so the caller passes it already translated. The cancel caption
// goes through TranslateKey, which is why a key such as "[navigate]Back" can be passed for it.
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

// Results 2 and 3 both become false; a caller that must tell them apart needs ConfirmDlgEx.
bool ConfirmDlg(const String& Title, const String& MainInstruction, const String& Description, TMsgDlgType IconType,
                const String& OkCaption, const String& CancelCaption) {
  return ConfirmDlgEx(Title, MainInstruction, Description, IconType, OkCaption, CancelCaption) == 1;
}

// ------------------------------------------------------------------ text input

TTextInputDlg::TTextInputDlg(TComponent* AOwner) : TDialogBuilder(AOwner) {}

// Counts the edit's raw text, blanks at the ends included, in UTF-16 units. Title "Rename" with 5
// units typed and a maximum of 20 gives "Rename", a tab and " 5/20"; without a maximum the title
// stands alone.
void TTextInputDlg::UpdateCaption() {
  if (MaxAllowedLength > 0)
    SetCaption(Title + u"\t " + platform::rtl::IntToStr(static_cast<int>(Edit->Text().size())) + u"/" +
               platform::rtl::IntToStr(MaxAllowedLength));
  else
    SetCaption(Title);
}

// Must keep the same form as UpdateCaption. For a maximum of 20 it measures " 20/20" after the
// title, so the counter still fits when the field is full.
String TTextInputDlg::WidestCaption() const {
  if (MaxAllowedLength <= 0) return Caption();
  const String most = platform::rtl::IntToStr(MaxAllowedLength);
  return Title + u"\t " + most + u"/" + most;
}

// The order decides which error is reported: length, then empty, then same as the original, then
// duplicates, then the callbacks. Text receives the checked value on a refusal as well.
// TestDuplicates is false while typing and true on OK.
TTextInputAcceptance TTextInputDlg::Check(bool TestDuplicates, String& Text) {
  if (MaxAllowedLength > 0) UpdateCaption();
  Text = Edit->Text();
  // The edit takes no more from the user; a text given longer is refused,
  // never cut.
  if (MaxAllowedLength > 0 && Text.size() > static_cast<size_t>(MaxAllowedLength)) return TextInputErrTooLong;
  // Trimming comes after the length test: with a maximum of 5, "abcde" plus a blank has 6 units
  // and is too long. The later tests see the trimmed text, so a text of blanks counts as empty
  // unless AllowUntrimmed is set.
  if (!(Flags & AllowUntrimmed)) Text = Trimmed(Text);
  if (Text.empty() && !(Flags & AllowEmpty)) return TextInputErrEmpty;
  if (Text == OriginalText && !(Flags & AllowSame)) return TextInputErrSame;
  if (TestDuplicates && PreexistingValues)
    for (const String& v : *PreexistingValues)
      if (v == Text) return TextInputErrAlreadyExists;
  // A set edit callback gives the final answer; the OK callback is asked only without one, and
  // only when duplicates are tested.
  if (CustomEditAcceptCallback) return CustomEditAcceptCallback(OriginalText, Text);
  if (CustomOkAcceptCallback && TestDuplicates) return CustomOkAcceptCallback(Text);
  return TextInputAccepted;
}

// Checks without the duplicate list, so "already exists" can come only from the edit callback
// here. Empty and unchanged texts get no balloon; the disabled OK button is the only sign of them.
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

// The OK button has no modal result of its own: the dialog closes only when this full check
// accepts, and otherwise stays open with the text as typed.
void TTextInputDlg::OkClick() {
  String t;
  const TTextInputAcceptance r = Check(true, t);
  if (r == TextInputAccepted)
    SetModalResult(mrOk);
  else if (r == TextInputErrTooLong)
    ShowBalloonHint(Edit, u"Invalid Input", u"The entered text exceeds the maximum allowed length.");
  else if (r == TextInputErrAlreadyExists && !CurrentBalloonHint())
    ShowBalloonHint(Edit, u"Invalid Input", u"An item with this name already exists. Please use a different value.");
  PreviousStatus = r;
}

// Text goes in as the initial value and is to be used as the result only when true is returned.
// PreexistingValues is kept as a pointer, so the list must live until this returns.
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
  // Typing or pasting past the maximum is refused whole and said; a dialog
  // given none still takes no more than a short text.
  d->Edit->MaxLength = MaxLength > 0 ? MaxLength : kDefaultInputLength;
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
  // The opening check runs with no maximum, list or callbacks, but with OriginalText and Flags
  // already set. An unchanged name such as "abc" therefore starts with OK disabled unless
  // AllowSame is given, and no balloon greets the user. The real limits follow right after it.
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
      // Fetches the checked text again; duplicates were already tested by OkClick.
      accepted = d->Check(false, t) == TextInputAccepted;
      Text = t;
    }
    if (!accepted) return false;
    // The soft limit only asks: at 30, a text of 30 units passes and one of 31 brings up the
    // warning. Zero or less turns it off.
    if (SoftMaxLength > 0 && static_cast<int>(Text.size()) > SoftMaxLength &&
        !ConfirmDlg(d->Title, typs::TranslateKey(u"Formatting warning"),
                    typs::TranslateKey(u"Long names can cause display errors. Keep them concise when possible."),
                    TMsgDlgType::mtWarning, String(), u"[navigate]Back")) {
      // Back was chosen. The old mrOk is cleared before the same dialog runs again, with its text
      // still in the edit.
      d->SetModalResult(mrNone);
      continue;
    }
    return true;
  }
}

}  // namespace uni
