// The end of a session under every dialog a person can open from the pages
// and the main menu: the walk over the program's actions opens each (Sign In
// after Sign Out among them), and while it is open a call's answer is lost,
// so that the window asks for a new connection and gives the sign-in up. The
// dialog closes at once, no other comes up in its place, and nothing more
// reaches the server, neither from the dialog nor from the page that opened
// it; a dialog added later is held to it too. So it is, each on the dialog
// opened afresh, with the window that each of its buttons opens over it
// (Import Data's Add Metadata): both close, and the window answers again.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "velmora/pages/tests/page_actions_walk.h"
#include "velmora/services/app_exceptions.h"
#include "velmora/shell/progress_dlg.h"
#include "velmora/shell/view_ws_config.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// What the walk found: the dialogs the session ended under, and what went
// wrong ("where: dialog ...").
struct TSessionEndWalk {
  std::string Where;  // the action that runs
  bool Acting = false;
  // Which of the buttons of the dialog the action opens is pressed before
  // the end (-1: none), of how many; whether it was.
  int Press = -1;
  size_t Presses = 0;
  bool Pressed = false;
  std::string PressedName;   // "button of dialog"
  bool Ended = false;        // in this action
  std::string EndedName;     // the dialog the session ended under, and what opened it
  std::map<HWND, int> Open;  // the dialogs open at the end, with the ticks each stayed after it
  std::set<HWND> Closing;
  std::set<std::string> Dialogs;
  std::set<std::string> Nested;  // "dialog > the dialog a button of it opened"
  std::vector<std::string> Faults;
  std::function<void()> MarkEnd;  // the server's log from here on is after the end
};
TSessionEndWalk* gEnd = nullptr;

std::string CaptionOf(TCustomForm* Dialog) {
  // The caption without the count some dialogs add to it.
  String caption = Dialog->Caption();
  caption = caption.substr(0, caption.find(u'\t'));
  caption = caption.substr(0, caption.find(u"  "));
  return platform::rtl::StringToUtf8(caption);
}

// The dialogs waiting for an answer now, the innermost last. A window that
// waits for none (a cell's editor, a balloon) is no dialog, nor is a page's
// load under its progress dialog: that closes when the load ends, its calls
// after the end refused unsent.
std::vector<TCustomForm*> OpenDialogs() {
  std::vector<TCustomForm*> out;
  for (int i = 0; i < Screen->FormCount(); ++i) {
    TCustomForm* f = Screen->Forms(i);
    if (f != Application->MainForm() && f->HandleAllocated() && (f->FormState() & fsModal) &&
        !dynamic_cast<TProgressDialog*>(f))
      out.push_back(f);
  }
  return out;
}

void EndSessionUnderDialog(HWND, UINT, UINT_PTR, DWORD) {
  if (!gEnd) return;
  TSessionEndWalk& w = *gEnd;
  const std::vector<TCustomForm*> open = OpenDialogs();
  if (open.empty()) {
    // An action that opened a cell's editor on the page (Add, Rename)
    // waits in its loop: the editing is given up, as the user would.
    if (w.Acting && platform::vcl::IsTextField(GetFocus())) Key(VK_ESCAPE);
    return;
  }
  if (!w.Ended) {
    TCustomForm* d = open.back();
    if (w.Press < 0) {
      w.Presses = DialogPresses(d).size();
    } else if (!w.Pressed) {
      // The window the button opens runs its loop in here, where the next
      // tick ends the session with both open; a button that opened none
      // leaves the end to the next tick here, under the dialog alone.
      w.Pressed = true;
      std::vector<TDialogPress> presses = DialogPresses(d);
      if (static_cast<size_t>(w.Press) < presses.size()) {
        w.PressedName = presses[static_cast<size_t>(w.Press)].Name + " of " + CaptionOf(d);
        try {
          presses[static_cast<size_t>(w.Press)].Click();
        } catch (...) {
          Application->HandleException(nullptr);
        }
      }
      return;
    }
    w.Ended = true;
    for (TCustomForm* o : open) w.Open[o->Handle()] = 0;
    w.EndedName = CaptionOf(d);
    if (open.size() >= 2 && !w.PressedName.empty()) w.EndedName += " opened by " + w.PressedName;
    w.Dialogs.insert(CaptionOf(d));
    if (open.size() >= 2) w.Nested.insert(CaptionOf(open[open.size() - 2]) + " > " + CaptionOf(d));
    w.MarkEnd();
    // A call whose answer was lost, as the application's handler sees it.
    try {
      throw EAnswerLost(u"The answer to the change was lost.");
    } catch (...) {
      Application->HandleException(nullptr);
    }
    return;
  }
  for (TCustomForm* d : open) {
    const HWND h = d->Handle();
    if (w.Closing.count(h)) continue;  // closed by the walk already; its loop ends
    if (auto was = w.Open.find(h); was != w.Open.end()) {
      // Its loop has had the messages of a few ticks to see the end.
      if (++was->second < 5) continue;
      w.Faults.push_back(w.Where + ": " + CaptionOf(d) + " stays open after the session ended under " + w.EndedName);
    } else {
      w.Faults.push_back(w.Where + ": " + CaptionOf(d) + " came up after the session ended under " + w.EndedName);
    }
    // Closed here, so that the walk goes on.
    w.Closing.insert(h);
    d->SetModalResult(mrAbort);
  }
}

class SessionEndDialogsTest : public TPageActionsTest {};

TEST_F(SessionEndDialogsTest, EveryDialogOfThePagesClosesWhenTheSessionEndsAndNothingIsSentAfter) {
  StartWalk();
  TSessionEndWalk walk;
  walk.MarkEnd = [this] { ClearLog(); };
  gEnd = &walk;
  const UINT_PTR timer = platform::win::SetTimer(nullptr, 0, 20, EndSessionUnderDialog);
  WalkPageActions([&](const std::string& Where, const std::function<void()>& Click) {
    walk.Where = Where;
    walk.Ended = false;
    walk.EndedName.clear();
    walk.Pressed = false;
    walk.PressedName.clear();
    walk.Open.clear();
    walk.Closing.clear();
    // A table to paste, so that an import opens with rows and Import in use.
    PutOnClipboard(u"name\nN-901\n");
    walk.Acting = true;
    // As from the window's loop: what the click lets out is the
    // application's to handle.
    try {
      Click();
    } catch (...) {
      Application->HandleException(nullptr);
    }
    Pump();
    walk.Acting = false;
    // Again, on the dialog opened afresh, for each of its buttons.
    auto again = [&] {
      if (walk.Ended && static_cast<size_t>(walk.Press + 1) < walk.Presses) {
        ++walk.Press;
        return true;
      }
      walk.Press = -1;
      return false;
    };
    if (!walk.Ended) return again();
    if (!IsWindowEnabled(Main->Handle()))
      walk.Faults.push_back(Where + ": the window does not answer after the session ended under " + walk.EndedName);
    for (const std::string& r : Requests())
      if (r.find(" /_control/") == std::string::npos)
        walk.Faults.push_back(Where + ": " + r + " sent after the session ended under " + walk.EndedName);
    // A new connection and sign-in for the next action, as the person would.
    if (!Main->FViewWebServiceConfig) {
      walk.Faults.push_back(Where + ": no connection view after the session ended under " + walk.EndedName);
      return again();
    }
    Main->FViewWebServiceConfig->Connect();
    Pump();
    SignIn(u"admin", u"admin");
    Pump();
    return again();
  });
  platform::win::KillTimer(nullptr, timer);
  gEnd = nullptr;
  PutOnClipboard(String());
  std::string dialogs;
  for (const std::string& d : walk.Dialogs) dialogs += "\n  " + d;
  // The walk reached the dialogs that send: imports, new records, users.
  for (const char* d :
       {"Import Data", "Create User", "Create Part", "Change Material", "Edit Metadata", "Confirm Delete"})
    EXPECT_TRUE(walk.Dialogs.count(d)) << d << " not reached; reached:" << dialogs;
  for (const std::string& f : walk.Faults) ADD_FAILURE() << f;
  EXPECT_TRUE(Unrouted.empty()) << Unrouted.front();
  // And the window a dialog's button opens over it.
  std::string nested;
  for (const std::string& d : walk.Nested) nested += "\n  " + d;
  EXPECT_TRUE(walk.Nested.count("Import Data > Add Metadata")) << "reached over a dialog:" << nested;
  std::cout << walk.Dialogs.size() << " dialogs:" << dialogs << "\n"
            << walk.Nested.size() << " over a dialog:" << nested << "\n";
}

}  // namespace
}  // namespace velmora
