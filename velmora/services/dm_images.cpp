/*
 * Holds a part image with its hot spots in memory and converts pictures to and from the text forms
 * they are kept in. A thumbnail goes from pixmap to size bytes and RGB rows, then through zlib and
 * Base64, and the decoder undoes those steps in reverse. A full picture is encoded as JPEG or PNG,
 * then as Base64 with a checksum of the encoded bytes. The hot spot methods search linearly and
 * act on the first match, so list order decides between duplicates.
 */
#include "velmora/services/dm_images.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

#include "libs/g32/g32_base.h"
#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_streaming.h"
#include "platform/rtl/rtl_base64.h"

namespace velmora {

using namespace platform::rtl;
using g32::TG32Pixmap;

// Width and height are stored as given and not compared with the pixmap, which may be null.
TImage::TImage(int32_t id, int32_t partId, int32_t width, int32_t height, int32_t position, THotSpots hotSpots,
               std::unique_ptr<TG32Pixmap> pixmap, String meta)
    : FId(id),
      FPartId(partId),
      FWidth(width),
      FHeight(height),
      FPosition(position),
      FHotSpots(std::move(hotSpots)),
      FPixmap(std::move(pixmap)),
      Fmeta(std::move(meta)) {}

TImage::~TImage() {
  FPixmap.reset();
  FHotSpots.clear();
}

void TImage::AddHotSpot(const THotSpot& hotSpot) { FHotSpots.push_back(hotSpot); }

// One match is erased per entry, so a hot spot stored twice needs two entries to disappear. The
// argument must not be the image's own list, because erasing would invalidate the loop over it.
void TImage::DeleteHotSpots(const THotSpots& hotSpots) {
  for (const THotSpot& h : hotSpots) {
    const auto it =
        std::find_if(FHotSpots.begin(), FHotSpots.end(), [&](const THotSpot& o) { return SameHotSpot(o, h); });
    if (it != FHotSpots.end()) FHotSpots.erase(it);
  }
}

bool TImage::FindHotSpot(const THotSpot& hotSpotToFind, THotSpot& hotSpot) const {
  for (const THotSpot& h : FHotSpots)
    if (SameHotSpot(h, hotSpotToFind)) {
      hotSpot = h;  // a copy with its own target array
      return true;
    }
  return false;
}

bool TImage::FindHotSpot(const TLocation& location, THotSpot& hotSpot) const {
  return FindHotSpot(location.Id, location.Kind, hotSpot);
}

// Id and kind must both match; the image id is not compared. When nothing matches, the answer is
// false and the output keeps its old value.
bool TImage::FindHotSpot(int32_t locationId, TLocationType locationType, THotSpot& hotSpot) const {
  for (const THotSpot& h : FHotSpots)
    if (h.Location.Id == locationId && h.Location.Kind == locationType) {
      hotSpot = h;
      return true;
    }
  return false;
}

void TImage::UpdateHotSpot(const THotSpot& hotSpot) {
  for (THotSpot& h : FHotSpots)
    if (SameHotSpot(h, hotSpot)) {
      h.LabelPos = hotSpot.LabelPos;
      h.TargetsPos = hotSpot.TargetsPos;
      return;
    }
}

std::unique_ptr<TG32Pixmap> TImage::Optimize(TG32Pixmap* image) {
  THotSpots none;
  return Optimize(image, none);
}

std::unique_ptr<TG32Pixmap> TImage::Optimize(TG32Pixmap* image, THotSpots& hotSpots) {
  VELMORA_ASSERT(image != nullptr, "TImage: Optimize AImage is not assigned");
  const float a = static_cast<float>(image->Width()) / 1400.0f;
  const float b = static_cast<float>(image->Height()) / 1000.0f;
  // The larger ratio wins so that both sides fit: 2800 x 1500 gives 2.0 and 1.5, hence f = 2 and a
  // result of 1400 x 750. At f = 1 or below the method leaves before touching the source or the
  // hot spots.
  const float f = a >= b ? a : b;
  if (!(f > 1.0f)) return nullptr;
  // In the default rounding mode nearbyint takes halves to the even number: with f = 2, a label at
  // (700, 301) moves to (350, 150).
  const auto scale = [f](double v) { return static_cast<int32_t>(std::nearbyint(v / f)); };
  const int32_t w = scale(image->Width()), h = scale(image->Height());
  const TRect whole{0, 0, image->Width(), image->Height()};
  // Flattening comes before the shrink, so the result is averaged from pixels already blended with
  // white.
  g32::RenderContextFlatten(image->RC, whole, 0xFFFFFFFF);
  auto result = std::make_unique<TG32Pixmap>(w, h);
  g32::G32StretchBlt(result->RC, TRect{0, 0, w, h}, image->RC, g32::sfLinearShrink, whole);
  for (THotSpot& hs : hotSpots) {
    hs.LabelPos = {static_cast<int16_t>(scale(hs.LabelPos.X)), static_cast<int16_t>(scale(hs.LabelPos.Y))};
    for (TVectorW& t : hs.TargetsPos) t = {static_cast<int16_t>(scale(t.X)), static_cast<int16_t>(scale(t.Y))};
  }
  return result;
}

TImageWithThumbnail::TImageWithThumbnail(int32_t id, int32_t partId, int32_t width, int32_t height, int32_t position,
                                         THotSpots hotSpots, std::unique_ptr<TG32Pixmap> pixmap,
                                         std::unique_ptr<TG32Pixmap> thumbnail, String meta)
    : TImage(id, partId, width, height, position, std::move(hotSpots), std::move(pixmap), std::move(meta)),
      FThumbnail(std::move(thumbnail)) {}

TImageWithThumbnail::~TImageWithThumbnail() { FThumbnail.reset(); }

RawByteString ZCompress(std::string_view bytes) {
  // compressBound gives the worst-case size, so the buffer cannot be too small; compress2 then
  // sets size to the length really written.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  RawByteString out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), 9) != Z_OK)
    throw EOutOfMemory(u"Compression failed");
  out.resize(size);
  return out;
}

RawByteString ZDecompress(std::string_view bytes, size_t maxSize) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw EZDecompressionError(u"Decompression failed");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  RawByteString out;
  char buffer[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - zs.avail_out);
    // Checked after each chunk of at most 16384 bytes, so the output exceeds the limit by no more
    // than one chunk. Output of exactly maxSize bytes carries on to the normal end.
    if (maxSize > 0 && out.size() > maxSize) {
      inflateEnd(&zs);
      return out;
    }
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  // Empty or truncated input ends the loop with Z_BUF_ERROR and corrupt input with another code;
  // both raise here. Bytes after the end of the stream are ignored.
  if (rc != Z_STREAM_END) throw EZDecompressionError(u"Data is not a complete zlib stream");
  return out;
}

int32_t SignedCrc32(std::string_view bytes) {
  // The bits stay the same and only the sign reading changes: the text "123456789" has CRC
  // 0xCBF43926, returned as -873187034.
  const auto crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  return static_cast<int32_t>(crc);
}

RawByteString MakeThumbnail(const TG32Pixmap& pixmap, int32_t W, int32_t H) {
  VELMORA_ASSERT(W > 0, "MakeThumbnail W is zero or less");
  VELMORA_ASSERT(H > 0, "MakeThumbnail H is zero or less");
  const int32_t pw = pixmap.Width(), ph = pixmap.Height();
  std::unique_ptr<TG32Pixmap> work;
  if (pw < W && ph < H) {
    work = pixmap.Clone();
  } else {
    // At least 1, so a very flat picture keeps a row: 3000 x 10 into 100 x 100 computes a height
    // of 0.33, which becomes 1.
    const auto round = [](double v) { return std::max<int32_t>(1, static_cast<int32_t>(std::nearbyint(v))); };
    int32_t dW = W;
    int32_t dH = round(static_cast<double>(W) * ph / pw);
    // Width is tried first. For 1000 x 1400 into 160 x 120 the height would be 224, so it becomes
    // 120 and the width 86.
    if (dH > H) {
      dH = H;
      dW = round(static_cast<double>(H) * pw / ph);
    }
    VELMORA_ASSERT(dW <= W, "MakeThumbnail dW is greater than W");
    work = std::make_unique<TG32Pixmap>(dW, dH);
    work->SetColorSpace(g32::csLinear);
    work->ClearARGB(0xFFFFFFFF);
    g32::G32StretchBlt(work->RC, TRect{0, 0, dW, dH}, pixmap.RC, g32::sfLinearShrink, TRect{0, 0, pw, ph});
    // The source is const, so the copy is flattened instead; the packing below drops alpha.
    g32::RenderContextFlatten(work->RC, TRect{0, 0, dW, dH}, 0xFFFFFFFF);
  }
  const int32_t w = work ? work->Width() : 0, h = work ? work->Height() : 0;
  RawByteString packed;
  packed.reserve(2 + 3 * w * h);
  // Each side is stored in a single byte, so W and H must keep the result within 255.
  packed.push_back(static_cast<char>(w));
  packed.push_back(static_cast<char>(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const g32::TARGBColor c = *work->PixelPtr(x, y);
      packed.push_back(static_cast<char>((c >> 16) & 0xFF));
      packed.push_back(static_cast<char>((c >> 8) & 0xFF));
      packed.push_back(static_cast<char>(c & 0xFF));
    }
  return EncodeBase64(ZCompress(packed));
}

std::unique_ptr<TG32Pixmap> DecodePackedThumbnail(std::string_view text) {
  // The largest valid thumbnail: 255 x 255 pixels of three bytes after the
  // two size bytes. Anything that inflates further is no thumbnail, and is
  // not inflated to the end.
  constexpr size_t kMaxPacked = 2 + 3 * 255 * 255;
  RawByteString bytes;
  // A thumbnail is only ever a picture to show: text that is no Base64 or
  // no zlib stream is as good as no thumbnail.
  try {
    bytes = ZDecompress(DecodeBase64(text), kMaxPacked);
  } catch (const EBase64Error&) {
    return nullptr;
  } catch (const EZDecompressionError&) {
    return nullptr;
  }
  // Output over the limit was cut short by ZDecompress and is rejected here.
  if (bytes.size() < 2 || bytes.size() > kMaxPacked) return nullptr;
  const auto w = static_cast<uint8_t>(bytes[0]), h = static_cast<uint8_t>(bytes[1]);
  // The length must match exactly: a 2 x 1 thumbnail has 8 bytes. This also keeps the pixel loop
  // within the buffer.
  if (w == 0 || h == 0 || bytes.size() != 3u * w * h + 2) return nullptr;
  auto pixmap = std::make_unique<TG32Pixmap>(w, h);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 2;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x, p += 3) *pixmap->PixelPtr(x, y) = 0xFF000000u + (p[0] << 16) + (p[1] << 8) + p[2];
  return pixmap;
}

TImageData EncodeImageData(const TG32Pixmap& pixmap, int32_t jpegQuality) {
  g32::TG32DynMemoryStream stream;
  if (jpegQuality > 0)
    g32::SavePixmapAsJPEG(&stream, &pixmap, jpegQuality);
  else
    g32::SavePixmapAsPNG(&stream, &pixmap);
  // The view points into the stream's memory, so the stream must outlive its use.
  const std::string_view bytes(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  return {EncodeBase64(bytes), SignedCrc32(bytes)};
}

std::unique_ptr<TG32Pixmap> DecodeImageData(std::string_view text, int32_t checksum) {
  RawByteString bytes;
  try {
    bytes = DecodeBase64(text);
  } catch (const EBase64Error& e) {
    // Rethrown as the type that stands for broken text, so callers need not know about
    // EBase64Error.
    throw EZDecompressionError(e.Message());
  }
  // Compared before any codec sees the bytes, so a mismatch gives null rather than a codec error.
  if (SignedCrc32(bytes) != checksum) return nullptr;
  g32::TG32BufferStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  return g32::LoadPixmapFromStream(&stream);
}

}  // namespace velmora
