// Long work on a worker thread while a small modal dialog shows a progress
// bar. The worker never touches the user interface: it reports through a
// progress counter, and its end and any exception it raised reach the main
// thread as a message to the dialog. The exception is raised again in the
// caller once the dialog and the thread are gone.
#pragma once

#include <atomic>
#include <exception>
#include <functional>

#include "platform/vcl/vcl_classes.h"
#include "platform/vcl/vcl_extctrls.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_stdctrls.h"

namespace velmora {

using platform::rtl::String;

class TProgressDialog;

class TProgressWorker : public platform::vcl::TObject {
 public:
  ~TProgressWorker() override = default;
  // Runs on the worker thread; true when the work completed.
  virtual bool DoWork() = 0;

  // For the worker thread: one atomic add or exchange of the counter (0..100).
  int AddProgress(int Increment) { return FNextProgress.fetch_add(Increment) + Increment; }
  void SetProgress(int Value) { FNextProgress.exchange(Value); }
  int Progress() const { return FNextProgress.load(); }
  bool Cancelled() const { return FCancelled.load(); }

  std::atomic<bool> FCancelled{false};
  // Called on the main thread when the user cancels (a dialog that allows
  // it): stops what the worker waits for, such as a download.
  std::function<void()> OnCancel;
  // What DoWork raised; read by the main thread only after the thread ended.
  std::exception_ptr FException;
  std::atomic<int> FNextProgress{0};
  TProgressDialog* FDialog = nullptr;
};

class TProgressWaiter : public TProgressWorker {
 public:
  bool DoWork() override;
  // Runs the procedure as a worker under the dialog. Only one waiter runs
  // at a time: a call from inside a running one is a programming error.
  static void Work(platform::vcl::TComponent* Owner, const String& Title, const String& Subtitle,
                   std::function<void()> Proc);
  static void Work(platform::vcl::TComponent* Owner, const String& Title, std::function<void()> Proc);
  static void Work(const String& Title, const String& Subtitle, std::function<void()> Proc);
  static void Work(const String& Title, std::function<void()> Proc);
  // As Work, under a dialog with a Cancel button: Cancel (or closing the
  // dialog) calls OnCancel on the main thread; the dialog stays until the
  // procedure has returned.
  static void WorkCancellable(platform::vcl::TComponent* Owner, const String& Title, std::function<void()> Proc,
                              std::function<void()> OnCancel);
  static bool Running();
};

class TProgressDialog : public platform::vcl::TForm {
 public:
  TProgressDialog(platform::vcl::TComponent* AOwner, const String& ASubtitle, const String& ATitle,
                  bool AAllowCancel = false);
  ~TProgressDialog() override;

  // Runs the worker on a new thread and shows the dialog until it ends;
  // raises what the worker raised; true when the counter ended at 100.
  // With AllowCancel the dialog has a Cancel button.
  static bool ExecuteWithWorkerThread(platform::vcl::TComponent* Owner, const String& Title, const String& Subtitle,
                                      TProgressWorker* Worker, bool AllowCancel);

  virtual void Cancel();
  // Value in 0..100; the first non-zero value ends the marquee.
  void SetProgress(int Value);
  String Subtitle() const;

  platform::vcl::TProgressBar* FBar = nullptr;
  platform::vcl::TLabel* FLabel = nullptr;
  platform::vcl::TButton* FCancelButton = nullptr;  // only when cancelling is allowed
  TProgressWorker* FWorker = nullptr;

  // The dialog while one shows (for tests).
  static TProgressDialog* Current();

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;
  void DoShow() override;
  bool CloseQuery() override;

 private:
  friend class TProgressThread;
  platform::vcl::TEvent FShown;     // the worker starts once the dialog shows
  std::atomic<bool> FAbandoned{false};  // showing failed: the worker must not start
  bool FDone = false;
};

}  // namespace velmora
