/*
 * Lays out popup menus and checks the sizes, visibility, order and hint texts of the viewers that
 * stand for the items. A test builds items under a root, hands the root to TLaidOut and calls
 * Layout, which returns the size of the view. Viewers are then found by item or by index. The
 * viewer list follows later changes of the tree without another Layout.
 */
#include <gtest/gtest.h>

#include "libs/uni/src/tests/uni_bar_test_util.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_barviewers.h"

namespace uni {
namespace {

using namespace bartest;

// A popup window laid out without being shown.
struct TLaidOut {
  // The window works on the caller's tree. The tests declare the root first, so the window is
  // destroyed while the items still exist.
  explicit TLaidOut(TUBCustomItem* root) : Window(nullptr, nullptr, root) {}
  TUBView* View() { return Window.View(); }
  TPoint Layout() { return View()->UpdatePositions(); }
  // Viewers come in view order, so the tests can compare positions in this list with the order on
  // the menu.
  std::vector<TUBItemViewer*> Shown() {
    std::vector<TUBItemViewer*> r;
    for (int i = 0; i < View()->ViewerCount(); ++i)
      if (View()->Viewers(i)->Show()) r.push_back(View()->Viewers(i));
    return r;
  }
  TUBPopupWindow Window;
};

TEST(BarLayoutTest, EmptyViewHasTheMinimalSize) {
  TUBRootItem root;
  TLaidOut v(&root);
  EXPECT_EQ(v.Layout(), (TPoint{23, 22}));
  // The minimum changes just the width, from 23 to 60; the height stays 22.
  v.View()->SetMinPopupWidth(60);
  v.View()->InvalidatePositions();
  EXPECT_EQ(v.Layout(), (TPoint{60, 22}));
}

TEST(BarLayoutTest, PopupRowsShareTheWidestWidth) {
  TUBRootItem root;
  auto* shortItem = new TUBItem(&root, -1, u"A");
  auto* longItem = new TUBItem(&root, -1, u"A much longer caption");
  TLaidOut v(&root);
  TPoint size = v.Layout();
  TUBItemViewer* a = v.View()->Find(shortItem);
  TUBItemViewer* b = v.View()->Find(longItem);
  EXPECT_EQ(a->BoundsRect().Width(), size.X);
  EXPECT_EQ(b->BoundsRect().Width(), size.X);
  // The rows touch: the second starts exactly where the first ends.
  EXPECT_EQ(b->BoundsRect().Top, a->BoundsRect().Bottom);
  EXPECT_GT(v.View()->PopupGutterWidth(), 16);
  // Widest caption + gutter; a minimum width wins when larger.
  v.View()->SetMinPopupWidth(size.X + 50);
  v.View()->InvalidatePositions();
  EXPECT_EQ(v.Layout().X, size.X + 50);
}

TEST(BarLayoutTest, SeparatorsCollapse) {
  TUBRootItem root;
  // The items are separator, A, three separators, B, separator, hidden. What shows is A, one
  // separator and B: the leading one has nothing before it, and the trailing one has no visible
  // item after it.
  new TUBSeparatorItem(&root);
  auto* a = new TUBItem(&root, -1, u"A");
  new TUBSeparatorItem(&root);
  auto* mid = new TUBSeparatorItem(&root);
  new TUBSeparatorItem(&root);
  auto* b = new TUBItem(&root, -1, u"B");
  new TUBSeparatorItem(&root);
  auto* hidden = new TUBItem(&root, -1, u"hidden");
  hidden->SetVisible(false);
  TLaidOut v(&root);
  v.Layout();
  auto shown = v.Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0]->Item(), a);
  EXPECT_TRUE(shown[1]->Item()->GetItemStyle() & ubisSeparator);
  EXPECT_NE(shown[1]->Item(), mid);  // the first of the run shows
  EXPECT_EQ(shown[2]->Item(), b);
}

TEST(BarLayoutTest, LabelFontSizeAndLines) {
  // In a popup a label is measured as an item is: the same margins, image
  // box and gutter around its text, whose lines all count.
  TUBRootItem root;
  auto* item = new TUBItem(&root, -1, u"Label");
  auto* plain = new TUBLabelItem(&root, -1, u"Label");
  auto* big = new TUBLabelItem(&root, -1, u"Label");
  // The size is a percentage: 200 must make the text about twice as high, which is checked below
  // within a third of the normal line height.
  big->SetFontSize(200);
  auto* twoLines = new TUBLabelItem(&root, -1, u"Line one\nLine two");
  TLaidOut v(&root);
  v.Layout();
  HDC dc = GetDC(nullptr);
  // The metrics read below must belong to the font the items are measured with, so the view's font
  // is selected before measuring and put back after the last metric is read.
  HGDIOBJ old = SelectObject(dc, v.View()->GetFont());
  TBarPainter p;
  TUBItemMeasurement mi, m1, m2, m3;
  v.View()->Find(item)->MeasureItem(dc, p, mi);
  v.View()->Find(plain)->MeasureItem(dc, p, m1);
  v.View()->Find(big)->MeasureItem(dc, p, m2);
  v.View()->Find(twoLines)->MeasureItem(dc, p, m3);
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  // The image box is the check mark's height rounded up to an even number, but at least 16, plus
  // its margins. A height of 15 gives 16, and 17 gives 18.
  const int textV = p.GetIntegerMetric(dc, imPopupItemTextMarginVert),
            itemV = p.GetIntegerMetric(dc, imPopupItemMarginVert),
            boxH = 2 * p.GetIntegerMetric(dc, imPopupItemImageMarginVert) +
                   std::max((GetSystemMetrics(SM_CYMENUCHECK) + 1) / 2 * 2, 16);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(m1.Width, mi.Width);
  EXPECT_EQ(m1.Height, mi.Height);
  EXPECT_EQ(m1.PopupGutterWidth, mi.PopupGutterWidth);
  ASSERT_GT(m1.PopupGutterWidth, 0);
  // The external leading and the extra pixel count once for the whole text, not for each line: two
  // lines of 13 with no leading make 27.
  auto textHeight = [&](int lines) { return lines * tm.tmHeight + tm.tmExternalLeading + 1; };
  // The larger of the image box and the text with its margins decides the height, and the outer
  // margins are added after that.
  EXPECT_EQ(m3.Height, std::max(boxH, 2 * textV + textHeight(2)) + 2 * itemV);
  // Font metrics do not scale exactly.
  EXPECT_NEAR(m2.Height - 2 * itemV - 2 * textV - tm.tmExternalLeading - 1, 2 * tm.tmHeight, tm.tmHeight / 3);
  EXPECT_FALSE(plain->GetItemStyle() & ubisSelectable);
  EXPECT_TRUE(plain->EffectiveOptions() & uboNoAutoHint);
}

TEST(BarLayoutTest, ViewersOfEmbeddedGroupsAreInline) {
  TUBRootItem root;
  auto* first = new TUBItem(&root, -1, u"first");
  auto* group = new TUBGroupItem(&root, -1);
  auto* g1 = new TUBItem(group, -1, u"g1");
  auto* last = new TUBItem(&root, -1, u"last");
  TLaidOut v(&root);
  v.Layout();
  // The four viewers are first, the group itself, g1 and last; g1 sits directly behind its group
  // and one level deeper.
  ASSERT_EQ(v.View()->ViewerCount(), 4);
  EXPECT_EQ(v.View()->Viewers(2)->Item(), g1);
  EXPECT_EQ(v.View()->Viewers(2)->GroupLevel(), 1);
  // An item added to the group lands among the group's viewers.
  auto* g2 = new TUBItem(group, -1, u"g2");
  ASSERT_EQ(v.View()->ViewerCount(), 5);
  EXPECT_EQ(v.View()->Viewers(3)->Item(), g2);
  EXPECT_EQ(v.View()->Viewers(4)->Item(), last);
  auto shown = v.Shown();
  ASSERT_EQ(shown.size(), 4u);  // the group item itself never shows
  EXPECT_EQ(shown[0]->Item(), first);
  // Deleting the group takes its inline viewers with it.
  delete group;
  // The group's own viewer goes together with those of g1 and g2, which leaves first and last.
  EXPECT_EQ(v.View()->ViewerCount(), 2);
}

TEST(BarLayoutTest, HintTexts) {
  TUBRootItem root;
  auto* withHint = new TUBItem(&root, -1, u"&Open...");
  withHint->SetHint(u"Open a file|Opens a file from the disk");
  auto* sub = new TUBSubmenuItem(&root, -1, u"Sub");
  TLaidOut v(&root);
  v.Layout();
  // The hint is the part before the bar; the longer text after it is not used here.
  EXPECT_EQ(v.View()->Find(withHint)->GetHintText(), u"Open a file");
  EXPECT_EQ(v.View()->Find(sub)->GetHintText(), u"");  // caption shown: no automatic hint
  // A shortcut is named in the hint, and gives an item whose caption shows one.
  auto* save = new TUBItem(&root, -1, u"&Save...");
  save->SetAccelerator(MakeKeyAccelerator(0, VK_F5));
  withHint->SetAccelerator(MakeKeyAccelerator(0, VK_F6));
  auto* subWithKey = new TUBSubmenuItem(&root, -1, u"More");
  subWithKey->SetAccelerator(MakeKeyAccelerator(0, VK_F7));
  v.Layout();
  // With no hint set, the caption stands in for it, without the ampersand and the dots, followed
  // by the shortcut.
  EXPECT_EQ(v.View()->Find(save)->GetHintText(), u"Save (F5)");
  EXPECT_EQ(v.View()->Find(withHint)->GetHintText(), u"Open a file (F6)");
  EXPECT_EQ(v.View()->Find(subWithKey)->GetHintText(), u"");
  // Without shortcuts in hints, save has nothing to add to its visible caption and gives no hint,
  // while the explicit hint remains. The setting belongs to the global Application, so it is put
  // back at the end.
  Application->HintShortCuts = false;
  EXPECT_EQ(v.View()->Find(save)->GetHintText(), u"");
  EXPECT_EQ(v.View()->Find(withHint)->GetHintText(), u"Open a file");
  Application->HintShortCuts = true;
}

}  // namespace
}  // namespace uni
