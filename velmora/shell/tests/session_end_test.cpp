// The end of a session: a failure that makes the window ask for a new
// connection gives the sign-in up. Every dialog open over the window then
// closes as cancelled, and nothing more goes out on the old sign-in (every
// dialog of the pages is held to it by the pages' walk).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "libs/typs/eventlog.h"
#include "platform/net/tests/net_test_support.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "tools/qov-test-server/qov_test_control.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/pages/dlg_import_locations.h"
#include "velmora/services/app_exceptions.h"
#include "velmora/services/ws_locations.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/shell/tests/shell_test_support.h"
#include "velmora/shell/view_ws_config.h"

namespace velmora {
namespace {

using namespace vcltest;
using platform::rtl::StringToUtf8;

class SessionEndTest : public testing::TShellTest {
 protected:
  void SetUp() override {
    TShellTest::SetUp();
    Form = StartForm(Server.Base());
    std::unique_ptr<TUser> user;
    ASSERT_TRUE(GetWebService()->LoginToWebService(u"admin", u"admin", user));
    Form->SignIn(std::move(user));
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    EXPECT_TRUE(Script.empty()) << "steps left over";
    Form.reset();
    TShellTest::TearDown();
  }
  std::string Control(const std::string& pathAndQuery) { return TShellTest::Control(Server, pathAndQuery); }
  // The requests the server has seen so far, control calls included.
  size_t RequestCount() { return nettest::Log(Server).size(); }

  qov::TTestServerProcess Server;
  std::unique_ptr<TfrmMain> Form;
};

// Two new welds imported, the answer cut after its first half: the
// connection view says the change may have been made, the dialog closes,
// and Import cannot send the rows again on the old sign-in; the part's
// reload that follows is not sent either. The server holds each weld once.
TEST_F(SessionEndTest, AnImportWhoseAnswerWasLostClosesItsDialogAndSendsNothingAgain) {
  TWelds welds;
  GetPartWelds(1, welds);
  ASSERT_EQ(Control("/_control/rule?path=/welds/import&lose=cut"), "ok");
  TImportWeldsDlg dialog(nullptr, 1, welds);
  dialog.LoadGrid(u"name\tstack_front\nW-401\t1\nW-402\t1.2\n");
  Script.push_back([&] { dialog.ImportBtn()->Click(); });
  // Had it stayed, this step would close it: the test would not hang.
  Script.push_back([&] {
    if (dialog.ModalResult() == mrNone) dialog.SetModalResult(mrAbort);
  });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  Script.clear();
  // Import again, as a Return typed ahead would: nothing goes out.
  const size_t afterCut = RequestCount();
  EXPECT_THROW(dialog.ImportBtn()->Click(), ESessionGivenUp);
  EXPECT_EQ(RequestCount(), afterCut) << "sent on the sign-in given up";
  EXPECT_TRUE(dialog.Sent());
  ASSERT_NE(Form->FViewWebServiceConfig, nullptr);
  EXPECT_NE(Form->FViewWebServiceConfig->ErrorMessage().find(u"The change may have been made"), String::npos)
      << StringToUtf8(Form->FViewWebServiceConfig->ErrorMessage());
  EXPECT_TRUE(GetWebService()->SessionGivenUp());
  // The page reads the part again once the dialog has closed: not on the
  // sign-in given up.
  const size_t before = RequestCount();
  TWelds read;
  EXPECT_THROW(GetPartWelds(1, read), ESessionGivenUp);
  EXPECT_EQ(RequestCount(), before);
  // After a new connection the server holds each pasted weld once.
  Form->FViewWebServiceConfig->Connect();
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  std::unique_ptr<TUser> user;
  ASSERT_TRUE(GetWebService()->LoginToWebService(u"admin", u"admin", user));
  ASSERT_TRUE(GetPartWelds(1, read));
  for (const char16_t* name : {u"W-401", u"W-402"})
    EXPECT_EQ(std::count_if(read.begin(), read.end(), [name](const TWeld& w) { return w.Name == name; }), 1)
        << StringToUtf8(name);
}

// A Merge whose answer was lost ends the session before the new rows go
// out: what the lost call may have made is said, and so are the pasted rows
// that were never sent, by name, so that none is lost without a word: also
// one the grid's checks refused, whose summary the closing dialog never shows.
TEST_F(SessionEndTest, AMergeWhoseAnswerWasLostNamesTheRowsNeverSent) {
  TWelds welds;
  GetPartWelds(1, welds);
  ASSERT_EQ(Control("/_control/rule?path=/welds/update&lose=cut"), "ok");
  TImportWeldsDlg dialog(nullptr, 1, welds);
  dialog.LoadGrid(u"name\tstack_front\nW-101\t2\nW-403\t1.3\nW-404\t1.4\nW-407\tthick\n");
  Script.push_back([&] { dialog.ImportBtn()->Click(); });
  Script.push_back([] { Key(VK_RETURN); });  // Merge with the existing W-101
  Script.push_back([&] {
    if (dialog.ModalResult() == mrNone) dialog.SetModalResult(mrAbort);
  });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  Script.clear();
  ASSERT_NE(Form->FViewWebServiceConfig, nullptr);
  const String said = Form->FViewWebServiceConfig->ErrorMessage();
  EXPECT_NE(said.find(u"The answer to saving changes to weld \u201CW-101\u201D was lost"), String::npos)
      << StringToUtf8(said);
  EXPECT_NE(said.find(u"The pasted rows \u201CW-403\u201D, \u201CW-404\u201D, \u201CW-407\u201D were not sent."), String::npos)
      << StringToUtf8(said);
  // Nothing of them reached the server.
  Form->FViewWebServiceConfig->Connect();
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  std::unique_ptr<TUser> user;
  ASSERT_TRUE(GetWebService()->LoginToWebService(u"admin", u"admin", user));
  TWelds read;
  ASSERT_TRUE(GetPartWelds(1, read));
  for (const char16_t* name : {u"W-403", u"W-404"})
    EXPECT_EQ(std::count_if(read.begin(), read.end(), [name](const TWeld& w) { return w.Name == name; }), 0)
        << StringToUtf8(name);
}

}  // namespace
}  // namespace velmora
