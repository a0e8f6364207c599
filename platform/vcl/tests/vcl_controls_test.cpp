// Components, controls and windowed controls: ownership, windows, message
// dispatch, layout, focus and input events.
#include "platform/vcl/tests/vcl_test_util.h"

namespace vcltest {
namespace {

// Drives components and controls against the headless platform and checks what they do by
// recording it. Most control tests build children under one host, force the windows into being,
// then inject input or send messages and pump, so events reach handlers that append to local logs
// for comparison. The fixture owns the host, and the host owns the controls made in the test, so
// nothing is deleted by hand there. Handlers often hold references to a test's locals although the
// controls live until teardown. Screen points are client points plus 100, the host's offset.
class TWatcher : public TComponent {
 public:
  using TComponent::TComponent;
  // Holds components that are on their way out, so entries may be counted or compared by address
  // but not dereferenced.
  std::vector<TComponent*> Removed;

 protected:
  // The inherited call comes first so that the base's own bookkeeping for the component is done;
  // insertions are not recorded.
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (op == TOperation::opRemove) Removed.push_back(c);
  }
};

class TMyPanel : public TWinControl {
 public:
  using TWinControl::TWinControl;
  // Empty unless a test sets it. The check in the override matters because calling an empty
  // std::function throws.
  std::function<void()> OnDragCanceled;
  void DragCanceled() override {
    if (OnDragCanceled) OnDragCanceled();
  }
};

TEST(ComponentTest, OwnerFreesWhatItOwnsAndTellsFreeNotifiers) {
  // Static because a local struct's destructor cannot use an automatic variable of the enclosing
  // function. That also makes it outlive the test, hence the reset to 0 below for repeated runs.
  static int destroyed = 0;
  struct TCounted : TComponent {
    using TComponent::TComponent;
    ~TCounted() override { ++destroyed; }
  };
  destroyed = 0;
  // Declared outside the block so that it is still alive when the owner goes and the notice is
  // sent.
  TWatcher outsider(nullptr);
  {
    TComponent owner(nullptr);
    auto* a = new TCounted(&owner);
    auto* b = new TCounted(a);  // owned in turn
    a->SetName(u"First");
    // Only direct children count: b belongs to a, so the owner has one component although two
    // exist.
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.FindComponent(u"first"), a);
    EXPECT_EQ(b->Owner(), a);
    b->FreeNotification(&outsider);
    auto* c = new TCounted(&owner);
    // Names are matched without regard to case, so FIRST collides with First within the same
    // owner.
    EXPECT_THROW(c->SetName(u"FIRST"), EComponentError);
    delete c;  // freeing an owned component takes it out of its owner
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(destroyed, 1);
    ASSERT_TRUE(outsider.Removed.empty());
  }
  // One from deleting c by hand, then a and the b it owns when the owner leaves scope.
  EXPECT_EQ(destroyed, 3);
  // The single notice is for b, the only component the watcher registered with; the ends of a and
  // c were not reported to it.
  ASSERT_EQ(outsider.Removed.size(), 1u);
  // The watcher's own end no longer reaches the freed component.
}

TEST(ComponentTest, ClassNameIsTheUnqualifiedMostDerivedName) {
  TComponent c(nullptr);
  TMyPanel p(nullptr);
  EXPECT_EQ(c.ClassName(), u"TComponent");
  EXPECT_EQ(p.ClassName(), u"TMyPanel");
  TObject* o = &p;
  EXPECT_EQ(o->ClassName(), u"TMyPanel");
}

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    Host = std::make_unique<TTestHost>(nullptr);
    // Its position makes screen and client coordinates differ by 100 each way, which later tests
    // use in their injected points.
    Host->SetBounds(100, 100, 300, 200);
  }
  void TearDown() override {
    // The host goes first and takes its controls along; then the mouse capture is dropped and the
    // remaining messages are drained, so that nothing queued leaks into the next test.
    Host.reset();
    ReleaseCapture();
    Pump();
  }
  void ShowHost() {
    // Asking for the handle creates the host's window and those of the children already parented,
    // so tests call this after building their controls.
    ShowWindow(Host->Handle(), SW_SHOW);
    Pump();
  }
  std::unique_ptr<TTestHost> Host;
};

TEST_F(ControlTest, WindowsAreMadeThroughCreateParamsAndRecreatedWithChildren) {
  struct TBordered : TWinControl {
    using TWinControl::TWinControl;
    // Read only while a window is being created, so a change has no effect until RecreateWnd.
    DWORD Extra = 0;
    int Creates = 0;
    // The inherited version fills in the structure; the extra bits must be added afterwards or
    // they would be overwritten.
    void CreateParams(TCreateParams& p) override {
      TWinControl::CreateParams(p);
      p.ExStyle |= Extra;
    }
    void CreateWnd() override {
      ++Creates;
      TWinControl::CreateWnd();
    }
  };
  auto* b = new TBordered(Host.get());
  b->SetParent(Host.get());
  b->SetBounds(10, 20, 50, 30);
  auto* inner = new TMyPanel(Host.get());
  inner->SetParent(b);
  EXPECT_FALSE(b->HandleAllocated());
  HWND h = Host->Handle();  // the children's windows come with the parent's
  ASSERT_TRUE(b->HandleAllocated());
  EXPECT_EQ(GetParent(b->Handle()), h);
  EXPECT_EQ(GetParent(inner->Handle()), b->Handle());
  EXPECT_EQ(TWinControl::FindControl(b->Handle()), b);
  WCHAR cls[64];
  GetClassNameW(b->Handle(), cls, 64);
  EXPECT_EQ(String(cls), u"TBordered");
  RECT r;
  GetWindowRect(b->Handle(), &r);
  // The host's 100 plus the control's own 10.
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.bottom - r.top, 30);

  // Kept because recreating the window gives the control a new handle, and the old one must be
  // seen to be dead.
  HWND old = b->Handle();
  b->Extra = WS_EX_CLIENTEDGE;
  b->RecreateWnd();
  EXPECT_FALSE(IsWindow(old));
  // Once when the host's handle was first asked for, once for RecreateWnd.
  EXPECT_EQ(b->Creates, 2);
  EXPECT_TRUE(GetWindowLongW(b->Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  EXPECT_EQ(GetParent(inner->Handle()), b->Handle());
}

TEST_F(ControlTest, PerformGoesThroughAReplaceableWindowProcAndUnknownMessagesReachTheDefault) {
  auto* p = new TMyPanel(Host.get());
  p->SetParent(Host.get());
  std::vector<UINT> seen;
  auto old = p->WindowProc;
  // Whatever the lambda does not answer must go on to the saved procedure, or the control would
  // lose its normal handling, including the text messages checked below.
  p->WindowProc = [&](TMessage& m) {
    seen.push_back(m.Msg);
    if (m.Msg == WM_USER + 7) {
      m.Result = 42;
      return;
    }
    old(m);
  };
  EXPECT_EQ(p->Perform(WM_USER + 7, 1, 2), 42);
  // Messages sent to the window arrive the same way.
  EXPECT_EQ(SendMessageW(p->Handle(), WM_USER + 7, 0, 0), 42);
  p->SetText(u"abc");
  EXPECT_EQ(SendMessageW(p->Handle(), WM_GETTEXTLENGTH, 0, 0), 3);
  EXPECT_NE(std::count(seen.begin(), seen.end(), CM_TEXTCHANGED), 0);
  // The lambda refers to locals of this test, while the panel lives on until teardown and still
  // receives messages then, so the original procedure must be put back.
  p->WindowProc = old;
}

TEST_F(ControlTest, ExceptionsLeavingAHandlerGoToTheApplicationsHandler) {
  auto* p = new TMyPanel(Host.get());
  p->SetParent(Host.get());
  auto old = p->WindowProc;
  // Captures the old procedure by value, so the handler may stay installed while teardown destroys
  // the panel.
  p->WindowProc = [old](TMessage& m) {
    if (m.Msg == WM_USER) throw Exception(u"boom");
    old(m);
  };
  TObject* sender = nullptr;
  // A global hook holding a reference to a local, so it is cleared right after the send. The
  // exception does not come out of SendMessageW; the hook gets the control whose handler threw.
  HandleMessageException = [&](TObject* s) { sender = s; };
  SendMessageW(p->Handle(), WM_USER, 0, 0);
  HandleMessageException = nullptr;
  EXPECT_EQ(sender, p);
}

TEST_F(ControlTest, AlignedChildrenFillEdgesInOrderAndAnchorsFollowResizes) {
  // The alignment overrides part of the given size: a top control keeps its height of 20 but is
  // stretched to the host's width of 300.
  auto mk = [&](TAlign a, int w, int h) {
    auto* c = new TMyPanel(Host.get());
    c->SetBounds(0, 0, w, h);
    c->SetParent(Host.get());
    c->SetAlign(a);
    return c;
  };
  TControl* top = mk(TAlign::alTop, 10, 20);
  TControl* bottom = mk(TAlign::alBottom, 10, 30);
  TControl* left = mk(TAlign::alLeft, 40, 10);
  TControl* client = mk(TAlign::alClient, 1, 1);
  auto* pinned = new TMyPanel(Host.get());
  pinned->SetBounds(250, 150, 40, 40);
  pinned->SetParent(Host.get());
  // Fixes the gaps to the right and bottom edges, here 300 - 290 = 10 and 200 - 190 = 10, and lets
  // the left and top move.
  pinned->SetAnchors(akRight | akBottom);
  auto* stretched = new TMyPanel(Host.get());
  stretched->SetBounds(10, 10, 280, 20);
  stretched->SetParent(Host.get());
  stretched->SetAnchors(akLeft | akTop | akRight);

  EXPECT_EQ(top->BoundsRect(), (TRect{0, 0, 300, 20}));
  EXPECT_EQ(bottom->BoundsRect(), (TRect{0, 170, 300, 200}));
  EXPECT_EQ(left->BoundsRect(), (TRect{0, 20, 40, 170}));
  EXPECT_EQ(client->BoundsRect(), (TRect{40, 20, 300, 170}));

  // The host grows by 100 and 60. The pinned panel moves from 250,150 to 350,210, while the
  // stretched one keeps its left edge and its right edge goes from 290 to 390.
  Host->SetBounds(100, 100, 400, 260);
  EXPECT_EQ(bottom->BoundsRect(), (TRect{0, 230, 400, 260}));
  EXPECT_EQ(client->BoundsRect(), (TRect{40, 20, 400, 230}));
  EXPECT_EQ(pinned->BoundsRect(), (TRect{350, 210, 390, 250}));
  EXPECT_EQ(stretched->BoundsRect(), (TRect{10, 10, 390, 30}));
  // A hidden aligned control gives its room away.
  top->SetVisible(false);
  EXPECT_EQ(left->BoundsRect(), (TRect{0, 0, 40, 230}));
}

TEST_F(ControlTest, FontAndColorFollowTheParentUntilSetOwn) {
  auto* a = new TMyPanel(Host.get());
  a->SetParent(Host.get());
  a->SetParentColor(true);
  auto* b = new TMyPanel(Host.get());
  b->SetParent(a);
  Host->Font().SetHeight(-20);
  Host->SetColor(clRed);
  EXPECT_EQ(a->Font().Height(), -20);
  EXPECT_EQ(b->Font().Height(), -20);
  EXPECT_EQ(a->Color(), clRed);
  // Changing a property of the inherited font is enough to detach it; the height of -20 taken from
  // the parent stays as it was.
  b->Font().SetStyle(fsBold);  // its own font from now on
  EXPECT_FALSE(b->ParentFont());
  Host->Font().SetHeight(-14);
  EXPECT_EQ(a->Font().Height(), -14);
  EXPECT_EQ(b->Font().Height(), -20);
}

TEST_F(ControlTest, TabOrderSkipsDisabledHiddenAndNonTabStopControlsAndWraps) {
  std::vector<TMyPanel*> c;
  for (int i = 0; i < 5; ++i) {
    auto* p = new TMyPanel(Host.get());
    p->SetBounds(10, 10 + 30 * i, 50, 20);
    p->SetParent(Host.get());
    p->SetTabStop(true);
    c.push_back(p);
  }
  c[1]->SetEnabled(false);
  c[2]->SetVisible(false);
  c[3]->SetTabStop(false);
  // Moving the first control to the end shifts the others down by one, so the last one goes from 4
  // to 3.
  c[0]->SetTabOrder(4);  // now last
  EXPECT_EQ(c[4]->TabOrder(), 3);
  ShowHost();
  // Passes over the disabled, the hidden and the non-tab-stop control, leaving c[4] and then c[0]
  // as the only stops; the second argument of SelectNext gives the direction.
  Host->SelectFirst();
  EXPECT_TRUE(c[4]->Focused());
  Host->SelectNext(c[4], true, true);
  EXPECT_TRUE(c[0]->Focused());
  Host->SelectNext(c[0], true, true);
  EXPECT_TRUE(c[4]->Focused());
  Host->SelectNext(c[4], false, true);
  EXPECT_TRUE(c[0]->Focused());
  EXPECT_THROW(c[1]->SetFocus(), EInvalidOperation);
}

TEST_F(ControlTest, MouseEventsInTheFormsLibrarysShapeForWindowedAndGraphicControls) {
  // Has no window of its own and draws into its parent's, which is why its pixel is read from the
  // host's handle below.
  struct TDot : TGraphicControl {
    using TGraphicControl::TGraphicControl;
    int Painted = 0;
    void Paint() override {
      ++Painted;
      Canvas().Brush().SetColor(clRed);
      Canvas().FillRect(TRect{0, 0, Width(), Height()});
    }
  };
  auto* w = new TMyPanel(Host.get());
  w->SetBounds(10, 10, 50, 50);
  w->SetParent(Host.get());
  auto* g = new TDot(Host.get());
  g->SetBounds(100, 10, 30, 30);
  g->SetParent(Host.get());
  std::vector<std::string> log;
  auto hook = [&](TControl* c, const char* tag) {
    // The tag is captured by value because it is a parameter of the hook, which has returned by
    // the time an event fires; the log is captured by reference.
    c->OnMouseDown = [&, tag](TObject*, TMouseButton b, TShiftState s, int x, int y) {
      log.push_back(std::string(tag) + " down " + std::to_string(static_cast<int>(b)) + " " + std::to_string(x) + "," +
                    std::to_string(y) + ((s & ssLeft) ? " L" : ""));
    };
    c->OnMouseUp = [&, tag](TObject*, TMouseButton, TShiftState, int x, int y) {
      log.push_back(std::string(tag) + " up " + std::to_string(x) + "," + std::to_string(y));
    };
    c->OnClick = [&, tag](TObject*) { log.push_back(std::string(tag) + " click"); };
  };
  hook(w, "w");
  hook(g, "g");
  ShowHost();
  EXPECT_GE(g->Painted, 1);
  EXPECT_EQ(ReadWindowPixel(Host->Handle(), 110, 20) & 0xFFFFFF, 0xFF0000u);
  // 115 - 100 - 10 gives 5 inside the panel; for the dot, 205 - 100 - 100 gives 5 across.
  Click({115, 115});
  Click({205, 115});
  // Pressed inside, released outside: no click.
  InjectMouseButton(0, true, {205, 115});
  // The dot keeps the mouse after the press, so the release is still reported to it, in its own
  // coordinates: 290 - 200 = 90 and 290 - 110 = 180.
  InjectMouseButton(0, false, {290, 290});
  Pump();
  // The click is raised before the mouse-up event, and the down event's shift state already
  // includes the button just pressed.
  std::vector<std::string> want = {"w down 0 5,5 L", "w click",  "w up 5,5",       "g down 0 5,5 L",
                                   "g click",        "g up 5,5", "g down 0 5,5 L", "g up 90,180"};
  EXPECT_EQ(log, want);
}

TEST_F(ControlTest, KeyEventsGoToTheFocusedControl) {
  auto* p = new TMyPanel(Host.get());
  p->SetBounds(10, 10, 50, 50);
  p->SetParent(Host.get());
  p->SetTabStop(true);
  std::u16string typed;
  std::vector<uint16_t> downs;
  p->OnKeyDown = [&](TObject*, uint16_t& k, TShiftState s) {
    downs.push_back(k);
    if (k == 'A' || k == 'B') {
      EXPECT_EQ((s & ssShift) != 0, k == 'B');
    }
  };
  p->OnKeyPress = [&](TObject*, char16_t& c) { typed += c; };
  ShowHost();
  p->SetFocus();
  Pump();
  Key('A');
  InjectKey(VK_SHIFT, true);
  Key('B');
  InjectKey(VK_SHIFT, false);
  Pump();
  // Key-down events carry virtual key codes, 'A' with or without Shift, while key-press events
  // carry the resulting character. Shift itself gives a key-down but no character.
  EXPECT_EQ(typed, u"aB");
  EXPECT_EQ(downs, (std::vector<uint16_t>{'A', VK_SHIFT, 'B'}));
}

TEST_F(ControlTest, DragAndDropAsksTheTargetAndDropsOnlyWhereAccepted) {
  // On screen the three panels span 110 to 170, 200 to 260 and 300 to 360, so x = 130, 230 and 320
  // lie in the source, the refusing and the accepting one.
  auto mk = [&](int x) {
    auto* p = new TMyPanel(Host.get());
    p->SetBounds(x, 10, 60, 60);
    p->SetParent(Host.get());
    return p;
  };
  TMyPanel* source = mk(10);
  TMyPanel* refuses = mk(100);
  TMyPanel* accepts = mk(200);
  source->DragMode = TDragMode::dmAutomatic;
  std::vector<std::string> log;
  auto name = [&](TObject* o) -> std::string {
    return o == source ? "source" : o == refuses ? "refuses" : o == accepts ? "accepts" : o ? "other" : "none";
  };
  for (TMyPanel* t : {refuses, accepts})
    t->OnDragOver = [&, t](TObject* sender, TObject* src, int, int, TDragState st, bool& accept) {
      accept = t == accepts && src == source;
      // Plain moves stay out of the log because queued ones may merge, which would make their
      // number unreliable.
      if (st != TDragState::dsDragMove)
        log.push_back(name(sender) + (st == TDragState::dsDragEnter ? " enter" : " leave"));
    };
  for (TMyPanel* t : {refuses, accepts}) t->OnDragCanceled = [&, t] { log.push_back(name(t) + " cancelled"); };
  accepts->OnDragDrop = [&](TObject* sender, TObject* src, int x, int y) {
    log.push_back(name(sender) + " drop from " + name(src) + " at " + std::to_string(x) + "," + std::to_string(y));
  };
  source->OnEndDrag = [&](TObject*, TObject* target, int, int) { log.push_back("end on " + name(target)); };
  ShowHost();

  // Released over the refusing control: no drop, and it is left.
  InjectMouseButton(0, true, {130, 130});
  InjectMouseMove({140, 130});
  InjectMouseMove({230, 140});
  InjectMouseButton(0, false, {230, 140});
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"refuses enter", "refuses leave", "refuses cancelled", "end on none"}));
  log.clear();
  Headless()->Advance(1000);  // not a double click

  // Over the refusing one, then dropped on the accepting one.
  InjectMouseButton(0, true, {130, 130});
  InjectMouseMove({230, 130});
  // Queued pointer moves merge into the newest; a key between them keeps
  // this one (the drag runs its own loop, so the test cannot pump here).
  InjectKey(VK_SHIFT, true);
  InjectKey(VK_SHIFT, false);
  InjectMouseMove({320, 135});
  InjectMouseButton(0, false, {320, 135});
  Pump();
  // The drop point is relative to the target: 320 - 300 = 20 and 135 - 110 = 25. An accepted drop
  // brings neither a leave nor a cancel.
  EXPECT_EQ(log, (std::vector<std::string>{"refuses enter", "refuses leave", "accepts enter",
                                           "accepts drop from source at 20,25", "end on accepts"}));
  log.clear();
  Headless()->Advance(1000);

  // Escape cancels a drag over an accepting control, which is left and
  // told of the cancel.
  InjectMouseButton(0, true, {130, 130});
  InjectMouseMove({320, 130});
  Key(VK_ESCAPE);
  // The drag has already ended, so this adds nothing to the log; it keeps the button from staying
  // down after the test.
  InjectMouseButton(0, false, {320, 130});
  Pump();
  EXPECT_EQ(log, (std::vector<std::string>{"accepts enter", "accepts leave", "accepts cancelled", "end on none"}));
  EXPECT_FALSE(source->Dragging());
}

}  // namespace
}  // namespace vcltest

namespace vcltest {
namespace {

// Paints two layers: a red fill, then a green square on top.
class TLayered : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  std::vector<DWORD> PaintedInto;

 protected:
  void Paint() override {
    // Tells a window's device context (OBJ_DC) from a memory one (OBJ_MEMDC), showing whether this
    // paint went through a buffer.
    PaintedInto.push_back(GetObjectType(Canvas().Handle()));
    Canvas().Brush().SetColor(clRed);
    Canvas().FillRect(ClientRect());
    Canvas().Brush().SetColor(clLime);
    Canvas().FillRect(TRect{10, 10, 20, 20});
  }
};

TEST_F(ControlTest, DoubleBufferedControlPaintsOffScreenThenCopies) {
  auto* c = new TLayered(Host.get());
  c->SetParent(Host.get());
  c->SetBounds(0, 0, 40, 30);
  ShowHost();
  // Must stop the test on failure, since back() on an empty vector is undefined.
  ASSERT_FALSE(c->PaintedInto.empty());
  EXPECT_EQ(c->PaintedInto.back(), static_cast<DWORD>(OBJ_DC));
  c->SetDoubleBuffered(true);
  c->Invalidate();
  // Paints the invalidated window at once, so the new entry is there without pumping.
  UpdateWindow(c->Handle());
  EXPECT_EQ(c->PaintedInto.back(), static_cast<DWORD>(OBJ_MEMDC));
  // Both layers arrive on the window.
  EXPECT_EQ(ReadWindowPixel(c->Handle(), 2, 2) & 0xFFFFFF, 0xFF0000u);
  // Lies inside the square from 10 to 20, while 2,2 above lies outside it and shows the bare fill.
  EXPECT_EQ(ReadWindowPixel(c->Handle(), 15, 15) & 0xFFFFFF, 0x00FF00u);
}

}  // namespace
}  // namespace vcltest
