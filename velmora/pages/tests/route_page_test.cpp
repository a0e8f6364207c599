// The route page in the real main view, headless, against the test data
// server: editing "Standard route" end to end, the route commands of the
// tree, an unreadable route, and what the page keeps between visits.
#include "velmora/pages/page_route.h"

#include <gtest/gtest.h>

#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_sidepanel.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "velmora/pages/dlg_import_routes.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "velmora/services/ws_images.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_route.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/view_main.h"

using namespace velmora;
using velmora::testing::TSettingsPagesTest;
using namespace vcltest;
using platform::rtl::StringToUtf8;

class RoutePageTest : public TSettingsPagesTest {
 protected:
  TRoutePage* OpenRoute(int32_t id) {
    Main->FViewMain->NavTree()->SelectNode(TRoutePage::Class(), id, 0);
    for (int i = 0; i < 3; ++i) Pump();
    auto* page = dynamic_cast<TRoutePage*>(velmora::testing::CurrentMainViewPage(Main.get()));
    EXPECT_NE(page, nullptr);
    return page;
  }
  static POINT ItemCentre(uni::TUniListBox* l, int index, int dy = 0) {
    l->Invalidate();
    Pump();
    TRect r;
    EXPECT_TRUE(l->GetItemRect(l->GetItem(index), r));
    return ScreenPoint(l, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 + dy);
  }
  // A drag with the mouse as the user makes it.
  static void DragMouse(POINT from, POINT to) {
    Headless()->Advance(1000);  // no double-click with an earlier click
    InjectMouseMove(from);
    InjectMouseButton(0, true, from);
    for (int i = 1; i <= 6; ++i) {
      Headless()->Advance(10);
      InjectMouseMove(POINT{from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6});
    }
    InjectMouseButton(0, false, to);
    Pump();
    Pump();
  }
  static int IndexOf(TLocationListView* l, const String& caption) {
    for (int i = 0; i < l->ItemCount(); ++i)
      if (l->Item(i)->Caption() == caption) return i;
    ADD_FAILURE() << "no item " << StringToUtf8(caption);
    return 0;
  }
  static std::vector<std::string> Captions(TLocationListView* l) {
    std::vector<std::string> out;
    for (int i = 0; i < l->ItemCount(); ++i) out.push_back(StringToUtf8(l->Item(i)->Caption()));
    return out;
  }
  void SelectOnlyInRoute(TRoutePage* page, const String& caption) {
    Headless()->Advance(1000);
    Click(ItemCentre(page->RouteList(), IndexOf(page->RouteList(), caption)));
    Pump();
  }
  int Count(const std::string& request) {
    const auto all = Requests();
    return static_cast<int>(std::count(all.begin(), all.end(), request));
  }
};

TEST_F(RoutePageTest, EditingStandardRouteEndToEnd) {
  Control("/_control/parts?add_hot_spot=2&weld=11");  // W-101 on both images
  StartMain(u"inspector", u"Weld4ever");
  TBasePage::SettingsManager()->SetSetting(u"TRoutePage", u"allow-image-binding", u"1");
  TWeld w104, w105, w106;
  CreateWeld(1, u"W-104", 0, w104);
  CreateWeld(1, u"W-105", 0, w105);
  CreateWeld(1, u"W-106", 0, w106);
  Control("/_control/parts?add_hot_spot=1&weld=" + std::to_string(w105.Id));
  TRoutePage* page = OpenRoute(1);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->RouteMediator(), nullptr);
  EXPECT_TRUE(page->RouteMediator()->AllowImageBinding());
  EXPECT_EQ(Captions(page->RouteList()), (std::vector<std::string>{"W-101 (1)", "W-102", "W-103"}));
  page->LocationListFilters()->SetSelectedFilter(1);
  ASSERT_EQ(Captions(page->LocationList()), (std::vector<std::string>{"W-104", "W-105", "W-106"}));
  ClearLog();

  // Dragged from the filtered list onto the upper half of the first stop.
  Click(ItemCentre(page->LocationList(), 0));
  DragMouse(ItemCentre(page->LocationList(), 0), ItemCentre(page->RouteList(), 0, -3));
  EXPECT_EQ(Count("POST /route_items"), 1);
  // W-105's hot spot double-clicked: appended.
  ASSERT_TRUE(page->ImageDisplay()->FullImageShown());
  const THotSpotDisplay* spot = nullptr;
  for (const THotSpotDisplay& d : page->ImageDisplay()->HotSpotDisplays())
    if (d.HotSpot.Location.Id == w105.Id) spot = &d;
  ASSERT_NE(spot, nullptr);
  const TRect image = page->ImageDisplay()->ImageRect();
  const POINT label = ScreenPoint(page->ImageDisplay(), image.Left + (spot->Bounds.LabelBounds.Left + spot->Bounds.LabelBounds.Right) / 2,
                                  image.Top + (spot->Bounds.LabelBounds.Top + spot->Bounds.LabelBounds.Bottom) / 2);
  Headless()->Advance(1000);
  Click(label);
  Pump();
  Click(label);
  Pump();
  EXPECT_EQ(Captions(page->RouteList()),
            (std::vector<std::string>{"W-104", "W-101 (1)", "W-102", "W-103", "W-105"}));
  // W-103 dragged before the second stop.
  SelectOnlyInRoute(page, u"W-103");
  DragMouse(ItemCentre(page->RouteList(), 3), ItemCentre(page->RouteList(), 1, -3));
  EXPECT_EQ(Count("POST /route_items/reorder"), 1);
  // Del removes the selected stop, once.
  SelectOnlyInRoute(page, u"W-102");
  Press(VK_DELETE);
  Pump();
  EXPECT_EQ(Count("POST /route_items/delete"), 1);
  // Names pasted from a spreadsheet that puts a byte-order mark first:
  // W-102 twice, one in the wrong case (W-106 is no stop yet), one unknown.
  PutOnClipboard(u"\uFEFFName\r\nW-102\r\nW-102\r\nw-106\r\nW-999\r\n");
  Then([] {
    auto* d = dynamic_cast<TImportRoutesDlg*>(Screen->ActiveForm());
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->ImportBtn()->Enabled()) << "the header is the name column";
    (d->ImportBtn()->Enabled() ? d->ImportBtn() : d->CloseBtn())->Click();
  });
  std::string told;
  Then([&] {
    told = DialogTexts();
    Key(VK_RETURN);
  });
  page->ImportRoute();
  EXPECT_NE(told.find("No joints of this part: w-106, W-999"), std::string::npos) << told;
  ASSERT_EQ(BodiesOf("POST", "/route_items").size(), 3u);
  const std::string imported = BodiesOf("POST", "/route_items").back();
  size_t stops = 0;
  for (size_t at = imported.find("<weld_id>"); at != std::string::npos; at = imported.find("<weld_id>", at + 1)) ++stops;
  EXPECT_EQ(stops, 1u) << "one stop of W-102: " << imported;
  // Add All: the filtered list holds W-106 only.
  ASSERT_EQ(Captions(page->LocationList()), (std::vector<std::string>{"W-106"}));
  ThenEnter();
  page->AddAll();
  // W-101 bound to image 2 from the route menu.
  SelectOnlyInRoute(page, u"W-101 (1)");
  page->BuildRouteMenu();
  uni::TUBCustomItem* assign = nullptr;
  for (int i = 0; i < page->RouteMenu()->Items()->Count(); ++i)
    if (page->RouteMenu()->Items()->Items(i)->Caption() == u"Assign to image: 2") assign = page->RouteMenu()->Items()->Items(i);
  ASSERT_NE(assign, nullptr);
  assign->OnClick(assign);
  Pump();

  const std::vector<std::string> expected{"W-104", "W-103", "W-101 (2)", "W-105", "W-102", "W-106"};
  EXPECT_EQ(Captions(page->RouteList()), expected);
  // The route read back is the list.
  const auto route = GetRoute(1);
  std::vector<std::string> names;
  for (const TRouteItem& i : route->GetItems()) {
    String caption;
    ASSERT_TRUE(page->RouteMediator()->RouteItemCaption(i, caption));
    names.push_back(StringToUtf8(caption));
    if (i.Location.Id == 11) {
      EXPECT_EQ(i.ImageId, 2);
    }
  }
  EXPECT_EQ(names, expected);
  for (int i = 0; i < page->RouteList()->ItemCount(); ++i)
    EXPECT_EQ(page->RouteList()->RouteItem(i)->RouteItemPosition(), route->GetItems()[size_t(i)].Position);
  EXPECT_TRUE(UpdateErrors.empty());
  EXPECT_TRUE(Unrouted.empty());
}

// A joint selected in the picture is selected in the list of joints too;
// dragging it from there onto the route adds that joint alone, not also
// the one the list's earlier click had left focused.
TEST_F(RoutePageTest, ADragFromTheJointsAddsWhatIsSelectedNotAnEarlierFocus) {
  StartMain(u"inspector", u"Weld4ever");
  const int32_t id = 2;  // "Short check": W-103
  TRoutePage* page = OpenRoute(id);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(Captions(page->LocationList()), (std::vector<std::string>{"W-101", "W-102", "W-103"}));
  // W-102 clicked in the list, then W-101's hot spot in the picture.
  Headless()->Advance(1000);
  Click(ItemCentre(page->LocationList(), 1));
  Pump();
  ASSERT_TRUE(page->ImageDisplay()->FullImageShown());
  const THotSpotDisplay* spot = nullptr;
  for (const THotSpotDisplay& d : page->ImageDisplay()->HotSpotDisplays())
    if (d.HotSpot.Location.Id == 11) spot = &d;
  ASSERT_NE(spot, nullptr);
  const TRect image = page->ImageDisplay()->ImageRect();
  const TRect label = spot->Bounds.LabelBounds;
  Headless()->Advance(1000);
  Click(ScreenPoint(page->ImageDisplay(), image.Left + (label.Left + label.Right) / 2,
                    image.Top + (label.Top + label.Bottom) / 2));
  Pump();
  std::vector<std::string> selected;
  for (int i = 0; i < page->LocationList()->ItemCount(); ++i)
    if (page->LocationList()->Item(i)->Selected()) selected.push_back(StringToUtf8(page->LocationList()->Item(i)->Caption()));
  ASSERT_EQ(selected, (std::vector<std::string>{"W-101"}));
  // W-101 dragged from the list below the route's one stop.
  DragMouse(ItemCentre(page->LocationList(), 0),
            ScreenPoint(page->RouteList(), page->RouteList()->ClientWidth() / 2, page->RouteList()->ClientHeight() / 2));
  EXPECT_EQ(Captions(page->RouteList()), (std::vector<std::string>{"W-103", "W-101"}));
  std::vector<int32_t> stops;
  const auto route = GetRoute(id);
  for (const TRouteItem& i : route->GetItems()) stops.push_back(i.Location.Id);
  EXPECT_EQ(stops, (std::vector<int32_t>{13, 11}));
  EXPECT_TRUE(Unrouted.empty());
}

// Pressing a joint whose hot spot lies on another image shows that image,
// and the list of joints is built anew under the press. The drag that
// follows onto a new route's empty stop list carries that joint alone
// when the list shows it again ("Show all items"), nothing when the list
// no longer holds it ("Not in this image"): never a joint built where the
// pressed item was.
TEST_F(RoutePageTest, ADragOfAJointOnAnotherImageAddsThatJointAlone) {
  StartMain(u"inspector", u"Weld4ever");
  std::vector<TWeld> welds(10);
  for (size_t i = 0; i < welds.size(); ++i) CreateWeld(1, u"W-11" + platform::rtl::IntToStr(int(i)), 0, welds[i]);
  TWeld last;
  CreateWeld(1, u"W-120", 0, last);
  Control("/_control/parts?add_hot_spot=2&weld=" + std::to_string(last.Id));
  for (const int32_t filter : {0, 4}) {
    SCOPED_TRACE(filter);
    const int32_t id = CreateRoute(u"Night shift " + platform::rtl::IntToStr(filter), u"qelt-steel", 1);
    Main->FViewMain->RefreshProductIndex();
    Pump();
    TRoutePage* page = OpenRoute(id);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->RouteList()->ItemCount(), 0);
    TImageMediator* m = page->ImageDisplay()->ImageMediator();
    const int32_t firstImage = m->ImageIndexes().front().Id;
    m->SetActiveImage(firstImage);
    m->SetSelectedLocations({}, {});
    page->LocationListFilters()->SetSelectedFilter(filter);
    Pump();
    const int lastIndex = page->LocationList()->ItemCount() - 1;
    ASSERT_EQ(IndexOf(page->LocationList(), u"W-120"), lastIndex);
    DragMouse(ItemCentre(page->LocationList(), lastIndex),
              ScreenPoint(page->RouteList(), page->RouteList()->ClientWidth() / 2, page->RouteList()->ClientHeight() / 2));
    ASSERT_NE(m->ActiveImageId(), firstImage) << "the press showed no other image";
    const std::vector<std::string> expected = filter == 0 ? std::vector<std::string>{"W-120"} : std::vector<std::string>{};
    EXPECT_EQ(Captions(page->RouteList()), expected);
    std::vector<int32_t> stops;
    const auto route = GetRoute(id);  // kept: the loop reads the items it holds
    for (const TRouteItem& i : route->GetItems()) stops.push_back(i.Location.Id);
    EXPECT_EQ(stops, filter == 0 ? std::vector<int32_t>{last.Id} : std::vector<int32_t>{});
  }
  EXPECT_TRUE(Unrouted.empty());
}

// A joint dragged over the stops and given up with Escape: nothing is
// added and no drop-insertion line stays under the list.
// Enter on a joint of the list adds it as a stop, as its double-click does:
// the joints chosen with the keys, in list order, at the end of the route.
TEST_F(RoutePageTest, EnterOnAJointAddsItAsAStop) {
  StartMain(u"inspector", u"Weld4ever");
  TWeld w104, w105;
  CreateWeld(1, u"W-104", 0, w104);
  CreateWeld(1, u"W-105", 0, w105);
  TRoutePage* page = OpenRoute(1);
  ASSERT_NE(page, nullptr);
  page->LocationListFilters()->SetSelectedFilter(1);
  ASSERT_EQ(Captions(page->LocationList()), (std::vector<std::string>{"W-104", "W-105"}));
  const auto before = Captions(page->RouteList());
  ClearLog();
  page->LocationList()->SetFocus();
  Pump();
  Press(VK_DOWN);  // W-104
  Press(VK_DOWN, ssShift);  // and W-105
  Press(VK_RETURN);
  Pump();
  EXPECT_EQ(Count("POST /route_items"), 1);
  auto after = before;
  after.push_back("W-104");
  after.push_back("W-105");
  EXPECT_EQ(Captions(page->RouteList()), after);
  EXPECT_TRUE(UpdateErrors.empty());
}

TEST_F(RoutePageTest, ADragGivenUpWithEscapeLeavesNoInsertionLine) {
  StartMain(u"inspector", u"Weld4ever");
  TRoutePage* page = OpenRoute(2);  // "Short check": W-103
  ASSERT_NE(page, nullptr);
  const POINT from = ItemCentre(page->LocationList(), 0);
  const POINT to = ItemCentre(page->RouteList(), 0, 3);
  ClearLog();
  Headless()->Advance(1000);
  InjectMouseMove(from);
  InjectMouseButton(0, true, from);
  for (int i = 1; i <= 6; ++i) {
    Headless()->Advance(10);
    InjectMouseMove(POINT{from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6});
    InjectKey(VK_SHIFT, true);
    InjectKey(VK_SHIFT, false);
  }
  Key(VK_ESCAPE);
  InjectMouseButton(0, false, to);
  Pump();
  Pump();
  EXPECT_EQ(Count("POST /route_items"), 0);
  EXPECT_EQ(Captions(page->RouteList()), (std::vector<std::string>{"W-103"}));
  EXPECT_EQ(page->RouteList()->DragDropTarget, nullptr);
  EXPECT_EQ(page->RouteList()->DragDropMode, 0);
  EXPECT_TRUE(Unrouted.empty());
}

// A route that still names a weld the part does not have: its page
// leaves that stop out and numbers the others without a gap.
TEST_F(RoutePageTest, StopsAreNumberedWithoutGapsWhateverTheRouteHolds) {
  StartMain(u"inspector", u"Weld4ever");
  TRouteItems added;
  AddRouteItems(1, {{999, ltWeld}}, {0}, added, 2);  // before W-102
  ASSERT_EQ(added.size(), 1u);
  TRoutePage* page = OpenRoute(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Captions(page->RouteList()), (std::vector<std::string>{"W-101", "W-102", "W-103"}));
  ASSERT_TRUE(page->ImageDisplay()->FullImageShown());
  std::vector<int32_t> numbers;
  for (const THotSpotDisplay& d : page->ImageDisplay()->HotSpotDisplays())
    numbers.push_back(page->RouteMediator()->FindHotSpotPosition(d.HotSpot));
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2})) << "W-101 and W-102 on the first image";
}

// Another user reordered the route after this page read it: the stop chosen
// here is no longer at its place. One Del removes nothing that was not
// chosen: the route is read again and the user is told; a Del then, on the
// stop as it now stands, removes that stop alone, with one request.
TEST_F(RoutePageTest, DelOnARouteChangedMeanwhileRemovesOnlyTheChosenStop) {
  StartMain(u"inspector", u"Weld4ever");
  TRoutePage* page = OpenRoute(1);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(Captions(page->RouteList()), (std::vector<std::string>{"W-101", "W-102", "W-103"}));
  AsOtherUser([] { ReorderRouteItems(1, {3}, 1); });  // W-103 first
  SelectOnlyInRoute(page, u"W-103");
  ClearLog();
  Press(VK_DELETE);
  Pump();
  EXPECT_EQ(Count("POST /route_items/delete"), 0);
  ASSERT_EQ(UpdateErrors.size(), 1u);
  EXPECT_NE(UpdateErrors[0].find("changed meanwhile"), std::string::npos) << UpdateErrors[0];
  EXPECT_EQ(Captions(page->RouteList()), (std::vector<std::string>{"W-103", "W-101", "W-102"}));
  EXPECT_EQ(GetRoute(1)->GetItemCount(), 3);

  SelectOnlyInRoute(page, u"W-103");
  Press(VK_DELETE);
  Pump();
  EXPECT_EQ(Count("POST /route_items/delete"), 1);
  EXPECT_EQ(Captions(page->RouteList()), (std::vector<std::string>{"W-101", "W-102"}));
  const auto route = GetRoute(1);
  ASSERT_EQ(route->GetItemCount(), 2);
  EXPECT_EQ(route->GetItems()[0].Location.Id, 11);
  EXPECT_EQ(route->GetItems()[1].Location.Id, 12);
  EXPECT_TRUE(Unrouted.empty());
}

// Pasted names the import does not add are told afterwards, each with its
// reason: a stop the route already has, a joint of the part that the list's
// filter hides, or none of the part's joints. Only the names the list shows
// and the route does not visit yet are sent.
TEST_F(RoutePageTest, AnImportSaysWhichNamesWereNotAddedAndWhy) {
  StartMain(u"inspector", u"Weld4ever");
  TWeld w104;
  CreateWeld(1, u"W-104", 0, w104);  // on the part, on no image
  TRoutePage* page = OpenRoute(2);   // "Short check": W-103
  ASSERT_NE(page, nullptr);
  page->LocationListFilters()->SetSelectedFilter(3);  // only in this image
  Pump();
  const std::vector<std::string> shown = Captions(page->LocationList());
  ASSERT_NE(std::find(shown.begin(), shown.end(), "W-101"), shown.end());
  ASSERT_EQ(std::find(shown.begin(), shown.end(), "W-104"), shown.end());
  ClearLog();
  PutOnClipboard(u"Name\r\nW-104\r\nW-103\r\nW-101\r\nNo Such Weld\r\nW-104\r\n");
  std::string told;
  Then([] {
    auto* d = dynamic_cast<TImportRoutesDlg*>(Screen->ActiveForm());
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->ImportBtn()->Enabled());
    d->ImportBtn()->Click();
  });
  Then([&] {
    told = DialogTexts();
    Key(VK_RETURN);
  });
  page->ImportRoute();
  Pump();
  EXPECT_TRUE(Script.empty());
  EXPECT_EQ(told,
            "Import Data | Some pasted names were not added to the route | Already stops of the route: W-103\r\n\r\n"
            "Not among the joints the list shows (another filter shows them): W-104\r\n\r\n"
            "No joints of this part: No Such Weld");
  const auto bodies = BodiesOf("POST", "/route_items");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("<weld_id>11</weld_id>"), std::string::npos) << bodies[0];
  EXPECT_EQ(bodies[0].find("<weld_id>" + std::to_string(w104.Id) + "</weld_id>"), std::string::npos) << bodies[0];
  EXPECT_EQ(Captions(page->RouteList()), (std::vector<std::string>{"W-103", "W-101"}));
  // A list that shows every joint offers the stops too: a stop pasted again
  // is named, and nothing is sent.
  page->LocationListFilters()->SetSelectedFilter(0);
  Pump();
  ClearLog();
  PutOnClipboard(u"Name\r\nW-101\r\n");
  Then([] { dynamic_cast<TImportRoutesDlg*>(Screen->ActiveForm())->ImportBtn()->Click(); });
  Then([&] {
    told = DialogTexts();
    Key(VK_RETURN);
  });
  page->ImportRoute();
  Pump();
  EXPECT_EQ(told, "Import Data | Some pasted names were not added to the route | Already stops of the route: W-101");
  EXPECT_TRUE(BodiesOf("POST", "/route_items").empty());
  EXPECT_TRUE(Unrouted.empty());
}

// A joint dragged from the list onto the picture is not added there: the
// drop says so, names the joint and where it can be dropped, and sends
// nothing.
TEST_F(RoutePageTest, AJointDroppedOnThePictureIsToldWhereToGo) {
  StartMain(u"inspector", u"Weld4ever");
  TWeld w104;
  CreateWeld(1, u"W-104", 0, w104);  // on no image
  TRoutePage* page = OpenRoute(2);   // "Short check": W-103
  ASSERT_NE(page, nullptr);
  page->LocationListFilters()->SetSelectedFilter(1);  // not in this route
  Pump();
  struct {
    const char16_t* Joint;
    const char* Told;
  } cases[] = {
      {u"W-104", "Inspection Routes | “W-104” was not added to the route | It has no hotspot on this image. To add "
                 "it, drop it on the route list."},
      {u"W-101", "Inspection Routes | “W-101” was not added to the route | To add it, drop it on the route list or "
                 "double-click its hotspot in the image."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Joint));
    ClearLog();
    const int index = IndexOf(page->LocationList(), c.Joint);
    Headless()->Advance(1000);
    Click(ItemCentre(page->LocationList(), index));
    std::string told;
    Then([&] {
      told = DialogTexts();
      Key(VK_RETURN);
    });
    const TRect image = page->ImageDisplay()->ImageRect();
    DragMouse(ItemCentre(page->LocationList(), index),
              ScreenPoint(page->ImageDisplay(), image.Left + 5, (image.Top + image.Bottom) / 2));
    EXPECT_TRUE(Script.empty());
    Script.clear();
    EXPECT_EQ(told, c.Told);
    EXPECT_TRUE(Changes().empty());
  }
  EXPECT_EQ(Captions(page->RouteList()), (std::vector<std::string>{"W-103"}));
  EXPECT_TRUE(Unrouted.empty());
}

// A stop named with 255 characters ends in an ellipsis inside the route
// list (its number badge before it) and shows whole in the hint; a short
// stop is whole and has none.
TEST_F(RoutePageTest, ALongStopNameEndsInAnEllipsisAndShowsWholeInTheHint) {
  const String name = String(250, u'W') + u"-long";
  StartMain(u"inspector", u"Weld4ever");
  UpdateLocationsField(ltWeld, {13}, u"name", name);
  TRoutePage* page = OpenRoute(2);  // "Short check": W-103
  ASSERT_NE(page, nullptr);
  TRouteListView* list = page->RouteList();
  ASSERT_EQ(list->ItemCount(), 1);
  list->Invalidate();
  Pump();
  list->Update();
  TRect r;
  ASSERT_TRUE(list->GetItemRect(list->GetItem(0), r));
  // No ink in the last pixels of the row: the text ended before the edge.
  int rightmost = -1;
  for (int y = r.Top + 2; y < r.Bottom - 2; ++y) {
    const uint32_t back = ReadWindowPixel(list->Handle(), list->ClientWidth() - 1, y) & 0xFFFFFF;
    for (int x = 0; x < list->ClientWidth(); ++x)
      if ((ReadWindowPixel(list->Handle(), x, y) & 0xFFFFFF) != back) rightmost = std::max(rightmost, x);
  }
  EXPECT_GT(rightmost, list->ClientWidth() / 2);
  EXPECT_LT(rightmost, list->ClientWidth() - 3);
  EXPECT_TRUE(list->GetItem(0)->CaptionCut());
  platform::vcl::THintInfo info;
  info.CursorPos = TPoint{list->ClientWidth() / 2, (r.Top + r.Bottom) / 2};
  list->Perform(platform::vcl::CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.HintStr, name);
  info = platform::vcl::THintInfo{};
  info.CursorPos = TPoint{list->ClientWidth() / 2, r.Bottom + 40};
  list->Perform(platform::vcl::CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.HintStr, u"");
}

TEST_F(RoutePageTest, TheRouteMenuOffersBindingOnlyWhereItMeansSomething) {
  Control("/_control/parts?add_hot_spot=2&weld=11");
  StartMain(u"inspector", u"Weld4ever");
  struct {
    const char16_t* Binding;
    const char16_t* Stop;
    std::vector<std::string> Items;
  } cases[] = {
      {u"0", u"W-101", {"Remove", "Import", "Export", "Select All", "Invert Selection"}},
      {u"1", u"W-102", {"Remove", "Import", "Export", "Select All", "Invert Selection"}},
      {u"1", u"W-101 (1)",
       {"Remove", "Import", "Unassign from image: 1", "Assign to image: 2", "Export", "Select All",
        "Invert Selection"}},
  };
  for (const auto& c : cases) {
    TBasePage::SettingsManager()->SetSetting(u"TRoutePage", u"allow-image-binding", c.Binding);
    TRoutePage* page = OpenRoute(1);
    ASSERT_NE(page, nullptr);
    page->Populate();
    SelectOnlyInRoute(page, c.Stop);
    page->BuildRouteMenu();
    std::vector<std::string> items;
    for (int i = 0; i < page->RouteMenu()->Items()->Count(); ++i)
      items.push_back(StringToUtf8(page->RouteMenu()->Items()->Items(i)->Caption()));
    EXPECT_EQ(items, c.Items) << StringToUtf8(c.Stop);
    OpenRoute(2);
  }
}

TEST_F(RoutePageTest, CreateRenameAndDeleteAskAsTheTreeExpects) {
  StartMain(u"inspector", u"Weld4ever");
  struct {
    std::vector<String> Existing;
    std::string Proposed;
  } cases[] = {{{}, "Route"}, {{u"Route", u"Route 2"}, "Route 3"}};
  for (const auto& c : cases) {
    std::string proposed;
    Then([&] {
      proposed = StringToUtf8(DialogEdit()->Text());
      Key(VK_RETURN);
    });
    const int32_t id = TRoutePage::CreateRoute(1, c.Existing);
    EXPECT_EQ(proposed, c.Proposed);
    EXPECT_GT(id, 0);
    EXPECT_EQ(GetRoute(id)->GetName(), platform::rtl::Utf8ToString(c.Proposed));
  }
  TRoutePage* page = OpenRoute(2);
  ASSERT_NE(page, nullptr);
  // The unchanged name is refused: the dialog stays until cancelled.
  ClearLog();
  ThenEnter();
  ThenEscape();
  EXPECT_FALSE(page->RenameRoute());
  EXPECT_TRUE(Changes().empty());
  Then([] { TypeIntoDialog(u"Quick check"); });
  ThenEnter();
  EXPECT_TRUE(page->RenameRoute());
  EXPECT_EQ(GetRoute(2)->GetName(), u"Quick check");
  EXPECT_EQ(page->RouteMediator()->Route().GetName(), u"Quick check");
  // Delete, after the warning.
  std::string warning;
  Then([&] {
    warning = DialogTexts();
    Key(VK_RETURN);
  });
  EXPECT_TRUE(page->DeleteRoute());
  EXPECT_NE(warning.find("You are about to permanently delete the inspection route “Quick check”."), std::string::npos)
      << warning;
  EXPECT_EQ(Count("DELETE /routes/2"), 1);
}

// Route names follow the data server's version: 50 characters before 4.8.0,
// 255 from it on; the dialog's edit never holds more.
class RouteNameLengthTest : public RoutePageTest, public ::testing::WithParamInterface<std::pair<const char*, size_t>> {};

TEST_P(RouteNameLengthTest, CreateAndRenameCutNamesToTheServersLimit) {
  const auto [version, limit] = GetParam();
  Control(std::string("/_control/version?v=") + version);
  StartMain(u"inspector", u"Weld4ever");
  size_t created = 0, renamed = 0;
  Then([&] {
    TypeIntoDialog(String(300, u'z'));
    created = DialogEdit()->Text().size();
    Key(VK_ESCAPE);
  });
  EXPECT_EQ(TRoutePage::CreateRoute(1, {}), 0);
  TRoutePage* page = OpenRoute(2);
  ASSERT_NE(page, nullptr);
  ClearLog();
  Then([&] {
    TypeIntoDialog(String(300, u'r'));
    renamed = DialogEdit()->Text().size();
    Key(VK_ESCAPE);
  });
  EXPECT_FALSE(page->RenameRoute());
  EXPECT_EQ(created, limit);
  EXPECT_EQ(renamed, limit);
  EXPECT_TRUE(Changes().empty());
}

INSTANTIATE_TEST_SUITE_P(ServerVersions, RouteNameLengthTest,
                         ::testing::Values(std::make_pair("4.7.0", size_t{50}), std::make_pair("4.8.0", size_t{255})));

TEST_F(RoutePageTest, AnUnreadableRouteLeavesTheWholePageEmptyAndLogged) {
  StartMain(u"inspector", u"Weld4ever");
  TRoutePage* page = OpenRoute(2);
  ASSERT_NE(page, nullptr);
  Rule("method=GET&path=/routes/2&status=403&errors=Refused&count=5");
  const int32_t before = typs::CountLogEntries(typs::llError, u"TRoutePage");
  page->Populate();
  Pump();
  EXPECT_EQ(page->RouteMediator(), nullptr);
  EXPECT_EQ(page->RouteList()->ItemCount(), 0);
  EXPECT_EQ(page->LocationList()->ItemCount(), 0);
  EXPECT_EQ(typs::CountLogEntries(typs::llError, u"TRoutePage"), before + 1);
  page->AddAll();
  page->BuildRouteMenu();
  Press('A', ssCtrl);
  EXPECT_TRUE(Unrouted.empty());
}

TEST_F(RoutePageTest, ViewsCarryOverToTheNextRouteOfThePartAndFallBackToTheFirstImage) {
  StartMain(u"inspector", u"Weld4ever");
  TRoutePage* page = OpenRoute(1);
  ASSERT_NE(page, nullptr);
  page->RouteMediator()->SetActiveImage(2);
  Pump();
  page->ImageDisplay()->ZoomIn(1);
  const float zoom = page->ImageDisplay()->ActiveState()->Zoom;
  ASSERT_GT(zoom, 1.0f);
  page = OpenRoute(2);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->RouteMediator()->ActiveImageId(), 2);
  EXPECT_EQ(page->ImageDisplay()->ActiveState()->Zoom, zoom);
  // Ctrl+R resets the zoom; Ctrl+A selects every stop.
  page->RouteList()->SetFocus();
  Press('R', ssCtrl);
  EXPECT_EQ(page->ImageDisplay()->ActiveState()->Zoom, 1.0f);
  Press('A', ssCtrl);
  EXPECT_EQ(page->RouteList()->SelCount(), page->RouteList()->ItemCount());
  // The image left last is gone: the first one instead.
  DeleteImage(2);
  page = OpenRoute(1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->RouteMediator()->ActiveImageId(), 1);
  EXPECT_TRUE(Unrouted.empty());
}
