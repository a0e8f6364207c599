/*
 * Implements clearing, lookup, validity checks and comparison for the signal data records.
 * Undefined values are the common thread: the Clear methods set them, and the IsEmpty, IsValid and
 * IsUsable checks look for them. Circles and beads compare by meaning, so all empty shapes count
 * as equal, and the comparison of their automatic and manual holders builds on that. The tag
 * collection keeps its grid in one flat vector whose size Init fixes together with the row and
 * column counts.
 */
#include "shared/signal_processing/signal_data.h"

#include <algorithm>
#include <cmath>

namespace signal_processing {

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();

// An undefined pitch passes; a defined one must be positive.
bool PitchAcceptable(distance_type pitch) { return pitch.is_nan() || pitch.meters > 0; }

}  // namespace

void TMScan::Clear() {
  Scans.clear();
  Geometry.Rows = 0;
  Geometry.Cols = 0;
  Geometry.PitchX.set_nan();
  Geometry.PitchY.set_nan();
  RxDelay.set_nan();
  SamplingInterval.set_nan();
  ProbeCentralFrequencyHz = NaN;
  Couplant = ctImagel;
  Material = mtSteel;
}

// Linear search over entries in any order; with duplicate positions the first one wins.
int32_t TMScan::FindScanIndex(int32_t row, int32_t col) const {
  for (size_t i = 0; i < Scans.size(); ++i) {
    if (Scans[i].Row == row && Scans[i].Col == col) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TMScan::MaxScanLength() const {
  size_t result = 0;
  for (const TMScanEntry& entry : Scans) result = std::max(result, entry.Samples.size());
  return static_cast<int32_t>(result);
}

bool TMScan::IsValid() const {
  if (Geometry.Rows <= 0 || Geometry.Cols <= 0) return false;
  if (!PitchAcceptable(Geometry.PitchX) || !PitchAcceptable(Geometry.PitchY)) return false;
  bool anySamples = false;
  for (const TMScanEntry& entry : Scans) {
    // An entry without samples is skipped before the position check, so it may lie outside the
    // grid without making the scan invalid.
    if (entry.Samples.empty()) continue;
    anySamples = true;
    if (entry.Col < 0 || entry.Col >= Geometry.Cols || entry.Row < 0 || entry.Row >= Geometry.Rows) return false;
  }
  return anySamples;
}

void TAScanProcessingTags::Clear() { *this = TAScanProcessingTags{}; }

bool TAScanProcessingTags::IsEmpty() const {
  // One defined tag is enough to make the entry non-empty, and zero counts as defined.
  return std::isnan(Trust) && std::isnan(Energy) && std::isnan(PositionSurface) &&
         std::isnan(PositionSurfaceExpected) && std::isnan(PositionInternal) && std::isnan(PositionBackwall);
}

// Takes columns before rows, whereas GetTag and SetTag take the row first. Calling it again
// discards all earlier tags.
void TAScanProcessingTagCollection::Init(int32_t cols, int32_t rows) {
  FCols = std::max(cols, 0);
  FRows = std::max(rows, 0);
  // Widening before the multiplication keeps the product out of 32-bit arithmetic.
  FValues.assign(static_cast<size_t>(FCols) * static_cast<size_t>(FRows), TAScanProcessingTags{});
}

TAScanProcessingTags TAScanProcessingTagCollection::GetTag(int32_t row, int32_t col) const {
  if (row < 0 || row >= FRows || col < 0 || col >= FCols) return TAScanProcessingTags{};
  // Row-major index: with 8 columns, row 2 and column 3 give 2 * 8 + 3 = 19. The bounds check
  // above must come first, as a column past the end would otherwise land in the next row.
  return FValues[static_cast<size_t>(row) * FCols + col];
}

void TAScanProcessingTagCollection::SetTag(int32_t row, int32_t col, const TAScanProcessingTags& tags) {
  if (row < 0 || row >= FRows || col < 0 || col >= FCols) return;
  FValues[static_cast<size_t>(row) * FCols + col] = tags;
}

bool TCScan::IsValid() const {
  // Testing the ranges first means that negative counts never reach the unsigned casts below and
  // the product is at most 4096.
  if (Columns < 1 || Columns > 64 || Rows < 1 || Rows > 64) return false;
  if (Values.size() != static_cast<size_t>(Columns) * static_cast<size_t>(Rows)) return false;
  return !std::isnan(PitchX) && !std::isnan(PitchY) && PitchX > 0 && PitchY > 0;
}

void TSetup::Clear() {
  FrontThickness.set_nan();
  MiddleThickness.set_nan();
  FrontEnergy.set_nan();
}

// The middle thickness plays no part in the decision. A subject outside the enumeration is not
// usable.
bool TSetup::IsUsable(TMeasurementSubject subject) const {
  switch (subject) {
    case msWeld: return FrontThickness.is_defined();
    case msBond: return FrontEnergy.defined();
  }
  return false;
}

void TCircle::Clear() {
  X.set_nan();
  Y.set_nan();
  Diameter.set_nan();
}

bool TCircle::IsEmpty() const {
  return X.is_nan() || Y.is_nan() || Diameter.is_nan() || Diameter.nullable_microns < 100;
}

bool operator==(const TCircle& a, const TCircle& b) {
  // Settles every case with an empty side before fields are compared, so a circle of 50
  // micrometres equals a cleared one although their diameters differ.
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
  return a.X == b.X && a.Y == b.Y && a.Diameter == b.Diameter;
}

void TBead::Clear() {
  Rho.set_nan();
  Theta = NaN;
  Width.set_nan();
}

bool TBead::IsEmpty() const {
  // Unlike the circle with its 100 micrometre minimum, a bead needs just a defined width above
  // zero.
  return std::isnan(Theta) || Rho.is_nan() || Width.is_nan() || Width.nullable_microns <= 0;
}

bool operator==(const TBead& a, const TBead& b) {
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
  // Theta cannot be NaN here, since such a bead is empty; NaN would make even identical beads
  // unequal.
  return a.Rho == b.Rho && a.Theta == b.Theta && a.Width == b.Width;
}

void TCircleData::Clear() {
  Mode = gmNone;
  CPAuto.Clear();
  CPManual.Clear();
}

bool TCircleData::SwitchToAuto() {
  // In the modes gmNone and gmAuto nothing changes. The automatic circle is left alone, so it is
  // what remains after the switch.
  if (Mode != gmManual) return false;
  Mode = gmAuto;
  CPManual.Clear();
  return true;
}

void TBeadData::Clear() {
  Mode = gmNone;
  BPAuto.Clear();
  BPManual.Clear();
}

bool TBeadData::SwitchToAuto() {
  // Same rule as for the circle: only manual mode switches, and the automatic bead stays as it
  // was.
  if (Mode != gmManual) return false;
  Mode = gmAuto;
  BPManual.Clear();
  return true;
}

}  // namespace signal_processing
