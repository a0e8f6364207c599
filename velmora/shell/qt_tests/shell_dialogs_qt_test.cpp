// The about window and the keyboard-shortcut reference on Qt, photographed
// into build/screens/ (part of shell_windows_qt_test).
#include <gtest/gtest.h>

#include "velmora/shell/dlg_about.h"
#include "velmora/shell/dlg_keyboard_shortcuts.h"
#include "velmora/shell/qt_tests/qt_test_support.h"

namespace {

using namespace shellqt;

TEST(ShellWindowsOnQt, AboutAndShortcutWindowsArePhotographed) {
  {
    velmora::TAboutDlg about(nullptr);
    about.SetBounds(60, 60, 900, 640);
    about.Execute();
    RunFor(1000);
    QImage picture = Photograph(about.Handle(), "about.png");
    EXPECT_FALSE(picture.isNull());
  }
  velmora::TKeyboardShortcutsDlg keys(nullptr);
  keys.SetBounds(60, 60, 700, 900);
  keys.Execute();
  RunFor(1000);
  Photograph(keys.Handle(), "keyboard-shortcuts.png");
}

}  // namespace
