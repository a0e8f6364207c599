// Editors made with CreateWindowEx("EDIT") and subclassed by their callers.
#include "platform/vcl/vcl_editclass.h"

#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_memo.h"

namespace vcltest {
namespace {

// Creates EDIT windows through the plain window API and checks that a TEdit or TMemo stands behind
// them, found with FindControl. SetUp shows a host form and wraps its WindowProc, so that the code
// in a WM_COMMAND is noted before the old procedure runs. Make puts an editor on that host, and
// TextOf reads it back with WM_GETTEXT, so the tests see it as an outside caller would.
struct TEditClassTest : ::testing::Test {
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    (void)Application;  // registers the class
    Host = std::make_unique<TTestHost>(nullptr);
    Host->SetBounds(0, 0, 300, 200);
    ShowWindow(Host->Handle(), SW_SHOW);
    Pump();
    // The host hears the editor's notifications.
    Host->WindowProc = [this, old = Host->WindowProc](TMessage& m) {
      if (m.Msg == WM_COMMAND) Notes.push_back(HIWORD(m.WParam));
      old(m);
    };
  }
  void TearDown() override {
    // The host goes before the pump, so that messages left by its destruction do not wait for the
    // next test.
    Host.reset();
    Pump();
  }
  HWND Make(DWORD style, const String& text) {
    // For a child window the menu argument is its identifier, here 7.
    HWND h = CreateWindowExW(0, u"EDIT", text.c_str(), WS_CHILD | WS_VISIBLE | style, 10, 20, 150, 24, Host->Handle(),
                             reinterpret_cast<void*>(7), nullptr, nullptr);
    Pump();
    return h;
  }
  String TextOf(HWND h) {
    char16_t buf[256] = {};
    // The 256 includes the terminator, so at most 255 characters come back.
    int n = static_cast<int>(SendMessageW(h, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buf)));
    return String(buf, static_cast<size_t>(n));
  }
  std::unique_ptr<TTestHost> Host;
  std::vector<WORD> Notes;
};

TEST_F(TEditClassTest, AnEditWindowTakesTypedTextAndTellsItsParent) {
  HWND h = Make(ES_AUTOHSCROLL, u"abc");
  ASSERT_NE(h, nullptr);
  auto* edit = dynamic_cast<TEdit*>(TWinControl::FindControl(h));
  ASSERT_NE(edit, nullptr);
  // Position and size become edges: 10 + 150 = 160 and 20 + 24 = 44.
  EXPECT_EQ(edit->BoundsRect(), (TRect{10, 20, 160, 44}));
  EXPECT_EQ(TextOf(h), u"abc");
  SetFocus(h);
  Key(VK_END);
  InjectText(u"d");
  Pump();
  EXPECT_EQ(TextOf(h), u"abcd");
  // Creating the editor with text sends no change notice; the three codes come from taking the
  // focus and typing one letter.
  EXPECT_EQ(Notes, (std::vector<WORD>{EN_SETFOCUS, EN_UPDATE, EN_CHANGE}));
  DestroyWindow(h);
  EXPECT_EQ(TWinControl::FindControl(h), nullptr);
}

TEST_F(TEditClassTest, SubclassedEditorSeesKeysFirstAndPassesTheRestOn) {
  HWND h = Make(0, u"");
  // A lambda used as a window procedure cannot capture, so what it shares with the test is static
  // and cleared at the start.
  static WNDPROC old = nullptr;
  static std::vector<WPARAM> swallowed;
  swallowed.clear();
  old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND w, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_CHAR && (wp == 13 || wp == 27 || wp == 9)) {
          swallowed.push_back(wp);
          return 0;
        }
        return CallWindowProcW(old, w, msg, wp, lp);
      })));
  SetFocus(h);
  InjectText(u"x");
  Key(VK_RETURN);
  Key(VK_ESCAPE);
  Pump();
  EXPECT_EQ(TextOf(h), u"x");
  EXPECT_EQ(swallowed, (std::vector<WPARAM>{13, 27}));
  // The old procedure is put back first, so destruction no longer runs through the lambda.
  SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
  DestroyWindow(h);
}

TEST_F(TEditClassTest, StylesChooseTheKindOfEditor) {
  HWND multi = Make(ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL, u"one");
  auto* memo = dynamic_cast<TMemo*>(TWinControl::FindControl(multi));
  ASSERT_NE(memo, nullptr);
  EXPECT_TRUE(memo->WantReturns);
  auto* typed = dynamic_cast<TMemo*>(TWinControl::FindControl(Make(ES_MULTILINE, u"")));
  ASSERT_NE(typed, nullptr);
  EXPECT_FALSE(typed->WantReturns);
  auto* centred = dynamic_cast<TEdit*>(TWinControl::FindControl(Make(ES_CENTER | ES_AUTOHSCROLL, u"")));
  ASSERT_NE(centred, nullptr);
  EXPECT_EQ(centred->Alignment, TAlignment::taCenter);
  HWND secret = Make(ES_PASSWORD | ES_READONLY, u"pw");
  auto* edit = dynamic_cast<TEdit*>(TWinControl::FindControl(secret));
  ASSERT_NE(edit, nullptr);
  // The password style alone gives the mask character, while Text still returns the real text.
  EXPECT_EQ(edit->PasswordChar, u'*');
  EXPECT_TRUE(edit->ReadOnly);
  EXPECT_EQ(edit->Text(), u"pw");
  EXPECT_EQ(memo->Text(), u"one");
  DestroyWindow(multi);
  DestroyWindow(secret);
}

}  // namespace
}  // namespace vcltest
