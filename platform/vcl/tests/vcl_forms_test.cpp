// Forms shown modally and typed into, the application's loop and its
// exception routing, the screen, timers and threads that report to the
// main thread.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/rtl/rtl_blocked_call.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/vcl/vcl_extctrls.h"
#include "platform/vcl/vcl_stdctrls.h"

namespace vcltest {
namespace {

// A dialog built in code: a label for the name edit, the edit, a check box
// and OK and Cancel buttons.
struct TDialog {
  // The controls are created with Form as their owner, so deleting the form frees them too and
  // these pointers must not be used after that.
  TForm* Form;
  TLabel* NameLabel;
  TEdit* Name;
  TCheckBox* Remember;
  TButton* Ok;
  TButton* Cancel;

  // The order of creation is also the Tab order the tests count on: Name, Remember, Ok, Cancel.
  TDialog() {
    Form = new TForm(nullptr);
    Form->SetCaption(u"Sign in");
    Form->SetBorderStyle(TFormBorderStyle::bsDialog);
    Form->Position = TPosition::poScreenCenter;
    Form->SetClientSize(300, 140);
    NameLabel = new TLabel(Form);
    NameLabel->SetParent(Form);
    NameLabel->SetBounds(10, 14, 60, 17);
    NameLabel->SetCaption(u"&Name:");
    Name = new TEdit(Form);
    Name->SetParent(Form);
    Name->SetBounds(80, 10, 200, 23);
    NameLabel->FocusControl = Name;
    Remember = new TCheckBox(Form);
    Remember->SetParent(Form);
    Remember->SetBounds(80, 45, 150, 17);
    Remember->SetCaption(u"&Remember me");
    Ok = new TButton(Form);
    Ok->SetParent(Form);
    Ok->SetBounds(120, 100, 75, 25);
    Ok->SetCaption(u"OK");
    Ok->SetDefault(true);
    // A button with a modal result ends ShowModal with that value when clicked. Tests that need a
    // click without closing set it back to mrNone.
    Ok->ModalResult = mrOk;
    Cancel = new TButton(Form);
    Cancel->SetParent(Form);
    Cancel->SetBounds(205, 100, 75, 25);
    Cancel->SetCaption(u"Cancel");
    Cancel->Cancel = true;
    Cancel->ModalResult = mrCancel;
  }
  ~TDialog() { delete Form; }
};

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    // The script runs from the idle event, so steps queued before ShowModal are carried out inside
    // its loop. Setting done to false asks for another idle call at once; with an empty script
    // done is left alone and the loop may wait.
    Application->OnIdle = [this](TObject*, bool& done) {
      if (!FScript.empty()) {
        // The step leaves the queue before it runs. It may open a modal window whose own loop
        // comes back here, and that loop must go on with the next step rather than repeat this
        // one.
        auto step = FScript.front();
        FScript.pop_front();
        step();
        done = false;
      }
    };
  }
  void TearDown() override {
    // The handlers refer to the fixture and to locals of the test, while Application outlives
    // both.
    Application->OnIdle = nullptr;
    Application->OnException = nullptr;
    // Steps left over mean that the loop ended sooner than the test expected, so checks inside
    // them did not run.
    EXPECT_TRUE(FScript.empty()) << "steps left over";
    FScript.clear();
    Pump();
  }
  // The steps run one at a time whenever the loop has nothing else to do.
  void Then(std::function<void()> step) { FScript.push_back(std::move(step)); }
  void ThenKey(int vk) {
    Then([vk] { Key(vk); });
  }
  void ThenText(const String& s) {
    Then([s] { InjectText(s); });
  }
  std::deque<std::function<void()>> FScript;
};

TEST_F(FormTest, TypedTabbedAndClosedWithEnterOrEscape) {
  {
    TDialog d;
    bool clicked = false;
    d.Remember->OnClick = [&](TObject*) { clicked = true; };
    // The first control in the Tab order has the focus as soon as the form is shown, without the
    // test setting it.
    Then([&] { EXPECT_EQ(Screen->ActiveControl(), d.Name); });
    ThenText(u"Ada");
    ThenKey(VK_TAB);
    Then([&] { EXPECT_TRUE(d.Remember->Focused()); });
    // Space toggles the focused check box, which also raises its OnClick.
    ThenKey(VK_SPACE);
    ThenKey(VK_TAB);
    Then([&] { EXPECT_TRUE(d.Ok->Focused()); });
    ThenKey(VK_RETURN);
    EXPECT_EQ(d.Form->ShowModal(), mrOk);
    EXPECT_EQ(d.Name->Text(), u"Ada");
    EXPECT_TRUE(d.Remember->Checked());
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(d.Form->Visible());
  }
  {
    // Enter in the edit clicks the default button; Shift+Tab goes backwards.
    TDialog d;
    ThenText(u"x");
    // Shift goes down and up in steps of its own, so it is held while the Tab between them is
    // handled.
    Then([] { InjectKey(VK_SHIFT, true); });
    ThenKey(VK_TAB);
    Then([] { InjectKey(VK_SHIFT, false); });
    // Name is first in the order, so going backwards wraps round to Cancel, the last. The plain
    // Tab that follows wraps forwards to Name again.
    Then([&] { EXPECT_TRUE(d.Cancel->Focused()); });
    ThenKey(VK_TAB);
    Then([&] { EXPECT_TRUE(d.Name->Focused()); });
    ThenKey(VK_RETURN);
    EXPECT_EQ(d.Form->ShowModal(), mrOk);
    EXPECT_EQ(d.Name->Text(), u"x");
  }
  {
    TDialog d;
    ThenText(u"abc");
    ThenKey(VK_ESCAPE);
    EXPECT_EQ(d.Form->ShowModal(), mrCancel);
  }
}

// A window waiting for OK while the program was busy shows the arrow, over
// itself and over the window behind it; the busy pointer comes back after.
TEST_F(FormTest, AModalWindowShowsTheArrowWhileTheWorkThatOpenedItWaits) {
  TForm main(nullptr);
  main.SetBounds(0, 0, 600, 400);
  main.Show();
  Screen->SetCursor(crHourGlass);
  TDialog d;
  Then([&] {
    // ShowModal sets the busy pointer aside for as long as its loop runs and restores it on
    // return, as the check after it shows.
    EXPECT_EQ(Screen->Cursor(), crDefault);
    // The first point is meant for main, which covers 600 by 400 from the origin; the second is
    // just inside the dialog's left edge.
    for (POINT p : {POINT{20, 300}, POINT{d.Form->Left() + 10, d.Form->Top() + 40}}) {
      InjectMouseMove(p);
      Pump();
      EXPECT_NE(GetCursor(), Screen->Cursors(crHourGlass)) << p.x << "," << p.y;
    }
    d.Form->SetModalResult(mrOk);
  });
  EXPECT_EQ(d.Form->ShowModal(), mrOk);
  EXPECT_EQ(Screen->Cursor(), crHourGlass);
  // Screen is shared by the tests, so the pointer is put back by hand.
  Screen->SetCursor(crDefault);
}

// A modal window that nothing answers (no step, no message, no timer, no
// worker's call) ends the test at once with its texts instead of waiting
// for ever; one that a worker answers a moment later still waits for it.
TEST_F(FormTest, AModalWindowNothingAnswersFailsAtOnceWithItsTexts) {
  // The threadsafe style starts the test program afresh for the child process instead of running
  // the statement straight after a fork, which matters because threads may exist here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TDialog d;
        d.Form->ShowModal();
      },
      "A modal window opened that nothing answers: Sign in \\| &Name: \\| &Remember me \\| OK \\| Cancel");
  // The second half: the loop has nothing to do for 300 ms, but a worker is still running and its
  // queued call closes the form.
  TDialog d;
  std::thread worker([&d] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TThread::Queue(nullptr, [&d] { d.Form->SetModalResult(mrOk); });
  });
  EXPECT_EQ(d.Form->ShowModal(), mrOk);
  // The thread must be joined before its object is destroyed, or the program would be terminated.
  worker.join();
}

// While nobody is there to answer (the program ends), a modal window does
// not show: its texts go to the handler and it gives Cancel.
TEST_F(FormTest, WhileNobodyAnswersAModalWindowHandsOverItsTextsAndCancels) {
  TDialog d;
  std::vector<String> said;
  Application->NobodyAnswers = true;
  Application->OnUnansweredModal = [&said](const String& texts) { said.push_back(texts); };
  const TModalResult result = d.Form->ShowModal();
  // Both settings are put back before the checks, since Application lives on and the handler
  // refers to a local.
  Application->NobodyAnswers = false;
  Application->OnUnansweredModal = nullptr;
  EXPECT_EQ(result, mrCancel);
  // The form's caption comes first, then the captions in order of creation. The empty edit adds no
  // entry, and accelerator marks are kept.
  EXPECT_EQ(said, std::vector<String>{u"Sign in | &Name: | &Remember me | OK | Cancel"});
  EXPECT_FALSE(d.Form->Visible());
  EXPECT_EQ(Application->ModalLevel(), 0);
}

TEST_F(FormTest, AFocusedButtonTakesEnterFromTheDefaultAndAcceleratorsMoveFocus) {
  TDialog d;
  int cancelClicks = 0;
  d.Cancel->OnClick = [&](TObject*) { ++cancelClicks; };
  // The focus starts away from the edit, so that finding it there later proves the accelerator
  // moved it.
  Then([&] { d.Cancel->SetFocus(); });
  // Alt+N: the label's accelerator focuses its edit.
  Then([] { InjectKey(VK_MENU, true); });
  ThenKey('N');
  Then([] { InjectKey(VK_MENU, false); });
  Then([&] { EXPECT_TRUE(d.Name->Focused()); });
  Then([&] { d.Cancel->SetFocus(); });
  // Cancel has the focus, so Enter clicks it although Ok is the default button; with Ok clicked
  // the result would be mrOk.
  ThenKey(VK_RETURN);
  EXPECT_EQ(d.Form->ShowModal(), mrCancel);
  EXPECT_EQ(cancelClicks, 1);
}

TEST_F(FormTest, AControlThatWantsAllKeysKeepsEnterAndEscape) {
  struct TGridEditor : TEdit {
    using TEdit::TEdit;
    std::vector<uint16_t> Keys;
    void Dispatch(TMessage& m) override {
      // This message asks the control which keys it wants for itself. Claiming all of them keeps
      // Enter and Escape from clicking the default and cancel buttons.
      if (m.Msg == WM_GETDLGCODE) {
        m.Result = DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS;
        return;
      }
      if (m.Msg == WM_KEYDOWN) Keys.push_back(static_cast<uint16_t>(m.WParam));
      TEdit::Dispatch(m);
    }
  };
  TDialog d;
  auto* g = new TGridEditor(d.Form);
  g->SetParent(d.Form);
  g->SetBounds(80, 70, 100, 23);
  // Set before the form is shown, so the grid editor has the focus when the first key comes, in
  // place of Name.
  d.Form->SetActiveControl(g);
  ThenKey(VK_RETURN);
  ThenKey(VK_ESCAPE);
  Then([&] {
    // Still mrNone after both keys, so neither button was clicked.
    EXPECT_EQ(d.Form->ModalResult(), mrNone);
    EXPECT_EQ(g->Keys, (std::vector<uint16_t>{VK_RETURN, VK_ESCAPE}));
    // No button of the dialog gives mrAbort, so this result can come from this step alone.
    d.Form->SetModalResult(mrAbort);
  });
  EXPECT_EQ(d.Form->ShowModal(), mrAbort);
}

TEST_F(FormTest, KeyPreviewSeesKeysFirstAndCloseQueryCanRefuse) {
  TDialog d;
  d.Form->KeyPreview = true;
  std::u16string previewed;
  d.Form->OnKeyPress = [&](TObject*, char16_t& c) {
    previewed += c;
    if (c == u'z') c = 0;  // swallowed before the edit sees it
  };
  int asked = 0;
  // The first question makes asked 1, and 1 > 1 refuses; the second makes it 2 and lets the form
  // close.
  d.Form->OnCloseQuery = [&](TObject*, bool& can) { can = ++asked > 1; };
  ThenText(u"azb");
  ThenKey(VK_ESCAPE);  // refused the first time: the form stays
  Then([&] { EXPECT_TRUE(d.Form->Visible()); });
  ThenKey(VK_ESCAPE);
  EXPECT_EQ(d.Form->ShowModal(), mrCancel);
  // The preview also saw the z it swallowed, while the two Escapes did not reach it as characters.
  EXPECT_EQ(previewed, u"azb");
  EXPECT_EQ(d.Name->Text(), u"ab");
  EXPECT_EQ(asked, 2);
}

TEST_F(FormTest, ModalFormDisablesTheOthersAndCannotBeShownTwice) {
  TForm main(nullptr);
  main.Show();
  TDialog d;
  Then([&] {
    EXPECT_FALSE(IsWindowEnabled(main.Handle()));
    EXPECT_EQ(Application->ModalLevel(), 1);
    // The form is already running modally, so a second ShowModal must throw and leave the first
    // loop and its level as they were.
    EXPECT_THROW(d.Form->ShowModal(), EInvalidOperation);
    d.Form->Close();  // closing a modal form cancels it
  });
  EXPECT_EQ(d.Form->ShowModal(), mrCancel);
  EXPECT_TRUE(IsWindowEnabled(main.Handle()));
  EXPECT_EQ(Application->ModalLevel(), 0);
}

TEST_F(FormTest, ExceptionsFromHandlersReachTheReceiversInOrderUntilOneCancels) {
  TComponent owner(nullptr);
  auto* first = new TApplicationEvents(&owner);
  auto* second = new TApplicationEvents(&owner);
  std::vector<std::string> seen;
  first->OnException = [&](TObject*, Exception& e) {
    seen.push_back("first " + platform::rtl::StringToUtf8(e.Message()));
    // Stops the dispatch for this one message, so the second receiver still hears of other
    // exceptions.
    if (e.Message() == u"network") first->CancelDispatch();
  };
  second->OnException = [&](TObject*, Exception& e) {
    seen.push_back("second " + platform::rtl::StringToUtf8(e.Message()));
  };
  TDialog d;
  // Without a modal result the clicks leave the form open, so one loop can go through the three
  // exceptions.
  d.Ok->ModalResult = mrNone;
  d.Cancel->ModalResult = mrNone;
  d.Ok->OnClick = [](TObject*) { throw Exception(u"network"); };
  // A standard exception reaches the receivers as an Exception that carries its what() text.
  d.Cancel->OnClick = [](TObject*) { throw std::runtime_error("plain"); };
  // Abort raises the silent exception, which is passed to neither receiver.
  d.Remember->OnClick = [](TObject*) { Abort(); };
  Then([&] { d.Ok->SetFocus(); });
  ThenKey(VK_SPACE);
  Then([&] { d.Cancel->SetFocus(); });
  ThenKey(VK_SPACE);
  Then([&] { d.Remember->SetFocus(); });
  ThenKey(VK_SPACE);  // silent
  Then([&] { d.Form->SetModalResult(mrClose); });
  EXPECT_EQ(d.Form->ShowModal(), mrClose);
  // "network" stops at the first receiver, "plain" goes to both, and Abort adds nothing: three
  // entries.
  EXPECT_EQ(seen, (std::vector<std::string>{"first network", "first plain", "second plain"}));
}

// A receiver that stops the dispatch and then tells the user in a modal box:
// the messages and idle events the box's loop dispatches meanwhile do not
// undo the stop, so the receivers after it never see the exception.
TEST_F(FormTest, AStopAskedForBeforeAModalLoopHoldsAfterIt) {
  TComponent owner(nullptr);
  auto* first = new TApplicationEvents(&owner);
  auto* second = new TApplicationEvents(&owner);
  std::vector<std::string> seen;
  first->OnException = [&](TObject*, Exception& e) {
    seen.push_back("first " + platform::rtl::StringToUtf8(e.Message()));
    first->CancelDispatch();
    TDialog told;
    // Queued from inside the handler, this step runs in the idle event of the box's own loop,
    // which is the nested dispatch the test is after.
    Then([&] { told.Form->SetModalResult(mrOk); });
    told.Form->ShowModal();
  };
  second->OnException = [&](TObject*, Exception& e) {
    seen.push_back("second " + platform::rtl::StringToUtf8(e.Message()));
  };
  try {
    throw Exception(u"refused");
  } catch (...) {
    // The exception is not handed over as an argument, so the call has to be made inside the catch
    // block, while it is still the current one.
    Application->HandleException(nullptr);
  }
  EXPECT_EQ(seen, std::vector<std::string>{"first refused"});
}

// Memory that ran out reaches the receivers as the out-of-memory class,
// so that they can say it as such rather than as a fault of the code;
// other standard exceptions keep their own words.
TEST_F(FormTest, MemoryThatRanOutReachesTheReceiversAsOutOfMemory) {
  TComponent owner(nullptr);
  auto* receiver = new TApplicationEvents(&owner);
  std::vector<std::string> seen;
  receiver->OnException = [&](TObject*, Exception& e) {
    seen.push_back((dynamic_cast<platform::rtl::EOutOfMemory*>(&e) ? "out of memory: " : "other: ") +
                   platform::rtl::StringToUtf8(e.Message()));
  };
  // The second type derives from the first, so both must arrive as out of memory with the same
  // text; the third shows that other exceptions are not swept up with them.
  const std::function<void()> raises[] = {[] { throw std::bad_alloc(); },
                                          [] { throw std::bad_array_new_length(); },
                                          [] { throw std::runtime_error("plain"); }};
  for (const auto& raise : raises) {
    try {
      raise();
    } catch (...) {
      Application->HandleException(nullptr);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"out of memory: Out of memory", "out of memory: Out of memory",
                                            "other: plain"}));
}

TEST_F(FormTest, OnMessageReceiversCanTakeAMessageAway) {
  TComponent owner(nullptr);
  auto* ev = new TApplicationEvents(&owner);
  TDialog d;
  ev->OnMessage = [&](MSG& m, bool& handled) {
    // A message marked as handled is not dispatched, so of "qaq" the edit gets just the a.
    if (m.message == WM_CHAR && m.wParam == u'q') handled = true;
  };
  ThenText(u"qaq");
  Then([&] { d.Form->SetModalResult(mrOk); });
  d.Form->ShowModal();
  EXPECT_EQ(d.Name->Text(), u"a");
}

TEST_F(FormTest, AWorkerSynchronizesWithTheMainThreadWhileAModalFormRuns) {
  struct TWorker : TThread {
    TForm* Form = nullptr;
    std::vector<int> Order;
    void Execute() override {
      NameThreadForDebugging(u"velmora-worker");
      // Synchronize returns after the main thread has run the call, so the numbers arrive in
      // order. Order is changed on the main thread alone and needs no lock.
      for (int i = 0; i < 3; ++i) Synchronize([this, i] { Order.push_back(i); });
      // Queue does not wait, but the call keeps its place in line: 99 is added before the
      // Synchronize after it closes the form.
      Queue([this] { Order.push_back(99); });
      Synchronize([this] { Form->SetModalResult(mrOk); });
      ReturnValue = 7;
    }
  };
  TDialog d;
  TWorker w;
  w.Form = d.Form;
  bool terminated = false;
  w.OnTerminate = [&](TObject*) {
    EXPECT_TRUE(IsMainThread());
    terminated = true;
  };
  // The worker starts from a step, so the modal loop is already running when its first call comes
  // in.
  Then([&] { w.Start(); });
  EXPECT_EQ(d.Form->ShowModal(), mrOk);
  // WaitFor gives the thread's ReturnValue, and by the time it returns OnTerminate has run on the
  // main thread.
  EXPECT_EQ(w.WaitFor(), 7);
  EXPECT_TRUE(terminated);
  EXPECT_EQ(w.Order, (std::vector<int>{0, 1, 2, 99}));
}

TEST_F(FormTest, AFreeOnTerminateThreadFreesItselfAfterItsLastQueuedCall) {
  // The object is gone when the test looks, so the flag lives outside it; it is static because a
  // local class cannot use the test's automatic variables.
  static std::atomic<bool> freed{false};
  struct TSelfFreeing : TThread {
    ~TSelfFreeing() override { freed = true; }
    std::function<void()> Report;
    void Execute() override {
      NameThreadForDebugging(u"a-very-long-thread-name-cut-to-fifteen");
      // The call is queued as the thread's last act, so it is still pending when Execute returns.
      // It has to run before OnTerminate and before the object is freed.
      Queue(Report);
    }
  };
  freed = false;
  bool reported = false;
  TDialog d;
  auto* t = new TSelfFreeing;
  t->FreeOnTerminate = true;
  t->Report = [&] { reported = true; };
  t->OnTerminate = [&](TObject*) { d.Form->SetModalResult(mrOk); };
  // Once started, the thread may free itself, so t is not used again after this step.
  Then([&] { t->Start(); });
  EXPECT_EQ(d.Form->ShowModal(), mrOk);
  EXPECT_TRUE(reported);
  // The thread frees itself after its last call returned: wait for it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!freed && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The wait above gives up after 60 seconds, so a thread that is not freed fails here rather than
  // hanging the test.
  EXPECT_TRUE(freed);
}

// A thread that frees itself as soon as it starts: its start has stored
// everything it writes into the thread object before the thread may end
// (ThreadSanitizer and AddressSanitizer see a late store into freed memory).
TEST(ThreadTest, AThreadThatFreesItselfAtOnceIsNotTouchedByItsStart) {
  static std::atomic<int> freed{0};
  struct TAtOnce : TThread {
    ~TAtOnce() override { ++freed; }
    void Execute() override {}
  };
  freed = 0;
  // The race between Start and the end of the thread is narrow, so it is tried many times.
  constexpr int kThreads = 200;
  for (int i = 0; i < kThreads; ++i) {
    auto* t = new TAtOnce;
    t->FreeOnTerminate = true;
    // Execute is empty, so the object may be gone before Start returns; the pointer must not be
    // used after this.
    t->Start();
  }
  // There is no object left to wait on, so the count of destructors is polled, with a limit of 60
  // seconds.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (freed < kThreads && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(freed, kThreads);
}

TEST_F(FormTest, AnExceptionInASynchronizedCallGoesBackToTheWorker) {
  struct TWorker : TThread {
    std::atomic<bool> Caught{false};
    void Execute() override {
      try {
        // The exception is thrown on the main thread but rethrown from Synchronize in the worker,
        // where it can be caught as if the call had been made there.
        Synchronize([] { throw Exception(u"from main"); });
      } catch (Exception& e) {
        Caught = e.Message() == u"from main";
      }
    }
  };
  TWorker w;
  w.Start();
  w.WaitFor();  // runs the call on this thread meanwhile
  EXPECT_TRUE(w.Caught);
  // The worker caught it inside Execute, so the thread does not count as ended by an exception.
  EXPECT_FALSE(w.FatalException());
}

TEST(SyncObjectsTest, EventsAndMutexesCoordinateThreads) {
  // The first argument asks for an event that stays set until reset, the second is its starting
  // state. An event made with false first lets one wait through and clears itself.
  TEvent autoReset(false, false), manual(true, false), release(true, false);
  TMutex mutex;
  std::atomic<int> passed{0};
  std::thread t([&] {
    if (autoReset.WaitFor() == TWaitResult::wrSignaled) ++passed;
    // The mutex is taken before manual is set, so whoever sees manual set knows that the worker
    // holds it.
    mutex.Acquire();
    manual.SetEvent();
    release.WaitFor();
    mutex.Release();
  });
  autoReset.SetEvent();
  EXPECT_EQ(manual.WaitFor(), TWaitResult::wrSignaled);  // the worker holds the mutex now
  EXPECT_EQ(mutex.WaitFor(10), TWaitResult::wrTimeout);
  release.SetEvent();
  t.join();
  // This wait acquires the mutex for the main thread, hence the Release that follows.
  EXPECT_EQ(mutex.WaitFor(10), TWaitResult::wrSignaled);
  mutex.Release();
  EXPECT_EQ(passed, 1);
  EXPECT_EQ(autoReset.WaitFor(0), TWaitResult::wrTimeout);  // taken by the worker
  EXPECT_EQ(manual.WaitFor(0), TWaitResult::wrSignaled);    // stays set
}

TEST_F(FormTest, TimersFireWhileTheLoopRunsAndStopWhenDisabled) {
  TDialog d;
  TTimer t(nullptr);
  t.SetInterval(100);
  int ticks = 0;
  t.SetOnTimer([&](TObject*) {
    // The third tick turns the timer off and closes the form, so the count must stay at exactly 3.
    if (++ticks == 3) {
      t.SetEnabled(false);
      d.Form->SetModalResult(mrOk);
    }
  });
  uint64_t start = GetTickCount64();
  d.Form->ShowModal();
  EXPECT_EQ(ticks, 3);
  // Three intervals of 100 ms cannot take less than 300 ms.
  EXPECT_GE(GetTickCount64() - start, 300u);
}

TEST_F(FormTest, ScreenKnowsMonitorsFormsAndTheActiveForm) {
  EXPECT_GE(Screen->MonitorCount(), 1);
  TMonitor p = Screen->PrimaryMonitor();
  EXPECT_TRUE(p.Primary);
  EXPECT_GT(p.Width(), 0);
  // The rectangle lies far outside the screen, yet a monitor is still returned, so callers need
  // not handle having none.
  EXPECT_EQ(Screen->MonitorFromRect(TRect{-5000, -5000, -4990, -4990}).MonitorNum >= 0, true);
  EXPECT_EQ(Screen->PixelsPerInch, 96);
  int before = Screen->FormCount();
  {
    TDialog d;
    EXPECT_EQ(Screen->FormCount(), before + 1);
    d.Form->Show();
    Pump();
    EXPECT_EQ(Screen->ActiveForm(), d.Form);
    // Centred in the work area.
    TRect wa = Screen->MonitorFromRect(d.Form->BoundsRect()).WorkareaRect;
    // Halving odd sizes rounds down, so the centres may differ by one pixel.
    EXPECT_NEAR(d.Form->Left() + d.Form->Width() / 2, (wa.Left + wa.Right) / 2, 1);
    Screen->SetCursor(crHourGlass);
    // The pointer changes at once, without waiting for the mouse to move.
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
    Screen->SetCursor(crDefault);
  }
  EXPECT_EQ(Screen->FormCount(), before);
  // Deleting the active form takes it off the list and leaves no dangling active form behind.
  EXPECT_EQ(Screen->ActiveForm(), nullptr);
}

TEST_F(FormTest, BorderStylesChooseTheWindowStylesAndWindowStateMaximizes) {
  struct Case {
    TFormBorderStyle Style;
    // Has lists the bits that must be set, HasNot those that must be clear, and ExHas the extended
    // bits that must be set.
    DWORD Has, HasNot, ExHas;
  };
  TForm f(nullptr);
  for (const Case& c :
       {Case{TFormBorderStyle::bsSizeable, WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX, 0, 0},
        Case{TFormBorderStyle::bsDialog, WS_CAPTION | WS_SYSMENU, WS_THICKFRAME | WS_MAXIMIZEBOX, WS_EX_DLGMODALFRAME},
        Case{TFormBorderStyle::bsNone, WS_POPUP, WS_CAPTION, 0},
        Case{TFormBorderStyle::bsToolWindow, WS_CAPTION, WS_MINIMIZEBOX, WS_EX_TOOLWINDOW}}) {
    // One form goes through the styles in turn, so bits of the previous style must go as well.
    // Handle is asked for again after the change instead of being kept.
    f.SetBorderStyle(c.Style);
    DWORD style = static_cast<DWORD>(GetWindowLongW(f.Handle(), GWL_STYLE));
    DWORD ex = static_cast<DWORD>(GetWindowLongW(f.Handle(), GWL_EXSTYLE));
    EXPECT_EQ(style & c.Has, c.Has) << static_cast<int>(c.Style);
    EXPECT_EQ(style & c.HasNot, 0u) << static_cast<int>(c.Style);
    EXPECT_EQ(ex & c.ExHas, c.ExHas) << static_cast<int>(c.Style);
  }
  f.SetBorderStyle(TFormBorderStyle::bsSizeable);
  // A sizeable border had the maximize box above; with the system menu as the sole icon it must
  // go.
  f.SetBorderIcons(biSystemMenu);
  EXPECT_EQ(GetWindowLongW(f.Handle(), GWL_STYLE) & WS_MAXIMIZEBOX, 0);
  f.SetBounds(50, 60, 300, 200);
  f.Show();
  f.SetWindowState(TWindowState::wsMaximized);
  Pump();
  EXPECT_TRUE(IsZoomed(f.Handle()));
  EXPECT_EQ(f.BoundsRect(), Screen->PrimaryMonitor().WorkareaRect);
  f.SetWindowState(TWindowState::wsNormal);
  Pump();
  EXPECT_FALSE(IsZoomed(f.Handle()));
  // Maximizing does not overwrite the normal bounds: the form returns to 50, 60 with right edge 50
  // + 300 and bottom edge 60 + 200.
  EXPECT_EQ(f.BoundsRect(), (TRect{50, 60, 350, 260}));
  f.SetWindowState(TWindowState::wsMinimized);
  EXPECT_EQ(f.WindowState(), TWindowState::wsMinimized);
  EXPECT_NE(GetWindowLongW(f.Handle(), GWL_STYLE) & WS_MINIMIZE, 0);
}

TEST_F(FormTest, MainWindowHooksSeeTheApplicationWindowsMessagesInOrder) {
  std::vector<int> seen;
  // The returned number is what UnhookMainWindow needs later. The hook refers to locals, so it has
  // to be removed before the test ends.
  int first = Application->HookMainWindow([&](TMessage& m) {
    if (m.Msg != WM_USER + 5) return false;
    seen.push_back(1);
    // Returning true takes the message, so hooks added later do not see it.
    return m.WParam == 1;  // takes only these
  });
  int second = Application->HookMainWindow([&](TMessage& m) {
    if (m.Msg == WM_USER + 5) seen.push_back(2);
    return false;
  });
  PostMessageW(Application->Handle(), WM_USER + 5, 1, 0);
  PostMessageW(Application->Handle(), WM_USER + 5, 0, 0);
  // Posted messages wait in the queue, so they are handled here, while the first hook is still in
  // place.
  Application->ProcessMessages();
  Application->UnhookMainWindow(first);
  SendMessageW(Application->Handle(), WM_USER + 5, 1, 0);
  Application->UnhookMainWindow(second);
  // The first message stops at hook 1, the second passes through 1 and 2, and the sent one finds
  // hook 2 alone: 1, 1, 2, 2.
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 2, 2}));
}

TEST_F(FormTest, MessageDialogsAnswerEnterWithTheDefaultAndEscapeWithTheCancelButton) {
  struct Case {
    TMsgDlgButtons Buttons;
    int Key;
    TModalResult Want;
  };
  // With no cancel button, Escape falls to No in a Yes/No box and to OK where it is the sole
  // button. Abort, Retry and Ignore offer no such answer, which mrNone marks in the table.
  for (const Case& c :
       {Case{mbYesNo, VK_RETURN, mrYes}, Case{mbYesNo, VK_ESCAPE, mrNo}, Case{mbYesNoCancel, VK_ESCAPE, mrCancel},
        Case{mbOK, VK_ESCAPE, mrOk}, Case{mbOKCancel, VK_RETURN, mrOk}, Case{mbAbortRetryIgnore, VK_ESCAPE, mrNone}}) {
    // The key is queued before the box opens, because MessageDlg does not return until it is
    // answered.
    ThenKey(c.Key);
    if (c.Want == mrNone) {
      // No cancel button: Escape does nothing; Enter takes the first button.
      ThenKey(VK_RETURN);
      EXPECT_EQ(MessageDlg(u"Really?", TMsgDlgType::mtConfirmation, c.Buttons), mrAbort);
    } else {
      EXPECT_EQ(MessageDlg(u"Really?", TMsgDlgType::mtConfirmation, c.Buttons), c.Want) << c.Buttons;
    }
  }
  ThenKey(VK_RETURN);
  // The second button is made the default, so Enter answers No instead of Yes.
  EXPECT_EQ(MessageBox(u"Save?", u"Editor", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
}

TEST_F(FormTest, AnExceptionWithoutReceiversIsShownInAMessageBox) {
  Application->Title = u"Velmora";
  TDialog d;
  d.Ok->ModalResult = mrNone;
  d.Ok->OnClick = [](TObject*) { throw Exception(u"Disk full"); };
  String caption, text;
  Then([&] { d.Ok->SetFocus(); });
  ThenKey(VK_SPACE);
  // The click has not returned yet: this step and the Enter after it run in the message box's own
  // loop, which is why the active form is not d.Form.
  Then([&] {
    TCustomForm* box = Screen->ActiveForm();
    // Inside a lambda a failed ASSERT leaves just this step; the test goes on and the texts stay
    // empty.
    ASSERT_NE(box, d.Form);
    caption = box->Caption();
    text = static_cast<TControl*>(box->FindComponent(u"Message"))->Caption();
  });
  ThenKey(VK_RETURN);  // closes the message box
  Then([&] { d.Form->SetModalResult(mrOk); });
  EXPECT_EQ(d.Form->ShowModal(), mrOk);
  EXPECT_EQ(caption, u"Velmora");
  EXPECT_EQ(text, u"Disk full");
}

// What a key, a click or a posted command sets off may wait on a call of
// its own (the server, the disk): keys typed on meanwhile follow it in
// order, to the control that has the keys then, rather than being dropped
// with the wait's input. They never reach a dialog the work brings up, nor
// follow an error.
TEST_F(FormTest, KeysTypedWhileTheWorkOfAKeyOrAClickWaitsFollowIt) {
  // TEnd is what the work does after its wait, and TBy is what sets the work off.
  enum class TEnd { Done, Dialog, FileDialog, Error };
  enum class TBy { Key, Click, Timer };
  struct TCase {
    const char* Name;
    TBy By;
    TEnd End;
    // The text the edit should hold at the end: both letters when the work ends plainly, none
    // after a dialog or an error.
    const char16_t* Typed;
  };
  for (const TCase& c : {TCase{"a key", TBy::Key, TEnd::Done, u"bc"}, TCase{"a click", TBy::Click, TEnd::Done, u"bc"},
                         TCase{"a timer", TBy::Timer, TEnd::Done, u"bc"},
                         TCase{"a key, then a dialog", TBy::Key, TEnd::Dialog, u""},
                         TCase{"a key, then a file dialog", TBy::Key, TEnd::FileDialog, u""},
                         TCase{"a key, then an error", TBy::Key, TEnd::Error, u""}}) {
    SCOPED_TRACE(c.Name);
    TForm form(nullptr);
    form.SetClientSize(300, 100);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    edit->SetBounds(10, 10, 200, 23);
    auto* button = new TButton(&form);
    button->SetParent(&form);
    button->SetBounds(10, 50, 75, 25);
    button->SetCaption(u"Work");
    std::vector<WPARAM> dialogKeys;
    int errors = 0;
    const auto work = [&] {
      // A click leaves the focus on the button; moving it here makes the edit the control that
      // should get the keys.
      edit->SetFocus();
      {
        platform::rtl::TBlockedCall call;
        // The keys come from another thread while this one is not reading messages, as when a user
        // types during a blocked call. Joining makes sure both are in before Waiting is called.
        std::thread([] {
          Key('B');
          Key('C');
        }).join();
        call.Waiting();
      }
      if (c.End == TEnd::Dialog) {
        TForm dialog(nullptr);
        dialog.KeyPreview = true;
        // KeyPreview lets the form see keys before its controls do, so a key that leaked into the
        // dialog would be recorded here.
        dialog.OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState) { dialogKeys.push_back(Key); };
        // The timer procedure cannot capture, so it reaches the dialog through a static pointer.
        static TForm* shown;
        shown = &dialog;
        // The dialog stays open for 100 ms, which gives stray keys time to show up. The timer
        // removes itself first, so it fires once.
        SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
          KillTimer(nullptr, id);
          shown->SetModalResult(mrOk);
        });
        dialog.ShowModal();
      }
      if (c.End == TEnd::FileDialog) {
        TSaveDialog save(nullptr);
        // Answers as if cancelled; having opened the file dialog is enough for the keys typed
        // before it to be dropped.
        FileDialogProvider = [](TFileDialogRequest&) { return false; };
        save.Execute();
        FileDialogProvider = nullptr;
      }
      if (c.End == TEnd::Error) throw Exception(u"Refused");
    };
    edit->OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState) {
      // The check for F5 also keeps the B and C that follow from starting the work again.
      if (Key == VK_F5) work();
    };
    button->OnClick = [&](TObject*) { work(); };
    Application->OnException = [&](TObject*, Exception&) { ++errors; };
    form.Show();
    edit->SetFocus();
    Application->ProcessMessages();
    static std::function<void()> timed;
    timed = work;
    if (c.By == TBy::Click) {
      // Click takes screen coordinates, so a point inside the button is converted first.
      const TPoint p = button->ClientToScreen(TPoint{10, 10});
      Click(POINT{p.X, p.Y});
    } else if (c.By == TBy::Timer) {
      SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        timed();
      });
      // The loop waits for it (the test's clock moves on), then runs it.
      Application->HandleMessage();
      Application->HandleMessage();
    } else {
      Key(VK_F5);
    }
    // Several passes, so that keys put back for later are delivered and a key that should have
    // been dropped has a chance to appear.
    for (int i = 0; i < 3; ++i) Application->ProcessMessages();
    EXPECT_EQ(edit->Text(), c.Typed);
    EXPECT_TRUE(dialogKeys.empty());
    EXPECT_EQ(errors, c.End == TEnd::Error ? 1 : 0);
    // A negative state would mean the key is still down, as if its release had been lost with the
    // wait.
    EXPECT_GE(GetKeyState('C'), 0) << "no key is left down";
    Application->OnException = nullptr;
    // The stored function refers to locals of this round, so it is emptied before they go.
    timed = nullptr;
  }
}

TEST(FileDialogTest, RequestsCarryTheOptionsAndResultsGetTheDefaultExtension) {
  // The filter splits into five parts; the last is a name without masks and is left out, which
  // leaves two pairs.
  EXPECT_EQ(ParseFileFilter(u"Parts (*.xml)|*.xml|All files|*.*|Dangling").size(), 2u);
  TSaveDialog save(nullptr);
  EXPECT_FALSE(save.Execute());  // no backend shows dialogs: as if cancelled
  save.Filter = u"Parts (*.xml)|*.xml|JSON (*.json)|*.json";
  // The extension is given without a dot, and the dot is added when it is appended to the name.
  save.DefaultExt = u"xml";
  save.Options = ofOverwritePrompt;
  TFileDialogRequest seen;
  FileDialogProvider = [&](TFileDialogRequest& r) {
    seen = r;
    r.FileName = u"/tmp/part";
    // The JSON filter is chosen, yet DefaultExt decides the extension: the name becomes
    // /tmp/part.xml.
    r.FilterIndex = 2;
    return true;
  };
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(seen.Kind, TFileDialogKind::fdkSave);
  EXPECT_TRUE(seen.OverwritePrompt);
  ASSERT_EQ(seen.Filters.size(), 2u);
  EXPECT_EQ(seen.Filters[1].Masks, u"*.json");
  EXPECT_EQ(save.FileName, u"/tmp/part.xml");
  EXPECT_EQ(save.FilterIndex, 2);
  TFileOpenDialog folder(nullptr);
  folder.Options = fdoPickFolders;
  // The same provider is still installed, so seen now holds the folder request.
  EXPECT_TRUE(folder.Execute());
  EXPECT_EQ(seen.Kind, TFileDialogKind::fdkFolder);
  FileDialogProvider = [](TFileDialogRequest&) { return false; };
  EXPECT_FALSE(folder.Execute());
  FileDialogProvider = nullptr;
  TColorDialog colour(nullptr);
  ColorDialogProvider = [](TColorDialogRequest& r) {
    r.Color = clRed;
    return true;
  };
  EXPECT_TRUE(colour.Execute());
  EXPECT_EQ(colour.Color, clRed);
  // The providers are globals and this test has no fixture to reset them.
  ColorDialogProvider = nullptr;
}

TEST_F(FormTest, MainFormClosingEndsRun) {
  // A terminated application stays so: run it in a child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells which check failed: 1 the created form is not the main form, 2 Run
  // returned without termination or with steps left, 3 the main form is still set after its
  // deletion. The close is posted from a step, so it arrives while Run is looping.
  EXPECT_EXIT(
      {
        TForm* main = nullptr;
        Application->CreateForm(main);
        if (Application->MainForm() != main) std::exit(1);
        Then([&] { PostMessageW(main->Handle(), WM_CLOSE, 0, 0); });
        Application->Run();
        if (!Application->Terminated() || !FScript.empty()) std::exit(2);
        delete main;
        std::exit(Application->MainForm() == nullptr ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vcltest
