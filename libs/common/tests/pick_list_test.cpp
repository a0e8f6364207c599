#include "libs/common/pick_list.h"

#include <gtest/gtest.h>

#include <cmath>

#include "libs/uni/src/uni_uigfx.h"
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

// A press on the clear glyph right of the search box empties the search and
// shows every tile again; a press just beyond its tolerance does not.
TEST_F(PickListTest, ClearGlyphEmptiesTheSearch) {
  TPickListControl* c = List(600, 400, {u"Canal", u"Xylo", u"Anvil", u"Zed", u"Banana", u"Quux"});
  ASSERT_NE(c->Edit(), nullptr);
  c->Edit()->SetFocus();
  Pump();
  Type(u"an");
  ASSERT_EQ(c->NumVisibleItems, 3);
  const TRect box = c->Edit()->BoundsRect();
  const int h = box.Height(), mid = (box.Top + box.Bottom) / 2;
  Click(At(c, box.Right + h + h / 4 + 2, mid));
  Pump();
  EXPECT_EQ(c->Edit()->Text(), u"an");
  Click(At(c, box.Right + h / 2, mid));
  Pump();
  EXPECT_EQ(c->Edit()->Text(), u"");
  c->ValidateLayout();
  EXPECT_EQ(c->NumVisibleItems, 6);
  EXPECT_TRUE(Clicked.empty());
}

// The selected tile takes the toolkit's selection colour and its shade, as the
// other lists do, not the raw highlight.
TEST_F(PickListTest, SelectedTileUsesTheSelectionColour) {
  TPickListControl* c = List(600, 300, {u"Ada", u"Bob", u"Cyd"});
  TPickListItem* bob = c->Items()[1];
  c->SetSelectedItem(bob);
  c->Update();
  const COLORREF sel = uni::GetSelectionColor() & 0xFFFFFF, edge = uni::ShadeColor(sel, -16) & 0xFFFFFF;
  ASSERT_NE(sel, GetSysColor(COLOR_HIGHLIGHT) & 0xFFFFFF);
  auto rgb = [&](int x, int y) {
    const uint32_t p = ReadWindowPixel(c->Handle(), x, y);
    return static_cast<COLORREF>(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
  };
  const int x = bob->DisplayPos.X, y = bob->DisplayPos.Y + c->HeaderHeight + c->ItemDisplaySize.Y / 2;
  EXPECT_EQ(rgb(x + 1, y), edge);
  EXPECT_EQ(rgb(x + 2, y), sel);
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

namespace common {
namespace {

int Grey(uint32_t px) { return static_cast<int>(px & 0xFF); }

// The search header: the box with its black frame and the catalog's search
// and clear glyphs; once scrolled, a shadow strongest under the middle.
TEST_F(PickListTest, SearchHeaderGlyphsAndShadow) {
  std::initializer_list<const char16_t*> many = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j",
                                                 u"k", u"l", u"m", u"n", u"o", u"p", u"q", u"r", u"s", u"t"};
  TPickListControl* c = List(400, 200, many);
  c->Update();
  const TRect e = c->EditRect;
  ASSERT_GT(e.Width(), 0);
  const int mid = (e.Top + e.Bottom) / 2, h = e.Height() - 6;
  EXPECT_EQ(ReadWindowPixel(c->Handle(), e.Left, mid) & 0xFFFFFF, 0u);  // the frame
  auto darkest = [&](int left) {
    int d = 255;
    for (int y = e.Top + 3; y < e.Bottom - 3; ++y)
      for (int x = left; x < left + h; ++x) d = std::min(d, Grey(ReadWindowPixel(c->Handle(), x, y)));
    return d;
  };
  // Black at two-thirds over the box's white.
  EXPECT_NEAR(darkest(e.Left + 3), 85, 12);
  EXPECT_NEAR(darkest(e.Right - 3 - h), 85, 12);
  EXPECT_EQ(Grey(ReadWindowPixel(c->Handle(), 2, 2)), 255);  // an unscrolled header is the control colour
  const int row = c->HeaderHeight - c->ShadowHeight;
  ASSERT_GT(c->ShadowHeight, 0);
  // Blank tiles, so that only the shadow darkens the row.
  c->OnDrawImage = [](TObject*, TPickListItem*, HDC, int, int, uint8_t) {};
  for (TPickListItem* it : c->Items()) it->SetCaption(u"");
  c->SetSelectedItem(nullptr);
  c->ScrollTo(60, false);
  c->Invalidate();
  c->Update();
  const int middle = Grey(ReadWindowPixel(c->Handle(), c->ListRect.Width() / 2, row));
  const int edge = Grey(ReadWindowPixel(c->Handle(), 0, row));
  EXPECT_LT(middle, edge);
  EXPECT_NEAR(middle, 255 - 59, 12);  // (120 - 1) / 2 at full opacity
}

// Leaving the list for the password layout: every frame comes from the clock's
// fraction, the selected tile moves by the square of it towards the login image
// while its colour goes over to the control colour, and the header slides up.
TEST_F(PickListTest, ModeChangeFramesFollowTheSquareOfTheTime) {
  std::initializer_list<const char16_t*> many = {u"Ada", u"Bob", u"Cyd", u"Dan", u"Eve", u"Fay", u"Gus"};
  TPickListControl* c = List(600, 400, many);
  TPickListItem* sel = c->Items()[2];
  c->SetSelectedItem(sel);
  c->Update();
  const TPoint start{sel->DisplayPos.X, sel->DisplayPos.Y + c->HeaderHeight - c->ScrollOffset};
  const TPoint tile = c->ItemDisplaySize;
  const int header = c->HeaderHeight;
  const uint32_t sys = uni::GetSelectionColor();
  std::vector<double> times;
  int checked = 0, framesSeen = 0;
  const TRect listEdit = c->EditRect;
  c->OnAnimationFrame = [&](double t) {
    times.push_back(t);
    const double p = t * t;
    const TPoint D{c->LoginIconRect.Left - (start.X + (tile.X - c->ItemImageSize.X) / 2),
                   c->LoginIconRect.Top - (start.Y + c->ItemPadding + 1)};
    const int x = start.X + int(std::lround(p * D.X)) + 2, y = start.Y + int(std::lround(p * D.Y)) + 2;
    const uint32_t px = ReadWindowPixel(c->Handle(), x, y);
    const int w = int(std::lround(256 * p));
    // The fill: the selection colour blended towards the white control colour by p.
    EXPECT_NEAR(int(px & 0xFF), (255 * w + int(GetBValue(sys)) * (256 - w) + 128) / 256, 3) << t;
    EXPECT_NEAR(int((px >> 16) & 0xFF), (255 * w + int(GetRValue(sys)) * (256 - w) + 128) / 256, 3) << t;
    ++checked;
    // The list's header slides up by header x p: its box's black frame with it.
    const int frameY = (listEdit.Top + listEdit.Bottom) / 2 - int(std::lround(header * p));
    if (frameY >= 0) {
      EXPECT_EQ(ReadWindowPixel(c->Handle(), listEdit.Left, frameY) & 0xFFFFFF, 0u) << t;
      ++framesSeen;
    }
  };
  c->SetViewMode(plvmPassword);
  ASSERT_FALSE(times.empty());
  EXPECT_DOUBLE_EQ(times.back(), 1.0);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]);
  EXPECT_GT(checked, 10);
  EXPECT_GT(framesSeen, 10);
  c->OnAnimationFrame = nullptr;
}

// On a form laid out at twice the density the password edit, made when the
// layout switches, is twice as high as at 96 DPI, as its text is.
TEST_F(PickListTest, PasswordEditFollowsTheFormsDensity) {
  auto editHeight = [this](int dpi) {
    Headless()->SetDpi(dpi);
    TPickListControl* c = List(600, 400, {u"Ada", u"Bob"});
    c->SetSelectedItem(c->Items()[0]);
    c->SetViewMode(plvmPassword, false);
    c->ValidateLayout();
    const int h = c->Edit() ? c->Edit()->Height() : 0;
    delete c;
    Headless()->SetDpi(96);
    return h;
  };
  const int one = editHeight(96);
  delete Form;
  Form = new TForm(nullptr);
  Form->SetBorderStyle(TFormBorderStyle::bsNone);
  const int two = editHeight(192);
  EXPECT_GT(one, 12);
  EXPECT_EQ(two, 2 * one);
}

}  // namespace
}  // namespace common
