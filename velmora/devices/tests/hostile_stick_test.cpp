// A stick written by someone else: links to places outside it, files too
// large to read, names that climb out. Nothing outside the stick may be
// read, written or deleted through it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "libs/common/xml_dom.h"
#include "libs/common/xml_reader.h"
#include "velmora/devices/comm_storage.h"
#include "velmora/devices/stick_files.h"
#include "velmora/devices/tests/devices_test_support.h"

namespace velmora {
namespace {

using namespace testing;
using platform::rtl::StringToUtf8;
using platform::rtl::Utf8ToString;

const char* kStickDevice = "{AAAAAAAA-0000-0000-0000-000000000001}";
const char* kServer = "{5E5E5E5E-0000-0000-0000-000000000001}";

class HostileStick : public StickTest {
 protected:
  void SetUp() override {
    StickTest::SetUp();
    FOutside = FTree.Root() / "outside";
    WriteText(FOutside / "authorized_keys", "keep");
    WriteText(FOutside / "folder" / "keep.txt", "keep");
  }
  // Everything outside is as it was.
  void ExpectOutsideUntouched() {
    EXPECT_EQ(ReadText(FOutside / "authorized_keys"), "keep");
    EXPECT_EQ(ReadText(FOutside / "folder" / "keep.txt"), "keep");
    size_t count = 0;
    for (auto it = fs::recursive_directory_iterator(FOutside); it != fs::recursive_directory_iterator(); ++it) ++count;
    EXPECT_EQ(count, 3u);
  }
  void Link(const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(target, at);
  }
  template <class F>
  std::string Refusal(F f) {
    try {
      f();
    } catch (const EMemoryStickError& e) {
      return StringToUtf8(e.Message());
    }
    return "no error";
  }
  fs::path FOutside;
};

TEST_F(HostileStick, PrimitivesNeverFollowALink) {
  const TStickFiles stick(U(FStick));
  Link(FOutside / "authorized_keys", FStick / "file-link");
  Link(FOutside / "folder", FStick / "folder-link");
  Link(FOutside / "missing", FStick / "dangling");
  Link(FStick / "loop", FStick / "loop");
  Link("/proc/self/pagemap", FStick / "pagemap");
  fs::create_directories(FStick / "inner");
  Link(FOutside / "folder", FStick / "inner" / "deep-link");
  struct TCase {
    const char* rel;
    const char* link;  // the part of the path that is the link
  } cases[] = {{"file-link", "file-link"},
               {"dangling", "dangling"},
               {"loop", "loop"},
               {"pagemap", "pagemap"},
               {"folder-link/keep.txt", "folder-link"},
               {"inner/deep-link/x", "inner/deep-link"},
               {"inner/deep-link/x/y", "inner/deep-link"}};
  for (const TCase& c : cases) {
    // The message names the link met on the way, not the path asked for.
    const std::string named =
        "Refused \"" + (FStick / c.link).string() + "\" on the memory stick: it is a link, which is not followed.";
    EXPECT_EQ(Refusal([&] { stick.ReadFile(Utf8ToString(c.rel), 1 << 20); }), named) << c.rel;
    EXPECT_EQ(Refusal([&] { stick.WriteFile(Utf8ToString(c.rel), "ssh-rsa AAAA"); }), named) << c.rel;
    EXPECT_EQ(Refusal([&] { stick.CopyIn(U(FOutside / "authorized_keys"), Utf8ToString(c.rel), true); }), named)
        << c.rel;
  }
  EXPECT_FALSE(fs::exists(FOutside / "missing"));
  EXPECT_NE(Refusal([&] { stick.List(u"folder-link"); }), "no error");
  EXPECT_NE(Refusal([&] { stick.ForceFolders(u"folder-link/new"); }), "no error");
  for (const char* bad : {"../outside/authorized_keys", "inner/../file-link", "inner//x", "."})
    EXPECT_NE(Refusal([&] { stick.WriteFile(Utf8ToString(bad), "x"); }).find("not a plain name"), std::string::npos)
        << bad;
  // A link is listed as what it is, and removing one leaves its target.
  for (const TStickEntry& e : stick.List(u""))
    EXPECT_EQ(e.Kind, e.Name == u"inner" ? TStickEntryKind::Folder : TStickEntryKind::Other) << StringToUtf8(e.Name);
  EXPECT_TRUE(stick.Delete(u"file-link"));
  stick.RemoveTree(u"inner");
  stick.RemoveTree(u"folder-link");
  EXPECT_FALSE(fs::exists(FStick / "inner"));
  EXPECT_FALSE(fs::is_symlink(FStick / "folder-link"));
  ExpectOutsideUntouched();
}

TEST_F(HostileStick, ReadsAreCapped) {
  const TStickFiles stick(U(FStick));
  // 3 GiB that take no room.
  const fs::path huge = FStick / "huge.xml";
  WriteText(huge, "<r>");
  fs::resize_file(huge, uint64_t{3} << 30);
  EXPECT_NE(Refusal([&] { stick.ReadFile(u"huge.xml", MaxStickInspectionFile); }).find("larger than"),
            std::string::npos);
  EXPECT_EQ(stick.ReadHead(u"huge.xml", 4096).size(), 4096u);
  fs::create_directories(FStick / "pipe-dir");
  ASSERT_EQ(::mkfifo((FStick / "fifo").c_str(), 0600), 0);
  EXPECT_NE(Refusal([&] { stick.ReadFile(u"fifo", 100); }).find("not a regular file"), std::string::npos);
  // A folder where a file is read or written is called a folder.
  const std::string folder =
      "Refused \"" + (FStick / "pipe-dir").string() + "\" on the memory stick: it is a folder, not a file.";
  EXPECT_EQ(Refusal([&] { stick.ReadFile(u"pipe-dir", 100); }), folder);
  EXPECT_EQ(Refusal([&] { stick.WriteFile(u"pipe-dir", "x"); }), folder);
  EXPECT_EQ(Refusal([&] { stick.Delete(u"pipe-dir"); }), folder);
}

TEST_F(HostileStick, TheLayoutRefusesOrSkipsEveryLink) {
  const fs::path inspections = FStick / "korvanthe-sync/inspections";
  // A device folder that is a link, beside a real one whose month folder
  // and feedback file are links.
  Link(FOutside / "folder", inspections / "{BBBBBBBB-0000-0000-0000-000000000002}");
  const fs::path dev = inspections / kStickDevice;
  WriteText(dev / "202305" / "{11111111-2222-3333-4444-555555555555}.xml", "<Inspection/>");
  Link(FOutside / "folder", dev / "202306");
  Link(FOutside / "authorized_keys", dev / "202305" / "{22222222-2222-3333-4444-555555555555}.xml");
  Link(FOutside / "authorized_keys", dev / "feedback-0.xml");
  const auto files = TMemoryStick::ListInspectionFiles(FKey);
  ASSERT_EQ(files->size(), 1u);
  int skipped = 0;
  for (const auto& e : Log(u"usb")) skipped += e.Message.find(u"link") != String::npos;
  EXPECT_EQ(skipped, 4);  // the device, the month, the inspection and the feedback link

  // Feedback goes to a new file beside the link, never through it.
  common::TXmlDocument doc(u"device");
  doc.GetRootNode()->AddAttribute(u"uid", Utf8ToString(kStickDevice));
  TMemoryStick::WriteFeedbackFile(FKey, &doc);
  EXPECT_FALSE(fs::is_symlink(dev / "feedback-1.xml"));
  EXPECT_TRUE(fs::is_regular_file(dev / "feedback-1.xml"));
  common::TXmlDocument other(u"device");
  other.GetRootNode()->AddAttribute(u"uid", u"{BBBBBBBB-0000-0000-0000-000000000002}");
  EXPECT_NE(Refusal([&] { TMemoryStick::WriteFeedbackFile(FKey, &other); }).find("link"), std::string::npos);
  // Reading feedback skips the link and reads the real file.
  EXPECT_EQ(Refusal([&] { TMemoryStick::ParseFeedbackFiles(FKey, platform::rtl::StringToGUID(Utf8ToString(kStickDevice))); }),
            "no error");
  TMemoryStick::EraseFeedbackFiles(FKey, platform::rtl::StringToGUID(Utf8ToString(kStickDevice)));
  EXPECT_FALSE(fs::exists(dev / "feedback-0.xml") || fs::is_symlink(dev / "feedback-0.xml"));

  // Revisions: a server folder and a revision file that are links are
  // skipped in the listing, and a revision is never written through one.
  const fs::path templates = FStick / "korvanthe-sync/templates";
  const std::string revision = "<revision server_uid=\"" + std::string(kServer) + "\" revision_id=\"4\"/>";
  WriteText(FTree.Root() / "rev.xml", revision);
  Link(FOutside / "folder", templates / kServer);
  EXPECT_NE(Refusal([&] { TMemoryStick::WriteTemplateRevision(FKey, U(FTree.Root() / "rev.xml")); }).find("link"),
            std::string::npos);
  WriteText(templates / "{5E5E5E5E-0000-0000-0000-000000000002}" / "revision-1.xml", revision);
  Link("/proc/self/pagemap", templates / "{5E5E5E5E-0000-0000-0000-000000000002}" / "revision-2.xml");
  fs::resize_file(templates / "{5E5E5E5E-0000-0000-0000-000000000002}" / "revision-1.xml", uint64_t{2} << 30);
  const auto revisions = TMemoryStick::ListTemplateRevisions(FKey);
  ASSERT_EQ(revisions.size(), 1u);
  EXPECT_EQ(revisions[0].RevInfo.RevisionId, 4);

  // The users file and the version 3 package folder.
  Link(FOutside / "authorized_keys", templates / "{5E5E5E5E-0000-0000-0000-000000000002}" / "users.xml");
  uint32_t hash = 0;
  String path;
  EXPECT_FALSE(TMemoryStick::GetUserList(FKey, platform::rtl::StringToGUID(u"{5E5E5E5E-0000-0000-0000-000000000002}"),
                                         path, hash));
  const fs::path package = FTree.Root() / "v3";
  WriteText(package / "templates.zip", "zip");
  WriteText(package / "images" / "a.png", "png");
  Link(FOutside / "folder", FStick / "QELT_sync");
  EXPECT_NE(Refusal([&] { TMemoryStick::WriteTemplateRevisionV3(FKey, U(package), u"S1"); }), "no error");
  fs::remove(FStick / "QELT_sync");
  Link(FOutside / "folder", FStick / "QELT_sync/import/S1/images");
  TMemoryStick::WriteTemplateRevisionV3(FKey, U(package), u"S1");
  EXPECT_EQ(ReadText(FStick / "QELT_sync/import/S1/images/a.png"), "png");
  ExpectOutsideUntouched();
}

// Every refusal names what it refused: the part of the path that is a link
// (or a file where a folder belongs, or a folder where a file does), and a
// file is called a file.
TEST_F(HostileStick, RefusalsNameTheLinkAndCallAFileAFile) {
  const fs::path package = FTree.Root() / "v3";
  WriteText(package / "templates.zip", "zip");
  WriteText(package / "images" / "a.png", "png");
  const std::string s = FStick.string(), zip = s + "/QELT_sync/import/S1/templates.zip";
  struct TCase {
    const char* name;
    std::function<void()> arrange;
    std::string message;
  };
  const TCase cases[] = {
      {"QELT_sync is a link", [&] { Link(FOutside / "folder", FStick / "QELT_sync"); },
       "Cannot delete file. (path: " + zip + ", reason: Refused \"" + s +
           "/QELT_sync\" on the memory stick: it is a link, which is not followed.)"},
      {"import is a link",
       [&] {
         fs::create_directories(FStick / "QELT_sync");
         Link(FOutside / "folder", FStick / "QELT_sync/import");
       },
       "Cannot delete file. (path: " + zip + ", reason: Refused \"" + s +
           "/QELT_sync/import\" on the memory stick: it is a link, which is not followed.)"},
      {"the archive is a folder", [&] { fs::create_directories(FStick / "QELT_sync/import/S1/templates.zip/x"); },
       "Cannot delete file. (path: " + zip + ", reason: Refused \"" + zip +
           "\" on the memory stick: it is a folder, not a file.)"},
      {"QELT_sync is a file", [&] { WriteText(FStick / "QELT_sync", "x"); },
       "Cannot copy to location. (path: " + s + "/QELT_sync/import/S1/, reason: Refused \"" + s +
           "/QELT_sync\" on the memory stick: it is a file, not a folder.)"},
  };
  for (const TCase& c : cases) {
    fs::remove_all(FStick / "QELT_sync");
    c.arrange();
    EXPECT_EQ(Refusal([&] { TMemoryStick::WriteTemplateRevisionV3(FKey, U(package), u"S1"); }), c.message) << c.name;
  }
  fs::remove_all(FStick / "QELT_sync");

  // The layout's other writers keep the refusal's reason in their messages.
  const auto device = platform::rtl::StringToGUID(Utf8ToString(kStickDevice));
  Link(FOutside / "folder", FStick / "korvanthe-sync/inspections");
  const std::string linked = "Refused \"" + s + "/korvanthe-sync/inspections\" on the memory stick: it is a link";
  EXPECT_NE(Refusal([&] { TMemoryStick::WriteInspection(FKey, device, device, "<Inspection/>", 2023, 5); }).find(linked),
            std::string::npos);
  Link(FOutside / "folder", FStick / "korvanthe-sync/packages");
  std::string header(164, '\0');
  std::memcpy(header.data(), "PACKAGE", 7);
  header[8] = static_cast<char>(164);
  std::memcpy(header.data() + 12, "unit", 4);
  WriteText(FTree.Root() / "unit.package", header + '\x02');
  EXPECT_NE(Refusal([&] { TMemoryStick::WritePackage(FKey, U(FTree.Root() / "unit.package")); })
                .find("Refused \"" + s + "/korvanthe-sync/packages\" on the memory stick: it is a link"),
            std::string::npos);
  ExpectOutsideUntouched();
}

TEST_F(HostileStick, APackageNameThatClimbsOutIsRefused) {
  // The header (see the package reader) names the file: "../../outside/evil".
  std::string header(164, '\0');
  std::memcpy(header.data(), "PACKAGE", 7);
  header[8] = static_cast<char>(164);
  const std::string name = "../../outside/evil";
  std::memcpy(header.data() + 12, name.data(), name.size());
  header += '\x02';
  WriteText(FTree.Root() / "evil.package", header);
  EXPECT_NE(Refusal([&] { TMemoryStick::WritePackage(FKey, U(FTree.Root() / "evil.package")); }), "no error");
  EXPECT_FALSE(fs::exists(FTree.Root() / "outside" / "evil.package"));
  for (const char* bad : {"..", "a/b", "a\\b", "tab\there"}) EXPECT_FALSE(IsPlainFileName(Utf8ToString(bad))) << bad;
  EXPECT_TRUE(IsPlainFileName(u"Unit firmware 2.1"));
  // Inspections written to the stick: never into a linked device folder, and
  // a diagnostic caption names one file only.
  const auto device = platform::rtl::StringToGUID(Utf8ToString(kStickDevice));
  Link(FOutside / "folder", FStick / "korvanthe-sync/inspections" / kStickDevice);
  EXPECT_NE(Refusal([&] { TMemoryStick::WriteInspection(FKey, device, device, "<Inspection/>", 2023, 5); }),
            "no error");
  EXPECT_NE(Refusal([&] { TMemoryStick::GetFilenameForWriteDiagnosticInspection(FKey, device, 2023, 5, u"../../x"); }),
            "no error");
  fs::remove(FStick / "korvanthe-sync/inspections" / kStickDevice);
  TMemoryStick::WriteInspection(FKey, device, device, "<Inspection/>", 2023, 5);
  EXPECT_EQ(ReadText(FStick / "korvanthe-sync/inspections" / kStickDevice / "202305" / (std::string(kStickDevice) + ".xml")),
            "\xEF\xBB\xBF<Inspection/>");
  ExpectOutsideUntouched();
}

}  // namespace
}  // namespace velmora
