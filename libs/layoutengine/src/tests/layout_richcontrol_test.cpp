// The rich content control on the headless backend, driven by injected
// mouse and keyboard input.
#include "libs/layoutengine/src/layout_richcontrol.h"

#include <gtest/gtest.h>

#include "libs/layoutengine/src/layout_table.h"
#include "libs/layoutengine/src/tests/layout_test_util.h"
#include "platform/rtl/rtl_string.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_graphics.h"

namespace layouttest {
namespace {

using namespace vcltest;

// Whether the pixel at (x, y) of the window is ink rather than paper.
bool Dark(HWND h, int x, int y) { return (ReadWindowPixel(h, x, y) & 0xFF) < 0x80; }

class TTestRich : public TRichContentControl {
 public:
  using TRichContentControl::TRichContentControl;
  platform::rtl::TPoint Content() const { return ContentSize; }
  bool Valid() const { return LayoutValid; }
  DWORD PaintedInto = 0;  // the kind of DC the content was last painted into

 protected:
  void PaintContent(HDC DC) override {
    PaintedInto = GetObjectType(DC);
    TRichContentControl::PaintContent(DC);
  }
};

class RichControl : public FormFixture {
 protected:
  TTestRich* rich = nullptr;
  TFlow* flow = nullptr;

  void SetUp() override {
    FormFixture::SetUp();
    rich = Add<TTestRich>(0, 0, 300, 200);
    rich->Font().SetName(u"DejaVu Sans");
    rich->Font().SetHeight(-13);
    flow = rich->Flow();
  }
  void Show() {
    Form->Show();
    Pump();
    rich->Update();
  }
  // A screen point from a content point.
  POINT Screen(int x, int y) {
    const auto off = rich->GetScrollOffset();
    POINT p{x - off.X, y - off.Y};
    ClientToScreen(rich->Handle(), &p);
    return p;
  }
  POINT Centre(TLink* l) {
    RECT r{};
    EXPECT_TRUE(l->GetRect(r));
    return Screen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // A paragraph of linked words; the links in order.
  std::vector<TLink*> Links(const std::vector<std::u16string>& words) {
    TParagraph* p = flow->CreateParagraph();
    std::vector<TLink*> out;
    for (const auto& w : words) {
      auto* l = new TLink(flow);
      p->Add(w + u" ")->SetLink(l);
      out.push_back(l);
    }
    rich->InvalidateLayout();
    return out;
  }
  void Press(POINT p) {
    InjectMouseMove(p);
    InjectMouseButton(0, true, p);
    Pump();
  }
  void Release(POINT p) {
    InjectMouseMove(p);
    InjectMouseButton(0, false, p);
    Pump();
  }
  void Tab(bool shift = false) { vcltest::Press(VK_TAB, shift ? ssShift : 0); }
  RECT Client() {
    RECT c{};
    GetClientRect(rich->Handle(), &c);
    return c;
  }
  // Whether the view shows a horizontal scroll bar; `si` its range.
  bool HorizontalBar(SCROLLINFO& si) {
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    return GetScrollInfo(rich->Handle(), SB_HORZ, &si) && si.nMax - si.nMin + 1 > int(si.nPage);
  }
  // Shows the form with another control below the view to take the keys;
  // that control.
  platform::vcl::TEdit* ShowWithAnotherControl() {
    rich->InvalidateLayout();
    auto* other = Add<platform::vcl::TEdit>(0, 210, 100, 24);
    Show();
    return other;
  }
};

TEST_F(RichControl, EmptyTextIsCentredInsideTheMargin) {
  rich->SetEmptyText(u"Nothing to show");
  Show();
  const HWND h = rich->Handle();
  // The frame round the inside that shows the view has the keys is no text.
  const int frame = 1 + platform::vcl::FocusFrameWidth(96);
  int inside = 0, border = 0;
  for (int y = frame; y < 200 - frame; ++y)
    for (int x = frame; x < 300 - frame; ++x) {
      if (!Dark(h, x, y)) continue;
      if (x < 16 || y < 16 || x >= 284 || y >= 184) ++border;
      else ++inside;
    }
  EXPECT_GT(inside, 50);
  EXPECT_EQ(border, 0);
  // Centred: as much ink left of the middle as right of it, within a few pixels.
  int left = 0, right = 0;
  for (int y = 16; y < 40; ++y)
    for (int x = 16; x < 284; ++x)
      if (Dark(h, x, y)) (x < 150 ? left : right) += 1;
  EXPECT_NEAR(left, right, 30);
  // With blocks the text is not shown.
  flow->CreateParagraph()->Add(u"x");
  rich->InvalidateLayout();
  rich->Update();
  int dark = 0;
  for (int x = 100; x < 200; ++x) dark += Dark(h, x, 20);
  EXPECT_EQ(dark, 0);
}

// At twice the density the empty text keeps twice the margin.
TEST(RichControlDensity, TheEmptyTextsMarginFollowsTheFormsDensity) {
  Headless()->SetDpi(192);
  {
    TForm form(nullptr);
    form.SetBounds(0, 0, 640, 440);
    auto* rich = new TRichContentControl(&form);
    rich->SetParent(&form);
    rich->SetBounds(0, 0, 600, 400);
    rich->SetEmptyText(u"Nothing to show");
    form.Show();
    Pump();
    rich->Update();
    const HWND h = rich->Handle();
    RECT c;
    GetClientRect(h, &c);
    // Inside the frame that shows the view has the keys.
    const int frame = 1 + platform::vcl::FocusFrameWidth(192);
    int top = -1;
    for (int y = frame; y < c.bottom - frame && top < 0; ++y)
      for (int x = frame; x < c.right - frame; ++x)
        if (Dark(h, x, y)) {
          top = y;
          break;
        }
    EXPECT_GE(top, 32) << "the text's first ink row";
  }
  Headless()->SetDpi(96);
}

// The control lays its flow out at the density of its form, and again
// when the form moves to a screen of another density.
TEST_F(RichControl, GapsFollowTheFormsDensity) {
  struct TDpiAtTwice {
    TDpiAtTwice() { Headless()->SetDpi(192); }
    ~TDpiAtTwice() { Headless()->SetDpi(96); }
  } twice;
  flow->Padding = RECT{10, 6, 10, 6};
  TParagraph* p = flow->CreateParagraph();
  p->Add(u"Text");
  rich->InvalidateLayout();
  Show();
  EXPECT_EQ(flow->PixelsPerInch, 192);
  EXPECT_EQ(p->Left, 20);
  EXPECT_EQ(p->Top, 12);
  RECT r{100, 100, 500, 400};
  SendMessageW(Form->Handle(), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&r));
  Pump();
  rich->Update();
  EXPECT_EQ(flow->PixelsPerInch, 96);
  EXPECT_EQ(p->Left, 10);
  EXPECT_EQ(p->Top, 6);
}

// An edit in the flow, built after its form was shown (as the connection
// view builds its content), is sized with the form's density: twice as
// wide and as tall at twice the density, its text too.
TEST(RichControlDensity, AnInlineEditIsSizedWithTheFormsDensity) {
  struct TAt {
    RECT Bounds;
    int Font, TextHeight;
  };
  auto at = [](int dpi) {
    Headless()->SetDpi(dpi);
    TAt r{};
    {
      TForm form(nullptr);
      form.SetBounds(0, 0, 640, 440);
      auto* rich = new TRichContentControl(&form);
      rich->SetParent(&form);
      rich->SetAlign(platform::vcl::TAlign::alClient);
      form.Show();
      Pump();
      TParagraph* p = rich->Flow()->CreateParagraph();
      p->Add(u"Address: ");
      auto* edit = new TInlineEdit(p);
      edit->SetWidth(200);
      edit->SetText(u"https://127.0.0.1:8443/");
      rich->InvalidateLayout();
      rich->Update();
      Pump();
      TEditEx* e = edit->EditControl();
      r.Bounds = RECT{e->Left(), e->Top(), e->Left() + e->Width(), e->Top() + e->Height()};
      r.Font = std::abs(e->Font().Height());
      HDC dc = GetDC(e->Handle());
      HGDIOBJ old = SelectObject(dc, e->Font().Handle());
      TEXTMETRICW tm{};
      GetTextMetricsW(dc, &tm);
      SelectObject(dc, old);
      ReleaseDC(e->Handle(), dc);
      r.TextHeight = tm.tmHeight;
      RECT c;
      GetClientRect(e->Handle(), &c);
      EXPECT_GE(c.bottom, tm.tmHeight) << "the text is clipped at " << dpi;
    }
    Pump();
    Headless()->SetDpi(96);
    return r;
  };
  const TAt one = at(96), two = at(192);
  EXPECT_EQ(one.Bounds.right - one.Bounds.left, 200);
  EXPECT_NEAR(two.Bounds.right - two.Bounds.left, 400, 2);
  EXPECT_NEAR(two.Bounds.bottom - two.Bounds.top, 2 * (one.Bounds.bottom - one.Bounds.top), 2);
  EXPECT_NEAR(two.Font, 2 * one.Font, 1);
}

TEST_F(RichControl, PaintsOffScreenFirst) {
  flow->CreateParagraph()->Add(u"layers");
  Show();
  EXPECT_EQ(rich->PaintedInto, static_cast<DWORD>(OBJ_MEMDC));
}

TEST_F(RichControl, LayoutAtMinWidthWithHorizontalScrolling) {
  TParagraph* p = flow->CreateParagraph();
  p->Add(u"AnExtremelyLongUnbreakableWordThatIsWiderThanTheControlItself");
  rich->InvalidateLayout();
  Show();
  EXPECT_EQ(rich->Content().X, flow->MinWidth);
  EXPECT_GT(flow->MinWidth, 300);
  EXPECT_EQ(flow->LastLayoutWidth, flow->MinWidth);
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(rich->Handle(), SB_HORZ, &si));
  EXPECT_EQ(si.nMax + 1, flow->MinWidth);
}

// A name cut short stays on the line of its icon, ends in an ellipsis
// inside the view (no horizontal bar) and shows whole in the hint; a short
// name is whole and has none.
TEST_F(RichControl, ALongNameIsCutShortBesideItsIconWithTheWholeNameInTheHint) {
  const String name(255, u'W');
  TParagraph* p = flow->CreateParagraph();
  (new TInlineStub(p))->SetWidth(16);
  p->Add(u" ");
  TInlineText* longName = p->Add(name + u" ");
  longName->SetShorten(true);
  TParagraph* q = flow->CreateParagraph();
  TInlineText* shortName = q->Add(u"W-101");
  shortName->SetShorten(true);
  rich->InvalidateLayout();
  Show();
  const RECT client = Client();
  EXPECT_LT(flow->MinWidth, client.right);
  SCROLLINFO si;
  EXPECT_FALSE(HorizontalBar(si));
  EXPECT_EQ(p->Lines.size(), 1u) << "the name stays beside its icon";
  RECT r{};
  ASSERT_TRUE(longName->GetRect(r));
  EXPECT_LE(r.right, client.right);
  EXPECT_GT(r.right, client.right * 3 / 4) << "it takes the rest of the line";
  EXPECT_TRUE(longName->Shortened());
  EXPECT_FALSE(shortName->Shortened());
  // Nothing is drawn right of the cut name's box; the ellipsis ends it.
  bool inkRight = false, inkInside = false;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.right; x < client.right; ++x) inkRight |= (ReadWindowPixel(rich->Handle(), x, y) & 0xFFFFFF) < 0x808080;
    for (int x = r.right - 8; x < r.right; ++x) inkInside |= (ReadWindowPixel(rich->Handle(), x, y) & 0xFFFFFF) < 0x808080;
  }
  EXPECT_FALSE(inkRight);
  EXPECT_TRUE(inkInside);
  auto hintAt = [&](TInlineText* t) {
    RECT b{};
    EXPECT_TRUE(t->GetRect(b));
    platform::vcl::THintInfo info;
    info.CursorPos = TPoint{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    rich->Perform(platform::vcl::CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
    return info.HintStr;
  };
  EXPECT_EQ(hintAt(longName), name);
  EXPECT_EQ(hintAt(shortName), u"");
}

// Content that can wrap is laid out to the view's width: a row of buttons
// wider than the view goes on two lines, with no horizontal scroll bar.
TEST_F(RichControl, ARowOfButtonsWiderThanTheViewWrapsWithoutAHorizontalBar) {
  TParagraph* p = flow->CreateParagraph();
  std::vector<TInlineButton*> buttons;
  for (const char16_t* caption : {u"Create Inspection Route", u"Rename Part", u"Change Material", u"Delete Part"}) {
    if (!buttons.empty()) (new TInlineStub(p))->SetWidth(10);
    buttons.push_back(new TInlineButton(p, caption));
  }
  rich->InvalidateLayout();
  Show();
  const RECT client = Client();
  EXPECT_LT(flow->MinWidth, client.right);
  EXPECT_EQ(rich->Content().X, client.right);
  SCROLLINFO si;
  EXPECT_FALSE(HorizontalBar(si)) << "range " << si.nMin << ".." << si.nMax << ", page " << si.nPage;
  EXPECT_GT(p->Lines.size(), 1u);
  for (TInlineButton* b : buttons) {
    RECT r{};
    ASSERT_TRUE(b->GetRect(r));
    EXPECT_LE(r.right, client.right) << platform::rtl::StringToUtf8(b->Caption()) << " is cut at the right";
  }
}

// Given the focus from code, the control shows it on its first link; Tab
// goes on from there and wraps when the form holds nothing else.
TEST_F(RichControl, TabWrapsThroughTheLinksOfALoneControl) {
  auto links = Links({u"one", u"two", u"three"});
  ShowAndFocus(rich);
  EXPECT_EQ(flow->FocusedLink(), links[0]);
  Tab();
  EXPECT_EQ(flow->FocusedLink(), links[1]);
  Tab();
  EXPECT_EQ(flow->FocusedLink(), links[2]);
  Tab();  // wraps: nothing else in the form to go to
  EXPECT_EQ(flow->FocusedLink(), links[0]);
  Tab(true);
  EXPECT_EQ(flow->FocusedLink(), links[2]);
  EXPECT_TRUE(rich->Focused());
}

// Content built again while the control has the keyboard shows the focus
// again: on the link at the place the focused one had, else on the first;
// content that comes after the focus (a page filled once it is shown) too.
TEST_F(RichControl, RebuiltContentShowsTheFocusAgain) {
  ShowAndFocus(rich);
  EXPECT_EQ(flow->FocusedLink(), nullptr);
  auto links = Links({u"one", u"two", u"three"});
  rich->Update();
  EXPECT_EQ(flow->FocusedLink(), links[0]);
  flow->SetFocusedLink(links[1]);
  flow->Clear();
  links = Links({u"uno", u"dos", u"tres"});
  rich->InvalidateLayout();
  rich->Update();
  EXPECT_EQ(flow->FocusedLink(), links[1]);
  flow->SetFocusedLink(links[2]);
  flow->Clear();
  links = Links({u"only"});
  rich->InvalidateLayout();
  rich->Update();
  EXPECT_EQ(flow->FocusedLink(), links[0]);
  // Without the keyboard nothing is focused.
  Form->SetFocus();
  SetFocus(nullptr);
  flow->Clear();
  links = Links({u"a", u"b"});
  rich->InvalidateLayout();
  rich->Update();
  EXPECT_EQ(flow->FocusedLink(), nullptr);
}

TEST_F(RichControl, TabLeavesTheControlAtItsEnds) {
  auto* before = Add<TEdit>(0, 210, 100, 20);
  before->SetTabOrder(0);
  rich->SetTabOrder(1);
  auto* after = Add<TEdit>(110, 210, 100, 20);
  after->SetTabOrder(2);
  auto links = Links({u"one", u"two"});
  ShowAndFocus(before);
  Tab();  // into the control: the first link
  EXPECT_TRUE(rich->Focused());
  EXPECT_EQ(flow->FocusedLink(), links[0]);
  Tab();
  EXPECT_EQ(flow->FocusedLink(), links[1]);
  Tab();  // from the last link on to the form's next control
  EXPECT_TRUE(after->Focused());
  Tab(true);  // back in from behind: the last link
  EXPECT_TRUE(rich->Focused());
  EXPECT_EQ(flow->FocusedLink(), links[1]);
  Tab(true);
  Tab(true);  // from the first link back to the control before
  EXPECT_TRUE(before->Focused());
}

TEST_F(RichControl, FocusComingBackFromAnInlineEditKeepsTheLink) {
  TParagraph* p = flow->CreateParagraph();
  auto* first = new TLink(flow);
  p->Add(u"first ")->SetLink(first);
  auto* edit = new TInlineEdit(p);
  auto* editLink = new TEditLink(flow, edit);
  auto* last = new TLink(flow);
  p->Add(u" last")->SetLink(last);
  rich->InvalidateLayout();
  ShowAndFocus(rich);
  flow->SetFocusedLink(editLink);
  EXPECT_TRUE(edit->EditControl()->Focused());
  EXPECT_TRUE(rich->HostShowsFocusCues());
  // Tab in the edit moves on to the next link; the control takes the focus
  // back and keeps that link.
  Tab();
  EXPECT_TRUE(rich->Focused());
  EXPECT_EQ(flow->FocusedLink(), last);
  // Enter in the edit: ProcessKey answers Default, so the focus moves on.
  flow->SetFocusedLink(editLink);
  int keys = 0;
  editLink->FOnProcessKey = [&](TObject*, uint16_t, TEditLink::TAction& a) {
    if (++keys == 2) a = TEditLink::TAction::None;
  };
  vcltest::Press(VK_RETURN);
  EXPECT_EQ(flow->FocusedLink(), last);
  flow->SetFocusedLink(editLink);
  vcltest::Press(VK_RETURN);
  EXPECT_EQ(flow->FocusedLink(), editLink);  // None: stays
  (void)first;
}

TEST_F(RichControl, CursorNavigationPicksTheNearestLink) {
  // Row 1: "top"; row 2: "far" at the left and "near" under "top"'s centre.
  TTable* t = flow->CreateTable();
  TTableRow* r1 = t->Body()->CreateRow();
  r1->CreateCell();
  TTableCell* c12 = r1->CreateCell();
  TTableRow* r2 = t->Body()->CreateRow();
  TTableCell* c21 = r2->CreateCell();
  TTableCell* c22 = r2->CreateCell();
  auto add = [&](TTableCell* c, const std::u16string& s) {
    auto* l = new TLink(flow);
    c->CreateParagraph()->Add(s)->SetLink(l);
    return l;
  };
  r1->FCells[0]->CreateParagraph()->Add(u"xxxxxxxxxx");
  TLink* top = add(c12, u"top");
  TLink* far = add(c21, u"far");
  TLink* near = add(c22, u"top");
  rich->SetCursorNavigation(true);
  rich->InvalidateLayout();
  ShowAndFocus(rich);
  flow->SetFocusedLink(nullptr);
  // Up with no focused link starts below the content: the lowest link, and
  // of the two at the same height the one nearer horizontally (the later one).
  vcltest::Press(VK_UP);
  EXPECT_EQ(flow->FocusedLink(), near);
  vcltest::Press(VK_UP);
  EXPECT_EQ(flow->FocusedLink(), top);
  vcltest::Press(VK_DOWN);
  EXPECT_EQ(flow->FocusedLink(), near);
  vcltest::Press(VK_LEFT);
  EXPECT_EQ(flow->FocusedLink(), far);
  vcltest::Press(VK_DOWN);  // nothing below: stays
  EXPECT_EQ(flow->FocusedLink(), far);
}

TEST_F(RichControl, MouseClicksLinks) {
  auto links = Links({u"alpha", u"beta"});
  int clicks[2] = {0, 0};
  links[0]->FOnClick = [&](TObject*) { ++clicks[0]; };
  links[1]->FOnClick = [&](TObject*) { ++clicks[1]; };
  Show();
  Press(Centre(links[0]));
  EXPECT_EQ(flow->PushedLink(), links[0]);
  EXPECT_EQ(flow->FocusedLink(), links[0]);
  EXPECT_TRUE(rich->Focused());
  Release(Centre(links[0]));
  EXPECT_EQ(clicks[0], 1);
  EXPECT_EQ(flow->PushedLink(), nullptr);
  // A press on one link and a release over the other clicks neither.
  Press(Centre(links[0]));
  Release(Centre(links[1]));
  EXPECT_EQ(clicks[0], 1);
  EXPECT_EQ(clicks[1], 0);
  // A disabled link does not react.
  links[1]->SetEnabled(false);
  Press(Centre(links[1]));
  Release(Centre(links[1]));
  EXPECT_EQ(clicks[1], 0);
  // Enter and Space click the focused link.
  flow->SetFocusedLink(links[0]);
  vcltest::Press(VK_RETURN);
  vcltest::Press(VK_SPACE);
  EXPECT_EQ(clicks[0], 3);
}

TEST_F(RichControl, HoverShowsTheHandCursor) {
  auto links = Links({u"alpha"});
  TParagraph* p = flow->CreateParagraph();
  auto* edit = new TInlineEdit(p);
  new TEditLink(flow, edit);
  p->Add(u" plain text");
  rich->InvalidateLayout();
  Show();
  InjectMouseMove(Centre(links[0]));
  Pump();
  EXPECT_EQ(flow->HotLink(), links[0]);
  EXPECT_EQ(rich->Cursor, platform::vcl::crHandPoint);
  RECT r{};
  ASSERT_TRUE(p->Runs(1)->GetRect(r));
  InjectMouseMove(Screen(r.left + 2, (r.top + r.bottom) / 2));
  Pump();
  EXPECT_EQ(flow->HotLink(), nullptr);
  EXPECT_EQ(rich->Cursor, platform::vcl::crDefault);
}

TEST_F(RichControl, PickerDropsDownAtThePress) {
  TParagraph* p = flow->CreateParagraph();
  auto* picker = new TInlinePopupMenu(p);
  picker->SetCaption(u"Revision");
  picker->AddItem(u"Latest", 10);
  picker->AddItem(u"Revision 3", 3);
  auto* link = new TLink(flow);
  picker->SetLink(link);
  std::vector<int> chosen;
  int drops = 0;
  // The user's keys in the list, typed once it is about to open.
  std::vector<int> keys;
  // Typed a moment after the list opened, from a timer the list's loop runs.
  std::function<void()> typeKeys = [&] {
    InjectMouseButton(0, false, Centre(link));
    for (int k : keys) Key(k);
  };
  HWND helper = platform::vcl::AllocateHWnd([&](platform::vcl::TMessage& m) {
    if (m.Msg != WM_TIMER) return;
    KillTimer(helper, m.WParam);
    typeKeys();
  });
  picker->FOnDropDown = [&](TObject*) {
    ++drops;
    SetTimer(helper, 1, 5, nullptr);
  };
  picker->FOnItemClick = [&](TInlinePopupMenu*, int i) { chosen.push_back(i); };
  rich->InvalidateLayout();
  Show();
  // The press opens the list at once; Escape closes it without a choice.
  keys = {VK_ESCAPE};
  InjectMouseMove(Centre(link));
  InjectMouseButton(0, true, Centre(link));
  Pump();
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(chosen, std::vector<int>{-1});
  EXPECT_EQ(flow->PushedLink(), nullptr);
  // Choosing the second entry passes its position.
  keys = {VK_DOWN, VK_DOWN, VK_RETURN};
  InjectMouseButton(0, true, Centre(link));
  Pump();
  EXPECT_EQ(chosen, (std::vector<int>{-1, 1}));
  platform::vcl::DeallocateHWnd(helper);
}

TEST_F(RichControl, WheelScrolls24PixelsPerNotch) {
  TParagraph* p = flow->CreateParagraph();
  for (int i = 0; i < 60; ++i) p->Add(u"line\r\n");
  rich->InvalidateLayout();
  Show();
  InjectMouseWheel(-120, Screen(50, 50));
  Pump();
  EXPECT_EQ(rich->GetScrollOffset().Y, 24);
  InjectMouseWheel(-240, Screen(50, 50));
  Pump();
  EXPECT_EQ(rich->GetScrollOffset().Y, 72);
}

TEST_F(RichControl, FontChangesAndScrollingReachTheContent) {
  TParagraph* p = flow->CreateParagraph();
  for (int i = 0; i < 30; ++i) p->Add(u"line\r\n");
  auto* edit = new TInlineEdit(p);
  new TEditLink(flow, edit);
  rich->InvalidateLayout();
  Show();
  EXPECT_EQ(p->Lines[0].MaxAscent, 12);
  const int editTop = edit->EditControl()->Top();
  // The edit window follows the content when it scrolls.
  rich->ScrollTo(0, 40);
  EXPECT_EQ(edit->EditControl()->Top(), editTop - 40);
  // Scrolled content still paints (only what lies outside the view is skipped).
  rich->Invalidate();
  rich->Update();
  auto ink = [&](int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < 40; ++x) n += Dark(rich->Handle(), x, y);
    return n;
  };
  EXPECT_GT(ink(0, 30), 30);
  EXPECT_GT(ink(170, 200), 30);
  // A new font measures everything again.
  rich->Font().SetHeight(-20);
  rich->Update();
  EXPECT_GT(p->Lines[0].MaxAscent, 12);
  EXPECT_TRUE(rich->Valid());
}

// Pages rebuild the content or free the clicked link from their handlers.
TEST_F(RichControl, HandlersMayRebuildTheContent) {
  struct Case {
    const char* name;
    bool byKey;
    std::function<void(TLink*)> onClick;
  };
  const Case cases[] = {
      {"click clears and rebuilds", false, [&](TLink*) {
         flow->Clear();
         Links({u"new"});
       }},
      {"click frees its link", false, [&](TLink* l) { delete l; }},
      {"Enter clears and rebuilds", true, [&](TLink*) {
         flow->Clear();
         Links({u"new"});
       }},
  };
  Show();
  for (const auto& c : cases) {
    flow->Clear();
    auto links = Links({u"go", u"stay"});
    TLink* go = links[0];
    go->FOnClick = [&c](TObject* s) { c.onClick(static_cast<TLink*>(s)); };
    rich->Update();
    if (c.byKey) {
      rich->SetFocus();
      flow->SetFocusedLink(go);
      vcltest::Press(VK_RETURN);
    } else {
      const POINT at = Centre(go);
      Press(at);
      Release(at);
    }
    rich->Update();
    EXPECT_GE(flow->LinkCount(), 1) << c.name;
  }
  auto rebuild = [&] {
    flow->Clear();
    Links({u"rebuilt"});
  };
  // A picker whose drop handler rebuilds the page drops nothing down.
  flow->Clear();
  auto* picker = new TInlinePopupMenu(flow->CreateParagraph());
  picker->AddItem(u"one", 1);
  auto* pickerLink = new TLink(flow);
  picker->SetLink(pickerLink);
  int itemClicks = 0;
  picker->FOnDropDown = [&](TObject*) { rebuild(); };
  picker->FOnItemClick = [&](TInlinePopupMenu*, int) { ++itemClicks; };
  rich->InvalidateLayout();
  rich->Update();
  const POINT at = Centre(pickerLink);
  Press(at);
  Release(at);
  EXPECT_EQ(itemClicks, 0);
  EXPECT_EQ(flow->LinkCount(), 1);
  // An inline edit whose key handler rebuilds the page, from inside the
  // edit window's own key message.
  flow->Clear();
  TParagraph* p = flow->CreateParagraph();
  auto* edit = new TInlineEdit(p);
  auto* editLink = new TEditLink(flow, edit);
  editLink->FOnProcessKey = [&](TObject*, uint16_t, TEditLink::TAction& a) {
    rebuild();
    a = TEditLink::TAction::None;
  };
  rich->InvalidateLayout();
  rich->Update();
  flow->SetFocusedLink(editLink);
  ASSERT_TRUE(edit->EditControl()->Focused());
  vcltest::Press(VK_RETURN);
  Pump();
  EXPECT_EQ(flow->LinkCount(), 1);
  EXPECT_EQ(flow->ItemCount(), 1);
}

}  // namespace
}  // namespace layouttest

namespace layouttest {
namespace {

// A text without links that has the keyboard (reached by Tab, say) shows
// it: a dotted frame round the inside of the view, which stays with the
// view as the text scrolls under it and goes with the keys.
TEST_F(RichControl, TextWithoutLinksShowsWhenItHasTheKeys) {
  for (int i = 0; i < 40; ++i) flow->CreateParagraph()->Add(u"Line " + platform::rtl::IntToStr(i));
  auto* other = ShowWithAnotherControl();
  const HWND h = rich->Handle();
  const RECT c = Client();
  // Dark pixels one in from the view's right edge, far from the short lines.
  auto darkDown = [&] {
    int dark = 0;
    for (int y = 2; y < c.bottom - 2; ++y) dark += Dark(h, c.right - 2, y);
    return dark;
  };
  auto edge = [&] {
    rich->Repaint();
    Pump();
    return darkDown();
  };
  other->SetFocus();
  Pump();
  EXPECT_EQ(edge(), 0);
  rich->SetFocus();
  Pump();
  ASSERT_EQ(flow->FocusedLink(), nullptr);
  EXPECT_GT(edge(), (c.bottom - 4) / 3) << "a dotted line down the right side";
  // Scrolled by the keys, the frame is where it was and nowhere else.
  vcltest::Press(VK_NEXT);
  rich->Update();
  ASSERT_GT(rich->GetScrollOffset().Y, 0);
  EXPECT_GT(darkDown(), (c.bottom - 4) / 3);
  int inside = 0;  // a dotted row carried into the view would show here
  for (int y = 3; y < c.bottom - 3; ++y)
    for (int x = c.right - 12; x < c.right - 3; ++x) inside += Dark(h, x, y);
  EXPECT_EQ(inside, 0);
  other->SetFocus();
  Pump();
  EXPECT_EQ(edge(), 0) << "gone with the keys";
}

}  // namespace
// A focused link's frame stays on the link's own line: a link on a line of
// its own between lines of its paragraph (an error's "View error log" under
// its message) does not cut into the descenders above it nor the text below.
TEST_F(RichControl, AFocusedLinksFrameStaysOffItsNeighboursLines) {
  TParagraph* p = flow->CreateParagraph();
  p->Add(u"Typing gjpqy went wrong\n");
  auto* inLine = new TLink(flow);
  p->Add(u"View error log")->SetLink(inLine);
  p->Add(u"\nquery typed gjpqy\n");
  auto* again = new TLink(flow);
  p->Add(u"Details")->SetLink(again);
  p->Add(u"\nJumpy below");
  auto* other = ShowWithAnotherControl();
  const HWND h = rich->Handle();
  const RECT c = Client();
  auto shot = [&] {
    rich->Repaint();
    Pump();
    std::vector<uint32_t> px;
    for (int y = 0; y < c.bottom; ++y)
      for (int x = 0; x < c.right; ++x) px.push_back(ReadWindowPixel(h, x, y) & 0xFFFFFF);
    return px;
  };
  for (TLink* link : {inLine, again}) {
    rich->SetFocus();
    flow->SetFocusedLink(link);
    Pump();
    const std::vector<uint32_t> with = shot();
    other->SetFocus();
    Pump();
    const std::vector<uint32_t> without = shot();
    RECT r{};
    ASSERT_TRUE(link->GetRect(r));
    const auto off = rich->GetScrollOffset();
    int framed = 0, outside = 0;
    for (int y = 0; y < c.bottom; ++y)
      for (int x = 0; x < c.right; ++x) {
        if (with[size_t(y * c.right + x)] == without[size_t(y * c.right + x)]) continue;
        ++framed;
        const int cy = y + off.Y;
        outside += cy < r.top || cy >= r.bottom;
      }
    EXPECT_GT(framed, 0) << "the link shows the keys";
    EXPECT_EQ(outside, 0) << "pixels of the frame above or below the link's line";
  }
}

}  // namespace layouttest
