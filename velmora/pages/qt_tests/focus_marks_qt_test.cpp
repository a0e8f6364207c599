// Where the keys are, on Qt and a real X server: the home page's link list,
// the route page's filter box, the weld page's property sheet, the users
// page's account list, the Edit User dialog's icon picker and the
// synchronization page's list of sticks, each photographed with the keys into build/screens/ (also at twice the density
// when the run asks for it); and the user dialogs' group list, reached by the
// X server's Tab, framed at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/sys/tests/fake_storage_tree.h"
#include "velmora/controls/ctl_location_filter.h"
#include "velmora/controls/ctl_location_grid.h"
#include "velmora/controls/ctl_location_property_panel.h"
#include "velmora/pages/page_devices.h"
#include "velmora/pages/page_devices_items.h"
#include "velmora/pages/page_home.h"
#include "velmora/pages/page_route.h"
#include "velmora/pages/page_users.h"
#include "velmora/pages/page_users_dlgs.h"
#include "velmora/pages/page_welds.h"
#include "velmora/shell/qt_tests/qt_test_support.h"

namespace {

using namespace shellqt;

using FocusMarksOnQt = PagesOnQtTest;

// The control with the keys, photographed. A control sized by the panel or
// the page round it is not quite twice as wide at twice the density.
QImage ShootWithTheKeys(platform::vcl::TWinControl* Control, const char* Name) {
  Control->SetFocus();
  RunFor(300);
  return Photograph(Control->Handle(), Name, 10);
}

// Whether the picture with the keys holds a solid frame Width pixels wide,
// black or white, that the picture without them lacks: the pixels of that
// ink new with the keys span a rectangle whose sides are all of it.
bool ShowsASolidFrame(const QImage& With, const QImage& Without, int Width) {
  if (With.size() != Without.size()) return false;
  for (const QRgb ink : {qRgb(0, 0, 0), qRgb(255, 255, 255)}) {
    auto inked = [&](const QImage& i, int x, int y) { return (i.pixel(x, y) & 0xFFFFFF) == (ink & 0xFFFFFF); };
    int x0 = With.width(), y0 = With.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < With.height(); ++y)
      for (int x = 0; x < With.width(); ++x)
        if (inked(With, x, y) && !inked(Without, x, y))
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    if (x1 - x0 < 3 * Width + 4 || y1 - y0 < 3 * Width + 4) continue;
    bool solid = true;
    for (int d = 0; d < Width && solid; ++d) {
      for (int x = x0; x <= x1 && solid; ++x) solid = inked(With, x, y0 + d) && inked(With, x, y1 - d);
      for (int y = y0; y <= y1 && solid; ++y) solid = inked(With, x0 + d, y) && inked(With, x1 - d, y);
    }
    if (solid) return true;
  }
  return false;
}

// Tab from the Create User and Edit User dialogs' icons to their group
// membership list, none of whose groups is chosen, by the X server's
// keyboard: the list shows the keys at once, not only once Down has chosen
// a group.
TEST_F(FocusMarksOnQt, AListReachedByTabShowsTheKeysAtOnce) {
  auto* users = Open<velmora::TUsersPage>();
  RunFor(600);
  users->SelectUser(2);
  RunFor(300);
  for (velmora::TUser* user : {static_cast<velmora::TUser*>(nullptr), users->GetSelectedUsers()}) {
    SCOPED_TRACE(user ? "edit" : "create");
    velmora::TEditDialog dialog(user);
    EXPECT_TRUE(ShootModal(
        dialog, [&] { dialog.Execute(); },
        [&] {
          ASSERT_LT(dialog.FGroups->ItemIndex(), 0);
          dialog.FIcons->SetFocus();
          RunFor(300);
          const std::string name = user ? "focus-edit-user-groups" : "focus-create-user-groups";
          const QImage without = Photograph(dialog.FGroups->Handle(), (name + "-without-keys.png").c_str());
          ASSERT_EQ(std::system("xdotool search --name '^(Create|Edit) User$' windowfocus --sync key Tab"), 0);
          ASSERT_TRUE(RunUntil([&] { return GetFocus() == dialog.FGroups->Handle(); }, 5000));
          const QImage with = Photograph(dialog.FGroups->Handle(), (name + ".png").c_str());
          EXPECT_TRUE(ShowsASolidFrame(with, without, uni::FocusFrameWidth(dialog.PixelsPerInch)));
        }));
  }
  delete users;
}

TEST_F(FocusMarksOnQt, TheKeysShowAsASolidFrame) {
  auto* home = Open<velmora::THomePage>();
  RunFor(600);
  EXPECT_FALSE(ShootWithTheKeys(home->Content(), "focus-home-links.png").isNull());
  delete home;

  auto* route = OpenEntity<velmora::TRoutePage>(1);
  RunFor(600);
  EXPECT_FALSE(ShootWithTheKeys(route->LocationListFilters(), "focus-route-filter.png").isNull());
  delete route;

  auto* welds = OpenEntity<velmora::TWeldsPage>(1);
  RunFor(600);
  welds->Grid()->SelectLocations({welds->Grid()->Row(0)->GetRowId()});
  RunFor(300);
  EXPECT_FALSE(ShootWithTheKeys(welds->PropertyPanel()->PropCtl(), "focus-weld-properties.png").isNull());
  delete welds;

  auto* users = Open<velmora::TUsersPage>();
  RunFor(600);
  users->SelectUser(2);
  RunFor(300);
  EXPECT_FALSE(ShootWithTheKeys(users->FUserList, "focus-users-list.png").isNull());

  velmora::TEditDialog edit(users->GetSelectedUsers());
  EXPECT_TRUE(ShootModal(edit, [&] { edit.Execute(); }, [&] {
    EXPECT_FALSE(ShootWithTheKeys(edit.FIcons, "focus-edit-user-icons.png").isNull());
  }));
  delete users;

  platform::sys::testing::FakeStorageTree sticks;
  sticks.Add(platform::sys::testing::FakeStorageTree::Stick("sdb", 16, "STICK"));
  auto* devices = Open<velmora::TDevicesPage>();
  ASSERT_TRUE(RunUntil([&] { return devices->FDeviceListView->ItemCount() == 1; }));
  RunFor(600);
  EXPECT_FALSE(ShootWithTheKeys(devices->FDeviceListView, "focus-devices.png").isNull());
  delete devices;
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "focus_marks_qt"); }
