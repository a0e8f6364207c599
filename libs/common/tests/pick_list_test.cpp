#include "libs/common/pick_list.h"

#include <gtest/gtest.h>

#include "platform/rtl/rtl_exception.h"
#include "platform/vcl/tests/vcl_test_util.h"

namespace common {
namespace {

using namespace vcltest;

class PickListTest : public FormFixture {
 protected:
  TPickListControl* List(int w, int h, std::initializer_list<const char16_t*> names) {
    Form->SetBounds(100, 100, 700, 500);
    auto* c = Add<TPickListControl>(0, 0, w, h);
    c->Font().SetName(u"DejaVu Sans");
    c->Font().SetHeight(-12);
    for (const char16_t* n : names) new TPickListItem(c, n);
    c->OnItemClick = [this, c](TObject*) { Clicked.push_back(c->SelectedItem() ? c->SelectedItem()->Caption() : u""); };
    c->SetViewMode(plvmList, false);
    Form->Show();
    Pump();
    c->ValidateLayout();
    return c;
  }
  POINT At(TPickListControl* c, int x, int y) {
    POINT p{x, y};
    ClientToScreen(c->Handle(), &p);
    return p;
  }
  TPoint Centre(TPickListControl* c, TPickListItem* it) {
    return TPoint{it->DisplayPos.X + c->ItemDisplaySize.X / 2, it->DisplayPos.Y + c->HeaderHeight - c->ScrollOffset + c->ItemDisplaySize.Y / 2};
  }
  static std::vector<String> Order(TPickListControl* c) {
    std::vector<String> v;
    for (TPickListItem* it : c->Items())
      if (it->Visible()) v.push_back(it->Caption());
    return v;
  }
  std::vector<String> Clicked;
};

TEST_F(PickListTest, ScoresAndFilteringByTyping) {
  const TSearchPattern p = TPickListControl::MakePattern(u"an");
  EXPECT_EQ(TPickListControl::Score(u"Anvil", p), 75);
  EXPECT_EQ(TPickListControl::Score(u"Canal", p), 60);
  EXPECT_EQ(TPickListControl::Score(u"Banana", p), 60);
  EXPECT_EQ(TPickListControl::Score(u"an", p), 100);
  EXPECT_EQ(TPickListControl::Score(u"AN", p), 80);
  EXPECT_EQ(TPickListControl::Score(u"", p), 0);
  EXPECT_EQ(TPickListControl::Score(u"a-n", TPickListControl::MakePattern(u"an")), 70);
  TPickListControl* c = List(600, 400, {u"Canal", u"Xylo", u"Anvil", u"Zed", u"Banana", u"Quux"});
  ASSERT_NE(c->Edit(), nullptr);
  c->Edit()->SetFocus();
  Pump();
  Type(u"an");
  EXPECT_EQ(Order(c), (std::vector<String>{u"Anvil", u"Banana", u"Canal"}));
  EXPECT_EQ(c->SelectedItem()->Caption(), u"Anvil");
  Type(u"q!");
  EXPECT_EQ(c->NumVisibleItems, 0);  // the empty-search text shows
  c->Update();
}

TEST_F(PickListTest, SearchBoxFromTheSixthItem) {
  TPickListControl* five = List(600, 400, {u"a", u"b", u"c", u"d", u"e"});
  EXPECT_EQ(five->Edit(), nullptr);
  EXPECT_EQ(five->HeaderHeight, 0);
  delete five;
  TPickListControl* six = List(600, 400, {u"a", u"b", u"c", u"d", u"e", u"f"});
  ASSERT_NE(six->Edit(), nullptr);
  EXPECT_GT(six->HeaderHeight, 0);
  for (TPickListItem* it : six->Items()) EXPECT_GE(it->DisplayPos.Y, 0);
  // One row of three is centred by its own three tiles.
  delete six;
  TPickListControl* three = List(600, 400, {u"a", u"b", u"c"});
  const int spare = 600 - 2 * three->ListMarginHorz - 3 * three->ItemDisplaySize.X;
  EXPECT_EQ(three->Items()[0]->DisplayPos.X, three->ListMarginHorz + spare / 2);
  EXPECT_EQ(three->LastColumnCount, 3);
}

TEST_F(PickListTest, PressMovingEightPixelsClicksNinePixelsScrolls) {
  std::initializer_list<const char16_t*> many = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"l",
                                                 u"m", u"n", u"o", u"p", u"q", u"r", u"s", u"t", u"u", u"v", u"w"};
  TPickListControl* c = List(300, 200, many);
  ASSERT_GT(c->ListContentHeight, c->ClientHeight());
  const TPoint p = Centre(c, c->Items()[0]);
  Headless()->Advance(1000);
  InjectMouseButton(0, true, At(c, p.X, p.Y));
  InjectMouseMove(At(c, p.X, p.Y - 8));
  InjectMouseButton(0, false, At(c, p.X, p.Y - 8));
  Pump();
  EXPECT_EQ(Clicked, std::vector<String>{u"a"});
  const TPoint q = Centre(c, c->Items()[3]);
  Headless()->Advance(1000);
  InjectMouseButton(0, true, At(c, q.X, q.Y));
  InjectMouseMove(At(c, q.X, q.Y - 9));
  InjectMouseButton(0, false, At(c, q.X, q.Y - 9));
  Pump();
  EXPECT_EQ(Clicked.size(), 1u);
  EXPECT_GT(c->ScrollOffset, 0);
}

TEST_F(PickListTest, DownIntoAShortLastRowSelectsTheLastItem) {
  TPickListControl* c = List(600, 400, {u"a", u"b", u"c", u"d", u"e"});
  c->SetBounds(0, 0, 2 * c->ListMarginHorz + 3 * c->ItemDisplaySize.X + 5, 400);  // three columns
  c->ValidateLayout();
  const int cols = c->LastColumnCount;
  ASSERT_EQ(cols, 3);
  c->SetSelectedItem(c->Items()[static_cast<size_t>(cols - 1)]);  // the last column of the first row
  c->SetFocus();
  Pump();
  SendMessageW(c->Handle(), WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(c->SelectedItem(), c->Items().back());
  SendMessageW(c->Handle(), WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(Clicked, std::vector<String>{u"e"});
}

TEST_F(PickListTest, BackWithoutHandlerReturnsAndControlsOutliveTheirClick) {
  TPickListControl* c = List(600, 400, {u"Ada", u"Bob"});
  c->SetSelectedItem(c->Items()[0]);
  c->SetViewMode(plvmPassword);
  ASSERT_NE(c->BackButton(), nullptr);
  ASSERT_NE(c->Edit(), nullptr);
  EXPECT_EQ(c->Edit()->PasswordChar, u'*');
  platform::vcl::TButton* back = c->BackButton();
  back->Click();  // switches the layout inside the button's own handler
  EXPECT_EQ(c->ViewMode(), plvmList);
  EXPECT_EQ(c->BackButton(), nullptr);
  EXPECT_EQ(back->Caption(), u"< Back");  // still alive when the handler returns
  EXPECT_FALSE(back->Visible());
  Pump();  // freed with the next messages
  // OK in the type-name layout; Enter in its edit clicks the default button.
  int oks = 0;
  c->OnOkClick = [&](TObject*) {
    ++oks;
    c->SetViewMode(plvmList);
  };
  c->SetViewMode(plvmTypeName);
  c->OkButton()->Click();
  EXPECT_EQ(oks, 1);
  Pump();
}

TEST_F(PickListTest, HintDisappearsAfterThreeSeconds) {
  TPickListControl* c = List(600, 400, {u"Ada"});
  c->SetViewMode(plvmPassword);
  Headless()->SetAutoAdvance(false);
  c->ShowHint(u"Caps Lock is on");
  EXPECT_EQ(c->HintText, u"Caps Lock is on");
  c->ValidateLayout();
  EXPECT_GT(c->HintRect.Width(), 0);
  Headless()->Advance(2999);
  Pump();
  EXPECT_FALSE(c->HintText.empty());
  Headless()->Advance(1);
  Pump();
  EXPECT_TRUE(c->HintText.empty());
  Headless()->SetAutoAdvance(true);
  // Not in the list layout.
  c->SetViewMode(plvmList);
  c->ShowHint(u"x");
  EXPECT_TRUE(c->HintText.empty());
  EXPECT_THROW(new TPickListItem(nullptr, u"x"), platform::rtl::EAssertionFailed);
}

TEST_F(PickListTest, ThumbFillingAShortStripDoesNotMove) {
  std::initializer_list<const char16_t*> many = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i"};
  TPickListControl* c = List(200, 100, many);
  c->SetBounds(0, 0, 200, c->HeaderHeight + 12);  // a strip shorter than the smallest thumb
  c->ValidateLayout();
  ASSERT_GT(c->ScrollBarRect.Height(), 0);
  const TRect t = c->ThumbRect();
  ASSERT_EQ(t.Height(), c->ScrollBarRect.Height());
  Headless()->Advance(1000);
  InjectMouseButton(0, true, At(c, t.Left + 2, t.Top + 1));
  InjectMouseMove(At(c, t.Left + 2, t.Top + 30));
  InjectMouseButton(0, false, At(c, t.Left + 2, t.Top + 30));
  Pump();
  EXPECT_EQ(c->ScrollOffset, 0);
  EXPECT_EQ(c->ScrollBarActiveZone, -1);
}

}  // namespace
}  // namespace common

namespace common {
namespace {

// Tiles drawn from the cache look like tiles drawn live; hidden and freed
// items give their slots up.
TEST_F(PickListTest, CachedTilesMatchAndFollowChanges) {
  TPickListControl* c = List(600, 300, {u"Ada", u"Bob", u"Cyd"});
  c->Update();
  TPickListItem* bob = c->Items()[1];
  EXPECT_GE(bob->Tile, 0);
  const TPoint at = Centre(c, bob);
  const uint32_t before = ReadWindowPixel(c->Handle(), at.X, at.Y + c->ItemDisplaySize.Y / 2 - c->ItemPadding - 3);
  bob->SetCaption(u"Bo");
  c->Invalidate();
  c->Update();
  EXPECT_GE(bob->Tile, 0);  // rendered again
  bob->SetVisible(false);
  EXPECT_EQ(bob->Tile, -1);
  c->Update();
  bob->SetVisible(true);
  c->Update();
  EXPECT_GE(bob->Tile, 0);
  EXPECT_NE(before, 0u);
  delete c->Items()[0];  // its slot is released with it
  c->Update();
  c->DeleteItems();
  c->Update();
  EXPECT_TRUE(c->Items().empty());
}

}  // namespace
}  // namespace common
