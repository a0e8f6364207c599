// The route page on Qt and a real X server (Xvfb when there is no display),
// against a test-server process: a route of "Door inner panel left" that
// goes from image 1 to image 2 and back, so that image 1 shows the stops'
// badges, a bowed arrow and the markers towards image 2; photographed into
// build/screens/ (also at twice the density when the run asks for it).
#include <gtest/gtest.h>

#include "velmora/pages/page_route.h"
#include "velmora/pages/qt_tests/hotspot_shot_check.h"
#include "velmora/services/ws_route.h"
#include "velmora/services/ws_locations.h"
#include "velmora/shell/qt_tests/qt_test_support.h"

namespace {

using namespace shellqt;

class TRouteOnlyPage : public velmora::TRoutePage {
 public:
  explicit TRouteOnlyPage(int32_t ARouteId) { FEntityId = ARouteId; }
};

using RoutePageOnQt = PagesOnQtTest;

TEST_F(RoutePageOnQt, ArrowAndMarkers) {
  // W-101 and W-102 on image 1, W-103 on image 2, then back.
  const int32_t id = velmora::CreateRoute(u"Screens", u"qelt-steel", 1);
  velmora::TRouteItems items;
  velmora::AddRouteItems(id, {{11, velmora::ltWeld}, {12, velmora::ltWeld}, {13, velmora::ltWeld}}, {0, 0, 0}, items,
                         -1);
  auto* page = new TRouteOnlyPage(id);
  page->Build();
  page->SetParent(Form);
  page->SetAlign(TAlign::alClient);
  page->Show();
  page->Populate();
  RunFor(600);
  ASSERT_NE(page->RouteMediator(), nullptr);
  page->RouteMediator()->SetActiveImage(1);
  RunFor(800);
  ASSERT_TRUE(page->ImageDisplay()->FullImageShown());
  EXPECT_EQ(page->RouteList()->ItemCount(), 3);
  // At twice the density this writes route-page-2x.png, each control twice
  // its 1x size; the stops' hot spots twice theirs.
  const QImage shot = PhotographLayout(Form->Handle(), "route-page.png");
  ExpectHotSpotDrawnAtDensity(shot, Form->Handle(), *page->ImageDisplay(), 12);
  delete page;
}

// A stop named with 255 characters: cut short with an ellipsis in the
// route list after its number, and its label on the picture fits the display.
TEST_F(RoutePageOnQt, ALongStopName) {
  velmora::UpdateLocationsField(velmora::ltWeld, {12}, u"name", platform::rtl::String(250, u'W') + u"-long");
  const int32_t id = velmora::CreateRoute(u"Long names", u"qelt-steel", 1);
  velmora::TRouteItems items;
  velmora::AddRouteItems(id, {{11, velmora::ltWeld}, {12, velmora::ltWeld}}, {0, 0}, items, -1);
  auto* page = new TRouteOnlyPage(id);
  page->Build();
  page->SetParent(Form);
  page->SetAlign(TAlign::alClient);
  page->Show();
  page->Populate();
  RunFor(600);
  ASSERT_NE(page->RouteMediator(), nullptr);
  page->RouteMediator()->SetActiveImage(1);
  RunFor(800);
  ASSERT_TRUE(page->ImageDisplay()->FullImageShown());
  PhotographLayout(Form->Handle(), "route-page-long-name.png");
  delete page;
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "route_page_qt"); }
