// The dialogs of the shell and of the administration pages on Qt and a real
// X server (Xvfb when there is no display), against a test-server process:
// each one photographed into build/screens/ with the layout of its controls,
// so that the run at twice the density checks every control's place, size
// and text height against the 1x run.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "libs/uni/src/qt_tests/uni_sample_dialogs.h"
#include "libs/uni/src/uni_dialogbuilder.h"
#include "platform/rtl/rtl_json.h"
#include "platform/vcl/vcl_hints.h"
#include "velmora/pages/location_category_dlg.h"
#include "velmora/pages/page_users_dlgs.h"
#include "velmora/pages/preset_dlg.h"
#include "velmora/services/ws_users.h"
#include "velmora/shell/base_dlg.h"
#include "velmora/shell/dialog_login.h"
#include "velmora/shell/dlg_sign_in_prompt.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/korvanthe_exceptiondlg.h"
#include "velmora/shell/log_view.h"
#include "velmora/shell/main_form.h"
#include "velmora/shell/progress_dlg.h"
#include "velmora/shell/qt_tests/qt_test_support.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/win/win_backend.h"
#include "libs/uni/src/uni_dialogbuilder.h"
#include "libs/uni/src/qt_tests/uni_sample_dialogs.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "platform/vcl/vcl_dialogs.h"

namespace {

using namespace shellqt;

// The windows below Window, each with its class name and screen rectangle.
void GatherDialogControls(HWND Window, std::vector<std::pair<std::string, RECT>>& Out) {
  for (HWND c = GetWindow(Window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsWindowVisible(c)) continue;
    WCHAR name[64] = {};
    GetClassNameW(c, name, 64);
    RECT r;
    GetWindowRect(c, &r);
    Out.emplace_back(platform::rtl::StringToUtf8(String(name)), r);
    GatherDialogControls(c, Out);
  }
}

// Every label beside a field ends its letters a few pixels before the field
// (two at 1x, four at 2x), and no label touches the dialog's left edge.
void ExpectLabelsApart(HWND Dialog, const QImage& Shot, const char* Name) {
  RECT window;
  GetWindowRect(Dialog, &window);
  POINT client{0, 0};
  ClientToScreen(Dialog, &client);
  const int scale = Shot.width() > 0 && GetDpiForWindow(Dialog) >= 144 ? 2 : 1;
  std::vector<std::pair<std::string, RECT>> controls;
  GatherDialogControls(Dialog, controls);
  int labels = 0;
  for (auto& [cls, label] : controls) {
    if (cls != "TStaticTextEx") continue;
    EXPECT_GE(label.left - client.x, 4 * scale) << Name << ": a label at the dialog's left edge";
    for (auto& [other, field] : controls) {
      if (other == "TStaticTextEx" || field.left != label.right || field.top > label.bottom || field.bottom < label.top)
        continue;
      int inkRight = -1;
      for (int y = label.top; y < label.bottom; ++y)
        for (int x = label.left; x < label.right; ++x)
          if (qGray(Shot.pixel(x - window.left, y - window.top)) < 128) inkRight = std::max(inkRight, x);
      ASSERT_GE(inkRight, 0) << Name << ": a label without text";
      EXPECT_GE(field.left - inkRight - 1, 2 * scale) << Name << ": a label's text touches its " << other;
      ++labels;
    }
  }
  EXPECT_GT(labels, 0) << Name << ": no label beside a field";
}

class DialogsOnQt : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestServer(FServer);
    ASSERT_TRUE(SignInAsAdministrator());
    FMain = NewMainForm();
    FMain->Show();
    EXPECT_TRUE(WaitUntilOnScreen(FMain->Handle()));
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
    ASSERT_TRUE(RunUntil([&] { return list->Edit() != nullptr; }));
    list->Edit()->SetText(u"admin");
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

// The rows from the first to the last with dark ink in the rectangle.
int ProgressShotInkHeight(const QImage& Shot, const QRect& R) {
  int top = -1, bottom = -1;
  for (int y = R.top(); y <= R.bottom(); ++y)
    for (int x = R.left(); x <= R.right(); ++x)
      if (Shot.valid(x, y) && qGray(Shot.pixel(x, y)) < 128) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  return top < 0 ? 0 : bottom - top + 1;
}

// Work that stands at 40 percent until the dialog's Cancel.
class TDialogsShotWorker : public velmora::TProgressWorker {
 public:
  bool DoWork() override {
    SetProgress(40);
    while (!Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;
  }
};

TEST_F(DialogsOnQt, ProgressAndSignInPrompt) {
  // The main form's prompt after a refused operation, offering to sign in.
  velmora::TSignInPromptDialog prompt(FMain, u"Operation Prohibited", u"Operation Prohibited",
                                      u"You are not allowed to change the users of this server.", true);
  ShootBuilder(prompt, "sign-in-prompt.png");

  // The progress dialog with its bar part-way and a Cancel button.
  bool shot = false;
  Application->OnIdle = [&](TObject*, bool&) {
    velmora::TProgressDialog* d = velmora::TProgressDialog::Current();
    if (shot || !d || Screen->ActiveForm() != d || d->FBar->Position() != 40) return;
    shot = true;
    const QImage photo = PhotographLayout(d->Handle(), "progress-dialog.png");
    // The subtitle is painted by the dialog itself, not a window of its own:
    // its letters' height is checked here, twice the 1x one at 2x.
    RECT window;
    GetWindowRect(d->Handle(), &window);
    POINT client{0, 0};
    ClientToScreen(d->Handle(), &client);
    const platform::rtl::TRect lr = d->FLabel->BoundsRect();
    const QRect label(client.x - window.left + lr.Left, client.y - window.top + lr.Top, lr.Width(), lr.Height());
    const int ink = ProgressShotInkHeight(photo, label);
    EXPECT_GT(ink, 5) << "no subtitle";
    const QImage one(QString(VELMORA_SCREENS_DIR) + "/progress-dialog.png");
    if (photo.width() > 1.5 * one.width() && !one.isNull()) {
      // Hinting rounds the letters' top and their descenders apart: a pixel
      // or so each way.
      const QRect at1x(label.x() / 2, label.y() / 2, label.width() / 2, label.height() / 2);
      EXPECT_NEAR(ink, 2 * ProgressShotInkHeight(one, at1x), 3);
    }
    d->Cancel();
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);
  TDialogsShotWorker worker;
  EXPECT_FALSE(velmora::TProgressDialog::ExecuteWithWorkerThread(FMain, u"Cloning Part", u"Copying the images...",
                                                                  &worker, true));
  KillTimer(nullptr, timer);
  Application->OnIdle = nullptr;
  EXPECT_TRUE(shot);
}

TEST_F(DialogsOnQt, MessageDialogs) {
  velmora::TUpdateErrorDlg error(u"The part could not be saved because the data server refused it.");
  ShootBuilder(error, "update-error.png");

  velmora::TLogEntryDisplay entry{u"2026-12-13 09:12:00", u"net", u"Warning", u"Request took longer than expected",
                                  u"GET /parts/7\r\nstatus: 200"};
  velmora::TLogEntryDialog log(entry);
  ShootBuilder(log, "log-entry.png");
}

// The toolkit's message, question and text dialogs that every page uses.
TEST_F(DialogsOnQt, StandardDialogs) {
  auto shoot = [&](const char* name, const std::function<void()>& run) {
    bool shot = false;
    Application->OnIdle = [&](TObject*, bool&) {
      TCustomForm* d = Screen->ActiveForm();
      if (shot || !d || d == FMain) return;
      shot = true;
      PhotographLayout(d->Handle(), name);
      PostMessageW(d->Handle(), WM_CLOSE, 0, 0);
    };
    UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);
    run();
    KillTimer(nullptr, timer);
    Application->OnIdle = nullptr;
    EXPECT_TRUE(shot) << name;
  };
  shoot("message-dialog.png", [] { uni::samples::ShowSampleMessageDialog(); });
  shoot("confirm-dialog.png", [] { uni::samples::ShowSampleConfirmDialog(); });
  shoot("input-dialog.png", [] { uni::samples::ShowSampleInputDialog(); });
  // A question naming a group of 255 characters wraps at its readable width;
  // a short message is as wide as its title.
  shoot("confirm-long-name.png", [] {
    uni::ConfirmDlg(u"Products", u"Delete Group",
                    u"You are about to permanently delete the group \u201C" + platform::rtl::String(255, u'G') +
                        u"\u201D, including its contained subgroups and parts.\r\n\r\nWARNING: This operation "
                        u"cannot be undone.",
                    TMsgDlgType::mtWarning, u"Delete");
  });
  shoot("export-completed.png", [] { ShowMessage(u"Export completed"); });
  shoot("file-trouble.png", [] {
    // Long file names break only after a "/" or a hyphen, never inside a
    // name or before the "." after it.
    velmora::ShowFileTroubleNotice(
        u"The settings file “/home/ana/.local/share/korvanthe/velmora/4/ui-settings.ini” could not be read: it is "
        u"larger than 4 MiB. It was kept, renamed “ui-settings.ini.unusable-20261214-091200”; the program goes on "
        u"with default settings.\n\n"
        u"The event log “/home/ana/.local/share/korvanthe/velmora/4/logs/system-log.db3” could not be made "
        u"smaller: there is not enough room on its disk (3 MiB free, 104 MiB needed). It is kept as it is, and new "
        u"entries are still written.\n\n"
        u"The settings file “/home/ana/.local/share/korvanthe/velmora/4/config-cache.ini” cannot be saved: "
        u"Permission denied.");
  });
}

TEST_F(DialogsOnQt, CrashReport) {
  bool shot = false;
  Application->OnIdle = [&](TObject*, bool&) {
    velmora::TExceptionDialog* d = velmora::TExceptionDialog::Current();
    if (shot || !d || Screen->ActiveForm() != d || !d->OkBtn->Enabled()) return;
    shot = true;
    PhotographLayout(d->Handle(), "crash-report.png");
    d->SetModalResult(mrOk);
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);
  velmora::TExceptionDialog::ShowException(
      std::make_exception_ptr(platform::rtl::Exception(u"The part list could not be read.")));
  KillTimer(nullptr, timer);
  Application->OnIdle = nullptr;
  EXPECT_TRUE(shot);
}

TEST_F(DialogsOnQt, AdministrationDialogs) {
  velmora::TEditDialog user(nullptr);
  user.FName->SetText(u"Administrator");
  EXPECT_TRUE(ShootModal(user, [&] { user.Execute(); }, [&] {
    ExpectLabelsApart(user.Handle(), PhotographLayout(user.Handle(), "user-dialog.png"), "user dialog");
    // Create with no login: the balloon on the login field, photographed
    // with the dialog; it leaves the dialog's buttons in sight.
    user.FSubmitButton->Click();
    platform::vcl::TBalloonHint* balloon = nullptr;
    ASSERT_TRUE(RunUntil([&] {
      balloon = uni::CurrentBalloonHint();
      return balloon && balloon->Window() && IsWindowVisible(balloon->Window()->Handle()) &&
             WindowFramePresented(balloon->Window()->Handle());
    }));
    EXPECT_TRUE(WaitUntilOnScreen(user.Handle()));
    RECT d, b;
    GetWindowRect(user.Handle(), &d);
    GetWindowRect(balloon->Window()->Handle(), &b);
    RECT both;
    UnionRect(&both, &d, &b);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const bool twice = GetDpiForWindow(user.Handle()) >= 144;
    std::filesystem::create_directories(VELMORA_SCREENS_DIR);
    const std::string path =
        std::string(VELMORA_SCREENS_DIR) + (twice ? "/user-dialog-balloon-2x.png" : "/user-dialog-balloon.png");
    EXPECT_TRUE(screen.copy(both.left, both.top, both.right - both.left, both.bottom - both.top)
                    .save(QString::fromStdString(path)));
    std::printf("screenshot: %s\n", path.c_str());
    RECT create, overlap;
    GetWindowRect(user.FSubmitButton->Handle(), &create);
    EXPECT_FALSE(IntersectRect(&overlap, &create, &b)) << "the balloon covers the Create button";
    uni::HideBalloonHint();
  }));

  velmora::TPasswordDialog password;
  password.FPassword->SetText(u"secret");
  password.FConfirm->SetText(u"secret");
  ShootBuilder(password, "password-dialog.png");

  // The preset dialog runs itself: photographed once it is the active form.
  String name = u"Coated sheets";
  velmora::TJSONValue content = *platform::rtl::ParseJSONValue(
      R"({"type":"v3weld","absolute-adjustment":0.0015,"min-size-adjustment":"on","peak-detector":"turbo",)"
      R"("echo-shape-processing":"off","secondary-echo-processing":"moderate"})");
  bool shot = false;
  Application->OnIdle = [&](TObject*, bool&) {
    auto* preset = dynamic_cast<velmora::TPresetDialog*>(Screen->ActiveForm());
    if (shot || !preset) return;
    shot = true;
    ExpectLabelsApart(preset->Handle(), PhotographLayout(preset->Handle(), "preset-dialog.png"), "preset dialog");
    preset->SetModalResult(mrCancel);
  };
  UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);
  velmora::TPresetDialog::Execute(velmora::ddmModify, 1, name, content);
  KillTimer(nullptr, timer);
  Application->OnIdle = nullptr;
  EXPECT_TRUE(shot);

  velmora::TLocationCategoryDialog category(nullptr, velmora::ltWeld, u"Safety", 0x00123456);
  EXPECT_TRUE(ShootModal(category, [&] { category.Execute(); }, [&] {
    ExpectLabelsApart(category.Handle(), PhotographLayout(category.Handle(), "category-dialog-layout.png"),
                      "category dialog");
  }));
}

}  // namespace

int main(int argc, char** argv) { return shellqt::RunTestsOnQt(argc, argv, "dialogs_qt"); }
