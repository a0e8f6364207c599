// The weld and bond import dialogs on the headless backend against a test
// data server process: the table comes from the clipboard, the buttons are
// clicked, the questions answered, and the server's records and request log
// show what the import did.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "libs/common/xml_child_values.h"
#include "libs/typs/eventlog.h"
#include "libs/uni/src/uni_dialogbuilder.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "velmora/pages/dlg_import_locations.h"
#include "velmora/services/tests/ws_test_support.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_presets.h"
#include "velmora/shell/tests/idle_script.h"

namespace velmora {
namespace {

using namespace vcltest;
using platform::rtl::StringToUtf8;
using velmora::testing::RunScriptWhenIdle;
using velmora::testing::TIdleScript;

class ImportLocationsDlgTest : public test::ServiceTest {
 protected:
  void SetUp() override {
    test::ServiceTest::SetUp();
    Headless()->SetAutoAdvance(true);
    Dir = std::filesystem::temp_directory_path() / ("import_dlg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    typs::OpenEventLog((Dir / "system-log.db3").string());
    FetchPresets();  // "Default steel" (1) and "Coated sheets" (2)
    Sentinel = std::make_unique<TApplicationEvents>(nullptr);
    Sentinel->OnException = [this](TObject*, platform::rtl::Exception& E) {
      Raised.push_back(StringToUtf8(E.Message()));
    };
    RunScriptWhenIdle(Script);
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    EXPECT_TRUE(Script.empty()) << "steps left over";
    Sentinel.reset();
    Pump();
    ClearPresetCache();
    typs::CloseEventLog();
    std::filesystem::remove_all(Dir);
    test::ServiceTest::TearDown();
  }
  // A new connection to a server that reports `version`.
  void Reconnect(const std::string& version) {
    Control("/_control/version?v=" + version);
    SetWebService(nullptr);
    FClient = std::make_unique<TWSInstance>(platform::rtl::Str(FServer->Base()), true, 0);
    SetWebService(FClient.get());
    ASSERT_TRUE(FClient->LoginToWebService(u"admin", u"admin"));
    ClearLog();
  }
  TWelds PartWelds(int part) {
    TWelds w;
    GetPartWelds(part, w);
    return w;
  }
  static const TWeld* Named(const TWelds& welds, const char16_t* name) {
    for (const TWeld& w : welds)
      if (w.Name == name) return &w;
    return nullptr;
  }
  std::vector<std::string> Paths(const std::string& method) {
    std::vector<std::string> out;
    for (const auto& r : Requests())
      if (r.method == method) out.push_back(r.path);
    return out;
  }

  void Then(std::function<void()> step) { Script.push_back(std::move(step)); }
  static void ClickControl(TControl* c) {
    POINT p{c->Width() / 2, c->Height() / 2};
    ClientToScreen(static_cast<TWinControl*>(c)->Handle(), &p);
    Click(p);
  }
  // The texts of the form that is active now: labels of a message box, the
  // widgets of a built dialog; caption first.
  static std::string ActiveTexts() {
    TCustomForm* f = Screen->ActiveForm();
    if (!f) return "(none)";
    std::string out = StringToUtf8(f->Caption());
    if (auto* d = dynamic_cast<uni::TDialogBuilder*>(f)) {
      std::function<void(uni::TWidget*)> walk = [&](uni::TWidget* w) {
        if (auto* t = dynamic_cast<uni::TTextWidget*>(w)) out += " | " + StringToUtf8(t->Text());
        if (auto* c = dynamic_cast<uni::TContainer*>(w))
          for (uni::TWidget* child : c->Children()) walk(child);
      };
      walk(d->Root());
    }
    for (int i = 0; i < f->ComponentCount(); ++i)
      if (auto* l = dynamic_cast<TLabel*>(f->Components(i))) out += " | " + StringToUtf8(l->Caption());
    return out;
  }
  // The next message's texts noted, and its default button pressed.
  void ThenNote(std::string& texts) {
    Then([&texts] {
      texts = ActiveTexts();
      Key(VK_RETURN);
    });
  }
  // The rows left in the dialog's grid (their first cells), then Close.
  void ThenRowsLeftAndClose(std::vector<std::string> rows) {
    Then([rows] {
      EXPECT_EQ(GridRows(Dlg()), rows);
      ClickControl(Dlg()->CloseBtn());
    });
  }
  // The dialog under test (the active form while its steps run).
  static TImportLocationsDlg* Dlg() { return dynamic_cast<TImportLocationsDlg*>(Screen->ActiveForm()); }
  static std::vector<std::string> GridRows(TImportLocationsDlg* d) {
    std::vector<std::string> out;
    for (const auto& r : d->ImportControl()->Rows()) out.push_back(StringToUtf8(r->Items[0].ValueAsString()));
    return out;
  }

  std::filesystem::path Dir;
  std::unique_ptr<TApplicationEvents> Sentinel;
  std::vector<std::string> Raised;
  TIdleScript Script;
};

TEST_F(ImportLocationsDlgTest, TheBaseDialogTilesMetadataAndReload) {
  PutOnClipboard(u"");
  size_t changes = 0;
  Then([] {
    TImportLocationsDlg* d = Dlg();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Caption(), u"Import Data");
    EXPECT_TRUE(d->ImportControl()->Rows().empty());
    EXPECT_FALSE(d->ImportBtn()->Enabled());
    EXPECT_EQ(d->ImportControl()->Descriptors().size(), 14u);
    // One row of equal buttons at the bottom right, Close rightmost.
    TButton* order[] = {d->AddMetafieldBtn(), d->ReloadBtn(), d->ImportBtn(), d->CloseBtn()};
    const char16_t* captions[] = {u"Add Metadata", u"Reload", u"Import", u"Close"};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(order[i]->Caption(), captions[i]);
      EXPECT_EQ(order[i]->Width(), order[0]->Width());
      EXPECT_EQ(order[i]->Top(), order[0]->Top());
      if (i) {
        EXPECT_GT(order[i]->Left(), order[i - 1]->Left() + order[i - 1]->Width());
      }
    }
    EXPECT_LT(d->ImportControl()->Top() + d->ImportControl()->Height(), order[0]->Top());
    // Tab goes as the eye reads: the grid, then the buttons from the left.
    // (Import waits for the name column here: Tab passes it.)
    std::vector<HWND> eye{d->ImportControl()->Handle()};
    for (TButton* b : order)
      if (b->Enabled()) eye.push_back(b->Handle());
    eye.push_back(d->ImportControl()->Handle());
    d->ImportControl()->SetFocus();
    std::vector<HWND> visited{GetFocus()};
    while (visited.size() < eye.size()) {
      Press(VK_TAB);
      visited.push_back(GetFocus());
    }
    EXPECT_EQ(visited, eye);
    ClickControl(d->AddMetafieldBtn());
  });
  Then([] {
    EXPECT_NE(ActiveTexts().find("Add Metadata | Name of imported Column"), std::string::npos) << ActiveTexts();
    Type(u"Line");
    Key(VK_RETURN);
  });
  Then([] { ClickControl(Dlg()->AddMetafieldBtn()); });
  Then([] { Key(VK_RETURN); });  // an empty name is a name too
  Then([] { ClickControl(Dlg()->AddMetafieldBtn()); });
  Then([] { Key(VK_ESCAPE); });
  Then([] {
    const auto& tiles = Dlg()->ImportControl()->Descriptors();
    ASSERT_EQ(tiles.size(), 16u);
    EXPECT_EQ(tiles[14]->Name(), u"meta");
    EXPECT_EQ(tiles[14]->Caption(), u"Line");
    EXPECT_EQ(tiles[15]->Caption(), u"");
    // Reload assigns again and lets Import follow.
    PutOnClipboard(u"name\tstack_front\nW-1\t1");
    ClickControl(Dlg()->ReloadBtn());
  });
  Then([this, &changes] {
    ClearLog();
    TImportLocationsDlg* d = Dlg();
    TLocationImportControl* grid = d->ImportControl();
    TImportDescriptor* name = grid->FindDescriptor(u"name");
    ASSERT_NE(name->Column(), nullptr);
    EXPECT_TRUE(d->ImportBtn()->Enabled());
    // The name tile dragged off its column, then onto another one.
    const auto drag = [grid](TRect from, TRect to) {
      POINT a{(from.Left + from.Right) / 2, (from.Top + from.Bottom) / 2};
      POINT b{(to.Left + to.Right) / 2, (to.Top + to.Bottom) / 2};
      ClientToScreen(grid->Handle(), &a);
      ClientToScreen(grid->Handle(), &b);
      InjectMouseMove(a);
      InjectMouseButton(0, true, a);
      Pump();
      for (int i = 1; i <= 4; ++i) {
        InjectMouseMove(POINT{a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4});
        Pump();
      }
      InjectMouseButton(0, false, b);
      Pump();
    };
    drag(grid->TileRect(name), TRect{grid->ClientWidth() - 80, 4, grid->ClientWidth() - 40, 8});
    EXPECT_EQ(name->Column(), nullptr);
    EXPECT_FALSE(d->ImportBtn()->Enabled());
    // The dialog says why Import waits, beside the buttons, while it waits.
    ASSERT_NE(d->NameNote(), nullptr);
    EXPECT_TRUE(d->NameNote()->Visible());
    EXPECT_NE(d->NameNote()->Caption().find(u"Name"), String::npos);
    EXPECT_LE(d->NameNote()->Left() + d->NameNote()->Width(), d->AddMetafieldBtn()->Left());
    drag(grid->TileRect(name), grid->ColumnHeaderRect(grid->Columns()[1].get()));
    EXPECT_EQ(name->Column(), grid->Columns()[1].get());
    EXPECT_TRUE(d->ImportBtn()->Enabled());
    EXPECT_FALSE(d->NameNote()->Visible());
    // A table without a name column: nothing to import.
    PutOnClipboard(u"a\tb\nW-1\t1");
    ClickControl(d->ReloadBtn());
    Pump();
    EXPECT_FALSE(d->ImportBtn()->Enabled());
    EXPECT_EQ(GridRows(d), (std::vector<std::string>{"a", "W-1"}));
    changes = Requests().size();
    ClickControl(d->CloseBtn());
  });
  TImportWeldsDlg dlg(nullptr, 1, PartWelds(1));
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(changes, 0u);  // nothing was sent
  EXPECT_TRUE(Raised.empty());
}

// Some spreadsheets put a byte-order mark before the text: "name" is still
// the name column, and Import is offered at once.
TEST_F(ImportLocationsDlgTest, AByteOrderMarkBeforeThePasteIsNoPartOfTheHeader) {
  PutOnClipboard(u"\uFEFFname\tdiameter_target\r\nW-101\t6.1\r\n");
  Then([this] {
    TImportLocationsDlg* d = Dlg();
    ASSERT_NE(d, nullptr);
    if (!d->ImportBtn()->Enabled()) {
      ADD_FAILURE() << "Import is not offered: the header is "
                    << StringToUtf8(d->ImportControl()->Rows()[0]->Items[0].ValueAsString());
      Script.clear();
      ClickControl(d->CloseBtn());
      return;
    }
    ClickControl(d->ImportBtn());
  });
  Then([] { Key(VK_RETURN); });  // Merge with the existing W-101
  TImportWeldsDlg dlg(nullptr, 1, PartWelds(1));
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(Paths("POST"), (std::vector<std::string>{"/welds/update"}));
  EXPECT_EQ(Named(PartWelds(1), u"W-101")->DiamNom, 6100);
}

// Rows of the body with blank number cells, or with the "-" the weld grid
// shows for a length not set (a part's welds copied and imported into
// another part), are data: every pasted row is made, none is taken for a
// heading.
TEST_F(ImportLocationsDlgTest, RowsWithBlankOrUnsetCellsAreMadeAsEveryOther) {
  const struct {
    const char16_t* table;
    std::vector<const char16_t*> names;
  } cases[] = {
      {u"Name\tFront Plate\tRobot Name\nN-1\t\tR5\nN-2\t1.0\tR5\nN-3\t\t\n", {u"N-1", u"N-2", u"N-3"}},
      {u"Name\tFront Plate\tBack Plate\tRobot Name\nC-1\t-\t-\tR5\nC-2\t0.8\t-\tR5\nC-3\t-\t1.2\tR6\n",
       {u"C-1", u"C-2", u"C-3"}},
  };
  for (const auto& c : cases) {
    PutOnClipboard(c.table);
    Then([] {
      EXPECT_EQ(Dlg()->ImportControl()->NumHeaderRows(), 1);
      ClickControl(Dlg()->ImportBtn());
    });
    ClearLog();
    TImportWeldsDlg dlg(nullptr, 2, PartWelds(2));
    EXPECT_TRUE(dlg.Execute()) << StringToUtf8(c.table);
    const TWelds after = PartWelds(2);
    for (const char16_t* name : c.names) EXPECT_NE(Named(after, name), nullptr) << StringToUtf8(name);
  }
  const TWelds after = PartWelds(2);
  for (const char16_t* name : {u"N-1", u"N-2", u"C-1", u"C-3"}) ASSERT_NE(Named(after, name), nullptr);
  EXPECT_EQ(Named(after, u"N-1")->Robot, u"R5");
  EXPECT_EQ(Named(after, u"N-1")->StackFront, UnsetValue);
  EXPECT_EQ(Named(after, u"N-2")->StackFront, 1000);
  EXPECT_EQ(Named(after, u"C-1")->StackFront, UnsetValue);
  EXPECT_EQ(Named(after, u"C-3")->StackBack, 1200);
  EXPECT_TRUE(Raised.empty());
}

// The columns assigned from the keyboard alone: Tab reaches the grid, the
// arrows go over the tiles, Space picks one up onto the first free column,
// the arrows carry it, Enter or Space put it down and Escape takes it back,
// without closing the dialog; Delete takes a tile off its column. Enter
// afterwards is the Import button's.
TEST_F(ImportLocationsDlgTest, ColumnsAreAssignedFromTheKeyboard) {
  PutOnClipboard(u"K-1\t0.9\t5\nK-2\t1.1\t6\n");
  bool stillOpen = false;
  Then([&] {
    TImportLocationsDlg* d = Dlg();
    ASSERT_NE(d, nullptr);
    TLocationImportControl* grid = d->ImportControl();
    for (int i = 0; i < 6 && GetFocus() != grid->Handle(); ++i) Press(VK_TAB);
    ASSERT_EQ(GetFocus(), grid->Handle());
    ASSERT_EQ(grid->NumHeaderRows(), 0);
    TImportDescriptor* name = grid->FindDescriptor(u"name");
    TImportDescriptor* front = grid->FindDescriptor(u"stack_front");
    TImportDescriptor* nominal = grid->FindDescriptor(u"diameter_target");
    const auto column = [grid](int i) { return grid->Columns()[static_cast<size_t>(i)].get(); };
    ASSERT_EQ(grid->KeyDescriptor(), name);
    EXPECT_FALSE(d->ImportBtn()->Enabled());
    Press(VK_SPACE);
    EXPECT_TRUE(grid->Carrying());
    EXPECT_EQ(name->Column(), column(0));
    Press(VK_RETURN);
    EXPECT_FALSE(grid->Carrying());
    EXPECT_EQ(name->Column(), column(0));
    EXPECT_EQ(grid->Rows()[1]->Items[0].ValidationStatus(), ivsOk);
    EXPECT_TRUE(d->ImportBtn()->Enabled());
    // The next tile to the first free column, then carried over the name's
    // column and taken back with Escape: nothing changed.
    Press(VK_RIGHT);
    ASSERT_EQ(grid->KeyDescriptor(), front);
    Press(VK_SPACE);
    EXPECT_EQ(front->Column(), column(1));
    Press(VK_LEFT);
    EXPECT_EQ(front->Column(), column(0));
    EXPECT_EQ(name->Column(), nullptr);
    Press(VK_ESCAPE);
    EXPECT_FALSE(grid->Carrying());
    EXPECT_EQ(front->Column(), nullptr);
    EXPECT_EQ(name->Column(), column(0));
    EXPECT_EQ(Dlg(), d);
    // Put down with Space on the last column, then taken off with Delete.
    Press(VK_SPACE);
    Press(VK_END);
    Press(VK_SPACE);
    EXPECT_EQ(front->Column(), column(2));
    EXPECT_EQ(grid->Rows()[0]->Items[2].ValidationStatus(), ivsOk);
    Press(VK_DELETE);
    EXPECT_EQ(front->Column(), nullptr);
    EXPECT_EQ(grid->Rows()[0]->Items[2].ValidationStatus(), ivsUnknown);
    // The nominal diameter onto the last column.
    Press(VK_END);
    while (grid->KeyDescriptor() != nominal && grid->KeyDescriptor() != grid->Descriptors().front().get())
      Press(VK_LEFT);
    ASSERT_EQ(grid->KeyDescriptor(), nominal);
    Press(VK_SPACE);
    Press(VK_END);
    Press(VK_RETURN);
    EXPECT_EQ(nominal->Column(), column(2));
    EXPECT_EQ(grid->DescriptorCount(), 2);
    stillOpen = Dlg() == d;
    ClearLog();
    Press(VK_RETURN);  // Import
  });
  TImportWeldsDlg dlg(nullptr, 1, PartWelds(1));
  EXPECT_TRUE(dlg.Execute());
  EXPECT_TRUE(stillOpen);
  ASSERT_NE(Named(PartWelds(1), u"K-2"), nullptr);
  EXPECT_EQ(Named(PartWelds(1), u"K-2")->DiamNom, 6000);
  EXPECT_TRUE(Raised.empty());
}

// One line of many TABs above many short lines would make a grid of lines
// times TABs cells: it is refused with a message naming the bounds, both
// when the dialog opens and on Reload, and the grid stays empty.
TEST_F(ImportLocationsDlgTest, APasteTooLargeIsRefusedWithAMessageAndLeavesTheGridEmpty) {
  std::u16string hostile = u"name" + std::u16string(2000, u'\t') + u"x\r\n";
  for (int i = 0; i < 2000; ++i) hostile += u"W\r\n";
  PutOnClipboard(hostile);
  std::vector<std::string> messages;
  const auto message = [this, &messages] {
    if (Dlg()) {
      ADD_FAILURE() << "no message";
      Script.clear();
      ClickControl(Dlg()->CloseBtn());
      return;
    }
    messages.push_back(ActiveTexts());
    Key(VK_RETURN);
  };
  Then(message);
  Then([] {
    TImportLocationsDlg* d = Dlg();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->ImportControl()->Rows().empty());
    EXPECT_FALSE(d->ImportBtn()->Enabled());
    PutOnClipboard(u"name\nW-1");
    ClickControl(d->ReloadBtn());
  });
  Then([&hostile] {
    EXPECT_EQ(GridRows(Dlg()), (std::vector<std::string>{"name", "W-1"}));
    EXPECT_TRUE(Dlg()->ImportBtn()->Enabled());
    PutOnClipboard(hostile);
    ClickControl(Dlg()->ReloadBtn());
  });
  Then(message);
  Then([] {
    EXPECT_TRUE(Dlg()->ImportControl()->Rows().empty());
    EXPECT_FALSE(Dlg()->ImportBtn()->Enabled());
    ClickControl(Dlg()->CloseBtn());
  });
  TImportWeldsDlg dlg(nullptr, 1, PartWelds(1));
  EXPECT_FALSE(dlg.Execute());
  EXPECT_TRUE(Paths("POST").empty());
  ASSERT_EQ(messages.size(), 2u);
  for (const std::string& m : messages)
    EXPECT_NE(m.find("Import Data | The pasted table is too large to import. At most 20,000 rows of 100 columns"),
              std::string::npos)
        << m;
}

TEST_F(ImportLocationsDlgTest, WeldsMergedCreatedAndABadRowReported) {
  TLocationCategory safety;
  CreateWeldCategory(u"safety", 0x00FF00, safety);
  // A header row, a new weld, two bad rows (no number for the front
  // plate; a category that does not exist), the existing W-101 with only
  // its nominal diameter, and a category "1".
  PutOnClipboard(
      u"name\tstack_front\tdiameter_target\tcategory_id\tpreset_id\tschedule\ta\tb\n"
      u"W-900\t0.9\t5\t1\tCoated sheets\t\t1\t2\n"
      u"W-901\tabc\t\t\t\t\t\t\n"
      u"W-902\t1\t\tnosuch\t\t\t\t\n"
      u"W-101\t\t6.1\t\t\t\t\t\n");
  std::string question, message;
  Then([] {
    TImportLocationsDlg* d = Dlg();
    ASSERT_NE(d, nullptr);
    TLocationImportControl* grid = d->ImportControl();
    EXPECT_EQ(grid->NumHeaderRows(), 1);
    EXPECT_EQ(grid->DescriptorCount(), 6);  // the six named fields
    EXPECT_EQ(grid->Rows()[2]->ValidationStatus, ivsBad);
    // Where the pointer rests on a refused row, it says why.
    THintInfo info;
    info.HintControl = grid;
    const TRect cell = grid->CellRect(2, 1);
    info.CursorPos = TPoint{(cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2};
    grid->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(StringToUtf8(info.HintStr),
              "Front Plate: Please provide a numeric value between 0.10 and 30.00. Numbers are written like 1.25.");
    info.CursorPos.Y -= grid->RowHeight();  // a row that is not refused has none
    grid->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.HintStr, String());
    // Two meta columns named after the header cells.
    for (const char16_t* n : {u"a", u"b"}) {
      TImportDescriptor* m = grid->AddMetafield(n);
      m->SetColumn(grid->Columns()[n[0] == u'a' ? 6 : 7].get());
    }
    ClickControl(d->ImportBtn());
  });
  Then([&] {
    question = ActiveTexts();
    Key(VK_RETURN);  // Merge
  });
  ThenNote(message);
  Then([] {
    // The bad rows stay, and the dialog with them.
    EXPECT_EQ(GridRows(Dlg()), (std::vector<std::string>{"name", "W-901", "W-902"}));
    ClickControl(Dlg()->CloseBtn());
  });
  ClearLog();
  TImportWeldsDlg dlg(nullptr, 1, PartWelds(1));
  EXPECT_FALSE(dlg.Execute());
  EXPECT_TRUE(Raised.empty()) << Raised.front();
  EXPECT_NE(question.find("Duplicate Welds Found | Duplicate Welds Found | Some welds have the same name. Merge "
                          "those welds or skip?"),
            std::string::npos)
      << question;
  EXPECT_NE(message.find("There were errors with importing. Only uploaded 2 out of 4 records.\r\n\r\n"
                         "These rows were not imported:\r\n"  // numbered as the grid shows them now
                         "Row 1, W-901: Front Plate: Please provide a numeric value between 0.10 and 30.00. "
                         "Numbers are written like 1.25.\r\n"
                         "Row 2, W-902: Category: No category is named \"nosuch\"."),
            std::string::npos)
      << message;
  EXPECT_EQ(Paths("POST"), (std::vector<std::string>{"/welds/update", "/welds/import"}));

  const TWelds after = PartWelds(1);
  const TWeld* merged = Named(after, u"W-101");
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->Id, 11);
  EXPECT_EQ(merged->DiamNom, 6100);
  // Kept: plates, minimum diameter, category, robot, schedule and preset.
  EXPECT_EQ(merged->StackFront, 800);
  EXPECT_EQ(merged->StackBack, 1200);
  EXPECT_EQ(merged->DiamMin, 4500);
  EXPECT_EQ(merged->CategoryId, 1);
  EXPECT_EQ(merged->Robot, u"R12");
  EXPECT_EQ(merged->Schedule, u"S7");
  EXPECT_EQ(merged->PresetId, 1u);
  std::string update;
  for (const auto& r : Requests())
    if (r.path == "/welds/update") update = r.body;
  EXPECT_EQ(update.find("comment"), std::string::npos) << update;

  const TWeld* created = Named(after, u"W-900");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->StackFront, 900);
  EXPECT_EQ(created->DiamNom, 5000);
  EXPECT_EQ(created->CategoryId, safety.Id);  // "1" stands for "safety"
  EXPECT_EQ(created->PresetId, 2u);
  EXPECT_EQ(Named(after, u"W-901"), nullptr);
  EXPECT_EQ(Named(after, u"W-902"), nullptr);
  // The metadata, read by jq: both columns as texts, in column order.
  const auto dir = Dir / "meta.json";
  {
    FILE* f = std::fopen(dir.c_str(), "w");
    std::fputs(StringToUtf8(created->Metafield).c_str(), f);
    std::fclose(f);
  }
  std::string out;
  if (FILE* p =
          popen(("jq -c '.\"import-weld-csv\" | to_entries | map([.key, .value])' " + dir.string()).c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0);
  }
  EXPECT_EQ(out, "[[\"a\",\"1\"],[\"b\",\"2\"]]\n");
  EXPECT_EQ(StringToUtf8(created->Metafield), R"({"import-weld-csv": {"a": "1", "b": "2"}})");
  // The merged weld had no meta column value of its own: a meta column
  // existed, so its metadata is the import's.
  EXPECT_EQ(StringToUtf8(merged->Metafield), R"({"import-weld-csv": {"a": "", "b": ""}})");
}

// Another user set W-102's back plate to 1.25 after this page read the part.
// A table of names with front and back plates as this page shows them,
// merged here: only what differs from what the server holds goes, in the
// pasted columns alone. W-102's new front plate is sent, and its back plate
// as pasted (1.2, as the stale page showed it), for the server holds 1.25;
// W-101, pasted as it shows, sends nothing.
TEST_F(ImportLocationsDlgTest, AMergeSendsOnlyThePastedValuesThatDifferFromTheServer) {
  const TWelds page = PartWelds(1);
  TWSInstance other(platform::rtl::Str(FServer->Base()), true, 0);
  ASSERT_TRUE(other.LoginToWebService(u"inspector", u"Weld4ever"));
  WithWebService(other, [] { UpdateLocationsField(ltWeld, {12}, u"stack_back", u"1250"); });
  PutOnClipboard(u"Name\tFront Plate\tBack Plate\nW-101\t0.8\t1.2\nW-102\t0.9\t1.2\n");
  Then([] { ClickControl(Dlg()->ImportBtn()); });
  Then([] { Key(VK_RETURN); });  // Merge
  ClearLog();
  TImportWeldsDlg dlg(nullptr, 1, page);
  EXPECT_TRUE(dlg.Execute());
  std::vector<test::TLoggedRequest> updates;
  for (const auto& r : Requests())
    if (r.path == "/welds/update") updates.push_back(r);
  ASSERT_EQ(updates.size(), 1u);
  const auto doc = updates[0].Doc();
  ASSERT_EQ(test::ChildNames(doc->GetRootNode()), "Weld") << updates[0].body;
  const common::TXmlNode* sent = doc->GetRootNode()->FindChildNode(u"Weld");
  EXPECT_EQ(test::ChildNames(sent), "id stack_front stack_back") << updates[0].body;
  EXPECT_EQ(common::GetChildInteger(sent, u"id", 0), 12);
  EXPECT_EQ(common::GetChildInteger(sent, u"stack_front", 0), 900);
  EXPECT_EQ(common::GetChildInteger(sent, u"stack_back", 0), 1200);

  const TWelds after = PartWelds(1);
  const TWeld* w102 = Named(after, u"W-102");
  ASSERT_NE(w102, nullptr);
  EXPECT_EQ(w102->StackFront, 900);
  EXPECT_EQ(w102->StackBack, 1200) << "as pasted";
  for (const char16_t* name : {u"W-101", u"W-102"}) {
    const TWeld *was = Named(page, name), *now = Named(after, name);
    EXPECT_EQ(now->DiamMin, was->DiamMin);
    EXPECT_EQ(now->DiamNom, was->DiamNom);
    EXPECT_EQ(now->CategoryId, was->CategoryId);
    EXPECT_EQ(now->Robot, was->Robot);
    EXPECT_EQ(now->Schedule, was->Schedule);
    EXPECT_EQ(now->PresetId, was->PresetId);
  }
  EXPECT_EQ(Named(after, u"W-101")->StackBack, 1200);
}

// Twenty pasted rows with Merge, two of them welds another user has just
// deleted: the other eighteen are merged or created; each refused row costs
// only itself, stays in the grid, and the summary names it and why. A
// refused new row on its own likewise.
TEST_F(ImportLocationsDlgTest, ARefusedRowCostsOnlyItselfAndIsNamedWithItsReason) {
  const TWelds snapshot = PartWelds(1);  // what the page held
  TWSInstance other(platform::rtl::Str(FServer->Base()), true, 0);
  ASSERT_TRUE(other.LoginToWebService(u"inspector", u"Weld4ever"));
  WithWebService(other, [] { DeleteLocationsById(ltWeld, {11, 12}); });
  std::u16string table = u"name\tdiameter_target\nW-101\t6\nW-102\t6\nW-103\t6\n";
  for (int i = 1; i <= 17; ++i) table += u"N-" + platform::rtl::IntToStr(i) + u"\t5\n";
  PutOnClipboard(table);
  std::string summary;
  Then([] { ClickControl(Dlg()->ImportBtn()); });
  Then([] { Key(VK_RETURN); });  // Merge
  ThenNote(summary);
  ThenRowsLeftAndClose({"name", "W-101", "W-102"});
  TImportWeldsDlg dlg(nullptr, 1, snapshot);
  EXPECT_FALSE(dlg.Execute());
  EXPECT_TRUE(dlg.Sent());
  EXPECT_TRUE(Raised.empty()) << Raised.front();
  EXPECT_NE(summary.find("Only uploaded 18 out of 20 records."), std::string::npos) << summary;
  EXPECT_NE(summary.find("The server refused W-101, W-102: Weld not found."), std::string::npos) << summary;
  const TWelds after = PartWelds(1);
  EXPECT_EQ(after.size(), 18u);
  ASSERT_NE(Named(after, u"W-103"), nullptr);
  EXPECT_EQ(Named(after, u"W-103")->DiamNom, 6000);
  EXPECT_EQ(Named(after, u"W-101"), nullptr) << "a deleted weld is not made again";
}

// A refused bulk names no row: the rows go one by one, and only the one
// the server refuses stays.
TEST_F(ImportLocationsDlgTest, ARefusedBulkIsSentRowByRow) {
  PutOnClipboard(u"name\tstack_front\nM-1\t1\nM-2\t1\nM-3\t1\n");
  Rule("path=/welds/import&status=403&errors=A name is taken.");
  Rule("path=/welds&method=POST&skip=1&status=403&errors=The name M-2 is taken.");
  std::string summary;
  Then([] { ClickControl(Dlg()->ImportBtn()); });
  ThenNote(summary);
  ThenRowsLeftAndClose({"name", "M-2"});
  TImportWeldsDlg dlg(nullptr, 1, PartWelds(1));
  EXPECT_FALSE(dlg.Execute());
  EXPECT_NE(summary.find("The server refused M-2: The name M-2 is taken."), std::string::npos) << summary;
  EXPECT_EQ(Paths("POST"), (std::vector<std::string>{"/welds/import", "/welds", "/welds", "/welds"}));
}

// A bulk the server refused part-way, having stored the rows before the
// one it refused (its category was deleted by another user while the
// duplicate question waited). The part's records are read first: only the
// rows the server lacks go again, one by one, so none is made twice. When
// the records cannot be read, nothing goes again and every row stays,
// named with the refusal.
TEST_F(ImportLocationsDlgTest, AfterARefusedBulkOnlyTheRowsTheServerLacksGoAgain) {
  TLocationCategory spare;
  CreateWeldCategory(u"Spare", 0x00FF00, spare);
  // Created from the last row up: M-3 is stored, M-2 refused.
  PutOnClipboard(u"name\tstack_front\tcategory_id\nM-1\t1\t\nM-2\t1\tSpare\nM-3\t1\t\nW-101\t0.8\t\n");
  TWSInstance other(platform::rtl::Str(FServer->Base()), true, 0);
  ASSERT_TRUE(other.LoginToWebService(u"admin", u"admin"));
  std::string summary;
  Then([] { ClickControl(Dlg()->ImportBtn()); });
  Then([&] {
    WithWebService(other, [&] { DeleteWeldCategory(spare.Id); });
    Key(VK_RETURN);  // Merge (W-101 as it is: nothing to send)
  });
  ThenNote(summary);
  ThenRowsLeftAndClose({"name", "M-2"});
  ClearLog();
  {
    TImportWeldsDlg dlg(nullptr, 1, PartWelds(1));
    EXPECT_FALSE(dlg.Execute());
  }
  EXPECT_NE(summary.find("Only uploaded 3 out of 4 records."), std::string::npos) << summary;
  EXPECT_NE(summary.find("The server refused M-2: Category not found."), std::string::npos) << summary;
  EXPECT_EQ(Paths("POST"), (std::vector<std::string>{"/welds/import", "/welds", "/welds"}));
  const TWelds after = PartWelds(1);
  for (const auto& [name, count] : {std::pair{u"M-1", 1}, {u"M-2", 0}, {u"M-3", 1}})
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [n = name](const TWeld& w) { return w.Name == n; }), count)
        << StringToUtf8(name);

  // Refused, and the part cannot be read then.
  PutOnClipboard(u"name\tstack_front\nN-1\t1\nN-2\t1\n");
  const TWelds before = PartWelds(1);
  Rule("path=/welds/import&status=403&errors=Busy.");
  Rule("path=/parts/1&method=GET&count=2&status=403&errors=Not now.");
  Then([] { ClickControl(Dlg()->ImportBtn()); });
  ThenNote(summary);
  ThenRowsLeftAndClose({"name", "N-1", "N-2"});
  ClearLog();
  {
    TImportWeldsDlg dlg(nullptr, 1, before);
    EXPECT_FALSE(dlg.Execute());
  }
  EXPECT_NE(summary.find("Only uploaded 0 out of 2 records."), std::string::npos) << summary;
  EXPECT_NE(summary.find("The server refused N-1, N-2: Busy."), std::string::npos) << summary;
  EXPECT_EQ(Paths("POST"), (std::vector<std::string>{"/welds/import"}));
}

// Another user makes W-302 while the duplicate question waits; the bulk
// of W-301, W-302 and W-303 is refused for it. After reading the part the
// import makes W-301 and W-303, merges the pasted W-302 into the other
// user's (Merge was the answer), logs the refusal and says which row was
// not made and why.
TEST_F(ImportLocationsDlgTest, ARowARefusedBulkCouldNotMakeIsMergedAndNamed) {
  TWSInstance other(platform::rtl::Str(FServer->Base()), true, 0);
  ASSERT_TRUE(other.LoginToWebService(u"inspector", u"Weld4ever"));
  PutOnClipboard(u"name\tstack_front\nW-101\t0.8\nW-301\t1\nW-302\t1.2\nW-303\t1\n");
  Rule("path=/welds/import&status=403&errors=Name W-302 has already been taken.");
  std::string summary;
  Then([] { ClickControl(Dlg()->ImportBtn()); });
  Then([&] {
    WithWebService(other, [] {
      TWeld w;
      w.Name = u"W-302";
      w.StackFront = 700;
      TWeld stored;
      AddWeld(1, w, stored);
    });
    Key(VK_RETURN);  // Merge
  });
  ThenNote(summary);
  ClearLog();
  TImportWeldsDlg dlg(nullptr, 1, PartWelds(1));
  EXPECT_TRUE(dlg.Execute());
  EXPECT_TRUE(Raised.empty()) << Raised.front();
  EXPECT_NE(summary.find("The server did not make W-302: Name W-302 has already been taken. Their pasted values were "
                         "merged into the records of those names that it holds."),
            std::string::npos)
      << summary;
  const TWelds after = PartWelds(1);
  for (const char16_t* n : {u"W-301", u"W-302", u"W-303"})
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [n](const TWeld& w) { return w.Name == n; }), 1)
        << StringToUtf8(n);
  EXPECT_EQ(Named(after, u"W-302")->StackFront, 1200);
  EXPECT_EQ(typs::CountLogEntries(typs::llWarn, u"IMPORT WELDS"), 1);
  typs::TLogEntries entries;
  typs::QueryLogEntries(5, typs::llWarn, u"IMPORT WELDS", 0, 0, entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Message, u"Name W-302 has already been taken.");
}

// The page read B-301 with one slot and B-302 with a front plate of 1.2;
// another user then set two slots and 0.9. Pasted as the page showed them,
// the values differ from what the server holds and are sent.
TEST_F(ImportLocationsDlgTest, APastedValueAsTheStalePageShowsItIsSentWhenTheServerHoldsAnother) {
  TWSInstance other(platform::rtl::Str(FServer->Base()), true, 0);
  ASSERT_TRUE(other.LoginToWebService(u"inspector", u"Weld4ever"));
  WithWebService(other, [] { UpdateLocationsField(ltBond, {21}, u"slots", u"1"); });
  TBonds page;
  GetPartBonds(3, page);
  WithWebService(other, [] {
    UpdateLocationsField(ltBond, {21}, u"slots", u"2");
    UpdateLocationsField(ltBond, {22}, u"stack_front", u"900");
  });
  PutOnClipboard(u"name\tslots\tstack_front\nB-301\t1\t1.2\nB-302\t2\t1.2\n");
  Then([] { ClickControl(Dlg()->ImportBtn()); });
  Then([] { Key(VK_RETURN); });  // Merge
  {
    TImportBondsDlg dlg(nullptr, 3, page);
    EXPECT_TRUE(dlg.Execute());
  }
  TBonds after;
  GetPartBonds(3, after);
  for (const TBond& b : after) {
    if (b.Name == u"B-301") {
      EXPECT_EQ(b.Slots, 1);
    }
    if (b.Name == u"B-302") {
      EXPECT_EQ(b.StackFront, 1200);
    }
  }
  EXPECT_TRUE(Raised.empty());
}

TEST_F(ImportLocationsDlgTest, OneByOneOnOldServersARefusalKeepsOnlyTheRowsNotCreated) {
  Reconnect("4.5.0");
  PutOnClipboard(u"name\tstack_front\nN-1\t1\nN-2\t1\nN-3\t1\n");
  // The second create is refused.
  Rule("path=/welds&method=POST&skip=1&status=403&errors=Refused here");
  std::string summary;
  Then([] { ClickControl(Dlg()->ImportBtn()); });
  ThenNote(summary);
  Then([this] {
    // The last row was created first; the refused one alone is left.
    EXPECT_EQ(GridRows(Dlg()), (std::vector<std::string>{"name", "N-2"}));
    EXPECT_TRUE(Raised.empty());
    ClickControl(Dlg()->ImportBtn());  // again: only what is left
  });
  TImportWeldsDlg dlg(nullptr, 1, PartWelds(1));
  EXPECT_TRUE(dlg.Execute());
  EXPECT_NE(summary.find("The server refused N-2: Refused here"), std::string::npos) << summary;
  EXPECT_EQ(Paths("POST"), (std::vector<std::string>(4, "/welds")));
  const TWelds after = PartWelds(1);
  for (const char16_t* n : {u"N-1", u"N-2", u"N-3"})
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [n](const TWeld& w) { return w.Name == n; }), 1)
        << StringToUtf8(n);
}

TEST_F(ImportLocationsDlgTest, ABulkAnswerWithoutTheRecordsIsNoSuccess) {
  PutOnClipboard(u"name\tstack_front\nM-1\t1\nM-2\t1\n");
  Rule("path=/welds/import&status=200&body=<?xml version=\"1.0\"?><response></response>");
  std::string message;
  Then([] { ClickControl(Dlg()->ImportBtn()); });
  ThenNote(message);
  ThenRowsLeftAndClose({"name", "M-1", "M-2"});
  TImportWeldsDlg dlg(nullptr, 1, PartWelds(1));
  EXPECT_FALSE(dlg.Execute());
  EXPECT_NE(message.find("Only uploaded 0 out of 2 records."), std::string::npos) << message;
}

TEST_F(ImportLocationsDlgTest, BondsSkippedByTheCloseBoxThenMerged) {
  const std::u16string table = u"name\tslots\tbead_min\tcategory_id\nB-301\t1\t4\tStructural\nB-310\t3\t2.5\t\n";
  PutOnClipboard(table);
  TBonds bonds;
  GetPartBonds(3, bonds);
  std::string question;
  Then([] { ClickControl(Dlg()->ImportBtn()); });
  Then([&] {
    question = ActiveTexts();
    PostMessageW(Screen->ActiveForm()->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);  // the close box: Skip
  });
  {
    TImportBondsDlg dlg(nullptr, 3, bonds);
    EXPECT_TRUE(dlg.Execute());
  }
  EXPECT_NE(question.find("Duplicate Bonds Found | Duplicate Bonds Found | Some bonds have the same name. Merge those "
                          "bonds or skip?"),
            std::string::npos)
      << question;
  EXPECT_EQ(Paths("POST"), (std::vector<std::string>{"/bonds/import"}));

  // Again, now both names exist: Merge.
  GetPartBonds(3, bonds);
  ClearLog();
  Then([] { ClickControl(Dlg()->ImportBtn()); });
  Then([] { Key(VK_RETURN); });
  {
    TImportBondsDlg dlg(nullptr, 3, bonds);
    EXPECT_TRUE(dlg.Execute());
  }
  EXPECT_EQ(Paths("POST"), (std::vector<std::string>{"/bonds/update"}));
  GetPartBonds(3, bonds);
  const auto named = [&](const char16_t* n) {
    return *std::find_if(bonds.begin(), bonds.end(), [n](const TBond& b) { return b.Name == n; });
  };
  const TBond b301 = named(u"B-301");
  EXPECT_EQ(b301.Slots, 1);  // as pasted
  EXPECT_EQ(b301.BeadMin, 4000);
  EXPECT_EQ(b301.StackFront, 1200);
  EXPECT_EQ(b301.CategoryId, 3);
  EXPECT_EQ(b301.Robot, u"B3");
  const TBond b310 = named(u"B-310");
  EXPECT_EQ(b310.Slots, 3);
  EXPECT_EQ(b310.BeadMin, 2500);
  EXPECT_EQ(std::count_if(bonds.begin(), bonds.end(), [](const TBond& b) { return b.Name == u"B-310"; }), 1);
}

TEST_F(ImportLocationsDlgTest, APresetNameThatIsGoneIsLoggedOnce) {
  PutOnClipboard(u"name\tpreset_id\tstack_front\nP-1\tDefault steel\t1\nP-2\tCoated sheets\t1\nP-3\t\t1\n");
  Then([] {
    // Validated while it existed; gone before the upload.
    EXPECT_EQ(Dlg()->ImportControl()->Rows()[2]->ValidationStatus, ivsOk);
    const auto preset = FindPresetById(2);
    EXPECT_TRUE(preset && UpdateAlgPreset(u"Coated sheets (old)", preset->content, 2));
    ClickControl(Dlg()->ImportBtn());
  });

  TImportWeldsDlg dlg(nullptr, 1, PartWelds(1));
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(typs::CountLogEntries(typs::llWarn, u"IMPORT WELDS"), 1);
  typs::TLogEntries entries;
  typs::QueryLogEntries(5, typs::llWarn, u"IMPORT WELDS", 0, 0, entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Message, u"Unknown Preset name");
  EXPECT_EQ(entries[0].Details, u"Coated sheets");
  const TWelds after = PartWelds(1);
  EXPECT_EQ(Named(after, u"P-1")->PresetId, 1u);
  EXPECT_EQ(Named(after, u"P-2")->PresetId, 0u);
  EXPECT_EQ(Named(after, u"P-3")->PresetId, 0u);
}

TEST_F(ImportLocationsDlgTest, AnyOtherAnswerToTheDuplicateQuestionAbortsWithoutAMessage) {
  PutOnClipboard(u"name\tstack_front\nW-101\t1\nW-950\t1\n");
  Then([] { ClickControl(Dlg()->ImportBtn()); });
  Then([] { static_cast<TCustomForm*>(Screen->ActiveForm())->SetModalResult(mrAbort); });
  Then([] {
    // No partial-upload message: the dialog is back, every row with it.
    EXPECT_NE(Dlg(), nullptr);
    EXPECT_EQ(GridRows(Dlg()), (std::vector<std::string>{"name", "W-101", "W-950"}));
    ClickControl(Dlg()->CloseBtn());
  });
  ClearLog();
  TImportWeldsDlg dlg(nullptr, 1, PartWelds(1));
  EXPECT_FALSE(dlg.Execute());
  EXPECT_TRUE(Paths("POST").empty());
}

}  // namespace
}  // namespace velmora
