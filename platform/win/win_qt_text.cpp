// The text engine on Qt's font machinery (fontconfig): fonts made from a
// LOGFONT, their metrics, advances, and glyph runs rasterised without
// anti-aliasing. An application object is made on first use when the program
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

QFont MakeFont(const LOGFONTW& lf) {
  QString face = QString::fromUtf16(lf.lfFaceName);
  if (face.isEmpty()) {
    LOGFONTW def = InterfaceLogFont();
    face = QString::fromUtf16(def.lfFaceName);
  }
  QFont f(face);
  f.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::NoAntialias | QFont::NoSubpixelAntialias));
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

QtFont& Engine(FontObject* font) {
  if (!font->engine) {
    EnsureGuiApplication();
    auto e = std::make_shared<QtFont>();
    e->font = MakeFont(font->lf);
    e->fm = std::make_unique<QFontMetrics>(e->font);
    TFontMetrics& m = e->metrics;
    m.ascent = e->fm->ascent();
    m.descent = e->fm->descent();
    m.height = m.ascent + m.descent;
    m.internalLeading = std::max(0, m.height - e->font.pixelSize());
    m.externalLeading = std::max(0, e->fm->leading());
    m.aveCharWidth = e->fm->averageCharWidth();
    m.maxCharWidth = e->fm->maxWidth();
    font->engine = e;
  }
  return *static_cast<QtFont*>(font->engine.get());
}

}  // namespace

LOGFONTW InterfaceLogFont() {
  platform::rtl::String face;
  int height = 12;
  Backend().InterfaceFont(face, height);
  LOGFONTW lf;
  lf.lfHeight = -std::max(1, height);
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
  QtFont& e = Engine(font);
  QString s = QString::fromUtf16(text, length);
  // Room on both sides for italic overhangs and glyphs reaching past their advance.
  int pad = e.metrics.height / 2 + 2;
  int w = e.fm->horizontalAdvance(s) + 2 * pad, h = e.metrics.height + 2 * pad;
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(e.font);
    p.setPen(Qt::white);
    p.drawText(QPointF(pad, pad + e.metrics.ascent), s);
  }
  mask.left = -pad;
  mask.top = -(pad + e.metrics.ascent);
  mask.width = w;
  mask.height = h;
  mask.bits.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    for (int x = 0; x < w; ++x) mask.bits[static_cast<size_t>(y) * w + x] = (row[x] >> 24) >= 128 ? 1 : 0;
  }
  return mask;
}

}  // namespace platform::win::detail
