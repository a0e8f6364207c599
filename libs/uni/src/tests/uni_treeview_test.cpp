#include "libs/uni/src/uni_treeview.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/rtl_format.h"
#include "platform/vcl/tests/vcl_test_util.h"

namespace uni {
namespace {

using namespace vcltest;

// Makes its children when it first expands.
class TLazyNode : public TUniTreeNode {
 public:
  using TUniTreeNode::TUniTreeNode;
  int Made = 0;
  void Expanding() override {
    if (ItemCount() == 0)
      for (int i = 0; i < 2; ++i, ++Made) new TUniTreeNode(this, Caption() + u"." + platform::rtl::IntToStr(i));
  }
};

class TreeViewTest : public FormFixture {
 protected:
  TUniTreeView* Tree() {
    auto* t = Add<TUniTreeView>(0, 0, 300, 200);
    new TUniListColumn(t);
    ShowAndFocus(t);
    return t;
  }
  // The captions of the rows, in order.
  static std::vector<String> Rows(TUniTreeView* t) {
    std::vector<String> out;
    for (int i = 0; i < t->ItemCount(); ++i) {
      String s;
      t->GetItem(i)->GetText(nullptr, false, s);
      out.push_back(s);
    }
    return out;
  }
};

TEST_F(TreeViewTest, RowsFollowExpandAndCollapse) {
  TUniTreeView* t = Tree();
  auto* a = new TUniTreeNode(t->Root(), u"A");
  auto* b = new TUniTreeNode(t->Root(), u"B");
  auto* a1 = new TUniTreeNode(a, u"A1");
  new TUniTreeNode(a1, u"A1x");
  new TUniTreeNode(a, u"A2");
  EXPECT_EQ(Rows(t), (std::vector<String>{u"A", u"B"}));
  EXPECT_EQ(a->ListItem()->GetExpandGlyph(), 1);
  EXPECT_EQ(b->ListItem()->GetExpandGlyph(), 0);
  a->SetExpanded(true);
  EXPECT_EQ(Rows(t), (std::vector<String>{u"A", u"A1", u"A2", u"B"}));
  a1->SetExpanded(true);
  new TUniTreeNode(a1, u"A1y");  // a new last child lands after its sibling's subtree
  EXPECT_EQ(Rows(t), (std::vector<String>{u"A", u"A1", u"A1x", u"A1y", u"A2", u"B"}));
  EXPECT_EQ(a1->ListItem()->GetIndent(), 2);
  a->SetExpanded(false);
  EXPECT_EQ(Rows(t), (std::vector<String>{u"A", u"B"}));
  EXPECT_EQ(a1->ListItem(), nullptr);
  // A collapsed node keeps its children and shows them again.
  a->SetExpanded(true);
  EXPECT_EQ(Rows(t).size(), 6u);
  // The first child of a collapsed node brings its button, the last one takes it.
  auto* c = new TUniTreeNode(b, u"B1");
  EXPECT_EQ(b->ListItem()->GetExpandGlyph(), 1);
  delete c;
  EXPECT_EQ(b->ListItem()->GetExpandGlyph(), 0);
}

TEST_F(TreeViewTest, LazyChildrenAppearInTheSameExpansion) {
  TUniTreeView* t = Tree();
  auto* n = new TLazyNode(t->Root(), u"N");
  new TUniTreeNode(t->Root(), u"M");
  n->SetExpanded(true);
  EXPECT_EQ(Rows(t), (std::vector<String>{u"N", u"N.0", u"N.1", u"M"}));
  n->SetExpanded(false);
  n->SetExpanded(true);
  EXPECT_EQ(n->Made, 2);
}

TEST_F(TreeViewTest, CollapsingMovesFocusAndSelectionToTheNode) {
  TUniTreeView* t = Tree();
  auto* a = new TUniTreeNode(t->Root(), u"A");
  auto* a1 = new TUniTreeNode(a, u"A1");
  new TUniTreeNode(t->Root(), u"B");
  a1->SetSelected(true);  // expands the parent first
  EXPECT_TRUE(a->Expanded());
  t->SetFocusedItem(a1->ListItem(), t->GetColumn(0));
  const uint64_t before = GetTickCount64();
  t->ToggleNode(a);
  EXPECT_GE(GetTickCount64() - before, 80u);  // the button's feedback, on the layer's clock
  EXPECT_FALSE(a->Expanded());
  EXPECT_EQ(t->FocusedItem(), a->ListItem());
  EXPECT_EQ(t->FocusedColumn(), t->GetColumn(0));
  EXPECT_TRUE(a->Selected());
  EXPECT_EQ(t->ToggleExpandItem(), nullptr);
}

// A node selected from code takes the keys with it, whatever the selection
// change sets off: a handler that fails (a page that cannot be made) or one
// that moves the selection on to another node. The next Down goes on from
// the node shown chosen.
TEST_F(TreeViewTest, TheKeysFollowASelectionMadeFromCode) {
  struct Case {
    const char* Name;
    bool Fails;
    bool MovesOn;  // the handler chooses the node after the one selected
  } cases[] = {{"handler fails", true, false}, {"handler moves on", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TUniTreeView* t = Tree();
    auto* home = new TUniTreeNode(t->Root(), u"Home");
    auto* settings = new TUniTreeNode(t->Root(), u"Settings");
    auto* presets = new TUniTreeNode(settings, u"Presets");
    auto* after = new TUniTreeNode(settings, u"After");
    new TUniTreeNode(t->Root(), u"Last");
    home->SetSelected(true);
    ASSERT_EQ(t->FocusedItem(), home->ListItem());
    bool handling = false;
    t->OnSelectionChange = [&](platform::vcl::TObject*) {
      if (handling || !presets->Selected()) return;
      handling = true;
      if (c.MovesOn) after->SetSelected(true);
      handling = false;
      if (c.Fails) throw platform::rtl::Exception(u"The page cannot be made");
    };
    if (c.Fails)
      EXPECT_THROW(presets->SetSelected(true), platform::rtl::Exception);
    else
      presets->SetSelected(true);
    t->OnSelectionChange = nullptr;
    TUniTreeNode* chosen = c.MovesOn ? after : presets;
    ASSERT_TRUE(chosen->Selected());
    EXPECT_EQ(t->FocusedItem(), chosen->ListItem());
    Press(VK_DOWN);
    Pump();
    TUniTreeNode* below = c.MovesOn ? t->Root()->GetItem(2) : after;
    EXPECT_TRUE(below->Selected());
    EXPECT_EQ(t->FocusedItem(), below->ListItem());
    delete t;
  }
}

// A tree of 500 parts answers the keys a desktop tree does: typed letters
// go to the next row that starts with them (the letters of one burst make
// one prefix, the same letter again steps on), and the numeric pad's *
// expands the node the keys are on with everything under it.
TEST_F(TreeViewTest, TypedLettersFindARowAndTheNumericPadsStarExpandsAll) {
  TUniTreeView* t = Tree();
  auto* home = new TUniTreeNode(t->Root(), u"Home");
  auto* parts = new TUniTreeNode(t->Root(), u"Parts");
  for (int i = 1; i <= 500; ++i) {
    auto* part = new TUniTreeNode(parts, u"Part " + platform::rtl::Format(u"%.3d", {i}));
    new TUniTreeNode(part, u"Images");
  }
  auto* settings = new TUniTreeNode(t->Root(), u"Settings");
  home->SetSelected(true);
  auto typed = [&](const String& letters) {
    Headless()->Advance(1500);  // a burst of its own
    InjectText(letters);
    Pump();
  };
  auto on = [&]() -> String {
    auto* row = dynamic_cast<TInternalTreeListItem*>(t->FocusedItem());
    return row ? row->TreeNode()->Caption() : String(u"<none>");
  };
  typed(u"s");
  EXPECT_EQ(on(), u"Settings");
  EXPECT_TRUE(settings->Selected());
  typed(u"P");
  EXPECT_EQ(on(), u"Parts");
  Press(VK_MULTIPLY);
  Pump();
  EXPECT_EQ(t->ItemCount(), 3 + 500 * 2);
  EXPECT_TRUE(parts->GetItem(499)->Expanded());
  typed(u"part 250");
  EXPECT_EQ(on(), u"Part 250");
  typed(u"p");
  EXPECT_EQ(on(), u"Part 251");
  typed(u"pp");
  EXPECT_EQ(on(), u"Part 253");
  typed(u"zz");  // nothing starts so: the keys stay
  EXPECT_EQ(on(), u"Part 253");
}

TEST_F(TreeViewTest, ItemIndexAndRecursiveSortMoveSubtrees) {
  TUniTreeView* t = Tree();
  auto* a = new TUniTreeNode(t->Root(), u"c");
  new TUniTreeNode(a, u"z");
  new TUniTreeNode(a, u"y");
  new TUniTreeNode(t->Root(), u"b");
  auto* hidden = new TUniTreeNode(t->Root(), u"a");
  new TUniTreeNode(hidden, u"q");
  new TUniTreeNode(hidden, u"p");
  a->SetExpanded(true);
  a->SetItemIndex(2);
  EXPECT_EQ(Rows(t), (std::vector<String>{u"b", u"a", u"c", u"z", u"y"}));
  // Inside a collapsed parent no row moves.
  hidden->GetItem(1)->SetItemIndex(0);
  EXPECT_EQ(hidden->GetItem(0)->Caption(), u"p");
  EXPECT_EQ(Rows(t).size(), 5u);
  auto byCaption = [](void* x, void* y, void*) -> int32_t {
    return static_cast<TUniTreeNode*>(x)->Caption().compare(static_cast<TUniTreeNode*>(y)->Caption());
  };
  hidden->GetItem(0)->SetItemIndex(1);
  t->Sort(byCaption, nullptr, true);
  EXPECT_EQ(Rows(t), (std::vector<String>{u"a", u"b", u"c", u"y", u"z"}));
  EXPECT_EQ(hidden->GetItem(0)->Caption(), u"p");
}

TEST_F(TreeViewTest, ShowRootAndSpanAndDoubleClick) {
  TUniTreeView* t = Tree();
  auto* a = new TUniTreeNode(t->Root(), u"A");
  auto* s = new TUniTreeNode(a, u"S");
  s->SetSpan(true);
  EXPECT_EQ(a->ListItem()->GetIndent(), 1);
  t->SetShowRoot(false);
  EXPECT_EQ(a->ListItem()->GetIndent(), 0);
  a->SetExpanded(true);
  a->SetExpanded(false);
  a->SetExpanded(true);
  EXPECT_TRUE(s->ListItem()->Span());
  // Without a button a double click still toggles.
  TRect r;
  t->GetItemRect(a->ListItem(), r);
  POINT p{50, (r.Top + r.Bottom) / 2};
  ClientToScreen(t->Handle(), &p);
  Click(p);
  Click(p);
  Pump();
  EXPECT_FALSE(a->Expanded());
}

TEST_F(TreeViewTest, ExpandingNearTheBottomScrollsChildrenIntoView) {
  auto* t = Add<TUniTreeView>(0, 0, 200, 100);
  new TUniListColumn(t);
  ShowAndFocus(t);
  TUniTreeNode* last = nullptr;
  for (int i = 0; i < 20; ++i) last = new TUniTreeNode(t->Root(), u"n" + platform::rtl::IntToStr(i));
  for (int i = 0; i < 3; ++i) new TUniTreeNode(last, u"c" + platform::rtl::IntToStr(i));
  t->MakeItemVisible(last->ListItem(), true);
  t->ToggleNode(last);
  TRect lr, cr;
  t->GetItemRect(last->ListItem(), lr);
  t->GetItemRect(last->GetItem(2)->ListItem(), cr);
  const int pos = GetScrollPos(t->Handle(), SB_VERT);
  EXPECT_LE(pos, lr.Top);
  RECT c;
  GetClientRect(t->Handle(), &c);
  EXPECT_GE(pos + c.bottom, cr.Bottom);
}

TEST_F(TreeViewTest, IndentBeforeTheFirstPaint) {
  // Nothing painted yet: the layout and the column balance still indent by
  // the font's indentation, as the first paint will.
  auto* t = new TUniTreeView(Form);
  t->SetParent(Form);
  t->SetBounds(0, 0, 300, 200);
  new TUniListColumn(t);
  t->SetTreeLayout(utlReport);
  auto* a = new TUniTreeNode(t->Root(), u"A");
  auto* deep = new TUniTreeNode(new TUniTreeNode(a, u"B"), u"C");
  deep->SetSelected(true);
  const int indent = t->IndentLength();
  ASSERT_GT(indent, 0);
  HDC dc = GetDC(nullptr);
  SelectObject(dc, t->Font().Handle());
  SIZE sz;
  GetTextExtentPoint32W(dc, u"C", 1, &sz);
  ReleaseDC(nullptr, dc);
  t->BalanceColumns();
  EXPECT_GE(t->GetColumn(0)->Width(), 3 * indent + sz.cx);
  t->HandleNeeded();
  TRect r, er;
  t->GetItemRect(deep->ListItem(), r);
  HDC dc2 = GetDC(nullptr);
  SelectObject(dc2, t->Font().Handle());
  ASSERT_TRUE(t->GetEditRect(dc2, deep->ListItem(), t->GetColumn(0), true, er));
  ReleaseDC(nullptr, dc2);
  EXPECT_EQ(er.Left, r.Left + 3 * indent);  // inset 5, less the editor's margin 5
}

}  // namespace
}  // namespace uni
