#include "libs/uni/src/uni_sidepanel.h"

#include <gtest/gtest.h>

#include <tuple>

#include "libs/uni/src/uni_uigfx.h"
#include "libs/uni/src/uni_utils.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_extctrls.h"

namespace uni {
namespace {

using namespace vcltest;

class SidePanelTest : public FormFixture {
 protected:
  TSidePanel* Panel(TAlign align, int parentWidth = 500, int parentHeight = 400) {
    Form->SetBounds(100, 100, parentWidth, parentHeight);
    Form->Show();
    Pump();
    auto* p = new TSidePanel(Form);
    p->SetParent(Form);
    p->SetAlign(align);
    Pump();
    return p;
  }
  // A left side panel on a form of its own, made at the screen's present
  // density (the fixture's form was made before a test changed it).
  static TSidePanel* LeftPanelOn(TForm& form) {
    form.SetBounds(50, 50, 600, 400);
    auto* p = new TSidePanel(&form);
    p->SetParent(&form);
    p->SetAlign(TAlign::alLeft);
    return p;
  }
  // Drags with the left button from one client point of the form to another.
  void DragOnForm(POINT from, POINT to) {
    POINT a = from, b = to;
    ClientToScreen(Form->Handle(), &a);
    ClientToScreen(Form->Handle(), &b);
    InjectMouseMove(a);
    InjectMouseButton(0, true, a);
    InjectMouseMove(b);
    InjectMouseButton(0, false, b);
    Pump();
  }
  LRESULT Hit(TWinControl* c, int x, int y) {
    POINT p{x, y};
    ClientToScreen(Form->Handle(), &p);
    return SendMessageW(c->Handle(), WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
  }
};

TEST_F(SidePanelTest, SizeCases) {
  // A left panel with user size 300 in a parent 500 wide at 50 % is 250 wide; at 800, 300.
  TSidePanel* p = Panel(TAlign::alLeft);
  p->SetUserSize(300, 100);
  EXPECT_EQ(p->Width(), 250);
  EXPECT_EQ(p->UserSize(), (TPoint{300, 100}));
  Form->SetWidth(800);
  Pump();
  EXPECT_EQ(p->Width(), 300);
  // The minimum wins over the share: 64 in a parent 100 wide.
  Form->SetWidth(100);
  Pump();
  EXPECT_EQ(p->Width(), 64);
  // Clamped properties.
  p->SetSplitterSize(100);
  EXPECT_EQ(p->SplitterSize(), 64);
  p->SetSplitterSize(-3);
  EXPECT_EQ(p->SplitterSize(), 0);
  p->SetMaxPercentage(5);
  EXPECT_EQ(p->MaxPercentage(), 10);
  p->SetUserSize(10, 10);
  EXPECT_EQ(p->UserSize(), (TPoint{16, 16}));
  p->SetMinSize(TPoint{2, 100});
  EXPECT_EQ(p->MinSize(), (TPoint{8, 100}));
  // An unknown user size is taken from the current size.
  auto* top = new TSidePanel(Form);
  top->SetHeight(90);
  top->SetParent(Form);
  top->SetAlign(TAlign::alTop);
  EXPECT_EQ(top->UserSize().Y, 90);
  EXPECT_EQ(top->Height(), 90);
}

// A panel laid out at 96 DPI in a form shown on a screen of twice the
// density keeps its user size in proportion: twice as wide, not squeezed
// back to its 96-DPI width once the form is laid out again.
TEST_F(SidePanelTest, TheUserSizeFollowsTheFormsDensity) {
  auto widthAt = [](int dpi) {
    Headless()->SetDpi(dpi);
    TForm form(nullptr);
    auto* p = LeftPanelOn(form);
    p->SetMinSize(TPoint{80, 80});
    p->SetUserSize(150, 150);
    form.Show();
    Pump();
    const int w = p->Width(), client = p->ClientWidth();
    const TPoint user = p->UserSize(), min = p->MinSize();
    Headless()->SetDpi(96);
    return std::tuple{w, user.X, min.X, client};
  };
  auto [w1, u1, m1, c1] = widthAt(96);
  auto [w2, u2, m2, c2] = widthAt(192);
  EXPECT_EQ(w1, 150);
  EXPECT_EQ(w2, 300);
  EXPECT_EQ(u2, 2 * u1);
  EXPECT_EQ(m2, 2 * m1);
  // The splitter strip beside the client area too.
  EXPECT_EQ(c1, 144);
  EXPECT_EQ(c2, 288);
}

// The caption's padding around its text grows with the form's density as
// the text does, so a page's headings stand twice as tall at twice it.
TEST_F(SidePanelTest, TheCaptionPaddingFollowsTheFormsDensity) {
  for (int dpi : {96, 192}) {
    Headless()->SetDpi(dpi);
    TForm form(nullptr);
    auto* p = LeftPanelOn(form);
    p->SetCaption(u"Reasons");
    p->SetShowCaption(true);
    auto* child = new TPanel(&form);
    child->SetParent(p);
    child->SetAlign(TAlign::alClient);
    form.Show();
    Pump();
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, p->Font().Handle());
    const int text = GetDCTextHeight(dc);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(p->CaptionHeight() - text, 4 * dpi / 96) << dpi << " DPI";
    EXPECT_EQ(child->Top(), p->CaptionHeight()) << dpi << " DPI";
    Headless()->SetDpi(96);
  }
}

TEST_F(SidePanelTest, SplitterStripInTheNonClientArea) {
  TSidePanel* p = Panel(TAlign::alLeft);
  p->SetUserSize(200, 100);
  p->SetColor(clWindow);
  p->SetParentColor(false);
  Pump();
  // The client area gives up the splitter on the inner side: children never cover it.
  EXPECT_EQ(p->ClientWidth(), 194);
  EXPECT_EQ(ReadWindowPixel(p->Handle(), 197, 50) & 0xFFFFFF, Rgb(clWindowFrame));
  EXPECT_EQ(ReadWindowPixel(p->Handle(), 150, 50) & 0xFFFFFF, Rgb(clWindow));
  Form->SetColor(static_cast<TColor>(RGB(10, 200, 30)));
  p->SetEdgeColor(platform::vcl::clDefault);  // the parent's colour
  Pump();
  EXPECT_EQ(ReadWindowPixel(p->Handle(), 197, 50) & 0xFFFFFF, 0x0AC81Eu);
  // Hit testing: the inner edge sizes, other edges pass the pointer to the parent.
  EXPECT_EQ(Hit(p, 198, 50), HTRIGHT);
  EXPECT_EQ(Hit(p, 1, 50), HTTRANSPARENT);
  EXPECT_EQ(Hit(p, 100, 398), HTTRANSPARENT);
  EXPECT_EQ(Hit(p, 100, 50), HTCLIENT);
  p->SetResizeable(false);
  EXPECT_EQ(Hit(p, 198, 50), HTBORDER);  // the frame, as any window's
}

TEST_F(SidePanelTest, DraggingTheInnerEdgeStopsAtTheLimit) {
  // A right panel in a parent 600 wide: dragging its left edge far left stops at 300.
  TSidePanel* p = Panel(TAlign::alRight, 600, 400);
  p->SetUserSize(150, 100);
  ASSERT_EQ(p->Left(), 450);
  DragOnForm(POINT{452, 200}, POINT{20, 200});
  EXPECT_EQ(p->Width(), 300);
  EXPECT_EQ(p->Left(), 300);
  EXPECT_EQ(p->UserSize().X, 300);
  // A smaller drag is taken as it is; the size is kept when the parent narrows and widens.
  DragOnForm(POINT{302, 200}, POINT{402, 200});
  EXPECT_EQ(p->Width(), 200);
  Form->SetWidth(300);
  Pump();
  EXPECT_EQ(p->Width(), 150);
  Form->SetWidth(600);
  Pump();
  EXPECT_EQ(p->Width(), 200);
  EXPECT_EQ(p->Left(), 400);
}

TEST_F(SidePanelTest, BottomPanelWithCaption) {
  TSidePanel* p = Panel(TAlign::alBottom, 500, 400);
  p->SetUserSize(100, 120);
  p->SetCaption(u"Search");
  p->SetShowCaption(true);
  auto* child = new TPanel(Form);
  child->SetParent(p);
  child->SetAlign(TAlign::alClient);
  Pump();
  const int caption = p->CaptionHeight();
  EXPECT_GT(caption, 10);
  EXPECT_EQ(child->Top(), caption);  // the children start below the caption
  EXPECT_EQ(p->Top(), 280);
  // The caption strip is a grab zone too: dragging it up makes the panel taller.
  EXPECT_EQ(Hit(p, 200, 280 + 6 + caption / 2), HTTOP);
  DragOnForm(POINT{200, 280 + 6 + caption / 2}, POINT{200, 200 + 6 + caption / 2});
  EXPECT_EQ(p->Height(), 200);
  EXPECT_EQ(p->Top(), 200);
  EXPECT_EQ(p->UserSize().Y, 200);
  // The caption: bold black text, its recessed copies one pixel lower in lighter colours.
  Pump();
  int black = 0, copies = 0;
  const COLORREF face = platform::vcl::ColorToRGB(p->Color());
  const uint32_t light = Rgb(static_cast<TColor>(OffsetColor(face, 24))), side = Rgb(static_cast<TColor>(OffsetColor(face, 8)));
  for (int y = 6; y < 6 + caption; ++y)
    for (int x = 0; x < 80; ++x) {
      uint32_t c = ReadWindowPixel(p->Handle(), x, y) & 0xFFFFFF;
      black += c == 0;
      copies += c == light || c == side;
    }
  EXPECT_GT(black, 20);
  EXPECT_GT(copies, 3);
}

}  // namespace
}  // namespace uni
