/*
 * Tests the attribute map, its text encoder and decoder, and the choice of the most important
 * warning. The map test runs as one sequence in which later counts depend on earlier steps.
 * Decoding and warnings are driven by case tables, and each check prints its input so that a
 * failing row can be identified.
 */
#include "shared/signal_processing/processor_attributes.h"

#include <gtest/gtest.h>

#include "shared/signal_processing/measurement_warning.h"

namespace signal_processing {
namespace {

TEST(ProcessorAttributesTest, AddReadAndClearByType) {
  TProcessorAttributes a;
  a.Add(spaParameter, "gain", 12.4f);
  a.Add(spaProbe, "frequency", 15e6f);
  a.Add(spaSetup, "gain", 3.0f);
  // Same type and name as the first entry, so the count stays at three although Add ran four
  // times.
  a.Add(spaParameter, "gain", 12.6f);  // replaces
  EXPECT_EQ(a.Count(), 3);
  float f = -1;
  EXPECT_TRUE(a.Read(spaParameter, "gain", f));
  EXPECT_EQ(f, 12.6f);
  int32_t i = -1;
  EXPECT_TRUE(a.Read(spaParameter, "gain", i));
  // 12.6 rounds up to 13; plain truncation would give 12.
  EXPECT_EQ(i, 13);
  // "gain" exists for the parameter and setup types but not for the probe, so the lookup must
  // respect the type.
  EXPECT_FALSE(a.Read(spaProbe, "gain", i));
  EXPECT_EQ(i, 13) << "a missing key leaves the output";
  EXPECT_FALSE(a.Read(spaParameter, "GAIN", f)) << "keys compare byte for byte";
  a.Clear(spaParameter);
  // Clearing the parameters removes one of three entries; "setup-gain" survives because its prefix
  // differs.
  EXPECT_EQ(a.Count(), 2);
  EXPECT_TRUE(a.entries.contains("setup-gain"));
  EXPECT_EQ(a.entries.at("probe-frequency"), 15e6f);
  // The form with a default returns it for a missing key, whereas the form without one raises.
  EXPECT_EQ(a.entries.at("none", 7.0f), 7.0f);
  EXPECT_THROW((void)a.entries.at("none"), platform::rtl::EAssertionFailed);
  a.entries.insert("setup-gain", 9.0f);  // present: not added
  EXPECT_EQ(a.entries.at("setup-gain"), 3.0f);
  a.Clear();
  EXPECT_EQ(a.Count(), 0);
}

TEST(ProcessorAttributeEncoderTest, Encode) {
  TProcessorAttributes a;
  EXPECT_EQ(TProcessorAttributeEncoder::Encode(a), "{}");
  a.Add(spaParameter, "gain", 12.5f);
  a.Add(spaProbe, "frequency", 15000000.0f);
  // One third has no finite decimal form, so it shows the cut to five significant digits.
  a.Add(spaSetup, "ratio", 1.0f / 3.0f);
  EXPECT_EQ(TProcessorAttributeEncoder::Encode(a),
            "{\"param-gain\":12.5, \"probe-frequency\":1.5E7, \"setup-ratio\":0.33333}");
}

TEST(ProcessorAttributeEncoderTest, DecodeRoundTripAndDeviations) {
  TProcessorAttributes a;
  a.Add(spaParameter, "gain", 12.5f);
  // A negative value with a negative exponent makes the decoder accept signs in both places.
  a.Add(spaProbe, "frequency", -2.5e-7f);
  const TProcessorAttributes back = TProcessorAttributeEncoder::Decode(TProcessorAttributeEncoder::Encode(a));
  // Must hold before items are indexed below.
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.entries.items[0].key, "param-gain");
  // 12.5 is exact in binary and fits in five digits, so strict equality works; the next value has
  // no exact binary form and is compared with a tolerance.
  EXPECT_EQ(back.entries.items[0].val, 12.5f);
  EXPECT_FLOAT_EQ(back.entries.items[1].val, -2.5e-7f);

  // The count is the number of entries kept up to the first deviation, not a sign of success: text
  // that breaks off after two good entries still gives 2.
  struct Case {
    const char* text;
    size_t count;
  } cases[] = {
      {"{\"a\": 1.5, \"b\": abc}", 1},  // letters: stop after the first entry
      {" \n{ \"a\" : 1 , \"b\":2 }", 2},
      {"{\"a\":1,\"b\":2", 2},  // the closing brace is not checked
      {"{\"a\":1;\"b\":2}", 1},
      {"{\"a\":1e}", 0},  // a number that does not convert
      {"{\"a\":}", 0},
      {"[\"a\":1]", 0},
      {"{\"a\":1,\"a\":2}", 1},  // assigned again
      {"{\"unterminated", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TProcessorAttributeEncoder::Decode(c.text).Count(), static_cast<int32_t>(c.count)) << c.text;
  }
  // The table shows that a repeated key leaves one entry; this shows that the later value wins.
  EXPECT_EQ(TProcessorAttributeEncoder::Decode("{\"a\":1,\"a\":2}").entries.at("a"), 2.0f);
}

TEST(MeasurementWarningTest, PriorityAndTexts) {
  // Each row gives the raw bits, the expected mask and its text. 0x410000 joins a thin front plate
  // with a small diameter, and the diameter wins; 0x400000 alone reports the pair mask 0xC00000.
  struct Case {
    uint32_t code;
    uint32_t component;
    const char16_t* text;
  } cases[] = {
      {0, 0, u""},
      {0x410000, 0x10000, u"Diameter is too small."},
      {0x400000, 0xC00000, u"Front plate is out of range."},
      {0x800000, 0xC00000, u"Front plate is out of range."},
      {0x2000001, 0x2000000, u"Measured value is different from setup."},
      {0x20000 | 0x4, 0x20000, u"Diameter is too large."},
      {0x1000008, 0x8, u"Partial coverage."},
      {0x1000000, 0x1000000, u"Setup suggested."},
      {0x3, 0x2, u"Check gel."},
      {0x100, 0, u""},  // no known bit
  };
  for (const Case& c : cases) {
    TMeasurementWarning w{c.code};
    EXPECT_EQ(w.HighestPriorityComponent(), c.component) << std::hex << c.code;
    EXPECT_EQ(w.AsString(), c.text) << std::hex << c.code;
  }
  TMeasurementWarning w;
  w.Include(TMeasurementWarning::CheckGel | TMeasurementWarning::ProbeTilted);
  // Contains asks for any of the given bits, not all of them: ProbeTilted is set and StackTooBig
  // is not, yet the answer is true.
  EXPECT_TRUE(w.Contains(TMeasurementWarning::ProbeTilted | TMeasurementWarning::StackTooBig));
  EXPECT_FALSE(w.Contains(TMeasurementWarning::StackTooBig));
  // CheckGel 0x2 and ProbeTilted 0x1 combine to 3.
  EXPECT_EQ(w, TMeasurementWarning{3});
  EXPECT_NE(w, TMeasurementWarning{});
}

}  // namespace
}  // namespace signal_processing
