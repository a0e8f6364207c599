// The product pages' hot paths against what Qt offers, in one run.
//
// Orientation: CopyOriented (the dispatched vector path and the plain
// reference loop) for the eight codes on a 4000 x 3000 ARGB picture into a
// new picture each time, against QImage::mirrored and QImage::transformed
// with the matching QTransform (which answer a new image too).
//
// Group page: 200 part cards, each a bold linked name, a linked "Images: "
// line and three thumbnails decoded from packed thumbnail texts, built as
// rich content, laid out at 600 pixels and one 600 x 800 screen painted;
// against QTextDocument with the same texts and the same decoded pictures
// (handed to it as image resources) at the same width. Qt runs on its
// offscreen platform.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTransform>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_offscreen.h"
#include "libs/g32/g32_pixmaps.h"
#include "libs/layoutengine/src/layout_blocks.h"
#include "libs/layoutengine/src/layout_inline.h"
#include "libs/layoutengine/src/layout_table.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_headless.h"
#include "velmora/pages/dlg_prepare_image_copy.h"
#include "velmora/services/dm_images.h"
#include "velmora/shell/layout_helper.h"

namespace {

using namespace platform::win;

// The sides differ on purpose for the copy arithmetic: a code that swaps them turns 4000 x 3000
// into 3000 x 4000. At four bytes a pixel each picture is 48,000,000 bytes.
constexpr int kW = 4000, kH = 3000;
constexpr int kParts = 200, kThumbsPerPart = 3;
constexpr int kWide = 600, kScreenHeight = 800;

// ---------------------------------------------------------------- orientation

std::vector<uint32_t>& Source() {
  // Built once and then shared by our copies and by the QImage of QSource, which points into this
  // storage. Resizing or reallocating the vector after that would leave the QImage with a dangling
  // pointer.
  static std::vector<uint32_t> src = [] {
    std::vector<uint32_t> s(size_t(kW) * kH);
    uint32_t seed = 7;
    // The seed is fixed, so every run copies the same pixels. The unsigned product wraps modulo
    // 2^32, and the alpha bits are set in the pixel only, not in the seed carried to the next
    // step.
    for (auto& p : s) p = (seed = seed * 1664525u + 1013904223u) | 0xFF000000u;
    return s;
  }();
  return src;
}

// Fresh: into a new picture each time, as the dialog makes one per
// orientation and as QImage answers one (its first touch, the system's page
// faults, is part of the cost). Otherwise into one picture kept across
// iterations: the copy alone.
void Ours(benchmark::State& State, int Code, bool Plain, bool Fresh) {
  const std::vector<uint32_t>& src = Source();
  const bool swap = velmora::OrientationSwapsSides(Code);
  // The destination's row length follows its own width: 4000 * 4 = 16,000 bytes for an unswapped
  // code, 3000 * 4 = 12,000 for a swapped one. The width and height passed to the copy stay those
  // of the source.
  const int dw = swap ? kH : kW, dh = swap ? kW : kH;
  auto kept = std::make_unique<g32::TG32Pixmap>(dw, dh);
  for (auto _ : State) {
    // Made inside the timed loop and released at the end of each pass, so allocation and release
    // both count. With Fresh false this is null and the picture made before the loop is reused.
    std::unique_ptr<g32::TG32Pixmap> fresh = Fresh ? std::make_unique<g32::TG32Pixmap>(dw, dh) : nullptr;
    g32::TG32Pixmap& dst = Fresh ? *fresh : *kept;
    if (Plain)
      velmora::CopyOrientedPlain(4, src.data(), kW * 4, dst.PixelPtr(0, 0), dw * 4, kW, kH, Code);
    else
      velmora::CopyOriented(4, src.data(), kW * 4, dst.PixelPtr(0, 0), dw * 4, kW, kH, Code);
    benchmark::DoNotOptimize(dst.PixelPtr(0, 0));
  }
}

QImage& QSource() {
  // This constructor wraps the pixels without copying them, so the vector must outlive the image.
  // It does: Source() finishes building its static during this initialization, and statics are
  // destroyed in reverse order.
  static QImage img(reinterpret_cast<const uchar*>(Source().data()), kW, kH, kW * 4, QImage::Format_ARGB32);
  return img;
}

void QtOrient(benchmark::State& State, int Code) {
  const QImage& src = QSource();
  for (auto _ : State) {
    QImage out;
    switch (Code) {
      // A plain assignment would only share the pixels and cost next to nothing; copy() forces the
      // real copy that code 0 makes on our side.
      case 0: out = src.copy(); break;
      case 1: out = src.transformed(QTransform().rotate(90)); break;
      case 2: out = src.mirrored(true, true); break;
      case 3: out = src.transformed(QTransform().rotate(270)); break;
      case 4: out = src.mirrored(true, false); break;
      case 5: out = src.mirrored(false, true); break;
      // The matrix maps (x, y) to (-y, -x), and transformed() shifts the result back to start at
      // zero. The source's top left pixel thus lands at the bottom right, (2999, 3999).
      case 6: out = src.transformed(QTransform(0, -1, -1, 0, 0, 0)); break;  // over the anti-diagonal
      // Stands for code 7, as Register passes only 0 to 7. It maps (x, y) to (y, x), a plain
      // transpose.
      default: out = src.transformed(QTransform(0, 1, 1, 0, 0, 0)); break;  // over the main diagonal
    }
    benchmark::DoNotOptimize(out.constBits());
  }
}

// ---------------------------------------------------------------- group page

struct TCard {
  std::u16string Name;
  // Kept packed so that both page benchmarks decode them in their timed loops and carry the same
  // decoding cost.
  std::vector<velmora::RawByteString> Thumbs;
};

const std::vector<TCard>& Cards() {
  static const std::vector<TCard> cards = [] {
    std::vector<TCard> out;
    std::vector<velmora::RawByteString> packed;
    for (int i = 0; i < 6; ++i) {
      g32::TG32Pixmap p(320, 240);
      // Red wraps through the mask: picture 5 at x = 100 gives (100 + 200) & 0xFF = 44. Blue needs
      // no mask, since it reaches at most 5 * 40 = 200.
      for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
          *p.PixelPtr(x, y) = 0xFF000000u | uint32_t((x + i * 40) & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t(i * 40);
      packed.push_back(velmora::MakeThumbnail(p, 76, 52));
    }
    for (int i = 0; i < kParts; ++i) {
      TCard c;
      // Letter and digit cycle separately: card 27 is "Door inner panel B 7". The pair repeats
      // after 130 cards, so names are not unique keys.
      c.Name = u"Door inner panel " + std::u16string(1, char16_t(u'A' + i % 26)) + u" " +
               std::u16string(1, char16_t(u'0' + i % 10));
      // Consecutive pictures, wrapping round the six: card 5 gets 5, 0 and 1.
      for (int k = 0; k < kThumbsPerPart; ++k) c.Thumbs.push_back(packed[size_t((i + k) % 6)]);
      out.push_back(c);
    }
    return out;
  }();
  return cards;
}

void OursGroupPage(benchmark::State& State) {
  bench::TMemoryScreen screen(kWide, kScreenHeight);
  for (auto _ : State) {
    layout::TFlow flow;
    flow.Padding = {16, 16, 16, 16};
    layout::TTable* table = flow.CreateTable();
    table->HorzGrow = layout::tgProportionally;
    table->HorzGrowLimit = 400;
    for (const TCard& c : Cards()) {
      layout::TTableCell* cell = table->Body()->CreateRow()->CreateCell();
      cell->Padding = {8, 8, 8, 8};
      layout::TParagraph* name = cell->CreateParagraph();
      name->Font.Bold = 1;
      name->Add(c.Name)->SetLink(new layout::TLink(&flow));
      layout::TParagraph* images = cell->CreateParagraph();
      images->IndentLeft = 50;
      images->Add(u"Images: ")->SetLink(new layout::TLink(&flow));
      layout::TParagraph* thumbs = cell->CreateParagraph();
      thumbs->IndentLeft = 50;
      for (const velmora::RawByteString& t : c.Thumbs) {
        std::unique_ptr<g32::TG32Pixmap> p = velmora::DecodePackedThumbnail(t);
        // The size has to be read before the next statement moves the pixmap away and leaves p
        // null.
        const SIZE size = velmora::GetThumbnailSize(p.get());
        auto* thumb = new velmora::TInlineThumbnail(thumbs, size.cy, size.cx, std::move(p));
        thumb->SetLink(new layout::TLink(&flow));
        // A zero-width space allows a line break between thumbnails without adding visible width.
        // The Qt page inserts the same character.
        thumbs->Add(u"\u200B");
      }
    }
    // All 200 cards are measured and laid out at full height; only the painting is confined to the
    // 600 x 800 buffer.
    flow.CalcMinMax(screen.DC, true);
    flow.Layout(screen.DC, kWide, 0);
    screen.Clear();
    flow.Paint(screen.DC, 0, 0);
    benchmark::DoNotOptimize(screen.Pixels.data());
  }
}

void QtGroupPage(benchmark::State& State) {
  QImage target(kWide, kScreenHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : State) {
    QTextDocument doc;
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    doc.setDefaultFont(f);
    doc.setDocumentMargin(16);
    QTextCursor cur(&doc);
    // Runs on across the cards, so the 200 * 3 = 600 thumbnails get distinct URLs. Restarting it
    // per card would make later pictures replace earlier ones under the same URL.
    int n = 0;
    for (const TCard& c : Cards()) {
      QTextCharFormat bold;
      bold.setFontWeight(QFont::Bold);
      bold.setAnchor(true);
      bold.setAnchorHref(QStringLiteral("#part"));
      cur.insertText(QString::fromUtf16(c.Name.data(), qsizetype(c.Name.size())), bold);
      cur.insertBlock();
      QTextCharFormat link;
      link.setAnchor(true);
      link.setAnchorHref(QStringLiteral("#images"));
      cur.insertText(QStringLiteral("Images: "), link);
      cur.insertBlock();
      for (const velmora::RawByteString& t : c.Thumbs) {
        std::unique_ptr<g32::TG32Pixmap> p = velmora::DecodePackedThumbnail(t);
        // Borrows the pixmap's pixels. RowStride counts pixels, hence the factor of four for the
        // bytes per line.
        QImage img(reinterpret_cast<const uchar*>(p->PixelPtr(0, 0)), p->Width(), p->Height(), p->RC.RowStride * 4,
                   QImage::Format_ARGB32);
        const QUrl url(QStringLiteral("thumb://%1").arg(n++));
        // The deep copy is needed because p is freed at the end of this pass, while the document
        // reads its resources later, when it lays out and draws.
        doc.addResource(QTextDocument::ImageResource, url, img.copy());
        QTextImageFormat image;
        // The document finds the picture by this name, so it must be the text of the URL under
        // which the resource was added.
        image.setName(url.toString());
        cur.insertImage(image);
        cur.insertText(QString(QChar(0x200B)));
      }
      cur.insertBlock();
    }
    doc.setTextWidth(kWide);
    target.fill(Qt::white);
    QPainter painter(&target);
    // The rectangle clips the drawing to the first screen, matching what our page paints.
    doc.drawContents(&painter, QRectF(0, 0, kWide, kScreenHeight));
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}

void Register() {
  platform::win::Headless();
  for (int code = 0; code < 8; ++code) {
    const std::string c = std::to_string(code);
    // The code is captured by value, because the benchmark runs after this loop and its variable
    // are gone. The part of the name after the slash is the key by which Report pairs the
    // variants.
    benchmark::RegisterBenchmark(("ours/orient_" + c).c_str(), [code](benchmark::State& s) {
      Ours(s, code, false, true);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("kept/orient_" + c).c_str(), [code](benchmark::State& s) {
      Ours(s, code, false, false);
    })->Unit(benchmark::kMillisecond);
    // Uses the kept picture like the variant above, so those two differ only in the copy routine
    // and not in allocation.
    benchmark::RegisterBenchmark(("plain/orient_" + c).c_str(), [code](benchmark::State& s) {
      Ours(s, code, true, false);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("qt/orient_" + c).c_str(), [code](benchmark::State& s) {
      QtOrient(s, code);
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("ours/group_page", OursGroupPage)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("qt/group_page", QtGroupPage)->Unit(benchmark::kMillisecond);
}

void Report(const bench::TTimeReporter& reporter) {
  std::printf(
      "\nTime of ours / time of Qt (below 1: ours is faster); the copy alone into a kept picture, and\n"
      "the plain reference loop into it\n");
  for (const auto& [name, t] : reporter.Times) {
    if (name.rfind("ours/", 0) != 0) continue;
    // Drops the five characters of "ours/": "ours/orient_3" gives "orient_3", which is then looked
    // up under "qt/", "kept/" and "plain/". The match is exact, so fixing the iterations of one
    // variant alone would change its name and break the pairing.
    const std::string what = name.substr(5);
    const auto qt = reporter.Times.find("qt/" + what);
    // The Qt run may be absent, for example when a filter excludes it; the row is then skipped.
    // The test for zero guards the division below.
    if (qt == reporter.Times.end() || qt->second <= 0) continue;
    std::printf("  %-12s %8.2f ms  Qt %8.2f ms  ratio %5.2f", what.c_str(), t, qt->second, t / qt->second);
    const auto kept = reporter.Times.find("kept/" + what), plain = reporter.Times.find("plain/" + what);
    // The group page has no such variants, so its row ends after the ratio.
    if (kept != reporter.Times.end() && plain != reporter.Times.end())
      std::printf("   kept %7.2f ms  plain %7.2f ms", kept->second, plain->second);
    std::printf("\n");
  }
}

}  // namespace

// QGuiApplication suffices here, since images, fonts and text documents need no widgets.
int main(int argc, char** argv) { return bench::RunOffscreen<QGuiApplication>(argc, argv, Report, Register); }
