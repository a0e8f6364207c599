// Every text field of every dialog the program opens takes at most what it
// can hold, and says so at once: the dialogs are those the walk over every
// page's actions opens, so that a dialog or a field added later is walked
// too. At each field a Tab reaches that takes text, a paste far past
// its limit is refused whole, and its balloon names the limit and the
// paste's length.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <set>

#include "libs/uni/src/uni_stddialogs.h"
#include "platform/rtl/rtl_format.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/vcl/vcl_memo.h"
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
  std::vector<std::string> Faults;
  String Paste;
  bool Acting = false;  // an action of the page runs
};
TFieldWalk* gFields = nullptr;

// Pastes far too much into every text field of the dialog that has the
// keys, then closes it.
void CheckDialog(TCustomForm* Dialog) {
  TFieldWalk& w = *gFields;
  const HWND dlg = Dialog->Handle();
  // The caption without the count some dialogs add to it.
  String caption = Dialog->Caption();
  caption = caption.substr(0, caption.find(u'\t'));
  caption = caption.substr(0, caption.find(u"  "));
  const std::string name = Utf8(caption);
  w.Dialogs.insert(name);
  int index = 0;
  ForEachDescendant(dlg, [&](HWND h) {
    if (!IsWindowVisible(h) || !IsWindowEnabled(h) || !(GetWindowLongW(h, GWL_STYLE) & WS_TABSTOP) ||
        !platform::vcl::IsTextField(h) || IsReadOnly(h))
      return;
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
    const bool told = said && said->ShowingHint() && said->Description.find(u"the pasted text has " + length) != String::npos;
    if (limit >= kPasteLength) w.Faults.push_back(field + " takes any length");
    if (after != before) w.Faults.push_back(field + " took the paste (" + std::to_string(after) + " units)");
    if (!told) w.Faults.push_back(field + " did not say the paste's length");
    uni::HideBalloonHint();
  });
  // An action after this one that reads the clipboard finds nothing there.
  PutOnClipboard(String());
  PostMessageW(dlg, WM_CLOSE, 0, 0);
}

void WatchForDialogs(HWND, UINT, UINT_PTR, DWORD) {
  if (!gFields) return;
  TCustomForm* d = Screen->ActiveForm();
  if (!d || !d->HandleAllocated() || d == Application->MainForm()) {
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

class TextFieldsTest : public TPageActionsTest {};

TEST_F(TextFieldsTest, EveryTextFieldOfEveryDialogRefusesAPasteTooLongAtOnceWithItsLength) {
  platform::vcl::SetTextTooLongHandler(&uni::SayTextTooLong);
  StartWalk();
  TFieldWalk walk;
  walk.Paste = String(kPasteLength, u'x');
  gFields = &walk;
  const UINT_PTR timer = platform::win::SetTimer(nullptr, 0, 20, WatchForDialogs);
  WalkPageActions([&](const std::string&, const std::function<void()>& Click) {
    walk.Acting = true;
    Click();
    walk.Acting = false;
  });
  platform::win::KillTimer(nullptr, timer);
  gFields = nullptr;
  platform::vcl::SetTextTooLongHandler(nullptr);
  std::string dialogs;
  for (const std::string& d : walk.Dialogs) dialogs += "\n  " + d;
  // The walk reached the dialogs of names, users and comments.
  for (const char* d : {"Weld Category", "Create User", "Edit Comment", "Create Part"})
    EXPECT_TRUE(walk.Dialogs.count(d)) << d << " not reached; reached:" << dialogs;
  EXPECT_GE(walk.Fields, 10) << dialogs;
  for (const std::string& f : walk.Faults) ADD_FAILURE() << f;
  std::cout << walk.Fields << " text fields in " << walk.Dialogs.size() << " dialogs:" << dialogs << "\n";
}

}  // namespace
}  // namespace velmora
