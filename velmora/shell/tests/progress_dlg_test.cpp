// The progress dialog on the headless backend with a real worker thread:
// what the caller gets back, the bar while the worker runs, and the dialog's
// shape.
#include "velmora/shell/progress_dlg.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "platform/rtl/rtl_exception.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "velmora/shell/tests/idle_script.h"

using velmora::testing::RunScriptWhenIdle;
using velmora::testing::TIdleScript;

namespace velmora {
namespace {

using namespace vcltest;

// Sets its start progress, then waits for the test to open its gate.
class TGatedWorker : public TProgressWorker {
 public:
  enum TEnd { Completes, Fails, Raises };
  TGatedWorker(int start, TEnd end) : FStart(start), FEnd(end) {}
  bool DoWork() override {
    if (FStart) SetProgress(FStart);
    Started.SetEvent();
    Gate.WaitFor();
    if (FEnd == Raises) throw platform::rtl::EConvertError(u"worker failed");
    return FEnd == Completes;
  }
  TEvent Gate{true, false};
  TEvent Started{true, false};

 private:
  int FStart;
  TEnd FEnd;
};

class ProgressDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    RunScriptWhenIdle(Script);
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    Pump();
  }
  TIdleScript Script;
};

TEST_F(ProgressDialogTest, ResultsAndTheBarWhileTheWorkerRuns) {
  struct Case {
    int Start;
    TGatedWorker::TEnd End;
    bool Result;
    bool Marquee;
  } cases[] = {
      {0, TGatedWorker::Completes, true, true},   // never a progress: marquee all along, true at the end
      {40, TGatedWorker::Completes, true, false},  // a progress switches to the normal bar
      {0, TGatedWorker::Fails, false, true},
  };
  for (const Case& c : cases) {
    TGatedWorker worker(c.Start, c.End);
    bool marquee = false;
    int position = -1;
    Script.push_back([&] {
      worker.Started.WaitFor();
      // Two timer ticks of the dialog read the counter.
      Headless()->Advance(60);
      Pump();
      Headless()->Advance(60);
      Pump();
      TProgressDialog* d = TProgressDialog::Current();
      ASSERT_NE(d, nullptr);
      marquee = d->FBar->Style() == TProgressBarStyle::pbstMarquee;
      position = d->FBar->Position();
      worker.Gate.SetEvent();
    });
    EXPECT_EQ(TProgressDialog::ExecuteWithWorkerThread(nullptr, u"Working", u"Please wait...", &worker, false),
              c.Result);
    EXPECT_EQ(marquee, c.Marquee) << c.Start;
    if (!c.Marquee) {
      EXPECT_EQ(position, c.Start);
    }
    EXPECT_EQ(TProgressDialog::Current(), nullptr);
  }
}

TEST_F(ProgressDialogTest, TheWorkersExceptionReachesTheCallerAfterTheDialogIsGone) {
  TGatedWorker worker(0, TGatedWorker::Raises);
  Script.push_back([&] { worker.Gate.SetEvent(); });
  try {
    TProgressDialog::ExecuteWithWorkerThread(nullptr, u"Working", u"", &worker, false);
    ADD_FAILURE() << "no exception";
  } catch (platform::rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), u"worker failed");
    EXPECT_EQ(TProgressDialog::Current(), nullptr);
  }
  // The same through the waiter; it is free for the next call afterwards.
  EXPECT_THROW(TProgressWaiter::Work(u"Waiting", [] { throw platform::rtl::EConvertError(u"in proc"); }),
               platform::rtl::EConvertError);
  EXPECT_FALSE(TProgressWaiter::Running());
  bool ran = false;
  TProgressWaiter::Work(u"Waiting", [&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(ProgressDialogTest, ADialogThatCannotShowLetsTheWorkerGoWithoutWork) {
  // Showing fails before the dialog appears (the window holding the mouse
  // refuses to give it up): the caller gets that failure, the worker thread
  // ends without running the work, and the dialog is gone.
  TGatedWorker worker(0, TGatedWorker::Completes);
  worker.Gate.SetEvent();
  HWND holder = AllocateHWnd([](TMessage& m) {
    if (m.Msg == WM_CANCELMODE) throw platform::rtl::EConvertError(u"cannot show");
  });
  auto savedHandler = HandleMessageException;
  HandleMessageException = nullptr;  // the refusal leaves the window procedure
  SetCapture(holder);
  try {
    TProgressDialog::ExecuteWithWorkerThread(nullptr, u"Working", u"", &worker, false);
    ADD_FAILURE() << "no exception";
  } catch (platform::rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), u"cannot show");
  }
  HandleMessageException = savedHandler;
  ReleaseCapture();
  DeallocateHWnd(holder);
  EXPECT_EQ(TProgressDialog::Current(), nullptr);
  EXPECT_EQ(worker.Started.WaitFor(0), TWaitResult::wrTimeout);  // the work never began
  EXPECT_NE(worker.Progress(), 100);
}

TEST_F(ProgressDialogTest, ANestedWaiterIsAProgrammingError) {
  bool nestedRan = false;
  bool asserted = false;
  TEvent gate(true, false);
  Script.push_back([&] {
    try {
      TProgressWaiter::Work(u"Inner", [&] { nestedRan = true; });
    } catch (platform::rtl::EAssertionFailed&) {
      asserted = true;
    }
    gate.SetEvent();
  });
  TProgressWaiter::Work(u"Outer", [&] { gate.WaitFor(); });
  EXPECT_TRUE(asserted);
  EXPECT_FALSE(nestedRan);
}

TEST_F(ProgressDialogTest, ShapeWithAndWithoutSubtitleAndTheRangeOfProgress) {
  TProgressDialog with(nullptr, u"Please wait...", u"Title");
  EXPECT_EQ(with.ClientWidth(), 440);
  EXPECT_EQ(with.ClientHeight(), 64);
  EXPECT_EQ(with.Subtitle(), u"Please wait...");
  EXPECT_EQ(with.Caption(), u"Title");
  TProgressDialog without(nullptr, u"", u"Title");
  EXPECT_EQ(without.ClientHeight(), 32);
  EXPECT_EQ(without.FLabel, nullptr);
  EXPECT_EQ(without.FBar->Height(), 24);
  EXPECT_THROW(without.SetProgress(101), platform::rtl::EAssertionFailed);
  EXPECT_THROW(without.SetProgress(-1), platform::rtl::EAssertionFailed);
  // The user cannot close it while the work runs.
  without.Show();
  without.Close();
  EXPECT_TRUE(without.Visible());
}

// Where cancelling is allowed, Cancel (its button, Escape or closing the
// window) asks the work to end once; the dialog stays until it has ended.
TEST_F(ProgressDialogTest, CancelAsksTheWorkToEndAndTheDialogWaitsForIt) {
  for (const int how : {0, 1, 2}) {  // the button, Escape, closing
    TGatedWorker worker(0, TGatedWorker::Fails);
    int cancels = 0;
    worker.OnCancel = [&] { ++cancels; };
    bool shownAfterCancel = false, buttonDisabled = false;
    Script.push_back([&] {
      worker.Started.WaitFor();
      TProgressDialog* d = TProgressDialog::Current();
      ASSERT_NE(d, nullptr);
      ASSERT_NE(d->FCancelButton, nullptr);
      EXPECT_EQ(d->ClientHeight(), 104);
      if (how == 0) d->FCancelButton->Click();
      if (how == 1) Key(VK_ESCAPE);
      if (how == 2) d->Close();
    });
    Script.push_back([&] {  // after the modal loop has seen it
      TProgressDialog* d = TProgressDialog::Current();
      ASSERT_NE(d, nullptr);
      d->Close();  // again: the work is asked once
    });
    Script.push_back([&] {
      TProgressDialog* d = TProgressDialog::Current();
      ASSERT_NE(d, nullptr);
      shownAfterCancel = d->Visible();
      buttonDisabled = !d->FCancelButton->Enabled();
      worker.Gate.SetEvent();  // the work sees the cancel and ends
    });
    EXPECT_FALSE(TProgressDialog::ExecuteWithWorkerThread(nullptr, u"Working", u"Please wait...", &worker, true));
    EXPECT_EQ(cancels, 1) << how;
    EXPECT_TRUE(worker.Cancelled()) << how;
    EXPECT_TRUE(shownAfterCancel) << how;
    EXPECT_TRUE(buttonDisabled) << how;
    EXPECT_EQ(TProgressDialog::Current(), nullptr);
  }
  // Without it there is no button and closing does not cancel.
  TProgressDialog plain(nullptr, u"Please wait...", u"Title");
  EXPECT_EQ(plain.FCancelButton, nullptr);
}

}  // namespace
}  // namespace velmora
