// The crash report on the headless backend: exceptions from the message
// loop and from worker threads, the report's lines and trace, the crash
// log's names, and the actions.
#include "velmora/shell/korvanthe_exceptiondlg.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "platform/rtl/rtl_exception.h"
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

TEST_F(ExceptionDialogTest, ASecondRunInTheSameSecondGetsANumberedName) {
  AppendCrashLog(u"one");
  String first = CrashLogPath();
  CloseCrashLog();
  AppendCrashLog(u"two");
  String second = CrashLogPath();
  std::string a = U8(first), b = U8(second);
  if (a.substr(0, a.size() - 4) + " 2.log" != b) {
    // The clock moved on between the two: both are plain names.
    EXPECT_NE(a, b);
  }
  CloseCrashLog();
  AppendCrashLog(u"");  // nothing for an empty text: no file either
  EXPECT_TRUE(CrashLogPath().empty());
  // Three files at most, each with what it was given.
  EXPECT_EQ(ReadAll(U8(first)), "one");
  EXPECT_EQ(ReadAll(U8(second)), "two");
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

class TThrowingWorker : public TThread {
 protected:
  [[gnu::noinline]] void Execute() override { ThrowConvertErrorFromDeepInside(u"worker failed"); }
};

TEST_F(ExceptionDialogTest, WorkerThreadExceptionReachesTheMainThreadWithItsTrace) {
  std::string details;
  bool done = false;
  auto* t = new TThrowingWorker;
  t->FreeOnTerminate = true;
  t->Start();
  ThenDetailsReady();
  Script.push_back([&] {
    details = U8(TExceptionDialog::Current()->DetailsMemo->Text());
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

}  // namespace
}  // namespace velmora
