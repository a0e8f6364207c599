/*
 * Decides when a weld or bond record counts as blank, and checks text typed into a location field,
 * turning accepted text into its normal form. The validator's constructor sets the range for its
 * field type; NormalizeAndValidate then trims the text and branches on that type. Lengths go from
 * typed millimetres to whole micrometres, while category names are looked up in lists fetched
 * through the sources and kept in the validator. A refused text stays as the caller passed it.
 */
#include "velmora/services/dm_locations.h"

#include <cmath>
#include <cstdlib>

#include "libs/typs/number_text.h"
#include "libs/typs/translation.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_format.h"
#include "velmora/services/dm_quick_collection.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_presets.h"

namespace velmora {

using namespace platform::rtl;

// Only 0 counts as blank for a number, so a length holding UnsetValue (1) makes the record
// non-empty.
bool TWeld::IsEmpty() const {
  return Id == 0 && PartId == 0 && Slots == 0 && StackFront == 0 && StackMiddle == 0 && StackBack == 0 &&
         StackRef == 0 && DiamMin == 0 && DiamNom == 0 && IndentMin == 0 && IndentMax == 0 && ThicknessMin == 0 &&
         ThicknessMax == 0 && CategoryId == 0 && Name.empty() && Robot.empty() && Schedule.empty() && Metafield.empty();
}

bool TBond::IsEmpty() const {
  return Id == 0 && PartId == 0 && Slots == 0 && StackFront == 0 && StackBack == 0 && BeadMin == 0 && CategoryId == 0 &&
         PresetId == 0 && Name.empty() && Robot.empty() && Schedule.empty() && Metafield.empty();
}

bool TWeld::IsQuickCollection() const { return IndexOfQuickCollectionWeld(Id) >= 0; }
bool TBond::IsQuickCollection() const { return IndexOfQuickCollectionBond(Id) >= 0; }

bool AllWeldsEmpty(const TWelds& welds) {
  for (const TWeld& w : welds)
    if (!w.IsEmpty()) return false;
  return true;
}

bool AllBondsEmpty(const TBonds& bonds) {
  for (const TBond& b : bonds)
    if (!b.IsEmpty()) return false;
  return true;
}

// Length ranges are in micrometres: 500 to 15000 for a bead means 0.5 to 15 mm. For texts the
// range counts characters. Slots, categories and presets keep 0 to 0, because their checks do not
// use the range.
TLocationValidator::TLocationValidator(TLocationFieldType fieldType, TLocationValidatorSources sources)
    : FFieldType(fieldType), FSources(std::move(sources)) {
  // Relies on lfBead being the first and lfMetafield the last enumerator; a type added after
  // lfMetafield falls outside this test.
  VELMORA_ASSERT(fieldType >= lfBead && fieldType <= lfMetafield, "Unknown field type");
  switch (fieldType) {
    case lfBead: FRangeMin = 500, FRangeMax = 15000; break;
    case lfCaption: FRangeMin = 1, FRangeMax = 255; break;
    case lfDiameter: FRangeMin = 100, FRangeMax = 15000; break;
    case lfIndentation: FRangeMin = 10, FRangeMax = 2000; break;
    case lfThickness: FRangeMin = 100, FRangeMax = 9000; break;
    case lfStack:
    case lfStackMiddle: FRangeMin = 100, FRangeMax = 30000; break;
    // The minimum of 0 lets a robot or metafield be empty, whereas a caption needs one character
    // after trimming.
    case lfRobot: FRangeMin = 0, FRangeMax = 255; break;
    case lfMetafield: FRangeMin = 0, FRangeMax = 104857600; break;
    default: break;
  }
}

int32_t TLocationValidator::MaxTextLength() const {
  switch (FFieldType) {
    case lfCaption:
    case lfRobot:
    case lfMetafield: return FRangeMax;
    case lfWeldCategory:
    case lfBondCategory:
    case lfPreset: return 255;
    default: return kNumberTextLength;  // far more than any length or count needs, blanks included
  }
}

int32_t TLocationValidator::LargestNumber() const {
  // The same 10 is written out in the slots check of NormalizeAndValidate; change both together.
  if (FFieldType == lfSlots) return 10;
  const bool length = FFieldType == lfBead || FFieldType == lfDiameter || FFieldType == lfIndentation ||
                      FFieldType == lfThickness || FFieldType == lfStack || FFieldType == lfStackMiddle;
  return length ? FRangeMax : 0;
}

// Also replaces the stored error, so ValidationError() afterwards speaks of this call.
bool TLocationValidator::IsValid(StringView value) {
  String copy(value);
  return NormalizeAndValidate(copy);
}

// Go by the result, not by the error text: an unknown category or preset gives false with an empty
// error.
bool TLocationValidator::NormalizeAndValidate(String& value) {
  String text = Trim(value);
  FValidationError.clear();
  bool valid = false;
  switch (FFieldType) {
    case lfBead:
    case lfDiameter:
    case lfIndentation:
    case lfThickness:
    case lfStack:
    case lfStackMiddle: valid = ValidateLength(text); break;
    case lfSlots: {
      // Read as every number a person types; only a whole one counts, and
      // it goes on as the number it is ("2,0" is 2), never as typed.
      double n = 0, grouped = 0;
      const TTypedNumber read = ReadTypedNumber(text, n, &grouped);
      // 3.5 fails because its floor is 3. The range test also keeps the cast below within bounds.
      valid = read == TTypedNumber::tnNumber && n == std::floor(n) && n >= 1 && n <= 10;
      if (valid) {
        text = IntToStr(static_cast<int64_t>(n));
      } else {
        FValidationError = typs::TranslateKey(u"Please provide a whole number between 1 and 10");
        TellNumberForm(read, text, n, grouped);
      }
      break;
    }
    case lfCaption:
    case lfRobot:
    case lfMetafield: {
      const auto length = static_cast<int64_t>(text.size());
      valid = length >= FRangeMin && length <= FRangeMax;
      if (!valid)
        FValidationError =
            typs::TranslateKeyFmt(u"Please provide between %d and %d characters of text.", {FRangeMin, FRangeMax});
      break;
    }
    // "1" stands for "safety" in the lookup only; the accepted text remains "1". An empty text
    // passes without a lookup.
    case lfWeldCategory: valid = text.empty() || HasCategory(true, text == u"1" ? String(u"safety") : text); break;
    case lfBondCategory: valid = text.empty() || HasCategory(false, text); break;
    // Without a PresetExists function, every non-empty name is refused.
    case lfPreset: valid = text.empty() || (FSources.PresetExists && FSources.PresetExists(text)); break;
  }
  if (valid) value = text;
  return valid;
}

// Expects trimmed text. For a bead, 1.5 becomes 1500 and is accepted; 0.3 becomes 300, below 500,
// and is refused.
bool TLocationValidator::ValidateLength(String& text) {
  if (text.empty() || text == u"-") {
    text.clear();
    return true;
  }
  // Must come before the range check, whose minimum of 100 would refuse the 0.
  if (FFieldType == lfStackMiddle && (text == u"?" || text == u"0")) {
    text = u"0";
    return true;
  }
  double mm = 0, grouped = 0;
  const TTypedNumber read = ReadTypedNumber(text, mm, &grouped);
  // Below 2e6 mm the result stays under 2e9 micrometres, which fits a signed 32-bit integer; a
  // larger value could overflow the cast.
  if (read == TTypedNumber::tnNumber && std::fabs(mm) < 2e6) {
    // Ties to even, as the default rounding mode does.
    auto um = static_cast<int32_t>(std::nearbyint(mm * 1000.0));
    if (std::abs(um) < 10) um = 0;
    if (um >= FRangeMin && um <= FRangeMax) {
      text = IntToStr(um);
      return true;
    }
  }
  // The limits are shown in millimetres, the unit the person types: 15000 becomes 15.00.
  const String lo = Format(u"%.2f", {FRangeMin / 1000.0});
  const String hi = Format(u"%.2f", {FRangeMax / 1000.0});
  FValidationError = typs::TranslateKeyFmt(u"Please provide a numeric value between %s and %s", {lo, hi});
  TellNumberForm(read, text, mm, grouped);
  return false;
}

// Appends to FValidationError, so the caller sets its message first. The full stop separates
// message and hint, unless a translation already ends with one.
void TLocationValidator::TellNumberForm(TTypedNumber Read, const String& Text, double Number, double Grouped) {
  // The refusal shows how a number is written here: the two readings of a
  // text that could be either, an example of the form for what is no number.
  if (Read != TTypedNumber::tnNumber && !FValidationError.empty() && FValidationError.back() != u'.')
    FValidationError += u'.';
  FValidationError += typs::TypedNumberFormHint(Read, Text, Number, Grouped);
}

// Fetches a list at its first lookup and keeps it as long as the validator lives, so later changes
// to the categories go unseen. Without a fetch function the list stays empty and no name matches.
bool TLocationValidator::HasCategory(bool weld, StringView name) {
  TLocationCategories& list = weld ? FWeldCategories : FBondCategories;
  bool& fetched = weld ? FFetchedWeldCategories : FFetchedBondCategories;
  if (!fetched) {
    const auto& fetch = weld ? FSources.WeldCategories : FSources.BondCategories;
    if (fetch) fetch(list);
    // Set after the fetch, so that one which throws is tried again at the next lookup.
    fetched = true;
  }
  for (const TLocationCategory& c : list)
    if (c.Name == name) return true;
  return false;
}

}  // namespace velmora

namespace velmora {

// The lambdas run only when a name is looked up; building a validator fetches nothing.
TLocationValidatorSources DefaultLocationValidatorSources() {
  TLocationValidatorSources s;
  s.WeldCategories = [](TLocationCategories& c) { GetWeldCategories(c); };
  s.BondCategories = [](TLocationCategories& c) { GetBondCategories(c); };
  s.PresetExists = [](StringView name) { return FindPresetByName(name).has_value(); };
  return s;
}

}  // namespace velmora
