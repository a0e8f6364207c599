/*
 * Drives toolbars and a menu bar with injected mouse and key input and checks layout, overflow,
 * menus and shortcuts. A typical test arranges the bar, takes an item's rectangle from its viewer,
 * turns the centre into a screen point and injects a press and release there, which act once
 * messages are processed. An open menu holds the opening call in a loop of its own, so whatever
 * must happen meanwhile is queued beforehand with After. Those callbacks store what they see in
 * locals, and the checks follow when the loop has ended.
 */
#include "libs/uni/src/uni_toolbar.h"

#include <gtest/gtest.h>

#include "libs/uni/src/tests/uni_bar_test_util.h"
#include "platform/win/win_imagelist.h"
#include "platform/vcl/vcl_stdctrls.h"

namespace uni {
namespace {

using namespace bartest;

// Base of the plain toolbar tests and of the menu bar tests below, which reuse its bar builder and
// click log.
class ToolbarTest : public BarFixture {
 protected:
  // Makes a bar on the fixture's form with buttons captioned "Button 0", "Button 1" and so on.
  // Each handler copies its index, because it runs long after the loop variable is gone, and
  // appends it to Clicks.
  TUBToolbar* MakeBar(int buttons) {
    auto* bar = new TUBToolbar(Form);
    bar->SetParent(Form);
    for (int i = 0; i < buttons; ++i) {
      auto* item = new TUBItem(bar->Items(), -1, u"Button " + platform::rtl::IntToStr(i));
      item->OnClick = [this, i](TObject*) { Clicks.push_back(i); };
    }
    return bar;
  }
  // Gives the indices of the items whose viewers are marked as pushed off the edge. Find's result
  // is used unchecked, so each item must have a viewer; the tests call Arrange after a change of
  // bounds and before asking.
  std::vector<int> Hidden(TUBToolbar* bar) {
    std::vector<int> r;
    for (int i = 0; i < bar->Items()->Count(); ++i)
      if (bar->View()->Find(bar->Items()->Items(i))->OffEdge()) r.push_back(i);
    return r;
  }
  // Indices of the clicked buttons in click order, so a test sees repeated or stray clicks as well
  // as the expected one.
  std::vector<int> Clicks;
};

TEST_F(ToolbarTest, ItemsThatDoNotFitHideBehindTheChevron) {
  TUBToolbar* bar = MakeBar(8);
  bar->SetAnchors(akLeft | akTop | akRight);
  bar->SetBounds(0, 0, 700, 24);
  bar->Arrange();
  EXPECT_TRUE(Hidden(bar).empty());
  EXPECT_FALSE(bar->ChevronItem()->Enabled());
  // The width the whole row asks for, read while everything fits, so that the next step can be
  // short by a known amount whatever the font.
  const int full = bar->BaseSize().X;
  bar->SetBounds(0, 0, full - 10, bar->Height());  // 10 px too short
  bar->Arrange();
  std::vector<int> hidden = Hidden(bar);
  // Buttons give way from the end: with indices 0 to 7, only 7 goes, even though the chevron now
  // needs room too.
  EXPECT_EQ(hidden, (std::vector<int>{7}));
  EXPECT_TRUE(bar->ChevronItem()->Enabled());
  // What shows, and the chevron, fit; the chevron sits after the last shown button.
  TUBItemViewer* chevron = bar->View()->Find(bar->ChevronItem());
  ASSERT_TRUE(chevron->Show());
  EXPECT_LE(chevron->BoundsRect().Right, bar->Width());
  EXPECT_GE(chevron->BoundsRect().Left, bar->View()->Find(bar->Items()->Items(6))->BoundsRect().Right);
  TRect m;
  bar->View()->ContentMargins(m);
  // The chevron's left edge is expected 16 below the larger of two positions. As the check above
  // also wants it at or after the right edge of button 6, the first operand has to be the larger,
  // by at least 16, for both to hold.
  const int p = std::max(bar->View()->ChevronOffset() - bar->View()->ChevronSize() + m.Left,
                         bar->View()->Find(bar->Items()->Items(6))->BoundsRect().Right);
  EXPECT_EQ(chevron->BoundsRect().Left, p - 16);
  // Widening again must undo the hiding and disable the chevron: the overflow is worked out afresh
  // from the present width.
  bar->SetBounds(0, 0, 700, bar->Height());
  bar->Arrange();
  EXPECT_TRUE(Hidden(bar).empty());
  EXPECT_FALSE(bar->ChevronItem()->Enabled());
}

TEST_F(ToolbarTest, ChevronPopupShowsExactlyTheHiddenItems) {
  TUBToolbar* bar = MakeBar(6);
  bar->SetAnchors(akLeft | akTop | akRight);
  bar->SetBounds(0, 0, 200, 24);
  bar->Arrange();
  std::vector<int> hidden = Hidden(bar);
  ASSERT_FALSE(hidden.empty());
  std::vector<String> inPopup;
  // Queued before the click, because processing the click does not return until the popup closes.
  // The popup's contents can be read only in here, and the two keys then pick its first entry and
  // end the loop.
  After(5, [&] {
    TUBView* popup = bar->View()->OpenViewerView();
    ASSERT_NE(popup, nullptr);
    for (int i = 0; i < popup->ViewerCount(); ++i)
      if (popup->Viewers(i)->Show()) inPopup.push_back(popup->Viewers(i)->Item()->Caption());
    Key(VK_DOWN);
    Key(VK_RETURN);
  });
  TRect b = bar->View()->Find(bar->ChevronItem())->BoundsRect();
  TPoint c = bar->ClientToScreen(TPoint{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2});
  InjectMouseMove(POINT{c.X, c.Y});
  InjectMouseButton(0, true, POINT{c.X, c.Y});
  InjectMouseButton(0, false, POINT{c.X, c.Y});
  Application->ProcessMessages();
  // The expected captions come from the bar in its own order, so the comparison fails on a
  // missing, extra or reordered popup entry.
  std::vector<String> expected;
  for (int i : hidden) expected.push_back(bar->Items()->Items(i)->Caption());
  EXPECT_EQ(inPopup, expected);
  Pump();
  // Down then Return ran the popup's first entry, which has to be the first hidden button and not
  // button 0 of the bar.
  EXPECT_EQ(Clicks, (std::vector<int>{hidden[0]}));
}

// Clicks the middle one of three buttons, so that an offset of one to either side would show up as
// 0 or 2 in the log.
TEST_F(ToolbarTest, ButtonClickRunsTheItem) {
  TUBToolbar* bar = MakeBar(3);
  bar->Arrange();
  TRect b = bar->View()->Find(bar->Items()->Items(1))->BoundsRect();
  TPoint c = bar->ClientToScreen(TPoint{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2});
  InjectMouseMove(POINT{c.X, c.Y});
  InjectMouseButton(0, true, POINT{c.X, c.Y});
  InjectMouseButton(0, false, POINT{c.X, c.Y});
  Application->ProcessMessages();
  Pump();
  EXPECT_EQ(Clicks, (std::vector<int>{1}));
}

TEST_F(ToolbarTest, SplitButtonRunsOrOpensByItsPart) {
  TUBToolbar* bar = MakeBar(1);
  auto* split = new TUBSubmenuItem(bar->Items(), -1, u"Export");
  split->SetDropdownCombo(true);
  int splitClicks = 0, popups = 0;
  split->OnClick = [&](TObject*) { ++splitClicks; };
  // Counts openings apart from clicks, which lets the test tell the two halves of the split button
  // from each other.
  split->OnPopup = [&](TUBCustomItem*, bool) { ++popups; };
  auto* inner = new TUBItem(split, -1, u"As PDF");
  int innerClicks = 0;
  inner->OnClick = [&](TObject*) { ++innerClicks; };
  auto* plainSub = new TUBSubmenuItem(bar->Items(), -1, u"More");
  new TUBItem(plainSub, -1, u"x");
  bar->Arrange();
  TUBItemViewer* sv = bar->View()->Find(split);
  // The split kind is wider by its drop-down part; a toolbar submenu without
  // the drop-down option shows no arrow.
  EXPECT_EQ(sv->DropDownKind(), 2);
  EXPECT_EQ(bar->View()->Find(plainSub)->DropDownKind(), 0);
  // The kind goes from 0 to 1 as soon as the option is set, without another Arrange.
  plainSub->SetOptions(uboDropdownArrow);
  EXPECT_EQ(bar->View()->Find(plainSub)->DropDownKind(), 1);
  // Clicks the split button at a given x in the bar's client coordinates, at half its height. The
  // rectangle is read on every call, so a layout change between clicks does no harm.
  auto click = [&](int x) {
    TRect b = sv->BoundsRect();
    TPoint c = bar->ClientToScreen(TPoint{x, (b.Top + b.Bottom) / 2});
    InjectMouseMove(POINT{c.X, c.Y});
    InjectMouseButton(0, true, POINT{c.X, c.Y});
    InjectMouseButton(0, false, POINT{c.X, c.Y});
    Application->ProcessMessages();
    Pump();
  };
  click(sv->BoundsRect().Left + 4);  // the button part runs the item
  EXPECT_EQ(splitClicks, 1);
  EXPECT_EQ(popups, 0);
  // Needed only for the second click, the one that opens a menu. Down selects "As PDF" and Return
  // runs it, which accounts for the single inner click checked at the end.
  After(5, [&] {
    EXPECT_NE(bar->View()->OpenViewer(), nullptr);
    Key(VK_DOWN);
    Key(VK_RETURN);
  });
  click(sv->BoundsRect().Right - 3);  // the drop-down part opens the menu
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(splitClicks, 1);  // opening a split button's menu does not click it
  EXPECT_EQ(innerClicks, 1);
}

// With shrinking off the requested width of 100 is only a wish: Arrange widens the bar to at least
// its base size, so nothing is hidden and the chevron has nothing to offer.
TEST_F(ToolbarTest, NoShrinkingGrowsTheBar) {
  TUBToolbar* bar = MakeBar(8);
  bar->SetShrinkMode(ubsmNone);
  bar->SetBounds(0, 0, 100, 24);
  bar->Arrange();
  EXPECT_TRUE(Hidden(bar).empty());
  EXPECT_GE(bar->Width(), bar->BaseSize().X);
  EXPECT_FALSE(bar->ChevronItem()->Enabled());
}

// A bar in menu mode with three menus. The access key F belongs to one menu alone, while E is
// shared by two, and the tests depend on both facts.
class MenuBarTest : public ToolbarTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, since the form it provides is used on the next line.
    ToolbarTest::SetUp();
    Bar = new TUBToolbar(Form);
    Bar->SetParent(Form);
    Bar->SetAlign(TAlign::alTop);
    Bar->SetMenuBar(true);
    File = new TUBSubmenuItem(Bar->Items(), -1, u"&File");
    Open = new TUBItem(File, -1, u"&Open");
    Edit = new TUBSubmenuItem(Bar->Items(), -1, u"&Edit");
    new TUBItem(Edit, -1, u"&Copy");
    // Shares the letter E with "&Edit" on purpose, for the test of an ambiguous access key.
    Form2 = new TUBSubmenuItem(Bar->Items(), -1, u"&Extras");
    new TUBItem(Form2, -1, u"&Nothing");
    Bar->Arrange();
  }
  TUBToolbar* Bar = nullptr;
  TUBSubmenuItem* File = nullptr;
  TUBSubmenuItem* Edit = nullptr;
  // The "&Extras" menu, a submenu item and not a form.
  TUBSubmenuItem* Form2 = nullptr;
  TUBItem* Open = nullptr;
};

TEST_F(MenuBarTest, AltShowsTheAccessKeysAndF10SelectsTheFirstMenu) {
  EXPECT_FALSE(Bar->View()->State() & uvstShowAccels);
  InjectKey(VK_MENU, true);
  Application->ProcessMessages();
  EXPECT_TRUE(Bar->View()->State() & uvstShowAccels);
  TUBCustomItem* selected = nullptr;
  // Starts as true, the opposite of what is expected, so the check fails if the callback never
  // runs.
  bool opened = true;
  After(5, [&] {
    selected = Bar->View()->Selected() ? Bar->View()->Selected()->Item() : nullptr;
    opened = Bar->View()->OpenViewer() != nullptr;
    Key(VK_ESCAPE);
  });
  // Releasing Alt with no other key in between enters the bar's loop with File selected but
  // closed. This call to process messages returns only after the queued Escape.
  InjectKey(VK_MENU, false);  // Alt alone opens the bar as F10 does
  Application->ProcessMessages();
  EXPECT_EQ(selected, File);
  EXPECT_FALSE(opened);
  EXPECT_FALSE(Bar->View()->State() & uvstModal);
  EXPECT_FALSE(Bar->View()->State() & uvstShowAccels);

  // Cleared so that the F10 round cannot pass on the value left by the Alt round.
  selected = nullptr;
  After(5, [&] {
    selected = Bar->View()->Selected() ? Bar->View()->Selected()->Item() : nullptr;
    opened = Bar->View()->OpenViewer() != nullptr;
    Key(VK_ESCAPE);
  });
  InjectKey(VK_F10, true);
  InjectKey(VK_F10, false);
  Application->ProcessMessages();
  EXPECT_EQ(selected, File);
  EXPECT_FALSE(opened);
}

TEST_F(MenuBarTest, AltLetterOpensThatMenuWithItsFirstItem) {
  TUBCustomItem* first = nullptr;
  After(5, [&] {
    TUBView* popup = Bar->View()->OpenViewerView();
    // Both the popup and its selection may be null here; a null result then fails the comparison
    // with Open instead of crashing inside the callback.
    first = popup && popup->Selected() ? popup->Selected()->Item() : nullptr;
    Key(VK_RETURN);
  });
  int opens = 0;
  Open->OnClick = [&](TObject*) { ++opens; };
  // The letter goes down and up while Alt is held, which makes it an access key and keeps the
  // release of Alt from counting as Alt alone.
  InjectKey(VK_MENU, true);
  InjectKey('F', true);
  InjectKey('F', false);
  InjectKey(VK_MENU, false);
  Application->ProcessMessages();
  Pump();
  EXPECT_EQ(first, Open);
  EXPECT_EQ(opens, 1);
}

TEST_F(MenuBarTest, ArrowsMoveBetweenOpenMenus) {
  std::vector<String> opened;
  After(5, [&] {
    opened.push_back(Bar->View()->OpenViewer()->Item()->Caption());
    Key(VK_RIGHT);  // the next menu opens in place of this one
    // Each step is queued from within the one before, so the keys just sent are handled before the
    // next look at the bar.
    After(5, [&] {
      opened.push_back(Bar->View()->OpenViewer()->Item()->Caption());
      TUBView* popup = Bar->View()->OpenViewerView();
      opened.push_back(popup->Selected() ? popup->Selected()->Item()->Caption() : u"none");
      // From Edit the first Left returns to File and the second passes the start of the bar, which
      // is why Extras is expected last.
      Key(VK_LEFT);
      Key(VK_LEFT);  // wraps round to the last menu
      After(5, [&] {
        opened.push_back(Bar->View()->OpenViewer()->Item()->Caption());
        // One Escape for the open menu and one for the bar's selection behind it; without them
        // KeyboardOpen would not return.
        Key(VK_ESCAPE);
        Key(VK_ESCAPE);
      });
    });
  });
  // Blocks until the menus are closed, so the list is complete when it is compared. The lower-case
  // f finds "&File": the match ignores case.
  EXPECT_TRUE(Bar->KeyboardOpen(u'f', false));
  EXPECT_EQ(opened, (std::vector<String>{u"&File", u"&Edit", u"&Copy", u"&Extras"}));
}

TEST_F(MenuBarTest, AltLetterOfTwoMenusSelectsTheFirstAndWaits) {
  TUBCustomItem* selected = nullptr;
  bool opened = true;
  After(5, [&] {
    selected = Bar->View()->Selected() ? Bar->View()->Selected()->Item() : nullptr;
    opened = Bar->View()->OpenViewer() != nullptr;
    Key(VK_ESCAPE);
  });
  InjectKey(VK_MENU, true);
  // E fits both Edit and Extras, so neither may open; the bar selects Edit, the first of them, and
  // stays in its loop until the Escape.
  InjectKey('E', true);
  InjectKey('E', false);
  InjectKey(VK_MENU, false);
  Application->ProcessMessages();
  EXPECT_EQ(selected, Edit);
  EXPECT_FALSE(opened);
  // A plain toolbar does nothing for a shared key.
  TUBToolbar* plain = MakeBar(0);
  new TUBItem(plain->Items(), -1, u"&Alpha");
  new TUBItem(plain->Items(), -1, u"&Apple");
  plain->Arrange();
  // Here two items share the letter A, and the false result says that the bar did not take the
  // key.
  EXPECT_FALSE(plain->KeyboardOpen(u'a', true));
}

TEST_F(MenuBarTest, ClickOnTheOpenMenuClosesIt) {
  After(5, [&] {
    // The menu is open; a second press on its button closes it.
    TRect b = Bar->View()->Find(File)->BoundsRect();
    TPoint c = Bar->ClientToScreen(TPoint{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2});
    // No move is needed first, as the pointer still rests on File from the click that opened the
    // menu.
    InjectMouseButton(0, true, POINT{c.X, c.Y});
    InjectMouseButton(0, false, POINT{c.X, c.Y});
  });
  TRect b = Bar->View()->Find(File)->BoundsRect();
  TPoint c = Bar->ClientToScreen(TPoint{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2});
  InjectMouseMove(POINT{c.X, c.Y});
  InjectMouseButton(0, true, POINT{c.X, c.Y});
  InjectMouseButton(0, false, POINT{c.X, c.Y});
  Application->ProcessMessages();
  // Both checks matter: the menu must be gone and the bar must have left its loop, not merely stay
  // selected.
  EXPECT_FALSE(Bar->View()->State() & uvstModal);
  EXPECT_EQ(Bar->View()->OpenViewer(), nullptr);
}

TEST_F(MenuBarTest, ClickOnAnEmptyPartOfTheBarEndsTheMenuAndReachesTheBar) {
  int barPresses = 0;
  Bar->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++barPresses; };
  bool wasOpen = false;
  After(5, [&] {
    wasOpen = Bar->View()->OpenViewer() != nullptr;
    // The bar is aligned to the top of the form and its three short menus stand at the left, so a
    // point 5 px from the right end hits no item.
    TPoint p = Bar->ClientToScreen(TPoint{Bar->Width() - 5, Bar->Height() / 2});
    InjectMouseMove(POINT{p.X, p.Y});
    InjectMouseButton(0, true, POINT{p.X, p.Y});
    InjectMouseButton(0, false, POINT{p.X, p.Y});
  });
  EXPECT_TRUE(Bar->KeyboardOpen(u'f', false));
  // The press that ended the menu may still be on its way to the bar when KeyboardOpen returns.
  Application->ProcessMessages();
  EXPECT_TRUE(wasOpen);
  EXPECT_FALSE(Bar->View()->State() & uvstModal);
  // Exactly one: the closing press is passed on to the bar, neither swallowed nor delivered twice.
  EXPECT_EQ(barPresses, 1);
}

TEST_F(MenuBarTest, SpaceOpensTheWindowMenu) {
  int sysCommands = 0;
  WPARAM command = 0;
  LPARAM key = 0;
  auto saved = Form->WindowProc;
  // Watches the form's messages and hands every one on to the saved procedure, so the window menu
  // really opens. It counts only system commands whose LParam is a space.
  Form->WindowProc = [&](TMessage& m) {
    if (m.Msg == WM_SYSCOMMAND && m.LParam == u' ') {
      ++sysCommands;
      command = m.WParam;
      key = m.LParam;
    }
    saved(m);
  };
  After(5, [&] {
    InjectText(u" ");
    Key(VK_ESCAPE);  // for the window menu that opens
  });
  EXPECT_TRUE(Bar->KeyboardOpen(0, false));
  EXPECT_EQ(sysCommands, 1);
  // The system uses the low four bits of a WM_SYSCOMMAND's WParam for itself, so they are masked
  // off before the comparison.
  EXPECT_EQ(command & 0xFFF0, SC_KEYMENU);
  EXPECT_EQ(key, u' ');
  // The watcher refers to locals of this test and must be gone before they are, because the form
  // may still receive messages later.
  Form->WindowProc = saved;
}

TEST_F(MenuBarTest, MenuNearTheBottomOpensAboveItsItem) {
  Form->SetBounds(100, 960, 600, 200);
  // With "Open" the menu now has seven entries, while the form's top at 960 leaves little screen
  // below the bar.
  for (int i = 0; i < 6; ++i) new TUBItem(File, -1, u"More");  // too tall to fit below
  Bar->Arrange();
  Pump();
  TRect popup, item;
  // The popup's window exists only while the menu is open, so both rectangles are taken here, in
  // screen coordinates.
  After(5, [&] {
    RECT r;
    GetWindowRect(Bar->View()->OpenViewerWindow()->Handle(), &r);
    popup = ToTRect(r);
    TRect b = Bar->View()->Find(File)->BoundsRect();
    TPoint tl = Bar->ClientToScreen(TPoint{b.Left, b.Top});
    item = TRect{tl.X, tl.Y, tl.X + b.Width(), tl.Y + b.Height()};
    Key(VK_ESCAPE);
    Key(VK_ESCAPE);
  });
  Bar->KeyboardOpen(u'f', false);
  // The popup sits flush on its item, with no gap or overlap, and keeps the left edges in line.
  EXPECT_EQ(popup.Bottom, item.Top);
  EXPECT_EQ(popup.Left, item.Left);
}

// Two 16 x 16 images of one opaque colour each.
std::unique_ptr<TUniImageList> SolidImages(std::initializer_list<uint32_t> argb) {
  auto list = std::make_unique<TUniImageList>(16, 16, ILC_COLOR32);
  for (uint32_t c : argb) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 16;
    // A negative height makes the bitmap top-down; with a single colour the row order does not
    // show.
    bi.bmiHeader.biHeight = -16;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // 16 x 16 gives 256 pixels. Each value is alpha, red, green, blue from the top byte down, so
    // 0xFFFF0000 is opaque red.
    std::fill_n(static_cast<uint32_t*>(bits), 256, c);
    list->AddBitmap(bm);
    DeleteObject(bm);
  }
  return list;
}

TEST_F(MenuBarTest, DarkBackgroundDrawsTheDarkImage) {
  auto images = SolidImages({0xFFFF0000u, 0xFF0000FFu});  // red, blue
  Bar->SetImages(images.get());
  auto* item = new TUBItem(Bar->Items(), -1, u"");
  item->SetImageIndex(0);
  item->SetImageIndexDk(1);
  Bar->Arrange();
  // Repaints and pumps before reading, so the pixel shows the present settings. The item has no
  // caption, which leaves the image at its centre.
  auto centre = [&] {
    Form->Repaint();
    Pump();
    TRect b = Bar->View()->Find(item)->BoundsRect();
    return ReadWindowPixel(Bar->Handle(), (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);
  };
  uint32_t light = centre();
  EXPECT_GT((light >> 16) & 0xFF, 150u) << std::hex << light;  // red on the light bar
  EXPECT_LT(light & 0xFF, 60u);
  // The bar's own colour is to decide here, so the theme's background is turned off before black
  // is set.
  Bar->SetUseThemeBackground(false);
  Bar->SetColor(clBlack);  // white text
  uint32_t dark = centre();
  EXPECT_GT(dark & 0xFF, 150u) << std::hex << dark;  // the dark image: blue
  EXPECT_LT((dark >> 16) & 0xFF, 60u);
  // The list is destroyed at the end of this test while the bar lives on with the form, so the bar
  // has to let go of it first.
  Bar->SetImages(nullptr);
}

TEST_F(ToolbarTest, ShortcutsOfAnInactiveFormWait) {
  TForm* second = new TForm(Application);
  second->SetBounds(700, 100, 300, 200);
  auto* bar = new TUBToolbar(second);
  bar->SetParent(second);
  bar->SetProcessShortCuts(true);
  auto* item = new TUBItem(bar->Items(), -1, u"Refresh");
  item->SetAccelerator(MakeKeyAccelerator(0, VK_F5));
  int fired = 0;
  item->OnClick = [&](TObject*) { ++fired; };
  second->Show();
  // Activates the other form explicitly, since showing the second one may have made it active.
  SetActiveWindow(Form->Handle());
  Application->ProcessMessages();
  Key(VK_F5);
  Application->ProcessMessages();
  EXPECT_EQ(fired, 0);
  SetActiveWindow(second->Handle());
  Application->ProcessMessages();
  Key(VK_F5);
  Application->ProcessMessages();
  EXPECT_EQ(fired, 1);
  // This form belongs to the application and not to the fixture, and its item's handler refers to
  // a local counter, so it goes before the test ends.
  delete second;
}

TEST_F(ToolbarTest, SwitchingApplicationsRepaintsRegisteredBars) {
  TUBToolbar* bar = MakeBar(2);
  // Enters the bar in the list of bars that take part in application-wide key handling, the ones
  // this test is about.
  bar->SetProcessShortCuts(true);
  bar->Arrange();
  Form->Repaint();
  Pump();
  RECT r;
  // Proves that nothing is waiting to be painted, so the update region found afterwards can only
  // stem from the message.
  EXPECT_FALSE(GetUpdateRect(bar->Handle(), &r, FALSE));
  SendMessageW(Application->Handle(), WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_TRUE(GetUpdateRect(bar->Handle(), &r, FALSE));
}

// In a text field the keys that edit text are the field's, whatever a bar
// holds: Ctrl+A selects the field's text and Del deletes in it. The other
// shortcuts (F5) act from there too, and outside a field Ctrl+A is the bar's.
TEST_F(ToolbarTest, KeysThatEditTextAreATextFieldsNotShortcuts) {
  auto* bar = new TUBToolbar(Form);
  bar->SetParent(Form);
  bar->SetProcessShortCuts(true);
  std::vector<String> fired;
  auto add = [&](const char16_t* caption, TAccelerator accel) {
    auto* item = new TUBItem(bar->Items(), -1, caption);
    item->SetAccelerator(accel);
    // Keeps only the caption's pointer, which is fine for the literals passed below as they last
    // for the whole program.
    item->OnClick = [&fired, caption](TObject*) { fired.push_back(caption); };
  };
  add(u"Select All", MakeKeyAccelerator(modCtrl, 'A'));
  add(u"Delete", MakeKeyAccelerator(0, VK_DELETE));
  add(u"Refresh", MakeKeyAccelerator(0, VK_F5));
  // Through the application's loop, where shortcuts are looked up.
  auto Press = [](int vk, TShiftState mods = 0) {
    if (mods & ssCtrl) InjectKey(VK_CONTROL, true);
    Key(vk);
    // Ctrl is released again, or the next key pressed would count as a Ctrl combination.
    if (mods & ssCtrl) InjectKey(VK_CONTROL, false);
    Application->ProcessMessages();
  };
  auto Type = [](const String& text) {
    InjectText(text);
    Application->ProcessMessages();
  };
  auto* edit = new TEdit(Form);
  edit->SetParent(Form);
  edit->SetBounds(10, 40, 200, 24);
  auto* button = new TButton(Form);
  button->SetParent(Form);
  button->SetBounds(10, 80, 80, 24);
  Form->Show();
  SetActiveWindow(Form->Handle());
  edit->SetFocus();
  Application->ProcessMessages();
  // Ctrl+A selects "abc", "xyz" replaces it, Home goes to the start and Del removes the x, leaving
  // "yz". Had the bar taken Ctrl+A, the letters would have been added to "abc" and the log would
  // not be empty.
  Type(u"abc");
  Press('A', ssCtrl);
  Type(u"xyz");
  Press(VK_HOME);
  Press(VK_DELETE);
  EXPECT_EQ(edit->Text(), u"yz");
  EXPECT_TRUE(fired.empty());
  Press(VK_F5);
  EXPECT_EQ(fired, std::vector<String>{u"Refresh"});
  // The same Ctrl+A with the focus on a button now reaches the bar, so it is the focused control
  // that decides, not the key alone.
  button->SetFocus();
  Application->ProcessMessages();
  Press('A', ssCtrl);
  EXPECT_EQ(fired, (std::vector<String>{u"Refresh", u"Select All"}));
}

// A toolbar's drop-down closed with Escape ends the bar's menu loop: the
// focus is back where it was and the next shortcut acts at once.
TEST_F(ToolbarTest, EscapeOnADropDownGivesTheKeysBack) {
  TUBToolbar* bar = MakeBar(1);
  bar->SetProcessShortCuts(true);
  auto* refresh = bar->Items()->Items(0);
  refresh->SetAccelerator(MakeKeyAccelerator(0, VK_F5));
  auto* more = new TUBSubmenuItem(bar->Items(), -1, u"More");
  more->SetOptions(uboDropdownArrow);
  new TUBItem(more, -1, u"Inner");
  auto* edit = new TEdit(Form);
  edit->SetParent(Form);
  edit->SetBounds(10, 40, 200, 24);
  bar->Arrange();
  SetActiveWindow(Form->Handle());
  edit->SetFocus();
  Pump();
  // Stops here if the field never had the focus, because the later check that it came back would
  // then mean nothing.
  ASSERT_EQ(GetFocus(), edit->Handle());
  bool opened = false, modalAfter = false;
  After(5, [&] {
    opened = bar->View()->OpenViewer() != nullptr;
    Key(VK_ESCAPE);
    // Looks again only after the Escape has had time to work. If the bar is still in its loop, the
    // flag is noted and a second Escape lets the test fail instead of hang.
    After(50, [&] {
      modalAfter = bar->View()->State() & uvstModal;
      if (modalAfter) Key(VK_ESCAPE);  // ends the loop the test would wait in
    });
  });
  TRect b = bar->View()->Find(more)->BoundsRect();
  TPoint c = bar->ClientToScreen(TPoint{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2});
  InjectMouseMove(POINT{c.X, c.Y});
  InjectMouseButton(0, true, POINT{c.X, c.Y});
  InjectMouseButton(0, false, POINT{c.X, c.Y});
  Application->ProcessMessages();
  Pump();
  EXPECT_TRUE(opened);
  EXPECT_FALSE(modalAfter);
  EXPECT_EQ(GetFocus(), edit->Handle());
  // F5 is sent without another click or change of focus, and button 0 must run from this first
  // press.
  Key(VK_F5);
  Application->ProcessMessages();
  EXPECT_EQ(Clicks, (std::vector<int>{0}));
}

}  // namespace
}  // namespace uni
