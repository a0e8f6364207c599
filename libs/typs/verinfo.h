// Version numbers: the program's version resource and dotted version texts.
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_string.h"

namespace typs {

using platform::rtl::String;
using platform::rtl::StringView;

struct TVersionQuad {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;
  friend bool operator==(const TVersionQuad&, const TVersionQuad&) = default;
};

// Used through its class operations only.
class verinfo {
 public:
  verinfo() = delete;

  // The file version and product version text of a program's version
  // resource; false when the file has none (the out values are then unset).
  static bool ReadVersionInfo(StringView AExecutable, TVersionQuad& version, String& productVersion);
  // "a.b.c.d" with blanks and controls around it: a, b and c at most 255,
  // d at most 65535. False (AVerNumber unchanged) for any other text.
  static bool ParseVersionString(StringView AVerString, TVersionQuad& AVerNumber);
  static String VersionNumberToString(const TVersionQuad& AVer);  // "%d.%d.%d.%d"
  // Major * 100 + Minor, then the release as letters (1 "a", 26 "z",
  // 27 "aa", 52 "az", 53 "ba"), none for release 0: 4.9.2.x gives "409b".
  static String MapVersionNumber(const TVersionQuad& AVer);
  // MapVersionNumber of a text ParseVersionString accepts; any other text unchanged.
  static String MapVersionString(StringView AVerString);
  // The leading three numbers "a.b.c" of a text such as 4.8.1-rc2 or
  // 4.8.1.77; the text unchanged when it does not start with them.
  static String CleanVersionNumber(StringView AVersion);
  // Whether AVersion is at least AMinimumVersion, comparing the cleaned texts
  // number by number; a missing number counts as 0 (5.0 is at least 4.6.0,
  // 4.8 equals 4.8.0) and a part that is not a number counts as 0.
  static bool IsSupportedVersion(StringView AVersion, StringView AMinimumVersion);
  // At least the minimum and below the maximum (exclusive).
  static bool IsSupportedVersion(StringView AVersion, StringView AMinimumVersion, StringView AMaximumVersion);
};

// The program's name and version, set by InitAppVersion.
extern String AppName;           // "velmora"
extern String AppVersionString;  // the product version, "0.0.0" without a version resource
extern TVersionQuad AppVersion;

// Reads the running program's version resource.
void InitAppVersion();
// The same from the given program file.
void InitAppVersion(StringView executable);

}  // namespace typs
