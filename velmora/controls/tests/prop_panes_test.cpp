// The property sheet on the headless backend: sharing a row's width, the
// focus walk, scrolling into view, capture, the collapse animation, and the
// text and choice widgets.
#include "velmora/controls/prop_panes.h"
#include "velmora/controls/prop_panes_lists.h"
#include "velmora/controls/prop_panes_widgets.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/vcl/tests/vcl_test_util.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/vcl_hints.h"

namespace velmora {
namespace {

using namespace vcltest;

class PropPanesTest : public FormFixture {
 protected:
  // A client pixel of the control as 0xRRGGBB.
  static uint32_t PixelOf(TWinControl* c, int x, int y) { return ReadWindowPixel(c->Handle(), x, y) & 0xFFFFFF; }
  TPropCtl* Sheet(int w = 300, int h = 200) {
    auto* c = Add<TPropCtl>(0, 0, w, h);
    ShowAndFocus(c);
    return c;
  }
};

TEST_F(PropPanesTest, ARowSharesItsWidthUpToEachMaximum) {
  TPropCtl* ctl = Sheet();
  auto* s = new TPropSection(ctl, u"S");
  auto* b = new TPropBlock(s, u"");
  TPropWidget* w[3] = {new TPropWidget(b, u""), new TPropWidget(b, u""), new TPropWidget(b, u"")};
  const int maxima[3] = {100, 1000, 1000};
  HDC dc = GetDC(nullptr);
  struct Case {
    int width;
    int expected[3];
  } cases[] = {{504, {100, 200, 200}},  // passes: share 126 (the first stops at 100), then 34
               {100, {40, 40, 40}},     // narrower than the minima: every minimum
               {5000, {100, 1000, 1000}},
               {127, {41, 41, 41}}};  // one pixel each for the rest, in order
  for (const auto& c : cases) {
    for (int i = 0; i < 3; ++i) {
      w[i]->MinContentWidth = 40;
      w[i]->MaxContentWidth = maxima[i];
      w[i]->SpaceBeforePx = w[i]->SpaceAfterPx = 2;
    }
    b->Layout(dc, TPoint{8, 16}, c.width);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w[i]->ContentWidth, c.expected[i]) << c.width << " widget " << i;
  }
  ReleaseDC(nullptr, dc);
}

TEST_F(PropPanesTest, AnEmptySheetIsNarrowAndPaintsItsBackground) {
  Form->SetColor(static_cast<TColor>(RGB(200, 30, 30)));  // what shows where the sheet paints nothing
  TPropCtl* ctl = Sheet();
  ctl->SetColor(static_cast<TColor>(RGB(40, 90, 160)));
  EXPECT_EQ(ctl->GetMinWidth(), 32 + GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(ctl->ContentSize.Y, 0);
  ctl->Repaint();
  Pump();
  // Every pixel of the client is the sheet's colour: no bars, no edges.
  RECT client;
  GetClientRect(ctl->Handle(), &client);
  ASSERT_GT(client.right, 0);
  ASSERT_GT(client.bottom, 0);
  for (int y = 0; y < client.bottom; y += 7)
    for (int x = 0; x < client.right; x += 7)
      ASSERT_EQ(PixelOf(ctl, x, y), 0x285AA0u) << x << "," << y;
  EXPECT_EQ(PixelOf(ctl, client.right - 1, client.bottom - 1), 0x285AA0u);
}

// A text widget whose editing is played by the test: it notes which widget
// edited, and answers as the edit box would.
struct TScripted {
  std::vector<String> Edited;
  void Hook(TPropTextWidget* w, const char16_t* name) {
    w->OnRunEdit = [this, name](String&, TRect, uni::TEditStatus&) {
      Edited.push_back(name);
      return false;  // no box: the walk ends here
    };
  }
};

TEST_F(PropPanesTest, TabWalksToTheNextEditableWidget) {
  TPropCtl* ctl = Sheet();
  auto* s1 = new TPropSection(ctl, u"One");
  auto* s2 = new TPropSection(ctl, u"Two");
  auto* a = new TPropTextWidget(new TPropBlock(s1, u"a"), u"");
  auto* ro = new TPropTextWidget(new TPropBlock(s1, u"ro"), u"");
  ro->SetReadOnly(true);
  new TPropBlock(s2, u"empty block");
  auto* off = new TPropTextWidget(new TPropBlock(s2, u"off"), u"");
  off->SetDisabled(true);
  auto* c = new TPropTextWidget(new TPropBlock(s2, u"c"), u"");
  TScripted script;
  script.Hook(a, u"a");
  script.Hook(c, u"c");
  auto send = [&](TPropWidget* w, int mode) {
    SendMessageW(ctl->Handle(), UM_PROP_FOCUS, reinterpret_cast<WPARAM>(w), mode);
  };
  send(a, 2);  // next: past the read-only, the empty block and the disabled one
  send(c, 2);  // wraps to the first
  send(a, 3);  // previous wraps to the last
  send(nullptr, 2);
  send(a, 7);
  send(ro, 1);  // the first editable
  EXPECT_EQ(script.Edited, (std::vector<String>{u"c", u"a", u"c", u"a"}));
  // The only editable widget among others: nothing; a sheet of one widget: itself again.
  c->SetDisabled(true);
  script.Edited.clear();
  send(a, 2);
  EXPECT_TRUE(script.Edited.empty());
  TPropCtl* single = Add<TPropCtl>(0, 0, 200, 100);
  auto* only = new TPropTextWidget(new TPropBlock(new TPropSection(single, u"S"), u""), u"");
  script.Hook(only, u"only");
  SendMessageW(single->Handle(), UM_PROP_FOCUS, reinterpret_cast<WPARAM>(only), 2);
  EXPECT_EQ(script.Edited, (std::vector<String>{u"only"}));
}

// Tabbed into while none of its fields takes the keys (nothing selected to
// edit), the sheet shows that it has them: a dotted frame round its inside,
// gone with the keys.
TEST_F(PropPanesTest, ASheetWhoseFieldsTakeNoKeysShowsWhenItHasThem) {
  TPropCtl* ctl = Sheet();
  auto* other = Add<TPropCtl>(0, 220, 100, 50);
  ctl->SetColor(static_cast<TColor>(RGB(176, 176, 176)));
  auto* off = new TPropTextWidget(new TPropBlock(new TPropSection(ctl, u"Properties"), u"off"), u"");
  off->SetDisabled(true);
  RECT client;
  GetClientRect(ctl->Handle(), &client);
  // The pixels one in from the client's left and right edges, half-way down.
  auto edges = [&] {
    ctl->Repaint();
    Pump();
    const int y = client.bottom / 2;
    return std::pair{PixelOf(ctl, 1, y), PixelOf(ctl, client.right - 2, y)};
  };
  other->SetFocus();
  Pump();
  const auto without = edges();
  EXPECT_EQ(without.first, 0xB0B0B0u);
  // Tab from the other control: the sheet looks for a field, finds none, keeps the keys.
  InjectKey(VK_TAB, true);
  ctl->SetFocus();
  Pump();
  InjectKey(VK_TAB, false);
  Pump();
  ASSERT_EQ(GetFocus(), ctl->Handle());
  ctl->Repaint();
  Pump();
  int marked = 0;
  for (int y = 1; y < client.bottom - 1; ++y) marked += PixelOf(ctl, 1, y) != 0xB0B0B0u;
  EXPECT_GT(marked, (client.bottom - 2) / 3) << "a dotted line down its left side";
  other->SetFocus();
  Pump();
  EXPECT_EQ(edges(), without);
}

class TCountingText : public TPropTextWidget {
 public:
  using TPropTextWidget::TPropTextWidget;
  int Asked = 0;
  bool Accept = true;
  String Error;
  // Run while the text is refused, as a page that reads the server again
  // (the record gone meanwhile) sets what it holds now.
  std::function<void()> WhileRefused;
  bool AcceptText(String&) override {
    ++Asked;
    if (!Accept) {
      SetEditError(Error);
      if (WhileRefused) WhileRefused();
    }
    return Accept;
  }
};

TEST_F(PropPanesTest, WhatAnEditCommits) {
  TPropCtl* ctl = Sheet();
  auto* w = new TCountingText(new TPropBlock(new TPropSection(ctl, u"S"), u"Field"), u"");
  struct Case {
    uint16_t lastKey;
    bool explicitAccept, changed;
    bool committed;
  } cases[] = {
      {13, false, true, true},  {9, false, true, true},   {0, false, true, true},   // focus lost
      {VK_UP, false, true, true}, {VK_NEXT, false, true, true},
      {27, false, true, false},                                                       // Escape takes it back
      {13, true, true, true},   {9, true, true, true},    {0, true, true, false},  {VK_UP, true, true, false},
      {27, true, true, false},  {13, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lastKey) + (c.explicitAccept ? " explicit" : "") + (c.changed ? " changed" : ""));
    w->SetText(u"old");
    w->Asked = 0;
    w->SetExplicitAccept(c.explicitAccept);
    w->OnRunEdit = [&](String& text, TRect, uni::TEditStatus& st) {
      if (c.changed) text = u"new";
      st.LastKey = c.lastKey;
      return true;
    };
    w->Edit();
    EXPECT_EQ(w->Text(), c.committed ? u"new" : u"old");
    EXPECT_EQ(w->Asked, c.committed ? 1 : 0);
    EXPECT_FALSE(w->IsFocused);
  }
  // A refusal keeps the old text; the balloon shows only with a reason.
  w->SetExplicitAccept(false);
  w->OnRunEdit = [](String& text, TRect, uni::TEditStatus& st) {
    text = u"bad";
    st.LastKey = 13;
    return true;
  };
  w->Accept = false;
  w->SetText(u"old");
  w->Edit();
  EXPECT_EQ(w->Text(), u"old");
  ASSERT_NE(w->EditErrorHint(), nullptr);
  EXPECT_FALSE(w->EditErrorHint()->ShowingHint());
  w->Error = u"Please provide a numeric value";
  w->Edit();
  Pump();
  EXPECT_EQ(w->Text(), u"old");
  EXPECT_TRUE(w->EditErrorHint()->ShowingHint());
  w->EditErrorHint()->HideHint();
  // A refusal after which the field shows what the server holds now keeps
  // that, not the old text of a record that is gone.
  w->Error = String();
  w->WhileRefused = [w] { w->SetText(String()); };
  w->SetText(u"old");
  w->Edit();
  EXPECT_EQ(w->Text(), u"");
}

TEST_F(PropPanesTest, ScrollToRectBringsARectangleIntoView) {
  TPropCtl* ctl = Sheet(200, 100);
  auto* s = new TPropSection(ctl, u"Tall");
  for (int i = 0; i < 20; ++i) new TPropTextWidget(new TPropBlock(s, u"x"), u"");
  ctl->Layout();
  ctl->UpdateScrollBars();
  ASSERT_GT(ctl->ContentSize.Y, 300);
  ctl->ScrollToRect(TRect{0, 200, 10, 220});  // below: its bottom at the view's bottom
  RECT client;
  GetClientRect(ctl->Handle(), &client);
  EXPECT_EQ(ctl->ScrollPos().Y, 220 - client.bottom);
  ctl->ScrollToRect(TRect{0, 10, 10, 400});  // taller than the view, starting above: its top wins
  EXPECT_EQ(ctl->ScrollPos().Y, 10);
  ctl->ScrollToRect(TRect{0, 50, 10, 400});  // starting inside, reaching below: its bottom
  EXPECT_EQ(ctl->ScrollPos().Y, std::min(400 - static_cast<int>(client.bottom), ctl->ContentSize.Y - static_cast<int>(client.bottom)));
}

// Sideways a rectangle comes into view only as far as its left edge: one
// whose start shows already (a field just clicked, running past the right
// edge) moves nothing, so the labels left of it stay in view.
TEST_F(PropPanesTest, ScrollToRectSidewaysStopsAtTheRectanglesLeftEdge) {
  TPropCtl* ctl = Sheet(120, 300);
  auto* w = new TPropTextWidget(new TPropBlock(new TPropSection(ctl, u"Wide"), u"x"), u"");
  w->SetMinWidth(400);  // a row far wider than the view
  ctl->Layout();
  ctl->UpdateScrollBars();
  RECT client;
  GetClientRect(ctl->Handle(), &client);
  const int view = client.right;
  ASSERT_GT(ctl->ContentSize.X, 3 * view);
  struct Case {
    int from, left, right, expected;
  } cases[] = {
      {0, 40, 300, 0},                      // starts in view, runs past the right edge: stays
      {0, view - 1, 300, 0},                // its first pixel shows: stays
      {0, view + 10, view + 30, 30},        // beyond the right edge: its right edge at the view's
      {0, view + 10, 3 * view, view + 10},  // beyond and wider than the view: its left edge at the view's
      {100, 40, 60, 40},                    // left of the view: its left edge at the view's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + ".." + std::to_string(c.right));
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS};
    si.nPos = c.from;
    SetScrollInfo(ctl->Handle(), SB_HORZ, &si, TRUE);
    ASSERT_EQ(ctl->ScrollPos().X, c.from);
    ctl->ScrollToRect(TRect{c.left, 0, c.right, 10});
    EXPECT_EQ(ctl->ScrollPos().X, c.expected);
  }
}

TEST_F(PropPanesTest, DestroyingTheCaptureElementReleasesTheMouse) {
  TPropCtl* ctl = Sheet();
  auto* w = new TPropTextWidget(new TPropBlock(new TPropSection(ctl, u"S"), u""), u"");
  ctl->SetCaptureElement(w);
  EXPECT_EQ(GetCapture(), ctl->Handle());
  delete w;
  EXPECT_EQ(ctl->CaptureElement(), nullptr);
  EXPECT_NE(GetCapture(), ctl->Handle());
}

TEST_F(PropPanesTest, CollapseRunsNineFramesOnTheClock) {
  TPropCtl* ctl = Sheet();
  auto* s = new TPropSection(ctl, u"Properties");
  for (int i = 0; i < 4; ++i) new TPropTextWidget(new TPropBlock(s, u"x"), u"");
  auto* below = new TPropSection(ctl, u"Below");
  ctl->Layout();
  const int expanded = s->ExpandedHeight, collapsed = s->CollapsedHeight;
  std::vector<int> heights, belowTops;
  ctl->OnAnimationFrame = [&](TPropSection* a) {
    EXPECT_EQ(ctl->Animating(), s);
    heights.push_back(a->ContentSize.Y);
    belowTops.push_back(below->Position);
  };
  // A right press, or a press below the bar, changes nothing.
  POINT bar = {20, s->HeaderHeight / 2};
  ClientToScreen(ctl->Handle(), &bar);
  InjectMouseButton(1, true, bar);
  InjectMouseButton(1, false, bar);
  Pump();
  EXPECT_TRUE(heights.empty());
  const uint64_t start = GetTickCount64();
  Click(bar);
  Pump();
  ASSERT_EQ(heights.size(), 9u);
  for (int i = 1; i <= 9; ++i) {
    EXPECT_EQ(heights[i - 1], expanded + (i * (collapsed - expanded) + 5) / 10);
    EXPECT_EQ(belowTops[i - 1], heights[i - 1]);
  }
  EXPECT_GE(GetTickCount64() - start, 90u);
  EXPECT_TRUE(s->Collapsed());
  EXPECT_EQ(ctl->Animating(), nullptr);
  EXPECT_EQ(below->Position, collapsed);
  // Painted collapsed: the bar, shaded darker than the background, its
  // lower edge, and the next section's bar right below it.
  ctl->Repaint();
  Pump();
  const COLORREF C = platform::vcl::ColorToRGB(ctl->Color());
  auto rgb = [](COLORREF c) {
    return static_cast<uint32_t>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
  };
  RECT client;
  GetClientRect(ctl->Handle(), &client);
  const int x = client.right - 10;  // clear of the glyph and the caption
  const uint32_t shaded = PixelOf(ctl, x, s->HeaderHeight / 2), back = rgb(C);
  for (int shift : {0, 8, 16}) EXPECT_LT((shaded >> shift) & 0xFF, (back >> shift) & 0xFF) << std::hex << shaded;
  EXPECT_EQ(PixelOf(ctl, x, collapsed - 1), rgb(uni::ShadeColor(C, -48)));
  EXPECT_EQ(PixelOf(ctl, x, collapsed + below->HeaderHeight / 2), shaded);  // the next bar, not the blocks
  EXPECT_EQ(PixelOf(ctl, x, collapsed + below->ContentSize.Y + 2), back);
}

TEST_F(PropPanesTest, FourChipsThatDoNotFitMakeTwoRowsOfTwo) {
  TPropCtl* ctl = Sheet();
  auto* chooser = new TPropChoiceWidget(new TPropBlock(new TPropSection(ctl, u"S"), u""), u"");
  for (const char16_t* n : {u"Safety", u"Standard", u"Structural", u"-"}) new TPropChoiceItem(chooser, n);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, ctl->Font().Handle());
  chooser->MeasureWidth(dc, ctl->Metrics(dc));
  int widest = 0;
  for (int i = 0; i < 4; ++i) widest = std::max(widest, chooser->GetItem(i)->ContentWidth + 2 * chooser->ItemMargins.X);
  chooser->ContentWidth = widest * 3 + 1;  // room for three: still two columns
  chooser->MeasureHeight(dc);
  EXPECT_EQ(chooser->GetItem(1)->Bounds().Left, widest);
  EXPECT_EQ(chooser->GetItem(2)->Bounds().Left, 0);
  EXPECT_GT(chooser->GetItem(2)->Bounds().Top, 0);
  EXPECT_EQ(chooser->GetItem(3)->Bounds().Left, widest);
  chooser->ContentWidth = chooser->MaxContentWidth;  // one row
  chooser->MeasureHeight(dc);
  EXPECT_EQ(chooser->GetItem(3)->Bounds().Top, 0);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
}

// The chosen chip stands out from the others at 3:1 or more, on a light
// sheet and on a dark one, and its caption reads on it at 4.5:1.
TEST_F(PropPanesTest, TheChosenChipStandsOutFromTheOthers) {
  for (const COLORREF sheet : {COLORREF(0xFFFFFF), COLORREF(0xF0F0F0), COLORREF(0xA0A0A0), COLORREF(0x303030)}) {
    SCOPED_TRACE(sheet);
    TPropCtl* ctl = Sheet();
    ctl->SetColor(static_cast<TColor>(sheet));
    auto* section = new TPropSection(ctl, u"S");
    auto* block = new TPropBlock(section, u"");
    auto* chooser = new TPropChoiceWidget(block, u"");
    for (const char16_t* n : {u"Safety", u"Standard", u"Structural"}) new TPropChoiceItem(chooser, n);
    chooser->GetItem(1)->SetSelected(true);
    ctl->Repaint();
    Pump();
    // Pixels read as 0xRRGGBB, compared as colours.
    const auto colour = [](uint32_t px) { return COLORREF(RGB(px >> 16 & 0xFF, px >> 8 & 0xFF, px & 0xFF)); };
    COLORREF fill[3] = {};
    double caption = 1.0;
    for (int i = 0; i < 3; ++i) {
      const TRect& b = chooser->GetItem(i)->Bounds();
      const int left = block->ContentPos.X + chooser->ContentPos.X + b.Left;
      const int top = section->Position + block->ContentPos.Y + chooser->ContentPos.Y + b.Top;
      fill[i] = colour(PixelOf(ctl, left + 2, top + (b.Bottom - b.Top) / 2));
      if (i == 1)
        for (int y = top; y < top + b.Bottom - b.Top; ++y)
          for (int x = left; x < left + b.Right - b.Left; ++x)
            caption = std::max(caption, uni::ContrastRatio(colour(PixelOf(ctl, x, y)), fill[1]));
    }
    EXPECT_GE(uni::ContrastRatio(fill[1], fill[0]), 3.0) << std::hex << fill[1] << " beside " << fill[0];
    EXPECT_GE(uni::ContrastRatio(fill[1], fill[2]), 3.0) << std::hex << fill[1] << " beside " << fill[2];
    EXPECT_GE(caption, 4.5);
    delete ctl;
  }
}

TEST_F(PropPanesTest, SelectionChangesAreCountedOncePerAction) {
  TPropCtl* ctl = Sheet();
  auto* chooser = new TPropChoiceWidget(new TPropBlock(new TPropSection(ctl, u"S"), u""), u"");
  auto* a = new TPropChoiceItem(chooser, u"a");
  auto* b = new TPropChoiceItem(chooser, u"b");
  auto* c = new TPropChoiceItem(chooser, u"c");
  int changes = 0, clicks = 0;
  chooser->OnSelChange = [&](platform::vcl::TObject*) { ++changes; };
  chooser->OnItemClick = [&](TPropChoiceWidget*, TPropChoiceItem*) { ++clicks; };
  chooser->ItemClick(a);
  EXPECT_EQ(changes, 1);
  chooser->ItemClick(a);  // already selected: no change, still a click
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(clicks, 2);
  b->SetSelectedState(ssUnknown);  // immediate, outside a lock
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(b->Selected());
  chooser->ItemClick(b);  // clears a, selects b: one event
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(chooser->FirstSelectedIndex(), 1);
  chooser->LockChange();
  c->SetSelected(true);
  b->SetSelected(false);
  chooser->UnlockChange();  // dropped
  EXPECT_EQ(changes, 3);
  chooser->ClearSelection(nullptr);
  EXPECT_EQ(changes, 4);
  chooser->ClearSelection(nullptr);  // nothing to clear
  EXPECT_EQ(changes, 4);
  chooser->MultiSelect = true;
  chooser->ItemClick(a);
  chooser->ItemClick(c);
  EXPECT_EQ(changes, 6);
  EXPECT_TRUE(a->Selected());
  EXPECT_TRUE(c->Selected());
}

TEST_F(PropPanesTest, TilesFillCentredRows) {
  TPropCtl* ctl = Sheet();
  auto* list = new TPropImgList(new TPropBlock(new TPropSection(ctl, u"Images"), u""), u"");
  for (int i = 0; i < 3; ++i) new TPropImgListItem(list, TPoint{64, 64});  // 68 with the border
  HDC dc = GetDC(nullptr);
  list->MeasureWidth(dc, TPoint{7, 16});
  EXPECT_EQ(list->MinContentWidth, 68);
  EXPECT_EQ(list->MaxContentWidth, 68 * 3 + 8);
  list->ContentWidth = 150;
  list->MeasureHeight(dc);
  EXPECT_EQ(list->GetItem(0)->Pos.X, (150 - 140) / 2);
  EXPECT_EQ(list->GetItem(1)->Pos.X, (150 - 140) / 2 + 72);
  EXPECT_EQ(list->GetItem(2)->Pos.X, (150 - 68) / 2);  // alone, centred
  EXPECT_EQ(list->GetItem(2)->Pos.Y, 72);
  // Without tiles: the empty text, its longest word the minimum, the whole
  // text on one line the maximum.
  list->DeleteItems();
  list->SetEmptyText(u"No thumbnails yet");
  list->MeasureWidth(dc, TPoint{7, 16});
  auto width = [dc](const String& text) {
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    return static_cast<int>(r.right - r.left);
  };
  EXPECT_EQ(list->MinContentWidth, width(u"thumbnails"));
  EXPECT_EQ(list->MaxContentWidth, width(u"No thumbnails yet"));
  ReleaseDC(nullptr, dc);
}

// On a form of twice the density a tile's picture is twice its size, so the
// thumbnails keep their size beside the sheet's text.
TEST_F(PropPanesTest, TilesGrowWithTheFormsDensity) {
  Headless()->SetDpi(192);
  {
    platform::vcl::TForm form(nullptr);
    form.SetBounds(40, 40, 400, 300);
    auto* ctl = new TPropCtl(&form);
    ctl->SetParent(&form);
    ctl->SetBounds(0, 0, 300, 200);
    form.Show();
    Pump();
    auto* list = new TPropImgList(new TPropBlock(new TPropSection(ctl, u"Images"), u""), u"");
    auto* tile = new TPropImgListItem(list, TPoint{64, 48});
    EXPECT_EQ(tile->Size(), (TPoint{132, 100}));
  }
  Headless()->SetDpi(96);
}

TEST_F(PropPanesTest, ListClicksRunTheHandlerThenTheMenu) {
  TPropCtl* ctl = Sheet();
  auto* block = new TPropBlock(new TPropSection(ctl, u"Routes"), u"");
  auto* list = new TPropVList(block, u"");
  auto* row = new TPropVListItem(list, u"Route A");
  new TPropVListItem(list, u"Route B");
  int menus = 0;
  list->OnDropDown = [&](TPropWidget*, uni::TUBPopupMenu*&, const TRect&) { ++menus; };
  list->OnItemClick = [&](TPropWidget*, int button, bool& defaultHandler) { defaultHandler = button == 2; };
  list->ItemClick(row, 1);
  EXPECT_EQ(menus, 0);  // the handler took the left click
  list->ItemClick(row, 2);
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(list->DropDownItem(), nullptr);
  // A handler that frees the list during its own click.
  list->OnItemClick = [&](TPropWidget* sender, int, bool&) { delete sender; };
  list->ItemClick(row, 2);
  EXPECT_EQ(block->WidgetCount(), 0);
  EXPECT_EQ(menus, 1);
  // The tiles the same way.
  auto* tiles = new TPropImgList(block, u"");
  auto* tile = new TPropImgListItem(tiles, TPoint{20, 20});
  tiles->OnItemClick = [&](TPropWidget* sender, int, bool&) { delete sender; };
  tiles->ItemClick(tile, 1);
  EXPECT_EQ(block->WidgetCount(), 0);
}

}  // namespace
}  // namespace velmora
