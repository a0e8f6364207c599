// A form holding each standard control, shown by the Qt backend on a real X
// server and photographed from the screen: the picture is written as
// screens/vcl_standard_controls.png in the build folder for a person to look at, and a
// few of its pixels are checked (the form is painted, a button shows its face
// colour, the list box its selection colour). Run again on a screen of twice
// the density (VELMORA_SHOT_SUFFIX names the picture), the form is laid out
// at twice the size and drawn at device pixels: glyph edges stay sharp.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/vcl/vcl_combobox.h"
#include "platform/vcl/vcl_extctrls.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_lists.h"
#include "platform/vcl/vcl_memo.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "platform/win/qt_tests/qt_test_util.h"
#include "platform/win/win_qt.h"

namespace {

using namespace platform::vcl;
using namespace platform::win;

template <class T>
T* Add(TWinControl* parent, int x, int y, int w, int h) {
  auto* c = new T(parent);
  c->SetParent(parent);
  c->SetBounds(x, y, w, h);
  return c;
}

QRgb Rgb(TColor c) {
  uint32_t v = platform::vcl::ColorToRGB(c);
  return qRgb(GetRValue(v), GetGValue(v), GetBValue(v));
}

// A point of a windowed control's client area on the screen.
QPoint OnScreen(TWinControl* c, int x, int y) {
  POINT p{x, y};
  ClientToScreen(c->Handle(), &p);
  return {p.x, p.y};
}

TEST(VclQtDisplayTest, StandardControlsOnTheScreen) {
  auto* form = new TForm(nullptr);
  form->SetCaption(u"Standard controls");
  form->SetBounds(20, 20, 560, 420);

  auto* edit = Add<TEdit>(form, 10, 10, 170, 23);
  edit->SetText(u"Weld seam 7");
  auto* memo = Add<TMemo>(form, 10, 42, 170, 70);
  memo->SetText(u"First line of the memo\r\nSecond line\r\nThird");
  auto* button = Add<TButton>(form, 10, 122, 80, 25);
  button->SetCaption(u"&Button");
  auto* defButton = Add<TButton>(form, 100, 122, 80, 25);
  defButton->SetCaption(u"Default");
  defButton->SetDefault(true);
  auto* check = Add<TCheckBox>(form, 10, 156, 170, 19);
  check->SetCaption(u"Check box");
  check->SetChecked(true);
  auto* combo = Add<TComboBox>(form, 10, 184, 170, 23);
  for (const char16_t* s : {u"Bond", u"Weld", u"Rivet"}) combo->Items().Add(s);
  combo->SetItemIndex(1);
  auto* list = Add<TListBox>(form, 10, 216, 170, 80);
  for (const char16_t* s : {u"Unit 1", u"Unit 2", u"Unit 3", u"Unit 4"}) list->Items().Add(s);
  list->SetItemIndex(1);
  auto* checks = Add<TCheckListBox>(form, 10, 306, 170, 70);
  for (const char16_t* s : {u"Inspected", u"Approved", u"Archived"}) checks->Items().Add(s);
  checks->SetChecked(0, true);
  checks->SetChecked(2, true);

  auto* label = new TLabel(form);
  label->SetParent(form);
  label->WordWrap = true;
  label->SetAutoSize(false);
  label->SetBounds(200, 10, 160, 50);
  label->SetCaption(u"A label whose long text wraps onto more than one line.");
  auto* stat = Add<TStaticText>(form, 200, 66, 160, 21);
  stat->BorderStyle = TStaticBorderStyle::sbsSunken;
  stat->SetCaption(u"Static &text");
  auto* panel = Add<TPanel>(form, 200, 96, 160, 60);
  panel->SetCaption(u"Panel");
  auto* progress = Add<TProgressBar>(form, 200, 166, 160, 20);
  progress->SetPosition(60);
  auto* hbar = Add<TScrollBar>(form, 200, 196, 160, 17);
  hbar->SetParams(30, 0, 100);
  hbar->SetPageSize(20);
  auto* vbar = Add<TScrollBar>(form, 370, 10, 150, 17);
  vbar->SetKind(TScrollBarKind::sbVertical);  // turns the bar: 17 wide, 150 high
  vbar->SetParams(70, 0, 100);
  auto* number = Add<TNumberBox>(form, 200, 222, 100, 23);
  number->SetValueInt(42);

  form->Show();
  edit->SetFocus();
  edit->SetSelStart(5);
  edit->SetSelLength(4);  // "seam"

  // Waits until the screen shows the painted form.
  RECT r;
  GetWindowRect(form->Handle(), &r);
  QPoint face = OnScreen(button, 5, button->Height() / 2);
  TRect item = list->ItemRect(1);
  QPoint selection = OnScreen(list, item.Right - 4, (item.Top + item.Bottom) / 2);
  QImage shot;
  auto painted = [&] {
    shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return shot.pixel(face) == Rgb(clBtnFace) && shot.pixel(selection) == Rgb(clHighlight);
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);
  DWORD end = GetTickCount() + 60000;
  while (!painted() && GetTickCount() < end) Application->HandleMessage();
  KillTimer(nullptr, timer);

  QImage picture = shot.copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
  const char* suffix = std::getenv("VELMORA_SHOT_SUFFIX");
  std::filesystem::create_directories(std::string(VELMORA_SHOT_DIR) + "/screens");
  std::string path =
      std::string(VELMORA_SHOT_DIR) + "/screens/vcl_standard_controls" + (suffix ? suffix : "") + ".png";
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
  std::printf("screenshot: %s\n", path.c_str());

  EXPECT_EQ(shot.pixel(face), Rgb(clBtnFace));
  EXPECT_EQ(shot.pixel(selection), Rgb(clHighlight));
  // Not blank: text, faces, frames, windows and the selection.
  QSet<QRgb> colours;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) colours.insert(picture.pixel(x, y));
  EXPECT_GE(colours.size(), 5);
  UINT dpi = GetDpiForWindow(form->Handle());
  if (const char* expect = std::getenv("VELMORA_EXPECT_DPI")) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(expect)));
  }
  if (dpi >= 192) {
    // Laid out at the density: the form is twice its designed size.
    EXPECT_NEAR(r.right - r.left, 2 * 560, 2);
    EXPECT_NEAR(button->Width(), 2 * 80, 1);
    // Drawn at device pixels, not scaled up from 96 DPI: many horizontal
    // pairs of pixels starting at even columns differ (an image scaled by
    // two repeats every pixel in a 2x2 block).
    int split = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x + 1 < picture.width(); x += 2) split += picture.pixel(x, y) != picture.pixel(x + 1, y);
    EXPECT_GT(split, 500);
  }
  delete form;
}

}  // namespace

int main(int argc, char** argv) { return qttest::RunTestsOnQt(argc, argv); }
