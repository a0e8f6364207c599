// A page of the program on the headless backend against a test data server
// process: fresh per-user folders for each test, the shared image lists, a
// user signed in through the client as the shell does, the page built and
// populated on a host form, and modal dialogs driven by a script that runs
// whenever the message loop is idle.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

#include "libs/layoutengine/src/layout_inline.h"
#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/layoutengine/src/layout_table.h"
#include "libs/typs/environment.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "velmora/shell/base_dlg.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/pages/page_base.h"
#include "velmora/shell/tests/idle_script.h"
#include "velmora/services/tests/ws_test_support.h"
#include "velmora/services/ws_users.h"

namespace velmora::test {

using velmora::testing::RunScriptWhenIdle;
using velmora::testing::TIdleScript;

class ServerPageTest : public ServiceTest {
 protected:
  void SetUp() override {
    static int counter = 0;
    FHome = std::filesystem::temp_directory_path() /
            ("velmora-pages-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(FHome);
    std::filesystem::create_directories(FHome);
    ::setenv("XDG_DATA_HOME", FHome.c_str(), 1);
    typs::InitAppPaths();
    ServiceTest::SetUp();
    vcltest::Headless()->SetAutoAdvance(true);
    if (!SharedImageLists().ToolbarImagesSmall) BuildSharedImageLists(16);
    RunScriptWhenIdle(Script);
    Host = new platform::vcl::TForm(nullptr);
    Host->SetBorderStyle(platform::vcl::TFormBorderStyle::bsNone);
    Host->SetBounds(0, 0, 900, 600);
    Host->Show();
  }
  void TearDown() override {
    delete Page;
    Page = nullptr;
    delete Host;
    uni::HideBalloonHint();
    vcltest::Pump();
    platform::vcl::Application->OnIdle = nullptr;
    SetSignedInUser(nullptr);
    ClearUserGroups();
    ServiceTest::TearDown();
    std::filesystem::remove_all(FHome);
  }

  // A new client, as after a change of server (it reads the server's
  // version again); nobody is signed in.
  void Reconnect() {
    SetSignedInUser(nullptr);
    SetWebService(nullptr);
    FClient = std::make_unique<TWSInstance>(platform::rtl::Str(FServer->Base()), true, 0);
    SetWebService(FClient.get());
  }
  // Signs the client in as the shell does; an empty login signs out.
  void SignInAs(const char16_t* login, const char16_t* password) {
    if (!*login) {
      FClient->LogoutOfWebService();
      SetSignedInUser(nullptr);
      return;
    }
    std::unique_ptr<TUser> user;
    ASSERT_TRUE(FClient->LoginToWebService(login, password, user));
    SetSignedInUser(std::move(user));
  }
  void SignInAs(const char16_t* who) {
    const String login = who;
    SignInAs(who, login == u"admin" ? u"admin" : login == u"inspector" ? u"Weld4ever" : u"look");
  }

  // Builds the page of a class, shows it on the host and populates it, as
  // the main view does.
  template <class T>
  T* OpenPage() {
    Page = TBasePage::CreateNew(T::Class(), nullptr);
    Page->SetParent(Host);
    Page->Show();
    Page->Update();
    Page->Populate();
    vcltest::Pump();
    return static_cast<T*>(Page);
  }

  // The modal form on top (a dialog the page opened).
  template <class D = platform::vcl::TForm>
  static D* Modal() {
    return dynamic_cast<D*>(platform::vcl::Screen->ActiveForm());
  }
  // The texts of the update-error dialog on top; empty when it is not that.
  static std::vector<String> DialogTexts(uni::TDialogBuilder* d) {
    std::vector<String> out;
    std::function<void(uni::TContainer*)> walk = [&](uni::TContainer* c) {
      for (uni::TWidget* w : c->Children()) {
        if (auto* t = dynamic_cast<uni::TTextWidget*>(w)) out.push_back(t->Text());
        if (auto* k = dynamic_cast<uni::TContainer*>(w)) walk(k);
      }
    };
    if (d) walk(d->Root());
    return out;
  }
 public:
  // The content of a flow one line per block: a paragraph's texts (buttons
  // and drop-downs as "[caption]"), a table one line per row with its cells
  // joined by " | ".
  static std::vector<String> FlowLines(layout::TBlockNode* node) {
    std::vector<String> out;
    for (int i = 0; i < node->ItemCount(); ++i) {
      layout::TBlock* b = node->Items(i);
      if (auto* p = dynamic_cast<layout::TParagraph*>(b)) {
        out.push_back(ParagraphText(p));
      } else if (auto* s = dynamic_cast<layout::TSimplePara*>(b)) {
        out.push_back(s->Text());
      } else if (auto* t = dynamic_cast<layout::TTable*>(b)) {
        for (layout::TTableSection* sec : {t->Header(), t->Body(), t->Footer()}) {
          if (!sec) continue;
          for (layout::TTableRow* row : sec->Rows) {
            String line;
            for (layout::TTableCell* cell : row->FCells) {
              if (!line.empty()) line += u" | ";
              for (const String& l : FlowLines(cell)) line += l;
            }
            out.push_back(line);
          }
        }
      } else if (auto* n = dynamic_cast<layout::TBlockNode*>(b)) {
        for (const String& l : FlowLines(n)) out.push_back(l);
      }
    }
    return out;
  }
  static String ParagraphText(layout::TParagraph* p) {
    String text;
    for (int r = 0; r < p->RunCount(); ++r) {
      layout::TInlineElement* e = p->Runs(r);
      if (auto* t = dynamic_cast<layout::TInlineText*>(e)) text += t->Text();
      if (auto* b = dynamic_cast<layout::TInlineButton*>(e)) text += u"[" + b->Caption() + u"]";
      if (auto* d = dynamic_cast<layout::TInlinePopup*>(e)) text += u"[" + d->GetCaption() + u"]";
    }
    return text;
  }
  // The first inline element of the flow of type E whose text (or caption) is `text`.
  template <class E>
  static E* FindElement(layout::TBlockNode* node, const String& text) {
    for (int i = 0; i < node->ItemCount(); ++i) {
      layout::TBlock* b = node->Items(i);
      if (auto* p = dynamic_cast<layout::TParagraph*>(b)) {
        for (int r = 0; r < p->RunCount(); ++r) {
          auto* e = dynamic_cast<E*>(p->Runs(r));
          if (!e) continue;
          String t;
          if (auto* x = dynamic_cast<layout::TInlineText*>(p->Runs(r))) t = x->Text();
          if (auto* x = dynamic_cast<layout::TInlineButton*>(p->Runs(r))) t = x->Caption();
          if (auto* x = dynamic_cast<layout::TInlinePopup*>(p->Runs(r))) t = x->GetCaption();
          if (t == text) return e;
        }
      } else if (auto* t = dynamic_cast<layout::TTable*>(b)) {
        for (layout::TTableSection* sec : {t->Header(), t->Body(), t->Footer()}) {
          if (!sec) continue;
          for (layout::TTableRow* row : sec->Rows)
            for (layout::TTableCell* cell : row->FCells)
              if (E* e = FindElement<E>(cell, text)) return e;
        }
      } else if (auto* n = dynamic_cast<layout::TBlockNode*>(b)) {
        if (E* e = FindElement<E>(n, text)) return e;
      }
    }
    return nullptr;
  }
  // A left click at the middle of an element of a rich content control, as
  // the mouse gives it; the control is laid out first.
  static void ClickElement(layout::TRichContentControl* control, layout::TInlineElement* element) {
    ASSERT_NE(element, nullptr);
    control->Update();
    vcltest::Pump();
    platform::win::RECT r{};
    ASSERT_TRUE(element->GetRect(r));
    const platform::win::POINT off = control->HostScrollOffset();
    platform::win::POINT p{(r.left + r.right) / 2 - off.x, (r.top + r.bottom) / 2 - off.y};
    platform::win::ClientToScreen(control->Handle(), &p);
    vcltest::Click(p);
    platform::vcl::Application->ProcessMessages();
  }

 protected:
  // Runs the scripted steps through `f` (which opens modal dialogs) and
  // checks that every step ran.
  void Run(const std::function<void()>& f) {
    f();
    vcltest::Pump();
    EXPECT_TRUE(Script.empty()) << Script.size() << " steps left";
    Script.clear();
  }

  std::filesystem::path FHome;
  platform::vcl::TForm* Host = nullptr;
  TBasePage* Page = nullptr;
  TIdleScript Script;
};

}  // namespace velmora::test
