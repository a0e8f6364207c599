// The texts every location editor shows for lengths.
#include <gtest/gtest.h>

#include "platform/rtl/rtl_format.h"
#include "velmora/controls/ctl_location_grid.h"

namespace velmora {
namespace {

TEST(LocationTexts, LengthsInMillimetres) {
  struct Case {
    int32_t value;
    const char16_t* text;
  } cases[] = {{0, u"?"},        {1, u"-"},          {1500, u"1.5"},      {1234, u"1.23"}, {1255, u"1.26"},
               {1000, u"1.0"},   {4, u"0.0"},        {5, u"0.01"},        {999, u"1.0"},   {995, u"1.0"},
               {994, u"0.99"},   {-1500, u"-1.5"},   {-4, u"0.0"},        {2147483647, u"2147483.65"},
               {-2147483647 - 1, u"-2147483.65"}};
  for (const auto& c : cases) {
    EXPECT_EQ(LocationLengthText(c.value), c.text) << c.value;
    // The same as the run-time layer's picture wherever the binary form is not in the way.
    if (c.value > 1 && c.value != 1255) {
      EXPECT_EQ(LocationLengthText(c.value), platform::rtl::FormatFloat(u"0.0#", c.value * 0.001)) << c.value;
    }
  }
  const platform::rtl::TFormatSettings saved = platform::rtl::DefaultFormatSettings();
  platform::rtl::TFormatSettings comma = saved;
  comma.DecimalSeparator = u',';
  platform::rtl::SetDefaultFormatSettings(comma);
  EXPECT_EQ(LocationLengthText(1500), u"1,5");
  platform::rtl::SetDefaultFormatSettings(saved);
}

}  // namespace
}  // namespace velmora
