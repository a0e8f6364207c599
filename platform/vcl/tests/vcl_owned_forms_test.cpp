// Forms that belong with another: every form shown besides the main one is
// owned by a form (the window system keeps it above that form), a modal one
// by the form that was active, and forms centred on another are centred at
// the size they show with, also at twice the density.
#include <deque>
#include <functional>

#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/vcl/vcl_extctrls.h"
#include "platform/vcl/vcl_stdctrls.h"

namespace vcltest {
namespace {

class OwnedForms : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    ASSERT_EQ(Application->MainForm(), nullptr);
    Application->CreateForm(Main);
    Main->SetCaption(u"Main");
    Main->SetBounds(200, 100, 1000, 800);
    Application->OnIdle = [this](TObject*, bool& done) {
      if (FScript.empty()) return;
      auto step = std::move(FScript.front());
      FScript.pop_front();
      step();
      done = false;
    };
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    EXPECT_TRUE(FScript.empty()) << "steps left over";
    delete Main;
    Headless()->SetDpi(96);
    Pump();
  }
  void Then(std::function<void()> step) { FScript.push_back(std::move(step)); }
  static TPoint Centre(const TRect& r) { return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

  TForm* Main = nullptr;
  std::deque<std::function<void()>> FScript;
};

TEST_F(OwnedForms, ShownFormsAreOwnedAndAModalOneByTheActiveForm) {
  Main->Show();
  Pump();
  TForm viewer(nullptr);
  viewer.SetBounds(0, 0, 300, 200);
  viewer.Show();
  Pump();
  EXPECT_EQ(GetWindow(viewer.Handle(), GW_OWNER), Main->Handle());
  EXPECT_EQ(Headless()->WindowOwner(viewer.Handle()), Main->Handle());
  EXPECT_EQ(GetWindow(Main->Handle(), GW_OWNER), nullptr);
  ASSERT_EQ(GetActiveWindow(), viewer.Handle());

  // A dialog opened from the viewer belongs with the viewer; a message box
  // opened from that dialog with the dialog.
  TForm dialog(nullptr);
  dialog.SetBorderStyle(TFormBorderStyle::bsDialog);
  dialog.SetBounds(0, 0, 200, 100);
  HWND boxOwner = nullptr;
  Then([&] {
    EXPECT_EQ(GetWindow(dialog.Handle(), GW_OWNER), viewer.Handle());
    Then([&] {
      HWND box = GetActiveWindow();
      boxOwner = GetWindow(box, GW_OWNER);
      InjectKey(VK_ESCAPE, true);
      InjectKey(VK_ESCAPE, false);
    });
    MessageDlg(u"Saved.", TMsgDlgType::mtInformation, mbOK);
    dialog.Close();
  });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_EQ(boxOwner, dialog.Handle());
}

// At twice the density a form grows when its window is made: it is centred
// at that size, on its owner, and kept on the screen.
TEST_F(OwnedForms, FormsAreCentredOnTheirOwnerAtTheSizeTheyShowWith) {
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    Headless()->SetDpi(dpi);
    delete Main;
    Application->CreateForm(Main);
    Main->SetBounds(200, 100, 600, 400);
    Main->Show();
    Pump();
    const TPoint mainCentre = Centre(Main->BoundsRect());
    {
      TForm viewer(nullptr);
      viewer.Position = TPosition::poMainFormCenter;
      viewer.SetBounds(0, 0, 400, 250);
      viewer.Show();
      Pump();
      EXPECT_EQ(viewer.Width(), 400 * dpi / 96);
      const TPoint c = Centre(viewer.BoundsRect());
      EXPECT_LE(std::abs(c.X - mainCentre.X), 1) << c.X << " against " << mainCentre.X;
      EXPECT_LE(std::abs(c.Y - mainCentre.Y), 1) << c.Y << " against " << mainCentre.Y;
    }
    // A message box over a dialog that stands elsewhere: centred on the dialog.
    TForm dialog(nullptr);
    dialog.SetBorderStyle(TFormBorderStyle::bsDialog);
    dialog.SetBounds(100, 100, 500, 400);
    TRect box;
    TRect over;
    Then([&] {
      over = dialog.BoundsRect();
      Then([&] {
        box = TRect{};
        RECT r;
        GetWindowRect(GetActiveWindow(), &r);
        box = TRect{r.left, r.top, r.right, r.bottom};
        InjectKey(VK_ESCAPE, true);
        InjectKey(VK_ESCAPE, false);
      });
      MessageDlg(u"There were errors with importing.", TMsgDlgType::mtError, mbOK);
      dialog.Close();
    });
    dialog.ShowModal();
    const TPoint c = Centre(box), want = Centre(over);
    EXPECT_LE(std::abs(c.X - want.X), 1) << c.X << " against " << want.X;
    EXPECT_LE(std::abs(c.Y - want.Y), 1) << c.Y << " against " << want.Y;
  }
}

// A centred form shown again after the main form moved is centred on it
// where it stands now.
TEST_F(OwnedForms, ACentredFormIsCentredAgainAtEveryShow) {
  Main->SetBounds(200, 100, 600, 400);
  Main->Show();
  Pump();
  TForm viewer(nullptr);
  viewer.Position = TPosition::poMainFormCenter;
  viewer.SetBounds(0, 0, 300, 200);
  viewer.Show();
  Pump();
  viewer.Hide();
  Pump();
  Main->SetBounds(900, 500, 600, 400);
  Pump();
  viewer.Show();
  Pump();
  const TPoint c = Centre(viewer.BoundsRect()), want = Centre(Main->BoundsRect());
  EXPECT_LE(std::abs(c.X - want.X), 1) << c.X << " against " << want.X;
  EXPECT_LE(std::abs(c.Y - want.Y), 1) << c.Y << " against " << want.Y;
}

TEST_F(OwnedForms, ACentredFormStaysOnTheScreen) {
  Main->SetBounds(1700, 900, 300, 200);  // over the screen's bottom-right corner
  Main->Show();
  Pump();
  TForm viewer(nullptr);
  viewer.Position = TPosition::poMainFormCenter;
  viewer.SetBounds(0, 0, 600, 400);
  viewer.Show();
  Pump();
  const TRect work = Screen->WorkAreaRect();
  EXPECT_LE(viewer.BoundsRect().Right, work.Right);
  EXPECT_LE(viewer.BoundsRect().Bottom, work.Bottom);
  EXPECT_GE(viewer.Left(), work.Left);
  EXPECT_GE(viewer.Top(), work.Top);
}


// A message that comes while a drag runs (a refused drop, a timer) opens a
// modal window over the main form: that window is shown, active here and in
// the window system, owned by the main form, and the drag lets the pointer
// go; its keys reach it.
TEST_F(OwnedForms, AModalWindowOpenedDuringADragIsActiveAndTakesTheKeys) {
  Main->Show();
  Pump();
  auto* source = new TPanel(Main);
  source->SetParent(Main);
  source->SetBounds(10, 10, 100, 100);
  static TModalResult answered;
  answered = mrNone;
  HWND box = nullptr, boxOwner = nullptr, captured = nullptr, asked = nullptr;
  bool dragEnded = false;
  Then([&] {
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
      KillTimer(nullptr, id);
      answered = MessageDlg(u"Invalid Hotspot Placement", TMsgDlgType::mtError, mbOK);
    });
    Then([&] {
      box = GetActiveWindow();
      boxOwner = GetWindow(box, GW_OWNER);
      captured = GetCapture();
      asked = Headless()->LastActivated();
      InjectKey(VK_RETURN, true);
      InjectKey(VK_RETURN, false);
    });
    source->BeginDrag(true);
    dragEnded = true;
  });
  for (int guard = 0; !dragEnded && guard < 1000; ++guard) Application->HandleMessage();
  ASSERT_TRUE(dragEnded);
  EXPECT_EQ(answered, mrOk);
  ASSERT_NE(box, nullptr);
  EXPECT_NE(box, Main->Handle());
  EXPECT_EQ(boxOwner, Main->Handle());
  EXPECT_EQ(asked, box);
  EXPECT_EQ(captured, nullptr);
}


// The window system moves or resizes a form (the user drags its title bar or
// its edge): the form's bounds follow, in screen coordinates also for a form
// owned by another.
TEST_F(OwnedForms, FormsFollowWhereTheWindowSystemPutsThem) {
  Main->Show();
  Pump();
  TForm dialog(nullptr);
  dialog.SetBorderStyle(TFormBorderStyle::bsDialog);
  dialog.SetBounds(300, 250, 200, 100);
  dialog.Show();
  Pump();
  ASSERT_EQ(GetWindow(dialog.Handle(), GW_OWNER), Main->Handle());
  NotifyWindowMoved(dialog.Handle(), RECT{700, 600, 900, 700});  // moved only
  EXPECT_EQ(dialog.BoundsRect(), (TRect{700, 600, 900, 700}));
  NotifyWindowMoved(dialog.Handle(), RECT{710, 620, 960, 760});  // moved and resized
  EXPECT_EQ(dialog.BoundsRect(), (TRect{710, 620, 960, 760}));
  NotifyWindowMoved(Main->Handle(), RECT{300, 200, 1300, 1000});
  EXPECT_EQ(Main->Left(), 300);
  EXPECT_EQ(Main->Top(), 200);
}

}  // namespace
}  // namespace vcltest
