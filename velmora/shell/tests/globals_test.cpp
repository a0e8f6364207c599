// The program-wide objects and the order in which program end frees them.
#include "velmora/shell/globals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/win_imagelist.h"

using namespace velmora;

namespace {

// Filled from the user's destructor and the image list links while FinalizeGlobals runs, so the
// order of the entries is the order of freeing.
std::vector<std::string> gEvents;

// What is still there when an object goes.
std::string State() {
  // One fixed position per object, a dash once its pointer is null: "--SC" means user and lock
  // images gone, both settings left. LockImages can stand for all the lists because it is the last
  // of them to go.
  std::string s;
  s += GetSignedInUser() ? 'U' : '-';
  s += SharedImageLists().LockImages ? 'L' : '-';
  s += GetUISettings() ? 'S' : '-';
  s += GetConnectionSettings() ? 'C' : '-';
  return s;
}

class TWatchedUser : public TUser {
 public:
  TWatchedUser() : TUser(1, TGUID{}, true, u"a", u"A", u"", u"", "", 0, 0) {}
  // The expected "user -LSC" also requires that GetSignedInUser() already returns null while this
  // destructor runs.
  ~TWatchedUser() override { gEvents.push_back("user " + State()); }
};

}  // namespace

TEST(Globals, ProgramEndFreesUserImageListsAndSettingsInOrder) {
  gEvents.clear();
  const std::string dir = (std::filesystem::temp_directory_path() / "velmora-globals-test").string();
  std::filesystem::create_directories(dir);
  SetSignedInUser(std::make_unique<TWatchedUser>());
  TSharedImageLists& lists = SharedImageLists();
  // The position here is the number in the "list N" events, so this order must match the expected
  // one.
  std::unique_ptr<uni::TUniImageList>* all[] = {&lists.ProjectImagesSmall, &lists.ProjectImagesMedium,
                                                &lists.ToolbarImagesSmall, &lists.DeviceImagesMedium,
                                                &lists.DeviceImagesLarge,  &lists.UserImagesMedium,
                                                &lists.UserImagesSmall,    &lists.LockImages};
  std::vector<std::unique_ptr<uni::TUniImageListLink>> links;
  for (size_t i = 0; i < std::size(all); ++i) {
    *all[i] = std::make_unique<uni::TUniImageList>(16, 16, platform::win::ILC_COLOR32);
    // The links must outlive FinalizeGlobals, or no removal would be recorded.
    links.push_back(std::make_unique<uni::TUniImageListLink>(all[i]->get()));
    // `i` is captured by value because the callback runs after the loop has ended.
    links.back()->OnChange = [i](uni::TUniImageListLink*, uni::TUniImageListChange change) {
      if (change == uni::uilRemoved) gEvents.push_back("list " + std::to_string(i) + " " + State());
    };
  }
  SetUISettings(std::make_unique<typs::TSettingsManager>(platform::rtl::Str(dir + "/ui.ini"), false, false));
  SetConnectionSettings(std::make_unique<typs::TSettingsManager>(platform::rtl::Str(dir + "/ws.ini"), false, false));

  FinalizeGlobals();
  // The user goes while the lists are there; each list after it, in the
  // declared order, while the settings are still there.
  const std::vector<std::string> expected = {"user -LSC",   "list 0 -LSC", "list 1 -LSC", "list 2 -LSC", "list 3 -LSC",
                                             "list 4 -LSC", "list 5 -LSC", "list 6 -LSC", "list 7 --SC"};
  // "list 7" shows no L because LockImages already reads null when its own list reports the
  // removal.
  EXPECT_EQ(gEvents, expected);
  EXPECT_EQ(State(), "----");
  std::filesystem::remove_all(dir);
}
