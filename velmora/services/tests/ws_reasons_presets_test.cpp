/*
 * Calls the decision reason and algorithm preset services against a live test server, checking
 * both the request each change sends and the state afterwards. GetReasons asks the server anew,
 * while presets are held in a cache that FetchPresets fills and the find functions answer from.
 * OnlyRequest counts from the last ClearLog, so the log is cleared before a call whose request is
 * examined. Refused reads are quiet, but refused changes raise an exception carrying the server's
 * own text.
 */
#include "velmora/services/tests/ws_test_support.h"
#include "velmora/services/ws_presets.h"
#include "velmora/services/ws_reasons.h"

namespace velmora::test {
namespace {

using namespace platform::rtl;

using ReasonsServiceTest = ServiceTest;

TEST_F(ReasonsServiceTest, ReadingTypesAndUnknownElements) {
  TReasons reasons;
  GetReasons(reasons);
  ASSERT_EQ(reasons.size(), 4u);
  EXPECT_EQ(reasons[0].Caption, u"Weld outside the flange");
  EXPECT_EQ(GUIDToString(reasons[0].Uid), u"{3E1B7C52-90D4-4F3A-B8E6-2C5D7A91F043}");
  // The array still holds the four reasons from above, so a size of 2 also shows that it is
  // replaced and not appended to.
  GetReasonsOfType(1, reasons);
  EXPECT_EQ(reasons.size(), 2u);

  // count=2 lets this answer serve both reads below. Both get the same body, so picking the
  // reasons of type 2 is the client's work.
  Rule(
      "path=/reasons&count=2&body=<response><Reason><id>-1</id><caption>Placeholder</caption></Reason>"
      "<Reason><id>8</id><caption>No type</caption><colour>red</colour></Reason>"
      "<Reason><id>9</id><caption>Two</caption><type>2</type></Reason></response>");
  GetReasons(reasons);
  ASSERT_EQ(reasons.size(), 2u) << "id -1 is dropped";
  // Reason 8 has neither type nor uid: they read as type 1 and GUID_NULL, and the unknown colour
  // element is ignored.
  EXPECT_EQ(reasons[0].ReasonType, 1);
  EXPECT_EQ(reasons[0].Uid, GUID_NULL);
  GetReasonsOfType(2, reasons);
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_EQ(reasons[0].Id, 9);

  // The array holds reason 9 at this point, so a refused read must empty it and not leave old
  // entries behind.
  Rule("path=/reasons&status=403");
  GetReasons(reasons);
  EXPECT_TRUE(reasons.empty());
}

TEST_F(ReasonsServiceTest, ChangesSendWhatTheServerExpects) {
  CreateReason(u"Spot burnt through", 2);
  TLoggedRequest r = OnlyRequest();
  EXPECT_EQ(r.path, "/reasons") << "no id for a new reason";
  EXPECT_EQ(ChildNames(r.Doc()->GetRootNode()), "Reason");
  EXPECT_EQ(ChildNames(r.Doc()->GetRootNode()->FindChildNode(u"Reason")), "caption type");

  ClearLog();
  SaveReason(2, u"Surface oily", 1);
  EXPECT_EQ(OnlyRequest().path, "/reasons/2");

  TReasons reasons;
  GetReasons(reasons);
  ASSERT_EQ(reasons.size(), 5u);
  // CreateReason hands back no id here, so it is taken from the end of the list, where the new
  // reason stands.
  const int32_t created = reasons[4].Id;
  EXPECT_EQ(reasons[4].Caption, u"Spot burnt through");
  EXPECT_EQ(reasons[1].Caption, u"Surface oily");

  ClearLog();
  // The moved reasons land before reason 1 in the order given, not in their old order, and 1 and 2
  // follow unchanged.
  ReorderReasons({created, 4, 3}, 1);
  r = OnlyRequest();
  EXPECT_EQ(r.path, "/reasons/reorder");
  auto doc = r.Doc();
  EXPECT_EQ(ChildNames(doc->GetRootNode()), "Reason Reason Reason");
  for (const common::TXmlNode* node : doc->GetRootNode()->ChildNodes) {
    EXPECT_EQ(ChildNames(node), "id before_id");
    EXPECT_EQ(node->FindChildNode(u"before_id")->GetInnerText(), u"1");
  }
  GetReasons(reasons);
  std::vector<int32_t> order;
  for (const TReason& reason : reasons) order.push_back(reason.Id);
  EXPECT_EQ(order, (std::vector<int32_t>{created, 4, 3, 1, 2}));

  ClearLog();
  DeleteReason(created);
  EXPECT_EQ(OnlyRequest().method, "DELETE");

  EXPECT_EQ(MessageOf<EReasonUpdateFailed>([] { CreateReason(u"", 1); }),
            "The server refused adding a new decision reason (403 Forbidden: \u201CCaption cannot be blank.\u201D). "
            "The change was not made.");
  // An unknown id raises ENotFound on deletion, but the same id in a reorder comes back as a 403
  // and so as EReasonUpdateFailed.
  EXPECT_THROW(DeleteReason(999), ENotFound);
  EXPECT_EQ(MessageOf<EReasonUpdateFailed>([] { ReorderReasons({999}, 1); }),
            "The server refused changing the order of decision reason 999 (403 Forbidden: \u201CReason not "
            "found.\u201D). The change was not made.");
}

// Each test gets a new server and client, but the preset cache belongs to neither, so it is
// emptied here to keep presets of an earlier test out.
class PresetsServiceTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ClearPresetCache();
  }
};

TEST_F(PresetsServiceTest, CacheFollowsTheServer) {
  EXPECT_EQ(GetAlgPresetCount(), 0);
  FetchPresets();
  ASSERT_EQ(GetAlgPresetCount(), 2);
  EXPECT_EQ(FindPresetByName(u"Coated sheets")->id, 2u);
  EXPECT_FALSE(FindPresetByName(u"coated sheets").has_value()) << "names compare exactly";
  EXPECT_EQ(FindPresetById(1)->count, 12);
  TV3WeldPreset weld;
  // The content is kept as a UTF-16 string, so it is turned into UTF-8 before the JSON parser sees
  // it.
  ASSERT_TRUE(ParseV3WeldPreset(*ParseJSONValue(StringToUtf8(FindPresetById(2)->content)), weld));
  EXPECT_EQ(weld.secondary_echo_processing, u"moderate");

  Rule("path=/presets&status=403");
  FetchPresets();
  EXPECT_EQ(GetAlgPresetCount(), 2) << "a refusal keeps the cache";
  // An accepted answer replaces the whole cache: two presets become one.
  Rule("path=/presets&body=<response><Preset><id>5</id><name>Only</name><shade>x</shade></Preset></response>");
  FetchPresets();
  ASSERT_EQ(GetAlgPresetCount(), 1);
  EXPECT_EQ(GetPresets()[0].name, u"Only");
}

TEST_F(PresetsServiceTest, AddUpdateDelete) {
  FetchPresets();
  // Drops the fetch from the log, so that OnlyRequest sees the addition alone.
  ClearLog();
  const uint64_t id = AddAlgPreset(u"Thin sheets", u"{\"type\":\"v3weld\"}");
  TLoggedRequest r = OnlyRequest();
  EXPECT_EQ(r.path, "/presets");
  EXPECT_EQ(ChildNames(r.Doc()->GetRootNode()->FindChildNode(u"Preset")), "name data");
  ASSERT_TRUE(FindPresetById(id).has_value());
  EXPECT_EQ(FindPresetById(id)->count, 0);
  // The cache grows from 2 to 3 without another fetch; the refused duplicate below must leave it
  // at 3.
  EXPECT_EQ(GetAlgPresetCount(), 3);
  EXPECT_EQ(MessageOf<EPresetUpdateFailed>([] { AddAlgPreset(u"Thin sheets", u"{}"); }),
            "The server refused adding the new algorithm preset \u201CThin sheets\u201D (403 Forbidden: \u201CName has "
            "already been taken.\u201D). The change was not made.");
  EXPECT_EQ(GetAlgPresetCount(), 3);

  ClearLog();
  EXPECT_TRUE(UpdateAlgPreset(u"Very thin sheets", u"{\"type\":\"v3weld\",\"peak-detector\":\"smart\"}", id));
  r = OnlyRequest();
  EXPECT_EQ(r.path, "/presets/" + std::to_string(id));
  EXPECT_EQ(ChildNames(r.Doc()->GetRootNode()->FindChildNode(u"Preset")), "id name data");
  EXPECT_EQ(FindPresetById(id)->name, u"Very thin sheets");
  // The name belongs to preset 2. The cached name must change only once the server has accepted,
  // so it stays as it was.
  EXPECT_THAT(MessageOf<EPresetUpdateFailed>([&] { UpdateAlgPreset(u"Coated sheets", u"{}", id); }),
              ::testing::StartsWith("The server refused saving changes to algorithm preset "))
      << "refused";
  EXPECT_EQ(FindPresetById(id)->name, u"Very thin sheets");

  EXPECT_THAT(MessageOf<EPresetUpdateFailed>([] { DeleteAlgPreset(1); }),
              ::testing::StartsWith("The server refused deleting algorithm preset "))
      << "in use";
  EXPECT_TRUE(FindPresetById(1).has_value());
  EXPECT_TRUE(DeleteAlgPreset(id));
  EXPECT_FALSE(FindPresetById(id).has_value());
  // The cache no longer has this preset, yet the call still asks the server, whose answer raises
  // ENotFound.
  EXPECT_THROW(DeleteAlgPreset(id), ENotFound) << "gone on the server";

  // Accepted by the server but not in the cache.
  const uint64_t other = AddAlgPreset(u"Elsewhere", u"{}");
  ClearPresetCache();
  // False means that the cache had no such preset, not that the change failed; a refusal would
  // raise an exception.
  EXPECT_FALSE(UpdateAlgPreset(u"Elsewhere 2", u"{}", other));
  EXPECT_FALSE(DeleteAlgPreset(other));
  EXPECT_EQ(Requests().back().method, "DELETE");
}

}  // namespace
}  // namespace velmora::test
