// The dialogs of the shell and of the administration pages on Qt and a real
// X server (Xvfb when there is no display), against a test-server process:
// each one photographed into build/screens/ with the layout of its controls,
// so that the run at twice the density checks every control's place, size
// and text height against the 1x run.
#include <gtest/gtest.h>

#include "velmora/pages/location_category_dlg.h"
#include "velmora/pages/page_users_dlgs.h"
#include "velmora/services/ws_users.h"
#include "velmora/shell/base_dlg.h"
#include "velmora/shell/dialog_login.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/log_view.h"
#include "velmora/shell/qt_tests/qt_test_support.h"

namespace {

using namespace shellqt;

class DialogsOnQt : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestServer(FServer);
    ASSERT_TRUE(SignInAsAdministrator());
    FMain = NewMainForm();
    FMain->Show();
    RunFor(300);
  }
  void TearDown() override {
    delete FMain;
    velmora::FinalizeGlobals();
  }
  // Runs the builder's dialog and photographs it with its layout.
  void ShootBuilder(uni::TDialogBuilder& Dialog, const char* Name) {
    EXPECT_TRUE(ShootModal(Dialog, [&] { Dialog.Execute(); }, [&] { PhotographLayout(Dialog.Handle(), Name); }));
  }

  qov::TTestServerProcess FServer;
  TForm* FMain = nullptr;
};

TEST_F(DialogsOnQt, SignInDialogs) {
  velmora::TUsers users;
  velmora::GetUsers(false, true, users);
  ASSERT_FALSE(users.empty());
  velmora::TLoginSelectDialog pick(std::move(users));
  EXPECT_TRUE(ShootModal(pick, [&] { pick.ShowModal(); }, [&] {
    PhotographLayout(pick.Handle(), "sign-in.png");
    // The administrator picked: the password box with typed characters.
    common::TPickListControl* list = pick.UserList();
    list->SetSelectedItem(list->Items().front());
    list->OnItemClick(list);
    RunFor(800);
    ASSERT_NE(list->Edit(), nullptr);
    list->Edit()->SetText(u"admin");
    RunFor(300);
    const QImage shot = PhotographLayout(pick.Handle(), "sign-in-password.png");
    // The typed characters show as stars in the box (right of the caret).
    RECT box, window;
    GetWindowRect(list->Edit()->Handle(), &box);
    GetWindowRect(pick.Handle(), &window);
    int ink = 0;
    for (int y = box.top; y < box.bottom; ++y)
      for (int x = box.left + (box.bottom - box.top) / 4; x < box.right; ++x)
        ink += qGray(shot.pixel(x - window.left, y - window.top)) < 128;
    EXPECT_GT(ink, 10) << "no characters in the password box";
  }));

  velmora::TLoginOpenDialog open(nullptr);
  ShootBuilder(open, "sign-in-name.png");
}

TEST_F(DialogsOnQt, MessageDialogs) {
  velmora::TUpdateErrorDlg error(u"The part could not be saved because the data server refused it.");
  ShootBuilder(error, "update-error.png");

  velmora::TLogEntryDisplay entry{u"2026-12-13 09:12:00", u"net", u"Warning", u"Request took longer than expected",
                                  u"GET /parts/7\r\nstatus: 200"};
  velmora::TLogEntryDialog log(entry);
  ShootBuilder(log, "log-entry.png");
}

TEST_F(DialogsOnQt, AdministrationDialogs) {
  velmora::TEditDialog user(nullptr);
  ShootBuilder(user, "user-dialog.png");

  velmora::TPasswordDialog password;
  password.FPassword->SetText(u"secret");
  password.FConfirm->SetText(u"secret");
  ShootBuilder(password, "password-dialog.png");

  velmora::TLocationCategoryDialog category(nullptr, velmora::ltWeld, u"Safety", 0x00123456);
  ShootBuilder(category, "category-dialog-layout.png");
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "dialogs_qt"); }
