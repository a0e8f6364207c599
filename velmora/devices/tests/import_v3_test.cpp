#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "libs/typs/environment.h"
#include "platform/rtl/rtl_zip.h"
#include "velmora/devices/import_manager_v3.h"
#include "velmora/devices/tests/import_test_support.h"
#include "velmora/devices/tests/small_volume.h"

namespace velmora {
namespace {

using namespace testing;
using platform::rtl::StringToUtf8;
using platform::rtl::Utf8ToString;

// ".rid" files made by the Python writer beside the tests; one entry each,
// its decision text naming a reason of the test server.
class ImportV3Test : public ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    FSavedAppFolder = typs::UserAppFolder;
    typs::UserAppFolder = Utf8ToString((FTree.Root() / "app").string() + "/");
    FWork = FTree.Root() / "work";
    fs::create_directories(FWork);
  }
  void TearDown() override {
    typs::UserAppFolder = FSavedAppFolder;
    ImportTest::TearDown();
  }

  fs::path Rid(const fs::path& out, const std::string& uid, const std::string& caption, double days = 45000.5) {
    const std::string json =
        R"([{"type": 241, "block": [[33, "guid", ")" + uid + R"("], [34, "int", 1], [36, "text", ")" + caption +
        R"("]]}, {"type": 17, "double": )" + std::to_string(days) + R"(}, {"type": 113},
        {"type": 242, "block": [[48, "guid", "{AAAAAAAA-0000-0000-0000-000000000001}"], [49, "text", "W1"]]},
        {"type": 20, "block": [[84, "int", 0], [85, "text", "Surface contaminated"]]},
        {"type": 23, "block": [[50, "int", 1], [771, "single", 4.0]]},
        {"type": 24, "cscan": {"cols": 1, "rows": 1, "samples": [[1.0, 0.5]]}}, {"type": 114}])";
    const fs::path desc = FWork / "desc.json";
    std::ofstream(desc) << json;
    fs::create_directories(out.parent_path());
    // The system's interpreter: a version manager's shim found first in PATH
    // would add a second to every file.
    const std::string cmd = "/usr/bin/python3 '" + (fs::path(DEVICES_TEST_DATA) / "make_rid.py").string() + "' '" +
                            out.string() + "' '" + desc.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return out;
  }
  fs::path Zip(const fs::path& zip, const std::vector<fs::path>& files) {
    std::vector<platform::rtl::TZipSource> sources;
    for (const auto& f : files)
      sources.push_back({Utf8ToString(f.filename().string()), Utf8ToString(f.string())});
    fs::create_directories(zip.parent_path());
    platform::rtl::CreateZip(Utf8ToString(zip.string()), sources);
    return zip;
  }
  fs::path Unpacked() const { return fs::path(StringToUtf8(typs::UserAppFolder)) / "unprocessed"; }
  fs::path Exports() const { return FStick / "QELT_sync" / "export"; }
  std::string Upload(int i) { return Control("/_control/inspections?index=" + std::to_string(i)); }

  String FSavedAppFolder;
  fs::path FWork;
};

TEST_F(ImportV3Test, StickWithoutExportFolderFindsNothing) {
  TInspectionV3ImportManager m(FKey);
  EXPECT_TRUE(fs::is_directory(Unpacked()));
  m.Populate();
  WaitFor(m, imsDonePopulating);
  EXPECT_EQ(m.InspectionCount(), 0);
}

TEST_F(ImportV3Test, StickZipsAreUnpackedUploadedAndRemoved) {
  const auto a = Zip(Exports() / "first.zip", {Rid(FWork / "a" / (Uid(1) + ".rid"), Uid(1), "one")});
  const auto b = Zip(Exports() / "SECOND.ZIP", {Rid(FWork / "b" / (Uid(2) + ".rid"), Uid(2), "two"),
                                                 Rid(FWork / "b" / (Uid(3) + ".rid"), Uid(3), "three")});
  // Left from an earlier run, and one whose upload the server refuses.
  Rid(Unpacked() / (Uid(4) + ".rid"), Uid(4), "four");
  Control("/_control/inspections?refuse_uid=" + Uid(3).substr(1, 36) + "&text=Unknown%20device.");
  // A damaged zip stays on the stick; an unreadable ".rid" is logged.
  std::ofstream(Exports() / "broken.zip") << "not a zip";
  std::ofstream(Unpacked() / "junk.rid") << "junk";
  Rid(Unpacked() / "bad-time.rid", "{99999999-0000-0000-0000-000000000009}", "t", -800000.0);

  TInspectionV3ImportManager m(FKey);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  EXPECT_EQ(m.InspectionCount(), 4);
  // Nothing leaves the stick before the server has the inspections.
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  EXPECT_TRUE(fs::exists(Exports() / "broken.zip"));
  int junk = 0, badTime = 0;
  for (const auto& e : Log(u"INSPECTION-V3")) {
    junk += e.Message == u"Could not read legacy inspection \"" + Utf8ToString((Unpacked() / "junk.rid").string()) +
                             u"\".";
    badTime += platform::rtl::StartsStr(u"Invalid timestamp: ", e.Details);
  }
  EXPECT_EQ(junk, 1);
  EXPECT_EQ(badTime, 1);

  m.ImportInspections();
  WaitFor(m, imsDoneImporting);
  EXPECT_EQ(m.ImportStats().ImportedCount, 3);
  EXPECT_EQ(m.ImportStats().FailedCount, 1);
  EXPECT_EQ(UploadCount(), 3);
  EXPECT_FALSE(fs::exists(Unpacked() / (Uid(4) + ".rid")));
  // The first archive's inspection is on the server: it leaves. The second
  // holds the refused one: it stays whole, and the summary says so.
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: broken.zip, SECOND.ZIP.");
  // What the server received: the spot with its C-scan and the reason's id.
  const std::string doc = Upload(0);
  EXPECT_NE(doc.find("v3 inspection"), std::string::npos) << doc.substr(0, 400);
  EXPECT_NE(doc.find("6A2D4F81-C3B5-4E97-A1D8-5F0B3C6E9274"), std::string::npos);
  EXPECT_NE(doc.find("W1"), std::string::npos);
}

TEST_F(ImportV3Test, CancelStopsTheImportEvenWithinAFile) {
  for (int i = 1; i <= 4; ++i) Rid(Unpacked() / (Uid(i) + ".rid"), Uid(i), "x");
  fs::create_directories(Exports());  // empty: the files of an earlier run are found
  TInspectionV3ImportManager m(FKey);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  ASSERT_EQ(m.InspectionCount(), 4);
  std::atomic<bool> cancelled{false};
  FClient->SetOnWork([&](int64_t, int64_t) {
    if (!cancelled.exchange(true)) m.Cancel();
  });
  m.ImportInspections();
  WaitFor(m, imsErrorImporting);
  FClient->SetOnWork(nullptr);
  EXPECT_EQ(m.StatusMessage(), u"Cancelled by user.");
  // Cancelled during the first request (the reasons): the first file's
  // conversion stops too, and every file stays.
  EXPECT_EQ(UploadCount(), 0);
  int left = 0;
  for (int i = 1; i <= 4; ++i) left += fs::exists(Unpacked() / (Uid(i) + ".rid"));
  EXPECT_EQ(left, 4);
  EXPECT_EQ(m.ImportStats().FailedCount, 4);
}

TEST_F(ImportV3Test, ChosenFolderIsSearchedAsWindowsSearchesIt) {
  const fs::path dir = FWork / "chosen";
  Rid(dir / "one.rid", Uid(1), "one");
  Rid(dir / "TWO.RID", Uid(2), "two");
  Rid(dir / "three.ridx", Uid(3), "three");  // found through its short name
  Rid(dir / "plain" / "four.rid", Uid(4), "four");  // an ordinary sub-folder is not searched
  Rid(dir / "more.rid" / "five.rid", Uid(5), "five");
  Rid(dir / "six.txt", Uid(6), "six");
  TFileInspectionV3ImportManager m(Utf8ToString(" " + dir.string() + " "));
  m.Populate();
  WaitFor(m, imsDonePopulating);
  EXPECT_EQ(m.InspectionCount(), 4);
  m.ImportInspections();
  WaitFor(m, imsDoneImporting);
  EXPECT_EQ(UploadCount(), 4);
  EXPECT_TRUE(fs::exists(dir / "one.rid"));  // chosen files are never deleted

  // One chosen file.
  Control("/_control/inspections?clear=1");
  TFileInspectionV3ImportManager single(Utf8ToString((dir / "plain" / "four.rid").string()));
  single.Populate();
  WaitFor(single, imsDonePopulating);
  single.ImportInspections();
  WaitFor(single, imsDoneImporting);
  EXPECT_EQ(UploadCount(), 1);
}

// Zips as a unit or someone else may leave them: entries in sub-folders or
// under other names, equal names in two zips, a link, a size that lies.
TEST_F(ImportV3Test, AnArchiveLeavesOnlyWhenAllItsInspectionsAreConfirmed) {
  const fs::path r1 = Rid(FWork / "r1", Uid(1), "one"), r2 = Rid(FWork / "r2", Uid(2), "two"),
                 r3 = Rid(FWork / "r3", Uid(3), "three");
  // A file of an earlier run named in lower case with an upper-case extension.
  std::string lower = Uid(5);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Rid(Unpacked() / (lower + ".RID"), Uid(5), "five");
  fs::create_directories(Exports());
  const std::string py = "import sys, zipfile\n"
                         "def z(path, entries):\n"
                         "  with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as f:\n"
                         "    for name, src in entries: f.write(src, name)\n"
                         "e, w = sys.argv[1], sys.argv[2]\n"
                         "z(e + '/x.zip', [('sub/dir/insp.rid', w + '/r1'), ('same.rid', w + '/r2')])\n"
                         "z(e + '/y.zip', [('same.rid', w + '/r3')])\n"
                         "with zipfile.ZipFile(e + '/lying.zip', 'w', zipfile.ZIP_STORED) as f: f.writestr('a.rid', b'x' * 100)\n"
                         "b = bytearray(open(e + '/lying.zip', 'rb').read())\n"
                         "c = b.find(b'PK\\x01\\x02'); b[c + 24:c + 28] = b'\\xff\\xff\\xff\\xff'\n"
                         "open(e + '/lying.zip', 'wb').write(b)\n"
                         "z(w + '/outside.zip', [('out.rid', w + '/r3')])\n";
  std::ofstream(FWork / "make.py") << py;
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + (FWork / "make.py").string() + "' '" + Exports().string() + "' '" +
                         FWork.string() + "'")
                            .c_str()),
            0);
  fs::create_symlink(FWork / "outside.zip", Exports() / "link.zip");

  TInspectionV3ImportManager m(FKey);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  EXPECT_EQ(m.InspectionCount(), 4);
  m.ImportInspections();
  WaitFor(m, imsDoneImporting);
  EXPECT_EQ(UploadCount(), 4);
  EXPECT_FALSE(fs::exists(Exports() / "x.zip"));
  EXPECT_FALSE(fs::exists(Exports() / "y.zip"));
  EXPECT_TRUE(fs::exists(Exports() / "lying.zip"));
  EXPECT_TRUE(fs::is_symlink(Exports() / "link.zip"));
  EXPECT_TRUE(fs::exists(FWork / "outside.zip"));
  EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: link.zip, lying.zip.");
  EXPECT_FALSE(fs::exists(Unpacked() / (lower + ".RID")));
}

TEST_F(ImportV3Test, AChosenFolderThatLinksToItselfEnds) {
  const fs::path dir = FWork / "chosen";
  Rid(dir / "a.rid", Uid(1), "one");
  Rid(FWork / "elsewhere" / "b.rid", Uid(2), "two");
  fs::create_directory_symlink(dir, dir / "loop.rid");
  fs::create_directory_symlink(FWork / "elsewhere", dir / "other.rid");
  TFileInspectionV3ImportManager m(Utf8ToString(dir.string()));
  m.Populate();
  WaitFor(m, imsDonePopulating, 60);
  EXPECT_EQ(m.InspectionCount(), 1);
}

// The working folder on a volume of 100 MiB: an archive whose content and
// margin do not fit is not unpacked and stays on the stick, with the reason
// in the event log; one that fits beside it is imported as always.
TEST_F(ImportV3Test, DISABLED_AnArchiveWithoutRoomStaysOnTheStick) {
  if (!InSmallVolumeRun()) GTEST_SKIP() << "runs only through RunWithSmallVolume";
  const SmallVolume volume(FTree.Root() / "app", uint64_t{100} << 20);
  ASSERT_TRUE(volume.Mounted()) << volume.Error();
  const fs::path r1 = Rid(FWork / "r1", Uid(1), "one");
  fs::create_directories(Exports());
  // 48 MiB of zeros pack into a few KiB; with the margin they need 112 MiB.
  const std::string py = "import sys, zipfile\n"
                         "e, w = sys.argv[1], sys.argv[2]\n"
                         "with zipfile.ZipFile(e + '/big.zip', 'w', zipfile.ZIP_DEFLATED) as f:\n"
                         "  f.writestr('big.rid', bytes(48 << 20))\n"
                         "with zipfile.ZipFile(e + '/small.zip', 'w', zipfile.ZIP_DEFLATED) as f:\n"
                         "  f.write(w + '/r1', 'one.rid')\n";
  std::ofstream(FWork / "make.py") << py;
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + (FWork / "make.py").string() + "' '" + Exports().string() + "' '" +
                         FWork.string() + "'")
                            .c_str()),
            0);
  const uint64_t bigSize = fs::file_size(Exports() / "big.zip");

  TInspectionV3ImportManager m(FKey);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  EXPECT_EQ(m.InspectionCount(), 1);
  // Nothing of the big archive was written: no folder, no copy.
  EXPECT_FALSE(fs::exists(Unpacked() / "archives" / "big.zip"));
  EXPECT_FALSE(fs::exists(Unpacked() / "archives" / "big.zip.zip-copy"));
  m.ImportInspections();
  WaitFor(m, imsDoneImporting);
  EXPECT_EQ(UploadCount(), 1);
  EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: big.zip.");
  EXPECT_EQ(fs::file_size(Exports() / "big.zip"), bigSize);
  EXPECT_FALSE(fs::exists(Exports() / "small.zip"));
  bool told = false;
  for (const auto& e : Log(u"INSPECTION-V3"))
    told |= e.Message.find(u"big.zip") != String::npos &&
            StringToUtf8(e.Details).rfind("Not enough room to unpack it: " + std::to_string(112 << 20), 0) == 0;
  EXPECT_TRUE(told);
}

TEST(ImportV3SmallVolume, AnArchiveWithoutRoomStaysOnTheStick) {
  RunWithSmallVolume("ImportV3Test.DISABLED_AnArchiveWithoutRoomStaysOnTheStick");
}

TEST(WindowsMask, ShortNamesAndCase) {
  EXPECT_TRUE(MatchesWindowsMask(u"A.ZIP", u"*.zip"));
  EXPECT_TRUE(MatchesWindowsMask(u"a.zipped", u"*.zip"));
  EXPECT_FALSE(MatchesWindowsMask(u"a.zi", u"*.zip"));
  EXPECT_FALSE(MatchesWindowsMask(u"azip", u"*.zip"));
  EXPECT_FALSE(MatchesWindowsMask(u".ridge", u"*.rid"));
}

}  // namespace
}  // namespace velmora
