/*
 * Checks how InitAppPaths turns XDG_DATA_HOME, HOME and XDG_CONFIG_DIRS into the program's global
 * folder and file names, which folders it creates, and what it reports when it cannot. Each test
 * points those variables into a scratch folder of its own, calls InitAppPaths, then reads the
 * globals or the thrown message. The variables must be set before the call, and a later call works
 * the names out anew, so one process can run all the cases. The read-only disk case needs a
 * mounted volume and is started through a separate wrapper test.
 */
#include "libs/typs/environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "libs/typs/file_trouble.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/tests/small_volume.h"

using namespace platform::rtl;
using namespace typs;
using platform::rtl::testing::InSmallVolumeRun;
using platform::rtl::testing::RunWithSmallVolume;
using platform::rtl::testing::SmallVolume;

namespace {

// Sets an environment variable for the length of a test and restores it.
class TEnvVar {
 public:
  TEnvVar(const char* name, const char* value) : FName(name) {
    // The old value is copied into a string before the change, since setenv or unsetenv may
    // invalidate the pointer that getenv returned.
    if (const char* old = std::getenv(name)) FOld = old;
    // A null value removes the variable, while "" sets it to an empty text; the failure cases
    // below need both.
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~TEnvVar() {
    if (FOld)
      ::setenv(FName.c_str(), FOld->c_str(), 1);
    else
      ::unsetenv(FName.c_str());
  }

 private:
  std::string FName;
  // Without a value if the variable was not set before, so that the destructor unsets it again
  // instead of leaving it empty.
  std::optional<std::string> FOld;
};

class AppPaths : public ::testing::Test {
 protected:
  // The process id and the test's name keep parallel runs and neighbouring tests apart. The
  // removal comes first because an id can be used again after a run that left its folder behind.
  void SetUp() override {
    FDir = std::filesystem::temp_directory_path() / ("typs-paths-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  // Only joins the path and creates nothing, so a test can check whether InitAppPaths made the
  // folder.
  std::string Dir(const char* name) const { return (FDir / name).string(); }
  std::filesystem::path FDir;
};

}  // namespace

TEST_F(AppPaths, FoldersBelowTheDataAndConfigFolders) {
  const TEnvVar data("XDG_DATA_HOME", Dir("data").c_str());
  // Three entries, of which the first is relative and passed over; the system folders then come
  // from the first absolute one, etc, and not from etc2.
  const TEnvVar config("XDG_CONFIG_DIRS", ("relative/dir:" + Dir("etc") + ":" + Dir("etc2")).c_str());
  InitAppPaths();

  const String data_ = Utf8ToString(Dir("data"));
  const String etc = Utf8ToString(Dir("etc"));
  EXPECT_EQ(UserRootFolder, data_ + u"/korvanthe/");
  EXPECT_EQ(UserAppFolder, data_ + u"/korvanthe/velmora/4/");
  EXPECT_EQ(LogsFolder, data_ + u"/korvanthe/velmora/4/logs/");
  EXPECT_EQ(CacheFolder, data_ + u"/korvanthe/velmora/4/cache/");
  EXPECT_EQ(SystemRootFolder, etc + u"/korvanthe/");
  EXPECT_EQ(SystemAppFolder, etc + u"/korvanthe/velmora/4/");
  EXPECT_EQ(UiSettingsFileName, UserAppFolder + u"ui-settings.ini");
  EXPECT_EQ(ConfigCacheFileName, UserAppFolder + u"config-cache.ini");
  EXPECT_EQ(WebServiceFileName, UserRootFolder + u"webservice.ini");
  EXPECT_EQ(SystemWebServiceFileName, SystemAppFolder + u"webservice.ini");
  EXPECT_EQ(EventLogFileName, LogsFolder + u"system-log.db3");
  EXPECT_FALSE(ExeFolder.empty());
  // ExeFolder carries no closing slash, unlike the folders above, so the name is joined with one.
  EXPECT_TRUE(FileExists(ExeFolder + u"/typs_tests"));

  // The user's folders are made, the machine-wide ones only read.
  for (const String& folder : {LogsFolder, CacheFolder}) EXPECT_TRUE(DirectoryExists(folder)) << StringToUtf8(folder);
  EXPECT_FALSE(DirectoryExists(etc));
  InitAppPaths();  // existing folders are fine
}

TEST_F(AppPaths, DefaultsOfTheXdgFolders) {
  const TEnvVar data("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
  const TEnvVar home("HOME", Dir("home").c_str());
  const TEnvVar config("XDG_CONFIG_DIRS", nullptr);
  InitAppPaths();
  EXPECT_EQ(UserRootFolder, Utf8ToString(Dir("home")) + u"/.local/share/korvanthe/");
  EXPECT_TRUE(DirectoryExists(CacheFolder));
  EXPECT_EQ(SystemRootFolder, u"/etc/xdg/korvanthe/");
}

// A start that stops says why: the folder, the system's reason, and the
// variable that named the folder.
TEST_F(AppPaths, FailuresNameTheFolderTheReasonAndTheVariable) {
  WriteAllBytesAtomic(Utf8ToString(Dir("plain")), "a file, not a folder");
  const String plain = Utf8ToString(Dir("plain"));
  // These strings must outlive the table below, which keeps only their c_str() pointers.
  const std::string plainDir = Dir("plain"), homeDir = Dir("home");
  struct TCase {
    const char* dataHome;
    const char* home;
    String message;
  } cases[] = {
      {nullptr, nullptr,
       u"Cannot obtain application data folder (user). It is named by the variable XDG_DATA_HOME or, without it, "
       u"HOME: XDG_DATA_HOME is not set, and HOME is not set."},
      {"", "home",
       u"Cannot obtain application data folder (user). It is named by the variable XDG_DATA_HOME or, without it, "
       u"HOME: XDG_DATA_HOME is “”, which is no full path (one that begins with “/”), and HOME is “home”, which is "
       u"no full path (one that begins with “/”)."},
      {nullptr, plainDir.c_str(),
       u"Could not create folder (" + plain + u"/.local/share/korvanthe). Not a directory. The folder lies below “" +
           plain + u"”, which the variable HOME names."},
      {plainDir.c_str(), homeDir.c_str(),
       u"Could not create folder (" + plain + u"/korvanthe). Not a directory. The folder lies below “" + plain +
           u"”, which the variable XDG_DATA_HOME names."},
  };
  // A plain file in the place of a parent folder makes the creation fail with "Not a directory".
  // In the third case XDG_DATA_HOME is unset, so HOME leads to plain/.local/share/korvanthe and is
  // the variable blamed; in the fourth XDG_DATA_HOME wins although HOME is usable.
  for (const TCase& c : cases) {
    const TEnvVar data("XDG_DATA_HOME", c.dataHome);
    const TEnvVar home("HOME", c.home);
    try {
      InitAppPaths();
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no exception for " << StringToUtf8(c.message);
    } catch (const EEnvironmentException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// A data folder on a read-only disk: the reason is the disk's.
TEST_F(AppPaths, DISABLED_AFolderOnAReadOnlyDiskSaysSo) {
  if (!InSmallVolumeRun()) GTEST_SKIP() << "runs only through RunWithSmallVolume";
  SmallVolume volume(FDir / "disk", 1 << 20);
  ASSERT_TRUE(volume.Mounted()) << volume.Error();
  ASSERT_TRUE(volume.MakeReadOnly()) << volume.Error();
  // The variable names the mount point itself, which exists, so korvanthe is the first folder to
  // be made and the one the message names.
  const TEnvVar data("XDG_DATA_HOME", Dir("disk").c_str());
  try {
    InitAppPaths();
    FAIL() << "no exception";
  } catch (const EEnvironmentException& e) {
    EXPECT_EQ(e.Message(), u"Could not create folder (" + Utf8ToString(Dir("disk")) +
                               u"/korvanthe). Read-only file system. The folder lies below “" +
                               Utf8ToString(Dir("disk")) + u"”, which the variable XDG_DATA_HOME names.");
  }
}
// The DISABLED_ prefix keeps the test above out of a normal run; this one starts it by its full
// name with the small volume available.
TEST(AppPathsOnASmallDisk, AFolderOnAReadOnlyDiskSaysSo) {
  RunWithSmallVolume("AppPaths.DISABLED_AFolderOnAReadOnlyDiskSaysSo");
}

// The program does without its logs or cache folder: a file in the place of
// either is said once, the other folders are made, and the start goes on.
TEST_F(AppPaths, AFileWhereTheLogsOrCacheFolderShouldBeIsSaidAndTheStartGoesOn) {
  const TEnvVar data("XDG_DATA_HOME", Dir("data").c_str());
  std::vector<String> said;
  SetFileTroubleNotice([&](const String& Text) { said.push_back(Text); });
  for (const char* name : {"logs", "cache"}) {
    // Starts each round from nothing, or the file put at logs in the first round would still be
    // there in the second and add a notice of its own.
    std::filesystem::remove_all(FDir / "data");
    const std::filesystem::path app = FDir / "data" / "korvanthe" / "velmora" / "4";
    std::filesystem::create_directories(app);
    WriteAllBytesAtomic(Utf8ToString((app / name).string()), "a file, not a folder");
    said.clear();
    EXPECT_NO_THROW(InitAppPaths()) << name;
    // Stops here on a wrong count, since said[0] is read next.
    ASSERT_EQ(said.size(), 1u) << name;
    EXPECT_NE(said[0].find(u"A file stands where the folder “" + Utf8ToString((app / name).string()) + u"” should be"),
              String::npos)
        << StringToUtf8(said[0]);
    EXPECT_EQ(ReadAllBytes(Utf8ToString((app / name).string())), "a file, not a folder");
    // Looks at the other folder of the pair: with the file at logs, cache must have been made, and
    // the reverse.
    EXPECT_TRUE(DirectoryExists(std::string(name) == "logs" ? CacheFolder : LogsFolder)) << name;
  }
  SetFileTroubleNotice(nullptr);
}
