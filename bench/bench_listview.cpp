// A report view of 100,000 rows and 5 columns: filled, laid out, and its
// client area painted at 40 scroll positions, against Qt's QTreeView over a
// QStandardItemModel with the same texts, rendered offscreen
// (QWidget::render after each scroll), in the same run. Prints each phase in
// milliseconds and the ratio of Qt's time to ours (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_dib.h"
#include "bench/bench_offscreen.h"
#include "bench/bench_qt_views.h"
#include "libs/uni/src/uni_listview.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_gdi.h"

using namespace platform::win;
using namespace uni;

namespace {

constexpr int kRows = 100000, kColumns = 5, kPositions = 40, kWidth = 600, kHeight = 600;
const char16_t* const kParts[] = {u"Left sill", u"Right sill", u"A-pillar", u"B-pillar", u"Roof rail"};

String Cell(int row, int col) {
  switch (col) {
    case 0: return u"W-" + platform::rtl::IntToStr(row);
    case 1: return kParts[row % 5];
    case 2: return platform::rtl::IntToStr(40 + row % 50) + u" ms";
    case 3: return platform::rtl::IntToStr(row % 7 + 1) + u".2 kA";
    default: return row % 3 ? u"Good" : u"Check";
  }
}

// A row that keeps its five texts, as a page's rows keep their records.
class TBenchRow : public TCustomUniListItem {
 public:
  TBenchRow(TCustomUniListView* v, int row) : TCustomUniListItem(v) {
    for (int c = 0; c < kColumns; ++c) Texts[c] = Cell(row, c);
  }
  String Texts[kColumns];
  void GetText(TUniListColumn* Column, bool, String& Text) override { Text = Texts[Column ? Column->Index() : 0]; }
};

class TBenchView : public TUniListView {
 public:
  using TUniListView::TUniListView;
  void PaintInto(HDC dc) { PaintWindow(dc); }
};

platform::vcl::TForm* Form() {
  static auto* f = [] {
    auto* form = new platform::vcl::TForm(nullptr);
    form->SetBounds(0, 0, kWidth + 20, kHeight + 20);
    return form;
  }();
  return f;
}

TBenchView* NewView() {
  auto* v = new TBenchView(Form());
  v->SetParent(Form());
  v->SetBounds(0, 0, kWidth, kHeight);
  v->SetShowBorder(false);
  v->BeginUpdate();
  for (int c = 0; c < kColumns; ++c) {
    auto* col = new TUniListColumn(v);
    col->SetCaption(u"Column " + platform::rtl::IntToStr(c));
    col->SetWidth(110);
  }
  v->SetLayout(ullReport);
  v->EndUpdate();
  v->HandleNeeded();
  return v;
}

void Fill(TBenchView* v) {
  v->BeginUpdate();
  for (int i = 0; i < kRows; ++i) new TBenchRow(v, i);
  v->EndUpdate();
}

TBenchView* FilledView() {
  static TBenchView* view = [] {
    TBenchView* v = NewView();
    Fill(v);
    return v;
  }();
  return view;
}

void BM_Ours_Fill(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    TBenchView* v = NewView();
    st.ResumeTiming();
    Fill(v);
    st.PauseTiming();
    delete v;
    st.ResumeTiming();
  }
}
BENCHMARK(BM_Ours_Fill)->Unit(benchmark::kMillisecond);

void BM_Ours_Layout(benchmark::State& st) {
  TBenchView* v = FilledView();
  for (auto _ : st) {
    v->CalcLayout();
    benchmark::DoNotOptimize(v->GetContentSize().Y);
  }
}
BENCHMARK(BM_Ours_Layout)->Unit(benchmark::kMillisecond);

void BM_Ours_Paint40(benchmark::State& st) {
  TBenchView* v = FilledView();
  v->Relayout();
  bench::TBenchDib dib(kWidth, kHeight);
  const int range = v->GetContentSize().Y;
  for (auto _ : st)
    bench::PaintAtScrollPositions(
        kPositions, range, dib, [&](int y) { SetScrollPos(v->Handle(), SB_VERT, y, FALSE); },
        [&](HDC dc) { v->PaintInto(dc); });
}
BENCHMARK(BM_Ours_Paint40)->Unit(benchmark::kMillisecond);

QStandardItemModel* NewModel() {
  auto* m = new QStandardItemModel(0, kColumns);
  for (int i = 0; i < kRows; ++i) {
    QList<QStandardItem*> row;
    for (int c = 0; c < kColumns; ++c) {
      const String s = Cell(i, c);
      row.append(new QStandardItem(QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()))));
    }
    m->appendRow(row);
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
  QTreeView View;
  QtView() {
    View.setRootIsDecorated(false);
    View.setAlternatingRowColors(true);
    View.setModel(Model.get());
    for (int c = 0; c < kColumns; ++c) View.header()->resizeSection(c, 110);
    View.resize(kWidth, kHeight);
    View.ensurePolished();
  }
};

QtView& QtFilled() {
  static QtView v;
  return v;
}

void BM_Qt_Layout(benchmark::State& st) {
  QtView& v = QtFilled();
  for (auto _ : st) {
    v.View.doItemsLayout();
    benchmark::DoNotOptimize(v.View.verticalScrollBar()->maximum());
  }
}
BENCHMARK(BM_Qt_Layout)->Unit(benchmark::kMillisecond);

void BM_Qt_Paint40(benchmark::State& st) {
  QtView& v = QtFilled();
  v.View.doItemsLayout();
  QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : st) bench::RenderAtScrollPositions(v.View, img, kPositions);
}
BENCHMARK(BM_Qt_Paint40)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunOursAgainstQt<QApplication>(argc, argv, {"Fill", "Layout", "Paint40"});
}
