// A walk over what a person can do on the program's pages, found from the
// program itself, so that a page, an action or a dialog added later is
// walked too: one page of each class in the tree, and on each the items of
// its Edit menu, of its toolbars and context menus (each menu opened, as
// some are filled as they open), and the links and buttons of its content,
// each run on the page shown afresh; then the main menu's own items. In a
// dialog an action opens, DialogPresses finds what opens a window from it.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "libs/layoutengine/src/layout_inline.h"
#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/uni/src/uni_baritems.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_toolbar.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "platform/vcl/vcl_textfield.h"
#include "platform/win/win_backend.h"
#include "velmora/pages/page_devices.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/view_main.h"

namespace velmora::testing {

inline void ForEachDescendant(HWND Parent, const std::function<void(HWND)>& Visit) {
  for (HWND h = GetWindow(Parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    Visit(h);
    ForEachDescendant(h, Visit);
  }
}

// What a person presses in a dialog to open another window from it (Import
// Data's Add Metadata): its buttons and links that are shown and in use but
// for the default button, which sends what the dialog holds, and those that
// close the dialog. Each Click presses one, with the dialog still open.
struct TDialogPress {
  std::string Name;  // the button's caption, or the link's place
  std::function<void()> Click;
};

inline std::vector<TDialogPress> DialogPresses(platform::vcl::TCustomForm* Dialog) {
  std::vector<TDialogPress> out;
  int links = 0;
  ForEachDescendant(Dialog->Handle(), [&](HWND h) {
    if (!IsWindowVisible(h) || !IsWindowEnabled(h)) return;
    platform::vcl::TWinControl* c = platform::vcl::TWinControl::FindControl(h);
    if (auto* b = dynamic_cast<platform::vcl::TButton*>(c)) {
      if (!b->Default() && !b->Cancel && b->ModalResult == platform::vcl::mrNone)
        out.push_back({platform::rtl::StringToUtf8(b->Caption()), [b] { b->Click(); }});
    } else if (auto* rich = dynamic_cast<layout::TRichContentControl*>(c)) {
      for (layout::TLink* l : rich->Flow()->Links) {
        // An inline field's link edits in place, and opens nothing.
        if (!l->Enabled() || dynamic_cast<layout::TEditLink*>(l)) continue;
        out.push_back({"link #" + std::to_string(++links), [l] { l->Click(); }});
      }
    }
  });
  return out;
}

class TPageActionsTest : public TSettingsPagesTest {
 protected:
  void TearDown() override {
    if (!FPath.empty()) setenv("PATH", FPath.c_str(), 1);
    platform::vcl::FileDialogProvider = nullptr;
    TSettingsPagesTest::TearDown();
  }

  // The main form signed in as the administrator, with every page of the
  // program in its tree; no file is chosen in a file dialog, and no address
  // opens a browser.
  void StartWalk() {
    platform::vcl::FileDialogProvider = [](platform::vcl::TFileDialogRequest&) { return false; };
    FPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (Dir / "no-programs").c_str(), 1);
    TDevicesPage::Install();
    StartMain();
  }

  // Where an action is, and what runs it; Act runs Click itself, and says
  // whether the action is to run again (on the page shown afresh), as for
  // each button of the dialog it opened.
  using TAct = std::function<bool(const std::string& Where, const std::function<void()>& Click)>;

  // Runs each action of every page, on the page shown afresh (an action
  // before may have gone to another page or changed this one).
  void WalkPageActions(const TAct& Act) {
    struct TPage {
      TPageClass Class;
      int32_t Id;
    };
    std::vector<TPage> pages;
    for (TNavNode* n : OneNodePerPage()) pages.push_back({n->PageClass(), n->NodeData()});
    for (const TPage& p : pages) {
      const std::string name = platform::rtl::StringToUtf8(p.Class->ClassName);
      SCOPED_TRACE(name);
      TBasePage* page = Show(p.Class, p.Id);
      if (!page) continue;
      // One action, on the page shown afresh, as long as Act asks; false
      // once the page is no more to be shown.
      auto run = [&](const std::function<bool(TBasePage*)>& Once) {
        for (bool again = true; again;) {
          TBasePage* now = Show(p.Class, p.Id);
          if (!now) return false;
          again = Once(now);
          Pump();
        }
        return true;
      };
      const size_t items = Items(page).size();
      for (size_t i = 0; i < items; ++i)
        if (!run([&](TBasePage* now) {
              std::vector<uni::TUBCustomItem*> all = Items(now);
              if (i >= all.size()) return false;
              uni::TUBCustomItem* item = all[i];
              // The action finds every row of the page chosen (its Ctrl+A), as
              // a person chooses the rows an action is for: what an action
              // before left chosen does not decide which dialogs are reached.
              for (uni::TUBCustomItem* a : all)
                if (a != item && a->Accelerator() == uni::MakeCharAccelerator(uni::modCtrl, u'A')) {
                  a->Click();
                  Pump();
                  break;
                }
              return Act(name + ": " + platform::rtl::StringToUtf8(item->Caption()), [item] { item->Click(); });
            }))
          break;
      page = Show(p.Class, p.Id);
      const size_t links = page ? ContentLinks(page).size() : 0;
      for (size_t i = 0; i < links; ++i)
        if (!run([&](TBasePage* now) {
              std::vector<layout::TLink*> all = ContentLinks(now);
              if (i >= all.size()) return false;
              layout::TLink* link = all[i];
              return Act(name + ": link #" + std::to_string(i + 1), [link] { link->Click(); });
            }))
          break;
    }
    WalkMainMenu(Act);
  }

  // Runs each item of the main menu's own (the Edit menu is the page's), on
  // the page shown last, but for those that end the window or leave its
  // view; an item that an action before made appear (Sign In after Sign
  // Out) is run too.
  void WalkMainMenu(const TAct& Act) {
    std::set<String> done{u"Exit", u"Configure Data Source"};
    for (;;) {
      if (!Main->FViewMain) return;
      std::vector<uni::TUBCustomItem*> items;
      uni::TUBCustomItem* root = Main->FViewMain->Menu()->Items();
      for (int i = 0; i < root->Count(); ++i)
        if (root->Items(i) != Main->FViewMain->EditItem()) {
          if (root->Items(i)->Count() > 0)
            LeafItems(root->Items(i), items);
          else if (root->Items(i)->Visible() && root->Items(i)->Enabled())
            items.push_back(root->Items(i));
        }
      auto next = std::find_if(items.begin(), items.end(), [&](uni::TUBCustomItem* i) {
        return !i->Caption().empty() && !done.count(i->Caption());
      });
      if (next == items.end()) return;
      uni::TUBCustomItem* item = *next;
      const String caption = item->Caption();
      if (!Act("main menu: " + platform::rtl::StringToUtf8(caption), [item] { item->Click(); })) done.insert(caption);
      Pump();
    }
  }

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
    if (!Main->FViewMain) return nullptr;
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
    LeafItems(edit, out);
    return out;
  }

  // The Edit menu's items, then those of the page's toolbars and context
  // menus that the menu does not hold already (most are its items again).
  std::vector<uni::TUBCustomItem*> Items(TBasePage* Page) {
    std::vector<uni::TUBCustomItem*> out = EditItems();
    OpenContextMenus(Page);
    std::vector<uni::TUBCustomItem*> bars;
    std::function<void(platform::vcl::TComponent*)> walk = [&](platform::vcl::TComponent* c) {
      if (auto* t = dynamic_cast<uni::TUBCustomToolbar*>(c)) LeafItems(t->Items(), bars);
      if (auto* m = dynamic_cast<uni::TUBPopupMenu*>(c)) LeafItems(m->Items(), bars);
      for (int i = 0; i < c->ComponentCount(); ++i) walk(c->Components(i));
    };
    walk(Page);
    std::set<String> captions;
    for (uni::TUBCustomItem* i : out) captions.insert(i->Caption());
    for (uni::TUBCustomItem* i : bars)
      if (captions.insert(i->Caption()).second) out.push_back(i);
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

 private:
  // Opens the context menu of each window of the page, as the menu key
  // there would, and closes it again with an Escape queued before: a menu
  // that is filled as it opens (the route's stops, the users) then holds
  // its items. An Escape that no menu took is dropped.
  static void OpenContextMenus(TBasePage* Page) {
    std::vector<HWND> windows;
    ForEachDescendant(Page->Handle(), [&](HWND h) {
      if (IsWindowVisible(h)) windows.push_back(h);
    });
    for (HWND h : windows) {
      if (!IsWindow(h)) continue;
      platform::win::InjectKey(VK_ESCAPE, true);
      platform::win::InjectKey(VK_ESCAPE, false);
      SendMessageW(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), MAKELPARAM(-1, -1));
      MSG m;
      while (PeekMessageW(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
      }
    }
  }

  // The items under Item that act: shown, in use, with a caption.
  static void LeafItems(uni::TUBCustomItem* Item, std::vector<uni::TUBCustomItem*>& Out) {
    for (int i = 0; i < Item->Count(); ++i) {
      uni::TUBCustomItem* c = Item->Items(i);
      if (!c->Visible() || !c->Enabled()) continue;
      if (c->Count() > 0)
        LeafItems(c, Out);
      else if (!c->Caption().empty())
        Out.push_back(c);
    }
  }

  std::string FPath;
};

}  // namespace velmora::testing
