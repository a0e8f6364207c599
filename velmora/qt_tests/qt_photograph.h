// Photographs of windows on Qt for the screenshots under build/screens/.
#pragma once

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_user.h"

namespace shellqt {

using namespace platform::vcl;
using namespace platform::win;

// Runs the loop for a while (timers keep it turning).
inline void RunFor(DWORD ms) {
  UINT_PTR timer = SetTimer(nullptr, 0, 20, nullptr);
  DWORD end = GetTickCount() + ms;
  while (GetTickCount() < end) Application->HandleMessage();
  KillTimer(nullptr, timer);
}

// The window as it is on the screen, saved under the name.
inline QImage Photograph(HWND Window, const char* Name) {
  RECT r;
  GetWindowRect(Window, &r);
  QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  QImage picture = shot.copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::filesystem::create_directories(VELMORA_SCREENS_DIR);
  std::string path = std::string(VELMORA_SCREENS_DIR) + "/" + Name;
  EXPECT_TRUE(picture.save(QString::fromStdString(path)));
  std::printf("screenshot: %s\n", path.c_str());
  return picture;
}

}  // namespace shellqt
