// What the running program makes of answers it cannot read, of records
// another user deleted or renamed, and of rights another user changed: the
// real main form against the test data server, with a gateway's pages and
// empty answers put in by the server's rules and a second (and third)
// program on the same server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/win/win_user.h"
#include "velmora/controls/ctl_location_grid.h"
#include "velmora/pages/page_bonds.h"
#include "velmora/pages/page_group.h"
#include "velmora/pages/page_images.h"
#include "velmora/pages/page_part.h"
#include "velmora/pages/page_products.h"
#include "velmora/pages/page_route.h"
#include "velmora/pages/page_welds.h"
#include "velmora/pages/tests/product_pages_support.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_route.h"
#include "velmora/services/ws_users.h"
#include "velmora/shell/view_main.h"
#include "velmora/shell/view_ws_config.h"

namespace velmora {
namespace {

using namespace velmora::testing;
using platform::rtl::StringToUtf8;
using ::testing::HasSubstr;

constexpr char kGatewayPage[] =
    "<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad Gateway</h1><hr>nginx</body></html>";

class ServerAnswersPagesTest : public TSettingsPagesTest {
 protected:
  void TearDown() override {
    AdminClient.reset();
    // The grids keep their selection across pages: none is left for the next test.
    TLocationGrid::SelectionStore().SetSelectedIds({}, {});
    TSettingsPagesTest::TearDown();
  }
  template <class T>
  T* Open(int32_t id) {
    Page = OpenEntityPage(Main.get(), T::Class(), id);
    Pump();
    return dynamic_cast<T*>(Page);
  }
  TLocationGrid* Grid() const { return dynamic_cast<TLocationPage*>(CurrentMainViewPage(Main.get()))->Grid(); }
  std::vector<String> Names() {
    std::vector<String> out;
    TLocationColumn* c = Grid()->ColumnByField(u"name");
    for (int i = 0; i < Grid()->ItemCount(); ++i) out.push_back(Grid()->Row(i)->GetText(c));
    return out;
  }
  TLocationRow* RowNamed(const String& name) {
    for (int i = 0; i < Grid()->ItemCount(); ++i)
      if (Grid()->Row(i)->GetRowName() == name) return Grid()->Row(i);
    return nullptr;
  }
  void PressOnGrid(int vk, TShiftState mods = 0) {
    Grid()->SetFocus();
    Pump();
    Press(vk, mods);
    Pump();
  }
  void PressOnPage(int vk, TShiftState mods = 0) {
    TBasePage* page = CurrentMainViewPage(Main.get());
    ASSERT_NE(page, nullptr);
    page->SetFocus();
    Pump();
    Press(vk, mods);
    Pump();
  }
  // The event log's DATA rows at warning level or above, newest first.
  static typs::TLogEntries DataRows() {
    typs::TLogEntries entries;
    typs::QueryLogEntries(100, typs::llWarn, u"DATA", 0, 0, entries);
    return entries;
  }
  // A third program on the server, signed in as the administrator.
  void AsAdmin(const std::function<void()>& calls) {
    if (!AdminClient) {
      AdminClient = std::make_unique<TWSInstance>(platform::rtl::Utf8ToString(Server->Base()), true, 0);
      ASSERT_TRUE(AdminClient->LoginToWebService(u"admin", u"admin"));
    }
    WithWebService(*AdminClient, calls);
  }
  // The node chosen as the user chooses it: what the page raises reaches
  // the program's exception routing, as from the message loop.
  void Choose(TPageClass pageClass, int32_t id) {
    try {
      Main->FViewMain->NavTree()->SelectNode(pageClass, id, 0);
    } catch (...) {
      Application->HandleException(nullptr);
    }
    Pump();
  }
  bool SignedIn(const char16_t* login) const { return GetSignedInUser() && GetSignedInUser()->GetLogin() == login; }
  std::unique_ptr<TWSInstance> AdminClient;
};

// Add One Entry answered 200 with a gateway's page after the server made the
// weld: said once, naming the weld, "may have been made"; the grid then
// shows the server's four welds and the next add makes no duplicate. The
// event log keeps the page. Never the crash report.
TEST_F(ServerAnswersPagesTest, AnAddAnsweredWithAPageIsSaidAndTheGridShowsWhatTheServerHolds) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  Rule("path=/welds&method=POST&made=1&type=text/html&body=" + std::string(kGatewayPage));
  PressOnGrid('N', ssCtrl);
  Pump();
  ASSERT_EQ(UpdateErrors.size(), 1u);
  EXPECT_THAT(UpdateErrors[0], HasSubstr("The server's answer to adding the new weld \u201C"));
  EXPECT_THAT(UpdateErrors[0], HasSubstr("could not be read: it was a web page (text/html): \u201C502 Bad Gateway\u201D"));
  EXPECT_THAT(UpdateErrors[0], HasSubstr("The change may have been made"));
  EXPECT_TRUE(Unrouted.empty()) << Unrouted.front();
  const std::vector<String> four = Names();
  EXPECT_EQ(four.size(), 4u);
  TWelds held;
  GetPartWelds(1, held);
  EXPECT_EQ(held.size(), 4u);
  const typs::TLogEntries rows = DataRows();
  ASSERT_EQ(rows.size(), 1u) << "said and logged once";
  EXPECT_EQ(StringToUtf8(rows[0].Message), UpdateErrors[0]);
  EXPECT_THAT(StringToUtf8(rows[0].Details), HasSubstr("<h1>502 Bad Gateway</h1>"));

  // The next add names a weld the server does not have yet.
  UpdateErrors.clear();
  platform::win::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
    platform::win::KillTimer(nullptr, id);
    Key(VK_ESCAPE);  // the new weld's name editor
  });
  PressOnGrid('N', ssCtrl);
  Pump();
  EXPECT_TRUE(UpdateErrors.empty());
  const std::vector<String> five = Names();
  EXPECT_EQ(five.size(), 5u);
  EXPECT_EQ(std::set<String>(five.begin(), five.end()).size(), 5u) << "no duplicate";
}

// A delete answered with an empty 200 while the server keeps the bond, and a
// cell edit answered with a page after the server took it: each is said,
// and the grid shows what the server holds.
TEST_F(ServerAnswersPagesTest, ADeleteAndAnEditAnsweredWithWhatCannotBeReadAreSaid) {
  StartMain();
  ASSERT_NE(Open<TBondsPage>(3), nullptr);
  Grid()->SelectLocations({RowNamed(u"B-301")->GetRowId()});
  Pump();
  Rule("path=/bonds/delete&method=POST&status=200");
  ThenEnter();  // the question
  PressOnGrid(VK_DELETE);
  Pump();
  ASSERT_EQ(UpdateErrors.size(), 1u);
  EXPECT_THAT(UpdateErrors[0], HasSubstr("deleting bond \u201CB-301\u201D could not be read: it was empty"));
  EXPECT_EQ(Names(), (std::vector<String>{u"B-301", u"B-302"}));

  UpdateErrors.clear();
  Rule("path=/bonds/update&method=POST&made=1&type=text/html&body=" + std::string(kGatewayPage));
  // As the message loop takes what the editor's commit raised.
  try {
    Grid()->AcceptEditing(RowNamed(u"B-302"), Grid()->ColumnByField(u"robot"), u"B77");
    ADD_FAILURE() << "nothing raised";
  } catch (...) {
    Application->HandleException(nullptr);
  }
  Pump();
  ASSERT_EQ(UpdateErrors.size(), 1u);
  EXPECT_THAT(UpdateErrors[0], HasSubstr("saving changes to bond \u201CB-302\u201D could not be read"));
  ASSERT_NE(RowNamed(u"B-302"), nullptr);
  EXPECT_EQ(RowNamed(u"B-302")->GetText(Grid()->ColumnByField(u"robot")), u"B77") << "what the server holds";
  EXPECT_TRUE(Unrouted.empty());
}

// A read answered with a page is said as a failed read, in the connection
// view, never as an empty tree; a part page whose read failed does not say
// that it is loading.
TEST_F(ServerAnswersPagesTest, AReadAnsweredWithAPageIsSaidAsAFailedRead) {
  StartMain();
  Rule("path=/groups&method=GET&type=text/html&body=" + std::string(kGatewayPage));
  PressOnPage(VK_F5);
  ASSERT_NE(Main->FViewWebServiceConfig, nullptr);
  EXPECT_THAT(StringToUtf8(Main->FViewWebServiceConfig->ErrorText()),
              HasSubstr("The server's answer to reading groups could not be read: it was a web page"));
  const typs::TLogEntries rows = DataRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_THAT(StringToUtf8(rows[0].Details), HasSubstr("<h1>502 Bad Gateway</h1>"));
  EXPECT_TRUE(Unrouted.empty());
  Main.reset();
  Page = nullptr;

  StartMain();
  Rule("path=/parts/1&method=GET&type=text/html&body=" + std::string(kGatewayPage));
  Choose(TPartPage::Class(), 1);
  ASSERT_NE(Main->FViewWebServiceConfig, nullptr);
  EXPECT_THAT(StringToUtf8(Main->FViewWebServiceConfig->ErrorText()),
              HasSubstr("reading part \u201CDoor inner panel left\u201D could not be read"));
  auto* page = dynamic_cast<TPartPage*>(CurrentMainViewPage(Main.get()));
  ASSERT_NE(page, nullptr);
  const std::string content = AllText(page->Content()->Flow());
  EXPECT_THAT(content, HasSubstr("could not be read"));
  EXPECT_THAT(content, ::testing::Not(HasSubstr("Loading")));
}

// Pages of records another program deleted: said like a refused change, the
// node leaves the tree, the user stays signed in; a 404 to a change too.
TEST_F(ServerAnswersPagesTest, ARecordDeletedByAnotherUserLeavesTheTreeAndTheUserSignedIn) {
  StartMain(u"inspector", u"Weld4ever");
  struct TCase {
    TPageClass pageClass;
    int32_t id;
    std::function<void()> deleteIt;
    std::string said;
    TPageClass gone;  // the node that must have left the tree
    int32_t goneId;
  } cases[] = {
      {TRoutePage::Class(), 2, [] { DeleteRoute(2); },
       "The server no longer has route \u201CShort check\u201D (404 Not Found: \u201CRoute not found.\u201D)",
       TRoutePage::Class(), 2},
      {TPartPage::Class(), 3, [] { DeletePart(3); },
       "The server no longer has part \u201CRoof bow bonded\u201D (404 Not Found: \u201CPart not found.\u201D)",
       TPartPage::Class(), 3},
      {TImagesPage::Class(), 1, [] { DeletePart(1); }, "(404 Not Found: \u201CPart not found.\u201D)",
       TPartPage::Class(), 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.said);
    ASSERT_TRUE(NodeExists(Main.get(), c.pageClass, c.id));
    AsOtherUser(c.deleteIt);
    UpdateErrors.clear();
    Choose(c.pageClass, c.id);
    ASSERT_EQ(UpdateErrors.size(), 1u);
    EXPECT_THAT(UpdateErrors[0], HasSubstr(c.said));
    EXPECT_FALSE(NodeExists(Main.get(), c.gone, c.goneId));
    EXPECT_NE(dynamic_cast<TProductsPage*>(CurrentMainViewPage(Main.get())), nullptr);
    EXPECT_EQ(Main->FViewWebServiceConfig, nullptr);
    EXPECT_TRUE(SignedIn(u"inspector"));
    EXPECT_TRUE(Unrouted.empty());
  }
  // A change answered 404: said with what it means, and nobody is signed out.
  ASSERT_NE(Open<TPartPage>(2), nullptr);
  Rule("path=/parts/2&method=POST&status=404&errors=Part not found.");
  UpdateErrors.clear();
  Then([] {
    TypeIntoDialog(u"B-pillar, new");
    Key(VK_RETURN);
  });
  PressOnPage(VK_F2);
  Pump();
  ASSERT_EQ(UpdateErrors.size(), 1u);
  EXPECT_THAT(UpdateErrors[0], HasSubstr("The server refused saving changes to part \u201CB-pillar reinforcement\u201D "
                                         "(404 Not Found: \u201CPart not found.\u201D): another user may have deleted it. "
                                         "The change was not made."));
  EXPECT_EQ(Main->FViewWebServiceConfig, nullptr);
  EXPECT_TRUE(SignedIn(u"inspector"));
}

// A part another program renamed: the group page that reads it shows the
// new name, and so does the tree, without F5.
TEST_F(ServerAnswersPagesTest, TheTreeFollowsTheNamesAPageRead) {
  StartMain();
  AsOtherUser([] { SetPartName(2, u"B-pillar outer"); });
  ASSERT_EQ(NodeIdByCaption(Main.get(), TPartPage::Class(), u"B-pillar reinforcement"), 2);
  ASSERT_NE(Open<TGroupPage>(1), nullptr);
  EXPECT_EQ(NodeIdByCaption(Main.get(), TPartPage::Class(), u"B-pillar outer"), 2);
  EXPECT_EQ(NodeIdByCaption(Main.get(), TPartPage::Class(), u"B-pillar reinforcement"), 0);
}

// Rights another program changed: F5 reads the user's own rights again, in
// both directions; a refusal for a right carries the server's words.
TEST_F(ServerAnswersPagesTest, F5ReadsTheUsersOwnRightsAgain) {
  StartMain(u"viewer", u"look");
  int32_t viewerId = 0;
  AsAdmin([&] {
    TUsers users;
    GetUsers(false, false, users);
    for (const auto& u : users)
      if (u->GetLogin() == u"viewer") viewerId = u->GetId();
  });
  ASSERT_NE(viewerId, 0);
  const auto setGroups = [&](TUserGroups groups) {
    AsAdmin([&] { UpdateUser(viewerId, u"viewer", u"Viktor Viewer", groups, 0, u""); });
  };
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  EXPECT_FALSE(Grid()->FAllowEditing);
  setGroups(GroupBit(7) | GroupBit(4));  // added to the template editors
  PressOnGrid(VK_F5);
  EXPECT_TRUE(GetSignedInUser()->IsMemberOf(4));
  EXPECT_TRUE(Grid()->FAllowEditing) << "the page made again follows the new right";
  EXPECT_TRUE(SignInPrompts.empty());

  // Taken away again, without F5: the server's refusal says why, in its words.
  setGroups(GroupBit(7));
  TLocationRow* row = RowNamed(u"W-101");
  ASSERT_NE(row, nullptr);
  try {
    Grid()->AcceptEditing(row, Grid()->ColumnByField(u"robot"), u"R5");
  } catch (...) {
    Application->HandleException(nullptr);
  }
  Pump();
  ASSERT_EQ(SignInPrompts.size(), 1u);
  EXPECT_THAT(SignInPrompts[0], HasSubstr("Operation Prohibited"));
  EXPECT_THAT(SignInPrompts[0], HasSubstr("\u201CYou are not allowed to do this.\u201D"));
  EXPECT_TRUE(SignedIn(u"viewer"));
  PressOnGrid(VK_F5);
  EXPECT_FALSE(GetSignedInUser()->IsMemberOf(4));
  EXPECT_FALSE(Grid()->FAllowEditing);
}

}  // namespace
}  // namespace velmora
