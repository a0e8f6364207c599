// Private helpers of the drawing code: a DC opened for drawing with its
// pixels and clip, colour conversion by target, brushes, raster operations,
// and the text engine's interface (implemented with Qt in win_qt_text.cpp).
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/win/win_gdi.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_user.h"

namespace platform::win::detail {

// 0x00BBGGRR to 0x00RRGGBB and back.
constexpr uint32_t RgbOf(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
constexpr COLORREF RefOf(uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }

// A DC ready for drawing: its pixels, their size and the clip in pixel coordinates.
struct Target {
  DCObject* dc = nullptr;
  uint32_t* px = nullptr;
  int w = 0, h = 0;
  Region clip;
  explicit operator bool() const { return px != nullptr; }
  // A logical point in pixel coordinates.
  POINT Dev(int x, int y) const {
    return {x - dc->st.org.x + dc->st.vpOrg.x + dc->st.devOrigin.x,
            y - dc->st.org.y + dc->st.vpOrg.y + dc->st.devOrigin.y};
  }
  RECT DevRect(const RECT& r) const {
    RECT q = LogicalToDevice(dc, r);
    OffsetRect(&q, dc->st.devOrigin.x, dc->st.devOrigin.y);
    return q;
  }
  // The colour as stored by this target (alpha 0 on bitmaps, black or white on 1-bit ones).
  uint32_t Color(COLORREF c) const;
  // Stores a value whose alpha follows the source (copies): opaque on windows.
  uint32_t Store(uint32_t argb) const {
    if (dc->monoTarget) return (argb & 0xFFFFFF) == 0xFFFFFF ? 0xFFFFFFu : 0u;
    return dc->bitmapTarget ? argb : (argb | 0xFF000000u);
  }
  uint32_t& At(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
  bool Visible(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && clip.Contains(x, y); }
  // The clipped area of a pixel rectangle.
  Region Area(const RECT& r) const { return clip.Intersect(Region(r)); }
  void Fill(const Region& area, uint32_t value);
  void Dirty(const RECT& r) { DCDirty(dc, r); }
};
Target OpenTarget(HDC hdc);

// Brushes and pens as selected (with the DC's defaults).
BrushObject* SelectedBrush(DCObject* dc);
PenObject* SelectedPen(DCObject* dc);
FontObject* SelectedFont(DCObject* dc);
BrushObject* BrushOf(HBRUSH b, BrushObject* scratch);  // system-colour brushes resolved into scratch
// Paints an area with a brush (solid or pattern; nothing for a null brush) through a raster operation code (the
// high byte of a ROP3; 0xF0 is a plain copy of the brush).
void PaintArea(Target& t, const Region& area, BrushObject* brush, uint8_t rop = 0xF0);
uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d);
BitmapObject* Bmp(HGDIOBJ h);
PenObject* PenOf(HGDIOBJ h);
FontObject* FontOf(HGDIOBJ h);

// Draws one of the symbol font's glyphs (arrows, check mark, bullet, cross)
// into the cell, in the colour given as stored by the target. Returns false
// for a character the symbol set does not have.
bool DrawSymbolGlyph(Target& t, const RECT& cell, char16_t ch, uint32_t value);
bool IsSymbolFont(const LOGFONTW& lf);

// ---------------------------------------------------------------- text engine
struct TFontMetrics {
  int height = 0, ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0, aveCharWidth = 0, maxCharWidth = 0;
};
// How a font's glyphs are drawn: its quality, and for the default quality
// the desktop's smoothing.
enum class TGlyphMode { BiLevel, Gray, Subpixel };
TGlyphMode GlyphModeOf(const LOGFONTW& lf);
// A glyph run's pixels placed relative to the pen position on the baseline:
// coverage 0..255, one value per pixel, or red, green and blue ones (three
// per pixel) for subpixel text. Bi-level text has only 0 and 255.
struct TTextMask {
  int left = 0, top = 0, width = 0, height = 0;
  int channels = 1;
  std::vector<uint8_t> bits;
};
// Metrics, widths and pixels follow the font's glyph mode, so that what is
// measured is what is drawn.
const TFontMetrics& FontMetricsOf(FontObject* font);
int TextWidth(FontObject* font, const char16_t* text, int length);
// Whether the font or a fallback face has a glyph for every character.
bool TextHasGlyphs(FontObject* font, const char16_t* text, int length);
TTextMask RenderText(FontObject* font, const char16_t* text, int length);
// One glyph's coverage from the font's glyph cache, placed relative to its
// pen position on the baseline; channels as in TTextMask.
// Rows are `stride` bytes apart, a multiple of eight, zero past the glyph's
// width, so that row kernels may take them eight values at a time.
struct TGlyphMask {
  int left = 0, top = 0, width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bits;
};
struct TPlacedGlyph {
  int x = 0;  // pen offset from the run's start
  const TGlyphMask* mask = nullptr;
};
// A run laid out as cached glyphs, with its advance, the rows (relative to
// the baseline, bottom exclusive) that its underline and strike-out fill, and
// the stretches of the advance (from the run's start) they fill: all of it
// but the gaps of tabs.
struct TGlyphRun {
  std::vector<TPlacedGlyph> glyphs;
  int channels = 1;
  int width = 0;
  std::vector<std::pair<int, int>> decorations, spans;
};
// Lays a run out as cached glyphs (valid until the next call for the font).
// False when the run must be drawn whole through RenderText: control
// characters other than tabs, advances or glyph positions that are not whole
// pixels, decorations over glyphs of a fallback face, tabs in a decorated text
// that is shaped whole, smoothed glyphs filled as outlines, and fonts too
// large to be worth caching.
bool LayoutGlyphs(FontObject* font, const char16_t* text, int length, TGlyphRun& out);
// With the caches off, every width is shaped afresh and every run drawn
// whole: the slow way, kept as the reference that the tests compare against.
void UseGlyphCache(bool on);
bool GlyphCacheOn();
// Fonts made alike share their engine and its caches, also after the font
// objects are freed. This lets go of the engines the calling thread keeps,
// so that the next font made starts with cold caches (fonts still alive keep
// theirs).
void DropSharedTextEngines();
// Makes a QGuiApplication when the program has none (win_qt_text.cpp).
void EnsureGuiApplication();
// A standard icon (IDI_ number) drawn at size x size, straight alpha (win_qt_icons.cpp).
bool RenderStandardIcon(int id, int size, std::vector<uint32_t>& argb);
// The desktop's interface font as a LOGFONT.
LOGFONTW InterfaceLogFont();

}  // namespace platform::win::detail
