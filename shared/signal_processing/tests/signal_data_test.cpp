/*
 * Pins down the rules that the plain data types for scans, setups and fitted shapes keep on their
 * own: when a value counts as valid or empty, when two values are equal, and what Clear and
 * SwitchToAuto leave behind. A test mostly alters one object step by step, so the order of its
 * lines matters. NaN, undefined lengths and indexes off the grid get a close look.
 */
#include "shared/signal_processing/signal_data.h"

#include <gtest/gtest.h>

#include <cmath>

#include "shared/signal_processing/alg_output.h"

namespace signal_processing {
namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();

// Leaves the pitches undefined, so a test sets them only where it is about them.
TMScan Grid(int rows, int cols) {
  TMScan s;
  s.Geometry.Rows = rows, s.Geometry.Cols = cols;
  return s;
}

TEST(MScanTest, Validity) {
  TMScan s = Grid(2, 3);
  s.Scans.push_back({0, 0, {}});
  EXPECT_FALSE(s.IsValid()) << "no samples at all";
  s.Scans.push_back({1, 2, {0.5f, 0.25f}});
  EXPECT_TRUE(s.IsValid()) << "undefined pitches pass";
  s.Scans.push_back({5, 9, {}});
  EXPECT_TRUE(s.IsValid()) << "an entry without samples is not checked";
  s.Scans.push_back({2, 0, {1.0f}});
  EXPECT_FALSE(s.IsValid()) << "an entry with samples outside the grid";
  // Takes the entry outside the grid away again, so that the failures below come from the pitch or
  // the column count alone.
  s.Scans.pop_back();
  s.Geometry.PitchX = distance_type(0.0f);
  EXPECT_FALSE(s.IsValid());
  s.Geometry.PitchX = distance_type(0.001f);
  s.Geometry.PitchY = distance_type(-0.001f);
  EXPECT_FALSE(s.IsValid());
  s.Geometry.PitchY = distance_type(0.001f);
  EXPECT_TRUE(s.IsValid());
  s.Geometry.Cols = 0;
  EXPECT_FALSE(s.IsValid());
}

TEST(MScanTest, SearchAndClear) {
  TMScan s = Grid(2, 2);
  // Two entries share row 0, column 1: the search returns the first, index 0 and not 2.
  s.Scans = {{0, 1, {1, 2, 3}}, {1, 1, {1}}, {0, 1, {}}};
  EXPECT_EQ(s.FindScanIndex(0, 1), 0);
  EXPECT_EQ(s.FindScanIndex(1, 1), 1);
  EXPECT_EQ(s.FindScanIndex(1, 0), -1);
  EXPECT_EQ(s.MaxScanLength(), 3);
  s.GainUsedDB = 12.5f;
  s.Couplant = ctWater, s.Material = mtTitanium;
  s.RxDelay = time_type(1e-6f);
  s.Geometry.PitchX = distance_type(0.001f);
  s.Clear();
  EXPECT_TRUE(s.Scans.empty());
  EXPECT_EQ(s.MaxScanLength(), 0);
  EXPECT_EQ(s.Geometry.Rows, 0);
  EXPECT_TRUE(s.Geometry.PitchX.is_nan() && s.RxDelay.is_nan() && std::isnan(s.ProbeCentralFrequencyHz));
  EXPECT_EQ(s.Couplant, ctImagel);
  EXPECT_EQ(s.Material, mtSteel);
  // Clear keeps the gain, unlike the couplant and material, which go back to ctImagel and mtSteel.
  EXPECT_EQ(s.GainUsedDB, 12.5f);
}

TEST(MScanTest, GeometryEqualityWithUndefinedPitches) {
  TMScanGeometry a{2, 3, distance_type(), distance_type(0.001f)};
  // PitchX is undefined in both, and a plain float comparison of two NaN values would make the
  // copy differ from its source.
  TMScanGeometry b = a;
  EXPECT_EQ(a, b);
  b.PitchX = distance_type(0.001f);
  EXPECT_NE(a, b);
  a.PitchX = distance_type(0.001f);
  EXPECT_EQ(a, b);
  b.Rows = 4;
  EXPECT_NE(a, b);
}

TEST(TagCollectionTest, IndexingAndBounds) {
  TAScanProcessingTagCollection c;
  c.Init(2, 3);  // 2 columns, 3 rows
  ASSERT_EQ(c.Values().size(), 6u);
  EXPECT_TRUE(c.GetTag(0, 0).IsEmpty());
  TAScanProcessingTags t;
  t.Trust = 0.75f;
  // Init takes columns first, but tags are addressed by row, then column: row 2, column 1 of two
  // columns is index 2 * 2 + 1 = 5.
  c.SetTag(2, 1, t);
  EXPECT_EQ(c.Values()[5].Trust, 0.75f);
  EXPECT_EQ(c.GetTag(2, 1).Trust, 0.75f);
  EXPECT_TRUE(c.GetTag(3, 1).IsEmpty());
  EXPECT_TRUE(c.GetTag(2, 2).IsEmpty());
  EXPECT_TRUE(c.GetTag(-1, 0).IsEmpty());
  c.SetTag(3, 0, t);  // ignored
  c.SetTag(0, -1, t);
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(c.Values()[i].IsEmpty()) << i;

  c.Init(TMScanGeometry{4, 5, {}, {}});
  EXPECT_EQ(c.Cols(), 5);
  EXPECT_EQ(c.Rows(), 4);
  EXPECT_EQ(c.Values().size(), 20u);
  // A negative column count becomes 0 and leaves no cells.
  c.Init(-3, 2);
  EXPECT_EQ(c.Cols(), 0);
  EXPECT_TRUE(c.Values().empty());
  t.Clear();
  EXPECT_TRUE(t.IsEmpty());
}

TEST(CScanTest, Validity) {
  TCScan c;
  c.Rows = 2, c.Columns = 3, c.PitchX = 0.001f, c.PitchY = 0.001f;
  c.Values.resize(6);
  EXPECT_TRUE(c.IsValid());
  c.Values.resize(5);
  EXPECT_FALSE(c.IsValid());
  c.Values.resize(6);
  c.PitchY = NaN;
  EXPECT_FALSE(c.IsValid());
  c.PitchY = 0;
  EXPECT_FALSE(c.IsValid());
  c.PitchY = 0.001f;
  // The value count follows the rows, 65 * 3 = 195, so only the row limit of 64 can fail here.
  c.Rows = 65, c.Values.resize(65 * 3);
  EXPECT_FALSE(c.IsValid());
  c.Rows = 64, c.Values.resize(64 * 3);
  EXPECT_TRUE(c.IsValid());
}

TEST(SetupTest, UsableBySubject) {
  TSetup s;
  s.Clear();
  EXPECT_FALSE(s.IsUsable(msWeld));
  s.FrontThickness.nullable_microns = 1200;
  EXPECT_TRUE(s.IsUsable(msWeld));
  EXPECT_FALSE(s.IsUsable(msBond));
  s.FrontEnergy.nullable_e6 = 5000000;
  EXPECT_TRUE(s.IsUsable(msBond));
  EXPECT_FALSE(s.IsUsable(static_cast<TMeasurementSubject>(2)));
}

TEST(ShapeTest, CircleEmptinessAndEquality) {
  // The centre is defined, but a diameter of 99 microns still counts as empty; 100 is the smallest
  // that does not.
  TCircle c{opt_length{100}, opt_length{-200}, opt_length{99}};
  EXPECT_TRUE(c.IsEmpty());
  c.Diameter.nullable_microns = 100;
  EXPECT_FALSE(c.IsEmpty());
  // An undefined Y is enough to make this circle equal to a default one, although X and the
  // diameter are set.
  TCircle empty1{opt_length{5000}, opt_length::nan(), opt_length{6000}};
  TCircle empty2;
  EXPECT_EQ(empty1, empty2);
  EXPECT_NE(empty1, c);
  TCircle d = c;
  EXPECT_EQ(c, d);
  d.Y.nullable_microns = -201;
  EXPECT_NE(c, d);
}

TEST(ShapeTest, BeadEmptinessAndEquality) {
  TBead b{opt_length{3000}, 0.5f, opt_length{0}};
  EXPECT_TRUE(b.IsEmpty()) << "zero width";
  b.Width.nullable_microns = 1500;
  EXPECT_FALSE(b.IsEmpty());
  TBead c = b;
  c.Theta = NaN;
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_NE(b, c);
  c.Clear();
  EXPECT_EQ(c, TBead{});
  c = b;
  // Floats just above 0.5 lie about 6e-8 apart, so this literal is a different number from 0.5f.
  c.Theta = 0.5000001f;
  EXPECT_NE(b, c) << "theta compared exactly";
}

TEST(ShapeTest, SwitchToAuto) {
  TCircleData cd;
  cd.Clear();
  EXPECT_FALSE(cd.SwitchToAuto());
  cd.Mode = gmManual;
  cd.CPManual = TCircle{opt_length{0}, opt_length{0}, opt_length{4000}};
  cd.CPAuto = TCircle{opt_length{10}, opt_length{10}, opt_length{5000}};
  TCircleData other = cd;
  EXPECT_EQ(cd, other);
  // True means that the mode changed: the manual circle is dropped, the automatic one stays, and a
  // second call returns false.
  EXPECT_TRUE(cd.SwitchToAuto());
  EXPECT_EQ(cd.Mode, gmAuto);
  EXPECT_TRUE(cd.CPManual.IsEmpty());
  EXPECT_FALSE(cd.CPAuto.IsEmpty());
  EXPECT_NE(cd, other);
  EXPECT_FALSE(cd.SwitchToAuto());

  TBeadData bd;
  bd.Mode = gmManual;
  bd.BPManual = TBead{opt_length{3000}, 1.0f, opt_length{800}};
  // No automatic bead was set, and the switch goes ahead all the same.
  EXPECT_TRUE(bd.SwitchToAuto());
  EXPECT_TRUE(bd.BPManual.IsEmpty());
}

TEST(OptionalTest, PresenceAndAssertion) {
  optional<float> f;
  EXPECT_FALSE(f.has_value());
  EXPECT_EQ(f.value_or(2.5f), 2.5f);
  EXPECT_THROW((void)f.value(), platform::rtl::EAssertionFailed);
  f = 1.25f;
  EXPECT_EQ(f.value(), 1.25f);
  f = nullopt;
  EXPECT_FALSE(f.has_value());

  alg_output out;
  EXPECT_FALSE(out.circle_shape.has_value());
  out.circle_shape = TCircle{opt_length{0}, opt_length{0}, opt_length{5000}};
  EXPECT_EQ(out.circle_shape.value().Diameter.nullable_microns, 5000);
  out.circle_shape.reset();
  EXPECT_FALSE(out.circle_shape.has_value());
}

}  // namespace
}  // namespace signal_processing
