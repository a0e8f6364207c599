// Inline objects and links: measuring at the pinned font, clicks, link
// state, and content freed from inside the handlers of its own events.
#include <gtest/gtest.h>

#include "libs/layoutengine/src/tests/layout_test_util.h"
#include "platform/rtl/rtl_exception.h"

namespace layouttest {
namespace {

// Runs inline elements and links through layout, painting, clicks and typed keys, and checks what
// comes out. A test adds elements to the paragraph p, lays out the host's flow, then finds an
// element's box in p->Boxes through FirstBoxIndex, or paints at 0, 0 and reads pixels back from
// the DC. Links belong to the flow while elements belong to a paragraph, so a link can outlive the
// runs attached to it. A box describes the latest layout, so after a change the flow is laid out
// again before boxes are read.
class Inline : public ::testing::Test {
 protected:
  TextDC dc;
  THostWindow host;
  TFlow& flow = host.Flow;
  // Members are initialised in the order they are declared: host has to stay above flow, and flow
  // above p, because each is built from the one before.
  TParagraph* p = flow.CreateParagraph();

  void SetUp() override { host.HandleNeeded(); }
  // Lays the whole flow out again and returns a copy of the box, so the result stays valid after a
  // later layout. The element must be visible and in p: a hidden one has FirstBoxIndex -1, which
  // is no valid index.
  TInlineBox Measured(TInlineObject* o) {
    host.LayoutAt(dc.dc, 400);
    return p->Boxes[size_t(o->FirstBoxIndex)];
  }
};

// DejaVu Sans 13 px: tmHeight 15, ascent 12, descent 3, average width 7;
// SM_CXMENUCHECK 15, SM_CXHTHUMB 17.
TEST_F(Inline, MeasuresAtThePinnedFont) {
  struct Case {
    const char* name;
    TInlineObject* object;
    int width, ascent, descent;
  };
  auto* stub = new TInlineStub(p);
  stub->SetWidth(5);
  auto* stubMinus2 = new TInlineStub(p);
  // A negative height is worked out from the font, a positive one is in pixels. At this font -2
  // gives 16 + 4, the same as 20 pixels, and -1 adds 15 * 3 / 8 = 5 pixels above the text's
  // ascent.
  stubMinus2->SetHeight(-2);
  auto* stubMinus1 = new TInlineStub(p);
  stubMinus1->SetHeight(-1);
  auto* stub20 = new TInlineStub(p);
  stub20->SetHeight(20);
  auto* image = new TInlineImage(p, 16, 16);
  auto* above = new TInlineImage(p, 10, 10);
  above->VAlign = ivaAboveBaseLine;
  // Hangs from the top of the text: 12 of its 20 pixels lie above the baseline and the other 8
  // below.
  auto* atAscent = new TInlineImage(p, 10, 20);
  atAscent->VAlign = ivaAscent;
  auto* check = new TInlineCheckBox(p);
  auto* sw = new TInlineSwitch(p);
  auto* button = new TInlineButton(p, u"OK");
  auto* popup = new TInlinePopupMenu(p);
  popup->SetCaption(u"Choose");
  // The caption is wider than the only item, so the caption has to set the width.
  auto* longItems = new TInlinePopupMenu(p);
  longItems->SetCaption(u"A caption longer than any item");
  longItems->AddItem(u"short", 1);
  const int ok = dc.Extent(u"OK");
  // Expected sizes follow from the metrics above. The switch is 50 * 7 / 4 = 87 pixels wide; the
  // picker takes the larger of its caption plus 18 and the same 87, then adds the 17 of
  // SM_CXHTHUMB. The button is 19 + 10 = 29 pixels high.
  const Case cases[] = {
      {"stub", stub, 5, 12, 3},
      {"stub -2", stubMinus2, 0, 16, 4},
      {"stub -1", stubMinus1, 0, 12 + 15 * 3 / 8, 3},
      {"stub 20 px", stub20, 0, 16, 4},  // Round(15.5): to even
      {"image centred", image, 16, 12, 4},
      {"image above the baseline", above, 10, 10, 0},
      {"image at the ascent", atAscent, 10, 12, 8},
      {"check box", check, 15, 12, 3},
      {"switch: at least 50/4 average widths", sw, 87, 12 + 5, 3 + 5},
      {"button", button, ok + 2 * 11, 6 / 2 + 12 + 4, 6 + 15 - 3 - 12 + 4},
      {"picker", popup, std::max(dc.Extent(u"Choose") + 14 + 4, 87) + 17, 12 + 3, 3 + 3},
      {"picker wide enough for its caption", longItems,
       std::max(dc.Extent(u"A caption longer than any item") + 18, 87) + 17, 15, 6},
  };
  // One layout measures all the elements; each case finds its own box through its object, so the
  // order of the cases does not matter.
  host.LayoutAt(dc.dc, 2000);
  for (const auto& c : cases) {
    const TInlineBox& b = p->Boxes[size_t(c.object->FirstBoxIndex)];
    EXPECT_EQ(b.TotalWidth, c.width) << c.name;
    EXPECT_EQ(b.Ascent, c.ascent) << c.name;
    EXPECT_EQ(b.Descent, c.descent) << c.name;
  }
}

TEST_F(Inline, ButtonWidthLimits) {
  auto* b = new TInlineButton(p, u"Download the file");
  b->SetMaxWidthDLU(20);  // 20 * 15 / 8 = 37 pixels
  EXPECT_EQ(Measured(b).TotalWidth, 37);
  // The 11 pixels on each side are kept and the caption gives way: 37 - 22 leaves 15.
  EXPECT_EQ(b->CaptionSize.x, 37 - 2 * 11);
  b->SetMaxWidthDLU(4);  // 7 pixels: less than one average character is left
  EXPECT_EQ(Measured(b).TotalWidth, 7);
  // 7 - 22 would be negative; the caption's width stops at 0.
  EXPECT_EQ(b->CaptionSize.x, 0);
  // Lifts the upper limit out of the way, so that only the lower one can decide the width of the
  // empty button.
  b->SetMaxWidthDLU(500);
  b->SetCaption(u"");
  b->SetMinWidthDLU(40);  // 75 pixels at least
  EXPECT_EQ(Measured(b).TotalWidth, 75);
}

TEST_F(Inline, CheckBoxAndSwitchClicks) {
  auto* check = new TInlineCheckBox(p);
  auto* link = new TLink(&flow);
  check->SetLink(link);
  int clicks = 0;
  check->FOnLinkClick = [&](TObject*) { ++clicks; };
  // Starts from the third state: a click turns grayed into checked, and from there the box goes to
  // unchecked.
  check->SetState(cbGrayed);
  link->Click();
  EXPECT_EQ(check->State(), cbChecked);
  link->Click();
  EXPECT_EQ(check->State(), cbUnchecked);
  EXPECT_EQ(clicks, 2);

  auto* sw = new TInlineSwitch(p);
  auto* swLink = new TLink(&flow);
  sw->SetLink(swLink);
  bool allow = false, seen = true;
  // The handler decides through its last argument: the switch takes the new value only if that is
  // true on return. Both variables are captured by reference, so changing allow below affects the
  // next click.
  sw->FOnLinkClicked = [&](TInlineSwitch*, bool newValue, bool& a) {
    seen = newValue;
    a = allow;
  };
  swLink->Click();
  EXPECT_FALSE(sw->Checked());  // refused
  EXPECT_TRUE(seen);            // but the handler saw the would-be value
  allow = true;
  swLink->Click();
  EXPECT_TRUE(sw->Checked());
}

TEST_F(Inline, PickerClosedWithoutAChoice) {
  auto* picker = new TInlinePopupMenu(p);
  picker->AddItem(u"one", 1);
  std::vector<int> chosen;
  int drops = 0;
  picker->FOnDropDown = [&](TObject*) { ++drops; };
  // Closing the menu without a choice still calls this handler, with -1, so a handler has to test
  // the index before using it.
  picker->FOnItemClick = [&](TInlinePopupMenu*, int index) { chosen.push_back(index); };
  picker->DropDown();
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(chosen, std::vector<int>{-1});
}

TEST_F(Inline, ImageWithoutListShowsAGreenFrame) {
  auto* image = new TInlineImage(p, 12, 10);
  host.LayoutAt(dc.dc, 200);
  flow.Paint(dc.dc, 0, 0);
  // The flow is painted at 0, 0, so Bounds can be used directly as DC coordinates. Right and
  // bottom are exclusive, hence the - 1 for the last pixel of the frame.
  const RECT r = image->Bounds;
  EXPECT_EQ(r.right - r.left, 12);
  EXPECT_EQ(dc.Rgb(r.left, r.top), 0x00FF00);
  EXPECT_EQ(dc.Rgb(r.right - 1, r.bottom - 1), 0x00FF00);
  EXPECT_EQ(dc.Rgb(r.left + 5, r.top + 5), 0xFFFFFF);
  // With a paint callback, the callback draws instead.
  int painted = 0;
  // Adds up widths rather than setting a flag: a total of 12 means one call with the full width.
  image->FOnPaint = [&](TObject*, HDC, const RECT& rc) { painted += rc.right - rc.left; };
  dc.Clear();
  flow.Paint(dc.dc, 0, 0);
  EXPECT_EQ(painted, 12);
  EXPECT_EQ(dc.Rgb(r.left, r.top), 0xFFFFFF);
}

TEST_F(Inline, ImagesAndButtonsFromAnImageList) {
  // One opaque red 20 x 12 image.
  uni::TUniImageList list(20, 12, ILC_COLOR32);
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = 20;
  // A negative height makes the bitmap top-down.
  bi.bmiHeader.biHeight = -12;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP red = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::fill_n(static_cast<uint32_t*>(bits), 20 * 12, 0xFFFF0000u);
  ASSERT_EQ(list.AddBitmap(red), 0);
  // The bitmap goes before anything is painted, so the red found below has to come from the list
  // itself.
  DeleteObject(red);
  auto* image = new TInlineImage(p, 16, 16);
  auto* button = new TInlineButton(p, u"Go");
  // Taken before the button has a list, as the base for the width check below.
  const int plain = Measured(button).TotalWidth;
  image->SetImageList(&list);
  image->SetImageIndex(0);
  button->SetImageList(&list);
  button->SetImageIndex(0);
  // The image takes the list's item size; the button makes room for it.
  EXPECT_EQ(Measured(image).TotalWidth, 20);
  EXPECT_EQ(p->Boxes[size_t(image->FirstBoxIndex)].Ascent + p->Boxes[size_t(image->FirstBoxIndex)].Descent, 12);
  // 20 for the image and 15 * 3 / 8 = 5 for the gap before the caption.
  EXPECT_EQ(Measured(button).TotalWidth, plain + 20 + 15 * 3 / 8);
  flow.Paint(dc.dc, 0, 0);
  const RECT r = image->Bounds;
  EXPECT_EQ(dc.Rgb(r.left + 10, r.top + 6), 0xFF0000);
  // An exact count, 240 pixels: the image is drawn whole and unscaled.
  EXPECT_EQ(dc.Count(button->Bounds, 0xFF0000), 20 * 12);
  // Fully transparent: nothing of it shows.
  image->SetOpacity(0);
  dc.Clear();
  flow.Paint(dc.dc, 0, 0);
  EXPECT_EQ(dc.Rgb(r.left + 10, r.top + 6), 0xFFFFFF);
  // A list that goes away leaves the elements without one.
  image->SetImageList(nullptr);
  // The list is local to this test and is destroyed before the fixture's flow, so both elements
  // let go of it first.
  button->SetImageList(nullptr);
}

TEST_F(Inline, LinksAndFlowState) {
  // A link works only within its own flow. Attaching one from another flow, or focusing it, leaves
  // the element and the flow without a link.
  TFlow other;
  auto* foreign = new TLink(&other);
  auto* t = p->Add(u"text");
  t->SetLink(foreign);
  EXPECT_EQ(t->Link(), nullptr);
  flow.SetFocusedLink(foreign);
  EXPECT_EQ(flow.FocusedLink(), nullptr);

  struct TCountingLink : TLink {
    using TLink::TLink;
    int enters = 0, leaves = 0;
    void Enter() override { ++enters; }
    void Leave() override { ++leaves; }
  };
  auto* a = new TCountingLink(&flow);
  auto* b = new TCountingLink(&flow);
  t->SetLink(a);
  EXPECT_TRUE(t->Focused() == false);
  flow.SetFocusedLink(a);
  EXPECT_TRUE(t->Focused());
  flow.SetFocusedLink(b);
  EXPECT_EQ(a->leaves, 1);
  EXPECT_EQ(b->enters, 1);
  // With b focused, hot and pushed at once, freeing it has to clear all three.
  flow.SetHotLink(b);
  flow.SetPushedLink(b);
  // Freeing the focused link clears it without calling Leave.
  delete b;
  EXPECT_EQ(flow.FocusedLink(), nullptr);
  EXPECT_EQ(flow.HotLink(), nullptr);
  EXPECT_EQ(flow.PushedLink(), nullptr);
  EXPECT_EQ(flow.LinkCount(), 1);
  // Moving an element between links; freeing an element leaves its link.
  auto* c = new TLink(&flow);
  // An element has at most one link: setting c also takes it off a's list.
  t->SetLink(c);
  EXPECT_TRUE(a->InlineElements.empty());
  EXPECT_EQ(c->InlineElements.size(), 1u);
  // The element is known to both its link and its paragraph, and both must drop it.
  delete t;
  EXPECT_TRUE(c->InlineElements.empty());
  EXPECT_EQ(p->RunCount(), 0);
  // A missing flow, edit or paragraph is a broken precondition, reported by the constructor as an
  // exception.
  EXPECT_THROW(TLink(nullptr), platform::rtl::EAssertionFailed);
  EXPECT_THROW(TEditLink(&flow, nullptr), platform::rtl::EAssertionFailed);
  EXPECT_THROW(TInlineText(nullptr, u"x"), platform::rtl::EAssertionFailed);
}

TEST_F(Inline, FocusFrameAroundTheFocusedLink) {
  p->Add(u"before ");
  auto* t = p->Add(u"link");
  auto* link = new TLink(&flow);
  t->SetLink(link);
  host.LayoutAt(dc.dc, 300);
  const TInlineBox& b = p->Boxes[size_t(t->FirstBoxIndex)];
  // The link's box grown by one pixel on each side. Only the leftmost column is counted; the space
  // ending the text before it keeps glyphs out of that column.
  const RECT frame{b.PosX - 1, b.BaseLineY - b.Ascent - 1, b.PosX + b.ContentWidth + 1, b.BaseLineY + b.Descent + 1};
  // Black on the white page, just outside the link's box.
  auto framePixels = [&] { return dc.Count(RECT{frame.left, frame.top, frame.left + 1, frame.bottom}, 0x000000); };
  flow.Paint(dc.dc, 0, 0);
  EXPECT_EQ(framePixels(), 0);
  flow.SetFocusedLink(link);
  dc.Clear();
  flow.Paint(dc.dc, 0, 0);
  // Solid down the side (a line of dots would be half of it).
  EXPECT_GT(framePixels(), (frame.bottom - frame.top) * 3 / 4);
  host.ShowCues = false;  // the control is not focused: no frame
  dc.Clear();
  flow.Paint(dc.dc, 0, 0);
  EXPECT_EQ(framePixels(), 0);
}

TEST_F(Inline, ChangesReachThePragraph) {
  auto* stub = new TInlineStub(p);
  host.LayoutAt(dc.dc, 300);
  EXPECT_TRUE(p->BoxesMeasured);
  stub->SetWidth(30);
  // A new width makes the paragraph's measured boxes stale, and also the flow's minimum and
  // maximum widths, which are built from them.
  EXPECT_FALSE(p->BoxesMeasured);
  EXPECT_FALSE(flow.MinMaxValid);
  auto* sw = new TInlineSwitch(p);
  host.LayoutAt(dc.dc, 300);
  // Earlier steps may have asked for layouts too, so the check is on the difference: one change,
  // one request.
  const int relayouts = host.Relayouts;
  sw->SetText(true, u"A much longer on-text");
  EXPECT_EQ(host.Relayouts, relayouts + 1);
  host.LayoutAt(dc.dc, 300);
  // 87 is the switch's least width at this font; the longer text has to push it beyond that.
  EXPECT_GT(p->Boxes[size_t(sw->FirstBoxIndex)].TotalWidth, 87);
  sw->SetVisible(false);
  host.LayoutAt(dc.dc, 300);
  // A hidden element gets no box at all, leaving the stub's as the only one.
  EXPECT_EQ(sw->FirstBoxIndex, -1);
  EXPECT_EQ(p->Boxes.size(), 1u);
}

TEST_F(Inline, EditLinkFocusAndKeys) {
  // The form has to be on screen, since a window that is not visible cannot take the keyboard
  // focus.
  host.ShowForm();
  p->Add(u"Name ");
  auto* edit = new TInlineEdit(p);
  auto* link = new TEditLink(&flow, edit);
  auto* other = new TLink(&flow);
  p->Add(u" next")->SetLink(other);
  host.LayoutAt(dc.dc, 300);
  ASSERT_NE(edit->EditControl(), nullptr);
  EXPECT_TRUE(edit->HideFocusFrame);
  // The edit is no tab stop of its own: Tab is passed on to the control, as checked below.
  EXPECT_FALSE(edit->EditControl()->TabStop());
  // Focusing the link focuses the edit window; its text is the element's.
  flow.SetFocusedLink(link);
  EXPECT_TRUE(edit->EditControl()->Focused());
  edit->SetText(u"abc");
  EXPECT_EQ(edit->Text(), u"abc");
  int changes = 0;
  link->FOnChange = [&](TObject*) { ++changes; };
  edit->EditControl()->SetText(u"abcd");
  // Tab and Enter typed in the edit go to the control's key handling.
  InjectKey(VK_TAB, true);
  InjectKey(VK_TAB, false);
  InjectKey(VK_RETURN, true);
  InjectKey(VK_RETURN, false);
  // Injected keys are handled only when messages are processed. Each key is pressed and released
  // but listed once.
  platform::vcl::Application->ProcessMessages();
  EXPECT_EQ(host.KeysFromEdit, (std::vector<uint16_t>{VK_TAB, VK_RETURN}));
  // Leaving the link gives the focus back to the control.
  flow.SetFocusedLink(other);
  EXPECT_TRUE(host.Focused());
  EXPECT_TRUE(host.RecoverFocus);
  TEditLink::TAction answer = TEditLink::TAction::None;
  // The handler receives the action already set to Default and may replace it; ProcessKey returns
  // whatever it leaves there.
  link->FOnProcessKey = [&](TObject*, uint16_t key, TEditLink::TAction& a) {
    EXPECT_EQ(key, VK_RETURN);
    EXPECT_EQ(a, TEditLink::TAction::Default);
    a = answer;
  };
  EXPECT_EQ(link->ProcessKey(VK_RETURN), TEditLink::TAction::None);
  (void)changes;
}

// Pages clear the flow, rebuild it or free the clicked link from inside a
// link's handlers; the code that fired the event must survive that.
TEST_F(Inline, ContentFreedFromItsOwnHandlers) {
  // Each handler must run once, and what it freed must be gone afterwards:
  // the links and paragraphs left are counted.
  struct Case {
    const char* name;
    // Attaches the handler under test to the link. The counts after it are the links and
    // paragraphs that should remain.
    std::function<void(TLink*)> wire;
    int links, items;
  };
  int fired = 0;
  auto clearFlow = [&] {
    ++fired;
    flow.Clear();
    flow.CreateParagraph()->Add(u"rebuilt");
  };
  // Handlers run after wire has returned, when its parameter l no longer exists. This variable
  // outlives them, so a handler that frees the link goes through it.
  TLink* target = nullptr;
  const Case cases[] = {
      {"click clears the flow", [&](TLink* l) { l->FOnClick = [&](TObject*) { clearFlow(); }; }, 0, 1},
      {"click frees its own link",
       [&](TLink* l) {
         l->FOnClick = [&](TObject* s) {
           ++fired;
           delete static_cast<TLink*>(s);
         };
       },
       0, 1},
      {"check box handler clears the flow",
       [&](TLink* l) {
         auto* c = new TInlineCheckBox(p);
         c->SetLink(l);
         c->FOnLinkClick = [&](TObject*) { clearFlow(); };
       },
       0, 1},
      {"check box handler frees the link",
       [&](TLink* l) {
         auto* c = new TInlineCheckBox(p);
         c->SetLink(l);
         // A second element on the same link, so the link still has one to come when the first
         // one's handler frees it.
         new TInlineCheckBox(p);
         p->Runs(p->RunCount() - 1)->SetLink(l);
         c->FOnLinkClick = [&](TObject*) {
           ++fired;
           delete target;
         };
       },
       0, 1},
      {"switch handler frees the paragraph",
       [&](TLink* l) {
         auto* s = new TInlineSwitch(p);
         s->SetLink(l);
         s->FOnLinkClicked = [&](TInlineSwitch*, bool, bool&) {
           ++fired;
           // Takes the switch along with the paragraph, but the link belongs to the flow and
           // stays: one link, no items.
           delete p;
         };
       },
       1, 0},
      {"picker handler clears the flow",
       [&](TLink* l) {
         auto* m = new TInlinePopupMenu(p);
         m->SetLink(l);
         // Relies on the menu closing without a choice, which still calls the handler, with -1.
         m->FOnItemClick = [&](TInlinePopupMenu*, int) { clearFlow(); };
       },
       0, 1},
  };
  for (const auto& c : cases) {
    fired = 0;
    flow.Clear();
    // The previous case may have freed p, and Clear removes whatever was left, so every round
    // starts with a new paragraph and link.
    p = flow.CreateParagraph();
    auto* link = new TLink(&flow);
    target = link;
    p->Add(u"go")->SetLink(link);
    c.wire(link);
    flow.SetFocusedLink(link);
    bool isPicker = false;
    for (auto* e : link->InlineElements)
      if (auto* m = dynamic_cast<TInlinePopup*>(e)) {
        isPicker = true;
        // DropDown is called directly here, not through the link's Click, so the scope is held
        // around it while the handler clears the flow.
        TFlow::TEventScope scope(&flow);
        m->DropDown();
        // The handler has freed the link and with it the list being walked, so the loop must not
        // take another step.
        break;
      }
    if (!isPicker) link->Click();
    // From here on link and p may be gone; only the counter and the flow are looked at.
    EXPECT_EQ(fired, 1) << c.name;
    EXPECT_EQ(flow.LinkCount(), c.links) << c.name;
    EXPECT_EQ(flow.ItemCount(), c.items) << c.name;
    host.LayoutAt(dc.dc, 300);  // what is left lays out
  }
}

TEST_F(Inline, EditFreedFromItsKeyHandler) {
  host.ShowForm();
  auto* edit = new TInlineEdit(p);
  auto* link = new TEditLink(&flow, edit);
  host.LayoutAt(dc.dc, 300);
  link->FOnChange = [&](TObject*) {
    flow.Clear();
    flow.CreateParagraph()->Add(u"signed in");
  };
  flow.SetFocusedLink(link);
  // Without the focus the typed text would not reach the edit and the handler would never run.
  ASSERT_TRUE(edit->EditControl()->Focused());
  // The change arrives inside the edit's own message: the edit window must
  // outlive it.
  InjectText(u"x");
  platform::vcl::Application->ProcessMessages();
  // Only the replacement paragraph is left, and the link that fired the event is gone.
  EXPECT_EQ(flow.ItemCount(), 1);
  EXPECT_EQ(flow.LinkCount(), 0);
}

}  // namespace
}  // namespace layouttest
