// Shared pieces of the tests that run the Qt backend on a real X server.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/win/win_qt.h"
#include "platform/win/win_user.h"

namespace qttest {

// Runs the message loop until the condition holds or the time is up; a
// timer keeps the loop turning while nothing else arrives.
inline bool PumpUntil(const std::function<bool()>& done, platform::win::DWORD ms) {
  using namespace platform::win;
  UINT_PTR t = SetTimer(nullptr, 0, 50, nullptr);
  DWORD end = GetTickCount() + ms;
  MSG m;
  while (!done() && GetTickCount() < end && GetMessageW(&m, nullptr, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  KillTimer(nullptr, t);
  return done();
}

// What a shell command prints on its standard output.
inline std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// A real window manager (openbox, when installed) on the display for as long
// as this lives: it frames the windows there are and those to come, takes
// its own keys (Alt+F4) and maximises through its own requests. Running()
// is false when none could start, which a test that needs one skips on.
class TWindowManager {
 public:
  TWindowManager() {
    if (Output("command -v openbox").empty()) return;
    // The settings a desktop has, wherever the test's own folders point
    // (its configuration folders hold none): those openbox comes with, else
    // what the tests rely on - Alt+F4 closes the active window, a click
    // focuses and raises.
    const char* desktop = "/etc/xdg/openbox/rc.xml";
    if (access(desktop, R_OK) == 0) {
      FConfig = desktop;
    } else {
      FConfig = "/tmp/velmora-openbox-" + std::to_string(getpid()) + ".xml";
      FOwnConfig = true;
      if (FILE* f = std::fopen(FConfig.c_str(), "w")) {
        std::fputs(
            "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
            "<keyboard><keybind key=\"A-F4\"><action name=\"Close\"/></keybind></keyboard>\n"
            "<mouse><context name=\"Client\"><mousebind button=\"Left\" action=\"Press\">"
            "<action name=\"Focus\"/><action name=\"Raise\"/></mousebind></context></mouse>\n"
            "</openbox_config>\n",
            f);
        std::fclose(f);
      }
    }
    FPid = fork();
    if (FPid == 0) {
      execlp("openbox", "openbox", "--sm-disable", "--config-file", FConfig.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 600; ++i) {
      if (Output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos) return;
      int status;
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = 0;  // it ended by itself
        break;
      }
      usleep(100000);
    }
    Stop();
  }
  ~TWindowManager() { Stop(); }
  TWindowManager(const TWindowManager&) = delete;
  TWindowManager& operator=(const TWindowManager&) = delete;
  bool Running() const { return FPid > 0; }
  // Ends it: the windows it framed stand on the display again unframed.
  void Stop() {
    if (FOwnConfig) std::remove(FConfig.c_str());
    FOwnConfig = false;
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
    FPid = 0;
    // Its mark on the root window goes with it, so that a check for a
    // window manager made later sees none.
    std::system("xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null");
  }

 private:
  pid_t FPid = 0;
  std::string FConfig;
  bool FOwnConfig = false;
};

// The main of a test program on the Qt backend and an X server: without a
// display there is nothing to test, which is no failure.
inline int RunTestsOnQt(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no X display: nothing to test\n");
    return 0;
  }
  if (!platform::win::InstallQtBackend(argc, argv)) return 1;
  return RUN_ALL_TESTS();
}

}  // namespace qttest
