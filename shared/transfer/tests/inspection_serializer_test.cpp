/*
 * Checks the inspection documents from both ends: what the writers produce and what the header
 * reader takes back. Most tests build an inspection with MakeInspection, serialize it in memory,
 * then parse the text again and look up nodes by path; one compares the whole text with a stored
 * file. The binary M-scan, the channel tags and the time stamps are tested directly, without an
 * inspection. Tests on SerializerTest get their own directory and an open event log, because the
 * header reader reports a failure there and not by an exception.
 */
#include "shared/transfer/inspection_serializer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "libs/common/xml_reader.h"
#include "libs/typs/eventlog.h"
#include "platform/rtl/rtl_base64.h"
#include "shared/transfer/tests/inspection_fixture.h"

namespace transfer {
namespace {

namespace fs = std::filesystem;
using namespace transfer::testing;

// Asks for the processed A-scans in each call, so a test of raw scans has to go through
// TSpotListSerializer instead.
std::string Stream(const types::TInspection& insp, bool blockLevel, const TPercentageFeedbackProc& feedback = nullptr) {
  std::string out;
  typs::xml_writer w;
  w.all_tags_block_level = blockLevel;
  // The writer hands over its text in pieces. An empty piece may carry a null pointer, which
  // append must not get, so an empty literal stands in for it.
  w.create([&out](typs::string_view s) { out.append(s.data() ? s.data() : "", static_cast<size_t>(s.size())); });
  SerializeInspection(w, true, insp, feedback);
  return out;
}

// Binary mode keeps line ends as they are, since the result is compared byte for byte.
std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs xmllint on the text; true when it is well-formed.
bool XmllintAccepts(const std::string& text) {
  const fs::path p = fs::temp_directory_path() / ("insp-" + std::to_string(getpid()) + ".xml");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before xmllint opens it.
  std::ofstream(p, std::ios::binary) << text;
  // A missing xmllint also gives a nonzero status, so the test then fails and does not pass
  // unnoticed.
  const int rc = std::system(("xmllint --noout " + p.string() + " 2>/dev/null").c_str());
  fs::remove(p);
  return rc == 0;
}

class SerializerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("insp-ser-" + std::to_string(getpid()));
    // The directory has to exist before the log database is created in it.
    fs::create_directories(FDir);
    typs::OpenEventLog((FDir / "log.db3").string());
  }
  void TearDown() override {
    // The log file lies inside FDir, so it is closed before the directory is removed.
    typs::CloseEventLog();
    fs::remove_all(FDir);
  }
  // Entries come newest first; the header reader test relies on this when it looks at log[0] after
  // each case.
  std::vector<typs::TLogEntry> Log() {
    typs::TLogEntries entries;
    typs::QueryLogEntries(100, typs::llWarn, u"INSPECTION", 0, 0, entries);
    return entries;
  }
  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream(FDir / name, std::ios::binary) << text;
    return FDir / name;
  }
  fs::path FDir;
};

// The caption and notes of the fixture hold <, > and &, so the comparison covers escaping too. A
// changed value in MakeInspection needs the same change in the stored file.
TEST_F(SerializerTest, StreamedDocumentMatchesTheHandWrittenFile) {
  auto insp = MakeInspection(1, false);
  const std::string text = Stream(*insp, true);
  EXPECT_TRUE(XmllintAccepts(text));
  EXPECT_EQ(text, ReadText(fs::path(VELMORA_TEST_DATA) / "inspection-streamed.xml"));
}

TEST_F(SerializerTest, HeaderElementsFollowTheInspectionKind) {
  // With no spots the SpotList element is still written, as the last child.
  auto plain = MakeInspection(0, false);
  auto doc = common::TXmlReader::LoadXmlFromBuffer(platform::rtl::Utf8ToString(Stream(*plain, false)));
  std::vector<String> names;
  for (auto* n : doc->GetRootNode()->ChildNodes) names.push_back(n->GetName());
  EXPECT_EQ(names, (std::vector<String>{u"uid", u"caption", u"notes", u"measurement_type", u"created_time",
                                        u"modified_time", u"modified_count", u"tz_bias", u"user_uid", u"user_name",
                                        u"device_uid", u"device_serial", u"SpotList"}));
  auto part = MakeInspection(0, true);
  part->SetAppVersion("4.2");
  part->SetMeta("{\"k\":1}");
  doc = common::TXmlReader::LoadXmlFromBuffer(platform::rtl::Utf8ToString(Stream(*part, false)));
  const auto* root = doc->GetRootNode();
  EXPECT_EQ(root->FindChildNode(u"part_uid")->GetInnerText(), u"CCCCCCCC-0000-0000-0000-000000000003");
  EXPECT_EQ(root->FindChildNode(u"template_revision")->GetInnerText(), u"7");
  EXPECT_EQ(root->FindChildNode(u"device_app_version")->GetInnerText(), u"4.2");
  // Second from the end: meta closes the header, directly before SpotList.
  EXPECT_EQ(root->ChildNodes[root->GetChildNodeCount() - 2]->GetName(), u"meta");
  // The fixture does pass a zone name, CET, but the document carries only tz_bias.
  EXPECT_EQ(root->FindChildNode(u"tz_name"), nullptr);
}

TEST_F(SerializerTest, MeasurementPiecesAreLeftOutWhenNotValid) {
  auto insp = MakeInspection(1, false);
  auto* m = insp->SpotList()->GetSpot(0)->GetSlot(0)->ActiveMeasurement();
  // An empty processed scan drops the ascans element altogether, whereas the default circle set
  // below still leaves an empty Circle element.
  m->SetReprocessedAScans(types::TMScan{}, {});
  types::TCircleData none;
  m->SetEstimation(none);
  auto doc = common::TXmlReader::LoadXmlFromBuffer(platform::rtl::Utf8ToString(Stream(*insp, false)));
  const auto* mn = doc->GetRootNode()->FindChildNode(u"SpotList/Spot/Slot/Measurement");
  ASSERT_NE(mn, nullptr);
  EXPECT_EQ(mn->FindChildNode(u"ascans"), nullptr);
  ASSERT_NE(mn->FindChildNode(u"Circle"), nullptr);
  EXPECT_EQ(mn->FindChildNode(u"Circle")->GetChildNodeCount(), 0);
  // The pitch is written in whole micrometres: 0.00125 becomes 1250.
  EXPECT_EQ(mn->FindChildNode(u"CScan/pitch-x")->GetInnerText(), u"1250");
  // The second slot has no active measurement: only its number.
  const auto slots = doc->GetRootNode()->FindChildNode(u"SpotList/Spot")->GetChildNodesByName(u"Slot");
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[1]->GetChildNodeCount(), 1);
}

TEST_F(SerializerTest, SpotListDocumentOmitsEmptyGeometryAndKeepsRawScans) {
  auto insp = MakeInspection(2, false);
  // Only the second spot is changed; the first stays as built and shows what the document holds
  // otherwise.
  types::TSpot* spot = insp->SpotList()->GetSpot(1);
  spot->SetImageId(12);
  auto* m = spot->GetSlot(0)->ActiveMeasurement();
  m->SetEstimation(types::TCircleData{});
  const String text = TSpotListSerializer::Serialize(insp->SpotList());
  auto doc = common::TXmlReader::LoadXmlFromBuffer(text);
  const auto spots = doc->GetRootNode()->GetChildNodesByName(u"Spot");
  ASSERT_EQ(spots.size(), 2u);
  EXPECT_EQ(spots[0]->FindChildNode(u"image-id"), nullptr);
  EXPECT_EQ(spots[1]->FindChildNode(u"image-id")->GetInnerText(), u"12");
  EXPECT_NE(spots[0]->FindChildNode(u"Slot/Measurement/Circle"), nullptr);
  // Unlike the streamed document, this one leaves out a Circle without geometry.
  EXPECT_EQ(spots[1]->FindChildNode(u"Slot/Measurement/Circle"), nullptr);
  EXPECT_EQ(spots[0]->FindChildNode(u"Slot/Measurement/channel-meta-info"), nullptr);
  // The scan travels as base64 text. Its first byte is the kind, here raw, where the streamed
  // tests ask for processed scans.
  const auto bytes = platform::rtl::DecodeBase64(
      platform::rtl::StringToUtf8(spots[0]->FindChildNode(u"Slot/Measurement/ascans")->GetInnerText()));
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), MScanKindRaw);
}

TEST(MScanStream, LengthLayoutAndInvalidGrid) {
  types::TMScan scan = SmallMScan(3);
  scan.Scans[0].Row = 0;
  scan.Scans[0].Col = 0;
  const auto bytes = EncodeMScan(scan, MScanKindProcessed);
  // 40 bytes of header, 25 for the one entry and 3 times 4 for its samples make 77.
  ASSERT_EQ(bytes.size(), 77u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xA2);
  int32_t count = 0, samples = 0;
  // The entry count is the last field of the header, at 36. Within the entry the sample count sits
  // at 21, so the samples start at 40 + 25 = 65 and the third lies at 73.
  std::memcpy(&count, bytes.data() + 36, 4);
  std::memcpy(&samples, bytes.data() + 40 + 21, 4);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(samples, 3);
  float last = 0;
  std::memcpy(&last, bytes.data() + 73, 4);
  EXPECT_EQ(last, 0.5f);
  scan.Geometry.Rows = -1;
  EXPECT_THROW(EncodeMScan(scan, MScanKindRaw), ESignalProcessingStreamError);
}

TEST(ChannelMetaInfo, KeysAndThreeDecimals) {
  types::TAScanProcessingTagCollection tags;
  EXPECT_EQ(EncodeChannelMetaInfo(tags), u"");
  // A 2 x 2 grid whose entries are all empty gives the same empty text as no grid at all.
  tags.Init(2, 2);
  EXPECT_EQ(EncodeChannelMetaInfo(tags), u"");
  signal_processing::TAScanProcessingTags t;
  t.Trust = 0.123456f;
  t.Energy = 2.5f;
  tags.SetTag(1, 0, t);
  // Only the entry at row 1, column 0 has tags, so it is the only key, and the tags left unset do
  // not appear.
  EXPECT_EQ(EncodeChannelMetaInfo(tags), uR"({"1,0":{"T":0.123,"E":2.5}})");
}

TEST(TimeStampTexts, MillisecondFormAndItsLimit) {
  // The low half is the milliseconds of the day: 3600000 + 120000 + 3000 + 45 is 01:02:03.045.
  EXPECT_EQ(TimeStampTextMs(0x07E7050F00000000LL + 3723045), u"2023-05-15 01:02:03.045");
  EXPECT_EQ(TimeStampText(0), u"1970-01-01 00:00:00");
  // The value packs 3000-01-01, a real date but the first one past the limit. It is widened to 64
  // bits before the shift, which would overflow an int.
  EXPECT_THROW(TimeStampTextMs(static_cast<int64_t>(3000 * 65536 + 0x0101) << 32), platform::rtl::EConvertError);
}

TEST_F(SerializerTest, HeaderReaderReadsFiveValuesOrLogsWhy) {
  // The uid is stored without braces; the reader adds them, as the '{ABC}' in a message below
  // shows. The count is 2 to the 32nd plus 2, of which the low 32 bits leave 2.
  const std::string good =
      "<Inspection><uid>11111111-2222-3333-4444-555555555555</uid><caption>A &amp; B</caption>"
      "<created_time>2023-05-15 01:02:03</created_time><modified_time>2023-05-16 00:00:00</modified_time>"
      "<modified_count>4294967298</modified_count></Inspection>";
  TImportInspectionInfo info;
  ASSERT_TRUE(ReadInspectionHeader(platform::rtl::Utf8ToString(Write("good.xml", good).string()), info));
  EXPECT_EQ(info.Uid, Guid(u"{11111111-2222-3333-4444-555555555555}"));
  EXPECT_EQ(info.Caption, u"A & B");
  EXPECT_EQ(info.ModifiedCount, 2);  // kept in 32 bits
  EXPECT_EQ(info.CreatedTime, 0x07E7050F00000000LL + 3723000);

  struct Case {
    std::string text;
    String details;
  };
  // Each text fails one step later than the one before, or on a bad value, so the cases also fix
  // the order of the checks. The root name is compared with its case.
  const Case cases[] = {
      {"<inspection/>", u"No toplevel Inspection tag"},
      {"<Inspection><caption/></Inspection>", u"No uid tag"},
      {"<Inspection><uid>11111111-2222-3333-4444-555555555555</uid></Inspection>", u"No created_time tag"},
      {"<Inspection><uid>ABC</uid></Inspection>", u"'{ABC}' is not a valid GUID value"},
      {"<Inspection><uid>11111111-2222-3333-4444-555555555555</uid><created_time>later</created_time>"
       "</Inspection>",
       u"invalid time record"},
  };
  for (const Case& c : cases) {
    // The same name each time overwrites the last file, so the message stays equal and only
    // Details tells the cases apart.
    const fs::path p = Write("bad.xml", c.text);
    EXPECT_FALSE(ReadInspectionHeader(platform::rtl::Utf8ToString(p.string()), info));
    const auto log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].Message, u"Skipping inspection (" + platform::rtl::Utf8ToString(p.string()) + u").");
    EXPECT_EQ(log[0].Details, c.details) << c.text;
  }
  EXPECT_FALSE(ReadInspectionHeader(u"/nonexistent/x.xml", info));
}

TEST(StreamedProgress, ReportsOnlyChangedPercentages) {
  auto insp = MakeInspection(3, false);
  std::vector<int32_t> seen;
  Stream(*insp, false, [&](int32_t p) { seen.push_back(p); });
  // Percentages are cut, not rounded: 1 of 3 is 33, 2 of 3 is 66. No 0 is reported at the start.
  EXPECT_EQ(seen, (std::vector<int32_t>{33, 66, 100}));
}

}  // namespace
}  // namespace transfer
