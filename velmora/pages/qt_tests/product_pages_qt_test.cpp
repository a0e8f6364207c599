// The products, group and part pages and the prepare-image dialog with a
// crop, on Qt and a real X server (Xvfb when there is no display), against
// a test-server process: photographed into build/screens/.
#include <gtest/gtest.h>

#include "velmora/pages/dlg_prepare_image.h"
#include "velmora/pages/page_group.h"
#include "velmora/pages/page_part.h"
#include "velmora/pages/page_products.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/shell/qt_tests/qt_test_support.h"

namespace {

using namespace shellqt;

using ProductPagesOnQt = PagesOnQtTest;

// An entity page shown for an id without a navigation tree.
template <class T>
class TShown : public T {
 public:
  explicit TShown(int32_t Id) { this->FEntityId = Id; }
};

template <class T>
T* OpenEntity(TForm* Form, int32_t Id) {
  auto* page = new TShown<T>(Id);
  page->Build();
  page->SetParent(Form);
  page->Show();
  page->Update();
  page->Populate();
  return page;
}

TEST_F(ProductPagesOnQt, ProductsPage) {
  auto* page = Open<velmora::TProductsPage>();
  RunFor(800);
  PhotographLayout(Form->Handle(), "products-page.png");
  delete page;
}

TEST_F(ProductPagesOnQt, GroupPage) {
  auto* page = OpenEntity<velmora::TGroupPage>(Form, 1);
  RunFor(800);
  PhotographLayout(Form->Handle(), "group-page.png");
  delete page;
}

TEST_F(ProductPagesOnQt, PartPage) {
  auto* page = OpenEntity<velmora::TPartPage>(Form, 1);
  RunFor(800);
  PhotographLayout(Form->Handle(), "part-page.png");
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
