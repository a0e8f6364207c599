// The text engine on Qt's font machinery (fontconfig): fonts made from a
// LOGFONT, their metrics, advances, and glyph runs rasterised bi-level,
// grayscale or subpixel as the font's quality and the desktop ask. An application object is made on first use when the program
// has none (tests run on the offscreen platform); a widgets application, so
// that the file and colour dialogs can still be shown afterwards.
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/win/win_gdi_internal.h"

namespace platform::win::detail {

void EnsureGuiApplication() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (QCoreApplication::instance()) return;
    // Without a display the offscreen platform still has fonts.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "velmora";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the program
  });
}

namespace {

struct QtFont {
  QFont font;
  TFontMetrics metrics;
  std::unique_ptr<QFontMetrics> fm;
};

QFont MakeFont(const LOGFONTW& lf, TGlyphMode mode) {
  QString face = QString::fromUtf16(lf.lfFaceName);
  if (face.isEmpty()) {
    LOGFONTW def = InterfaceLogFont();
    face = QString::fromUtf16(def.lfFaceName);
  }
  QFont f(face);
  QFont::StyleStrategy strategy = mode == TGlyphMode::BiLevel ? QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias)
                                  : mode == TGlyphMode::Gray
                                      ? QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias)
                                      : QFont::PreferAntialias;
  f.setStyleStrategy(strategy);
  f.setHintingPreference(QFont::PreferFullHinting);
  f.setKerning(false);
  int weight = lf.lfWeight ? std::clamp<int>(lf.lfWeight, 100, 900) : 400;
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setItalic(lf.lfItalic != 0);
  f.setUnderline(lf.lfUnderline != 0);
  f.setStrikeOut(lf.lfStrikeOut != 0);
  int height = lf.lfHeight;
  if (height == 0) height = InterfaceLogFont().lfHeight;
  if (height < 0) {
    // A negative height is the character height: the em.
    f.setPixelSize(std::max(1, -height));
  } else {
    // A positive height is the cell height (ascent + descent).
    f.setPixelSize(100);
    QFontMetricsF ref(f);
    double cell = ref.ascent() + ref.descent();
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(height * 100.0 / std::max(1.0, cell)))));
  }
  return f;
}

// A font's engines, one per glyph mode it has been used in (the desktop's
// smoothing may change while the font lives).
struct QtFonts {
  std::shared_ptr<QtFont> modes[3];
};

QtFont& Engine(FontObject* font, TGlyphMode mode) {
  if (!font->engine) font->engine = std::make_shared<QtFonts>();
  auto& slot = static_cast<QtFonts*>(font->engine.get())->modes[static_cast<int>(mode)];
  if (!slot) {
    EnsureGuiApplication();
    auto e = std::make_shared<QtFont>();
    e->font = MakeFont(font->lf, mode);
    e->fm = std::make_unique<QFontMetrics>(e->font);
    TFontMetrics& m = e->metrics;
    m.ascent = e->fm->ascent();
    m.descent = e->fm->descent();
    m.height = m.ascent + m.descent;
    m.internalLeading = std::max(0, m.height - e->font.pixelSize());
    m.externalLeading = std::max(0, e->fm->leading());
    m.aveCharWidth = e->fm->averageCharWidth();
    m.maxCharWidth = e->fm->maxWidth();
    slot = e;
  }
  return *slot;
}

QtFont& Engine(FontObject* font) { return Engine(font, GlyphModeOf(font->lf)); }

}  // namespace

TGlyphMode GlyphModeOf(const LOGFONTW& lf) {
  switch (lf.lfQuality) {
    case NONANTIALIASED_QUALITY: return TGlyphMode::BiLevel;
    case ANTIALIASED_QUALITY: return TGlyphMode::Gray;
    default: break;
  }
  TFontSmoothing desktop = Backend().FontSmoothing();
  if (lf.lfQuality == CLEARTYPE_QUALITY)
    return desktop == TFontSmoothing::Subpixel ? TGlyphMode::Subpixel : TGlyphMode::Gray;
  return desktop == TFontSmoothing::None       ? TGlyphMode::BiLevel
         : desktop == TFontSmoothing::Subpixel ? TGlyphMode::Subpixel
                                               : TGlyphMode::Gray;
}

LOGFONTW InterfaceLogFont() {
  platform::rtl::String face;
  int height = 12;
  Backend().InterfaceFont(face, height);
  LOGFONTW lf;
  lf.lfHeight = -InterfaceFontHeightAt(height, GetDpiForSystem());
  lf.lfWeight = 400;
  lf.lfCharSet = 1;
  for (size_t i = 0; i < face.size() && i < 31; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}

const TFontMetrics& FontMetricsOf(FontObject* font) { return Engine(font).metrics; }

int TextWidth(FontObject* font, const char16_t* text, int length) {
  if (length <= 0) return 0;
  return Engine(font).fm->horizontalAdvance(QString::fromUtf16(text, length));
}

TTextMask RenderText(FontObject* font, const char16_t* text, int length) {
  TTextMask mask;
  if (length <= 0) return mask;
  TGlyphMode mode = GlyphModeOf(font->lf);
  QtFont& e = Engine(font, mode);
  QString s = QString::fromUtf16(text, length);
  // Room on both sides for italic overhangs and glyphs reaching past their advance.
  int pad = e.metrics.height / 2 + 2;
  int w = e.fm->horizontalAdvance(s) + 2 * pad, h = e.metrics.height + 2 * pad;
  // Subpixel coverage needs an opaque surface (white on black gives each
  // channel's coverage); the others read the alpha of a transparent one.
  bool subpixel = mode == TGlyphMode::Subpixel;
  QImage img(w, h, subpixel ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  img.fill(subpixel ? Qt::black : Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing, mode != TGlyphMode::BiLevel);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(e.font);
    p.setPen(Qt::white);
    p.drawText(QPointF(pad, pad + e.metrics.ascent), s);
  }
  mask.left = -pad;
  mask.top = -(pad + e.metrics.ascent);
  mask.width = w;
  mask.height = h;
  mask.channels = subpixel ? 3 : 1;
  mask.bits.resize(static_cast<size_t>(w) * h * mask.channels);
  uint8_t* out = mask.bits.data();
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      uint32_t v = row[x];
      switch (mode) {
        case TGlyphMode::BiLevel: *out++ = (v >> 24) >= 128 ? 255 : 0; break;
        case TGlyphMode::Gray: *out++ = static_cast<uint8_t>(v >> 24); break;
        case TGlyphMode::Subpixel:
          *out++ = static_cast<uint8_t>(v >> 16);
          *out++ = static_cast<uint8_t>(v >> 8);
          *out++ = static_cast<uint8_t>(v);
          break;
      }
    }
  }
  return mask;
}

}  // namespace platform::win::detail
