#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "libs/typs/date_time.h"
#include "libs/typs/environment.h"
#include "platform/rtl/rtl_zip.h"
#include "velmora/devices/import_manager_v3.h"
#include "velmora/devices/tests/import_test_support.h"
#include "velmora/devices/tests/small_volume.h"

namespace velmora {
namespace {

using namespace testing;
using platform::rtl::Format;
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
  // The refusal is logged naming the inspection, with the server's answer.
  int refused = 0;
  for (const auto& e : Log(u"INSPECTION")) {
    if (e.Message != u"Could not import inspection " + Utf8ToString(Uid(3))) continue;
    ++refused;
    const std::string details = platform::rtl::StringToUtf8(e.Details);
    EXPECT_EQ(details.rfind("The server refused importing the inspection \u201Cthree\u201D of ", 0), 0u) << details;
    EXPECT_NE(details.find(" (403 Forbidden: \u201CUnknown device.\u201D). The change was not made. The inspection "
                           "is kept where it is, to be imported again.\r\n"),
              std::string::npos)
        << details;
    EXPECT_NE(details.find("HTTP/1.1 403 Forbidden"), std::string::npos) << details;
  }
  EXPECT_EQ(refused, 1);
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

  // The unit exports again under the same name: a new archive, read whole;
  // of it only what the server does not have is sent.
  Zip(Exports() / "damaged.zip", {three, Rid(FWork / "b" / "four.rid", Uid(4), "four"), FWork / "b" / "junk.rid"});
  import(2, 2);
  EXPECT_EQ(UploadsOf(Uid(3)), 1);
  EXPECT_EQ(UploadsOf(Uid(4)), 1);
  EXPECT_EQ(UploadsOf(Uid(1)), 1);

  // The server takes the refused one at last: the archive leaves the stick.
  // The record keeps what the server confirmed of it: the same content on
  // another stick is not sent again.
  Control("/_control/inspections?clear=1");
  EXPECT_EQ(import(1, 3), u"Left on the memory stick: QELT_sync/export/damaged.zip (1 of 3 files in it cannot be read).");
  EXPECT_EQ(UploadsOf(Uid(2)), 1);
  EXPECT_FALSE(fs::exists(Exports() / "refused.zip"));
  const std::string record = RecordLines(FTree.Root() / "app" / "confirmed-archives.txt");
  EXPECT_NE(record.find(Uid(1)), std::string::npos) << record;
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
    ASSERT_NO_FATAL_FAILURE(FindAndImport(m, 1));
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
// ".rid" file deeper than the search goes. What could be read is imported
// and the archive stays, named; one deeper than the search goes is not
// unpacked at all.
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
  EXPECT_EQ(UploadCount(), 2);
  EXPECT_EQ(UploadsOf(Uid(2)) + UploadsOf(Uid(4)), 2);
  EXPECT_EQ(m.ImportNote(),
            u"Left on the memory stick: QELT_sync/export/deep.zip (more than 16 folders deep), "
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

// A clock that is wrong for one import (a flat clock battery, a mistyped
// year; or far ahead) undoes nothing: a newer unit's inspection that stays
// on its stick (its feedback cannot be written) and an older unit's earlier
// export that stays beside the later one sent are not sent again, then or
// afterwards; the import says the clock is wrong and both records stay byte
// for byte as they were. A later export found under the wrong clock waits
// for the clock to be right, and is sent then.
TEST_F(ImportV3Test, AWrongClockForOneImportUndoesNothing) {
  const String lower = Utf8ToString("{aaaaaaaa-0000-0000-0000-000000000001}");
  AddStickFile(StringToUtf8(lower), "202305", Uid(1), StickDocument(Uid(1), "kept"));
  fs::create_directories(FTree.Root() / "elsewhere");
  fs::create_directory_symlink(FTree.Root() / "elsewhere", DeviceFolder(kDeviceA));
  Zip(Exports() / "a.zip", {Rid(FWork / "a" / "x.rid", Uid(2), "earlier", 45000.5, 1)});
  Zip(Exports() / "b.zip", {Rid(FWork / "b" / "x.rid", Uid(2), "later", 45000.5, 3)});
  const std::string clockWrong = "The computer's clock is wrong";
  // Both imports of the stick under a clock `offset` seconds off; what they
  // say at their end.
  const auto importAll = [&](int64_t offset, int32_t newer, int32_t older) {
    typs::SetClockOffsetForTesting(offset);
    String notes;
    {
      TStorageInspectionImportManager m(FEntry);
      m.Populate();
      WaitFor(m, imsDonePopulating);
      EXPECT_EQ(m.InspectionCount(), newer);
      if (newer > 0) {
        m.ImportInspections();
        WaitFor(m, imsErrorImporting);  // the feedback cannot be written
      }
      notes = m.ImportNote();
    }
    TInspectionV3ImportManager m(FKey);
    m.Populate();
    WaitFor(m, imsDonePopulating);
    EXPECT_EQ(m.InspectionCount(), older);
    if (older > 0) {
      m.ImportInspections();
      WaitFor(m, imsDoneImporting);
    }
    typs::SetClockOffsetForTesting(0);
    return StringToUtf8(notes + u" " + m.ImportNote());
  };
  const fs::path inspections = FTree.Root() / "app" / "confirmed-inspections.txt";
  const fs::path archives = FTree.Root() / "app" / "confirmed-archives.txt";
  EXPECT_EQ(importAll(0, 1, 1).find(clockWrong), std::string::npos);
  ASSERT_EQ(UploadsOf(Uid(1)), 1);
  ASSERT_EQ(UploadsOf(Uid(2)), 1);
  ASSERT_TRUE(fs::exists(Exports() / "a.zip"));
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const int64_t year2020 = 1577880000 - now;  // 2020-01-01 12:00 UTC
  for (const int64_t offset : {year2020, int64_t{400} * 86400}) {
    SCOPED_TRACE(offset);
    const std::string before[] = {ReadText(inspections), ReadText(archives)};
    EXPECT_NE(importAll(offset, 0, 0).find(clockWrong), std::string::npos);
    EXPECT_EQ(ReadText(inspections), before[0]);
    EXPECT_EQ(ReadText(archives), before[1]);
    EXPECT_EQ(importAll(0, 0, 0).find(clockWrong), std::string::npos);
    EXPECT_EQ(UploadsOf(Uid(1)), 1);
    EXPECT_EQ(UploadsOf(Uid(2)), 1);
    EXPECT_TRUE(fs::exists(Exports() / "a.zip"));
  }
  // A later export found under the wrong clock: its entries lie beyond
  // that present, so it cannot be told from an older copy until the clock
  // is right.
  Zip(Exports() / "c.zip", {Rid(FWork / "c" / "x.rid", Uid(2), "latest", 45000.5, 4)});
  const std::string before = ReadText(archives);
  const std::string held = importAll(year2020, 0, 0);
  EXPECT_NE(held.find(clockWrong), std::string::npos);
  EXPECT_NE(held.find("QELT_sync/export/c.zip (1 of 1 inspections in it wait for the computer's clock to be right)"),
            std::string::npos)
      << held;
  EXPECT_EQ(ReadText(archives), before);
  importAll(0, 0, 1);
  EXPECT_EQ(UploadsOf(Uid(2)), 2);
  EXPECT_NE(Upload(UploadCount() - 1).find("W4"), std::string::npos);
  EXPECT_FALSE(fs::exists(Exports() / "c.zip"));
  EXPECT_TRUE(fs::exists(Exports() / "a.zip"));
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
  ASSERT_NO_FATAL_FAILURE(FindAndImport(m, 1));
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

// The record of confirmed inspections as a crash, an earlier version or
// another hand may leave it: a line cut short spoils no other, foreign lines
// are skipped, "gone" takes away what is above it. Written anew, it holds
// what its file holds then, also what another program appended meanwhile,
// and every kind of line reads back as it was.
TEST(ConfirmedArchives, ALineOfAnyKindReadsBackAndARewriteKeepsWhatOthersAppended) {
  const fs::path dir = fs::temp_directory_path() / ("velmora-record-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const String path = Utf8ToString((dir / "record.txt").string());
  const auto uid = [](int n) { return platform::rtl::StringToGUID(Utf8ToString(Uid(n))); };
  std::ofstream(dir / "record.txt") << "not ours\nK1-10 " << Uid(1) << "\nK3-10 " << Uid(3) << "\nK3-10 gone\nK1-10 {0000";
  using TCopyTime = TConfirmedArchives::TCopyTime;
  TConfirmedArchives record(path);
  EXPECT_TRUE(record.Has(u"K1-10", uid(1)));
  EXPECT_FALSE(record.Has(u"K2-10", uid(1)));
  EXPECT_FALSE(record.Has(u"K3-10", uid(3)));
  record.Add(u"K2-10", uid(2));
  record.AddOlder(u"K5-10", uid(1));
  record.BeginSending(u"K4-10", uid(4));
  record.BeginSending(u"K6-10", uid(6));
  record.EndSending(u"K6-10", uid(6));
  record.SetLatest(uid(1), TCopyTime{100, 3});
  record.SetLatest(uid(1), TCopyTime{90, 9});  // earlier: kept is the later one
  // Another program appends meanwhile.
  TConfirmedArchives(path).Add(u"K7-10", uid(7));
  record.Flush();  // written anew: its undated line gets its day
  EXPECT_EQ(ReadText(dir / "record.txt").find("gone"), std::string::npos);
  TConfirmedArchives again(path);
  EXPECT_TRUE(again.Has(u"K1-10", uid(1)));
  EXPECT_TRUE(again.Has(u"K2-10", uid(2)));
  EXPECT_TRUE(again.Has(u"K7-10", uid(7)));
  EXPECT_TRUE(again.HasOlder(u"K5-10", uid(1)));
  EXPECT_FALSE(again.Has(u"K5-10", uid(1)));
  EXPECT_TRUE(again.IsSending(u"K4-10", uid(4)));
  EXPECT_FALSE(again.IsSending(u"K6-10", uid(6)));
  TCopyTime latest;
  ASSERT_TRUE(again.Latest(uid(1), latest));
  EXPECT_EQ(latest, (TCopyTime{100, 3}));
  EXPECT_FALSE(again.Latest(uid(2), latest));
  // A confirmation ends the upload that was under way.
  again.Add(u"K4-10", uid(4));
  EXPECT_FALSE(TConfirmedArchives(path).IsSending(u"K4-10", uid(4)));
  EXPECT_TRUE(TConfirmedArchives(path).Has(u"K4-10", uid(4)));
  fs::remove_all(dir);
}

// The days the record gives its lines under a clock it finds wrong: one
// behind its latest day gives that day, never its own; one far ahead may be
// right after a long pause, gives its own to the lines added, and the next
// reading at that clock finds it right.
TEST(ConfirmedArchives, AWrongClockNeverDatesWhatTheRecordHolds) {
  const fs::path dir = fs::temp_directory_path() / ("velmora-clock-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const String path = Utf8ToString((dir / "record.txt").string());
  const auto uid = [](int n) { return platform::rtl::StringToGUID(Utf8ToString(Uid(n))); };
  const int32_t today = TConfirmedArchives::Today();
  const std::string held = "K1-10 " + Uid(1) + " day=" + std::to_string(today) + "\n";
  struct TCase {
    int32_t days;  // the clock's, from today
    int32_t dated;  // the day a line added gets
    bool rightAfter;  // the next reading at that clock finds it right
  } cases[] = {{-2000, today, false}, {-1, today, true}, {400, today + 400, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.days);
    std::ofstream(dir / "record.txt", std::ios::trunc) << held;
    typs::SetClockOffsetForTesting(int64_t{c.days} * 86400);
    {
      TConfirmedArchives record(path);
      EXPECT_EQ(record.ClockWrong().empty(), c.days == -1);
      record.Seen(u"K1-10");
      record.Add(u"K2-10", uid(2));
      record.Flush();
    }
    EXPECT_EQ(ReadText(dir / "record.txt"), held + "K2-10 " + Uid(2) + " day=" + std::to_string(c.dated) + "\n");
    EXPECT_EQ(TConfirmedArchives(path).ClockWrong().empty(), c.rightAfter);
    typs::SetClockOffsetForTesting(0);
  }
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

// A read-only data folder: the archives are imported all the same,
// unpacked in the system's temporary folder, and the summary says, naming
// the data folder, what it could not do there.
TEST_F(ImportV3Test, DISABLED_AReadOnlyDataFolderImportsArchives) {
  if (!InSmallVolumeRun()) GTEST_SKIP() << "runs only through RunWithSmallVolume";
  const fs::path app = FTree.Root() / "app";
  fs::create_directories(app);
  ASSERT_EQ(::mount(app.c_str(), app.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(::mount(nullptr, app.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  Zip(Exports() / "a.zip", {Rid(FWork / "a" / "x.rid", Uid(1), "one")});
  String note;
  {
    TInspectionV3ImportManager m(FKey);
    m.Populate();
    WaitFor(m, imsDonePopulating);
    EXPECT_EQ(m.InspectionCount(), 1);
    m.ImportInspections();
    WaitFor(m, imsDoneImporting);
    note = m.ImportNote();
  }
  EXPECT_EQ(UploadsOf(Uid(1)), 1);
  EXPECT_FALSE(fs::exists(Exports() / "a.zip"));
  const String folder = Utf8ToString(app.string());
  for (const String& said :
       {u"The record of imported inspections cannot be kept (Cannot open file \"" + folder +
            u"/confirmed-archives.txt\": Read-only file system)",
        u"Imports on other computers that share the data folder \"" + folder + u"\" are not kept apart from this one",
        u"The working folder \"" + folder + u"/unprocessed/archives\" in the data folder cannot be used (",
        String(u"Read-only file system): the archives were unpacked in \"")})
    EXPECT_NE(note.find(said), String::npos) << StringToUtf8(note);
  ASSERT_EQ(::umount2(app.c_str(), MNT_DETACH), 0);
}

TEST(ImportV3SmallVolume, AReadOnlyDataFolderImportsArchives) {
  RunWithSmallVolume("ImportV3Test.DISABLED_AReadOnlyDataFolderImportsArchives");
}

TEST(ImportV3SmallVolume, AnArchiveWithoutRoomStaysOnTheStick) {
  RunWithSmallVolume("ImportV3Test.DISABLED_AnArchiveWithoutRoomStaysOnTheStick");
}

// Two programs on one data folder import a stick each: stick 1 holds an
// older unit's later export of an inspection, stick 2 its earlier export
// (or another inspection). The second import waits from its populate on,
// saying so, until the first has ended; it then finds a copy older than the
// one the server holds, which is not sent and stays, named. Two different
// inspections are both imported.
TEST_F(ImportV3Test, TwoImportsOfOneDataFolderRunOneAfterTheOther) {
  const TSecondStick second = AddSecondStick();
  const fs::path exports2 = second.Root / "QELT_sync" / "export";
  struct TCase {
    int first, second;
    String note;
  } cases[] = {{1, 1,
                u"Left on the memory stick: QELT_sync/export/export.zip (1 of 1 inspections in it are older copies of "
                u"ones found elsewhere)."},
               {2, 3, u""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.second);
    Zip(Exports() / "export.zip", {Rid(FWork / "1" / (Uid(c.first) + ".rid"), Uid(c.first), "later", 45000.5, 3)});
    Zip(exports2 / "export.zip", {Rid(FWork / "2" / (Uid(c.second) + ".rid"), Uid(c.second), "earlier", 45000.5, 1)});
    TInspectionV3ImportManager one(FKey);
    one.Populate();
    WaitFor(one, imsDonePopulating);
    TInspectionV3ImportManager two(second.Key);
    bool told = false;
    two.OnWaiting = [&](TInspectionImportManager* m) { told |= m->WaitingForOtherImport(); };
    two.Populate();
    // The first waits between its populate and its import, as a person does
    // between the dialog's two steps.
    ASSERT_TRUE(PumpUntil([&] { return told || two.Status() != imsPopulating; }));
    EXPECT_TRUE(told);
    EXPECT_EQ(two.Status(), imsPopulating);
    one.ImportInspections();
    WaitFor(one, imsDoneImporting);
    WaitFor(two, imsDonePopulating);
    EXPECT_EQ(two.Status(), imsDonePopulating);
    EXPECT_FALSE(two.WaitingForOtherImport());
    if (two.InspectionCount() > 0) {
      two.ImportInspections();
      WaitFor(two, imsDoneImporting);
    }
    EXPECT_EQ(one.ImportNote(), u"");
    EXPECT_EQ(two.ImportNote(), c.note);
    EXPECT_EQ(UploadsOf(Uid(c.first)), 1);
    EXPECT_EQ(UploadsOf(Uid(c.second)), 1);
    EXPECT_NE(Upload(0).find("W3"), std::string::npos);
    EXPECT_FALSE(fs::exists(Exports() / "export.zip"));
    EXPECT_EQ(fs::exists(exports2 / "export.zip"), c.first == c.second);
    fs::remove_all(exports2);
    Control("/_control/inspections?clear=1");
  }
}

// One archive copied onto two sticks, and one ".rid" file exported again in
// another archive: what the server confirmed is never sent again, whichever
// stick or archive it comes from, and the archives leave the sticks.
TEST_F(ImportV3Test, AConfirmedContentIsNeverSentAgainFromAnotherStick) {
  const TSecondStick second = AddSecondStick();
  const fs::path exports2 = second.Root / "QELT_sync" / "export";
  const fs::path one = Rid(FWork / "a" / "one.rid", Uid(1), "one");
  const fs::path a = Zip(Exports() / "a.zip", {one, Rid(FWork / "a" / "two.rid", Uid(2), "two")});
  fs::create_directories(exports2);
  fs::copy_file(a, exports2 / "a.zip");
  Zip(exports2 / "b.zip", {one, Rid(FWork / "b" / "three.rid", Uid(3), "three")});
  const auto import = [&](TDriveLetter AKey, int32_t AQueued, int32_t AAlready) {
    TInspectionV3ImportManager m(AKey);
    m.Populate();
    WaitFor(m, imsDonePopulating);
    EXPECT_EQ(m.InspectionCount(), AQueued);
    EXPECT_EQ(m.AlreadyImportedCount(), AAlready);
    if (AQueued > 0) {
      m.ImportInspections();
      WaitFor(m, imsDoneImporting);
    }
    EXPECT_EQ(m.ImportNote(), u"");
  };
  import(FKey, 2, 0);
  import(second.Key, 1, 2);
  for (int uid = 1; uid <= 3; ++uid) EXPECT_EQ(UploadsOf(Uid(uid)), 1) << uid;
  EXPECT_TRUE(fs::is_empty(Exports()));
  EXPECT_TRUE(fs::is_empty(exports2));
}

// An archive of more files than an import reads (100,001 of one byte) is
// refused from its directory: nothing of it is unpacked or read, it stays on
// the stick, named, and the archive beside it is imported.
TEST_F(ImportV3Test, AnArchiveOfMoreFilesThanAnImportReadsIsNotUnpacked) {
  fs::create_directories(Exports());
  const std::string py = "import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as f:\n"
                         "  for i in range(100001): f.writestr('f%06d.rid' % i, b'x')\n";
  std::ofstream(FWork / "make.py") << py;
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + (FWork / "make.py").string() + "' '" +
                         (Exports() / "many.zip").string() + "'")
                            .c_str()),
            0);
  Zip(Exports() / "small.zip", {Rid(FWork / (Uid(1) + ".rid"), Uid(1), "one")});
  const int32_t warnings = typs::CountLogEntries(typs::llWarn, u"INSPECTION-V3");
  TInspectionV3ImportManager m(FKey);
  m.Populate();
  WaitFor(m, imsDonePopulating, 600);
  EXPECT_EQ(m.InspectionCount(), 1);
  // Its line in the event log, and no line of a file read from it.
  EXPECT_EQ(typs::CountLogEntries(typs::llWarn, u"INSPECTION-V3") - warnings, 1);
  m.ImportInspections();
  WaitFor(m, imsDoneImporting, 600);
  EXPECT_EQ(UploadsOf(Uid(1)), 1);
  EXPECT_EQ(m.ImportNote(), u"Left on the memory stick: QELT_sync/export/many.zip (more than 100000 files in it).");
  EXPECT_TRUE(fs::exists(Exports() / "many.zip"));
  EXPECT_FALSE(fs::exists(Exports() / "small.zip"));
  // The working folder holds nothing once the import has ended.
  size_t left = 0;
  for (const auto& e : fs::recursive_directory_iterator(Unpacked() / "archives")) left += e.is_regular_file();
  EXPECT_EQ(left, 0u);
}

// The directory check and the search of an unpacked archive agree, at the
// edges of both: an archive of exactly as many entries as an import reads
// is searched to its end, imported and leaves the stick; one that the
// search could not finish (a folder deeper than the search goes, also an
// empty one; an entry more is AnArchiveOfMoreFilesThanAnImportReads...) is
// refused before anything of it is unpacked.
TEST_F(ImportV3Test, AnArchiveAtTheSearchsLimitsIsSearchedWholeOrNotUnpacked) {
  const fs::path rid = Rid(FWork / "one.rid", Uid(1), "one");
  struct TCase {
    const char* name;
    int others;        // empty files beside the inspection's
    const char* deep;  // a folder entry
    const char* left;  // why the archive stays; nullptr: it leaves
  } cases[] = {
      {"exactly.zip", 99999, "", nullptr},
      {"deepest.zip", 0, "d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/", nullptr},
      {"deeper.zip", 0, "d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/", "more than 16 folders deep"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Control("/_control/inspections?clear=1");
    fs::remove_all(FTree.Root() / "app");
    fs::create_directories(Exports());
    const std::string py = "import sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as f:\n"
                           "  f.write(sys.argv[2], 'one.rid')\n"
                           "  for i in range(int(sys.argv[3])): f.writestr('f%06d' % i, b'')\n"
                           "  if sys.argv[4]: f.writestr(sys.argv[4], b'')\n";
    std::ofstream(FWork / "make.py") << py;
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + (FWork / "make.py").string() + "' '" +
                           (Exports() / c.name).string() + "' '" + rid.string() + "' " + std::to_string(c.others) +
                           " '" + c.deep + "'")
                              .c_str()),
              0);
    TInspectionV3ImportManager m(FKey);
    m.Populate();
    WaitFor(m, imsDonePopulating, 600);
    EXPECT_EQ(m.InspectionCount(), c.left ? 0 : 1);
    if (!c.left) {
      m.ImportInspections();
      WaitFor(m, imsDoneImporting, 600);
    }
    EXPECT_EQ(UploadsOf(Uid(1)), c.left ? 0 : 1);
    EXPECT_EQ(m.ImportNote(), c.left ? u"Left on the memory stick: QELT_sync/export/" + Utf8ToString(c.name) + u" (" +
                                           Utf8ToString(c.left) + u")."
                                     : String());
    EXPECT_EQ(fs::exists(Exports() / c.name), c.left != nullptr);
    fs::remove_all(Exports());
  }
}

// A newer unit's file that cannot be read, or that holds another inspection
// than its name says, stands in for nothing: the archive's copy of the
// inspection is sent and the archive leaves the stick.
TEST_F(ImportV3Test, ANewerUnitsFileThatCannotBeReadStandsInForNothing) {
  for (const std::string& text : {std::string("<Inspection><uid>not well-formed"), StickDocument(Uid(9), "nine")}) {
    SCOPED_TRACE(text);
    fs::remove_all(FStick / "korvanthe-sync");
    fs::remove_all(FTree.Root() / "app");
    Control("/_control/inspections?clear=1");
    const fs::path newer = AddStickFile(kDeviceA, "202305", Uid(1), text);
    Zip(Exports() / "a.zip", {Rid(FWork / "a" / "one.rid", Uid(1), "one")});
    TInspectionV3ImportManager m(FKey);
    ASSERT_NO_FATAL_FAILURE(FindAndImport(m, 1));
    EXPECT_EQ(m.ImportNote(), u"");
    EXPECT_EQ(UploadsOf(Uid(1)), 1);
    EXPECT_FALSE(fs::exists(Exports() / "a.zip"));
    EXPECT_TRUE(fs::exists(newer));
  }
}

// The latest copy at the edges of what copies hold: one whose only entry is
// dated 2099 (a unit whose clock was set wrong) is not the latest, and one
// whose entries cannot be read is named as such, never as an older copy,
// while the copy that can be read is sent.
TEST_F(ImportV3Test, AFutureTimeOrAnUnreadableEntryNeverMakesTheLatestCopy) {
  const auto entry = [](int n, double days, const std::string& crc) {
    return R"(, {"type": 242, "block": [[48, "guid", "{AAAAAAAA-0000-0000-0000-000000000001}"], [49, "text", "W)" +
           std::to_string(n) + R"("]])" + crc + R"(}, {"type": 18, "double": )" + std::to_string(days) +
           R"(}, {"type": 20, "block": [[84, "int", 0], [85, "text", "Surface contaminated"]]},
           {"type": 23, "block": [[50, "int", 1], [771, "single", 4.0]]},
           {"type": 24, "cscan": {"cols": 1, "rows": 1, "samples": [[1.0, 0.5]]}}, {"type": 114})";
  };
  const auto rid = [&](const fs::path& out, int uid, const std::string& entries) {
    return RidOf(out, R"([{"type": 241, "block": [[33, "guid", ")" + Uid(uid) +
                          R"("], [34, "int", 1], [36, "text", "x"]]}, {"type": 17, "double": 45000.5}, {"type": 113})" +
                          entries + "]");
  };
  struct TCase {
    int uid;
    std::string wrong;  // the copy that must not win
    String why;
    int sentEntries;
  } cases[] = {
      {1, entry(1, 73000.5, ""), u"1 of 1 inspections in it are older copies of ones found elsewhere", 3},
      {2, entry(1, 45000.6, "") + entry(2, 45000.7, R"(, "crc": "bad")") + entry(3, 45000.8, ""),
       u"1 of 1 files in it cannot be read", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.uid);
    fs::remove_all(Exports());
    const std::string right = c.sentEntries == 3
                                  ? entry(1, 45000.6, "") + entry(2, 45000.7, "") + entry(3, 45000.8, "")
                                  : entry(1, 45000.6, "");
    Zip(Exports() / "wrong.zip", {rid(FWork / "wrong" / "x.rid", c.uid, c.wrong)});
    Zip(Exports() / "right.zip", {rid(FWork / "right" / "x.rid", c.uid, right)});
    const String note = u"Left on the memory stick: QELT_sync/export/wrong.zip (" + c.why + u").";
    for (int round = 1; round <= 2; ++round) {
      TInspectionV3ImportManager m(FKey);
      m.Populate();
      WaitFor(m, imsDonePopulating);
      EXPECT_EQ(m.InspectionCount(), round == 1 ? 1 : 0);
      if (round == 1) {
        m.ImportInspections();
        WaitFor(m, imsDoneImporting);
      }
      EXPECT_EQ(m.ImportNote(), note);
    }
    EXPECT_EQ(UploadsOf(Uid(c.uid)), 1);
    const std::string sent = Upload(UploadCount() - 1);
    EXPECT_NE(sent.find("W" + std::to_string(c.sentEntries)), std::string::npos);
    EXPECT_EQ(sent.find("W" + std::to_string(c.sentEntries + 1)), std::string::npos);
    EXPECT_TRUE(fs::exists(Exports() / "wrong.zip"));
    EXPECT_FALSE(fs::exists(Exports() / "right.zip"));
  }
  // A copy that cannot be read is not recorded as an older one.
  EXPECT_EQ(RecordLines(FTree.Root() / "app" / "confirmed-archives.txt").find(Uid(2) + " older"), std::string::npos);
}

// The import of a program that is killed while its upload is on its way:
// run by KilledImport.ImportIsSaidToBeMaybeOnTheServer in a process of its
// own, on the stick, data folder and server that the environment names.
TEST(KilledImport, DISABLED_ImportsUntilKilled) {
  const char* server = std::getenv("VELMORA_KILLED_SERVER");
  if (!server) GTEST_SKIP() << "runs only in the process that ImportIsSaidToBeMaybeOnTheServer starts";
  platform::win::Headless();
  platform::sys::SetStorageRoot(Utf8ToString(std::getenv("VELMORA_KILLED_STORAGE")));
  typs::UserAppFolder = Utf8ToString(std::getenv("VELMORA_KILLED_APP"));
  TWSInstance client(Utf8ToString(server), true, 0);
  SetWebService(&client);
  ASSERT_TRUE(client.LoginToWebService(u"admin", u"admin"));
  const TDriveLetter key = platform::sys::MakeDriveKey(8, 17);
  TStorageEntry entry;
  entry.DriveLetter = key;
  std::unique_ptr<TInspectionImportManager> m;
  if (std::string(std::getenv("VELMORA_KILLED_KIND")) == "older")
    m = std::make_unique<TInspectionV3ImportManager>(key);
  else
    m = std::make_unique<TStorageInspectionImportManager>(entry);
  m->Populate();
  ASSERT_TRUE(PumpUntil([&] { return m->Status() != imsPopulating; }, 60));
  m->ImportInspections();
  PumpUntil([&] { return false; }, 60);  // killed meanwhile
  SetWebService(nullptr);
}

// A program killed while it sends an inspection: the next import cannot
// know whether the server took it (the server cannot tell either), so it
// says so before sending it again, for a newer unit's file and for an older
// unit's archive alike.
TEST_F(ImportV3Test, AnUploadCutShortIsSaidToBeMaybeOnTheServer) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  for (const std::string kind : {"newer", "older"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(FStick / "korvanthe-sync");
    fs::remove_all(Exports());
    Control("/_control/inspections?clear=1");
    const int uid = kind == "newer" ? 1 : 2;
    if (kind == "newer")
      AddStickFile(kDeviceA, "202305", Uid(uid), StickDocument(Uid(uid), "one"));
    else
      Zip(Exports() / "a.zip", {Rid(FWork / "a" / "two.rid", Uid(uid), "two")});
    Rule("path=/inspections/import&hold=" + kind);
    ClearLog();
    const std::string storage = StringToUtf8(platform::sys::StorageRoot());
    const std::string app = StringToUtf8(typs::UserAppFolder);
    // Everything the child needs is made before the fork: it only execs.
    std::vector<std::string> env{"VELMORA_KILLED_SERVER=" + FServer->Base(), "VELMORA_KILLED_STORAGE=" + storage,
                                 "VELMORA_KILLED_APP=" + app, "VELMORA_KILLED_KIND=" + kind};
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* args[] = {self, "--gtest_also_run_disabled_tests",
                          "--gtest_filter=KilledImport.DISABLED_ImportsUntilKilled", nullptr};
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execve(self, const_cast<char**>(args), envp.data());
      ::_exit(127);
    }
    ::close(null);
    ASSERT_GT(child, 0);
    // Killed once its upload has reached the server, before any answer.
    bool arrived = false;
    for (int i = 0; i < 6000 && !arrived; ++i) {
      for (const auto& r : Requests()) arrived |= r.method == "POST" && r.path == "/inspections/import";
      if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(arrived);
    // The server takes it after all.
    Control("/_control/release?name=" + kind);
    const String said = Format(u"Inspection %s may already be on the server.", {Utf8ToString(Uid(uid))});
    const auto told = [&] {
      int lines = 0;
      for (const StringView source : {StringView(u"INSPECTION"), StringView(u"INSPECTION-V3")})
        for (const auto& e : Log(source)) lines += e.Message == said;
      return lines;
    };
    const auto populate = [&](TInspectionImportManager& m) {
      m.Populate();
      WaitFor(m, imsDonePopulating);
      return m.InspectionCount();
    };
    std::unique_ptr<TInspectionImportManager> m, after;
    if (kind == "older") {
      m = std::make_unique<TInspectionV3ImportManager>(FKey);
      after = std::make_unique<TInspectionV3ImportManager>(FKey);
    } else {
      m = std::make_unique<TStorageInspectionImportManager>(FEntry);
      after = std::make_unique<TStorageInspectionImportManager>(FEntry);
    }
    EXPECT_EQ(populate(*m), 1);
    EXPECT_EQ(m->MayBeOnServerCount(), 1);
    EXPECT_EQ(told(), 1);
    m->ImportInspections();
    WaitFor(*m, imsDoneImporting);
    m.reset();
    EXPECT_EQ(populate(*after), 0);
    EXPECT_EQ(after->MayBeOnServerCount(), 0);
  }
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
