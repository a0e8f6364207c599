// A list box of 100,000 items (caption, detail, an image of an image list):
// filled, laid out, and its client area painted at 40 scroll positions,
// against Qt's QListView over a QStandardItemModel with the same texts and
// icons, rendered offscreen (QWidget::render after each scroll), in the same
// run. Prints each phase in milliseconds and the ratio of Qt's time to ours
// (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStandardItemModel>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_dib.h"
#include "bench/bench_offscreen.h"
#include "bench/bench_qt_views.h"
#include "libs/uni/src/uni_listbox.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_imagelist.h"

using namespace platform::win;
using namespace uni;

namespace {

constexpr int kItems = 100000, kImages = 8, kPositions = 40, kWidth = 400, kHeight = 600;

QImage Picture(int i) {
  QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor::fromHsv(i * 360 / kImages, 200, 220));
  p.setPen(Qt::NoPen);
  p.drawEllipse(1, 1, 14, 14);
  return img;
}

String Caption(int i) { return u"Weld spot " + platform::rtl::IntToStr(i); }
String Detail(int i) { return u"left sill, row " + platform::rtl::IntToStr(i % 97); }

// A list box whose window paints into any DC.
class TBenchBox : public TUniListBox {
 public:
  using TUniListBox::TUniListBox;
  void PaintInto(HDC dc) { PaintWindow(dc); }
};

struct Inputs {
  std::unique_ptr<TUniImageList> Images;
  std::vector<QIcon> Icons;
  platform::vcl::TForm* Form = nullptr;
  Inputs() {
    Images = std::make_unique<TUniImageList>(16, 16, ILC_COLOR32);
    for (int i = 0; i < kImages; ++i) {
      QImage img = Picture(i);
      bench::TBenchDib dib(16, 16);
      QImage straight = img.convertToFormat(QImage::Format_ARGB32);
      std::memcpy(dib.Bits(), straight.constBits(), 16 * 16 * 4);
      Images->AddBitmap(dib.Bitmap());
      Icons.emplace_back(QPixmap::fromImage(img));
    }
    Form = new platform::vcl::TForm(nullptr);
    Form->SetBounds(0, 0, kWidth + 20, kHeight + 20);
  }
};

Inputs& In() {
  static Inputs in;
  return in;
}

TBenchBox* NewBox() {
  auto* box = new TBenchBox(In().Form);
  box->SetParent(In().Form);
  box->SetBounds(0, 0, kWidth, kHeight);
  box->SetImages(In().Images.get());
  box->SetScrollStyle(ssNone);
  return box;
}

void FillBox(TBenchBox* box) {
  box->BeginUpdate();
  for (int i = 0; i < kItems; ++i) {
    auto* it = new TUniListBoxItem(box, Caption(i));
    it->SetDetail(Detail(i));
    it->SetImageIndex(i % kImages);
  }
  box->EndUpdate();
}

TBenchBox* FilledBox() {
  static TBenchBox* box = [] {
    TBenchBox* b = NewBox();
    FillBox(b);
    b->ValidateLayout();
    return b;
  }();
  return box;
}

void BM_Ours_Fill(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    TBenchBox* box = NewBox();
    st.ResumeTiming();
    FillBox(box);
    st.PauseTiming();
    delete box;
    st.ResumeTiming();
  }
}
BENCHMARK(BM_Ours_Fill)->Unit(benchmark::kMillisecond);

void BM_Ours_Layout(benchmark::State& st) {
  TBenchBox* box = FilledBox();
  for (auto _ : st) {
    box->InvalidateLayout();
    box->ValidateLayout();
  }
}
BENCHMARK(BM_Ours_Layout)->Unit(benchmark::kMillisecond);

void BM_Ours_Paint40(benchmark::State& st) {
  TBenchBox* box = FilledBox();
  box->HandleNeeded();
  bench::TBenchDib dib(kWidth, kHeight);
  const int range = 100 * kItems;  // beyond the content; ScrollTo clamps
  for (auto _ : st)
    bench::PaintAtScrollPositions(
        kPositions, range / 4, dib, [&](int y) { box->ScrollTo(0, y); }, [&](HDC dc) { box->PaintInto(dc); });
}
BENCHMARK(BM_Ours_Paint40)->Unit(benchmark::kMillisecond);

QStandardItemModel* NewModel() {
  auto* m = new QStandardItemModel;
  for (int i = 0; i < kItems; ++i) {
    auto* it = new QStandardItem(In().Icons[i % kImages],
                                 QString("Weld spot %1\nleft sill, row %2").arg(i).arg(i % 97));
    m->appendRow(it);
  }
  return m;
}

void BM_Qt_Fill(benchmark::State& st) {
  for (auto _ : st) {
    QStandardItemModel* m = NewModel();
    st.PauseTiming();
    delete m;
    st.ResumeTiming();
  }
}
BENCHMARK(BM_Qt_Fill)->Unit(benchmark::kMillisecond);

struct QtView {
  std::unique_ptr<QStandardItemModel> Model{NewModel()};
  QListView View;
  QtView() {
    View.setUniformItemSizes(false);
    View.setModel(Model.get());
    View.resize(kWidth, kHeight);
    View.ensurePolished();
  }
};

QtView& FilledView() {
  static QtView v;
  return v;
}

void BM_Qt_Layout(benchmark::State& st) {
  QtView& v = FilledView();
  for (auto _ : st) {
    v.View.doItemsLayout();
    benchmark::DoNotOptimize(v.View.verticalScrollBar()->maximum());
  }
}
BENCHMARK(BM_Qt_Layout)->Unit(benchmark::kMillisecond);

void BM_Qt_Paint40(benchmark::State& st) {
  QtView& v = FilledView();
  v.View.doItemsLayout();
  QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : st) bench::RenderAtScrollPositions(v.View, img, kPositions);
}
BENCHMARK(BM_Qt_Paint40)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunOursAgainstQt<QApplication>(argc, argv, {"Fill", "Layout", "Paint40"});
}
