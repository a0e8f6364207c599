// Rich content layout against Qt's QTextDocument in the same run: a
// document of 5,000 paragraphs of mixed lengths with bold and linked runs
// and a small table every 100 paragraphs, in DejaVu Sans 13 px, laid out
// at 600 pixels (measuring every run again), wrapped again at a narrower
// 400 and back, and one 600 x 800 screen painted. Qt runs on its offscreen
// platform. Then the ratio of our time to Qt's for each case.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTextTableFormat>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_offscreen.h"
#include "libs/layoutengine/src/layout_blocks.h"
#include "libs/layoutengine/src/layout_inline.h"
#include "libs/layoutengine/src/layout_table.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_headless.h"

namespace {

using namespace platform::win;

// Counts the tables too: every i with i % 100 == 50 becomes one, which gives 50 tables and 4,950
// text paragraphs.
constexpr int kParagraphs = 5000;
constexpr int kWide = 600, kNarrow = 400, kScreenHeight = 800;

// MakeDocument picks with next() % 24, so the number of words here and that divisor must change
// together.
const char16_t* const kWords[] = {u"weld",     u"bond",       u"inspection", u"unit",     u"the",   u"of",
                                  u"signal",   u"measured",   u"amplitude",  u"location", u"part",  u"a",
                                  u"revision", u"template",   u"passed",     u"and",      u"with",  u"seam",
                                  u"frame",    u"calibration", u"server",    u"to",       u"report", u"data"};

// One run of a paragraph: text, bold, linked.
struct TRun {
  std::u16string Text;
  bool Bold = false, Link = false;
};
// For a table, Runs holds exactly six plain texts, row by row: the cell at row r, column c is
// Runs[r * 2 + c].
struct TPara {
  std::vector<TRun> Runs;
  bool Table = false;  // a 3 x 2 key/value table instead of a paragraph
};

// Generates the content from a fixed seed, so both engines get the same text and results can be
// compared between runs. Any added, removed or reordered call of next() changes everything after
// it.
std::vector<TPara> MakeDocument() {
  std::vector<TPara> doc;
  uint32_t seed = 12345;
  // A linear congruential generator on wrapping 32-bit arithmetic that returns 15 bits, 0 to
  // 32767. From seed 12345 the first value is 21468, so the first paragraph gets 3 + 21468 % 80 =
  // 31 words.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int i = 0; i < kParagraphs; ++i) {
    TPara p;
    if (i % 100 == 50) {
      p.Table = true;
      for (int k = 0; k < 6; ++k) p.Runs.push_back(TRun{kWords[next() % 24], false, false});
      doc.push_back(p);
      continue;
    }
    const int words = 3 + int(next() % 80);
    TRun run;
    for (int w = 0; w < words; ++w) {
      // Before each word but the first, one chance in nine starts a bold or linked run, even
      // inside another such run. Failing that, a styled run ends with one chance in three. A word
      // is added after each push, so no run is ever empty.
      if (w > 0 && next() % 9 == 0) {
        p.Runs.push_back(run);
        run = TRun{};
        run.Bold = next() % 2 == 0;
        run.Link = !run.Bold;
      } else if (w > 0 && (run.Bold || run.Link) && next() % 3 == 0) {
        p.Runs.push_back(run);
        run = TRun{};
      }
      run.Text += kWords[next() % 24];
      // The space after each word also separates the last word of a run from the first of the
      // next.
      run.Text += u' ';
    }
    // The run still open after the last word has not been stored by the loop.
    p.Runs.push_back(run);
    doc.push_back(p);
  }
  return doc;
}

const std::vector<TPara>& Document() {
  static const std::vector<TPara> doc = MakeDocument();
  return doc;
}

// ---------------------------------------------------------------- ours

struct TOurs : bench::TMemoryScreen {
  layout::TFlow Flow;

  TOurs() : TMemoryScreen(kWide, kScreenHeight) {
    for (const TPara& p : Document()) {
      if (p.Table) {
        layout::TTable* t = Flow.CreateTable();
        for (int r = 0; r < 3; ++r) {
          layout::TTableRow* row = t->Body()->CreateRow();
          for (int c = 0; c < 2; ++c) {
            layout::TTableCell* cell = row->CreateCell(1, 1);
            cell->Frame.SetupFrame(0x00A0A0A0, 1);
            cell->CreateParagraph()->Add(p.Runs[size_t(r * 2 + c)].Text);
          }
        }
        continue;
      }
      layout::TParagraph* para = Flow.CreateParagraph();
      // Matches the bottom margin of 4 that TQt gives its blocks.
      para->SpaceAfter = 4;
      for (const TRun& r : p.Runs) {
        layout::TInlineText* t = para->Add(r.Text);
        if (r.Bold) t->Font.Bold = 1;
        if (r.Link) t->SetLink(new layout::TLink(&Flow));
      }
    }
  }
  ~TOurs() { Flow.Clear(); }
  // With Measure false the wrap relies on widths from an earlier call, so a measuring layout must
  // come first, as in OursRewrap.
  void Layout(int Width, bool Measure) {
    if (Measure) Flow.CalcMinMax(DC, true);
    Flow.Layout(DC, Width, 0);
    Flow.LastLayoutWidth = Width;
  }
};

// Built at the first call, outside any timed loop, and then shared by the three benchmarks. It is
// never deleted, so no destructor runs at exit, when the Qt application that measures text is
// gone.
TOurs& Ours() {
  static TOurs* ours = new TOurs();
  return *ours;
}

void OursLayout(benchmark::State& State) {
  TOurs& o = Ours();
  for (auto _ : State) {
    o.Layout(kWide, true);
    benchmark::DoNotOptimize(o.Flow.Height);
  }
}

// One iteration is two wraps, to 400 and back to 600, so each starts from the same state and the
// time covers both. The measuring layout beforehand is not timed.
void OursRewrap(benchmark::State& State) {
  TOurs& o = Ours();
  o.Layout(kWide, true);
  for (auto _ : State) {
    o.Layout(kNarrow, false);
    o.Layout(kWide, false);
    benchmark::DoNotOptimize(o.Flow.Height);
  }
}

// Clearing the screen is timed along with painting, as filling the image is in QtPaint.
void OursPaint(benchmark::State& State) {
  TOurs& o = Ours();
  o.Layout(kWide, true);
  for (auto _ : State) {
    o.Clear();
    o.Flow.Paint(o.DC, 0, 0);
    benchmark::DoNotOptimize(o.Pixels.data());
  }
}

// ---------------------------------------------------------------- Qt

struct TQt {
  QTextDocument Doc;
  QImage Image{kWide, kScreenHeight, QImage::Format_ARGB32_Premultiplied};

  TQt() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    Doc.setDefaultFont(f);
    // Qt's default margin would narrow the text; at 0 the lines get the full width, as in our
    // flow.
    Doc.setDocumentMargin(0);
    QTextCursor c(&Doc);
    QTextBlockFormat block;
    block.setBottomMargin(4);
    // A new QTextDocument already has one empty block. The first paragraph formats that block;
    // inserting another would leave an empty line on top.
    bool first = true;
    for (const TPara& p : Document()) {
      if (p.Table) {
        QTextTableFormat tf;
        tf.setBorder(1);
        tf.setCellPadding(2);
        tf.setCellSpacing(0);
        QTextTable* t = c.insertTable(3, 2, tf);
        for (int r = 0; r < 3; ++r)
          for (int k = 0; k < 2; ++k)
            t->cellAt(r, k).firstCursorPosition().insertText(
                QString::fromUtf16(p.Runs[size_t(r * 2 + k)].Text.data(), qsizetype(p.Runs[size_t(r * 2 + k)].Text.size())));
        // insertTable leaves the cursor in the first cell. Without this move the following
        // paragraphs would land inside the table.
        c.movePosition(QTextCursor::End);
        first = false;
        continue;
      }
      if (!first) c.insertBlock(block);
      else c.setBlockFormat(block);
      first = false;
      for (const TRun& r : p.Runs) {
        // A fresh format for each run, so bold or link styling does not carry over to the next.
        QTextCharFormat cf;
        if (r.Bold) cf.setFontWeight(QFont::Bold);
        if (r.Link) {
          cf.setAnchor(true);
          cf.setAnchorHref(QStringLiteral("#"));
          cf.setForeground(QColor(0x40, 0x40, 0xD0));
        }
        c.insertText(QString::fromUtf16(r.Text.data(), qsizetype(r.Text.size())), cf);
      }
    }
  }
  // Marking all the text dirty makes Qt shape it again, the counterpart of our measuring pass. Qt
  // may lay out lazily; asking for the size makes it finish within the timing.
  void Layout(int Width, bool Measure) {
    if (Measure) Doc.markContentsDirty(0, Doc.characterCount());
    Doc.setTextWidth(Width);
    benchmark::DoNotOptimize(Doc.size());
  }
};

TQt& Qt() {
  static TQt* qt = new TQt();
  return *qt;
}

void QtLayout(benchmark::State& State) {
  TQt& q = Qt();
  for (auto _ : State) q.Layout(kWide, true);
}

void QtRewrap(benchmark::State& State) {
  TQt& q = Qt();
  q.Layout(kWide, true);
  for (auto _ : State) {
    q.Layout(kNarrow, false);
    q.Layout(kWide, false);
  }
}

void QtPaint(benchmark::State& State) {
  TQt& q = Qt();
  q.Layout(kWide, true);
  for (auto _ : State) {
    // Qt::white still means Qt's namespace although a function here is named Qt, because lookup
    // before :: ignores functions.
    q.Image.fill(Qt::white);
    QPainter painter(&q.Image);
    // The rectangle clips the drawing to the first screen of the document, so the text below it is
    // not painted.
    q.Doc.drawContents(&painter, QRectF(0, 0, kWide, kScreenHeight));
    painter.end();
    benchmark::DoNotOptimize(q.Image.constBits());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Qt as a program would run it, without needing a display; our window
  // layer measures text through the same application.
  const auto setup = [] {
    platform::win::Headless();
    // The part after the slash must be the same for both engines, since the report pairs them by
    // it.
    benchmark::RegisterBenchmark("ours/layout_600", OursLayout)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/layout_600", QtLayout)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/rewrap_400_600", OursRewrap)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/rewrap_400_600", QtRewrap)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/paint_screen", OursPaint)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("qt/paint_screen", QtPaint)->Unit(benchmark::kMillisecond);
  };
  const auto report = [](const bench::TTimeReporter& reporter) {
    std::printf("\nTime of ours / time of QTextDocument (below 1: ours is faster)\n");
    for (const auto& [name, t] : reporter.Times) {
      if (name.rfind("ours/", 0) != 0) continue;
      // Dropping the five characters of "ours/" turns "ours/layout_600" into "layout_600", looked
      // up as "qt/layout_600". With 20 ms against 40 ms the line shows 0.50. A case whose partner
      // did not run, or has time zero, is left out.
      const auto qt = reporter.Times.find("qt/" + name.substr(5));
      if (qt != reporter.Times.end() && qt->second > 0)
        std::printf("  %-24s %6.2f\n", name.substr(5).c_str(), t / qt->second);
    }
  };
  return bench::RunOffscreen<QGuiApplication>(argc, argv, report, setup);
}
