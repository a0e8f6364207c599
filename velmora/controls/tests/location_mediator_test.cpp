// The location mediator against the test data server: what it loads per
// scope, what each change sends and which events it tells its notifyees.
#include "velmora/controls/ctl_location_mediator.h"

#include <gtest/gtest.h>

#include "libs/uni/src/uni_observable.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "velmora/services/dm_quick_collection.h"
#include "velmora/services/tests/ws_test_support.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_presets.h"
#include "velmora/shell/tests/idle_script.h"

namespace velmora {
namespace {

using namespace vcltest;
using velmora::testing::RunScriptWhenIdle;
using velmora::testing::TIdleScript;
using platform::rtl::StringToUtf8;

// Keeps the events in the order they arrive. Then runs after the event is stored, so a test can
// call back into the mediator or throw from inside a broadcast and still find that event in
// Events.
struct TRecorder : ILocationMediatorNotifyee {
  std::vector<TLocationMediatorEvent> Events;
  std::function<void(TLocationMediatorEvent)> Then;
  void HandleEvent(TLocationMediatorEvent AEvent) override {
    Events.push_back(AEvent);
    if (Then) Then(AEvent);
  }
};

// The quick collection is reached through free functions, not through a mediator, so it outlives
// each test's objects. The fixture empties it before and after each test; otherwise welds
// collected in one test would show up in the next.
class LocationMediatorTest : public test::ServiceTest {
 protected:
  void SetUp() override {
    test::ServiceTest::SetUp();
    Headless()->SetAutoAdvance(true);
    RunScriptWhenIdle(Script);
    ForgetQuickCollection();
  }
  void TearDown() override {
    // The idle handler is detached before Pump, so pumping the remaining messages cannot start a
    // scripted step after the check for left-over ones. That check also proves that each dialog a
    // test scripted for did appear.
    Application->OnIdle = nullptr;
    EXPECT_TRUE(Script.empty()) << "steps left over";
    Pump();
    ForgetQuickCollection();
    ClearPresetCache();
    test::ServiceTest::TearDown();
  }
  static void ForgetQuickCollection() {
    RemoveWeldsFromQuickCollection(GetQuickCollectionWelds());
    RemoveBondsFromQuickCollection(GetQuickCollectionBonds());
    RemovePartsFromQuickCollection(GetQuickCollectionParts());
  }
  // Gives a mediator whose first load is already forgotten: Populate itself tells lmePopulated and
  // sends requests, so both records are cleared afterwards and a test sees only what it causes.
  // The recorder is shared, so making a second mediator also wipes the events of the first.
  std::unique_ptr<TLocationMediator> Make(TLocationType kind, int32_t scope) {
    auto m = std::make_unique<TLocationMediator>(kind);
    m->AddNotifyee(&Recorder);
    m->Populate(scope);
    Recorder.Events.clear();
    ClearLog();
    return m;
  }
  // Matches the path exactly and keeps the order of sending; the result is empty when nothing was
  // sent there, so check that before taking an element.
  std::vector<std::string> BodiesOf(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : Requests())
      if (r.path == path) out.push_back(r.body);
    return out;
  }
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (const auto& r : Requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  void SetServerVersion(const std::string& v) {
    Control("/_control/version?v=" + v);
    // The global pointer is cleared first because the assignment to FClient destroys the old
    // client, which would otherwise still be registered. Mediators are made after this call, so
    // that they load through the new client.
    SetWebService(nullptr);
    FClient = std::make_unique<TWSInstance>(platform::rtl::Str(FServer->Base()), true, 0);
    SetWebService(FClient.get());
    ASSERT_TRUE(FClient->LoginToWebService(u"admin", u"admin"));
    ASSERT_EQ(StringToUtf8(FClient->Version()), v);
  }

  // Mediators hold a plain pointer to this member. Those a test makes are locals of its body and
  // are gone before the fixture, so the pointer stays valid for as long as they live.
  TRecorder Recorder;
  TIdleScript Script;
};

// Keeps the mediator's order, so comparing with a list of names checks the order of the records as
// well as their presence.
std::vector<String> Names(const TWelds& welds) {
  std::vector<String> out;
  for (const auto& w : welds) out.push_back(w.Name);
  return out;
}

TEST_F(LocationMediatorTest, PopulatesEachScope) {
  auto welds = Make(ltWeld, 1);
  EXPECT_EQ(Names(welds->Welds()), (std::vector<String>{u"W-101", u"W-102", u"W-103"}));
  EXPECT_TRUE(welds->Bonds().empty());
  ASSERT_EQ(welds->Parts().size(), 1u);
  EXPECT_EQ(welds->FindPart(1)->Name(), u"Door inner panel left");
  // Part 2 exists on the server but lies outside scope 1; a part that was not loaded is answered
  // with null, not with an exception.
  EXPECT_EQ(welds->FindPart(2), nullptr);
  EXPECT_EQ(welds->Images().size(), 2u);
  ASSERT_EQ(welds->Presets().size(), 2u);  // sorted by name
  EXPECT_EQ(welds->Presets()[0].name, u"Coated sheets");
  EXPECT_EQ(welds->Categories().size(), 2u);

  auto bonds = Make(ltBond, 3);
  EXPECT_EQ(bonds->Bonds().size(), 2u);
  EXPECT_TRUE(bonds->Presets().empty());  // bonds offer no presets, whatever the server holds
  EXPECT_EQ(bonds->Categories().size(), 1u);

  // All parts: every part's welds and every part; the meta data is read once.
  ClearLog();
  // ClearLog empties only the requests. Events is empty here because making the bond mediator
  // cleared it, so the single lmePopulated expected below belongs to this call.
  welds->Populate(AllPartsScope);
  EXPECT_EQ(Names(welds->Welds()), (std::vector<String>{u"W-101", u"W-102", u"W-103", u"W-201"}));
  EXPECT_EQ(welds->Parts().size(), 3u);
  EXPECT_TRUE(welds->Images().empty());
  for (const std::string& p : Paths()) EXPECT_EQ(p.find("categories"), std::string::npos) << p;
  EXPECT_EQ(Recorder.Events, (std::vector<TLocationMediatorEvent>{lmePopulated}));
}

TEST_F(LocationMediatorTest, FailedPopulateLeavesNothing) {
  TLocationMediator m(ltWeld);
  // A successful load comes first, so that the empty lists below show that the failed one dropped
  // the old records, not that there never were any.
  m.Populate(1);
  EXPECT_THROW(m.Populate(999), Exception);
  EXPECT_EQ(m.PartId(), 0);
  EXPECT_TRUE(m.Welds().empty());
  EXPECT_TRUE(m.Parts().empty());
  EXPECT_TRUE(m.Images().empty());
}

TEST_F(LocationMediatorTest, ColumnNamesCompareExactly) {
  TLocationMediator m(ltWeld);
  EXPECT_FALSE(m.IsColumnVisible(u"robot"));  // nothing loaded yet
  m.Populate(1);
  // The match is case-sensitive, and an unknown or empty name counts as not visible instead of
  // raising.
  struct Case {
    const char16_t* name;
    bool visible;
  } cases[] = {{u"robot", true}, {u"Robot", false}, {u"schedule", false}, {u"diameter_target", true},
               {u"no_such_column", false}, {u"", false}};
  for (const auto& c : cases) EXPECT_EQ(m.IsColumnVisible(c.name), c.visible) << platform::rtl::StringToUtf8(c.name);
  TLocationMediator b(ltBond);
  b.Populate(3);
  EXPECT_TRUE(b.IsColumnVisible(u"robot"));
  EXPECT_FALSE(b.IsColumnVisible(u"schedule"));
}

TEST_F(LocationMediatorTest, SelectionEchoIsSwallowed) {
  auto m = Make(ltWeld, 1);
  int echoes = 0;
  // Reacts to lmeSelected by selecting something else, as a view does that reports its own change.
  // The nested call must return without effect: if it broadcast again, this handler would call
  // itself without end, and if it merely stored the ids, {13} would replace {11, 12}.
  Recorder.Then = [&](TLocationMediatorEvent e) {
    if (e != lmeSelected) return;
    EXPECT_TRUE(m->IsBeingBroadcasted(lmeSelected));
    ++echoes;
    m->SelectLocations({13});  // a notifyee reporting back what it was told
  };
  m->SelectLocations({11, 12});
  EXPECT_EQ(echoes, 1);
  EXPECT_EQ(m->SelectedIds(), (std::vector<int32_t>{11, 12}));
  EXPECT_FALSE(m->IsBeingBroadcasted(lmeSelected));
  // A notifyee that raises: the guard is down again afterwards.
  Recorder.Then = [](TLocationMediatorEvent) { throw Exception(u"boom"); };
  // The exception reaches the caller, yet the broadcast flag has to be reset on the way out; a
  // flag left set would make later selections be swallowed as echoes.
  EXPECT_THROW(m->SelectLocations({13}), Exception);
  EXPECT_FALSE(m->IsBeingBroadcasted(lmeSelected));
}

TEST_F(LocationMediatorTest, ChangesSendOneRequestAndRefreshTheTouchedRecords) {
  // The server version decides how changed records are read back: 4.8.0 is asked for the touched
  // welds alone through viewMany, while for 4.5.0 the whole part is loaded again.
  for (const char* version : {"4.8.0", "4.5.0"}) {
    SCOPED_TRACE(version);
    SetServerVersion(version);
    auto m = Make(ltWeld, 1);
    EXPECT_TRUE(m->UpdateLocations({11, 12}, u"robot", u"R99"));
    TWeld w;
    ASSERT_TRUE(m->FindWeld(12, w));
    EXPECT_EQ(w.Robot, u"R99");
    const bool whole = std::string(version) == "4.5.0";
    EXPECT_EQ(Paths(), whole ? (std::vector<std::string>{"POST /welds/update", "GET /parts/1"})
                             : (std::vector<std::string>{"POST /welds/update", "GET /welds/viewMany"}));
    ClearLog();
    std::vector<int32_t> ids{12, 11};
    m->FlipLocations(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{11, 12}));  // sorted in place
    ASSERT_TRUE(m->FindWeld(11, w));
    // Flipping swaps the outer sheets: W-101 is seeded with 800 in front and 1200 at the back, and
    // reads 1200 and 800 afterwards.
    EXPECT_EQ(w.StackFront, 1200);
    EXPECT_EQ(w.StackBack, 800);
    EXPECT_EQ(Paths().back(), whole ? "GET /parts/1" : "GET /welds/viewMany");
    // One event for the update and one for the flip. The flip that follows adds a third, which
    // Make discards in the next round.
    EXPECT_EQ(Recorder.Events, (std::vector<TLocationMediatorEvent>{lmeUpdated, lmeUpdated}));
    m->FlipLocations(ids);  // back as seeded, for the next round
  }
}

// A refused update says "Change failed" and updates nothing; the records
// are read again, so that the views show what the server holds.
TEST_F(LocationMediatorTest, RefusedUpdateSaysChangeFailedAndReadsTheRecordsAgain) {
  auto m = Make(ltWeld, 1);
  Rule("path=/welds/update&status=403&errors=Name is taken.");
  // Queued before the update because the error dialog is open while UpdateLocations is still
  // running; the step runs from the idle handler, checks the dialog and closes it with Enter so
  // that the call can return.
  Script.push_back([] {
    platform::vcl::TCustomForm* f = Screen->ActiveForm();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Caption(), u"Error");
    Key(VK_RETURN);
  });
  EXPECT_FALSE(m->UpdateLocations({11}, u"name", u"W-102"));
  // The event is lmePopulated, not lmeUpdated: notifyees learn of the fresh read, not of a change
  // that never took place.
  EXPECT_EQ(Recorder.Events, std::vector<TLocationMediatorEvent>{lmePopulated});
  EXPECT_EQ(uni::GetScreenCursor(), uni::crDefault);
}

TEST_F(LocationMediatorTest, AddDeleteAndSelectTheNew) {
  auto m = Make(ltWeld, 1);
  const TLocation added = m->AddLocation(u"W-104", 13);
  EXPECT_EQ(added.Kind, ltWeld);
  EXPECT_GT(added.Id, 0);
  // The second argument travels as ref_id, here the id of the existing weld 13.
  EXPECT_NE(Requests().back().body.find("<ref_id>13</ref_id>"), std::string::npos);
  EXPECT_EQ(m->Welds().back().Name, u"W-104");

  m->AddLocations({u"W-105", u"W-106"});
  // Events was not cleared between the two additions, so this list covers both the single one and
  // the batch.
  EXPECT_EQ(Recorder.Events, (std::vector<TLocationMediatorEvent>{lmeAdded, lmePopulated, lmeSelected}));
  ASSERT_EQ(m->SelectedIds().size(), 2u);
  TWeld w;
  // The selection follows the order in which the names were passed, so its second id is the second
  // new weld.
  ASSERT_TRUE(m->FindWeld(m->SelectedIds()[1], w));
  EXPECT_EQ(w.Name, u"W-106");

  // Deleting empties the selection without telling it.
  Recorder.Events.clear();
  m->DeleteLocations(m->SelectedIds());
  EXPECT_TRUE(m->SelectedIds().empty());
  EXPECT_EQ(Recorder.Events, (std::vector<TLocationMediatorEvent>{lmeDeleted}));
  // Three seeded welds plus three added, less the two deleted, leave four.
  EXPECT_EQ(m->Welds().size(), 4u);
  EXPECT_THROW(m->AddLocation(u"", 0), EWeldUpdateFailed);
  EXPECT_EQ(uni::GetScreenCursor(), uni::crDefault);
}

TEST_F(LocationMediatorTest, QuickCollectionMembership) {
  auto m = Make(ltWeld, 1);
  // Ids outside the scope: nothing added, still told, the part still listed.
  EXPECT_FALSE(m->AddToQuickCollection({14, 999}));
  EXPECT_EQ(Recorder.Events, (std::vector<TLocationMediatorEvent>{lmeUpdated}));
  EXPECT_EQ(GetQuickCollectionParts(), (TIdList{1}));
  EXPECT_TRUE(GetQuickCollectionWelds().empty());
  // True means that at least one id was added. The unknown 999 is dropped without failing the
  // call, and the ids are kept in ascending order whatever order they came in.
  EXPECT_TRUE(m->AddToQuickCollection({13, 11, 999}));
  EXPECT_EQ(GetQuickCollectionWelds(), (TIdList{11, 13}));
  EXPECT_TRUE(m->RemoveFromQuickCollection({13}));
  EXPECT_EQ(GetQuickCollectionWelds(), (TIdList{11}));
  EXPECT_TRUE(Requests().empty());  // memory only

  // Weld 14 goes in through the free function, since the mediator for part 1 has just refused it
  // as outside its scope.
  AddWeldsToQuickCollection({14});
  auto quick = Make(ltWeld, QuickCollectionScope);
  EXPECT_EQ(Names(quick->Welds()), (std::vector<String>{u"W-101", u"W-201"}));
  // Two welds can belong to two parts at most, so this scope also lists parts that have no
  // collected weld.
  EXPECT_EQ(quick->Parts().size(), 3u);
}

TEST_F(LocationMediatorTest, QuickCollectionSurvivesAFailedLoad) {
  AddWeldsToQuickCollection({12, 14});
  TLocationMediator m(ltWeld);
  m.AddNotifyee(&Recorder);
  m.Populate(1);  // the meta data first, so that only the records fail
  // The rule is used up by one request: the second Populate below succeeds without it being
  // lifted. Unlike a part that cannot be loaded, the failed read raises nothing here; the scope
  // stays set, the weld list is empty and lmePopulated is still told.
  Rule("path=/welds/viewMany&status=500");
  m.Populate(QuickCollectionScope);
  EXPECT_TRUE(m.Welds().empty());
  EXPECT_EQ(Recorder.Events.back(), lmePopulated);
  EXPECT_EQ(m.PartId(), QuickCollectionScope);
  // The collection is kept: the next visit shows it.
  EXPECT_EQ(GetQuickCollectionWelds(), (TIdList{12, 14}));
  m.Populate(QuickCollectionScope);
  EXPECT_EQ(Names(m.Welds()), (std::vector<String>{u"W-102", u"W-201"}));
}

TEST(NuggetSize, WorkedValuesAndEdges) {
  // Thicknesses are in microns and 1 stands for a sheet that is not set. The minimum is the factor
  // times the square root of the governing thickness in millimetres, given to a tenth of a
  // millimetre: 800 with factor 4 yields 3.578, hence 3600. With no usable sheet the result is -1.
  struct Case {
    int32_t a, b, c;
    double factor;
    int32_t minimum;
  } cases[] = {
      {1000, 1500, 2000, 4.0, 4900},  // GMT 1.5: 4.899
      {1200, 1, 800, 4.0, 3600},      // middle not set: the thinner real plate
      {2000, 1, 1, 4.0, 5700},        // one plate
      {1, 1, 1, 4.0, -1},             // none set
      {0, 0, 1, 4.0, -1},             // invalid ones
      {1000, 1500, 2000, 3.5, 4300},  // 4.287
      {-5, 1500, 1, 4.0, 4900},       // a negative sorts below
  };
  for (const auto& c : cases)
    EXPECT_EQ(TLocationMediator::CalculateMinimumDiameter(c.a, c.b, c.c, c.factor), c.minimum)
        << c.a << " " << c.b << " " << c.c;
  // Rules 3 to 5 add 500, 1000 and 1500 to the minimum; 6 to 8 multiply it by 1.1, 1.2 and 1.3, so
  // 4300 becomes 4730 under rule 6. Rule 2 takes the minimum as it is, and 0, 1 and 9 keep the
  // current value. A product beyond the integer range stops at the largest integer.
  struct Nominal {
    int32_t rule, minimum, current, nominal;
  } nominals[] = {{1, 4900, 7000, 7000}, {2, 4900, 7000, 4900}, {3, 4900, 0, 5400}, {4, 4900, 0, 5900},
                  {5, 4900, 0, 6400},    {6, 4300, 0, 4730},    {7, 4900, 0, 5880}, {8, 4900, 0, 6370},
                  {9, 4900, 7000, 7000}, {0, 4900, 7000, 7000}, {3, 1, 0, 501},
                  {8, 2147483647, 0, 2147483647}};  // no wrap into a small number
  for (const auto& n : nominals)
    EXPECT_EQ(TLocationMediator::NominalDiameter(n.rule, n.minimum, n.current), n.nominal) << n.rule;
}

TEST_F(LocationMediatorTest, NuggetsAreWrittenInOneRequest) {
  auto m = Make(ltWeld, 1);
  // W-101 800/1200 and W-102 800/1200: GMT 0.8, 3.6 mm; W-103 1000/1000: 4.0 mm.
  std::vector<int32_t> ids{13, 11};
  // Rule 8 makes the target 1.3 times the minimum: 3600 gives 4680 and 4000 gives 5200. The return
  // value counts the welds left out, not those written.
  EXPECT_EQ(m->CalculateNuggets(ids, 2, 8), 0);
  EXPECT_EQ(ids, (std::vector<int32_t>{11, 13}));
  const auto bodies = BodiesOf("/welds/update");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("<diameter_min>3600</diameter_min><diameter_target>4680</diameter_target>"),
            std::string::npos)
      << bodies[0];
  TWeld w;
  ASSERT_TRUE(m->FindWeld(13, w));
  EXPECT_EQ(w.DiamMin, 4000);
  EXPECT_EQ(w.DiamNom, 5200);
  ASSERT_TRUE(m->FindWeld(12, w));
  EXPECT_EQ(w.DiamMin, 4500);  // not selected: untouched

  // Out of range: the weld is left out and counted.
  ASSERT_TRUE(m->UpdateLocations({12}, u"diameter_min", u"15500"));
  ClearLog();
  ids = {12, 11};
  // Mode 1 starts from the stored minimum instead of computing one: 15500 plus the 500 of rule 3
  // is 16000, which is out of range. A computed minimum of 3600 would have passed. Weld 11 is
  // still written, so one bad weld does not stop the rest.
  EXPECT_EQ(m->CalculateNuggets(ids, 1, 3), 1);
  const std::string body = BodiesOf("/welds/update").back();
  EXPECT_EQ(body.find("<id>12</id>"), std::string::npos) << body;
  EXPECT_NE(body.find("<id>11</id>"), std::string::npos) << body;
  ASSERT_TRUE(m->FindWeld(12, w));
  EXPECT_EQ(w.DiamMin, 15500);

  // A bond mediator changes nothing.
  auto b = Make(ltBond, 3);
  ids = {21};
  EXPECT_EQ(b->CalculateNuggets(ids, 2, 3), 0);
  // Make cleared the log after loading, so an empty list proves that the calculation itself sent
  // nothing.
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace velmora
