// What a part or an inspection measures: welds or bonds, on which material,
// through which couplant; with the display names and speeds of sound of the
// materials and couplants.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/rtl_string.h"

namespace signal_processing {

using platform::rtl::String;
using platform::rtl::StringView;

enum TMeasurementSubject : uint8_t { msWeld, msBond };
enum TCouplantType : uint8_t { ctImagel, ctWater };
enum TMaterialType : uint8_t { mtSteel, mtAluminum, mtBrass, mtTitanium };

// Display names (translated) and speeds of sound in m/s. Values outside the
// enumerations show as "???" and travel at the speed of the first value.
class TValueLookup {
 public:
  static String Display(TMaterialType material);
  static String Display(TCouplantType couplant);
  static float SpeedOfSound(TMaterialType material);
  static float SpeedOfSound(TCouplantType couplant);
};

struct TMeasurementType {
  TMeasurementSubject Subject = msWeld;
  TCouplantType Couplant = ctImagel;
  TMaterialType Material = mtSteel;

  // Reads a key as "qelt-steel" (blanks around and letter case ignored).
  // The couplant becomes imagel first; an unknown key raises EConvertError
  // "Unknown measurement type "<key>".".
  void FromString(StringView key);
  // The key; EConvertError for a couplant, subject or material that has no
  // key ("Unsupported couplant type." and so on).
  String ToString() const;
  // "Spot welds (Steel)", translated; "Unknown" for another subject.
  String ToDisplay() const;
  bool IsWeld() const { return Subject == msWeld; }
  bool IsBond() const { return Subject == msBond; }

  friend bool operator==(const TMeasurementType&, const TMeasurementType&) = default;
};
static_assert(sizeof(TMeasurementType) == 3);

using TMeasurementTypes = std::vector<TMeasurementType>;

TMeasurementType MeasurementTypeFromString(StringView key);
// The four supported types: qelt-steel, qelt-aluminum, tarvo-steel,
// tarvo-aluminum, in this order.
TMeasurementTypes AllMeasurementTypes();

}  // namespace signal_processing
