// The crash report on the headless backend: exceptions from the message
// loop and from worker threads, the report's lines and trace, the crash
// log's names, and the actions.
#include "velmora/shell/korvanthe_exceptiondlg.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/rtl/rtl_exception.h"
#include "platform/sys/sys_trace.h"
#include "platform/sys/sys_version.h"
#include "platform/vcl/vcl_extctrls.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "velmora/shell/tests/idle_script.h"

using velmora::testing::RunScriptWhenIdle;
using velmora::testing::TIdleScript;

namespace velmora {
namespace {

using namespace vcltest;
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string U8(const String& s) { return platform::rtl::StringToUtf8(s); }

// Deliberately not inlined: its name must show in the trace.
[[gnu::noinline]] void ThrowConvertErrorFromDeepInside(const String& message) {
  throw platform::rtl::EConvertError(message);
}

class ExceptionDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    Folder = fs::temp_directory_path() / ("crashlogs_" + std::to_string(::getpid()));
    fs::remove_all(Folder);
    CloseCrashLog();
    SetCrashLogFolder(platform::rtl::Utf8ToString(Folder.string()));
    InstallExceptionDialog();
    RunScriptWhenIdle(Script);
    Application->OnShowException = [this](Exception& e) { Plain.push_back(U8(e.Message())); };
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    Application->OnShowException = nullptr;
    TExceptionDialog::ExitProcessHook = nullptr;
    UninstallExceptionDialog();
    fs::remove_all(Folder);
    Pump();
  }
  // Reports `message` as an exception of the message loop.
  void Report(const String& message) {
    try {
      ThrowConvertErrorFromDeepInside(message);
    } catch (...) {
      Application->HandleException(nullptr);
    }
  }
  // Waits (in the dialog's loop) until its details are complete.
  void ThenDetailsReady() {
    Script.push_back([this] {
      TExceptionDialog* d = TExceptionDialog::Current();
      if (!d || !d->OkBtn->Enabled()) {
        Script.push_front([this] { ThenDetailsReadyRetry(); });
        return;
      }
    });
  }
  void ThenDetailsReadyRetry() {
    TExceptionDialog* d = TExceptionDialog::Current();
    if (!d || !d->OkBtn->Enabled()) Script.push_front([this] { ThenDetailsReadyRetry(); });
  }
  // Closes the dialog with Enter once its OK button is enabled.
  void ThenClose() {
    ThenDetailsReady();
    Script.push_back([] { Key(VK_RETURN); });
  }
  std::vector<fs::path> Logs() {
    std::vector<fs::path> out;
    if (fs::exists(Folder))
      for (auto& e : fs::directory_iterator(Folder)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path Folder;
  TIdleScript Script;
  std::vector<std::string> Plain;
};

TEST_F(ExceptionDialogTest, ReportShowsMessageDetailsAndTraceAndGoesIntoTheCrashLog) {
  std::string text, details, clip;
  ThenDetailsReady();
  Script.push_back([&] {
    TExceptionDialog* d = TExceptionDialog::Current();
    text = U8(d->TextMemo->Text());
    details = U8(d->DetailsMemo->Text());
    EXPECT_TRUE(d->OkBtn->Focused());
    Press('C', ssCtrl);
    clip = U8(ClipboardText());
    Key(VK_RETURN);
  });
  Report(u"first line\nsecond line!");
  EXPECT_EQ(TExceptionDialog::Current(), nullptr);

  // LF-only breaks show as lines of their own.
  EXPECT_NE(text.find("close this application.\r\n\r\nfirst line\r\nsecond line!"), std::string::npos) << text;
  EXPECT_NE(details.find("Exception class: EConvertError"), std::string::npos);
  EXPECT_NE(details.find("Exception message: first line\r\nsecond line!."), std::string::npos) << details;
  EXPECT_NE(details.find(std::string(78, '-')), std::string::npos);
  // The trace was kept at the throw and resolved to functions and lines.
  EXPECT_NE(details.find("Stack list, generated"), std::string::npos);
  EXPECT_NE(details.find("ThrowConvertErrorFromDeepInside"), std::string::npos) << details;
  EXPECT_NE(details.find("exceptiondlg_test.cpp"), std::string::npos);
  EXPECT_NE(details.find("Processor: "), std::string::npos);
  EXPECT_NE(details.find("List of loaded modules:"), std::string::npos);
  // The program's own module names its version after its preferred base (or
  // blanks): binary version, " - ", version text.
  const std::string self = U8(platform::sys::GetModuleFileName());
  const size_t at = details.find("] " + self + "\r\n");
  ASSERT_NE(at, std::string::npos) << details;
  const size_t next = details.find("\r\n", at) + 2;
  const std::string versionLine = details.substr(next, details.find("\r\n", next) - next);
  EXPECT_TRUE(std::regex_match(versionLine, std::regex(R"((?: {11}|<[0-9a-f]{8}> )\d+\.\d+\.\d+\.\d+ - .+)"))) << versionLine;
  EXPECT_EQ(clip.rfind("Bug Report\r\n-----------------------\r\n", 0), 0u) << clip.substr(0, 60);
  EXPECT_NE(clip.find("ThrowConvertErrorFromDeepInside"), std::string::npos);

  auto logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  std::string name = logs[0].filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d velmora_shell_tests\.log)"))) << name;
  std::string log = ReadAll(logs[0]);
  EXPECT_NE(log.find("Exception class: EConvertError"), std::string::npos);
  EXPECT_NE(log.find("ThrowConvertErrorFromDeepInside"), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

TEST_F(ExceptionDialogTest, MessageGetsAFullStopOnlyWhenItHasNone) {
  struct Case {
    const char16_t* Message;
    const char* Line;
  } cases[] = {
      {u"Stop!", "Exception message: Stop!.\r\n"},
      {u"Done.", "Exception message: Done.\r\n"},
      {u"", "Exception message: .\r\n"},
  };
  for (const Case& c : cases) {
    std::string details;
    Script.push_back([&] { details = U8(TExceptionDialog::Current()->DetailsMemo->Text()); });
    ThenClose();
    Report(c.Message);
    EXPECT_NE(details.find(c.Line), std::string::npos) << details;
  }
  // All reports of the run land in one crash log.
  EXPECT_EQ(Logs().size(), 1u);
}

// The report (which reads every loaded module's file) is made once, before
// the dialog shows: made again once the dialog shows, it kept the window
// from being drawn for as long. What the details show is what the crash
// log holds.
TEST_F(ExceptionDialogTest, TheReportIsMadeOnceBeforeTheDialogShows) {
  const auto bytesRead = [] {
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);)
      if (line.rfind("rchar:", 0) == 0) return std::stoll(line.substr(6));
    return 0LL;
  };
  long long before = 0, reporting = 0, oneReport = 0;
  std::string details;
  ThenDetailsReady();
  Script.push_back([&] {
    TExceptionDialog* d = TExceptionDialog::Current();
    reporting = bytesRead() - before;
    details = U8(d->DetailsMemo->Text());
    const long long start = bytesRead();
    platform::vcl::TStrings again;
    d->CreateReport(again);
    oneReport = bytesRead() - start;
    Key(VK_RETURN);
  });
  before = bytesRead();
  Report(u"once");
  ASSERT_GT(oneReport, 0);
  EXPECT_LT(reporting, oneReport + oneReport / 2) << "the report was made more than once";
  const std::vector<fs::path> logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(ReadAll(logs.front()).find(details), std::string::npos) << "the details are the crash log's report";
}

TEST_F(ExceptionDialogTest, ASecondRunInTheSameSecondGetsANumberedName) {
  // The name carries the second of the first report; a pair of runs that
  // straddles a second boundary is tried again, so the numbering is always
  // what gets checked.
  String first, second;
  for (int attempt = 0; attempt < 5; ++attempt) {
    CloseCrashLog();
    fs::remove_all(Folder);
    AppendCrashLog(u"one");
    first = CrashLogPath();
    CloseCrashLog();
    AppendCrashLog(u"two");
    second = CrashLogPath();
    if (first.size() == second.size() - 2 && second.compare(0, first.size() - 4, first, 0, first.size() - 4) == 0)
      break;
  }
  const std::string a = U8(first), b = U8(second);
  ASSERT_GT(a.size(), 4u);
  EXPECT_EQ(b, a.substr(0, a.size() - 4) + " 2.log");
  CloseCrashLog();
  AppendCrashLog(u"");  // nothing for an empty text: no file either
  EXPECT_TRUE(CrashLogPath().empty());
  EXPECT_EQ(ReadAll(U8(first)), "one");
  EXPECT_EQ(ReadAll(U8(second)), "two");
}

TEST_F(ExceptionDialogTest, IgnoredClassesGetThePlainMessageBox) {
  platform::sys::AddIgnoredException(u"EConvertError");
  Report(u"ignored");
  platform::sys::RemoveIgnoredException(u"EConvertError");
  EXPECT_EQ(Plain, std::vector<std::string>{"ignored"});
  EXPECT_TRUE(Logs().empty());  // no report, so no crash log either
  // Off the list again: the report shows.
  bool shown = false;
  Script.push_back([&] { shown = TExceptionDialog::Current() != nullptr; });
  ThenClose();
  Report(u"reported");
  EXPECT_TRUE(shown);
  EXPECT_EQ(Plain.size(), 1u);
}

TEST_F(ExceptionDialogTest, SystemAndActiveControlsLines) {
  TForm form(nullptr);
  form.SetName(u"CrashForm");
  auto* panel = new TPanel(&form);
  panel->SetName(u"OuterPanel");
  panel->SetParent(&form);
  auto* edit = new TEdit(&form);
  edit->SetName(u"NameEdit");
  edit->SetParent(panel);
  form.Show();
  edit->SetFocus();
  Pump();
  std::string details;
  ThenDetailsReady();
  Script.push_back([&] {
    details = U8(TExceptionDialog::Current()->DetailsMemo->Text());
    Key(VK_RETURN);
  });
  Report(u"with focus");
  EXPECT_TRUE(std::regex_search(
      details, std::regex("\r\nSystem   : .+, Version: \\d+\\.\\d+, Build: [0-9a-f]+, \".*\"\r\n")))
      << details;
  EXPECT_NE(details.find("Active Controls hierarchy:\r\nTEdit \"NameEdit\"\r\nTPanel \"OuterPanel\"\r\nTForm \"CrashForm\"\r\n"),
            std::string::npos)
      << details;
}

TEST_F(ExceptionDialogTest, SaveToFileWritesTheReportOrSaysItFailed) {
  fs::create_directories(Folder);
  const fs::path good = Folder / "report.txt";
  std::string report, failure;
  ThenDetailsReady();
  Script.push_back([&] {
    TExceptionDialog* d = TExceptionDialog::Current();
    report = U8(d->GetReportAsText());
    d->SaveReportToFile(platform::rtl::Utf8ToString(good.string()));
    d->SaveReportToFile(platform::rtl::Utf8ToString((Folder / "missing" / "report.txt").string()));
  });
  Script.push_back([&] {
    // The message box of the failed save.
    TCustomForm* box = Screen->ActiveForm();
    ASSERT_NE(box, nullptr);
    std::function<void(TWinControl*)> scan = [&](TWinControl* c) {
      for (int i = 0; i < c->ControlCount(); ++i) {
        if (c->Controls(i)->Text() == u"Failed to write bug report.") failure = "found";
        if (auto* w = dynamic_cast<TWinControl*>(c->Controls(i))) scan(w);
      }
    };
    scan(box);
    Key(VK_RETURN);
  });
  ThenClose();
  Report(u"save me");
  EXPECT_EQ(ReadAll(good), report);
  EXPECT_EQ(failure, "found");
}

TEST_F(ExceptionDialogTest, UnwritableLogFolderStillShowsTheDialog) {
  fs::create_directories(Folder);
  std::ofstream(Folder / "file") << "x";
  SetCrashLogFolder(platform::rtl::Utf8ToString((Folder / "file" / "logs").string()));
  bool shown = false;
  Script.push_back([&] { shown = TExceptionDialog::Current() != nullptr; });
  ThenClose();
  Report(u"no log");
  EXPECT_TRUE(shown);
  EXPECT_TRUE(CrashLogPath().empty());
}

TEST_F(ExceptionDialogTest, ASecondExceptionWhileShowingGetsThePlainMessageBox) {
  Script.push_back([&] { Report(u"nested"); });
  ThenClose();
  Report(u"outer");
  ASSERT_EQ(Plain.size(), 1u);
  EXPECT_EQ(Plain[0], "nested");
}

TEST_F(ExceptionDialogTest, TerminateAsksAndCancelReturnsToTheDialog) {
  std::vector<int> exits;
  TExceptionDialog::ExitProcessHook = [&](int code) { exits.push_back(code); };
  Script.push_back([] { TExceptionDialog::Current()->TerminateApplication(); });
  Script.push_back([] { Key(VK_ESCAPE); });  // Cancel in the question
  Script.push_back([&] {
    EXPECT_TRUE(exits.empty());
    EXPECT_NE(TExceptionDialog::Current(), nullptr);
    TExceptionDialog::Current()->TerminateApplication();
  });
  Script.push_back([] { Key(VK_RETURN); });  // OK
  ThenClose();
  Report(u"end it");
  // A terminated run ends as a failure, with its crash log written out.
  EXPECT_EQ(exits, std::vector<int>{1});
  ASSERT_EQ(Logs().size(), 1u);
  EXPECT_NE(ReadAll(Logs()[0]).find("end it"), std::string::npos);
}

std::atomic<long> gWorkerThreadId{0};

class TThrowingWorker : public TThread {
 protected:
  [[gnu::noinline]] void Execute() override {
    gWorkerThreadId = platform::sys::CurrentThreadId();
    ThrowConvertErrorFromDeepInside(u"worker failed");
  }
};

TEST_F(ExceptionDialogTest, WorkerThreadExceptionReachesTheMainThreadWithItsTrace) {
  std::string details;
  bool done = false;
  long reportedThread = 0;
  auto* t = new TThrowingWorker;
  t->FreeOnTerminate = true;
  t->Start();
  ThenDetailsReady();
  Script.push_back([&] {
    details = U8(TExceptionDialog::Current()->DetailsMemo->Text());
    reportedThread = TExceptionDialog::Current()->ThreadID();
    done = true;
    Key(VK_RETURN);
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && std::chrono::steady_clock::now() < end) {
    Application->ProcessMessages();
    CheckSynchronize();
    usleep(5000);
  }
  ASSERT_TRUE(done);
  // The worker's own id, not the main thread's that shows the report.
  EXPECT_NE(reportedThread, platform::sys::CurrentThreadId());
  EXPECT_EQ(reportedThread, gWorkerThreadId.load());
  EXPECT_NE(details.find("Thread: TThrowingWorker ["), std::string::npos) << details;
  EXPECT_NE(details.find("Exception message: worker failed."), std::string::npos);
  EXPECT_NE(details.find("TThrowingWorker::Execute"), std::string::npos) << details;
}

TEST(ExceptionDialogDeathTest, TerminateAndFatalSignalsWriteTheCrashLogAndFail) {
  fs::path folder = fs::temp_directory_path() / ("crashdeath_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  auto run = [&](std::function<void()> fault) {
    CloseCrashLog();
    SetCrashLogFolder(platform::rtl::Utf8ToString(folder.string()));
    InstallExceptionDialog();
    fault();
  };
  EXPECT_EXIT(run([] { std::terminate(); }), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(run([] { raise(SIGSEGV); }), ::testing::ExitedWithCode(128 + SIGSEGV), "");
  std::string all;
  for (auto& e : fs::directory_iterator(folder)) all += ReadAll(e.path());
  EXPECT_NE(all.find("Fatal: std::terminate"), std::string::npos) << all;
  EXPECT_NE(all.find("Fatal: Segmentation fault"), std::string::npos) << all;
  fs::remove_all(folder);
}

// A fatal signal that comes while the allocator is locked: the report may
// neither allocate nor load a library nor wait for a lock, or the process
// hangs instead of ending. Each fault runs in a child process, which must end
// with 128 + the signal within seconds, its crash log holding the short report.
namespace fatal {

// Keeps the main arena's lock: the allocator prints its statistics while
// holding it, into a pipe that is full and never read.
void HoldTheAllocatorLockInAWorker() {
  int p[2];
  if (pipe(p) != 0) _exit(90);
  fcntl(p[1], F_SETFL, O_NONBLOCK);
  char block[4096] = {};
  while (write(p[1], block, sizeof block) > 0) {
  }
  fcntl(p[1], F_SETFL, 0);
  stderr = fdopen(p[1], "w");
  setvbuf(stderr, nullptr, _IONBF, 0);
  std::atomic<bool> started{false};
  std::thread([&] {
    started = true;
    malloc_stats();
  }).detach();
  while (!started) std::this_thread::yield();
  usleep(200 * 1000);
}

void SegfaultWhileTheAllocatorIsLocked() {
  HoldTheAllocatorLockInAWorker();
  raise(SIGSEGV);
}

// The C library finds the heap corrupted inside free() and aborts with the
// arena locked (a second thread makes it take the lock).
void AbortInsideFreeOfACorruptedHeap() {
  std::thread([] { pause(); }).detach();
  // Kept in volatile places, so that the compiler leaves the calls alone.
  static void* volatile a;
  static void* volatile b;
  static void* volatile guard;
  a = malloc(0x500);
  b = malloc(0x500);
  guard = malloc(0x20);
  const uintptr_t freed = reinterpret_cast<uintptr_t>(a);
  free(a);
  // The freed block's list links now point at a block that does not link back.
  static uintptr_t stray[4] = {};
  reinterpret_cast<uintptr_t*>(freed)[0] = reinterpret_cast<uintptr_t>(stray);
  reinterpret_cast<uintptr_t*>(freed)[1] = reinterpret_cast<uintptr_t>(stray);
  free(b);
  free(guard);
}

}  // namespace fatal

TEST(ExceptionDialogDeathTest, AFatalSignalWhileTheAllocatorIsLockedWritesTheShortReportAndEnds) {
#if defined(__SANITIZE_THREAD__)
  // The child forks from a threaded process and starts a thread, which
  // ThreadSanitizer does not allow, and its signal handling is ThreadSanitizer's.
  GTEST_SKIP() << "not under ThreadSanitizer";
#endif
  struct TCase {
    const char* Name;
    void (*Fault)();
    int Signal;
  };
  std::vector<TCase> cases = {{"segfault while another thread holds the allocator's lock",
                               &fatal::SegfaultWhileTheAllocatorIsLocked, SIGSEGV}};
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator reports the corruption itself.
  cases.push_back({"abort inside free() of a corrupted heap", &fatal::AbortInsideFreeOfACorruptedHeap, SIGABRT});
#endif
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::path folder = fs::temp_directory_path() / ("crashlocked_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CloseCrashLog();
      SetCrashLogFolder(platform::rtl::Utf8ToString(folder.string()));
      InstallExceptionDialog();
      c.Fault();
      _exit(0);
    }
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 300 && !ended; ++i) {
      ended = waitpid(child, &status, WNOHANG) == child;
      if (!ended) usleep(50 * 1000);
    }
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    if (!ended || !WIFEXITED(status)) {
      ADD_FAILURE() << (ended ? "ended by a signal" : "the crash handler hung");
      fs::remove_all(folder);
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.Signal);
    std::string all;
    if (fs::exists(folder))
      for (auto& e : fs::directory_iterator(folder)) all += ReadAll(e.path());
    EXPECT_NE(all.find(c.Signal == SIGSEGV ? "Fatal: Segmentation fault" : "Fatal: Aborted"), std::string::npos)
        << all;
    EXPECT_TRUE(std::regex_search(all, std::regex(R"(Stack list.*\r\n\[[0-9a-f]{16}\]\r\n)"))) << all;
    // The mappings that turn the addresses into places in the program.
    EXPECT_TRUE(std::regex_search(all, std::regex(R"(Code mappings:\r\n[0-9a-f]+-[0-9a-f]+ r-xp )"))) << all;
    fs::remove_all(folder);
  }
}

}  // namespace
}  // namespace velmora
