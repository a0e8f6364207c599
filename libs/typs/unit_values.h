// Values of measured quantities with an explicit "undefined" state, passed
// by value as plain 4-byte records. The fixed-point ones (`opt_length`,
// `opt_energy`) use the integer 1 as undefined; the float ones, in SI units,
// use NaN. Float arithmetic runs in extended precision and is stored back as
// single floats.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace typs {

// A length in whole micrometres. 1 means undefined; -9 to 9 (1 included)
// are "special" and stand for a length of zero, so a length whose nearest
// whole micrometre is 1 cannot be stored and reads as undefined.
struct opt_length {
  int32_t nullable_microns = 1;

  bool is_defined() const { return nullable_microns != 1; }
  bool is_nan() const { return nullable_microns == 1; }
  static opt_length nan() { return opt_length{1}; }
  void set_nan() { nullable_microns = 1; }
  bool is_special() const { return nullable_microns >= -9 && nullable_microns <= 9; }

  // Both undefined or both special (so undefined equals special and zero),
  // else the micrometres.
  friend bool operator==(opt_length a, opt_length b) {
    if (a.is_nan() && b.is_nan()) return true;
    if (a.is_special() && b.is_special()) return true;
    return a.nullable_microns == b.nullable_microns;
  }
  // False when either is undefined or both are special.
  friend bool operator<(opt_length a, opt_length b) {
    return a.is_defined() && b.is_defined() && !(a.is_special() && b.is_special()) &&
           a.nullable_microns < b.nullable_microns;
  }
  friend bool operator>(opt_length a, opt_length b) { return b < a; }

  // Undefined and special values unchanged; others times the factor to the
  // nearest micrometre (ties to even).
  opt_length scale(float factor) const;
};

float opt_length_to_meters(opt_length length);  // NaN undefined, 0 special
// NaN gives undefined; otherwise metres to the nearest micrometre (ties to
// even). Values beyond the 32-bit range are held at its ends.
void opt_length_set_meters(opt_length& length, float meters);
opt_length opt_length_from_meters(float meters);
void opt_length_set_millimeters(opt_length& length, float millimeters);
// An absent value gives undefined, a present one is taken as millimetres.
opt_length opt_length_from_optional(std::optional<float> millimeters);

// An energy times 1,000,000; 1 means undefined.
struct opt_energy {
  int32_t nullable_e6 = 1;

  bool defined() const { return nullable_e6 != 1; }
  bool is_nan() const { return nullable_e6 == 1; }
  void set_nan() { nullable_e6 = 1; }
  friend bool operator==(opt_energy a, opt_energy b) { return a.nullable_e6 == b.nullable_e6; }
};

float opt_energy_to_single(opt_energy energy);  // NaN when undefined

namespace detail {

// Shared behaviour of the float records; T names its field and gives it as
// value().
template <typename T>
struct float_quantity {
  bool defined() const { return !std::isnan(Self().value()); }
  bool is_nan() const { return std::isnan(Self().value()); }
  void set_nan() { Self().value() = std::numeric_limits<float>::quiet_NaN(); }

  // Two undefined values are equal; an undefined and a defined one are not.
  friend bool operator==(T a, T b) {
    if (a.is_nan() || b.is_nan()) return a.is_nan() && b.is_nan();
    return a.value() == b.value();
  }
  // Order of undefined values: false either way, as for every NaN.
  friend bool operator<(T a, T b) { return a.value() < b.value(); }
  friend bool operator>(T a, T b) { return a.value() > b.value(); }
  friend T operator+(T a, T b) { return T(Round(static_cast<long double>(a.value()) + b.value())); }
  friend T operator-(T a, T b) { return T(Round(static_cast<long double>(a.value()) - b.value())); }
  friend T operator*(T a, float factor) { return T(Round(static_cast<long double>(a.value()) * factor)); }
  friend T operator*(float factor, T a) { return a * factor; }

 protected:
  static float Round(long double v) { return static_cast<float>(v); }

 private:
  T& Self() { return static_cast<T&>(*this); }
  const T& Self() const { return static_cast<const T&>(*this); }
};

}  // namespace detail

struct time_type : detail::float_quantity<time_type> {
  float seconds = std::numeric_limits<float>::quiet_NaN();

  time_type() = default;
  explicit time_type(float s) : seconds(s) {}
  float& value() { return seconds; }
  float value() const { return seconds; }

  float get_as_milliseconds() const { return Round(static_cast<long double>(seconds) * 1e3L); }
  float get_as_microseconds() const { return Round(static_cast<long double>(seconds) * 1e6L); }
  float get_as_nanoseconds() const { return Round(static_cast<long double>(seconds) * 1e9L); }
  void set_as_milliseconds(float ms) { seconds = Round(static_cast<long double>(ms) * 0.001L); }
  void set_as_microseconds(float us) { seconds = Round(static_cast<long double>(us) * 0.000001L); }
  void set_as_nanoseconds(float ns) { seconds = Round(static_cast<long double>(ns) * 0.000000001L); }
};

struct velocity_type : detail::float_quantity<velocity_type> {
  float meters_per_second = std::numeric_limits<float>::quiet_NaN();

  velocity_type() = default;
  explicit velocity_type(float v) : meters_per_second(v) {}
  float& value() { return meters_per_second; }
  float value() const { return meters_per_second; }
};

struct distance_type : detail::float_quantity<distance_type> {
  float meters = std::numeric_limits<float>::quiet_NaN();

  distance_type() = default;
  explicit distance_type(float m) : meters(m) {}
  // Implicit and explicit conversion alike: opt_length_to_meters.
  distance_type(opt_length length) : meters(opt_length_to_meters(length)) {}  // NOLINT: implicit by design
  float& value() { return meters; }
  float value() const { return meters; }

  float get_as_millimeters() const { return Round(static_cast<long double>(meters) * 1e3L); }
  void set_as_millimeters(float mm) { meters = Round(static_cast<long double>(mm) * 0.001L); }

  friend distance_type operator/(distance_type d, float divisor) {
    return distance_type(Round(static_cast<long double>(d.meters) / divisor));
  }
  friend float operator/(distance_type a, distance_type b) {
    return Round(static_cast<long double>(a.meters) / b.meters);
  }
};

static_assert(sizeof(opt_length) == 4 && sizeof(opt_energy) == 4 && sizeof(time_type) == 4 &&
              sizeof(velocity_type) == 4 && sizeof(distance_type) == 4);

}  // namespace typs
