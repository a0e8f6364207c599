// The image display, in one run against the peers a user would otherwise
// pick: its whole paint (layout, label arrangement, drawing, copy) of a
// 1400 x 1000 photo with 500 hot spots (welds and two-target bonds, 20
// selected) in a 1280 x 900 client at zooms 0.5, 1, 2 and 5, against
// QPainter drawing the same picture into a QImage (scaled photo,
// antialiased round rectangles, lines of 1, 3, 6 and 9 pixels, DejaVu Sans
// captions); 10,000 hit tests against QGraphicsScene::items over the same
// shapes; and the label arrangement of 500 labels against the plain
// pairwise loop. Prints each figure and the peer's time divided by ours.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFont>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

#include "bench/bench_dib.h"
#include "bench/bench_offscreen.h"
#include "platform/vcl/vcl_forms.h"
#include "velmora/controls/ctl_image_display.h"
#include "velmora/controls/tests/hotspot_arrange_reference.h"

using namespace velmora;

namespace {

// Times painting, hit testing and label arranging on fixed pseudo-random data, so both sides of a
// pair get the same work. In() builds one shared display, with its form, mediator, photo and hot
// spots, and the paint and hit-test benchmarks reuse it, each setting the zoom it needs first. Hit
// testing depends on an earlier paint, which computes the bounds that our HitTest searches and
// from which the Qt scene is built. The arranging pair needs no display and starts from Labels().
constexpr int kWidth = 1280, kHeight = 900, kSpots = 500, kSelected = 20, kPoints = 10000;
constexpr int32_t kImageW = 1400, kImageH = 1000;

// A mediator whose one image is already in memory.
class TBenchMediator : public TImageMediator {
 public:
  TBenchMediator(const TImageIndexes& images, const TLocationIndexes& bonds, const TLocationIndexes& welds,
                 std::unique_ptr<TImage> image)
      : TImageMediator(1, images, bonds, welds) {
    // Puts the image straight into the inherited list, so that activating it later finds it there.
    // The mediator owns it from here on.
    FImages.push_back(std::move(image));
  }
};

class TBenchDisplay : public TImageDisplay {
 public:
  using TImageDisplay::TImageDisplay;
  // Gives the benchmarks a public way to run the display's whole paint on a device context of
  // their own, with no window message involved.
  void PaintInto(platform::win::HDC dc) { PaintWindow(dc); }
};

struct Inputs {
  THotSpots Spots;
  std::unique_ptr<TBenchMediator> Mediator;
  platform::vcl::TForm* Form = nullptr;
  TBenchDisplay* Display = nullptr;
  QImage Photo;
  Inputs() {
    // The fixed seed makes the layout the same in every run. All positions come from this one
    // sequence, so an extra draw anywhere below moves the spots that follow.
    std::mt19937 rng(38);
    std::uniform_int_distribution<int> x(0, kImageW), y(0, kImageH), d(-60, 60);
    auto photo = std::make_unique<g32::TG32Pixmap>(kImageW, kImageH);
    Photo = QImage(kImageW, kImageH, QImage::Format_ARGB32_Premultiplied);
    for (int32_t j = 0; j < kImageH; ++j)
      for (int32_t i = 0; i < kImageW; ++i) {
        // Red grows to the right and green downwards. At (700, 500) both are 127, giving
        // 0xFF7F7F80. With alpha at 0xFF, premultiplied and plain colours are the same, so one
        // value serves the pixmap and the QImage.
        const uint32_t c = 0xFF000000u | ((i * 255 / kImageW) << 16) | ((j * 255 / kImageH) << 8) | 0x80;
        *photo->PixelPtr(i, j) = c;
        Photo.setPixel(i, j, c);
      }
    TLocationIndexes welds, bonds;
    for (int k = 0; k < kSpots; ++k) {
      // Spots 0, 3, 6 and so on are bonds, the others welds: 167 bonds and 333 welds. The
      // selection below and the Qt painter rely on this pattern.
      const bool bond = k % 3 == 0;
      THotSpot h;
      h.ImageId = 1;
      h.Location = {k + 1, bond ? ltBond : ltWeld};
      const int16_t tx = static_cast<int16_t>(x(rng)), ty = static_cast<int16_t>(y(rng));
      h.TargetsPos = {{tx, ty}};
      if (bond)
        h.TargetsPos.push_back({static_cast<int16_t>(std::clamp(tx + d(rng), 0, kImageW)),
                                static_cast<int16_t>(std::clamp(ty + d(rng), 0, kImageH))});
      // Unlike the second target of a bond, the label is not clamped to the image: a target at x =
      // 10 with an offset of -60 puts it at -50. The range -60 to 1460 fits in 16 bits.
      h.LabelPos = {static_cast<int16_t>(tx + d(rng)), static_cast<int16_t>(ty + d(rng))};
      Spots.push_back(h);
      (bond ? bonds : welds)
          .push_back({k + 1, (bond ? u"B-" : u"W-") + platform::rtl::IntToStr(k + 1), 1, 0});
    }
    // The photo is moved in, but Spots is not, because BM_Qt_Paint draws from it later.
    auto image = std::make_unique<TImage>(1, 1, kImageW, kImageH, 1, Spots, std::move(photo), String());
    TImageIndexes indexes{TImageIndex{1, kImageW, kImageH, {}, {}}};
    Mediator = std::make_unique<TBenchMediator>(indexes, bonds, welds, std::move(image));
    Form = new platform::vcl::TForm(nullptr);
    Form->SetBounds(0, 0, kWidth + 20, kHeight + 20);
    Display = new TBenchDisplay(Form);
    Display->SetParent(Form);
    Display->SetBounds(0, 0, kWidth, kHeight);
    Display->Font().SetName(u"DejaVu Sans");
    // The display gets its mediator before an image is made active, and its window handle before
    // the load message is sent. Perform delivers that message directly, as no message loop runs
    // here.
    Display->SetMediator(Mediator.get());
    Mediator->SetActiveImage(1);
    Display->HandleNeeded();
    Display->Perform(UM_LOAD_FULL_IMAGE);
    TIntegerDynArray selected;
    // k takes 1, 4, ... 58, which are 20 welds, and the ids are one higher: 2, 5, ... 59.
    // BM_Qt_Paint must pick out the same spots by index.
    for (int k = 1; k <= 3 * kSelected; k += 3) selected.push_back(k + 1);  // welds
    Mediator->SetSelectedWelds(selected);
  }
};

Inputs& In() {
  static Inputs in;
  return in;
}

// Indexed by the benchmark's argument, so Paint/0 is zoom 0.5 and Paint/3 is zoom 5.
const float kZooms[] = {0.5f, 1.0f, 2.0f, 5.0f};

void BM_Ours_Paint(benchmark::State& st) {
  Inputs& in = In();
  in.Display->SetZoom(kZooms[st.range(0)]);
  bench::TBenchDib dib(kWidth, kHeight);
  for (auto _ : st) {
    in.Display->PaintInto(dib.DC());
    benchmark::DoNotOptimize(dib.Middle());
  }
}
BENCHMARK(BM_Ours_Paint)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Qt_Paint(benchmark::State& st) {
  Inputs& in = In();
  // Zoom is relative to the scale that fits the photo into the client, less a tenth. At zoom 1
  // that is min(0.914, 0.9) * 0.9 = 0.81, so the photo becomes 1134 x 810 with its corner at (73,
  // 45). At zoom 5 it is larger than the client, the corner is negative, and the painter clips.
  const float zoom = kImageW > 0 ? std::min(float(kWidth) / kImageW, float(kHeight) / kImageH) * kZooms[st.range(0)] * 0.9f
                                 : 1.0f;
  QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  QFont font("DejaVu Sans");
  font.setPixelSize(12);
  const QRectF image((kWidth - kImageW * zoom) / 2, (kHeight - kImageH * zoom) / 2, kImageW * zoom, kImageH * zoom);
  for (auto _ : st) {
    QPainter p(&target);
    p.fillRect(0, 0, kWidth, kHeight, Qt::white);
    p.drawImage(image, in.Photo);
    // Switched on after the photo is drawn, so it affects the shapes and not the image. From the
    // translation below on, coordinates are relative to the photo's corner.
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    p.translate(image.topLeft());
    for (size_t k = 0; k < in.Spots.size(); ++k) {
      const THotSpot& h = in.Spots[k];
      // The same 20 welds that Inputs selects in our display, here by zero-based index: 1, 4, ...
      // 58.
      const bool selected = k % 3 == 1 && k < 3 * kSelected;
      const QColor line = selected ? Qt::white : Qt::blue, halo = selected ? QColor(0, 0, 0, 127) : QColor(255, 255, 255, 26);
      const QPointF label(h.LabelPos.X * zoom, h.LabelPos.Y * zoom), t0(h.TargetsPos[0].X * zoom, h.TargetsPos[0].Y * zoom);
      // The wide translucent halo goes first and the thin line over it; the other order would tint
      // the line.
      p.setPen(QPen(halo, 3));
      p.drawLine(t0, label);
      p.setPen(QPen(line, 1));
      p.drawLine(t0, label);
      if (h.TargetsPos.size() > 1) {
        const QPointF t1(h.TargetsPos[1].X * zoom, h.TargetsPos[1].Y * zoom);
        p.setPen(QPen(halo, 9));
        p.drawLine(t0, t1);
        p.setPen(QPen(line, 6));
        p.drawLine(t0, t1);
      }
      p.setPen(Qt::NoPen);
      p.setBrush(line);
      // A radius of 4 on an 8 x 8 box makes each target a dot. The pen is off, or the last line's
      // pen would outline it.
      for (const TVectorW& t : h.TargetsPos) p.drawRoundedRect(QRectF(t.X * zoom - 4, t.Y * zoom - 4, 8, 8), 4, 4);
      const QRectF box(label.x() - 20, label.y() - 10, 40, 20);
      p.setPen(QPen(line, 1));
      p.setBrush(selected ? Qt::blue : Qt::white);
      p.drawRoundedRect(box, 4, 4);
      p.setPen(selected ? Qt::white : Qt::black);
      p.drawText(box, Qt::AlignCenter, QString("W-%1").arg(k + 1));
    }
    p.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_Qt_Paint)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Seeded afresh on each call, so both hit-test benchmarks probe the same points, all of them
// inside the client.
std::vector<std::pair<int, int>> Points() {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> x(0, kWidth - 1), y(0, kHeight - 1);
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < kPoints; ++i) out.push_back({x(rng), y(rng)});
  return out;
}

void BM_Ours_HitTest(benchmark::State& st) {
  Inputs& in = In();
  in.Display->SetZoom(1.0f);
  bench::TBenchDib dib(kWidth, kHeight);
  in.Display->PaintInto(dib.DC());  // lays the hot spots out
  const auto points = Points();
  for (auto _ : st) {
    int hits = 0;
    THitTestResult r;
    for (const auto& [x, y] : points) hits += in.Display->HitTest(x, y, r);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_Ours_HitTest)->Unit(benchmark::kMillisecond);

void BM_Qt_HitTest(benchmark::State& st) {
  Inputs& in = In();
  in.Display->SetZoom(1.0f);
  bench::TBenchDib dib(kWidth, kHeight);
  in.Display->PaintInto(dib.DC());
  const TRect image = in.Display->ImageRect();
  QGraphicsScene scene(0, 0, kWidth, kHeight);
  // Reads the bounds left by the paint above, so the scene holds the shapes as our display
  // arranged them. Without that paint there would be no current layout to copy.
  for (const THotSpotDisplay& d : in.Display->HotSpotDisplays()) {
    const THotSpotBounds& b = d.Bounds;
    // The bounds are relative to the photo's corner while the probed points are client
    // coordinates, so each shape is moved by the corner.
    const QPointF o(image.Left, image.Top);
    scene.addRect(QRectF(b.LabelBounds.Left, b.LabelBounds.Top, b.LabelBounds.Width(), b.LabelBounds.Height())
                      .translated(o));
    for (const TPoint& t : b.TargetPts) scene.addRect(QRectF(t.X - 4, t.Y - 4, 8, 8).translated(o));
    // Joins the consecutive targets of a bond; a weld has one target and skips the loop. A line
    // item's shape includes its pen width, so a point up to 4.5 pixels from the line counts as a
    // hit.
    for (size_t i = 1; i < b.TargetPts.size(); ++i)
      scene.addLine(QLineF(QPointF(b.TargetPts[i - 1].X, b.TargetPts[i - 1].Y) + o,
                           QPointF(b.TargetPts[i].X, b.TargetPts[i].Y) + o),
                    QPen(Qt::blue, 9));
    scene.addLine(QLineF(QPointF(b.TargetJoint.X, b.TargetJoint.Y) + o, QPointF(b.LabelJoint.X, b.LabelJoint.Y) + o),
                  QPen(Qt::blue, 9));
  }
  const auto points = Points();
  scene.items(QPointF(0, 0));  // builds the index
  for (auto _ : st) {
    size_t hits = 0;
    // Counts a point once however many items lie under it.
    for (const auto& [x, y] : points) hits += !scene.items(QPointF(x, y)).isEmpty();
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_Qt_HitTest)->Unit(benchmark::kMillisecond);

// The labels as the display lays them out before arranging.
std::vector<THotSpotBounds> Labels() {
  // The fixed seed gives both arranging benchmarks the same 500 labels.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> x(0, 1260), y(0, 900), w(20, 60);
  std::vector<THotSpotBounds> out(kSpots);
  for (auto& b : out) CalcLabelBoundsFromExtent(w(rng), 12, {x(rng), y(rng)}, {{x(rng), y(rng)}}, b);
  return out;
}

void BM_Ours_Arrange(benchmark::State& st) {
  const auto labels = Labels();
  for (auto _ : st) {
    // Arranging changes the bounds in place, so each iteration starts from a fresh copy; otherwise
    // later ones would get labels already arranged. The copying is timed on both sides alike.
    auto copy = labels;
    std::vector<THotSpotBounds*> ptrs;
    // The pointers lead into copy, which must not grow or be reassigned while they are in use.
    for (auto& b : copy) ptrs.push_back(&b);
    ArrangeLabels(ptrs, 1260, 900, 100, 100, {});
    benchmark::DoNotOptimize(copy.front().LabelBounds.Left);
  }
}
BENCHMARK(BM_Ours_Arrange)->Unit(benchmark::kMillisecond);

void BM_Qt_Arrange(benchmark::State& st) {  // the reference loop, under the peers' column
  const auto labels = Labels();
  for (auto _ : st) {
    auto copy = labels;
    std::vector<THotSpotBounds*> ptrs;
    for (auto& b : copy) ptrs.push_back(&b);
    // Gets the same labels and the same limits as ArrangeLabels above, so the two times compare
    // like with like.
    velmora::testing::ReferenceArrange(ptrs, 1260, 900, 100, 100);
    benchmark::DoNotOptimize(copy.front().LabelBounds.Left);
  }
}
BENCHMARK(BM_Qt_Arrange)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The entries are the benchmark names without their BM_Ours_ or BM_Qt_ prefix, and the number
  // after Paint is the argument that DenseRange adds. QApplication is used because the graphics
  // scene belongs to Qt's widgets module.
  return bench::RunOursAgainstQt<QApplication>(argc, argv,
                                               {"Paint/0", "Paint/1", "Paint/2", "Paint/3", "HitTest", "Arrange"},
                                               "phase (Arrange: peer = plain loop)");
}
