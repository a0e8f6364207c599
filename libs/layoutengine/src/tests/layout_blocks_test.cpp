// Blocks, flows and paragraphs laid out with DejaVu Sans at 96 DPI.
#include <gtest/gtest.h>

#include "libs/layoutengine/src/tests/layout_test_util.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"

namespace layouttest {
namespace {

class Blocks : public ::testing::Test {
 protected:
  TextDC dc;
  TFlow flow;

  void LayoutFlow(int width, int height = 0) {
    flow.CalcMinMax(dc.dc, true);
    flow.MinMaxValid = true;
    flow.Layout(dc.dc, width, height);
    flow.LastLayoutWidth = width;
  }
  static std::vector<std::u16string> LineTexts(TParagraph* p) {
    std::vector<std::u16string> out;
    for (const TLineInfo& l : p->Lines) {
      std::u16string s;
      for (int i = l.FirstBoxIndex; i <= l.LastBoxIndex; ++i) {
        const TInlineBox& b = p->Boxes[size_t(i)];
        if (auto* t = dynamic_cast<TInlineText*>(b.Run)) s += t->Text().substr(size_t(b.FirstChar), size_t(b.TotalChars));
        else s += u"[obj]";
      }
      out.push_back(s);
    }
    return out;
  }
};

TEST_F(Blocks, ParagraphWrapping) {
  using Lines = std::vector<std::u16string>;
  struct Case {
    const char* name;
    std::u16string text;
    int width;  // 0: wide
    Lines lines;
  } cases[] = {
      {"words wrap at spaces", u"one two three", dc.Extent(u"one two"), {u"one two ", u"three"}},
      {"overlong word stays whole", u"a overlongword b", dc.Extent(u"over"), {u"a ", u"overlongword ", u"b"}},
      {"CR LF ends a line", u"a\r\nb", 0, {u"a\r\n", u"b"}},
      {"lone LF", u"a\nb", 0, {u"a\n", u"b"}},
      {"break after a hyphen", u"well-known", dc.Extent(u"well-k"), {u"well-", u"known"}},
      {"trailing spaces do not count toward the fit", u"aaa     bbb", dc.Extent(u"aaa"), {u"aaa     ", u"bbb"}},
  };
  for (const auto& c : cases) {
    flow.Clear();
    TParagraph* p = flow.CreateParagraph();
    p->Add(c.text);
    LayoutFlow(c.width ? c.width : 400);
    EXPECT_EQ(LineTexts(p), c.lines) << c.name;
  }
}

TEST_F(Blocks, ParagraphMeasures) {
  // An empty run: no boxes, no lines, width 0, height the default 8.
  TParagraph* empty = flow.CreateParagraph();
  empty->Add(u"");
  // Trailing spaces are not part of the line's width.
  TParagraph* spaces = flow.CreateParagraph();
  spaces->Add(u"abc    ");
  // An overlong word overflows the width.
  TParagraph* wide = flow.CreateParagraph();
  wide->Add(u"overlongword");
  LayoutFlow(dc.Extent(u"over"));
  EXPECT_TRUE(empty->Boxes.empty());
  EXPECT_TRUE(empty->Lines.empty());
  EXPECT_EQ(empty->Width, 0);
  EXPECT_EQ(empty->Height, 8);
  EXPECT_EQ(spaces->Width, dc.Extent(u"abc"));
  EXPECT_EQ(spaces->Height, 15);
  EXPECT_EQ(wide->Width, dc.Extent(u"overlongword"));
  EXPECT_EQ(wide->MinWidth, dc.Extent(u"overlongword"));
  // The flow's min/max: the widest word, the longest line.
  EXPECT_EQ(flow.MinWidth, dc.Extent(u"overlongword"));
  EXPECT_EQ(flow.MaxWidth, dc.Extent(u"overlongword"));
}

TEST_F(Blocks, PrefixColumn) {
  TParagraph* p = flow.CreateParagraph();
  p->PrefixWidth = 20;
  p->IndentLeft = 5;
  auto* bullet = new TInlineStub(p, true);
  bullet->SetWidth(8);
  p->Add(u"first second third fourth");
  LayoutFlow(5 + 20 + dc.Extent(u"second "));
  ASSERT_GE(p->Lines.size(), 3u);
  EXPECT_EQ(p->Boxes[0].Run, bullet);
  EXPECT_EQ(p->Boxes[0].PosX, 5);
  // The bullet's hit area reaches the end of the column.
  EXPECT_EQ(p->Boxes[0].HitTestWidth, 20);
  for (const TLineInfo& l : p->Lines) {
    const int first = l.FirstBoxIndex == 0 ? 1 : l.FirstBoxIndex;
    EXPECT_EQ(p->Boxes[size_t(first)].PosX, 25) << "line of box " << first;
  }
  // Prefix runs stay in front: a prefix added later lands after the others.
  TParagraph* q = flow.CreateParagraph();
  auto* p1 = q->Add(u"1", true);
  auto* p2 = q->Add(u"2", true);
  q->Add(u"a");
  q->Add(u"b");
  q->Add(u"c");
  auto* p3 = q->Add(u"3", true);
  EXPECT_EQ(q->Runs(0), p1);
  EXPECT_EQ(q->Runs(1), p2);
  EXPECT_EQ(q->Runs(2), p3);
}

TEST_F(Blocks, AlignmentAndIndents) {
  struct Case {
    TContentAlign align;
    int x;
  } cases[] = {{caNear, 10}, {caCenter, (200 + 10 - 0) / 2}, {caFar, 200}};
  for (const auto& c : cases) {
    flow.Clear();
    TParagraph* p = flow.CreateParagraph();
    p->IndentLeft = 10;
    p->Align = c.align;
    p->Add(u"word");
    LayoutFlow(200);
    const int w = dc.Extent(u"word");
    const int expected = c.align == caNear ? 10 : c.align == caCenter ? (200 + 10 - w) / 2 : 200 - w;
    EXPECT_EQ(p->Boxes[0].PosX, expected) << int(c.align);
  }
}

TEST_F(Blocks, NodeSpacingAndSprings) {
  TBlockNode* node = new TBlockNode(&flow);
  node->Padding = RECT{3, 4, 5, 6};
  auto* spring1 = new TSpringBlock(node);
  auto* a = new TBlock(node);
  a->SpaceAfter = 10;
  auto* b = new TBlock(node);
  b->SpaceBefore = 6;
  auto* spring2 = new TSpringBlock(node);
  // Margins collapse: max(10, 6), not 16; springs add nothing yet.
  LayoutFlow(100);
  EXPECT_EQ(a->Top, 4);
  EXPECT_EQ(a->Left, 3);
  EXPECT_EQ(b->Top, 4 + 8 + 10);
  EXPECT_EQ(node->Height, 4 + 8 + 10 + 8 + 6);
  EXPECT_EQ(a->LastLayoutWidth, 100 - 8);
  // Eleven spare pixels: 5 and 6 for the two springs.
  const int natural = node->Height;
  node->Layout(dc.dc, 100, natural + 11);
  EXPECT_EQ(spring1->Height, 5);
  EXPECT_EQ(spring2->Height, 6);
  EXPECT_EQ(a->Top, 4 + 5);
  EXPECT_EQ(b->Top, 4 + 5 + 8 + 10);
  EXPECT_EQ(node->Height, natural + 11);
  // Three springs share 10 as 3, 4, 3 (remainders carried from n div 2).
  auto* spring3 = new TSpringBlock(node);
  node->Layout(dc.dc, 100, natural + 10);
  EXPECT_EQ(spring1->Height + spring2->Height + spring3->Height, 10);
  EXPECT_EQ(spring1->Height, 3);
  EXPECT_EQ(spring2->Height, 4);
  EXPECT_EQ(spring3->Height, 3);
  // Nested margins collapse outward.
  spring1->SpaceBefore = 12;
  EXPECT_EQ(node->GetSpaceBefore(), 12);
  EXPECT_EQ(node->GetSpaceAfter(), 0);
}

TEST_F(Blocks, OwnershipAndAssertions) {
  TBlockNode* node = new TBlockNode(&flow);
  TParagraph* p = node->CreateParagraph();
  p->Add(u"x");
  EXPECT_EQ(node->ItemCount(), 1);
  delete p;  // leaves its parent
  EXPECT_EQ(node->ItemCount(), 0);
  node->CreateSimplePara(u"y");
  flow.Clear();
  EXPECT_EQ(flow.ItemCount(), 0);
  try {
    new TBlock(nullptr);
    FAIL();
  } catch (const platform::rtl::EAssertionFailed& e) {
    EXPECT_TRUE(e.Message().starts_with(u"Assertion failure (layout_blocks, line ")) << e.what();
  }
}

TEST_F(Blocks, MinMaxInvalidation) {
  TParagraph* p = flow.CreateParagraph();
  auto* t = p->Add(u"abc");
  LayoutFlow(200);
  EXPECT_TRUE(flow.MinMaxValid && p->MinMaxValid);
  t->SetText(u"abcdef");
  EXPECT_FALSE(p->MinMaxValid);
  EXPECT_FALSE(flow.MinMaxValid);
  LayoutFlow(200);
  EXPECT_EQ(flow.MaxWidth, dc.Extent(u"abcdef"));
  p->SetVisible(false);
  EXPECT_FALSE(flow.MinMaxValid);
  LayoutFlow(200);
  EXPECT_EQ(flow.MaxWidth, 0);
  EXPECT_EQ(flow.Height, 0);
}

TEST_F(Blocks, FontsInheritDownTheTree) {
  TBlockNode* bold = new TBlockNode(&flow);
  bold->Font.Bold = 1;
  TParagraph* inBold = bold->CreateParagraph();
  inBold->Add(u"Weight");
  TParagraph* plain = flow.CreateParagraph();
  plain->Add(u"Weight");
  TParagraph* big = flow.CreateParagraph();
  big->Font.Height = 150;
  big->Add(u"Weight");
  TParagraph* notBold = bold->CreateParagraph();
  notBold->Font.Bold = -1;
  notBold->Add(u"Weight");
  LayoutFlow(300);
  EXPECT_GT(inBold->Width, plain->Width);
  EXPECT_EQ(notBold->Width, plain->Width);
  EXPECT_EQ(plain->Height, 15);
  EXPECT_GE(big->Height, 22);
  EXPECT_GT(big->Width, plain->Width * 14 / 10);
  // The DC's font is as it was.
  EXPECT_EQ(GetCurrentObject(dc.dc, OBJ_FONT), dc.font);
}

TEST_F(Blocks, HotLinkUnderlineToggles) {
  THostWindow host;
  TParagraph* p = host.Flow.CreateParagraph();
  auto* t = p->Add(u"link");
  auto* link = new TLink(&host.Flow);
  t->SetLink(link);
  host.LayoutAt(dc.dc, 200);
  const int base = p->Boxes[0].BaseLineY;
  const RECT under{0, base + 1, dc.Extent(u"link"), base + 3};
  const COLORREF linkColor = 0x00D04040, hotColor = 0x00F00000;
  auto rgbOf = [](COLORREF c) { return uint32_t(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF)); };
  host.Flow.Paint(dc.dc, 0, 0);
  EXPECT_EQ(dc.Count(under, rgbOf(linkColor)), 0);  // not underlined
  EXPECT_GT(dc.Count(RECT{0, 0, 40, base}, rgbOf(linkColor)), 0);
  dc.Clear();
  host.Flow.SetHotLink(link);
  host.Flow.Paint(dc.dc, 0, 0);
  EXPECT_GT(dc.Count(under, rgbOf(hotColor)), 10);  // toggled on
  // A run that does not allow hot display keeps the link look.
  dc.Clear();
  t->AllowHot = false;
  host.Flow.Paint(dc.dc, 0, 0);
  EXPECT_EQ(dc.Count(under, rgbOf(hotColor)), 0);
}

TEST_F(Blocks, FramesAndBackgrounds) {
  TParagraph* onlyBackground = flow.CreateParagraph();
  onlyBackground->Frame.Color = 0x000000FF;
  onlyBackground->Add(u" ");
  TParagraph* framed = flow.CreateParagraph();
  framed->Frame.Color = 0x0000FF00;
  framed->Frame.SetupFrame(0x00FF0000, 1);
  framed->Add(u" ");
  TParagraph* leftOnly = flow.CreateParagraph();
  leftOnly->Frame.LeftEdge.Setup(0x00FF0000, 1);
  leftOnly->Add(u" ");
  LayoutFlow(100);
  flow.Paint(dc.dc, 0, 0);
  // A background without edges draws nothing.
  EXPECT_EQ(dc.Count(RECT{0, 0, 100, 15}, 0xFF0000), 0);
  const int y = framed->Top;
  EXPECT_EQ(dc.Rgb(0, y), 0x0000FF);   // edge (blue in COLORREF $FF0000)
  EXPECT_EQ(dc.Rgb(99, y + 5), 0x0000FF);
  EXPECT_EQ(dc.Rgb(50, y + 5), 0x00FF00);  // background
  const int y2 = leftOnly->Top;
  EXPECT_EQ(dc.Rgb(0, y2 + 3), 0x0000FF);
  EXPECT_EQ(dc.Rgb(1, y2 + 3), 0xFFFFFF);
  EXPECT_EQ(dc.Rgb(99, y2 + 3), 0xFFFFFF);
}

TEST_F(Blocks, SimpleParagraph) {
  TSimplePara* s = flow.CreateSimplePara(u"alpha beta");
  s->IndentLeft = 4;
  LayoutFlow(4 + dc.Extent(u"alpha"));
  EXPECT_EQ(s->Height, 30);
  EXPECT_EQ(s->MinWidth, 4 + dc.Extent(u"alpha"));
  EXPECT_EQ(s->MaxWidth, 4 + dc.Extent(u"alpha beta"));
  flow.Paint(dc.dc, 0, 0);
  EXPECT_EQ(dc.NonWhite(RECT{0, 0, 4, 30}), 0);
  EXPECT_GT(dc.NonWhite(RECT{4, 0, 40, 15}), 0);
  EXPECT_GT(dc.NonWhite(RECT{4, 15, 40, 30}), 0);
}

TEST_F(Blocks, HitTestFindsRuns) {
  TParagraph* p = flow.CreateParagraph();
  p->SpaceBefore = 0;
  auto* a = p->Add(u"left ");
  auto* b = p->Add(u"right");
  LayoutFlow(300);
  EXPECT_EQ(flow.HitTest(2, 5), a);
  EXPECT_EQ(flow.HitTest(dc.Extent(u"left ") + 2, 5), b);
  EXPECT_EQ(flow.HitTest(250, 5), p);  // past the text, inside the block
  EXPECT_EQ(flow.HitTest(5, 100), nullptr);  // below the content
}

// A row of push buttons is not one word: a line breaks between buttons
// (with or without spacers between them) when it is full, a spacer acts
// as a space (it never starts a line and takes no room at a line's end),
// while an image stays with the word it touches.
TEST_F(Blocks, InlineButtonsWrapWhenTheLineIsFull) {
  using Lines = std::vector<std::string>;
  // The runs of each line: a button's caption, "_" for a spacer, "img" for
  // an image, a text as it stands.
  auto lines = [](TParagraph* p) {
    Lines out;
    for (const TLineInfo& l : p->Lines) {
      std::string s;
      for (int i = l.FirstBoxIndex; i <= l.LastBoxIndex; ++i) {
        TInlineElement* r = p->Boxes[size_t(i)].Run;
        if (!s.empty()) s += ' ';
        if (auto* b = dynamic_cast<TInlineButton*>(r))
          s += platform::rtl::StringToUtf8(b->Caption());
        else if (dynamic_cast<TInlineStub*>(r))
          s += '_';
        else if (dynamic_cast<TInlineImage*>(r))
          s += "img";
        else if (auto* t = dynamic_cast<TInlineText*>(r))
          s += platform::rtl::StringToUtf8(t->Text());
      }
      out.push_back(s);
    }
    return out;
  };
  // The width of a button as measured in a paragraph of its own.
  auto buttonWidth = [&](const char16_t* caption) {
    flow.Clear();
    new TInlineButton(flow.CreateParagraph(), caption);
    LayoutFlow(1000);
    return static_cast<TParagraph*>(flow.Items(0))->Width;
  };
  const int one = buttonWidth(u"One"), two = buttonWidth(u"Two"), three = buttonWidth(u"Three");
  ASSERT_GT(one, 0);
  struct Case {
    const char* name;
    bool stubs;  // a 10-pixel spacer after each button but the last
    int width;
    Lines lines;
  } cases[] = {
      {"all on one line when they fit", true, one + two + three + 20, {"One _ Two _ Three"}},
      {"the third button goes down", true, one + 10 + two + 10 + three - 1, {"One _ Two _", "Three"}},
      {"the spacer at the line's end takes no room", true, one + 10 + two, {"One _ Two _", "Three"}},
      {"the spacer never starts a line", true, one + 5, {"One _", "Two _", "Three"}},
      {"buttons side by side break too", false, one + two, {"One Two", "Three"}},
      {"narrower than a button: one on each line", false, 2, {"One", "Two", "Three"}},
  };
  for (const Case& c : cases) {
    flow.Clear();
    TParagraph* p = flow.CreateParagraph();
    const char16_t* captions[] = {u"One", u"Two", u"Three"};
    for (int i = 0; i < 3; ++i) {
      new TInlineButton(p, captions[i]);
      if (c.stubs && i < 2) (new TInlineStub(p))->SetWidth(10);
    }
    LayoutFlow(c.width);
    EXPECT_EQ(lines(p), c.lines) << c.name;
    // The widest unbreakable piece is one button: nothing needs a wider view.
    EXPECT_EQ(p->MinWidth, std::max({one, two, three})) << c.name;
    EXPECT_LE(p->Width, std::max(c.width, p->MinWidth)) << c.name;
  }
  // An image keeps to the word it touches, and a caption to its button.
  flow.Clear();
  TParagraph* p = flow.CreateParagraph();
  new TInlineImage(p, 16, 16);
  p->Add(u"Label");
  LayoutFlow(10);
  EXPECT_EQ(lines(p), (Lines{"img Label"}));
}

TEST_F(Blocks, HidingABlockHidesInlineEdits) {
  THostWindow host;
  host.ShowForm();
  TBlockNode* node = new TBlockNode(&host.Flow);
  TParagraph* p = node->CreateParagraph();
  p->Add(u"Name: ");
  auto* edit = new TInlineEdit(p);
  host.LayoutAt(dc.dc, 300);
  ASSERT_NE(edit->EditControl(), nullptr);
  EXPECT_TRUE(edit->EditControl()->Visible());
  EXPECT_EQ(edit->EditControl()->Left(), dc.Extent(u"Name: "));
  node->SetVisible(false);
  EXPECT_FALSE(edit->EditControl()->Visible());
}

}  // namespace
}  // namespace layouttest
