// Shared pieces of the tests that run the Qt backend on a real X server.
#pragma once

#include <gtest/gtest.h>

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
