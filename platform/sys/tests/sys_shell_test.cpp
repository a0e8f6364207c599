#include "platform/sys/sys_shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace platform::sys;
namespace fs = std::filesystem;

namespace {

// A stand-in xdg-open on PATH that writes its working folder and arguments
// into a file, one per line.
class SysShell : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = fs::temp_directory_path() / ("sys-shell-" + std::to_string(::getpid()));
    fs::create_directories(Root / "bin");
    fs::create_directories(Root / "work");
    Log = Root / "opened.txt";
    std::ofstream(Root / "bin/xdg-open") << "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \""
                                         << (Root / "opened.tmp").string() << "\"\n/bin/mv \""
                                         << (Root / "opened.tmp").string() << "\" \"" << Log.string() << "\"\n";
    fs::permissions(Root / "bin/xdg-open", fs::perms::owner_all);
    const char* path = getenv("PATH");
    OldPath = path ? path : "";
    setenv("PATH", (Root / "bin").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", OldPath.c_str(), 1);
    fs::remove_all(Root);
  }
  // What the handler was given, once it has run.
  std::string Opened() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(Log) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(Log);
    std::stringstream s;
    s << in.rdbuf();
    fs::remove(Log);
    return s.str();
  }
  fs::path Root, Log;
  std::string OldPath;
};

TEST_F(SysShell, OpenPassesTheAddressAsOneArgument) {
  // Characters a shell would act on reach the handler as they stand.
  const char16_t* address = u"https://example.org/a b?x=1&y='2';$(false)";
  EXPECT_GT(ShellExecuteW(nullptr, u"OPEN", address, u"ignored", u"", SW_SHOWNORMAL), 32);
  const std::string opened = Opened();
  EXPECT_EQ(opened.substr(opened.find('\n') + 1), "https://example.org/a b?x=1&y='2';$(false)\n");
  // The working folder is the one asked for.
  EXPECT_GT(ShellExecuteW(nullptr, u"", u"/tmp/readme.txt", u"", platform::rtl::Utf8ToString((Root / "work").string()),
                          SW_SHOWNORMAL),
            32);
  EXPECT_EQ(Opened(), (Root / "work").string() + "\n/tmp/readme.txt\n");
}

TEST_F(SysShell, Refusals) {
  struct Case {
    const char16_t* Verb;
    const char16_t* File;
    intptr_t Result;
  } cases[] = {
      {u"edit", u"https://example.org", SE_ERR_NOASSOC},
      {u"open", u"", SE_ERR_FNF},
      {u"open", u"--help", SE_ERR_FNF},  // would be an option of the handler
  };
  for (const Case& c : cases) EXPECT_EQ(ShellExecuteW(nullptr, c.Verb, c.File, u"", u"", SW_SHOWNORMAL), c.Result);
  // No handler on the machine.
  setenv("PATH", (Root / "work").c_str(), 1);
  EXPECT_EQ(ShellExecuteW(nullptr, u"open", u"https://example.org", u"", u"", SW_SHOWNORMAL), SE_ERR_FNF);
  EXPECT_FALSE(fs::exists(Log));
}

}  // namespace
