/*
 * Parses a package's fixed header and its tagged attribute list, and answers whether the package
 * is valid. Both entry points reset the result, which starts out Invalid, and hand a stream to one
 * shared parser. Invalid is cleared only when the end tag is reached, so input that stops anywhere
 * earlier stays invalid. Broken input is raised as EInvalidPackage inside the parser and caught
 * there, so callers see it as a false return.
 */
#include "velmora/devices/package_info.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_files.h"

namespace velmora {

using namespace platform::rtl;

namespace {

VELMORA_DECLARE_EXCEPTION(EInvalidPackage, Exception)

String ZeroPadded(std::string_view field) {
  // A field filled to its last byte has no NUL: find gives npos and substr keeps the whole field.
  const size_t end = field.find('\0');
  return Utf8ToString(field.substr(0, end));
}

// Reads from a stream: a package can be large, and only its head is read.
class TReader {
 public:
  explicit TReader(std::istream& in) : FIn(in) {}
  std::string Take(size_t count) {
    std::string s(count, '\0');
    FIn.read(s.data(), static_cast<std::streamsize>(count));
    if (static_cast<size_t>(FIn.gcount()) != count) throw EInvalidPackage(u"Invalid package");
    return s;
  }
  void Skip(uint32_t count) {
    // A file stream may accept a seek past its end; the next Take then comes up short and throws.
    FIn.seekg(count, std::ios::cur);
    if (!FIn) throw EInvalidPackage(u"Invalid package");
  }
  template <class T>
  T Get() {
    T v;
    std::memcpy(&v, Take(sizeof(T)).data(), sizeof(T));
    return v;
  }

 private:
  std::istream& FIn;
};

bool ReadPackageStream(std::istream& in, TPackageInfo& AInfo) {
  bool failed = false;
  try {
    TReader r(in);
    if (r.Take(8) != std::string("PACKAGE\0", 8)) throw EInvalidPackage(u"Invalid package");
    const uint32_t headerSize = r.Get<uint32_t>();
    const String name = ZeroPadded(r.Take(64));
    const String version = ZeroPadded(r.Take(64));
    const int64_t stamp = r.Get<int64_t>();
    r.Take(16);
    // A header smaller than its fixed part would mean seeking backwards.
    if (headerSize < PackageFixedHeaderSize) throw EInvalidPackage(u"Invalid package");
    // The fields read so far take 8 + 4 + 64 + 64 + 8 + 16 = 164 bytes, so a header size of 200
    // skips 36 more to reach the first tag.
    r.Skip(headerSize - PackageFixedHeaderSize);
    AInfo.Name = name;
    AInfo.Version = version;
    AInfo.TimeStampUTC = stamp;
    for (;;) {
      const uint8_t tag = r.Get<uint8_t>();
      if (tag == 2) {
        AInfo.Invalid = false;
        break;
      }
      // Any other tag ends the reading without an exception: Invalid stays true, but the name and
      // version are kept.
      if (tag != 1) break;
      const uint8_t nameLen = r.Get<uint8_t>();
      const uint16_t valueLen = r.Get<uint16_t>();
      TAttribute a;
      a.Name = Utf8ToString(r.Take(nameLen));
      a.Value = Utf8ToString(r.Take(valueLen));
      if (a.Name.empty()) throw EInvalidPackage(u"Invalid attribute name");
      AInfo.Attributes.push_back(std::move(a));
    }
  } catch (const EInvalidPackage&) {
    failed = true;
    AInfo.Invalid = true;
  }
  if (failed) {
    // A name already taken from the header survives a failure among the attributes, and so do the
    // attributes read before it.
    if (AInfo.Name.empty()) AInfo.Name = ChangeFileExt(ExtractFileName(AInfo.FileName), u"");
    AInfo.Version.clear();
  }
  return !AInfo.Invalid;
}

}  // namespace

bool ReadPackageInfoFromBytes(std::string_view ABytes, StringView AFileName, TPackageInfo& AInfo) {
  AInfo = TPackageInfo{};
  AInfo.FileName = AFileName;
  std::istringstream in{std::string(ABytes)};
  return ReadPackageStream(in, AInfo);
}

bool ReadPackageInfo(StringView APath, TPackageInfo& AInfo) {
  AInfo = TPackageInfo{};
  AInfo.FileName = APath;
  if (!FileExists(APath)) return false;
  std::ifstream in(SysPath(APath), std::ios::binary);
  return ReadPackageStream(in, AInfo);
}

}  // namespace velmora
