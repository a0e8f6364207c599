// The weld and bond pages on the headless backend against the test data
// server: the grid's columns and texts, edits and what they send, adding,
// deleting, flipping, nugget sizes, the quick collection, the clipboard
// export, rights and the server versions the cross-part pages need.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/rtl/rtl_format.h"
#include "platform/vcl/vcl_hints.h"
#include "velmora/controls/ctl_location_grid.h"
#include "velmora/pages/dlg_add_locations.h"
#include "velmora/pages/dlg_calculate_nugget.h"
#include "velmora/pages/dlg_import_locations.h"
#include "velmora/pages/page_all_bonds.h"
#include "velmora/pages/page_all_welds.h"
#include "velmora/pages/page_bonds.h"
#include "velmora/pages/page_quick_collection_bonds.h"
#include "velmora/pages/page_quick_collection_welds.h"
#include "velmora/pages/page_welds.h"
#include "platform/win/win_backend.h"
#include "velmora/pages/tests/product_pages_support.h"
#include "velmora/pages/tests/settings_pages_fixture.h"
#include "velmora/pages/page_home.h"
#include "velmora/pages/page_images.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/view_main.h"
#include "velmora/shell/view_ws_config.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "platform/vcl/vcl_textfield.h"
#include "velmora/services/app_exceptions.h"
#include "velmora/services/ws_images.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/dm_quick_collection.h"

namespace velmora {
namespace {

using namespace velmora::testing;
using platform::rtl::StringToUtf8;

// A save of W-103 refused with "Locked", as the box says it.
const std::string kLockedW103 =
    "The server refused saving changes to weld \u201CW-103\u201D (403 Forbidden: \u201CLocked\u201D). The change was not "
    "made.";

class LocationPagesTest : public TSettingsPagesTest {
 protected:
  void TearDown() override {
    RemoveWeldsFromQuickCollection(GetQuickCollectionWelds());
    RemoveBondsFromQuickCollection(GetQuickCollectionBonds());
    RemovePartsFromQuickCollection(GetQuickCollectionParts());
    TLocationGrid::SelectionStore().SetSelectedIds({}, {});
    TSettingsPagesTest::TearDown();
  }

  template <class T>
  T* Open(int32_t entityId) {
    Page = OpenMainViewEntityPage(Main.get(), T::Class(), entityId);
    Pump();
    return dynamic_cast<T*>(Page);
  }
  TLocationPage* LocationPage() const { return dynamic_cast<TLocationPage*>(Page); }
  TLocationGrid* Grid() const { return LocationPage()->Grid(); }
  std::vector<String> Column(const char16_t* field) {
    std::vector<String> out;
    TLocationColumn* c = Grid()->ColumnByField(field);
    for (int i = 0; i < Grid()->ItemCount(); ++i) out.push_back(Grid()->Row(i)->GetText(c));
    return out;
  }
  TLocationRow* RowNamed(const String& name) {
    for (int i = 0; i < Grid()->ItemCount(); ++i)
      if (Grid()->Row(i)->GetRowName() == name) return Grid()->Row(i);
    return nullptr;
  }
  void SelectNames(std::initializer_list<const char16_t*> names) {
    std::vector<int32_t> ids;
    for (const char16_t* n : names) ids.push_back(RowNamed(n)->GetRowId());
    Grid()->SelectLocations(ids);
    Pump();
  }
  // The next dialog's texts noted, and its default button pressed.
  void ThenNote(std::string& texts) {
    Then([&texts] {
      texts = DialogTexts();
      Key(VK_RETURN);
    });
  }
  // Part 1's welds page, W-103 deleted by another user, then an edit of
  // its robot cell: refused with "Change failed", and the grid read again.
  void EditAWeldDeletedMeanwhile() {
    StartMain();
    ASSERT_NE(Open<TWeldsPage>(1), nullptr);
    AsOtherUser([] { DeleteLocationsById(ltWeld, {13}); });
    std::string told;
    ThenNote(told);
    EXPECT_FALSE(Grid()->AcceptEditing(RowNamed(u"W-103"), Grid()->ColumnByField(u"robot"), u"R9"));
    Pump();
    const std::string message =
        "The server refused saving changes to weld \u201CW-103\u201D (403 Forbidden: \u201CWeld not found.\u201D). The "
        "change was not made.";
    EXPECT_EQ(told, "Error | Change failed | " + message);
    // The event log keeps it, with the change refused and the answer.
    typs::TLogEntries entries;
    typs::QueryLogEntries(1, typs::llWarn, u"DATA", 0, 0, entries);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(StringToUtf8(entries.front().Message), message);
    const std::string details = platform::rtl::StringToUtf8(entries.front().Details);
    EXPECT_NE(details.find("saving changes to weld \u201CW-103\u201D\r\nHTTP/1.1 403 Forbidden\r\n"), std::string::npos)
        << details;
  }
  // The welds page of part 1 with its property section, null when either
  // is missing.
  TWeldPropertiesSection* OpenWeldProperties() {
    auto* page = Open<TWeldsPage>(1);
    if (!page) return nullptr;
    return dynamic_cast<TWeldPropertiesSection*>(page->PropertyPanel()->Sections()[0].get());
  }
  // An Escape typed a moment from now, once a modal loop (the in-place
  // editor) waits: the long operation before it drops keys typed earlier.
  static void EscapeSoon() {
    platform::win::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
      platform::win::KillTimer(nullptr, id);
      Key(VK_ESCAPE);
    });
  }
  // The key as the user presses it over the grid.
  void PressOnGrid(int vk, TShiftState mods = 0) {
    Grid()->SetFocus();
    Pump();
    Press(vk, mods);
    Pump();
  }
  // Clicks the middle of a row's cell, as the user picks a cell.
  void ClickCell(const char16_t* name, const char16_t* field) {
    TLocationRow* row = RowNamed(name);
    TLocationColumn* column = Grid()->ColumnByField(field);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(column, nullptr);
    Grid()->MakeCellVisible(row, column);
    Pump();
    TRect r;
    ASSERT_TRUE(Grid()->GetItemRect(row, r));
    const TPoint off = Grid()->GetScrollOffset();
    Headless()->Advance(1000);  // no double click with an earlier click
    ClickAt(Grid(), column->DisplayLeft() + column->DisplayWidthValue() / 2 - off.X,
            (r.Top + r.Bottom) / 2 - off.Y + Grid()->HeaderHeight());
    Pump();
  }
};

TEST_F(LocationPagesTest, WeldGridShowsTheServersColumnsAndTexts) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  EXPECT_EQ(Column(u"name"), (std::vector<String>{u"W-101", u"W-102", u"W-103"}));
  EXPECT_EQ(Column(u"stack_front"), (std::vector<String>{u"0.8", u"0.8", u"1.0"}));
  EXPECT_EQ(Column(u"stack_middle"), (std::vector<String>{u"-", u"-", u"-"}));
  EXPECT_EQ(Column(u"category_id"), (std::vector<String>{u"Safety", u"Standard", u"-"}));
  EXPECT_EQ(Column(u"preset_id"), (std::vector<String>{u"Default steel", u"Default steel", u"Default steel"}));
  // Hidden server columns keep their place; their groups only exist over a visible one.
  struct Case {
    const char16_t* field;
    bool visible;
    const char* group;
  } cases[] = {{u"schedule", false, "Robot"},        {u"robot", true, "Robot"},
               {u"thickness_min", false, ""},        {u"thickness_max", false, ""},
               {u"indentation_min", true, "Indentation"}, {u"meta", false, ""},
               {u"stack_front", true, "Stack"},      {u"quick_collection", true, ""}};
  for (const auto& c : cases) {
    TLocationColumn* col = Grid()->ColumnByField(c.field);
    ASSERT_NE(col, nullptr) << StringToUtf8(c.field);
    EXPECT_EQ(col->Visible(), c.visible) << StringToUtf8(c.field);
    EXPECT_EQ(col->HeaderGroup() ? StringToUtf8(col->HeaderGroup()->Caption()) : "", c.group) << StringToUtf8(c.field);
  }
  EXPECT_EQ(Grid()->MainColumn(), Grid()->ColumnByField(u"name"));
  EXPECT_EQ(Grid()->GetCellEditKind(nullptr, Grid()->ColumnByField(u"category_id")), 3);
  EXPECT_EQ(Grid()->GetCellEditKind(nullptr, Grid()->ColumnByField(u"quick_collection")), 4);
  EXPECT_EQ(Grid()->EmptyText(), u"This list is currently empty.");
  // A new page sorts by its second column, the name, ascending.
  EXPECT_EQ(Grid()->SortingColumnIndex(), 1);
}

TEST_F(LocationPagesTest, CellEditsAreValidatedInTheUsersLocale) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  const platform::rtl::TFormatSettings saved = platform::rtl::DefaultFormatSettings();
  platform::rtl::TFormatSettings comma = saved;
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  platform::rtl::SetDefaultFormatSettings(comma);
  TLocationColumn* front = Grid()->ColumnByField(u"stack_front");
  SelectNames({u"W-103"});  // the edited row is the selected one
  ClearLog();
  EXPECT_TRUE(Grid()->AcceptEditing(RowNamed(u"W-103"), front, u"1,5"));
  auto bodies = BodiesOf("POST", "/welds/update");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("<stack_front>1500</stack_front>"), std::string::npos) << bodies[0];
  EXPECT_EQ(RowNamed(u"W-103")->GetText(front), u"1,5");
  // "-" clears; text out of range keeps the editor open and sends nothing.
  EXPECT_TRUE(Grid()->AcceptEditing(RowNamed(u"W-103"), front, u"-"));
  EXPECT_EQ(RowNamed(u"W-103")->GetText(front), u"-");
  ClearLog();
  EXPECT_FALSE(Grid()->AcceptEditing(RowNamed(u"W-103"), front, u"99"));
  EXPECT_TRUE(Changes().empty());
  ASSERT_NE(Grid()->EditingErrorHint(), nullptr);
  // The point where it cannot part digit groups is a decimal mark here too;
  // where it could, the refusal asks which number is meant.
  ClearLog();
  EXPECT_TRUE(Grid()->AcceptEditing(RowNamed(u"W-103"), front, u"1.5"));
  bodies = BodiesOf("POST", "/welds/update");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("<stack_front>1500</stack_front>"), std::string::npos) << bodies[0];
  ClearLog();
  EXPECT_FALSE(Grid()->AcceptEditing(RowNamed(u"W-103"), front, u"1.500"));
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(Grid()->EditingErrorHint()->Description,
            u"Please provide a numeric value between 0,10 and 30,00. Is \"1.500\" 1,5 or 1500? Please write it as one "
            u"of these.");
  platform::rtl::SetDefaultFormatSettings(saved);
}

TEST_F(LocationPagesTest, InsertNamesTheNewWeldAfterTheSelectedOne) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  SelectNames({u"W-103"});
  ClearLog();
  PressOnGrid(VK_ESCAPE);  // Esc clears the selection (after the grid had it)
  EXPECT_EQ(Grid()->SelCount(), 0);
  SelectNames({u"W-103"});
  // Insert opens the name's editor at once; an Escape given once the editor
  // waits leaves it.
  Grid()->SetFocus();
  Pump();
  EscapeSoon();
  PressOnGrid(VK_INSERT);
  TLocationRow* added = RowNamed(u"W-104");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Index(), RowNamed(u"W-103")->Index() + 1);
  auto bodies = BodiesOf("POST", "/welds");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("<ref_id>13</ref_id>"), std::string::npos);
  // Two rows selected: the noun, appended, no reference.
  SelectNames({u"W-101", u"W-102"});
  EscapeSoon();
  Grid()->CreateLocation();
  Pump();
  ASSERT_NE(RowNamed(u"Spot Weld"), nullptr);
  EXPECT_EQ(RowNamed(u"Spot Weld")->Index(), Grid()->ItemCount() - 1);
  EXPECT_NE(BodiesOf("POST", "/welds").back().find("<ref_id>0</ref_id>"), std::string::npos);
  // Its robot is not set: "-" as in every cell with nothing set, and an
  // editor that starts empty.
  for (const char16_t* field : {u"robot", u"schedule"}) {
    String shown, edited;
    RowNamed(u"Spot Weld")->GetText(Grid()->ColumnByField(field), false, shown);
    RowNamed(u"Spot Weld")->GetText(Grid()->ColumnByField(field), true, edited);
    EXPECT_EQ(shown, u"-") << StringToUtf8(field);
    EXPECT_EQ(edited, u"") << StringToUtf8(field);
  }
}

// The server stores the new weld, but its answer is cut half-way: the
// connection view says which change may have been made, and after the
// reconnect the page shows the weld the server holds.
TEST_F(LocationPagesTest, ANewWeldWhoseAnswerIsLostIsNamedAndShownAfterTheReconnect) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  SelectNames({u"W-103"});
  ClearLog();
  Rule("path=/welds&method=POST&lose=cut");
  PressOnGrid(VK_INSERT);
  ASSERT_NE(Main->FViewWebServiceConfig, nullptr);
  const std::string shown = StringToUtf8(Main->FViewWebServiceConfig->ErrorMessage());
  EXPECT_NE(shown.find("adding the new weld \u201CW-104\u201D"), std::string::npos) << shown;
  EXPECT_NE(shown.find("may have been made: check it before you repeat it"), std::string::npos) << shown;
  EXPECT_TRUE(Unrouted.empty());
  Main->FViewWebServiceConfig->Connect();
  Pump();
  EXPECT_EQ(Main->FViewWebServiceConfig, nullptr);
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  EXPECT_NE(RowNamed(u"W-104"), nullptr) << "the weld the server stored";
  EXPECT_EQ(BodiesOf("POST", "/welds").size(), 1u) << "sent once";
}

// Another user changed the part meanwhile. Each refusal is told once, in
// words, in the program's own dialog (a loop of its own); nothing goes on
// to the crash report, and the page then shows what the server holds.
TEST_F(LocationPagesTest, ARefusalIsToldOnceAndThePageThenShowsWhatTheServerHolds) {
  StartMain();
  Main->OnShowUpdateError = nullptr;
  std::vector<std::string> told;
  const auto tell = [&] {
    Then([&] {
      told.push_back(DialogTexts());
      Key(VK_RETURN);
    });
  };
  const auto current = [&] { return Page = CurrentMainViewPage(Main.get()); };

  // A weld the other user has deleted, deleted here too.
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  AsOtherUser([] { DeleteLocationsById(ltWeld, {12}); });
  SelectNames({u"W-102"});
  ThenEnter();  // the question
  tell();
  PressOnGrid(VK_DELETE);
  Pump();
  EXPECT_EQ(told, std::vector<std::string>{"Error | Operation Failed | The server refused deleting weld \u201CW-102\u201D "
                                            "(403 Forbidden: \u201CWeld not found.\u201D). The change was not made."});
  ASSERT_NE(dynamic_cast<TWeldsPage*>(current()), nullptr);
  EXPECT_EQ(Column(u"name"), (std::vector<String>{u"W-101", u"W-103"}));

  // A 403 error document on adding a weld: said, and nothing else changes.
  told.clear();
  Rule("path=/welds&method=POST&status=403&errors=Welds of this part are locked.");
  tell();
  PressOnGrid('N', ssCtrl);
  Pump();
  EXPECT_EQ(told, std::vector<std::string>{"Error | Operation Failed | The server refused adding the new weld \u201CSpot "
                                            "Weld\u201D (403 Forbidden: \u201CWelds of this part are locked.\u201D). The "
                                            "change was not made."});
  ASSERT_NE(dynamic_cast<TWeldsPage*>(current()), nullptr);
  EXPECT_EQ(Column(u"name"), (std::vector<String>{u"W-101", u"W-103"}));

  // Add One Entry on a part the other user has deleted: the refusal is
  // told once, then that the page's part is gone, which the page found as
  // it read the part again; the part leaves the tree and its page with it.
  told.clear();
  AsOtherUser([] { DeletePart(1); });
  tell();
  tell();
  PressOnGrid('N', ssCtrl);
  Pump();
  EXPECT_EQ(told, (std::vector<std::string>{
                      "Error | Operation Failed | The server refused adding the new weld \u201CSpot Weld\u201D (403 "
                      "Forbidden: \u201CPart not found.\u201D). The change was not made.",
                      "Error | Operation Failed | The server no longer has part \u201CDoor inner panel left\u201D (404 Not "
                      "Found: \u201CPart not found.\u201D): another user may have deleted it."}));
  EXPECT_FALSE(NodeExists(Main.get(), TWeldsPage::Class(), 1));
  EXPECT_EQ(dynamic_cast<TWeldsPage*>(current()), nullptr);
  EXPECT_EQ(Main->FViewWebServiceConfig, nullptr);
  EXPECT_TRUE(Unrouted.empty()) << Unrouted.front();
}

// A cell edit of a weld the other user has deleted: "Change failed", and
// the row leaves the grid at once.
TEST_F(LocationPagesTest, AnEditOfAWeldDeletedMeanwhileTakesTheRowAway) {
  ASSERT_NO_FATAL_FAILURE(EditAWeldDeletedMeanwhile());
  EXPECT_EQ(Column(u"name"), (std::vector<String>{u"W-101", u"W-102"}));
  EXPECT_TRUE(Unrouted.empty());
}

TEST_F(LocationPagesTest, DeleteKeepsTheStarsWhenRefusedAndSelectsTheNextRow) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  SelectNames({u"W-101", u"W-102"});
  LocationPage()->HandleAddToQuickCollectionClick();
  EXPECT_EQ(Column(u"quick_collection"), (std::vector<String>{u"\u2605", u"\u2605", u""}));
  // A refusal: the welds stay, and so do their stars.
  Rule("path=/welds/delete&status=403&errors=Used by a route.");
  Then([] { Key(VK_RETURN); });  // confirm
  EXPECT_THROW(LocationPage()->HandleDeleteClick(), ELocationUpdateFailed);
  Pump();
  EXPECT_EQ(GetQuickCollectionWelds(), (TIdList{11, 12}));
  EXPECT_EQ(Grid()->ItemCount(), 3);
  // Accepted: gone from the server, the grid and the collection; the next row is selected.
  Then([] { Key(VK_RETURN); });
  LocationPage()->HandleDeleteClick();
  Pump();
  EXPECT_EQ(Column(u"name"), (std::vector<String>{u"W-103"}));
  EXPECT_TRUE(GetQuickCollectionWelds().empty());
  EXPECT_EQ(Grid()->SelectedIds(), (std::vector<int32_t>{13}));
  // Deleting the last rows selects the nearest earlier row that stays.
  Grid()->Mediator()->AddLocations({u"W-104", u"W-105"});
  Pump();
  ASSERT_EQ(Column(u"name"), (std::vector<String>{u"W-103", u"W-104", u"W-105"}));
  SelectNames({u"W-104", u"W-105"});
  Then([] { Key(VK_RETURN); });
  LocationPage()->HandleDeleteClick();
  Pump();
  EXPECT_EQ(Column(u"name"), (std::vector<String>{u"W-103"}));
  EXPECT_EQ(Grid()->SelectedIds(), (std::vector<int32_t>{13}));
  // The only row: nothing is left to select.
  Then([] { Key(VK_RETURN); });
  LocationPage()->HandleDeleteClick();
  Pump();
  EXPECT_EQ(Grid()->ItemCount(), 0);
  EXPECT_EQ(Grid()->SelCount(), 0);
}

// Runs a step a moment from now, once the keys queued before have been
// handled (a cell editor they opened then waits in its own loop). The
// caller kills the timer when the moment has passed.
UINT_PTR StepSoon(int AMs, std::function<void()> AStep) {
  static std::function<void()> step;
  step = std::move(AStep);
  return platform::win::SetTimer(nullptr, 0, AMs, [](HWND, UINT, UINT_PTR id, DWORD) {
    platform::win::KillTimer(nullptr, id);
    std::function<void()> s = std::move(step);
    s();
  });
}

// The text typed a moment from now (once an editor waits for it), then the
// window closed: by its close message, or as the desktop asks when its
// frame's button is pressed.
UINT_PTR TypeThenCloseSoon(TfrmMain* AMain, int AMs, const String& AText, bool AByDesktop) {
  static TfrmMain* main;
  static String text;
  static bool byDesktop;
  main = AMain;
  text = AText;
  byDesktop = AByDesktop;
  return StepSoon(AMs, [] {
    InjectText(text);
    // The close once the typing has reached the editor.
    platform::win::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
      platform::win::KillTimer(nullptr, id);
      if (byDesktop)
        platform::win::NotifyCloseRequested(main->Handle());
      else
        PostMessageW(main->Handle(), WM_CLOSE, 0, 0);
    });
  });
}

std::string EditorText(HWND edit) {
  std::u16string text(static_cast<size_t>(platform::win::GetWindowTextLengthW(edit)) + 1, u'\0');
  text.resize(static_cast<size_t>(platform::win::GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
  return StringToUtf8(text);
}

// Clicks the button of the active built dialog with that caption.
void ClickDialogButton(const String& caption) {
  auto* d = dynamic_cast<uni::TDialogBuilder*>(Screen->ActiveForm());
  ASSERT_NE(d, nullptr);
  TWinControl* found = nullptr;
  std::function<void(uni::TWidget*)> walk = [&](uni::TWidget* w) {
    if (auto* r = dynamic_cast<uni::TButtonSetWidget*>(w))
      for (auto* b : r->Buttons())
        if (b->Caption() == caption) found = b;
    if (auto* c = dynamic_cast<uni::TContainer*>(w))
      for (uni::TWidget* child : c->Children()) walk(child);
  };
  walk(d->Root());
  ASSERT_NE(found, nullptr) << StringToUtf8(caption);
  POINT p{found->Width() / 2, found->Height() / 2};
  ClientToScreen(found->Handle(), &p);
  Click(p);
}

// Del on a picked cell is the page's delete: the cell is never edited on
// the way, so a question the user cancels (with Escape or the Cancel
// button) leaves every value as it was, in the grid and on the server;
// confirmed, the rows go. In an open cell editor Del is the editor's.
TEST_F(LocationPagesTest, DelOnACellDeletesTheRowsAndCancelKeepsTheValue) {
  StartMain();
  struct Case {
    bool bonds;
    const char16_t *name, *field, *shown;
    bool cancelButton;
  } cases[] = {{false, u"W-103", u"robot", u"R12", false},
               {false, u"W-103", u"stack_front", u"1.0", false},
               {false, u"W-103", u"name", u"W-103", false},
               {false, u"W-103", u"robot", u"R12", true},
               {false, u"W-103", u"stack_front", u"1.0", true},
               {true, u"B-302", u"robot", u"B3", false},
               {true, u"B-302", u"robot", u"B3", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(String(c.name) + u" " + c.field) + (c.cancelButton ? " Cancel button" : " Escape"));
    if (c.bonds)
      ASSERT_NE(Open<TBondsPage>(3), nullptr);
    else
      ASSERT_NE(Open<TWeldsPage>(1), nullptr);
    ClickCell(c.name, c.field);
    ASSERT_EQ(Grid()->SelCount(), 1);
    ClearLog();
    std::string question;
    bool editing = true;
    Then([&] {
      question = DialogTexts();
      editing = Grid()->EditWnd() != nullptr;
      if (c.cancelButton)
        ClickDialogButton(u"Cancel");
      else
        Key(VK_ESCAPE);
    });
    PressOnGrid(VK_DELETE);
    Pump();
    EXPECT_NE(question.find("Delete Selected Items"), std::string::npos) << question;
    EXPECT_FALSE(editing);
    EXPECT_EQ(Grid()->EditWnd(), nullptr);
    EXPECT_EQ(RowNamed(c.name)->GetText(Grid()->ColumnByField(c.field)), c.shown);
    EXPECT_TRUE(Changes().empty());
    EXPECT_TRUE(!Grid()->EditingErrorHint() || Grid()->EditingErrorHint()->Description.empty());
    // Read anew from the server, as another client sees it.
    const int32_t id = RowNamed(c.name)->GetRowId();
    if (c.bonds) {
      TBonds bonds;
      GetBondsById({id}, bonds);
      ASSERT_EQ(bonds.size(), 1u);
      EXPECT_EQ(bonds[0].Robot, u"B3");
    } else {
      TWelds welds;
      GetWeldsById({id}, welds);
      ASSERT_EQ(welds.size(), 1u);
      EXPECT_EQ(welds[0].Name, u"W-103");
      EXPECT_EQ(welds[0].Robot, u"R12");
      EXPECT_EQ(welds[0].StackFront, 1000);
    }
  }
  // In an open editor Del deletes the editor's selected text, and what is
  // typed after it is the cell's new value; the page asks nothing.
  ClickCell(u"B-302", u"robot");
  ClearLog();
  bool open = false;
  UINT_PTR timer = StepSoon(200, [&] {
    open = Grid()->EditWnd() != nullptr;
    if (!open) return;
    Key(VK_DELETE);
    InjectText(u"B5");
    Key(VK_RETURN);
  });
  PressOnGrid(VK_F2);
  Pump();
  platform::win::KillTimer(nullptr, timer);
  EXPECT_TRUE(open);
  EXPECT_EQ(Grid()->EditWnd(), nullptr);
  ASSERT_NE(RowNamed(u"B-302"), nullptr);
  EXPECT_EQ(RowNamed(u"B-302")->GetText(Grid()->ColumnByField(u"robot")), u"B5");
  EXPECT_EQ(Grid()->ItemCount(), 2);
  EXPECT_EQ(Changes(), (std::vector<std::string>{"POST /bonds/update"}));
  // Confirmed: the picked row goes.
  ClearLog();
  ThenEnter();
  PressOnGrid(VK_DELETE);
  EXPECT_EQ(RowNamed(u"B-302"), nullptr);
  EXPECT_NE(RowNamed(u"B-301"), nullptr);
  EXPECT_EQ(BodiesOf("POST", "/bonds/delete").size(), 1u);
  EXPECT_TRUE(BodiesOf("POST", "/bonds/update").empty());
  TBonds left;
  GetPartBonds(3, left);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Name, u"B-301");
}

// The items of a menu, depth first, as "Caption [shortcut]".
std::vector<std::string> MenuLines(uni::TUBCustomItem* parent) {
  std::vector<std::string> out;
  for (int i = 0; i < parent->Count(); ++i) {
    uni::TUBCustomItem* item = parent->Items(i);
    if (dynamic_cast<uni::TUBItem*>(item)) {
      std::string line = StringToUtf8(item->Caption());
      if (!item->GetAcceleratorText().empty()) line += " [" + StringToUtf8(item->GetAcceleratorText()) + "]";
      out.push_back(line);
    }
    for (const std::string& l : MenuLines(item)) out.push_back(l);
  }
  return out;
}

// The menus show each shortcut whole, modifiers included, and only the
// shortcut acts: a plain letter typed on the grid types into the cell.
TEST_F(LocationPagesTest, MenusShowWholeShortcutsAndALetterTypes) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  const std::vector<std::string> expected{"Select All [Ctrl+A]",
                                          "Invert Selection [Ctrl+I]",
                                          "Add [Ctrl+N]",
                                          "Add Many [Ctrl+Shift+N]",
                                          "Delete [Del]",
                                          "Add to Quick Collection [Ctrl+Q]",
                                          "Remove from Quick Collection [Ctrl+Shift+Q]",
                                          "Calculate Nugget Diameter",
                                          "Flip Weld [Ctrl+Shift+F]",
                                          "Export to Clipboard [Ctrl+Shift+C]",
                                          "Import from Clipboard [Ctrl+Shift+V]"};
  EXPECT_EQ(MenuLines(Grid()->FPopupMenu->Items()), expected);
  // The menu bar's Edit menu, once opened, holds the same items.
  uni::TUBCustomItem* edit = Main->FViewMain->EditItem();
  edit->Clear();
  Page->PopulateEditMenu(edit);
  std::vector<std::string> lines = MenuLines(edit);
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expected.size()), lines.end()), expected);

  ClickCell(u"W-103", u"robot");
  ClearLog();
  EscapeSoon();
  PressOnGrid('N');  // opens the cell's editor with "n"; Escape leaves it
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(Grid()->ItemCount(), 3);
  EXPECT_EQ(RowNamed(u"W-103")->GetText(Grid()->ColumnByField(u"robot")), u"R12");
  // Ctrl+N adds one weld, whoever acts on the key.
  EscapeSoon();
  PressOnGrid('N', ssCtrl);
  EXPECT_EQ(BodiesOf("POST", "/welds").size(), 1u);
  EXPECT_EQ(Grid()->ItemCount(), 4);
}

// Whether a cell editor is open a moment from now, once the keys queued
// before have been handled; one found open is closed with Escape. The
// caller kills the timer when the moment has passed.
UINT_PTR NoteEditorSoon(TLocationGrid* AGrid, bool& AOpen, int AMs) {
  static TLocationGrid* grid;
  static bool* open;
  grid = AGrid;
  open = &AOpen;
  AOpen = false;
  return platform::win::SetTimer(nullptr, 0, AMs, [](HWND, UINT, UINT_PTR id, DWORD) {
    platform::win::KillTimer(nullptr, id);
    *open = grid->EditWnd() != nullptr;
    if (*open) Key(VK_ESCAPE);
  });
}

// A paste far longer than a field holds - a megabyte - is refused at once
// and whole, and said once with its length, in each kind of field of the
// page: a text cell, a number cell and a field of the property panel. The
// editor keeps the text it had; nothing is sent.
TEST_F(LocationPagesTest, ALargePasteIsRefusedWholeWithItsLengthInEveryField) {
  platform::vcl::SetTextTooLongHandler(&uni::SayTextTooLong);
  StartMain();
  auto* page = Open<TWeldsPage>(1);
  ASSERT_NE(page, nullptr);
  const String large(1 << 20, u'7');
  // A name that looks shorter than it is: 130 characters, accented letters
  // and emoji, are 260 units as a name's length is counted.
  String accented;
  for (int i = 0; i < 120; ++i) accented += u"e\u0301";
  for (int i = 0; i < 10; ++i) accented += u"\U0001F600";
  struct Case {
    const char16_t* field;
    const String* pasted;
    const char* kept;
    const char* said;
  } cases[] = {
      {u"name", &large, "W-103", "This field takes at most 255 characters; the pasted text has 1,048,576."},
      {u"stack_front", &large, "1.0", "This field takes at most 32 characters; the pasted text has 1,048,576."},
      {u"name", &accented, "W-103", "This field takes at most 255 characters; the pasted text has 260."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.field) + " " + std::to_string(c.pasted->size()));
    PutOnClipboard(*c.pasted);
    ClickCell(u"W-103", c.field);
    ClearLog();
    uni::HideBalloonHint();
    bool open = false;
    std::string typed, said;
    const UINT_PTR timer = StepSoon(300, [&] {
      open = Grid()->EditWnd() != nullptr;
      if (open) typed = EditorText(Grid()->EditWnd());
      if (uni::CurrentBalloonHint()) said = StringToUtf8(uni::CurrentBalloonHint()->Description);
      HoldModifiers(ssCtrl, false);
      Key(VK_ESCAPE);
    });
    // Ctrl+V on the grid opens the cell's editor with the paste.
    Grid()->SetFocus();
    Pump();
    HoldModifiers(ssCtrl, true);
    Key('V');
    Application->ProcessMessages();
    Pump();
    platform::win::KillTimer(nullptr, timer);
    EXPECT_TRUE(open);
    EXPECT_EQ(typed, c.kept);
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(Grid()->EditWnd(), nullptr);
    EXPECT_TRUE(Changes().empty());
  }

  // The panel's Robot field, with the real edit box.
  PutOnClipboard(large);
  auto* section = dynamic_cast<TWeldPropertiesSection*>(page->PropertyPanel()->Sections()[0].get());
  ASSERT_NE(section, nullptr);
  SelectNames({u"W-101", u"W-102"});
  ClearLog();
  uni::HideBalloonHint();
  static TPropCtl* panel;
  static std::string panelTyped, panelSaid;
  panel = section->FRobotName->Ctl();
  panelTyped = panelSaid = "(no editor)";
  platform::win::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
    platform::win::KillTimer(nullptr, id);
    HoldModifiers(ssCtrl, true);
    Key('V');
    HoldModifiers(ssCtrl, false);
    platform::win::SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR id2, DWORD) {
      platform::win::KillTimer(nullptr, id2);
      if (panel->EditWnd()) panelTyped = EditorText(panel->EditWnd());
      panelSaid = uni::CurrentBalloonHint() ? StringToUtf8(uni::CurrentBalloonHint()->Description) : "(nothing)";
      Key(VK_ESCAPE);
    });
  });
  section->FRobotName->Edit();
  Pump();
  EXPECT_EQ(panelTyped, "R12");
  EXPECT_EQ(panelSaid, "This field takes at most 255 characters; the pasted text has 1,048,576.");
  EXPECT_EQ(section->FRobotName->Text(), u"R12");
  EXPECT_TRUE(Changes().empty());
  uni::HideBalloonHint();
  platform::vcl::SetTextTooLongHandler(nullptr);
}

// Escape in an open cell editor drops its text and closes it, and only
// that: the selection stays until the next Escape; on a grid without an
// editor it opens none. A value out of range keeps its editor open with the
// text typed, its reason showing, until corrected or dropped; nothing is
// sent meanwhile. A sign-out closes an open editor too, writing nothing.
TEST_F(LocationPagesTest, EscapeClosesTheCellEditorFirstAndASignOutClosesIt) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  // Keys queued as a whole on the focused grid: an editor they open runs a
  // loop of its own that takes the rest.
  auto onGrid = [this](const std::function<void()>& keys) {
    Grid()->SetFocus();
    Pump();
    keys();
    Application->ProcessMessages();
    Pump();
  };
  TLocationColumn* robot = Grid()->ColumnByField(u"robot");
  TLocationColumn* middle = Grid()->ColumnByField(u"stack_middle");
  struct Case {
    const char* then;  // what the user does in the editor that stays open
    std::string shown;
    size_t updates;
  } cases[] = {{"Escape", "-", 0}, {"2 Enter", "2.0", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.then);
    ClickCell(u"W-103", u"stack_middle");
    ASSERT_EQ(Grid()->SelCount(), 1);
    ClearLog();
    bool open = false;
    std::string typed, reason;
    size_t sentMeanwhile = 99;
    const bool escape = std::string(c.then) == "Escape";
    UINT_PTR timer = StepSoon(200, [&] {
      open = Grid()->EditWnd() != nullptr;
      if (!open) return;
      typed = EditorText(Grid()->EditWnd());
      if (Grid()->EditingErrorHint()) reason = StringToUtf8(Grid()->EditingErrorHint()->Description);
      sentMeanwhile = Changes().size();
      if (escape) {
        Key(VK_ESCAPE);
      } else {
        Key('2');  // the refused text is selected: typing replaces it
        Key(VK_RETURN);
      }
    });
    onGrid([] {
      for (int i = 0; i < 5; ++i) Key('9');
      Key(VK_RETURN);
    });
    platform::win::KillTimer(nullptr, timer);
    EXPECT_TRUE(open);
    EXPECT_EQ(typed, "99999");
    EXPECT_NE(reason.find("between"), std::string::npos) << reason;
    EXPECT_EQ(sentMeanwhile, 0u);
    EXPECT_EQ(Grid()->EditWnd(), nullptr);
    EXPECT_EQ(BodiesOf("POST", "/welds/update").size(), c.updates);
    EXPECT_EQ(StringToUtf8(RowNamed(u"W-103")->GetText(middle)), c.shown);
    // The editor's Escape left the selection; the next one clears it and
    // opens no editor.
    EXPECT_EQ(Grid()->SelCount(), 1);
    EXPECT_EQ(Grid()->Mediator()->SelectedIds(), (std::vector<int32_t>{13}));  // the property panel's
    timer = NoteEditorSoon(Grid(), open, 200);
    onGrid([] { Key(VK_ESCAPE); });
    platform::win::KillTimer(nullptr, timer);
    EXPECT_FALSE(open);
    EXPECT_EQ(Grid()->SelCount(), 0);
  }

  // Typed into an open editor, Escape drops the text and closes the editor;
  // the selection stays.
  ClickCell(u"W-103", u"robot");
  ASSERT_EQ(Grid()->SelCount(), 1);
  ClearLog();
  bool open = false;
  UINT_PTR timer = NoteEditorSoon(Grid(), open, 200);
  onGrid([] {
    Key(VK_F2);
    InjectText(u"R99");
    Key(VK_ESCAPE);
  });
  platform::win::KillTimer(nullptr, timer);
  EXPECT_FALSE(open);
  EXPECT_EQ(Grid()->EditWnd(), nullptr);
  EXPECT_EQ(Grid()->SelectedIds(), (std::vector<int32_t>{13}));
  EXPECT_EQ(Grid()->Mediator()->SelectedIds(), (std::vector<int32_t>{13}));
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(RowNamed(u"W-103")->GetText(robot), u"R12");

  // Signed out while the editor waits: it closes and writes nothing.
  ClickCell(u"W-103", u"robot");
  static TfrmMain* main;
  main = Main.get();
  platform::win::SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
    platform::win::KillTimer(nullptr, id);
    main->SignOut();
  });
  timer = NoteEditorSoon(Grid(), open, 300);
  onGrid([] {
    Key(VK_F2);
    InjectText(u"R77");
  });
  platform::win::KillTimer(nullptr, timer);
  EXPECT_FALSE(open);
  EXPECT_EQ(Grid()->EditWnd(), nullptr);
  EXPECT_FALSE(Grid()->FAllowEditing);
  EXPECT_TRUE(Changes().empty());
  EXPECT_TRUE(UpdateErrors.empty());
  EXPECT_EQ(RowNamed(u"W-103")->GetText(robot), u"R12");
}

// The window closed while a cell's editor holds a typed value (no Enter):
// the value is saved before the window goes. When the server cannot take
// it (its answer cut half-way, the server gone), the user is told and the
// window stays; saved, the window closes.
TEST_F(LocationPagesTest, ClosingWithATypedValueSavesItOrSaysWhyAndStays) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  const auto robot = [&] { return StringToUtf8(RowNamed(u"W-103")->GetText(Grid()->ColumnByField(u"robot"))); };
  bool closeByDesktop = false;
  // A name typed into W-103's robot cell, then the window's close button.
  const auto typeAndClose = [&](const String& typed) {
    ClickCell(u"W-103", u"robot");
    const UINT_PTR timer = TypeThenCloseSoon(Main.get(), 200, typed, closeByDesktop);
    Grid()->SetFocus();
    Pump();
    Key(VK_F2);
    Application->ProcessMessages();
    Pump();
    platform::win::KillTimer(nullptr, timer);
  };
  const auto reconnect = [&] {
    Main->FViewWebServiceConfig->Connect();
    Pump();
    SignIn(u"admin", u"admin");  // a reconnect signs out
    ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  };

  Rule("path=/welds/update&lose=cut");
  ClearLog();
  typeAndClose(u"R9");
  EXPECT_TRUE(Main->Visible());
  ASSERT_NE(Main->FViewWebServiceConfig, nullptr);
  const std::string shown = StringToUtf8(Main->FViewWebServiceConfig->ErrorMessage());
  EXPECT_NE(shown.find("may have been made"), std::string::npos) << shown;
  EXPECT_EQ(BodiesOf("POST", "/welds/update").size(), 1u);
  reconnect();
  EXPECT_EQ(robot(), "R9") << "the server stored it";

  // Saved: the window closes.
  ClearLog();
  typeAndClose(u"R8");
  EXPECT_FALSE(Main->Visible());
  EXPECT_EQ(BodiesOf("POST", "/welds/update").size(), 1u);
  EXPECT_EQ(robot(), "R8");
  Main->Show();
  Pump();

  // Refused, and the close asked for by the desktop (its frame's button).
  ClearLog();
  Rule("path=/welds/update&status=403&errors=Locked&count=1");
  std::string told;
  ThenNote(told);
  closeByDesktop = true;
  typeAndClose(u"R6");
  closeByDesktop = false;
  Pump();
  EXPECT_TRUE(Main->Visible());
  EXPECT_EQ(told, "Error | Change failed | " + kLockedW103);
  EXPECT_EQ(BodiesOf("POST", "/welds/update").size(), 1u);
  EXPECT_EQ(robot(), "R8");

  Server->Stop();
  typeAndClose(u"R7");
  EXPECT_TRUE(Main->Visible());
  EXPECT_NE(Main->FViewWebServiceConfig, nullptr);
  EXPECT_TRUE(Unrouted.empty());
}

// The window closed while the property panel's Robot field holds a typed
// value (no Enter): the value is saved before the window goes. Refused by
// the server, the user is told and the window stays, as for a grid cell;
// saved, the window closes.
TEST_F(LocationPagesTest, ClosingWithATypedPanelValueSavesItOrSaysWhyAndStays) {
  StartMain();
  auto* section = OpenWeldProperties();
  ASSERT_NE(section, nullptr);
  SelectNames({u"W-103"});
  ASSERT_EQ(section->FRobotName->Text(), u"R12");
  // The text typed once the field's editor waits, then the window closed.
  const auto typeAndClose = [&](const String& text, bool byDesktop) {
    const UINT_PTR timer = TypeThenCloseSoon(Main.get(), 100, text, byDesktop);
    section->FRobotName->Edit();
    Application->ProcessMessages();
    Pump();
    platform::win::KillTimer(nullptr, timer);
  };

  ClearLog();
  Rule("path=/welds/update&status=403&errors=Locked&count=1");
  std::string told;
  ThenNote(told);
  typeAndClose(u"R129", true);
  EXPECT_TRUE(Main->Visible());
  EXPECT_EQ(told, "Error | Change failed | " + kLockedW103);
  EXPECT_EQ(BodiesOf("POST", "/welds/update").size(), 1u);
  EXPECT_EQ(section->FRobotName->Text(), u"R12");
  EXPECT_TRUE(Unrouted.empty());

  ClearLog();
  typeAndClose(u"R130", false);
  EXPECT_FALSE(Main->Visible());
  EXPECT_EQ(BodiesOf("POST", "/welds/update").size(), 1u);
  TWelds welds;
  GetPartWelds(1, welds);
  const auto w103 = std::find_if(welds.begin(), welds.end(), [](const TWeld& w) { return w.Name == u"W-103"; });
  ASSERT_NE(w103, welds.end());
  EXPECT_EQ(w103->Robot, u"R130");
  Main->Show();
  Pump();
}

// The program ended without its window's close (the display went away,
// SIGTERM) while a typed value waits in a grid cell or in the panel's Robot
// field: the end saves it as closing the window does; refused, the event log
// keeps it with its text and the reason, and no dialog waits for anybody.
TEST_F(LocationPagesTest, AValueTypedButNotEnteredIsSavedOrLoggedWhenTheProgramEnds) {
  StartMain();
  static TfrmMain* main;
  main = Main.get();
  // The text typed once the editor waits, then the end.
  const auto typeThenEnd = [](const String& text) {
    static String typed;
    typed = text;
    return StepSoon(100, [] {
      InjectText(typed);
      platform::win::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        platform::win::KillTimer(nullptr, id);
        main->SaveOpenEditAtEnd();
      });
    });
  };
  const auto robotOf = [](const char16_t* name) {
    TWelds welds;
    GetPartWelds(1, welds);
    for (const TWeld& w : welds)
      if (w.Name == name) return w.Robot;
    return String(u"(none)");
  };
  const auto warnings = [] {
    typs::TLogEntries rows;
    typs::QueryLogEntries(1, typs::llWarn, u"", 0, 0, rows);
    std::vector<std::string> out;
    for (const auto& r : rows)
      if (r.Message.find(u"not entered") != String::npos) out.push_back(StringToUtf8(r.Message + u" | " + r.Details));
    return out;
  };
  size_t dialogs = 0;
  const auto countDialogs = [&dialogs] {
    if (dynamic_cast<uni::TDialogBuilder*>(Screen->ActiveForm())) ++dialogs;
  };
  Application->OnMessage = [countDialogs](platform::win::MSG&, bool&) { countDialogs(); };

  // A grid cell.
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  ClickCell(u"W-103", u"robot");
  UINT_PTR timer = typeThenEnd(u"R88");
  PressOnGrid(VK_F2);
  Pump();
  platform::win::KillTimer(nullptr, timer);
  EXPECT_EQ(robotOf(u"W-103"), u"R88");
  EXPECT_EQ(Grid()->EditWnd(), nullptr);

  // The panel's field, saved and refused.
  auto* section = OpenWeldProperties();
  ASSERT_NE(section, nullptr);
  SelectNames({u"W-102"});
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "saved");
    if (refused) Rule("path=/welds/update&status=403&errors=Locked&count=1");
    timer = typeThenEnd(refused ? u"RLOCK" : u"RPEND");
    section->FRobotName->Edit();
    Application->ProcessMessages();
    Pump();
    platform::win::KillTimer(nullptr, timer);
    EXPECT_EQ(robotOf(u"W-102"), u"RPEND");
  }
  Application->OnMessage = nullptr;
  EXPECT_EQ(dialogs, 0u);
  const auto logged = warnings();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("Locked"), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find("text: RLOCK"), std::string::npos) << logged[0];
  EXPECT_TRUE(Script.empty());
}

// The page's welds copied (Ctrl+A, Ctrl+Shift+C) and imported back with
// the defaults (Ctrl+Shift+V, Enter to import, Enter to merge): the table
// holds what the grid shows, which is no change, so nothing is sent, and a
// length stored finer than it shows (4568, shown 4.57) keeps its value.
TEST_F(LocationPagesTest, CopiedRowsImportedBackChangeNothing) {
  StartMain();
  UpdateLocationsField(ltWeld, {12}, u"diameter_min", u"4568");
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  ASSERT_EQ(RowNamed(u"W-102")->GetText(Grid()->ColumnByField(u"diameter_min")), u"4.57");
  PressOnGrid('A', ssCtrl);
  PressOnGrid('C', ssCtrl | ssShift);
  std::string question;
  Then([] { Key(VK_RETURN); });  // Import
  ThenNote(question);  // Merge
  ClearLog();
  PressOnGrid('V', ssCtrl | ssShift);
  Pump();
  EXPECT_TRUE(Script.empty());
  EXPECT_NE(question.find("Duplicate Welds Found"), std::string::npos) << question;
  EXPECT_EQ(Changes(), std::vector<std::string>{});
  TWelds welds;
  GetPartWelds(1, welds);
  const auto w102 = std::find_if(welds.begin(), welds.end(), [](const TWeld& w) { return w.Name == u"W-102"; });
  ASSERT_NE(w102, welds.end());
  EXPECT_EQ(w102->DiamMin, 4568);
  EXPECT_EQ(static_cast<int>(welds.size()), Grid()->ItemCount());
}

// The same copy imported into another part: every copied row is made
// there, the cells the copy holds blank for a value not set among them
// (no row taken for a heading), each value as the first part holds it.
TEST_F(LocationPagesTest, CopiedRowsImportedIntoAnotherPartAreEachMade) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  PressOnGrid('A', ssCtrl);
  PressOnGrid('C', ssCtrl | ssShift);
  TWelds from;
  GetPartWelds(1, from);
  ASSERT_NE(Open<TWeldsPage>(2), nullptr);
  Then([] { Key(VK_RETURN); });  // Import
  PressOnGrid('V', ssCtrl | ssShift);
  Pump();
  EXPECT_TRUE(Script.empty());
  TWelds to;
  GetPartWelds(2, to);
  EXPECT_EQ(to.size(), from.size() + 1);  // W-201 was there
  for (const TWeld& w : from) {
    SCOPED_TRACE(StringToUtf8(w.Name));
    const auto made = std::find_if(to.begin(), to.end(), [&](const TWeld& t) { return t.Name == w.Name; });
    ASSERT_NE(made, to.end());
    EXPECT_EQ(made->StackFront, w.StackFront);
    EXPECT_EQ(made->StackMiddle, w.StackMiddle);
    EXPECT_EQ(made->StackBack, w.StackBack);
    EXPECT_EQ(made->IndentMin, w.IndentMin);
    EXPECT_EQ(made->Robot, w.Robot);
  }
}

// Another user set W-103's robot meanwhile; here its cell is opened and left
// as it showed, by Enter and by closing the window: nothing is sent, and the
// other user's value stays.
TEST_F(LocationPagesTest, ACellLeftAsItShowedSendsNothing) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  AsOtherUser([] { UpdateLocationsField(ltWeld, {13}, u"robot", u"R5"); });
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "closing" : "Enter");
    ClickCell(u"W-103", u"robot");
    ClearLog();
    static TfrmMain* main;
    main = Main.get();
    bool open = false;
    const UINT_PTR timer = StepSoon(200, [this, &open, closing] {
      open = Grid()->EditWnd() != nullptr;
      if (closing)
        PostMessageW(main->Handle(), WM_CLOSE, 0, 0);
      else
        Key(VK_RETURN);
    });
    PressOnGrid(VK_F2);
    Pump();
    platform::win::KillTimer(nullptr, timer);
    EXPECT_TRUE(open);
    EXPECT_EQ(Changes(), std::vector<std::string>{});
    EXPECT_EQ(Main->Visible(), !closing);
  }
  Main->Show();
  Pump();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  EXPECT_EQ(RowNamed(u"W-103")->GetText(Grid()->ColumnByField(u"robot")), u"R5");
}

TEST_F(LocationPagesTest, FlipAndNuggetsOnTheSelection) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  SelectNames({u"W-101"});
  Then([] { Key(VK_RETURN); });
  LocationPage()->HandleFlipClick();
  Pump();
  EXPECT_EQ(Column(u"stack_front")[0], u"1.2");
  EXPECT_EQ(Column(u"stack_back")[0], u"0.8");
  // 4√GMT +30 %: GMT 0.8 (the thinner real plate), 3.6 mm and 4.68 mm.
  Grid()->OnAskNuggetRules = [](int32_t& minRule, int32_t& nomRule) {
    minRule = 2;
    nomRule = 8;
    return true;
  };
  LocationPage()->HandleCalculateNuggetClick();
  EXPECT_EQ(Column(u"diameter_min")[0], u"3.6");
  EXPECT_EQ(Column(u"diameter_target")[0], u"4.68");
}

TEST_F(LocationPagesTest, ExportWritesTheSelectedRowsAsATable) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  SelectNames({u"W-101", u"W-102"});
  ASSERT_TRUE(Grid()->Mediator()->UpdateLocations({12}, u"robot", u"R\t1\n\"x\""));
  ASSERT_TRUE(Grid()->Mediator()->UpdateLocations({11}, u"robot", u"\"R2"));
  PressOnGrid('C', ssCtrl | ssShift);
  // The metadata column is hidden but last: every line ends with a tab.
  const String expected =
      u"Name\tFront Plate\tMiddle Plate\tBack Plate\tDiam. Min.\tDiam. Nom.\tIndent. Min.\tIndent. Max.\tCategory\t"
      u"Robot Name\tAlgorithm Preset\t\r\n"
      u"W-101\t0.8\t \t1.2\t4.5\t5.5\t \t \tSafety\t\"\"\"R2\"\tDefault steel\t\r\n"
      u"W-102\t0.8\t \t1.2\t4.5\t5.5\t \t \tStandard\t\"R\t1\n\"\"x\"\"\"\tDefault steel\t\r\n";
  EXPECT_EQ(StringToUtf8(ClipboardText()), StringToUtf8(expected));
  Grid()->ClearSelected();
  EXPECT_EQ(LocationPage()->ExportText(), expected.substr(0, expected.find(u"\r\n") + 2));
}

// The texts of the active form: its caption and every label (a plain
// message box says its text in one).
std::string FormTexts() {
  TCustomForm* f = Screen->ActiveForm();
  if (!f) return "(none)";
  std::string out = StringToUtf8(f->Caption());
  for (int i = 0; i < f->ComponentCount(); ++i)
    if (auto* l = dynamic_cast<TLabel*>(f->Components(i))) out += " | " + StringToUtf8(l->Caption());
  return out;
}

// After an import the grid shows what the server holds: one the server took
// in part, however the dialog is closed then, and one of a table of text
// only, whose first row names the columns and is no weld.
TEST_F(LocationPagesTest, AfterAnImportTheGridShowsWhatTheServerHolds) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  struct Case {
    const char* how;
    const char16_t* table;
    std::vector<const char16_t*> created, absent;
  } cases[] = {
      {"Escape", u"name\tstack_front\nW-201\t1\nW-202\t1\nW-203\t99\n", {u"W-201", u"W-202"}, {u"W-203"}},
      {"Close", u"name\tstack_front\nW-211\t1\nW-212\t1\nW-213\t99\n", {u"W-211", u"W-212"}, {u"W-213"}},
      {"", u"Name\tRobot Name\nWeld 001\tR9", {u"Weld 001"}, {u"Name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.table));
    PutOnClipboard(c.table);
    const std::string how = c.how;
    std::string message;
    Then([] {
      auto* d = dynamic_cast<TImportLocationsDlg*>(Screen->ActiveForm());
      ASSERT_NE(d, nullptr);
      ASSERT_TRUE(d->ImportBtn()->Enabled());
      Key(VK_RETURN);  // Import, the default button
    });
    if (!how.empty()) {
      Then([&] {
        message = FormTexts();
        Key(VK_RETURN);  // OK
      });
      Then([how] {
        auto* d = dynamic_cast<TImportLocationsDlg*>(Screen->ActiveForm());
        ASSERT_NE(d, nullptr);
        if (how == "Escape") {
          Key(VK_ESCAPE);
        } else {
          POINT p{d->CloseBtn()->Width() / 2, d->CloseBtn()->Height() / 2};
          ClientToScreen(d->CloseBtn()->Handle(), &p);
          Click(p);
        }
      });
    }
    PressOnGrid('V', ssCtrl | ssShift);
    Pump();
    EXPECT_TRUE(Script.empty());
    if (!how.empty()) {
      EXPECT_NE(message.find("Only uploaded 2 out of 3"), std::string::npos) << message;
    }
    for (const char16_t* name : c.created) {
      TLocationRow* row = RowNamed(name);
      ASSERT_NE(row, nullptr) << StringToUtf8(name);
      EXPECT_EQ(row->GetText(Grid()->ColumnByField(how.empty() ? u"robot" : u"stack_front")),
                how.empty() ? u"R9" : u"1.0");
    }
    for (const char16_t* name : c.absent) EXPECT_EQ(RowNamed(name), nullptr) << StringToUtf8(name);
  }
  TWelds welds;
  GetPartWelds(1, welds);
  EXPECT_EQ(static_cast<int>(welds.size()), Grid()->ItemCount());
}

// The rows the user chose stay chosen through Import Data and the Merge
// (the dialog opens over them, the panel still showing them), and a weld
// chosen in the search results, far down a long grid, is scrolled to.
TEST_F(LocationPagesTest, TheChosenRowsStayChosenAndInView) {
  std::vector<String> names;
  for (int i = 1; i <= 300; ++i) names.push_back(platform::rtl::Format(u"Z-%03d", {i}));
  StartMain();
  NewLocations(ltWeld, 1, names);
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  const auto inView = [this](const char16_t* name) {
    TLocationRow* row = RowNamed(name);
    TRect r;
    if (!row || !Grid()->GetItemRect(row, r)) return false;
    const int top = Grid()->GetScrollOffset().Y, bottom = top + Grid()->ClientHeight() - Grid()->HeaderHeight();
    return r.Top >= top && r.Bottom <= bottom;
  };
  SelectNames({u"W-102"});
  PutOnClipboard(u"name\tstack_front\nW-102\t0.9\n");
  std::vector<int32_t> chosenInDialog;
  Then([&] {
    chosenInDialog = Grid()->SelectedIds();
    Key(VK_RETURN);  // Import
  });
  Then([] { Key(VK_RETURN); });  // Merge
  PressOnGrid('V', ssCtrl | ssShift);
  Pump();
  EXPECT_TRUE(Script.empty());
  EXPECT_EQ(chosenInDialog, std::vector<int32_t>{12});
  EXPECT_EQ(Grid()->SelectedIds(), std::vector<int32_t>{12});
  EXPECT_EQ(RowNamed(u"W-102")->GetText(Grid()->ColumnByField(u"stack_front")), u"0.9");

  // From the search results: the last weld of the grid.
  ASSERT_FALSE(inView(u"Z-300"));
  LocationPage()->HandleSelectLocation(RowNamed(u"Z-300")->GetRowId());
  Pump();
  EXPECT_EQ(Grid()->SelectedIds(), std::vector<int32_t>{RowNamed(u"Z-300")->GetRowId()});
  EXPECT_TRUE(inView(u"Z-300"));
  // The page made again (F5) shows it where it is.
  Grid()->MakeItemVisible(Grid()->GetItem(0), true);
  Pump();
  ASSERT_FALSE(inView(u"Z-300"));
  LocationPage()->Populate();
  Pump();
  EXPECT_TRUE(inView(u"Z-300"));
  // Sorted the other way: the view goes where the order puts the row.
  const auto place = [this] {
    for (int i = 0; i < Grid()->ItemCount(); ++i)
      if (Grid()->GetItem(i) == RowNamed(u"Z-300")) return i;
    return -1;
  };
  Grid()->MainColumn()->SetColumnSorting(uni::ucsUp);
  Pump();
  ASSERT_TRUE(inView(u"Z-300"));
  const int before = place();
  Grid()->MainColumn()->SetColumnSorting(uni::ucsDown);
  Pump();
  EXPECT_LT(place(), before - 50);
  EXPECT_TRUE(inView(u"Z-300"));
}

TEST_F(LocationPagesTest, QuickCollectionPageListsTheStarredRows) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  SelectNames({u"W-101", u"W-103"});
  PressOnGrid('Q', ssCtrl);
  EXPECT_EQ(GetQuickCollectionWelds(), (TIdList{11, 13}));
  ASSERT_NE(Open<TQuickCollectionWeldsPage>(0), nullptr);
  EXPECT_EQ(Column(u"name"), (std::vector<String>{u"W-101", u"W-103"}));
  EXPECT_EQ(Column(u"part_name"), (std::vector<String>{u"Door inner panel left", u"Door inner panel left"}));
  // Removing them takes them off this page; the list then says it is empty.
  Grid()->SelectAllLocations();
  PressOnGrid('Q', ssCtrl | ssShift);
  EXPECT_EQ(Grid()->ItemCount(), 0);
  EXPECT_TRUE(GetQuickCollectionWelds().empty());
  // Adding keys do nothing here, Insert included.
  ClearLog();
  PressOnGrid('N', ssCtrl);
  PressOnGrid(VK_INSERT);
  EXPECT_TRUE(Changes().empty());
}

TEST_F(LocationPagesTest, AllPartsPagesAndTheServerVersions) {
  struct Case {
    const char* version;
    bool all, quick;
  } cases[] = {{"4.5.0", false, false}, {"4.7.0", true, false}, {"4.8.0", true, true}};
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    if (!first) {
      TearDown();
      SetUp();
    }
    first = false;
    ASSERT_EQ(Control(std::string("/_control/version?v=") + c.version), "ok");
    StartMain();
    ASSERT_NE(Open<TAllBondsPage>(AllPartsScope), nullptr);
    EXPECT_EQ(Page->AccessDeniedPanel() != nullptr, !c.all);
    if (c.all) {
      EXPECT_EQ(Column(u"name"), (std::vector<String>{u"B-301", u"B-302"}));
    }
    ASSERT_NE(Open<TQuickCollectionWeldsPage>(0), nullptr);
    EXPECT_EQ(Page->AccessDeniedPanel() != nullptr, !c.quick);
  }
}

TEST_F(LocationPagesTest, AViewerSeesButCannotChange) {
  StartMain(u"viewer", u"look");
  ASSERT_NE(Open<TBondsPage>(3), nullptr);
  EXPECT_FALSE(Grid()->FAllowEditing);
  EXPECT_FALSE(Grid()->CanBeginEdit(Grid()->Row(0), Grid()->ColumnByField(u"name")));
  ClearLog();
  LocationPage()->HandleAddOneClick();
  PressOnGrid(VK_INSERT);
  EXPECT_EQ(SignInPrompts.size(), 1u);
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(Grid()->ItemCount(), 2);
}

TEST_F(LocationPagesTest, BondGridValidatesSlotsAndKeepsItsCategory) {
  StartMain();
  ASSERT_NE(Open<TBondsPage>(3), nullptr);
  EXPECT_TRUE(Grid()->ColumnByField(u"category_id")->Visible());
  EXPECT_EQ(Column(u"slots"), (std::vector<String>{u"2", u"2"}));
  EXPECT_EQ(Column(u"bead_min"), (std::vector<String>{u"3.0", u"3.0"}));
  ClearLog();
  EXPECT_FALSE(Grid()->AcceptEditing(Grid()->Row(0), Grid()->ColumnByField(u"slots"), u"many"));
  EXPECT_TRUE(Changes().empty());
  // A whole number written with a decimal mark reaches the server as the
  // number, never as the text typed.
  Grid()->SelectLocations({Grid()->Row(0)->GetRowId()});
  EXPECT_TRUE(Grid()->AcceptEditing(Grid()->Row(0), Grid()->ColumnByField(u"slots"), u"3,0"));
  std::string sent;
  for (const std::string& c : Changes())
    for (const std::string& b : BodiesOf(c.substr(0, c.find(' ')), c.substr(c.find(' ') + 1))) sent += b;
  EXPECT_NE(sent.find("<slots>3</slots>"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("3,0"), std::string::npos) << sent;
  EXPECT_EQ(Column(u"slots")[0], u"3");
  ClearLog();
  Grid()->SelectLocations({Grid()->Row(0)->GetRowId()});
  EXPECT_TRUE(Grid()->AcceptEditing(Grid()->Row(0), Grid()->ColumnByField(u"bead_min"), u"1.5"));
  EXPECT_EQ(Column(u"bead_min")[0], u"1.5");
}

TEST_F(LocationPagesTest, APartsPageReadsThePartOnce) {
  StartMain();
  struct TCase {
    bool bonds;
    int32_t part;
    int rows;
  };
  for (const TCase& c : {TCase{true, 3, 2}, TCase{false, 1, 3}}) {
    SCOPED_TRACE(c.bonds ? "bonds" : "welds");
    ClearLog();
    ASSERT_NE(c.bonds ? static_cast<TBasePage*>(Open<TBondsPage>(c.part)) : Open<TWeldsPage>(c.part), nullptr);
    const std::vector<std::string> requests = Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /parts/" + std::to_string(c.part)), 1);
    // What the three reads brought before: the rows, the part and its images.
    EXPECT_EQ(Grid()->ItemCount(), c.rows);
    ASSERT_EQ(LocationPage()->Mediator()->Parts().size(), 1u);
    EXPECT_EQ(LocationPage()->Mediator()->Parts()[0]->Id(), c.part);
    TImagesWithThumbnails images;
    GetPartImages(c.part, images);
    EXPECT_EQ(LocationPage()->Mediator()->Images().size(), images.size());
  }
  EXPECT_EQ(LocationPage()->Mediator()->Images().size(), 2u) << "part 1 has two photos";
}

TEST_F(LocationPagesTest, StoredSortingAndTheSelectionSurviveTheNextVisit) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  // The sixth column (minimum diameter, equal everywhere) descending: the
  // ties fall back to the names, descending too.
  Page->SetPageSettingInt(u"sorting-column", 5, false);
  Page->SetPageSettingInt(u"column-sorting", 3, false);
  Page->Populate();
  EXPECT_EQ(Grid()->SortingColumnIndex(), 5);
  EXPECT_EQ(Grid()->GetColumn(5)->ColumnSorting(), uni::ucsDown);
  EXPECT_EQ(Column(u"name"), (std::vector<String>{u"W-103", u"W-102", u"W-101"}));
  // A stored column that does not exist sorts by the main column.
  Page->SetPageSettingInt(u"sorting-column", 99, false);
  Page->Populate();
  EXPECT_EQ(Column(u"name"), (std::vector<String>{u"W-101", u"W-102", u"W-103"}));

  SelectNames({u"W-102"});
  ASSERT_NE(Open<TWeldsPage>(2), nullptr);
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  EXPECT_EQ(Grid()->SelectedIds(), (std::vector<int32_t>{12}));
}

// At twice the density the grid's columns are made twice as wide as at
// 96 DPI, and a stored width, kept in 96-DPI units, is shown twice as wide.
TEST_F(LocationPagesTest, ColumnsGrowWithTheDensityOfThePage) {
  const vcltest::TBackTo96 back;
  platform::win::Headless()->SetDpi(192);
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  TLocationColumn* name = Grid()->ColumnByField(u"name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Width(), 2 * ScaleToAppFont(100));
  EXPECT_EQ(Grid()->ColumnByField(u"stack_front")->Width(), 2 * ScaleToAppFont(50));
  Page->SetPageSettingInt(platform::rtl::Format(u"column-width-%d", {name->Index()}), 120, false);
  Page->Populate();
  EXPECT_EQ(Grid()->ColumnByField(u"name")->Width(), 240);
  // A category's marker makes twice its 12 pixels of room, in the grid's
  // cell and in the property sheet's choice alike.
  TLocationColumn* category = Grid()->ColumnByField(u"category_id");
  HDC dc = GetDC(nullptr);
  TPoint plain{0, 0}, marked{0, 0};
  Grid()->uni::TUniListView::MeasureCellText(dc, RowNamed(u"W-101"), plain, 1000, false, category);
  Grid()->MeasureCellText(dc, RowNamed(u"W-101"), marked, 1000, false, category);
  EXPECT_EQ(marked.X, plain.X + 24);
  auto* section = dynamic_cast<TWeldPropertiesSection*>(LocationPage()->PropertyPanel()->Sections()[0].get());
  ASSERT_NE(section, nullptr);
  ASSERT_GE(section->FCategory->ItemCount(), 2);
  TPropChoiceItem* none = section->FCategory->GetItem(0);  // "-": no colour
  TPropChoiceItem* safety = section->FCategory->GetItem(1);
  none->TPropChoiceItem::Measure(dc, TPoint{7, 16});
  const int noneText = none->ContentWidth;
  safety->TPropChoiceItem::Measure(dc, TPoint{7, 16});
  const int safetyText = safety->ContentWidth;
  none->Measure(dc, TPoint{7, 16});
  safety->Measure(dc, TPoint{7, 16});
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(none->ContentWidth, noneText);
  EXPECT_EQ(safety->ContentWidth, safetyText + 24);
}

// A grid with room to spare shows every cell whole: on the all-parts pages
// of a wide window the part names ("Roof bow b…") and the preset names
// ("Defa…") take the room beside them, at 1x and 2x, and no column grows
// past what the grid has.
TEST_F(LocationPagesTest, ColumnsTakeTheRoomTheGridLeavesForTheirTexts) {
  const vcltest::TBackTo96 back;
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    platform::win::Headless()->SetDpi(dpi);
    StartMain();
    UpdateLocationsField(ltWeld, {11, 12, 13, 14}, u"preset_id", u"1");  // "Default steel"
    Main->SetBounds(0, 0, 1600 * dpi / 96, 900 * dpi / 96);
    Pump();
    for (TPageClass page : {TAllBondsPage::Class(), TAllWeldsPage::Class()}) {
      SCOPED_TRACE(platform::rtl::StringToUtf8(page->ClassName));
      Page = OpenMainViewEntityPage(Main.get(), page, AllPartsScope);
      Pump();
      ASSERT_NE(LocationPage(), nullptr);
      TLocationGrid* grid = Grid();
      HDC dc = GetDC(nullptr);
      HGDIOBJ old = SelectObject(dc, grid->Font().Handle());
      const int pad = 2 * 5 * dpi / 96;
      int total = 0;
      for (int c = 0; c < grid->VisibleColumnCount(); ++c) {
        auto* column = static_cast<TLocationColumn*>(grid->GetVisibleColumn(c));
        total += column->Width();
        for (int r = 0; r < grid->ItemCount(); ++r) {
          TPoint text{0, 0};
          grid->MeasureCellText(dc, grid->Row(r), text, 10000, false, column);
          EXPECT_LE(text.X + pad, column->Width()) << platform::rtl::StringToUtf8(grid->Row(r)->GetText(column));
        }
      }
      SelectObject(dc, old);
      ReleaseDC(nullptr, dc);
      EXPECT_LE(total, grid->ClientWidth());
    }
    Page = nullptr;
    Main.reset();
    Pump();
  }
}

// The person at the field: types `text` and ends with `key`.
void Typing(TPropTextWidget* w, const String& text, uint16_t key) {
  w->OnRunEdit = [text, key](String& t, TRect, uni::TEditStatus& st) {
    t = text;
    st.LastKey = key;
    return true;
  };
}

TEST_F(LocationPagesTest, WeldPropertiesShowTheSelectionAndWriteToAllOfIt) {
  StartMain();
  auto* section = OpenWeldProperties();
  ASSERT_NE(section, nullptr);
  // Optional widgets follow the server's columns.
  EXPECT_NE(section->FDiameterTarget, nullptr);
  EXPECT_EQ(section->FThicknessMin, nullptr);
  EXPECT_EQ(section->FRobotSchedule, nullptr);
  ASSERT_NE(section->FCategory, nullptr);
  EXPECT_EQ(section->FCategory->ItemCount(), 3);  // "-", Safety, Standard
  EXPECT_TRUE(section->FPlateFront->Disabled());  // nothing selected
  SelectNames({u"W-101", u"W-102"});
  EXPECT_FALSE(section->FPlateFront->Disabled());
  EXPECT_EQ(section->FPlateFront->Text(), u"0.8");
  EXPECT_EQ(section->FPlateMiddle->Text(), u"-");
  EXPECT_EQ(section->FRobotName->Text(), u"R12");
  EXPECT_EQ(section->FCategory->FirstSelectedIndex(), -1);  // Safety and Standard: mixed
  SelectNames({u"W-101", u"W-103"});
  EXPECT_EQ(section->FPlateFront->Text(), u"...");
  EXPECT_EQ(section->FPlateBack->Text(), u"...");

  // Enter writes to every selected weld; Escape takes the typing back and sends nothing.
  ClearLog();
  Typing(section->FRobotName, u"R77", VK_RETURN);
  section->FRobotName->Edit();
  auto bodies = BodiesOf("POST", "/welds/update");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("<id>11</id><robot>R77</robot>"), std::string::npos) << bodies[0];
  EXPECT_NE(bodies[0].find("<id>13</id><robot>R77</robot>"), std::string::npos) << bodies[0];
  EXPECT_EQ(Column(u"robot")[2], u"R77");
  ClearLog();
  Typing(section->FRobotName, u"R88", VK_ESCAPE);
  section->FRobotName->Edit();
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(section->FRobotName->Text(), u"R77");
  // A value out of range is refused by the field itself.
  Typing(section->FPlateFront, u"99", VK_RETURN);
  section->FPlateFront->Edit();
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(section->FPlateFront->Text(), u"...");
  // The "-" chip writes category 0.
  section->FCategory->ItemClick(section->FCategory->GetItem(0));
  bodies = BodiesOf("POST", "/welds/update");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("<category_id>0</category_id>"), std::string::npos) << bodies[0];
  EXPECT_EQ(Column(u"category_id")[0], u"-");
}

// In the panel's Robot field, End and Ctrl+Shift+1 open the home page: the
// shortcut acts and types nothing into the field, whose text stays as it
// was and is not written.
TEST_F(LocationPagesTest, AShortcutInAPanelFieldActsAndTypesNothing) {
  StartMain();
  auto* section = OpenWeldProperties();
  ASSERT_NE(section, nullptr);
  SelectNames({u"W-101", u"W-102"});
  ASSERT_EQ(section->FRobotName->Text(), u"R12");
  ClearLog();
  // Typed once the field's editor waits for keys.
  platform::win::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
    platform::win::KillTimer(nullptr, id);
    Key(VK_END);
    InjectKey(VK_CONTROL, true);
    InjectKey(VK_SHIFT, true);
    Key('1');
    InjectKey(VK_SHIFT, false);
    InjectKey(VK_CONTROL, false);
    Key(VK_ESCAPE);  // ends an editing the shortcut did not end
  });
  section->FRobotName->Edit();
  Pump();
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(CurrentMainViewPage(Main.get())->PageClass(), THomePage::Class());
}

// A cell typed into on the row the keys are on but which is not selected
// (Escape cleared the selection) shows the value the server now holds.
TEST_F(LocationPagesTest, ACellEditedOnARowNotSelectedShowsItsNewValue) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  TLocationColumn* robot = Grid()->ColumnByField(u"robot");
  ClickCell(u"W-102", u"robot");
  PressOnGrid(VK_ESCAPE);
  ASSERT_EQ(Grid()->SelCount(), 0);
  ASSERT_EQ(Grid()->FocusedItem(), RowNamed(u"W-102"));
  ClearLog();
  bool left = false;
  UINT_PTR timer = NoteEditorSoon(Grid(), left, 300);
  Key('9');
  Key(VK_RETURN);
  Application->ProcessMessages();
  Pump();
  platform::win::KillTimer(nullptr, timer);
  EXPECT_FALSE(left);
  EXPECT_EQ(Changes().size(), 1u);
  EXPECT_EQ(RowNamed(u"W-102")->GetText(robot), u"9");
  EXPECT_EQ(RowNamed(u"W-101")->GetText(robot), u"R12");
}

// AltGr (Ctrl with Alt) types the character the user's layout has on the
// key, and is then no Ctrl shortcut: on a German keyboard "@" (AltGr+Q)
// and "€" (AltGr+E) go into a grid cell's editor and a panel field, and
// AltGr+Q on the grid starts the editing with "@" instead of adding the
// weld to the quick collection (Ctrl+Q); a Polish "ł" (AltGr+L) in the
// search box is no Ctrl+L.
TEST_F(LocationPagesTest, AltGrTypesTheLayoutsCharacterAndIsNoShortcut) {
  StartMain();
  auto* page = Open<TWeldsPage>(1);
  ASSERT_NE(page, nullptr);
  struct TUsLayoutAfter {
    ~TUsLayoutAfter() { platform::win::SelectKeyboardLayout("us"); }
  } usAfter;
  platform::win::SelectKeyboardLayout("de");
  static auto altGr = [](int vk) {
    InjectKey(VK_CONTROL, true);
    InjectKey(VK_MENU, true);
    Key(vk);
    InjectKey(VK_MENU, false);
    InjectKey(VK_CONTROL, false);
  };
  TLocationColumn* robot = Grid()->ColumnByField(u"robot");
  // A cell: "R" starts its editor, AltGr+Q, AltGr+E and "7" go on in it.
  ClickCell(u"W-103", u"robot");
  ClearLog();
  Grid()->SetFocus();
  Pump();
  bool left = false;  // an editor still open afterwards: noted and closed
  UINT_PTR timer = NoteEditorSoon(Grid(), left, 300);
  Key('R');
  altGr('Q');
  altGr('E');
  Key('7');
  Key(VK_RETURN);
  Application->ProcessMessages();
  Pump();
  platform::win::KillTimer(nullptr, timer);
  EXPECT_FALSE(left);
  EXPECT_EQ(RowNamed(u"W-103")->GetText(robot), u"r@\u20AC7");
  // On the grid (the cell is still the focused one) AltGr+Q is a typed "@"
  // as well, never Ctrl+Q.
  ASSERT_EQ(Grid()->FocusedColumn(), robot);
  Grid()->SetFocus();
  Pump();
  timer = NoteEditorSoon(Grid(), left, 300);
  altGr('Q');
  Key(VK_RETURN);
  Application->ProcessMessages();
  Pump();
  platform::win::KillTimer(nullptr, timer);
  EXPECT_FALSE(left);
  EXPECT_EQ(RowNamed(u"W-103")->GetText(robot), u"@");
  EXPECT_TRUE(GetQuickCollectionWelds().empty());
  EXPECT_EQ(Changes().size(), 2u);

  // A panel field: "@" goes in after the text.
  auto* section = dynamic_cast<TWeldPropertiesSection*>(page->PropertyPanel()->Sections()[0].get());
  ASSERT_NE(section, nullptr);
  SelectNames({u"W-101"});
  platform::win::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
    platform::win::KillTimer(nullptr, id);
    Key(VK_END);
    altGr('Q');
    Key(VK_RETURN);
  });
  section->FRobotName->Edit();
  Pump();
  EXPECT_EQ(RowNamed(u"W-101")->GetText(robot), u"R12@");
  EXPECT_TRUE(GetQuickCollectionWelds().empty());

  // The search box, Polish: "ł"; nobody signed in, so Ctrl+L would ask.
  platform::win::SelectKeyboardLayout("pl");
  Main->SignOut();
  Pump();
  TViewMain* view = Main->FViewMain;
  view->ShowSearchPane();
  Pump();
  platform::vcl::TEdit* box = view->SearchPane()->SearchBox();
  ASSERT_TRUE(box->Focused());
  std::string asked;
  Then([&] {
    asked = DialogTexts();
    Key(VK_ESCAPE);
  });
  altGr('L');
  Application->ProcessMessages();
  Pump();
  EXPECT_EQ(box->Text(), u"\u0142");
  EXPECT_FALSE(Script.empty()) << asked;
  Script.clear();
}

// On a German keyboard a dead key and the letter after it, typed on a
// cell that is not being edited, open its editor with the letter they make
// ("é", "ô"), as a plain letter does; so does a character given without a
// key, as an input method or a compose sequence gives it. Escape after a
// dead key in the editor gives up only the accent.
TEST_F(LocationPagesTest, ADeadKeyOrComposedCharacterStartsACellsEditing) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  struct TUsLayoutAfter {
    ~TUsLayoutAfter() { platform::win::SelectKeyboardLayout("us"); }
  } usAfter;
  platform::win::SelectKeyboardLayout("de");
  TLocationColumn* robot = Grid()->ColumnByField(u"robot");
  struct Case {
    const char* Name;
    std::function<void()> Keys;
    const char16_t* Shown;
  } cases[] = {
      {"dead acute, e", [] { Key(VK_OEM_6); Key('E'); Key('1'); }, u"\u00E91"},
      {"dead circumflex, o", [] { Key(VK_OEM_3); Key('O'); }, u"\u00F4"},
      {"composed without a key", [] { InjectText(u"\u00E9"); Key('2'); }, u"\u00E92"},
      {"a plain x", [] { Key('X'); }, u"x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ClickCell(u"W-103", u"robot");
    Grid()->SetFocus();
    Pump();
    ClearLog();
    bool left = false;  // an editor still open afterwards: noted and closed
    const UINT_PTR timer = NoteEditorSoon(Grid(), left, 300);
    c.Keys();
    Key(VK_RETURN);
    Application->ProcessMessages();
    Pump();
    platform::win::KillTimer(nullptr, timer);
    EXPECT_FALSE(left);
    EXPECT_EQ(RowNamed(u"W-103")->GetText(robot), c.Shown);
    EXPECT_EQ(BodiesOf("POST", "/welds/update").size(), 1u);
  }
  // In an open editor, Escape after a dead key gives up the accent only:
  // the editing goes on with its text and Return saves it.
  ClickCell(u"W-103", u"robot");
  Grid()->SetFocus();
  Pump();
  bool left = false;
  const UINT_PTR timer = NoteEditorSoon(Grid(), left, 300);
  Key('A');
  Key('B');
  Key(VK_OEM_6);
  Key(VK_ESCAPE);
  Key('C');
  Key(VK_RETURN);
  Application->ProcessMessages();
  Pump();
  platform::win::KillTimer(nullptr, timer);
  EXPECT_FALSE(left);
  EXPECT_EQ(RowNamed(u"W-103")->GetText(robot), u"abc");
}

TEST_F(LocationPagesTest, BondPropertiesValidateSlotsAndCompareShownLengths) {
  StartMain();
  auto* page = Open<TBondsPage>(3);
  ASSERT_NE(page, nullptr);
  auto* section = dynamic_cast<TBondPropertiesSection*>(page->PropertyPanel()->Sections()[0].get());
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->FCategory->ItemCount(), 2);  // "-", Structural
  Grid()->SelectAllLocations();
  Pump();
  ASSERT_TRUE(Grid()->Mediator()->UpdateLocations({21}, u"bead_min", u"1500"));
  ASSERT_TRUE(Grid()->Mediator()->UpdateLocations({22}, u"bead_min", u"1501"));
  EXPECT_EQ(section->FBeadWidth->Text(), u"1.5");
  EXPECT_EQ(section->FSlots->Text(), u"2");
  EXPECT_EQ(section->FCategory->FirstSelectedIndex(), 1);
  ClearLog();
  Typing(section->FSlots, u"many", VK_RETURN);
  section->FSlots->Edit();
  EXPECT_TRUE(Changes().empty());
  ASSERT_NE(section->FSlots->EditErrorHint(), nullptr);
  EXPECT_FALSE(section->FSlots->EditErrorHint()->Description.empty());
  section->FSlots->EditErrorHint()->HideHint();
  Typing(section->FSlots, u"3", VK_RETURN);
  section->FSlots->Edit();
  EXPECT_EQ(Column(u"slots"), (std::vector<String>{u"3", u"3"}));
}

// Opens a property section's preset menu with keys queued for it; returns
// the captions that were checked while it showed.
std::vector<String> RunSectionPresetMenu(TLocationPropertyTextWidget* APreset, std::initializer_list<int> AKeys) {
  for (int vk : AKeys) {
    platform::win::InjectKey(vk, true);
    platform::win::InjectKey(vk, false);
  }
  uni::TUBPopupMenu menu(nullptr);
  std::vector<String> checked;
  menu.OnPopup = [&](platform::vcl::TObject*) {
    for (int i = 0; i < menu.Items()->Count(); ++i)
      if (menu.Items()->Items(i)->Checked()) checked.push_back(menu.Items()->Items(i)->Caption());
  };
  uni::TUBPopupMenu* shown = &menu;
  APreset->OnDropDown(APreset, shown, TRect{300, 200, 400, 220});
  return checked;
}

TEST_F(LocationPagesTest, PropertyPresetMenuChecksTheSharedPresetAndWritesTheChoice) {
  StartMain();
  auto* welds = Open<TWeldsPage>(1);
  ASSERT_NE(welds, nullptr);
  auto* section = dynamic_cast<TWeldPropertiesSection*>(welds->PropertyPanel()->Sections()[0].get());
  ASSERT_NE(section, nullptr);
  ASSERT_NE(section->FPreset, nullptr);
  SelectNames({u"W-101", u"W-102"});
  ClearLog();
  // None, the separator, Coated sheets: Return writes it to both welds.
  EXPECT_EQ(RunSectionPresetMenu(section->FPreset, {VK_DOWN, VK_DOWN, VK_RETURN}),
            (std::vector<String>{u"Default steel"}));
  auto bodies = BodiesOf("POST", "/welds/update");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("<preset_id>2</preset_id>"), std::string::npos) << bodies[0];
  EXPECT_EQ(RunSectionPresetMenu(section->FPreset, {VK_ESCAPE}), (std::vector<String>{u"Coated sheets"}));
  // Two presets in the selection: nothing is checked, and Escape sends nothing.
  SelectNames({u"W-101", u"W-103"});
  ClearLog();
  EXPECT_TRUE(RunSectionPresetMenu(section->FPreset, {VK_ESCAPE}).empty());
  EXPECT_TRUE(Changes().empty());

  auto* bonds = Open<TBondsPage>(3);
  ASSERT_NE(bonds, nullptr);
  auto* bondSection = dynamic_cast<TBondPropertiesSection*>(bonds->PropertyPanel()->Sections()[0].get());
  ASSERT_NE(bondSection, nullptr);
  ASSERT_NE(bondSection->FPreset, nullptr);
  Grid()->SelectAllLocations();
  Pump();
  // The part's bonds share no preset at all: "None" is the common choice.
  EXPECT_EQ(RunSectionPresetMenu(bondSection->FPreset, {VK_ESCAPE}), (std::vector<String>{u"None"}));
}

TEST_F(LocationPagesTest, ImagesAndRoutesMarkTheSelectionAndOpenTheirPages) {
  StartMain();
  auto* page = Open<TWeldsPage>(1);
  ASSERT_NE(page, nullptr);
  const auto& sections = page->PropertyPanel()->Sections();
  ASSERT_EQ(sections.size(), 3u);
  auto* images = dynamic_cast<TLocationImageSection*>(sections[1].get());
  auto* routes = dynamic_cast<TRoutePropertyPanel*>(sections[2].get());
  ASSERT_NE(images, nullptr);
  ASSERT_NE(routes, nullptr);
  ASSERT_EQ(images->ImageList()->ItemCount(), 2);
  ASSERT_EQ(routes->RouteList()->ItemCount(), 2);
  // Repeated populations leave one tile per image and one row per route.
  page->Populate();
  EXPECT_EQ(images->ImageList()->ItemCount(), 2);
  EXPECT_EQ(routes->RouteList()->ItemCount(), 2);
  SelectNames({u"W-101"});
  EXPECT_TRUE(images->ImageList()->GetItem(0)->Selected());
  EXPECT_FALSE(images->ImageList()->GetItem(1)->Selected());
  EXPECT_EQ(routes->RouteList()->GetItem(0)->CheckState(), pcsChecked);
  EXPECT_EQ(routes->RouteList()->GetItem(1)->CheckState(), pcsNone);
  // Read again with W-101 selected: the grid selects it anew while the
  // part's images are being replaced; the tiles show the new images, marked.
  page->Populate();
  ASSERT_EQ(images->ImageList()->ItemCount(), 2);
  EXPECT_TRUE(images->ImageList()->GetItem(0)->Selected());
  EXPECT_FALSE(images->ImageList()->GetItem(1)->Selected());
  ASSERT_EQ(routes->RouteList()->ItemCount(), 2);
  EXPECT_EQ(routes->RouteList()->GetItem(0)->CheckState(), pcsChecked);
  EXPECT_EQ(routes->RouteList()->GetItem(1)->CheckState(), pcsNone);
  // A left click on the first thumbnail opens the images page on that image.
  images->ImageList()->ItemClick(images->ImageList()->GetItem(0), 1);
  Pump();
  TBasePage* now = CurrentMainViewPage(Main.get());
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->PageClass(), TImagesPage::Class());
  String value;
  ASSERT_TRUE(now->NavNode()->TempSettings().Find(u"image-id", value));
  EXPECT_EQ(value, u"1");
  ASSERT_TRUE(now->NavNode()->TempSettings().Find(u"selected-hotspots", value));
  EXPECT_EQ(value, u"11");
  Page = now;
}

TEST_F(LocationPagesTest, CrossPartPagesShowOnlyTheProperties) {
  StartMain();
  ASSERT_NE(Open<TAllWeldsPage>(0), nullptr);
  EXPECT_EQ(LocationPage()->PropertyPanel()->Sections().size(), 1u);
  EXPECT_EQ(Grid()->MainColumn(), Grid()->ColumnByField(u"name"));
  EXPECT_TRUE(Grid()->ColumnByField(u"part_name")->Visible());
}

// A grid scrolled to a cell on its right stays there when the cell's
// value is saved: the chosen preset and a typed robot name each leave the
// edited cell in view where it was.
TEST_F(LocationPagesTest, ASavedCellStaysWhereTheGridWasScrolled) {
  StartMain();
  Main->SetBounds(0, 0, 900, 700);
  Pump();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  SelectNames({u"W-102"});
  TLocationColumn* preset = Grid()->ColumnByField(u"preset_id");
  TLocationColumn* robot = Grid()->ColumnByField(u"robot");
  Grid()->SetFocusedItem(RowNamed(u"W-102"), Grid()->ColumnByField(u"name"));
  PressOnGrid(VK_END);
  ASSERT_EQ(Grid()->FocusedColumn(), preset);
  const int scrolled = Grid()->GetScrollOffset().X;
  ASSERT_GT(scrolled, 0) << "the grid is too narrow to show the fault";
  auto inView = [&](TLocationColumn* c) {
    const int left = c->DisplayLeft() - Grid()->GetScrollOffset().X;
    return left >= 0 && left + c->DisplayWidthValue() <= Grid()->ClientWidth();
  };
  ASSERT_TRUE(inView(preset));
  // The menu runs a loop of its own: the keys are queued before it opens.
  // <none> is its first item; Home and Return choose it.
  Key(VK_HOME);
  Key(VK_RETURN);
  Grid()->PerformEdit(RowNamed(u"W-102"), preset);
  Application->ProcessMessages();
  Pump();
  EXPECT_EQ(RowNamed(u"W-102")->GetText(preset), u"-");
  EXPECT_EQ(Grid()->GetScrollOffset().X, scrolled);
  EXPECT_TRUE(inView(preset));

  Grid()->SetFocusedItem(RowNamed(u"W-102"), robot);
  Grid()->MakeCellVisible(RowNamed(u"W-102"), robot);
  Pump();
  const int atRobot = Grid()->GetScrollOffset().X;
  ASSERT_GT(atRobot, 0);
  const String before = RowNamed(u"W-102")->GetText(robot);
  Grid()->SetFocus();
  Pump();
  Key(VK_F2);
  Key(VK_END);
  InjectText(u"7");
  Key(VK_RETURN);
  Application->ProcessMessages();
  Pump();
  EXPECT_EQ(RowNamed(u"W-102")->GetText(robot), before + u"7");
  EXPECT_EQ(Grid()->GetScrollOffset().X, atRobot);
  EXPECT_TRUE(inView(robot));
}

TEST_F(LocationPagesTest, DropDownsMarkersAndMarkedTexts) {
  StartMain();
  // A white category is no colour: no square, no extra width.
  TLocationCategory white;
  CreateWeldCategory(u"Plain", 0xFFFFFF, white);
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  ASSERT_TRUE(Grid()->Mediator()->UpdateLocations({13}, u"category_id", platform::rtl::IntToStr(white.Id)));
  Grid()->SelectLocations({13});
  Grid()->Mediator()->UpdateLocations({13}, u"stack_middle", u"0");  // invalid: shown "?"
  EXPECT_EQ(Grid()->CategoryColor(white.Id), 0xFFFFFFu);
  EXPECT_NE(Grid()->CategoryColor(1), 0xFFFFFFu);
  TLocationColumn* category = Grid()->ColumnByField(u"category_id");
  HDC dc = GetDC(nullptr);
  auto width = [&](TLocationRow* row) {
    TPoint size{0, 0};
    Grid()->MeasureCellText(dc, row, size, 1000, false, category);
    return size.X;
  };
  TPoint plain{0, 0};
  // "Plain" with no marker measures as its text alone; "Safety" gains 12 pixels.
  Grid()->uni::TUniListView::MeasureCellText(dc, RowNamed(u"W-101"), plain, 1000, false, category);
  EXPECT_EQ(width(RowNamed(u"W-101")), plain.X + 12);
  TPoint plainText{0, 0};
  Grid()->uni::TUniListView::MeasureCellText(dc, RowNamed(u"W-103"), plainText, 1000, false, category);
  EXPECT_EQ(width(RowNamed(u"W-103")), plainText.X);
  ReleaseDC(nullptr, dc);
  // The category drop-down: "<none>" with tag 0 first, the row's own checked.
  uni::TUBPopupMenu menu(nullptr);
  Grid()->HandleCategoryPopulateDropDown(RowNamed(u"W-102"), &menu);
  ASSERT_EQ(menu.Items()->Count(), 4);
  EXPECT_EQ(menu.Items()->Items(0)->Caption(), u"<none>");
  EXPECT_EQ(menu.Items()->Items(0)->Tag, 0);
  EXPECT_TRUE(menu.Items()->Items(2)->Checked());  // Standard
  EXPECT_TRUE(menu.Items()->Items(2)->RadioItem());
  uni::TUBPopupMenu presets(nullptr);
  Grid()->HandlePresetPopulateDropDown(RowNamed(u"W-102"), &presets);
  ASSERT_EQ(presets.Items()->Count(), 3);  // none, Coated sheets, Default steel
  EXPECT_EQ(presets.Items()->Items(1)->Caption(), u"Coated sheets");
  EXPECT_TRUE(presets.Items()->Items(2)->Checked());
  // "?" is exported as it is; "-" becomes a blank.
  const String text = LocationPage()->ExportText();
  EXPECT_NE(text.find(u"W-103\t1.0\t?\t1.0"), String::npos) << StringToUtf8(text);
}

// A key of the program's rather than the editor's (Alt+E, F10, Alt alone,
// Ctrl+F) pressed in a cell's editor with a changed value: the value is
// saved, then the key acts as it would have with no editor open, also while
// the server holds the save's call. A refused save is told, and the key
// never acts then.
TEST_F(LocationPagesTest, AProgramKeyEndingACellEditActsAfterTheSave) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  TViewMain* view = Main->FViewMain;
  TLocationColumn* robot = Grid()->ColumnByField(u"robot");
  // What the menu bar shows while it has the keys ("Edit open", "File
  // selected"), noted once; each Escape then takes a level away.
  static std::string bar;
  static TViewMain* watched;
  watched = view;
  const auto noteBar = [](HWND, UINT, UINT_PTR, DWORD) {
    uni::TUBView* v = watched->Menu()->View();
    if (!(v->State() & uni::uvstModal)) return;
    if (bar.empty()) {
      if (v->OpenViewer())
        bar = StringToUtf8(v->OpenViewer()->Item()->Caption()) + " open";
      else if (v->Selected())
        bar = StringToUtf8(v->Selected()->Item()->Caption()) + " selected";
    }
    Key(VK_ESCAPE);
  };
  struct Case {
    const char* Name;
    int Held;
    int Vk;  // 0: the held key alone
    const char* Bar;
    bool Search;
  } keys[] = {{"Alt+E", VK_MENU, 'E', "Edit open", false},
              {"F10", 0, VK_F10, "File selected", false},
              {"Alt", VK_MENU, 0, "File selected", false},
              {"Ctrl+F", VK_CONTROL, 'F', "", true}};
  int n = 0;
  for (const Case& c : keys)
    for (const std::string server : {"answers", "holds", "refuses"}) {
      SCOPED_TRACE(std::string(c.Name) + ", the server " + server);
      view->HideSearchPane();
      ClickCell(u"W-103", u"robot");
      Grid()->SetFocus();
      Pump();
      const String before = RowNamed(u"W-103")->GetText(robot);
      const int digit = ++n % 10;
      const String typed = String(u"r") + static_cast<char16_t>(u'0' + digit);
      std::string told;
      std::thread release;
      if (server == "holds") {
        const std::string name = "save" + std::to_string(n);
        Rule("path=/welds/update&count=1&hold=" + name);
        release = std::thread([this, name] {
          for (int i = 0; i < 6000 && Control("/_control/log").find("/welds/update") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          Control("/_control/release?name=" + name);
        });
      } else if (server == "refuses") {
        Rule("path=/welds/update&status=403&errors=Locked&count=1");
        ThenNote(told);
      }
      ClearLog();
      bar.clear();
      const UINT_PTR timer = platform::win::SetTimer(nullptr, 0, 50, noteBar);
      Key('R');
      Key('0' + digit);
      if (c.Held) InjectKey(c.Held, true);
      if (c.Vk) Key(c.Vk);
      if (c.Held) InjectKey(c.Held, false);
      Application->ProcessMessages();
      Pump();
      if (release.joinable()) release.join();
      platform::win::KillTimer(nullptr, timer);
      Pump();
      EXPECT_EQ(BodiesOf("POST", "/welds/update").size(), 1u);
      if (server == "refuses") {
        EXPECT_EQ(told, "Error | Change failed | " + kLockedW103);
        EXPECT_EQ(RowNamed(u"W-103")->GetText(robot), before);
        EXPECT_EQ(bar, "");
        EXPECT_FALSE(view->SearchPane()->Visible());
      } else {
        EXPECT_EQ(RowNamed(u"W-103")->GetText(robot), typed);
        EXPECT_EQ(bar, c.Bar);
        EXPECT_EQ(view->SearchPane()->Visible(), c.Search);
      }
    }
  view->HideSearchPane();
}

// A Shift+Down typed on while the grid's last Shift+Down waits for the
// server (the property panel reading the selection): the key is kept and
// follows in order, so each Shift+Down takes one more row.
TEST_F(LocationPagesTest, ShiftDownsTypedWhileTheGridWaitsAreKept) {
  StartMain();
  ASSERT_NE(Open<TWeldsPage>(1), nullptr);
  ASSERT_GE(Grid()->ItemCount(), 3);
  ClickCell(Grid()->Row(0)->GetRowName().c_str(), u"robot");
  ASSERT_EQ(Grid()->SelCount(), 1);
  Grid()->SetFocus();
  Pump();
  bool pressing = false;
  int given = 0;
  Headless()->SetWindowSystemEvents([&] {
    if (!pressing || given == 1) return;
    ++given;
    InjectKey(VK_SHIFT, true);
    Key(VK_DOWN);
    InjectKey(VK_SHIFT, false);
  });
  struct TReset {
    ~TReset() { Headless()->SetWindowSystemEvents(nullptr); }
  } reset;
  pressing = true;
  Press(VK_DOWN, ssShift);
  Pump();
  pressing = false;
  Pump();
  EXPECT_EQ(given, 1);
  EXPECT_EQ(Grid()->SelCount(), 1 + 1 + given);
  EXPECT_EQ(Grid()->FocusedItem(), Grid()->GetItem(1 + given));
  EXPECT_TRUE(Grid()->Focused());
}

// A value a cell refuses itself (out of its range, not a number), its
// editing ended by a key of the program's: the refusal is shown with the
// editor open again on the typed text, and the key is dropped - it neither
// acts behind the balloon nor ends the reopened editor again, for ever.
// Every cell of the weld and bond grids that refuses a text, with each
// kind of key that ends an editing: a shortcut, a function key, a menu's
// Alt combination and Alt alone.
TEST_F(LocationPagesTest, AKeyEndingARefusedCellEditIsDroppedWithTheRefusalShown) {
  StartMain();
  struct Key_ {
    const char* Name;
    int Held;
    int Vk;  // 0: the held key alone
  } keys[] = {{"Ctrl+F", VK_CONTROL, 'F'}, {"F5", 0, VK_F5},          {"F10", 0, VK_F10},
              {"Alt+E", VK_MENU, 'E'},     {"Ctrl+L", VK_CONTROL, 'L'}, {"Alt", VK_MENU, 0}};
  // What shows while the keys wait, noted once a moment after they were
  // queued; each tick then gives Escape to what holds the loop.
  static std::string editor, reason, other;
  static TLocationGrid* grid;
  static TViewMain* view;
  static TfrmMain* main;
  const auto watch = [](HWND, UINT, UINT_PTR, DWORD) {
    if (HWND e = grid->EditWnd()) {
      if (editor.empty()) {
        editor = EditorText(e);
        auto* hint = grid->EditingErrorHint();
        if (hint && hint->ShowingHint()) reason = StringToUtf8(hint->Description);
      }
    } else if (view->Menu()->View()->State() & uni::uvstModal) {
      other = "the menu bar";
    } else if (Screen->ActiveForm() && Screen->ActiveForm() != main) {
      other = StringToUtf8(Screen->ActiveForm()->Caption());
    } else {
      return;
    }
    Key(VK_ESCAPE);
  };
  int cells = 0;
  for (const bool bonds : {false, true}) {
    ASSERT_NE(bonds ? static_cast<TLocationPage*>(Open<TBondsPage>(3)) : Open<TWeldsPage>(1), nullptr);
    grid = Grid();
    view = Main->FViewMain;
    main = Main.get();
    TLocationRow* row = Grid()->Row(0);
    const String name = row->GetRowName();
    for (int i = 0; i < Grid()->ColumnCount(); ++i) {
      TLocationColumn* column = Grid()->Column(i);
      if (!column->FValidator || !Grid()->CanEdit(row, column) || Grid()->GetCellEditKind(row, column) > 2) continue;
      String refused;
      for (const char16_t* t : {u"abc", u"99999", u"-5"})
        if (!column->FValidator->IsValid(t)) {
          refused = t;
          break;
        }
      if (refused.empty()) continue;
      ++cells;
      for (const Key_& k : keys) {
        SCOPED_TRACE(StringToUtf8(column->Caption()) + " \"" + StringToUtf8(refused) + "\", " + k.Name);
        view->HideSearchPane();
        ClickCell(name.c_str(), column->FField.c_str());
        Grid()->SetFocus();
        Pump();
        const String before = RowNamed(name)->GetText(column);
        ClearLog();
        editor.clear();
        reason.clear();
        other.clear();
        const UINT_PTR timer = platform::win::SetTimer(nullptr, 0, 100, watch);
        Key(VK_F2);
        InjectText(refused);
        if (k.Held) InjectKey(k.Held, true);
        if (k.Vk) Key(k.Vk);
        if (k.Held) InjectKey(k.Held, false);
        Application->ProcessMessages();
        Pump();
        platform::win::KillTimer(nullptr, timer);
        EXPECT_EQ(editor, StringToUtf8(refused));
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(other, "");
        EXPECT_FALSE(view->SearchPane()->Visible());
        EXPECT_EQ(Grid()->EditWnd(), nullptr);
        EXPECT_TRUE(Changes().empty());
        EXPECT_EQ(RowNamed(name)->GetText(column), before);
      }
    }
  }
  EXPECT_GT(cells, 1);
}

// The same from a field of the property panel: Ctrl+F there writes the
// typed value, then opens the search.
TEST_F(LocationPagesTest, AShortcutEndingAPanelFieldActsAfterItsSave) {
  StartMain();
  auto* section = OpenWeldProperties();
  ASSERT_NE(section, nullptr);
  SelectNames({u"W-101"});
  TViewMain* view = Main->FViewMain;
  view->HideSearchPane();
  ClearLog();
  platform::win::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
    platform::win::KillTimer(nullptr, id);
    Key(VK_END);
    Key('9');
    InjectKey(VK_CONTROL, true);
    Key('F');
    InjectKey(VK_CONTROL, false);
  });
  section->FRobotName->Edit();
  Application->ProcessMessages();
  Pump();
  EXPECT_EQ(BodiesOf("POST", "/welds/update").size(), 1u);
  EXPECT_EQ(RowNamed(u"W-101")->GetText(Grid()->ColumnByField(u"robot")), u"R129");
  EXPECT_TRUE(view->SearchPane()->Visible());
  view->HideSearchPane();
}

// A grid read again after a refused edit measures its cells anew at its next
// resize, and the page going away resizes it as its panel goes: the rows read
// their texts (the category's among them) from the page's data then. So the
// grid and the panel go while the page still holds that data.
TEST_F(LocationPagesTest, LeavingAPageWhoseGridWasReadAgainReadsNothingFreed) {
  // Notes, as each of the page's views goes, whether the page still holds
  // what the views read.
  struct TProbe : platform::vcl::TComponent {
    TProbe() : TComponent(nullptr) {}
    TObject* FPage = nullptr;
    std::vector<bool> FDataHeld;
    void Notification(TComponent* AComponent, platform::vcl::TOperation Operation) override {
      TComponent::Notification(AComponent, Operation);
      if (Operation != platform::vcl::TOperation::opRemove) return;
      auto* page = dynamic_cast<TLocationPage*>(FPage);
      FDataHeld.push_back(page && page->Mediator());
    }
  } probe;
  ASSERT_NO_FATAL_FAILURE(EditAWeldDeletedMeanwhile());
  probe.FPage = Page;
  Grid()->FreeNotification(&probe);
  LocationPage()->PropertyPanel()->FreeNotification(&probe);
  EXPECT_NE(Open<TWeldsPage>(2), nullptr);
  EXPECT_EQ(probe.FDataHeld, (std::vector<bool>{true, true}));
  EXPECT_TRUE(Unrouted.empty());
}

// Keys that come into a grid with no row chosen land on its first row, in a
// cell that F2 and typing edit; F5 makes the page again with the keys on the
// row and cell they were on (found by the weld, the first row when another
// program deleted it).
TEST_F(LocationPagesTest, TheKeysComeIntoTheGridOnARowTheyCanEditAndF5KeepsIt) {
  enum TWay { wF6, wTab, wF5, wF5Deleted };
  const struct {
    const char* name;
    TWay way;
    TPageClass page;
    int32_t entity;
    const char16_t* row;     // the keys' row afterwards; none: the first row
    const char16_t* column;  // the keys' cell afterwards; none: any it can edit
  } cases[] = {
      {"F6 into the all welds grid", wF6, TAllWeldsPage::Class(), AllPartsScope, nullptr, nullptr},
      {"F6 into a part's welds", wF6, TWeldsPage::Class(), 1, nullptr, nullptr},
      {"Tab into a part's bonds", wTab, TBondsPage::Class(), 3, nullptr, nullptr},
      {"F5 with a cell chosen", wF5, TWeldsPage::Class(), 1, u"W-102", u"robot"},
      {"F5 after its weld went", wF5Deleted, TWeldsPage::Class(), 1, nullptr, u"robot"},
  };
  StartMain();
  TNavTree* tree = Main->FViewMain->NavTree();
  const auto grid = [this] {
    auto* page = dynamic_cast<TLocationPage*>(Main->FViewMain->CurrentPage());
    return page ? page->Grid() : nullptr;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Page = OpenMainViewEntityPage(Main.get(), c.page, c.entity);
    Pump();
    ASSERT_NE(grid(), nullptr);
    ASSERT_GT(grid()->ItemCount(), 1);
    grid()->ClearSelected();
    Pump();
    if (c.way == wF6 || c.way == wTab) {
      tree->SetFocus();
      Pump();
      for (int i = 0; i < 10 && GetFocus() != grid()->Handle(); ++i) {
        Press(c.way == wF6 ? VK_F6 : VK_TAB);
        Pump();
      }
    } else {
      // The keys on another row than the first, on a cell of its own, and
      // nothing selected: only the keys' place can bring them back there.
      grid()->SetFocus();
      grid()->SetFocusedItem(RowNamed(u"W-102"), grid()->ColumnByField(u"robot"));
      Pump();
      if (c.way == wF5Deleted) AsOtherUser([] { DeleteLocationsById(ltWeld, {12}); });
      Press(VK_F5);
      Pump();
    }
    TLocationGrid* g = grid();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GetFocus(), g->Handle());
    if (!g->FocusedItem()) {
      ADD_FAILURE() << "no keyboard row";
      continue;
    }
    if (c.row)
      EXPECT_EQ(static_cast<TLocationRow*>(g->FocusedItem())->GetRowName(), c.row);
    else
      EXPECT_EQ(g->FocusedItem(), g->GetItem(0));
    if (c.column) {
      EXPECT_EQ(g->FocusedColumn(), g->ColumnByField(c.column));
    }
    if (!g->CanEdit(g->FocusedItem(), g->FocusedColumn())) {
      ADD_FAILURE() << "no cell to edit";
      continue;
    }
    // F2 edits the framed cell, and so does a typed digit.
    for (const int key : {int(VK_F2), int('7')}) {
      bool open = false;
      UINT_PTR timer = NoteEditorSoon(g, open, 200);
      Press(key);
      Pump();
      platform::win::KillTimer(nullptr, timer);
      EXPECT_TRUE(open) << "key " << key;
      EXPECT_EQ(g->EditWnd(), nullptr);
    }
  }
  EXPECT_TRUE(Unrouted.empty());
}

}  // namespace
}  // namespace velmora
