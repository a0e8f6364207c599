/*
 * Runs blocking work on a second thread while the caller sits in a modal loop.
 * ExecuteWithWorkerThread starts the thread, which waits on FShown until DoShow sets it; DoWork
 * then runs while a timer copies the worker's counter to the bar. The thread's last message sets
 * FDone and ends the modal loop, after which the caller joins the thread, frees the dialog and
 * raises what failed. Cancelling only sets a flag and calls OnCancel, so the work has to end by
 * itself. The waiter functions hand their procedure over in a file-level variable, hence one at a
 * time.
 */
#include "velmora/shell/progress_dlg.h"

#include <optional>

#include "libs/typs/translation.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/win/win_user.h"

namespace velmora {

using namespace platform::vcl;
namespace win = platform::win;

namespace {

constexpr win::UINT UM_WORK_DONE = 0x0400 + 0x1F0;
constexpr win::UINT_PTR kTimerId = 1;

TProgressDialog* gCurrent = nullptr;
std::function<void()> gWaiterProc;
bool gWaiterRunning = false;

}  // namespace

class TProgressThread : public TThread {
 public:
  TProgressThread(TProgressWorker* Worker, TProgressDialog* Dialog, win::HWND Window)
      : FWorker(Worker), FDialog(Dialog), FWindow(Window) {}

 protected:
  void Execute() override {
    NameThreadForDebugging(u"progressworker");
    FDialog->FShown.WaitFor();
    // Leaves without posting: by then the modal loop is over and the main thread is already
    // waiting for this thread.
    if (FDialog->FAbandoned) return;
    try {
      // A false result leaves the counter where the worker put it; 100 is what
      // ExecuteWithWorkerThread reports as success.
      if (FWorker->DoWork()) FWorker->SetProgress(100);
    } catch (...) {
      FWorker->FException = std::current_exception();
      FWorker->SetProgress(0);
    }
    // The end is told to the main thread, which closes the dialog there.
    win::PostMessageW(FWindow, UM_WORK_DONE, 0, 0);
  }

 private:
  TProgressWorker* FWorker;
  TProgressDialog* FDialog;
  win::HWND FWindow;
};

TProgressDialog::TProgressDialog(TComponent* AOwner, const String& ASubtitle, const String& ATitle, bool AAllowCancel)
    : TForm(AOwner), FShown(true, false) {
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetBorderIcons(biSystemMenu);
  Position = TPosition::poMainFormCenter;
  SetCaption(ATitle);
  // With a subtitle and a Cancel row the height is 64 + 40 = 104; with neither it is 32.
  SetClientSize(440, (ASubtitle.empty() ? 32 : 64) + (AAllowCancel ? 40 : 0));
  if (AAllowCancel) {
    // Below everything else: aligned to the bottom first.
    auto* row = new TPanel(this);
    row->SetParent(this);
    row->BevelOuter = TBevelCut::bvNone;
    row->SetHeight(40);
    row->SetAlign(TAlign::alBottom);
    FCancelButton = new TButton(row);
    FCancelButton->SetParent(row);
    FCancelButton->SetCaption(typs::TranslateKey(u"[action]Cancel"));
    FCancelButton->SetBounds(440 - 16 - 88, 6, 88, 26);
    FCancelButton->Cancel = true;  // Escape presses it
    FCancelButton->OnClick = [this](TObject*) { Cancel(); };
  }
  if (!ASubtitle.empty()) {
    FLabel = new TLabel(this);
    FLabel->SetParent(this);
    FLabel->Font().SetSize(10);
    FLabel->SetCaption(ASubtitle);
    FLabel->Margins().SetBounds(16, 4, 16, 16);
    FLabel->SetAlignWithMargins(true);
    FLabel->SetAlign(TAlign::alBottom);
  }
  FBar = new TProgressBar(this);
  FBar->SetParent(this);
  FBar->SetMarqueeInterval(5);
  FBar->SetStyle(TProgressBarStyle::pbstMarquee);
  FBar->Margins().SetBounds(16, 4, 16, 4);
  FBar->SetAlignWithMargins(true);
  FBar->SetHeight(24);
  FBar->SetAlign(TAlign::alTop);
}

TProgressDialog::~TProgressDialog() {
  if (gCurrent == this) gCurrent = nullptr;
}

TProgressDialog* TProgressDialog::Current() { return gCurrent; }

String TProgressDialog::Subtitle() const { return FLabel ? FLabel->Caption() : String(); }

void TProgressDialog::Cancel() {
  // No worker is attached until ExecuteWithWorkerThread sets one. The exchange lets only the first
  // call run OnCancel, and the flag is set beforehand, so a worker that OnCancel wakes already
  // sees Cancelled().
  if (!FWorker) return;
  const bool first = !FWorker->FCancelled.exchange(true);
  if (FCancelButton) FCancelButton->SetEnabled(false);
  if (first && FWorker->OnCancel) FWorker->OnCancel();
}

void TProgressDialog::SetProgress(int Value) {
  VELMORA_ASSERT(Value >= 0 && Value <= 100, "TProgressDialog: SetProgress ANewProgress not within valid range");
  // Zero keeps the marquee running, so a worker that never reports shows activity instead of an
  // empty bar. Once normal, the bar stays so even if the counter returns to 0.
  if (Value != 0 && FBar->Style() == TProgressBarStyle::pbstMarquee) FBar->SetStyle(TProgressBarStyle::pbstNormal);
  FBar->SetPosition(Value);
}

void TProgressDialog::DoShow() {
  TForm::DoShow();
  // The timer polls the counter every 50 ms. The event comes last, so the work begins only when
  // the window and its timer exist.
  win::SetTimer(Handle(), kTimerId, 50, nullptr);
  FShown.SetEvent();
}

bool TProgressDialog::CloseQuery() {
  // The user cannot close the dialog: it goes when the work has ended.
  // Where cancelling is allowed, closing asks the work to end.
  if (!FDone && FCancelButton) Cancel();
  return FDone && TForm::CloseQuery();
}

void TProgressDialog::Dispatch(TMessage& Message) {
  if (Message.Msg == win::WM_TIMER && Message.WParam == kTimerId) {
    if (FWorker) {
      int p = FWorker->Progress();
      // AddProgress does not limit the counter: 90 plus 20 gives 110, shown as 100. Without the
      // clamp the range assertion in SetProgress would fail.
      SetProgress(p < 0 ? 0 : p > 100 ? 100 : p);
    }
    return;
  }
  if (Message.Msg == UM_WORK_DONE) {
    // Set before the modal result, because CloseQuery refuses to close while FDone is false.
    FDone = true;
    SetModalResult(mrOk);
    return;
  }
  TForm::Dispatch(Message);
}

bool TProgressDialog::ExecuteWithWorkerThread(TComponent* Owner, const String& Title, const String& Subtitle,
                                              TProgressWorker* Worker, bool AllowCancel) {
  auto* dialog = new TProgressDialog(Owner, Subtitle, Title, AllowCancel);
  gCurrent = dialog;
  Worker->FDialog = dialog;
  dialog->FWorker = Worker;
  // The window handle is obtained here, on the main thread, so the worker thread has a plain
  // handle to post to and need not ask the form for it.
  TProgressThread thread(Worker, dialog, dialog->Handle());
  thread.Start();
  std::exception_ptr showFailure;
  // Without Cancel the progress takes no keys: those typed ahead wait
  // behind it for what is opening (a page opened from the tree).
  std::optional<win::TKeysWaitBehind> keys;
  if (!AllowCancel) keys.emplace();
  try {
    dialog->ShowModal();
  } catch (...) {
    // Held back rather than raised here: unwinding now would skip the join while the thread still
    // uses the dialog.
    showFailure = std::current_exception();
  }
  // The thread uses the dialog until it ends: let a worker that never
  // started go, wait for the thread, and only then free the dialog.
  if (!dialog->FDone && dialog->FShown.WaitFor(0) != TWaitResult::wrSignaled) {
    // Set before the event, so the thread finds it when it wakes. If showing failed after DoShow
    // had set the event, the work is already running and the join below waits for its end.
    dialog->FAbandoned = true;
    dialog->FShown.SetEvent();
  }
  thread.WaitFor();
  // The check avoids creating a window merely to stop its timer.
  if (dialog->HandleAllocated()) win::KillTimer(dialog->Handle(), kTimerId);
  Worker->FDialog = nullptr;
  delete dialog;
  // A failure to show wins over one from the worker, which then stays in FException.
  if (showFailure) std::rethrow_exception(showFailure);
  if (Worker->FException) {
    std::exception_ptr e = Worker->FException;
    // Cleared first, so a worker object used again does not raise an old exception.
    Worker->FException = nullptr;
    std::rethrow_exception(e);
  }
  return Worker->Progress() == 100;
}

// ---------------------------------------------------------------- the waiter

bool TProgressWaiter::DoWork() {
  // Runs on the worker thread; an exception from the procedure is caught in Execute and raised
  // again in the caller of Work.
  gWaiterProc();
  return true;
}

bool TProgressWaiter::Running() { return gWaiterRunning; }

void TProgressWaiter::Work(TComponent* Owner, const String& Title, const String& Subtitle,
                           std::function<void()> Proc) {
  // A second waiter would overwrite gWaiterProc while the first may still be running it.
  VELMORA_ASSERT(!gWaiterRunning, "TProgressWaiter.Work called while a waiter runs");
  gWaiterProc = std::move(Proc);
  gWaiterRunning = true;
  TProgressWaiter waiter;
  try {
    TProgressDialog::ExecuteWithWorkerThread(Owner, Title, Subtitle, &waiter, false);
  } catch (...) {
    // Reset on failure too, or each later call would fail the assertion above.
    gWaiterRunning = false;
    throw;
  }
  gWaiterRunning = false;
}

void TProgressWaiter::WorkCancellable(TComponent* Owner, const String& Title, std::function<void()> Proc,
                                      std::function<void()> OnCancel) {
  VELMORA_ASSERT(!gWaiterRunning, "TProgressWaiter.Work called while a waiter runs");
  gWaiterProc = std::move(Proc);
  gWaiterRunning = true;
  TProgressWaiter waiter;
  // The procedure takes no argument and so cannot see the waiter's cancel flag; OnCancel is its
  // signal to stop. If it then returns normally, this function does too, and the caller has to
  // remember the cancel itself.
  waiter.OnCancel = std::move(OnCancel);
  try {
    TProgressDialog::ExecuteWithWorkerThread(Owner, Title, typs::TranslateKey(u"Please wait..."), &waiter, true);
  } catch (...) {
    gWaiterRunning = false;
    throw;
  }
  gWaiterRunning = false;
}

void TProgressWaiter::Work(TComponent* Owner, const String& Title, std::function<void()> Proc) {
  Work(Owner, Title, typs::TranslateKey(u"Please wait..."), std::move(Proc));
}

void TProgressWaiter::Work(const String& Title, const String& Subtitle, std::function<void()> Proc) {
  Work(nullptr, Title, Subtitle, std::move(Proc));
}

void TProgressWaiter::Work(const String& Title, std::function<void()> Proc) {
  Work(nullptr, Title, typs::TranslateKey(u"Please wait..."), std::move(Proc));
}

}  // namespace velmora
