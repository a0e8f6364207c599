// The crash report: every exception that reaches the message loop and is no
// network or data-server error, and every exception a worker thread hands
// to the main thread, ends in this dialog. The same report goes into the
// run's crash log in the logs folder before the dialog shows.
#pragma once

#include <exception>
#include <memory>

#include "platform/vcl/vcl_classes.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_memo.h"
#include "platform/vcl/vcl_stdctrls.h"

namespace uni {
class TUBPopupMenu;
}

namespace velmora {

using platform::rtl::String;

constexpr unsigned UM_CREATE_DETAILS = 0x500;

class TExceptionDialog : public platform::vcl::TForm {
 public:
  explicit TExceptionDialog(platform::vcl::TComponent* AOwner);
  ~TExceptionDialog() override;

  // The application-events handler: shows the exception being handled (the
  // current one when called inside a catch block, else E).
  static void ExceptionHandler(platform::vcl::TObject* Sender, platform::rtl::Exception& E);
  // The exception that escaped a worker thread, on the main thread; the
  // thread is described by its class and id (it may be gone by now).
  static void ExceptionThreadHandler(const String& ThreadDescription, std::exception_ptr E);
  // Without a thread description the exception is the main thread's.
  static void ShowException(std::exception_ptr E, const String& ThreadDescription = String());

  String GetReportAsText() const;
  void CopyReportToClipboard();
  void SaveReportToFile(const String& FileName);
  void TerminateApplication();

  // The id of the thread whose exception is reported.
  long ThreadID() const { return FThreadID; }

  virtual int ReportWidth() const { return 78; }
  virtual char16_t SeparatorChar() const { return u'-'; }
  void NextDetailBlock(platform::vcl::TStrings& Lines) const;
  void CreateReport(platform::vcl::TStrings& Lines) const;

  platform::vcl::TButton* OkBtn = nullptr;
  platform::vcl::TButton* ActionsBtn = nullptr;
  platform::vcl::TMemo* TextMemo = nullptr;
  platform::vcl::TMemo* DetailsMemo = nullptr;
  uni::TUBPopupMenu* M = nullptr;

  // The dialog while it shows (nil otherwise), for tests driving it.
  static TExceptionDialog* Current();
  // A test answers the termination question and sees the exit code here
  // instead of ending the process.
  static std::function<void(int ExitCode)> ExitProcessHook;

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;
  void DoShow() override;
  void KeyDown(uint16_t& Key, platform::vcl::TShiftState Shift) override;
  void Paint() override;
  void Resize() override;

 private:
  void SetMessage(const String& Text);
  void UpdateTextMemoScrollBar();
  void CreateDetails();
  long FThreadID = 0;
  const void* FExceptionObject = nullptr;
  // The report as written to the crash log, for the details memo.
  std::unique_ptr<platform::vcl::TStrings> FReport;
  platform::vcl::TWinControl* FLastActiveControl = nullptr;
  int FTextHeight = 0;
};

// The folder of the crash logs (set at start-up; empty: no crash log).
void SetCrashLogFolder(const String& Folder);
// Appends the text as UTF-8 to the run's crash log (made by the first call).
void AppendCrashLog(const String& Text);
// The crash log's path, empty until one was made.
String CrashLogPath();
// Closes the crash log; the next report of the run starts a new file
// (tests only use this between runs).
void CloseCrashLog();

// Installs the dialog as the application's last exception receiver, the
// worker-thread hand-over, exception tracing, and the handlers of fatal
// signals and std::terminate (which append a trace to the crash log and end
// the program with a non-zero code).
void InstallExceptionDialog();
void UninstallExceptionDialog();

}  // namespace velmora
