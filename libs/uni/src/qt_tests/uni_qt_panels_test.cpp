// A side panel with its caption beside a scrolling control with indicators,
// shown by the Qt backend on a real X server and photographed from the
// screen: the picture is written as screens/uni_side_panel_scroll.png in the
// build folder for a person to look at, and a few of its pixels are checked
// (the splitter strip, the indicator's thumb).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "libs/uni/src/uni_scrollcontrol.h"
#include "libs/uni/src/uni_sidepanel.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "platform/win/qt_tests/qt_test_util.h"
#include "platform/win/win_qt.h"

namespace {

using namespace platform::vcl;
using namespace platform::win;

// Forty rows of text, every other one shaded.
class TRows : public uni::TCustomUniScrollControl {
 public:
  using TCustomUniScrollControl::TCustomUniScrollControl;
  // The content takes the width it is given and has a fixed height of 40 * 24 = 960 pixels, more
  // than the 420 pixel high form can show, so there is something to scroll vertically.
  void CalcLayout(HDC, int w, int) override { ContentSize = uni::TPoint{w, 40 * 24}; }
  void PaintContent(HDC dc) override {
    for (int i = 0; i < 40; ++i) {
      RECT r{0, i * 24, ContentSize.X, i * 24 + 24};
      if (i % 2) uni::FillRectColor(dc, r, uni::ShadeColor(platform::vcl::ColorToRGB(clWindow), -12));
      // The left edge moves in after the fill, so the shade covers the full row and just the text
      // is indented.
      r.left += 8;
      String text = u"Weld " + platform::rtl::IntToStr(i + 1) + u"  spot on the left sill";
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_VCENTER);
    }
  }
};

// ColorToRGB first turns system colours such as clWindowFrame into real ones. The channels are
// then repacked, because a Windows colour keeps red in the lowest byte and QRgb keeps blue there.
QRgb Rgb(TColor c) {
  uint32_t v = platform::vcl::ColorToRGB(c);
  return qRgb(GetRValue(v), GetGValue(v), GetBValue(v));
}

TEST(UniQtPanelsTest, SidePanelAndScrollingControlOnTheScreen) {
  auto* form = new TForm(nullptr);
  form->SetCaption(u"Side panel and scrolling control");
  form->SetBounds(20, 20, 640, 420);

  auto* panel = new uni::TSidePanel(form);
  panel->SetParent(form);
  panel->SetAlign(TAlign::alLeft);
  panel->SetUserSize(220, 100);
  panel->SetCaption(u"Navigation");
  panel->SetShowCaption(true);
  auto* note = new TLabel(form);
  note->SetParent(panel);
  note->WordWrap = true;
  note->SetAutoSize(false);
  note->SetBounds(10, 40, 190, 60);
  note->SetCaption(u"Drag the dark edge on the right to resize this panel.");

  auto* rows = new TRows(form);
  rows->SetParent(form);
  rows->SetAlign(TAlign::alClient);
  rows->SetShowBorder(true);
  rows->SetScrollStyle(uni::ssBarIndicators);
  rows->SetColor(clWindow);

  form->Show();
  // At offset 200 the top row is index 200 / 24 = 8, "Weld 9", with its first 8 pixels cut off.
  rows->ScrollTo(0, 200);

  RECT r;
  GetWindowRect(form->Handle(), &r);
  RECT pr;
  GetWindowRect(panel->Handle(), &pr);
  // The point lies 3 pixels inside the panel's right edge, halfway down.
  const QPoint splitter(pr.right - 3, (pr.top + pr.bottom) / 2);
  uni::TRect v, h;
  // The rectangles are read after ScrollTo, since the thumb's place depends on the scroll
  // position. They are in client coordinates, so the centre is converted before it is compared
  // with the screen.
  rows->GetIndicatorRects(v, h);
  POINT thumb{(v.Left + v.Right) / 2, (v.Top + v.Bottom) / 2};
  ClientToScreen(rows->Handle(), &thumb);
  QImage shot;
  // Every call takes a new shot and leaves it in the outer variable, so the picture saved and
  // checked below is the last one tested here.
  auto painted = [&] {
    shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return shot.pixel(splitter) == Rgb(clWindowFrame) && shot.pixel(thumb.x, thumb.y) == qRgb(0, 0, 0);
  };
  // No callback is given: the timer is there to bring a message about every 50 ms, so that
  // HandleMessage returns and the screen is looked at again.
  UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);
  DWORD end = GetTickCount() + 60000;
  while (!painted() && GetTickCount() < end) Application->HandleMessage();
  KillTimer(nullptr, timer);

  // The picture is written before the colours are checked, so it is there to look at even when the
  // wait ran out.
  QImage picture = shot.copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::string dir = std::string(VELMORA_SHOT_DIR) + "/screens";
  std::filesystem::create_directories(dir);
  std::string path = dir + "/uni_side_panel_scroll.png";
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
  std::printf("screenshot: %s\n", path.c_str());
  // The loop also ends on the time limit, so its two conditions are checked once more, now with a
  // report of the colours found.
  EXPECT_EQ(shot.pixel(splitter), Rgb(clWindowFrame));
  EXPECT_EQ(shot.pixel(thumb.x, thumb.y), qRgb(0, 0, 0));
  EXPECT_GT(v.Height(), 16);
  delete form;
}

}  // namespace

int main(int argc, char** argv) { return qttest::RunTestsOnQt(argc, argv); }
