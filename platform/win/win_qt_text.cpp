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
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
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

// A word with the spaces before it, or a whole text of a script that
// reorders or joins, as cached: its advance and its glyphs.
struct TPiece {
  int width = 0;
  bool whole = true;  // the advance is a whole number of pixels, so pieces add up
  bool laidOut = false;
  bool placed = true;   // every glyph sits on a whole pixel
  bool primary = true;  // every glyph comes from the font's own face
  std::vector<std::pair<int, uint64_t>> glyphs;  // pen offset, glyph key
};

// Looked up by views of the text, so that a word already known costs no copy.
struct TTextHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
};
using TPieces = std::unordered_map<std::u16string, TPiece, TTextHash, std::equal_to<>>;

struct QtFont {
  QFont font;
  TFontMetrics metrics;
  std::unique_ptr<QFontMetrics> fm;
  std::unique_ptr<QFontMetricsF> fmf;
  TGlyphMode mode = TGlyphMode::BiLevel;
  // Drawn run by run: fonts too large to be worth caching, decorated fonts
  // whose lines could not be read, and smoothed glyphs large enough to be
  // filled as outlines, whose edge coverage comes out a step apart depending
  // on where in the surface the outline falls, so that no stored mask gives
  // the run's pixels. Bi-level outlines do not vary so.
  bool wholeRuns = false;
  // The rows the underline and strike-out fill, relative to the baseline.
  std::vector<std::pair<int, int>> decorations;
  // Measuring and drawing caches: a word is shaped once per font, a glyph
  // rasterised once; texts that do not split into words are shaped once as
  // a whole. The caches are emptied when they grow past their bound.
  TPieces pieces;
  TPieces texts;
  // The faces glyph keys refer to (fallbacks included); for a decorated font
  // its own face first.
  std::vector<QRawFont> rawFonts;
  std::unordered_map<uint64_t, std::unique_ptr<TGlyphMask>> glyphs;
  size_t glyphBytes = 0;
};

constexpr size_t kCacheBound = 16384;
// Glyph masks kept per font: about a thousand large subpixel glyphs.
constexpr size_t kGlyphByteBound = size_t{8} << 20;
// Fonts with an em above this are drawn run by run: a glyph costs more to
// keep than to draw, and few of them fit on a screen.
constexpr int kLargestCachedEm = 256;
// Glyphs of this em and above are filled as outlines by the text engine.
constexpr int kOutlineEm = 64;
// Tabs advance to the next multiple of this many pixels from the run's start,
// as the text engine lays them out.
constexpr int kTabStop = 80;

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

// Draws a text whole, white on a surface with `pad` pixels of room around its
// cell: transparent for coverage in the alpha, black for subpixel coverage
// per channel (white on black gives each channel's coverage).
QImage DrawWhole(const QtFont& e, const QString& s, int pad) {
  int w = e.fm->horizontalAdvance(s) + 2 * pad, h = e.metrics.height + 2 * pad;
  bool subpixel = e.mode == TGlyphMode::Subpixel;
  QImage img(w, h, subpixel ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  img.fill(subpixel ? Qt::black : Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing, e.mode != TGlyphMode::BiLevel);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setFont(e.font);
  p.setPen(Qt::white);
  p.drawText(QPointF(pad, pad + e.metrics.ascent), s);
  return img;
}

// Reads where a decorated font's lines go from a run of spaces drawn whole:
// each line fills whole rows across the run's advance and nothing beside it.
// Also notes the font's own face, whose metrics place the lines. False when
// the lines are not like that.
bool ReadDecorations(QtFont& e) {
  const QString spaces(4, u' ');
  QTextLayout layout(spaces, e.font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (!line.isValid()) return false;
  layout.endLayout();
  const QList<QGlyphRun> runs = line.glyphRuns();
  if (runs.isEmpty()) return false;
  e.rawFonts.push_back(runs.front().rawFont());
  const int pad = 2, advance = e.fm->horizontalAdvance(spaces);
  QImage img = DrawWhole(e, spaces, pad);
  // Full coverage: white on black, or opaque on transparent.
  const uint32_t full = e.mode == TGlyphMode::Subpixel ? 0xFFFFFFu : 0xFF000000u;
  const int base = pad + e.metrics.ascent;
  for (int y = 0; y < img.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    bool any = false, whole = true;
    for (int x = 0; x < img.width(); ++x) {
      uint32_t v = row[x] & full;
      bool inside = x >= pad && x < pad + advance;
      any |= v != 0;
      whole &= inside ? v == full : v == 0;
    }
    if (!any) continue;
    if (!whole || advance <= 0) return false;
    if (!e.decorations.empty() && e.decorations.back().second == y - base)
      ++e.decorations.back().second;
    else
      e.decorations.emplace_back(y - base, y - base + 1);
  }
  return !e.decorations.empty();
}

// A font's engines, one per glyph mode it has been used in (the desktop's
// smoothing may change while the font lives).
struct QtFonts {
  std::shared_ptr<QtFont> modes[3];
};

// What makes two fonts draw alike: every field of their LOGFONT (the face up
// to its end), with the interface font's face and height filled in where the
// LOGFONT leaves them to it, and the glyph mode.
struct TEngineKey {
  LONG height, width, escapement, orientation, weight;
  BYTE italic, underline, strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily;
  TGlyphMode mode;
  std::u16string face;
  bool operator==(const TEngineKey&) const = default;
};

struct TEngineKeyHash {
  size_t operator()(const TEngineKey& k) const {
    size_t h = std::hash<std::u16string>()(k.face);
    for (LONG v : {k.height, k.width, k.escapement, k.orientation, k.weight})
      h = h * 1000003u ^ static_cast<size_t>(static_cast<uint32_t>(v));
    const uint64_t bytes = uint64_t{k.italic} | uint64_t{k.underline} << 8 | uint64_t{k.strikeOut} << 16 |
                           uint64_t{k.charSet} << 24 | uint64_t{k.outPrecision} << 32 |
                           uint64_t{k.clipPrecision} << 40 | uint64_t{k.quality} << 48 |
                           uint64_t{k.pitchAndFamily} << 56;
    return (h * 1000003u ^ std::hash<uint64_t>()(bytes)) * 31u + static_cast<size_t>(k.mode);
  }
};

TEngineKey EngineKeyOf(const LOGFONTW& lf, TGlyphMode mode) {
  TEngineKey k{lf.lfHeight,      lf.lfWidth,        lf.lfEscapement,  lf.lfOrientation, lf.lfWeight,
               lf.lfItalic,      lf.lfUnderline,    lf.lfStrikeOut,   lf.lfCharSet,     lf.lfOutPrecision,
               lf.lfClipPrecision, lf.lfQuality,    lf.lfPitchAndFamily, mode,          {}};
  size_t n = 0;
  while (n < 32 && lf.lfFaceName[n]) ++n;
  k.face.assign(lf.lfFaceName, n);
  if (k.face.empty() || k.height == 0) {
    const LOGFONTW def = InterfaceLogFont();
    if (k.face.empty()) {
      n = 0;
      while (n < 32 && def.lfFaceName[n]) ++n;
      k.face.assign(def.lfFaceName, n);
    }
    if (k.height == 0) k.height = def.lfHeight;
  }
  return k;
}

// The engines of the fonts a thread has drawn with, shared by every font
// object made alike: a program that makes a font for each run it paints and
// frees it afterwards (rich content does) still shapes each word and
// rasterises each glyph once. Engines no font object holds are let go, the
// longest unused first, when there are more than the bound.
class TEngineRegistry {
 public:
  ~TEngineRegistry() {
    // At the program's end the application may be gone before the main
    // thread's registry: its fonts are then left to the system.
    if (!QCoreApplication::instance()) static_cast<void>(new TMap(std::move(engines_)));
  }
  std::shared_ptr<QtFont>& Slot(const TEngineKey& key) {
    auto& entry = engines_[key];
    entry.lastUse = ++tick_;
    return entry.engine;
  }
  void Bound() {
    if (engines_.size() <= kBound) return;
    std::vector<std::pair<uint64_t, const TEngineKey*>> unused;
    for (auto& [key, entry] : engines_)
      if (!entry.engine || entry.engine.use_count() == 1) unused.emplace_back(entry.lastUse, &key);
    std::sort(unused.begin(), unused.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const size_t drop = std::min(unused.size(), engines_.size() - kBound / 2);
    std::vector<TEngineKey> keys;
    for (size_t i = 0; i < drop; ++i) keys.push_back(*unused[i].second);
    for (const TEngineKey& k : keys) engines_.erase(k);
  }
  void Clear() { engines_.clear(); }

 private:
  static constexpr size_t kBound = 48;
  struct TEntry {
    std::shared_ptr<QtFont> engine;
    uint64_t lastUse = 0;
  };
  using TMap = std::unordered_map<TEngineKey, TEntry, TEngineKeyHash>;
  TMap engines_;
  uint64_t tick_ = 0;
};

TEngineRegistry& Registry() {
  static thread_local TEngineRegistry registry;
  return registry;
}

QtFont& Engine(FontObject* font, TGlyphMode mode) {
  if (!font->engine) font->engine = std::make_shared<QtFonts>();
  auto& slot = static_cast<QtFonts*>(font->engine.get())->modes[static_cast<int>(mode)];
  if (slot) return *slot;
  EnsureGuiApplication();
  TEngineRegistry& registry = Registry();
  std::shared_ptr<QtFont>& shared = registry.Slot(EngineKeyOf(font->lf, mode));
  if (!shared) {
    auto e = std::make_shared<QtFont>();
    e->font = MakeFont(font->lf, mode);
    e->fm = std::make_unique<QFontMetrics>(e->font);
    e->fmf = std::make_unique<QFontMetricsF>(e->font);
    e->mode = mode;
    e->wholeRuns = e->font.pixelSize() > kLargestCachedEm || (mode != TGlyphMode::BiLevel && e->font.pixelSize() >= kOutlineEm);
    TFontMetrics& m = e->metrics;
    m.ascent = e->fm->ascent();
    m.descent = e->fm->descent();
    m.height = m.ascent + m.descent;
    m.internalLeading = std::max(0, m.height - e->font.pixelSize());
    m.externalLeading = std::max(0, e->fm->leading());
    m.aveCharWidth = e->fm->averageCharWidth();
    m.maxCharWidth = e->fm->maxWidth();
    if (!e->wholeRuns && (font->lf.lfUnderline || font->lf.lfStrikeOut)) e->wholeRuns = !ReadDecorations(*e);
    shared = e;
  }
  slot = shared;
  registry.Bound();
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

// Whether a text's width is the sum of its words' (and of the tabs between
// them) and its glyphs sit where the words' glyphs sit: no control characters
// but tabs, no script that reorders or joins (everything before Hebrew), no
// surrogates.
bool SplitsIntoWords(const char16_t* text, int length) {
  for (int i = 0; i < length; ++i) {
    char16_t c = text[i];
    if ((c < u' ' && c != u'\t') || c >= 0x0590 || (c >= 0x7F && c < 0xA0)) return false;
  }
  return true;
}

// Whether a text is shaped as a whole into glyphs that can be cached: no
// control characters but tabs, no surrogates (colour and fallback faces).
bool ShapesAsWhole(const char16_t* text, int length) {
  for (int i = 0; i < length; ++i) {
    char16_t c = text[i];
    if ((c < u' ' && c != u'\t') || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000)) return false;
  }
  return true;
}

// The end of the piece starting at i: spaces, then a word, up to a tab.
int PieceEnd(const char16_t* text, int length, int i) {
  while (i < length && text[i] == u' ') ++i;
  while (i < length && text[i] != u' ' && text[i] != u'\t') ++i;
  return i;
}

TPiece& Measured(QtFont& e, TPieces& cache, const char16_t* text, int length) {
  const std::u16string_view key(text, static_cast<size_t>(length));
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  TPiece& p = cache.try_emplace(std::u16string(key)).first->second;
  QString s = QString::fromUtf16(text, length);
  p.width = e.fm->horizontalAdvance(s);
  p.whole = e.fmf->horizontalAdvance(s) == p.width;
  return p;
}

// Walks a text that splits into words piece by piece, calling each(piece,
// text, length, pen offset); tabs move the pen to the next tab stop. Returns
// the text's advance, or -1 when an advance is not whole or `each` says no.
template <class Each>
int WalkPieces(QtFont& e, const char16_t* text, int length, Each&& each) {
  int x = 0;
  for (int i = 0; i < length;) {
    if (text[i] == u'\t') {
      x = (x / kTabStop + 1) * kTabStop;
      ++i;
      continue;
    }
    int end = PieceEnd(text, length, i);
    TPiece& p = Measured(e, e.pieces, text + i, end - i);
    if (!p.whole || !each(p, text + i, end - i, x)) return -1;
    x += p.width;
    i = end;
  }
  return x;
}

void Bound(QtFont& e) {
  if (e.pieces.size() > kCacheBound) e.pieces.clear();
  if (e.texts.size() > kCacheBound) e.texts.clear();
  if (e.glyphs.size() > kCacheBound || e.glyphBytes > kGlyphByteBound) {
    e.glyphs.clear();
    e.glyphBytes = 0;
  }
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
  // Kept only as far as the glyph has pixels: the rows and the columns that
  // have any coverage, found by OR-ing whole rows and columns together
  // (loops without branches, which the compiler takes many pixels at a time).
  const uint32_t covered = subpixel ? 0xFFFFFFu : 0xFF000000u;
  const auto* bits = reinterpret_cast<const uint32_t*>(img.constBits());
  const size_t words = static_cast<size_t>(img.bytesPerLine() / 4);
  std::vector<uint32_t> columns(static_cast<size_t>(w), 0);
  int t = h, b = 0;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = bits + y * words;
    uint32_t any = 0;
    for (int x = 0; x < w; ++x) {
      columns[static_cast<size_t>(x)] |= row[x];
      any |= row[x];
    }
    if (any & covered) {
      t = std::min(t, y);
      b = y + 1;
    }
  }
  if (t >= b) return m;
  int l = 0, r = w;
  while (!(columns[static_cast<size_t>(l)] & covered)) ++l;
  while (!(columns[static_cast<size_t>(r - 1)] & covered)) --r;
  const int ch = subpixel ? 3 : 1;
  m->left = x0 + l;
  m->top = y0 + t;
  m->width = r - l;
  m->height = b - t;
  m->stride = (m->width * ch + 7) & ~7;
  m->bits.assign(static_cast<size_t>(m->stride) * m->height, 0);
  for (int y = t; y < b; ++y) {
    const uint32_t* row = bits + y * words + l;
    uint8_t* out = m->bits.data() + static_cast<size_t>(y - t) * m->stride;
    const int n = r - l;
    switch (e.mode) {
      case TGlyphMode::BiLevel:
        for (int x = 0; x < n; ++x) out[x] = (row[x] >> 24) >= 128 ? 255 : 0;
        break;
      case TGlyphMode::Gray:
        for (int x = 0; x < n; ++x) out[x] = static_cast<uint8_t>(row[x] >> 24);
        break;
      case TGlyphMode::Subpixel:
        for (int x = 0; x < n; ++x) {
          out[3 * x] = static_cast<uint8_t>(row[x] >> 16);
          out[3 * x + 1] = static_cast<uint8_t>(row[x] >> 8);
          out[3 * x + 2] = static_cast<uint8_t>(row[x]);
        }
        break;
    }
  }
  return m;
}

// The piece's glyphs with their pen offsets, shaped once. A line runs in the
// direction of its first strong character, its stretches of the other
// direction reordered, as the text engine draws a run.
bool LayOut(QtFont& e, const char16_t* text, int length, TPiece& p) {
  if (p.laidOut) return p.placed;
  p.laidOut = true;
  p.placed = false;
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
    p.primary &= slot == 0;
    QList<quint32> idx = run.glyphIndexes();
    QList<QPointF> pos = run.positions();
    for (qsizetype i = 0; i < idx.size(); ++i) {
      double x = pos[i].x();
      if (x != std::floor(x)) {
        p.glyphs.clear();
        return false;  // placed between pixels: drawn whole
      }
      p.glyphs.emplace_back(static_cast<int>(x), (static_cast<uint64_t>(slot) << 32) | idx[i]);
    }
  }
  p.placed = true;
  return true;
}

const TGlyphMask& Glyph(QtFont& e, uint64_t key) {
  auto [it, added] = e.glyphs.try_emplace(key);
  if (added) {
    it->second = RenderGlyph(e, e.rawFonts[key >> 32], static_cast<quint32>(key));
    e.glyphBytes += it->second->bits.size() + sizeof(TGlyphMask) + 32;
  }
  return *it->second;
}

}  // namespace

void UseGlyphCache(bool on) { glyphCacheOn = on; }
void DropSharedTextEngines() { Registry().Clear(); }
bool GlyphCacheOn() { return glyphCacheOn; }

int TextWidth(FontObject* font, const char16_t* text, int length) {
  if (length <= 0) return 0;
  QtFont& e = Engine(font);
  if (!glyphCacheOn) return e.fm->horizontalAdvance(QString::fromUtf16(text, length));
  Bound(e);
  if (SplitsIntoWords(text, length)) {
    int width = WalkPieces(e, text, length, [](TPiece&, const char16_t*, int, int) { return true; });
    if (width >= 0) return width;
  }
  return Measured(e, e.texts, text, length).width;
}

bool TextHasGlyphs(FontObject* font, const char16_t* text, int length) {
  if (length <= 0) return true;
  QTextLayout layout(QString::fromUtf16(text, length), Engine(font).font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) return false;
  // Glyph 0 is a face's missing glyph: what no face the engine found has.
  for (const QGlyphRun& run : line.glyphRuns())
    for (quint32 index : run.glyphIndexes())
      if (index == 0) return false;
  return true;
}

bool LayoutGlyphs(FontObject* font, const char16_t* text, int length, TGlyphRun& out) {
  out.glyphs.clear();
  out.decorations.clear();
  if (!glyphCacheOn || length <= 0) return false;
  TGlyphMode mode = GlyphModeOf(font->lf);
  QtFont& e = Engine(font, mode);
  if (e.wholeRuns) return false;
  Bound(e);
  out.channels = mode == TGlyphMode::Subpixel ? 3 : 1;
  // A line is placed by the metrics of the font's own face: glyphs of a
  // fallback face are drawn whole under it.
  const bool decorated = !e.decorations.empty();
  // The lines run under words and spaces; tabs leave a gap.
  auto place = [&](TPiece& p, const char16_t* s, int n, int x) {
    if (!LayOut(e, s, n, p) || (decorated && !p.primary)) return false;
    for (auto [gx, key] : p.glyphs) {
      const TGlyphMask& m = Glyph(e, key);
      if (m.width) out.glyphs.push_back({x + gx, &m});
    }
    if (decorated && p.width > 0) {
      if (!out.spans.empty() && out.spans.back().second == x)
        out.spans.back().second = x + p.width;
      else
        out.spans.emplace_back(x, x + p.width);
    }
    return true;
  };
  out.spans.clear();
  int width = -1;
  if (SplitsIntoWords(text, length)) width = WalkPieces(e, text, length, place);
  // Where a tab falls in a text shaped whole is not known here: such a text
  // is drawn whole when it has lines.
  if (width < 0 && ShapesAsWhole(text, length) && !(decorated && std::u16string_view(text, length).find(u'\t') != std::u16string_view::npos)) {
    out.glyphs.clear();
    out.spans.clear();
    TPiece& p = Measured(e, e.texts, text, length);
    if (p.whole && place(p, text, length, 0)) width = p.width;
  }
  if (width < 0) {
    out.glyphs.clear();
    return false;
  }
  out.width = width;
  out.decorations = e.decorations;
  return true;
}

TTextMask RenderText(FontObject* font, const char16_t* text, int length) {
  TTextMask mask;
  if (length <= 0) return mask;
  TGlyphMode mode = GlyphModeOf(font->lf);
  QtFont& e = Engine(font, mode);
  // Room on both sides for italic overhangs and glyphs reaching past their advance.
  int pad = e.metrics.height / 2 + 2;
  QImage img = DrawWhole(e, QString::fromUtf16(text, length), pad);
  const int w = img.width(), h = img.height();
  mask.left = -pad;
  mask.top = -(pad + e.metrics.ascent);
  mask.width = w;
  mask.height = h;
  mask.channels = mode == TGlyphMode::Subpixel ? 3 : 1;
  mask.bits.resize(static_cast<size_t>(w) * h * mask.channels);
  uint8_t* out = mask.bits.data();
  // One loop per mode, so that the compiler can take each row many pixels at a time.
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    switch (mode) {
      case TGlyphMode::BiLevel:
        for (int x = 0; x < w; ++x) out[x] = (row[x] >> 24) >= 128 ? 255 : 0;
        break;
      case TGlyphMode::Gray:
        for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(row[x] >> 24);
        break;
      case TGlyphMode::Subpixel:
        for (int x = 0; x < w; ++x) {
          out[3 * x] = static_cast<uint8_t>(row[x] >> 16);
          out[3 * x + 1] = static_cast<uint8_t>(row[x] >> 8);
          out[3 * x + 2] = static_cast<uint8_t>(row[x]);
        }
        break;
    }
    out += static_cast<size_t>(w) * mask.channels;
  }
  return mask;
}

}  // namespace platform::win::detail
