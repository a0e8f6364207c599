// The records of welds and bonds (together: locations), the small records
// that travel with them, and the field validator of every location editor.
// Lengths are micrometres in signed 32-bit integers; UnsetValue marks a
// length that is not set.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_string.h"

namespace velmora {

using platform::rtl::String;
using platform::rtl::StringView;
using platform::rtl::TGUID;

constexpr int32_t UnsetValue = 1;
constexpr int32_t NoId = 0;

enum TLocationType : uint8_t { ltWeld, ltBond };
// "weld" or "bond".
inline String LocationTypeName(TLocationType kind) { return kind == ltBond ? u"bond" : u"weld"; }

struct TLocation {
  int32_t Id = 0;
  TLocationType Kind = ltWeld;
  friend bool operator==(const TLocation&, const TLocation&) = default;
};
using TLocations = std::vector<TLocation>;

struct TWeld {
  int32_t PartId = 0;
  int32_t Id = 0;
  TGUID UID;
  String Name;
  int32_t Slots = 0;
  int32_t StackFront = 0, StackMiddle = 0, StackBack = 0;
  int32_t StackRef = 0;
  int32_t DiamMin = 0, DiamNom = 0;
  int32_t IndentMin = 0, IndentMax = 0;
  int32_t ThicknessMin = 0, ThicknessMax = 0;
  int32_t CategoryId = 0;
  String Robot;
  String Schedule;
  uint64_t PresetId = 0;
  String Metafield;
  String Comment;

  // UID, PresetId and Comment are not looked at.
  bool IsEmpty() const;
  bool IsQuickCollection() const;
};

struct TBond {
  int32_t PartId = 0;
  int32_t Id = 0;
  TGUID UID;
  String Name;
  String Robot;
  String Schedule;
  int32_t Slots = 0;
  int32_t StackFront = 0, StackBack = 0;
  int32_t BeadMin = 0;
  int32_t CategoryId = 0;
  uint64_t PresetId = 0;
  String Metafield;
  String Comment;

  // UID and Comment are not looked at; unlike a weld, PresetId is.
  bool IsEmpty() const;
  bool IsQuickCollection() const;
};

using TWelds = std::vector<TWeld>;
using TBonds = std::vector<TBond>;

// True for an empty array too.
bool AllWeldsEmpty(const TWelds& welds);
bool AllBondsEmpty(const TBonds& bonds);

// A weld or bond as a part lists it.
struct TLocationIndex {
  int32_t Id = -1;
  String Name;
  int32_t HotSpotCount = 0;
  int32_t RouteItemCount = 0;
};
using TLocationIndexes = std::vector<TLocationIndex>;

struct TLocationCategory {
  int32_t Id = 0;
  String Name;
  uint32_t Color = 0;  // Windows layout $00BBGGRR
  int32_t Count = 0;
};
using TLocationCategories = std::vector<TLocationCategory>;

struct TLocationOptionalColumn {
  int32_t Id = 0;
  String Name;
  bool Visible = false;
};
using TLocationOptionalColumns = std::vector<TLocationOptionalColumn>;

enum TLocationFieldType {
  lfBead,
  lfSlots,
  lfCaption,
  lfDiameter,
  lfIndentation,
  lfThickness,
  lfStack,
  lfStackMiddle,
  lfRobot,
  lfWeldCategory,
  lfBondCategory,
  lfPreset,
  lfMetafield
};

// Where a validator finds the categories and presets it checks names
// against; the data-server services unless a caller (a test) says otherwise.
struct TLocationValidatorSources {
  std::function<void(TLocationCategories&)> WeldCategories;
  std::function<void(TLocationCategories&)> BondCategories;
  std::function<bool(StringView name)> PresetExists;
};
TLocationValidatorSources DefaultLocationValidatorSources();

class TLocationValidator {
 public:
  explicit TLocationValidator(TLocationFieldType fieldType,
                              TLocationValidatorSources sources = DefaultLocationValidatorSources());
  virtual ~TLocationValidator() = default;

  // Trims, checks and, when valid, replaces the text by its normal form.
  bool NormalizeAndValidate(String& value);
  // The same check on a copy.
  bool IsValid(StringView value);
  const String& ValidationError() const { return FValidationError; }
  TLocationFieldType FieldType() const { return FFieldType; }
  // The longest text a field of this type takes, as typed (UTF-16 units):
  // its range for texts, a name's length for categories and presets, and
  // kNumberTextLength for numbers.
  int32_t MaxTextLength() const;
  // The largest number the field takes: micrometres for a length, the
  // count for slots; 0 for a field of text.
  int32_t LargestNumber() const;
  static constexpr int32_t kNumberTextLength = 32;

 private:
  bool ValidateLength(String& value);
  // Adds to the refusal how a number is written here, after a text read as
  // no number or as either of two.
  void TellNumberForm(platform::rtl::TTypedNumber Read, const String& Text, double Number, double Grouped);
  bool HasCategory(bool weld, StringView name);

  TLocationCategories FBondCategories;
  bool FFetchedBondCategories = false;
  TLocationCategories FWeldCategories;
  bool FFetchedWeldCategories = false;
  TLocationFieldType FFieldType;
  int32_t FRangeMax = 0;
  int32_t FRangeMin = 0;
  String FValidationError;
  TLocationValidatorSources FSources;
};

}  // namespace velmora
