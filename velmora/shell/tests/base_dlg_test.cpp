#include "velmora/shell/base_dlg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>

#include "libs/typs/translation.h"
#include "platform/rtl/rtl_json.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "velmora/shell/dlg_sign_in_prompt.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/tests/idle_script.h"

using velmora::testing::RunScriptWhenIdle;
using velmora::testing::TIdleScript;

namespace velmora {
namespace {

using namespace vcltest;

class TImportThingsDlg : public TBaseDlg {
 public:
  explicit TImportThingsDlg(const String& name = u"TImportThingsDlg") : TBaseDlg(nullptr, name) {
    RestoreSize(800, 500);
  }
  bool Execute() override { return ShowModal() == mrOk; }
};

class TImportOtherThingsDlg : public TImportThingsDlg {
 public:
  TImportOtherThingsDlg() : TImportThingsDlg(u"TImportOtherThingsDlg") {}
};

class BaseDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    File = (std::filesystem::temp_directory_path() / ("base_dlg_" + std::to_string(::getpid()) + ".ini")).string();
    std::filesystem::remove(File);
    SetUISettings(std::make_unique<typs::TSettingsManager>(String(File.begin(), File.end()), true, false));
    RunScriptWhenIdle(Script);
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    SetUISettings(nullptr);
    std::filesystem::remove(File);
    Pump();
  }
  std::string File;
  TIdleScript Script;
};

TEST_F(BaseDlgTest, SizesKeptPerClass) {
  {
    TImportThingsDlg d;
    EXPECT_EQ(d.SettingsSection(), u"TImportThingsDlg");
    EXPECT_EQ(d.Width(), 800);
    EXPECT_EQ(d.Height(), 500);
    d.Show();
    d.SetBounds(0, 0, 640, 420);
  }
  {
    TImportThingsDlg unseen;  // never shown: its size is no one's choice
    unseen.SetBounds(0, 0, 300, 200);
  }
  {
    TImportOtherThingsDlg other;  // a derived class has a section of its own
    EXPECT_EQ(other.SettingsSection(), u"TImportOtherThingsDlg");
    EXPECT_EQ(other.Width(), 800);
    other.Show();
    other.SetBounds(0, 0, 700, 450);
  }
  TImportThingsDlg again;
  EXPECT_EQ(again.Width(), 640);
  EXPECT_EQ(again.Height(), 420);
  EXPECT_EQ(GetUISettings()->GetSetting(u"TImportThingsDlg", u"width", u""), u"640");
  EXPECT_EQ(GetUISettings()->GetSetting(u"TImportOtherThingsDlg", u"height", u""), u"450");
  // Without a store: defaults, and nothing written.
  SetUISettings(nullptr);
  TImportThingsDlg bare;
  EXPECT_EQ(bare.Width(), 800);
}

// At twice the density the default doubles with the dialog, and the size
// written back comes back the same at every start: never doubled again.
TEST_F(BaseDlgTest, SizesComeBackUnchangedAtTwiceTheDensity) {
  Headless()->SetDpi(192);
  struct TResetDpi {
    ~TResetDpi() { Headless()->SetDpi(96); }
  } reset;
  {
    TImportThingsDlg d;
    EXPECT_EQ(d.Width(), 1600);
    EXPECT_EQ(d.Height(), 1000);
    d.Show();
  }
  EXPECT_EQ(GetUISettings()->GetSetting(u"TImportThingsDlg", u"width", u""), u"1600");
  for (int start = 0; start < 3; ++start) {
    TImportThingsDlg d;
    EXPECT_EQ(d.Width(), 1600) << "start " << start;
    EXPECT_EQ(d.Height(), 1000) << "start " << start;
    d.Show();
  }
  {
    TImportThingsDlg d;
    d.Show();
    d.SetBounds(d.Left(), d.Top(), 1500, 900);
  }
  TImportThingsDlg d;
  EXPECT_EQ(d.Width(), 1500);
  EXPECT_EQ(d.Height(), 900);
}

TEST_F(BaseDlgTest, BadStoredSizesOpenAtTheDefault) {
  const TRect area = Screen->WorkAreaRect();
  struct Case {
    const char16_t* w;
    const char16_t* h;
    int expectW, expectH;
  };
  const Case cases[] = {
      {u"abc", u"12.5", 800, 500},
      {u"0", u"-40", 800, 500},
      {u"999999", u"300", area.Width(), 300},
      {u"640", u"99999999999", 640, 500},
  };
  for (const Case& c : cases) {
    GetUISettings()->SetSetting(u"TImportThingsDlg", u"width", c.w);
    GetUISettings()->SetSetting(u"TImportThingsDlg", u"height", c.h);
    TImportThingsDlg d;  // must not raise
    EXPECT_EQ(d.Width(), c.expectW) << std::string(c.w, c.w + 0);
    EXPECT_EQ(d.Height(), std::min(c.expectH, area.Height()));
  }
}

TEST_F(BaseDlgTest, UpdateErrorDialog) {
  // A keyed message shows its text without a translation; Escape does not close.
  Script.push_back([] { Key(VK_ESCAPE); });
  Script.push_back([] {
    auto* d = dynamic_cast<TUpdateErrorDlg*>(Screen->ActiveForm());
    ASSERT_NE(d, nullptr);
    auto* body = dynamic_cast<uni::TContainer*>(d->Root()->Children()[0]);
    EXPECT_EQ(dynamic_cast<uni::TTextWidget*>(body->Children()[1])->Text(), u"Action could not be completed.");
    EXPECT_EQ(d->Caption(), u"Error");
    Key(VK_RETURN);
  });
  ShowUpdateErrorDlg(u"[update-failed]Action could not be completed.");
  EXPECT_TRUE(Script.empty());
  // The close box closes it too.
  Script.push_back([] { PostMessageW(GetActiveWindow(), WM_CLOSE, 0, 0); });
  ShowUpdateErrorDlg(u"plain text");
  EXPECT_TRUE(Script.empty());
}

TEST_F(BaseDlgTest, ALongMessageWrapsWithinTheScreen) {
  // A gateway's page quoted in a refusal makes a message of several hundred
  // characters: it wraps into lines, the dialog no wider than a message box,
  // in the error dialog as in the one that offers to sign in again.
  String message = u"The server's answer to adding the new weld \u201cSpot Weld\u201d could not be read: it was a web page";
  while (message.size() < 400) message += u" (text/html): \u201c502 Bad Gateway\u201d";
  const std::function<void(const String&)> shows[] = {
      [](const String& m) { ShowUpdateErrorDlg(m); },
      [](const String& m) { TSignInPromptDialog(nullptr, u"Error", u"Signed out", m, true).Execute(); },
  };
  const TRect area = Screen->WorkAreaRect();
  for (const auto& show : shows) {
    int shortHeight = 0;
    for (const String& m : {String(u"Locked"), message}) {
      Script.push_back([&, m] {
        auto* d = dynamic_cast<uni::TDialogBuilder*>(Screen->ActiveForm());
        ASSERT_NE(d, nullptr);
        if (m.size() < 10) {
          shortHeight = d->Height();
        } else {
          EXPECT_LE(d->Width(), area.Width() / 2);
          EXPECT_GT(d->Height(), shortHeight + 40);  // several lines
        }
        PostMessageW(GetActiveWindow(), WM_CLOSE, 0, 0);
      });
      show(m);
      EXPECT_TRUE(Script.empty());
    }
  }
}

}  // namespace
}  // namespace velmora
