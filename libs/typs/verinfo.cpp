/*
 * Reads, parses, formats and compares version numbers, and holds the application's name and
 * version in three globals. InitAppVersion fills those globals from the executable's version
 * resource, so it has to run before they are read. Comparison works on text: both sides are cut to
 * their first three numbers where possible, then compared part by part as integers.
 */
#include "libs/typs/verinfo.h"

#include <algorithm>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_format.h"
#include "platform/sys/sys_version.h"

namespace typs {

using namespace platform::rtl;

String AppName;
String AppVersionString;
TVersionQuad AppVersion;

namespace {

bool VersionIsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Bijective base 26: 1 "a" ... 26 "z", 27 "aa" ... 52 "az", 53 "ba".
String ReleaseLetters(uint32_t release) {
  String letters;
  while (release > 0) {
    // Digits run from 1 to 26, so one is taken off before each division: 28 becomes 27, giving "b"
    // and a rest of 1, which gives "a", hence "ab". Release 0 gives no letters.
    --release;
    letters.insert(letters.begin(), static_cast<char16_t>(u'a' + release % 26));
    release /= 26;
  }
  return letters;
}

int64_t PartValue(StringView part) {
  int64_t value;
  return TryStrToInt64(part, value) ? value : 0;
}

}  // namespace

bool verinfo::ReadVersionInfo(StringView AExecutable, TVersionQuad& version, String& productVersion) {
  platform::sys::TFixedFileInfo fixed;
  String product;
  if (!platform::sys::GetFileVersionInfo(AExecutable, fixed, product)) return false;
  // Each 32-bit half packs two numbers, the high word first: 0x00020005 is major 2, minor 5.
  version.Major = static_cast<uint16_t>(fixed.FileVersionMS >> 16);
  version.Minor = static_cast<uint16_t>(fixed.FileVersionMS & 0xFFFF);
  version.Release = static_cast<uint16_t>(fixed.FileVersionLS >> 16);
  version.Build = static_cast<uint16_t>(fixed.FileVersionLS & 0xFFFF);
  productVersion = product;
  return true;
}

bool verinfo::ParseVersionString(StringView AVerString, TVersionQuad& AVerNumber) {
  const String text = Trim(AVerString);
  uint16_t parts[4] = {};
  int dots = 0;
  int64_t number = -1;  // -1: no digit since the last dot
  for (const char16_t c : text) {
    if (VersionIsDigit(c)) {
      // The cap stops long digit runs from overflowing, yet stays above both limits (255 and
      // 65535), so such a part is still rejected.
      number = std::min<int64_t>((number < 0 ? 0 : number) * 10 + (c - u'0'), 100000);
    } else if (c == u'.') {
      // A negative number means an empty part, as in "1..2", and a fourth dot would write past the
      // array.
      if (number < 0 || number > 255 || dots == 3) return false;
      parts[dots++] = static_cast<uint16_t>(number);
      number = -1;
    } else {
      return false;
    }
  }
  if (dots != 3 || number < 0 || number > 65535) return false;
  parts[3] = static_cast<uint16_t>(number);
  // Assigned only once the whole text has passed, so a failed parse leaves the caller's value
  // untouched.
  AVerNumber = {parts[0], parts[1], parts[2], parts[3]};
  return true;
}

String verinfo::VersionNumberToString(const TVersionQuad& AVer) {
  return Format(u"%d.%d.%d.%d", {AVer.Major, AVer.Minor, AVer.Release, AVer.Build});
}

String verinfo::MapVersionNumber(const TVersionQuad& AVer) {
  // 7.3.2 gives "703b"; the build number plays no part.
  return IntToStr(int64_t{AVer.Major} * 100 + AVer.Minor) + ReleaseLetters(AVer.Release);
}

String verinfo::MapVersionString(StringView AVerString) {
  TVersionQuad quad;
  return ParseVersionString(AVerString, quad) ? MapVersionNumber(quad) : String(AVerString);
}

String verinfo::CleanVersionNumber(StringView AVersion) {
  // Three dot-separated runs of ASCII digits at the start, each taken whole.
  size_t pos = 0;
  for (int number = 0; number < 3; ++number) {
    if (number > 0) {
      if (pos >= AVersion.size() || AVersion[pos] != u'.') return String(AVersion);
      ++pos;
    }
    const size_t start = pos;
    while (pos < AVersion.size() && VersionIsDigit(AVersion[pos])) ++pos;
    // "10.4.27-rc.1" is cut to "10.4.27", while "10.4" or "10.4." comes back whole.
    if (pos == start) return String(AVersion);
  }
  return String(AVersion.substr(0, pos));
}

bool verinfo::IsSupportedVersion(StringView AVersion, StringView AMinimumVersion) {
  const auto version = SplitString(CleanVersionNumber(AVersion), u'.');
  const auto minimum = SplitString(CleanVersionNumber(AMinimumVersion), u'.');
  // Parts are compared as numbers, so 1.10.0 is later than 1.9.5; a missing part counts as 0,
  // which makes "2" equal to "2.0.0".
  for (size_t i = 0; i < std::max(version.size(), minimum.size()); ++i) {
    const int64_t v = i < version.size() ? PartValue(version[i]) : 0;
    const int64_t m = i < minimum.size() ? PartValue(minimum[i]) : 0;
    if (v != m) return v > m;
  }
  return true;
}

bool verinfo::IsSupportedVersion(StringView AVersion, StringView AMinimumVersion, StringView AMaximumVersion) {
  if (!IsSupportedVersion(AVersion, AMinimumVersion)) return false;
  if (AVersion == AMaximumVersion) return false;
  // The maximum is exclusive: with 2.0.0 as the limit, 1.9.9 passes, but "2.0.0-beta" is cut to
  // 2.0.0 and fails.
  return !IsSupportedVersion(AVersion, AMaximumVersion);
}

void InitAppVersion() { InitAppVersion(platform::sys::GetModuleFileName()); }

void InitAppVersion(StringView executable) {
  AppName = u"velmora";
  TVersionQuad quad;
  String product;
  if (verinfo::ReadVersionInfo(executable, quad, product)) {
    AppVersion = quad;
    // The product version text is preferred; when it is empty, the numbers give a form like
    // "1.2.3+build.4".
    AppVersionString =
        !product.empty() ? product : Format(u"%d.%d.%d+build.%d", {quad.Major, quad.Minor, quad.Release, quad.Build});
  } else {
    AppVersion = TVersionQuad{};
    AppVersionString = u"0.0.0";
  }
}

}  // namespace typs
