// A 1 MB and a 50 MB paste (Ctrl+V) into a cell's editor and into the search
// box, each with the paint of the field that follows, on the window thread:
// the editor is the one a grid cell opens (an EDIT window) limited as a
// metadata cell, which takes 100 MB, and the search box is the search
// pane's, which takes a search's 255 characters and refuses the paste,
// saying so in its balloon. The peer is Qt's QLineEdit with the same limit,
// pasting the same text from Qt's clipboard and rendered offscreen, in the
// same run. A QLineEdit cuts what passes its limit where ours refuses it.
//
// Prints each case in milliseconds with ours divided by Qt's (below 1: ours
// is faster). The Qt editor is left out of the 50 MB cell case unless
// VELMORA_BENCH_QT_50MB is set: laying out fifty million characters whole
// takes it far longer than a benchmark run, and gigabytes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/bench_offscreen.h"
#include "libs/uni/src/uni_dialogbuilder.h"
#include "libs/uni/src/uni_startup.h"
#include "platform/vcl/vcl_clipbrd.h"
#include "platform/vcl/vcl_editclass.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_user.h"
#include "velmora/services/dm_locations.h"
#include "velmora/services/ws_search.h"
#include "velmora/shell/ctl_search_pane.h"

using namespace platform::win;
using platform::rtl::String;

namespace {

constexpr size_t kOneMB = size_t(1) << 20, kFiftyMB = size_t(50) << 20;

// A metadata text as a spreadsheet gives it: one line of words and numbers.
const String& Text(size_t Length) {
  static std::map<size_t, String> texts;
  String& t = texts[Length];
  if (t.empty()) {
    const String words = u"W-101 front 0.8 back 1.2 robot R12 schedule S7 ";
    t.reserve(Length);
    while (t.size() < Length) t += words;
    t.resize(Length);
  }
  return t;
}

platform::vcl::TForm* Form() {
  static auto* f = [] {
    uni::InitializeToolkit();  // the text fields say what they refuse, as in the program
    auto* form = new platform::vcl::TForm(nullptr);
    form->SetBounds(0, 0, 900, 600);
    form->Show();
    return form;
  }();
  return f;
}

// The editor a grid cell opens over a metadata cell.
HWND CellEditor() {
  static HWND edit = [] {
    platform::vcl::RegisterEditClass();
    HWND e = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | platform::vcl::ES_AUTOHSCROLL, 10,
                             10, 300, 24, Form()->Handle(), nullptr, nullptr, nullptr);
    SendMessageW(e, platform::vcl::EM_LIMITTEXT,
                 static_cast<WPARAM>(velmora::TLocationValidator(velmora::lfMetafield, {}).MaxTextLength()), 0);
    return e;
  }();
  return edit;
}

velmora::TSearchPane* SearchPane() {
  static velmora::TSearchPane* pane = [] {
    auto* p = new velmora::TSearchPane(Form(), nullptr);
    p->SetParent(Form());
    p->SetAlign(platform::vcl::TAlign::alRight);
    p->SetUserSize(300, 300);
    p->UpdateSize();
    platform::vcl::Application->ProcessMessages();
    return p;
  }();
  return pane;
}

// Pastes into an edit window (what its Ctrl+V does) and paints it, on the
// window thread.
void PasteAndPaint(benchmark::State& st, HWND Edit, size_t Length, size_t Expected) {
  platform::vcl::Clipboard().SetAsText(Text(Length));
  SetFocus(Edit);
  for (auto _ : st) {
    SendMessageW(Edit, platform::vcl::WM_PASTE, 0, 0);
    UpdateWindow(Edit);
    st.PauseTiming();
    const size_t got = static_cast<size_t>(GetWindowTextLengthW(Edit));
    if (got != Expected) st.SkipWithError(("the field holds " + std::to_string(got)).c_str());
    SetWindowTextW(Edit, u"");
    SendMessageW(Edit, platform::vcl::EM_EMPTYUNDOBUFFER, 0, 0);
    uni::HideBalloonHint();
    st.ResumeTiming();
  }
}

void OursCell(benchmark::State& st, size_t Length) { PasteAndPaint(st, CellEditor(), Length, Length); }
void OursSearch(benchmark::State& st, size_t Length) {
  PasteAndPaint(st, SearchPane()->SearchBox()->Handle(), Length, 0);
}

void BM_Ours_Cell1MB(benchmark::State& st) { OursCell(st, kOneMB); }
void BM_Ours_Cell50MB(benchmark::State& st) { OursCell(st, kFiftyMB); }
void BM_Ours_Search1MB(benchmark::State& st) { OursSearch(st, kOneMB); }
void BM_Ours_Search50MB(benchmark::State& st) { OursSearch(st, kFiftyMB); }
BENCHMARK(BM_Ours_Cell1MB)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Ours_Cell50MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Ours_Search1MB)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Ours_Search50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// Qt's line edit with the same limit, the text on Qt's clipboard.
void QtPaste(benchmark::State& st, int MaxLength, size_t Length) {
  const String& t = Text(Length);
  QApplication::clipboard()->setText(QString::fromUtf16(t.data(), static_cast<qsizetype>(t.size())));
  QLineEdit edit;
  edit.setMaxLength(MaxLength);
  edit.resize(300, 24);
  edit.ensurePolished();
  QImage img(300, 24, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : st) {
    edit.paste();
    edit.render(&img);
    benchmark::DoNotOptimize(img.pixel(150, 12));
    st.PauseTiming();
    edit.clear();
    st.ResumeTiming();
  }
}

void BM_Qt_Cell1MB(benchmark::State& st) {
  QtPaste(st, velmora::TLocationValidator(velmora::lfMetafield, {}).MaxTextLength(), kOneMB);
}
void BM_Qt_Cell50MB(benchmark::State& st) {
  QtPaste(st, velmora::TLocationValidator(velmora::lfMetafield, {}).MaxTextLength(), kFiftyMB);
}
void BM_Qt_Search1MB(benchmark::State& st) { QtPaste(st, static_cast<int>(velmora::kMaxSearchLength), kOneMB); }
void BM_Qt_Search50MB(benchmark::State& st) { QtPaste(st, static_cast<int>(velmora::kMaxSearchLength), kFiftyMB); }
BENCHMARK(BM_Qt_Cell1MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Qt_Search1MB)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Qt_Search50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void Report(const bench::TTimeReporter& R) {
  std::printf("\n%-10s %12s %12s %12s\n", "paste", "ours ms", "Qt ms", "ours/Qt");
  for (const char* c : {"Cell1MB", "Cell50MB", "Search1MB", "Search50MB"}) {
    // A run's name carries its fixed iterations ("/iterations:3").
    auto find = [&R](const std::string& name) {
      auto it = R.Times.lower_bound(name);
      return it != R.Times.end() && (it->first == name || it->first.rfind(name + "/", 0) == 0) ? it : R.Times.end();
    };
    auto a = find(std::string("BM_Ours_") + c), b = find(std::string("BM_Qt_") + c);
    if (a == R.Times.end()) continue;
    if (b == R.Times.end())
      std::printf("%-10s %12.3f %12s %12s\n", c, a->second, "-", "-");
    else
      std::printf("%-10s %12.3f %12.3f %12.4f\n", c, a->second, b->second, a->second / b->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunOffscreen<QApplication>(argc, argv, Report, [] {
    if (std::getenv("VELMORA_BENCH_QT_50MB"))
      benchmark::RegisterBenchmark("BM_Qt_Cell50MB", BM_Qt_Cell50MB)->Unit(benchmark::kMillisecond)->Iterations(1);
  });
}
