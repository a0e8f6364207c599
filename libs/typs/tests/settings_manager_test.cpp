#include "libs/typs/settings_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/typs/file_trouble.h"
#include "libs/typs/settings_writer.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_inifiles.h"

using namespace platform::rtl;
using namespace typs;

namespace {

// A user file and a machine-wide fallback file in a fresh folder.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = std::filesystem::temp_directory_path() / ("typs-settings-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir / "user");
    std::filesystem::create_directories(FDir / "system");
    FUser = Utf8ToString((FDir / "user" / "webservice.ini").string());
    FSystem = Utf8ToString((FDir / "system" / "webservice.ini").string());
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }

  std::unique_ptr<TSettingsManager> Open(bool saveOnModify = true, bool saveOnDestroy = false) const {
    return std::make_unique<TSettingsManager>(FUser, saveOnModify, saveOnDestroy, FSystem);
  }

  std::filesystem::path FDir;
  String FUser;
  String FSystem;
};

// The file once the writes behind the window thread have reached it.
std::string Written(const String& file) {
  TSettingsWriter::Instance().Flush(file);
  return ReadAllBytes(file);
}

}  // namespace

TEST_F(Settings, WithoutFilesDefaultsThenTheUserFile) {
  auto settings = Open();
  EXPECT_EQ(settings->FileName(), FUser);
  EXPECT_EQ(settings->GetSetting(u"connection", u"URL", u"http://default"), u"http://default");
  EXPECT_EQ(settings->GetSetting(u"connection", u"Port", 80), 80);
  EXPECT_TRUE(settings->GetSetting(u"connection", u"Proxy", true));
  String value = u"unchanged";
  EXPECT_FALSE(settings->TryGetSetting(u"connection", u"URL", value));
  EXPECT_EQ(value, u"unchanged");
  EXPECT_FALSE(FileExists(FUser));

  settings->SetSetting(u"connection", u"URL", u"https://qov.example:8443/api");
  EXPECT_EQ(Written(FUser), "[connection]\nURL=https://qov.example:8443/api\n");
  EXPECT_FALSE(FileExists(FSystem));
}

TEST_F(Settings, RoundTripThroughTheFile) {
  {
    auto settings = Open();
    settings->SetSetting(u"MainForm", u"Placement", u"Left, Top, 800, 600");
    settings->SetSetting(u"MainForm", u"Title", u"Prüfstand ✓");
    settings->SetSetting(u"MainForm", u"Width", -1234);
    settings->SetSetting(u"MainForm", u"Maximized", true);
    settings->SetSetting(u"Pages", u"Split", false);
    settings->SetSetting(u"MainForm", u"width", 640);  // names ignore letter case
  }
  EXPECT_EQ(Written(FUser),
            "[MainForm]\nPlacement=Left, Top, 800, 600\nTitle=Pr\xC3\xBC"
            "fstand \xE2\x9C\x93\nWidth=640\n"
            "Maximized=-1\n[Pages]\nSplit=0\n");
  auto settings = Open();
  EXPECT_EQ(settings->GetSetting(u"MainForm", u"Placement", u""), u"Left, Top, 800, 600");
  EXPECT_EQ(settings->GetSetting(u"MainForm", u"Title", u""), u"Prüfstand ✓");
  EXPECT_EQ(settings->GetSetting(u"MainForm", u"WIDTH", 0), 640);
  EXPECT_TRUE(settings->GetSetting(u"MainForm", u"Maximized", false));
  EXPECT_FALSE(settings->GetSetting(u"Pages", u"Split", true));
}

TEST_F(Settings, NamesAndTypedValues) {
  WriteAllBytesAtomic(FUser,
                      "; written by hand\n[connection]\nurl=http://a\nURL=http://second\nempty=\n"
                      "[values]\nminus=-1\none=1\nword=TRUE\nno=false\nzero=0\nabc=abc\nhex=$1F\nchex=0x10\n"
                      "neg=-7\n");
  auto settings = Open();
  EXPECT_EQ(settings->GetSetting(u"connection", u"URL", u""), u"http://a");  // the first of the name
  EXPECT_EQ(settings->GetSetting(u"Connection", u"URL", u"none"), u"http://a");  // as the file's sections do
  EXPECT_EQ(settings->GetSetting(u"connection", u"empty", u"def"), u"");
  const struct {
    const char16_t* key;
    bool expected;
  } bools[] = {{u"minus", true}, {u"one", true}, {u"word", true}, {u"no", false}, {u"zero", false}};
  for (const auto& c : bools) {
    EXPECT_EQ(settings->GetSetting(u"values", c.key, !c.expected), c.expected) << StringToUtf8(c.key);
  }
  EXPECT_TRUE(settings->GetSetting(u"values", u"abc", true));
  EXPECT_FALSE(settings->GetSetting(u"values", u"abc", false));
  const struct {
    const char16_t* key;
    int32_t expected;
  } ints[] = {{u"abc", 5}, {u"hex", 31}, {u"chex", 16}, {u"neg", -7}, {u"minus", -1}, {u"missing", 5}};
  for (const auto& c : ints) EXPECT_EQ(settings->GetSetting(u"values", c.key, 5), c.expected) << StringToUtf8(c.key);
}

TEST_F(Settings, AValueSetInASectionWrittenInAnotherLetterCaseReadsBack) {
  WriteAllBytesAtomic(FUser, "[applIcation]\nwindow-top=220\n");
  Open()->SetSetting(u"application", u"window-top", -20);
  EXPECT_EQ(Written(FUser), "[applIcation]\nwindow-top=-20\n");
  EXPECT_EQ(Open()->GetSetting(u"application", u"window-top", 0), -20);
}

// A hand-written file that names a section twice: the store reads both as
// one, and what it writes leaves no second copy with conflicting values.
TEST_F(Settings, ASectionNamedTwiceIsReadAndWrittenAsOne) {
  WriteAllBytesAtomic(FUser, "[Application]\nwindow-left=10\n[other]\nx=1\n[Application]\nwindow-left=99\nwindow-top=7\n");
  auto settings = Open();
  EXPECT_EQ(settings->GetSetting(u"application", u"window-left", 0), 10);
  EXPECT_EQ(settings->GetSetting(u"application", u"window-top", 0), 7);
  settings->SetSetting(u"application", u"window-top", 8);
  EXPECT_EQ(Written(FUser), "[Application]\nwindow-left=10\nwindow-top=8\n[other]\nx=1\n");
  EXPECT_EQ(Open()->GetSetting(u"application", u"window-left", 0), 10);
}

TEST_F(Settings, SavingKeepsWhatTheStoreDoesNotHold) {
  WriteAllBytesAtomic(FUser, "; keep me\n[a]\nx=1\n\n[b]\ny=2\n");
  auto settings = Open();
  // Meanwhile another program adds a key and a section.
  TIniFile(FUser).WriteString(u"c", u"other", u"theirs");
  settings->SetSetting(u"a", u"z", u"3");
  EXPECT_EQ(Written(FUser), "; keep me\n[a]\nx=1\nz=3\n\n[b]\ny=2\n[c]\nother=theirs\n");
}

TEST_F(Settings, AnEmptyValueRemovesTheKeyForGood) {
  WriteAllBytesAtomic(FUser, "[connection]\nURL=http://old\nProxy=1\n");
  {
    auto settings = Open();
    settings->SetSetting(u"connection", u"url", u"");
    EXPECT_EQ(settings->GetSetting(u"connection", u"URL", u"none"), u"none");
    EXPECT_EQ(Written(FUser), "[connection]\nProxy=1\n");
  }
  EXPECT_EQ(Open()->GetSetting(u"connection", u"URL", u"none"), u"none");  // not back after a restart

  // Removed and set again before a save: the new value stays.
  {
    auto settings = Open(false, true);
    settings->SetSetting(u"connection", u"Proxy", u"");
    settings->SetSetting(u"connection", u"PROXY", u"0");
  }
  EXPECT_EQ(Written(FUser), "[connection]\nProxy=0\n");
}

TEST_F(Settings, MachineWideFallbackIsReadNeverWritten) {
  const std::string machine = "[connection]\nURL=http://site-server\nProxy=0\n";
  WriteAllBytesAtomic(FSystem, machine);
  {
    auto settings = Open();
    EXPECT_EQ(settings->FileName(), FSystem);
    EXPECT_EQ(settings->GetSetting(u"connection", u"URL", u""), u"http://site-server");
    settings->SetSetting(u"connection", u"Proxy", true);
    EXPECT_EQ(settings->FileName(), FUser);
    EXPECT_EQ(settings->GetSetting(u"connection", u"URL", u""), u"http://site-server");
  }
  EXPECT_EQ(ReadAllBytes(FSystem), machine);
  EXPECT_EQ(Written(FUser), "[connection]\nURL=http://site-server\nProxy=-1\n");

  // From now on the user's own file is read.
  TIniFile(FSystem).WriteString(u"connection", u"URL", u"http://moved");
  EXPECT_EQ(Open()->GetSetting(u"connection", u"URL", u""), u"http://site-server");
}

TEST_F(Settings, SaveOnDestroyOnlyWithoutSaveOnModify) {
  {
    auto settings = Open(false, true);
    settings->SetSetting(u"s", u"k", u"v");
    EXPECT_FALSE(FileExists(FUser));
  }
  EXPECT_EQ(Written(FUser), "[s]\nk=v\n");

  {
    auto settings = Open(false, false);
    settings->SetSetting(u"s", u"k", u"changed");
  }
  EXPECT_EQ(Written(FUser), "[s]\nk=v\n");  // never saved

  {
    auto settings = Open(true, true);  // saves on every change instead
    settings->SetSetting(u"s", u"k", u"w");
    EXPECT_EQ(Written(FUser), "[s]\nk=w\n");
    WriteAllBytesAtomic(FUser, "[s]\nk=edited\n");
  }
  EXPECT_EQ(Written(FUser), "[s]\nk=edited\n");  // not written again on destroy

  auto settings = Open(false, false);
  settings->SetSetting(u"s", u"k", u"explicit");
  settings->SaveToDisk();
  WriteAllBytesAtomic(FUser, "[s]\nk=reloaded\n");
  settings->LoadFromDisk();
  EXPECT_EQ(settings->GetSetting(u"s", u"k", u""), u"reloaded");
}

// A change is written behind the window thread, where a refusal is said
// (see AFailedSaveBehindIsSaidOnce); a save asked for directly raises.
TEST_F(Settings, RefusedWriteRaisesAndTheStoreKeepsTheValue) {
  WriteAllBytesAtomic(Utf8ToString((FDir / "plain").string()), "a file, not a folder");
  TSettingsManager settings(Utf8ToString((FDir / "plain" / "ui-settings.ini").string()), true, false, u"");
  EXPECT_NO_THROW(settings.SetSetting(u"s", u"k", u"v"));
  EXPECT_EQ(settings.GetSetting(u"s", u"k", u""), u"v");
  EXPECT_THROW(settings.SaveToDisk(), EIniFileException);
  settings.SetSetting(u"s", u"k", u"two\nlines");
  EXPECT_THROW(settings.SaveToDisk(), EIniFileException);
}

// On a slow disk a write of the settings file takes seconds (its flush);
// a change, deliberate or recorded, never waits for one on the window
// thread, and lands after it.
TEST_F(Settings, AChangeNeverWaitsForTheDisk) {
  auto settings = Open();
  settings->SetSetting(u"connection", u"url", u"http://first");
  // The disk holds a write of the file until the test lets it go.
  std::mutex lock;
  std::condition_variable changed;
  bool writing = false, release = false;
  TSettingsWriter::Instance().WriteBehind(FUser, [&] {
    std::unique_lock l(lock);
    writing = true;
    changed.notify_all();
    changed.wait(l, [&] { return release; });
  });
  {
    std::unique_lock l(lock);
    changed.wait(l, [&] { return writing; });
  }
  std::promise<void> set;
  std::thread window([&] {
    settings->SetSetting(u"connection", u"url", u"http://chosen");
    {
      TSettingsBatch batch(settings.get());
      settings->SetSetting(u"TViewMain", u"sidebar-width", 240);
    }
    set.set_value();
  });
  const bool returned = set.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  {
    std::lock_guard l(lock);
    release = true;
  }
  changed.notify_all();
  window.join();
  EXPECT_TRUE(returned) << "the changes waited for the disk";
  EXPECT_EQ(Written(FUser), "[connection]\nurl=http://chosen\n[TViewMain]\nsidebar-width=240\n");
}

// Widths and placements recorded as windows close are written once, when
// their batch ends; a change outside a batch is written behind at once.
TEST_F(Settings, ABatchIsWrittenBehindOnceAndFlushedBeforeReads) {
  auto settings = Open();
  settings->SetSetting(u"connection", u"url", u"http://chosen");
  {
    TSettingsBatch batch(settings.get());
    settings->SetSetting(u"TViewMain", u"sidebar-width", 240);
    {
      TSettingsBatch inner(settings.get());
      settings->SetSetting(u"TViewMain", u"searchbar-width", 300);
    }
    settings->SetSetting(u"connection", u"ignore", u"");  // removes nothing yet
    EXPECT_EQ(Written(FUser), "[connection]\nurl=http://chosen\n");  // nothing written inside
    EXPECT_EQ(settings->GetSetting(u"TViewMain", u"searchbar-width", 0), 300);
  }
  // A second store of the file (and a reload) waits for the write behind.
  EXPECT_EQ(Open()->GetSetting(u"TViewMain", u"sidebar-width", 0), 240);
  EXPECT_EQ(Written(FUser), "[connection]\nurl=http://chosen\n[TViewMain]\nsidebar-width=240\nsearchbar-width=300\n");

  // A deliberate change right after a batch lands after it, never under it.
  {
    TSettingsBatch batch(settings.get());
    settings->SetSetting(u"TViewMain", u"sidebar-width", 250);
    settings->SetSetting(u"connection", u"url", u"");
  }
  settings->SetSetting(u"TViewMain", u"sidebar-width", 260);
  EXPECT_EQ(Written(FUser), "[connection]\n[TViewMain]\nsidebar-width=260\nsearchbar-width=300\n");
}

TEST_F(Settings, DestroyingTheStoreFlushesItsWritesBehind) {
  for (int i = 0; i < 20; ++i) {
    auto settings = Open();
    for (int j = 0; j <= i; ++j) {
      TSettingsBatch batch(settings.get());
      settings->SetSetting(u"TBaseDlg", u"width", j);
      if (j == 0) settings->SetSetting(u"TBaseDlg", u"height", u"");  // replaced writes remove it too
    }
    settings.reset();  // as at exit
    EXPECT_EQ(Written(FUser), "[TBaseDlg]\nwidth=" + std::to_string(i) + "\n");
    WriteAllBytesAtomic(FUser, "[TBaseDlg]\nheight=7\n");
  }
}

TEST_F(Settings, ACrashLosesOnlyWritesNotYetMade) {
  auto settings = Open();
  settings->SetSetting(u"connection", u"url", u"http://deliberate");
  settings->SetSetting(u"TBaseDlg", u"width", 100);
  TSettingsWriter::Instance().Flush();  // the writer is idle when the child is made
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The child has no writer thread: its writes behind never happen, as
    // when the program dies right after queuing them.
    {
      TSettingsBatch batch(settings.get());
      settings->SetSetting(u"TBaseDlg", u"width", 640);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  auto reopened = Open();
  EXPECT_EQ(reopened->GetSetting(u"connection", u"url", u""), u"http://deliberate");
  EXPECT_EQ(reopened->GetSetting(u"TBaseDlg", u"width", 0), 100);
}

// A store that a static destructor ends after the writer's own end (as the
// program's globals are when Qt ends the process from inside its event loop
// on losing the display) still writes its last changes, and the process
// ends. Run in a fresh process, so that the store is made before the writer.
TEST(SettingsAtExit, AStoreEndedAfterTheWriterStillWritesAndTheProgramEnds) {
  // The fresh process runs this body again: it takes the parent's folder.
  if (!std::getenv("TYPS_SETTINGS_AT_EXIT_DIR"))
    ::setenv("TYPS_SETTINGS_AT_EXIT_DIR",
             (std::filesystem::temp_directory_path() / ("typs-settings-at-exit-" + std::to_string(::getpid())))
                 .c_str(),
             1);
  const std::filesystem::path dir = std::getenv("TYPS_SETTINGS_AT_EXIT_DIR");
  std::filesystem::create_directories(dir);
  const String file = Utf8ToString((dir / "ui-settings.ini").string());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Made before the writer, so ended after it.
        static struct TLateStore {
          std::unique_ptr<TSettingsManager> Store;
          ~TLateStore() { Store.reset(); }
        } late;
        late.Store = std::make_unique<TSettingsManager>(file, true, false, String());
        {
          TSettingsBatch batch(late.Store.get());
          late.Store->SetSetting(u"TBaseDlg", u"width", 640);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadAllBytes(file), "[TBaseDlg]\nwidth=640\n");
  std::filesystem::remove_all(dir);
  ::unsetenv("TYPS_SETTINGS_AT_EXIT_DIR");
}

TEST_F(Settings, TheWriterReplacesAQueuedWriteOfTheSameFile) {
  TSettingsWriter& writer = TSettingsWriter::Instance();
  std::mutex lock;
  std::condition_variable changed;
  bool started = false, release = false;
  std::vector<std::string> ran;
  writer.WriteBehind(u"a", [&] {
    std::unique_lock l(lock);
    started = true;
    changed.notify_all();
    changed.wait(l, [&] { return release; });
    ran.push_back("a1");
  });
  {
    std::unique_lock l(lock);
    changed.wait(l, [&] { return started; });
  }
  writer.WriteBehind(u"a", [&] { ran.push_back("a2"); });
  writer.WriteBehind(u"b", [&] { ran.push_back("b"); });
  writer.WriteBehind(u"a", [&] { ran.push_back("a3"); });  // replaces a2, keeps its place
  {
    std::lock_guard l(lock);
    release = true;
  }
  changed.notify_all();
  writer.Flush(u"a");
  writer.Flush();
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "a3", "b"}));
}

// A child made by fork() has no writer thread: it writes what it queued
// itself and ends normally, also with a thread of its own still running
// where the parent's writer thread was (ending used to wait for that
// thread for ever).
TEST_F(Settings, AForkedChildWritesItselfAndEnds) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer ends a child that starts a thread after the fork of a threaded process";
#endif
  auto settings = Open();
  settings->SetSetting(u"TBaseDlg", u"width", 100);
  TSettingsWriter::Instance().Flush();
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::alarm(20);  // a hang ends the child by a signal
    std::thread([] { ::pause(); }).detach();
    {
      TSettingsBatch batch(settings.get());
      settings->SetSetting(u"TBaseDlg", u"width", 640);
    }
    TSettingsWriter::Instance().WriteBehind(u"marker", [] {});
    std::exit(0);  // static destructors run
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Open()->GetSetting(u"TBaseDlg", u"width", 0), 640);
}

namespace {

// The trouble the stores say, one text per report, from any thread.
class TSaid {
 public:
  TSaid() {
    SetFileTroubleNotice([this](const String& Text) {
      std::lock_guard<std::mutex> lock(FLock);
      FTexts.push_back(Text);
    });
  }
  ~TSaid() { SetFileTroubleNotice(nullptr); }
  std::vector<String> Take() {
    std::lock_guard<std::mutex> lock(FLock);
    return std::exchange(FTexts, {});
  }

 private:
  std::mutex FLock;
  std::vector<String> FTexts;
};

bool Contains(const String& Text, const String& Part) { return Text.find(Part) != String::npos; }

}  // namespace

// A settings file that is no regular file, or larger than 4 MiB, is set
// aside unread and kept for the person as it was: the store starts with the
// defaults, says so once, and its first save makes a new file in its place.
TEST_F(Settings, AnUnusableFileIsSetAsideAndSaidOnce) {
  using std::filesystem::path;
  const struct {
    const char* what;
    std::function<void(const path&)> make;
    std::filesystem::file_type type;
  } cases[] = {
      {"too large",
       [](const path& p) {
         WriteAllBytesAtomic(Utf8ToString(p.string()),
                             "[connection]\nurl=http://big\n" + std::string(TMemIniFile::MaxFileBytes, ';'));
       },
       std::filesystem::file_type::regular},
      {"a device", [](const path& p) { std::filesystem::create_symlink("/dev/null", p); },
       std::filesystem::file_type::symlink},
      {"endless", [](const path& p) { std::filesystem::create_symlink("/dev/zero", p); },
       std::filesystem::file_type::symlink},
      {"a pipe", [](const path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::filesystem::file_type::fifo},
  };
  const path user = FDir / "user";
  for (const auto& c : cases) {
    std::filesystem::remove_all(user);
    std::filesystem::create_directories(user);
    c.make(user / "webservice.ini");
    TSaid said;
    auto settings = Open();
    EXPECT_EQ(settings->GetSetting(u"connection", u"url", u"http://default"), u"http://default") << c.what;
    const std::vector<String> texts = said.Take();
    ASSERT_EQ(texts.size(), 1u) << c.what;
    EXPECT_TRUE(Contains(texts[0], u"The settings file “" + FUser + u"” could not be read: ")) << StringToUtf8(texts[0]);
    EXPECT_TRUE(Contains(texts[0], u". It was kept, renamed “webservice.ini.unusable-")) << StringToUtf8(texts[0]);
    EXPECT_FALSE(Contains(texts[0], u"\"")) << "one kind of quotes: " << StringToUtf8(texts[0]);
    std::vector<path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(user)) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u) << c.what;
    EXPECT_EQ(std::filesystem::symlink_status(aside[0]).type(), c.type) << c.what;

    settings->SetSetting(u"connection", u"url", u"http://chosen");
    EXPECT_EQ(Written(FUser), "[connection]\nurl=http://chosen\n") << c.what;
    EXPECT_TRUE(said.Take().empty()) << c.what;
  }
}

// With a folder in the file's place nothing can be saved: that is said once,
// at once, not again when the changes recorded behind the window thread
// fail, nor by another store of the file (a page opens one at each visit);
// a save asked for directly raises for its caller to say. The folder is the
// person's and stays.
TEST_F(Settings, AFolderInTheFilesPlaceIsSaidOnce) {
  std::filesystem::create_directory(FDir / "user" / "webservice.ini");
  TSaid said;
  auto settings = Open();
  std::vector<String> texts = said.Take();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], u"The settings file “" + FUser + u"” cannot be saved: a folder stands in its place.");
  {
    TSettingsBatch batch(settings.get());
    settings->SetSetting(u"TViewMain", u"sidebar-width", 240);
  }
  TSettingsWriter::Instance().Flush();
  EXPECT_TRUE(said.Take().empty());
  settings->SetSetting(u"connection", u"url", u"http://x");
  TSettingsWriter::Instance().Flush();
  EXPECT_TRUE(said.Take().empty());
  EXPECT_THROW(settings->SaveToDisk(), EIniFileException);
  EXPECT_TRUE(said.Take().empty());
  for (int visit = 0; visit < 2; ++visit) {
    TSettingsManager again(FUser, false, true);
    again.SetSetting(u"TBaseDlg", u"width", visit);
  }
  EXPECT_TRUE(said.Take().empty());
  EXPECT_TRUE(std::filesystem::is_directory(FDir / "user" / "webservice.ini"));
}

// A save behind the window thread that fails (a full disk, a folder made in
// the file's place since it was read) is said once, with where and why,
// whatever the saves after it.
TEST_F(Settings, AFailedSaveBehindIsSaidOnce) {
  TSaid said;
  auto settings = Open();
  std::filesystem::create_directory(FDir / "user" / "webservice.ini");
  for (int i = 0; i < 3; ++i) {
    {
      TSettingsBatch batch(settings.get());
      settings->SetSetting(u"TBaseDlg", u"width", i);
    }
    TSettingsWriter::Instance().Flush();
  }
  const std::vector<String> texts = said.Take();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], u"The settings file “" + FUser + u"” cannot be saved: a folder stands in its place.");
}

// Settings that cannot be saved when nobody can show it any more (at the
// end of the program, with a data folder that became unusable) are said on
// the standard error, not dropped without a word.
TEST_F(Settings, AFailedSaveWithNobodyToTellIsSaidOnTheTerminal) {
  SetFileTroubleNotice(nullptr);
  ::testing::internal::CaptureStderr();
  {
    auto settings = Open();
    std::filesystem::create_directory(FDir / "user" / "webservice.ini");
    TSettingsBatch batch(settings.get());
    settings->SetSetting(u"TBaseDlg", u"width", 640);
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("The settings file \xE2\x80\x9C" + StringToUtf8(FUser) +
                     "\xE2\x80\x9D cannot be saved: a folder stands in its place.\n"),
            std::string::npos)
      << err;
}
