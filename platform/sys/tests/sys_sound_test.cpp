#include "platform/sys/sys_sound.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

using namespace platform::sys;

TEST(SysSound, EventIdsFollowTheSoundNaming) {
  EXPECT_EQ(SoundEventId(u"MenuPopup"), u"menu-popup");
  EXPECT_EQ(SoundEventId(u"MenuCommand"), u"menu-command");
  EXPECT_EQ(SoundEventId(u"bell"), u"bell");
}

TEST(SysSound, AnEventIsSetWhenAThemeHasItsFile) {
  const auto root = std::filesystem::temp_directory_path() / ("sys-sound-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "sounds/test-theme/stereo");
  std::ofstream(root / "sounds/test-theme/stereo/menu-popup.oga") << "x";
  ::setenv("XDG_DATA_HOME", root.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
  EXPECT_TRUE(SoundEventIsSet(u"MenuPopup"));
  EXPECT_FALSE(SoundEventIsSet(u"MenuCommand"));
  EXPECT_FALSE(SoundEventIsSet(u"../x"));
  // Nothing to play: no sound is asked of the audio system.
  EXPECT_FALSE(PlaySoundW(u"MenuCommand", SND_ALIAS | SND_ASYNC | SND_NODEFAULT));
  EXPECT_FALSE(PlaySoundW(u"MenuPopup", SND_ASYNC));  // only aliases are played
  std::filesystem::remove_all(root);
}

namespace {

bool SysSoundLibraryInProcess() {
  void* h = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// A theme with the event, so that a play reaches the sound library.
class SysSoundLazy : public ::testing::Test {
 protected:
  void SetUp() override {
    FRoot = std::filesystem::temp_directory_path() / ("sys-sound-lazy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(FRoot / "sounds/test-theme/stereo");
    std::ofstream(FRoot / "sounds/test-theme/stereo/menu-popup.oga") << "x";
    ::setenv("XDG_DATA_HOME", FRoot.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (FRoot / "none").c_str(), 1);
  }
  void TearDown() override {
    SetSoundLibraryForTesting("libcanberra.so.0");
    std::filesystem::remove_all(FRoot);
  }
  std::filesystem::path FRoot;
};

}  // namespace

TEST_F(SysSoundLazy, TheSoundLibraryIsOpenedByTheFirstSound) {
  // Whether anything is heard depends on the machine's audio; what matters
  // here is that the library comes in with the first sound, not before.
  EXPECT_FALSE(SysSoundLibraryInProcess());
  PlaySoundW(u"MenuPopup", SND_ALIAS | SND_ASYNC | SND_NODEFAULT);
  EXPECT_TRUE(SysSoundLibraryInProcess());
  PlaySoundW(u"MenuPopup", SND_ALIAS | SND_ASYNC | SND_NODEFAULT);
}

TEST_F(SysSoundLazy, WithoutTheSoundLibraryNothingPlays) {
  SetSoundLibraryForTesting("libvelmora-no-such-canberra.so.0");
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(PlaySoundW(u"MenuPopup", SND_ALIAS | SND_ASYNC | SND_NODEFAULT));
    EXPECT_FALSE(PlaySoundW(u"bell", SND_ALIAS | SND_ASYNC));
  }
}
