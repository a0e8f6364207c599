// ShowHint and ParentShowHint: children follow their parent's choice until
// they make their own, and the application's hints go by the result.
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_extctrls.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/vcl/vcl_stdctrls.h"

namespace vcltest {
namespace {

class ShowHintTest : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    Panel = Add<TPanel>(0, 0, 300, 200);
    Button = new TButton(Form);
    Button->SetParent(Panel);
    Button->SetBounds(10, 10, 75, 25);
    Button->Hint = u"Saves the part";
  }
  // Whether the button's hint window appears when the pointer rests on it.
  bool HintAppears() {
    Form->Show();
    Pump();
    Headless()->SetAutoAdvance(false);
    InjectMouseMove({300, 300});  // off the button first
    Application->ProcessMessages();
    InjectMouseMove({130, 120});
    Application->ProcessMessages();
    Headless()->Advance(Application->HintPause + 1);
    Application->ProcessMessages();
    bool shown = Application->HintShowing();
    Application->CancelHint();
    Headless()->SetAutoAdvance(true);
    return shown;
  }
  TPanel* Panel = nullptr;
  TButton* Button = nullptr;
};

TEST_F(ShowHintTest, ChildrenFollowTheirParentUntilTheyChooseThemselves) {
  EXPECT_TRUE(Button->ParentShowHint());
  EXPECT_FALSE(Button->ShowHint());
  int notices = 0;
  auto proc = Button->WindowProc;
  Button->WindowProc = [&](TMessage& m) {
    if (m.Msg == CM_SHOWHINTCHANGED) ++notices;
    proc(m);
  };
  // Through the panel, which follows the form, down to the button.
  Form->SetShowHint(true);
  EXPECT_TRUE(Panel->ShowHint());
  EXPECT_TRUE(Button->ShowHint());
  EXPECT_EQ(notices, 1);
  Form->SetShowHint(true);  // no change, no notice
  EXPECT_EQ(notices, 1);
  // A choice of its own ends the following.
  Button->SetShowHint(false);
  EXPECT_FALSE(Button->ParentShowHint());
  Form->SetShowHint(false);
  Form->SetShowHint(true);
  EXPECT_FALSE(Button->ShowHint());
  EXPECT_EQ(notices, 2);
  Button->SetParentShowHint(true);
  EXPECT_TRUE(Button->ShowHint());
  // A panel that chose stops the form's changes on their way down.
  Panel->SetShowHint(true);
  Form->SetShowHint(false);
  EXPECT_TRUE(Button->ShowHint());
  // A control put under another parent takes that parent's.
  auto* quiet = new TPanel(Form);
  quiet->SetParent(Form);
  quiet->SetShowHint(false);
  Button->SetParent(quiet);
  EXPECT_FALSE(Button->ShowHint());
  Button->WindowProc = proc;
}

TEST_F(ShowHintTest, HintsShowByTheFollowedValue) {
  EXPECT_FALSE(HintAppears());
  Panel->SetShowHint(true);
  EXPECT_TRUE(HintAppears());
  Panel->SetShowHint(false);
  EXPECT_FALSE(HintAppears());
  Button->SetShowHint(true);
  EXPECT_TRUE(HintAppears());
}

// A control that gives its hint itself, where the pointer rests: the left
// half of it says "Left half", the right half has none.
class TSelfHinted : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  void Dispatch(TMessage& Message) override {
    if (Message.Msg != CM_HINTSHOW) return TCustomControl::Dispatch(Message);
    auto* info = reinterpret_cast<THintInfo*>(Message.LParam);
    info->HintStr = String();
    if (info->CursorPos.X >= Width() / 2) return;
    info->HintStr = u"Left half";
    info->CursorRect = TRect{0, 0, Width() / 2, Height()};
  }
};

TEST_F(ShowHintTest, AControlWithoutAHintOfItsOwnGivesItWhereThePointerRests) {
  auto* self = new TSelfHinted(Form);
  self->SetParent(Form);
  self->SetBounds(100, 40, 200, 100);
  self->SetShowHint(true);
  Form->Show();
  Pump();
  Headless()->SetAutoAdvance(false);
  auto restAt = [&](int x, int y) {
    InjectMouseMove({x, y});
    Application->ProcessMessages();
    Headless()->Advance(Application->HintPause + 1);
    Application->ProcessMessages();
    return Application->HintShowing();
  };
  EXPECT_FALSE(restAt(350, 350));  // off it
  EXPECT_FALSE(restAt(350, 190));  // its right half
  EXPECT_TRUE(restAt(240, 190));   // then its left half, still on the control
  EXPECT_TRUE(restAt(250, 200));   // moving within the left half keeps it
  EXPECT_FALSE(restAt(350, 190));  // and the right half has none again
  EXPECT_TRUE(restAt(240, 190));
  Headless()->Advance(Application->HintHidePause + 1);  // the hint goes by itself
  Application->ProcessMessages();
  EXPECT_FALSE(Application->HintShowing());
  EXPECT_FALSE(restAt(250, 200));  // not again while the pointer stays on that half
  EXPECT_FALSE(restAt(350, 190));
  EXPECT_TRUE(restAt(240, 190));  // but once it has left it and come back
  Application->CancelHint();
  Headless()->SetAutoAdvance(true);
}

}  // namespace
}  // namespace vcltest

namespace vcltest {
namespace {

// A hint of one long word (a name without blanks) breaks inside it at the
// hint's width, as one with blanks breaks between its words: it is never
// wider than that, so the whole of it stays readable on the screen.
TEST(HintWindow, ALongWordBreaksAtTheHintsWidth) {
  THintWindow hint(nullptr);
  const THintInfo info;
  for (const String& text : {String(255, u'X'), String(u"A few words ") + String(255, u'W')}) {
    const TRect r = hint.CalcHintRect(info.HintMaxWidth, text, TPoint{0, 0});
    const TRect one = hint.CalcHintRect(info.HintMaxWidth, u"X", TPoint{0, 0});
    EXPECT_LE(r.Width(), info.HintMaxWidth + 8);
    EXPECT_GT(r.Height(), 2 * one.Height());  // on several lines
  }
}

}  // namespace
}  // namespace vcltest
