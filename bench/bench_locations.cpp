// A weld grid of 20,000 welds, read once from the test data server: filled
// through the mediator's population event, sorted by name and by the front
// plate, 2,000 rows selected by id, and its client area painted at 40 scroll
// positions; against Qt's QTableView over a QSortFilterProxyModel (numeric
// QCollator) of the same texts with a QItemSelectionModel, rendered
// offscreen after each scroll, in the same run. Prints each phase in
// milliseconds and Qt's time divided by ours (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCollator>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <memory>
#include <set>

#include "bench/bench_dib.h"
#include "bench/bench_offscreen.h"
#include "bench/bench_qt_views.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_gdi.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/pages/page_welds.h"
#include "velmora/services/service_globals.h"
#include "velmora/services/ws_locations.h"

using namespace velmora;
using namespace platform::win;

namespace {

constexpr int kWelds = 20000, kSelected = 2000, kPositions = 40, kWidth = 900, kHeight = 600;

class TBenchGrid : public TWeldGrid {
 public:
  using TWeldGrid::TWeldGrid;
  void PaintInto(HDC dc) { PaintWindow(dc); }
};

struct TWorld {
  std::unique_ptr<qov::TTestServerProcess> Server = std::make_unique<qov::TTestServerProcess>();
  std::unique_ptr<TWSInstance> Client;
  std::unique_ptr<TLocationMediator> Mediator = std::make_unique<TLocationMediator>(ltWeld);
  platform::vcl::TForm* Form = new platform::vcl::TForm(nullptr);
  TBenchGrid* Grid = nullptr;
  std::vector<int32_t> Chosen;
  TWorld() {
    Client = std::make_unique<TWSInstance>(platform::rtl::Utf8ToString(Server->Base()), true, 0);
    SetWebService(Client.get());
    Client->LoginToWebService(u"admin", u"admin");
    TWelds welds(kWelds);
    for (int i = 0; i < kWelds; ++i) {
      welds[i].Name = u"W-" + platform::rtl::IntToStr((i * 7919) % kWelds);
      welds[i].StackFront = 500 + (i * 37) % 2500;
      welds[i].StackBack = 800 + (i * 13) % 1700;
      welds[i].StackMiddle = UnsetValue;
      welds[i].DiamMin = 4000 + (i % 20) * 100;
    }
    ImportWelds(1, welds);
    Mediator->Populate(1);
    Form->SetBounds(0, 0, kWidth + 20, kHeight + 20);
    Grid = NewGrid();
    Grid->HandleEvent(lmePopulated);
    for (int i = 0; i < kSelected; ++i) Chosen.push_back(Mediator->Welds()[(i * 10) % kWelds].Id);
  }
  TBenchGrid* NewGrid() {
    auto* g = new TBenchGrid(Form, Mediator.get());
    g->SetParent(Form);
    g->SetBounds(0, 0, kWidth, kHeight);
    g->HandleNeeded();
    return g;
  }
};

TWorld& World() {
  static TWorld w;
  return w;
}

void BM_Ours_Fill(benchmark::State& st) {
  TWorld& w = World();
  for (auto _ : st) {
    st.PauseTiming();
    TBenchGrid* g = w.NewGrid();
    st.ResumeTiming();
    g->HandleEvent(lmePopulated);
    st.PauseTiming();
    delete g;
    st.ResumeTiming();
  }
}
BENCHMARK(BM_Ours_Fill)->Unit(benchmark::kMillisecond);

void SortOurs(benchmark::State& st, const char16_t* field) {
  TWorld& w = World();
  TLocationColumn* c = w.Grid->ColumnByField(field);
  c->SetColumnSorting(uni::ucsUp);
  w.Grid->SetSortingColumn(c->FColumnIndex);
  for (auto _ : st) {
    w.Grid->Sort();
    benchmark::DoNotOptimize(w.Grid->Row(0));
  }
}
void BM_Ours_SortName(benchmark::State& st) { SortOurs(st, u"name"); }
BENCHMARK(BM_Ours_SortName)->Unit(benchmark::kMillisecond);
void BM_Ours_SortLength(benchmark::State& st) { SortOurs(st, u"stack_front"); }
BENCHMARK(BM_Ours_SortLength)->Unit(benchmark::kMillisecond);

void BM_Ours_Select(benchmark::State& st) {
  TWorld& w = World();
  for (auto _ : st) {
    w.Grid->SelectLocations(w.Chosen);
    benchmark::DoNotOptimize(w.Grid->SelCount());
  }
}
BENCHMARK(BM_Ours_Select)->Unit(benchmark::kMillisecond);

void BM_Ours_Paint40(benchmark::State& st) {
  TWorld& w = World();
  w.Grid->Relayout();
  bench::TBenchDib dib(kWidth, kHeight);
  const int range = w.Grid->GetContentSize().Y;
  for (auto _ : st)
    bench::PaintAtScrollPositions(
        kPositions, range, dib, [&](int y) { SetScrollPos(w.Grid->Handle(), SB_VERT, y, FALSE); },
        [&](HDC dc) { w.Grid->PaintInto(dc); });
}
BENCHMARK(BM_Ours_Paint40)->Unit(benchmark::kMillisecond);

// ---- the peer

class TNumericProxy : public QSortFilterProxyModel {
 public:
  TNumericProxy() { Collator.setNumericMode(true); }
  QCollator Collator;

 protected:
  bool lessThan(const QModelIndex& a, const QModelIndex& b) const override {
    const int c = Collator.compare(a.data().toString(), b.data().toString());
    if (c != 0) return c < 0;
    return Collator.compare(a.siblingAtColumn(1).data().toString(), b.siblingAtColumn(1).data().toString()) < 0;
  }
};

QStandardItemModel* NewModel() {
  TWorld& w = World();
  std::vector<TLocationColumn*> columns;
  for (int c = 0; c < w.Grid->ColumnCount(); ++c) columns.push_back(w.Grid->Column(c));
  auto* m = new QStandardItemModel(0, static_cast<int>(columns.size()));
  for (int i = 0; i < w.Grid->ItemCount(); ++i) {
    TLocationRow* row = w.Grid->Row(i);
    QList<QStandardItem*> items;
    for (TLocationColumn* c : columns) {
      const String s = row->GetText(c);
      auto* item = new QStandardItem(QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())));
      items.append(item);
    }
    items[0]->setData(row->GetRowId(), Qt::UserRole);
    m->appendRow(items);
  }
  return m;
}

struct TQtWorld {
  std::unique_ptr<QStandardItemModel> Model{NewModel()};
  TNumericProxy Proxy;
  QTableView View;
  TQtWorld() {
    Proxy.setSourceModel(Model.get());
    View.setModel(&Proxy);
    View.resize(kWidth, kHeight);
    View.verticalHeader()->hide();
    View.setSelectionBehavior(QAbstractItemView::SelectRows);
    View.ensurePolished();
  }
};

TQtWorld& QtWorld() {
  static TQtWorld q;
  return q;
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

void SortQt(benchmark::State& st, const char16_t* field) {
  TQtWorld& q = QtWorld();
  const int column = World().Grid->ColumnByField(field)->FColumnIndex;
  for (auto _ : st) {
    q.Proxy.invalidate();
    q.Proxy.sort(column, Qt::AscendingOrder);
    benchmark::DoNotOptimize(q.Proxy.index(0, 0));
  }
}
void BM_Qt_SortName(benchmark::State& st) { SortQt(st, u"name"); }
BENCHMARK(BM_Qt_SortName)->Unit(benchmark::kMillisecond);
void BM_Qt_SortLength(benchmark::State& st) { SortQt(st, u"stack_front"); }
BENCHMARK(BM_Qt_SortLength)->Unit(benchmark::kMillisecond);

void BM_Qt_Select(benchmark::State& st) {
  TQtWorld& q = QtWorld();
  const std::vector<int32_t>& chosen = World().Chosen;
  const std::set<int32_t> ids(chosen.begin(), chosen.end());
  for (auto _ : st) {
    QItemSelection selection;
    for (int r = 0; r < q.Proxy.rowCount(); ++r) {
      const QModelIndex i = q.Proxy.index(r, 0);
      if (ids.count(i.data(Qt::UserRole).toInt())) selection.select(i, q.Proxy.index(r, q.Proxy.columnCount() - 1));
    }
    q.View.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    benchmark::DoNotOptimize(q.View.selectionModel()->hasSelection());
  }
}
BENCHMARK(BM_Qt_Select)->Unit(benchmark::kMillisecond);

void BM_Qt_Paint40(benchmark::State& st) {
  TQtWorld& q = QtWorld();
  QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  q.View.doItemsLayout();
  for (auto _ : st) bench::RenderAtScrollPositions(q.View, img, kPositions);
}
BENCHMARK(BM_Qt_Paint40)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunOursAgainstQt<QApplication>(argc, argv, {"Fill", "SortName", "SortLength", "Select", "Paint40"});
}
