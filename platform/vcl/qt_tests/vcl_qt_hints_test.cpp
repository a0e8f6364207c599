// Balloons and hints on Qt and a real X server, at the screen's right edge:
// a field's balloon and a cell's hint pointing at a control near the right
// edge of a window that itself reaches the screen's right edge. Each is a
// window of its own on the screen (never cut by the window it points into),
// inside the screen's work area, with its text whole inside it and as much
// room after the text as before it. Run at the densities and in the fonts
// the desktop sets (Xft.dpi, fontconfig); photographed into screens/ for a
// person to look at, VELMORA_SHOT_SUFFIX naming each run's pictures.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "platform/win/qt_tests/qt_test_util.h"
#include "platform/win/win_qt.h"

namespace {

using namespace platform::vcl;
using namespace platform::win;

// The Qt window showing the hint (a tooltip window), or null.
QWindow* ShownHint() {
  QWindow* shown = nullptr;
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (w->isVisible() && w->type() == Qt::ToolTip) shown = w;
  return shown;
}

// The columns of the picture that hold the text's ink, as [first, last]:
// rows mostly dark (the frame's top and bottom) and the outermost `edge`
// columns (its sides) do not count.
std::pair<int, int> InkColumns(const QImage& picture, int edge) {
  const auto dark = [&](int x, int y) { return qGray(picture.pixel(x, y)) < 100; };
  int first = -1, last = -1;
  for (int y = 0; y < picture.height(); ++y) {
    int n = 0;
    for (int x = 0; x < picture.width(); ++x) n += dark(x, y);
    if (n > picture.width() / 2) continue;
    for (int x = edge; x < picture.width() - edge; ++x)
      if (dark(x, y)) {
        if (first < 0 || x < first) first = x;
        last = std::max(last, x);
      }
  }
  return {first, last};
}

// The X server's connection, as Qt holds it.
xcb_connection_t* Connection() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// The size of the X screen in its own pixels.
QSize ScreenSize() {
  const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(Connection())).data;
  return {root->width_in_pixels, root->height_in_pixels};
}

// The window's rectangle on the X screen in the screen's pixels, as the
// server has it (Qt's own figures are rounded at fractional densities).
QRect OnTheScreen(QWindow* w) {
  xcb_connection_t* c = Connection();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w->winId()), nullptr);
  xcb_translate_coordinates_reply_t* t =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w->winId(), root, 0, 0), nullptr);
  QRect r;
  if (g && t) r = QRect(t->dst_x, t->dst_y, g->width, g->height);
  free(g);
  free(t);
  return r;
}

class QtHintsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Form = new TForm(nullptr);
    Form->SetCaption(u"Balloons at the edge");
    Form->SetBounds(100, 100, 360, 200);
    Edit = new TEdit(Form);
    Edit->SetParent(Form);
    Edit->SetBounds(250, 40, 100, 23);
    Edit->SetText(u"1.5");
    Form->Show();
    qttest::PumpUntil([] { return false; }, 300);
    // The window laid out at the screen's density, moved to the right edge
    // of the work area.
    const TRect work = Screen->WorkAreaRect();
    RECT r;
    GetWindowRect(Form->Handle(), &r);
    SetWindowPos(Form->Handle(), nullptr, work.Right - (r.right - r.left), work.Top + 100, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    qttest::PumpUntil([] { return false; }, 300);
  }
  void TearDown() override { delete Form; }

  // The field's rectangle on the screen.
  TRect EditOnScreen() const {
    RECT r;
    GetWindowRect(Edit->Handle(), &r);
    return TRect{r.left, r.top, r.right, r.bottom};
  }

  // Shows the hint, checks it on the screen and photographs it.
  void Check(TBalloonHint& hint, const char* shot) {
    hint.Delay = 0;
    hint.ShowHint(EditOnScreen());
    QWindow* shown = nullptr;
    QImage screen;
    ASSERT_TRUE(qttest::PumpUntil(
        [&] {
          shown = ShownHint();
          if (!shown || !shown->isExposed()) return false;
          screen = shown->screen()->grabWindow(0).toImage();
          return InkColumns(screen.copy(OnTheScreen(shown)), 3).first >= 0;
        },
        10000))
        << "no hint with text on the screen";
    // A window of its own, not a child of the window it points into.
    EXPECT_EQ(shown->parent(), nullptr);
    // Where the X server shows it, within the screen's pixels and its work
    // area (which Qt gives in its own pixels).
    const QRect g = OnTheScreen(shown), work = shown->screen()->availableGeometry();
    const QSize size = ScreenSize();
    const auto where = [&] {
      return std::to_string(g.x()) + "," + std::to_string(g.y()) + " " + std::to_string(g.width()) + "x" +
             std::to_string(g.height()) + " on " + std::to_string(size.width()) + "x" + std::to_string(size.height());
    };
    EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(g)) << "past the screen's edge: " << where();
    EXPECT_TRUE(work.contains(shown->geometry())) << "past the work area: " << where();
    // Its text whole: as much room after the widest line as before it, no
    // more (a line wrapped early leaves room after it).
    const QImage picture = screen.copy(g);
    const double ratio = shown->devicePixelRatio();
    const int edge = static_cast<int>(std::ceil(ratio)) + 2, slack = static_cast<int>(std::ceil(2 * ratio));
    const auto [first, last] = InkColumns(picture, edge);
    const int before = first, after = picture.width() - 1 - last;
    EXPECT_GE(after + slack, before) << "text against the right edge: " << before << " before, " << after << " after";
    EXPECT_LE(after, before + 3 * slack) << "room left at the right: " << before << " before, " << after << " after";
    const char* suffix = std::getenv("VELMORA_SHOT_SUFFIX");
    std::filesystem::create_directories(std::string(VELMORA_SHOT_DIR) + "/screens");
    const QRect around = g.adjusted(-g.width() / 2, -g.height(), 0, g.height()).intersected(screen.rect());
    screen.copy(around).save(
        QString::fromStdString(std::string(VELMORA_SHOT_DIR) + "/screens/" + shot + (suffix ? suffix : "") + ".png"));
    hint.HideHint();
  }

  TForm* Form = nullptr;
  TEdit* Edit = nullptr;
};

TEST_F(QtHintsTest, AFieldsBalloonAtTheScreensEdge) {
  TBalloonHint hint(nullptr);
  hint.Title = u"Invalid Input";
  hint.Description = u"Please provide a numeric value between 0,10 and 15,00";
  Check(hint, "vcl_balloon_at_right_edge");
}

// The range balloon of a plate: its last number stays on its line.
TEST_F(QtHintsTest, ARangeBalloonKeepsItsLastWordOnItsLine) {
  TBalloonHint hint(nullptr);
  hint.Title = u"Invalid Input";
  hint.Description = u"Please provide a numeric value between 0,10 and 30,00";
  Check(hint, "vcl_range_balloon");
}

TEST_F(QtHintsTest, ACellsHintAtTheScreensEdge) {
  TBalloonHint hint(nullptr);
  hint.Style = bhsStandard;
  hint.Description = u"Please provide a numeric value between 0,10 and 15,00";
  Check(hint, "vcl_cell_hint_at_right_edge");
}

}  // namespace

int main(int argc, char** argv) { return qttest::RunTestsOnQt(argc, argv); }
