// The route editor's mediator, lists and picture, headless against the test
// data server: what each change sends, how the route list names its stops
// after the server renumbered them, the filters, and what the picture draws.
#include "velmora/controls/ctl_route_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "libs/uni/src/uni_dialogbuilder.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "velmora/services/tests/parts_server_fixture.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_route.h"
#include "velmora/shell/tests/idle_script.h"

using namespace velmora;
using namespace vcltest;

namespace {

bool Greenish(uint32_t rgb) {
  const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return g > r + 40 && g > b + 40;
}

}  // namespace

class RouteEditTest : public velmora::testing::TPartsServerTest {
 protected:
  void SetUp() override {
    TPartsServerTest::SetUp();
    Headless()->SetAutoAdvance(true);
    velmora::testing::RunScriptWhenIdle(Script);
    Form = new TForm(nullptr);
    Form->SetBorderStyle(TFormBorderStyle::bsNone);
    Form->SetBounds(0, 0, 900, 420);
    Display = new TRouteDisplay(Form);
    Display->SetParent(Form);
    Display->SetBounds(0, 0, 500, 400);
    List = new TRouteListView(Form);
    List->SetParent(Form);
    List->SetBounds(500, 0, 200, 400);
    Filtered = new TFilteredLocationListView(Form);
    Filtered->SetParent(Form);
    Filtered->SetBounds(700, 0, 200, 400);
  }
  void TearDown() override {
    Detach();
    delete Form;
    Mediator.reset();
    Pump();
    platform::vcl::Application->OnIdle = nullptr;
    EXPECT_TRUE(Script.empty()) << "steps left over";
    TPartsServerTest::TearDown();
  }
  void Detach() {
    List->SetMediator(nullptr);
    Filtered->SetMediator(nullptr);
    Display->SetMediator(nullptr);
  }
  void Open(int32_t routeId, int32_t imageId = 1, bool binding = false, bool editing = true) {
    Detach();
    Mediator.reset();
    auto part = GetPart(1);
    auto route = GetRoute(routeId);
    ASSERT_TRUE(part && route);
    Mediator = std::make_unique<TRouteMediator>(part.get(), std::move(route), binding);
    Mediator->SetAllowEditing(editing);
    List->SetMediator(Mediator.get());
    List->Populate();
    Filtered->SetMediator(Mediator.get());
    Filtered->Populate();
    Display->SetMediator(Mediator.get());
    Form->Show();
    Mediator->SetActiveImage(imageId);
    Pump();
    Pump();
  }
  std::vector<std::string> Captions(TLocationListView* l) {
    std::vector<std::string> out;
    for (int i = 0; i < l->ItemCount(); ++i) out.push_back(platform::rtl::StringToUtf8(l->Item(i)->Caption()));
    return out;
  }
  std::vector<int32_t> Positions() {
    std::vector<int32_t> out;
    for (int i = 0; i < List->ItemCount(); ++i) out.push_back(List->RouteItem(i)->RouteItemPosition());
    return out;
  }
  // The route as the server holds it: location ids in order.
  std::vector<int32_t> ServerRoute(int32_t id) {
    std::vector<int32_t> out;
    const auto route = GetRoute(id);
    for (const TRouteItem& i : route->GetItems()) out.push_back(i.Location.Id);
    return out;
  }
  int32_t RouteCount(int32_t weldId) {
    TLocationIndex index;
    Mediator->FindLocationIndex({weldId, ltWeld}, index);
    return index.RouteItemCount;
  }
  int Asked(const std::string& prefix) {
    const auto all = Requests();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const std::string& r) { return r.rfind(prefix, 0) == 0; }));
  }
  // The middle of an item's upper (false) or lower (true) half, client coordinates.
  POINT Half(int index, bool lower) {
    List->Invalidate();
    Pump();  // laid out by the paint
    TRect r;
    EXPECT_TRUE(List->GetItemRect(List->GetItem(index), r));
    return POINT{(r.Left + r.Right) / 2, lower ? r.Bottom - 3 : r.Top + 3};
  }
  void SelectOnly(TLocationListView* l, std::initializer_list<int32_t> ids) {
    for (int i = 0; i < l->ItemCount(); ++i)
      l->Item(i)->SetSelected(std::find(ids.begin(), ids.end(), l->Item(i)->Location().Id) != ids.end());
  }
  POINT DisplayPoint(float x, float y) {
    const TRect r = Display->ImageRect();
    const float z = Display->EffectiveZoom();
    return POINT{r.Left + RoundHalfEven(x * z), r.Top + RoundHalfEven(y * z)};
  }
  uint32_t Pixel(POINT p) { return ReadWindowPixel(Display->Handle(), p.x, p.y); }
  const THotSpotDisplay* Spot(int32_t id, TLocationType kind = ltWeld) {
    for (const THotSpotDisplay& d : Display->HotSpotDisplays())
      if (d.HotSpot.Location == TLocation{id, kind}) return &d;
    return nullptr;
  }
  // The width of the badge's digit "1" in the display's font.
  int32_t WidthOfOne() {
    HDC dc = GetDC(Display->Handle());
    HGDIOBJ old = SelectObject(dc, Display->Font().Handle());
    SIZE one{};
    GetTextExtentPoint32W(dc, u"1", 1, &one);
    SelectObject(dc, old);
    ReleaseDC(Display->Handle(), dc);
    return one.cx;
  }
  // How much wider W-101's label is as stop 1 of the standard route than as
  // no stop (of the short check), beyond the badge's digit itself.
  int32_t BadgePaddingOfW101() {
    Open(2, 1);
    const int32_t plain = Spot(11)->Bounds.LabelBounds.Right - Spot(11)->Bounds.LabelBounds.Left;
    Open(1, 1);
    const int32_t badged = Spot(11)->Bounds.LabelBounds.Right - Spot(11)->Bounds.LabelBounds.Left;
    return badged - plain - WidthOfOne();
  }
  // A route of part 1 with these welds (and bonds), in order.
  int32_t MakeRoute(const TLocations& stops) {
    const int32_t id = CreateRoute(u"Test route", u"qelt-steel", 1);
    TRouteItems items;
    AddRouteItems(id, stops, std::vector<int32_t>(stops.size(), 0), items, -1);
    return id;
  }

  void DropAddsOnlyNewJointsAndFollowsGappedPositions();

  // No two labels laid out at the last paint cover each other.
  void ExpectLabelsApart() {
    const auto& spots = Display->HotSpotDisplays();
    for (size_t i = 0; i < spots.size(); ++i)
      for (size_t j = i + 1; j < spots.size(); ++j) {
        const TRect& a = spots[i].Bounds.LabelBounds;
        const TRect& b = spots[j].Bounds.LabelBounds;
        EXPECT_FALSE(a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom)
            << spots[i].HotSpot.Location.Id << " covers " << spots[j].HotSpot.Location.Id;
      }
  }
  // A weld of part 1 named Name (URL-encoded) with a hot spot on image 1:
  // its label at (lx, ly), one target at (tx, ty), in image pixels.
  void AddWeldOnImage1(int32_t id, const std::string& name, int lx, int ly, int tx, int ty) {
    Control("/_control/parts?add_location=" + std::to_string(id) + "&part=1&kind=weld&name=" + name);
    const std::string json = "{\"lx\":" + std::to_string(lx) + ",\"ly\":" + std::to_string(ly) + ",\"ts\":[{\"x\":" +
                             std::to_string(tx) + ",\"y\":" + std::to_string(ty) + "}]}";
    std::string data;
    for (const char c : json) {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      data += hex;
    }
    Control("/_control/parts?add_hot_spot=1&weld=" + std::to_string(id) + "&data=" + data);
  }

  velmora::testing::TIdleScript Script;
  TForm* Form = nullptr;
  TRouteDisplay* Display = nullptr;
  TRouteListView* List = nullptr;
  TFilteredLocationListView* Filtered = nullptr;
  std::unique_ptr<TRouteMediator> Mediator;
};

TEST_F(RouteEditTest, TheMediatorWantsThePartsOwnRouteAndKeepsItWhenARereadFails) {
  auto part = GetPart(1);
  ASSERT_TRUE(part);
  EXPECT_THROW(TRouteMediator(nullptr, GetRoute(1), false), platform::rtl::EAssertionFailed);
  EXPECT_THROW(TRouteMediator(part.get(), nullptr, false), platform::rtl::EAssertionFailed);
  auto other = GetPart(3);
  EXPECT_THROW(TRouteMediator(other.get(), GetRoute(1), false), platform::rtl::EAssertionFailed);
  Open(1);
  // The read refused (a 403 reads as nothing).
  ASSERT_EQ(Control("/_control/rule?method=GET&path=/routes/1&status=403&errors=Refused"), "ok");
  Mediator->RefreshRoute();
  EXPECT_EQ(Mediator->Route().GetItemCount(), 3) << "the last route read stays";
}

TEST_F(RouteEditTest, DropPlacesGiveBeforePositions) {
  Open(1);
  ASSERT_EQ(Positions(), (std::vector<int32_t>{1, 2, 3}));
  struct {
    const char* Name;
    POINT P;
    int Mode;
    int32_t Before;
  } cases[] = {
      {"upper half of the first", Half(0, false), 1, 1},
      {"lower half of the first", Half(0, true), 5, 2},
      {"upper half of the last", Half(2, false), 1, 3},
      {"lower half of the last", Half(2, true), 5, -1},
      {"below the last", POINT{100, 390}, 5, -1},
  };
  for (const auto& c : cases) {
    uni::TUniListBoxItem* item = nullptr;
    int mode = 0;
    int32_t before = 0;
    EXPECT_TRUE(List->DropBeforePosition(c.P.x, c.P.y, item, mode, before)) << c.Name;
    EXPECT_EQ(mode, c.Mode) << c.Name;
    EXPECT_EQ(before, c.Before) << c.Name;
  }
  const int32_t empty = MakeRoute({});
  Open(empty);
  uni::TUniListBoxItem* item = nullptr;
  int mode = 0;
  int32_t before = 0;
  List->DropBeforePosition(50, 50, item, mode, before);
  EXPECT_EQ(mode, 6);
  EXPECT_EQ(before, -1) << "an empty list appends";
}

// A server (or a machine) slow enough that the window thread paints while
// it waits inside each call: every answer of the route's calls comes late.
void SlowRouteAnswers(const std::function<std::string(const std::string&)>& control) {
  for (const char* path : {"/routes/2", "/route_items", "/route_items/reorder", "/route_items/delete"})
    ASSERT_EQ(control(std::string("/_control/rule?path=") + path + "&delay=60&count=-1"), "ok");
}

TEST_F(RouteEditTest, ADropAddsOnlyNewJointsAndTheListFollowsTheServersGappedPositions) {
  DropAddsOnlyNewJointsAndFollowsGappedPositions();
}

// The same changes while the window thread paints inside every call: no
// paint in the middle of a change fails (a failure would be told in a box
// that the next paint opens again inside the first, for ever).
TEST_F(RouteEditTest, ChangesOfTheRouteWhileTheWindowPaintsInsideEachCall) {
  SlowRouteAnswers([this](const std::string& q) { return Control(q); });
  DropAddsOnlyNewJointsAndFollowsGappedPositions();
}

void RouteEditTest::DropAddsOnlyNewJointsAndFollowsGappedPositions() {
  // Positions in steps of ten: a list that shifted its own positions after
  // a drop would name the wrong stops afterwards.
  Control("/_control/services?route_position_step=10&route_positions=2:10");
  Open(2);  // Short check: W-103
  ASSERT_EQ(Positions(), (std::vector<int32_t>{10}));
  SelectOnly(Filtered, {11, 13});
  uni::TUniListBoxItem* item = nullptr;
  int mode = 0;
  const POINT upper = Half(0, false);
  List->GetDropMode(Filtered, 0, upper.x, upper.y, item, mode);
  EXPECT_EQ(mode, 0) << "W-103 is on the route already";
  const int32_t before = RouteCount(11);
  List->DragDropEx(Filtered, 0, upper.x, upper.y);
  EXPECT_EQ(BodiesOf("/route_items").size(), 1u);
  EXPECT_NE(BodiesOf("/route_items").back().find("<before_position>10</before_position>"), std::string::npos);
  EXPECT_EQ(ServerRoute(2), (std::vector<int32_t>{11, 13}));
  EXPECT_EQ(Captions(List), (std::vector<std::string>{"W-101", "W-103"}));
  EXPECT_EQ(Positions(), (std::vector<int32_t>{10, 20}));
  EXPECT_TRUE(List->Item(0)->Selected()) << "the new stop is selected";
  EXPECT_FALSE(List->Item(1)->Selected());
  EXPECT_EQ(RouteCount(11), before + 1);
  // Deleting the second stop names it by its new position.
  List->Item(0)->SetSelected(false);
  List->Item(1)->SetSelected(true);
  List->DeleteSelected();
  EXPECT_EQ(ServerRoute(2), (std::vector<int32_t>{11}));
  EXPECT_EQ(Captions(List), (std::vector<std::string>{"W-101"}));
  // A move within the list: W-102 dropped on the upper half of W-101.
  SelectOnly(Filtered, {12});
  List->DragDropEx(Filtered, 0, Half(0, true).x, Half(0, true).y);
  EXPECT_EQ(ServerRoute(2), (std::vector<int32_t>{11, 12}));
  SelectOnly(List, {12});
  List->DragDropEx(List, 0, Half(0, false).x, Half(0, false).y);
  EXPECT_EQ(ServerRoute(2), (std::vector<int32_t>{12, 11}));
  EXPECT_EQ(Captions(List), (std::vector<std::string>{"W-102", "W-101"}));
}

TEST_F(RouteEditTest, RepeatedPositionsKeepTheRoutesOrderAndBadgesCountOnwards) {
  Control("/_control/services?route_positions=1:4,9,9");
  Open(1);
  EXPECT_EQ(Captions(List), (std::vector<std::string>{"W-101", "W-102", "W-103"}));
  EXPECT_EQ(Positions(), (std::vector<int32_t>{4, 9, 9}));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Mediator->Route().GetLocationPosition(List->Item(i)->Location().Id, ltWeld), i + 1);
}

TEST_F(RouteEditTest, CaptionsMarkUnboundAndBoundStopsOnlyWithBinding) {
  Control("/_control/parts?add_hot_spot=2&weld=11");  // W-101 on both images
  UpdateRouteItemImage(101, 1, 0);
  UpdateRouteItemImage(102, 1, 2);
  struct {
    bool Binding;
    int32_t W101Image;
    std::vector<std::string> Expected;
  } cases[] = {
      {false, 0, {"W-101", "W-102", "W-103"}},
      {true, 0, {"W-101 [!]", "W-102", "W-103"}},
      {true, 2, {"W-101 (2)", "W-102", "W-103"}},
      {true, 1, {"W-101 (1)", "W-102", "W-103"}},
  };
  for (const auto& c : cases) {
    UpdateRouteItemImage(101, 1, c.W101Image);
    Open(1, 1, c.Binding);
    EXPECT_EQ(Captions(List), c.Expected) << c.Binding << " " << c.W101Image;
  }
}

TEST_F(RouteEditTest, DeletingStopsLowersTheirCountsAndFiltersShowThemAgain) {
  Open(1);
  Filtered->SetFilter(2);
  EXPECT_TRUE(Captions(Filtered).empty()) << "every weld is on a route";
  SelectOnly(List, {11, 12});
  List->DeleteSelected();
  EXPECT_EQ(RouteCount(11), 0);
  EXPECT_EQ(RouteCount(12), 0);
  EXPECT_EQ(RouteCount(13), 2);
  EXPECT_EQ(Captions(Filtered), (std::vector<std::string>{"W-101", "W-102"}));
  struct {
    int32_t Filter;
    std::vector<std::string> Expected;
  } cases[] = {{0, {"W-101", "W-102", "W-103"}},
               {1, {"W-101", "W-102"}},
               {3, {"W-101", "W-102"}},
               {4, {"W-103"}},
               {5, {}}};
  for (const auto& c : cases) {
    Filtered->SetFilter(c.Filter);
    EXPECT_EQ(Captions(Filtered), c.Expected) << c.Filter;
  }
}

// Another program moves the last stop to the front after this one checked
// the route and while its request to delete that stop is on its way (the
// server holds the request until the move is made): the stop goes by its
// id, so the chosen one goes and no other.
TEST_F(RouteEditTest, AReorderBetweenTheCheckAndTheDeleteRemovesNoOtherStop) {
  Open(1);
  ASSERT_EQ(Captions(List), (std::vector<std::string>{"W-101", "W-102", "W-103"}));
  const TRouteItems stops = Mediator->Route().GetItems();
  ASSERT_EQ(Control("/_control/rule?path=/route_items/delete&hold=delete"), "ok");
  std::thread other([this, &stops] {
    while (Control("/_control/log").find("\"/route_items/delete\"") == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TWSInstance client(platform::rtl::Utf8ToString(FServer->Base()), true, 0);
    EXPECT_TRUE(client.LoginToWebService(u"admin", u"admin"));
    auto request = std::make_shared<TWSRequest>();
    request->AddValue(u"route_id", 1);
    request->AddValue(u"before_position", stops[0].Position);
    request->AddNode(u"RouteItem");
    request->AddValue(u"position", stops[2].Position);
    IWSResponsePtr response;
    EXPECT_TRUE(client.SendRequest(httpPOST, client.BuildUrl(u"route_items", 0, u"", u"reorder"), request, response));
    Control("/_control/release?name=delete");
  });
  SelectOnly(List, {13});
  List->DeleteSelected();
  other.join();
  EXPECT_EQ(ServerRoute(1), (std::vector<int32_t>{11, 12}));
  EXPECT_EQ(Captions(List), (std::vector<std::string>{"W-101", "W-102"}));
  EXPECT_EQ(RouteCount(13), 1);
}

TEST_F(RouteEditTest, AddAllRaisesRouteCountsAndAnEmptyAddAllOnlyTells) {
  Open(2);
  Filtered->SetFilter(2);
  Mediator->SetAllowEditing(false);
  TRouteItems added;
  EXPECT_FALSE(Mediator->AddRouteItems({{11, ltWeld}}, added, 0, 0));
  EXPECT_FALSE(Mediator->AddRouteItem({{11, ltWeld}}, added, -1, 0));
  Mediator->SetAllowEditing(true);
  DeleteRouteItems(1, {GetRoute(1)->GetItems().front()});  // W-101 is then on no route
  Open(2);
  Filtered->SetFilter(2);
  ASSERT_EQ(Captions(Filtered), (std::vector<std::string>{"W-101"}));
  EXPECT_TRUE(Mediator->AddRouteItems({{11, ltWeld}, {13, ltWeld}}, added, 0, 0));
  EXPECT_EQ(Captions(List), (std::vector<std::string>{"W-103", "W-101"})) << "behind W-103, the last stop";
  EXPECT_EQ(ServerRoute(2), (std::vector<int32_t>{13, 11}));
  EXPECT_EQ(added.size(), 1u);
  EXPECT_EQ(RouteCount(11), 1);
  EXPECT_TRUE(Captions(Filtered).empty()) << "added joints are on a route now";
  // Nothing new: the message, and nothing sent.
  std::string shown;
  Script.push_back([&] {
    if (auto* d = dynamic_cast<uni::TDialogBuilder*>(Screen->ActiveForm())) shown = platform::rtl::StringToUtf8(d->Caption());
    Key(VK_RETURN);
  });
  const size_t sent = BodiesOf("/route_items").size();
  EXPECT_TRUE(Mediator->AddRouteItems({{11, ltWeld}}, added, 0, 0));
  EXPECT_EQ(shown, "No joints to add");
  EXPECT_EQ(BodiesOf("/route_items").size(), sent);
}

// Add All puts the new joints right after the last stop of the list it was
// given: before the stop that follows it, named by its server position,
// which is not its shown number when the server numbers in steps.
TEST_F(RouteEditTest, AddAllPutsTheNewStopsRightAfterTheLastGivenStop) {
  Control("/_control/parts?add_location=304&part=1&kind=weld&name=W-104");
  Control("/_control/parts?add_location=305&part=1&kind=weld&name=W-105");
  const TLocation w101{11, ltWeld}, w102{12, ltWeld}, w103{13, ltWeld}, w104{304, ltWeld}, w105{305, ltWeld};
  const std::map<int32_t, std::string> names{{11, "W-101"}, {12, "W-102"}, {13, "W-103"}, {304, "W-104"}, {305, "W-105"}};
  struct {
    const char* Name;
    int Step;
    TLocations Route, Given;
    std::vector<std::string> Expected;
  } cases[] = {
      {"after the middle stop", 1, {w101, w102, w103}, {w102, w104, w105}, {"W-101", "W-102", "W-104", "W-105", "W-103"}},
      {"positions in tens", 10, {w101, w102, w103}, {w102, w104, w105}, {"W-101", "W-102", "W-104", "W-105", "W-103"}},
      {"all four stops given", 1, {w101, w102, w103, w104}, {w101, w102, w103, w104, w105},
       {"W-101", "W-102", "W-103", "W-104", "W-105"}},
      {"the first stop given, in tens", 10, {w101, w102, w103}, {w104, w101}, {"W-101", "W-104", "W-102", "W-103"}},
      {"no stop given: where the server puts them", 1, {w101, w102}, {w105}, {"W-101", "W-102", "W-105"}},
  };
  for (const auto& c : cases) {
    Control("/_control/services?route_position_step=" + std::to_string(c.Step));
    const int32_t id = MakeRoute(c.Route);
    Open(id);
    TRouteItems added;
    EXPECT_TRUE(Mediator->AddRouteItems(c.Given, added, 0, 0)) << c.Name;
    EXPECT_EQ(Captions(List), c.Expected) << c.Name;
    std::vector<std::string> server;
    for (const int32_t weld : ServerRoute(id)) server.push_back(names.at(weld));
    EXPECT_EQ(server, c.Expected) << c.Name << ": the route read back";
  }
}

TEST_F(RouteEditTest, MarkerArrowsTellWhereTheRouteGoesOnOrComesFrom) {
  struct {
    int32_t Current, Other;
    bool Incoming;
    int32_t Top, Bottom;
  } cases[] = {{1, 2, false, 4, 0}, {1, 2, true, 8, 0}, {2, 1, true, 0, 4}, {2, 1, false, 0, 8}, {1, 1, true, 0, 0}};
  for (const auto& c : cases) {
    TNotConnectedInfoArray list;
    AddNotConnected(list, c.Current, c.Other, c.Incoming, 3);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].ArrowTop, c.Top);
    EXPECT_EQ(list[0].ArrowBottom, c.Bottom);
  }
  TNotConnectedInfoArray both;
  AddNotConnected(both, 2, 1, true, 0);
  AddNotConnected(both, 2, 1, false, 0);
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].ArrowBottom, 12) << "one double-headed arrow";
}

TEST_F(RouteEditTest, ThePictureDrawsDotsBowedArrowsMarkersAndBadges) {
  // A on image 1, B on image 2, C on image 1.
  const int32_t id = MakeRoute({{11, ltWeld}, {13, ltWeld}, {12, ltWeld}});
  Open(id, 1);
  ASSERT_TRUE(Display->FullImageShown());
  const THotSpotDisplay* a = Spot(11);
  const THotSpotDisplay* c = Spot(12);
  ASSERT_TRUE(a && c);
  const POINT pa = DisplayPoint(80, 120), pc = DisplayPoint(160, 120);
  // A goes on to a later image: up arrow above; C comes from a later image:
  // down arrow above. Nothing below either.
  EXPECT_TRUE(Greenish(Pixel(POINT{pa.x, pa.y - 20}))) << std::hex << Pixel(POINT{pa.x, pa.y - 20});
  EXPECT_TRUE(Greenish(Pixel(POINT{pc.x, pc.y - 20})));
  EXPECT_FALSE(Greenish(Pixel(POINT{pa.x, pa.y + 22})));
  EXPECT_TRUE(Greenish(Pixel(POINT{pa.x + 6, pa.y}))) << "the marker's disc";
  // Not joined on this image (B lies between them).
  const int midX = (pa.x + pc.x) / 2;
  EXPECT_FALSE(Greenish(Pixel(POINT{midX, pa.y - RoundHalfEven(0.15f * float(pc.x - pa.x))})));
  // On image 2, B: one double-headed arrow below, none above.
  Mediator->SetActiveImage(2);
  Pump();
  Pump();
  const POINT pb = DisplayPoint(240, 120);
  EXPECT_TRUE(Greenish(Pixel(POINT{pb.x, pb.y + 20})));
  EXPECT_FALSE(Greenish(Pixel(POINT{pb.x, pb.y - 20})));
  // A then C on image 1: a band bowed to the left of travel (up, for a
  // rightward step), not a straight line.
  const int32_t direct = MakeRoute({{11, ltWeld}, {12, ltWeld}});
  Open(direct, 1);
  const POINT qa = DisplayPoint(80, 120), qc = DisplayPoint(160, 120);
  const int bow = RoundHalfEven(0.75f * 0.2f * float(qc.x - qa.x));
  EXPECT_TRUE(Greenish(Pixel(POINT{(qa.x + qc.x) / 2, qa.y - bow})));
  EXPECT_FALSE(Greenish(Pixel(POINT{(qa.x + qc.x) / 2, qa.y + bow})));
}

TEST_F(RouteEditTest, BadgesWidenTheLabelByTheirNumber) {
  EXPECT_EQ(BadgePaddingOfW101(), 9);
}

TEST_F(RouteEditTest, AMarkerFindsTheImageOfTheRightKindWhenAWeldAndABondShareAnId) {
  // Weld 300 on image 1, bond 300 on image 2; the route goes from W-101 on
  // to bond 300, which is on the later image.
  Control("/_control/parts?add_location=300&part=1&kind=weld&name=W-300");
  Control("/_control/parts?add_location=300&part=1&kind=bond&name=B-300");
  Control("/_control/parts?add_hot_spot=1&weld=300&data=" +
          std::string("%7B%22lx%22%3A200%2C%22ly%22%3A200%2C%22ts%22%3A%5B%7B%22x%22%3A280%2C%22y%22%3A200%7D%5D%7D"));
  Control("/_control/parts?add_hot_spot=2&bond=300");
  const int32_t id = MakeRoute({{11, ltWeld}, {300, ltBond}});
  Open(id, 1);
  const POINT pa = DisplayPoint(80, 120);
  EXPECT_TRUE(Greenish(Pixel(POINT{pa.x, pa.y - 20}))) << "an up arrow: the route goes on to image 2";
}

TEST_F(RouteEditTest, DoubleClickingAHotSpotAppendsItsJointOnce) {
  Open(2, 1);
  const TRect r = Display->ImageRect();
  const TRect label = Spot(11)->Bounds.LabelBounds;
  const TPoint at = Display->ClientToScreen({r.Left + (label.Left + label.Right) / 2, r.Top + (label.Top + label.Bottom) / 2});
  for (int round = 0; round < 2; ++round) {
    Click(POINT{at.X, at.Y});
    Click(POINT{at.X, at.Y});
    Pump();
  }
  EXPECT_EQ(ServerRoute(2), (std::vector<int32_t>{13, 11}));
  EXPECT_EQ(BodiesOf("/route_items").size(), 1u) << "a stop already there is not sent again";
  EXPECT_NE(BodiesOf("/route_items").back().find("<before_position>-1</before_position>"), std::string::npos);
  EXPECT_EQ(Captions(List), (std::vector<std::string>{"W-103", "W-101"}));
}

// At twice the density the route's marks are twice their size: the marker
// disc and its arrow reach twice as far, and a badge adds twice its padding.
TEST_F(RouteEditTest, MarkersArrowsAndBadgesFollowTheDensityOfTheirForm) {
  const TBackTo96 back;
  Headless()->SetDpi(192);
  // A on image 1 goes on to a later image (B): an up arrow above A.
  const int32_t id = MakeRoute({{11, ltWeld}, {13, ltWeld}, {12, ltWeld}});
  Open(id, 1);
  ASSERT_EQ(Display->HotSpotMetrics().PixelsPerInch, 192);
  const POINT pa = DisplayPoint(80, 120);
  EXPECT_TRUE(Greenish(Pixel(POINT{pa.x, pa.y - 40}))) << "the arrow's middle, 20 pixels up at 96 DPI";
  EXPECT_TRUE(Greenish(Pixel(POINT{pa.x, pa.y - 58}))) << "its head";
  EXPECT_FALSE(Greenish(Pixel(POINT{pa.x, pa.y - 64}))) << "beyond its tip";
  EXPECT_TRUE(Greenish(Pixel(POINT{pa.x + 14, pa.y}))) << "the marker's disc";
  EXPECT_FALSE(Greenish(Pixel(POINT{pa.x + 20, pa.y})));
  EXPECT_FALSE(Greenish(Pixel(POINT{pa.x, pa.y + 44})));

  EXPECT_EQ(BadgePaddingOfW101(), 18);
}

// Stops whose hot spots lie close together on a narrow display, one with a
// long name: their labels lie apart, and the long one, cut short, keeps a
// blank between its badge and its first letter, at 1x and 2x.
TEST_F(RouteEditTest, CrowdedStopLabelsLieApartAndKeepTheirFirstLetter) {
  const TBackTo96 back;
  AddWeldOnImage1(300, "WELD%20Grupo%20A%20Fahrzeugtuer%20links%20innen", 150, 200, 150, 230);
  AddWeldOnImage1(301, "W-002", 175, 205, 190, 232);
  AddWeldOnImage1(302, "W-003", 200, 195, 210, 230);
  const int32_t id = MakeRoute({{300, ltWeld}, {12, ltWeld}, {13, ltWeld}, {301, ltWeld}, {302, ltWeld}});
  for (const int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    Headless()->SetDpi(dpi);
    Form->SetBounds(0, 0, 900 * dpi / 96, 420 * dpi / 96);
    Display->SetBounds(0, 0, 350 * dpi / 96, 400 * dpi / 96);
    Open(id, 1);
    ASSERT_TRUE(Display->FullImageShown());
    ExpectLabelsApart();
    // Stop 1's badge, its joining strip, then a blank column before the
    // caption's ink.
    const THotSpotMetrics m = Display->HotSpotMetrics();
    const TRect& label = Spot(300)->Bounds.LabelBounds;
    const TRect image = Display->ImageRect();
    const int x = image.Left + label.Left + WidthOfOne() + m.Px(9) + m.Px(4);
    int ink = 0;
    for (int y = image.Top + label.Top + 2 * m.Px(1); y < image.Top + label.Bottom - 2 * m.Px(1); ++y) {
      const uint32_t p = Pixel(POINT{x, y});
      ink += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3 < 128;
    }
    EXPECT_EQ(ink, 0) << "the caption's first letter runs under the badge's strip";
  }
}

// Stops along the picture's edges, on a wide display and on the narrow
// picture of the route page in a window of 800 x 600, at 1x and 2x: every
// label with its badge lies inside the picture, apart from the others, and
// nothing of the route (the arc between the two stops along the top edge
// bows towards the picture's inside) is drawn on the display beside it.
TEST_F(RouteEditTest, LabelsBadgesAndArcsStayInsideThePicture) {
  const TBackTo96 back;
  AddWeldOnImage1(310, "W-RIGHT", 305, 60, 285, 95);
  AddWeldOnImage1(311, "W-LEFT", 8, 200, 30, 170);
  AddWeldOnImage1(312, "W-TOP1", 100, 45, 100, 10);
  AddWeldOnImage1(313, "W-TOP2", 220, 45, 220, 10);
  const int32_t id = MakeRoute({{310, ltWeld}, {312, ltWeld}, {313, ltWeld}, {311, ltWeld}, {11, ltWeld}, {12, ltWeld}});
  struct {
    int W, H;
  } sizes[] = {{500, 400}, {300, 555}, {260, 420}};
  for (const int dpi : {96, 192})
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::to_string(dpi) + " DPI, " + std::to_string(size.W) + " x " + std::to_string(size.H));
      Headless()->SetDpi(dpi);
      Form->SetBounds(0, 0, 900 * dpi / 96, 600 * dpi / 96);
      Display->SetBounds(0, 0, size.W * dpi / 96, size.H * dpi / 96);
      List->SetBounds(900 * dpi / 96, 0, 200, 400);
      Filtered->SetBounds(1100 * dpi / 96, 0, 200, 400);
      Open(id, 1);
      ASSERT_TRUE(Display->FullImageShown());
      const TPoint picture = Display->ScaledPixmapSize();
      const auto& spots = Display->HotSpotDisplays();
      ASSERT_EQ(spots.size(), 6u);
      for (const THotSpotDisplay& spot : spots) {
        const TRect& a = spot.Bounds.LabelBounds;
        EXPECT_TRUE(a.Left >= 0 && a.Top >= 0 && a.Right <= picture.X && a.Bottom <= picture.Y)
            << spot.HotSpot.Location.Id << "'s label (" << a.Left << ", " << a.Top << ", " << a.Right << ", "
            << a.Bottom << ") leaves the picture of " << picture.X << " x " << picture.Y;
      }
      ExpectLabelsApart();
      // Beside the picture the display shows its own colour only (inside
      // the frame that shows it has the keys, below the shadow along its
      // top edge).
      const TRect image = Display->ImageRect();
      const uint32_t colour = platform::vcl::ColorToRGB(Display->Color());
      const uint32_t background = 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
      int outside = 0;
      POINT first{-1, -1};
      const int frame = Display->HotSpotMetrics().Px(3);
      for (int y = std::max(5, frame); y < Display->ClientHeight() - frame; ++y)
        for (int x = frame; x < Display->ClientWidth() - frame; ++x) {
          if (x >= image.Left && x < image.Right && y >= image.Top && y < image.Bottom) continue;
          if (Pixel(POINT{x, y}) == background) continue;
          if (outside++ == 0) first = POINT{x, y};
        }
      EXPECT_EQ(outside, 0) << "drawn beside the picture, first at (" << first.x << ", " << first.y << ") "
                            << std::hex << Pixel(first) << "; picture at (" << std::dec << image.Left << ", "
                            << image.Top << ", " << image.Right << ", " << image.Bottom << ")";
    }
}
