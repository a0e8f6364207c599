// Forms at the screen's density: a form laid out for 96 DPI and shown on a
// 192 DPI screen is laid out at twice the size, fonts and borders included,
// and a shown form follows its window to a screen of another density.
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_extctrls.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/vcl/vcl_stdctrls.h"

namespace vcltest {
namespace {

struct TSample {
  TForm* Form;
  std::map<std::string, TControl*> Controls;

  TSample() {
    Form = new TForm(nullptr);
    Form->SetCaption(u"Density");
    Form->SetBounds(40, 40, 320, 220);
    auto add = [&](const char* name, TControl* c, int l, int t, int w, int h) {
      c->SetParent(Form);
      c->SetBounds(l, t, w, h);
      Controls[name] = c;
    };
    auto* label = new TLabel(Form);
    label->SetAutoSize(false);
    label->SetCaption(u"Operator:");
    add("label", label, 10, 14, 60, 17);
    add("edit", new TEdit(Form), 80, 10, 200, 23);
    auto* check = new TCheckBox(Form);
    check->SetCaption(u"Keep results");
    add("check", check, 80, 45, 150, 17);
    auto* ok = new TButton(Form);
    ok->SetCaption(u"OK");
    ok->SetAnchors(akRight | akBottom);
    add("button", ok, 200, 140, 75, 25);
    auto* panel = new TPanel(Form);
    add("panel", panel, 0, 0, 100, 30);
    panel->SetAlign(TAlign::alBottom);
    // Aligned with margins, as the progress dialog's bar; a panel's padding
    // around a child that fills it.
    auto* bar = new TPanel(Form);
    add("bar", bar, 0, 0, 100, 24);
    bar->Margins().SetBounds(16, 4, 16, 4);
    bar->SetAlignWithMargins(true);
    bar->SetAlign(TAlign::alTop);
    auto* padded = new TPanel(Form);
    add("padded", padded, 200, 60, 100, 60);
    padded->BevelOuter = TBevelCut::bvNone;
    padded->Padding().SetBounds(5, 6, 7, 8);
    auto* inner = new TPanel(padded);
    inner->SetParent(padded);
    inner->SetAlign(TAlign::alClient);
    Controls["inner"] = inner;
  }
  ~TSample() { delete Form; }
};

struct TMeasure {
  std::map<std::string, TRect> Bounds;
  std::map<std::string, int> Fonts;
  int EditBorder = 0;
  TRect Client;
};

TMeasure ShowAt(int dpi) {
  Headless()->SetDpi(dpi);
  TSample s;
  s.Form->Show();
  Pump();
  TMeasure m;
  for (auto& [name, c] : s.Controls) {
    m.Bounds[name] = c->BoundsRect();
    m.Fonts[name] = std::abs(c->Font().Height());
  }
  m.Fonts["form"] = std::abs(s.Form->Font().Height());
  m.Client = s.Form->ClientRect();
  // The edit's sunken border: its window rectangle less its client area.
  auto* edit = static_cast<TWinControl*>(s.Controls["edit"]);
  RECT wr, cr;
  GetWindowRect(edit->Handle(), &wr);
  GetClientRect(edit->Handle(), &cr);
  m.EditBorder = (wr.right - wr.left) - cr.right;
  return m;
}

class VclDensity : public ::testing::Test {
 protected:
  void TearDown() override {
    Headless()->SetDpi(96);
    Pump();
  }
};

void ExpectDouble(int at96, int at192, const std::string& what) {
  EXPECT_LE(std::abs(at192 - 2 * at96), 1) << what << ": " << at96 << " at 96, " << at192 << " at 192";
}

TEST_F(VclDensity, AFormShownAtTwiceTheDensityIsTwiceTheSize) {
  TMeasure one = ShowAt(96), two = ShowAt(192);
  for (auto& [name, r] : one.Bounds) {
    const TRect& q = two.Bounds[name];
    ExpectDouble(r.Left, q.Left, name + " left");
    ExpectDouble(r.Top, q.Top, name + " top");
    ExpectDouble(r.Width(), q.Width(), name + " width");
    ExpectDouble(r.Height(), q.Height(), name + " height");
  }
  for (auto& [name, h] : one.Fonts) ExpectDouble(h, two.Fonts[name], name + " font");
  EXPECT_EQ(one.Fonts["form"], 12);
  ExpectDouble(one.EditBorder, two.EditBorder, "edit border");
  ExpectDouble(one.Client.Width(), two.Client.Width(), "client width");
}

TEST_F(VclDensity, AShownFormFollowsItsScreensDensity) {
  TSample s;
  s.Form->Show();
  Pump();
  TRect form = s.Form->BoundsRect(), button = s.Controls["button"]->BoundsRect();
  int font = std::abs(s.Form->Font().Height());
  Headless()->SetDpi(192);
  NotifyDisplayChanged();
  Pump();
  EXPECT_EQ(s.Form->PixelsPerInch, 192);
  EXPECT_EQ(s.Form->Left(), form.Left);  // it stays where it was
  ExpectDouble(form.Width(), s.Form->Width(), "form width");
  ExpectDouble(button.Left, s.Controls["button"]->Left(), "anchored button left");
  ExpectDouble(button.Top, s.Controls["button"]->Top(), "anchored button top");
  ExpectDouble(font, std::abs(s.Controls["edit"]->Font().Height()), "edit font");
}

// A form shown inside another (a page in a view), made after its host was
// shown: it takes the density of the window it lives in, once, and a form
// scaled with its host is not scaled again when its window is made.
TEST_F(VclDensity, AFormInsideAnotherIsScaledOnceToItsHostsDensity) {
  auto inner = [](int dpi, bool beforeHostShown) {
    Headless()->SetDpi(dpi);
    TSample s;
    auto* page = new TForm(s.Form);
    page->SetBorderStyle(TFormBorderStyle::bsNone);
    page->SetBounds(0, 0, 200, 100);
    auto* edit = new TEdit(page);
    edit->SetParent(page);
    edit->SetBounds(10, 20, 120, 23);
    if (beforeHostShown) page->SetParent(s.Form);
    s.Form->Show();
    Pump();
    if (!beforeHostShown) page->SetParent(s.Form);
    page->Show();
    Pump();
    return std::tuple{edit->BoundsRect(), std::abs(edit->Font().Height()), page->PixelsPerInch};
  };
  for (bool before : {false, true}) {
    SCOPED_TRACE(before ? "placed before the host was shown" : "placed after");
    auto [r1, f1, p1] = inner(96, before);
    auto [r2, f2, p2] = inner(192, before);
    ExpectDouble(r1.Left, r2.Left, "edit left");
    ExpectDouble(r1.Width(), r2.Width(), "edit width");
    ExpectDouble(r1.Height(), r2.Height(), "edit height");
    ExpectDouble(f1, f2, "edit font");
    EXPECT_EQ(p1, 96);
    EXPECT_EQ(p2, 192);
  }
}

// A form that sizes itself by its text while it is built (measuring makes
// its window, which scales the form): the text is measured at the screen's
// density, so the form is twice the size at twice the density.
TEST_F(VclDensity, AFormMeasuringItsTextWhileBuiltIsTwiceTheSize) {
  auto built = [](int dpi) {
    Headless()->SetDpi(dpi);
    TForm form(nullptr);
    form.Canvas().Font().Assign(form.Font());
    const int h = form.Canvas().TextHeight(u"Wg");
    form.SetClientSize(20 * h, 10 * h);
    form.Show();
    Pump();
    return std::pair{h, form.ClientRect()};
  };
  auto [h1, c1] = built(96);
  auto [h2, c2] = built(192);
  ExpectDouble(h1, h2, "text height");
  ExpectDouble(c1.Width(), c2.Width(), "client width");
  ExpectDouble(c1.Height(), c2.Height(), "client height");
}

// Hints and balloons are top-level windows that no form lays out: at twice
// the density their windows and their text are twice the size (a grid's
// cell editor shows its validation message in the standard style).
TEST_F(VclDensity, BalloonsAndHintsAreTwiceTheSizeAtTwiceTheDensity) {
  struct TShown {
    TRect Bounds;
    int InkHeight = 0;
  };
  auto shown = [](int dpi, TBalloonHintStyle style) {
    Headless()->SetDpi(dpi);
    TBalloonHint balloon(nullptr);
    balloon.Style = style;
    balloon.Title = u"Invalid Input";
    balloon.Description = u"Enter a value between 0 and 100.";
    balloon.Delay = 0;
    const int k = dpi / 96;
    balloon.ShowHint(TRect{100 * k, 100 * k, 200 * k, 123 * k});
    Pump();
    TShown r;
    if (!balloon.ShowingHint()) return r;
    THintWindow* w = balloon.Window();
    r.Bounds = w->BoundsRect();
    // The rows that the text's ink covers, inside the window's frame.
    const uint32_t ink = Rgb(clInfoText);
    int first = -1, last = -1;
    for (int y = 2 * k; y < w->ClientHeight() - 2 * k; ++y)
      for (int x = 2 * k; x < w->ClientWidth() - 2 * k; ++x)
        if ((ReadWindowPixel(w->Handle(), x, y) & 0xFFFFFFu) == ink) {
          if (first < 0) first = y;
          last = y;
          break;
        }
    r.InkHeight = first < 0 ? 0 : last - first + 1;
    return r;
  };
  for (TBalloonHintStyle style : {bhsStandard, bhsBalloon}) {
    SCOPED_TRACE(style == bhsStandard ? "standard" : "balloon");
    const TShown one = shown(96, style), two = shown(192, style);
    ASSERT_GT(one.InkHeight, 0);
    // The text's width does not grow exactly with its size (hinting): the
    // window fitted to it is twice as wide within a few percent.
    EXPECT_NEAR(two.Bounds.Width(), 2 * one.Bounds.Width(), 0.08 * 2 * one.Bounds.Width());
    ExpectDouble(one.Bounds.Height(), two.Bounds.Height(), "height");
    EXPECT_LE(std::abs(two.InkHeight - 2 * one.InkHeight), 2) << one.InkHeight << " at 96, " << two.InkHeight;
    // Just below its target's bottom edge, at either density.
    EXPECT_EQ(two.Bounds.Top, 2 * 123);
  }
}

}  // namespace
}  // namespace vcltest
