// Shared pieces of the device tests: a fake stick in a fake system tree,
// the event log in a temporary folder, small file helpers.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "libs/typs/eventlog.h"
#include "platform/sys/tests/fake_storage_tree.h"
#include "velmora/devices/comm_storage.h"

namespace velmora::testing {

namespace fs = std::filesystem;
using platform::sys::testing::FakeDisk;
using platform::sys::testing::FakeStorageTree;

inline std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// While it lives, the temporary folder of the process (TMPDIR) is a folder
// of the test's own: files that code under test leaves there can be told
// apart from those of tests running beside it.
class TOwnTempFolder {
 public:
  explicit TOwnTempFolder(const fs::path& folder) : FFolder(folder) {
    fs::create_directories(folder);
    if (const char* former = std::getenv("TMPDIR")) FFormer = former, FHadFormer = true;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TOwnTempFolder() {
    if (FHadFormer)
      ::setenv("TMPDIR", FFormer.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  TOwnTempFolder(const TOwnTempFolder&) = delete;
  TOwnTempFolder& operator=(const TOwnTempFolder&) = delete;
  const fs::path& Folder() const { return FFolder; }

 private:
  fs::path FFolder;
  std::string FFormer;
  bool FHadFormer = false;
};

inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// One stick "sdb1" (8:17) mounted in a fake tree, and the event log.
class StickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FTree.Add(FakeStorageTree::Stick("sdb", 16, "STICK"));
    FStick = FTree.MountPoint("sdb", "sdb1");
    typs::OpenEventLog((FTree.Root() / "log.db3").string());
  }
  void TearDown() override { typs::CloseEventLog(); }

  typs::TLogEntries Log(StringView source) {
    typs::TLogEntries entries;
    typs::QueryLogEntries(100, typs::llDebug, source, 0, 0, entries);
    return entries;
  }
  static String U(const fs::path& p) { return platform::rtl::Utf8ToString(p.string()); }

  const TDriveLetter FKey = platform::sys::MakeDriveKey(8, 17);
  FakeStorageTree FTree;
  fs::path FStick;
};

}  // namespace velmora::testing
