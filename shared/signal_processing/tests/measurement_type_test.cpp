/*
 * Pins down the measurement type keys, their error messages, the display texts and the sound
 * speeds. Valid keys are checked in both directions, starting from the list of supported types.
 * Values cast from outside the enumerations exercise the fallbacks, which differ: ToString raises,
 * while the lookups return a placeholder or a default speed.
 */
#include "shared/signal_processing/measurement_type.h"

#include <gtest/gtest.h>

#include "platform/rtl/rtl_exception.h"

namespace signal_processing {
namespace {

using platform::rtl::EConvertError;

// Returns the message instead of letting the exception escape, so that a test can compare the
// exact text. A call that does not raise yields "(no error)" and fails the comparison; exceptions
// of other types pass through.
String ConvertErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return u"(no error)";
}

TEST(MeasurementTypeTest, KeysRoundTrip) {
  const TMeasurementTypes all = AllMeasurementTypes();
  // Stops the test on a wrong size, because the code below indexes four elements.
  ASSERT_EQ(all.size(), 4u);
  // Written out again on purpose of comparison: the loop checks the order of the list as well as
  // the spelling.
  const char16_t* keys[] = {u"qelt-steel", u"qelt-aluminum", u"tarvo-steel", u"tarvo-aluminum"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(all[i].ToString(), keys[i]);
    EXPECT_EQ(all[i].Couplant, ctImagel);
  }
  EXPECT_TRUE(all[0].IsWeld() && !all[0].IsBond());
  EXPECT_EQ(all[1].Material, mtAluminum);
  EXPECT_TRUE(all[3].IsBond());
}

TEST(MeasurementTypeTest, FromStringTrimsAndIgnoresCase) {
  TMeasurementType t;
  // All three fields start with values other than the expected ones, so the test fails if
  // FromString leaves one untouched.
  t.Subject = msBond, t.Couplant = ctWater, t.Material = mtBrass;
  t.FromString(u"  QELT-STEEL \t");
  EXPECT_EQ(t, (TMeasurementType{msWeld, ctImagel, mtSteel}));
}

TEST(MeasurementTypeTest, ConversionErrors) {
  EXPECT_EQ(ConvertErrorOf([] { MeasurementTypeFromString(u" Qelt-Brass "); }),
            u"Unknown measurement type \"qelt-brass\".");
  // ToString checks couplant, subject and material in that order. Each of these three cases passes
  // the earlier checks and fails at the next one.
  EXPECT_EQ(ConvertErrorOf([] {
              (void)TMeasurementType{msWeld, ctWater, mtSteel}.ToString();
            }),
            u"Unsupported couplant type.");
  // 2 is the first value past msBond.
  EXPECT_EQ(ConvertErrorOf([] {
              (void)TMeasurementType{static_cast<TMeasurementSubject>(2), ctImagel, mtSteel}.ToString();
            }),
            u"Unsupported measurement subject.");
  // Titanium is a valid enumerator but has no key.
  EXPECT_EQ(ConvertErrorOf([] {
              (void)TMeasurementType{msBond, ctImagel, mtTitanium}.ToString();
            }),
            u"Unsupported material type.");
}

TEST(MeasurementTypeTest, DisplayTexts) {
  // The expected text lacks the braced and bracketed prefixes that the translation keys carry.
  EXPECT_EQ((TMeasurementType{msWeld, ctImagel, mtAluminum}.ToDisplay()), u"Spot welds (Aluminum)");
  EXPECT_EQ((TMeasurementType{msBond, ctImagel, mtSteel}.ToDisplay()), u"Adhesive bonds (Steel)");
  EXPECT_EQ((TMeasurementType{static_cast<TMeasurementSubject>(7), ctImagel, mtSteel}.ToDisplay()), u"Unknown");
  EXPECT_EQ(TValueLookup::Display(mtTitanium), u"Titanium");
  // 4 is the first value past mtTitanium.
  EXPECT_EQ(TValueLookup::Display(static_cast<TMaterialType>(4)), u"???");
  EXPECT_EQ(TValueLookup::Display(ctWater), u"Water");
  EXPECT_EQ(TValueLookup::Display(static_cast<TCouplantType>(9)), u"???");
}

TEST(MeasurementTypeTest, SpeedsOfSound) {
  EXPECT_EQ(TValueLookup::SpeedOfSound(ctWater), 1480.0f);
  EXPECT_EQ(TValueLookup::SpeedOfSound(ctImagel), 1900.0f);
  // A couplant outside the enumeration gets the imagel speed, and below a material outside it gets
  // the steel speed.
  EXPECT_EQ(TValueLookup::SpeedOfSound(static_cast<TCouplantType>(5)), 1900.0f);
  EXPECT_EQ(TValueLookup::SpeedOfSound(mtTitanium), 6100.0f);
  EXPECT_EQ(TValueLookup::SpeedOfSound(mtAluminum), 6320.0f);
  EXPECT_EQ(TValueLookup::SpeedOfSound(mtBrass), 4700.0f);
  EXPECT_EQ(TValueLookup::SpeedOfSound(static_cast<TMaterialType>(8)), 5890.0f);
}

}  // namespace
}  // namespace signal_processing
