// Where the keys are shows plainly on every page and in a dialog, at 96 and
// at 192 DPI: at every stop Tab reaches, the control with the keys paints a
// solid frame, as wide as the density asks, in black or white, where it paints
// none without the keys, and it stands apart from what lies just round it and
// just in it. A line of dots, a faint tint, a frame one pixel wide at twice
// the density or a white frame on a blue row between white rows (only a
// smaller blue) is no such frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "libs/uni/src/uni_uigfx.h"
#include "velmora/controls/ctl_location_grid.h"
#include "platform/sys/tests/fake_storage_tree.h"
#include "velmora/pages/page_bonds.h"
#include "velmora/pages/page_devices.h"
#include "velmora/pages/page_devices_items.h"
#include "velmora/pages/page_home.h"
#include "velmora/pages/page_images.h"
#include "velmora/pages/page_route.h"
#include "velmora/pages/page_users.h"
#include "velmora/controls/ctl_location_property_panel.h"
#include "velmora/pages/page_welds.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "velmora/shell/ctl_search_pane.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/view_main.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// A window's pixels as painted now, RGB only.
struct TShot {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  uint32_t At(int x, int y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
};

TShot Paint(HWND h) {
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(h);
  RECT r;
  GetWindowRect(h, &r);
  TShot s;
  s.Width = r.right - r.left, s.Height = r.bottom - r.top;
  s.Pixels.reserve(size_t(s.Width) * size_t(s.Height));
  for (int y = 0; y < s.Height; ++y)
    for (int x = 0; x < s.Width; ++x) s.Pixels.push_back(ReadWindowPixel(h, x, y) & 0xFFFFFF);
  return s;
}

// How far two pixels stand apart in lightness (1 to 21).
double Contrast(uint32_t a, uint32_t b) {
  auto colorref = [](uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); };
  return uni::ContrastRatio(colorref(a), colorref(b));
}

// A rectangle whose four sides, each at least Thickness pixels deep, are all
// of one ink (black or white) with the keys and of something else without
// them; its size at least Smallest pixels either way. Empty when none. What
// the frame crosses may have been of its ink already in a few places (a
// white letter cut at the edge of a view under a white frame): a quarter of
// each side at most, in gaps of two pixels at most.
std::string FindFrame(const TShot& with, const TShot& without, int Thickness, int Smallest) {
  if (with.Width != without.Width || with.Height != without.Height) return {};
  for (const uint32_t ink : {0u, 0xFFFFFFu}) {
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < with.Width && y < with.Height; };
    auto inked = [&](int x, int y) { return inside(x, y) && with.At(x, y) == ink; };
    auto m = [&](int x, int y) { return inked(x, y) && without.At(x, y) != ink; };
    // The side goes on over a short gap of what was of its ink already.
    auto goesOn = [&](int x, int y, int dx, int dy) {
      return inked(x, y) && (m(x, y) || m(x + dx, y + dy) || m(x + 2 * dx, y + 2 * dy));
    };
    for (int y0 = 0; y0 < with.Height; ++y0)
      for (int x0 = 0; x0 < with.Width; ++x0) {
        if (!m(x0, y0) || m(x0 - 1, y0) || m(x0, y0 - 1)) continue;
        int x1 = x0, y1 = y0;
        while (goesOn(x1 + 1, y0, 1, 0)) ++x1;
        while (goesOn(x0, y1 + 1, 0, 1)) ++y1;
        if (x1 - x0 + 1 < Smallest || y1 - y0 + 1 < Smallest) continue;
        bool solid = true;
        for (int d = 0; d < Thickness && solid; ++d) {
          int across = 0, down = 0;
          for (int x = x0; x <= x1 && solid; ++x) {
            solid = inked(x, y0 + d) && inked(x, y1 - d);
            across += !m(x, y0 + d) + !m(x, y1 - d);
          }
          for (int y = y0; y <= y1 && solid; ++y) {
            solid = inked(x0 + d, y) && inked(x1 - d, y);
            down += !m(x0 + d, y) + !m(x1 - d, y);
          }
          solid = solid && across * 4 <= x1 - x0 + 1 && down * 4 <= y1 - y0 + 1;
        }
        // The frame reads: what lies just outside it (in the window) and just
        // inside it stands apart from its ink - a white frame round a blue
        // row between white rows only makes the blue smaller.
        auto reads = [&](int x, int y) { return !inside(x, y) || Contrast(with.At(x, y), ink) >= 3.0; };
        for (int side = 0; side < 2 && solid; ++side) {
          const int out = side == 0 ? 1 : -Thickness;  // outside, then inside
          int faint = 0;
          for (int x = x0; x <= x1; ++x) faint += !reads(x, y0 - out) + !reads(x, y1 + out);
          int faintDown = 0;
          for (int y = y0; y <= y1; ++y) faintDown += !reads(x0 - out, y) + !reads(x1 + out, y);
          solid = faint * 2 <= x1 - x0 + 1 && faintDown * 2 <= y1 - y0 + 1;  // a quarter of the two sides
        }
        if (solid)
          return std::to_string(x1 - x0 + 1) + "x" + std::to_string(y1 - y0 + 1) + " at " + std::to_string(x0) +
                 "," + std::to_string(y0);
      }
  }
  return {};
}

std::string ClassOf(HWND h) {
  char16_t cls[64] = {};
  GetClassNameW(h, cls, 64);
  return platform::rtl::StringToUtf8(String(cls));
}

// A stop of the walk: the window with the keys and the one holding it (a
// field's editor shows the field's frame on the sheet round it), as painted.
struct TStop {
  HWND Window, Holder;
  std::string Class;
  TShot With, HolderWith;
};

// The walk goes on from a timer, so that it carries on inside the loop of a
// field's editor that a Tab opens, as a user's keys would.
struct TWalk {
  HWND Start = nullptr;
  HWND Within = nullptr;  // when set, the start and the stops inside it, until the keys leave it
  std::vector<TStop> Stops;
  bool Entered = false;  // the keys have reached Within
  bool Done = false;
};
TWalk* gWalk = nullptr;

void WalkStep(HWND, UINT, UINT_PTR id, DWORD) {
  TWalk& w = *gWalk;
  const HWND h = GetFocus();
  // Round to the start, or round a panel that keeps the keys among its
  // fields: the keys go back to the start, ending a field's editor.
  const bool inside = !w.Within || h == w.Within || IsChild(w.Within, h);
  const bool first = w.Stops.empty();
  if (!h || (!first && (h == w.Start || (w.Entered && !inside))) || w.Stops.size() >= 30) {
    platform::win::KillTimer(nullptr, id);
    if (h != w.Start) SetFocus(w.Start);
    w.Done = true;
    return;
  }
  if (!first && !inside) {
    Key(VK_TAB);
    return;
  }
  if (!first) w.Entered = true;
  const HWND holder = GetParent(h);
  Pump();
  w.Stops.push_back({h, holder, ClassOf(h), Paint(h), holder ? Paint(holder) : TShot{}});
  Key(VK_TAB);
}

// Walks the Tab stops from the control with the keys until they come back to
// it (or leave Within), and checks the start and each stop against itself
// painted while another stop (the first, or for the first the next) has the
// keys.
void CheckEveryTabStop(int dpi, HWND Within = nullptr) {
  const int thickness = uni::FocusFrameWidth(dpi);
  TWalk walk;
  walk.Start = GetFocus();
  walk.Within = Within;
  ASSERT_NE(walk.Start, nullptr);
  gWalk = &walk;
  platform::win::SetTimer(nullptr, 0, 20, WalkStep);
  for (int guard = 0; !walk.Done && guard < 100000; ++guard) Application->HandleMessage();
  gWalk = nullptr;
  ASSERT_TRUE(walk.Done);
  Pump();
  const std::vector<TStop>& stops = walk.Stops;
  ASSERT_GE(stops.size(), 2u);
  HWND other = nullptr;
  for (const TStop& s : stops)
    if (s.Window != walk.Start && IsWindow(s.Window) && !other) other = s.Window;
  std::map<HWND, TShot> without;
  for (const TStop& s : stops) {
    for (const HWND h : {s.Window, s.Holder}) {
      if (!h || !IsWindow(h) || without.count(h)) continue;
      SetFocus(h == walk.Start ? other : walk.Start);
      Pump();
      without[h] = Paint(h);
    }
  }
  for (size_t i = 0; i < stops.size(); ++i) {
    const TStop& s = stops[i];
    // A text field shows the frame as well as its caret: a thin caret is
    // lost among the text (or on a blink's dark phase). One that edits a
    // field of a sheet shows the field's frame on the sheet.
    const bool framed = (without.count(s.Window) && FindFrame(s.With, without[s.Window], thickness, 3 * thickness + 4) != "") ||
                        (without.count(s.Holder) && FindFrame(s.HolderWith, without[s.Holder], thickness, 3 * thickness + 4) != "");
    EXPECT_TRUE(framed) << "no solid frame " << thickness << " px wide at Tab stop " << i << ", of class "
                        << s.Class;
  }
}

class FocusMarksTest : public TSettingsPagesTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    platform::win::Headless()->SetDpi(GetParam());
    TSettingsPagesTest::SetUp();
  }
  void TearDown() override {
    TSettingsPagesTest::TearDown();
    platform::win::Headless()->SetDpi(96);
  }
  // The stops from a control round to it again.
  void CheckFrom(platform::vcl::TWinControl* Start, HWND Within = nullptr) {
    Start->SetFocus();
    Pump();
    CheckEveryTabStop(GetParam(), Within);
  }
};

TEST_P(FocusMarksTest, EveryTabStopOfEveryPageShowsTheKeys) {
  // A stick in a fake system tree, so that the synchronization page lists
  // it and shows its details, their links and buttons.
  platform::sys::testing::FakeStorageTree sticks;
  sticks.Add(platform::sys::testing::FakeStorageTree::Stick("sdb", 16, "STICK"));
  TDevicesPage::Install();
  StartMain();
  struct TCase {
    const char* Name;
    TPageClass Class;
    int32_t Entity;  // 0: a page of its own, no part
  };
  const TCase cases[] = {
      {"home", THomePage::Class(), 0},        {"images", TImagesPage::Class(), 1},
      {"route", TRoutePage::Class(), 1},      {"welds", TWeldsPage::Class(), 1},
      {"bonds", TBondsPage::Class(), 3},      {"users", TUsersPage::Class(), 0},
      {"devices", TDevicesPage::Class(), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Page = c.Entity ? OpenMainViewEntityPage(Main.get(), c.Class, c.Entity) : OpenMainViewPage(Main.get(), c.Class);
    Pump();
    ASSERT_NE(Page, nullptr);
    // The stick is found by the page's monitor thread, its revisions read
    // on a worker.
    if (auto* devices = dynamic_cast<TDevicesPage*>(Page)) {
      for (int i = 0; i < 6000 && (devices->FDeviceListView->ItemCount() == 0 ||
                                   (devices->FRevisionListing && !devices->FStickRevisionsListed));
           ++i) {
        Pump();
        ::usleep(10000);
      }
      ASSERT_EQ(devices->FDeviceListView->ItemCount(), 1);
    }
    // A location selected, so that the property panel has its fields and
    // chips: the grid's selected row with the keys, then the panel's stops,
    // reached by Tab from the grid.
    if (auto* locations = dynamic_cast<TLocationPage*>(Page)) {
      ASSERT_GT(locations->Grid()->ItemCount(), 0);
      locations->Grid()->SelectLocations({locations->Grid()->Row(0)->GetRowId()});
      Pump();
      CheckFrom(locations->Grid(), locations->PropertyPanel()->Handle());
    } else {
      CheckFrom(Main->FViewMain->NavTree());
    }
  }
}

// The search pane, its results empty: the search box and the results, which
// say only their placeholder.
TEST_P(FocusMarksTest, EveryTabStopOfTheSearchPaneShowsTheKeys) {
  StartMain();
  TViewMain* view = Main->FViewMain;
  view->ShowSearchPane();
  Pump();
  TSearchPane* pane = view->SearchPane();
  ASSERT_NE(pane, nullptr);
  ASSERT_EQ(pane->SearchResults()->Flow()->ItemCount(), 0);
  CheckFrom(pane->SearchBox(), pane->Handle());
}

// The users page's dialogs: their text fields, the
// Edit User dialog's icon picker and group list, and each of the buttons.
TEST_P(FocusMarksTest, EveryTabStopOfADialogShowsTheKeys) {
  StartMain();
  auto* users = dynamic_cast<TUsersPage*>(OpenMainViewPage(Main.get(), TUsersPage::Class()));
  ASSERT_NE(users, nullptr);
  const std::pair<const char*, void (TUsersPage::*)()> dialogs[] = {
      {"change password", &TUsersPage::HandleChangePasswordClicked},
      {"edit user", &TUsersPage::HandleEditClicked},
  };
  for (const auto& [name, open] : dialogs) {
    SCOPED_TRACE(name);
    users->SelectUser(2);
    Pump();
    bool walked = false;
    Then([&] {
      const HWND dialog = GetActiveWindow();
      ASSERT_NE(dialog, nullptr);
      CheckEveryTabStop(GetParam());
      walked = true;
      PostMessageW(dialog, WM_CLOSE, 0, 0);
    });
    (users->*open)();
    EXPECT_TRUE(walked);
  }
}

INSTANTIATE_TEST_SUITE_P(Densities, FocusMarksTest, ::testing::Values(96, 192));

}  // namespace
}  // namespace velmora
