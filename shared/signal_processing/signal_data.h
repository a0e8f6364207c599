// The records of a measurement's signal data: the M-scan (the raw A-scans on
// the probe's element grid), the per-A-scan processing tags, the C-scan
// image, the setup that the operator entered, and the nugget circle and bond
// bead with their automatic and manual forms. Lengths are opt_length
// micrometres (1 = undefined), other quantities single floats with NaN as
// undefined.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/typs/unit_values.h"
#include "platform/rtl/rtl_exception.h"
#include "shared/signal_processing/measurement_type.h"

namespace signal_processing {

using typs::distance_type;
using typs::opt_energy;
using typs::opt_length;
using typs::time_type;

// The marker that makes an optional value absent.
struct nullopt_t {
  explicit constexpr nullopt_t(int) {}
};
inline constexpr nullopt_t nullopt{0};

// A value that may be absent. Reading an absent value is a programming error.
template <typename T>
struct optional {
  bool has_value_ = false;
  T value_{};

  optional() = default;
  optional(nullopt_t) {}                                 // NOLINT: implicit by design
  optional(const T& v) : has_value_(true), value_(v) {}  // NOLINT: implicit by design
  optional& operator=(nullopt_t) {
    reset();
    return *this;
  }
  optional& operator=(const T& v) {
    has_value_ = true, value_ = v;
    return *this;
  }

  bool has_value() const { return has_value_; }
  const T& value() const {
    VELMORA_ASSERT(has_value_, "optional.value: no value");
    return value_;
  }
  T value_or(const T& def) const { return has_value_ ? value_ : def; }
  void reset() { has_value_ = false, value_ = T{}; }
};

struct TMScanGeometry {
  int32_t Rows = 0;
  int32_t Cols = 0;
  distance_type PitchX;
  distance_type PitchY;

  // Two undefined pitches are equal; an undefined one never equals a defined one.
  friend bool operator==(const TMScanGeometry& a, const TMScanGeometry& b) {
    return a.Rows == b.Rows && a.Cols == b.Cols && a.PitchX == b.PitchX && a.PitchY == b.PitchY;
  }
};

struct TMScanEntry {
  int32_t Row = 0;
  int32_t Col = 0;
  std::vector<float> Samples;
};

struct TMScan {
  TMScanGeometry Geometry;
  time_type RxDelay;
  time_type SamplingInterval;
  float ProbeCentralFrequencyHz = std::numeric_limits<float>::quiet_NaN();
  TCouplantType Couplant = ctImagel;
  TMaterialType Material = mtSteel;
  float GainUsedDB = 0;
  std::vector<TMScanEntry> Scans;

  // Empties the scans and the geometry and makes the timing undefined; the
  // gain is kept.
  void Clear();
  int32_t FindScanIndex(int32_t row, int32_t col) const;  // -1 when none
  int32_t MaxScanLength() const;
  // A grid, pitches that are undefined or positive, at least one entry with
  // samples, and every entry with samples inside the grid.
  bool IsValid() const;
};

struct TAScanProcessingTags {
  float Trust = std::numeric_limits<float>::quiet_NaN();
  float Energy = std::numeric_limits<float>::quiet_NaN();
  float PositionSurface = std::numeric_limits<float>::quiet_NaN();
  float PositionSurfaceExpected = std::numeric_limits<float>::quiet_NaN();
  float PositionInternal = std::numeric_limits<float>::quiet_NaN();
  float PositionBackwall = std::numeric_limits<float>::quiet_NaN();

  void Clear();  // all six undefined
  bool IsEmpty() const;
};

// The tags of every A-scan of the grid, row by row.
class TAScanProcessingTagCollection {
 public:
  void Init(const TMScanGeometry& geometry) { Init(geometry.Cols, geometry.Rows); }
  // Negative counts become 0; every entry starts cleared.
  void Init(int32_t cols, int32_t rows);
  // A cleared entry for a position outside the grid.
  TAScanProcessingTags GetTag(int32_t row, int32_t col) const;
  // Positions outside the grid are ignored.
  void SetTag(int32_t row, int32_t col, const TAScanProcessingTags& tags);

  int32_t Cols() const { return FCols; }
  int32_t Rows() const { return FRows; }
  const std::vector<TAScanProcessingTags>& Values() const { return FValues; }

 private:
  int32_t FCols = 0;
  int32_t FRows = 0;
  std::vector<TAScanProcessingTags> FValues;
};

struct TCScanEntry {
  uint8_t weight = 0;
  uint8_t amp = 0;
};

struct TCScan {
  int32_t Rows = 0;
  int32_t Columns = 0;
  float PitchX = std::numeric_limits<float>::quiet_NaN();  // metres
  float PitchY = std::numeric_limits<float>::quiet_NaN();
  std::vector<TCScanEntry> Values;  // row by row

  // 1 to 64 rows and columns, exactly rows x columns values, both pitches
  // defined and positive.
  bool IsValid() const;
};

struct TSetup {
  opt_length FrontThickness;
  opt_length MiddleThickness;
  opt_energy FrontEnergy;

  void Clear();
  // A weld needs the front thickness, a bond the front energy.
  bool IsUsable(TMeasurementSubject subject) const;
};

enum TGeometryMode : uint8_t { gmNone, gmAuto, gmManual };

// The nugget of a spot weld.
struct TCircle {
  opt_length X;
  opt_length Y;
  opt_length Diameter;

  void Clear();
  // Any part undefined, or a diameter below 100 micrometres.
  bool IsEmpty() const;
  // Two empty circles are equal, an empty and a non-empty one are not.
  friend bool operator==(const TCircle& a, const TCircle& b);
};

// The bead of an adhesive bond, in polar form.
struct TBead {
  opt_length Rho;
  float Theta = std::numeric_limits<float>::quiet_NaN();
  opt_length Width;

  void Clear();
  bool IsEmpty() const;
  friend bool operator==(const TBead& a, const TBead& b);
};

struct TCircleData {
  TGeometryMode Mode = gmNone;
  TCircle CPAuto;
  TCircle CPManual;

  void Clear();
  // From manual to automatic, dropping the manual circle; true when it changed.
  bool SwitchToAuto();
  friend bool operator==(const TCircleData&, const TCircleData&) = default;
};

struct TBeadData {
  TGeometryMode Mode = gmNone;
  TBead BPAuto;
  TBead BPManual;

  void Clear();
  bool SwitchToAuto();
  friend bool operator==(const TBeadData&, const TBeadData&) = default;
};

}  // namespace signal_processing
