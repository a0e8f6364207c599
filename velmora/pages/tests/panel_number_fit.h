// Whether a property panel shows its sheet whole: every value a numeric
// field takes, written as the grid writes it, measured in the sheet's font
// on its own window, against the room the field's text has (its width less
// the two-pixel frame on each side and the text's padding); and, in the
// window's first layouts, whether anything of the sheet lies past the panel.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/rtl_string.h"
#include "platform/vcl/vcl_graphics.h"
#include "velmora/controls/ctl_location_grid.h"
#include "velmora/controls/ctl_location_property_panel.h"
#include "velmora/shell/main_form.h"

namespace velmora::testing {

// The windows where the panel has least room: 850 pixels at 1x and 1400 at
// 2x, each also with the search pane open beside the tree.
struct TNarrowWindow {
  int Dpi, Width;
  bool SearchPane;
  std::string Name() const {
    return std::to_string(Dpi) + " DPI, " + std::to_string(Width) + (SearchPane ? " px, search pane" : " px");
  }
};
inline constexpr TNarrowWindow kNarrowWindows[] = {{96, 850, false}, {96, 850, true}, {192, 1400, false}, {192, 1400, true}};

// Each numeric field of the sheet whose widest value does not fit, as
// "field 'text' needs N px, has M"; `fields` counts the fields looked at.
inline std::vector<std::string> CutNumbers(TPropCtl* Sheet, int& Fields) {
  using namespace platform::win;
  // The largest value of each field's range (micrometres; slots a count).
  static const std::map<String, std::pair<int, bool>> ranges = {
      {u"stack_front", {30000, true}},     {u"stack_middle", {30000, true}},  {u"stack_back", {30000, true}},
      {u"diameter_min", {15000, true}},    {u"diameter_target", {15000, true}}, {u"bead_min", {15000, true}},
      {u"indentation_min", {2000, true}},  {u"indentation_max", {2000, true}}, {u"thickness_min", {9000, true}},
      {u"thickness_max", {9000, true}},    {u"slots", {10, false}}};
  Fields = 0;
  std::vector<std::string> cut;
  if (!Sheet->LayoutValid()) Sheet->Layout();
  HDC dc = GetDC(Sheet->Handle());
  HGDIOBJ old = SelectObject(dc, Sheet->Font().Handle());
  std::map<std::pair<int, bool>, std::pair<String, int>> widest;  // by range: text, width
  auto width = [dc](const String& t) {
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    return static_cast<int>(r.right - r.left);
  };
  for (int s = 0; s < Sheet->SectionCount(); ++s)
    for (int b = 0; b < Sheet->GetSection(s)->BlockCount(); ++b)
      for (int i = 0; i < Sheet->GetSection(s)->Block(b)->WidgetCount(); ++i) {
        auto* w = dynamic_cast<TLocationPropertyTextWidget*>(Sheet->GetSection(s)->Block(b)->Widget(i));
        if (!w) continue;
        const auto range = ranges.find(w->Field());
        if (range == ranges.end()) continue;
        ++Fields;
        auto found = widest.find(range->second);
        if (found == widest.end()) {
          std::pair<String, int> most{String(u"..."), width(u"...")};
          const auto [largest, length] = range->second;
          for (int v = length ? 10 : 1; v <= largest; v += length ? 10 : 1) {
            const String text = length ? LocationLengthText(v) : platform::rtl::IntToStr(v);
            if (const int px = width(text); px > most.second) most = {text, px};
          }
          found = widest.emplace(range->second, most).first;
        }
        const int room = w->ContentWidth - 2 * 2 - (w->TextAlign() == ptaCenter ? 2 : 4) - 2;
        if (found->second.second > room)
          cut.push_back(platform::rtl::StringToUtf8(w->Field()) + " '" +
                        platform::rtl::StringToUtf8(found->second.first) + "' needs " +
                        std::to_string(found->second.second) + " px, has " + std::to_string(room));
      }
  SelectObject(dc, old);
  ReleaseDC(Sheet->Handle(), dc);
  return cut;
}

// The window's first layouts: its default size at 1x and 2x, and at 2x that
// size cut to a 1600x1000 screen (800 pixels of the form's units wide).
struct TDefaultLayout {
  int Dpi;
  int ScreenWidth, ScreenHeight;  // 0: the test screen's own
  std::string Name() const {
    return std::to_string(Dpi) + " DPI" + (ScreenWidth ? ", screen " + std::to_string(ScreenWidth) : std::string());
  }
  // Placed as the program places it at its first start on such a screen.
  void Place(platform::vcl::TCustomForm& Main) const {
    RestoreWindowPlacement(Main, nullptr);
    if (ScreenWidth)
      Main.SetBounds(0, 0, std::min(Main.Width(), ScreenWidth), std::min(Main.Height(), ScreenHeight - 40));
  }
};
inline constexpr TDefaultLayout kDefaultLayouts[] = {{96, 0, 0}, {192, 0, 0}, {192, 1600, 1000}};

// What of the sheet lies past its panel's right edge: each widget as
// "caption ends at X, the panel at Y", and a sideways scroll bar.
inline std::vector<std::string> PastTheRightEdge(TPropCtl* Sheet) {
  using namespace platform::win;
  if (!Sheet->LayoutValid()) Sheet->Layout();
  RECT client;
  GetClientRect(Sheet->Handle(), &client);
  std::vector<std::string> past;
  if (GetWindowLongW(Sheet->Handle(), GWL_STYLE) & WS_HSCROLL)
    past.push_back("a sideways bar: " + std::to_string(Sheet->ContentSize.X) + " px in " + std::to_string(client.right));
  for (int s = 0; s < Sheet->SectionCount(); ++s)
    for (int b = 0; b < Sheet->GetSection(s)->BlockCount(); ++b)
      for (int i = 0; i < Sheet->GetSection(s)->Block(b)->WidgetCount(); ++i) {
        TPropWidget* w = Sheet->GetSection(s)->Block(b)->Widget(i);
        if (w->ContentRect().Right > client.right)
          past.push_back(platform::rtl::StringToUtf8(Sheet->GetSection(s)->Block(b)->Caption() + u" " + w->Caption()) +
                         " ends at " + std::to_string(w->ContentRect().Right) + ", the panel at " +
                         std::to_string(client.right));
      }
  return past;
}

}  // namespace velmora::testing
