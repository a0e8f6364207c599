// Minimised and maximised top-level windows, their placement, the system
// commands that change their state, and window icons.
#include "platform/win/tests/win_test_util.h"
#include "platform/win/win_cursors.h"

namespace wintest {
namespace {

// The headless screen: 1920 x 1080 with a work area of 1920 x 1040.
const RECT kWorkArea{0, 0, 1920, 1040};

class StateTest : public WinTest {
 protected:
  HWND Frame(int x = 100, int y = 120, int w = 300, int h = 200) {
    return Make(u"TestWindow", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, w, h);
  }
  static RECT Rect(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    return r;
  }
  // The WM_SIZE messages of a window: (kind, width, height).
  static std::vector<std::tuple<WPARAM, int, int>> Sizes(HWND h) {
    std::vector<std::tuple<WPARAM, int, int>> r;
    for (auto& l : Find(WM_SIZE, h)) r.emplace_back(l.wp, LOWORD(l.lp), HIWORD(l.lp));
    return r;
  }
};

TEST_F(StateTest, MaximiseCoversTheWorkAreaAndRestoreGivesBackTheNormalBounds) {
  HWND h = Frame();
  const RECT normal{100, 120, 400, 320};
  gLog.clear();
  UINT posFlags = 0;
  gHandler = [&](HWND w, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (w == h && m == WM_WINDOWPOSCHANGED) posFlags = reinterpret_cast<WINDOWPOS*>(l)->flags;
    return std::nullopt;
  };
  EXPECT_TRUE(ShowWindow(h, SW_SHOWMAXIMIZED));  // it was visible
  EXPECT_TRUE(posFlags & SWP_STATECHANGED);
  EXPECT_FALSE(posFlags & SWP_NOSIZE);
  EXPECT_TRUE(IsZoomed(h));
  EXPECT_FALSE(IsIconic(h));
  EXPECT_TRUE(GetWindowLongW(h, GWL_STYLE) & WS_MAXIMIZE);
  EXPECT_EQ(Rect(h), kWorkArea);
  RECT c;
  GetClientRect(h, &c);
  ASSERT_EQ(Sizes(h).size(), 1u);
  EXPECT_EQ(Sizes(h)[0], std::make_tuple(SIZE_MAXIMIZED, static_cast<int>(c.right), static_cast<int>(c.bottom)));
  EXPECT_EQ(GetActiveWindow(), h);
  EXPECT_EQ(Headless()->WindowShowState(h), SW_SHOWMAXIMIZED);

  // Maximising again changes nothing.
  gLog.clear();
  ShowWindow(h, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(Sizes(h).empty());

  gLog.clear();
  ShowWindow(h, SW_RESTORE);
  EXPECT_FALSE(IsZoomed(h));
  EXPECT_EQ(Rect(h), normal);
  ASSERT_EQ(Sizes(h).size(), 1u);
  EXPECT_EQ(std::get<0>(Sizes(h)[0]), SIZE_RESTORED);
  EXPECT_EQ(Headless()->WindowShowState(h), SW_SHOWNORMAL);
}

TEST_F(StateTest, MinimiseHidesTheClientAreaAndHandsTheActivationOn) {
  HWND other = Frame(500, 500, 200, 100);
  HWND h = Frame();
  ASSERT_EQ(GetActiveWindow(), h);
  gLog.clear();
  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(h));
  EXPECT_TRUE(IsWindowVisible(h));
  ASSERT_EQ(Sizes(h).size(), 1u);
  EXPECT_EQ(Sizes(h)[0], std::make_tuple(SIZE_MINIMIZED, 0, 0));
  EXPECT_EQ(GetActiveWindow(), other);
  EXPECT_NE(GetFocus(), h);
  // It lies outside every screen: nothing finds it under a point.
  RECT r = Rect(h);
  EXPECT_EQ(WindowFromPoint({150, 150}), nullptr);
  EXPECT_LT(r.right, 0);
  // Moves the window system reports while it is minimised change nothing.
  NotifyWindowMoved(h, {10, 10, 50, 50});
  EXPECT_EQ(Rect(h), r);

  gLog.clear();
  ShowWindow(h, SW_RESTORE);
  EXPECT_FALSE(IsIconic(h));
  EXPECT_EQ(Rect(h), (RECT{100, 120, 400, 320}));
  ASSERT_EQ(Sizes(h).size(), 1u);
  EXPECT_EQ(std::get<0>(Sizes(h)[0]), SIZE_RESTORED);
  EXPECT_EQ(GetActiveWindow(), h);
}

TEST_F(StateTest, StateCommandsTable) {
  struct Case {
    int first, second;
    bool iconic, zoomed, active;
  };
  // From a visible, active, normal window: the state and activation after both commands.
  const Case cases[] = {
      {SW_SHOWMINIMIZED, SW_SHOW, true, false, true},         // shows minimised but active
      {SW_SHOWMINNOACTIVE, SW_SHOWNA, true, false, false},    // minimised, activation gone
      {SW_FORCEMINIMIZE, SW_SHOWNA, true, false, false},      //
      {SW_SHOWMAXIMIZED, SW_MINIMIZE, true, false, false},    // maximised, then minimised
      {SW_SHOWMAXIMIZED, SW_SHOWNORMAL, false, false, true},  // SW_SHOWNORMAL leaves the maximised state
      {SW_SHOWMAXIMIZED, SW_SHOWNOACTIVATE, false, false, true},
      {SW_SHOWMAXIMIZED, SW_HIDE, false, true, false},  // hidden, still maximised
      {SW_SHOWMAXIMIZED, SW_SHOW, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    HWND other = Frame(600, 600, 100, 100);
    HWND h = Frame();
    ShowWindow(h, c.first);
    ShowWindow(h, c.second);
    EXPECT_EQ(IsIconic(h) != 0, c.iconic);
    EXPECT_EQ(IsZoomed(h) != 0, c.zoomed);
    EXPECT_EQ(GetActiveWindow() == h, c.active);
    DestroyWindow(h);
    DestroyWindow(other);
  }
}

TEST_F(StateTest, RestoringAMinimisedMaximisedWindowMaximisesItAgain) {
  HWND h = Frame();
  ShowWindow(h, SW_SHOWMAXIMIZED);
  ShowWindow(h, SW_MINIMIZE);
  WINDOWPLACEMENT wp;
  ASSERT_TRUE(GetWindowPlacement(h, &wp));
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
  EXPECT_EQ(wp.flags, WPF_RESTORETOMAXIMIZED);
  EXPECT_EQ(wp.rcNormalPosition, (RECT{100, 120, 400, 320}));
  ShowWindow(h, SW_RESTORE);
  EXPECT_TRUE(IsZoomed(h));
  EXPECT_EQ(Rect(h), kWorkArea);
  // SW_SHOWNORMAL from the minimised state goes to the normal bounds instead.
  ShowWindow(h, SW_MINIMIZE);
  ShowWindow(h, SW_SHOWNORMAL);
  EXPECT_FALSE(IsZoomed(h));
  EXPECT_EQ(Rect(h), (RECT{100, 120, 400, 320}));
}

TEST_F(StateTest, PlacementRoundTripKeepsTheNormalBoundsWhileMaximised) {
  HWND h = Frame();
  WINDOWPLACEMENT wp;
  ASSERT_TRUE(GetWindowPlacement(h, &wp));
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
  EXPECT_EQ(wp.rcNormalPosition, (RECT{100, 120, 400, 320}));

  // New normal bounds and the maximised state at once.
  wp.rcNormalPosition = {40, 50, 640, 450};
  wp.showCmd = SW_SHOWMAXIMIZED;
  ASSERT_TRUE(SetWindowPlacement(h, &wp));
  EXPECT_TRUE(IsZoomed(h));
  EXPECT_EQ(Rect(h), kWorkArea);
  WINDOWPLACEMENT back;
  ASSERT_TRUE(GetWindowPlacement(h, &back));
  EXPECT_EQ(back.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  EXPECT_EQ(back.rcNormalPosition, (RECT{40, 50, 640, 450}));

  // Changing the normal bounds while maximised leaves the window where it is.
  back.rcNormalPosition = {10, 20, 210, 220};
  ASSERT_TRUE(SetWindowPlacement(h, &back));
  EXPECT_EQ(Rect(h), kWorkArea);
  ShowWindow(h, SW_RESTORE);
  EXPECT_EQ(Rect(h), (RECT{10, 20, 210, 220}));

  // A hidden window placed maximised is shown so.
  HWND hidden = Make(u"TestWindow", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  wp.showCmd = SW_SHOWMAXIMIZED;
  ASSERT_TRUE(SetWindowPlacement(hidden, &wp));
  EXPECT_TRUE(IsWindowVisible(hidden));
  EXPECT_TRUE(IsZoomed(hidden));
  EXPECT_FALSE(GetWindowPlacement(nullptr, &wp));
}

TEST_F(StateTest, SystemCommandsChangeTheState) {
  HWND h = Frame();
  SendMessageW(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(IsZoomed(h));
  SendMessageW(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(h));
  SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_TRUE(IsZoomed(h));
  SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsZoomed(h));
  EXPECT_EQ(Rect(h), (RECT{100, 120, 400, 320}));
  // A window procedure that keeps the command for itself stops it.
  gHandler = [](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_SYSCOMMAND && (w & 0xFFF0) == SC_MAXIMIZE) return 0;
    return std::nullopt;
  };
  SendMessageW(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_FALSE(IsZoomed(h));
}

TEST_F(StateTest, TheWindowSystemsStateChangesAreTakenOver) {
  HWND h = Frame();
  gLog.clear();
  NotifyWindowState(h, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(h));
  ASSERT_EQ(Sizes(h).size(), 1u);
  EXPECT_EQ(std::get<0>(Sizes(h)[0]), SIZE_MAXIMIZED);
  // Not announced back to the window system, which made the change.
  EXPECT_EQ(Headless()->WindowShowState(h), SW_SHOWNORMAL);
  // The desktop's maximised bounds (its own work area) are taken as they come.
  NotifyWindowMoved(h, {0, 30, 1920, 1040});
  EXPECT_TRUE(IsZoomed(h));
  EXPECT_EQ(Rect(h), (RECT{0, 30, 1920, 1040}));
  NotifyWindowState(h, SW_SHOWMINIMIZED);
  EXPECT_TRUE(IsIconic(h));
  NotifyWindowState(h, SW_SHOWNORMAL);
  EXPECT_FALSE(IsIconic(h));
  EXPECT_FALSE(IsZoomed(h));
  EXPECT_EQ(Rect(h), (RECT{100, 120, 400, 320}));
}

TEST_F(StateTest, AMaximisedWindowFollowsTheWorkArea) {
  HWND h = Frame();
  ShowWindow(h, SW_SHOWMAXIMIZED);
  NotifyWindowMoved(h, {0, 0, 800, 600});  // e.g. a panel changed
  SendMessageW(h, WM_SETTINGCHANGE, SPI_GETWORKAREA, 0);
  EXPECT_EQ(Rect(h), kWorkArea);
}

TEST_F(StateTest, ChildWindowsKeepPlainShowing) {
  HWND top = Frame();
  HWND child = Make(u"TestWindow", WS_CHILD | WS_VISIBLE, 5, 5, 20, 20, top);
  ShowWindow(child, SW_SHOWMAXIMIZED);
  EXPECT_FALSE(IsZoomed(child));
  RECT r = Rect(child);
  EXPECT_EQ(r.right - r.left, 20);
}

TEST_F(StateTest, WindowIconsAreKeptPerWindow) {
  HWND a = Frame(), b = Frame(500, 500, 100, 100);
  HICON big = LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_WARNING));
  HICON small = static_cast<HICON>(LoadImageIconW(nullptr, MAKEINTRESOURCEW(IDI_WARNING), 16, 16));
  EXPECT_EQ(SendMessageW(a, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_EQ(SendMessageW(a, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
  // Without a small icon, ICON_SMALL2 gives the big one and ICON_SMALL none.
  EXPECT_EQ(SendMessageW(a, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(big));
  EXPECT_EQ(SendMessageW(a, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_EQ(SendMessageW(a, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
  EXPECT_EQ(SendMessageW(a, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(small));
  EXPECT_EQ(SendMessageW(a, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
  EXPECT_EQ(SendMessageW(b, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_EQ(Headless()->WindowIcon(a, true), big);
  EXPECT_EQ(Headless()->WindowIcon(a, false), small);
  // Setting returns the previous icon.
  EXPECT_EQ(SendMessageW(a, WM_SETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
  EXPECT_EQ(Headless()->WindowIcon(a, true), nullptr);
  DestroyIcon(big);
  DestroyIcon(small);
}


// An owned window: the window system hears of its owner, at creation and
// when it changes, and never of a cycle.
TEST_F(StateTest, TheWindowSystemIsToldEachWindowsOwner) {
  HWND owner = Frame();
  HWND dialog = Make(u"TestWindow", WS_POPUP | WS_CAPTION, 150, 150, 200, 100, owner);
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner);
  EXPECT_EQ(Headless()->WindowOwner(dialog), owner);
  EXPECT_EQ(Headless()->WindowOwner(owner), nullptr);
  HWND other = Frame(600, 600, 100, 100);
  SetWindowLongPtrW(dialog, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(other));
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), other);
  EXPECT_EQ(Headless()->WindowOwner(dialog), other);
  // The owner cannot be made owned by what it owns.
  SetWindowLongPtrW(other, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(dialog));
  EXPECT_EQ(GetWindow(other, GW_OWNER), nullptr);
  SetWindowLongPtrW(dialog, GWLP_HWNDPARENT, 0);
  EXPECT_EQ(Headless()->WindowOwner(dialog), nullptr);
}

// While a modal window runs, its owner is disabled: a click on the owner,
// or the window system activating it (the user clicked its frame), brings
// the modal window forward and makes it active, here and in the window
// system; the owner never becomes active.
TEST_F(StateTest, AClickOnAnOwnerDisabledByAModalWindowActivatesThatWindow) {
  HWND owner = Frame(100, 100, 600, 400);
  HWND dialog = Make(u"TestWindow", WS_POPUP | WS_CAPTION | WS_VISIBLE, 200, 200, 200, 100, owner);
  EnableWindow(owner, FALSE);
  // Something else of the program was in front meanwhile (a click elsewhere).
  HWND other = Frame(1000, 600, 100, 100);
  ASSERT_EQ(GetActiveWindow(), other);
  Pump();
  InjectMouseButton(0, true, {150, 450});
  InjectMouseButton(0, false, {150, 450});
  Pump();
  EXPECT_EQ(GetActiveWindow(), dialog);
  EXPECT_EQ(Headless()->LastActivated(), dialog);
  EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), dialog);  // in front of every window

  SetActiveWindow(other);
  NotifyActivation(owner, true);
  EXPECT_EQ(GetActiveWindow(), dialog);
  EXPECT_EQ(Headless()->LastActivated(), dialog);
  // Already active here: the window system is asked all the same, since it
  // moved its own activation to the owner.
  Headless()->ActivateWindow(nullptr);
  NotifyActivation(owner, true);
  EXPECT_EQ(GetActiveWindow(), dialog);
  EXPECT_EQ(Headless()->LastActivated(), dialog);

  // A modal window two levels down: the one that takes input comes forward.
  HWND inner = Make(u"TestWindow", WS_POPUP | WS_CAPTION | WS_VISIBLE, 250, 250, 100, 50, dialog);
  EnableWindow(dialog, FALSE);
  SetActiveWindow(other);
  NotifyActivation(owner, true);
  EXPECT_EQ(GetActiveWindow(), inner);

  // Enabled again, the owner takes the activation itself.
  EnableWindow(dialog, TRUE);
  EnableWindow(owner, TRUE);
  NotifyActivation(owner, true);
  EXPECT_EQ(GetActiveWindow(), owner);
}

}  // namespace
}  // namespace wintest
