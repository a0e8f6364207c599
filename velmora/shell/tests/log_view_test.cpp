// The event-log viewer on the headless backend over a real event-log file:
// paging with the more-row, the level chooser, sorting, the details dialog
// and the window's keys and size.
#include "velmora/shell/log_view_dlg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>

#include "libs/typs/eventlog.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "tools/qov-test-server/qov_test_server_process.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/shell/tests/idle_script.h"

using velmora::testing::RunScriptWhenIdle;
using velmora::testing::TIdleScript;

namespace velmora {
namespace {

using namespace vcltest;
namespace fs = std::filesystem;
using platform::rtl::IntToStr;
using platform::rtl::Utf8ToString;

class TFailingDataSource : public TLogDataSource {
 public:
  bool Populate(int32_t, TLogLevel) override { return false; }
};

class LogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    Dir = fs::temp_directory_path() / ("logview_" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    UseTheTestsSettings();
    if (!SharedImageLists().ToolbarImagesSmall) BuildSharedImageLists(16);
    RunScriptWhenIdle(Script);
  }
  void TearDown() override {
    // The window goes before its data source.
    Dlg.reset();
    Source.reset();
    Application->OnIdle = nullptr;
    typs::CloseEventLog();
    SetUISettings(nullptr);
    fs::remove_all(Dir);
    Pump();
  }
  void UseTheTestsSettings() {
    SetUISettings(
        std::make_unique<typs::TSettingsManager>(Utf8ToString((Dir / "ui-settings.ini").string()), true, false));
  }
  std::string LogFile() const { return (Dir / "system-log.db3").string(); }
  // The log window over the event log, made (MakeLog) or also shown with its
  // first page (ShowLog); it is the test's Dlg.
  TLogView* MakeLog() {
    Source = std::make_unique<TAppLogDataSource>();
    Dlg.reset(TLogViewDlg::CreateNew(nullptr, Source.get()));
    return Dlg->LogView();
  }
  TLogView* ShowLog() {
    TLogView* v = MakeLog();
    Dlg->Execute();
    Pump();
    return v;
  }
  // Runs `Check` on the Log Entry Details window when it shows.
  void WhenTheDetailsShow(std::function<void(TLogEntryDialog*)> Check) {
    Script.push_back([Check = std::move(Check)] {
      auto* d = dynamic_cast<TLogEntryDialog*>(Screen->ActiveForm());
      ASSERT_NE(d, nullptr);
      Check(d);
    });
  }
  // The log holds `warnings` warning and error rows "row 1".. (oldest first)
  // and `infos` info rows between them.
  void Fill(int warnings, int infos) {
    typs::OpenEventLog(LogFile());
    for (int i = 1; i <= warnings; ++i) {
      if (i <= infos) typs::WriteLogEntry(typs::llInfo, u"net", u"info " + IntToStr(i), u"");
      typs::WriteLogEntry(i % 5 == 0 ? typs::llError : typs::llWarn, i % 2 ? u"main" : u"DATA",
                          u"row " + IntToStr(i), u"details " + IntToStr(i));
    }
  }
  static String Cell(TLogView* v, int row, int column) {
    String s;
    v->ListView()->GetItem(row)->GetText(v->ListView()->GetColumn(column), false, s);
    return s;
  }
  static String MoreText(TLogView* v) {
    auto* more = dynamic_cast<TLogMoreItem*>(v->ListView()->GetItem(v->ListView()->ItemCount() - 1));
    return more ? more->Caption() : u"<no more-row>";
  }
  // A real click in the middle of a row of the list.
  static void ClickRow(TLogView* v, int row, bool twice = false) {
    uni::TUniListView* lv = v->ListView();
    lv->MakeItemVisible(lv->GetItem(row));
    Pump();
    TRect r;
    lv->GetItemRect(lv->GetItem(row), r);
    const TPoint off = lv->GetScrollOffset();
    POINT p{(r.Left + r.Right) / 2 - off.X, (r.Top + r.Bottom) / 2 - off.Y + lv->HeaderHeight()};
    ClientToScreen(lv->Handle(), &p);
    InjectMouseMove(p);
    Click(p);
    if (twice) Click(p);
    Application->ProcessMessages();
  }
  static void ClickHeader(TLogView* v, int column) {
    uni::TUniListColumn* c = v->ListView()->GetColumn(column);
    POINT p{c->DisplayLeft() + 20, 5};
    ClientToScreen(v->ListView()->HeaderWnd(), &p);
    InjectMouseMove(p);
    Click(p);
    Pump();
  }
  // Keys typed a moment from now, inside the menu the next key opens.
  static void KeysSoon(std::function<void()> Keys) {
    static std::function<void()> pending;
    pending = std::move(Keys);
    platform::win::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
      platform::win::KillTimer(nullptr, id);
      pending();
    });
  }
  fs::path Dir;
  TIdleScript Script;
  std::unique_ptr<TAppLogDataSource> Source;
  std::unique_ptr<TLogViewDlg> Dlg;
};

TEST_F(LogViewTest, AMissingDataSourceIsAnAssertionInEveryBuild) {
  // Raised as the project's assertion, so release builds refuse it too.
  EXPECT_THROW(TLogViewDlg::CreateNew(nullptr, nullptr), platform::rtl::EAssertionFailed);
  EXPECT_THROW({ TLogView v(nullptr, nullptr, nullptr); }, platform::rtl::EAssertionFailed);
}

TEST_F(LogViewTest, DataSourcePagesBackwardsFromTheNewestRow) {
  Fill(30, 4);
  TAppLogDataSource source;
  EXPECT_EQ(source.FDefaultLevel, typs::llWarn);
  ASSERT_EQ(source.FLogLevels.size(), 4u);
  EXPECT_EQ(source.FLogLevels[2].Caption, u"Warning");
  ASSERT_TRUE(source.Populate(25, typs::llWarn));
  EXPECT_EQ(source.FTotalEntries, 30);
  ASSERT_EQ(source.FLogEntries.size(), 25u);
  EXPECT_EQ(source.FLogEntries.front().LogMessage, u"row 30");
  EXPECT_EQ(source.FLogEntries.front().Level, u"Error");
  EXPECT_EQ(source.FLogEntries[1].Level, u"Warning");
  ASSERT_TRUE(source.Populate(25, typs::llWarn));
  ASSERT_EQ(source.FLogEntries.size(), 30u);
  EXPECT_EQ(source.FLogEntries.back().LogMessage, u"row 1");
  ASSERT_TRUE(source.Populate(25, typs::llWarn));  // nothing older: nothing added
  EXPECT_EQ(source.FLogEntries.size(), 30u);
  source.Reset();
  EXPECT_EQ(source.FOldestId, 0);
  ASSERT_TRUE(source.Populate(25, typs::llDebug));
  EXPECT_EQ(source.FTotalEntries, 34);
  EXPECT_EQ(source.FLogEntries.front().LogMessage, u"row 30");
}

TEST_F(LogViewTest, TimesShowAsStoredAndAClosedLogCountsNothing) {
  TAppLogDataSource source;
  ASSERT_TRUE(source.Populate(25, typs::llDebug));  // no log open
  EXPECT_EQ(source.FTotalEntries, 0);
  EXPECT_TRUE(source.FLogEntries.empty());

  Fill(1, 0);
  typs::CloseEventLog();
  // A row written by another program with a time of its own.
  const std::string cmd = "sqlite3 '" + LogFile() +
                          "' \"INSERT INTO entries (timestamp, source, level, message, details) VALUES "
                          "('2026-03-04 05:06:07', 'x', 3, 'late', 'd')\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  typs::OpenEventLog(LogFile());
  ASSERT_TRUE(source.Populate(1, typs::llError));
  ASSERT_EQ(source.FLogEntries.size(), 1u);
  EXPECT_EQ(source.FLogEntries[0].TimeStamp, u"2026-03-04 05:06:07");
  EXPECT_EQ(TAppLogDataSource::FormatTimeStamp(0), u"1970-01-01 00:00:00");
}

TEST_F(LogViewTest, TheMoreRowLoadsTheNextPage) {
  Fill(30, 3);
  TLogView* v = MakeLog();
  // The toolbar's images come from the toolbar catalog, where its icons are.
  EXPECT_EQ(v->Toolbar()->Images(), SharedImageLists().ToolbarImagesSmall.get());
  EXPECT_GE(v->Toolbar()->Items()->Items(0)->ImageIndex(), 0);
  EXPECT_GE(v->Toolbar()->Items()->Items(2)->ImageIndex(), 0);
  EXPECT_EQ(v->ListView()->ItemCount(), 0);
  EXPECT_EQ(v->ListView()->EmptyText(), u"Click refresh to obtain log messages");

  EXPECT_TRUE(Dlg->Execute());
  Pump();
  EXPECT_TRUE(Dlg->Visible());
  ASSERT_EQ(v->ListView()->ItemCount(), 26);
  EXPECT_EQ(MoreText(v), u"Displaying 25 of 30 entries. Show more results.");
  EXPECT_EQ(v->GetEntryCount(), 30);
  EXPECT_EQ(Cell(v, 0, 3), u"row 30");
  EXPECT_EQ(Cell(v, 0, 2), u"Error");
  EXPECT_EQ(Cell(v, 1, 1), u"main");
  uni::TCustomUniListItem* more = v->ListView()->GetItem(25);
  EXPECT_TRUE(more->Span());
  EXPECT_EQ(more->OwnHeight(), 2 * v->ListView()->GetItemDisplaySize().Y);

  // Single clicks on a log row and double clicks on the more-row load nothing.
  ClickRow(v, 3);
  EXPECT_EQ(v->ListView()->ItemCount(), 26);
  ClickRow(v, 25);
  ASSERT_EQ(v->ListView()->ItemCount(), 31);
  EXPECT_EQ(MoreText(v), u"Displaying 30 of 30 entries.");
  EXPECT_EQ(Cell(v, 29, 3), u"row 1");
  ClickRow(v, 30, true);  // the more-row: no details dialog, nothing older
  EXPECT_EQ(v->ListView()->ItemCount(), 31);
  EXPECT_EQ(Screen->ActiveForm(), Dlg.get());

  // F5 starts again from the newest row; Escape hides the window.
  Press(VK_F5);
  EXPECT_EQ(v->ListView()->ItemCount(), 26);
  Press(VK_ESCAPE);
  EXPECT_FALSE(Dlg->Visible());
}

// The log's trim runs behind the window at the start: when it ends while
// rows show, they are read anew, and the count is of the rows left (it said
// 25 of the rows before the trim until "Show more results").
TEST_F(LogViewTest, RowsShowingWhenTheTrimEndsAreReadAnew) {
  // 100 warnings of seven months ago, which the trim removes.
  const std::string cmd =
      "sqlite3 '" + LogFile() +
      "' \"CREATE TABLE entries (  id integer primary key autoincrement,  timestamp default (datetime('now', "
      "'localtime')),  source text COLLATE NOCASE,  level, message, details); WITH RECURSIVE n(i) AS (SELECT 1 "
      "UNION ALL SELECT i + 1 FROM n WHERE i < 100) INSERT INTO entries (timestamp, source, level, message, "
      "details) SELECT datetime('now', 'localtime', '-7 month'), 'net', 2, 'old ' || i, '' FROM n;\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Fill(30, 0);
  TLogView* v = ShowLog();
  EXPECT_EQ(MoreText(v), u"Displaying 25 of 130 entries. Show more results.");
  typs::PurgeEventLog();
  Pump();
  EXPECT_EQ(MoreText(v), u"Displaying 25 of 30 entries. Show more results.");
  EXPECT_EQ(Cell(v, 0, 3), u"row 30");
}

// The list from the keyboard: Enter or Space on a log row shows its
// details, on the last row loads the next page, after which the keys are
// on the first row loaded.
TEST_F(LogViewTest, EnterAndSpaceActOnTheRowTheKeysAreOn) {
  Fill(30, 3);
  TLogView* v = ShowLog();
  uni::TUniListView* lv = v->ListView();
  ASSERT_EQ(lv->ItemCount(), 26);
  lv->SetFocus();
  Pump();
  for (const int key : {VK_RETURN, VK_SPACE}) {
    SCOPED_TRACE(key);
    String shown;
    lv->SetFocusedItem(lv->GetItem(2), nullptr);
    WhenTheDetailsShow([&](TLogEntryDialog* d) {
      shown = d->MessageEdit()->Text();
      d->SetModalResult(mrCancel);
    });
    Press(key);
    Pump();
    EXPECT_EQ(shown, Cell(v, 2, 3));
    EXPECT_TRUE(Script.empty());
    Script.clear();
    EXPECT_TRUE(Dlg->Visible());
  }
  // The last row: Space loads the rest; the keys go on at row 26.
  for (int i = 0; i < 30 && lv->FocusedItem() != lv->GetItem(lv->ItemCount() - 1); ++i) Press(VK_DOWN);
  ASSERT_EQ(lv->FocusedItem(), lv->GetItem(25));
  Press(VK_SPACE);
  Pump();
  ASSERT_EQ(lv->ItemCount(), 31);
  EXPECT_EQ(MoreText(v), u"Displaying 30 of 30 entries.");
  EXPECT_EQ(lv->FocusedItem(), lv->GetItem(25));
  EXPECT_EQ(Cell(v, 25, 3), u"row 5");
  // Enter on the last row again: nothing more to load.
  lv->SetFocusedItem(lv->GetItem(30), nullptr);
  Press(VK_RETURN);
  Pump();
  EXPECT_EQ(lv->ItemCount(), 31);
  EXPECT_TRUE(Dlg->Visible());
}

TEST_F(LogViewTest, LevelChoiceReloadsOnlyOnAChange) {
  Fill(30, 6);
  TAppLogDataSource source;
  TLogView v(nullptr, &source, SharedImageLists().ToolbarImagesSmall.get());
  uni::TUBSubmenuItem* levels = v.LevelSublist();
  ASSERT_EQ(levels->Count(), 4);
  EXPECT_EQ(levels->Caption(), u"Warning");
  EXPECT_TRUE(levels->Items(2)->Checked());
  EXPECT_FALSE(levels->Items(0)->Checked());
  v.Refresh();
  v.LoadMore();
  ASSERT_EQ(v.ListView()->ItemCount(), 31);

  levels->Items(2)->Click();  // the chosen level: nothing happens
  EXPECT_EQ(v.ListView()->ItemCount(), 31);

  levels->Items(3)->Click();  // errors only: every fifth row, from the newest
  EXPECT_EQ(v.MinLevel(), typs::llError);
  EXPECT_EQ(levels->Caption(), u"Error");
  EXPECT_TRUE(levels->Items(3)->Checked());
  EXPECT_FALSE(levels->Items(2)->Checked());
  ASSERT_EQ(v.ListView()->ItemCount(), 7);
  EXPECT_EQ(Cell(&v, 0, 3), u"row 30");
  EXPECT_EQ(MoreText(&v), u"Displaying 6 of 6 entries.");

  levels->Items(0)->Click();
  EXPECT_EQ(v.ListView()->ItemCount(), 26);
  EXPECT_EQ(MoreText(&v), u"Displaying 25 of 36 entries. Show more results.");
}

// Min. Level is reached by Tab from the rows and chosen with the keys: the
// item with the keys shows a solid frame; Space, Enter, Down or F4 drop its
// levels down, Escape closes them, and the keys stay on the toolbar.
TEST_F(LogViewTest, TheMinimumLevelIsReachedAndChosenWithTheKeys) {
  Fill(30, 6);
  TLogView* v = ShowLog();
  uni::TUBToolbar* bar = v->Toolbar();
  ASSERT_TRUE(v->ListView()->Focused());
  Press(VK_TAB);
  Pump();
  ASSERT_TRUE(bar->Focused());
  Press(VK_RIGHT);
  Pump();
  ASSERT_NE(bar->KeyViewer(), nullptr);
  ASSERT_EQ(bar->KeyViewer()->Item(), v->LevelSublist());

  // The frame: every pixel of its sides of one ink, which they are not
  // with the keys on the rows.
  const auto r = bar->KeyViewer()->BoundsRect();
  auto shot = [&] {
    InvalidateRect(bar->Handle(), nullptr, TRUE);
    UpdateWindow(bar->Handle());
    std::vector<uint32_t> sides;
    for (int d = 0; d < uni::FocusFrameWidth(96); ++d) {
      for (int x = r.Left; x < r.Right; ++x)
        for (int y : {r.Top + d, r.Bottom - 1 - d}) sides.push_back(ReadWindowPixel(bar->Handle(), x, y) & 0xFFFFFF);
      for (int y = r.Top; y < r.Bottom; ++y)
        for (int x : {r.Left + d, r.Right - 1 - d}) sides.push_back(ReadWindowPixel(bar->Handle(), x, y) & 0xFFFFFF);
    }
    return sides;
  };
  auto oneInk = [](const std::vector<uint32_t>& px) {
    return std::all_of(px.begin(), px.end(), [](uint32_t c) { return c == 0; }) ||
           std::all_of(px.begin(), px.end(), [](uint32_t c) { return c == 0xFFFFFF; });
  };
  EXPECT_TRUE(oneInk(shot()));
  v->ListView()->SetFocus();
  Pump();
  EXPECT_FALSE(oneInk(shot()));
  Press(VK_TAB);
  Pump();
  ASSERT_TRUE(bar->Focused());
  ASSERT_EQ(bar->KeyViewer()->Item(), v->LevelSublist());  // where the keys were

  // The levels drop down with the first (Debug) chosen: Down and Enter
  // take Info; Escape leaves the level as it was.
  for (const int open : {VK_SPACE, VK_RETURN, VK_DOWN, VK_F4}) {
    SCOPED_TRACE(open);
    const typs::TLogLevel before = v->MinLevel();
    const bool choose = open == VK_SPACE || open == VK_DOWN;
    KeysSoon(choose ? std::function<void()>([] {
      Key(VK_DOWN);
      Key(VK_RETURN);
    })
                    : std::function<void()>([] { Key(VK_ESCAPE); }));
    Press(open);
    Pump();
    EXPECT_TRUE(bar->Focused());
    if (choose) {
      EXPECT_EQ(v->MinLevel(), typs::llInfo);
      EXPECT_EQ(v->LevelSublist()->Caption(), u"Info");
      EXPECT_EQ(v->ListView()->ItemCount(), 26);
      v->LevelSublist()->Items(2)->Click();  // back to Warning
    } else {
      EXPECT_EQ(v->MinLevel(), before);
    }
  }
}

TEST_F(LogViewTest, SortingKeepsTheMoreRowLast) {
  Fill(12, 0);
  TLogView* v = ShowLog();
  ASSERT_EQ(v->ListView()->ItemCount(), 13);
  auto messages = [v] {
    std::vector<String> m;
    for (int i = 0; i < v->ListView()->ItemCount() - 1; ++i) m.push_back(Cell(v, i, 3));
    return m;
  };
  ClickHeader(v, 3);
  EXPECT_EQ(v->ListView()->GetColumn(3)->ColumnSorting(), uni::ucsUp);
  std::vector<String> m = messages();
  EXPECT_EQ(m.front(), u"row 1");
  EXPECT_EQ(m[8], u"row 9");  // by the number's value
  EXPECT_EQ(m[9], u"row 10");
  EXPECT_EQ(MoreText(v), u"Displaying 12 of 12 entries.");
  ClickHeader(v, 3);
  EXPECT_EQ(v->ListView()->GetColumn(3)->ColumnSorting(), uni::ucsDown);
  m = messages();
  EXPECT_EQ(m.front(), u"row 12");
  EXPECT_EQ(m.back(), u"row 1");
  EXPECT_EQ(MoreText(v), u"Displaying 12 of 12 entries.");
  ClickHeader(v, 1);  // by source: "DATA" before "main", more-row still last
  EXPECT_EQ(Cell(v, 0, 1), u"DATA");
  EXPECT_EQ(Cell(v, 11, 1), u"main");
  EXPECT_EQ(MoreText(v), u"Displaying 12 of 12 entries.");
}

TEST_F(LogViewTest, EscapedLineBreaksShowAsABlankInTheListOnly) {
  typs::OpenEventLog(LogFile());
  typs::WriteLogEntry(typs::llWarn, u"net", u"real", u"first\r\nsecond");
  typs::WriteLogEntry(typs::llWarn, u"net", u"escaped", u"a\\r\\nb\\r\\n\\r\\nc");
  TLogView* v = ShowLog();
  ASSERT_EQ(v->ListView()->ItemCount(), 3);
  EXPECT_EQ(Cell(v, 0, 4), u"a b  c");
  EXPECT_EQ(Cell(v, 1, 4), u"first\r\nsecond");

  // A double click shows the row in full, escapes and all.
  bool shown = false;
  WhenTheDetailsShow([&](TLogEntryDialog* d) {
    shown = true;
    EXPECT_EQ(d->Caption(), u"Log Entry Details");
    EXPECT_EQ(d->MessageEdit()->Text(), u"escaped");
    EXPECT_EQ(d->DetailsMemo()->Text(), u"a\\r\\nb\\r\\n\\r\\nc");
    EXPECT_TRUE(d->DetailsMemo()->ReadOnly);
    Press(VK_ESCAPE);  // closes it, wherever the focus is
    EXPECT_EQ(d->ModalResult(), mrCancel) << "Escape left it open";
    if (d->ModalResult() == mrNone) d->SetModalResult(mrCancel);
  });
  ClickRow(v, 0, true);
  EXPECT_TRUE(shown);
  EXPECT_EQ(Screen->ActiveForm(), Dlg.get());
  WhenTheDetailsShow([&](TLogEntryDialog* d) {
    EXPECT_EQ(d->DetailsMemo()->Lines().Count(), 2);
    // Its Close button, clicked.
    ASSERT_NE(d->CloseButton(), nullptr);
    ASSERT_TRUE(d->CloseButton()->Visible());
    POINT p{d->CloseButton()->Width() / 2, d->CloseButton()->Height() / 2};
    ClientToScreen(d->CloseButton()->Handle(), &p);
    Click(p);
    Application->ProcessMessages();
    EXPECT_EQ(d->ModalResult(), mrCancel);
    if (d->ModalResult() == mrNone) d->SetModalResult(mrCancel);
  });
  ClickRow(v, 1, true);
  EXPECT_TRUE(Script.empty());
  EXPECT_EQ(Screen->ActiveForm(), Dlg.get());
}

// An answer kept in a row's details shows its status line on a line of its
// own, also in a row that ran it into the body (as earlier versions wrote
// them); what is no status line, or one already on its own, stays as it is.
TEST_F(LogViewTest, DetailsShowAnAnswersStatusLineOnALineOfItsOwn) {
  typs::OpenEventLog(LogFile());
  typs::WriteLogEntry(typs::llWarn, u"DATA", u"refused",
                      u"deleting part \u201CDoor\u201D\r\nHTTP/1.1 404 Not FoundPart not found.");
  TLogView* v = ShowLog();
  ASSERT_EQ(v->ListView()->ItemCount(), 2);
  bool shown = false;
  WhenTheDetailsShow([&](TLogEntryDialog* d) {
    shown = true;
    const TStrings& lines = d->DetailsMemo()->Lines();
    ASSERT_EQ(lines.Count(), 3) << platform::rtl::StringToUtf8(d->DetailsMemo()->Text());
    EXPECT_EQ(lines[0], u"deleting part \u201CDoor\u201D");
    EXPECT_EQ(lines[1], u"HTTP/1.1 404 Not Found");
    EXPECT_EQ(lines[2], u"Part not found.");
    d->SetModalResult(mrCancel);
  });
  ClickRow(v, 0, true);
  EXPECT_TRUE(shown);

  const struct {
    const char16_t *stored, *shown;
  } cases[] = {
      {u"HTTP/1.1 404 Not Found\r\nPart not found.", u"HTTP/1.1 404 Not Found\r\nPart not found."},
      {u"HTTP/1.1 403 ForbiddenWeld not found.\nnext", u"HTTP/1.1 403 Forbidden\r\nWeld not found.\nnext"},
      {u"HTTP/1.0 404 Nicht gefunden<html><title>404</title></html>",
       u"HTTP/1.0 404 Nicht gefunden\r\n<html><title>404</title></html>"},
      {u"HTTP/1.1 404 Nicht gefundenPart", u"HTTP/1.1 404 Nicht gefundenPart"},  // no body to tell apart
      {u"HTTP/1.1 404 Not Found", u"HTTP/1.1 404 Not Found"},
      {u"url: http://h/x\r\nHTTP/1.1 500 Internal Server ErrorDown", u"url: http://h/x\r\nHTTP/1.1 500 Internal Server Error\r\nDown"},
      {u"the HTTP/1.1 404 Not FoundX of a sentence", u"the HTTP/1.1 404 Not FoundX of a sentence"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(LogDetailsShown(c.stored), c.shown) << platform::rtl::StringToUtf8(c.stored);
}

TEST_F(LogViewTest, AFailedReadIsToldAndTheSizeIsKept) {
  TFailingDataSource source;
  std::unique_ptr<TLogViewDlg> dlg(TLogViewDlg::CreateNew(nullptr, &source));
  EXPECT_EQ(dlg->Width(), 800);
  EXPECT_EQ(dlg->Height(), 500);
  EXPECT_EQ(dlg->Caption(), u"Log Messages");
  EXPECT_EQ(dlg->BorderIcons(), biSystemMenu | biMaximize);
  bool told = false;
  Script.push_back([&] {
    auto* d = dynamic_cast<uni::TDialogBuilder*>(Screen->ActiveForm());
    ASSERT_NE(d, nullptr);
    told = d->Caption() == u"Could not read log";
    Key(VK_RETURN);
  });
  dlg->Execute();
  EXPECT_TRUE(told);
  EXPECT_EQ(dlg->LogView()->ListView()->ItemCount(), 0);
  dlg->SetBounds(dlg->Left(), dlg->Top(), 640, 420);
  dlg.reset();
  EXPECT_EQ(GetUISettings()->GetSetting(u"TLogViewDlg", u"width", u""), u"640");
  EXPECT_EQ(GetUISettings()->GetSetting(u"TLogViewDlg", u"height", u""), u"420");
}

// A stored size too small to show the window's content (a hand-edited 1 x
// 1) opens at the least that shows its toolbar, headers and a few rows, and
// is written back so.
TEST_F(LogViewTest, AStoredSizeTooSmallForTheContentIsRaised) {
  GetUISettings()->SetSetting(u"TLogViewDlg", u"width", u"1");
  GetUISettings()->SetSetting(u"TLogViewDlg", u"height", u"1");
  TFailingDataSource source;
  std::unique_ptr<TLogViewDlg> dlg(TLogViewDlg::CreateNew(nullptr, &source));
  EXPECT_EQ(dlg->Width(), 400);
  EXPECT_EQ(dlg->Height(), 250);
  dlg->Show();
  dlg.reset();
  EXPECT_EQ(GetUISettings()->GetSetting(u"TLogViewDlg", u"width", u""), u"400");
  EXPECT_EQ(GetUISettings()->GetSetting(u"TLogViewDlg", u"height", u""), u"250");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST_F(LogViewTest, StartUpMakesTheLogWindowOverTheEventLog) {
  Fill(3, 0);
  TStartupDialogs dialogs;
  CreateStartupDialogs(dialogs);
  auto* dlg = dynamic_cast<TLogViewDlg*>(dialogs.LogWindow.get());
  ASSERT_NE(dlg, nullptr);
  ASSERT_NE(dialogs.LogDataSource, nullptr);
  EXPECT_TRUE(dlg->Execute());
  EXPECT_EQ(dlg->LogView()->ListView()->ItemCount(), 4);  // three rows and the more-row
  dialogs.LogWindow.reset();  // the window goes before its data source
}

TEST_F(LogViewTest, TheMainFormShowsItsLogWindowOnRequest) {
  Fill(2, 0);
  qov::TTestServerProcess server;
  SetCommandLine({u"-url=" + Utf8ToString(server.Base())});
  {
    TfrmMain form(nullptr);
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
    auto logWindow = [] {
      for (int i = 0; i < Screen->FormCount(); ++i)
        if (auto* d = dynamic_cast<TLogViewDlg*>(Screen->Forms(i))) return d;
      return static_cast<TLogViewDlg*>(nullptr);
    };
    TLogViewDlg* dlg = logWindow();
    ASSERT_NE(dlg, nullptr);  // made at start-up, hidden
    EXPECT_FALSE(dlg->Visible());
    SendMessageW(form.Handle(), UM_SHOW_LOG_WINDOW, 0, 0);
    EXPECT_TRUE(dlg->Visible());
    // Start-up's own entry is among the rows.
    EXPECT_EQ(dlg->LogView()->ListView()->ItemCount(), 3);
  }
  SetCommandLine({});
  FinalizeGlobals();
  UseTheTestsSettings();
}

}  // namespace
}  // namespace velmora
