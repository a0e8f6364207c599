// Imports against the test data server: a fake stick with stick documents,
// the event log, the program's own data folder kept apart for each test (the
// imports keep their records there), and a message pump that waits for a
// manager's steps.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "libs/typs/environment.h"
#include "platform/rtl/rtl_zip.h"
#include "platform/win/win_headless.h"
#include "platform/win/win_user.h"
#include "velmora/devices/import_manager.h"
#include "velmora/devices/tests/devices_test_support.h"
#include "velmora/services/tests/ws_test_support.h"

namespace velmora::testing {

inline const std::string kDeviceA = "{AAAAAAAA-0000-0000-0000-000000000001}";
inline const std::string kDeviceB = "{BBBBBBBB-0000-0000-0000-000000000002}";

// The n-th inspection uid, "{00000000-0000-0000-0000-00000000000n}".
inline std::string Uid(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-0000-0000-0000-%012X}", 0x1000 + n, n);
  return buf;
}

// A document as the units leave it on a stick.
inline std::string StickDocument(const std::string& uid, const std::string& caption, int spots = 1,
                                 const std::string& created = "2023-05-15 01:02:03") {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Inspection>\n\t<uid>" + uid.substr(1, 36) +
                    "</uid>\n\t<caption>" + caption + "</caption>\n\t<notes></notes>\n\t<created_time>" + created +
                    "</created_time>\n\t<modified_time>2023-05-16 08:00:00</modified_time>\n"
                    "\t<modified_count>2</modified_count>\n\t<SpotList>\n";
  for (int s = 0; s < spots; ++s)
    doc += "\t\t<Spot><caption>S" + std::to_string(s + 1) + "</caption><decision>1</decision></Spot>\n";
  return doc + "\t</SpotList>\n</Inspection>\n";
}

// Dispatches the thread's messages until `done` holds, at most `seconds`;
// answers it.
inline bool PumpUntil(const std::function<bool()>& done, double seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done() && std::chrono::steady_clock::now() < end) {
    platform::win::MSG msg;
    while (platform::win::PeekMessageW(&msg, nullptr, 0, 0, platform::win::PM_REMOVE))
      platform::win::DispatchMessageW(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

class ImportTest : public velmora::test::ServiceTest {
 protected:
  void SetUp() override {
    platform::win::Headless();
    ServiceTest::SetUp();
    FTree.Add(FakeStorageTree::Stick("sdb", 16, "STICK"));
    FStick = FTree.MountPoint("sdb", "sdb1");
    typs::OpenEventLog((FTree.Root() / "log.db3").string());
    FSavedAppFolder = typs::UserAppFolder;
    typs::UserAppFolder = platform::rtl::Utf8ToString((FTree.Root() / "app").string() + "/");
    Control("/_control/inspections?clear=1");
    FEntry.DriveLetter = FKey;
    FEntry.DrivePath = platform::rtl::Utf8ToString(FStick.string() + "/");
  }
  void TearDown() override {
    typs::UserAppFolder = FSavedAppFolder;
    typs::CloseEventLog();
    ServiceTest::TearDown();
  }

  fs::path AddStickFile(const std::string& device, const std::string& month, const std::string& uid,
                        const std::string& text) {
    const fs::path p = FStick / "korvanthe-sync/inspections" / device / month / (uid + ".xml");
    WriteText(p, text);
    return p;
  }
  fs::path DeviceFolder(const std::string& device) { return FStick / "korvanthe-sync/inspections" / device; }

  // Dispatches the manager's messages until its status is `until` (or an
  // error state), at most `seconds`: until the message that ends the step
  // is dispatched, or, when the step had ended already, briefly for it.
  void WaitFor(TInspectionImportManager& m, TImportManagerStatus until, double seconds = 30) {
    const bool ended = m.Status() == until;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(ended ? 0.1 : seconds);
    bool posted = false;
    auto done = m.OnDonePopulating, imported = m.OnDoneImporting, error = m.OnError;
    m.OnDonePopulating = [&](TInspectionImportManager* s) {
      posted = true;
      if (done) done(s);
    };
    m.OnDoneImporting = [&](TInspectionImportManager* s) {
      posted = true;
      if (imported) imported(s);
    };
    m.OnError = [&](TInspectionImportManager* s) {
      posted = true;
      if (error) error(s);
    };
    while (!posted && std::chrono::steady_clock::now() < end) {
      platform::win::MSG msg;
      while (platform::win::PeekMessageW(&msg, nullptr, 0, 0, platform::win::PM_REMOVE))
        platform::win::DispatchMessageW(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    m.OnDonePopulating = done, m.OnDoneImporting = imported, m.OnError = error;
    EXPECT_EQ(m.Status(), until) << platform::rtl::StringToUtf8(m.StatusMessage());
  }

  // Finds `found` inspections and imports them; a fatal failure when the
  // count differs, before anything is imported.
  void FindAndImport(TInspectionImportManager& m, int32_t found) {
    m.Populate();
    WaitFor(m, imsDonePopulating);
    ASSERT_EQ(m.InspectionCount(), found);
    m.ImportInspections();
    WaitFor(m, imsDoneImporting);
  }

  // A second stick "sdc1" (8:33) beside the first.
  struct TSecondStick {
    fs::path Root;
    TDriveLetter Key;
    TStorageEntry Entry;
  };
  TSecondStick AddSecondStick() {
    FTree.Add(FakeStorageTree::Stick("sdc", 32, "STICK2"));
    TSecondStick stick{FTree.MountPoint("sdc", "sdc1"), platform::sys::MakeDriveKey(8, 33), {}};
    stick.Entry.DriveLetter = stick.Key;
    stick.Entry.DrivePath = platform::rtl::Utf8ToString(stick.Root.string() + "/");
    return stick;
  }

  int UploadCount() {
    auto doc = common::TXmlReader::LoadXmlFromBuffer(platform::rtl::Utf8ToString(Control("/_control/inspections")));
    return platform::rtl::StrToInt(doc->GetRootNode()->GetAttribute(u"count"));
  }
  // How often the server took the inspection of `uid` (with braces).
  int UploadsOf(const std::string& uid) {
    auto doc = common::TXmlReader::LoadXmlFromBuffer(platform::rtl::Utf8ToString(Control("/_control/inspections")));
    int n = 0;
    for (const common::TXmlNode* u : doc->GetRootNode()->ChildNodes)
      n += u->GetAttribute(u"uid") == platform::rtl::Utf8ToString(uid.substr(1, 36));
    return n;
  }

  // The lines that count of a record of confirmed inspections, each ended
  // by a line break: a line "KEY gone" takes away those of KEY above it.
  static std::string RecordLines(const fs::path& record) {
    std::vector<std::string> lines;
    std::istringstream in(ReadText(record));
    for (std::string line; std::getline(in, line);) {
      const std::string key = line.substr(0, line.find(' ') + 1);
      if (line == key + "gone")
        std::erase_if(lines, [&](const std::string& l) { return l.rfind(key, 0) == 0; });
      else
        lines.push_back(line);
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

  // What the server received at the i-th upload.
  std::string Upload(int i) { return Control("/_control/inspections?index=" + std::to_string(i)); }

  typs::TLogEntries Log(StringView source) {
    typs::TLogEntries entries;
    typs::QueryLogEntries(100, typs::llDebug, source, 0, 0, entries);
    return entries;
  }

  const TDriveLetter FKey = platform::sys::MakeDriveKey(8, 17);
  FakeStorageTree FTree;
  fs::path FStick;
  TStorageEntry FEntry;
  String FSavedAppFolder;
};

// Imports of the older units' files: ".rid" files made by the Python writer
// beside the tests (one entry each, its decision text naming a reason of the
// test server), zipped as a unit exports them.
class ImportV3Test : public ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    FWork = FTree.Root() / "work";
    fs::create_directories(FWork);
  }

  // With `spots` entries "W1", "W2"... made a minute apart after `days`.
  fs::path Rid(const fs::path& out, const std::string& uid, const std::string& caption, double days = 45000.5,
               int spots = 1) {
    std::string json =
        R"([{"type": 241, "block": [[33, "guid", ")" + uid + R"("], [34, "int", 1], [36, "text", ")" + caption +
        R"("]]}, {"type": 17, "double": )" + std::to_string(days) + R"(}, {"type": 113})";
    for (int s = 1; s <= spots; ++s)
      json += R"(, {"type": 242, "block": [[48, "guid", "{AAAAAAAA-0000-0000-0000-000000000001}"], [49, "text", "W)" +
              std::to_string(s) + R"("]]}, {"type": 18, "double": )" + std::to_string(days + s / 1440.0) + R"(},
        {"type": 20, "block": [[84, "int", 0], [85, "text", "Surface contaminated"]]},
        {"type": 23, "block": [[50, "int", 1], [771, "single", 4.0]]},
        {"type": 24, "cscan": {"cols": 1, "rows": 1, "samples": [[1.0, 0.5]]}}, {"type": 114})";
    json += "]";
    return RidOf(out, json);
  }
  // A ".rid" file of records as make_rid.py describes them.
  fs::path RidOf(const fs::path& out, const std::string& json) {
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
      sources.push_back({platform::rtl::Utf8ToString(f.filename().string()), platform::rtl::Utf8ToString(f.string())});
    fs::create_directories(zip.parent_path());
    platform::rtl::CreateZip(platform::rtl::Utf8ToString(zip.string()), sources);
    return zip;
  }
  fs::path Unpacked() const { return fs::path(platform::rtl::StringToUtf8(typs::UserAppFolder)) / "unprocessed"; }
  fs::path Exports() const { return FStick / "QELT_sync" / "export"; }

  fs::path FWork;
};

}  // namespace velmora::testing
