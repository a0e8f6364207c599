/*
 * Checks how version texts are compared, parsed, mapped and cleaned, and how a version is read out
 * of a program file. The file tests build the bytes of a version resource by hand and write them
 * to a temporary folder. InitAppVersion puts its result into the globals AppVersion and
 * AppVersionString, so each call replaces what the one before left there. The last test reads the
 * running test program and needs the build to have written a resource into it.
 */
#include "libs/typs/verinfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/rtl/rtl_files.h"
#include "platform/sys/sys_version.h"

using namespace platform::rtl;
using namespace typs;

TEST(VerInfo, IsSupportedVersion) {
  // Numbers compare by value, so 4.10.0 is above 4.8.0, and a missing one counts as 0, so 4.8
  // meets 4.8.0. A suffix does not count, which lets 4.6.0-beta meet 4.6.0. An empty minimum is
  // met by 4.8.0, but an empty version does not meet 4.6.0.
  const struct {
    const char16_t* version;
    const char16_t* minimum;
    bool expected;
  } cases[] = {
      {u"4.8.0", u"4.8.0", true},      {u"4.7.9", u"4.8.0", false},   {u"4.10.0", u"4.8.0", true},
      {u"5.0", u"4.6.0", true},        {u"4.8", u"4.8.0", true},      {u"4.7", u"4.8.0", false},
      {u"4.6.0-beta", u"4.6.0", true}, {u"4.6.0.99", u"4.6.0", true}, {u"", u"4.6.0", false},
      {u"garbage", u"4.6.0", false},   {u"4.8.0", u"", true},         {u"4.x.0", u"4.0.1", false},
      {u"10", u"9.9.9", true},         {u"4.8.0", u"4.8.0.1", true},  // a fourth number is cleaned off
  };
  for (const auto& c : cases)
    EXPECT_EQ(verinfo::IsSupportedVersion(c.version, c.minimum), c.expected)
        << StringToUtf8(c.version) << " >= " << StringToUtf8(c.minimum);

  // The third argument is an upper bound that is itself excluded. 4.7.0-rc1 is refused as well,
  // since without its suffix it is 4.7.0.
  EXPECT_FALSE(verinfo::IsSupportedVersion(u"4.7.0", u"4.6.0", u"4.7.0"));
  EXPECT_TRUE(verinfo::IsSupportedVersion(u"4.6.5", u"4.6.0", u"4.7.0"));
  EXPECT_TRUE(verinfo::IsSupportedVersion(u"4.6.0", u"4.6.0", u"4.7.0"));
  EXPECT_FALSE(verinfo::IsSupportedVersion(u"4.7.0-rc1", u"4.6.0", u"4.7.0"));
  EXPECT_FALSE(verinfo::IsSupportedVersion(u"4.5.9", u"4.6.0", u"4.7.0"));
}

TEST(VerInfo, ParseAndFormatVersionStrings) {
  // A value that no case parses to, so the table can show that a failed parse leaves the caller's
  // quad alone.
  const TVersionQuad untouched{7, 7, 7, 7};
  // Exactly four numbers are needed, the first three up to 255 and the last up to 65535. Blanks
  // around the text are dropped, blanks inside it are refused, and a number too long for 64 bits
  // fails instead of wrapping.
  const struct {
    const char16_t* text;
    bool ok;
    TVersionQuad expected;
  } cases[] = {
      {u"  4.9.0.123\t", true, {4, 9, 0, 123}},
      {u"255.255.255.65535", true, {255, 255, 255, 65535}},
      {u"4.9.0", false, untouched},
      {u"4.256.0.1", false, untouched},
      {u"4.9.0.65536", false, untouched},
      {u"4.9.0.1.2", false, untouched},
      {u"4..0.1", false, untouched},
      {u"4.9.0.", false, untouched},
      {u"4.9 .0.1", false, untouched},
      {u"4.9.0.-1", false, untouched},
      {u"99999999999999999999.0.0.1", false, untouched},
      {u"", false, untouched},
  };
  for (const auto& c : cases) {
    TVersionQuad quad = untouched;
    EXPECT_EQ(verinfo::ParseVersionString(c.text, quad), c.ok) << StringToUtf8(c.text);
    EXPECT_EQ(quad, c.expected) << StringToUtf8(c.text);
  }
  EXPECT_EQ(verinfo::VersionNumberToString({4, 9, 0, 123}), u"4.9.0.123");
}

TEST(VerInfo, MapAndCleanVersionNumbers) {
  // The letters count like spreadsheet columns: release 0 has none, 26 is "z", 27 starts again
  // with "aa", and 53 is "ba". The fourth number does not show.
  const struct {
    uint16_t release;
    const char16_t* expected;
  } maps[] = {{0, u"409"}, {1, u"409a"}, {2, u"409b"}, {26, u"409z"}, {27, u"409aa"}, {52, u"409az"}, {53, u"409ba"}};
  for (const auto& m : maps) EXPECT_EQ(verinfo::MapVersionNumber({4, 9, m.release, 5}), m.expected) << m.release;
  // The minor number takes two digits, so 12.3 becomes 1203.
  EXPECT_EQ(verinfo::MapVersionNumber({12, 3, 0, 0}), u"1203");
  EXPECT_EQ(verinfo::MapVersionString(u"4.9.2.7"), u"409b");
  // A text that is not four numbers cannot be mapped and comes back unchanged.
  EXPECT_EQ(verinfo::MapVersionString(u"4.9.2"), u"4.9.2");

  // What follows the third number is cut off. A text that does not begin with three numbers, such
  // as "4.8" or "v4.8.1", is returned as it stands.
  const struct {
    const char16_t* text;
    const char16_t* expected;
  } cleans[] = {{u"4.8.1-rc2", u"4.8.1"},
                {u"4.8.1.77", u"4.8.1"},
                {u"4.8.10", u"4.8.10"},
                {u"4.8", u"4.8"},
                {u"v4.8.1", u"v4.8.1"},
                {u"4.8.x", u"4.8.x"},
                {u"", u""},
                {u"1.2.3 beta", u"1.2.3"}};
  for (const auto& c : cleans) EXPECT_EQ(verinfo::CleanVersionNumber(c.text), c.expected) << StringToUtf8(c.text);
}

namespace {

// A file holding a version resource as the build writes one, amid other bytes.
std::string ResourceBytes(uint32_t ms, uint32_t ls, std::string_view product, uint32_t signature = 0xFEEF04BD) {
  // The literal is split because "E" would be read as a further hex digit of "\x7F". The length 20
  // counts 1 + 19 characters and leaves out the closing zero.
  std::string bytes(
      "\x7F"
      "ELF and other bytes",
      20);
  bytes += std::string("VS_VERSION_INFO") + '\0';
  for (const uint32_t v : {signature, ms, ls})
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((v >> shift) & 0xFF);
  std::string field(64, '\0');
  // As many zeros are replaced as the product has characters, so the field stays 64 bytes long
  // while the product fits into it.
  field.replace(0, product.size(), product);
  return bytes + field + "more bytes";
}

class VersionResource : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process identifier keeps apart two runs of the test program at the same time.
    FDir = std::filesystem::temp_directory_path() / ("typs-verinfo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(FDir);
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  String Program(const char* name, std::string_view bytes) const {
    const String path = Utf8ToString((FDir / name).string());
    WriteAllBytesAtomic(path, bytes);
    return path;
  }
  std::filesystem::path FDir;
};

}  // namespace

TEST_F(VersionResource, ReadsTheResourceOfAFile) {
  TVersionQuad quad;
  String product;
  ASSERT_TRUE(verinfo::ReadVersionInfo(Program("a", ResourceBytes(0x00040009, 0x00020011, "4.9.2")), quad, product));
  // The low word 0x00020011 splits into release 2 and build 0x11, which is 17.
  EXPECT_EQ(quad, (TVersionQuad{4, 9, 2, 17}));
  EXPECT_EQ(product, u"4.9.2");

  InitAppVersion(Program("b", ResourceBytes(0x00040009, 0x00000000, "4.9.0")));
  EXPECT_EQ(AppVersionString, u"4.9.0");
  EXPECT_EQ(AppVersion, (TVersionQuad{4, 9, 0, 0}));
  EXPECT_EQ(AppName, u"velmora");

  InitAppVersion(Program("c", ResourceBytes(0x00040009, 0x00030007, "")));
  // With an empty product text the version is put together from the numbers: 0x00030007 gives
  // release 3 and build 7.
  EXPECT_EQ(AppVersionString, u"4.9.3+build.7");

  // A marker without the fixed part, no marker at all, and no file.
  for (const String& file : {Program("d", ResourceBytes(0x00040009, 0, "4.9.0", 0x12345678)),
                             Program("e", "no resource here"), Utf8ToString((FDir / "missing").string())}) {
    EXPECT_FALSE(verinfo::ReadVersionInfo(file, quad, product)) << StringToUtf8(file);
    // A file without a usable resource does not throw here. It sets the version to zeros, so the
    // values of the program read before do not linger.
    InitAppVersion(file);
    EXPECT_EQ(AppVersionString, u"0.0.0");
    EXPECT_EQ(AppVersion, TVersionQuad{});
  }
}

TEST(VerInfoProgram, TheBuildWritesTheProjectVersion) {
  InitAppVersion();
  // The empty u"" joins with the macro's literal and makes the whole a char16_t text, so the macro
  // must expand to a string literal.
  EXPECT_EQ(AppVersionString, u"" VELMORA_PROJECT_VERSION);
  TVersionQuad parsed;
  // ParseVersionString takes nothing but four numbers, so ".0" completes the project version; the
  // build number in the resource must then be 0.
  ASSERT_TRUE(verinfo::ParseVersionString(AppVersionString + u".0", parsed));
  EXPECT_EQ(AppVersion, parsed);
  EXPECT_EQ(ExtractFileName(platform::sys::GetModuleFileName()), u"typs_tests");
}
