#include "platform/sys/sys_version.h"

#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_files.h"

namespace platform::sys {

using namespace platform::rtl;

namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kMarkerSize = 16;
constexpr size_t kProductSize = 64;

struct TVersionResource {
  char Marker[kMarkerSize];
  uint8_t Signature[4];
  uint8_t FileVersionMS[4];
  uint8_t FileVersionLS[4];
  char ProductVersion[kProductSize];
};

constexpr uint32_t kMS = (uint32_t{VELMORA_VERSION_MAJOR} << 16) | uint32_t{VELMORA_VERSION_MINOR};
constexpr uint32_t kLS = (uint32_t{VELMORA_VERSION_PATCH} << 16) | uint32_t{VELMORA_VERSION_BUILD};
#define VELMORA_LE32(v) \
  { uint8_t((v)&0xFF), uint8_t(((v) >> 8) & 0xFF), uint8_t(((v) >> 16) & 0xFF), uint8_t(((v) >> 24) & 0xFF) }

// The resource of this program. It is also the pattern the reader looks for,
// so that the marker exists once in the binary and no copy of it in the
// reader's code can be taken for a resource.
[[gnu::used]] const TVersionResource kProgramVersion = {"VS_VERSION_INFO", VELMORA_LE32(kFixedSignature),
                                                        VELMORA_LE32(kMS), VELMORA_LE32(kLS), VELMORA_PRODUCT_VERSION};
#undef VELMORA_LE32
static_assert(sizeof(TVersionResource) == kMarkerSize + 12 + kProductSize);
static_assert(sizeof(VELMORA_PRODUCT_VERSION) <= kProductSize);

uint32_t Le32(const char* p) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

}  // namespace

bool GetFileVersionInfo(StringView fileName, TFixedFileInfo& fixed, String& productVersion) {
  // The running program's resource is the one linked in: its file, large
  // with debug information, need not be read at every start.
  if (!fileName.empty() && fileName == GetModuleFileName()) {
    fixed.FileVersionMS = Le32(reinterpret_cast<const char*>(kProgramVersion.FileVersionMS));
    fixed.FileVersionLS = Le32(reinterpret_cast<const char*>(kProgramVersion.FileVersionLS));
    const std::string_view product(kProgramVersion.ProductVersion, kProductSize);
    productVersion = Utf8ToString(product.substr(0, product.find('\0')));
    return true;
  }
  RawByteString bytes;
  try {
    bytes = ReadAllBytes(fileName);
  } catch (const Exception&) {
    return false;
  }
  const std::string_view data(bytes);
  const std::string_view marker(kProgramVersion.Marker, kMarkerSize);
  // A marker not followed by the fixed part's signature is some other text.
  for (size_t pos = data.find(marker); pos != std::string_view::npos; pos = data.find(marker, pos + 1)) {
    const size_t fixedAt = pos + kMarkerSize;
    if (data.size() - fixedAt < 12 || Le32(data.data() + fixedAt) != kFixedSignature) continue;
    fixed.FileVersionMS = Le32(data.data() + fixedAt + 4);
    fixed.FileVersionLS = Le32(data.data() + fixedAt + 8);
    const std::string_view rest = data.substr(fixedAt + 12, kProductSize);
    productVersion = Utf8ToString(rest.substr(0, rest.find('\0')));
    return true;
  }
  return false;
}

String GetModuleFileName() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(buffer)) return String();
  return Utf8ToString(std::string_view(buffer, static_cast<size_t>(n)));
}

int32_t Win32MajorVersion = 10;

}  // namespace platform::sys
