// A real small volume for the tests of what happens when the room runs out,
// made without root: the test program runs one of its own tests again in a
// user and mount namespace of its own (`unshare -rm`), where that test may
// mount a tmpfs of a chosen size over one of its folders. The mount ends
// with the process; nothing outside it sees the volume.
//
// The test that needs the volume is named DISABLED_..., so that only this
// second run starts it; a test beside it runs it there:
//
//   TEST_F(Fixture, DISABLED_Something) {
//     if (!InSmallVolumeRun()) GTEST_SKIP() << "runs only through RunWithSmallVolume";
//     const SmallVolume volume(folder, 1 << 20);
//     ASSERT_TRUE(volume.Mounted());
//     ...
//   }
//   TEST(SmallVolume, Something) { RunWithSmallVolume("Fixture.DISABLED_Something"); }
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace platform::rtl::testing {

inline constexpr const char* kSmallVolumeRunVariable = "VELMORA_SMALL_VOLUME_RUN";

inline bool InSmallVolumeRun() { return std::getenv(kSmallVolumeRunVariable) != nullptr; }

// A tmpfs of `bytes` over `folder` (created when missing), unmounted again
// at the end of the scope so the folder's owner can remove the folder.
class SmallVolume {
 public:
  SmallVolume(const std::filesystem::path& folder, uint64_t bytes) : FFolder(folder) {
    std::filesystem::create_directories(folder);
    const std::string options = "size=" + std::to_string(bytes);
    FMounted = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!FMounted) FError = std::strerror(errno);
  }
  ~SmallVolume() {
    if (FMounted) ::umount2(FFolder.c_str(), MNT_DETACH);
  }
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;
  bool Mounted() const { return FMounted; }
  // Makes the volume read-only, as a disk mounted so; false when it cannot.
  bool MakeReadOnly() {
    if (::mount(nullptr, FFolder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) ==
        0)
      return true;
    FError = std::strerror(errno);
    return false;
  }
  const std::string& Error() const { return FError; }

 private:
  std::filesystem::path FFolder;
  bool FMounted = false;
  std::string FError;
};

// Runs the named test of this program in a namespace of its own and
// expects it to pass; skips where the system allows no user namespaces.
inline void RunWithSmallVolume(const std::string& test) {
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "user and mount namespaces are not available here (unshare -rm fails), so no small volume "
                    "can be made without root";
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  const std::string command = std::string(kSmallVolumeRunVariable) + "=1 unshare -rm '" + self +
                              "' --gtest_also_run_disabled_tests '--gtest_filter=" + test + "' 2>&1";
  std::string output;
  FILE* run = ::popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, run)) > 0) output.append(buffer, got);
  const int status = ::pclose(run);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // The test ran and passed there, and was not skipped.
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
}

}  // namespace platform::rtl::testing
