// The text engine on Qt's font machinery (fontconfig): fonts made from a
// LOGFONT, their metrics, advances, and glyph runs rasterised bi-level,
// grayscale or subpixel as the font's quality and the desktop ask. An application object is made on first use when the program
// has none (tests run on the offscreen platform); a widgets application, so
// that the file and colour dialogs can still be shown afterwards.
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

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

std::atomic<bool> glyphCacheOn{true};

// A word with the spaces before it, as cached: its advance and its glyphs.
struct TPiece {
  int width = 0;
  bool whole = true;  // the advance is a whole number of pixels, so pieces add up
  bool laidOut = false;
  std::vector<std::pair<int, uint64_t>> glyphs;  // pen offset, glyph key
};

struct QtFont {
  QFont font;
  TFontMetrics metrics;
  std::unique_ptr<QFontMetrics> fm;
  std::unique_ptr<QFontMetricsF> fmf;
  TGlyphMode mode = TGlyphMode::BiLevel;
  // Decorations span the whole run, and large glyphs are filled as outlines
  // where a run is drawn: such fonts are drawn run by run.
  bool wholeRuns = false;
  // Measuring and drawing caches: a word is shaped once per font, a glyph
  // rasterised once. Texts that do not split into words keep their widths
  // whole. The caches are emptied when they grow past their bound.
  std::unordered_map<std::u16string, TPiece> pieces;
  std::unordered_map<std::u16string, int> texts;
  std::vector<QRawFont> rawFonts;  // the faces glyph keys refer to (fallbacks included)
  std::unordered_map<uint64_t, std::unique_ptr<TGlyphMask>> glyphs;
};

constexpr size_t kCacheBound = 16384;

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
    e->fmf = std::make_unique<QFontMetricsF>(e->font);
    e->mode = mode;
    e->wholeRuns = font->lf.lfUnderline || font->lf.lfStrikeOut || e->font.pixelSize() >= 64;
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

namespace {

// Whether a text's width is the sum of its words' and its glyphs sit where
// the words' glyphs sit: no tabs or control characters, no script that
// reorders or joins (everything before Hebrew), no surrogates.
bool SplitsIntoWords(const char16_t* text, int length) {
  for (int i = 0; i < length; ++i) {
    char16_t c = text[i];
    if (c < u' ' || c >= 0x0590 || (c >= 0x7F && c < 0xA0)) return false;
  }
  return true;
}

// The end of the piece starting at i: spaces, then a word.
int PieceEnd(const char16_t* text, int length, int i) {
  while (i < length && text[i] == u' ') ++i;
  while (i < length && text[i] != u' ') ++i;
  return i;
}

TPiece& PieceOf(QtFont& e, const char16_t* text, int length) {
  auto [it, added] = e.pieces.try_emplace(std::u16string(text, static_cast<size_t>(length)));
  TPiece& p = it->second;
  if (added) {
    QString s = QString::fromUtf16(text, length);
    p.width = e.fm->horizontalAdvance(s);
    p.whole = e.fmf->horizontalAdvance(s) == p.width;
  }
  return p;
}

void Bound(QtFont& e) {
  if (e.pieces.size() > kCacheBound) e.pieces.clear();
  if (e.texts.size() > kCacheBound) e.texts.clear();
  if (e.glyphs.size() > kCacheBound) e.glyphs.clear();
}

// Rasterises one glyph the way a run of text is drawn, so that glyphs put
// side by side give the run's pixels.
std::unique_ptr<TGlyphMask> RenderGlyph(QtFont& e, const QRawFont& raw, quint32 index) {
  auto m = std::make_unique<TGlyphMask>();
  QRectF br = raw.boundingRect(index);
  int pad = e.metrics.height / 2 + 2;
  int x0 = static_cast<int>(std::floor(br.left())) - pad, x1 = static_cast<int>(std::ceil(br.right())) + pad;
  int y0 = static_cast<int>(std::floor(br.top())) - pad, y1 = static_cast<int>(std::ceil(br.bottom())) + pad;
  int w = x1 - x0, h = y1 - y0;
  bool subpixel = e.mode == TGlyphMode::Subpixel;
  QImage img(w, h, subpixel ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  img.fill(subpixel ? Qt::black : Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing, e.mode != TGlyphMode::BiLevel);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::white);
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes({index});
    run.setPositions({QPointF(0, 0)});
    p.drawGlyphRun(QPointF(-x0, -y0), run);
  }
  // Kept only as far as the glyph has pixels.
  auto coverage = [&](int x, int y) {
    uint32_t v = reinterpret_cast<const uint32_t*>(img.constScanLine(y))[x];
    return subpixel ? (v & 0xFFFFFF) : (v >> 24);
  };
  int l = w, r = 0, t = h, b = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (coverage(x, y)) {
        l = std::min(l, x);
        r = std::max(r, x + 1);
        t = std::min(t, y);
        b = std::max(b, y + 1);
      }
  if (l >= r) return m;
  const int ch = subpixel ? 3 : 1;
  m->left = x0 + l;
  m->top = y0 + t;
  m->width = r - l;
  m->height = b - t;
  m->bits.resize(static_cast<size_t>(m->width) * m->height * ch);
  uint8_t* out = m->bits.data();
  for (int y = t; y < b; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    for (int x = l; x < r; ++x) {
      uint32_t v = row[x];
      switch (e.mode) {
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
  return m;
}

// The piece's glyphs with their pen offsets, shaped once.
bool LayOut(QtFont& e, const char16_t* text, int length, TPiece& p) {
  if (p.laidOut) return true;
  QTextLayout layout(QString::fromUtf16(text, length), e.font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (!line.isValid()) {
    layout.endLayout();
    return false;
  }
  line.setLineWidth(1e6);
  layout.endLayout();
  for (const QGlyphRun& run : line.glyphRuns()) {
    QRawFont raw = run.rawFont();
    size_t slot = 0;
    while (slot < e.rawFonts.size() && !(e.rawFonts[slot] == raw)) ++slot;
    if (slot == e.rawFonts.size()) e.rawFonts.push_back(raw);
    QList<quint32> idx = run.glyphIndexes();
    QList<QPointF> pos = run.positions();
    for (qsizetype i = 0; i < idx.size(); ++i) {
      double x = pos[i].x();
      if (x != std::floor(x)) return false;  // placed between pixels: drawn whole
      p.glyphs.emplace_back(static_cast<int>(x), (static_cast<uint64_t>(slot) << 32) | idx[i]);
    }
  }
  p.laidOut = true;
  return true;
}

}  // namespace

void UseGlyphCache(bool on) { glyphCacheOn = on; }
bool GlyphCacheOn() { return glyphCacheOn; }

int TextWidth(FontObject* font, const char16_t* text, int length) {
  if (length <= 0) return 0;
  QtFont& e = Engine(font);
  if (!glyphCacheOn) return e.fm->horizontalAdvance(QString::fromUtf16(text, length));
  Bound(e);
  if (SplitsIntoWords(text, length)) {
    int sum = 0;
    bool whole = true;
    for (int i = 0; i < length && whole;) {
      int end = PieceEnd(text, length, i);
      TPiece& p = PieceOf(e, text + i, end - i);
      sum += p.width;
      whole = p.whole;
      i = end;
    }
    if (whole) return sum;
  }
  auto [it, added] = e.texts.try_emplace(std::u16string(text, static_cast<size_t>(length)));
  if (added) it->second = e.fm->horizontalAdvance(QString::fromUtf16(text, length));
  return it->second;
}

bool LayoutGlyphs(FontObject* font, const char16_t* text, int length, std::vector<TPlacedGlyph>& out, int& channels) {
  out.clear();
  if (!glyphCacheOn || length <= 0 || !SplitsIntoWords(text, length)) return false;
  TGlyphMode mode = GlyphModeOf(font->lf);
  QtFont& e = Engine(font, mode);
  if (e.wholeRuns) return false;
  Bound(e);
  channels = mode == TGlyphMode::Subpixel ? 3 : 1;
  int x = 0;
  for (int i = 0; i < length;) {
    int end = PieceEnd(text, length, i);
    TPiece& p = PieceOf(e, text + i, end - i);
    if (!p.whole || !LayOut(e, text + i, end - i, p)) {
      out.clear();
      return false;
    }
    for (auto [gx, key] : p.glyphs) {
      auto [it, added] = e.glyphs.try_emplace(key);
      if (added) it->second = RenderGlyph(e, e.rawFonts[key >> 32], static_cast<quint32>(key));
      if (it->second->width) out.push_back({x + gx, it->second.get()});
    }
    x += p.width;
    i = end;
  }
  return true;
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
