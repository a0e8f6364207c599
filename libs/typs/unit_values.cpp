/*
 * Converts between the integer records for length and energy and plain floats. Conversions into a
 * length share one rounding helper that clamps instead of overflowing, and the value 1 is
 * translated to and from NaN at the boundary.
 */
#include "libs/typs/unit_values.h"

namespace typs {

namespace {

// The nearest integer, ties to even (the default rounding mode), held within
// the 32-bit range.
int32_t RoundToInt32(long double v) {
  // The range is tested before the cast, since casting an out-of-range value to an integer is
  // undefined.
  if (v >= 2147483647.0L) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0L) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::nearbyint(v));
}

}  // namespace

opt_length opt_length::scale(float factor) const {
  if (is_special()) return *this;  // undefined (1) is special as well
  // Ties go to even: 25 micrometres times 0.5 is 12.5 and gives 12.
  return opt_length{RoundToInt32(static_cast<long double>(nullable_microns) * factor)};
}

float opt_length_to_meters(opt_length length) {
  // This must come before the special test, which includes 1 and would turn undefined into 0.
  if (length.is_nan()) return std::numeric_limits<float>::quiet_NaN();
  if (length.is_special()) return 0.0f;
  return static_cast<float>(static_cast<long double>(length.nullable_microns) * 0.000001L);
}

void opt_length_set_meters(opt_length& length, float meters) {
  if (std::isnan(meters)) {
    length.set_nan();
    return;
  }
  length.nullable_microns = RoundToInt32(static_cast<long double>(meters) * 1000000.0L);
}

opt_length opt_length_from_meters(float meters) {
  opt_length length;
  opt_length_set_meters(length, meters);
  return length;
}

void opt_length_set_millimeters(opt_length& length, float millimeters) {
  if (std::isnan(millimeters)) {
    length.set_nan();
    return;
  }
  length.nullable_microns = RoundToInt32(static_cast<long double>(millimeters) * 1000.0L);
}

opt_length opt_length_from_optional(std::optional<float> millimeters) {
  opt_length length;
  if (millimeters) opt_length_set_millimeters(length, *millimeters);
  return length;
}

float opt_energy_to_single(opt_energy energy) {
  if (energy.is_nan()) return std::numeric_limits<float>::quiet_NaN();
  // Energies have no special band: 5 reads as 0.000005, not as zero.
  return static_cast<float>(static_cast<long double>(energy.nullable_e6) * 0.000001L);
}

}  // namespace typs
