// Numbers typed by and shown to the user follow the user's locale; numbers
// on the wire and in files stay the same under any locale.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "libs/typs/translation.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_inifiles.h"
#include "platform/rtl/rtl_json.h"
#include "platform/rtl/tests/locale_scope.h"
#include "shared/signal_processing/processor_attributes.h"
#include "shared/transfer/inspection_serializer.h"
#include "shared/transfer/user_serializer.h"
#include "velmora/services/dm_locations.h"
#include "velmora/services/dm_presets.h"
#include "velmora/services/part_export.h"

using namespace velmora;
using platform::rtl::String;
using platform::rtl::testing::TLocaleScope;

// One rule for every number a person types: the locale's decimal mark, and
// the other of "." and "," where it cannot part digit groups; a text that
// could be read either way is refused with both readings, one that is no
// number with the form numbers are written in.
TEST(UserLocale, LengthsAreTypedAndShownInTheUsersLocale) {
  struct Case {
    const char* Locale;
    const char16_t* Typed;    // 1.25 mm as the user writes it
    const char16_t* Foreign;  // the other decimal mark: 1.25 mm as well
    const char16_t* Either;   // 1.25 mm or 1250 mm
    const char16_t* Range;
    const char16_t* Question;
    const char16_t* Form;
  } cases[] = {
      {"de_DE.UTF-8", u"1,25", u"1.25", u"1.250", u"Please provide a numeric value between 0,10 and 15,00",
       u"Is \"1.250\" 1,25 or 1250? Please write it as one of these.", u"Numbers are written like 1,25."},
      {"en_US.UTF-8", u"1.25", u"1,25", u"1,250", u"Please provide a numeric value between 0.10 and 15.00",
       u"Is \"1,250\" 1.25 or 1250? Please write it as one of these.", u"Numbers are written like 1.25."},
  };
  for (const Case& c : cases) {
    TLocaleScope scope(c.Locale);
    ASSERT_TRUE(scope.Active()) << c.Locale << " missing (Debian package locales-all)";
    TLocationValidator v(lfDiameter, TLocationValidatorSources{});
    for (const char16_t* typed : {c.Typed, c.Foreign}) {
      String text = typed;
      EXPECT_TRUE(v.NormalizeAndValidate(text)) << c.Locale;
      EXPECT_EQ(text, u"1250") << c.Locale;
    }
    String text = c.Either;
    EXPECT_FALSE(v.NormalizeAndValidate(text)) << c.Locale;
    EXPECT_EQ(v.ValidationError(), String(c.Range) + u". " + c.Question) << c.Locale;
    text = u"1;25";
    EXPECT_FALSE(v.NormalizeAndValidate(text)) << c.Locale;
    EXPECT_EQ(v.ValidationError(), String(c.Range) + u". " + c.Form) << c.Locale;
    text = u"99";  // a number out of range: the range says it all
    EXPECT_FALSE(v.NormalizeAndValidate(text)) << c.Locale;
    EXPECT_EQ(v.ValidationError(), c.Range) << c.Locale;
    EXPECT_EQ(typs::TranslateKeyFmt(u"[err]{x}Took %.1f s for %n rows", {2.5, 12345.0}),
              c.Locale[0] == 'd' ? u"Took 2,5 s for 12.345,00 rows" : u"Took 2.5 s for 12,345.00 rows");
  }
}

TEST(UserLocale, WireFormatsDoNotChangeUnderAGermanLocale) {
  TLocaleScope scope("de_DE.UTF-8");
  ASSERT_TRUE(scope.Active()) << "de_DE.UTF-8 missing (Debian package locales-all)";

  // Processing attributes travel as JSON numbers.
  signal_processing::TProcessorAttributes attrs;
  attrs.Add(signal_processing::spaParameter, "gain", 1.5f);
  attrs.Add(signal_processing::spaParameter, "limit", -0.00125f);
  const auto text = signal_processing::TProcessorAttributeEncoder::Encode(attrs);
  EXPECT_EQ(text, R"({"param-gain":1.5, "param-limit":-0.00125})");
  float f = 0;
  EXPECT_TRUE(
      signal_processing::TProcessorAttributeEncoder::Decode(text).Read(signal_processing::spaParameter, "limit", f));
  EXPECT_FLOAT_EQ(f, -0.00125f);

  // Presets are JSON too, a number held as text included.
  TV3WeldPreset preset;
  preset.absolute_adjustment_m = -0.00125f;
  TJSONValue object = TJSONValue::object();
  V3WeldPresetToJson(object, preset);
  const auto json = JsonText(object);
  EXPECT_NE(json.find("-0.00125"), std::string::npos) << json;
  auto parsed = platform::rtl::ParseJSONValue(json);
  ASSERT_TRUE(parsed);
  TV3WeldPreset back;
  ASSERT_TRUE(ParseV3WeldPreset(*parsed, back));
  EXPECT_FLOAT_EQ(back.absolute_adjustment_m, -0.00125f);
  (*parsed)["absolute-adjustment"] = "0.0015";
  ASSERT_TRUE(ParseV3WeldPreset(*parsed, back));
  EXPECT_FLOAT_EQ(back.absolute_adjustment_m, 0.0015f);

  // The channel information of an inspection upload.
  types::TAScanProcessingTagCollection tags;
  tags.Init(1, 1);
  signal_processing::TAScanProcessingTags tag;
  tag.Trust = 0.123456f;
  tag.Energy = 2.5f;
  tags.SetTag(0, 0, tag);
  EXPECT_EQ(transfer::EncodeChannelMetaInfo(tags), uR"({"0,0":{"T":0.123,"E":2.5}})");
}

namespace {

// The texts that the program puts on the wire and into files, made from
// the same values.
std::vector<std::string> WireTexts() {
  std::vector<std::string> out;
  signal_processing::TProcessorAttributes attrs;
  attrs.Add(signal_processing::spaSetup, "gain", 12.75f);
  out.push_back(signal_processing::TProcessorAttributeEncoder::Encode(attrs));

  TV3WeldPreset preset;
  preset.absolute_adjustment_m = 0.00042f;
  TJSONValue object = TJSONValue::object();
  V3WeldPresetToJson(object, preset);
  out.push_back(JsonText(object));

  types::TAScanProcessingTagCollection tags;
  tags.Init(1, 2);
  signal_processing::TAScanProcessingTags tag;
  tag.Trust = 0.5f;
  tag.PositionSurface = 0.00125f;
  tags.SetTag(0, 1, tag);
  out.push_back(platform::rtl::StringToUtf8(transfer::EncodeChannelMetaInfo(tags)));

  TBaseUser user(platform::rtl::TGUID{1, 2, 3, {4}}, GroupBit(3), u"Anna Weld", u"anna", u"", u"A-1", 2);
  std::vector<TBaseUser*> users{&user};
  out.push_back(transfer::TUserSerializer::SerializeUtf8(users, platform::rtl::TGUID{9}));

  platform::rtl::TMemIniFile ini(u"");
  ini.WriteFloat(u"view", u"zoom", 1.5);
  ini.WriteInteger(u"view", u"width", 1234567);
  out.push_back(platform::rtl::StringToUtf8(ini.GetText()));
  return out;
}

}  // namespace

TEST(UserLocale, WireTextsAreTheSameUnderEveryLocale) {
  std::vector<std::string> plain;
  {
    TLocaleScope c("C");
    plain = WireTexts();
  }
  TLocaleScope german("de_DE.UTF-8");
  ASSERT_TRUE(german.Active()) << "de_DE.UTF-8 missing (Debian package locales-all)";
  EXPECT_EQ(WireTexts(), plain);
  EXPECT_NE(plain[4].find("zoom=1.5"), std::string::npos) << plain[4];
}
