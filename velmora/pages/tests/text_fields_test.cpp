// Every text field of every dialog the program opens takes at most what it
// can hold, and says so at once, and every number box reads what is typed
// by the one rule for numbers: the dialogs are those the walk over every
// page's actions opens, so that a dialog or a field added later is walked
// too. At each field a Tab reaches that takes text, a paste far past its
// limit is refused whole, and its balloon names the limit and the paste's
// length.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "libs/uni/src/uni_stddialogs.h"
#include "platform/rtl/rtl_format.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/vcl/vcl_memo.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "platform/vcl/vcl_textfield.h"
#include "velmora/pages/tests/page_actions_walk.h"
#include "velmora/shell/progress_dlg.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// Far past the limit of any field of a dialog.
constexpr int kPasteLength = 4 * 1024 * 1024;

std::string Utf8(const String& s) { return platform::rtl::StringToUtf8(s); }

bool IsReadOnly(HWND h) {
  TWinControl* c = TWinControl::FindControl(h);
  if (auto* e = dynamic_cast<TEdit*>(c)) return e->ReadOnly;
  if (auto* m = dynamic_cast<platform::vcl::TMemo*>(c)) return m->ReadOnly;
  return false;
}

// What the walk found: each dialog by its caption, how many fields, and
// what went wrong at each ("dialog: text field #n ...").
struct TFieldWalk {
  std::set<HWND> Seen;
  std::set<std::string> Dialogs;
  int Fields = 0;
  std::set<std::string> NumberDialogs;  // those with a number box
  std::vector<std::string> Checked;     // each dialog as it was checked
  std::set<std::string> Nested;         // "dialog > the dialog a button of it opened"
  std::vector<std::string> Faults;
  String Paste;
  bool Acting = false;  // an action of the page runs
  // The program's window, which is never taken for a dialog.
  TCustomForm* Main = nullptr;
  // What is tried at each dialog, before it is closed.
  std::function<void(TCustomForm*, const std::string&)> Check;
};
TFieldWalk* gFields = nullptr;

// The dialog's caption without the count some dialogs add to it.
std::string DialogName(TCustomForm* Dialog) {
  String caption = Dialog->Caption();
  caption = caption.substr(0, caption.find(u'\t'));
  caption = caption.substr(0, caption.find(u"  "));
  return Utf8(caption);
}

// Each field of the dialog a Tab reaches that takes text.
std::vector<HWND> TextFields(TCustomForm* Dialog) {
  std::vector<HWND> out;
  ForEachDescendant(Dialog->Handle(), [&](HWND h) {
    if (IsWindowVisible(h) && IsWindowEnabled(h) && (GetWindowLongW(h, GWL_STYLE) & WS_TABSTOP) &&
        platform::vcl::IsTextField(h) && !IsReadOnly(h))
      out.push_back(h);
  });
  return out;
}

// Pastes far too much into every text field of the dialog.
void CheckPastes(TCustomForm* Dialog, const std::string& name) {
  TFieldWalk& w = *gFields;
  int index = 0;
  for (HWND h : TextFields(Dialog)) {
    ++w.Fields;
    const std::string field = name + ": text field #" + std::to_string(++index);
    SetFocus(h);
    SendMessageW(h, EM_SETSEL, 0, -1);
    const LRESULT before = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
    const LRESULT limit = SendMessageW(h, EM_GETLIMITTEXT, 0, 0);
    PutOnClipboard(w.Paste);
    Press('V', ssCtrl);
    const LRESULT after = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
    const String length = platform::rtl::Format(u"%.0n", {static_cast<double>(kPasteLength)});
    platform::vcl::TBalloonHint* said = uni::CurrentBalloonHint();
    const bool told =
        said && said->ShowingHint() && said->Description.find(u"the pasted text has " + length) != String::npos;
    if (limit >= kPasteLength) w.Faults.push_back(field + " takes any length");
    if (after != before) w.Faults.push_back(field + " took the paste (" + std::to_string(after) + " units)");
    if (!told) w.Faults.push_back(field + " did not say the paste's length");
    uni::HideBalloonHint();
  }
  // An action after this one that reads the clipboard finds nothing there.
  PutOnClipboard(String());
}

// Enters into every number box of the dialog what a person may write there,
// each try read by the one rule for typed numbers: the text stays as
// typed; "2,0" is the number 2 where the box takes it; "1.2.3", "abc", a
// number past the box's range and a fraction where only whole numbers go
// are refused at the dialog's default button, which leaves the dialog open
// saying the range and, for what is no number, how numbers are written.
// A typed letter is refused at once, with the same words.
void CheckNumbers(TCustomForm* Dialog, const std::string& name) {
  TFieldWalk& w = *gFields;
  int index = 0;
  for (HWND h : TextFields(Dialog)) {
    auto* box = dynamic_cast<platform::vcl::TNumberBox*>(TWinControl::FindControl(h));
    if (!box) continue;
    ++w.Fields;
    w.NumberDialogs.insert(name);
    const std::string field = name + ": number box #" + std::to_string(++index);
    const bool whole = box->Mode == platform::vcl::TNumberBoxMode::nbmInteger;
    const String kept = box->Text();
    auto shown = [&](double v) {
      return platform::rtl::FloatToStrF(v, platform::rtl::ffFixed, 18, whole ? 0 : box->Decimal);
    };
    struct TTry {
      String typed;
      bool number;  // a number the box takes
      bool form;    // its refusal says how numbers are written
    };
    std::vector<TTry> tries = {{u"2,0", box->MinValue <= 2 && 2 <= box->MaxValue, false},
                               {u"1.2.3", false, true},
                               {shown(box->MaxValue + 1), false, false},
                               {u"abc", false, true}};
    if (whole) tries.push_back({u"1.5", false, false});
    for (const TTry& t : tries) {
      const std::string at = field + " with \"" + Utf8(t.typed) + "\"";
      SetFocus(h);
      box->SelectAll();
      PutOnClipboard(t.typed);
      Press('V', ssCtrl);
      if (box->Text() != t.typed) w.Faults.push_back(at + " shows \"" + Utf8(box->Text()) + "\"");
      double number = 0;
      const bool read = box->CheckText(number) == platform::vcl::TNumberBoxCheck::nbcNumber;
      if (t.number) {
        if (!read || number != 2) w.Faults.push_back(at + " is not read as 2");
        continue;
      }
      if (read) w.Faults.push_back(at + " is taken as " + Utf8(shown(number)));
      // The default button, as Enter presses it.
      uni::HideBalloonHint();
      Press(VK_RETURN);
      String said;
      if (platform::vcl::TBalloonHint* b = uni::CurrentBalloonHint(); b && b->ShowingHint()) said = b->Description;
      ForEachDescendant(Dialog->Handle(), [&](HWND d) {
        if (d == h || !IsWindowVisible(d)) return;
        if (TControl* c = TWinControl::FindControl(d)) said += u" " + c->Text();
      });
      if (Dialog->ModalResult() != platform::vcl::mrNone) {
        w.Faults.push_back(at + " closed the dialog");
        Dialog->SetModalResult(platform::vcl::mrNone);
      }
      if (box->Text() != t.typed) w.Faults.push_back(at + " became \"" + Utf8(box->Text()) + "\"");
      const bool range = box->MaxValue > box->MinValue && said.find(shown(box->MinValue)) != String::npos &&
                         said.find(shown(box->MaxValue)) != String::npos;
      if (!range) w.Faults.push_back(at + " does not say the range: " + Utf8(said));
      if (t.form && said.find(platform::rtl::FloatToStr(1.25)) == String::npos &&
          said.find(u"Please write it as one of these") == String::npos)
        w.Faults.push_back(at + " does not say how numbers are written: " + Utf8(said));
      uni::HideBalloonHint();
    }
    // A letter typed, which no number is written with, is refused at its
    // key with the same words.
    const std::string at = field + " with \"x\" typed";
    box->SetText(kept);
    SetFocus(h);
    uni::HideBalloonHint();
    InjectText(u"x");
    Pump();
    platform::vcl::TBalloonHint* b = uni::CurrentBalloonHint();
    const String said = b && b->ShowingHint() ? b->Description : String();
    if (box->Text() != kept) w.Faults.push_back(at + " shows \"" + Utf8(box->Text()) + "\"");
    if (said.find(shown(box->MaxValue)) == String::npos || said.find(platform::rtl::FloatToStr(1.25)) == String::npos)
      w.Faults.push_back(at + " does not say the range and how numbers are written: " + Utf8(said));
    uni::HideBalloonHint();
  }
  PutOnClipboard(String());
}

// Runs the walk's check in the dialog that has the keys, then in each
// window that a button of it opens (the walk checks that one as it comes
// up, in the button's click, and closes it), then closes it.
void CheckDialog(TCustomForm* Dialog) {
  TFieldWalk& w = *gFields;
  const std::string name = DialogName(Dialog);
  w.Dialogs.insert(name);
  w.Checked.push_back(name);
  w.Check(Dialog, name);
  const HWND h = Dialog->Handle();
  for (const TDialogPress& p : DialogPresses(Dialog)) {
    const size_t before = w.Checked.size();
    p.Click();
    // The click may have closed what it was in; then no other button is.
    if (!IsWindow(h)) return;
    for (size_t i = before; i < w.Checked.size(); ++i) w.Nested.insert(name + " > " + w.Checked[i]);
  }
  PostMessageW(h, WM_CLOSE, 0, 0);
}

void WatchForDialogs(HWND, UINT, UINT_PTR, DWORD) {
  if (!gFields) return;
  TCustomForm* d = Screen->ActiveForm();
  if (!d || !d->HandleAllocated() || d == Application->MainForm() || d == gFields->Main) {
    // An action that opened a cell's editor on the page (Add, Rename)
    // waits in its loop: the editing is given up, as the user would.
    if (gFields->Acting && platform::vcl::IsTextField(GetFocus())) Key(VK_ESCAPE);
    return;
  }
  // A page's load under its progress dialog has no field: closing it would
  // leave the page empty, its actions unwalked.
  if (dynamic_cast<TProgressDialog*>(d)) return;
  if (!gFields->Seen.insert(d->Handle()).second) {
    // Still up: it answered the close with a question of its own, or keeps
    // itself open; close it again.
    PostMessageW(d->Handle(), WM_CLOSE, 0, 0);
    return;
  }
  CheckDialog(d);
}

class TextFieldsTest : public TPageActionsTest {
 protected:
  // Opens every dialog the walk over the pages' actions reaches and runs
  // the walk's check in each.
  void WalkEveryDialog(TFieldWalk& walk) {
    // The fields' ways of saying what they refuse, as the toolkit's start
    // sets them.
    platform::vcl::SetTextTooLongHandler(&uni::SayTextTooLong);
    platform::vcl::SetNumberCharRefusedHandler(&uni::SayNoNumberCharacter);
    StartWalk();
    walk.Main = Main.get();
    gFields = &walk;
    const UINT_PTR timer = platform::win::SetTimer(nullptr, 0, 20, WatchForDialogs);
    WalkPageActions([&](const std::string&, const std::function<void()>& Click) {
      walk.Acting = true;
      Click();
      walk.Acting = false;
      return false;
    });
    platform::win::KillTimer(nullptr, timer);
    gFields = nullptr;
    platform::vcl::SetTextTooLongHandler(nullptr);
    platform::vcl::SetNumberCharRefusedHandler(nullptr);
  }
};

TEST_F(TextFieldsTest, EveryTextFieldOfEveryDialogRefusesAPasteTooLongAtOnceWithItsLength) {
  TFieldWalk walk;
  walk.Paste = String(kPasteLength, u'x');
  walk.Check = CheckPastes;
  WalkEveryDialog(walk);
  std::string dialogs;
  for (const std::string& d : walk.Dialogs) dialogs += "\n  " + d;
  // The walk reached the dialogs of names, users and comments, and those
  // opened only from a toolbar or a context menu: the algorithm presets and
  // the decision reasons.
  for (const char* d :
       {"Weld Category", "Create User", "Edit Comment", "Create Part", "Algorithm Presets", "Decision Reasons"})
    EXPECT_TRUE(walk.Dialogs.count(d)) << d << " not reached; reached:" << dialogs;
  EXPECT_GE(walk.Fields, 10) << dialogs;
  // And the window a dialog's button opens over it.
  std::string nested;
  for (const std::string& d : walk.Nested) nested += "\n  " + d;
  EXPECT_TRUE(walk.Nested.count("Import Data > Add Metadata")) << "reached over a dialog:" << nested;
  for (const std::string& f : walk.Faults) ADD_FAILURE() << f;
  std::cout << walk.Fields << " text fields in " << walk.Dialogs.size() << " dialogs:" << dialogs << "\n"
            << walk.Nested.size() << " over a dialog:" << nested << "\n";
}

TEST_F(TextFieldsTest, EveryNumberBoxOfEveryDialogReadsWhatIsTypedByTheOneRule) {
  TFieldWalk walk;
  walk.Check = CheckNumbers;
  WalkEveryDialog(walk);
  std::string dialogs;
  for (const std::string& d : walk.NumberDialogs) dialogs += "\n  " + d;
  // The walk reached the numbers of the algorithm preset and of Add Many.
  for (const char* d : {"Algorithm Presets", "Spot Welds", "Adhesive Bonds"})
    EXPECT_TRUE(walk.NumberDialogs.count(d)) << d << " has no number box; those with one:" << dialogs;
  for (const std::string& f : walk.Faults) ADD_FAILURE() << f;
  std::cout << walk.Fields << " number boxes in " << walk.NumberDialogs.size() << " dialogs:" << dialogs << "\n";
}

}  // namespace
}  // namespace velmora
