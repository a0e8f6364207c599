// PNG reader: the input as it is, then with every chunk CRC repaired so that
// mutations reach the header, palette and image-data handling.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_png.h"

namespace {

// Larger images decode correctly but would slow the replay down.
constexpr uint64_t MaxFuzzPixels = 1 << 20;

void Decode(const uint8_t* Data, size_t Size) {
  g32::TG32BufferStream s(Data, static_cast<int32_t>(Size));
  g32::TPNGReader r;
  if (r.GetImageDimensions(&s) && uint64_t(r.Width()) * uint64_t(r.Height()) > MaxFuzzPixels) return;
  s.SetPosition(0);
  g32::TPNGChunkList chunks;
  if (!r.LoadFromStream(&s, Size % 2 ? &chunks : nullptr)) return;
  std::vector<uint32_t> argb(size_t(r.Width()) * r.Height());
  r.SaveToARGB8(argb.data(), 0);
  std::vector<uint16_t> grey(argb.size());
  r.SaveToG16(grey.data(), 0x8000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1 << 20)) return 0;
  Decode(Data, Size);
  std::vector<uint8_t> fixed(Data, Data + Size);
  for (size_t at = 8; at + 12 <= fixed.size();) {
    const uint32_t len =
        uint32_t(fixed[at]) << 24 | uint32_t(fixed[at + 1]) << 16 | uint32_t(fixed[at + 2]) << 8 | fixed[at + 3];
    if (len > fixed.size() - at - 12) break;
    const uint32_t crc = g32::UpdateCRC32(0, fixed.data() + at + 4, len + 4);
    for (int i = 0; i < 4; ++i) fixed[at + 8 + len + i] = uint8_t(crc >> (24 - 8 * i));
    at += 12 + len;
  }
  Decode(fixed.data(), fixed.size());
  return 0;
}
