/*
 * Drives the memory stick functions against a fake mounted stick and then checks what they left on
 * disk, returned, logged or threw. Most tests put files straight into the stick's folder or a
 * source folder, call a static TMemoryStick function with the drive key, and compare the result
 * with the exact path or text expected. The fixture supplies the key, the stick's folder and the
 * event log anew for each test, so tests share no files. Within one test the steps build on each
 * other, and their order matters. The mask test at the end needs no stick.
 */
#include "velmora/devices/comm_storage.h"

#include <gtest/gtest.h>

#include "libs/common/xml_dom.h"
#include "velmora/devices/package_info.h"
#include "velmora/devices/tests/devices_test_support.h"

namespace velmora {
namespace {

using namespace testing;
using platform::rtl::StringToGUID;

// Serves both as a folder name on the stick and, parsed, as the expected GUID, so its braces and
// upper case are part of the path.
const char* kDevice = "{AAAAAAAA-0000-0000-0000-000000000001}";
const char* kInsp = "{11111111-2222-3333-4444-555555555555}";

using LayoutTest = StickTest;

TEST_F(LayoutTest, ListsInspectionFilesWithTheirMonth) {
  const fs::path dev = FStick / "korvanthe-sync/inspections" / kDevice;
  // The folder name gives the date: "202305" is expected back as year 2023 and month 5.
  WriteText(dev / "202305" / (std::string(kInsp) + ".xml"), "<Inspection/>");
  // "abc" is no month, yet the file is still listed, with year and month both 0.
  WriteText(dev / "abc" / "{22222222-2222-3333-4444-555555555555}.xml", "<Inspection/>");
  // The name lacks the braces, so the file is left out of the list and reported in the log
  // instead.
  WriteText(dev / "202311" / "11111111-2222-3333-4444-555555555555.xml", "<Inspection/>");
  WriteText(dev / "feedback-0.xml", "<device/>");  // not in a month folder: not an inspection
  auto files = TMemoryStick::ListInspectionFiles(FKey);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].Year, 2023);
  EXPECT_EQ((*files)[0].Month, 5);
  EXPECT_EQ((*files)[0].UID, StringToGUID(u"{11111111-2222-3333-4444-555555555555}"));
  EXPECT_EQ((*files)[0].Device, StringToGUID(platform::rtl::Utf8ToString(kDevice)));
  EXPECT_EQ((*files)[1].Year, 0);
  EXPECT_EQ((*files)[1].Month, 0);
  // Read before the second listing below, which meets the badly named file again.
  const auto log = Log(u"usb");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Message, u"Invalid inspection file.");
  EXPECT_NE(log[0].Details.find(u"202311"), String::npos);
  EXPECT_TRUE(TMemoryStick::DeleteInspectionFile((*files)[0]));
  EXPECT_EQ(TMemoryStick::ListInspectionFiles(FKey)->size(), 1u);
  // A drive that is not mounted lists nothing.
  EXPECT_TRUE(TMemoryStick::ListInspectionFiles(platform::sys::MakeDriveKey(8, 99))->empty());
}

TEST_F(LayoutTest, FeedbackNumberingAndRoundTrip) {
  const fs::path dev = FStick / "korvanthe-sync/inspections" / kDevice;
  fs::create_directories(dev);
  EXPECT_EQ(TMemoryStick::NextFeedbackFileName(U(dev)), u"feedback-0.xml");
  // Numbers 0 to 10 are now taken, so the expected 11 is the lowest free one. The file numbered 30
  // must not push it to 31, and the two names without a number must not count.
  for (int i = 0; i <= 10; ++i) WriteText(dev / ("feedback-" + std::to_string(i) + ".xml"), "<device/>");
  WriteText(dev / "feedback-30.XML", "<device/>");
  WriteText(dev / "feedback.xml", "<device/>");
  WriteText(dev / "feedback-old.xml", "<device/>");
  EXPECT_EQ(TMemoryStick::NextFeedbackFileName(U(dev)), u"feedback-11.xml");
  // Empties the folder so that the two writes below get numbers 0 and 1, and the parser sees no
  // bare <device/> files.
  for (const auto& e : fs::directory_iterator(dev)) fs::remove(e.path());

  common::TXmlDocument doc(u"device");
  doc.GetRootNode()->AddAttribute(u"uid", platform::rtl::Utf8ToString(kDevice));
  // A node joins the tree through the parent given to its constructor; the pointers are kept here
  // only to add attributes and children.
  auto* storage = new common::TXmlNode(doc.GetRootNode(), u"storage");
  storage->AddAttribute(u"month", u"5");
  storage->AddAttribute(u"year", u"2023");
  auto* insp = new common::TXmlNode(storage, u"inspection");
  new common::TXmlText(new common::TXmlNode(insp, u"uid"), u"11111111-2222-3333-4444-555555555555");
  // The angle brackets must be escaped on writing and restored on reading, or the xmllint check or
  // the status comparison below fails.
  new common::TXmlText(new common::TXmlNode(insp, u"status"), u"FAILURE: no <room>");
  TMemoryStick::WriteFeedbackFile(FKey, &doc);
  // Writing the same document again must add feedback-1.xml, not overwrite feedback-0.xml.
  TMemoryStick::WriteFeedbackFile(FKey, &doc);
  ASSERT_TRUE(fs::exists(dev / "feedback-1.xml"));
  // xmllint prints nothing for well-formed XML, so the exit code is the whole output. With 2>&1 a
  // parse error would show up in the failed comparison.
  EXPECT_EQ(Shell("xmllint --noout '" + (dev / "feedback-0.xml").string() + "' 2>&1; echo rc=$?"), "rc=0\n");
  WriteText(dev / "FEEDBACK-7.XML", ReadText(dev / "feedback-0.xml"));  // masks ignore case
  const auto entries = TMemoryStick::ParseFeedbackFiles(FKey, StringToGUID(platform::rtl::Utf8ToString(kDevice)));
  // Files 0, 1 and 7 hold one inspection each. The month and year of the storage element come back
  // as the first day of that month.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].YearMonthString, u"2023-05-01");
  EXPECT_EQ(entries[0].Status, u"FAILURE: no <room>");
  EXPECT_EQ(entries[0].InspectionUID, StringToGUID(u"{11111111-2222-3333-4444-555555555555}"));
  TMemoryStick::EraseFeedbackFiles(FKey, StringToGUID(platform::rtl::Utf8ToString(kDevice)));
  EXPECT_TRUE(fs::is_empty(dev));
}

TEST_F(LayoutTest, RevisionsAreStoredPlainAndListed) {
  // Revisions pass through temporary files: in a folder of this test's own.
  const TOwnTempFolder temp(FTree.Root() / "temp");
  const fs::path src = FTree.Root() / "rev.xml";
  // The server_uid has no braces here, but the folder it is stored under does.
  WriteText(src,
            "<revision server_uid=\"33333333-0000-0000-0000-000000000003\" revision_id=\"12\" "
            "server_name=\"Plant\" server_url=\"http://x\" revision_name=\"R12\"><a/></revision>");
  // With -c gzip writes to standard output and keeps rev.xml, so both forms exist side by side.
  Shell("gzip -c '" + src.string() + "' > '" + src.string() + ".gz'");
  TMemoryStick::WriteTemplateRevision(FKey, U(fs::path(src.string() + ".gz")));
  const fs::path stored = FStick / "korvanthe-sync/templates/{33333333-0000-0000-0000-000000000003}/revision-12.xml";
  ASSERT_TRUE(fs::exists(stored));
  EXPECT_EQ(ReadText(stored), Shell("gzip -dc '" + src.string() + ".gz'"));
  // A users file shares the folder with the revisions and must not be listed as one.
  WriteText(stored.parent_path() / "users.xml", "<users/>");
  const auto revisions = TMemoryStick::ListTemplateRevisions(FKey);
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(revisions[0].RevInfo.RevisionId, 12);
  EXPECT_EQ(revisions[0].RevInfo.RevisionName, u"R12");
  EXPECT_EQ(revisions[0].RevPath, U(stored));

  // This time the input is not compressed and its server_uid has braces; it must land in the same
  // server folder, byte for byte.
  WriteText(src, "<revision server_uid=\"{33333333-0000-0000-0000-000000000003}\" revision_id=\"13\"/>");
  TMemoryStick::WriteTemplateRevision(FKey, U(src));
  EXPECT_EQ(ReadText(stored.parent_path() / "revision-13.xml"), ReadText(src));

  // An empty error means that only the start of the message is checked, not the reason at its end.
  struct Case {
    std::string content;
    String error;
  };
  const Case cases[] = {
      {"<revision server_uid=\"33333333-0000-0000-0000-000000000003\"/>", u"Could not extract revision details."},
      {"\x1f\x8bnot gzip at all", u""},
      {"<unclosed", u""},
  };
  for (const Case& c : cases) {
    WriteText(src, c.content);
    try {
      TMemoryStick::WriteTemplateRevision(FKey, U(src));
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << c.content;
    } catch (const EMemoryStickError& e) {
      EXPECT_TRUE(platform::rtl::StartsStr(u"Invalid input file. (file: " + U(src) + u", error: ", e.Message()));
      if (!c.error.empty()) {
        EXPECT_TRUE(platform::rtl::EndsStr(c.error + u")", e.Message())) << platform::rtl::StringToUtf8(e.Message());
      }
    }
  }
  // No temporary file stays behind.
  EXPECT_TRUE(fs::is_empty(temp.Folder()));
}

// Builds a package in memory. The fixed header is 8 + 4 + 64 + 64 + 8 + 16 = 164 bytes; after it
// come filler, one attribute and the end tag. Numbers are copied as they lie in memory, so in the
// byte order of the machine.
std::string PackageBytes(const std::string& name, const std::string& version, uint32_t headerSize, char endTag) {
  // The explicit length keeps the zero after the word, where a plain C string would stop.
  std::string b("PACKAGE\0", 8);
  b.append(reinterpret_cast<const char*>(&headerSize), 4);
  std::string n = name, v = version;
  // Pads with zeros to the fixed field width; a longer name would be cut at 64 bytes.
  n.resize(64, '\0');
  v.resize(64, '\0');
  b += n + v;
  const int64_t stamp = 1700000000;
  b.append(reinterpret_cast<const char*>(&stamp), 8);
  b.append(16, '\0');
  // A header size of 200 adds 36 filler bytes. The guard matters for 100: the subtraction is
  // unsigned and would wrap to 4294967232.
  b.append(headerSize > 164 ? headerSize - 164 : 0, 'x');
  b += std::string("\x01\x04\x05\x00", 4) + "arch" + "amd64";
  b += endTag;
  return b;
}

TEST_F(LayoutTest, PackagesAreNamedByTheirHeader) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string target;  // empty: refused
  };
  // Stops after the size field, so the 164 bytes it announces are not there.
  std::string tiny("PACKAGE\0\xa4\0\0\0", 12);
  // An empty version drops the parentheses from the file name. The refused cases have an
  // unaccepted end tag, a header size below 164, and a header cut short.
  const Case cases[] = {
      {PackageBytes("firmware", "1.2", 164, '\x02'), true, "firmware (1.2).package"},
      {PackageBytes("firmware", "", 200, '\x02'), true, "firmware.package"},
      {PackageBytes("firmware", "1.2", 164, '\x07'), false, ""},
      {PackageBytes("firmware", "1.2", 100, '\x02'), false, ""},
      {tiny, false, ""},
  };
  for (const Case& c : cases) {
    const fs::path src = FTree.Root() / "in" / "my-package.bin";
    WriteText(src, c.bytes);
    TPackageInfo info;
    EXPECT_EQ(ReadPackageInfo(U(src), info), c.valid) << c.target;
    if (!c.valid) {
      EXPECT_THROW(TMemoryStick::WritePackage(FKey, U(src)), EMemoryStickError);
      continue;
    }
    ASSERT_EQ(info.Attributes.size(), 1u);
    EXPECT_EQ(info.Attributes[0].Name, u"arch");
    EXPECT_EQ(info.Attributes[0].Value, u"amd64");
    EXPECT_EQ(info.TimeStampUTC, 1700000000);
    TMemoryStick::WritePackage(FKey, U(src));
    EXPECT_TRUE(fs::exists(FStick / "korvanthe-sync/packages" / c.target)) << c.target;
  }
  TPackageInfo info;
  WriteText(FTree.Root() / "short.package", tiny);
  EXPECT_FALSE(ReadPackageInfo(U(FTree.Root() / "short.package"), info));
  // Even when reading fails, the name is filled in from the file name without its extension.
  EXPECT_EQ(info.Name, u"short");
  EXPECT_EQ(info.Version, u"");
}

TEST_F(LayoutTest, VersionThreePackageIsReplacedAndInspectionsWritten) {
  const fs::path pkg = FTree.Root() / "pkg";
  WriteText(pkg / "templates.zip", "zip one");
  WriteText(pkg / "images/a.png", "a");
  TMemoryStick::WriteTemplateRevisionV3(FKey, U(pkg), u"SYNC-1");
  WriteText(pkg / "templates.zip", "zip two");
  fs::remove(pkg / "images/a.png");
  WriteText(pkg / "images/b.png", "b");
  // The second write must replace the package, not merge into it: a.png is gone from the source
  // and so must vanish from the stick.
  TMemoryStick::WriteTemplateRevisionV3(FKey, U(pkg), u"SYNC-1");
  const fs::path target = FStick / "QELT_sync/import/SYNC-1";
  EXPECT_EQ(ReadText(target / "templates.zip"), "zip two");
  EXPECT_FALSE(fs::exists(target / "images/a.png"));
  EXPECT_TRUE(fs::exists(target / "images/b.png"));

  const auto dev = StringToGUID(platform::rtl::Utf8ToString(kDevice));
  const auto id = StringToGUID(platform::rtl::Utf8ToString(kInsp));
  // March becomes "03" in the folder name 202403, and a UTF-8 byte order mark is put before the
  // text.
  TMemoryStick::WriteInspection(FKey, dev, id, "<Inspection/>", 2024, 3);
  EXPECT_EQ(ReadText(FStick / "korvanthe-sync/inspections" / kDevice / "202403" / (std::string(kInsp) + ".xml")),
            "\xEF\xBB\xBF<Inspection/>");
  EXPECT_EQ(TMemoryStick::GetFilenameForWriteDiagnosticInspection(FKey, id, 2024, 11, u"Door"),
            U(FStick / "korvanthe-diagnostics/inspections" / ("202411 - Door - " + std::string(kInsp) + ".xml")));
  EXPECT_GT(TMemoryStick::GetAvailableDiskSpace(U(FStick)), 0);
  EXPECT_EQ(TMemoryStick::GetAvailableDiskSpace(u"/nonexistent/"), -1);
  // Writing to a drive that is not mounted throws, whereas listing one returns an empty list.
  EXPECT_THROW(TMemoryStick::WriteInspection(platform::sys::MakeDriveKey(9, 9), dev, id, "x", 2024, 3),
               EMemoryStickError);
}

TEST_F(LayoutTest, UsersFileIsWrittenAndFoundUnderItsServer) {
  const std::string text = ReadText(fs::path(VELMORA_SOURCE_DIR) / "shared/transfer/tests/data/users.xml");
  const auto server = StringToGUID(u"{5F0C2A7E-3B1D-4C8E-9A26-D41B7E93C0F5}");
  // WriteUserList does not create the server's folder; the same call succeeds once the folder
  // exists.
  EXPECT_THROW(TMemoryStick::WriteUserList(FKey, platform::rtl::Utf8ToString(text)), EMemoryStickError);  // no folder
  const fs::path folder = FStick / "korvanthe-sync/templates/{5F0C2A7E-3B1D-4C8E-9A26-D41B7E93C0F5}";
  fs::create_directories(folder);
  TMemoryStick::WriteUserList(FKey, platform::rtl::Utf8ToString(text));
  EXPECT_EQ(ReadText(folder / "users.xml").substr(0, 3), "\xEF\xBB\xBF");
  String path;
  uint32_t hash = 0;
  ASSERT_TRUE(TMemoryStick::GetUserList(FKey, server, path, hash));
  EXPECT_EQ(path, U(folder / "users.xml"));
  // A fixed value tied to the data file, so editing users.xml can require a new number here.
  EXPECT_EQ(hash, 426756786u);
  // The same file under another server's folder is not that server's list.
  const auto other = StringToGUID(u"{00000000-0000-0000-0000-0000000000FF}");
  fs::create_directories(FStick / "korvanthe-sync/templates/{00000000-0000-0000-0000-0000000000FF}");
  // The copy still names the first server inside, so it is refused by its content although its
  // place and file name fit.
  fs::copy_file(folder / "users.xml",
                FStick / "korvanthe-sync/templates/{00000000-0000-0000-0000-0000000000FF}/users.xml");
  EXPECT_FALSE(TMemoryStick::GetUserList(FKey, other, path, hash));
  EXPECT_EQ(Log(u"usb").at(0).Message, u"Valid user list found in wrong directory on memory stick.");
  EXPECT_THROW(TMemoryStick::WriteUserList(FKey, u"<users/>"), EMemoryStickError);
}

TEST(FileMasks, IgnoreCaseAndBacktrack) {
  EXPECT_TRUE(MatchesMask(u"FEEDBACK-12.XML", u"feedback-*.xml"));
  // The star must run past the first dot to reach ".zip" at the end.
  EXPECT_TRUE(MatchesMask(u"a.b.zip", u"*.zip"));
  EXPECT_TRUE(MatchesMask(u"x.rid", u"?.RID"));
  EXPECT_FALSE(MatchesMask(u"feedback.xml", u"feedback-*.xml"));
  // The mask has to cover the whole name; the "x" left over after ".zip" makes it fail.
  EXPECT_FALSE(MatchesMask(u"a.zipx", u"*.zip"));
}

}  // namespace
}  // namespace velmora
