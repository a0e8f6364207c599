// Every text field of every dialog the program opens takes at most what it
// can hold, and says so at once: the dialogs are found from the program
// itself (each page of the tree, each item of its Edit menu and each link
// and button of its content), so that a dialog or a field added later is
// walked too. At each field a Tab reaches that takes text, a paste far past
// its limit is refused whole, and its balloon names the limit and the
// paste's length.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <iostream>
#include <set>

#include "libs/layoutengine/src/layout_inline.h"
#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/uni/src/uni_baritems.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "platform/rtl/rtl_format.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/vcl/vcl_memo.h"
#include "platform/vcl/vcl_textfield.h"
#include "velmora/pages/page_devices.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/view_main.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// Far past the limit of any field of a dialog.
constexpr int kPasteLength = 4 * 1024 * 1024;

std::string Utf8(const String& s) { return platform::rtl::StringToUtf8(s); }

void ForEachDescendant(HWND Parent, const std::function<void(HWND)>& Visit) {
  for (HWND h = GetWindow(Parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    Visit(h);
    ForEachDescendant(h, Visit);
  }
}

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
  if (!gFields->Seen.insert(d->Handle()).second) {
    // Still up: it answered the close with a question of its own, or keeps
    // itself open; close it again.
    PostMessageW(d->Handle(), WM_CLOSE, 0, 0);
    return;
  }
  CheckDialog(d);
}

class TextFieldsTest : public TSettingsPagesTest {
 protected:
  // One node of each page class of the tree, in the tree's order.
  std::vector<TNavNode*> OneNodePerPage() {
    std::vector<TNavNode*> out;
    std::set<TPageClass> classes;
    std::function<void(uni::TUniTreeNode*)> walk = [&](uni::TUniTreeNode* n) {
      for (int i = 0; i < n->ItemCount(); ++i) {
        auto* c = dynamic_cast<TNavNode*>(n->GetItem(i));
        if (c && c->PageClass() && classes.insert(c->PageClass()).second) out.push_back(c);
        walk(n->GetItem(i));
      }
    };
    walk(Main->FViewMain->NavTree()->Root());
    return out;
  }

  TBasePage* Show(TPageClass Class, int32_t Id) {
    Main->FViewMain->NavTree()->SelectNode(Class, Id, 0);
    Pump();
    TBasePage* page = Main->FViewMain->CurrentPage();
    return page && page->PageClass() == Class ? page : nullptr;
  }

  // The Edit menu's items that act, as the menu holds them now.
  std::vector<uni::TUBCustomItem*> EditItems() {
    std::vector<uni::TUBCustomItem*> out;
    uni::TUBCustomItem* edit = Main->FViewMain->EditItem();
    edit->Clear();
    if (TBasePage* page = Main->FViewMain->CurrentPage()) page->PopulateEditMenu(edit);
    std::function<void(uni::TUBCustomItem*)> walk = [&](uni::TUBCustomItem* item) {
      for (int i = 0; i < item->Count(); ++i) {
        uni::TUBCustomItem* c = item->Items(i);
        if (!c->Visible() || !c->Enabled()) continue;
        if (c->Count() > 0)
          walk(c);
        else if (!c->Caption().empty())
          out.push_back(c);
      }
    };
    walk(edit);
    return out;
  }

  // The links (and the buttons among them) of the page's content.
  std::vector<layout::TLink*> ContentLinks(TBasePage* Page) {
    std::vector<layout::TLink*> out;
    ForEachDescendant(Page->Handle(), [&](HWND h) {
      if (auto* rich = dynamic_cast<layout::TRichContentControl*>(TWinControl::FindControl(h)))
        for (layout::TLink* l : rich->Flow()->Links)
          // A link to another page opens no dialog; that page is walked on its own.
          if (l->Enabled() && !dynamic_cast<TNavLink*>(l)) out.push_back(l);
    });
    return out;
  }
};

TEST_F(TextFieldsTest, EveryTextFieldOfEveryDialogRefusesAPasteTooLongAtOnceWithItsLength) {
  platform::vcl::SetTextTooLongHandler(&uni::SayTextTooLong);
  // Files are not chosen, and no address opens a browser.
  platform::vcl::FileDialogProvider = [](platform::vcl::TFileDialogRequest&) { return false; };
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (Dir / "no-programs").c_str(), 1);
  TDevicesPage::Install();
  StartMain();
  TFieldWalk walk;
  walk.Paste = String(kPasteLength, u'x');
  gFields = &walk;
  const UINT_PTR timer = platform::win::SetTimer(nullptr, 0, 20, WatchForDialogs);
  struct TPage {
    TPageClass Class;
    int32_t Id;
  };
  std::vector<TPage> pages;
  for (TNavNode* n : OneNodePerPage()) pages.push_back({n->PageClass(), n->NodeData()});
  for (const TPage& p : pages) {
    SCOPED_TRACE(Utf8(p.Class->ClassName));
    TBasePage* page = Show(p.Class, p.Id);
    if (!page) continue;
    // Each action on the page as it is shown afresh: an action before may
    // have gone to another page or changed this one.
    const size_t items = EditItems().size();
    for (size_t i = 0; i < items; ++i) {
      if (!Show(p.Class, p.Id)) break;
      std::vector<uni::TUBCustomItem*> now = EditItems();
      if (i < now.size()) {
        walk.Acting = true;
        now[i]->Click();
        walk.Acting = false;
      }
      Pump();
    }
    page = Show(p.Class, p.Id);
    const size_t links = page ? ContentLinks(page).size() : 0;
    for (size_t i = 0; i < links; ++i) {
      page = Show(p.Class, p.Id);
      if (!page) break;
      std::vector<layout::TLink*> now = ContentLinks(page);
      if (i < now.size()) {
        walk.Acting = true;
        now[i]->Click();
        walk.Acting = false;
      }
      Pump();
    }
  }
  platform::win::KillTimer(nullptr, timer);
  gFields = nullptr;
  setenv("PATH", path.c_str(), 1);
  platform::vcl::FileDialogProvider = nullptr;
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
