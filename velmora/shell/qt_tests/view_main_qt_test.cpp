// The main view on Qt and a real X server (Xvfb when there is no display),
// against a test-server process: signed in, the product tree opened on a
// part, photographed into build/screens/main-view.png.
#include <gtest/gtest.h>

#include <QtGui/QImage>

#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/pages/page_part.h"
#include "velmora/shell/qt_tests/qt_test_support.h"
#include "velmora/shell/view_main.h"

namespace {

using namespace shellqt;

TEST(MainViewOnQt, SignedInWithAPartOpenIsPhotographed) {
  qov::TTestServerProcess server;
  UseTestServer(server);
  ASSERT_TRUE(SignInAsAdministrator());

  auto* form = NewMainForm();
  auto* view = new velmora::TViewMain(form, form);
  form->Show();
  view->ShowConnected(true, false, false);
  view->NavTree()->SelectNode(velmora::TPartPage::Class(), 1, 0);
  view->ShowSearchPane();
  RunFor(1500);
  ASSERT_NE(view->CurrentPage(), nullptr);
  EXPECT_EQ(view->CurrentPage()->PageClass(), velmora::TPartPage::Class());

  // At twice the density the navigation pane, the search pane and the
  // part page's controls are checked against their 1x places and sizes.
  QImage picture = PhotographLayout(form->Handle(), "main-view.png");
  // The navigation pane's dark colour shows left of the content.
  const int scale = GetDpiForWindow(form->Handle()) >= 144 ? 2 : 1;
  EXPECT_EQ(picture.pixel(8 * scale, picture.height() - 40 * scale) & 0xFFFFFF, 0x555550u);
  delete form;
  velmora::FinalizeGlobals();
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "main_view_qt"); }
