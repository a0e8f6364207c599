/*
 * Builds small modal dialogs in code and fronts the file and colour dialogs of the window layer.
 * The message functions share one builder, which measures the text, sizes the form around it and
 * gives its buttons their modal results; callers then show the form and read the result. File
 * dialogs copy their settings into a request, which goes to an installed provider or else to the
 * window layer, and take the answer back after success. The two provider variables are global
 * state, consulted at each call, so installing one changes the dialogs opened afterwards.
 */
#include "platform/vcl/vcl_dialogs.h"

#include <algorithm>

#include "platform/vcl/vcl_icons.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "platform/win/win_dialogs.h"

namespace platform::vcl {

using namespace platform::win;

namespace {

// Ties one bit of a button mask to the caption shown and the modal result the button ends the
// dialog with.
struct TButtonDef {
  TMsgDlgButtons Button;
  const char16_t* Caption;
  TModalResult Result;
};
// The order here is the order of the buttons on the form, left to right, and of their creation.
// MessageBox counts its default button in that order, so moving a row changes both.
constexpr TButtonDef kButtons[] = {{mbYes, u"&Yes", mrYes},
                                   {mbNo, u"&No", mrNo},
                                   {mbOK, u"OK", mrOk},
                                   {mbCancel, u"Cancel", mrCancel},
                                   {mbAbort, u"&Abort", mrAbort},
                                   {mbRetry, u"&Retry", mrRetry},
                                   {mbIgnore, u"&Ignore", mrIgnore},
                                   {mbAll, u"&All", mrAll},
                                   {mbNoToAll, u"N&o to All", mrNoToAll},
                                   {mbYesToAll, u"Yes to &All", mrYesToAll},
                                   {mbHelp, u"&Help", mrHelp},
                                   {mbClose, u"&Close", mrClose}};

// An empty string means the type has no title of its own; CreateMessageDialog then uses the
// application's title.
const char16_t* TypeCaption(TMsgDlgType t) {
  switch (t) {
    case TMsgDlgType::mtWarning: return u"Warning";
    case TMsgDlgType::mtError: return u"Error";
    case TMsgDlgType::mtInformation: return u"Information";
    case TMsgDlgType::mtConfirmation: return u"Confirm";
    default: return u"";
  }
}

// The standard icon of a message type; 0 for none.
int TypeIcon(TMsgDlgType t) {
  switch (t) {
    case TMsgDlgType::mtWarning: return IDI_WARNING;
    case TMsgDlgType::mtError: return IDI_ERROR;
    case TMsgDlgType::mtInformation: return IDI_INFORMATION;
    case TMsgDlgType::mtConfirmation: return IDI_QUESTION;
    default: return 0;
  }
}

// Shows the message's icon.
class TMessageIcon : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  TIcon Icon;

 protected:
  // The icon is stretched over the whole control, so the bounds set by the form decide its size on
  // screen.
  void Paint() override { Icon.StretchDraw(Canvas(), ClientRect()); }
};

// Measures wrapped text in the font: width and height of its block.
TPoint MeasureText(TFont& font, const String& text, int maxWidth) {
  // A screen context is enough for measuring, so the form needs no window yet.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font.Handle());
  RECT r{0, 0, maxWidth, 0};
  // DT_CALCRECT draws nothing and writes the needed size into r. The width given is the wrapping
  // limit, and a short text brings r.right down to its own width. DT_NOPREFIX measures an
  // ampersand as an ordinary character.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  // The caller's font must be out of the context before the context is released.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return TPoint{r.right, r.bottom};
}

// The font's average character width.
int AverageCharWidth(TFont& font) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font.Handle());
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // At least 1, so that a failed query, which leaves the zeroed metrics, still gives a usable
  // width.
  return std::max<int>(tm.tmAveCharWidth, 1);
}

// The message dialog with its title: as wide as the title bar needs to
// show the title whole.
TForm* CreateMessageForm(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, const String& Caption) {
  // An empty mask would make a dialog with no button to answer it.
  if (Buttons == 0) Buttons = mbOK;
  // The form has no owner, so whoever receives the pointer must delete it. The controls below are
  // made with the form as owner and go with it.
  auto* form = new TForm(nullptr);
  form->SetBorderStyle(TFormBorderStyle::bsDialog);
  // Over the window it answers for, where the user is looking.
  form->Position = TPosition::poOwnerFormCenter;
  form->SetCaption(Caption);

  const int margin = 12, gap = 8, buttonW = 75, buttonH = 25;
  // The type's icon stands left of the text.
  int textLeft = margin, iconSize = 0;
  if (int idi = TypeIcon(DlgType)) {
    iconSize = GetSystemMetrics(SM_CXICON);
    auto* image = new TMessageIcon(form);
    image->SetName(u"Image");
    image->Icon.LoadStandard(idi, iconSize);
    image->SetParent(form);
    image->SetBounds(margin, margin, iconSize, iconSize);
    // With a 32 pixel icon the text starts at 12 + 32 + 12 = 56; without an icon it stays at 12.
    textLeft = margin + iconSize + margin;
  }
  // Long texts wrap at about 60 average characters (never beyond half the
  // screen): one line across a wide screen is hard to read.
  const int maxText = std::max(200, std::min(Screen->WorkAreaRect().Width() / 2, 60 * AverageCharWidth(form->Font())));
  // On a work area 1920 wide and an average character of 7 the limit is min(960, 420) = 420. The
  // 200 floor wins on very narrow screens or with tiny fonts.
  TPoint size = MeasureText(form->Font(), Msg, maxText);
  auto* text = new TLabel(form);
  text->SetName(u"Message");
  // Message text is shown literally, ampersands included, which matches how it was measured.
  text->ShowAccelChar = false;
  text->WordWrap = true;
  // The label must keep the measured bounds set below when its caption arrives.
  text->SetAutoSize(false);
  text->SetParent(form);
  // A short text stands in the middle of the icon's height.
  text->SetBounds(textLeft, margin + std::max(0, (iconSize - size.Y) / 2), size.X, size.Y);
  text->SetCaption(Msg);

  std::vector<const TButtonDef*> defs;
  // The pointers refer to the static table and stay valid while the form is built.
  for (const TButtonDef& d : kButtons)
    if (Buttons & d.Button) defs.push_back(&d);
  // One gap fewer than buttons: three buttons take 3 * 75 + 2 * 8 = 241.
  int rowW = static_cast<int>(defs.size()) * buttonW + (static_cast<int>(defs.size()) - 1) * gap;
  // The widest of text, button row and title wins. With a 32 pixel icon and a text 200 wide the
  // first is 56 - 12 + 200 + 24 = 268; three buttons need 241 + 24 = 265.
  int clientW = std::max({textLeft - margin + size.X + 2 * margin, rowW + 2 * margin,
                          CaptionClientWidth(form->Font(), Caption, form->PixelsPerInch)});
  // The taller of text and icon sets the row: a 16 pixel line beside a 32 pixel icon gives 12 + 32
  // + 16 = 60, and a client height of 60 + 25 + 12 = 97.
  int top = margin + std::max(size.Y, iconSize) + 2 * gap;
  form->SetClientSize(clientW, top + buttonH + margin);

  // The default button answers Enter, the cancel button Escape.
  TModalResult defResult = (Buttons & mbOK) ? mrOk : (Buttons & mbYes) ? mrYes : mrNone;
  // OK answers Escape only when it stands alone, hence the comparison with the whole mask. Abort,
  // Retry and Ignore together leave mrNone, which matches no button, so none becomes the cancel
  // button.
  TModalResult cancelResult = (Buttons & mbCancel) ? mrCancel
                              : (Buttons & mbNo)   ? mrNo
                              : (Buttons == mbOK)  ? mrOk
                                                   : mrNone;
  int x = (clientW - rowW) / 2;
  TButton* first = nullptr;
  for (const TButtonDef* d : defs) {
    auto* b = new TButton(form);
    b->SetParent(form);
    b->SetBounds(x, top, buttonW, buttonH);
    b->SetCaption(d->Caption);
    b->ModalResult = d->Result;
    if (d->Result == defResult || (defResult == mrNone && !first)) b->SetDefault(true);
    if (d->Result == cancelResult) b->Cancel = true;
    // The focus starts on the default button.
    if (b->Default()) form->SetActiveControl(b);
    if (!first) first = b;
    x += buttonW + gap;
  }
  if (!form->ActiveControl() && first) form->SetActiveControl(first);
  return form;
}

}  // namespace

// The caller owns the form returned and may change it before showing it.
TForm* CreateMessageDialog(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
  const String caption = TypeCaption(DlgType);
  return CreateMessageForm(Msg, DlgType, Buttons, caption.empty() ? Application->Title : caption);
}

TModalResult MessageDlg(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int /*HelpCtx*/) {
  std::unique_ptr<TForm> form(CreateMessageDialog(Msg, DlgType, Buttons));
  return form->ShowModal();
}

// mtCustom brings no icon.
void ShowMessage(const String& Msg) {
  std::unique_ptr<TForm> form(CreateMessageForm(Msg, TMsgDlgType::mtCustom, mbOK, Application->Title));
  form->ShowModal();
}

// Value supplies the initial text and is overwritten only when the user confirms with OK;
// otherwise it keeps its content and the result is false.
bool InputQuery(const String& ACaption, const String& APrompt, String& Value, int MaxLength) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBorderStyle(TFormBorderStyle::bsDialog);
  form->Position = TPosition::poScreenCenter;
  form->SetCaption(ACaption);
  const int margin = 12, gap = 8, buttonW = 75, buttonH = 25;
  const TPoint prompt = MeasureText(form->Font(), APrompt, 400);
  // The edit is at least 260 wide, so a short prompt still gives a client width of 284.
  const int editW = std::max(prompt.X, 260), clientW = editW + 2 * margin;
  auto* label = new TLabel(form.get());
  label->SetName(u"Prompt");
  label->SetAutoSize(false);
  label->WordWrap = true;
  label->SetParent(form.get());
  label->SetBounds(margin, margin, prompt.X, prompt.Y);
  label->SetCaption(APrompt);
  auto* edit = new TEdit(form.get());
  edit->SetName(u"Edit");
  edit->SetParent(form.get());
  const int editTop = margin + prompt.Y + 4;
  edit->SetBounds(margin, editTop, editW, 23);
  edit->MaxLength = MaxLength;
  edit->SetText(Value);
  const int top = editTop + 23 + 2 * gap;
  form->SetClientSize(clientW, top + buttonH + margin);
  // The pair ends at the right margin: for a client width of 284 the first button starts at 284 -
  // 12 - 150 - 8 = 114 and the second runs from 197 to 272.
  int x = clientW - margin - 2 * buttonW - gap;
  for (TModalResult result : {mrOk, mrCancel}) {
    auto* b = new TButton(form.get());
    b->SetParent(form.get());
    b->SetBounds(x, top, buttonW, buttonH);
    b->SetCaption(result == mrOk ? u"OK" : u"Cancel");
    b->ModalResult = result;
    b->SetDefault(result == mrOk);
    b->Cancel = result == mrCancel;
    x += buttonW + gap;
  }
  form->SetActiveControl(edit);
  if (form->ShowModal() != mrOk) return false;
  Value = edit->Text();
  return true;
}

int MessageBox(const String& Text, const String& Caption, UINT Flags) {
  // Indexed by the button set number in the low four bits of Flags, so the order must follow the
  // MB_ constants: MB_OK is 0, MB_YESNO is 4.
  static constexpr TMsgDlgButtons kSets[] = {mbOK,          mbOKCancel, mbAbortRetryIgnore,
                                             mbYesNoCancel, mbYesNo,    mbRetry | mbCancel};
  UINT set = Flags & 0xF;
  // Set numbers past the table fall back to a single OK button.
  TMsgDlgButtons buttons = set < 6 ? kSets[set] : mbOK;
  // Stays mtCustom, without an icon, when no icon flag matches.
  TMsgDlgType type = TMsgDlgType::mtCustom;
  switch (Flags & 0xF0) {
    case MB_ICONERROR: type = TMsgDlgType::mtError; break;
    case MB_ICONQUESTION: type = TMsgDlgType::mtConfirmation; break;
    case MB_ICONWARNING: type = TMsgDlgType::mtWarning; break;
    case MB_ICONINFORMATION: type = TMsgDlgType::mtInformation; break;
  }
  std::unique_ptr<TForm> form(CreateMessageForm(Text, type, buttons, Caption.empty() ? Application->Title : Caption));
  // MB_DEFBUTTONn moves the default to another button.
  int defIndex = static_cast<int>((Flags >> 8) & 0xF);
  std::vector<TButton*> list;
  // The form's components also include the label and perhaps the icon; the cast keeps the buttons,
  // in the order they were made.
  for (int i = 0; i < form->ComponentCount(); ++i)
    if (auto* b = dynamic_cast<TButton*>(form->Components(i))) list.push_back(b);
  if (defIndex > 0 && defIndex < static_cast<int>(list.size())) {
    // The old default is cleared first so that a single button answers Enter.
    for (TButton* b : list) b->SetDefault(false);
    list[static_cast<size_t>(defIndex)]->SetDefault(true);
    form->SetActiveControl(list[static_cast<size_t>(defIndex)]);
  }
  // Modal results become the ID values callers of the Windows function expect; a result without a
  // case here counts as IDCANCEL.
  switch (form->ShowModal()) {
    case mrOk: return IDOK;
    case mrAbort: return IDABORT;
    case mrRetry: return IDRETRY;
    case mrIgnore: return IDIGNORE;
    case mrYes: return IDYES;
    case mrNo: return IDNO;
    default: return IDCANCEL;
  }
}

// ---------------------------------------------------------------- file, folder and colour dialogs

std::function<bool(TFileDialogRequest&)> FileDialogProvider;
// While empty, TColorDialog uses the window layer's dialog.
std::function<bool(TColorDialogRequest&)> ColorDialogProvider;

// Splits name and mask pairs at the bars: "Text|*.txt|All|*.*" gives two filters.
std::vector<TFileFilter> ParseFileFilter(const String& filter) {
  std::vector<String> parts;
  size_t start = 0;
  // Running one step past the end closes the last part, which has no bar after it.
  for (size_t i = 0; i <= filter.size(); ++i)
    if (i == filter.size() || filter[i] == u'|') {
      parts.push_back(filter.substr(start, i - start));
      start = i + 1;
    }
  std::vector<TFileFilter> r;
  // A part without a partner is dropped, so an empty filter or a trailing bar adds no entry.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) r.push_back({parts[i], parts[i + 1]});
  return r;
}

namespace {

// Looks at the last path component: "/a.d/name" has no extension because the dot lies before the
// slash, and "/a/.name" has none because the dot opens the name.
bool HasExtension(const String& path) {
  size_t slash = path.find_last_of(u'/');
  size_t dot = path.find_last_of(u'.');
  return dot != String::npos && (slash == String::npos || dot > slash + 1);
}

// The window layer's dialog, owned by the active window.
bool ShowWindowFileDialog(TFileDialogRequest& r) {
  TFileDialogParams p;
  p.Owner = GetActiveWindow();
  p.Mode = r.Kind == TFileDialogKind::fdkSave     ? TFileDialogMode::fdmSave
           : r.Kind == TFileDialogKind::fdkFolder ? TFileDialogMode::fdmFolder
                                                  : TFileDialogMode::fdmOpen;
  p.Title = r.Title;
  p.InitialDir = r.InitialDir;
  p.FileName = r.FileName;
  for (const TFileFilter& f : r.Filters) p.Filters.push_back({f.Name, f.Masks});
  p.FilterIndex = r.FilterIndex;
  p.DefaultExt = r.DefaultExt;
  p.Flags = (r.MultiSelect ? OFN_ALLOWMULTISELECT : 0) | (r.MustExist ? OFN_FILEMUSTEXIST : 0) |
            (r.OverwritePrompt ? OFN_OVERWRITEPROMPT : 0);
  // On cancel the request is left as it came.
  if (!ShowFileDialog(p)) return false;
  r.Files = p.Files;
  r.FileName = p.FileName;
  r.FilterIndex = p.FilterIndex;
  return true;
}

// Asks the provider, else the window layer; true with at least one name.
bool RunFileDialog(TFileDialogRequest& r) {
  // Keys typed on while the work that opens the dialog waited were not
  // given for the dialog, nor for what follows it.
  platform::win::DropKeptKeys();
  // An installed provider replaces the window layer entirely; its refusal does not fall through to
  // the other dialog.
  if (!(FileDialogProvider ? FileDialogProvider(r) : ShowWindowFileDialog(r))) return false;
  // An answer given only in FileName becomes a list of one.
  if (r.Files.empty() && !r.FileName.empty()) r.Files.push_back(r.FileName);
  // Both Execute methods take Files.front() unchecked and rely on a true result meaning a nonempty
  // list.
  return !r.Files.empty();
}

}  // namespace

bool TOpenDialog::Execute() {
  TFileDialogRequest r;
  r.Kind = Kind();
  r.Title = Title;
  r.InitialDir = InitialDir;
  r.FileName = FileName;
  r.Filters = ParseFileFilter(Filter);
  r.FilterIndex = FilterIndex;
  r.DefaultExt = DefaultExt;
  r.MultiSelect = (Options & ofAllowMultiSelect) != 0;
  r.MustExist = (Options & ofFileMustExist) != 0;
  r.OverwritePrompt = (Options & ofOverwritePrompt) != 0;
  // The dialog's own fields are untouched until here, so a cancel keeps the previous choice.
  if (!RunFileDialog(r)) return false;
  // DefaultExt may be written with or without its dot: "txt" and ".txt" both turn "report" into
  // "report.txt". Names that already have an extension stay as chosen.
  for (String& f : r.Files)
    if (!DefaultExt.empty() && !HasExtension(f))
      f += u"." + (DefaultExt[0] == u'.' ? DefaultExt.substr(1) : DefaultExt);
  FFiles = r.Files;
  FileName = FFiles.front();
  FilterIndex = r.FilterIndex;
  return true;
}

bool TFileOpenDialog::Execute() {
  TFileDialogRequest r;
  // Picking folders takes precedence; the other options are still passed along in the request.
  r.Kind = (Options & fdoPickFolders) ? TFileDialogKind::fdkFolder : TFileDialogKind::fdkOpen;
  r.Title = Title;
  r.InitialDir = DefaultFolder;
  r.FileName = FileName;
  // The filters are already pairs here, so no parsing is needed.
  r.Filters = FileTypes;
  r.FilterIndex = FileTypeIndex;
  r.MultiSelect = (Options & fdoAllowMultiSelect) != 0;
  r.MustExist = (Options & fdoFileMustExist) != 0;
  r.OverwritePrompt = (Options & fdoOverWritePrompt) != 0;
  if (!RunFileDialog(r)) return false;
  FFiles = r.Files;
  FileName = FFiles.front();
  FileTypeIndex = r.FilterIndex;
  return true;
}

bool TColorDialog::Execute() {
  if (ColorDialogProvider) {
    TColorDialogRequest r;
    r.Color = Color;
    // A refusal leaves Color unchanged.
    if (!ColorDialogProvider(r)) return false;
    Color = r.Color;
    return true;
  }
  TColorDialogParams p;
  p.Owner = GetActiveWindow();
  // The window layer gets a plain RGB value, so after acceptance Color holds RGB even if it named
  // a system colour before. A provider is given Color unconverted.
  p.Color = ColorToRGB(Color);
  if (!ShowColorDialog(p)) return false;
  Color = static_cast<TColor>(p.Color);
  return true;
}

}  // namespace platform::vcl
