/*
 * Draws an SVG file into a pixmap and turns a pixmap into PNG bytes and a file. The glyph's
 * viewBox times Scale gives the pixel size, and the glyph is placed in a vector image of that same
 * size, so one image unit is one pixel. Failures that are checked here raise EArtworkError.
 */
#include "tools/artwork/picture_render.h"

#include <cmath>

#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_png.h"
#include "libs/g32/g32_vectorimages.h"
#include "tools/artwork/svg_glyph.h"

namespace artwork {

using platform::rtl::Str;
using platform::rtl::Utf8ToString;

std::unique_ptr<g32::TG32Pixmap> RenderPicture(const std::string& SvgFile, int Scale) {
  if (Scale < 1 || Scale > 8) throw EArtworkError(Str("picture scale out of range"));
  const TGlyph glyph = LoadSvgGlyph(SvgFile);
  // Rounded to whole pixels, halves up: a viewBox 16.5 wide at Scale 3 gives 49.5 and so 50. The
  // limits below apply to the rounded size.
  const int w = static_cast<int>(std::lround(glyph.ViewBox.Width() * Scale));
  const int h = static_cast<int>(std::lround(glyph.ViewBox.Height() * Scale));
  if (w < 1 || h < 1 || w > 8192 || h > 8192) throw EArtworkError(Str(SvgFile + ": picture size out of range"));
  g32::TVectorImage image(static_cast<float>(w), static_cast<float>(h));
  PlaceGlyph(image, glyph, {0, 0, float(w), float(h)});
  auto pm = std::make_unique<g32::TG32Pixmap>(w, h);
  // Blending in the stored values, as SVG renderers do: in the sRGB space
  // translucent gradient stops come back from the tables lighter than drawn.
  pm->SetColorSpace(g32::csLinear);
  pm->SetBlendMode(g32::bmOVER_ARGB);
  pm->ClearARGB(0);
  image.Render(pm->RC, 0, 0);
  return pm;
}

std::vector<uint8_t> EncodePng32(const g32::TG32Pixmap& Pixmap) {
  g32::TPNGWriter writer;
  g32::TG32DynMemoryStream out;
  // LoadARGB gets just the size and a pointer, so the rows must lie back to back; a stride other
  // than the width is refused.
  if (Pixmap.RC.RowStride != Pixmap.Width() || !writer.LoadARGB(Pixmap.Width(), Pixmap.Height(), Pixmap.RC.DataBits) ||
      !writer.WriteToStream(&out, nullptr))
    throw EArtworkError(Str("cannot encode the picture"));
  const auto* p = static_cast<const uint8_t*>(out.Memory());
  return std::vector<uint8_t>(p, p + out.Size());
}

void WriteFile(const std::string& FileName, const std::vector<uint8_t>& Bytes) {
  g32::TG32FileStream out(Utf8ToString(FileName), 'w');
  if (out.Handle() == platform::rtl::INVALID_HANDLE_VALUE ||
      out.Write(Bytes.data(), static_cast<int32_t>(Bytes.size())) != static_cast<int32_t>(Bytes.size()))
    throw EArtworkError(Str("cannot write " + FileName));
}

}  // namespace artwork
