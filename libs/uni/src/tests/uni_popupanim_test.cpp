/*
 * Drives popup fades and slides and the shared message hooks against a headless window system. The
 * animation tests start an effect on a small popup, move the clock forward by hand and call the
 * step function themselves, then read back alpha, region, style bits and pixels. Completion shows
 * up as a message that the popup's window procedure counts. The hook tests install procedures for
 * several users, cause the event, and check that a system hook lives as long as some user still
 * needs it.
 */
#include "libs/uni/src/uni_popupanim.h"

#include <gtest/gtest.h>

#include <vector>

#include "libs/uni/src/uni_hooks.h"
#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"

namespace uni {
namespace {

using namespace platform::win;

int gDoneCount = 0;

LRESULT PopupProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_POPUPANIMATIONDONE) ++gDoneCount;
  return DefWindowProcW(h, m, w, l);
}

// The flag lets every fixture set-up, and the hook test that has no fixture, call this freely: a
// window class name can be registered only once per process.
void RegisterPopupClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW wc;
  wc.lpfnWndProc = PopupProc;
  wc.lpszClassName = u"AnimTestPopup";
  wc.hbrBackground = CreateSolidBrush(RGB(200, 0, 0));
  RegisterClassExW(&wc);
  registered = true;
}

class PopupAnimationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterPopupClass();
    // With automatic advance off, elapsed time is the sum of the Advance calls, which the exact
    // alpha and region values depend on.
    Headless()->SetAutoAdvance(false);
    // The popup covers x 100 to 179 and y 100 to 159. The cursor has to start outside it, because
    // a cursor entering the popup ends a slide early.
    SetCursorPos(900, 700);
    Wnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"AnimTestPopup", u"", WS_POPUP, 100, 100, 80, 60,
                          nullptr, nullptr, nullptr, nullptr);
    gDoneCount = 0;
  }
  void TearDown() override {
    EndPopupAnimation();
    DestroyWindow(Wnd);
    CreateAnimationBitmap = SavedFactory;
    Headless()->SetAutoAdvance(true);
  }
  BYTE Alpha() {
    BYTE a = 0;
    DWORD flags = 0;
    GetLayeredWindowAttributes(Wnd, nullptr, &a, &flags);
    return a;
  }
  // An empty box can mean either an empty region or no region at all, so a test that must tell
  // them apart calls GetWindowRgn itself. GetWindowRgn copies into an existing region, hence the
  // dummy one created first.
  RECT RegionBox() {
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    RECT box{};
    if (GetWindowRgn(Wnd, r) != ERROR_REGION) GetRgnBox(r, &box);
    DeleteObject(r);
    return box;
  }
  HWND Wnd = nullptr;
  // Read when the fixture is constructed, before a test body can replace the factory, so TearDown
  // can put the real one back.
  TAnimationBitmapFactory SavedFactory = CreateAnimationBitmap;
};

TEST_F(PopupAnimationTest, FadeRaisesAlphaAndEndsOnce) {
  ASSERT_TRUE(StartPopupAnimation(Wnd, true, 0));
  EXPECT_TRUE(IsWindowVisible(Wnd));
  EXPECT_TRUE(GetWindowLongW(Wnd, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_LAYERED));
  EXPECT_EQ(Alpha(), 40);
  Headless()->Advance(5);
  StepPopupAnimation();  // under 10 ms since the start: nothing
  EXPECT_EQ(Alpha(), 40);
  Headless()->Advance(45);
  StepPopupAnimation();
  // Elapsed time is 5 + 45 = 50 ms, so the skipped early step did not restart the clock. In
  // integers 50 * 255 / 175 is 72, giving alpha 112.
  EXPECT_EQ(Alpha(), 50 * 255 / 175 + 40);
  Headless()->Advance(200);
  StepPopupAnimation();
  EXPECT_FALSE(IsPopupAnimating());
  EXPECT_FALSE(GetWindowLongW(Wnd, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_LAYERED));
  EXPECT_EQ(gDoneCount, 1);
  FinishPopupAnimation(nullptr);
  EndPopupAnimation();
  EXPECT_EQ(gDoneCount, 1);
}

TEST_F(PopupAnimationTest, SlideGrowsTheRegionFromTheTop) {
  ASSERT_TRUE(StartPopupAnimation(Wnd, false, ubadDown));
  EXPECT_TRUE(IsRectEmpty(&(const RECT&)RegionBox()));
  Headless()->Advance(75);
  StepPopupAnimation();
  // Here v is 127, and dy is (60 * 127 + 127) / 255 - 60 = 30 - 60 = -30: the full-size region
  // sits 30 pixels too high, leaving the top 30 rows visible.
  int v = 75 * 255 / 150;
  int dy = (60 * v + 127) / 255 - 60;
  EXPECT_EQ(RegionBox(), (RECT{0, dy, 80, dy + 60}));
  // The image comes in from the top: its bottom rows show at the window top.
  EXPECT_EQ(ReadWindowPixel(Wnd, 40, 0) & 0xFFFFFF, 0xC80000u);
  Headless()->Advance(100);
  StepPopupAnimation();
  EXPECT_FALSE(IsPopupAnimating());
  EXPECT_EQ(gDoneCount, 1);
  HRGN r = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(Wnd, r), ERROR_REGION);  // the region is gone
  DeleteObject(r);
}

TEST_F(PopupAnimationTest, CursorEnteringEndsASlide) {
  ASSERT_TRUE(StartPopupAnimation(Wnd, false, ubadRight));
  Headless()->Advance(20);
  StepPopupAnimation();
  EXPECT_TRUE(IsPopupAnimating());
  SetCursorPos(130, 120);
  Headless()->Advance(20);
  StepPopupAnimation();
  EXPECT_FALSE(IsPopupAnimating());
  EXPECT_EQ(gDoneCount, 1);
}

TEST_F(PopupAnimationTest, WithoutAMemoryImageThePopupShowsAtOnce) {
  CreateAnimationBitmap = [](HDC, int, int) -> HBITMAP { return nullptr; };
  EXPECT_FALSE(StartPopupAnimation(Wnd, true, 0));
  EXPECT_TRUE(IsWindowVisible(Wnd));
  EXPECT_FALSE(IsPopupAnimating());
  EXPECT_FALSE(GetWindowLongW(Wnd, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_LAYERED));
  // The popup was shown without an animation, so no completion message is sent.
  EXPECT_EQ(gDoneCount, 0);
}

std::vector<std::pair<THookProcCode, HWND>> gSeen;
void Recorder(THookProcCode c, HWND w, WPARAM, LPARAM) { gSeen.push_back({c, w}); }
void Thrower(THookProcCode, HWND, WPARAM, LPARAM) { throw 1; }

TEST(HookTest, OneSystemHookSharedByItsUsers) {
  // Only the addresses of these variables matter: they tell the two users apart.
  int a = 0, b = 0;
  gSeen.clear();
  InstallHookProc(&a, Recorder, HookCode(hpPreDestroy));
  HHOOK cbt = InstalledHookHandle(htCBT);
  ASSERT_NE(cbt, nullptr);
  InstallHookProc(&b, Recorder, HookCode(hpPreDestroy) | HookCode(hpSendActivate));
  InstallHookProc(&b, Thrower, HookCode(hpPreDestroy));
  EXPECT_EQ(InstalledHookHandle(htCBT), cbt);
  EXPECT_EQ(InstalledHookHandle(htGetMessage), nullptr);
  RegisterPopupClass();
  HWND w = CreateWindowExW(0, u"AnimTestPopup", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(w);
  // The recorder is called once although two users asked for it, and the
  // thrower's failure stays inside the hook.
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].first, hpPreDestroy);
  EXPECT_EQ(gSeen[0].second, w);
  UninstallHookProc(&a, Recorder);
  UninstallHookProc(&b, Thrower);
  EXPECT_EQ(InstalledHookHandle(htCBT), cbt);  // b still needs it
  UninstallHookProc(&b, Recorder);
  EXPECT_EQ(InstalledHookHandle(htCBT), nullptr);
  EXPECT_EQ(InstalledHookHandle(htCallWndProc), nullptr);
  UninstallHookProc(&b, Recorder);  // unknown: nothing happens
}

TEST(HookTest, GetMessageHookMayChangeTheMessage) {
  int u = 0;
  THookProc changer = [](THookProcCode, HWND, WPARAM, LPARAM l) {
    MSG* m = reinterpret_cast<MSG*>(l);
    if (m->message == WM_USER + 5) m->wParam = 77;
  };
  InstallHookProc(&u, changer, HookCode(hpGetMessage));
  // Posted with wParam 1, so reading 77 below proves the hook ran before PeekMessageW handed the
  // message over.
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 5, 1, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 5, WM_USER + 5, PM_REMOVE));
  EXPECT_EQ(m.wParam, 77u);
  UninstallHookProc(&u, nullptr);  // not the registered procedure: nothing
  EXPECT_NE(InstalledHookHandle(htGetMessage), nullptr);
  UninstallHookProc(&u, changer);
  EXPECT_EQ(InstalledHookHandle(htGetMessage), nullptr);
}

}  // namespace
}  // namespace uni
