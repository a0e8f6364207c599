// The template revisions page against the test data server: the cover for
// users without the right, the check boxes, the Delete key, creating under
// the default name through the progress dialog, download and verification
// (a corrupted cached file included), links that free themselves or
// rebuild the page while they are being clicked, and refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "velmora/pages/page_revisions.h"
#include "velmora/shell/progress_dlg.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "velmora/services/ws_revisions.h"

namespace velmora::testing {
namespace {

using layout::cbChecked;
using layout::cbUnchecked;

class RevisionsPageTest : public TSettingsPagesTest {
 protected:
  TRevisionsPage* Open(const String& login = u"admin", const String& password = u"admin") {
    StartMain(login, password);
    return OpenPage<TRevisionsPage>();
  }
  TRevisionsPage* P() { return static_cast<TRevisionsPage*>(Page); }
  layout::TFlow* Flow() { return P()->Content()->Flow(); }
  // The row's box of the revision at that position.
  layout::TInlineCheckBox* Box(int row) { return P()->CheckAll()->FCheckBoxes.at(static_cast<size_t>(row)); }
  // The action text of a row (Download or Verify) by its revision id.
  layout::TInlineText* Action(int32_t id) {
    for (layout::TLink* l : Flow()->Links)
      if (auto* r = dynamic_cast<TRevisionLink*>(l); r && r->FRevisionId == id && r->FLinkText) return r->FLinkText;
    return nullptr;
  }
  static std::vector<int32_t> Ids(const TRevisions& revisions) {
    std::vector<int32_t> ids;
    for (const TRevision& r : revisions) ids.push_back(r.Id);
    return ids;
  }
  static std::vector<int32_t> ServerIds() {
    TRevisions r;
    GetRevisions(r);
    return Ids(r);
  }
  void PressOnPage(int vk, TShiftState mods = 0) {
    P()->Content()->SetFocus();
    Press(vk, mods);
    Pump();
  }
};

TEST_F(RevisionsPageTest, UsersWithoutTheRightSeeTheCover) {
  struct Case {
    const char16_t *Login, *Password;
    bool Covered, SignInButton;
  } cases[] = {
      {u"inspector", u"Weld4ever", false, false},
      {u"viewer", u"look", true, false},
      {u"", u"", true, true},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(c.Login));
    if (!first) {
      TearDown();
      SetUp();
    }
    first = false;
    Open(c.Login, c.Password);
    EXPECT_EQ(P()->AccessDeniedPanel() != nullptr, c.Covered);
    if (c.Covered) {
      const std::string text = AllText(P()->AccessDeniedPanel()->Flow());
      EXPECT_NE(text.find("only available to users with access permissions"), std::string::npos) << text;
      EXPECT_EQ(P()->AccessDeniedPanel()->Flow()->LinkCount() == 1, c.SignInButton) << text;
      // Ctrl+N asks through the rights prompt and creates nothing.
      PressOnPage('N', ssCtrl);
      ASSERT_EQ(SignInPrompts.size(), 1u);
      EXPECT_NE(SignInPrompts[0].find("Operation Prohibited"), std::string::npos);
      EXPECT_EQ(SignInPrompts[0].find("sign-in offered") != std::string::npos, c.SignInButton);
      EXPECT_TRUE(Changes().empty());
    } else {
      EXPECT_EQ(P()->Revisions().size(), 2u);
      EXPECT_NE(FindText(Flow(), u"Initial release"), nullptr);
    }
  }
}

TEST_F(RevisionsPageTest, CheckBoxesAndTheSelectAllBox) {
  Open();
  ASSERT_NE(P()->CheckAll(), nullptr);
  ASSERT_EQ(P()->CheckAll()->FCheckBoxes.size(), 2u);
  layout::TLink* deleteSelected = P()->DeleteSelectedButton()->Link();
  EXPECT_FALSE(deleteSelected->Enabled());
  ClickElement(P()->Content(), Box(0));
  EXPECT_EQ(Box(0)->State(), cbChecked);
  EXPECT_TRUE(deleteSelected->Enabled());
  EXPECT_EQ(P()->CheckAll()->State(), cbUnchecked);
  ClickElement(P()->Content(), Box(1));
  EXPECT_EQ(P()->CheckAll()->State(), cbChecked);  // every row checked
  ClickElement(P()->Content(), Box(0));
  EXPECT_EQ(P()->CheckAll()->State(), cbUnchecked);
  ClickElement(P()->Content(), P()->CheckAll());  // checks every row
  EXPECT_EQ(Box(0)->State(), cbChecked);
  EXPECT_EQ(Box(1)->State(), cbChecked);
  EXPECT_TRUE(deleteSelected->Enabled());
  ClickElement(P()->Content(), P()->CheckAll());
  EXPECT_EQ(Box(0)->State(), cbUnchecked);
  EXPECT_EQ(Box(1)->State(), cbUnchecked);
  EXPECT_FALSE(deleteSelected->Enabled());
  EXPECT_TRUE(Changes().empty());
}

TEST_F(RevisionsPageTest, TheDeleteKeyAsksEvenWithNothingCheckedAndDeletesTheCheckedRows) {
  Open();
  const std::vector<int32_t> ids = Ids(P()->Revisions());
  std::string question;
  Then([&] {
    question = DialogTexts();
    Key(VK_RETURN);
  });
  PressOnPage(VK_DELETE);
  EXPECT_NE(question.find("You are about to permanently delete the selected template revisions."), std::string::npos)
      << question;
  EXPECT_TRUE(Changes().empty());
  // Shift+Delete is not the key.
  ClickElement(P()->Content(), Box(1));
  PressOnPage(VK_DELETE, ssShift);
  EXPECT_TRUE(Script.empty());
  EXPECT_TRUE(Changes().empty());
  ThenEnter();
  PressOnPage(VK_DELETE);
  EXPECT_EQ(Changes(), std::vector<std::string>{"DELETE /revisions/" + std::to_string(ids[1])});
  EXPECT_EQ(Ids(P()->Revisions()), std::vector<int32_t>{ids[0]});
  // The last one by its own link; then the info box, no Delete Selected, and Delete does nothing.
  ThenEnter();
  ClickElement(P()->Content(), FindText(Flow(), u"Delete"));
  EXPECT_TRUE(P()->Revisions().empty());
  EXPECT_EQ(P()->DeleteSelectedButton(), nullptr);
  EXPECT_NE(AllText(Flow()).find("There are no template revisions created yet."), std::string::npos);
  ClearLog();
  bool asked = false;
  Then([&] {
    asked = ActiveDialog() != nullptr;
    if (asked) Key(VK_ESCAPE);
  });
  PressOnPage(VK_DELETE);
  Application->ProcessMessages();
  Script.clear();
  EXPECT_FALSE(asked);
  EXPECT_TRUE(Changes().empty());
}

TEST_F(RevisionsPageTest, CreatingWithTheDefaultNameRunsThroughTheProgressDialog) {
  Open();
  // Ctrl+Shift+N is not the key.
  PressOnPage('N', ssCtrl | ssShift);
  EXPECT_TRUE(Changes().empty());
  // An empty name cannot be confirmed; Cancel still reloads.
  bool stayed = false;
  Then([] { TypeIntoDialog(u"   "); });
  ThenEnter();
  Then([&] {
    stayed = ActiveDialog() != nullptr;
    Key(VK_ESCAPE);
  });
  PressOnPage('N', ssCtrl);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(Requests().back(), "GET /revisions");
  // The default name unchanged: time stamp and the account's name.
  ClearLog();
  std::string proposed;
  bool progressShown = false;
  Then([&] {
    proposed = platform::rtl::StringToUtf8(DialogEdit()->Text());
    Key(VK_RETURN);
  });
  // Seen while idle, or at the latest when the dialog's loop handles the
  // worker's end message: a quick worker can end before the loop ever idles.
  auto notice = [&progressShown] {
    if (TProgressDialog::Current()) progressShown = true;
  };
  Application->OnIdle = [notice, previous = Application->OnIdle](TObject* s, bool& done) {
    notice();
    if (previous) previous(s, done);
  };
  const auto previousOnMessage = Application->OnMessage;
  Application->OnMessage = [notice, previous = previousOnMessage](platform::win::MSG& m, bool& handled) {
    notice();
    if (previous) previous(m, handled);
  };
  PressOnPage('N', ssCtrl);
  Application->OnMessage = previousOnMessage;
  EXPECT_TRUE(std::regex_match(proposed, std::regex(R"(\d{6} \d{4} \S.*)"))) << proposed;
  EXPECT_TRUE(progressShown);
  const auto bodies = BodiesOf("POST", "/revisions");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("<name>" + proposed + "</name>"), std::string::npos) << bodies[0];
  EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /users/self", "POST /revisions", "GET /revisions"}));
  ASSERT_EQ(P()->Revisions().size(), 3u);
  EXPECT_EQ(platform::rtl::StringToUtf8(P()->Revisions().back().Name), proposed);
}

TEST_F(RevisionsPageTest, DownloadVerifyAndACorruptedCachedFile) {
  Open();
  const TRevision first = P()->Revisions().at(0);
  const int32_t id = first.Id;
  ASSERT_EQ(Action(id)->Text(), u"Download");
  // The link frees itself and the page is rebuilt while it is being clicked.
  const std::shared_ptr<bool> alive = Action(id)->Link()->AliveFlag();
  ClickElement(P()->Content(), Action(id));
  EXPECT_FALSE(*alive);
  EXPECT_TRUE(IsRevisionCached(first, true));
  ASSERT_NE(Action(id), nullptr);
  EXPECT_EQ(Action(id)->Text(), u"Verify");  // rebuilt: the row offers Verify
  // A whole copy verifies; the text stays, no longer a link.
  layout::TInlineText* verify = Action(id);
  ClickElement(P()->Content(), verify);
  EXPECT_EQ(verify->Text(), u"Valid revision file");
  EXPECT_EQ(verify->Link(), nullptr);
  EXPECT_EQ(Action(id), nullptr);
  // A corrupted copy: deleted, reported, and the row offers Download again.
  P()->Rebuild();
  Pump();
  {
    std::ofstream f(platform::rtl::StringToUtf8(GetRevisionCacheFileName(first)), std::ios::binary | std::ios::app);
    f << "x";
  }
  std::string report;
  Then([&] {
    report = DialogTexts();
    Key(VK_RETURN);
  });
  ClickElement(P()->Content(), Action(id));
  EXPECT_NE(report.find("This revision file is invalid, local cache has been cleared."), std::string::npos) << report;
  EXPECT_FALSE(IsRevisionCached(first, false));
  ASSERT_NE(Action(id), nullptr);
  EXPECT_EQ(Action(id)->Text(), u"Download");
  EXPECT_TRUE(UpdateErrors.empty());
  EXPECT_TRUE(Unrouted.empty());
}

// A download that fails says why in its row, which offers to try again
// (no F5 needed); the event log names the revision, with the address and
// the transport's own account in the details. A refusal and an answer
// held past the stall limit alike.
TEST_F(RevisionsPageTest, AFailedDownloadSaysWhyAndOffersToTryAgain) {
  Open();
  const TRevision first = P()->Revisions().at(0);
  const int32_t id = first.Id;
  const std::string path = "path=/revisions/" + std::to_string(id);
  GetWebService()->SetStallTimeout(300);
  struct TCase {
    std::string rule;
    const char16_t* said;
    const char16_t* details;
  } cases[] = {
      {"&status=404&errors=Revision not found.&count=1", u"404 Not Found: \u201CRevision not found.\u201D",
       u"HTTP/1.1 404 Not Found"},
      {"&delay=3000&count=1", u"stalled", u"stalled"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.rule);
    Rule(path + c.rule);
    ClickElement(P()->Content(), Action(id));
    ASSERT_NE(Action(id), nullptr) << "the row offers to try again";
    EXPECT_EQ(Action(id)->Text(), u"Retry");
    String row;
    for (int i = 0; i < Action(id)->Paragraph()->RunCount(); ++i)
      if (auto* t = dynamic_cast<layout::TInlineText*>(Action(id)->Paragraph()->Runs(i))) row += t->Text();
    EXPECT_NE(row.find(u"Download failed: "), String::npos) << platform::rtl::StringToUtf8(row);
    EXPECT_NE(row.find(c.said), String::npos) << platform::rtl::StringToUtf8(row);
    typs::TLogEntries entries;
    typs::QueryLogEntries(1, typs::llWarn, u"DATA", 0, 0, entries);
    ASSERT_FALSE(entries.empty());
    const std::string message = platform::rtl::StringToUtf8(entries.front().Message);
    EXPECT_EQ(message.rfind("The download of revision " + std::to_string(id) + " \u201C" +
                                platform::rtl::StringToUtf8(first.Name) + "\u201D failed: ",
                            0),
              0u)
        << message;
    EXPECT_NE(entries.front().Details.find(u"url: "), String::npos);
    EXPECT_NE(entries.front().Details.find(c.details), String::npos) << platform::rtl::StringToUtf8(entries.front().Details);
    EXPECT_FALSE(IsRevisionCached(first, false));
    // Tried again with the server answering: the row offers Verify.
    ClickElement(P()->Content(), Action(id));
    ASSERT_NE(Action(id), nullptr);
    EXPECT_EQ(Action(id)->Text(), u"Verify");
    EXPECT_TRUE(IsRevisionCached(first, true));
    ClearRevisionCache();
    P()->Rebuild();
    Pump();
  }
  EXPECT_TRUE(UpdateErrors.empty());
  EXPECT_TRUE(Unrouted.empty());
}

TEST_F(RevisionsPageTest, ClearingTheCacheReportsAndRebuilds) {
  Open();
  const TRevision first = P()->Revisions().at(0);
  // Downloaded from the keyboard: Enter on the focused link, which frees itself.
  Flow()->SetFocusedLink(Action(first.Id)->Link());
  PressOnPage(VK_RETURN);
  ASSERT_TRUE(IsRevisionCached(first, false));
  EXPECT_EQ(Action(first.Id)->Text(), u"Verify");
  std::string report;
  Then([&] {
    report = DialogTexts();
    Key(VK_RETURN);
  });
  ClickElement(P()->Content(), FindButton(Flow(), u"Clear Local Revision Cache"));
  EXPECT_NE(report.find("Revision cache has been cleared."), std::string::npos) << report;
  EXPECT_FALSE(IsRevisionCached(first, false));
  EXPECT_EQ(Action(first.Id)->Text(), u"Download");
}

// After the server was reset with the same identity, its revision under an
// id cached from before is another file: the row offers Download, not a
// Verify that would only then find the copy invalid.
TEST_F(RevisionsPageTest, ACopyCachedFromBeforeTheServerWasMadeAnewIsNotShownAsLocal) {
  Open();
  const TRevision before = P()->Revisions().at(0);
  ClickElement(P()->Content(), Action(before.Id));
  ASSERT_EQ(Action(before.Id)->Text(), u"Verify");
  Control("/_control/services?revisions_remade=1");
  P()->Populate();  // read again, as F5 does
  Pump();
  const TRevision now = P()->Revisions().at(0);
  ASSERT_EQ(now.Id, before.Id);
  ASSERT_NE(now.Md5, before.Md5);
  ASSERT_NE(Action(now.Id), nullptr);
  EXPECT_EQ(Action(now.Id)->Text(), u"Download");
  // Downloaded again, it is the server's and verifies.
  ClickElement(P()->Content(), Action(now.Id));
  ASSERT_NE(Action(now.Id), nullptr);
  EXPECT_EQ(Action(now.Id)->Text(), u"Verify");
  layout::TInlineText* verify = Action(now.Id);
  ClickElement(P()->Content(), verify);
  EXPECT_EQ(verify->Text(), u"Valid revision file");
  EXPECT_TRUE(UpdateErrors.empty());
}

TEST_F(RevisionsPageTest, RefusalsGoToTheUpdateErrorDialogAndTheListAgreesWithTheServer) {
  Open();
  const std::vector<int32_t> ids = Ids(P()->Revisions());
  // A refused create: reported, the list reloaded.
  Rule("path=/revisions&method=POST&status=403&errors=Too many revisions.&count=1");
  ThenEnter();
  ClickElement(P()->Content(), FindButton(Flow(), u"Create"));
  ASSERT_EQ(UpdateErrors.size(), 1u);
  EXPECT_THAT(UpdateErrors[0], ::testing::StartsWith("The server refused adding the new template revision \u201C"));
  EXPECT_THAT(UpdateErrors[0], ::testing::EndsWith(
                                   " Administrator\u201D (403 Forbidden: \u201CToo many revisions.\u201D). The change was not "
                                   "made."));
  EXPECT_EQ(Ids(P()->Revisions()), ServerIds());
  // A refusal in the middle of Delete Selected: the first is gone from the list too.
  Rule("path=/revisions/" + std::to_string(ids[1]) + "&method=DELETE&status=403&errors=Revision is in use.&count=1");
  ClickElement(P()->Content(), P()->CheckAll());
  ThenEnter();
  ClickElement(P()->Content(), P()->DeleteSelectedButton());
  EXPECT_EQ(UpdateErrors.back(),
            "The server refused deleting template revision \u201CWeek 44 changes\u201D (403 Forbidden: \u201CRevision is in "
            "use.\u201D). The change was not made.");
  EXPECT_EQ(Ids(P()->Revisions()), std::vector<int32_t>{ids[1]});
  EXPECT_EQ(Ids(P()->Revisions()), ServerIds());
  EXPECT_TRUE(Unrouted.empty());
  EXPECT_EQ(Main->FViewWebServiceConfig, nullptr);
}

}  // namespace
}  // namespace velmora::testing
