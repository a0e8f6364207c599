#include "libs/uni/src/uni_startup.h"

#include <gtest/gtest.h>

#include <cstring>

#include "libs/uni/src/uni_baritems.h"
#include "libs/uni/src/uni_barviews.h"
#include "libs/uni/src/uni_hooks.h"
#include "libs/uni/src/uni_imagelist.h"
#include "libs/uni/src/uni_listview.h"
#include "libs/uni/src/uni_toolbar.h"
#include "platform/vcl/vcl_forms.h"

namespace uni {
namespace {

using namespace platform::win;

class TRecorder : public TWidgetMsgHandler {
 public:
  int Messages = 0;
  bool SawDestroy = false;
  void HandleMessage(platform::vcl::TMessage& m) override {
    ++Messages;
    if (m.Msg == WM_NCDESTROY) SawDestroy = Handle != nullptr;
    if (m.Msg == WM_USER + 7) m.Result = 42;
    else m.Result = DefWindowProcW(Handle, m.Msg, m.WParam, m.LParam);
  }
};

TEST(ToolkitStartupTest, RunsOnceAndEndsInReverse) {
  WNDCLASSEXW wc;
  ASSERT_FALSE(ToolkitInitialized());
  FinalizeToolkit();  // an end before the start does nothing
  InitializeToolkit();
  InitializeToolkit();
  EXPECT_TRUE(ToolkitInitialized());
  EXPECT_TRUE(GetClassInfoExW(nullptr, WidgetMsgHandlerClass, &wc));
  EXPECT_TRUE(wc.style & CS_DBLCLKS);
  EXPECT_TRUE(GetClassInfoExW(nullptr, u"ULV_HEADER", &wc));
  EXPECT_NE(SharedMenuFont(), nullptr);
  EXPECT_FALSE(LayeredWindowUpdatesAvailable());
  // A message window binds to its object and lets it go at the end.
  TRecorder obj;
  HWND w = CreateWindowExW(0, WidgetMsgHandlerClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, &obj);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(obj.Handle, w);
  EXPECT_EQ(SendMessageW(w, WM_USER + 7, 0, 0), 42);
  DestroyWindow(w);
  EXPECT_TRUE(obj.SawDestroy);
  EXPECT_EQ(obj.Handle, nullptr);
  // Without an object the default procedure answers.
  HWND bare = CreateWindowExW(0, WidgetMsgHandlerClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(bare, nullptr);
  DestroyWindow(bare);
  FinalizeToolkit();  // the second start's end
  EXPECT_TRUE(GetClassInfoExW(nullptr, WidgetMsgHandlerClass, &wc));
  FinalizeToolkit();
  EXPECT_FALSE(ToolkitInitialized());
  EXPECT_FALSE(GetClassInfoExW(nullptr, WidgetMsgHandlerClass, &wc));
  EXPECT_FALSE(GetClassInfoExW(nullptr, u"ULV_HEADER", &wc));
  // The list views register their class again when they need it.
  RegisterListViewHeaderClass();
  EXPECT_TRUE(GetClassInfoExW(nullptr, u"ULV_HEADER", &wc));
}

// The end lets go of what the bar and menu code holds for the process: the
// toolbars in the main window's key handling, the hooks, the hidden window of
// posted clicks; a later start works as the first one did.
TEST(ToolkitStartupTest, EndReleasesBarsHooksAndTheClickWindow) {
  using platform::vcl::Application;
  int notices = 0;
  static int* counter = nullptr;
  counter = &notices;
  THookProc proc = [](THookProcCode, HWND, WPARAM, LPARAM) { ++*counter; };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    InitializeToolkit();
    auto* form = new platform::vcl::TForm(Application);
    auto* bar = new TUBToolbar(form);
    bar->SetParent(form);
    bar->SetProcessShortCuts(true);
    EXPECT_EQ(ToolbarListCount(), 1);
    int user = 0;
    InstallHookProc(&user, proc, HookCode(hpPreDestroy));
    ASSERT_NE(InstalledHookHandle(htCBT), nullptr);
    TUBRootItem root;
    auto* item = new TUBItem(&root, -1, u"late");
    int clicks = 0;
    item->OnClick = [&](TObject*) { ++clicks; };
    item->PostClick();
    ASSERT_NE(PostedClickWindow(), nullptr);
    HWND clickWnd = PostedClickWindow();

    FinalizeToolkit();
    EXPECT_EQ(ToolbarListCount(), 0);
    EXPECT_EQ(InstalledHookHandle(htCBT), nullptr);
    EXPECT_EQ(PostedClickWindow(), nullptr);
    EXPECT_FALSE(IsWindow(clickWnd));
    EXPECT_EQ(SharedMenuFont() != nullptr, true);  // made again on demand
    FreeSharedMenuFont();
    Application->ProcessMessages();
    EXPECT_EQ(clicks, 0);  // the pending click went with its window
    // Destroying a window no longer reaches the removed hook; the toolbar
    // and the hook's user leave without harm.
    notices = 0;
    delete form;
    UninstallHookProc(&user, proc);
    EXPECT_EQ(notices, 0);
  }
  EXPECT_FALSE(ToolkitInitialized());
}

// Image-list drawing in the process is alpha-correct without routing: a soft
// shadow blends smoothly, a saturated image turns grey and keeps its alpha.
TEST(ToolkitStartupTest, ImageListDrawingIsAlphaCorrect) {
  HIMAGELIST list = ImageList_Create(4, 1, ILC_COLOR32, 1, 1);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = 40;
  bi.bmiHeader.biWidth = 4;
  bi.bmiHeader.biHeight = -1;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  const uint32_t px[4] = {0xFF0000FFu, 0x800000FFu, 0x40000000u, 0x00000000u};  // blue, half blue, soft shadow, clear
  std::memcpy(bits, px, sizeof px);
  ASSERT_EQ(ImageList_Add(list, bm, nullptr), 0);
  DeleteObject(bm);
  void* dst = nullptr;
  HBITMAP target = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &dst, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, target);
  auto fill = [&] { std::fill_n(static_cast<uint32_t*>(dst), 4, 0xFFFFFFFFu); };
  auto at = [&](int i) { return static_cast<uint32_t*>(dst)[i] & 0xFFFFFF; };
  fill();
  ImageList_Draw(list, 0, dc, 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(at(0), 0x0000FFu);
  EXPECT_NEAR(int(at(1) & 0xFF), 255, 1);  // blue half over white
  EXPECT_NEAR(int((at(1) >> 16) & 0xFF), 127, 2);
  EXPECT_NEAR(int(at(2) & 0xFF), 191, 2);  // a grey shadow, no black fringe
  EXPECT_EQ(at(3), 0xFFFFFFu);
  fill();
  IMAGELISTDRAWPARAMS p;
  p.himl = list;
  p.hdcDst = dc;
  p.fStyle = ILD_TRANSPARENT;
  p.fState = ILS_SATURATE;
  ImageList_DrawIndirect(&p);
  const uint32_t g = at(0);
  EXPECT_EQ((g >> 16) & 0xFF, g & 0xFF);  // grey
  EXPECT_EQ(at(3), 0xFFFFFFu);              // transparency kept
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(target);
  ImageList_Destroy(list);
}

}  // namespace
}  // namespace uni
