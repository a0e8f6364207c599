// The users page and its dialogs on the headless backend against a test
// data server process: access, the list and details, the input rules of
// the account dialog, deactivation and its next selection, the own
// account's sign-out, and the server's refusals.
#include "velmora/pages/page_users.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_sidepanel.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "libs/uni/src/uni_toolbar.h"
#include "platform/net/tests/net_test_support.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/vcl/vcl_textfield.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/shell/base_dlg.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/pages/page_users_dlgs.h"
#include "velmora/shell/tests/idle_script.h"
#include "velmora/services/ws_users.h"

using velmora::testing::RunScriptWhenIdle;
using velmora::testing::TIdleScript;

namespace velmora {
namespace {

using namespace vcltest;
namespace fs = std::filesystem;
using platform::rtl::Str;

// Account ids the tests expect on a fresh server. They reappear in the request paths, so /users/3
// is the viewer.
constexpr int32_t kAdmin = 1, kInspector = 2, kViewer = 3;

// A fresh server per test: the accounts the tests change stay with it.
class UsersPageTest : public ::testing::Test {
 protected:
  // Everything is built from the outside in: folder, environment, server process, client,
  // settings, then the globals the page reads. The process id in the folder name keeps test
  // processes running side by side apart, and remove_all clears leftovers of an earlier run that
  // had the same id.
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    Dir = fs::temp_directory_path() / ("users_page_" + std::to_string(getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    // Points the data and configuration folders into the test's own folder. This comes before the
    // server process starts and the client is built, so both run with the new values; the last
    // argument 1 replaces a value already set.
    setenv("XDG_DATA_HOME", (Dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (Dir / "config").c_str(), 1);
    FServer = std::make_unique<qov::TTestServerProcess>();
    FClient = std::make_unique<TWSInstance>(Base(), true, 0);
    Settings = std::make_unique<typs::TSettingsManager>(Str((Dir / "ui-settings.ini").string()), true, false);
    // The page class gets a plain pointer while the fixture keeps ownership, so TearDown detaches
    // it before the settings object is destroyed.
    TBasePage::AttachSettingsManager(Settings.get());
    // The image lists are shared by the whole process, so the first test builds them and later
    // tests find them in place.
    if (!SharedImageLists().ToolbarImagesSmall) BuildSharedImageLists(16);
    SetWebService(FClient.get());
    ClearUserGroups();
    // Stands in for the shell's sign-in dialog. A denied action then leaves a "title: text" string
    // to compare instead of opening a modal window that would wait for an answer.
    ShellHooks().ShowSignInDialog = [this](const String& Title, const String&, const String& Text, bool) {
      Prohibited.push_back(Title + u": " + Text);
    };
    // The steps in Script run when the application goes idle, which also happens inside a modal
    // dialog's message loop. That is how a test acts on a dialog while the call that opened it is
    // still blocked.
    RunScriptWhenIdle(Script);
  }
  // The order matters. The idle handler goes first because it works on Script; the page goes while
  // the settings are still attached, since it stores its list size on destruction. The global
  // pointers are cleared before the objects behind them are freed.
  void TearDown() override {
    Application->OnIdle = nullptr;
    Page.reset();
    ShellHooks() = TShellHooks();
    SetSignedInUser(nullptr);
    SetWebService(nullptr);
    ClearUserGroups();
    TBasePage::AttachSettingsManager(nullptr);
    FClient.reset();
    FServer.reset();
    Settings.reset();  // it saves into the folder when it goes
    Pump();
    fs::remove_all(Dir);
  }
  String Base() const { return Str(FServer->Base()); }
  // Tells the server to answer a matching request in a given way, with count limiting how often.
  // The query is passed on as it stands, so the caller percent-encodes values, as in
  // Restoring%20is%20switched%20off.
  void Rule(const std::string& query) { ASSERT_EQ(nettest::Control(*FServer, "/_control/rule?" + query), "ok"); }
  // The requests since the page opened.
  nlohmann::json Requests() const {
    // The whole log is fetched on each call and the first FLogStart entries are skipped, so a
    // result is a snapshot and must be asked for again after further actions.
    const nlohmann::json log = nettest::Log(*FServer);
    nlohmann::json result = nlohmann::json::array();
    for (size_t i = FLogStart; i < log.size(); ++i) result.push_back(log[i]);
    return result;
  }
  // Signs the former user out first because one client serves all sign-ins of a test. The new user
  // object then passes to the global. An open page is not told here; a test that wants it to react
  // calls LoggedInUserChanged.
  void SignIn(const char16_t* login, const char16_t* password) {
    if (GetSignedInUser()) FClient->LogoutOfWebService();
    std::unique_ptr<TUser> user;
    ASSERT_TRUE(FClient->LoginToWebService(login, password, user));
    SetSignedInUser(std::move(user));
  }
  void Open() {
    // The new page is created before reset destroys the old one. A test that needs the old page's
    // stored settings must therefore reset Page itself before calling Open.
    Page.reset(static_cast<TUsersPage*>(TBasePage::CreateNew(TUsersPage::Class(), nullptr)));
    Page->SetBounds(0, 0, 800, 600);
    Page->Show();
    Page->Populate();
    Pump();
    // Taken after Pump, so the requests that fill the page do not count, nor do accounts a test
    // created or deleted before Open.
    FLogStart = nettest::Log(*FServer).size();
  }
  std::vector<String> Captions() {
    std::vector<String> c;
    for (int i = 0; i < Page->FUserList->ItemCount(); ++i) c.push_back(Page->FUserList->GetItem(i)->Caption());
    return c;
  }
  TUser* Selected() { return Page->SelectedUserOrNull(); }
  // Mouse clicks in the middle of a control.
  static void ClickOn(TWinControl* c) {
    // The point starts in the control's own coordinates, for example (40, 12) for a control of 80
    // by 24, and ClientToScreen changes it in place. The mouse moves there before the click, as it
    // would with a real pointer.
    POINT p{c->Width() / 2, c->Height() / 2};
    ClientToScreen(c->Handle(), &p);
    InjectMouseMove(p);
    Click(p);
    Pump();
  }
  // The index counts items as Captions does, so a position found in that vector can be passed here
  // directly.
  void ClickItem(int index) {
    Pump();
    UpdateWindow(Page->FUserList->Handle());  // lays the list out
    TRect r;
    ASSERT_TRUE(Page->FUserList->GetItemRect(Page->FUserList->GetItem(index), r));
    POINT p{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    ClientToScreen(Page->FUserList->Handle(), &p);
    InjectMouseMove(p);
    Click(p);
    Pump();
  }
  static String Balloon() {
    platform::vcl::TBalloonHint* b = uni::CurrentBalloonHint();
    return b ? b->Description : u"<none>";
  }
  // The paragraphs' texts of the details, one per line.
  std::vector<String> DetailTexts() {
    // Indexes in the result count paragraphs, not flow items, because other items are skipped. A
    // paragraph without any text run still adds an empty line, which the check on the Restore
    // button relies on.
    std::vector<String> lines;
    layout::TFlow* flow = Page->FUserDetails->Flow();
    for (int i = 0; i < flow->ItemCount(); ++i) {
      auto* p = dynamic_cast<layout::TParagraph*>(flow->Items(i));
      if (!p) continue;
      String s;
      for (int r = 0; r < p->RunCount(); ++r)
        if (auto* t = dynamic_cast<layout::TInlineText*>(p->Runs(r))) s += t->Text();
      lines.push_back(s);
    }
    return lines;
  }
  // Lists each request other than a GET as "METHOD path" in the order of the log. An empty result
  // shows that the page asked the server for no change.
  std::vector<std::string> Changes() {
    std::vector<std::string> r;
    for (const auto& e : Requests())
      if (e["method"] != "GET") r.push_back(e["method"].get<std::string>() + " " + e["path"].get<std::string>());
    return r;
  }
  // Answers the next modal dialog: checks it, then presses a key.
  template <class T>
  void Expect(std::function<void(T*)> Check, int KeyToPress = VK_RETURN) {
    // Queue the step before the call that opens the dialog, since that call returns only once the
    // dialog has closed. Several steps answer several dialogs in the order queued. The check may
    // capture the test's locals by reference because the test is still inside that call when it
    // runs.
    Script.push_back([Check, KeyToPress] {
      auto* d = dynamic_cast<T*>(Screen->ActiveForm());
      // A failed assertion leaves the step here, so Check does not get a null pointer when another
      // form is active.
      ASSERT_NE(d, nullptr) << "no such dialog";
      Check(d);
      // Pass 0 when the check closes the dialog itself, by a click or by setting the modal result;
      // a further key would go to whatever is active next.
      if (KeyToPress) Key(KeyToPress);
    });
  }

  fs::path Dir;
  std::unique_ptr<typs::TSettingsManager> Settings;
  std::unique_ptr<TUsersPage> Page;
  TIdleScript Script;
  // One "title: text" entry for each time the page asked for a sign-in, in order.
  std::vector<String> Prohibited;
  std::unique_ptr<qov::TTestServerProcess> FServer;
  std::unique_ptr<TWSInstance> FClient;
  size_t FLogStart = 0;
};

TEST_F(UsersPageTest, OnlyUserAdministratorsGetPastTheCover) {
  struct Case {
    const char16_t *Login, *Password;
    bool Covered;
  } cases[] = {{u"admin", u"admin", false}, {u"inspector", u"Weld4ever", true}, {u"viewer", u"look", true}};
  // The last case leaves the viewer signed in with a covered page, and the guarded actions after
  // the loop depend on that.
  for (const Case& c : cases) {
    SignIn(c.Login, c.Password);
    Open();
    ASSERT_EQ(Page->AccessDeniedPanel() != nullptr, c.Covered) << platform::rtl::StringToUtf8(c.Login);
    if (c.Covered) {
      EXPECT_TRUE(Page->AccessDeniedPanel()->Visible());
    }
  }
  // The guarded actions ask through the shell and send nothing.
  Page->HandleAddClicked();
  // With an account selected, the missing right is what stops the deactivation, not an empty
  // selection.
  Page->SelectUser(kViewer);
  Page->HandleDeactivateClicked();
  ASSERT_EQ(Prohibited.size(), 2u);
  EXPECT_EQ(Prohibited[0],
            u"Operation Prohibited: This feature is only available to users with access permissions “Administrators”.");
  EXPECT_TRUE(Changes().empty());
  // Signing in as an administrator lifts the cover.
  SignIn(u"admin", u"admin");
  // The same page loses its cover here, without being opened again.
  Page->LoggedInUserChanged();
  EXPECT_EQ(Page->AccessDeniedPanel(), nullptr);
}

TEST_F(UsersPageTest, TheKeysReachOnlyTheCoverWhileItShows) {
  // Signed out, the page's list and details lie behind the cover: Tab must
  // not reach them (a Return there after signing in asked to deactivate the
  // administrator), and keys a control behind it held go to the cover.
  SignIn(u"admin", u"admin");
  Open();
  // The click gives the list the focus, so there is a focus for the cover to take over when the
  // user signs out.
  ClickItem(0);
  ASSERT_TRUE(Page->FUserList->Focused());
  FClient->LogoutOfWebService();
  SetSignedInUser(nullptr);
  Page->LoggedInUserChanged();
  Pump();
  ASSERT_NE(Page->AccessDeniedPanel(), nullptr);
  EXPECT_TRUE(Page->AccessDeniedPanel()->Focused());
  // Climbs from the control through its parents. The cover and everything inside it count as in
  // front; a control whose chain ends without meeting the cover counts as behind it.
  auto behind = [&](TWinControl* c) {
    for (; c; c = c->Parent())
      if (c == Page->AccessDeniedPanel()) return false;
    return true;
  };
  TWinControl* c = Page->AccessDeniedPanel();
  for (int i = 0; i < 6; ++i) {
    // The direction runs forward, forward, back and then repeats, so the six steps try both Tab
    // and Shift+Tab order. A null result means there is nowhere to go, which is fine.
    c = Page->FindNextControl(c, i % 3 != 2, true, false);
    if (c) {
      EXPECT_FALSE(behind(c)) << "Tab reached a control behind the cover";
    }
  }
  // The loop asked for the tab order directly; this sends the real key through the normal key
  // handling as well.
  Key(VK_TAB);
  Pump();
  EXPECT_FALSE(Page->FUserList->Focused());
  EXPECT_FALSE(Page->FUserDetails->Focused());
}

TEST_F(UsersPageTest, ListDetailsAndInactiveSection) {
  SignIn(u"admin", u"admin");
  CreateUser(u"temp9", u"Temp 9", u"pw", 0, 0, u"", platform::rtl::CreateGUID());
  CreateUser(u"temp10", u"Temp 10", u"pw", 0, 0, u"", platform::rtl::CreateGUID());
  Open();
  // Temp 9 comes before Temp 10 because digits are compared as numbers. A plain character order
  // would put Temp 10 first, as "1" sorts before "9".
  EXPECT_EQ(Captions(), (std::vector<String>{u"Administrator", u"Ines Inspector", u"Temp 9", u"Temp 10",
                                             u"Viktor Viewer"}));
  ASSERT_EQ(Page->FUserList->SectionCount(), 1);
  EXPECT_EQ(Selected()->GetId(), kAdmin);  // the first is selected on opening
  EXPECT_TRUE(Page->BtnDelete->Enabled());

  ClickItem(1);
  EXPECT_EQ(Selected()->GetId(), kInspector);
  std::vector<String> d = DetailTexts();
  ASSERT_GE(d.size(), 6u);
  EXPECT_EQ(d[0], u"Ines Inspector");
  EXPECT_EQ(std::vector<String>(d.begin() + 2, d.begin() + 6),
            (std::vector<String>{u"Groups", u"Operators", u"Template editors", u"Synchronization"}));

  // No group at all, and only the group 0 that is never listed.
  ClickItem(2);
  d = DetailTexts();
  EXPECT_NE(std::find(d.begin(), d.end(), u"This user does not belong to any group."), d.end());
  // The server never sends group 0; an account holding only it lists nothing.
  Page->FUsers.push_back(std::make_unique<TUser>(99, platform::rtl::CreateGUID(), true, u"zero", u"Zero", u"",
                                                 u"", "", 0, GroupBit(0)));
  // The list is rebuilt from FUsers first, so that SelectUser can find the added account.
  Page->FillList();
  Page->SelectUser(99);
  d = DetailTexts();
  EXPECT_EQ(std::find(d.begin(), d.end(), u"This user does not belong to any group."), d.end());
  EXPECT_EQ(d[2], u"Groups");
  EXPECT_EQ(d[3], u"Actions");
  // Reads the accounts from the server again, so that the invented account 99 does not stay for
  // the checks below.
  Page->ReloadUsers();

  // Showing inactive accounts when there are none adds no section.
  Page->BtnShowInactive->Click();
  EXPECT_TRUE(Page->BtnShowInactive->Checked());
  EXPECT_EQ(Page->FUserList->SectionCount(), 1);
  // This goes to the server without the page knowing, so the page has to reload before it can show
  // the change.
  DeleteUser(kViewer);
  Page->ReloadUsers();
  ASSERT_EQ(Page->FUserList->SectionCount(), 2);
  EXPECT_EQ(Page->FUserList->GetSection(1)->Caption(), u"Inactive Users");
  Page->SelectUser(kViewer);
  EXPECT_FALSE(Page->BtnDelete->Enabled());
  d = DetailTexts();
  EXPECT_EQ(d.back(), u"");  // the one button, Restore, has no text run
  Page->PopulateContextMenu();
  ASSERT_EQ(Page->FContextMenu->Items()->Count(), 5);
  EXPECT_EQ(Page->FContextMenu->Items()->Items(2)->Caption(), u"Restore...");
  Page->BtnShowInactive->Click();  // hidden again, without asking the server
  EXPECT_EQ(Page->FUserList->SectionCount(), 1);
  // The one entry comes from the DeleteUser call above. Showing, hiding and reloading added no
  // change, and the two accounts were created before Open.
  EXPECT_EQ(Changes(), std::vector<std::string>{"DELETE /users/3"});  // the test's own
}

TEST_F(UsersPageTest, TheListKeepsItsSize) {
  SignIn(u"admin", u"admin");
  Open();
  EXPECT_EQ(Page->FListPanel->UserSize(), (TPoint{180, 180}));
  Page->FListPanel->SetUserSize(260, 200);
  // Destroying the page is what stores the size. It is done apart from Open because Open would
  // create the new page first, before the old one had written its values.
  Page.reset();
  EXPECT_EQ(Settings->GetSetting(u"TUsersPage", u"user-list-width", u""), u"260");
  Open();
  EXPECT_EQ(Page->FListPanel->UserSize(), (TPoint{260, 200}));
}

TEST_F(UsersPageTest, MenusFollowTheSelection) {
  SignIn(u"admin", u"admin");
  Open();
  Page->FUserList->ClearSelection();
  // Called by hand so that the page acts on the empty selection without depending on
  // ClearSelection to report it.
  Page->HandleSelectionChange();
  Page->PopulateContextMenu();
  ASSERT_EQ(Page->FContextMenu->Items()->Count(), 3);
  EXPECT_EQ(Page->FContextMenu->Items()->Items(0)->Caption(), u"Create User...");
  uni::TUBRootItem edit;
  Page->PopulateEditMenu(&edit);
  ASSERT_EQ(edit.Count(), 3);
  Page->SelectUser(kInspector);
  Page->PopulateContextMenu();
  EXPECT_EQ(Page->FContextMenu->Items()->Count(), 7);
  // Emptied before each refill so that the count and the positions belong to one fill alone.
  edit.Clear();
  Page->PopulateEditMenu(&edit);
  ASSERT_EQ(edit.Count(), 7);
  EXPECT_EQ(edit.Items(4)->Caption(), u"Delete User...");
  EXPECT_TRUE(edit.Items(4)->Enabled());
  // The page is not told about the new user, so the disabled entry shows that the rights are
  // looked up when the menu is filled.
  SignIn(u"viewer", u"look");
  edit.Clear();
  Page->PopulateEditMenu(&edit);
  EXPECT_FALSE(edit.Items(0)->Enabled());
}

TEST_F(UsersPageTest, CreateDialogChecksItsInputBeforeTheServerSeesIt) {
  SignIn(u"admin", u"admin");
  Open();
  // Set at the end of the step, so the test also fails when the dialog did not open or the step
  // stopped early.
  bool checked = false;
  Expect<TEditDialog>(
      [&](TEditDialog* d) {
        EXPECT_EQ(d->Caption(), u"Create User");
        // Each row breaks one rule while the fields before it are valid, so the balloon can be
        // traced to that rule. The long login has 21 characters against a limit of 20, the long
        // name 41 against 40. Login and name clash regardless of case, but the passwords differ by
        // case alone.
        struct Case {
          const char16_t *Login, *Name, *Password, *Confirm;
          const char16_t* Balloon;  // nullptr: accepted
        } cases[] = {
            {u"", u"Nina", u"", u"", u"The input must not be an empty string."},
            {u"n", u"Nina", u"", u"", u"The input string is too short."},
            {u"n2345678901234567890x", u"Nina", u"", u"", u"The input string exceeds the maximum allowed length."},
            {u"INSPECTOR", u"Nina", u"", u"", u"A user with the same login already exists. Please choose a different login."},
            {u"nina", u"N", u"", u"", u"The input string is too short."},
            {u"nina", u"N234567890123456789012345678901234567890x", u"", u"",
             u"The input string exceeds the maximum allowed length."},
            {u"nina", u"ines inspector", u"", u"", u"A user with the same name already exists. Please choose a different user name."},
            {u"nina", u"Nina", u"Secret", u"secret", u"Passwords do not match."},
        };
        for (const Case& c : cases) {
          // Text set by code may be longer than the field accepts from a paste, so the check on
          // submitting is what has to refuse it.
          d->FLogin->SetText(c.Login);
          d->FName->SetText(c.Name);
          d->FPassword->SetText(c.Password);
          d->FConfirm->SetText(c.Confirm);
          // A refused submit leaves the dialog open with no modal result, so all rows can run in
          // one dialog.
          ClickOn(d->FSubmitButton);
          EXPECT_EQ(Balloon(), c.Balloon) << platform::rtl::StringToUtf8(c.Login);
          EXPECT_EQ(d->ModalResult(), mrNone);
        }
        // 20 and 40 characters, trimmed, and the same password twice.
        d->FLogin->SetText(u"  n2345678901234567890 ");
        d->FName->SetText(u"N234567890123456789012345678901234567890");
        d->FPassword->SetText(u"Secret");
        d->FConfirm->SetText(u"Secret");
        d->FGroups->SetChecked(3, true);  // the fourth line: group 4
        ClickOn(d->FSubmitButton);
        EXPECT_EQ(d->ModalResult(), mrOk);
        checked = true;
      },
      0);
  // Blocks until the queued step has closed the dialog, so the log and the selection can be
  // checked right after it.
  Page->HandleAddClicked();
  ASSERT_TRUE(checked);
  // Only the accepted input reached the server, with the password as typed.
  const nlohmann::json log = Requests();
  std::vector<std::string> posts;
  for (const auto& e : log)
    if (e["method"] == "POST") posts.push_back(e["body"].get<std::string>());
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_NE(posts[0].find("<login>n2345678901234567890</login>"), std::string::npos);
  EXPECT_NE(posts[0].find("<pw64>U2VjcmV0</pw64>"), std::string::npos);  // "Secret"
  EXPECT_NE(posts[0].find("<Ugroup>4</Ugroup>"), std::string::npos);
  // After creating an account the page selects it, which gives the test the new user without
  // knowing its id.
  ASSERT_NE(Selected(), nullptr);
  EXPECT_EQ(Selected()->GetName(), u"N234567890123456789012345678901234567890");
  EXPECT_TRUE(Selected()->IsMemberOf(4));
}

// Showing inactive accounts is reached from the keyboard too: the Edit menu
// and the list's menu (Shift+F10) end with the toolbar's More > Show
// inactive users, checked as it is, and either shows and hides them.
TEST_F(UsersPageTest, ShowInactiveUsersIsInTheEditAndTheListsMenu) {
  SignIn(u"admin", u"admin");
  Open();
  DeleteUser(kViewer);
  Page->ReloadUsers();
  ASSERT_EQ(Page->FUserList->SectionCount(), 1);
  // Menu positions start at 0, so the last entry is at Count() - 1. The menu must have been filled
  // before.
  auto last = [](uni::TUBCustomItem* menu) { return menu->Items(menu->Count() - 1); };
  uni::TUBRootItem edit;
  Page->PopulateEditMenu(&edit);
  ASSERT_EQ(last(&edit)->Caption(), u"Show inactive users");
  EXPECT_FALSE(last(&edit)->Checked());
  EXPECT_TRUE(last(&edit)->Enabled());
  last(&edit)->Click();
  EXPECT_EQ(Page->FUserList->SectionCount(), 2);
  EXPECT_TRUE(Page->BtnShowInactive->Checked());
  // The menu is filled anew after the toggle, because the check mark is expected to follow the
  // state at filling time.
  Page->PopulateContextMenu();
  uni::TUBCustomItem* item = last(Page->FContextMenu->Items());
  ASSERT_EQ(item->Caption(), u"Show inactive users");
  EXPECT_TRUE(item->Checked());
  item->Click();
  EXPECT_EQ(Page->FUserList->SectionCount(), 1);
  EXPECT_FALSE(Page->BtnShowInactive->Checked());
}

// Each field of the account dialog takes at most what an account holds and
// says so as the text comes: a paste longer than that is refused whole,
// with the field's limit and the paste's length, before any button.
TEST_F(UsersPageTest, APasteTooLongForAFieldIsRefusedAtOnceWithItsLength) {
  SignIn(u"admin", u"admin");
  Open();
  // The handler applies to the whole process, so it is taken away again after the dialog and does
  // not reach later tests.
  platform::vcl::SetTextTooLongHandler(&uni::SayTextTooLong);
  std::vector<String> said, kept;
  Expect<TEditDialog>(
      [&](TEditDialog* d) {
        // One character more than the largest limit of 255, so this single text is too long for
        // all four fields, whose limits are 20, 40, 255 and 255.
        PutOnClipboard(String(256, u'n'));
        for (uni::TEditCtlEx* e : {d->FLogin, d->FName, d->FPassword, d->FAltId}) {
          e->SetFocus();
          Press('V', ssCtrl);
          kept.push_back(e->Text());
          said.push_back(Balloon());
          // Removes the balloon so that the next field has to show its own; otherwise an old text
          // could be read again.
          uni::HideBalloonHint();
        }
        d->SetModalResult(mrCancel);
      },
      0);
  Page->HandleAddClicked();
  platform::vcl::SetTextTooLongHandler(nullptr);
  // Four empty strings show that a refused paste is not cut to the limit and partly kept.
  EXPECT_EQ(kept, std::vector<String>(4, String()));
  EXPECT_EQ(said, (std::vector<String>{u"This field takes at most 20 characters; the pasted text has 256.",
                                       u"This field takes at most 40 characters; the pasted text has 256.",
                                       u"This field takes at most 255 characters; the pasted text has 256.",
                                       u"This field takes at most 255 characters; the pasted text has 256."}));
  EXPECT_TRUE(Changes().empty());
}

TEST_F(UsersPageTest, EditKeepsItsOwnLoginAndCancelChangesNothing) {
  SignIn(u"admin", u"admin");
  Open();
  Page->SelectUser(kInspector);
  Expect<TEditDialog>(
      [&](TEditDialog* d) {
        EXPECT_EQ(d->Caption(), u"Edit User");
        EXPECT_EQ(d->FLogin->Text(), u"inspector");
        // Editing has no password field, so the pointer is null and must not be used in this mode.
        EXPECT_EQ(d->FPassword, nullptr);
        EXPECT_TRUE(d->FGroups->Checked(0));
        EXPECT_FALSE(d->FGroups->Checked(1));
        d->FLogin->SetText(u"ADMIN");
        ClickOn(d->FSubmitButton);
        EXPECT_EQ(Balloon(), u"A user with the same login already exists. Please choose a different login.");
        d->FLogin->SetText(u"Inspector");  // its own login in other letters
        d->FAltId->SetText(u"I-99");
        ClickOn(d->FSubmitButton);
        EXPECT_EQ(d->ModalResult(), mrOk);
      },
      0);
  Page->HandleEditClicked();
  // A single POST shows that the refused login ADMIN stayed in the dialog and did not reach the
  // server.
  EXPECT_EQ(Changes(), std::vector<std::string>{"POST /users/2"});
  ASSERT_NE(Selected(), nullptr);
  EXPECT_EQ(Selected()->GetId(), kInspector);
  EXPECT_EQ(Selected()->GetAltId(), u"I-99");
  EXPECT_EQ(Selected()->GetLogin(), u"Inspector");
  Expect<TEditDialog>([](TEditDialog*) {}, VK_ESCAPE);
  Page->HandleEditClicked();
  // Still the one change from the first edit, since Escape sent nothing.
  EXPECT_EQ(Changes().size(), 1u);
}

TEST_F(UsersPageTest, PasswordsCompareExactlyAndBlankIsAllowed) {
  SignIn(u"admin", u"admin");
  Open();
  Page->SelectUser(kViewer);
  Expect<TPasswordDialog>(
      [](TPasswordDialog* d) {
        d->FPassword->SetText(u"Secret");
        d->FConfirm->SetText(u"secret");
        ClickOn(d->FChangeButton);
        EXPECT_EQ(Balloon(), u"Passwords do not match.");
        EXPECT_EQ(d->ModalResult(), mrNone);
        d->FConfirm->SetText(u"Secret");
        ClickOn(d->FChangeButton);
      },
      0);
  Page->HandleChangePasswordClicked();
  EXPECT_EQ(Changes(), std::vector<std::string>{"POST /users/change_password/3"});
  for (const auto& e : Requests())
    if (e["method"] == "POST") {
      EXPECT_NE(e["body"].get<std::string>().find("U2VjcmV0"), std::string::npos);
    }
  // The new password signs in; Escape cancels the dialog.
  TWSInstance other(Base(), true, 0);
  EXPECT_TRUE(other.LoginToWebService(u"viewer", u"Secret"));
  // Starts with a text so that the check can tell a cleared value from an untouched one:
  // cancelling turns "x" into an empty string.
  String password = u"x";
  Expect<TPasswordDialog>([](TPasswordDialog*) {}, VK_ESCAPE);
  EXPECT_FALSE(ExecutePasswordDialog(password));
  EXPECT_EQ(password, u"");
  // Two blank fields are valid input; this server refuses a blank password,
  // and its text is shown.
  bool told = false;
  Expect<TPasswordDialog>([](TPasswordDialog*) {}, VK_RETURN);
  // Queued behind the password dialog's step, as the refusal opens only after that dialog has
  // closed.
  Expect<TUpdateErrorDlg>([&](TUpdateErrorDlg* d) {
    auto* body = dynamic_cast<uni::TContainer*>(d->Root()->Children()[0]);
    const String text = dynamic_cast<uni::TTextWidget*>(body->Children()[1])->Text();
    // Compares the start and the server's part of the message and leaves open how the text between
    // them names the user.
    told = platform::rtl::StartsStr(u"The server refused changing the password of user ", text) &&
           text.find(u"(403 Forbidden: \u201CPassword cannot be blank.\u201D)") != String::npos;
  });
  Page->HandleChangePasswordClicked();
  EXPECT_TRUE(told);
  // An empty script proves that both dialogs appeared and used up their steps.
  EXPECT_TRUE(Script.empty());
  EXPECT_EQ(Selected()->GetId(), kViewer);
}

TEST_F(UsersPageTest, DeactivationSelectsTheNeighbour) {
  SignIn(u"admin", u"admin");
  CreateUser(u"aaron", u"Aaron", u"pw", 0, 0, u"", platform::rtl::CreateGUID());
  Open();
  ASSERT_EQ(Captions(), (std::vector<String>{u"Aaron", u"Administrator", u"Ines Inspector", u"Viktor Viewer"}));
  // Ines Inspector stands third of four and the selection moves to the entry before her, not to
  // Viktor Viewer after her. Aaron stands first with nothing before him, so the entry after him is
  // selected.
  struct Case {
    const char16_t* Deactivate;
    const char16_t* Next;  // nullptr: none
  } cases[] = {{u"Ines Inspector", u"Administrator"}, {u"Aaron", u"Administrator"}};
  for (const Case& c : cases) {
    // Read again in each round because the list has become shorter. Ines Inspector is at index 2
    // in the first round, Aaron at index 0 in the second.
    const std::vector<String> names = Captions();
    ClickItem(static_cast<int>(std::find(names.begin(), names.end(), c.Deactivate) - names.begin()));
    Expect<uni::TDialogBuilder>([&](uni::TDialogBuilder* d) { EXPECT_EQ(d->Caption(), u"Users"); });
    Page->BtnDelete->Click();
    ASSERT_NE(Selected(), nullptr);
    EXPECT_EQ(Selected()->GetName(), c.Next);
  }
  // Id 100 is Aaron, the account this test created.
  EXPECT_EQ(Changes(), (std::vector<std::string>{"DELETE /users/2", "DELETE /users/100"}));
  // Cancelling the question changes nothing.
  Page->SelectUser(kViewer);
  Expect<uni::TDialogBuilder>([](uni::TDialogBuilder*) {}, VK_ESCAPE);
  Page->HandleDeactivateClicked();
  EXPECT_EQ(Changes().size(), 2u);
  EXPECT_EQ(Captions(), (std::vector<String>{u"Administrator", u"Viktor Viewer"}));
}

TEST_F(UsersPageTest, DeactivatingTheOnlyListedOwnAccountSignsOutAndSelectsNothing) {
  SignIn(u"admin", u"admin");
  DeleteUser(kInspector);
  DeleteUser(kViewer);
  // A server that lets one deactivate oneself (this one refuses it).
  Rule("path=/users/1&method=DELETE&status=200&body=<response/>&count=1");
  Open();
  ASSERT_EQ(Captions(), std::vector<String>{u"Administrator"});
  // Shows and hides the inactive accounts, so the test goes on with them hidden after the option
  // has been used once.
  Page->HandleShowInactiveClicked();
  Page->HandleShowInactiveClicked();
  Page->SelectUser(kAdmin);
  std::vector<String> shortcuts;
  // The page asks the shell to sign out by the shortcut "signout". Recording it shows the request
  // without carrying it out.
  Page->OnShortcutEntered = [&](TBasePage*, const String& s) { shortcuts.push_back(s); };
  // Deactivating one's own account asks two questions, the usual one and then a warning about
  // being logged in, so two steps are queued. Both are confirmed with Return.
  Expect<uni::TDialogBuilder>([](uni::TDialogBuilder*) {});
  Expect<uni::TDialogBuilder>([](uni::TDialogBuilder* d) { EXPECT_EQ(d->Caption(), u"Currently logged in"); });
  Page->HandleDeactivateClicked();
  EXPECT_EQ(shortcuts, std::vector<String>{u"signout"});
  EXPECT_EQ(Changes(), std::vector<std::string>{"DELETE /users/1"});
  EXPECT_EQ(Selected(), nullptr);  // there was no neighbour to select
}

TEST_F(UsersPageTest, OwnAccountAsksTwiceAndSignsOutOnlyAfterTheServerAccepted) {
  SignIn(u"admin", u"admin");
  Open();
  Page->SelectUser(kAdmin);
  std::vector<String> shortcuts;
  Page->OnShortcutEntered = [&](TBasePage*, const String& s) { shortcuts.push_back(s); };
  // Cancelling the second question changes nothing.
  Expect<uni::TDialogBuilder>([](uni::TDialogBuilder*) {});
  Expect<uni::TDialogBuilder>([](uni::TDialogBuilder* d) { EXPECT_EQ(d->Caption(), u"Currently logged in"); },
                              VK_ESCAPE);
  Page->HandleDeactivateClicked();
  EXPECT_TRUE(Changes().empty());
  EXPECT_TRUE(shortcuts.empty());
  // This server refuses; its text is shown, nobody signs out, the list stays.
  bool told = false;
  // This time both questions are confirmed, so the request goes out and the third step meets the
  // server's refusal.
  Expect<uni::TDialogBuilder>([](uni::TDialogBuilder*) {});
  Expect<uni::TDialogBuilder>([](uni::TDialogBuilder*) {});
  Expect<TUpdateErrorDlg>([&](TUpdateErrorDlg* d) {
    auto* body = dynamic_cast<uni::TContainer*>(d->Root()->Children()[0]);
    told = dynamic_cast<uni::TTextWidget*>(body->Children()[1])->Text() ==
           u"The server refused deleting user \u201CAdministrator\u201D (403 Forbidden: \u201CYou cannot delete "
           u"yourself.\u201D). The change was not made.";
  });
  Page->HandleDeactivateClicked();
  EXPECT_TRUE(told);
  EXPECT_TRUE(shortcuts.empty());
  // One DELETE in all: the round cancelled at the second question sent none.
  EXPECT_EQ(Changes(), std::vector<std::string>{"DELETE /users/1"});
  EXPECT_EQ(Selected()->GetId(), kAdmin);
  EXPECT_TRUE(Selected()->GetActive());
}

TEST_F(UsersPageTest, RestoreAndARefusedRestore) {
  SignIn(u"admin", u"admin");
  DeleteUser(kViewer);
  Open();
  // The viewer is inactive, so it must be shown before SelectUser can pick it from the list.
  Page->HandleShowInactiveClicked();
  Page->SelectUser(kViewer);
  // With count=1 the rule covers the first attempt alone; the second attempt below gets the
  // server's normal answer and succeeds.
  Rule("path=/users/restore/3&status=403&errors=Restoring%20is%20switched%20off.&count=1");
  bool told = false;
  Expect<uni::TDialogBuilder>([](uni::TDialogBuilder* d) { EXPECT_EQ(d->Caption(), u"Users"); });
  Expect<TUpdateErrorDlg>([&](TUpdateErrorDlg* d) {
    auto* body = dynamic_cast<uni::TContainer*>(d->Root()->Children()[0]);
    const String text = dynamic_cast<uni::TTextWidget*>(body->Children()[1])->Text();
    told = platform::rtl::StartsStr(u"The server refused restoring user ", text) &&
           text.find(u"(403 Forbidden: \u201CRestoring is switched off.\u201D)") != String::npos;
  });
  Page->HandleRestoreClicked();
  EXPECT_TRUE(told);
  EXPECT_FALSE(Selected()->GetActive());
  Expect<uni::TDialogBuilder>([](uni::TDialogBuilder*) {});
  Page->HandleRestoreClicked();
  EXPECT_EQ(Changes(), (std::vector<std::string>{"POST /users/restore/3", "POST /users/restore/3"}));
  ASSERT_NE(Selected(), nullptr);
  EXPECT_EQ(Selected()->GetId(), kViewer);
  EXPECT_TRUE(Selected()->GetActive());
  // The option to show inactive accounts is still on, but with none left the second section
  // disappears.
  EXPECT_EQ(Page->FUserList->SectionCount(), 1);
}

TEST_F(UsersPageTest, TheBuiltInAdministratorIsNeitherEditedNorDeactivated) {
  SignIn(u"admin", u"admin");
  // The GUID is fixed here, where the other tests generate one for each account they create. An
  // administrator is signed in, so the refusals below come from the account chosen and not from
  // missing rights.
  const int32_t id = CreateUser(u"sysadm", u"System", u"pw", GroupBit(3), 0, u"",
                                platform::rtl::StringToGUID(u"{3C5E81F0-6B2D-4E9A-9F14-C7A2E05B8D36}"));
  Open();
  Page->SelectUser(id);
  std::vector<String> said;
  // Collects the captions of both refusals. Expect's default Return closes each dialog.
  auto note = [&](uni::TDialogBuilder* d) { said.push_back(d->Caption()); };
  Expect<uni::TDialogBuilder>(note);
  Page->HandleEditClicked();
  Expect<uni::TDialogBuilder>(note);
  Page->HandleDeactivateClicked();
  EXPECT_EQ(said, (std::vector<String>{u"Invalid Action", u"Invalid Action"}));
  EXPECT_TRUE(Changes().empty());
  // The account can still be viewed; its details appear as for any other selection.
  const std::vector<String> d = DetailTexts();
  EXPECT_EQ(d[0], u"System");
}

}  // namespace
}  // namespace velmora
