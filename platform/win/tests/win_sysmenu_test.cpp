// The window menu's entries: a disabled Close keeps the window open against
// the close command, Alt+F4 and the frame's close button.
#include "platform/win/tests/win_test_util.h"

namespace wintest {
namespace {

class SysMenuTest : public WinTest {
 protected:
  // Gives `focus` the keyboard, then presses Alt before F4, so that F4 goes down while Alt is
  // held, and releases both so that no key stays down for the next step. Injected keys only go
  // into the queue, so the closing Pump is what makes them take effect before the caller checks
  // the window.
  void AltF4(HWND focus) {
    SetFocus(focus);
    InjectKey(VK_MENU, true);
    InjectKey(VK_F4, true);
    InjectKey(VK_F4, false);
    InjectKey(VK_MENU, false);
    Pump();
  }
};

TEST_F(SysMenuTest, DisabledCloseIgnoresEveryWayToCloseUntilEnabledAgain) {
  HWND h = Make(u"TestWindow", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
  // The child takes the focus for Alt+F4 below, so the key has to act on the top-level window
  // above the focused one.
  HWND child = Make(u"TestWindow", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, h);
  Pump();
  HMENU menu = GetSystemMenu(h, FALSE);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetSystemMenu(child, FALSE), nullptr);  // children have no window menu
  EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), static_cast<int>(MF_ENABLED));
  EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), static_cast<int>(MF_ENABLED));
  // EnableMenuItem returns the state before the call. The repeat therefore shows what the first
  // call stored: MF_GRAYED alone went in, and it reads back together with MF_DISABLED.
  EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), static_cast<int>(MF_GRAYED | MF_DISABLED));
  EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), static_cast<int>(MF_GRAYED | MF_DISABLED));
  EXPECT_EQ(EnableMenuItem(menu, 0x1234, MF_BYCOMMAND | MF_GRAYED), -1);  // no such entry
  EXPECT_EQ(EnableMenuItem(menu, 0, MF_BYPOSITION | MF_GRAYED), -1);
  EXPECT_FALSE(Headless()->WindowCloseButton(h));

  // Emptied here so that a WM_CLOSE found below can only come from the three attempts that follow.
  gLog.clear();
  SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  AltF4(child);
  // The frame's close button asks the same way.
  NotifyCloseRequested(h);
  Pump();
  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE(Find(WM_CLOSE, h).empty());
  // Other entries still work.
  SendMessageW(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(IsZoomed(h));

  EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED), static_cast<int>(MF_GRAYED | MF_DISABLED));
  EXPECT_TRUE(Headless()->WindowCloseButton(h));
  // No handler is set, so WM_CLOSE reaches DefWindowProcW, which destroys the window.
  AltF4(child);
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(SysMenuTest, RevertGivesEveryEntryBack) {
  HWND h = Make(u"TestWindow", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
  HMENU menu = GetSystemMenu(h, FALSE);
  EnableMenuItem(menu, SC_CLOSE, MF_GRAYED);
  EnableMenuItem(menu, SC_MAXIMIZE, MF_GRAYED);
  SendMessageW(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_FALSE(IsZoomed(h));
  // TRUE resets the menu and returns null instead of a handle. The handle fetched earlier is still
  // used to read the state afterwards.
  EXPECT_EQ(GetSystemMenu(h, TRUE), nullptr);
  EXPECT_EQ(GetMenuState(menu, SC_MAXIMIZE, MF_BYCOMMAND), static_cast<int>(MF_ENABLED));
  EXPECT_TRUE(Headless()->WindowCloseButton(h));
  SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(h));
}

}  // namespace
}  // namespace wintest
