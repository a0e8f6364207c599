#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  EXPECT_EQ(m.ImportNote(),
            u"Left on the memory stick: QELT_sync/export/broken.zip (cannot be unpacked), QELT_sync/export/SECOND.ZIP (1 of 2 "
            u"inspections not imported).");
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
  EXPECT_EQ(m.ImportNote(),
            u"Left on the memory stick: QELT_sync/export/link.zip (a link, which is not followed), "
            u"QELT_sync/export/lying.zip (cannot be unpacked).");
  EXPECT_FALSE(fs::exists(Unpacked() / (lower + ".RID")));
}

// An archive that must stay on the stick is unpacked again at every import:
// one with an inspection the server refuses, one with a file that cannot be
// read. What the server confirmed from them is not sent again; the same
// name with other content is another archive.
TEST_F(ImportV3Test, AKeptArchiveIsNeverUploadedTwice) {
  Control("/_control/inspections?refuse_uid=" + Uid(2).substr(1, 36) + "&text=Unknown%20device.");
  Zip(Exports() / "refused.zip", {Rid(FWork / "a" / "one.rid", Uid(1), "one"), Rid(FWork / "a" / "two.rid", Uid(2), "two")});
  const fs::path three = Rid(FWork / "b" / "three.rid", Uid(3), "three");
  std::ofstream(FWork / "b" / "junk.rid") << "junk";
  Zip(Exports() / "damaged.zip", {three, FWork / "b" / "junk.rid"});
  const auto import = [&](int queued, int already) {
    TInspectionV3ImportManager m(FKey);
    m.Populate();
    WaitFor(m, imsDonePopulating);
    EXPECT_EQ(m.InspectionCount(), queued);
    EXPECT_EQ(m.AlreadyImportedCount(), already);
    m.ImportInspections();
    WaitFor(m, imsDoneImporting);
    return m.ImportNote();
  };
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("import " + std::to_string(round));
    // Afterwards only the refused one is tried again.
    EXPECT_EQ(import(round == 1 ? 3 : 1, round == 1 ? 0 : 2),
              u"Left on the memory stick: QELT_sync/export/damaged.zip (1 of 2 files in it cannot be read), "
              u"QELT_sync/export/refused.zip (1 of 2 inspections not imported).");
    EXPECT_EQ(UploadsOf(Uid(1)), 1);
    EXPECT_EQ(UploadsOf(Uid(3)), 1);
    EXPECT_TRUE(fs::exists(Exports() / "refused.zip"));
    EXPECT_TRUE(fs::exists(Exports() / "damaged.zip"));
  }

  // The unit exports again under the same name: a new archive, read whole.
  Zip(Exports() / "damaged.zip", {three, Rid(FWork / "b" / "four.rid", Uid(4), "four"), FWork / "b" / "junk.rid"});
  import(3, 1);
  EXPECT_EQ(UploadsOf(Uid(3)), 2);
  EXPECT_EQ(UploadsOf(Uid(4)), 1);
  EXPECT_EQ(UploadsOf(Uid(1)), 1);

  // The server takes the refused one at last: the archive leaves the stick
  // and the record forgets it, keeping what the other archive still needs.
  Control("/_control/inspections?clear=1");
  EXPECT_EQ(import(1, 3), u"Left on the memory stick: QELT_sync/export/damaged.zip (1 of 3 files in it cannot be read).");
  EXPECT_EQ(UploadsOf(Uid(2)), 1);
  EXPECT_FALSE(fs::exists(Exports() / "refused.zip"));
  const std::string record = RecordLines(FTree.Root() / "app" / "confirmed-archives.txt");
  EXPECT_EQ(record.find(Uid(1)), std::string::npos) << record;
  EXPECT_NE(record.find(Uid(4)), std::string::npos) << record;
}

// An archive that stays on the stick although nothing in it is left to send
// (a file in it cannot be read) is named by every import, also one that
// finds nothing new; an archive without inspections leaves the stick.
TEST_F(ImportV3Test, AnArchiveWithNothingLeftToSendIsSettledWhenFound) {
  std::ofstream(FWork / "junk.rid") << "junk";
  Zip(Exports() / "damaged.zip", {Rid(FWork / "three.rid", Uid(3), "three"), FWork / "junk.rid"});
  const String left = u"Left on the memory stick: QELT_sync/export/damaged.zip (1 of 2 files in it cannot be read).";
  {
    TInspectionV3ImportManager m(FKey);
    m.Populate();
    WaitFor(m, imsDonePopulating);
    ASSERT_EQ(m.InspectionCount(), 1);
    m.ImportInspections();
    WaitFor(m, imsDoneImporting);
    EXPECT_EQ(m.ImportNote(), left);
  }
  std::ofstream(FWork / "notes.txt") << "no inspection";
  Zip(Exports() / "empty.zip", {FWork / "notes.txt"});
  TInspectionV3ImportManager m(FKey);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  EXPECT_EQ(m.InspectionCount(), 0);
  EXPECT_EQ(m.AlreadyImportedCount(), 1);
  EXPECT_EQ(m.ImportNote(), left);
  EXPECT_TRUE(fs::exists(Exports() / "damaged.zip"));
  EXPECT_FALSE(fs::exists(Exports() / "empty.zip"));
  EXPECT_EQ(UploadsOf(Uid(3)), 1);
}

// A unit exported one inspection twice as it went on (one spot, then three)
// and another one twice alike: the later copy is sent, an archive leaves the
// stick only with content the server confirmed, and the one holding the
// older copy stays, named, at this import and every later one.
TEST_F(ImportV3Test, OnlyTheLatestCopyIsSentAndTheOlderStaysOnTheStick) {
  const fs::path day1 = Zip(Exports() / "export-2023-05-01.zip",
                            {Rid(FWork / "d1" / (Uid(1) + ".rid"), Uid(1), "one", 45000.5, 1),
                             Rid(FWork / "d1" / (Uid(2) + ".rid"), Uid(2), "two")});
  const fs::path same = Rid(FWork / "d2" / (Uid(3) + ".rid"), Uid(3), "three");
  const fs::path day2 =
      Zip(Exports() / "export-2023-05-02.zip", {Rid(FWork / "d2" / (Uid(1) + ".rid"), Uid(1), "one", 45001.5, 3), same});
  const fs::path day3 = Zip(Exports() / "export-2023-05-03.zip", {same});
  const String left =
      u"Left on the memory stick: QELT_sync/export/export-2023-05-01.zip (1 of 2 inspections in it are older copies "
      u"of ones found elsewhere).";
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("import " + std::to_string(round));
    TInspectionV3ImportManager m(FKey);
    m.Populate();
    WaitFor(m, imsDonePopulating);
    EXPECT_EQ(m.InspectionCount(), round == 1 ? 3 : 0);
    EXPECT_EQ(m.AlreadyImportedCount(), round == 1 ? 0 : 1);
    if (round == 1) {
      m.ImportInspections();
      WaitFor(m, imsDoneImporting);
    }
    EXPECT_EQ(m.ImportNote(), left);
    EXPECT_EQ(UploadsOf(Uid(1)), 1);
    EXPECT_EQ(UploadsOf(Uid(3)), 1);
    EXPECT_EQ(UploadCount(), 3);
    EXPECT_TRUE(fs::exists(day1));
    EXPECT_FALSE(fs::exists(day2));
    EXPECT_FALSE(fs::exists(day3));
  }
  // The server has the three spots.
  bool three = false;
  for (int i = 0; i < 3; ++i) three |= Upload(i).find(Uid(1).substr(1, 36)) != std::string::npos && Upload(i).find("W3") != std::string::npos;
  EXPECT_TRUE(three);
}

// Which copy of an inspection is the latest is told by what the copies hold
// (the time of their last entry, then their number of entries), whatever
// their archives are called; copies that differ and are as late as each
// other tell nothing, and neither is sent.
TEST_F(ImportV3Test, TheLatestCopyIsToldByWhatItHolds) {
  const auto import = [&](int32_t queued) {
    TInspectionV3ImportManager m(FKey);
    m.Populate();
    WaitFor(m, imsDonePopulating);
    EXPECT_EQ(m.InspectionCount(), queued);
    if (queued > 0) {
      m.ImportInspections();
      WaitFor(m, imsDoneImporting);
    }
    return m.ImportNote();
  };
  struct TCase {
    std::string later, earlier;
  } cases[] = {{"a.zip", "b.zip"}, {"export-10.zip", "export-9.zip"}};
  int uid = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.later);
    fs::remove_all(Exports());
    ++uid;
    const fs::path later = Zip(Exports() / c.later, {Rid(FWork / c.later / "x.rid", Uid(uid), "later", 45000.5, 3)});
    const fs::path earlier =
        Zip(Exports() / c.earlier, {Rid(FWork / c.earlier / "x.rid", Uid(uid), "earlier", 45000.5, 1)});
    const String left = u"Left on the memory stick: QELT_sync/export/" + Utf8ToString(c.earlier) +
                        u" (1 of 1 inspections in it are older copies of ones found elsewhere).";
    EXPECT_EQ(import(1), left);
    EXPECT_EQ(import(0), left);
    EXPECT_EQ(UploadsOf(Uid(uid)), 1);
    EXPECT_NE(Upload(UploadCount() - 1).find("W3"), std::string::npos);
    EXPECT_FALSE(fs::exists(later));
    EXPECT_TRUE(fs::exists(earlier));
  }
  fs::remove_all(Exports());
  Zip(Exports() / "x.zip", {Rid(FWork / "x" / "x.rid", Uid(9), "one", 45000.5, 2)});
  Zip(Exports() / "y.zip", {Rid(FWork / "y" / "x.rid", Uid(9), "two", 45000.5, 2)});
  const String reason = u" (1 of 1 inspections in it differ from copies found elsewhere that are as late)";
  EXPECT_EQ(import(0),
            u"Left on the memory stick: QELT_sync/export/x.zip" + reason + u", QELT_sync/export/y.zip" + reason + u".");
  EXPECT_EQ(UploadsOf(Uid(9)), 0);
}

// Zips as a unit never writes them: entries that unpack to one file, a
// ".rid" file deeper than the search goes. What could be read is imported;
// the archive stays, named.
TEST_F(ImportV3Test, AnArchiveWhoseFilesCannotAllBeReachedStays) {
  for (int i = 1; i <= 5; ++i) Rid(FWork / ("r" + std::to_string(i)), Uid(i), "x");
  fs::create_directories(Exports());
  const std::string py =
      "import sys, warnings, zipfile\n"
      "warnings.simplefilter('ignore')\n"
      "def z(path, entries):\n"
      "  with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as f:\n"
      "    for name, src in entries: f.write(src, name)\n"
      "e, w = sys.argv[1], sys.argv[2]\n"
      "z(e + '/twice.zip', [('x.rid', w + '/r1'), ('x.rid', w + '/r2')])\n"
      "z(e + '/slashes.zip', [('a/y.rid', w + '/r3'), ('a\\\\y.rid', w + '/r4')])\n"
      "z(e + '/deep.zip', [('d/' * 17 + 'deep.rid', w + '/r1'), ('top.rid', w + '/r5')])\n";
  std::ofstream(FWork / "make.py") << py;
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + (FWork / "make.py").string() + "' '" + Exports().string() + "' '" +
                         FWork.string() + "'")
                            .c_str()),
            0);
  TInspectionV3ImportManager m(FKey);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  m.ImportInspections();
  WaitFor(m, imsDoneImporting);
  EXPECT_EQ(UploadCount(), 3);
  EXPECT_EQ(UploadsOf(Uid(2)) + UploadsOf(Uid(4)) + UploadsOf(Uid(5)), 3);
  EXPECT_EQ(m.ImportNote(),
            u"Left on the memory stick: QELT_sync/export/deep.zip (searching it stopped at 16 folders deep), "
            u"QELT_sync/export/slashes.zip (2 of 2 files in it unpack under the name of another), "
            u"QELT_sync/export/twice.zip (2 of 2 files in it unpack under the name of another).");
  for (const char* zip : {"deep.zip", "slashes.zip", "twice.zip"}) EXPECT_TRUE(fs::exists(Exports() / zip)) << zip;
}

// An archive that the unit writes anew between populate and import is not
// deleted by its name: what it holds now is read by the next import.
TEST_F(ImportV3Test, AnArchiveWrittenAnewDuringTheImportStays) {
  const fs::path a = Zip(Exports() / "a.zip", {Rid(FWork / "one" / (Uid(1) + ".rid"), Uid(1), "one")});
  {
    TInspectionV3ImportManager m(FKey);
    m.Populate();
    WaitFor(m, imsDonePopulating);
    Zip(a, {Rid(FWork / "seven" / (Uid(7) + ".rid"), Uid(7), "seven")});
    m.ImportInspections();
    WaitFor(m, imsDoneImporting);
    EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: QELT_sync/export/a.zip (it changed during the import).");
  }
  EXPECT_EQ(UploadsOf(Uid(1)), 1);
  TInspectionV3ImportManager m(FKey);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  m.ImportInspections();
  WaitFor(m, imsDoneImporting);
  EXPECT_EQ(m.ImportNote(), u"");
  EXPECT_EQ(UploadsOf(Uid(7)), 1);
  EXPECT_FALSE(fs::exists(a));
}

// One inspection as a newer unit's file and in an older unit's archive
// reaches the server once, whichever import runs first: the newer unit's
// file is sent, and the archive stays, named.
TEST_F(ImportV3Test, AnInspectionAlsoInANewerUnitsFileIsSentOnce) {
  const auto importNewer = [&] {
    TStorageInspectionImportManager m(FEntry);
    m.Populate();
    WaitFor(m, imsDonePopulating);
    if (m.InspectionCount() == 0) return;
    m.ImportInspections();
    WaitFor(m, imsDoneImporting);
  };
  const auto importOlder = [&] {
    TInspectionV3ImportManager m(FKey);
    m.Populate();
    WaitFor(m, imsDonePopulating);
    if (m.InspectionCount() > 0) {
      m.ImportInspections();
      WaitFor(m, imsDoneImporting);
    }
    return m.ImportNote();
  };
  const String left =
      u"Left on the memory stick: QELT_sync/export/old.zip (1 of 2 inspections in it are imported from a newer "
      u"unit's file).";
  for (const bool olderFirst : {false, true}) {
    SCOPED_TRACE(olderFirst ? "older unit's archives first" : "newer unit's files first");
    Control("/_control/inspections?clear=1");
    fs::remove_all(FStick / "korvanthe-sync");
    fs::remove_all(FStick / "QELT_sync");
    fs::remove_all(FTree.Root() / "app");
    AddStickFile(kDeviceA, "202305", Uid(1), StickDocument(Uid(1), "newer"));
    Zip(Exports() / "old.zip",
        {Rid(FWork / "old" / "one.rid", Uid(1), "older"), Rid(FWork / "old" / "two.rid", Uid(2), "two")});
    if (olderFirst) {
      EXPECT_EQ(importOlder(), left);
    }
    importNewer();
    EXPECT_EQ(importOlder(), left);
    EXPECT_EQ(importOlder(), left);
    EXPECT_EQ(UploadsOf(Uid(1)), 1);
    EXPECT_EQ(UploadsOf(Uid(2)), 1);
    EXPECT_TRUE(fs::exists(Exports() / "old.zip"));
  }
}

// Names from a stick reach the event log as text: an inspection that cannot
// be converted is logged with its file's path, whose archive name holds a
// line feed and a mark that turns the direction of text.
TEST_F(ImportV3Test, AFailedInspectionIsLoggedWithItsNamesAsText) {
  // A template record with a wrong check sum: the header reads, the whole file does not.
  const fs::path rid = RidOf(FWork / "bad.rid", R"([{"type": 241, "block": [[33, "guid", ")" + Uid(1) +
                                                    R"("]]}, {"type": 17, "double": 45000.5}, {"type": 113},
      {"type": 242, "block": [[49, "text", "W1"]]}, {"type": 19, "block": [[64, "single", 1.0]], "crc": "bad"},
      {"type": 114}])");
  Zip(Exports() / "a\xE2\x80\xAEpiz.exe\nb.zip", {rid});
  TInspectionV3ImportManager m(FKey);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  ASSERT_EQ(m.InspectionCount(), 1);
  m.ImportInspections();
  WaitFor(m, imsDoneImporting);
  EXPECT_EQ(m.ImportStats().FailedCount, 1);
  int logged = 0;
  for (const auto& e : Log(u"INSPECTION")) {
    if (e.Message != u"Could not import inspection " + Utf8ToString(Uid(1))) continue;
    ++logged;
    EXPECT_EQ(e.Details.find_first_of(u"\n\u202E"), String::npos) << StringToUtf8(e.Details);
    EXPECT_NE(e.Details.find(u"a\uFFFDpiz.exe\uFFFDb.zip"), String::npos) << StringToUtf8(e.Details);
  }
  EXPECT_EQ(logged, 1);
}

// A ".rid" file put into the export folder by hand is not what the unit
// exported: it is named, and the archives beside it are imported.
TEST_F(ImportV3Test, ALooseRidFileInTheExportFolderIsNamed) {
  Rid(Exports() / "loose.rid", Uid(1), "one");
  Zip(Exports() / "export.zip", {Rid(FWork / (Uid(2) + ".rid"), Uid(2), "two")});
  TInspectionV3ImportManager m(FKey);
  m.Populate();
  WaitFor(m, imsDonePopulating);
  m.ImportInspections();
  WaitFor(m, imsDoneImporting);
  EXPECT_EQ(UploadCount(), 1);
  EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: QELT_sync/export/loose.rid (not in an export archive).");
  EXPECT_TRUE(fs::exists(Exports() / "loose.rid"));
}

// A pipe or a device by the name of a ".rid" file, chosen or in a chosen
// folder, is refused unopened, and the event log says why.
TEST_F(ImportV3Test, APipeNamedAsAnInspectionFileIsNotARegularFile) {
  const fs::path dir = FWork / "chosen";
  Rid(dir / "good.rid", Uid(1), "one");
  ASSERT_EQ(::mkfifo((dir / "pipe.rid").c_str(), 0600), 0);
  const auto refused = [&] {
    int n = 0;
    for (const auto& e : Log(u"INSPECTION-V3"))
      n += e.Message == u"Could not read legacy inspection \"" + Utf8ToString((dir / "pipe.rid").string()) + u"\"." &&
           platform::rtl::EndsStr(u"It is not a regular file.", e.Details);
    return n;
  };
  for (const fs::path& chosen : {dir, dir / "pipe.rid"}) {
    SCOPED_TRACE(chosen.string());
    const int before = refused();
    TFileInspectionV3ImportManager m(Utf8ToString(chosen.string()));
    m.Populate();
    WaitFor(m, imsDonePopulating);
    EXPECT_EQ(m.InspectionCount(), chosen == dir ? 1 : 0);
    EXPECT_EQ(refused(), before + 1);
  }
}

// The record of confirmed inspections as a crash or another hand may leave
// it: a line cut short spoils no other line, and foreign lines are skipped.
TEST(ConfirmedArchives, ACutLineSpoilsNoOther) {
  const fs::path dir = fs::temp_directory_path() / ("velmora-record-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const String path = Utf8ToString((dir / "record.txt").string());
  const TGUID a = platform::rtl::StringToGUID(Utf8ToString(Uid(1))), b = platform::rtl::StringToGUID(Utf8ToString(Uid(2)));
  std::ofstream(dir / "record.txt") << "not ours\nK1-10 " << Uid(1) << "\nK1-10 {0000";
  {
    TConfirmedArchives record(path);
    EXPECT_TRUE(record.Has(u"K1-10", a));
    EXPECT_FALSE(record.Has(u"K2-10", a));
    record.Add(u"K2-10", b);
  }
  TConfirmedArchives again(path);
  EXPECT_TRUE(again.Has(u"K1-10", a));
  EXPECT_TRUE(again.Has(u"K2-10", b));
  again.Forget({u"K1-10"});
  again.Flush();
  EXPECT_FALSE(TConfirmedArchives(path).Has(u"K1-10", a));
  EXPECT_TRUE(TConfirmedArchives(path).Has(u"K2-10", b));
  fs::remove_all(dir);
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
  EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: QELT_sync/export/big.zip (not enough room to unpack it).");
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
