#include "platform/sys/sys_sound.h"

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
