// The products, group and part pages and the prepare-image dialog with a
// crop, on Qt and a real X server (Xvfb when there is no display), against
// a test-server process: photographed into build/screens/.
#include <gtest/gtest.h>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "platform/rtl/rtl_string.h"
#include "velmora/pages/dlg_prepare_image.h"
#include "velmora/pages/page_group.h"
#include "velmora/pages/page_part.h"
#include "velmora/pages/page_products.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/services/ws_parts.h"
#include "velmora/shell/qt_tests/qt_test_support.h"

namespace {

using namespace shellqt;

using ProductPagesOnQt = PagesOnQtTest;

// What the photograph of a product page must show: the title's text drawn
// (its paragraph is not bare background), every inline button painted
// where the layout put it and whole inside the view, and no horizontal
// scroll bar.
void ExpectPageAsLaidOut(const QImage& Shot, HWND Window, layout::TRichContentControl* Content) {
  ASSERT_NE(Content, nullptr);
  RECT window{}, content{}, client{};
  GetWindowRect(Window, &window);
  GetWindowRect(Content->Handle(), &content);
  GetClientRect(Content->Handle(), &client);
  const POINT off = Content->HostScrollOffset();
  // From content coordinates to the photograph's.
  const int ox = content.left - window.left - off.x, oy = content.top - window.top - off.y;
  auto inked = [&](const RECT& r) {  // pixels that are not the page's white
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        n += !Shot.valid(ox + x, oy + y) || (Shot.pixel(ox + x, oy + y) & 0xFFFFFFu) != 0xFFFFFFu;
    return n;
  };
  auto area = [](const RECT& r) { return (r.right - r.left) * (r.bottom - r.top); };
  layout::TFlow* flow = Content->Flow();
  ASSERT_GT(flow->ItemCount(), 0);
  const layout::TBlock* title = flow->Items(0);
  const RECT t{title->Left, title->Top, title->Left + title->Width, title->Top + title->Height};
  EXPECT_GT(inked(t), area(t) / 20) << "the title is not drawn";
  int buttons = 0;
  for (int i = 0; i < flow->ItemCount(); ++i) {
    auto* p = dynamic_cast<layout::TParagraph*>(flow->Items(i));
    for (int j = 0; p && j < p->RunCount(); ++j) {
      auto* b = dynamic_cast<layout::TInlineButton*>(p->Runs(j));
      if (!b) continue;
      ++buttons;
      RECT r{};
      ASSERT_TRUE(b->GetRect(r));
      const std::string caption = platform::rtl::StringToUtf8(b->Caption());
      EXPECT_LE(r.right - off.x, client.right) << caption << " runs past the view";
      EXPECT_GT(inked(r), area(r) / 2) << caption << " is not painted where the layout put it";
    }
  }
  EXPECT_GT(buttons, 0);
  SCROLLINFO si{};
  si.fMask = SIF_ALL;
  const bool horizontalBar = GetScrollInfo(Content->Handle(), SB_HORZ, &si) && si.nMax - si.nMin + 1 > int(si.nPage);
  EXPECT_FALSE(horizontalBar) << "range " << si.nMin << ".." << si.nMax << ", page " << si.nPage;
}


TEST_F(ProductPagesOnQt, ProductsPage) {
  auto* page = Open<velmora::TProductsPage>();
  RunFor(800);
  ExpectPageAsLaidOut(PhotographLayout(Form->Handle(), "products-page.png"), Form->Handle(), page->Content());
  delete page;
}

TEST_F(ProductPagesOnQt, GroupPage) {
  auto* page = OpenEntity<velmora::TGroupPage>(1);
  RunFor(800);
  ExpectPageAsLaidOut(PhotographLayout(Form->Handle(), "group-page.png"), Form->Handle(), page->Content());
  delete page;
}

// Names of 255 characters without a blank: the heading, a subgroup and a
// part are cut short with an ellipsis, and the page does not scroll sideways.
TEST_F(ProductPagesOnQt, GroupPageWithLongNames) {
  velmora::SetGroupName(1, platform::rtl::String(255, u'G'));
  velmora::CreateGroup(platform::rtl::String(255, u'S'), 1);
  velmora::CreatePart(platform::rtl::String(255, u'P'), 1, u"qelt-steel", u"");
  auto* page = OpenEntity<velmora::TGroupPage>(1);
  RunFor(800);
  ExpectPageAsLaidOut(PhotographLayout(Form->Handle(), "group-page-long-names.png"), Form->Handle(), page->Content());
  delete page;
}

// As wide as the main window shows a page at its first size (899 pixels
// at 96 DPI, less the navigation pane's 120), at the form's density: the
// first row of buttons wraps.
TEST_F(ProductPagesOnQt, PartPage) {
  const auto scaled = [&](int v) { return v * Form->PixelsPerInch / 96; };
  Form->SetBounds(40, 40, scaled(899 - 120), scaled(727));
  auto* page = OpenEntity<velmora::TPartPage>(1);
  RunFor(800);
  ExpectPageAsLaidOut(PhotographLayout(Form->Handle(), "part-page.png"), Form->Handle(), page->Content());
  delete page;
}

TEST_F(ProductPagesOnQt, PrepareImageDialogWithACrop) {
  auto input = std::make_unique<g32::TG32Pixmap>(400, 300);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x)
      *input->PixelPtr(x, y) = 0xFF000000u | uint32_t(x * 255 / 400) << 16 | uint32_t(y * 255 / 300) << 8 | 0x60u;
  velmora::TPrepareImageDlg dialog(nullptr);
  bool shot = false;
  Application->OnIdle = [&](TObject*, bool&) {
    if (shot || Screen->ActiveForm() != &dialog) return;
    shot = true;
    dialog.ImageViewer->RealTrimLeft = 60;
    dialog.ImageViewer->RealTrimTop = 40;
    dialog.ImageViewer->RealTrimRight = 90;
    dialog.ImageViewer->RealTrimBottom = 30;
    dialog.FlipHorz->SetChecked(true);
    RunFor(600);
    PhotographLayout(dialog.Handle(), "prepare-image-dialog.png");
    dialog.SetModalResult(mrCancel);
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);  // keeps the idle handler called
  EXPECT_FALSE(dialog.Execute(input));
  KillTimer(nullptr, timer);
  Application->OnIdle = nullptr;
  EXPECT_TRUE(shot);
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "product_pages_qt"); }
