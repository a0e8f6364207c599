/*
 * Draws a glyph as a cursor picture and packs a square pixmap into the bytes of a .cur file.
 * RenderCursor yields a pixmap that EncodeCursor can take, but the caller supplies the hot spot,
 * which must fall on an opaque pixel.
 */
#include "tools/artwork/cursor_writer.h"

#include "libs/g32/g32_vectorimages.h"
#include "tools/artwork/svg_glyph.h"

namespace artwork {

using platform::rtl::Str;

std::unique_ptr<g32::TG32Pixmap> RenderCursor(const std::string& SvgFile, int Size) {
  TPaintOptions paint;
  paint.CurrentColor = 0xFF000000;
  paint.ForceFill = 0xFFFFFFFF;
  const TGlyph glyph = LoadSvgGlyph(SvgFile, paint);
  TGlyph layered = glyph;
  layered.Shapes.clear();
  // Two filled and stroked shapes A and B come out as fill A, fill B, stroke A, stroke B. Each
  // pass works on a copy of the shape, so clearing one paint does not lose it for the other pass.
  for (int pass = 0; pass < 2; ++pass)
    for (g32::TVectorShape s : glyph.Shapes) {
      if (pass == 0) {
        s.Stroke = 0;
        s.StrokeWidth = 0;
        if (s.Fill == 0) continue;
      } else {
        s.Fill = 0;
        if (s.Stroke == 0) continue;
      }
      layered.Shapes.push_back(std::move(s));
    }
  const float size = static_cast<float>(Size);
  g32::TVectorImage image(size, size);
  PlaceGlyph(image, layered, {0, 0, size, size});
  auto pm = std::make_unique<g32::TG32Pixmap>(Size, Size);
  pm->SetColorSpace(g32::csSRGB);
  pm->SetBlendMode(g32::bmOVER_ARGB);
  pm->ClearARGB(0);
  image.Render(pm->RC, 0, 0);
  return pm;
}

namespace {

// The file format is little-endian, so the low byte goes first whatever the machine.
void Put16(std::vector<uint8_t>& B, uint32_t V) {
  B.push_back(static_cast<uint8_t>(V));
  B.push_back(static_cast<uint8_t>(V >> 8));
}

void Put32(std::vector<uint8_t>& B, uint32_t V) {
  Put16(B, V & 0xFFFF);
  Put16(B, V >> 16);
}

}  // namespace

std::vector<uint8_t> EncodeCursor(const g32::TG32Pixmap& Pixmap, int HotX, int HotY) {
  const int n = Pixmap.Width();
  if (n < 1 || n > 256 || Pixmap.Height() != n) throw EArtworkError(Str("a cursor is square, 1 to 256 pixels"));
  // The bounds are tested first, so that the pixel is read only at a position inside the picture.
  if (HotX < 0 || HotY < 0 || HotX >= n || HotY >= n || (*Pixmap.PixelPtr(HotX, HotY) >> 24) != 255)
    throw EArtworkError(Str("the cursor's hot spot must lie on an opaque pixel"));
  // A mask row has one bit per pixel, padded to four bytes: 32 pixels take 4 bytes, 33 take 8.
  const uint32_t maskStride = ((static_cast<uint32_t>(n) + 31) / 32) * 4;
  // For n = 32 this is 40 + 4096 + 128 = 4264 bytes.
  const uint32_t imageSize = 40 + static_cast<uint32_t>(n * n) * 4 + maskStride * static_cast<uint32_t>(n);
  std::vector<uint8_t> b;
  // Directory: one cursor image.
  Put16(b, 0);
  Put16(b, 2);
  Put16(b, 1);
  // The size field is one byte, and 256 is written as 0.
  b.push_back(static_cast<uint8_t>(n == 256 ? 0 : n));
  b.push_back(static_cast<uint8_t>(n == 256 ? 0 : n));
  b.push_back(0);
  b.push_back(0);
  Put16(b, static_cast<uint32_t>(HotX));
  Put16(b, static_cast<uint32_t>(HotY));
  Put32(b, imageSize);
  // The image begins after the 6-byte directory header and its single 16-byte entry.
  Put32(b, 22);
  // Bitmap header: the height counts the colour rows and the mask rows.
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(n));
  Put32(b, static_cast<uint32_t>(2 * n));
  Put16(b, 1);
  Put16(b, 32);
  Put32(b, 0);
  Put32(b, imageSize - 40);
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  // Rows bottom-up: BGRA, then the mask (1 = transparent).
  for (int y = n - 1; y >= 0; --y)
    for (int x = 0; x < n; ++x) Put32(b, *Pixmap.PixelPtr(x, y));
  for (int y = n - 1; y >= 0; --y) {
    // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Padding bits stay 0.
    std::vector<uint8_t> row(maskStride, 0);
    for (int x = 0; x < n; ++x)
      if ((*Pixmap.PixelPtr(x, y) >> 24) < 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

}  // namespace artwork
