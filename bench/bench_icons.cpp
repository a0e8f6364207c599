// Start-up icon rendering: every image of the five embedded catalogs drawn
// at the sizes the main form builds its image lists in (text height 16: 18,
// 32, 64 and 128 pixels), against Qt's QSvgRenderer drawing the source
// glyphs of the same icons at the same sizes, in the same run. Parsing is
// outside the timed loop on both sides; each iteration draws every icon
// afresh (our image lists' caches are emptied first).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_in_turn.h"
#include "bench/bench_time_reporter.h"
#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_pixmaps.h"
#include "libs/g32/g32_vectorimages.h"
#include "platform/rtl/rtl_resources.h"
#include "tools/artwork/icon_catalogs.h"

namespace {

struct TStartUpCatalog {
  const char16_t* Resource;
  const char* Name;
  std::vector<int> Sizes;
};

const std::vector<TStartUpCatalog>& StartUpCatalogs() {
  static const std::vector<TStartUpCatalog> c = {
      {u"PROJECT_IMAGES", "PROJECT_IMAGES", {18, 32}}, {u"TOOLBAR_IMAGES", "TOOLBAR_IMAGES", {18}},
      {u"DEVICE_IMAGES", "DEVICE_IMAGES", {32, 64}},   {u"USER_IMAGES", "USER_IMAGES", {32, 18}},
      {u"LOCK_IMAGES", "LOCK_IMAGES", {128}}};
  return c;
}

// Our image lists of the start-up catalogs, loaded once; DrawAll draws
// every icon afresh at every size and returns how many it drew.
class TOurIcons {
 public:
  TOurIcons() {
    for (const TStartUpCatalog& c : StartUpCatalogs()) {
      FLists.push_back(std::make_unique<g32::TVectorImageList>());
      g32::TG32ResourceStream s(platform::rtl::HInstance, c.Resource, u"RCDATA");
      FLists.back()->LoadFromStream(s);
    }
  }
  int64_t DrawAll() {
    int64_t icons = 0;
    for (size_t k = 0; k < FLists.size(); ++k) {
      g32::TVectorImageList& list = *FLists[k];
      list.ClearCache();
      for (int size : StartUpCatalogs()[k].Sizes) {
        auto& pm = FTargets[size];
        if (!pm) {
          pm = std::make_unique<g32::TG32Pixmap>(size, size);
          pm->SetColorSpace(g32::csSRGB);
          pm->SetBlendMode(g32::bmOVER_ARGB);
        }
        for (int32_t i = 0; i < int32_t(list.Images.size()); ++i) {
          pm->ClearARGB(0);
          list.DrawImage(pm->RC, platform::rtl::TRect{0, 0, size, size}, i, 255);
          ++icons;
        }
        list.ClearCache();
      }
    }
    return icons;
  }

 private:
  std::vector<std::unique_ptr<g32::TVectorImageList>> FLists;
  std::map<int, std::unique_ptr<g32::TG32Pixmap>> FTargets;
};

void Ours(benchmark::State& State) {
  TOurIcons ours;
  int64_t icons = 0;
  for (auto _ : State) {
    icons += ours.DrawAll();
    benchmark::ClobberMemory();
  }
  State.counters["icons"] = benchmark::Counter(double(icons), benchmark::Counter::kIsRate);
}

// A digest of every pixel our side draws, printed after the figures: a
// change to the rasterizer or the blends that is meant to keep the icons as
// they were must leave it as it was.
uint64_t OurPixelsDigest() {
  uint64_t h = 14695981039346656037ull;
  for (const TStartUpCatalog& c : StartUpCatalogs()) {
    g32::TVectorImageList list;
    g32::TG32ResourceStream s(platform::rtl::HInstance, c.Resource, u"RCDATA");
    list.LoadFromStream(s);
    for (int size : c.Sizes) {
      g32::TG32Pixmap pm(size, size);
      pm.SetColorSpace(g32::csSRGB);
      pm.SetBlendMode(g32::bmOVER_ARGB);
      for (int32_t i = 0; i < int32_t(list.Images.size()); ++i) {
        pm.ClearARGB(0);
        list.DrawImage(pm.RC, platform::rtl::TRect{0, 0, size, size}, i, 255);
        for (int k = 0; k < size * size; ++k) h = (h ^ pm.RC.DataBits[k]) * 1099511628211ull;
      }
    }
  }
  return h;
}

// One icon for Qt: its glyph and badges, each with its box in the square.
struct TQtIcon {
  struct TPart {
    std::unique_ptr<QSvgRenderer> Renderer;
    double X, Y, Scale;  // fractions of the square
  };
  std::vector<TPart> Parts;
};

// QSvgRenderer's side: the glyphs of every start-up icon, parsed once;
// DrawAll draws every icon at every size and returns how many it drew.
class TQtIcons {
 public:
  TQtIcons() {
    const artwork::TIconTable table = artwork::LoadIconTable(std::string(VELMORA_ICONS_DIR) + "/icons.tsv");
    for (const TStartUpCatalog& c : StartUpCatalogs()) {
      std::vector<TQtIcon> icons;
      for (const artwork::TIconRow& row : table.Rows) {
        if (row.Catalog != c.Name) continue;
        TQtIcon icon;
        auto add = [&](const std::string& glyph, double x, double y, double s) {
          const std::string file = std::string(VELMORA_ICONS_DIR) + "/" + row.Set + "/" + glyph + ".svg";
          icon.Parts.push_back({std::make_unique<QSvgRenderer>(QString::fromStdString(file)), x, y, s});
        };
        if (row.Glyph != "-") add(row.Glyph, 0, 0, 1);
        size_t pos = 0;
        while (pos < row.Badge.size()) {
          size_t end = row.Badge.find(';', pos);
          if (end == std::string::npos) end = row.Badge.size();
          const std::string item = row.Badge.substr(pos, end - pos);
          double s = 1, x = 0, y = 0;
          std::sscanf(item.c_str() + item.find('@') + 1, "%lf,%lf,%lf", &s, &x, &y);
          add(item.substr(0, item.find('@')), x, y, s);
          pos = end + 1;
        }
        icons.push_back(std::move(icon));
      }
      FCatalogs.emplace_back(std::move(icons), c.Sizes);
    }
  }
  int64_t DrawAll() {
    int64_t count = 0;
    for (auto& [icons, sizes] : FCatalogs)
      for (int size : sizes) {
        QImage& img = FTargets[size];
        if (img.isNull()) img = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
        for (TQtIcon& icon : icons) {
          img.fill(Qt::transparent);
          QPainter p(&img);
          p.setRenderHint(QPainter::Antialiasing, true);
          for (TQtIcon::TPart& part : icon.Parts)
            part.Renderer->render(&p, QRectF(part.X * size, part.Y * size, part.Scale * size, part.Scale * size));
          ++count;
        }
      }
    return count;
  }

 private:
  std::vector<std::pair<std::vector<TQtIcon>, std::vector<int>>> FCatalogs;
  std::map<int, QImage> FTargets;
};

void QtSvg(benchmark::State& State) {
  TQtIcons qt;
  int64_t count = 0;
  for (auto _ : State) {
    count += qt.DrawAll();
    benchmark::ClobberMemory();
  }
  State.counters["icons"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
}

// Both in turn in one loop (see bench_in_turn.h): the figure to trust on a
// machine whose speed drifts between the two benchmarks above.
void InTurn(benchmark::State& State) {
  TOurIcons ours;
  TQtIcons qt;
  bench::TimeInTurn(State, "Qt", [&] { ours.DrawAll(); }, [&] { qt.DrawAll(); });
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::RegisterBenchmark("g32/start-up-icons", Ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("qt/start-up-icons", QtSvg)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("in-turn/start-up-icons", InTurn)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  bench::TTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ours = reporter.Times.find("g32/start-up-icons"), qt = reporter.Times.find("qt/start-up-icons");
  if (ours != reporter.Times.end() && qt != reporter.Times.end() && qt->second > 0)
    std::printf("\nTime of ours / time of QSvgRenderer (below 1: ours is faster): %.2f\n", ours->second / qt->second);
  std::printf("Digest of our icons' pixels: %016llx\n", static_cast<unsigned long long>(OurPixelsDigest()));
  return 0;
}
