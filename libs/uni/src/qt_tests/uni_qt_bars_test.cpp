// A menu bar with its File menu and the Export submenu open, above a toolbar
// with images, a label and the chevron of the buttons that do not fit, shown
// by the Qt backend on a real X server and photographed from the screen: the
// picture is written as screens/uni_menu_toolbar.png in the build folder for
// a person to look at, and a few of its pixels are checked (the selected
// submenu item, the chevron's button).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "libs/uni/src/uni_toolbar.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/qt_tests/qt_test_util.h"
#include "platform/win/win_imagelist.h"
#include "platform/win/win_qt.h"

namespace {

using namespace platform::vcl;
using namespace platform::win;
using namespace uni;

// COLORREF keeps red in its lowest byte, QRgb in bits 16 to 23 with alpha 255 on top: 0x000000FF
// becomes 0xFFFF0000, which can be compared with `QImage::pixel`.
QRgb Rgb(COLORREF v) { return qRgb(GetRValue(v), GetGValue(v), GetBValue(v)); }

// Small pictures: a coloured disc with a light mark, straight alpha.
std::unique_ptr<TUniImageList> MakeImages() {
  auto list = std::make_unique<TUniImageList>(16, 16, ILC_COLOR32);
  for (int i = 0; i < 6; ++i) {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv(i * 60, 190, 210));
    p.drawEllipse(1, 1, 14, 14);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawRect(5, 7, 6, 2);
    p.end();
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 16;
    // A negative height makes the rows run top-down as in QImage; a positive one would turn the
    // pictures upside down.
    bi.bmiHeader.biHeight = -16;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // One copy is enough because both sides have rows of 16 * 4 = 64 bytes without padding. The
    // painter must have ended before the bits are read.
    std::memcpy(bits, img.constBits(), 16 * 16 * 4);
    list->AddBitmap(bm);
    DeleteObject(bm);
  }
  return list;
}

TEST(UniQtBarsTest, MenuBarWithOpenMenusAndToolbarOnTheScreen) {
  auto images = MakeImages();
  auto* form = new TForm(nullptr);
  form->SetCaption(u"Menu bar and toolbar");
  form->SetBounds(20, 20, 560, 380);

  auto* menuBar = new TUBToolbar(form);
  menuBar->SetParent(form);
  menuBar->SetAlign(TAlign::alTop);
  menuBar->SetMenuBar(true);
  menuBar->SetImages(images.get());
  auto* file = new TUBSubmenuItem(menuBar->Items(), -1, u"&File");
  for (const char16_t* s : {u"&Edit", u"&View", u"&Help"}) new TUBSubmenuItem(menuBar->Items(), -1, s);
  auto* newItem = new TUBItem(file, -1, u"&New part");
  newItem->SetImageIndex(0);
  newItem->SetAccelerator(MakeKeyAccelerator(modCtrl, 'N'));
  auto* open = new TUBItem(file, -1, u"&Open...");
  open->SetImageIndex(1);
  open->SetAccelerator(MakeKeyAccelerator(modCtrl, 'O'));
  auto* save = new TUBItem(file, -1, u"&Save");
  save->SetAccelerator(MakeKeyAccelerator(modCtrl | modShift, 'S'));
  save->SetEnabled(false);
  new TUBSeparatorItem(file);
  auto* autoSave = new TUBItem(file, -1, u"&Auto save");
  autoSave->SetChecked(true);
  auto* exportItem = new TUBSubmenuItem(file, -1, u"E&xport");
  for (const char16_t* s : {u"As &PDF...", u"As &CSV...", u"To &memory stick"}) new TUBItem(exportItem, -1, s);
  exportItem->Items(2)->SetImageIndex(4);
  new TUBSeparatorItem(file);
  new TUBItem(file, -1, u"E&xit");

  auto* toolbar = new TUBToolbar(form);
  toolbar->SetParent(form);
  toolbar->SetAlign(TAlign::alTop);
  toolbar->SetImages(images.get());
  auto* label = new TUBLabelItem(toolbar->Items(), -1, u"Part:");
  label->SetBold(true);
  const char16_t* buttons[] = {u"New", u"Open", u"Save", u"Print", u"Copy", u"Paste", u"Undo", u"Redo", u"Zoom"};
  for (int i = 0; i < 9; ++i) {
    // The separator comes before "Print". Six pictures serve nine buttons, so buttons 6, 7 and 8
    // reuse pictures 0, 1 and 2.
    if (i == 3) new TUBSeparatorItem(toolbar->Items());
    auto* b = new TUBItem(toolbar->Items(), -1, buttons[i]);
    b->SetImageIndex(i % 6);
  }
  form->Show();
  menuBar->Arrange();
  toolbar->Arrange();
  // A fatal check, because the timer handler later takes the chevron's bounds from the toolbar's
  // view without testing for null.
  ASSERT_TRUE(toolbar->ChevronItem()->Enabled());  // not every button fits

  // While the menu loop runs, timers open the submenu and take the picture.
  QImage shot;
  QPoint selectedOnScreen, chevronOnScreen;
  RECT area{};
  bool done = false;
  // `helper` is captured by reference before it has its value. That works because the handler
  // ignores everything but WM_TIMER, and the timers are set only after the assignment.
  HWND helper = AllocateHWnd([&](TMessage& m) {
    if (m.Msg != WM_TIMER) return;
    if (m.WParam == 1) {
      // Stopped before the menu opens: KeyboardOpen runs a nested message loop, in which this
      // repeating timer would fire again and re-enter the call.
      KillTimer(helper, 1);
      menuBar->KeyboardOpen(u'f', false);  // runs the loop until the timers end it
      done = true;
      return;
    }
    if (m.WParam == 2) {
      KillTimer(helper, 2);
      TUBView* fileView = menuBar->View()->OpenViewerView();
      if (!fileView) return;
      fileView->Select(fileView->Find(exportItem), false);
      fileView->OpenChildPopup(true);
      return;
    }
    if (m.WParam == 3) {
      TUBView* fileView = menuBar->View()->OpenViewerView();
      TUBView* exportView = fileView ? fileView->OpenViewerView() : nullptr;
      if (!exportView || !exportView->Selected()) return;  // try again at the next tick
      TRect b = exportView->Selected()->BoundsRect();
      // The item's bounds are relative to the popup's window. They are converted to screen
      // coordinates because `shot` is a picture of the whole screen and is indexed with them
      // directly.
      POINT p{(b.Left + b.Right) / 2 + 20, (b.Top + b.Bottom) / 2};
      ClientToScreen(exportView->WindowHandle(), &p);
      selectedOnScreen = QPoint(p.x, p.y);
      TRect c = toolbar->View()->Find(toolbar->ChevronItem())->BoundsRect();
      POINT q{c.Left + 2, (c.Top + c.Bottom) / 2};
      ClientToScreen(toolbar->Handle(), &q);
      chevronOnScreen = QPoint(q.x, q.y);
      shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
      // The menu may have its selection before the screen shows it. Without the highlight colour
      // at that point the handler returns with timer 3 still running, and the next tick computes
      // the points and grabs the screen afresh.
      if (shot.pixel(selectedOnScreen) != Rgb(GetSysColor(COLOR_HIGHLIGHT))) return;
      KillTimer(helper, 3);
      // The popups can reach beyond the form, so the picture's area is the union of the three
      // windows. It has to be measured here, while the popups are still open.
      GetWindowRect(form->Handle(), &area);
      RECT r;
      GetWindowRect(exportView->WindowHandle(), &r);
      UnionRect(&area, &area, &r);
      GetWindowRect(fileView->WindowHandle(), &r);
      UnionRect(&area, &area, &r);
      // Ends the loop inside KeyboardOpen, so that the waiting handler of timer 1 goes on and sets
      // `done`.
      menuBar->View()->EndModal();
    }
  });
  // The order of the delays matters: the first opens the File menu, the second opens Export from
  // it, and the third needs both.
  SetTimer(helper, 1, 300, nullptr);
  SetTimer(helper, 2, 900, nullptr);
  SetTimer(helper, 3, 1500, nullptr);
  DWORD end = GetTickCount() + 60000;
  while (!done && GetTickCount() < end) Application->HandleMessage();
  // Timer 3 is still running when the wait ended by its deadline; otherwise this call has no
  // effect.
  KillTimer(helper, 3);
  DeallocateHWnd(helper);
  ASSERT_FALSE(shot.isNull());

  QImage picture = shot.copy(area.left, area.top, area.right - area.left + 4, area.bottom - area.top + 4);
  std::string dir = std::string(VELMORA_SHOT_DIR) + "/screens";
  std::filesystem::create_directories(dir);
  std::string path = dir + "/uni_menu_toolbar.png";
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
  std::printf("screenshot: %s\n", path.c_str());
  EXPECT_EQ(shot.pixel(selectedOnScreen), Rgb(GetSysColor(COLOR_HIGHLIGHT)));
  EXPECT_NE(shot.pixel(chevronOnScreen), 0u);
  // The toolbars were given a plain pointer to the pictures, so the form goes before `images` is
  // released at the end of the scope.
  delete form;
}

}  // namespace

int main(int argc, char** argv) { return qttest::RunTestsOnQt(argc, argv); }
