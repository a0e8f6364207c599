// The page framework and navigation tree on the headless backend: unique
// names, page settings on the node and in the store, finding and selecting
// nodes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "libs/typs/settings_writer.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "velmora/pages/page_group.h"
#include "velmora/pages/page_home.h"
#include "velmora/pages/page_part.h"
#include "velmora/pages/page_route.h"
#include "velmora/pages/page_users.h"
#include "velmora/pages/page_welds.h"
#include "velmora/shell/nav_tree.h"

namespace velmora {
namespace {

using namespace vcltest;
namespace fs = std::filesystem;

// Names holds what is already taken. The base name is given as it stands while no entry equals it;
// otherwise numbers are tried from 2 up until one is missing. With Route and Route 3 taken the
// answer is Route 2, so a gap is filled before counting past the highest number.
TEST(MakeUniqueNameTest, FirstFreeNumberFromTwo) {
  struct Case {
    std::vector<String> Names;
    const char16_t* Expected;
  } cases[] = {
      {{}, u"Route"},
      {{u"Route", u"Route 2"}, u"Route 3"},
      {{u"Route 2"}, u"Route"},
      {{u"Route 3", u"Route", u"Route 2"}, u"Route 4"},  // the list need not be sorted
      {{u"route"}, u"Route"},                             // case counts
      {{u"Route", u"Route 3"}, u"Route 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeUniqueName(u"Route", c.Names), c.Expected);
}

// A small tree built by hand. Home and Products share one page class, and the part and its welds
// share the node data 7, so a lookup finds the right node only if it weighs class, data and tree
// order together.
class NavTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    Tree = std::make_unique<TNavTree>(nullptr);
    auto* root = Tree->Root();
    // The number after the page class is the sort priority, and the higher one comes first: Home
    // with 10 and Users with 7 stay ahead of Products with 1 after Sort.
    Home = new TNavNode(root, u"Home", THomePage::Class(), 10, -1, -1);
    Users = new TNavNode(root, u"Users", TUsersPage::Class(), 7, -1, -1);
    Products = new TNavNode(root, u"Products", THomePage::Class(), 1, -1, -1);
    Part = new TNavNode(Products, u"Door", TPartPage::Class(), 10, -1, -1);
    // The node data is the id of the entity that the node stands for. FindNode compares it for
    // entity pages, and a page made on the node takes it as its EntityId.
    Part->SetNodeData(7);
    Welds = new TNavNode(Part, u"Spot Welds", TWeldsPage::Class(), 20, -1, -1);
    Welds->SetNodeData(7);
    Route1 = new TNavNode(Part, u"Route", TRoutePage::Class(), 0, -1, -1);
    Route1->SetNodeData(31);
    Route2 = new TNavNode(Part, u"Route 2", TRoutePage::Class(), 0, -1, -1);
    Route2->SetNodeData(32);
    // Records each selection change with its node, repeats included, so a test can tell a node
    // opened twice from one opened once.
    Tree->OnSelectionChange = [this](TObject*) {
      if (TNavNode* n = Tree->FirstSelectedNavNode()) Opened.push_back(n);
    };
  }
  void TearDown() override {
    Tree.reset();
    Pump();
  }
  std::unique_ptr<TNavTree> Tree;
  // Plain pointers into the tree, valid while the node stands: a test that deletes a node, as with
  // Route1, must not use its pointer afterwards.
  TNavNode *Home, *Users, *Products, *Part, *Welds, *Route1, *Route2;
  std::vector<TNavNode*> Opened;
};

TEST_F(NavTreeTest, GenerateNewNodeNameLooksAtChildrenOfThatClass) {
  EXPECT_EQ(Part->GenerateNewNodeName(u"Route", u"TRoutePage"), u"Route 3");
  EXPECT_EQ(Part->GetEntityNames(u"TRoutePage"), (std::vector<String>{u"Route", u"Route 2"}));
  // The part does have a child called Spot Welds, but of another page class, so the name counts as
  // free among the route pages.
  EXPECT_EQ(Part->GenerateNewNodeName(u"Spot Welds", u"TRoutePage"), u"Spot Welds");
  // Deleting a node also takes it out of its parent's children: Route is free again, although
  // Route 2 is still there.
  delete Route1;
  EXPECT_EQ(Part->GenerateNewNodeName(u"Route", u"TRoutePage"), u"Route");
}

// For an entity page both class and id must match, so route 32 finds Route2 and part 8 finds
// nothing. For other pages the first node of the class is taken, whatever the id.
TEST_F(NavTreeTest, FindNodeComparesTheEntityOnlyForEntityPages) {
  struct Case {
    TPageClass Class;
    int32_t Id;
    TNavNode* Expected;
  } cases[] = {
      {THomePage::Class(), 0, Home},       // depth first: Home before Products
      {THomePage::Class(), 99, Home},      // not an entity page: the id does not count
      {TUsersPage::Class(), 5, Users},
      {TPartPage::Class(), 7, Part},
      {TPartPage::Class(), 8, nullptr},
      {TWeldsPage::Class(), 7, Welds},
      {TRoutePage::Class(), 32, Route2},
      {TGroupPage::Class(), 0, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(Tree->FindNode(c.Class, c.Id), c.Expected) << platform::rtl::StringToUtf8(c.Class->ClassName);
}

TEST_F(NavTreeTest, SelectNodeReopensASelectedNodeAndLeavesTheLocation) {
  // A location of 0 means none, and no SelectedLocation is left on the node. The 12 passed further
  // down is kept there as the text "12", for the page that opens next.
  Tree->SelectNode(TWeldsPage::Class(), 7, 0);
  ASSERT_EQ(Opened, std::vector<TNavNode*>{Welds});
  // The welds node lies below the part, so its parent has to be open once it is selected.
  EXPECT_TRUE(Part->Expanded());
  EXPECT_FALSE(Welds->TempSettings().Contains(u"SelectedLocation"));
  Tree->SelectNode(TWeldsPage::Class(), 7, 12);  // the same node again: opened again
  EXPECT_EQ(Opened, (std::vector<TNavNode*>{Welds, Welds}));
  String v;
  ASSERT_TRUE(Welds->TempSettings().Find(u"SelectedLocation", v));
  EXPECT_EQ(v, u"12");
  Tree->SelectNode(TPartPage::Class(), 8, 0);  // no such node: nothing happens
  EXPECT_EQ(Opened.size(), 2u);
}

// The new node is added last and must also end last: by plain text Route 10 would come before
// Route 2, while natural order compares 10 with 2 as numbers. Spot Welds leads because its
// priority is 20 against 0 for the routes.
TEST_F(NavTreeTest, SortByPriorityThenNaturally) {
  auto* r10 = new TNavNode(Part, u"Route 10", TRoutePage::Class(), 0, -1, -1);
  Tree->Sort();
  EXPECT_EQ(Tree->Root()->GetItem(0), Home);
  EXPECT_EQ(Tree->Root()->GetItem(2), Products);
  ASSERT_EQ(Part->ItemCount(), 4);
  EXPECT_EQ(Part->GetItem(0), Welds);
  EXPECT_EQ(Part->GetItem(1), Route1);
  EXPECT_EQ(Part->GetItem(2), Route2);
  EXPECT_EQ(Part->GetItem(3), r10);
}

class PageSettingsTest : public NavTreeTest {
 protected:
  void SetUp() override {
    NavTreeTest::SetUp();
    // The process id keeps test programs that run at the same time apart, and removing the file
    // first keeps values of an earlier run out.
    File = fs::temp_directory_path() / ("page_settings_" + std::to_string(::getpid()) + ".ini");
    fs::remove(File);
    Store = std::make_unique<typs::TSettingsManager>(platform::rtl::Utf8ToString(File.string()), true, false);
    TBasePage::AttachSettingsManager(Store.get());
  }
  void TearDown() override {
    // The pages share one settings manager through a plain pointer, so it is detached here, before
    // the fixture's Store is destroyed.
    TBasePage::AttachSettingsManager(nullptr);
    NavTreeTest::TearDown();
    fs::remove(File);
  }
  fs::path File;
  std::unique_ptr<typs::TSettingsManager> Store;
};

// A temporary value wins if it reads as an integer, then the stored one if that does, then the
// default. So "x" over a stored 150 gives 150, and a stored "abc" alone gives 100.
TEST_F(PageSettingsTest, TemporaryIntegerOverridesTheStoredOne) {
  struct Case {
    const char16_t* Stored;     // nullptr: absent
    const char16_t* Temporary;  // nullptr: absent
    int32_t Expected;
  } cases[] = {
      {u"150", u"200", 200}, {u"150", u"x", 150}, {u"150", nullptr, 150},
      {nullptr, nullptr, 100}, {u"abc", nullptr, 100}, {nullptr, u"7", 7},
  };
  for (const Case& c : cases) {
    // Clears what the case before left. An empty stored text counts as no value, which is why the
    // case with neither value gets the default 100.
    Store->SetSetting(u"TUsersPage", u"width", u"");
    Users->TempSettings().Delete(u"width");
    if (c.Stored) Store->SetSetting(u"TUsersPage", u"width", c.Stored);
    if (c.Temporary) Users->TempSettings().Set(u"width", c.Temporary);
    std::unique_ptr<TBasePage> page(TBasePage::CreateNew(TUsersPage::Class(), Users));
    EXPECT_EQ(page->GetPageSettingInt(u"width", 100), c.Expected)
        << (c.Stored ? platform::rtl::StringToUtf8(c.Stored) : "-") << " / "
        << (c.Temporary ? platform::rtl::StringToUtf8(c.Temporary) : "-");
  }
}

TEST_F(PageSettingsTest, PersistentGoesToThePageSectionTemporaryToTheNode) {
  std::unique_ptr<TBasePage> page(TBasePage::CreateNew(TUsersPage::Class(), Users));
  page->SetPageSetting(u"sort", u"name", true);
  page->SetPageSettingInt(u"scroll", 40, false);
  EXPECT_EQ(Store->GetSetting(u"TUsersPage", u"sort", u""), u"name");
  // The marker passed as default comes back only if the key is absent, which an empty default
  // could not tell from an empty value.
  EXPECT_EQ(Store->GetSetting(u"TUsersPage", u"scroll", u"<none>"), u"<none>");
  EXPECT_EQ(page->GetPageSetting(u"scroll", u""), u"40");
  // The next page of the same node sees the temporary value.
  page.reset(TBasePage::CreateNew(TUsersPage::Class(), Users));
  EXPECT_EQ(page->GetPageSettingInt(u"scroll", 0), 40);
  // Without a node only the store counts, and temporary values go nowhere.
  page->UnsetNavNode();
  page->SetPageSetting(u"scroll", u"99", false);
  // Both writes of scroll were temporary, so the store never had it and the default 5 comes back.
  EXPECT_EQ(page->GetPageSettingInt(u"scroll", 5), 5);
  EXPECT_EQ(page->GetPageSetting(u"sort", u""), u"name");
  // Without a store: the defaults, and nothing is written.
  TBasePage::AttachSettingsManager(nullptr);
  page->SetPageSetting(u"other", u"1", true);
  EXPECT_EQ(page->ReadPageSetting(u"sort", u"dflt"), u"dflt");
}

// What a page keeps of its own accord (widths, sorting, filters) never stops
// it when the settings cannot be saved, here with a folder in the file's
// place: the page keeps the value for the run, and the store says it once.
TEST_F(PageSettingsTest, SettingsThatCannotBeSavedNeverStopAPage) {
  // Detached first, because assigning the new store destroys the old one, which the pages would
  // otherwise still point to.
  TBasePage::AttachSettingsManager(nullptr);
  fs::create_directory(File);
  Store = std::make_unique<typs::TSettingsManager>(platform::rtl::Utf8ToString(File.string()), true, false);
  TBasePage::AttachSettingsManager(Store.get());
  std::unique_ptr<TBasePage> page(TBasePage::CreateNew(TUsersPage::Class(), Users));
  EXPECT_NO_THROW(page->SetPageSetting(u"sort", u"name", true));
  EXPECT_NO_THROW(page->SetPageSettingInt(u"user-list-width", 240, true));
  EXPECT_EQ(page->GetPageSetting(u"sort", u""), u"name");
  // Writes still waiting are carried out now, so the check that follows sees the folder after the
  // failed save and not before it.
  typs::TSettingsWriter::Instance().Flush();
  EXPECT_TRUE(fs::is_directory(File));
}

TEST_F(NavTreeTest, EntityPagesTakeTheNodesData) {
  std::unique_ptr<TBasePage> page(TBasePage::CreateNew(TRoutePage::Class(), Route2));
  auto* route = dynamic_cast<TRoutePage*>(page.get());
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->EntityId(), 32);
  EXPECT_EQ(route->NavNode(), Route2);
  EXPECT_FALSE(route->Visible());
  EXPECT_TRUE(TRoutePage::Class()->InheritsFrom(TEntityPage::Class()));
  EXPECT_FALSE(THomePage::Class()->InheritsFrom(TEntityPage::Class()));
  // CreateNew answers null for a page class that cannot be instantiated, so a caller has to check
  // what it gets.
  EXPECT_EQ(TBasePage::CreateNew(TLocationPage::Class(), Welds), nullptr);  // abstract
}

}  // namespace
}  // namespace velmora
