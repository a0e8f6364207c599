/*
 * Asks for a first name, a count and an increment, and generates a series of numbered names from
 * them. Each edit runs UpdatePreview, which has ReadNameParameters parse the boxes into
 * FNameParams and GetName build each name from it. GetName is therefore valid only after
 * ReadNameParameters returned true. The Create button is enabled only while the numbers are
 * accepted and no generated name exists yet. The static Execute answers the names, or an empty
 * list unless the dialog ends with Create.
 */
#include "velmora/pages/dlg_add_locations.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>

#include "libs/typs/number_text.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/vcl/vcl_memo.h"
#include "velmora/controls/ctl_location_names.h"

namespace velmora {

using typs::TranslateKey;

namespace {

// The box's number when it takes its text; 0 otherwise.
int32_t ReadInt(const platform::vcl::TNumberBox* box) {
  // Zero can stand for a refused text because ReadNameParameters rejects anything below 1.
  double value = 0;
  if (box->CheckText(value) != platform::vcl::TNumberBoxCheck::nbcNumber) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace

TAddLocationsDialog::TAddLocationsDialog(TLocationType ALocationType, std::vector<String> AExistingLocationNames)
    : uni::TDialogBuilder(nullptr), FExistingLocationNames(std::move(AExistingLocationNames)) {
  SetCaption(TranslateKey(ALocationType == ltBond ? u"[noun]Adhesive Bonds" : u"[noun]Spot Welds"));
  KeyPreview = true;
  auto* box = new uni::TContainer(Root());
  auto edit = [&](const char16_t* label, const String& text, int minWidth, int maxWidth) {
    auto* w = new uni::TTextEditWidget(box);
    w->SetLabelCaption(TranslateKey(label));
    w->LabelLayout = uni::llTop;
    w->MinWidth = minWidth;
    w->MaxWidth = maxWidth;
    w->Edit()->SetText(text);
    // Attached after the initial text is set, because UpdatePreview uses FExamples and FAddButton,
    // which do not exist yet.
    w->Edit()->OnChange = [this](platform::vcl::TObject*) { UpdatePreview(); };
    return w;
  };
  // The count and the increment are whole numbers, read and refused by the
  // rule of every number a person types.
  auto number = [&](const char16_t* label, int value, double maxValue) {
    auto* w = new uni::TNumberEditWidget(box);
    w->SetLabelCaption(TranslateKey(label));
    w->LabelLayout = uni::llTop;
    w->MinWidth = w->MaxWidth = 40;
    platform::vcl::TNumberBox* b = w->Edit();
    b->Mode = platform::vcl::TNumberBoxMode::nbmInteger;
    b->MinValue = 1;
    // For the count this is 999, matching the check in ReadNameParameters; change both together.
    b->MaxValue = maxValue;
    b->MaxLength = TLocationValidator::kNumberTextLength;
    b->SetValueInt(value);
    b->OnChange = [this](platform::vcl::TObject*) { UpdatePreview(); };
    return w;
  };
  FCount = number(u"{prompt}Number of new entries:", 10, 999);
  FName = edit(u"{prompt}First entry name:",
               TranslateKey(ALocationType == ltBond ? u"{sample-name}Bond 001" : u"{sample-name}Weld 001"), 150, 0);
  FIncrement = number(u"{prompt}Increment number by:", 1, INT32_MAX);
  FName->Edit()->MaxLength = TLocationValidator(lfCaption, {}).MaxTextLength();
  FExamples = new uni::TMemoWidget(box);
  FExamples->SetLabelCaption(TranslateKey(u"{prompt}Generated name examples:"));
  FExamples->LabelLayout = uni::llTop;
  FExamples->SpaceBefore = 15;
  FExamples->NumRows = 5;
  FExamples->MinWidth = 150;
  platform::vcl::TMemo* memo = FExamples->Memo();
  memo->SetBorderStyle(platform::vcl::TBorderStyle::bsNone);
  memo->SetParentColor(true);
  memo->ReadOnly = true;
  // Only shown: the keys pass it by, as they pass a label.
  memo->SetTabStop(false);

  auto* buttons = new uni::TButtonSetWidget(new uni::TContainer(Root()));
  FAddButton = buttons->AddButton(TranslateKey(u"[action]Create"));
  FAddButton->ModalResult = platform::vcl::mrOk;
  // Enter in the edits creates, as in every other input dialog; while the
  // names are refused the button is disabled and Enter does nothing.
  FAddButton->SetDefault(true);
  uni::TButtonEx* cancel = buttons->AddButton(TranslateKey(u"[action]Cancel"));
  cancel->ModalResult = platform::vcl::mrCancel;
  cancel->Cancel = true;
  // Must follow the creation of all widgets, since setting the name can run UpdatePreview. The
  // preview comes last so that it shows the proposed name.
  ProposeFreeFirstName();
  UpdatePreview();
}

// Replaces the sample name only when one of the names it would generate is taken. With "Weld 007"
// and "Weld 020" existing, the default series from "Weld 001" clashes, the highest number is 20,
// and "Weld 021" is proposed.
void TAddLocationsDialog::ProposeFreeFirstName() {
  if (!ReadNameParameters()) return;
  bool clash = false;
  for (int32_t i = 0; i < FNameParams.Count && !clash; ++i) clash = NameExists(GetName(i));
  if (!clash) return;
  // Past the highest existing name of the same pattern every name is free.
  int64_t next = FNameParams.First;
  for (const String& n : FExistingLocationNames) {
    TNumberedName split;
    // Prefix, postfix and digit script must match, but not the digit width: "Weld 20" raises the
    // number just as "Weld 020" does.
    if (SplitNumberedName(n, split) && split.Prefix == FNameParams.Prefix && split.Postfix == FNameParams.Postfix &&
        split.DigitZero == FNameParams.DigitBase)
      next = std::max(next, split.Number + 1);
  }
  FName->Edit()->SetText(FNameParams.Prefix +
                         typs::FormatInt64Digits(next, FNameParams.DigitBase, FNameParams.NumLength) +
                         FNameParams.Postfix);
}

std::vector<String> TAddLocationsDialog::Execute(TLocationType ALocationType,
                                                 const std::vector<String>& AExistingLocationNames) {
  auto d = std::make_unique<TAddLocationsDialog>(ALocationType, AExistingLocationNames);
  d->UpdateFormSize();
  if (d->Execute() != platform::vcl::mrOk) return {};
  return d->GetLocationNames();
}

// On false, FNameParams is only partly renewed: count and increment are new, the name fields still
// those of the last successful read.
bool TAddLocationsDialog::ReadNameParameters() {
  FNameParams.Count = ReadInt(FCount->Edit());
  FNameParams.Increment = ReadInt(FIncrement->Edit());
  if (FNameParams.Count <= 0 || FNameParams.Count >= 1000 || FNameParams.Increment <= 0) return false;
  const String name = platform::rtl::Trim(FName->Edit()->Text());
  TNumberedName split;
  if (SplitNumberedName(name, split)) {
    // "Weld 001" gives the prefix "Weld ", First 1 and NumLength 3. DigitBase keeps the script of
    // the typed digits, so generated numbers are written in it too.
    FNameParams.Prefix = split.Prefix;
    FNameParams.Postfix = split.Postfix;
    FNameParams.First = split.Number;
    FNameParams.NumLength = static_cast<int32_t>(split.Digits.size());
    FNameParams.DigitBase = split.DigitZero;
  } else {
    // A name without a number becomes the prefix as it stands, so "Weld" yields "Weld1", "Weld2"
    // and so on.
    FNameParams.Prefix = name;
    FNameParams.Postfix.clear();
    FNameParams.First = 1;
    FNameParams.NumLength = 1;
    FNameParams.DigitBase = u'0';
  }
  return true;
}

String TAddLocationsDialog::GetName(int32_t AIndex) const {
  assert(AIndex >= 0 && AIndex < FNameParams.Count && "TAddLocationsDialog: GetName AIndex not within valid range");
  // Computed in 64 bits, as index times increment can far exceed 32 bits. With First 1 and
  // increment 5, index 2 gives 11, so "Weld 001" leads to "Weld 011".
  const int64_t value = FNameParams.First + int64_t{AIndex} * FNameParams.Increment;
  return FNameParams.Prefix + typs::FormatInt64Digits(value, FNameParams.DigitBase, FNameParams.NumLength) +
         FNameParams.Postfix;
}

std::vector<String> TAddLocationsDialog::GetLocationNames() {
  // Reads the boxes afresh; CloseQuery has already refused to close with Create on bad numbers.
  // The attribute is needed because ok is unused when asserts are compiled out.
  [[maybe_unused]] const bool ok = ReadNameParameters();
  assert(ok && "TAddLocationsDialog: GetLocationNames ReadNameParameters returned false");
  std::vector<String> names;
  for (int32_t i = 0; i < FNameParams.Count; ++i) names.push_back(GetName(i));
  return names;
}

// Compares exactly, so names differing only in case count as different.
bool TAddLocationsDialog::NameExists(const String& AName) const {
  for (const String& n : FExistingLocationNames)
    if (n == AName) return true;
  return false;
}

void TAddLocationsDialog::UpdatePreview() {
  platform::vcl::TMemo* memo = FExamples->Memo();
  memo->SetText(String());
  // Disabled up front, so both early returns below leave it so; only a series that passes both
  // checks enables it again.
  FAddButton->SetEnabled(false);
  if (!ReadNameParameters()) {
    // Any first name will do (one without a number gets one appended): what
    // is wrong is the count or the increment, said with its range and, for
    // what is no number, how numbers are written.
    uni::TNumberEditWidget* wrong = FCount;
    // An empty refusal means the count is fine, which leaves the increment as the cause.
    String why = uni::NumberRefusal(FCount->Edit());
    if (why.empty()) {
      wrong = FIncrement;
      why = uni::NumberRefusal(FIncrement->Edit());
    }
    memo->SetText(wrong->LabelCaption() + u" " + why);
    return;
  }
  // Gathers every clash instead of stopping at the first, so the user sees all names in the way.
  String existing;
  for (int32_t i = 0; i < FNameParams.Count; ++i) {
    const String name = GetName(i);
    if (!NameExists(name)) continue;
    if (!existing.empty()) existing += u", ";
    existing += name;
  }
  if (!existing.empty()) {
    memo->SetText(TranslateKey(TranslateKey(u"The following entries already exist:") + u" " + existing));
    return;
  }
  FAddButton->SetEnabled(true);
  String text;
  auto line = [&](const String& l) {
    if (!text.empty()) text += u"\r\n";
    text += l;
  };
  // Either branch fills at most the memo's five rows. Five names are listed in full; ten from
  // "Weld 001" show 001, 002, 003, "..." and 010.
  if (FNameParams.Count < 6) {
    for (int32_t i = 0; i < FNameParams.Count; ++i) line(GetName(i));
  } else {
    for (int32_t i = 0; i < 3; ++i) line(GetName(i));
    line(u"...");
    line(GetName(FNameParams.Count - 1));
  }
  memo->SetText(text);
}

bool TAddLocationsDialog::CloseQuery() {
  bool result = uni::TDialogBuilder::CloseQuery();
  // Checked only when closing with Create, so Cancel works whatever the boxes hold. Clashing names
  // are not looked at here: the disabled button keeps them out.
  if (result && ModalResult() == platform::vcl::mrOk && !ReadNameParameters()) {
    uni::ShowBalloonHint(FAddButton, TranslateKey(u"[err]Invalid Input"),
                         TranslateKey(u"Please use counting numbers (i.e. 1, 2, 3)."));
    result = false;
  }
  return result;
}

}  // namespace velmora
