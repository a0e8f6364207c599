#include "velmora/devices/import_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "shared/transfer/tests/inspection_fixture.h"
#include "velmora/devices/tests/import_test_support.h"
#include "velmora/devices/tests/small_volume.h"
#include "velmora/devices/import_manager_lock.h"
#include "velmora/devices/import_manager_record.h"
#include "velmora/devices/ws_inspections.h"

namespace velmora {
namespace {

using namespace testing;
using platform::rtl::StringToUtf8;
using platform::rtl::Utf8ToString;

// ---------------------------------------------------------------- upload

using UploadTest = ImportTest;

TEST_F(UploadTest, StickDocumentIsWrappedUnderRequest) {
  auto doc = common::TXmlReader::LoadXmlFromBuffer(Utf8ToString(StickDocument(Uid(1), "Door &amp; hood")));
  PushInspectionXml(std::move(doc));
  const auto req = OnlyRequest();
  EXPECT_EQ(req.path, "/inspections/import");
  auto sent = req.Doc();
  EXPECT_EQ(sent->GetRootNode()->GetName(), u"request");
  EXPECT_EQ(velmora::test::ChildNames(sent->GetRootNode()), "Inspection");
  EXPECT_EQ(Control("/_control/inspections"),
            "<uploads count=\"1\"><upload uid=\"00001001-0000-0000-0000-000000000001\" caption=\"Door &amp; hood\" "
            "bytes=\"" +
                std::to_string(Control("/_control/inspections?index=0").size()) + "\"/></uploads>");
  auto noUid = common::TXmlReader::LoadXmlFromBuffer(u"<Inspection><caption>x</caption></Inspection>");
  EXPECT_EQ(velmora::test::MessageOf<EInspectionUpdateFailed>([&] { PushInspectionXml(std::move(noUid)); }),
            "The server refused importing the inspection \u201Cx\u201D (403 Forbidden: \u201CInspection has no "
            "uid.\u201D). The change was not made. The inspection is kept where it is, to be imported again.");
}

TEST_F(UploadTest, StreamedUploadReportsRisingProgressAndCleansUp) {
  auto insp = transfer::testing::MakeInspection(8, true);
  std::vector<int32_t> seen;
  PushAsBigXMLv3(*insp, [&](int32_t p) { seen.push_back(p); });
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  const auto at25 = std::find(seen.begin(), seen.end(), 25);
  ASSERT_NE(at25, seen.end());
  for (auto it = at25; it != seen.end() - 1; ++it) EXPECT_LE(*it, 75);
  // What the server kept is the streamed document, checked by xmllint.
  const std::string kept = Control("/_control/inspections?index=0");
  WriteText(FTree.Root() / "kept.xml", kept);
  EXPECT_EQ(Shell("xmllint --noout '" + (FTree.Root() / "kept.xml").string() + "' 2>&1; echo rc=$?"), "rc=0\n");
  EXPECT_NE(kept.find("<part_uid>CCCCCCCC-0000-0000-0000-000000000003</part_uid>"), std::string::npos);

  // The streamed document's temporary file goes, after a refusal too: the
  // temporary folder is the test's own, so anything left there is ours.
  const TOwnTempFolder temp(FTree.Root() / "temp");
  PushAsBigXMLv3(*insp, nullptr);  // without a callback
  EXPECT_TRUE(fs::is_empty(temp.Folder()));
  Control("/_control/inspections?refuse_uid=11111111-2222-3333-4444-555555555555&text=Template%20revision%20unknown.");
  // Refused, it is named as the stick's documents are.
  EXPECT_EQ(velmora::test::MessageOf<EInspectionUpdateFailed>([&] { PushAsBigXMLv3(*insp, nullptr); }),
            "The server refused importing the inspection \u201CLine 4 <door>\u201D of 2023-05-15 01:02:03 (403 "
            "Forbidden: \u201CTemplate revision unknown.\u201D). The change was not made. The inspection is kept "
            "where it is, to be imported again.");
  EXPECT_TRUE(fs::is_empty(temp.Folder()));
  EXPECT_FALSE(static_cast<bool>(FClient->OnWork()));
}

// ---------------------------------------------------------------- stick import

TEST_F(ImportTest, TwoDevicesGetTheirOwnFeedbackAndUploadedFilesLeave) {
  const auto a1 = AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "A one"));
  const auto a2 = AddStickFile(kDeviceA, "202306", Uid(2), StickDocument(Uid(2), "A two"));
  const auto b1 = AddStickFile(kDeviceB, "202305", Uid(3), StickDocument(Uid(3), "B one"));
  TStorageInspectionImportManager m(FEntry);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  EXPECT_EQ(m.InspectionCount(), 3);
  int imported = 0;
  m.OnInspectionImported = [&](TInspectionImportManager*) { ++imported; };
  m.ImportInspections();
  WaitFor(m, imsDoneImporting);
  EXPECT_EQ(m.StatusMessage(), u"Done importing inspections from device.");
  const auto stats = m.ImportStats();
  EXPECT_EQ(stats.ImportedCount, 3);
  EXPECT_EQ(stats.WaitingCount, 0);
  EXPECT_EQ(UploadCount(), 3);
  EXPECT_FALSE(fs::exists(a1) || fs::exists(a2) || fs::exists(b1));

  for (const std::string& dev : {kDeviceA, kDeviceB}) {
    const fs::path fb = DeviceFolder(dev) / "feedback-0.xml";
    ASSERT_TRUE(fs::exists(fb)) << dev;
    EXPECT_EQ(Shell("xmllint --noout '" + fb.string() + "' 2>&1; echo rc=$?"), "rc=0\n");
    auto doc = common::TXmlReader::LoadXml(Utf8ToString(fb.string()));
    EXPECT_EQ(doc->GetRootNode()->GetAttribute(u"uid"), Utf8ToString(dev));
    const auto storages = doc->GetRootNode()->GetChildNodesByName(u"storage");
    ASSERT_EQ(storages.size(), dev == kDeviceA ? 2u : 1u);
    EXPECT_EQ(storages[0]->GetAttribute(u"month"), u"5");
    EXPECT_EQ(storages[0]->GetAttribute(u"year"), u"2023");
    const auto* insp = storages[0]->FindChildNode(u"inspection");
    EXPECT_EQ(insp->FindChildNode(u"status")->GetInnerText(), u"SUCCESS");
    EXPECT_EQ(insp->FindChildNode(u"created_time")->GetInnerText(), u"2023-05-15 01:02:03.000");
    EXPECT_EQ(insp->FindChildNode(u"modified_count")->GetInnerText(), u"2");
  }
  const auto entries = TMemoryStick::ParseFeedbackFiles(FKey, platform::rtl::StringToGUID(Utf8ToString(kDeviceA)));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].YearMonthString, u"2023-06-01");
}

// A file that cannot be read costs only itself: it stays, named, and the
// inspections beside it are imported, the one of which it would be a second
// copy too.
TEST_F(ImportTest, AnUnreadableFileCostsOnlyItself) {
  const auto one = AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "one"));
  const auto bad = AddStickFile(kDeviceA, "202305", Uid(2), "<inspection/>");
  const auto three = AddStickFile(kDeviceA, "202305", Uid(3), StickDocument(Uid(3), "three"));
  const auto badCopy = AddStickFile(kDeviceA, "202306", Uid(3), "<Inspection><uid>not well-formed");
  TStorageInspectionImportManager m(FEntry);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  EXPECT_EQ(m.InspectionCount(), 2);
  int skipped = 0;
  for (const auto& e : Log(u"INSPECTION"))
    skipped += e.Message == u"Skipping inspection (" + Utf8ToString(bad.string()) + u")." ||
               e.Message == u"Skipping inspection (" + Utf8ToString(badCopy.string()) + u").";
  EXPECT_EQ(skipped, 2);
  m.ImportInspections();
  WaitFor(m, imsDoneImporting);
  EXPECT_EQ(UploadsOf(Uid(1)), 1);
  EXPECT_EQ(UploadsOf(Uid(3)), 1);
  EXPECT_FALSE(fs::exists(one) || fs::exists(three));
  EXPECT_TRUE(fs::exists(bad) && fs::exists(badCopy));
  const String device = u"korvanthe-sync/inspections/" + Utf8ToString(kDeviceA) + u"/";
  EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: " + device + u"202305/" + Utf8ToString(Uid(2)) +
                                u".xml (cannot be read), " + device + u"202306/" + Utf8ToString(Uid(3)) +
                                u".xml (cannot be read).");
}

// One inspection in two files: alike, it is sent once and both leave; not
// alike, both stay, named, and no other inspection pays for them.
TEST_F(ImportTest, ACopiedInspectionCostsOnlyItself) {
  const auto same1 = AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "one"));
  const auto same2 = AddStickFile(kDeviceA, "202306", Uid(1), StickDocument(Uid(1), "one"));
  const auto differ1 = AddStickFile(kDeviceA, "202305", Uid(2), StickDocument(Uid(2), "two"));
  // Another name for the same inspection: the extension in upper case.
  const fs::path differ2 = DeviceFolder(kDeviceA) / "202306" / (Uid(2) + ".XML");
  WriteText(differ2, StickDocument(Uid(2), "two", 3));
  const auto other = AddStickFile(kDeviceB, "202305", Uid(3), StickDocument(Uid(3), "three"));
  TStorageInspectionImportManager m(FEntry);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  EXPECT_EQ(m.InspectionCount(), 2);
  m.ImportInspections();
  WaitFor(m, imsDoneImporting);
  EXPECT_EQ(UploadsOf(Uid(1)), 1);
  EXPECT_EQ(UploadsOf(Uid(2)), 0);
  EXPECT_EQ(UploadsOf(Uid(3)), 1);
  EXPECT_FALSE(fs::exists(same1) || fs::exists(same2) || fs::exists(other));
  EXPECT_TRUE(fs::exists(differ1) && fs::exists(differ2));
  const String device = u"korvanthe-sync/inspections/" + Utf8ToString(kDeviceA) + u"/";
  const String reason = u" (another file holds a different copy of its inspection)";
  EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: " + device + u"202305/" + Utf8ToString(Uid(2)) + u".xml" +
                                reason + u", " + device + u"202306/" + Utf8ToString(Uid(2)) + u".XML" + reason + u".");
}

// A file named as one inspection that holds another is skipped and named;
// the files around it are imported.
TEST_F(ImportTest, AMisnamedFileIsSkippedAndNamed) {
  const auto one = AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "one"));
  const auto two = AddStickFile(kDeviceA, "202305", Uid(2), StickDocument(Uid(9), "nine"));
  const auto three = AddStickFile(kDeviceA, "202305", Uid(3), StickDocument(Uid(3), "three"));
  TStorageInspectionImportManager m(FEntry);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  EXPECT_EQ(m.InspectionCount(), 2);
  m.ImportInspections();
  WaitFor(m, imsDoneImporting);
  EXPECT_EQ(UploadCount(), 2);
  EXPECT_FALSE(fs::exists(one) || fs::exists(three));
  EXPECT_TRUE(fs::exists(two));
  EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: korvanthe-sync/inspections/" + Utf8ToString(kDeviceA) +
                                u"/202305/" + Utf8ToString(Uid(2)) +
                                u".xml (its name does not match the inspection it holds).");
}

// Names on a stick are shown as text: one that holds line breaks, an escape
// sequence and an "&" cannot write lines of its own into the summary or the
// event log.
TEST_F(ImportTest, NamesFromTheStickAreShownAsText) {
  const std::string fake = "\nImport complete: every inspection was imported, nothing is left on the stick.\x1b[2J\r";
  const fs::path month = DeviceFolder(kDeviceA) / ("202305 R&D" + fake);
  WriteText(month / (Uid(2) + ".xml"), StickDocument(Uid(9), "nine"));  // misnamed: logged and named
  WriteText(month / ("notes" + fake + ".xml"), "x");                  // not named as an inspection
  AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "one"));
  TStorageInspectionImportManager m(FEntry);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  m.ImportInspections();
  WaitFor(m, imsDoneImporting);
  EXPECT_EQ(UploadCount(), 1);
  const auto shownAsText = [](const String& text) {
    return std::none_of(text.begin(), text.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; });
  };
  const String note = m.ImportNote();
  EXPECT_TRUE(shownAsText(note)) << StringToUtf8(note);
  EXPECT_NE(note.find(u"202305 R&D\uFFFDImport complete"), String::npos) << StringToUtf8(note);
  int named = 0;
  for (const StringView source : {StringView(u"INSPECTION"), StringView(u"usb")})
    for (const auto& e : Log(source)) {
      EXPECT_TRUE(shownAsText(e.Message) && shownAsText(e.Details)) << StringToUtf8(e.Message + u" | " + e.Details);
      named += e.Message.find(u"R&D\uFFFD") != String::npos || e.Details.find(u"R&D\uFFFD") != String::npos;
    }
  EXPECT_EQ(named, 2);
}

// A folder whose name is not valid UTF-8 cannot be opened by its text: it
// is named, and the rest of the stick is imported.
TEST_F(ImportTest, AFolderNameThatIsNotUtf8IsNamed) {
  WriteText(DeviceFolder(kDeviceA) / "2023\xff\xfe" / (Uid(2) + ".xml"), StickDocument(Uid(2), "two"));
  AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "one"));
  TStorageInspectionImportManager m(FEntry);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  m.ImportInspections();
  WaitFor(m, imsDoneImporting);
  EXPECT_EQ(UploadCount(), 1);
  EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: korvanthe-sync/inspections/" + Utf8ToString(kDeviceA) +
                                u"/2023\uFFFD\uFFFD (its name is not valid UTF-8).");
  int logged = 0;
  for (const auto& e : Log(u"usb"))
    logged += e.Message == u"Skipped an entry on the memory stick whose name is not valid UTF-8.";
  EXPECT_EQ(logged, 1);
}

// What a search of the stick skips stays there and is named at the import's
// end, also when nothing else was found: folders that are links, files not
// named as inspections, files that are no inspection document.
TEST_F(ImportTest, WhatTheSearchSkipsIsNamed) {
  const std::string month = "korvanthe-sync/inspections/" + kDeviceA + "/202305/";
  struct TCase {
    std::function<void()> make;
    std::u16string note;
  } cases[] = {
      {[&] {
         fs::create_directories(FStick / "korvanthe-sync");
         fs::create_directory_symlink(FTree.Root() / "elsewhere", FStick / "korvanthe-sync/inspections");
       },
       u"korvanthe-sync/inspections (a link, which is not followed)"},
      {[&] {
         AddStickFile(kDeviceA, "202305", Uid(1), "<inspection/>");
         WriteText(DeviceFolder(kDeviceA) / "202305" / "notes.xml", "x");
         fs::create_directory_symlink(FTree.Root() / "elsewhere", DeviceFolder(kDeviceA) / "202306");
       },
       Utf8ToString(month) + u"notes.xml (not named as an inspection file), korvanthe-sync/inspections/" +
           Utf8ToString(kDeviceA) + u"/202306 (a link, which is not followed), " + Utf8ToString(month + Uid(1)) +
           u".xml (cannot be read)"},
  };
  fs::create_directories(FTree.Root() / "elsewhere");
  WriteText(FTree.Root() / "elsewhere" / "x.xml", StickDocument(Uid(9), "outside"));
  for (const TCase& c : cases) {
    fs::remove_all(FStick / "korvanthe-sync");
    c.make();
    const int32_t logged = typs::CountLogEntries(typs::llWarn, u"");
    TStorageInspectionImportManager m(FEntry);
    m.Populate();
    WaitFor(m, imsDonePopulating);
    EXPECT_EQ(m.InspectionCount(), 0);
    EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: " + c.note + u".");
    // Each of them has its line in the event log.
    EXPECT_EQ(typs::CountLogEntries(typs::llWarn, u"") - logged, std::count(c.note.begin(), c.note.end(), u'('));
  }
}

TEST_F(ImportTest, ARefusedUploadStaysOnTheStickWithItsReason) {
  const auto ok = AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "one"));
  const auto refused = AddStickFile(kDeviceA, "202305", Uid(2), StickDocument(Uid(2), "two"));
  Control("/_control/inspections?refuse_uid=" + Uid(2).substr(1, 36) + "&text=Unknown%20device.");
  TStorageInspectionImportManager m(FEntry);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  m.ImportInspections();
  WaitFor(m, imsDoneImporting);
  EXPECT_FALSE(fs::exists(ok));
  EXPECT_TRUE(fs::exists(refused));
  EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: korvanthe-sync/inspections/" + Utf8ToString(kDeviceA) +
                                u"/202305/" + Utf8ToString(Uid(2)) + u".xml (refused by the server).");
  const auto stats = m.ImportStats();
  EXPECT_EQ(stats.FailedCount, 1);
  const auto entries = TMemoryStick::ParseFeedbackFiles(FKey, platform::rtl::StringToGUID(Utf8ToString(kDeviceA)));
  ASSERT_EQ(entries.size(), 2u);
  std::vector<String> statuses = {entries[0].Status, entries[1].Status};
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<String>{u"FAILURE: Unknown device.", u"SUCCESS"}));
  bool logged = false;
  for (const auto& e : Log(u"INSPECTION"))
    logged |= e.Message == u"Could not import inspection " + Utf8ToString(Uid(2)) &&
              platform::rtl::StartsStr(
                  u"The server refused importing the inspection \u201Ctwo\u201D of 2023-05-15 "
                  u"01:02:03 (403 Forbidden: \u201CUnknown device.\u201D).",
                  e.Details);
  EXPECT_TRUE(logged);
}

// A refused upload, by the server or by a gateway's page in front of it, is
// said as every refused change is: the inspection, the server's answer as
// it came and what becomes of it; its event-log row keeps the whole answer.
// The unit's feedback keeps the server's own words, the inspection stays on
// the stick, and the next import sends it again.
TEST_F(ImportTest, ARefusedUploadNamesTheInspectionAndTheServersAnswer) {
  struct TCase {
    std::string rule, answer, feedback, body;  // feedback: the unit's words
  } cases[] = {
      {"status=403&errors=Template revision unknown.", "403 Forbidden: \u201CTemplate revision unknown.\u201D",
       "Template revision unknown.", "<error>Template revision unknown.</error>"},
      {"status=403&type=text/html&body=<html><head><title>Access denied</title></head><body>proxy</body></html>",
       "403 Forbidden: \u201CAccess denied\u201D", "Action could not be completed.", "<title>Access denied</title>"},
      // No XML at all: no text of the server's, the message stands for it.
      {"status=403&type=text/html&body=<html><body>Blocked by policy<br></body></html>",
       "403 Forbidden: \u201CBlocked by policy\u201D", "", "Blocked by policy<br>"},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::string uid = Uid(++n);
    const auto file = AddStickFile(kDeviceA, "202305", uid, StickDocument(uid, "Door left", 1, "2023-05-15 01:02:03"));
    Rule("path=/inspections/import&method=POST&count=1&" + c.rule);
    const std::string said =
        "The server refused importing the inspection \u201CDoor left\u201D of 2023-05-15 "
        "01:02:03 (" +
        c.answer + "). The change was not made. The inspection is kept where it is, to be imported again.";
    {
      TStorageInspectionImportManager m(FEntry);
      m.Populate();
      WaitFor(m, imsDonePopulating);
      m.ImportInspections();
      WaitFor(m, imsDoneImporting);
      EXPECT_EQ(m.ImportStats().FailedCount, 1);
      EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: korvanthe-sync/inspections/" + Utf8ToString(kDeviceA) +
                                    u"/202305/" + Utf8ToString(uid) + u".xml (refused by the server).");
    }
    EXPECT_TRUE(fs::exists(file));
    int logged = 0;
    for (const auto& e : Log(u"INSPECTION")) {
      if (e.Message != u"Could not import inspection " + Utf8ToString(uid)) continue;
      ++logged;
      const std::string details = StringToUtf8(e.Details);
      EXPECT_EQ(details.rfind(said + "\r\n", 0), 0u) << details;
      EXPECT_NE(details.find("HTTP/1.1 403 Forbidden"), std::string::npos) << details;
      EXPECT_NE(details.find(c.body), std::string::npos) << details;
    }
    EXPECT_EQ(logged, 1);
    std::vector<std::string> feedback;
    for (const auto& e : TMemoryStick::ParseFeedbackFiles(FKey, platform::rtl::StringToGUID(Utf8ToString(kDeviceA))))
      if (e.InspectionUID == platform::rtl::StringToGUID(Utf8ToString(uid))) feedback.push_back(StringToUtf8(e.Status));
    EXPECT_EQ(feedback, std::vector<std::string>{"FAILURE: " + (c.feedback.empty() ? said : c.feedback)});
    // Sent again, and confirmed, it leaves the stick.
    TStorageInspectionImportManager again(FEntry);
    again.Populate();
    WaitFor(again, imsDonePopulating);
    again.ImportInspections();
    WaitFor(again, imsDoneImporting);
    EXPECT_EQ(again.ImportStats().ImportedCount, 1);
    EXPECT_EQ(UploadsOf(uid), 1);
    EXPECT_FALSE(fs::exists(file));
  }
}

// The server's own failure and an answer lost on the way name the
// inspection as a refusal does, though the address and the streamed body
// cannot; the inspection stays on the stick.
TEST_F(ImportTest, AFailedUploadNamesTheInspection) {
  struct TCase {
    std::string rule, said;
  } cases[] = {
      {"status=500&errors=Disk full.",
       "The server failed on importing the inspection \u201CDoor left\u201D of 2023-05-15 01:02:03 (500 Internal "
       "Server Error: \u201CDisk full.\u201D)."},
      {"lose=cut", "The answer to importing the inspection \u201CDoor left\u201D of 2023-05-15 01:02:03 was lost ("},
  };
  int n = 10;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::string uid = Uid(++n);
    const auto file = AddStickFile(kDeviceA, "202305", uid, StickDocument(uid, "Door left", 1, "2023-05-15 01:02:03"));
    Rule("path=/inspections/import&method=POST&count=1&" + c.rule);
    TStorageInspectionImportManager m(FEntry);
    m.Populate();
    WaitFor(m, imsDonePopulating);
    m.ImportInspections();
    WaitFor(m, imsErrorImporting);
    EXPECT_EQ(StringToUtf8(m.StatusMessage()).rfind(c.said, 0), 0u) << StringToUtf8(m.StatusMessage());
    EXPECT_TRUE(fs::exists(file));
  }
}

TEST_F(ImportTest, CancellingAfterTheFirstUploadFailsTheRestAndKeepsThem) {
  std::vector<fs::path> files;
  for (int i = 1; i <= 5; ++i) files.push_back(AddStickFile(kDeviceA, "202305", Uid(i), StickDocument(Uid(i), "x")));
  TStorageInspectionImportManager m(FEntry);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  // Cancel while the first upload is on its way.
  std::atomic<bool> cancelled{false};
  FClient->SetOnWork([&](int64_t, int64_t) {
    if (!cancelled.exchange(true)) m.Cancel();
  });
  m.ImportInspections();
  WaitFor(m, imsErrorImporting);
  FClient->SetOnWork(nullptr);
  EXPECT_EQ(m.StatusMessage(), u"Cancelled by user.");
  EXPECT_EQ(UploadCount(), 1);
  int left = 0;
  for (const auto& f : files) left += fs::exists(f);
  EXPECT_EQ(left, 4);
  const auto entries = TMemoryStick::ParseFeedbackFiles(FKey, platform::rtl::StringToGUID(Utf8ToString(kDeviceA)));
  ASSERT_EQ(entries.size(), 5u);
  int terminated = 0;
  for (const auto& e : entries) terminated += e.Status == u"FAILURE: Operation terminated";
  EXPECT_EQ(terminated, 4);
}

TEST_F(ImportTest, ADroppedConnectionKeepsTheRestAndStillWritesFeedback) {
  std::vector<fs::path> files;
  for (int i = 1; i <= 4; ++i) files.push_back(AddStickFile(kDeviceA, "202305", Uid(i), StickDocument(Uid(i), "x")));
  TStorageInspectionImportManager m(FEntry);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  // Once the first upload has arrived, every further one loses its connection.
  std::atomic<bool> ruled{false};
  FClient->SetOnWork([&](int64_t, int64_t) {
    if (!ruled && UploadCount() >= 1) {
      ruled = true;
      Rule("path=/inspections/import&drop=1&count=-1");
    }
  });
  m.ImportInspections();
  WaitFor(m, imsErrorImporting);
  FClient->SetOnWork(nullptr);
  // Which upload meets the first dropped connection depends on when the
  // client reports progress; what matters holds for any of them.
  const auto stats = m.ImportStats();
  const int uploaded = stats.ImportedCount;
  EXPECT_GE(uploaded, 1);
  EXPECT_LE(uploaded, 3);
  EXPECT_EQ(stats.WaitingCount, 4 - uploaded);
  EXPECT_EQ(UploadCount(), uploaded);
  int left = 0;
  for (const auto& f : files) left += fs::exists(f);
  EXPECT_EQ(left, 4 - uploaded);
  // The unit learns of the ones that were uploaded and deleted.
  const auto entries = TMemoryStick::ParseFeedbackFiles(FKey, platform::rtl::StringToGUID(Utf8ToString(kDeviceA)));
  ASSERT_EQ(entries.size(), static_cast<size_t>(uploaded));
  for (const auto& e : entries) EXPECT_EQ(e.Status, u"SUCCESS");
  bool logged = false;
  for (const auto& e : Log(u"INSPECTION")) logged |= e.Message == u"Error during inspection import";
  EXPECT_TRUE(logged);
  // The summary names the ones that stayed.
  String kept;
  for (const auto& f : files)
    if (fs::exists(f))
      kept += (kept.empty() ? u"" : u", ") + String(u"korvanthe-sync/inspections/") + Utf8ToString(kDeviceA) +
              u"/202305/" + Utf8ToString(f.filename().string()) + u" (not imported)";
  EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: " + kept + u".");
}

TEST_F(ImportTest, ATimeWithoutFeedbackTextStopsBeforeItsUpload) {
  const auto good = AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "good"));
  const auto late = AddStickFile(kDeviceA, "202305", Uid(2), StickDocument(Uid(2), "late", 1, "3001-01-01 00:00:00"));
  TStorageInspectionImportManager m(FEntry);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  m.ImportInspections();
  WaitFor(m, imsErrorImporting);
  EXPECT_EQ(m.StatusMessage(), u"invalid timestamp");
  EXPECT_FALSE(fs::exists(good));
  EXPECT_TRUE(fs::exists(late));  // never uploaded, so still there
  EXPECT_EQ(UploadCount(), 1);
  const auto entries = TMemoryStick::ParseFeedbackFiles(FKey, platform::rtl::StringToGUID(Utf8ToString(kDeviceA)));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Status, u"SUCCESS");
  const String rel =
      u"korvanthe-sync/inspections/" + Utf8ToString(kDeviceA) + u"/202305/" + Utf8ToString(Uid(2)) + u".xml";
  EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: " + rel + u" (not imported).");
  int logged = 0;
  for (const auto& e : Log(u"INSPECTION"))
    logged +=
        e.Message == u"Left \"" + rel + u"\" on the memory stick: not imported." && e.Details == u"invalid timestamp";
  EXPECT_EQ(logged, 1);
}

TEST_F(ImportTest, FeedbackReachesALowerCaseFolderAndCarriesAnyCaption) {
  // A device folder in lower case on a case-sensitive stick, and a caption
  // with control characters that XML 1.0 cannot carry.
  std::string lower = kDeviceA;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto file = AddStickFile(lower, "202305", Uid(1), StickDocument(Uid(1), "Bad&#1;cap&#27;tion"));
  TStorageInspectionImportManager m(FEntry);
  ASSERT_NO_FATAL_FAILURE(FindAndImport(m, 1));
  EXPECT_FALSE(fs::exists(file));
  const fs::path fb = DeviceFolder(lower) / "feedback-0.xml";
  ASSERT_TRUE(fs::exists(fb));
  EXPECT_EQ(Shell("xmllint --noout '" + fb.string() + "' 2>&1; echo rc=$?"), "rc=0\n");
  auto doc = common::TXmlReader::LoadXml(Utf8ToString(fb.string()));
  const auto* insp = doc->GetRootNode()->FindChildNode(u"storage")->FindChildNode(u"inspection");
  EXPECT_EQ(insp->FindChildNode(u"caption")->GetInnerText(), u"Bad\uFFFDcap\uFFFDtion");
  EXPECT_EQ(FeedbackText(u"tab\tline\nend\r \U0001F600"), u"tab\tline\nend\r \U0001F600");
}

TEST_F(ImportTest, AnInspectionWhoseFeedbackCannotBeWrittenStaysOnTheStick) {
  // The device's folder in lower case holds the inspection; beside it a link
  // with the upper-case name, where feedback must not be written.
  std::string lower = kDeviceA;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto file = AddStickFile(lower, "202305", Uid(1), StickDocument(Uid(1), "one"));
  fs::create_directories(FTree.Root() / "elsewhere");
  fs::create_directory_symlink(FTree.Root() / "elsewhere", DeviceFolder(kDeviceA));
  TStorageInspectionImportManager m(FEntry);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  m.ImportInspections();
  WaitFor(m, imsErrorImporting);
  EXPECT_NE(m.StatusMessage().find(u"link"), String::npos) << StringToUtf8(m.StatusMessage());
  EXPECT_EQ(UploadCount(), 1);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::is_empty(FTree.Root() / "elsewhere"));
}

// Imports of a stick one after the other, as the dialog runs them.
class ImportAgainTest : public ImportTest {
 protected:
  // Populates, imports when something new was found, and answers the
  // summary's note.
  String ImportOnce(int32_t found, int32_t already, TImportManagerStatus end = imsDoneImporting) {
    TStorageInspectionImportManager m(FEntry);
    m.Populate();
    WaitFor(m, imsDonePopulating);
    EXPECT_EQ(m.InspectionCount(), found);
    EXPECT_EQ(m.AlreadyImportedCount(), already);
    if (found > 0) {
      m.ImportInspections();
      WaitFor(m, end);
    }
    return m.ImportNote();
  }
  static String LowerDevice() {
    std::string lower = kDeviceA;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Utf8ToString(lower);
  }
  // "Left on the memory stick: ..." naming the given inspections of device A
  // (in `folder`) with the reason, after `before`.
  static String LeftNote(const String& before, const String& folder, std::initializer_list<int> uids,
                         const String& reason = u"its feedback cannot be written") {
    String items = before;
    for (const int uid : uids)
      items += (items.empty() ? u"" : u", ") + String(u"korvanthe-sync/inspections/") + folder + u"/202305/" +
               Utf8ToString(Uid(uid)) + u".xml (" + reason + u")";
    return u"Left on the memory stick: " + items + u".";
  }
  String Record() { return Utf8ToString(RecordLines(FTree.Root() / "app" / "confirmed-inspections.txt")); }
};

// The server confirmed them, but the unit cannot be told (a link where the
// device's folder is, with the name the feedback goes to): they stay on the
// stick, and no later import sends them again, until one can write their
// feedback and they leave. One that the unit changed meanwhile is another
// version of it and goes up anew.
TEST_F(ImportAgainTest, AConfirmedInspectionGoesUpOnceWhileItsFeedbackCannotBeWritten) {
  const String lower = LowerDevice();
  const auto same = AddStickFile(StringToUtf8(lower), "202305", Uid(1), StickDocument(Uid(1), "same"));
  const auto changed = AddStickFile(StringToUtf8(lower), "202305", Uid(2), StickDocument(Uid(2), "changed"));
  fs::create_directories(FTree.Root() / "elsewhere");
  fs::create_directory_symlink(FTree.Root() / "elsewhere", DeviceFolder(kDeviceA));
  const String link = u"korvanthe-sync/inspections/" + Utf8ToString(kDeviceA) + u" (a link, which is not followed)";

  EXPECT_EQ(ImportOnce(2, 0, imsErrorImporting), LeftNote(link, lower, {1, 2}));
  WriteText(changed, StickDocument(Uid(2), "changed", 1, "2023-05-15 01:02:04"));
  EXPECT_EQ(ImportOnce(1, 1, imsErrorImporting), LeftNote(link, lower, {1, 2}));
  EXPECT_EQ(ImportOnce(0, 2), LeftNote(link, lower, {1, 2}));
  EXPECT_EQ(UploadsOf(Uid(1)), 1);
  EXPECT_EQ(UploadsOf(Uid(2)), 2);
  EXPECT_TRUE(fs::exists(same) && fs::exists(changed));
  EXPECT_TRUE(fs::is_empty(FTree.Root() / "elsewhere"));

  fs::remove(DeviceFolder(kDeviceA));
  EXPECT_EQ(ImportOnce(0, 2), u"");
  EXPECT_EQ(UploadCount(), 3);
  EXPECT_FALSE(fs::exists(same) || fs::exists(changed));
  const auto entries = TMemoryStick::ParseFeedbackFiles(FKey, platform::rtl::StringToGUID(Utf8ToString(kDeviceA)));
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) EXPECT_EQ(e.Status, u"SUCCESS");
  EXPECT_NE(entries[0].InspectionUID, entries[1].InspectionUID);
  // The record keeps what the server confirmed, the version that the unit
  // wrote over too: the same content on another stick is never sent again.
  EXPECT_EQ(TConfirmedArchives(Utf8ToString((FTree.Root() / "app" / "confirmed-inspections.txt").string())).LineCount(),
            3u)
      << StringToUtf8(Record());
}

// One inspection in two versions on two sticks: the version that stays on
// stick A (its feedback cannot be written) is not sent again once the
// version of stick B has left: the server never gets the older one last.
TEST_F(ImportAgainTest, AVersionThatStaysIsNotSentAgainWhenAnotherLeaves) {
  const String lower = LowerDevice();
  AddStickFile(StringToUtf8(lower), "202305", Uid(1), StickDocument(Uid(1), "X"));
  fs::create_directories(FTree.Root() / "elsewhere");
  fs::create_directory_symlink(FTree.Root() / "elsewhere", DeviceFolder(kDeviceA));
  const String link = u"korvanthe-sync/inspections/" + Utf8ToString(kDeviceA) + u" (a link, which is not followed)";
  EXPECT_EQ(ImportOnce(1, 0, imsErrorImporting), LeftNote(link, lower, {1}));
  // Stick B in its place.
  fs::rename(FStick / "korvanthe-sync", FTree.Root() / "stick-a");
  AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "Y", 2));
  EXPECT_EQ(ImportOnce(1, 0), u"");
  // Stick A again.
  fs::remove_all(FStick / "korvanthe-sync");
  fs::rename(FTree.Root() / "stick-a", FStick / "korvanthe-sync");
  EXPECT_EQ(ImportOnce(0, 1), LeftNote(link, lower, {1}));
  EXPECT_EQ(UploadsOf(Uid(1)), 2);
}

// A file that the unit writes anew or removes while the import runs costs
// only itself: what it holds now is neither sent nor deleted unread, and the
// files beside it are imported.
TEST_F(ImportAgainTest, AFileChangedDuringTheImportCostsOnlyItself) {
  const String device = Utf8ToString(kDeviceA);
  const String changedNote = LeftNote(u"", device, {1}, u"it changed during the import");
  const auto changed = AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "one"));
  const auto removed = AddStickFile(kDeviceA, "202305", Uid(2), StickDocument(Uid(2), "two"));
  const auto kept = AddStickFile(kDeviceA, "202305", Uid(3), StickDocument(Uid(3), "three"));
  {
    TStorageInspectionImportManager m(FEntry);
    m.Populate();
    WaitFor(m, imsDonePopulating);
    WriteText(changed, StickDocument(Uid(1), "one", 5));
    fs::remove(removed);
    m.ImportInspections();
    WaitFor(m, imsDoneImporting);
    EXPECT_EQ(m.ImportStats().ImportedCount, 1);
    EXPECT_EQ(m.ImportStats().FailedCount, 2);
    EXPECT_EQ(m.ImportNote(), changedNote);
  }
  EXPECT_EQ(UploadCount(), 1);
  EXPECT_EQ(UploadsOf(Uid(3)), 1);
  EXPECT_TRUE(fs::exists(changed));
  EXPECT_FALSE(fs::exists(kept));
  int logged = 0;
  for (const auto& e : Log(u"INSPECTION"))
    logged += e.Message == u"Could not import inspection " + Utf8ToString(Uid(2)) &&
              platform::rtl::EndsStr(u"was removed from the memory stick during the import.", e.Details);
  EXPECT_EQ(logged, 1);

  // Written anew while its upload is on its way: the server has the former
  // content, the unit is told so, and the file stays until the next import
  // sends what it holds now.
  {
    TStorageInspectionImportManager m(FEntry);
    m.Populate();
    WaitFor(m, imsDonePopulating);
    std::atomic<bool> written{false};
    FClient->SetOnWork([&](int64_t, int64_t) {
      if (!written.exchange(true)) WriteText(changed, StickDocument(Uid(1), "one", 7));
    });
    m.ImportInspections();
    WaitFor(m, imsDoneImporting);
    FClient->SetOnWork(nullptr);
    EXPECT_EQ(m.ImportNote(), changedNote);
  }
  EXPECT_EQ(UploadsOf(Uid(1)), 1);
  EXPECT_NE(Upload(UploadCount() - 1).find("<caption>S5</caption>"), std::string::npos);
  EXPECT_TRUE(fs::exists(changed));
  EXPECT_EQ(ImportOnce(1, 0), u"");
  EXPECT_EQ(UploadsOf(Uid(1)), 2);
  EXPECT_NE(Upload(UploadCount() - 1).find("<caption>S7</caption>"), std::string::npos);
  EXPECT_FALSE(fs::exists(changed));
}

// An import keeps every line of the record that other sticks' files need,
// however long the record: a line goes only when its own file has left the
// stick, or after a year.
TEST_F(ImportAgainTest, AnImportKeepsTheLinesOfOtherSticks) {
  const int others = 49995;
  std::string text;
  const std::string day = " day=" + std::to_string(TConfirmedArchives::Today()) + "\n";
  for (int i = 0; i < others; ++i) {
    char key[48];
    std::snprintf(key, sizeof key, "%032X-100 ", i);
    text += key + Uid(100000 + i) + day;
  }
  WriteText(FTree.Root() / "app" / "confirmed-inspections.txt", text);
  for (int i = 1; i <= 10; ++i) AddStickFile(kDeviceA, "202305", Uid(i), StickDocument(Uid(i), "x"));
  EXPECT_EQ(ImportOnce(10, 0), u"");
  const std::string kept = ReadText(FTree.Root() / "app" / "confirmed-inspections.txt");
  size_t lines = 0;
  for (size_t at = kept.find("-100 "); at != std::string::npos; at = kept.find("-100 ", at + 1)) ++lines;
  EXPECT_EQ(lines, static_cast<size_t>(others));
}

// The record of confirmed inspections is opened as the stick's files are: a
// link in its place is never followed (nor its target created), and the
// summary says that the record cannot be kept.
TEST_F(ImportAgainTest, TheRecordIsNeverReachedThroughALink) {
  const fs::path record = FTree.Root() / "app" / "confirmed-inspections.txt";
  const fs::path target = FTree.Root() / "target.txt";
  const String notKept = u"The record of imported inspections cannot be kept (Cannot open file \"" +
                         Utf8ToString(record.string()) +
                         u"\": it is a link, which is not followed): what stays on the memory stick may be sent again.";
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a dangling link" : "a link to a file");
    fs::remove(target);
    fs::remove(record);
    if (!dangling) WriteText(target, "x\n");
    fs::create_directories(record.parent_path());
    fs::create_symlink(target, record);
    AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "one"));
    EXPECT_EQ(ImportOnce(1, 0), notKept);
    EXPECT_EQ(fs::exists(target), !dangling);
    if (!dangling) {
      EXPECT_EQ(ReadText(target), "x\n");
    }
    EXPECT_TRUE(fs::is_symlink(record));
  }
}

// A pipe in the record's place cannot hold the import up.
TEST_F(ImportAgainTest, ARecordThatIsNoRegularFileIsNotRead) {
  const fs::path record = FTree.Root() / "app" / "confirmed-inspections.txt";
  fs::create_directories(record.parent_path());
  ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
  AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "one"));
  EXPECT_NE(ImportOnce(1, 0).find(u"The record of imported inspections cannot be kept"), String::npos);
  EXPECT_EQ(UploadCount(), 1);
}

// A record grown beyond its bound (as an earlier version let it grow) is
// read from its newest end and kept bounded; lines of files no import met
// for a long time go.
TEST_F(ImportAgainTest, TheRecordStaysBounded) {
  const fs::path record = FTree.Root() / "app" / "confirmed-inspections.txt";
  std::string text = "0123456789abcdef0123456789abcdef-1 " + Uid(7) + " day=1\n";  // long gone
  for (int i = 0; i < 150000; ++i) text += "0123456789abcdef0123456789abcdef-" + std::to_string(i + 100) + " " + Uid(8) + "\n";
  text += "ffffffffffffffffffffffffffffffff-42 " + Uid(9) + "\n";  // the newest
  WriteText(record, text);
  AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "one"));
  EXPECT_EQ(ImportOnce(1, 0), u"");
  const std::string kept = ReadText(record);
  EXPECT_LE(kept.size(), MaxRecordBytes);
  EXPECT_EQ(kept.find(Uid(7)), std::string::npos);
  EXPECT_NE(kept.find("ffffffffffffffffffffffffffffffff-42 " + Uid(9)), std::string::npos);
}

// The same on a full stick: the feedback file finds no room until some is freed.
TEST_F(ImportAgainTest, DISABLED_AConfirmedInspectionLeavesAFullStickOnceThereIsRoom) {
  if (!InSmallVolumeRun()) GTEST_SKIP() << "runs only through RunWithSmallVolume";
  const SmallVolume volume(FStick, 256 << 10);
  ASSERT_TRUE(volume.Mounted()) << volume.Error();
  const auto file = AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "one"));
  const fs::path filler = FStick / "filler";
  {
    std::ofstream out(filler, std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), block.size()) && out.flush()) {
    }
  }
  const String device = Utf8ToString(kDeviceA);
  EXPECT_EQ(ImportOnce(1, 0, imsErrorImporting), LeftNote(u"", device, {1}));
  EXPECT_EQ(ImportOnce(0, 1), LeftNote(u"", device, {1}));
  EXPECT_TRUE(fs::exists(file));
  fs::remove(filler);
  EXPECT_EQ(ImportOnce(0, 1), u"");
  EXPECT_EQ(UploadCount(), 1);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(DeviceFolder(kDeviceA) / "feedback-0.xml"));
}

// Feedback written, but the file cannot be deleted (its month folder is
// read-only): it stays too, named so, and is not sent again.
TEST_F(ImportAgainTest, DISABLED_AConfirmedInspectionThatCannotBeDeletedIsNotSentAgain) {
  if (!InSmallVolumeRun()) GTEST_SKIP() << "runs only through RunWithSmallVolume";
  const auto file = AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "one"));
  const std::string month = file.parent_path().string();
  ASSERT_EQ(::mount(month.c_str(), month.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(::mount(nullptr, month.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  const String note = LeftNote(u"", Utf8ToString(kDeviceA), {1}, u"cannot be deleted");
  EXPECT_EQ(ImportOnce(1, 0), note);
  EXPECT_EQ(ImportOnce(0, 1), note);
  EXPECT_TRUE(fs::exists(file));
  ASSERT_EQ(::umount2(month.c_str(), MNT_DETACH), 0);
  EXPECT_EQ(ImportOnce(0, 1), u"");
  EXPECT_EQ(UploadCount(), 1);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_NE(Record().find(Utf8ToString(Uid(1)) + u" day="), String::npos) << StringToUtf8(Record());
}

// Two programs on one data folder: while B waits between populate and
// import, A imports its stick, whose file stays (its feedback cannot be
// written). B's import then writes the record anew (what no longer counts
// outweighs what does); A's line must survive it, or A's next import sends
// its inspection again. The record is written anew only from what its file
// holds, and only by the import that holds the data folder's lock.
TEST_F(ImportAgainTest, TwoImportsKeepEachOthersRecordLines) {
  const TSecondStick a = AddSecondStick();
  std::string lower = kDeviceA;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  WriteText(a.Root / "korvanthe-sync/inspections" / lower / "202305" / (Uid(1) + ".xml"), StickDocument(Uid(1), "A"));
  fs::create_directories(FTree.Root() / "elsewhere");
  fs::create_directory_symlink(FTree.Root() / "elsewhere", a.Root / "korvanthe-sync/inspections" / kDeviceA);
  AddStickFile(kDeviceB, "202305", Uid(2), StickDocument(Uid(2), "B"));
  // 500 files that left the stick, as an earlier version recorded them.
  const std::string day = " day=" + std::to_string(TConfirmedArchives::Today()) + "\n";
  std::string dead;
  for (int i = 0; i < 500; ++i) {
    char key[48];
    std::snprintf(key, sizeof key, "%032X-7", i);
    dead += std::string(key) + " " + Uid(1000 + i) + day + key + " gone\n";
  }
  WriteText(FTree.Root() / "app" / "confirmed-inspections.txt", dead);

  TStorageInspectionImportManager b(FEntry);
  b.Populate();
  WaitFor(b, imsDonePopulating);
  {
    TStorageInspectionImportManager first(a.Entry);
    first.Populate();
    ASSERT_TRUE(PumpUntil([&] { return first.WaitingForOtherImport() || first.Status() != imsPopulating; }));
    const bool waited = first.WaitingForOtherImport();
    if (!waited) {
      // Both ran at once: A imports fully while B waits.
      WaitFor(first, imsDonePopulating);
      first.ImportInspections();
      WaitFor(first, imsErrorImporting);
    }
    b.ImportInspections();
    WaitFor(b, imsDoneImporting);
    if (waited) {
      WaitFor(first, imsDonePopulating);
      first.ImportInspections();
      WaitFor(first, imsErrorImporting);
    }
  }
  EXPECT_EQ(UploadsOf(Uid(1)), 1);
  TStorageInspectionImportManager again(a.Entry);
  again.Populate();
  WaitFor(again, imsDonePopulating);
  EXPECT_EQ(again.InspectionCount(), 0);
  EXPECT_EQ(again.AlreadyImportedCount(), 1);
  EXPECT_EQ(UploadsOf(Uid(1)), 1);
  EXPECT_EQ(UploadsOf(Uid(2)), 1);
}

// One content on two sticks: stick A keeps an inspection (its feedback
// cannot be written), stick B holds the same bytes (the unit got no
// feedback and exported it again). Importing B counts it as imported and
// lets it leave; A's copy, still there, is not sent again either.
TEST_F(ImportAgainTest, OneContentOnTwoSticksIsSentOnce) {
  const TSecondStick b = AddSecondStick();
  const String lower = LowerDevice();
  const auto kept = AddStickFile(StringToUtf8(lower), "202305", Uid(1), StickDocument(Uid(1), "one"));
  fs::create_directories(FTree.Root() / "elsewhere");
  fs::create_directory_symlink(FTree.Root() / "elsewhere", DeviceFolder(kDeviceA));
  const String link = u"korvanthe-sync/inspections/" + Utf8ToString(kDeviceA) + u" (a link, which is not followed)";
  EXPECT_EQ(ImportOnce(1, 0, imsErrorImporting), LeftNote(link, lower, {1}));
  const fs::path copy = b.Root / "korvanthe-sync/inspections" / kDeviceA / "202305" / (Uid(1) + ".xml");
  WriteText(copy, StickDocument(Uid(1), "one"));
  {
    TStorageInspectionImportManager m(b.Entry);
    m.Populate();
    WaitFor(m, imsDonePopulating);
    EXPECT_EQ(m.InspectionCount(), 0);
    EXPECT_EQ(m.AlreadyImportedCount(), 1);
    EXPECT_EQ(m.ImportNote(), u"");
  }
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(ImportOnce(0, 1), LeftNote(link, lower, {1}));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_EQ(UploadsOf(Uid(1)), 1);
}

// A stick taken away between populate and import: its files are named as
// left because the stick was removed, not as changed.
TEST_F(ImportAgainTest, AStickRemovedDuringTheImportIsSaidSo) {
  AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "one"));
  AddStickFile(kDeviceA, "202305", Uid(2), StickDocument(Uid(2), "two"));
  TStorageInspectionImportManager m(FEntry);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  fs::rename(FStick, FTree.Root() / "pulled");
  m.ImportInspections();
  WaitFor(m, imsDoneImporting);
  EXPECT_EQ(UploadCount(), 0);
  EXPECT_EQ(m.ImportNote(), LeftNote(u"", Utf8ToString(kDeviceA), {1, 2}, u"the memory stick was removed during the import"));
  fs::rename(FTree.Root() / "pulled", FStick);
}

// A file system without locks (NFS without its lock daemon, one that
// cannot lock at all): the import goes on, kept apart from the other imports
// of this computer, and says once, naming the data folder, what is not kept
// apart.
TEST_F(ImportAgainTest, ADataFolderWithoutLocksImportsAndSaysSo) {
  const String folder = Utf8ToString((FTree.Root() / "app").string());
  for (const int error : {ENOLCK, EOPNOTSUPP, ENOSYS}) {
    SCOPED_TRACE(error);
    TImportLock::SetLockFailureForTesting(error);
    {
      TImportLock first(folder), second(folder);
      EXPECT_TRUE(first.TryTake());
      EXPECT_FALSE(second.TryTake());
      first.Release();
      EXPECT_TRUE(second.TryTake());
    }
    AddStickFile(kDeviceA, "202305", Uid(error), StickDocument(Uid(error), "x"));
    const String note = ImportOnce(1, 0);
    TImportLock::SetLockFailureForTesting(0);
    EXPECT_EQ(note, u"Imports on other computers that share the data folder \"" + folder +
                        u"\" are not kept apart from this one: its file system cannot lock \"" + folder +
                        u"/import.lock\" (" + platform::rtl::SysErrorMessage(error) + u").");
    EXPECT_EQ(UploadsOf(Uid(error)), 1);
    EXPECT_EQ(Log(u"INSPECTION").front().Message, u"The data folder cannot be locked for the import.");
  }
}

// A read-only data folder: the import goes on; the record cannot be kept,
// and without a lock file the lock of this computer alone keeps the imports
// apart. Both are said, naming the data folder, never the stick, and with
// their reasons: the event log in that folder cannot keep them either.
TEST_F(ImportAgainTest, DISABLED_AReadOnlyDataFolderImportsAndSaysSo) {
  if (!InSmallVolumeRun()) GTEST_SKIP() << "runs only through RunWithSmallVolume";
  const fs::path app = FTree.Root() / "app";
  const String folder = Utf8ToString(app.string());
  const String notKept = u"The record of imported inspections cannot be kept (Cannot open file \"" + folder +
                         u"/confirmed-inspections.txt\": Read-only file system): what stays on the memory stick may be "
                         u"sent again.";
  for (const bool lockFile : {true, false}) {
    SCOPED_TRACE(lockFile ? "with its lock file" : "without it");
    fs::create_directories(app);
    if (lockFile) WriteText(app / "import.lock", "");
    ASSERT_EQ(::mount(app.c_str(), app.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, app.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    AddStickFile(kDeviceA, "202305", Uid(lockFile ? 1 : 2), StickDocument(Uid(lockFile ? 1 : 2), "x"));
    EXPECT_EQ(ImportOnce(1, 0),
              lockFile ? notKept
                       : notKept + u" Imports on other computers that share the data folder \"" + folder +
                             u"\" are not kept apart from this one: the file \"" + folder +
                             u"/import.lock\" cannot be opened (Read-only file system).");
    ASSERT_EQ(::umount2(app.c_str(), MNT_DETACH), 0);
    fs::remove_all(app);
  }
  EXPECT_EQ(UploadCount(), 2);
}

TEST(ImportAgainSmallVolume, AReadOnlyDataFolderImportsAndSaysSo) {
  RunWithSmallVolume("ImportAgainTest.DISABLED_AReadOnlyDataFolderImportsAndSaysSo");
}

TEST(ImportAgainSmallVolume, AConfirmedInspectionLeavesAFullStickOnceThereIsRoom) {
  RunWithSmallVolume("ImportAgainTest.DISABLED_AConfirmedInspectionLeavesAFullStickOnceThereIsRoom");
}

TEST(ImportAgainSmallVolume, AConfirmedInspectionThatCannotBeDeletedIsNotSentAgain) {
  RunWithSmallVolume("ImportAgainTest.DISABLED_AConfirmedInspectionThatCannotBeDeletedIsNotSentAgain");
}

TEST_F(ImportTest, ASingleFileIsUploadedAndKept) {
  const auto file = FTree.Root() / "chosen.xml";
  WriteText(file, StickDocument(Uid(7), "chosen"));
  {
    TFileInspectionImportManager m(u"  " + Utf8ToString(file.string()) + u" ");
    m.Populate();
    WaitFor(m, imsDonePopulating);
    m.ImportInspections();
    WaitFor(m, imsDoneImporting);
    EXPECT_EQ(m.ImportStats().ImportedCount, 1);
  }
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(UploadCount(), 1);
  WriteText(file, "<inspection/>");
  TFileInspectionImportManager bad(Utf8ToString(file.string()));
  bad.Populate();
  WaitFor(bad, imsErrorPopulating);
  EXPECT_EQ(bad.StatusMessage(), u"Could not read inspection file.");
}

}  // namespace
}  // namespace velmora
