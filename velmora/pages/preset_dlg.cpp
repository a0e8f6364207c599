/*
 * Builds the preset dialog, runs it modally and hands the edited values back. The static Execute
 * drives it: the constructor makes the header and buttons, BuildEditors fills the body from the
 * caller's name and JSON, and the modal loop follows. While it is open, the handlers of the
 * setting editors write each change straight into v3p, whereas the name stays in its edit box. The
 * default button goes through Check, which alone grants OK, and only then does Execute copy the
 * name and v3p to the caller. The mode set by BuildEditors decides whether anything is copied at
 * all.
 */
#include "velmora/pages/preset_dlg.h"

#include <memory>

#include "libs/typs/translation.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "velmora/services/ws_presets.h"

namespace velmora {

using platform::rtl::Trim;
using platform::vcl::TObject;
using typs::TranslateKey;

namespace {

constexpr int ControlMinWidth = 120;

// Stored value -> key shown, in the order of the drop-down lists.
using TChoices = std::vector<std::pair<const char16_t*, const char16_t*>>;
// Shared by two settings, the minimum size adjustment and the echo shape processing, so a change
// here alters both lists.
const TChoices OffOn = {{u"off", u"[sp-settings]{mode}Off"}, {u"on", u"[sp-settings]{mode}On"}};
const TChoices SecondaryEcho = {{u"off", u"[sp-settings]{mode}Off"},
                                {u"subtle", u"[sp-settings]{mode}Subtle"},
                                {u"moderate", u"[sp-settings]{mode}Moderate"},
                                {u"full", u"[sp-settings]{mode}Full"}};
const TChoices PeakDetector = {{u"standard", u"[sp-settings]{peak-detector}Standard"},
                               {u"aggressive", u"[sp-settings]{peak-detector}Aggressive"},
                               {u"smart", u"[sp-settings]{peak-detector}Smart"}};

}  // namespace

TPresetDialog::TPresetDialog(TDialogDispositionMode Disposition, uint64_t PresetId)
    : uni::TDialogBuilder(nullptr), originalPresetID(PresetId) {
  SetCaption(TranslateKey(u"[noun]Algorithm Presets"));
  InitV3WeldPreset(v3p);
  if (Disposition == ddmModify) {
    ContentContainer = CreateHeader(TranslateKey(u"Modify Algorithm Preset"), String(), 0);
  } else {
    ContentContainer = CreateHeader(
        TranslateKey(u"New Algorithm Preset"),
        TranslateKey(u"Currently, only the presets for configuring the spot weld testing algorithm are available."), 0);
  }
  ContentContainer->SetDialogIconType(uni::TMsgDlgType::mtCustom);
  auto* buttons = new uni::TButtonSetWidget(new uni::TContainer(Root()));
  uni::TButtonEx* ok =
      buttons->AddButton(TranslateKey(Disposition == ddmModify ? u"[action]Update" : u"[action]Create"));
  // This button gets no ModalResult of its own: its click runs Check, which closes the dialog only
  // when the input passes. Cancel below carries mrCancel and so skips the checks.
  ok->SetDefault(true);
  ok->OnClick = [this](TObject*) { Check(); };
  uni::TButtonEx* cancel = buttons->AddButton(TranslateKey(u"[action]Cancel"));
  cancel->ModalResult = platform::vcl::mrCancel;
  cancel->Cancel = true;
}

// Field is both the initial value and the target of later changes. The handler keeps its address,
// so it must live as long as the box does; the callers pass members of v3p, which belong to the
// dialog.
void TPresetDialog::AddChoice(const String& LabelKey, const TChoices& Choices, String& Field) {
  auto* w = new uni::TComboBoxWidget(ContentContainer);
  w->SetLabelCaption(TranslateKey(LabelKey) + u": ");
  w->MinWidth = ControlMinWidth;
  platform::vcl::TComboBox* box = w->ComboBox();
  box->Style = platform::vcl::TComboBoxStyle::csDropDownList;
  int selected = -1;
  for (size_t i = 0; i < Choices.size(); ++i) {
    box->Items().Add(TranslateKey(Choices[i].second));
    if (Field == Choices[i].first) selected = static_cast<int>(i);
  }
  // A value without a match is appended at the index just past the known ones. With the three peak
  // detector choices, a stored "other" becomes item 3 and is selected, so opening and confirming
  // the dialog keeps it.
  if (selected < 0) selected = box->Items().Add(Field);
  box->SetItemIndex(selected);
  // The lambda copies this pointer and the choices, because the reference parameters themselves
  // end with the call.
  String* field = &Field;
  auto changed = [box, field, Choices](TObject*) {
    const int i = box->ItemIndex();
    // With no item selected the field keeps its last value.
    if (i < 0) return;
    // Past the known values sits the stored value itself.
    *field = i < static_cast<int>(Choices.size()) ? String(Choices[static_cast<size_t>(i)].first) : box->Items()[i];
  };
  // One handler serves both events; running twice for the same pick is harmless, since it just
  // stores the same value again.
  box->OnSelect = changed;
  box->OnChange = changed;
}

// Must run once before the modal loop, because Check and Execute read NameEditWidget, which is
// null until here.
void TPresetDialog::BuildEditors(const String& Name, const TJSONValue& Content) {
  NameEditWidget = new uni::TTextEditWidget(ContentContainer);
  NameEditWidget->SetLabelCaption(TranslateKey(u"{preset-prompt}Name:") + u" ");
  NameEditWidget->MinWidth = ControlMinWidth;
  NameEditWidget->Edit()->SetText(Name);
  // As long as a name of the server's: a longer one is refused as typed.
  NameEditWidget->Edit()->MaxLength = kMaxPresetNameLength;

  // On content that does not parse, the body ends after the name and a text with the content type.
  // FAdjustment then stays null, which Check tests for, and emNone keeps Execute from writing
  // anything back.
  if (!ParseV3WeldPreset(Content, v3p)) {
    mode = emNone;
    auto* text = new uni::TTextWidget(ContentContainer);
    text->SetText(
        platform::rtl::Format(TranslateKey(u"Unsupported content type (%s)"), {GetPresetContentType(Content)}));
    return;
  }
  mode = emV3P;

  auto* adjustment = new uni::TNumberEditWidget(ContentContainer);
  adjustment->SetLabelCaption(platform::rtl::Format(u"%s [%s]", {TranslateKey(u"[sp-settings]Absolute Adjustment"),
                                                                 TranslateKey(u"[unit]{millimeter-abbrev}mm")}) +
                              u": ");
  adjustment->MinWidth = ControlMinWidth;
  platform::vcl::TNumberBox* box = adjustment->Edit();
  FAdjustment = box;
  box->Mode = platform::vcl::TNumberBoxMode::nbmFloat;
  // The limits are in the millimeters shown, so the stored value runs from -0.002 to 0.002 meters.
  box->MinValue = -2;
  box->MaxValue = 2;
  box->Decimal = 2;
  box->SmallStep = 0.1;
  box->LargeStep = 0.2;
  box->SetSpinButtonPlacement(platform::vcl::TNumberBoxSpinButtonPlacement::nbspCompact);
  // Stored in meters, edited in millimeters: 0.0005 appears as 0.5, and typing 1.25 stores
  // 0.00125.
  box->SetValue(static_cast<double>(v3p.absolute_adjustment_m) * 1000.0);
  // Attached after SetValue, so the initial fill does not pass through this handler and the parsed
  // float is not replaced by a converted copy.
  box->OnChange = [this, box](TObject*) { v3p.absolute_adjustment_m = static_cast<float>(box->Value() * 0.001); };

  AddChoice(u"[sp-settings]Minimum Size Adjustment", OffOn, v3p.min_size_adjustment);
  AddChoice(u"[sp-settings]Secondary Echo Processing", SecondaryEcho, v3p.secondary_echo_processing);
  AddChoice(u"[sp-settings]Peak Detector", PeakDetector, v3p.peak_detector);
  AddChoice(u"[sp-settings]Echo Shape Processing", OffOn, v3p.echo_shape_processing);
}

void TPresetDialog::Check() {
  const String name = Trim(NameEditWidget->Edit()->Text());
  String error;
  // The name is tested after trimming, so blanks alone count as empty. A preset found under the
  // same name is a conflict only if its id differs from originalPresetID, which lets a modified
  // preset keep its name.
  if (name.empty()) {
    error = u"[err]The input must not be an empty string.";
  } else if (auto other = FindPresetByName(name); other && other->id != originalPresetID) {
    error = u"[err]A preset with the same name already exists.";
  }
  // Here error still holds a translation key, translated just for the balloon. Returning without a
  // modal result leaves the dialog open for another try.
  if (!error.empty()) {
    uni::ShowBalloonHint(NameEditWidget->Edit(), TranslateKey(u"[err]Invalid Input"), TranslateKey(error));
    return;
  }
  // The adjustment is read as every number a person types; a text that is
  // none, or a number beyond the range, is refused with the range and the
  // form numbers are written in - never moved into the range unsaid.
  if (FAdjustment && !uni::AcceptNumber(FAdjustment)) return;
  SetModalResult(platform::vcl::mrOk);
}

bool TPresetDialog::Execute(TDialogDispositionMode Disposition, uint64_t PresetId, String& Name,
                            TJSONValue& Content) {
  auto d = std::make_unique<TPresetDialog>(Disposition, PresetId);
  d->BuildEditors(Name, Content);
  // Any other ending returns before Name and Content are touched, and the unique_ptr frees the
  // dialog on every path.
  if (d->Execute() != platform::vcl::mrOk) return false;
  // For content that could not be edited the result is still true, with both arguments as the
  // caller passed them, so true does not mean that something changed.
  if (d->mode == emV3P) {
    Name = Trim(d->NameEditWidget->Edit()->Text());
    V3WeldPresetToJson(Content, d->v3p);
  }
  return true;
}

}  // namespace velmora
