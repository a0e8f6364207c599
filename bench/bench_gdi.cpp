// FillRect, BitBlt, AlphaBlend and DrawText on a 1920 x 1080 32-bit DIB
// section, against Qt's QPainter doing the same work on a QImage in the same
// run. Prints the time per call of each and, at the end, the ratio of Qt's
// time to ours (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/win/win_gdi.h"
#include "platform/win/win_gdi_internal.h"

using namespace platform::win;

namespace {

// Runs each drawing operation twice on equal pixels, once through the GDI calls and once through
// QPainter, and pairs the times by name. The benchmarks share one Inputs, built at the first In()
// call, whose surfaces, device context and fonts outlast each benchmark; one that changes the
// selected font or the glyph cache setting must therefore put it back. TTimeReporter collects the
// time of each run under its benchmark name while the runs go on. Afterwards main joins BM_Gdi_
// and BM_Qt_ entries with the same ending into a table row, adding the BM_Old_ and BM_Cold_
// figures where they exist.
constexpr int W = 1920, H = 1080;

struct Surface {
  HDC dc = nullptr;
  HBITMAP bm = nullptr;
  uint32_t* px = nullptr;
  Surface() {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = W;
    // A negative height asks for a top-down bitmap, so row 0 is the top row as in a QImage. Pixel
    // (5, 2) is then px[2 * 1920 + 5], that is px[3845].
    bi.bmiHeader.biHeight = -H;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // CreateDIBSection hands back the address of the bitmap's own pixels, so Paint and memcpy can
    // reach them without a GDI call. The pointer is good for as long as the bitmap exists.
    px = static_cast<uint32_t*>(bits);
    dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bm);
  }
};

// Fills a W x H buffer with a gradient. With alpha set, the opacity cycles through 0 to 255 and
// the colours are scaled by it, so no channel exceeds its alpha; otherwise the pixels are opaque.
// For x = 960, y = 0 with alpha: a = 960 % 256 = 192, r = 127 * 192 / 255 = 95, g = 0, b = 192 *
// 192 / 255 = 144, giving 0xC05F0090.
void Paint(uint32_t* bits, bool alpha) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint32_t a = alpha ? static_cast<uint32_t>((x + 3 * y) % 256) : 255;
      uint32_t r = (x * 255 / W) * a / 255, g = (y * 255 / H) * a / 255, b = ((x + y) & 0xFF) * a / 255;
      bits[y * W + x] = a << 24 | r << 16 | g << 8 | b;  // premultiplied
    }
}

// Holds what both sides draw with: the same pixels, the same typeface at the same size, and the
// same text.
struct Inputs {
  Surface dst, src;
  QImage qdst{W, H, QImage::Format_ARGB32_Premultiplied}, qsrc{W, H, QImage::Format_ARGB32_Premultiplied};
  HFONT font;
  QFont qfont;
  std::u16string text;
  Inputs() {
    Paint(src.px, true);
    Paint(dst.px, false);
    // One memcpy is enough because both sides store premultiplied 32-bit ARGB and a 32-bit QImage
    // has no padding at the end of a row: 1920 * 1080 * 4 = 8,294,400 bytes. Another pixel format
    // or row layout would need a copy row by row.
    std::memcpy(qsrc.bits(), src.px, W * H * 4);
    std::memcpy(qdst.bits(), dst.px, W * H * 4);
    LOGFONTW lf;
    // A negative lfHeight gives the character height without internal leading, which is what
    // setPixelSize(13) sets for Qt below.
    lf.lfHeight = -13;
    std::u16string face = u"DejaVu Sans";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    font = CreateFontIndirectW(&lf);
    // The font stays selected for good. BM_Gdi_DrawText selects none itself and relies on finding
    // this one in the device context.
    SelectObject(dst.dc, font);
    // Leaves the pixels between the strokes alone, as QPainter's drawText does by default; opaque
    // mode would add a background fill to our side's work.
    SetBkMode(dst.dc, TRANSPARENT);
    qfont = QFont("DejaVu Sans");
    qfont.setPixelSize(13);
    // Makes Qt's glyphs bi-level. BM_Qt_DrawTextGray overrides this on its own copy of the font.
    qfont.setStyleStrategy(QFont::NoAntialias);
    // 300 sentences of 61 characters make 18,300 UTF-16 units in a single paragraph, so the line
    // breaks come from word wrapping alone.
    for (int i = 0; i < 300; ++i) text += u"The weld inspection report lists every bond with its result. ";
  }
};

// A function-local static is built at the first call. That call comes from a running benchmark,
// after main has created the QGuiApplication that Qt's fonts need; a namespace-scope object would
// be built before it.
Inputs& In() {
  static Inputs in;
  return in;
}

void BM_Gdi_FillRect(benchmark::State& st) {
  // The brush is made once, outside the loop, so the figure covers filling and not brush creation.
  HBRUSH b = CreateSolidBrush(RGB(10, 200, 30));
  RECT r{0, 0, W, H};
  for (auto _ : st) FillRect(In().dst.dc, &r, b);
  DeleteObject(b);
}
BENCHMARK(BM_Gdi_FillRect)->Unit(benchmark::kMillisecond);

void BM_Qt_FillRect(benchmark::State& st) {
  for (auto _ : st) {
    QPainter p(&In().qdst);
    // Source mode overwrites the destination instead of blending, as FillRect does. The painter is
    // set up inside the loop, so its construction and end count towards Qt's time per call.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(0, 0, W, H, QColor(10, 200, 30));
  }
}
BENCHMARK(BM_Qt_FillRect)->Unit(benchmark::kMillisecond);

void BM_Gdi_BitBlt(benchmark::State& st) {
  for (auto _ : st) BitBlt(In().dst.dc, 0, 0, W, H, In().src.dc, 0, 0, SRCCOPY);
}
BENCHMARK(BM_Gdi_BitBlt)->Unit(benchmark::kMillisecond);

void BM_Qt_BitBlt(benchmark::State& st) {
  for (auto _ : st) {
    QPainter p(&In().qdst);
    // The source image has varying alpha, so the default mode would blend it. Source mode copies
    // colour and alpha unchanged, which matches SRCCOPY.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, In().qsrc);
  }
}
BENCHMARK(BM_Qt_BitBlt)->Unit(benchmark::kMillisecond);

// Both blends start from the same freshly painted destination, as a window's
// buffer is just after its background was drawn; the painting is not timed.
void BM_Gdi_AlphaBlend(benchmark::State& st) {
  BLENDFUNCTION bf;
  // Selects blending by each source pixel's own alpha. This mode expects premultiplied colours,
  // which Paint(…, true) stored in the source.
  bf.AlphaFormat = AC_SRC_ALPHA;
  for (auto _ : st) {
    st.PauseTiming();
    Paint(In().dst.px, false);
    st.ResumeTiming();
    AlphaBlend(In().dst.dc, 0, 0, W, H, In().src.dc, 0, 0, W, H, bf);
  }
}
BENCHMARK(BM_Gdi_AlphaBlend)->Unit(benchmark::kMillisecond);

void BM_Qt_AlphaBlend(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    Paint(reinterpret_cast<uint32_t*>(In().qdst.bits()), false);
    st.ResumeTiming();
    QPainter p(&In().qdst);
    // No composition mode is set here, so QPainter's default, source over destination, does the
    // blend. The painter ends with the iteration, before Paint writes to the image again.
    p.drawImage(0, 0, In().qsrc);
  }
}
BENCHMARK(BM_Qt_AlphaBlend)->Unit(benchmark::kMillisecond);

void BM_Gdi_DrawText(benchmark::State& st) {
  const std::u16string& t = In().text;
  for (auto _ : st) {
    RECT r{0, 0, W, H};
    DrawTextW(In().dst.dc, t.data(), static_cast<int>(t.size()), &r, DT_WORDBREAK | DT_NOPREFIX);
  }
}
BENCHMARK(BM_Gdi_DrawText)->Unit(benchmark::kMillisecond);

void BM_Qt_DrawText(benchmark::State& st) {
  // Converted before the loop, so Qt is not charged for making its string.
  QString t = QString::fromUtf16(In().text.data(), static_cast<qsizetype>(In().text.size()));
  for (auto _ : st) {
    QPainter p(&In().qdst);
    p.setFont(In().qfont);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, W, H), Qt::TextWordWrap, t);
  }
}
BENCHMARK(BM_Qt_DrawText)->Unit(benchmark::kMillisecond);

// The same paragraph smoothed: grayscale glyphs blended onto the pixels,
// against QPainter with text antialiasing.
void BM_Gdi_DrawTextGray(benchmark::State& st) {
  LOGFONTW lf;
  lf.lfHeight = -13;
  lf.lfQuality = ANTIALIASED_QUALITY;
  std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT gray = CreateFontIndirectW(&lf);
  // The previous font is remembered because other benchmarks, run in any order, expect to find it
  // in the shared device context. It goes back before the new font is deleted, since a font must
  // not be deleted while selected.
  HGDIOBJ old = SelectObject(In().dst.dc, gray);
  const std::u16string& t = In().text;
  for (auto _ : st) {
    RECT r{0, 0, W, H};
    DrawTextW(In().dst.dc, t.data(), static_cast<int>(t.size()), &r, DT_WORDBREAK | DT_NOPREFIX);
  }
  SelectObject(In().dst.dc, old);
  DeleteObject(gray);
}
BENCHMARK(BM_Gdi_DrawTextGray)->Unit(benchmark::kMillisecond);

void BM_Qt_DrawTextGray(benchmark::State& st) {
  QString t = QString::fromUtf16(In().text.data(), static_cast<qsizetype>(In().text.size()));
  QFont f = In().qfont;
  // Ruling out subpixel rendering keeps Qt's smoothing grayscale, so both sides blend one coverage
  // value per pixel. Changing the copy leaves the shared qfont bi-level.
  f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
  for (auto _ : st) {
    QPainter p(&In().qdst);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, W, H), Qt::TextWordWrap, t);
  }
}
BENCHMARK(BM_Qt_DrawTextGray)->Unit(benchmark::kMillisecond);

// Underlined paragraphs and tab-separated tables, bi-level: ours from the
// glyph cache, ours drawn run by run (the caches off, "Old_"), and QPainter.
struct TStyledText {
  std::u16string text;
  // DT_ flags for DrawTextW. DrawStyledQt does not read them and picks its own flags from the
  // kind.
  UINT format;
  bool underline;
};

// Kind 0 gives the underlined paragraph and any other kind the tabbed table. Both are built once,
// and the first takes its text from In(), so calling this also builds the shared inputs.
const TStyledText& Styled(int kind) {
  static const TStyledText underlined{In().text, DT_WORDBREAK | DT_NOPREFIX, true};
  static const TStyledText tabbed = [] {
    TStyledText t{u"", DT_EXPANDTABS | DT_NOPREFIX, false};
    // 70 rows whose unit number repeats every ten: row 13 reads "Unit A-3". Each row ends with its
    // own line break, so no word wrapping is asked for.
    for (int i = 0; i < 70; ++i)
      t.text += u"Unit A-" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
                u"\tSeam 3\tpassed\t12.4 ms\tbond line 7\toperator K. Weber\r\n";
    return t;
  }();
  return kind ? tabbed : underlined;
}

void DrawStyledGdi(benchmark::State& st, int kind, bool cached) {
  const TStyledText& t = Styled(kind);
  LOGFONTW lf;
  lf.lfHeight = -13;
  lf.lfUnderline = t.underline;
  std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(In().dst.dc, font);
  // Set before the loop and switched back on after it, because the setting outlives this function
  // and the other text benchmarks do not set it themselves.
  detail::UseGlyphCache(cached);
  for (auto _ : st) {
    RECT r{0, 0, W, H};
    DrawTextW(In().dst.dc, t.text.data(), static_cast<int>(t.text.size()), &r, t.format);
  }
  detail::UseGlyphCache(true);
  SelectObject(In().dst.dc, old);
  DeleteObject(font);
}

// Ours with cold caches: every call with a font made afresh, its words
// shaped and its glyphs rasterised again (QPainter keeps its glyph cache).
void DrawStyledCold(benchmark::State& st, int kind) {
  const TStyledText& t = Styled(kind);
  LOGFONTW lf;
  lf.lfHeight = -13;
  lf.lfUnderline = t.underline;
  std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  for (auto _ : st) {
    // Dropped before the font is made, so that the font cannot pick up work from the previous
    // iteration. The dropping, the font's creation and its deletion all lie inside the timed loop
    // and are part of the cold figure.
    detail::DropSharedTextEngines();
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(In().dst.dc, font);
    RECT r{0, 0, W, H};
    DrawTextW(In().dst.dc, t.text.data(), static_cast<int>(t.text.size()), &r, t.format);
    SelectObject(In().dst.dc, old);
    DeleteObject(font);
  }
}

void DrawStyledQt(benchmark::State& st, int kind) {
  const TStyledText& t = Styled(kind);
  QString s = QString::fromUtf16(t.text.data(), static_cast<qsizetype>(t.text.size()));
  QFont f = In().qfont;
  f.setUnderline(t.underline);
  for (auto _ : st) {
    QPainter p(&In().qdst);
    p.setFont(f);
    p.setPen(Qt::black);
    // Tabs and wrapping are alternatives here, mirroring the DT_EXPANDTABS and DT_WORDBREAK flags
    // of the two texts.
    p.drawText(QRect(0, 0, W, H), kind ? Qt::TextExpandTabs : Qt::TextWordWrap, s);
  }
}

// Kind 0 is the underlined text and 1 the table. The part of the name after the side's prefix must
// equal an entry in main's list, or the result is missing from the table.
void BM_Gdi_DrawTextUnderline(benchmark::State& st) { DrawStyledGdi(st, 0, true); }
void BM_Old_DrawTextUnderline(benchmark::State& st) { DrawStyledGdi(st, 0, false); }
void BM_Cold_DrawTextUnderline(benchmark::State& st) { DrawStyledCold(st, 0); }
void BM_Qt_DrawTextUnderline(benchmark::State& st) { DrawStyledQt(st, 0); }
void BM_Gdi_DrawTextTabs(benchmark::State& st) { DrawStyledGdi(st, 1, true); }
void BM_Old_DrawTextTabs(benchmark::State& st) { DrawStyledGdi(st, 1, false); }
void BM_Cold_DrawTextTabs(benchmark::State& st) { DrawStyledCold(st, 1); }
void BM_Qt_DrawTextTabs(benchmark::State& st) { DrawStyledQt(st, 1); }
BENCHMARK(BM_Gdi_DrawTextUnderline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Old_DrawTextUnderline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cold_DrawTextUnderline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qt_DrawTextUnderline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gdi_DrawTextTabs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Old_DrawTextTabs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cold_DrawTextTabs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qt_DrawTextTabs)->Unit(benchmark::kMillisecond);

class TTimeReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Times;  // milliseconds per call
  std::set<std::string> Medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median stands for the benchmark.
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        Times[r.run_name.str()] = r.GetAdjustedRealTime();
      else if (r.run_type == Run::RT_Iteration && !Medians.count(r.run_name.str()))
        Times[r.run_name.str()] = r.GetAdjustedRealTime();
      // Any aggregate marks the name, not just the median, and from then on a single repetition
      // can no longer overwrite the entry.
      if (r.run_type == Run::RT_Aggregate) Medians.insert(r.run_name.str());
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a platform already chosen in the environment. It has to be set before
  // QGuiApplication, which reads it when constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  // The repetitions of ours and Qt's run interleaved in random order, so that
  // load from elsewhere on the machine falls on both alike (a flag given on
  // the command line still decides).
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  // Copied after QGuiApplication has taken its own options out of argv, so the benchmark library
  // sees the rest.
  std::vector<char*> args(argv, argv + argc);
  // Placed right after the program name, ahead of the user's flags: flags are parsed in order and
  // the later one wins.
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  TTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Qt/ours above 1: ours is faster. The run-by-run drawing is the caches
  // switched off; cold is ours with every font made afresh.
  std::printf("\n%-17s %10s %10s %8s %11s %9s %10s %10s\n", "operation", "ours ms", "Qt ms", "Qt/ours", "run-by-run",
              "old/ours", "cold ms", "Qt/cold");
  for (const char* op :
       {"FillRect", "BitBlt", "AlphaBlend", "DrawText", "DrawTextGray", "DrawTextUnderline", "DrawTextTabs"}) {
    auto a = reporter.Times.find(std::string("BM_Gdi_") + op), b = reporter.Times.find(std::string("BM_Qt_") + op);
    // A command-line filter may have left out one side; such an operation gets no row.
    if (a == reporter.Times.end() || b == reporter.Times.end()) continue;
    double ours = a->second, qt = b->second;
    // With ours at 1.5 ms and Qt at 3.0 ms the ratio is 2.00. An old time of 6.0 ms then gives
    // old/ours 4.00, and a cold time of 4.0 ms gives Qt/cold 0.75.
    std::printf("%-17s %10.3f %10.3f %8.2f", op, ours, qt, qt / ours);
    auto old = reporter.Times.find(std::string("BM_Old_") + op);
    if (old != reporter.Times.end()) std::printf(" %11.3f %9.2f", old->second, old->second / ours);
    auto cold = reporter.Times.find(std::string("BM_Cold_") + op);
    if (cold != reporter.Times.end()) std::printf(" %10.3f %10.2f", cold->second, qt / cold->second);
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
