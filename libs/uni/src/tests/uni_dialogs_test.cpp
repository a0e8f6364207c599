/*
 * Tests the layout of dialogs built from containers and widgets, and the standard message,
 * confirmation and input dialogs. Layout tests call UpdateFormSize without showing the form and
 * compare pixel positions with dialog units converted through LastDLU. The standard dialogs block
 * until they close, so their steps are queued first with Then, ThenKey and ThenClose, and the idle
 * handler runs them in order, one at each idle call. A script has to close the dialogs it meets,
 * and TearDown reports steps that were not used. Balloon hints, dialog captions and DPI are shared
 * between tests and are put back.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "libs/uni/src/uni_dialogbuilder.h"
#include "libs/uni/src/uni_startup.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "platform/vcl/tests/vcl_test_util.h"

namespace uni {
namespace {

using namespace vcltest;

// A widget whose content has a fixed size in the first pass.
class TBlock : public TWidget {
 public:
  TBlock(TContainer* p, int w, int h) : TWidget(p), W(w), H(h) {}
  void MeasureContent(HDC DC, const TDLU& D, int LW, bool Second) override {
    TWidget::MeasureContent(DC, D, LW, Second);
    // Set after the base class has measured, so the fixed size wins. W and H are pixels and not
    // dialog units, which is why tests add a block's height without converting it.
    ContentSz = TPoint{W, H};
  }
  int W, H;
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    // Runs one step for each idle call, that is, once the messages of the step before have been
    // handled.
    Application->OnIdle = [this](TObject*, bool& done) {
      if (!Script.empty()) {
        auto step = Script.front();
        // Taken off the queue before it runs, so that an idle call during the step gets the next
        // step and not the same one again.
        Script.pop_front();
        step();
        // Asks for another idle call at once, so the script goes on even if the step posted no
        // message.
        done = false;
      }
    };
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    // A step left over means that a dialog closed earlier than the script expected or did not
    // open.
    EXPECT_TRUE(Script.empty()) << "steps left over";
    Script.clear();
    HideBalloonHint();
    Pump();
  }
  void Then(std::function<void()> s) { Script.push_back(std::move(s)); }
  void ThenKey(int vk) {
    Then([vk] { Key(vk); });
  }
  void ThenClose() {
    // Posted and not sent, so the step returns before the dialog starts to close. The target is
    // whichever window is active when the step runs, which is the topmost dialog.
    Then([] { PostMessageW(GetActiveWindow(), WM_CLOSE, 0, 0); });
  }
  // Null when the active form is not a dialog made by the builder, so callers check it before use.
  static TDialogBuilder* Active() { return dynamic_cast<TDialogBuilder*>(Screen->ActiveForm()); }
  std::deque<std::function<void()>> Script;
};

TEST_F(DialogTest, StackingMarginsAndButtonRows) {
  TDialogBuilder d(nullptr);
  auto* c = new TContainer(d.Root());
  auto* a = new TBlock(c, 40, 10);
  auto* b = new TBlock(c, 40, 10);
  a->SpaceBefore = 3;  // less than the top margin
  auto* empty = new TContainer(d.Root());
  // Nothing lies between the top margin of 5 and the bottom margin of 9, so they merge into the
  // larger one: the empty container is 9 units high, not 14.
  empty->Margins = TRect{7, 5, 7, 9};
  auto* row = new TButtonSetWidget(new TContainer(d.Root()));
  auto* none = new TButtonSetWidget(new TContainer(d.Root()));
  for (const char16_t* cap : {u"A", u"B", u"C"}) row->AddButton(cap);
  d.UpdateFormSize();
  // The conversion from dialog units is known after a layout pass, so it is read after
  // UpdateFormSize.
  const TDLU u = d.LastDLU;
  ASSERT_GT(u.X, 0);
  EXPECT_EQ(a->ContentPos.Y, u.V(7));                 // the top margin, larger than its own space
  EXPECT_EQ(b->ContentPos.Y - (a->ContentPos.Y + 10), u.V(7));  // 7 units apart, not 14
  EXPECT_EQ(empty->ContentSz.Y, u.V(9));
  // A row without buttons takes no width.
  EXPECT_EQ(none->ContentSz.X, 0);
  // Three buttons of 50 units and two gaps of 4. The parts are converted one by one, as the layout
  // does, because converting 158 units at once could round differently.
  EXPECT_EQ(row->ContentSz.X, 3 * u.H(50) + 2 * u.H(4));
  EXPECT_EQ(row->Buttons()[1]->Width(), u.H(50));
  // Right aligned: the last button ends at the right margin.
  EXPECT_EQ(row->Buttons()[2]->Left() + row->Buttons()[2]->Width(), d.ClientWidth() - u.H(7));
  EXPECT_EQ(d.ClientHeight(), d.Root()->ContentSz.Y);
}

TEST_F(DialogTest, ButtonsBesideAnEditAndAFullWidthNumberBox) {
  TDialogBuilder d(nullptr);
  auto* c = new TContainer(d.Root());
  auto* wide = new TBlock(c, 400, 10);
  auto* e = new TTextEditWidget(c);
  TButtonEx* browse = e->AddButton(u"Browse...");
  TButtonEx* clear = e->AddButton(u"X");
  auto* n = new TNumberEditWidget(c);
  d.UpdateFormSize();
  const TDLU u = d.LastDLU;
  HDC dc = GetDC(nullptr);
  // Measured with the button's own font, since its width follows from its caption. The old font is
  // selected back before the DC is released.
  HGDIOBJ old = SelectObject(dc, browse->Font().Handle());
  SIZE s;
  GetTextExtentPoint32W(dc, u"Browse...", 9, &s);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  const TEditCtlEx* ed = e->Edit();
  // A longer caption widens the button: the text plus 12 units. The row of A, B and C above stays
  // at 50 units.
  EXPECT_EQ(browse->Width(), s.cx + u.H(12));
  EXPECT_EQ(browse->Left(), ed->Left() + ed->Width() + u.H(2));
  // The button reaches one pixel beyond the edit at the top and at the bottom, hence 1 up and 2
  // more in height.
  EXPECT_EQ(browse->Top(), ed->Top() - 1);
  EXPECT_EQ(browse->Height(), ed->Height() + 2);
  EXPECT_EQ(clear->Left(), browse->Left() + browse->Width() + u.H(2));
  // The row is as wide as the widest widget; without MaxWidth both fill it.
  EXPECT_EQ(clear->Left() + clear->Width(), ed->Left() + wide->ContentSz.X);
  EXPECT_EQ(n->Edit()->Width(), wide->ContentSz.X);
  // MaxWidth is in dialog units and takes effect at the next layout pass, so UpdateFormSize has to
  // be called again.
  n->MaxWidth = 60;
  d.UpdateFormSize();
  EXPECT_EQ(n->Edit()->Width(), u.H(60));
}

TEST_F(DialogTest, SideLabelsIconAndLabelLifetime) {
  TDialogBuilder d(nullptr);
  auto* c = new TContainer(d.Root());
  auto* side = new TBlock(c, 100, 10);
  side->SetLabelCaption(u"Side");
  side->LabelCtl()->SetBounds(0, 0, 60, 12);
  auto* wide = new TBlock(c, 300, 10);
  wide->LabelLayout = llTopNoIndent;
  d.UpdateFormSize();
  EXPECT_EQ(c->MaxSideLabelWidthPx, 130);
  // A side label ends exactly where the content of its widget starts.
  EXPECT_EQ(side->LabelCtl()->Left() + side->LabelCtl()->Width(), side->ContentPos.X);
  // Removing and re-adding the label.
  side->SetLabelCaption(u"");
  // An empty caption destroys the label control, so a pointer to it must not be kept across
  // SetLabelCaption.
  EXPECT_EQ(side->LabelCtl(), nullptr);
  side->SetLabelCaption(u"Again");
  EXPECT_NE(side->LabelCtl(), nullptr);
  // An icon: the children start right of it and the container is at least as tall.
  auto* ic = new TContainer(d.Root());
  ic->SetDialogIconType(TMsgDlgType::mtWarning);
  ASSERT_GT(ic->IconSzPx.X, 0);
  // The block is 2 px high, far less than the icon, so the icon decides the container's height.
  auto* t = new TBlock(ic, 10, 2);
  d.UpdateFormSize();
  const TDLU u = d.LastDLU;
  // The left margin of 7 units, the icon's width in pixels and a gap of 6 units.
  EXPECT_EQ(t->ContentPos.X, u.H(7) + ic->IconSzPx.X + u.H(6));
  EXPECT_GE(ic->ContentSz.Y, ic->IconSzPx.Y + u.V(7) + u.V(7));
  // A widget needs a parent; null is refused by an assertion that throws.
  EXPECT_THROW(new TBlock(nullptr, 1, 1), platform::rtl::EAssertionFailed);
}

TEST_F(DialogTest, LongDescriptionWrapsWithinTheScreen) {
  TDialogBuilder d(nullptr);
  String longText;
  for (int i = 0; i < 400; ++i) longText += u"word ";
  d.CreateHeader(u"Title", longText, 0);
  d.UpdateFormSize();
  // The header is given no width limit of its own (0), so the screen's width less its edges and
  // two average characters is the bound.
  const int limit = GetSystemMetrics(SM_CXSCREEN) - 2 * GetSystemMetrics(SM_CXEDGE) - 2 * d.LastDLU.X;
  EXPECT_LE(d.ClientWidth(), limit);
  // More than three text lines high, which shows that the text was wrapped and not cut off.
  EXPECT_GT(d.ClientHeight(), 3 * d.LastDLU.Y);
  TDialogBuilder w(nullptr);
  // Here the last argument limits the text to 100 dialog units, far below the screen's width.
  TContainer* h = w.CreateHeader(u"", longText, 100);
  w.UpdateFormSize();
  EXPECT_LE(h->Children()[0]->ContentSz.X, w.LastDLU.H(100));
}

// The standard dialogs wrap a long text at about 60 average characters,
// not at the screen's width; a short one keeps its own width.
TEST_F(DialogTest, StandardDialogsWrapLongTextsAtAReadableWidth) {
  const String longText =
      u"This will add all the joints in the filtered side panel to the current route, sorted in alphabetical order. "
      u"Joints that are already in the current route will be skipped. Proceed?";
  // Plain numbers copied while the dialog is open, because its widgets are gone when the checks
  // run.
  struct Seen {
    int clientWidth = 0, textWidth = 0, textHeight = 0, lineHeight = 0, limit = 0;
  };
  // A failing ASSERT leaves this lambda alone. The step around it still presses its key, so the
  // dialog closes and the test does not hang.
  auto look = [](Seen& seen) {
    TDialogBuilder* d = Active();
    ASSERT_NE(d, nullptr);
    auto* header = dynamic_cast<TContainer*>(d->Root()->Children()[0]);
    ASSERT_NE(header, nullptr);
    // The description is the last child of the header, after the title.
    TWidget* text = header->Children().back();
    seen = {d->ClientWidth(), text->ContentSz.X, text->ContentSz.Y, d->LastDLU.Y, d->LastDLU.H(240)};
  };
  Seen confirm, message, shortOne;
  Then([&] {
    look(confirm);
    Key(VK_ESCAPE);
  });
  ConfirmDlg(u"T", u"Confirm adding all joints?", longText, TMsgDlgType::mtConfirmation);
  Then([&] {
    look(message);
    Key(VK_RETURN);
  });
  ShowMessageDlg(u"T", u"Main", longText + u" " + longText, TMsgDlgType::mtInformation);
  Then([&] {
    look(shortOne);
    Key(VK_RETURN);
  });
  ShowMessageDlg(u"T", u"Main", u"Saved.", TMsgDlgType::mtInformation);
  for (const Seen* s : {&confirm, &message}) {
    EXPECT_LE(s->textWidth, s->limit);
    EXPECT_GE(s->textHeight, 2 * s->lineHeight);  // more than one line
    // Icon and margins come on top of the text, so the dialog may be wider than the limit, but by
    // less than half of it.
    EXPECT_LT(s->clientWidth, s->limit * 3 / 2);
  }
  // The doubled text has to grow in height, since its width is bounded.
  EXPECT_GT(message.textHeight, confirm.textHeight);
  EXPECT_LT(shortOne.textWidth, shortOne.limit / 4);
}

// A question naming something with a long name without blanks stays at the
// readable width: the name goes on over the next lines, whole, instead of
// widening the dialog to the screen and being cut there.
TEST_F(DialogTest, ALongNameWithoutBlanksWrapsAtTheReadableWidth) {
  // 255 letters without a blank offer no place between words to break, so the break has to fall
  // inside the name.
  const String name(255, u'G');
  const String question = u"You are about to permanently delete the group \u201C" + name +
                          u"\u201D, including its contained subgroups and parts.";
  int clientWidth = 0, textWidth = 0, textHeight = 0, lineHeight = 0, limit = 0;
  Then([&] {
    TDialogBuilder* d = Active();
    ASSERT_NE(d, nullptr);
    auto* header = dynamic_cast<TContainer*>(d->Root()->Children()[0]);
    ASSERT_NE(header, nullptr);
    auto* text = dynamic_cast<TTextWidget*>(header->Children().back());
    ASSERT_NE(text, nullptr);
    clientWidth = d->ClientWidth();
    textWidth = text->ContentSz.X;
    textHeight = text->ContentSz.Y;
    lineHeight = d->LastDLU.Y;
    limit = d->LastDLU.H(240);
    // Every character is in the label: its last line holds the end of the text.
    EXPECT_EQ(text->Ctl()->Width(), textWidth);
    EXPECT_EQ(text->Ctl()->Height(), textHeight);
    Key(VK_ESCAPE);
  });
  ConfirmDlg(u"Products", u"Delete Group", question, TMsgDlgType::mtWarning, u"Delete");
  EXPECT_LE(textWidth, limit);
  EXPECT_LT(clientWidth, limit * 3 / 2);
  EXPECT_GE(textHeight, 4 * lineHeight) << "the name takes several lines";
}

TEST_F(DialogTest, MessageAndConfirmButtons) {
  // Escape and Enter both close the message box; its one button is default and cancel.
  ThenKey(VK_ESCAPE);
  ShowMessageDlg(u"T", u"Main", u"Text", TMsgDlgType::mtInformation);
  ThenKey(VK_RETURN);
  ShowMessageDlg(u"T", u"Main", u"Text", TMsgDlgType::mtCustom);
  // Empty captions: "OK" and the translated "Cancel"; the close box is Cancel.
  Then([&] {
    auto* d = Active();
    ASSERT_NE(d, nullptr);
    std::vector<String> caps;
    // The header is the root's first child and the bar with the buttons the second.
    auto* bar = dynamic_cast<TContainer*>(d->Root()->Children()[1]);
    ASSERT_NE(bar, nullptr);
    for (TWidget* w : bar->Children())
      if (auto* r = dynamic_cast<TButtonSetWidget*>(w))
        for (auto* b : r->Buttons()) caps.push_back(b->Caption());
    EXPECT_EQ(caps, (std::vector<String>{u"OK", u"Cancel"}));
  });
  ThenClose();
  EXPECT_FALSE(ConfirmDlg(u"T", u"Main", u"", TMsgDlgType::mtConfirmation));
  ThenClose();
  // The result is the number of the button, counted from 1: the close box gives 2, as Cancel
  // would, and Enter below gives 1.
  EXPECT_EQ(ConfirmDlgEx(u"T", u"Main", u"", TMsgDlgType::mtConfirmation), 2);
  ThenKey(VK_RETURN);
  EXPECT_EQ(ConfirmDlgEx(u"T", u"Main", u"", TMsgDlgType::mtConfirmation, u"Delete"), 1);
  ThenKey(VK_ESCAPE);
  EXPECT_FALSE(ConfirmDlg(u"T", u"Main", u"", TMsgDlgType::mtWarning));
  // The shared captions, once set, are the defaults.
  SetDefaultDialogCaptions(u"Gut", u"Weg");
  Then([&] {
    std::vector<String> caps;
    auto* bar = dynamic_cast<TContainer*>(Active()->Root()->Children()[1]);
    ASSERT_NE(bar, nullptr);
    for (TWidget* w : bar->Children())
      if (auto* r = dynamic_cast<TButtonSetWidget*>(w))
        for (auto* b : r->Buttons()) caps.push_back(b->Caption());
    EXPECT_EQ(caps, (std::vector<String>{u"Gut", u"Weg"}));
  });
  ThenClose();
  EXPECT_FALSE(ConfirmDlg(u"T", u"Main", u"", TMsgDlgType::mtConfirmation));
  // The captions are shared by later dialogs in the process, so the usual ones are put back for
  // the tests that follow.
  SetDefaultDialogCaptions(u"OK", u"Cancel");
}

TEST_F(DialogTest, InputCaptionCounterOkEnablingAndTrim) {
  String text = u"abc";
  Then([&] {
    auto* d = dynamic_cast<TTextInputDlg*>(Active());
    ASSERT_NE(d, nullptr);
    // The counter is part of the caption, after a tab and a blank: the current length and the
    // maximum.
    EXPECT_EQ(d->Caption(), String(u"Rename\t 3/50"));
    EXPECT_FALSE(d->OkBtn->Enabled());  // unchanged text
    d->Edit->SetText(u"  ");
    EXPECT_FALSE(d->OkBtn->Enabled());  // blanks only count as empty
    d->Edit->SetText(u"  new name ");
    EXPECT_TRUE(d->OkBtn->Enabled());
    // The counter takes the text as typed: two blanks, eight characters and one blank make 11.
    // Trimming happens on OK, so the result below has eight.
    EXPECT_EQ(d->Caption(), String(u"Rename\t 11/50"));
  });
  ThenKey(VK_RETURN);
  // The three numbers are the flags, the hard maximum shown in the counter and the soft maximum
  // that asks first. A maximum of 0 sets no limit.
  EXPECT_TRUE(InputTextDlg(text, TMsgDlgType::mtCustom, u"Rename", u"Name", u"", u"", 0, 50, 0, nullptr, nullptr,
                           nullptr));
  EXPECT_EQ(text, u"new name");
  // With AllowSame the unchanged text is accepted; AllowUntrimmed keeps the blanks.
  text = u" same ";
  ThenKey(VK_RETURN);
  EXPECT_TRUE(InputTextDlg(text, TMsgDlgType::mtCustom, u"T", u"", u"", u"", AllowSame | AllowUntrimmed, 0, 0,
                           nullptr, nullptr, nullptr));
  EXPECT_EQ(text, u" same ");
  // Escape cancels.
  ThenKey(VK_ESCAPE);
  EXPECT_FALSE(InputTextDlg(text, TMsgDlgType::mtCustom, u"T", u"", u"", u"", 0, 0, 0, nullptr, nullptr, nullptr));
}

TEST_F(DialogTest, DuplicatesAreRefusedOnOkWithABalloon) {
  const std::vector<String> existing = {u"Taken"};
  String text = u"old";
  // The name is in the list, but typing it neither disables OK nor shows a balloon. The check
  // comes with the Enter of the next step.
  Then([&] {
    auto* d = dynamic_cast<TTextInputDlg*>(Active());
    d->Edit->SetText(u"Taken");
    EXPECT_TRUE(d->OkBtn->Enabled());  // not refused while typing
    EXPECT_EQ(CurrentBalloonHint(), nullptr);
  });
  ThenKey(VK_RETURN);
  Then([&] {
    auto* d = dynamic_cast<TTextInputDlg*>(Active());
    ASSERT_NE(d, nullptr);  // still open
    ASSERT_NE(CurrentBalloonHint(), nullptr);
    EXPECT_EQ(CurrentBalloonHint()->Title, u"Invalid Input");
    EXPECT_EQ(d->PreviousStatus, TextInputErrAlreadyExists);
    // The balloon leaves the buttons under the edit in sight.
    ASSERT_NE(CurrentBalloonHint()->Window(), nullptr);
    const TRect b = CurrentBalloonHint()->Window()->BoundsRect();
    int buttons = 0;
    // A std::function, so that the lambda can call itself. It goes down through the window
    // controls and stops at buttons; controls without a window fail the cast and are skipped.
    std::function<void(TWinControl*)> check = [&](TWinControl* parent) {
      for (int i = 0; i < parent->ControlCount(); ++i) {
        auto* c = dynamic_cast<TWinControl*>(parent->Controls(i));
        auto* button = dynamic_cast<TButtonEx*>(c);
        if (!button) {
          if (c) check(c);
          continue;
        }
        ++buttons;
        const TPoint tl = button->ClientToScreen(TPoint{0, 0});
        // Both rectangles are in screen coordinates. They overlap when each starts before the
        // other ends in both directions; merely touching does not count.
        const bool overlaps = b.Left < tl.X + button->Width() && tl.X < b.Right && b.Top < tl.Y + button->Height() &&
                              tl.Y < b.Bottom;
        EXPECT_FALSE(overlaps) << platform::rtl::StringToUtf8(button->Caption());
      }
    };
    check(d);
    // Makes sure that the walk found both buttons, since the overlap check would pass without a
    // word if it found none.
    EXPECT_EQ(buttons, 2);
    d->Edit->SetText(u"Free");
    // Changing the text takes the balloon away, as its message no longer fits.
    EXPECT_EQ(CurrentBalloonHint(), nullptr);
  });
  ThenKey(VK_RETURN);
  EXPECT_TRUE(InputTextDlg(text, TMsgDlgType::mtCustom, u"T", u"", u"", u"", 0, 0, 0, &existing, nullptr, nullptr));
  EXPECT_EQ(text, u"Free");
}

// The window manager shows the whole caption with its counter at its
// widest, beside its buttons, at either density.
TEST_F(DialogTest, AnInputIsWideEnoughForItsTitleAndCounter) {
  // Opens the input at the given DPI, compares its width with what the title bar needs, and
  // returns the width. The DPI is set before the dialog is made and put back after it closes.
  auto widthAt = [&](int dpi) {
    Headless()->SetDpi(dpi);
    int width = 0, need = 0;
    String text = u"Gear";
    Then([&] {
      auto* d = dynamic_cast<TTextInputDlg*>(Active());
      ASSERT_NE(d, nullptr);
      width = d->ClientWidth();
      HDC dc = GetDC(d->Handle());
      LOGFONTW lf{};
      GetObjectW(d->Font().Handle(), sizeof(lf), &lf);
      // The title is measured in bold, the wider case, so a dialog wide enough for this also holds
      // a lighter title.
      lf.lfWeight = 700;
      HFONT bold = CreateFontIndirectW(&lf);
      HGDIOBJ old = SelectObject(dc, bold);
      SIZE s{};
      // Blanks take the place of the tab, and 255/255 is the counter at its longest, although the
      // text entered is much shorter.
      const String shown = u"Rename Product Group     255/255";
      GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &s);
      SelectObject(dc, old);
      DeleteObject(bold);
      ReleaseDC(d->Handle(), dc);
      // The title's text and four buttons of the title bar.
      need = s.cx + 4 * GetSystemMetricsForDpi(SM_CXSIZE, static_cast<UINT>(dpi));
    });
    ThenKey(VK_ESCAPE);
    EXPECT_FALSE(InputTextDlg(text, TMsgDlgType::mtCustom, u"Rename Product Group", u"Name", u"", u"", 0, 255, 0,
                              nullptr, nullptr, nullptr));
    Headless()->SetDpi(96);
    EXPECT_GE(width, need) << "at " << dpi;
    return width;
  };
  const int one = widthAt(96), two = widthAt(192);
  // Fonts do not scale to the exact pixel, so twice the density may miss twice the width by up to
  // 8 percent.
  EXPECT_NEAR(two, 2 * one, 0.08 * 2 * one);
}

TEST_F(DialogTest, SoftMaximumAsksAndBackReturns) {
  String text = u"x";
  const String sixty(60, u'n');
  // Sixty characters are over the soft maximum of 50, so OK asks instead of refusing.
  Then([&] { dynamic_cast<TTextInputDlg*>(Active())->Edit->SetText(sixty); });
  ThenKey(VK_RETURN);  // the input
  // By now the warning is the active window and gets the key. The input beneath stays open and
  // keeps its text, which the next step checks.
  ThenKey(VK_ESCAPE);  // the warning: Back
  Then([&] {
    auto* d = dynamic_cast<TTextInputDlg*>(Active());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Edit->Text(), sixty);
  });
  ThenKey(VK_RETURN);  // the input again
  ThenKey(VK_RETURN);  // the warning: OK
  EXPECT_TRUE(InputTextDlg(text, TMsgDlgType::mtCustom, u"T", u"", u"", u"", 0, 0, 50, nullptr, nullptr, nullptr));
  EXPECT_EQ(text, sixty);
}

// A name is never cut silently: a paste longer than the maximum is refused
// whole and said with its length, counted as the counter and the server
// count (an emoji is two); typing at the maximum is refused and said; a
// text given longer than the maximum (an old name on a server that takes
// fewer) shows whole and is refused at OK.
TEST_F(DialogTest, ANameTooLongIsRefusedWithItsLengthNeverCut) {
  // Has to come before the dialog, as it sets up how fields report refused input. FinalizeToolkit
  // at the end undoes it.
  InitializeToolkit();  // the fields' way of saying so
  String text = u"Gear";
  // The emoji takes two UTF-16 units, so the first text counts 2 + 2 + 7 = 11 and the second 2 + 2
  // + 6 = 10, exactly the maximum.
  const String eleven = u"ab\U0001F600cdefghi", ten = u"ab\U0001F600cdefgh";
  std::string refusedPaste, refusedKey, caption;
  String afterPaste, afterKey;
  Then([&] {
    auto* d = dynamic_cast<TTextInputDlg*>(Active());
    ASSERT_NE(d, nullptr);
    // With everything selected a paste replaces the whole text, so the pasted length alone
    // decides. After the refusal the old text must still be there.
    d->Edit->SelectAll();
    PutOnClipboard(eleven);
    d->Edit->PasteFromClipboard();
    afterPaste = d->Edit->Text();
    if (CurrentBalloonHint()) refusedPaste = platform::rtl::StringToUtf8(CurrentBalloonHint()->Description);
    PutOnClipboard(ten);
    d->Edit->PasteFromClipboard();
    caption = platform::rtl::StringToUtf8(d->Caption());
  });
  // The field is full at 10 of 10 and nothing is selected, so one more character is refused.
  ThenKey('X');
  Then([&] {
    auto* d = dynamic_cast<TTextInputDlg*>(Active());
    afterKey = d->Edit->Text();
    if (CurrentBalloonHint()) refusedKey = platform::rtl::StringToUtf8(CurrentBalloonHint()->Description);
  });
  ThenKey(VK_RETURN);
  EXPECT_TRUE(InputTextDlg(text, TMsgDlgType::mtCustom, u"Rename", u"Name", u"", u"", 0, 10, 0, nullptr, nullptr,
                           nullptr));
  EXPECT_EQ(afterPaste, u"Gear");
  EXPECT_EQ(refusedPaste, "This field takes at most 10 characters; the pasted text has 11.");
  EXPECT_EQ(caption, "Rename\t 10/10");
  EXPECT_EQ(afterKey, ten);
  EXPECT_EQ(refusedKey, "This field takes at most 10 characters.");
  EXPECT_EQ(text, ten);

  text = u"A much longer name";
  std::string refusedOk;
  String shown;
  Then([&] {
    auto* d = dynamic_cast<TTextInputDlg*>(Active());
    ASSERT_NE(d, nullptr);
    shown = d->Edit->Text();
    // The text was over the maximum from the start, and nothing was typed or pasted that could
    // have been refused earlier. OK is where it is caught, and the dialog stays open for the
    // Escape that follows.
    d->OkClick();
    if (CurrentBalloonHint()) refusedOk = platform::rtl::StringToUtf8(CurrentBalloonHint()->Description);
  });
  ThenKey(VK_ESCAPE);
  // AllowSame is given so that the length, and not the unchanged text, is the reason for the
  // refusal.
  EXPECT_FALSE(InputTextDlg(text, TMsgDlgType::mtCustom, u"Rename", u"Name", u"", u"", AllowSame, 10, 0, nullptr,
                            nullptr, nullptr));
  EXPECT_EQ(shown, u"A much longer name");
  EXPECT_EQ(refusedOk, "The entered text exceeds the maximum allowed length.");
  FinalizeToolkit();
}

}  // namespace
}  // namespace uni

namespace uni {
namespace {

TEST_F(DialogTest, CueTextOnlyWhileEmptyAndUnfocused) {
  TForm f(nullptr);
  f.SetBorderStyle(TFormBorderStyle::bsNone);
  f.SetBounds(100, 100, 300, 100);
  auto* e = new TEditCtlEx(&f);
  e->SetParent(&f);
  e->SetBounds(10, 10, 200, 24);
  auto* other = new TEdit(&f);
  other->SetParent(&f);
  other->SetBounds(10, 50, 200, 24);
  e->SetEmptyText(u"Search users");
  f.Show();
  Pump();
  other->SetFocus();
  Pump();
  const uint32_t shadow = platform::vcl::ColorToRGB(clBtnShadow) & 0xFFFFFF;
  // Looks for a pixel in the cue text's shadow colour. Update paints first what is still pending,
  // and the scan leaves out the outer 2 pixels so that the border is not taken for text.
  auto hasCue = [&] {
    e->Update();
    for (int y = 2; y < 22; ++y)
      for (int x = 2; x < 198; ++x) {
        const uint32_t p = ReadWindowPixel(e->Handle(), x, y);
        // Swaps red and blue of the pixel to get the order of a COLORREF: 0x112233 becomes
        // 0x332211.
        if ((((p >> 16) & 0xFF) | ((p >> 8) & 0xFF) << 8 | (p & 0xFF) << 16) == shadow) return true;
      }
    return false;
  };
  EXPECT_TRUE(hasCue());
  e->SetFocus();
  Pump();
  EXPECT_FALSE(hasCue());
  other->SetFocus();
  Pump();
  EXPECT_TRUE(hasCue());
}

TEST_F(DialogTest, EditCheckRefusalsShowBalloons) {
  String text = u"a";
  Then([&] {
    auto* d = dynamic_cast<TTextInputDlg*>(Active());
    ASSERT_NE(d, nullptr);
    // The edit check runs on each change of the text, so the balloon appears and OK is disabled
    // without pressing it, unlike the check for existing names.
    d->Edit->SetText(u"toolong");
    ASSERT_NE(CurrentBalloonHint(), nullptr);
    EXPECT_EQ(CurrentBalloonHint()->Description, u"The entered text exceeds the maximum allowed length.");
    EXPECT_FALSE(d->OkBtn->Enabled());
    d->Edit->SetText(u"ok");
    EXPECT_EQ(CurrentBalloonHint(), nullptr);
    EXPECT_TRUE(d->OkBtn->Enabled());
  });
  ThenKey(VK_RETURN);
  // Accepts up to three characters: the seven of "toolong" are refused, the two of "ok" pass. A
  // result other than TextInputAccepted also picks the message in the balloon.
  auto editCheck = [](const String&, const String& t) { return t.size() > 3 ? TextInputErrTooLong : TextInputAccepted; };
  EXPECT_TRUE(InputTextDlg(text, TMsgDlgType::mtCustom, u"T", u"", u"", u"", 0, 0, 0, nullptr, editCheck, nullptr));
  EXPECT_EQ(text, u"ok");
}

}  // namespace
}  // namespace uni
