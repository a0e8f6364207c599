// The group page, the products page and the group selector on the headless
// backend against the test data server, with the real main form.
#include <gtest/gtest.h>

#include "libs/uni/src/uni_stddialogs.h"
#include "velmora/pages/dlg_group_selector.h"
#include "velmora/pages/page_group.h"
#include "velmora/pages/page_part.h"
#include "velmora/pages/page_products.h"
#include "velmora/pages/tests/product_pages_support.h"
#include "velmora/services/dm_quick_collection.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_products.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/view_main.h"

namespace velmora {
namespace {

using namespace velmora::testing;
using platform::rtl::StringToUtf8;

bool Contains(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

// The tests share one order: server data is prepared, the main form started, a page opened with
// Open, and a step for the coming dialog queued with Then or ThenEnter. Only then does PressOn
// send the key that opens the dialog. Results are read afterwards from Changes(), UpdateErrors and
// a page fetched anew.
class GroupPagesTest : public TSettingsPagesTest {
 protected:
  // Gives null, after a non-fatal failure, when the page that opens is no group page, so callers
  // assert on the result before using it. The log is cleared last: requests sent while preparing
  // data or opening the page then do not show up in Changes(), and a test can compare with the
  // exact list its own command sends.
  TGroupPage* Open(int32_t id) {
    Page = OpenEntityPage(Main.get(), TGroupPage::Class(), id);
    auto* page = dynamic_cast<TGroupPage*>(Page);
    EXPECT_NE(page, nullptr);
    ClearLog();
    return page;
  }
  // The page takes the keys first, since a key goes to the focused control. When the key opens a
  // dialog, the queued step runs before this call returns, so Then has to come first and its
  // captured results can be read on the next line.
  void PressOn(TBasePage* page, int key, TShiftState shift = 0) {
    page->SetFocus();
    Press(key, shift);
    Pump();
  }
  // The key-value rows of the flow's tables as "Key Value".
  static std::string Rows(layout::TBlockNode* node) {
    std::string out;
    // Looks at the direct items of the node only, so a table nested in a deeper block is not seen.
    // Each paragraph adds its text and one blank: a cell "Groups:" and a cell "3" give "Groups: 3
    // ", which is why the expected strings end in a blank.
    for (int i = 0; i < node->ItemCount(); ++i)
      if (auto* t = dynamic_cast<layout::TTable*>(node->Items(i)))
        for (layout::TTableCell* c : t->Cells)
          for (int j = 0; j < c->ItemCount(); ++j)
            if (auto* p = dynamic_cast<layout::TSimplePara*>(c->Items(j))) out += StringToUtf8(p->Text()) + " ";
    return out;
  }
  // The inline texts of the flow that are links, in order.
  static std::vector<String> LinkTexts(layout::TBlockNode* node) {
    std::vector<String> out;
    // A link whose whole text is empty or a single zero-width space shows nothing to the reader
    // and is left out, so the expected lists hold visible captions alone.
    for (layout::TInlineText* t : Texts(node))
      if (t->Link() && !t->Text().empty() && t->Text() != u"\u200B") out.push_back(t->Text());
    return out;
  }
};

TEST_F(GroupPagesTest, TheCommentOfGroupsComesWithServer470) {
  for (const char* version : {"4.6.0", "4.7.0"}) {
    // The version is set before the main form starts, and the form is torn down at the end of the
    // round, so that each version is met by a fresh form.
    Control(std::string("/_control/version?v=") + version);
    StartMain(u"inspector", u"Weld4ever");
    TGroupPage* page = Open(1);
    ASSERT_NE(page, nullptr);
    const bool comments = std::string(version) == "4.7.0";
    const std::string text = AllText(page->Content()->Flow());
    EXPECT_EQ(Contains(text, "[Comment]"), comments) << version;
    std::vector<std::string> menu = EditMenu(Main.get());
    EXPECT_EQ(menu.size(), comments ? 7u : 6u);
    EXPECT_EQ(menu.front(), "Create Part... [Ctrl+N]");
    // The find compares whole captions, so the item has to read exactly "Edit Comment", with no
    // shortcut in brackets after it. With 4.6.0 it is absent and the menu has 6 items; with 4.7.0
    // it is the seventh.
    EXPECT_EQ(std::find(menu.begin(), menu.end(), "Edit Comment") != menu.end(), comments);
    Main.reset();
    Pump();
  }
}

TEST_F(GroupPagesTest, SubgroupsAndPartsInNaturalOrder) {
  StartMain(u"inspector", u"Weld4ever");
  // Subgroups and parts added in an order that is not the natural one.
  for (const char16_t* n : {u"Sub 10", u"Sub 9"}) CreateGroup(n, 1);
  for (const char16_t* n : {u"Panel 10", u"Panel 2"}) CreatePart(n, 1, u"qelt-steel", u"");
  TGroupPage* page = Open(1);
  ASSERT_NE(page, nullptr);
  // Both the order of creation and a plain comparison of characters would put "Sub 10" before "Sub
  // 9" and "Panel 10" before "Panel 2", as '1' sorts before '9' and '2'. Only comparing the digits
  // as numbers gives this list. Subgroups come before parts, and each part brings a second link,
  // "Images: ".
  EXPECT_EQ(LinkTexts(page->Content()->Flow()),
            (std::vector<String>{u"Doors", u"Sub 9", u"Sub 10", u"B-pillar reinforcement", u"Images: ", u"Panel 2",
                                 u"Images: ", u"Panel 10", u"Images: "}));
  const std::string text = AllText(page->Content()->Flow());
  EXPECT_TRUE(Contains(text, "Welded body structure")) << text;
  EXPECT_TRUE(Contains(text, "This part does not yet contain any images.")) << text;
}

// Names of 255 characters without a blank, at 1x and 2x: the group's
// heading, a subgroup's line and a part's card are cut short with an
// ellipsis (whole in the hint) and the page never scrolls sideways.
TEST_F(GroupPagesTest, LongNamesAreCutShortAndThePageDoesNotScrollSideways) {
  const vcltest::TBackTo96 back;
  const String group = String(255, u'G'), sub = String(255, u'S'), part = String(255, u'P');
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    platform::win::Headless()->SetDpi(dpi);
    StartMain(u"inspector", u"Weld4ever");
    SetGroupName(1, group);
    // The server's data outlives the main form, which is rebuilt for each density. The subgroup
    // and the part made at 96 DPI are still there at 192; making them again would upset the count
    // of three long texts below.
    if (dpi == 96) {
      CreateGroup(sub, 1);
      CreatePart(part, 1, u"qelt-steel", u"");
    }
    TGroupPage* page = Open(1);
    ASSERT_NE(page, nullptr);
    layout::TRichContentControl* content = page->Content();
    content->Update();
    SCROLLINFO si{};
    si.fMask = SIF_ALL;
    // The page scrolls sideways when its range holds more than one page: a range of 0 to 799 with
    // a page of 800 gives 800 > 800, which is false. No scroll information at all also counts as
    // not scrolling.
    const bool sideways = GetScrollInfo(content->Handle(), SB_HORZ, &si) && si.nMax - si.nMin + 1 > int(si.nPage);
    EXPECT_FALSE(sideways);
    int cut = 0;
    for (layout::TInlineText* t : Texts(content->Flow())) {
      if (t->Text() != group && t->Text() != sub && t->Text() != part) continue;
      ++cut;
      EXPECT_TRUE(t->Shortened()) << StringToUtf8(t->Text().substr(0, 3));
      RECT r{};
      ASSERT_TRUE(t->GetRect(r));
      EXPECT_LE(r.right, content->ClientWidth());
      platform::vcl::THintInfo info;
      const TPoint off = content->GetScrollOffset();
      // The text's rectangle is measured in the whole content, the hint's cursor in the visible
      // part, hence the scroll offset is taken off. A text from 900 to 920 down in a content
      // scrolled by 500 has its middle at 910 - 500 = 410.
      info.CursorPos = TPoint{(r.left + r.right) / 2 - off.X, (r.top + r.bottom) / 2 - off.Y};
      // Sending the message directly asks for the hint at once, without moving a mouse or waiting
      // for the hint's delay. The control writes its answer into info, whose address travels in
      // the message.
      content->Perform(platform::vcl::CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
      EXPECT_EQ(info.HintStr, t->Text());
    }
    // The loop skips every text that is not one of the long names, so without this count it would
    // also pass if none of them were on the page.
    EXPECT_EQ(cut, 3);
    Page = nullptr;
    Main.reset();
    Pump();
  }
}

TEST_F(GroupPagesTest, TheButtonsAreAsWideAsTheWidestCaptionInDialogUnits) {
  StartMain(u"inspector", u"Weld4ever");
  TGroupPage* page = Open(1);
  ASSERT_NE(page, nullptr);
  layout::TInlineButton* b = FindButton(page->Content()->Flow(), u"Import (XML)");
  ASSERT_NE(b, nullptr);
  const int dlu = page->ActionButtonWidthDLU();
  // The common width is the least a button gets, and twice that width is the most.
  EXPECT_EQ(b->MinWidthDLU(), dlu);
  EXPECT_EQ(b->MaxWidthDLU(), 2 * dlu);
  // About four dialog units to a character: a caption of 12 characters
  // needs some 50, not its width in pixels.
  EXPECT_GT(dlu, 30);
  EXPECT_LT(dlu, 100);
  RECT r;
  ASSERT_TRUE(b->GetRect(r));
  // Horizontally, four dialog units are one average character. With characters 7 pixels wide, 50
  // units come to about 50 * 7 / 4 = 87 pixels, well below this limit.
  EXPECT_LT(r.right - r.left, 250);
}

TEST_F(GroupPagesTest, RenameComparesWithTheSiblingsOfItsLevel) {
  StartMain(u"inspector", u"Weld4ever");
  CreateGroup(u"Hinges", 1);  // a sibling of Doors
  // The group was made through the service, which does not tell the tree, so the tree has to be
  // read again before it knows the new sibling.
  RefreshTree(Main.get());
  struct Case {
    int32_t Group;
    const char16_t* Taken;  // a sibling's name: refused
    const char16_t* Free;   // a name taken only at another level
  } cases[] = {{3, u"Body in white", u"Doors"}, {2, u"Hinges", u"Closures"}};
  // Group 3 stands at the top level beside "Body in white", so that name is refused, while "Doors"
  // lies one level down inside group 1 and is accepted.
  for (const Case& c : cases) {
    TGroupPage* page = Open(c.Group);
    bool refused = false;
    // The first Enter has to leave the dialog open and the second has to close it. Pump lets the
    // first Enter take effect before the dialog is looked for; if the taken name had been
    // accepted, there would be no active dialog and refused would stay false.
    Then([&] {
      TypeIntoDialog(c.Taken);
      Key(VK_RETURN);
      Pump();
      refused = ActiveDialog() != nullptr;
      TypeIntoDialog(c.Free);
      Key(VK_RETURN);
    });
    PressOn(page, VK_F2);
    EXPECT_TRUE(refused) << c.Group;
    // A single request shows that the refused name was turned down in the dialog and not sent to
    // the server.
    EXPECT_EQ(Changes(), std::vector<std::string>{"POST /groups/" + std::to_string(c.Group)});
    page = dynamic_cast<TGroupPage*>(CurrentMainViewPage(Main.get()));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Group()->Name(), c.Free);
  }
}

// A group or part renamed with F2 keeps its node expanded, and the nodes
// below it that were expanded stay so.
TEST_F(GroupPagesTest, ARenameKeepsTheNodesExpanded) {
  StartMain(u"inspector", u"Weld4ever");
  TNavTree* tree = Main->FViewMain->NavTree();
  // Nodes are looked up by class and id at each use instead of being kept in a variable, so the
  // checks hold even if the rename replaces the node objects.
  auto node = [&](TPageClass Class, int32_t Id) { return tree->FindNode(Class, Id); };
  struct Case {
    TPageClass Class;
    int32_t Id;
    const char16_t* Name;
  } cases[] = {{TGroupPage::Class(), 1, u"Body shop"}, {TPartPage::Class(), 1, u"Door panel"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::rtl::StringToUtf8(c.Name));
    // Group 1 holds group 2, which holds part 1, so the three nodes form one branch, expanded from
    // the top down. The first case renames its top and checks the nodes below; the second renames
    // its lowest node and checks those above. Each round expands them again and so does not lean
    // on the one before.
    for (auto [cls, id] : {std::pair{TGroupPage::Class(), 1}, std::pair{TGroupPage::Class(), 2},
                           std::pair{TPartPage::Class(), 1}}) {
      ASSERT_NE(node(cls, id), nullptr);
      node(cls, id)->SetExpanded(true);
    }
    Page = OpenEntityPage(Main.get(), c.Class, c.Id);
    ASSERT_NE(Page, nullptr);
    Then([&] {
      TypeIntoDialog(c.Name);
      Key(VK_RETURN);
    });
    PressOn(Page, VK_F2);
    ASSERT_NE(node(c.Class, c.Id), nullptr);
    EXPECT_EQ(node(c.Class, c.Id)->Caption(), c.Name);
    for (auto [cls, id] : {std::pair{TGroupPage::Class(), 1}, std::pair{TGroupPage::Class(), 2},
                           std::pair{TPartPage::Class(), 1}})
      EXPECT_TRUE(node(cls, id)->Expanded()) << platform::rtl::StringToUtf8(String(cls->ClassName)) << " " << id;
  }
}

TEST_F(GroupPagesTest, DeletingAGroupTakesEveryPartBelowOutOfTheQuickCollection) {
  StartMain(u"inspector", u"Weld4ever");
  // Body in white holds part 2 (weld 14) and the subgroup Doors with part 1
  // (welds 11 to 13). The other part stays.
  AddPartsToQuickCollection({1, 2, 3});
  AddWeldsToQuickCollection({11, 12, 13, 14});
  AddBondsToQuickCollection({21});
  TGroupPage* page = Open(1);
  std::string question;
  Then([&] {
    question = DialogTexts();
    Key(VK_RETURN);
  });
  PressOn(page, VK_DELETE);
  EXPECT_TRUE(Contains(question, "including its contained subgroups and parts")) << question;
  // Of parts 1, 2 and 3 only part 3 lies outside the group. Part 1 is two levels down, so its
  // removal, and that of welds 11 to 13, shows that the subgroups are followed too. Bond 21 is not
  // below the group and stays.
  EXPECT_EQ(GetQuickCollectionParts(), TIdList{3});
  EXPECT_TRUE(GetQuickCollectionWelds().empty());
  EXPECT_EQ(GetQuickCollectionBonds(), TIdList{21});
  ASSERT_NE(CurrentMainViewPage(Main.get()), nullptr);
  EXPECT_EQ(CurrentMainViewPage(Main.get())->PageClass(), TProductsPage::Class());
  EXPECT_FALSE(NodeExists(Main.get(), TGroupPage::Class(), 2));
  // Takes out the ids the delete rightly left, so that the test leaves nothing of its own in the
  // collection.
  RemovePartsFromQuickCollection({3});
  RemoveBondsFromQuickCollection({21});
}

// A group whose subgroup or part cannot be read is not deleted: its parts
// could not be taken out of the quick collection, so the user is told what
// could not be read and nothing is lost.
TEST_F(GroupPagesTest, ADeleteWhoseSubtreeCannotBeReadIsRefusedAndSaysWhat) {
  StartMain(u"inspector", u"Weld4ever");
  struct Case {
    const char* Refused;
    const char* Told;
  } cases[] = {{"/groups/2", "subgroup “Doors”"}, {"/parts/1", "part “Door inner panel left”"}};
  // The two cases fail at different depths: reading group 2 fails just below group 1, while part 1
  // is reached only after group 2 has been read. The message has to name the item that failed, not
  // merely the group to be deleted.
  for (const Case& c : cases) {
    AddPartsToQuickCollection({1, 2});
    AddWeldsToQuickCollection({11, 14});
    TGroupPage* page = Open(1);
    ASSERT_NE(page, nullptr);
    // The rule is used up by one matching request, so it is set after the page is open; set
    // earlier, a read made while opening could consume it and the delete would then succeed.
    Rule(std::string("path=") + c.Refused + "&status=403&errors=Refused");  // the read below, once
    UpdateErrors.clear();
    ThenEnter();
    PressOn(page, VK_DELETE);
    ASSERT_EQ(UpdateErrors.size(), 1u) << c.Refused;
    EXPECT_TRUE(Contains(UpdateErrors[0], "“Body in white” was not deleted")) << UpdateErrors[0];
    EXPECT_TRUE(Contains(UpdateErrors[0], c.Told)) << UpdateErrors[0];
    // No change at all was sent: the whole subtree is read before the first deletion, so a failure
    // halfway leaves the server's data and the collection as they were.
    EXPECT_TRUE(Changes().empty()) << c.Refused;
    EXPECT_EQ(GetQuickCollectionParts(), (TIdList{1, 2}));
    EXPECT_EQ(GetQuickCollectionWelds(), (TIdList{11, 14}));
    EXPECT_TRUE(NodeExists(Main.get(), TGroupPage::Class(), 1));
    RemovePartsFromQuickCollection({1, 2});
    RemoveWeldsFromQuickCollection({11, 14});
  }
}

TEST_F(GroupPagesTest, AGroupCommentCanBeSetAndRemoved) {
  StartMain(u"inspector", u"Weld4ever");
  TGroupPage* page = Open(1);
  // The step is queued before the click, as the comment dialog opens during it. Enter on an empty
  // text is accepted here and removes the comment, where an ordinary edit would replace it.
  Then([] {
    TypeIntoDialog(u"");
    Key(VK_RETURN);
  });
  ClickElement(page->Content(), FindButton(page->Content()->Flow(), u"Comment"));
  page = dynamic_cast<TGroupPage*>(CurrentMainViewPage(Main.get()));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Group()->Comment(), u"");
  EXPECT_EQ(Changes(), std::vector<std::string>{"POST /groups/1"});
}

// A group whose read the server refuses says so on its page; renaming,
// deleting or commenting it says that it could not be read and sends
// nothing.
TEST_F(GroupPagesTest, CommandsOnAGroupThatCannotBeReadSaySo) {
  StartMain(u"inspector", u"Weld4ever");
  // A count of -1 keeps the rule in force for the rest of the test. Opening the page, both keys
  // and the direct call below each meet the refusal, whereas a rule without a count serves one
  // request.
  Rule("path=/groups/1&status=403&errors=Refused&count=-1");
  TGroupPage* page = Open(1);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(Contains(AllText(page->Content()->Flow()), "The group “Body in white” could not be read."))
      << AllText(page->Content()->Flow());
  for (int key : {VK_F2, VK_DELETE}) {
    UpdateErrors.clear();
    PressOn(page, key);
    ASSERT_EQ(UpdateErrors.size(), 1u) << key;
    EXPECT_TRUE(Contains(UpdateErrors[0], "“Body in white” could not be read")) << UpdateErrors[0];
  }
  // Called directly, the handler lets its exception through to the caller; started by a key, the
  // same kind of failure ends up in UpdateErrors. The main form still being active shows that no
  // comment dialog was left open.
  EXPECT_THROW(page->HandleEditCommentClicked(page), EGroupUpdateFailed);
  EXPECT_EQ(Screen->ActiveForm(), Main.get());
  EXPECT_TRUE(Changes().empty());
}

TEST_F(GroupPagesTest, CreateSubgroupDefaultsAndCancel) {
  StartMain(u"inspector", u"Weld4ever");
  TGroupPage* page = Open(1);
  String proposed;
  Then([&] {
    proposed = DialogEdit()->Text();
    Key(VK_RETURN);  // the default name, unchanged, is accepted
  });
  PressOn(page, 'N', ssCtrl | ssShift);
  EXPECT_EQ(proposed, u"Group");
  EXPECT_EQ(Changes(), std::vector<std::string>{"POST /groups"});
  ASSERT_NE(CurrentMainViewPage(Main.get()), nullptr);
  EXPECT_EQ(CurrentMainViewPage(Main.get())->PageClass(), TGroupPage::Class());
  const int32_t created = NodeIdByCaption(Main.get(), TGroupPage::Class(), u"Group");
  EXPECT_EQ(ParentIdOf(Main.get(), TGroupPage::Class(), created), 1);
  // Cancelled: the tree is read again (a group made meanwhile by someone
  // else shows), nothing else is selected.
  page = Open(1);
  const int32_t elsewhere = velmora::CreateGroup(u"Made elsewhere", 1);
  // Making the group is itself a change sent to the server, so the log is emptied again; otherwise
  // the cancelled command could not be shown to have sent nothing.
  ClearLog();
  // Makes sure the tree does not know the new group yet. Without this, finding it after the cancel
  // would not prove that the tree was read again.
  ASSERT_FALSE(NodeExists(Main.get(), TGroupPage::Class(), elsewhere));
  ThenEscape();
  PressOn(page, 'N', ssCtrl | ssShift);
  EXPECT_EQ(Changes(), std::vector<std::string>{});
  EXPECT_TRUE(NodeExists(Main.get(), TGroupPage::Class(), elsewhere));
  page = dynamic_cast<TGroupPage*>(CurrentMainViewPage(Main.get()));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->EntityId(), 1);
}

TEST_F(GroupPagesTest, TheProductsPageCountsAndItsCover) {
  StartMain(u"", u"");
  auto* page = dynamic_cast<TProductsPage*>(OpenEntityPage(Main.get(), TProductsPage::Class(), 0));
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->AccessDeniedPanel(), nullptr);
  EXPECT_TRUE(page->AccessDeniedPanel()->Visible());
  SignIn(u"inspector", u"Weld4ever");
  Pump();
  page = dynamic_cast<TProductsPage*>(CurrentMainViewPage(Main.get()));
  ASSERT_NE(page, nullptr);
  // After signing in the panel is gone, not merely hidden: the accessor gives null, so code that
  // asks for its visibility has to check the pointer first.
  EXPECT_EQ(page->AccessDeniedPanel(), nullptr);
  std::string text = AllText(page->Content()->Flow());
  for (const char* s : {"Products", "[Create Group...]", "[Create Part...]", "[Import (XML)...]"})
    EXPECT_TRUE(Contains(text, s)) << s << " in " << text;
  EXPECT_EQ(Rows(page->Content()->Flow()),
            "Groups: 3 Parts: 3 Spot welds: 4 Adhesive bonds: 2 Images: 4 Inspection routes: 3 ");
  EXPECT_EQ(EditMenu(Main.get()), (std::vector<std::string>{"Create Group [Ctrl+Shift+N]", "Create Part [Ctrl+N]"}));
  // Without parts there is no Parts row.
  for (int32_t id : {1, 2, 3}) DeletePart(id);
  // The parts were deleted through the service behind the page's back, so the page has to be
  // filled again. The other rows stay even at 0; welds, bonds, images and routes went with their
  // parts.
  page->Populate();
  EXPECT_EQ(Rows(page->Content()->Flow()),
            "Groups: 3 Spot welds: 0 Adhesive bonds: 0 Images: 0 Inspection routes: 0 ");
}

// ---------------------------------------------------------------- the selector

TEST_F(GroupPagesTest, TheSelectorOffersTheGroupsButNotTheOneMoved) {
  StartMain(u"inspector", u"Weld4ever");
  CreateGroup(u"Closures 10", 0);
  CreateGroup(u"Closures 9", 0);
  TProductIndex index;
  GetProductIndex(index);
  auto captions = [](TGroupSelectorDialog& d) {
    std::vector<String> out;
    // A std::function, since the walk calls itself and a lambda held in an auto variable cannot
    // name itself. It goes depth first and indents each level by two blanks, so "  Doors" in a
    // list means a child of the entry above it. The root itself is not listed.
    std::function<void(uni::TUniTreeNode*, const String&)> walk = [&](uni::TUniTreeNode* n, const String& indent) {
      for (int i = 0; i < n->ItemCount(); ++i) {
        out.push_back(indent + n->GetItem(i)->Caption());
        walk(n->GetItem(i), indent + u"  ");
      }
    };
    walk(d.FTreeView->Root(), u"");
    return out;
  };
  TGroupSelectorDialog part(nullptr, index);
  EXPECT_EQ(part.Caption(), u"Move Part");
  EXPECT_EQ(captions(part), (std::vector<String>{u"<no group>", u"Body in white", u"  Doors", u"Closures",
                                                 u"Closures 9", u"Closures 10"}));
  EXPECT_FALSE(part.FOkayButton->Enabled());
  // With a group's id the dialog moves that group. Group 1 is left out together with "Doors" below
  // it, because a group moved into itself or its own subgroup would form a loop in the tree.
  TGroupSelectorDialog group(nullptr, index, 1);
  EXPECT_EQ(group.Caption(), u"Move Group");
  EXPECT_EQ(captions(group), (std::vector<String>{u"<no group>", u"Closures", u"Closures 9", u"Closures 10"}));
}

TEST_F(GroupPagesTest, MoveThroughTheInstalledSelector) {
  StartMain(u"inspector", u"Weld4ever");
  TGroupSelectorDialog::Install();
  TPartPage* page = dynamic_cast<TPartPage*>(OpenEntityPage(Main.get(), TPartPage::Class(), 1));
  ASSERT_NE(page, nullptr);
  bool disabledFirst = false;
  Then([&] {
    auto* d = dynamic_cast<TGroupSelectorDialog*>(Screen->ActiveForm());
    ASSERT_NE(d, nullptr);
    // Read before any key is sent, since Home selects an entry and Enter can then accept it. The
    // variable starts as false, so the check after the command also fails if this step never ran.
    disabledFirst = !d->FOkayButton->Enabled();
    d->FTreeView->SetFocus();
    Key(VK_HOME);  // the no-group entry
    Pump();
    Key(VK_RETURN);
  });
  ASSERT_TRUE(RunTreeCommand(Main.get(), u"Move"));
  EXPECT_TRUE(disabledFirst);
  EXPECT_EQ(ParentIdOf(Main.get(), TPartPage::Class(), 1), 0);
  ClearGroupSelector();
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The tree's context menu runs the pages' operations: create, clone, move
// with the real selector, export and delete, as an inspector.
TEST_F(GroupPagesTest, TheTreesProductCommandsEndToEnd) {
  StartMain(u"inspector", u"Weld4ever");
  TGroupSelectorDialog::Install();
  auto current = [&] { return CurrentMainViewPage(Main.get()); };
  // Gives 0 when the current page belongs to no entity, so a command that ends on the wrong kind
  // of page shows up as a wrong id instead of a crash.
  auto entity = [&] {
    auto* e = dynamic_cast<TEntityPage*>(current());
    return e ? e->EntityId() : 0;
  };
  ASSERT_NE(OpenEntityPage(Main.get(), TProductsPage::Class(), 0), nullptr);
  // Each command acts on what is current, and each creation makes its result current. The subgroup
  // therefore lands in the new group and the part in the subgroup, without any page being opened
  // in between.
  ThenEnter();  // "Group"
  ASSERT_TRUE(RunTreeCommand(Main.get(), u"Create Group"));
  ASSERT_EQ(current()->PageClass(), TGroupPage::Class());
  const int32_t group = entity();
  EXPECT_EQ(ParentIdOf(Main.get(), TGroupPage::Class(), group), 0);
  ThenEnter();  // "Group" again: a subgroup may share its parent's name
  ASSERT_TRUE(RunTreeCommand(Main.get(), u"Create Subgroup"));
  const int32_t sub = entity();
  EXPECT_EQ(ParentIdOf(Main.get(), TGroupPage::Class(), sub), group);
  ThenEnter();  // "Part"
  ASSERT_TRUE(RunTreeCommand(Main.get(), u"Create Part"));
  ASSERT_EQ(current()->PageClass(), TPartPage::Class());
  const int32_t part = entity();
  EXPECT_EQ(ParentIdOf(Main.get(), TPartPage::Class(), part), sub);

  ASSERT_TRUE(RunTreeCommand(Main.get(), u"Clone"));  // under the progress dialog
  // The cloned part may reach the tree only after further messages, so the loop pumps until two
  // parts are listed. The limit of 50 rounds turns a clone that never arrives into a failed check
  // instead of an endless wait.
  for (int i = 0; i < 50 && ChildCaptions(Main.get(), TGroupPage::Class(), sub, u"TPartPage").size() < 2; ++i) Pump();
  EXPECT_EQ(ChildCaptions(Main.get(), TGroupPage::Class(), sub, u"TPartPage").size(), 2u);

  // Moved to the top level with the selector's no-group entry.
  OpenEntityPage(Main.get(), TPartPage::Class(), part);
  Then([] {
    auto* d = dynamic_cast<TGroupSelectorDialog*>(Screen->ActiveForm());
    ASSERT_NE(d, nullptr);
    d->FTreeView->SetFocus();
    Key(VK_HOME);
    Pump();
    Key(VK_RETURN);
  });
  ASSERT_TRUE(RunTreeCommand(Main.get(), u"Move"));
  EXPECT_EQ(ParentIdOf(Main.get(), TPartPage::Class(), part), 0);

  // XML export through the save dialog.
  const fs::path file = Dir / "moved.xml";
  // Stands in for the save dialog: it fills in the chosen file and returns true, as if the user
  // had confirmed.
  FileDialogProvider = [&](TFileDialogRequest& r) {
    r.Files = {platform::rtl::Utf8ToString(file.string())};
    r.FileName = r.Files[0];
    return true;
  };
  ThenEnter();  // "Export completed"
  ASSERT_TRUE(RunTreeCommand(Main.get(), u"Export (XML)"));
  // Reset as soon as the export is done, because the lambda refers to local variables of this test
  // and must not be called after they are gone.
  FileDialogProvider = nullptr;
  EXPECT_TRUE(fs::exists(file));

  // The group cloned, then deleted with its subgroup.
  OpenEntityPage(Main.get(), TGroupPage::Class(), group);
  const size_t before = ChildCaptions(Main.get(), TProductsPage::Class(), 0, u"TGroupPage").size();
  ASSERT_TRUE(RunTreeCommand(Main.get(), u"Clone"));
  EXPECT_EQ(ChildCaptions(Main.get(), TProductsPage::Class(), 0, u"TGroupPage").size(), before + 1);
  // The original group is opened again after cloning, so that Delete applies to it whichever page
  // the clone left current.
  OpenEntityPage(Main.get(), TGroupPage::Class(), group);
  ThenEnter();
  ASSERT_TRUE(RunTreeCommand(Main.get(), u"Delete"));
  EXPECT_EQ(current()->PageClass(), TProductsPage::Class());
  EXPECT_FALSE(NodeExists(Main.get(), TGroupPage::Class(), group));
  EXPECT_FALSE(NodeExists(Main.get(), TGroupPage::Class(), sub));
  EXPECT_TRUE(NodeExists(Main.get(), TPartPage::Class(), part));  // moved out before
  ClearGroupSelector();
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST_F(GroupPagesTest, AViewerSeesTheMenuButIsToldTheRightIsMissing) {
  StartMain(u"viewer", u"look");
  TGroupPage* page = Open(1);
  ASSERT_NE(page, nullptr);
  const std::string text = AllText(page->Content()->Flow());
  EXPECT_TRUE(Contains(text, "This feature is only available to users with access permissions")) << text;
  EXPECT_FALSE(Contains(text, "[Rename]")) << text;
  EXPECT_EQ(EditMenu(Main.get()).size(), 7u);  // the items stay; each checks the right
  SignInPrompts.clear();
  // Creating a subgroup and importing each lead to one sign-in prompt and then stop, so two keys
  // give two prompts and no request that changes data. The prompts were cleared just before, so
  // earlier ones do not count.
  PressOn(page, 'N', ssCtrl | ssShift);
  PressOn(page, 'I', ssCtrl | ssShift);
  EXPECT_EQ(SignInPrompts.size(), 2u);
  EXPECT_TRUE(Changes().empty());
}

TEST_F(GroupPagesTest, ImportKeysAskForAnXmlFileAtTheirLevel) {
  StartMain(u"inspector", u"Weld4ever");
  std::vector<TFileDialogRequest> asked;
  FileDialogProvider = [&](TFileDialogRequest& r) {
    // Keeps a copy of each request, so that both can be compared after the dialogs have returned.
    asked.push_back(r);
    return false;  // cancelled: nothing is imported
  };
  Page = OpenEntityPage(Main.get(), TProductsPage::Class(), 0);
  PressOn(Page, 'I', ssCtrl | ssShift);  // no menu item, but the key imports
  Page = OpenEntityPage(Main.get(), TGroupPage::Class(), 3);
  PressOn(Page, 'I', ssCtrl | ssShift);
  FileDialogProvider = nullptr;
  ASSERT_EQ(asked.size(), 2u);
  for (const TFileDialogRequest& r : asked) {
    EXPECT_EQ(r.Kind, TFileDialogKind::fdkOpen);
    ASSERT_EQ(r.Filters.size(), 1u);
    EXPECT_EQ(r.Filters[0].Name, u"XML file");
    EXPECT_EQ(r.Filters[0].Masks, u"*.xml");
  }
}

}  // namespace
}  // namespace velmora
