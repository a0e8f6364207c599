/*
 * Drives popup menus through their own modal loop and checks what they select, return, paint and
 * where they open. PopupEx returns when the menu has closed, so input is injected beforehand, or
 * After schedules a callback that runs inside the loop, looks at the views and injects more. Such
 * a script must end with something that closes the menu. What a callback sees is kept in locals
 * and checked after the return, when the views are gone. Items made with Add record their captions
 * in Clicked, but clicks are posted, so Pump has to run before Clicked is read.
 */
#include "libs/uni/src/uni_barpopup.h"

#include <gtest/gtest.h>

#include <memory>

#include "libs/uni/src/tests/uni_bar_test_util.h"
#include "libs/uni/src/uni_barviewers.h"

namespace uni {
namespace {

using namespace bartest;

class PopupMenuTest : public BarFixture {
 protected:
  void SetUp() override {
    // The base fixture is set up before the menu is made, and TearDown goes the other way round,
    // so the menu lives wholly inside the base fixture's lifetime.
    BarFixture::SetUp();
    Menu = std::make_unique<TUBPopupMenu>(nullptr);
  }
  void TearDown() override {
    Menu.reset();
    BarFixture::TearDown();
  }
  // Appends an item to the given parent, or to the menu's root when there is none. The handler
  // keeps its own copy of the caption, so Clicked shows the caption as it was at creation.
  TUBItem* Add(const String& caption, TUBCustomItem* parent = nullptr) {
    auto* i = new TUBItem(parent ? parent : Menu->Items(), -1, caption);
    i->OnClick = [this, caption](TObject*) { Clicked.push_back(caption); };
    return i;
  }
  // The window of the menu's root popup while it shows.
  TUBView* RootView() { return Menu->Items()->Views().empty() ? nullptr : Menu->Items()->Views()[0]; }
  // In screen coordinates and with the frame, so rectangles of different popups can be compared
  // directly.
  TRect WindowRect(TUBView* v) {
    RECT r;
    GetWindowRect(v->WindowHandle(), &r);
    return ToTRect(r);
  }

  std::unique_ptr<TUBPopupMenu> Menu;
  std::vector<String> Clicked;
};

TEST_F(PopupMenuTest, AccessKeyOfOneItemExecutesAfterTheMenuCloses) {
  Add(u"&Open");
  TUBItem* save = Add(u"&Save");
  Add(u"Sa&ve as");
  bool popupFired = false;
  Menu->OnPopup = [&](TObject*) { popupFired = true; };
  // The key waits in the input queue until the menu's loop reads it. Just one item has S as its
  // access key, as the third one is marked on the v, so S executes at once.
  InjectText(u"s");
  TUBCustomItem* r = Menu->PopupEx(300, 200, false);
  EXPECT_TRUE(popupFired);
  EXPECT_EQ(r, save);
  EXPECT_TRUE(Clicked.empty());  // the click is posted
  Pump();
  EXPECT_EQ(Clicked, (std::vector<String>{u"&Save"}));
}

TEST_F(PopupMenuTest, SharedAccessKeyCyclesAndEscapeCancels) {
  TUBItem* copy = Add(u"&Copy");
  TUBItem* cut = Add(u"&Cut");
  std::vector<TUBCustomItem*> selected;
  for (TUBItem* i : {copy, cut})
    i->OnSelect = [&](TUBCustomItem* s, TUBItemViewer*, bool on) {
      // The handler is also called when an item loses the selection, with on false. Those calls
      // are left out, so the list holds the order in which items became selected.
      if (on) selected.push_back(s);
    };
  // Two items share C, so pressing it selects without executing: the first C selects Copy, the
  // second Cut. Escape is needed to close the menu.
  InjectText(u"cc");
  Key(VK_ESCAPE);
  EXPECT_EQ(Menu->PopupEx(300, 200, false), nullptr);
  Pump();
  EXPECT_EQ(selected, (std::vector<TUBCustomItem*>{copy, cut}));
  EXPECT_TRUE(Clicked.empty());
}

TEST_F(PopupMenuTest, StatusHintFollowsTheSelection) {
  TUBItem* open = Add(u"&Open");
  open->SetHint(u"Open|Opens a part from the server");
  Add(u"&Save");
  std::vector<String> hints;
  Application->OnHint = [&](TObject*) { hints.push_back(Application->Hint()); };
  Key(VK_DOWN);
  Key(VK_DOWN);
  Key(VK_ESCAPE);
  Menu->PopupEx(300, 200, false);
  // The handler refers to the local vector and Application outlives the test, so it is taken off
  // before the vector goes.
  Application->OnHint = nullptr;
  // The status hint is the part after the bar. The second item has no hint and clears the text;
  // closing the menu adds no further entry.
  EXPECT_EQ(hints, (std::vector<String>{u"Opens a part from the server", u""}));
}

// Inside the menu's own loop an item with uboShowHint shows its hint after
// the usual pause; an item without it cancels the hint.
TEST_F(PopupMenuTest, HintsOfItemsInsideTheMenu) {
  TUBItem* open = Add(u"&Open");
  open->SetHint(u"Open a part|Opens a part from the server");
  open->SetOptions(uboShowHint);
  Add(u"&Save");
  // The middle of a row in screen coordinates. It needs the menu to be open, since RootView is
  // null otherwise.
  auto centre = [&](int index) {
    TUBView* v = RootView();
    TRect b = v->Viewers(index)->BoundsRect();
    POINT p{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2};
    ClientToScreen(v->WindowHandle(), &p);
    return p;
  };
  // Both start at the opposite of what is expected, so a callback that does not run makes the test
  // fail.
  bool shownOverOpen = false, shownOverSave = true;
  After(300, [&] { InjectMouseMove(centre(0)); });
  // Each look comes 100 ms after the hint pause has run out. The second move is made at 300 +
  // pause + 100, so the second look at 300 + 2 * pause + 200 is again pause + 100 later.
  After(300 + Application->HintPause + 100, [&] {
    shownOverOpen = Application->HintShowing();
    InjectMouseMove(centre(1));
  });
  After(300 + 2 * Application->HintPause + 200, [&] {
    shownOverSave = Application->HintShowing();
    Key(VK_ESCAPE);
  });
  Menu->PopupEx(300, 200, false);
  EXPECT_TRUE(shownOverOpen);
  EXPECT_FALSE(shownOverSave);
  // Closing the menu must not leave a hint behind either.
  EXPECT_FALSE(Application->HintShowing());
}

// A COLORREF has red in its low byte and a window pixel has it in the high one: pure red,
// 0x0000FF, becomes 0xFF0000.
uint32_t Rgb24(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

TEST_F(PopupMenuTest, PaintedRowsFrameAndMarks) {
  Add(u"&Open");
  new TUBSeparatorItem(Menu->Items());
  TUBItem* checked = Add(u"&Checked");
  checked->SetChecked(true);
  uint32_t selectedRow = 0, plainRow = 0, separator = 0, frame = 0;
  int checkPixels = 0;
  After(300, [&] {  // after the fade-in
    TUBView* v = RootView();
    HWND h = v->WindowHandle();
    POINT o{0, 0};
    ClientToScreen(h, &o);
    RECT wr;
    GetWindowRect(h, &wr);
    int dx = o.x - wr.left, dy = o.y - wr.top;  // the frame
    // ReadWindowPixel counts from the window's corner and viewer bounds from the client area, so
    // the width of the frame is added.
    auto px = [&](int x, int y) { return ReadWindowPixel(h, x + dx, y + dy) & 0xFFFFFF; };
    TRect r0 = v->Viewers(0)->BoundsRect(), r1 = v->Viewers(1)->BoundsRect(), r2 = v->Viewers(2)->BoundsRect();
    // Sampled near the right end of the row, away from the caption, so that the background is read
    // and not a letter.
    selectedRow = px(r0.Right - 4, (r0.Top + r0.Bottom) / 2);
    plainRow = px(r2.Right - 4, (r2.Top + r2.Bottom) / 2);
    separator = px(r1.Right - 10, (r1.Top + r1.Bottom) / 2);
    frame = ReadWindowPixel(h, 0, 0) & 0xFFFFFF;
    // The check mark sits in the gutter of its row, in the text colour.
    for (int y = r2.Top; y < r2.Bottom; ++y)
      for (int x = r2.Left; x < r2.Left + v->PopupGutterWidth(); ++x) checkPixels += px(x, y) == 0;
    Key(VK_ESCAPE);
  });
  // Queued before the menu opens, so the first row is already selected when the pixels are read at
  // 300 ms.
  Key(VK_DOWN);
  Menu->PopupEx(300, 200, false);
  EXPECT_EQ(selectedRow, Rgb24(GetSysColor(COLOR_HIGHLIGHT)));
  EXPECT_EQ(plainRow, Rgb24(GetSysColor(COLOR_MENU)));
  EXPECT_EQ(separator, Rgb24(GetSysColor(COLOR_BTNSHADOW)));
  EXPECT_EQ(frame, Rgb24(GetSysColor(COLOR_BTNSHADOW)));  // flat menus: a shadow-coloured frame
  // Black pixels in the gutter can come from the check mark alone here. A lower bound is used
  // because the exact shape is not the point.
  EXPECT_GE(checkPixels, 15);
}

TEST_F(PopupMenuTest, AnExceptionInsideTheMenuFreesItOnTheWay) {
  auto* sub = new TUBSubmenuItem(Menu->Items(), -1, u"&More");
  Add(u"Leaf", sub);
  // Thrown while the Right key opens the submenu, that is, deep inside the menu's loop. It has to
  // travel out through PopupEx, releasing the mouse capture and the views on the way.
  sub->OnPopup = [](TUBCustomItem*, bool) { throw platform::rtl::Exception(u"no submenu today"); };
  Key(VK_DOWN);
  Key(VK_RIGHT);
  EXPECT_THROW(Menu->PopupEx(300, 200, false), platform::rtl::Exception);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(Menu->Items()->Views().empty());  // the popup and its view are gone
  EXPECT_TRUE(sub->Views().empty());
  // The menu works again afterwards.
  sub->OnPopup = nullptr;
  // M opens the submenu this time, so two Escapes are needed: one for the submenu and one for the
  // root.
  InjectText(u"m");
  Key(VK_ESCAPE);
  Key(VK_ESCAPE);
  EXPECT_EQ(Menu->PopupEx(300, 200, false), nullptr);
}

TEST_F(PopupMenuTest, ArrowsAndReturn) {
  Add(u"One");
  new TUBSeparatorItem(Menu->Items());
  TUBItem* two = Add(u"Two");
  auto* disabled = Add(u"Three");
  disabled->SetEnabled(false);
  Key(VK_DOWN);  // One
  Key(VK_DOWN);  // the separator is skipped: Two
  Key(VK_RETURN);
  // With true as the last argument the chosen item is returned but its click is not executed; with
  // false the click is posted as well.
  EXPECT_EQ(Menu->PopupEx(300, 200, true), two);
  Pump();
  EXPECT_TRUE(Clicked.empty());  // only the item was asked for
}

TEST_F(PopupMenuTest, ClickOutsideReachesTheWindowBeneath) {
  Add(u"One");
  POINT outside{150, 450};  // on the form, left of and below the menu
  // Press and release are queued before the menu opens. The press closes the menu and still goes
  // on to the form, unlike a press on the opener in the next test.
  InjectMouseButton(0, true, outside);
  InjectMouseButton(0, false, outside);
  EXPECT_EQ(Menu->PopupEx(300, 200, false), nullptr);
  Pump();
  EXPECT_EQ(FormPresses, 1);
  // The form's client area starts at (100, 100) on the screen, so (150, 450) arrives as (50, 350).
  EXPECT_EQ(LastPress, (TPoint{50, 350 - 0}) ) << "client of the form";
}

TEST_F(PopupMenuTest, ClickOnTheOpenerOnlyCloses) {
  Add(u"One");
  TRect control{200, 150, 280, 170};  // a control of the form, in screen coordinates
  POINT on{210, 160};
  InjectMouseButton(0, true, on);
  InjectMouseButton(0, false, on);
  // This overload takes the opener's rectangle. The press at (210, 160) lies inside it and is
  // swallowed, so the control that opened the menu would not open it again at once.
  EXPECT_EQ(Menu->PopupEx(Form->Handle(), control, false), nullptr);
  Pump();
  EXPECT_EQ(FormPresses, 0);
}

TEST_F(PopupMenuTest, KeysAreIgnoredWhileTheButtonIsHeld) {
  Add(u"&Open");
  Add(u"&Save");
  // Press on the first item (the popup's client starts 3 px in), type, release on it.
  After(5, [&] {
    TUBView* v = RootView();
    ASSERT_NE(v, nullptr);
    TRect b = v->Viewers(0)->BoundsRect();
    POINT p{0, 0};
    ClientToScreen(v->WindowHandle(), &p);
    POINT at{p.x + b.Left + 5, p.y + b.Top + 5};
    InjectMouseMove(at);
    InjectMouseButton(0, true, at);
    // Without the held button S would choose Save. The release over the first row decides instead,
    // so Open is returned.
    InjectText(u"s");
    InjectMouseButton(0, false, at);
  });
  TUBCustomItem* r = Menu->PopupEx(300, 200, false);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Caption(), u"&Open");
}

TEST_F(PopupMenuTest, StaysInsideTheWorkArea) {
  for (int i = 0; i < 5; ++i) Add(u"Item");
  TRect rect;
  // The rectangle is taken while the menu is up, since the window no longer exists after PopupEx.
  After(5, [&] {
    rect = WindowRect(RootView());
    Key(VK_ESCAPE);
  });
  // Five items do not fit between 1030 and the work area's end at 1040, so the menu opens upwards
  // and its bottom edge lies on the point.
  Menu->PopupEx(300, 1030, false);
  EXPECT_LE(rect.Bottom, 1040);  // the work area ends 40 px above the screen's bottom
  EXPECT_EQ(rect.Bottom, 1030);  // it opens above the point
  // Near the right edge with left alignment: to the left of the point.
  After(5, [&] {
    rect = WindowRect(RootView());
    Key(VK_ESCAPE);
  });
  Menu->PopupEx(1900, 300, false);
  EXPECT_EQ(rect.Right, 1900);
}

TEST_F(PopupMenuTest, SubmenusFlipAtTheRightEdge) {
  auto* sub = new TUBSubmenuItem(Menu->Items(), -1, u"&More");
  auto* sub2 = new TUBSubmenuItem(sub, -1, u"&Deeper");
  Add(u"Leaf", sub2);
  TRect root, first, second;
  bool opposite = false;
  // The leaf is selected once the deepest submenu is open, so this is the moment when root, first
  // and second are all on the screen. Three levels need three Escapes.
  sub2->Items(0)->OnSelect = [&](TUBCustomItem*, TUBItemViewer* v, bool on) {
    if (!on) return;
    TUBView* rv = RootView();
    root = WindowRect(rv);
    first = WindowRect(rv->OpenViewerView());
    second = WindowRect(v->View());
    opposite = rv->OpenViewerView()->State() & uvstOppositePopup;
    Key(VK_ESCAPE);
    Key(VK_ESCAPE);
    Key(VK_ESCAPE);
  };
  Key(VK_DOWN);
  Key(VK_RIGHT);  // opens More with its first item selected
  Key(VK_RIGHT);  // opens Deeper
  Menu->PopupEx(1800, 300, false);
  EXPECT_TRUE(opposite);
  // The frames of parent and submenu may overlap, hence the 6 px allowance.
  EXPECT_LE(first.Right, root.Left + 6);   // on the left of its parent, frames overlapping
  EXPECT_LE(second.Right, first.Left + 6);  // and its own submenu goes on that way
  EXPECT_GE(second.Left, 0);
}

TEST_F(PopupMenuTest, SubmenuOpensAfterTheShowDelay) {
  auto* sub = new TUBSubmenuItem(Menu->Items(), -1, u"&More");
  Add(u"Leaf", sub);
  uint64_t hovered = 0, opened = 0;
  // Used as a time stamp: it fires when the submenu is about to open. Two Escapes then close the
  // submenu and the root.
  sub->OnPopup = [&](TUBCustomItem*, bool) {
    opened = GetTickCount64();
    Key(VK_ESCAPE);
    Key(VK_ESCAPE);
  };
  After(5, [&] {
    TUBView* v = RootView();
    TRect b = v->Viewers(0)->BoundsRect();
    POINT p{b.Left + 5, b.Top + 5};
    ClientToScreen(v->WindowHandle(), &p);
    hovered = GetTickCount64();
    InjectMouseMove(p);
  });
  Menu->PopupEx(300, 200, false);
  // The hover alone opens the submenu, exactly 400 ms after the mouse move.
  EXPECT_EQ(opened - hovered, 400u);
}

TEST_F(PopupMenuTest, TallMenuScrollsWhileTheArrowIsHovered) {
  for (int i = 0; i < 80; ++i) Add(u"Item");
  bool upBefore = true, downBefore = false, downAfter = true;
  int lastVisibleAfter = 0;
  After(5, [&] {
    TUBView* v = RootView();
    upBefore = v->ShowUpArrow();
    downBefore = v->ShowDownArrow();
    RECT cr;
    GetClientRect(v->WindowHandle(), &cr);
    // Three pixels above the bottom of the client area is inside the down arrow, which is showing
    // because 80 items are too tall for the screen.
    POINT p{20, cr.bottom - 3};
    ClientToScreen(v->WindowHandle(), &p);
    InjectMouseMove(p);
  });
  // The mouse is not moved again, so scrolling has to go on by itself. After a minute the end must
  // be reached: the down arrow is gone and item 79 is shown.
  After(60000, [&] {
    TUBView* v = RootView();
    downAfter = v->ShowDownArrow();
    lastVisibleAfter = v->Viewers(79)->Show();
    Key(VK_ESCAPE);
  });
  Menu->PopupEx(300, 0, false);
  EXPECT_FALSE(upBefore);
  EXPECT_TRUE(downBefore);
  EXPECT_FALSE(downAfter);
  EXPECT_TRUE(lastVisibleAfter);
}

TEST_F(PopupMenuTest, InsertingIntoAShownMenuKeepsTheOtherViewers) {
  Add(u"A");
  Add(u"C");
  TUBItemViewer* firstBefore = nullptr;
  TUBItemViewer* firstAfter = nullptr;
  int countAfter = 0;
  String middle;
  After(5, [&] {
    TUBView* v = RootView();
    firstBefore = v->Viewers(0);
    Add(u"B")->GetItemStyle();
    // The new item is appended at index 2 and then moved to 1, which makes the order A, B, C.
    Menu->Items()->Move(2, 1);
    firstAfter = v->Viewers(0);
    countAfter = v->ViewerCount();
    middle = v->Viewers(1)->Item()->Caption();
    Key(VK_ESCAPE);
  });
  Menu->PopupEx(300, 200, false);
  // The pointers are compared, not the captions: the viewer of A must be the same object and not
  // one made anew.
  EXPECT_EQ(firstBefore, firstAfter);
  EXPECT_EQ(countAfter, 3);
  EXPECT_EQ(middle, u"B");
}

TEST_F(PopupMenuTest, AnotherActiveWindowCancels) {
  Add(u"A");
  TForm* other = new TForm(Application);
  other->SetBounds(700, 600, 200, 100);
  After(5, [&] {
    other->Show();
    // No Escape is injected here. Activating the other window is what ends the loop, and the
    // result is null as with a cancel.
    SetActiveWindow(other->Handle());
  });
  EXPECT_EQ(Menu->PopupEx(300, 200, false), nullptr);
  delete other;
}

TEST_F(PopupMenuTest, AnimationThatCannotStartShowsThePopup) {
  Add(u"&Open");
  auto saved = CreateAnimationBitmap;
  // CreateAnimationBitmap can be replaced, and returning null plays the failure. The popup must
  // then appear without its animation and still take keys.
  CreateAnimationBitmap = [](HDC, int, int) -> HBITMAP { return nullptr; };
  bool visible = false;
  After(5, [&] {
    visible = IsWindowVisible(RootView()->WindowHandle());
    InjectText(u"o");
  });
  TUBCustomItem* r = Menu->PopupEx(300, 200, false);
  // Put back before the assertions, since a failing ASSERT leaves the test and later tests would
  // keep the replacement.
  CreateAnimationBitmap = saved;
  EXPECT_TRUE(visible);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Caption(), u"&Open");
}

TEST_F(PopupMenuTest, EscapeClosesOneLevel) {
  auto* sub = new TUBSubmenuItem(Menu->Items(), -1, u"&More");
  Add(u"Leaf", sub);
  bool subOpenAfterFirstEscape = true, rootStillShown = false;
  // The first Escape is injected when the leaf becomes selected, so the submenu is surely open.
  // The state is looked at 5 ms later, when that key has been handled, and the second Escape
  // closes the root.
  sub->Items(0)->OnSelect = [&](TUBCustomItem*, TUBItemViewer*, bool on) {
    if (!on) return;
    Key(VK_ESCAPE);
    After(5, [&] {
      subOpenAfterFirstEscape = RootView()->OpenViewer() != nullptr;
      rootStillShown = IsWindowVisible(RootView()->WindowHandle());
      Key(VK_ESCAPE);
    });
  };
  Key(VK_DOWN);
  Key(VK_RIGHT);
  EXPECT_EQ(Menu->PopupEx(300, 200, false), nullptr);
  EXPECT_FALSE(subOpenAfterFirstEscape);
  EXPECT_TRUE(rootStillShown);
}

TEST_F(PopupMenuTest, MovingToAnotherItemClosesTheSubmenuAfterTheDelay) {
  auto* sub = new TUBSubmenuItem(Menu->Items(), -1, u"&More");
  Add(u"Leaf", sub);
  Add(u"Other");
  uint64_t moved = 0, closed = 0;
  std::function<void()> poll;  // polls until the submenu has gone
  After(5, [&] {
    TUBView* v = RootView();
    // Copies v, and is itself copied into the later callback, because the locals of this callback
    // are gone by the time that one runs.
    auto at = [v](int i) {
      TRect b = v->Viewers(i)->BoundsRect();
      POINT p{b.Left + 5, b.Top + 5};
      ClientToScreen(v->WindowHandle(), &p);
      return p;
    };
    InjectMouseMove(at(0));
    // A second is well past the 400 ms show delay, so the submenu has to be open before the mouse
    // moves on.
    After(1000, [&, at] {
      EXPECT_NE(RootView()->OpenViewer(), nullptr);
      moved = GetTickCount64();
      InjectMouseMove(at(1));
      // Polls until the submenu has gone.
      poll = [&] {
        if (RootView()->OpenViewer()) {
          After(10, poll);
          return;
        }
        closed = GetTickCount64();
        Key(VK_ESCAPE);
      };
      After(10, poll);
    });
  });
  Menu->PopupEx(300, 200, false);
  // The submenu goes 400 ms after the move. Polling every 10 ms notices it a little late, hence a
  // range and not an exact number.
  EXPECT_GE(closed - moved, 400u);
  EXPECT_LT(closed - moved, 420u);
}

TEST_F(PopupMenuTest, DeletingTheSelectedItemClosesItsSubmenu) {
  auto* sub = new TUBSubmenuItem(Menu->Items(), -1, u"&More");
  Add(u"Leaf", sub);
  Add(u"Other");
  bool selectedAfter = true, openAfter = true;
  sub->Items(0)->OnSelect = [&](TUBCustomItem*, TUBItemViewer*, bool on) {
    if (!on) return;
    // Deleted from a later callback and not in the handler itself, because the handler belongs to
    // an item of the very submenu being deleted.
    After(5, [&] {
      delete sub;
      selectedAfter = RootView()->Selected() != nullptr;
      openAfter = RootView()->OpenViewer() != nullptr;
      // One Escape is enough: the submenu went with its item and only the root is left.
      Key(VK_ESCAPE);
    });
  };
  Key(VK_DOWN);
  Key(VK_RIGHT);
  Menu->PopupEx(300, 200, false);
  EXPECT_FALSE(selectedAfter);
  EXPECT_FALSE(openAfter);
}

TEST_F(PopupMenuTest, AccessKeysHiddenAfterTheMouseUntilTheKeyboardIsUsed) {
  Add(u"&Open");
  Add(u"&Save");
  InjectMouseMove(POINT{150, 150});  // over the form
  // The mouse move has to be handled before the menu opens, as the kind of the last input decides
  // whether access keys are underlined at first.
  Pump();  // the last input came from the mouse
  bool shownFirst = true, shownAfterKey = false;
  After(5, [&] {
    shownFirst = RootView()->State() & uvstShowAccels;
    Key(VK_DOWN);
    // Looked at in a second callback so that the Down key has been handled by then.
    After(5, [&] {
      shownAfterKey = RootView()->State() & uvstShowAccels;
      Key(VK_ESCAPE);
    });
  });
  Menu->PopupEx(300, 200, false);
  EXPECT_FALSE(shownFirst);
  EXPECT_TRUE(shownAfterKey);
  // Opened from the keyboard, they show at once.
  Key(VK_APPS);
  Pump();
  After(5, [&] {
    shownFirst = RootView()->State() & uvstShowAccels;
    Key(VK_ESCAPE);
  });
  Menu->PopupEx(300, 200, false);
  EXPECT_TRUE(shownFirst);
}

TEST_F(PopupMenuTest, SubmenusTurnBackWhenTheLeftEdgeIsReached) {
  // A chain of submenus from near the right edge: they go left while they
  // fit, then right again.
  TUBCustomItem* parent = Menu->Items();
  std::vector<TUBCustomItem*> subs;
  for (int i = 0; i < 12; ++i) {
    auto* s = new TUBSubmenuItem(parent, -1, u"Submenu with a long caption");
    subs.push_back(s);
    parent = s;
  }
  Add(u"Leaf", parent);
  std::vector<TRect> rects;
  parent->Items(0)->OnSelect = [&](TUBCustomItem*, TUBItemViewer*, bool on) {
    // Records the chain of windows once; later selections of the leaf are ignored.
    if (!on || !rects.empty()) return;
    for (TUBView* v = RootView(); v; v = v->OpenViewerView()) rects.push_back(WindowRect(v));
    // Ends the whole menu from its root, which saves an Escape for each of the thirteen levels.
    RootView()->EndModal();
  };
  Key(VK_DOWN);
  // Twelve presses open the twelve submenus, each with its first item selected. The last press is
  // one to spare.
  for (int i = 0; i < 13; ++i) Key(VK_RIGHT);
  Menu->PopupEx(1800, 100, false);
  ASSERT_GE(rects.size(), 10u);
  bool wentLeft = false, cameBack = false;
  for (size_t i = 1; i < rects.size(); ++i) {
    EXPECT_GE(rects[i].Left, 0);
    EXPECT_LE(rects[i].Right, 1920);
    // A window further left than its parent means the chain goes left. A step to the right counts
    // as turning back only once it has gone left.
    if (rects[i].Left < rects[i - 1].Left) wentLeft = true;
    if (wentLeft && rects[i].Left > rects[i - 1].Left) cameBack = true;
  }
  EXPECT_TRUE(wentLeft);
  EXPECT_TRUE(cameBack);
}

}  // namespace
}  // namespace uni
