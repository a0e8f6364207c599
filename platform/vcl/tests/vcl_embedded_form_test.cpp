// Forms placed inside another control, as the main window's pages are.
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_extctrls.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_stdctrls.h"

namespace vcltest {
namespace {

class EmbeddedFormTest : public FormFixture {
 protected:
  // A borderless page filling `host`, holding one edit.
  TForm* Page(TWinControl* host, TEdit** edit) {
    auto* page = new TForm(Form);
    page->SetBorderStyle(TFormBorderStyle::bsNone);
    page->SetColor(clRed);
    page->SetParent(host);
    page->SetAlign(TAlign::alClient);
    *edit = new TEdit(page);
    (*edit)->SetParent(page);
    (*edit)->SetBounds(10, 10, 100, 23);
    return page;
  }
};

TEST_F(EmbeddedFormTest, APageIsAChildWindowThatLeavesActivationToItsForm) {
  auto* top = Add<TEdit>(10, 10, 100, 23);
  auto* pane = Add<TPanel>(0, 50, 400, 250);
  pane->BevelOuter = TBevelCut::bvNone;
  TEdit* inner = nullptr;
  TForm* page = Page(pane, &inner);
  ShowAndFocus(top);
  page->Show();
  Pump();

  HWND h = page->Handle();
  EXPECT_EQ(GetParent(h), pane->Handle());
  LONG style = GetWindowLongW(h, GWL_STYLE);
  EXPECT_TRUE(style & WS_CHILD);
  EXPECT_FALSE(style & WS_POPUP);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(page->BoundsRect(), (TRect{0, 0, 400, 250}));
  EXPECT_EQ(GetActiveWindow(), Form->Handle());
  EXPECT_EQ(GetFocus(), top->Handle());
  // Its colour shows inside the pane, on the form's own surface.
  EXPECT_EQ(ReadWindowPixel(Form->Handle(), 300, 200) & 0xFFFFFF, Rgb(clRed));

  // Tab goes on into the page; both forms know the control with the focus.
  Press(VK_TAB);
  EXPECT_EQ(GetFocus(), inner->Handle());
  EXPECT_EQ(Form->ActiveControl(), inner);
  EXPECT_EQ(page->ActiveControl(), inner);
  // The page gives the focus as the active form would.
  top->SetFocus();
  page->SetActiveControl(inner);
  EXPECT_EQ(GetFocus(), inner->Handle());

  page->Hide();
  Pump();
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_EQ(GetActiveWindow(), Form->Handle());
}

TEST_F(EmbeddedFormTest, AFormWithAWindowMovedIntoAControlGetsAChildWindow) {
  auto* pane = Add<TPanel>(0, 0, 400, 300);
  Form->Show();
  Pump();
  TEdit* inner = nullptr;
  auto* page = new TForm(Form);
  page->SetBorderStyle(TFormBorderStyle::bsNone);
  HWND popup = page->Handle();  // made while it was a top-level form
  EXPECT_EQ(GetParent(popup), nullptr);
  page->SetParent(pane);
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_EQ(GetParent(page->Handle()), pane->Handle());
  inner = new TEdit(page);
  inner->SetParent(page);
  page->Show();
  Pump();
  EXPECT_TRUE(IsWindowVisible(inner->Handle()));
  // Taken out again, it is a top-level form once more.
  page->SetParent(nullptr);
  EXPECT_EQ(GetParent(page->Handle()), nullptr);
  EXPECT_TRUE(GetWindowLongW(page->Handle(), GWL_STYLE) & WS_POPUP);
}

}  // namespace
}  // namespace vcltest
