// The header of a software package file for the units: magic, name,
// version, time stamp and a list of text attributes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/rtl/rtl_string.h"

namespace velmora {

using platform::rtl::String;
using platform::rtl::StringView;

struct TAttribute {
  String Name;
  String Value;
};
using TAttributeArray = std::vector<TAttribute>;

struct TPackageInfo {
  String FileName;
  String Name;
  bool Invalid = true;
  String Version;
  int64_t TimeStampUTC = 0;
  TAttributeArray Attributes;
};

// The fixed part of the header; a header size below it is invalid.
constexpr uint32_t PackageFixedHeaderSize = 164;

// True for a valid package. An unreadable one keeps Invalid, takes its name
// from the file name and has no version.
bool ReadPackageInfo(StringView APath, TPackageInfo& AInfo);
// The same on the file's bytes.
bool ReadPackageInfoFromBytes(std::string_view ABytes, StringView AFileName, TPackageInfo& AInfo);

}  // namespace velmora
