// The search pane in the main view, against a test-server process, driven
// with real key and mouse messages on the headless backend.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "libs/typs/environment.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "platform/net/tests/net_test_support.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_textfield.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/shell/ctl_search_pane.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/pages/page_part.h"
#include "velmora/pages/page_users.h"
#include "velmora/pages/page_welds.h"
#include "velmora/shell/view_main.h"

namespace velmora {
namespace {

using namespace vcltest;
using namespace layout;
namespace fs = std::filesystem;

// Hands out fixed matches and counts the searches.
class TFixedSearcher : public TAbstractSearcher {
 public:
  explicit TFixedSearcher(TMatches M) : Matches(std::move(M)) {}
  void Search(const String& Query, TMatches& Out) override {
    Queries.push_back(Query);
    Out = Matches;
  }
  TMatches Matches;
  std::vector<String> Queries;
};

// The pane made in a form already laid out at twice the density: its
// search box is twice as tall as at 96 DPI, so its text fits.
TEST(SearchPaneDensity, TheSearchBoxFollowsTheFormsDensity) {
  for (int dpi : {96, 192}) {
    Headless()->SetDpi(dpi);
    {
      TForm form(nullptr);
      form.SetBounds(0, 0, 800, 500);
      form.Show();
      Pump();
      auto* pane = new TSearchPane(&form, nullptr);
      pane->SetParent(&form);
      pane->SetAlign(TAlign::alRight);
      pane->SetUserSize(300, 300);
      pane->UpdateSize();
      Pump();
      EXPECT_EQ(pane->SearchBox()->Height(), 23 * dpi / 96) << dpi << " DPI";
      EXPECT_GE(pane->SearchResults()->Top(), pane->SearchBox()->Top() + pane->SearchBox()->Height());
    }
    Headless()->SetDpi(96);
  }
}

class SearchPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    Dir = fs::temp_directory_path() / ("search_pane_" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    SetUISettings(std::make_unique<typs::TSettingsManager>(
        platform::rtl::Utf8ToString((Dir / "ui-settings.ini").string()), true, false));
    TBasePage::AttachSettingsManager(GetUISettings());
    BuildSharedImageLists(16);
    Client = std::make_unique<TWSInstance>(platform::rtl::Utf8ToString(Server.Base()), true, 0);
    SetWebService(Client.get());
    Form = new TForm(nullptr);
    Form->SetBounds(0, 0, 1000, 700);
    Form->Show();
    View = new TViewMain(Form, Form);
    View->RefreshProductIndex();
    View->SetVisible(true);
    View->ShowSearchPane();
    Pane = View->SearchPane();
    Pane->SetUserSize(380, 380);  // matches on one line each
    Pane->UpdateSize();
    Pump();
  }
  void TearDown() override {
    delete Form;
    Pump();
    SetWebService(nullptr);
    TBasePage::AttachSettingsManager(nullptr);
    FinalizeGlobals();
    fs::remove_all(Dir);
  }
  // The results' paragraphs and the links among their runs.
  std::vector<TParagraph*> Paragraphs() const {
    std::vector<TParagraph*> out;
    TFlow* flow = Pane->SearchResults()->Flow();
    for (int i = 0; i < flow->ItemCount(); ++i)
      if (auto* p = dynamic_cast<TParagraph*>(flow->Items(i))) out.push_back(p);
    return out;
  }
  static TNavLink* LinkOf(TParagraph* P) {
    for (int i = 0; i < P->RunCount(); ++i)
      if (auto* l = dynamic_cast<TNavLink*>(P->Runs(i)->Link())) return l;
    return nullptr;
  }
  static String TextOf(TParagraph* P) {
    String s;
    for (int i = 0; i < P->RunCount(); ++i)
      if (auto* t = dynamic_cast<TInlineText*>(P->Runs(i))) s += t->Text();
    return s;
  }
  // Clicks a link with the mouse.
  void ClickLink(TNavLink* Link) {
    Pane->SearchResults()->ScrollToLink(Link);
    Pump();
    RECT r;
    ASSERT_TRUE(Link->GetRect(r));
    const POINT off = Pane->SearchResults()->HostScrollOffset();
    POINT p{(r.left + r.right) / 2 - off.x, (r.top + r.bottom) / 2 - off.y};
    ClientToScreen(Pane->SearchResults()->Handle(), &p);
    Headless()->Advance(2000);  // not a double click with the click before
    Click(p);
    Application->ProcessMessages();
  }
  void TypeInBox(const String& Text) {
    Pane->Focus();
    Pump();
    Type(Text);
  }

  qov::TTestServerProcess Server;
  fs::path Dir;
  std::unique_ptr<TWSInstance> Client;
  TForm* Form = nullptr;
  TViewMain* View = nullptr;
  TSearchPane* Pane = nullptr;
};

TEST_F(SearchPaneTest, TwoCharactersAskForMoreUntilEnter) {
  EXPECT_EQ(Pane->SearchResults()->EmptyText(), u"Start typing in the search box to see the results.");
  TypeInBox(u"w-");
  EXPECT_EQ(Pane->SearchResults()->EmptyText(), u"Enter at least 3 characters.");
  EXPECT_TRUE(Paragraphs().empty());
  Press(VK_RETURN);  // Enter searches for the two characters
  std::vector<TParagraph*> ps = Paragraphs();
  ASSERT_EQ(ps.size(), 8u);  // four welds, each with its part
  EXPECT_EQ(TextOf(ps[0]), u" W-101 ");
  EXPECT_EQ(TextOf(ps[1]), u"\u2794  Door inner panel left");
  // From the third character on every change searches.
  Type(u"201");
  ps = Paragraphs();
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(TextOf(ps[0]), u" W-201 ");
  Type(u"x");
  EXPECT_TRUE(Paragraphs().empty());
  EXPECT_EQ(Pane->SearchResults()->EmptyText(), u"Search returned no results.");
  // Escape asks the view to hide the pane.
  Press(VK_ESCAPE);
  EXPECT_FALSE(Pane->Visible());
  EXPECT_TRUE(View->SearchButton()->Visible());
  EXPECT_FALSE(View->HideSearchButton()->Visible());
}

// Keys typed into the box while its search waits for the server are kept
// and follow in order: "W-201" typed a key at a time, the "2" and "0"
// coming while the search for "W-" runs, reads "W-201", and so does its
// search. A click given meanwhile is dropped.
TEST_F(SearchPaneTest, KeysTypedWhileASearchRunsAreKept) {
  TypeInBox(u"W-");
  bool given = false;
  Headless()->SetWindowSystemEvents([&] {
    if (given || Pane->SearchBox()->Text() != u"W-") return;
    given = true;
    Key('2');
    Key('0');
    RECT r;
    GetWindowRect(Pane->SearchResults()->Handle(), &r);
    Click(POINT{r.left + 5, r.top + 5});
  });
  struct TReset {
    ~TReset() { Headless()->SetWindowSystemEvents(nullptr); }
  } reset;
  Press(VK_RETURN);  // Enter searches for two characters: the wait
  Type(u"1");
  Pump();
  EXPECT_TRUE(given) << "the window system was not looked at while the search ran";
  EXPECT_EQ(Pane->SearchBox()->Text(), u"W-201");
  std::vector<TParagraph*> ps = Paragraphs();
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(TextOf(ps[0]), u" W-201 ");
  EXPECT_TRUE(Pane->SearchBox()->Focused());
}

// A megabyte pasted into the search box is refused at once and whole and
// said with its length: nothing is searched for it and nothing sent; what
// fits the box (a search's length) is searched as ever.
TEST_F(SearchPaneTest, ALargePasteIsRefusedWithItsLengthAndNothingIsSent) {
  platform::vcl::SetTextTooLongHandler(&uni::SayTextTooLong);
  auto searches = [this] {
    size_t n = 0;
    for (const auto& e : nettest::Log(Server))
      if (e["path"] == "/search") ++n;
    return n;
  };
  TypeInBox(u"w-1");
  const size_t before = searches();
  PutOnClipboard(String(1 << 20, u'x'));
  Press('V', ssCtrl);
  EXPECT_EQ(Pane->SearchBox()->Text(), u"w-1");
  EXPECT_EQ(searches(), before);
  ASSERT_NE(uni::CurrentBalloonHint(), nullptr);
  EXPECT_EQ(uni::CurrentBalloonHint()->Description,
            u"This field takes at most 255 characters; the pasted text has 1,048,576.");
  PutOnClipboard(String(252, u'y'));
  Press('V', ssCtrl);
  EXPECT_EQ(Pane->SearchBox()->Text().size(), 255u);
  EXPECT_EQ(searches(), before + 1);
  EXPECT_EQ(Pane->SearchResults()->EmptyText(), u"Search returned no results.");
  uni::HideBalloonHint();
  platform::vcl::SetTextTooLongHandler(nullptr);
}

TEST_F(SearchPaneTest, AWeldOpensItsPartsWeldsWithTheWeldSelected) {
  TypeInBox(u"W-102");
  std::vector<TParagraph*> ps = Paragraphs();
  ASSERT_EQ(ps.size(), 2u);
  TNavLink* weld = LinkOf(ps[0]);
  ASSERT_NE(weld, nullptr);
  EXPECT_EQ(weld->FPageClass, TWeldsPage::Class());
  EXPECT_EQ(weld->FEntityId, 1);  // the part
  EXPECT_EQ(weld->FLocationId, 12);
  TNavLink* part = LinkOf(ps[1]);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->FPageClass, TPartPage::Class());
  EXPECT_EQ(part->FEntityId, 1);

  ClickLink(weld);
  auto* page = dynamic_cast<TWeldsPage*>(View->CurrentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->EntityId(), 1);
  // The page took the location from its node and selected it.
  EXPECT_FALSE(page->NavNode()->TempSettings().Contains(u"SelectedLocation"));
  EXPECT_EQ(page->Grid()->SelectedIds(), (std::vector<int32_t>{12}));
  // Clicking it again while that page is current only moves its selection.
  page->Grid()->ClearSelected();
  ClickLink(LinkOf(Paragraphs()[0]));
  EXPECT_EQ(View->CurrentPage(), page);
  EXPECT_FALSE(page->NavNode()->TempSettings().Contains(u"SelectedLocation"));
  EXPECT_EQ(page->Grid()->SelectedIds(), (std::vector<int32_t>{12}));
  // The part's line opens the part.
  ClickLink(LinkOf(Paragraphs()[1]));
  auto* partPage = dynamic_cast<TPartPage*>(View->CurrentPage());
  ASSERT_NE(partPage, nullptr);
  EXPECT_EQ(partPage->EntityId(), 1);
}

// A change to the products (a group made) asks the search shown again: the
// new group that matches is listed without typing the query anew.
TEST_F(SearchPaneTest, AChangeToTheProductsListsWhatMatchesNow) {
  auto searcher = std::make_unique<TFixedSearcher>(TMatches{{u"Group", 1, -1, u"", u"Body", 0}});
  TFixedSearcher* s = searcher.get();
  Pane->SetSearcher(std::move(searcher));
  TypeInBox(u"Bod");
  ASSERT_EQ(s->Queries.size(), 1u);
  ASSERT_EQ(Paragraphs().size(), 1u);
  s->Matches.push_back({u"Group", 7, -1, u"", u"Body shop", 1});
  View->RefreshProductIndex();  // what a new group sets off
  Pump();
  ASSERT_EQ(s->Queries.size(), 2u);
  EXPECT_EQ(s->Queries[1], u"Bod");
  std::vector<TParagraph*> ps = Paragraphs();
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(TextOf(ps[1]), u" Body shop ");
  // A hidden pane asks nothing.
  View->HideSearchPane();
  View->RefreshProductIndex();
  EXPECT_EQ(s->Queries.size(), 2u);
}

TEST_F(SearchPaneTest, MatchesWithoutParentOfOtherTypesAndTooMany) {
  TMatches matches = {
      {u"Part", 3, -1, u"", u"Roof bow bonded", 0},  // no parent: one line
      {u"Gadget", 9, 1, u"Body", u"Widget", 1},      // unknown: no icon, no link
      {u"User", 2, -1, u"", u"Ines Inspector", 2},
  };
  auto searcher = std::make_unique<TFixedSearcher>(matches);
  TFixedSearcher* s = searcher.get();
  Pane->SetSearcher(std::move(searcher));
  TypeInBox(u"any");
  ASSERT_EQ(s->Queries.size(), 1u);
  EXPECT_EQ(s->Queries[0], u"any");
  std::vector<TParagraph*> ps = Paragraphs();
  ASSERT_EQ(ps.size(), 4u);
  EXPECT_EQ(TextOf(ps[0]), u" Roof bow bonded ");
  EXPECT_EQ(LinkOf(ps[0])->FPageClass, TPartPage::Class());
  EXPECT_EQ(TextOf(ps[1]), u" Widget ");
  EXPECT_EQ(LinkOf(ps[1]), nullptr);
  EXPECT_EQ(dynamic_cast<TInlineImage*>(ps[1]->Runs(0)), nullptr);  // no picture, not an empty one
  EXPECT_EQ(TextOf(ps[2]), u"\u2794 Body");  // its parent, without a page to open
  EXPECT_EQ(LinkOf(ps[2]), nullptr);
  EXPECT_EQ(ps[2]->RunCount(), 2);
  EXPECT_GE(static_cast<TInlineImage*>(ps[0]->Runs(0))->ImageIndex(), 0);
  // A user opens the users page with that user selected.
  ClickLink(LinkOf(ps[3]));
  Pump();
  auto* users = dynamic_cast<TUsersPage*>(View->CurrentPage());
  ASSERT_NE(users, nullptr);
  ASSERT_NE(users->SelectedUserOrNull(), nullptr);
  EXPECT_EQ(users->SelectedUserOrNull()->GetId(), 2);

  // 700 matches: the first 500 are shown.
  s->Matches.clear();
  for (int i = 0; i < 700; ++i) s->Matches.push_back({u"Group", i + 1, -1, u"", u"G" + platform::rtl::IntToStr(i), i});
  Pane->Focus();
  Pump();
  Press(VK_RETURN);
  ps = Paragraphs();
  ASSERT_EQ(ps.size(), 500u);
  EXPECT_EQ(TextOf(ps.back()), u" G499 ");
}

// A match named with 255 characters in the pane at its usual width: its
// icon and its name stay on one line, the name cut short inside the pane
// (whole in the hint), its parent's name too; nothing scrolls sideways.
TEST_F(SearchPaneTest, ALongNameStaysBesideItsIconCutShortWithTheWholeNameInTheHint) {
  const String name = String(250, u'W') + u"-long", parent = String(255, u'P');
  auto searcher = std::make_unique<TFixedSearcher>(TMatches{{u"Weld", 11, 1, parent, name, 0}});
  Pane->SetSearcher(std::move(searcher));
  Pane->SetUserSize(180, 180);
  Pane->UpdateSize();
  Pump();
  TypeInBox(u"www");
  std::vector<TParagraph*> ps = Paragraphs();
  ASSERT_EQ(ps.size(), 2u);
  layout::TRichContentControl* results = Pane->SearchResults();
  results->Update();
  SCROLLINFO si{};
  si.fMask = SIF_ALL;
  EXPECT_FALSE(GetScrollInfo(results->Handle(), SB_HORZ, &si) && si.nMax - si.nMin + 1 > int(si.nPage));
  for (TParagraph* p : ps) {
    EXPECT_EQ(p->Lines.size(), 1u) << "icon and name on one line";
    auto* t = dynamic_cast<TInlineText*>(p->Runs(p->RunCount() - 1));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->Shortened());
    RECT r{};
    ASSERT_TRUE(t->GetRect(r));
    EXPECT_LE(r.right, results->ClientWidth());
    platform::vcl::THintInfo info;
    info.CursorPos = TPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    results->Perform(platform::vcl::CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.HintStr, p == ps[0] ? name : parent);
  }
}

TEST_F(SearchPaneTest, AShortcutFromTheBoxThatRecreatesThePageFreesItOnlyAfterItsHandler) {
  TBasePage* old = View->CurrentPage();
  ASSERT_NE(old, nullptr);
  bool checked = false;
  TShortcutEnteredEvent view = old->OnShortcutEntered;
  old->OnShortcutEntered = [&, view](TBasePage* Sender, const String& Shortcut) {
    view(Sender, Shortcut);  // F5: the product refresh re-creates the page
    // Still inside the page's handler: taken out of use, not yet freed.
    EXPECT_TRUE(old->Retired());
    EXPECT_FALSE(old->Visible());
    EXPECT_EQ(View->RetiredPageCount(), 1);
    EXPECT_NE(View->CurrentPage(), old);
    checked = true;
  };
  Pane->Focus();
  Pump();
  Press(VK_F5);
  EXPECT_TRUE(checked);
  Pump();
  EXPECT_EQ(View->RetiredPageCount(), 0);  // freed once the handler returned
  EXPECT_NE(View->CurrentPage(), nullptr);
  // Ctrl+Shift+4 from the box opens the users page.
  Pane->Focus();
  Pump();
  Press('4', ssCtrl | ssShift);
  EXPECT_NE(dynamic_cast<TUsersPage*>(View->CurrentPage()), nullptr);
}

// The keys in the results: Tab goes through the links as they read (the
// match, then what it lies in), and the program's shortcuts work there as
// in the box - Ctrl+F goes back to the box, Ctrl+Shift+4 opens the users.
TEST_F(SearchPaneTest, TheResultsGoInReadingOrderAndTakeTheProgramsShortcuts) {
  TypeInBox(u"W-102");
  std::vector<TParagraph*> ps = Paragraphs();
  ASSERT_EQ(ps.size(), 2u);
  layout::TRichContentControl* results = Pane->SearchResults();
  Press(VK_TAB);
  ASSERT_TRUE(results->Focused());
  EXPECT_EQ(results->Flow()->FocusedLink(), LinkOf(ps[0]));
  Press(VK_TAB);
  EXPECT_EQ(results->Flow()->FocusedLink(), LinkOf(ps[1]));
  Press('F', ssCtrl);
  EXPECT_TRUE(Pane->SearchBox()->Focused());
  EXPECT_TRUE(Pane->Visible());
  results->SetFocus();
  Pump();
  Press('4', ssCtrl | ssShift);
  EXPECT_NE(dynamic_cast<TUsersPage*>(View->CurrentPage()), nullptr);
}

// Down in the box goes into the results, on the first match; with no
// results to go to it leaves the focus in the box.
TEST_F(SearchPaneTest, DownFromTheBoxEntersTheResultsOnTheFirstMatch) {
  layout::TRichContentControl* results = Pane->SearchResults();
  TypeInBox(u"W-");
  Press(VK_DOWN);
  EXPECT_TRUE(Pane->SearchBox()->Focused());
  Type(u"102");
  std::vector<TParagraph*> ps = Paragraphs();
  ASSERT_EQ(ps.size(), 2u);
  ASSERT_TRUE(Pane->SearchBox()->Focused());
  Press(VK_DOWN);
  ASSERT_TRUE(results->Focused());
  EXPECT_EQ(results->Flow()->FocusedLink(), LinkOf(ps[0]));
  // The arrows go on through the results from there.
  Press(VK_DOWN);
  EXPECT_EQ(results->Flow()->FocusedLink(), LinkOf(ps[1]));
  // Back in the box, Down chooses the first match again.
  Press('F', ssCtrl);
  ASSERT_TRUE(Pane->SearchBox()->Focused());
  Press(VK_DOWN);
  ASSERT_TRUE(results->Focused());
  EXPECT_EQ(results->Flow()->FocusedLink(), LinkOf(ps[0]));
}

TEST_F(SearchPaneTest, TheBoxAndResultsFillThePaneInsideItsMargins) {
  Pane->SetUserSize(300, 300);
  Pane->UpdateSize();
  Pump();
  TEdit* box = Pane->SearchBox();
  TRichContentControl* results = Pane->SearchResults();
  EXPECT_GT(box->Left(), 0);
  EXPECT_EQ(box->Left(), results->Left());
  EXPECT_EQ(box->Width(), results->Width());
  EXPECT_EQ(box->Left() + box->Width() + box->Left(), Pane->ClientWidth());
  EXPECT_GT(results->Top(), box->Top() + box->Height());
  EXPECT_EQ(results->Top() + results->Height() + box->Top(), Pane->ClientHeight());
}

// Ctrl+F on a location page: the pane appears where the page's property
// panel was and must show nothing of it, at either density. What was on
// the screen is first overwritten with a colour nothing draws: every pixel
// of the pane, its children's borders included, must be painted anew.
TEST(SearchPaneDensity, ThePaneShowsNoOldPaintOfThePageItCovers) {
  qov::TTestServerProcess server;
  const fs::path dir = fs::temp_directory_path() / ("search_pane_paint_" + std::to_string(::getpid()));
  const COLORREF stale = RGB(255, 0, 255);
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(std::to_string(dpi) + " DPI");
    fs::remove_all(dir);
    fs::create_directories(dir);
    Headless()->SetDpi(dpi);
    Headless()->SetAutoAdvance(true);
    SetUISettings(std::make_unique<typs::TSettingsManager>(
        platform::rtl::Utf8ToString((dir / "ui-settings.ini").string()), true, false));
    TBasePage::AttachSettingsManager(GetUISettings());
    BuildSharedImageLists(16 * dpi / 96);
    auto client = std::make_unique<TWSInstance>(platform::rtl::Utf8ToString(server.Base()), true, 0);
    SetWebService(client.get());
    {
      TForm form(nullptr);
      form.SetBounds(0, 0, 1000 * dpi / 96, 700 * dpi / 96);
      form.Show();
      auto* view = new TViewMain(&form, &form);
      view->RefreshProductIndex();
      view->SetVisible(true);
      Pump();
      view->NavTree()->SelectNode(TWeldsPage::Class(), 1, 12);
      Pump();
      ASSERT_NE(dynamic_cast<TWeldsPage*>(view->CurrentPage()), nullptr);
      view->CurrentPage()->SetFocus();
      Pump();
      const HWND top = form.Handle();
      RECT tr;
      GetWindowRect(top, &tr);
      const LONG style = GetWindowLongW(top, GWL_STYLE);
      SetWindowLongW(top, GWL_STYLE, style & ~WS_CLIPCHILDREN);
      HDC dc = GetWindowDC(top);
      const RECT all{0, 0, tr.right - tr.left, tr.bottom - tr.top};
      HBRUSH brush = CreateSolidBrush(stale);
      FillRect(dc, &all, brush);
      DeleteObject(brush);
      ReleaseDC(top, dc);
      SetWindowLongW(top, GWL_STYLE, style);
      Press('F', ssCtrl);
      Pump();
      TSearchPane* pane = view->SearchPane();
      ASSERT_TRUE(pane->Visible());
      RECT r;
      GetWindowRect(pane->Handle(), &r);
      int left = 0, firstX = -1, firstY = -1;
      for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x)
          if ((ReadWindowPixel(top, x - tr.left, y - tr.top) & 0xFFFFFFu) == 0xFF00FFu && !left++)
            firstX = x - r.left, firstY = y - r.top;
      EXPECT_EQ(left, 0) << "pixels of the pane never painted, the first at " << firstX << "," << firstY;
    }
    Pump();
    SetWebService(nullptr);
    TBasePage::AttachSettingsManager(nullptr);
    FinalizeGlobals();
    Headless()->SetDpi(96);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora
