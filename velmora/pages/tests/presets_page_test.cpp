// The algorithm presets page against the test data server: access, the
// list and the details of what the server stores, adding with default
// names, editing (also refused by the server) and deleting.
#include "velmora/pages/page_algorithm_presets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_toolbar.h"
#include "velmora/pages/page_algorithm_presets_items.h"
#include "velmora/pages/preset_dlg.h"
#include "velmora/pages/tests/presets_sync_pages_fixture.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "velmora/services/ws_presets.h"

namespace velmora {
namespace {

using namespace vcltest;

// Tests read the page as a user sees it, through list captions and detail lines, and act on it by
// clicks. The base fixture's Page owns what Open() returns and is deleted in TearDown, so a test
// that deletes the page early must also null Page.
class PresetsPageTest : public test::ServerPageTest {
 protected:
  // The base deletes the page first, and the cache is emptied only then, when no page is left to
  // show its presets. The preset functions are free functions with data outside the fixture, so
  // without this step presets could carry over into the next test.
  void TearDown() override {
    test::ServerPageTest::TearDown();
    ClearPresetCache();
  }
  // OpenPage has already populated the page and pumped messages; the extra Update brings the
  // content area up to date before Details() or Click() walks its flow.
  TAlgorithmPresetsPage* Open() {
    TAlgorithmPresetsPage* page = OpenPage<TAlgorithmPresetsPage>();
    page->ContentArea->Update();
    return page;
  }
  // Keeps the list's own order, so comparisons also check sorting. A caption "Default steel" with
  // detail "12" gives "Default steel (12)"; an empty detail adds no parentheses.
  static std::vector<String> Captions(TAlgorithmPresetsPage* page) {
    std::vector<String> out;
    for (int i = 0; i < page->FPresetListBox->ItemCount(); ++i) {
      const uni::TUniListBoxItem* item = page->FPresetListBox->GetItem(i);
      out.push_back(item->Detail().empty() ? item->Caption() : item->Caption() + u" (" + item->Detail() + u")");
    }
    return out;
  }
  // Matches the bare caption, without the count that Captions() appends, and takes the first hit.
  // The pump lets the page react to the click before the caller reads the details. A missing item
  // is a non-fatal failure: the test goes on with the old selection.
  static void Select(TAlgorithmPresetsPage* page, const String& caption) {
    for (int i = 0; i < page->FPresetListBox->ItemCount(); ++i) {
      uni::TUniListBoxItem* item = page->FPresetListBox->GetItem(i);
      if (item->Caption() != caption) continue;
      page->FPresetListBox->SelectItemByClick(item, 0);
      Pump();
      return;
    }
    ADD_FAILURE() << "no item " << platform::rtl::StringToUtf8(caption);
  }
  static std::vector<String> Details(TAlgorithmPresetsPage* page) { return FlowLines(page->ContentArea->Flow()); }
  // Takes the caption without the brackets that Details() shows: "Add" for "[Add]". If the current
  // flow has no such button, ClickElement fails on the null element and clicks nothing.
  void Click(TAlgorithmPresetsPage* page, const char16_t* button) {
    ClickElement(page->ContentArea, FindElement<layout::TInlineButton>(page->ContentArea->Flow(), button));
  }
  // Adds a preset on the server behind the page's back.
  void AddOnServer(const char16_t* name, const char* content) {
    // Goes through the client, so a user must be signed in first. Called before Open(), it makes
    // the preset part of what the page loads.
    AddAlgPreset(name, platform::rtl::Utf8ToString(content));
  }
};

TEST_F(PresetsPageTest, MembersSeeTheListOthersTheCover) {
  struct Case {
    const char16_t* who;
    bool member;
  } cases[] = {{u"admin", true}, {u"inspector", true}, {u"viewer", false}, {u"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(c.who));
    SignInAs(c.who);
    // Cleared after signing in, so the log holds just the requests that opening the page causes.
    ClearLog();
    TAlgorithmPresetsPage* page = Open();
    bool fetched = false;
    // Looks for the list request anywhere in the log. For non-members the flag must stay false:
    // the cover has to keep the page from asking for presets, not merely hide them.
    for (const auto& r : Requests()) fetched |= r.method == "GET" && r.path == "/presets";
    EXPECT_EQ(fetched, c.member);
    if (c.member) {
      EXPECT_EQ(page->AccessDeniedPanel(), nullptr);
      EXPECT_EQ(Captions(page), (std::vector<String>{u"Coated sheets (3)", u"Default steel (12)"}));
      EXPECT_EQ(Details(page), std::vector<String>{u"Select a preset from the list"});
      EXPECT_FALSE(page->BtnDelete->Enabled());
    } else {
      ASSERT_NE(page->AccessDeniedPanel(), nullptr);
      const auto lines = FlowLines(page->AccessDeniedPanel()->Flow());
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[1], u"This feature is only available to users with access permissions “Template editors”.");
    }
    // OpenPage overwrites Page without deleting the old one, so each round must delete its page
    // here. The null keeps TearDown from deleting the last one again.
    delete Page;
    Page = nullptr;
  }
}

TEST_F(PresetsPageTest, SigningInAsAMemberUncoversThePage) {
  SignInAs(u"viewer");
  TAlgorithmPresetsPage* page = Open();
  ASSERT_NE(page->AccessDeniedPanel(), nullptr);
  SignInAs(u"inspector");
  // SignInAs changes the client and the signed-in user but does not notify the page, so the test
  // makes this call itself.
  page->LoggedInUserChanged();
  Pump();
  EXPECT_EQ(page->AccessDeniedPanel(), nullptr);
  EXPECT_EQ(page->FPresetListBox->ItemCount(), 2);
}

TEST_F(PresetsPageTest, DetailsOfStoredContent) {
  SignInAs(u"admin");
  // The stored adjustment is in metres: 0.0015 must appear as 1.50 mm. The keys left out here must
  // show as Off or 0 rather than make the preset invalid.
  AddOnServer(u"Thin", R"({"type":"v3weld","absolute-adjustment":0.0015,"peak-detector":"turbo"})");
  // The next two fail in different ways: this one is a proper object of another type and gives
  // "Unsupported content type", while the array is no object at all and gives "Invalid".
  AddOnServer(u"Bonds", R"({"type":"v4bond"})");
  AddOnServer(u"Broken", "[1, 2]");
  struct Case {
    const char16_t* preset;
    std::vector<String> lines;
  } cases[] = {
      {u"Thin",
       {u"Algorithm Preset “Thin”", u"Algorithm preset for testing spot welds:", u"• Absolute Adjustment: 1.50 mm",
        u"• Minimum Size Adjustment: Off", u"• Secondary Echo Processing: Off",
        u"• Peak Detector: turbo",  // a value the program does not know: as stored
        u"• Echo Shape Processing: Off", u"• Number of Joints: 0", u"Actions", u"[Add][Edit][Delete]"}},
      {u"Coated sheets",
       {u"Algorithm Preset “Coated sheets”", u"Algorithm preset for testing spot welds:",
        u"• Absolute Adjustment: 0.50 mm", u"• Minimum Size Adjustment: On", u"• Secondary Echo Processing: Moderate",
        u"• Peak Detector: Smart", u"• Echo Shape Processing: On", u"• Number of Joints: 3", u"Actions",
        u"[Add][Edit][Delete]"}},
      {u"Bonds", {u"Algorithm Preset “Bonds”", u"Unsupported content type", u"Actions", u"[Add][Edit][Delete]"}},
      {u"Broken", {u"Algorithm Preset “Broken”", u"Invalid", u"Actions", u"[Add][Edit][Delete]"}},
  };
  TAlgorithmPresetsPage* page = Open();
  // Sorted by name, not by order of creation: "Thin" was added first and comes last. The number in
  // parentheses is the same joint count as in the details, 3 for "Coated sheets".
  EXPECT_EQ(Captions(page), (std::vector<String>{u"Bonds (0)", u"Broken (0)", u"Coated sheets (3)",
                                                 u"Default steel (12)", u"Thin (0)"}));
  for (const Case& c : cases) {
    Select(page, c.preset);
    EXPECT_EQ(Details(page), c.lines);
    EXPECT_TRUE(page->BtnDelete->Enabled());
  }
}

TEST_F(PresetsPageTest, BeforeVersion470NoCounts) {
  // The order matters: a client reads the server's version when it is created, so the version is
  // set before Reconnect. Reconnect also drops the user, so signing in comes after it.
  Control("/_control/version?v=4.6.9");
  Reconnect();
  SignInAs(u"admin");
  TAlgorithmPresetsPage* page = Open();
  EXPECT_EQ(Captions(page), (std::vector<String>{u"Coated sheets", u"Default steel"}));
  Select(page, u"Default steel");
  const auto lines = Details(page);
  EXPECT_EQ(lines.at(6), u"• Echo Shape Processing: Off");
  EXPECT_EQ(lines.at(7), u"Actions");  // no number of joints
}

TEST_F(PresetsPageTest, AddTakesTheFirstFreeDefaultName) {
  SignInAs(u"admin");
  AddOnServer(u"Configuration 1", R"({"type":"v3weld"})");
  AddOnServer(u"Configuration 2", R"({"type":"v3weld"})");
  AddOnServer(u"configuration 3", R"({"type":"v3weld"})");  // letter case differs: does not count
  TAlgorithmPresetsPage* page = Open();
  ClearLog();
  // Queued before the click, because the dialog runs its own message loop and the click does not
  // return until it closes. The step runs when that loop is idle, and Return accepts the proposed
  // name.
  Script.push_back([] {
    auto* d = Modal<TPresetDialog>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->NameEditWidget->Edit()->Text(), u"Configuration 3");
    Key(VK_RETURN);
  });
  Run([&] { page->BtnAdd->Click(); });
  const auto requests = Requests();
  ASSERT_FALSE(requests.empty());
  // Being the last request also means that the page did not read the list again after adding: the
  // checks below see what it updated by itself.
  EXPECT_EQ(requests.back().method, "POST");
  EXPECT_EQ(requests.back().path, "/presets");
  auto doc = requests.back().Doc();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetRootNode()->FindChildNode(u"Preset/name")->GetInnerText(), u"Configuration 3");
  // The new item is the only one selected and its details show.
  ASSERT_EQ(page->FPresetListBox->SelCount(), 1);
  EXPECT_EQ(page->FPresetListBox->FirstSelectedItem()->Caption(), u"Configuration 3");
  EXPECT_EQ(Details(page).at(0), u"Algorithm Preset “Configuration 3”");
  EXPECT_EQ(Details(page).at(2), u"• Absolute Adjustment: 0.00 mm");
}

TEST_F(PresetsPageTest, AddRefusedReachesTheShellsRoutingWithTheServersText) {
  SignInAs(u"admin");
  TAlgorithmPresetsPage* page = Open();
  Select(page, u"Default steel");
  // Makes the server refuse one POST to this path with 403; the errors text must come back inside
  // the exception's message.
  Rule("path=/presets&method=POST&status=403&count=1&errors=Preset names are locked.");
  std::vector<String> routed;
  TApplicationEvents events(nullptr);
  // The refusal leaves the button's handler as an exception and arrives here. Other exception
  // types are not recorded, so they would show up as a missing entry in the comparison below.
  events.OnException = [&](TObject*, Exception& e) {
    if (dynamic_cast<EPresetUpdateFailed*>(&e)) routed.push_back(e.Message());
  };
  Script.push_back([] {
    ASSERT_NE(Modal<TPresetDialog>(), nullptr);
    Key(VK_RETURN);
  });
  Run([&] { Click(page, u"Add"); });
  EXPECT_EQ(routed, std::vector<String>{u"The server refused adding the new algorithm preset \u201CConfiguration 1\u201D "
                                        u"(403 Forbidden: \u201CPreset names are locked.\u201D). The change was not made."});
  // The page agrees with the server: nothing was added.
  EXPECT_EQ(Captions(page), (std::vector<String>{u"Coated sheets (3)", u"Default steel (12)"}));
  // Reads the presets from the server again, so the count of 2 is the server's own and not just
  // what the page kept.
  FetchPresets();
  EXPECT_EQ(GetAlgPresetCount(), 2);
}

TEST_F(PresetsPageTest, EditRefusedKeepsEverythingAndTellsTheUser) {
  SignInAs(u"admin");
  TAlgorithmPresetsPage* page = Open();
  Select(page, u"Coated sheets");
  const std::vector<String> before = Details(page);
  // The path carries the preset's id: 2 is "Coated sheets", as the lookup by id further down
  // confirms.
  Rule("path=/presets/2&method=POST&status=403&count=1&errors=Locked.");
  Script.push_back([] {
    auto* d = Modal<TPresetDialog>();
    ASSERT_NE(d, nullptr);
    d->NameEditWidget->Edit()->SetText(u"Aaa coated");
    Key(VK_RETURN);
  });
  // Said as every refusal is, naming the change and the server's answer.
  std::vector<std::string> routed;
  TApplicationEvents events(nullptr);
  events.OnException = [&](TObject*, Exception& e) {
    if (dynamic_cast<EPresetUpdateFailed*>(&e)) routed.push_back(platform::rtl::StringToUtf8(e.Message()));
  };
  Run([&] { Click(page, u"Edit"); });
  ASSERT_EQ(routed.size(), 1u);
  // Start and end are checked separately, which leaves open how the message names the preset
  // between them.
  EXPECT_THAT(routed[0], ::testing::StartsWith("The server refused saving changes to algorithm preset "));
  EXPECT_THAT(routed[0], ::testing::EndsWith("(403 Forbidden: \u201CLocked.\u201D). The change was not made."));
  EXPECT_EQ(Captions(page), (std::vector<String>{u"Coated sheets (3)", u"Default steel (12)"}));
  EXPECT_EQ(Details(page), before);
  // No fetch comes before this lookup: the refused name must not have stayed in the local copy
  // either.
  EXPECT_EQ(FindPresetById(2)->name, u"Coated sheets");

  // Accepted: renamed, re-sorted, still the only selection.
  Select(page, u"Default steel");
  Script.push_back([] {
    Modal<TPresetDialog>()->NameEditWidget->Edit()->SetText(u"Bare steel");
    Key(VK_RETURN);
  });
  Run([&] { Click(page, u"Edit"); });
  // The renamed preset moves from second to first place and keeps its count of 12, as it is still
  // the preset with id 1.
  EXPECT_EQ(Captions(page), (std::vector<String>{u"Bare steel (12)", u"Coated sheets (3)"}));
  EXPECT_EQ(page->FPresetListBox->FirstSelectedItem()->Caption(), u"Bare steel");
  EXPECT_EQ(page->FPresetListBox->SelCount(), 1);
  EXPECT_EQ(Details(page).at(0), u"Algorithm Preset “Bare steel”");
  FetchPresets();
  EXPECT_EQ(FindPresetById(1)->name, u"Bare steel");
}

TEST_F(PresetsPageTest, DeleteSelectsTheNextOrTheNewLast) {
  SignInAs(u"admin");
  AddOnServer(u"A", R"({"type":"v3weld"})");
  AddOnServer(u"B", R"({"type":"v3weld"})");
  AddOnServer(u"C", R"({"type":"v3weld"})");
  TAlgorithmPresetsPage* page = Open();
  // The seeded presets are used by welds: the server keeps them.
  struct Case {
    // The cases share one page and build on each other, so their order counts. The list starts as
    // A, B, C, Coated sheets, Default steel; removing B selects C, the item that moves into its
    // place, and leaves 4.
    const char16_t* remove;
    const char16_t* selectedAfter;  // nullptr: none
    size_t left;
  } cases[] = {
      {u"B", u"C", 4},
      {u"C", u"Coated sheets", 3},
      {u"A", u"Coated sheets", 2},
      {u"Coated sheets", u"Coated sheets", 2},  // refused: said, and nothing changes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(c.remove));
    Select(page, c.remove);
    // The first step answers the question. Its title is checked so that Return cannot confirm some
    // other dialog unnoticed.
    Script.push_back([] {
      auto* d = Modal<uni::TDialogBuilder>();
      ASSERT_NE(d, nullptr);
      const auto texts = DialogTexts(d);
      ASSERT_GE(texts.size(), 2u);
      EXPECT_EQ(texts[0], u"Delete Preset");
      Key(VK_RETURN);
    });
    const bool refused = String(c.remove) == u"Coated sheets";
    // The second step is queued only for the refused case, since Run reports steps that are left
    // over. It needs the first dialog closed and the error dialog on top.
    if (refused)
      Script.push_back([] {
        auto* d = Modal<uni::TDialogBuilder>();
        ASSERT_NE(d, nullptr);
        const auto texts = DialogTexts(d);
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[0], u"Failed to delete preset");
        EXPECT_EQ(texts[1],
                  u"The server refused deleting algorithm preset \u201CCoated sheets\u201D (403 Forbidden: \u201CPreset is "
                  u"used by welds.\u201D). The change was not made.");
        Key(VK_RETURN);
      });
    Run([&] { Click(page, u"Delete"); });
    EXPECT_TRUE(Script.empty());
    EXPECT_EQ(static_cast<size_t>(page->FPresetListBox->ItemCount()), c.left);
    ASSERT_NE(page->FPresetListBox->FirstSelectedItem(), nullptr);
    EXPECT_EQ(page->FPresetListBox->FirstSelectedItem()->Caption(), c.selectedAfter);
    EXPECT_EQ(Details(page).at(0), u"Algorithm Preset “" + String(c.selectedAfter) + u"”");
  }
}

TEST_F(PresetsPageTest, DeletingTheOnlyPresetLeavesTheAddButton) {
  SignInAs(u"admin");
  // Set before the presets are deleted; otherwise the server would refuse with "Preset is used by
  // welds", as in the test above.
  Control("/_control/services?unused_presets=1");  // nothing refers to the seeded presets
  TAlgorithmPresetsPage* page = Open();
  for (const char16_t* name : {u"Default steel", u"Coated sheets"}) {
    Select(page, name);
    Script.push_back([] { Key(VK_RETURN); });
    Run([&] { Click(page, u"Delete"); });
  }
  EXPECT_EQ(page->FPresetListBox->ItemCount(), 0);
  EXPECT_FALSE(page->BtnDelete->Enabled());
  // With no preset left, the details offer only Add; Edit and Delete have nothing to act on.
  EXPECT_EQ(Details(page),
            (std::vector<String>{u"No algorithmic presets have been created yet.", u"Actions", u"[Add]"}));
  FetchPresets();
  EXPECT_EQ(GetAlgPresetCount(), 0);
}

TEST_F(PresetsPageTest, TheListsMenuOffersEditAndDeleteOnlyForASelection) {
  SignInAs(u"admin");
  TAlgorithmPresetsPage* page = Open();
  // Reads the items after the menu has closed; they stay as the last opening filled them.
  // Separators have no useful caption and are written as "-".
  auto captions = [&] {
    std::vector<String> out;
    for (int i = 0; i < page->FListPopup->Items()->Count(); ++i) {
      uni::TUBCustomItem* item = page->FListPopup->Items()->Items(i);
      out.push_back(dynamic_cast<uni::TUBSeparatorItem*>(item) ? String(u"-") : item->Caption());
    }
    return out;
  };
  auto rightClick = [&] {
    RECT r;
    GetWindowRect(page->FPresetListBox->Handle(), &r);
    // A point 20 pixels above the lower edge lies on empty list space, so the right click hits no
    // item and leaves the selection as the test set it.
    const POINT p{r.left + 20, r.bottom - 20};  // below the items
    // Press, release and Escape are all queued before messages are processed. The menu runs its
    // own loop, so a key sent after it opened would come too late to close it.
    InjectMouseButton(1, true, p);
    InjectMouseButton(1, false, p);
    Key(VK_ESCAPE);  // read by the menu's loop: closes it
    Application->ProcessMessages();
  };
  rightClick();
  // The separator is there even when nothing follows it.
  EXPECT_EQ(captions(), (std::vector<String>{u"Add", u"-"}));
  Select(page, u"Default steel");
  rightClick();
  EXPECT_EQ(captions(), (std::vector<String>{u"Add", u"-", u"Edit", u"Delete"}));
}

// The same refusal with the program's main form around the page: its
// exception routing shows the server's text in the update-error dialog.
class PresetsPageInShellTest : public testing::TSettingsPagesTest {};

TEST_F(PresetsPageInShellTest, AddRefusedShowsTheServersTextAndKeepsTheConnection) {
  StartMain();
  auto* page = OpenPage<TAlgorithmPresetsPage>();
  ASSERT_NE(page, nullptr);
  page->FPresetListBox->SelectItemByClick(page->FPresetListBox->GetItem(0), 0);
  Pump();
  Rule("path=/presets&method=POST&status=403&count=1&errors=Preset names are locked.");
  Script.push_back([] {
    ASSERT_NE(dynamic_cast<TPresetDialog*>(Screen->ActiveForm()), nullptr);
    Key(VK_RETURN);
  });
  // These helpers are static and need only the control and the element, so they work here although
  // the page lives in another fixture.
  test::ServerPageTest::ClickElement(
      page->ContentArea, test::ServerPageTest::FindElement<layout::TInlineButton>(page->ContentArea->Flow(), u"Add"));
  Pump();
  EXPECT_EQ(UpdateErrors, std::vector<std::string>{"The server refused adding the new algorithm preset \u201CConfiguration "
                                                    "1\u201D (403 Forbidden: \u201CPreset names are locked.\u201D). The "
                                                    "change was not made."});
  // The refusal must reach the update-error dialog only: nothing is left unrouted, and the server
  // settings view does not open as if the connection were lost.
  EXPECT_TRUE(Unrouted.empty());
  EXPECT_EQ(Main->FViewWebServiceConfig, nullptr);
  EXPECT_EQ(page->FPresetListBox->ItemCount(), 2);
}

}  // namespace
}  // namespace velmora
