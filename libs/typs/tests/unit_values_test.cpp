/*
 * Pins down the length, energy and float quantity types, above all where a value is undefined or
 * too small to keep. Lengths and energies are integers in which 1 stands for undefined; the float
 * types use NaN for it. Lengths also have special values around zero that read as zero and count
 * as equal. The last test joins the two kinds by converting lengths to distances.
 */
#include "libs/typs/unit_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace typs {
namespace {

// NaN does not equal itself, so the tests ask isnan or is_nan() where they expect it.
const float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(OptLengthTest, FromMetresAndMillimetres) {
  EXPECT_EQ(opt_length_from_meters(0.0015f).nullable_microns, 1500);
  opt_length l = opt_length_from_meters(0.000001f);
  EXPECT_EQ(l.nullable_microns, 1);
  EXPECT_TRUE(l.is_nan());  // one micrometre cannot be stored
  EXPECT_TRUE(opt_length_from_meters(NaN).is_nan());
  EXPECT_EQ(opt_length_from_meters(-0.0025f).nullable_microns, -2500);
  // Ties to even: 2.5 and 3.5 micrometres.
  EXPECT_EQ(opt_length_from_meters(0.0000025f).nullable_microns, 2);
  // 0.0035 mm is 3.5 micrometres and goes up to the even 4, while 2.5 above goes down to 2.
  opt_length_set_millimeters(l, 0.0035f);
  EXPECT_EQ(l.nullable_microns, 4);
  // Out of range is held at the ends, not undefined behaviour.
  EXPECT_EQ(opt_length_from_meters(1e6f).nullable_microns, std::numeric_limits<int32_t>::max());
  // A million metres are 1e12 micrometres, and int32_t ends near 2.1e9.
  EXPECT_EQ(opt_length_from_meters(-1e6f).nullable_microns, std::numeric_limits<int32_t>::min());

  opt_length_set_millimeters(l, 2.5f);
  EXPECT_EQ(l.nullable_microns, 2500);
  opt_length_set_millimeters(l, NaN);
  EXPECT_TRUE(l.is_nan());
  // A missing value is stored like NaN, as 1. A present one is taken in millimetres, so 1.25 gives
  // 1250.
  EXPECT_EQ(opt_length_from_optional(std::nullopt).nullable_microns, 1);
  EXPECT_EQ(opt_length_from_optional(1.25f).nullable_microns, 1250);
}

TEST(OptLengthTest, ToMetres) {
  // 3 and -9 micrometres are special values and read as exactly zero; 10 and -10 are the first
  // that count as lengths.
  EXPECT_EQ(opt_length_to_meters(opt_length{3}), 0.0f);
  EXPECT_EQ(opt_length_to_meters(opt_length{-9}), 0.0f);
  EXPECT_FLOAT_EQ(opt_length_to_meters(opt_length{2500}), 0.0025f);
  EXPECT_TRUE(std::isnan(opt_length_to_meters(opt_length::nan())));
  EXPECT_TRUE(std::isnan(opt_length_to_meters(opt_length{})));  // undefined by default
}

TEST(OptLengthTest, ComparisonAndScale) {
  const opt_length zero{0}, seven{7}, undefined = opt_length::nan(), a{1000}, b{2000}, ten{10}, minusTen{-10};
  EXPECT_TRUE(zero == seven);
  // Zero equals undefined here because both are special. Code that must tell them apart has to ask
  // is_nan().
  EXPECT_TRUE(zero == undefined);
  EXPECT_TRUE(undefined == opt_length::nan());
  EXPECT_FALSE(undefined == a);
  EXPECT_FALSE(zero == ten);
  EXPECT_TRUE(zero != ten);
  EXPECT_FALSE(zero < seven || zero > seven);
  // Undefined is neither below nor above a defined length, so a false "<" does not mean "greater
  // or equal".
  EXPECT_FALSE(undefined < a || undefined > a || a < undefined || a > undefined);
  EXPECT_TRUE(a < b && b > a && !(b < a));
  EXPECT_TRUE(seven < ten);  // one special, one not
  EXPECT_TRUE(minusTen < zero);
  EXPECT_TRUE(seven.is_special() && minusTen.is_defined() && !minusTen.is_special());

  EXPECT_EQ(a.scale(1.5f).nullable_microns, 1500);
  // A special value keeps its number and is not multiplied, so the undefined 1 cannot grow into a
  // length of 100.
  EXPECT_EQ(opt_length{5}.scale(100.0f).nullable_microns, 5);
  EXPECT_TRUE(undefined.scale(100.0f).is_nan());
  EXPECT_EQ(opt_length{25}.scale(0.5f).nullable_microns, 12);  // 12.5 to even
  EXPECT_EQ(opt_length{-1000}.scale(0.001f).nullable_microns, -1);

  opt_length l{42};
  l.set_nan();
  EXPECT_TRUE(l.is_nan() && !l.is_defined());
}

// The integer counts millionths: 2500000 reads as 2.5. Unlike lengths, small energies are not
// lumped together: 5 and 6 differ, and only 1 is undefined, which is also the default.
TEST(OptEnergyTest, Values) {
  EXPECT_FLOAT_EQ(opt_energy_to_single(opt_energy{2500000}), 2.5f);
  EXPECT_TRUE(std::isnan(opt_energy_to_single(opt_energy{1})));
  opt_energy e{0};
  EXPECT_TRUE(e.defined());
  e.set_nan();
  EXPECT_TRUE(e.is_nan());
  EXPECT_TRUE(opt_energy{5} == opt_energy{5});
  EXPECT_TRUE(opt_energy{5} != opt_energy{6});
  EXPECT_TRUE(opt_energy{1} == opt_energy{});
}

TEST(FloatQuantityTest, UndefinedAndArithmetic) {
  time_type undefined1, undefined2, one(1.0f);
  // Plain floats would say that two NaNs differ; these types treat two undefined values as equal.
  EXPECT_TRUE(undefined1 == undefined2);
  EXPECT_FALSE(undefined1 == one);
  EXPECT_TRUE(undefined1 != one);
  EXPECT_FALSE(undefined1 < one || undefined1 > one);
  EXPECT_TRUE(one.defined() && undefined1.is_nan());
  one.set_nan();
  EXPECT_TRUE(one.is_nan());

  velocity_type v(2.0f), w(0.5f);
  EXPECT_TRUE((v + w) == velocity_type(2.5f));
  EXPECT_TRUE((v - w) == velocity_type(1.5f));
  EXPECT_TRUE((v * 3.0f) == velocity_type(6.0f));
  EXPECT_TRUE((3.0f * v) == velocity_type(6.0f));
  EXPECT_TRUE(w < v && v > w);
  // An undefined operand makes the sum undefined, so a missing value is not taken for zero.
  EXPECT_TRUE((v + velocity_type()).is_nan());
}

// Seconds are what is stored; the other units are converted on the way in and out. Factors such as
// 1e-6 have no exact float form, hence the comparisons with tolerance.
TEST(FloatQuantityTest, TimeUnits) {
  time_type t(0.25f);
  EXPECT_FLOAT_EQ(t.get_as_milliseconds(), 250.0f);
  EXPECT_FLOAT_EQ(t.get_as_microseconds(), 250000.0f);
  EXPECT_FLOAT_EQ(t.get_as_nanoseconds(), 250000000.0f);
  t.set_as_milliseconds(1500.0f);
  EXPECT_FLOAT_EQ(t.seconds, 1.5f);
  t.set_as_microseconds(20.0f);
  EXPECT_FLOAT_EQ(t.seconds, 0.00002f);
  t.set_as_nanoseconds(3.0f);
  EXPECT_FLOAT_EQ(t.seconds, 3e-9f);
  t.set_as_milliseconds(NaN);
  EXPECT_TRUE(t.is_nan());
  EXPECT_TRUE(std::isnan(time_type().get_as_microseconds()));
}

TEST(FloatQuantityTest, DistanceUnitsAndConversions) {
  distance_type d(0.004f);
  EXPECT_FLOAT_EQ(d.get_as_millimeters(), 4.0f);
  d.set_as_millimeters(12.0f);
  EXPECT_FLOAT_EQ(d.meters, 0.012f);
  EXPECT_TRUE(std::isnan(distance_type().get_as_millimeters()));
  EXPECT_FLOAT_EQ((d / 4.0f).meters, 0.003f);
  // Dividing by a number gives a distance, but dividing by a distance gives a plain ratio: 0.012 /
  // 0.006 is 2.
  EXPECT_FLOAT_EQ(d / distance_type(0.006f), 2.0f);

  distance_type fromLength = opt_length{2500};  // implicit
  EXPECT_FLOAT_EQ(fromLength.meters, 0.0025f);
  // 4 is a special length and arrives as exactly 0, not as 0.000004; the undefined 1 below becomes
  // NaN instead.
  EXPECT_EQ(static_cast<distance_type>(opt_length{4}).meters, 0.0f);
  EXPECT_TRUE(static_cast<distance_type>(opt_length::nan()).is_nan());
}

}  // namespace
}  // namespace typs
