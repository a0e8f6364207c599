// The list box in its four layouts, the section box and the pick list in
// its list and password layouts, then the three standard dialogs, shown by
// the Qt backend on a real X server and photographed from the screen into
// screens/ of the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "libs/common/pick_list.h"
#include "libs/uni/src/uni_listbox.h"
#include "libs/uni/src/uni_sectionbox.h"
#include "libs/uni/src/qt_tests/uni_sample_dialogs.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/vcl_extctrls.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "platform/win/qt_tests/qt_test_util.h"
#include "platform/win/win_qt.h"

namespace {

using namespace platform::vcl;
using namespace platform::win;

std::unique_ptr<uni::TUniImageList> MakeImages(int size) {
  auto list = std::make_unique<uni::TUniImageList>(size, size, 32);
  const COLORREF colors[] = {RGB(220, 80, 60), RGB(60, 140, 220), RGB(80, 170, 90), RGB(230, 170, 40)};
  for (COLORREF c : colors) {
    TBitmap bmp(size, size);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        // Doubled coordinates measured from the centre keep the disc symmetric for an even size.
        // With size 24, column 0 gives -23 and column 23 gives 23. The limit is 22 * 22 = 484, so
        // column 0 (529) is always outside, while column 1 in row 11 (441 + 1) is inside.
        const int dx = 2 * x - size + 1, dy = 2 * y - size + 1;
        const bool in = dx * dx + dy * dy <= (size - 2) * (size - 2);
        // The bitmap wants alpha, red, green, blue from the top byte down, the reverse colour
        // order of COLORREF: RGB(220, 80, 60) becomes 0xFFDC503C. Pixels outside the disc are
        // fully transparent.
        bmp.ScanLine(y)[x] = in ? (0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c)) : 0;
      }
    bmp.AlphaFormat = TAlphaFormat::afDefined;
    list->AddBitmap(bmp);
  }
  return list;
}

std::string ShotPath(const char* name) {
  std::string dir = std::string(VELMORA_SHOT_DIR) + "/screens";
  std::filesystem::create_directories(dir);
  return dir + "/" + name;
}

// Runs the loop until `ready` holds or a minute passes; then the screen's picture of the window.
QImage Photograph(HWND wnd, const std::function<bool(const QImage&)>& ready) {
  QImage shot;
  // HandleMessage may wait when the queue is empty. A tick every 50 ms wakes it, so that the
  // picture and the deadline are checked again even if nothing else happens. Without a window the
  // system chooses the timer's id, which KillTimer needs later.
  UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);
  DWORD end = GetTickCount() + 60000;
  for (;;) {
    shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // `ready` gets the whole screen, so its points are screen coordinates; only the result is cut
    // to the window.
    if (ready(shot)) break;
    if (GetTickCount() >= end) {
      // This failure does not end the function, so the last grab is still returned and saved to
      // show what was on the screen.
      ADD_FAILURE() << "the window never showed what the photograph waits for";
      break;
    }
    Application->HandleMessage();
  }
  KillTimer(nullptr, timer);
  RECT r;
  GetWindowRect(wnd, &r);
  return shot.copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

TEST(UniQtListsTest, ListsSectionsAndPickList) {
  auto images = MakeImages(24);
  auto* form = new TForm(nullptr);
  form->SetCaption(u"List box, section box and pick list");
  form->SetBounds(10, 10, 1000, 740);
  const String names[] = {u"Left sill", u"Right sill", u"Roof rail", u"A pillar", u"B pillar", u"Floor panel",
                          u"Wheel house", u"Tail gate", u"Door frame", u"Front apron"};
  const uni::TUniListBoxLayout layouts[] = {uni::lblListVert, uni::lblListHorz, uni::lblWrapVert, uni::lblWrapHorz};
  const TRect places[] = {{10, 10, 250, 250}, {260, 10, 740, 130}, {260, 140, 740, 360}, {750, 10, 990, 360}};
  uni::TUniListBox* first = nullptr;
  for (int k = 0; k < 4; ++k) {
    auto* box = new uni::TUniListBox(form);
    box->SetParent(form);
    box->SetBoundsRect(places[k]);
    box->SetShowBorder(true);
    box->SetParentColor(false);
    box->SetColor(clWindow);
    box->SetImages(images.get());
    box->SetLayout(layouts[k]);
    box->SetScrollStyle(uni::ssBarIndicators);
    box->SetAlternateRowColors(k == 0);
    for (int i = 0; i < 10; ++i) {
      auto* it = new uni::TUniListBoxItem(box, names[i]);
      it->SetImageIndex(i % 4);
      // Only the first box has details and a trailer: items 0, 3, 6 and 9 get the detail text and
      // item 4 the arrow.
      if (k == 0 && i % 3 == 0) it->SetDetail(u"12 welds");
      if (k == 0 && i == 4) it->SetTrailer(uni::lbtArrow);
    }
    box->GetItem(2)->SetSelected(true);
    if (!first) first = box;
  }
  auto* sections = new uni::TUniSectionBox(form);
  sections->SetParent(form);
  sections->SetBounds(10, 370, 300, 360);
  sections->SetShowBorder(true);
  sections->SetParentColor(false);
  sections->SetColor(clWindow);
  sections->SetImages(images.get());
  const char16_t* groups[] = {u"Administrators", u"Product editors", u"Operators"};
  for (int g = 0; g < 3; ++g) {
    auto* s = new uni::TUniSection(sections, groups[g]);
    s->SetCollapsible(true);
    s->SetEmptyText(u"No users in this group.");
    // The third group gets no items, so that its empty text shows. The other two take names 0 to 2
    // and 3 to 5.
    for (int i = 0; i < (g == 2 ? 0 : 3); ++i) (new uni::TUniSectionItem(s, names[g * 3 + i]))->SetImageIndex(i);
  }
  auto drawUser = [](TObject*, common::TPickListItem* item, HDC dc, int x, int y, uint8_t) {
    // The red part depends on the caption's length and stays within 60 to 219: 12 characters give
    // 60 + 444 % 160 = 184. Captions of equal length share a colour.
    const COLORREF c = RGB(60 + (item->Caption().size() * 37) % 160, 110, 190);
    uni::FillRectCoords(dc, x, y, x + 32, y + 32, c);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    RECT r{x, y, x + 32, y + 32};
    String initial = item->Caption().substr(0, 1);
    DrawTextW(dc, initial.c_str(), 1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  };
  common::TPickListControl* picks[2];
  for (int k = 0; k < 2; ++k) {
    auto* p = new common::TPickListControl(form);
    p->SetParent(form);
    p->SetBounds(320 + k * 335, 370, 325, 360);
    p->OnDrawImage = drawUser;
    p->LoginTitle = u"Enter the password of Ada Lovelace";
    p->NoItemsText = u"No users";
    for (const char16_t* n : {u"Ada Lovelace", u"Alan Turing", u"Grace Hopper", u"Edsger Dijkstra", u"Barbara Liskov",
                              u"Donald Knuth", u"Frances Allen"})
      new common::TPickListItem(p, n);
    p->SetViewMode(common::plvmList, false);
    picks[k] = p;
  }
  form->Show();
  picks[0]->SetSelectedItem(picks[0]->Items()[0]);
  picks[1]->SetSelectedItem(picks[1]->Items()[0]);
  // Both pick lists start in the list layout; the second changes to the password layout only after
  // its user is selected, the one whom `LoginTitle` names.
  picks[1]->SetViewMode(common::plvmPassword, false);
  first->SetFocus();
  POINT sel{100, 0};
  {
    uni::TRect r;
    // The layout is brought up to date before the rectangle of item 2 is read. That item was
    // selected above, and the photograph waits for the selection colour at a point inside it.
    first->ValidateLayout();
    first->GetItemRect(first->GetItem(2), r);
    // Two thirds across the row: clear of the caption and of the scroll indicator at the right edge.
    sel = POINT{r.Left + (r.Right - r.Left) * 2 / 3, (r.Top + r.Bottom) / 2};
    ClientToScreen(first->Handle(), &sel);
  }
  QImage picture = Photograph(form->Handle(), [&](const QImage& shot) {
    return shot.pixel(sel.x, sel.y) == Rgb(uni::GetSelectionColor());
  });
  const std::string path = ShotPath("uni_lists_and_pick_list.png");
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
  std::printf("screenshot: %s\n", path.c_str());
  // The controls were given a plain pointer to the pictures, so the form is deleted while `images`
  // still exists.
  delete form;
}

TEST(UniQtListsTest, StandardDialogs) {
  std::vector<std::string> written;
  // `run` shows a dialog and returns only when it is closed, so the work is done by a timer that
  // fires in the dialog's own message loop. The locals captured by reference outlive it because
  // `run` returns first.
  auto shoot = [&](const char* file, const std::function<void()>& run) {
    // A timer photographs the dialog once it shows and then closes it.
    TTimer timer(nullptr);
    int ticks = 0;
    timer.SetInterval(100);
    timer.SetOnTimer([&](TObject*) {
      auto* d = dynamic_cast<TCustomForm*>(Screen->ActiveForm());
      // Ticks count only while a form is active, since the first test cuts the second short. Four
      // such ticks are skipped and the fifth takes the picture, which gives the dialog about half
      // a second to paint.
      if (!d || ++ticks < 5) return;
      timer.SetEnabled(false);
      RECT r;
      GetWindowRect(d->Handle(), &r);
      QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
      const std::string path = ShotPath(file);
      // A picture that cannot be saved is left out of `written`, so the count at the end of the
      // test fails; the dialog is closed either way.
      if (shot.copy(r.left, r.top, r.right - r.left, r.bottom - r.top).save(QString::fromStdString(path)))
        written.push_back(path);
      // Posted, not sent, so that the dialog closes after this handler has returned and not in the
      // middle of it.
      PostMessageW(d->Handle(), WM_CLOSE, 0, 0);
    });
    // The timer has to run before `run` is called, because nothing else here would close the
    // dialog.
    timer.SetEnabled(true);
    run();
  };
  shoot("uni_message_dialog.png", [] { uni::samples::ShowSampleMessageDialog(); });
  shoot("uni_confirm_dialog.png", [] { uni::samples::ShowSampleConfirmDialog(); });
  shoot("uni_input_dialog.png", [] { uni::samples::ShowSampleInputDialog(); });
  EXPECT_EQ(written.size(), 3u);
  for (const std::string& p : written) std::printf("screenshot: %s\n", p.c_str());
}

}  // namespace

int main(int argc, char** argv) { return qttest::RunTestsOnQt(argc, argv); }
