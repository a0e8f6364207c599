// Where the keys are, on Qt and a real X server: the home page's link list,
// the route page's filter box, the weld page's property sheet, the users
// page's account list, the Edit User dialog's icon picker and the
// synchronization page's list of sticks, each photographed with the keys into build/screens/ (also at twice the density
// when the run asks for it).
#include <gtest/gtest.h>

#include "libs/layoutengine/src/layout_richcontrol.h"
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
