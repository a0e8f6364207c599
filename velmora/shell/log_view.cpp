/*
 * Shows log entries page by page in a sortable list, with a toolbar to reload them or change the
 * lowest level, and a dialog for one entry. The data source collects the entries: each Populate
 * call appends a page, and TLogView::LoadMore then rebuilds all rows from the whole collection.
 * The last row is a TLogMoreItem that states the counts and loads the next page when clicked. A
 * change of level or a refresh must reset the source before loading, since its position and
 * entries belong to the earlier query. Details are reshaped only for display; the stored entry
 * stays as it was read.
 */
#include "velmora/shell/log_view.h"

#include <ctime>

#include "libs/typs/natural_compare.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "platform/rtl/rtl_exception.h"

namespace velmora {

using namespace platform::vcl;
namespace win = platform::win;
using typs::TranslateKey;
using typs::TranslateKeyFmt;

// ------------------------------------------------------------------ data sources

TLogDataSource::TLogDataSource() {
  // The captions are translated once, here, and serve both the level menu and the level column.
  // The view falls back on the first level of this list if the default is not in it.
  FLogLevels = {{typs::llDebug, TranslateKey(u"[log-level]Debug")},
                {typs::llInfo, TranslateKey(u"[log-level]Info")},
                {typs::llWarn, TranslateKey(u"[log-level]Warning")},
                {typs::llError, TranslateKey(u"[log-level]Error")}};
  FDefaultLevel = typs::llWarn;
}

// Drops the collected entries only; a source that also keeps a paging position has to reset that
// itself, as TAppLogDataSource does.
void TLogDataSource::Reset() { FLogEntries.clear(); }

// A level that is not in the list gives an empty caption.
String TLogDataSource::LevelCaption(TLogLevel Value) const {
  for (const TLevel& l : FLogLevels)
    if (l.Value == Value) return l.Caption;
  return String();
}

String TAppLogDataSource::FormatTimeStamp(int32_t UnixTime) {
  // The stored seconds already are local wall-clock time counted as UTC.
  const std::time_t t = UnixTime;
  // gmtime_r applies no time zone, which is what keeps the stored wall-clock time unchanged;
  // localtime would shift it a second time. 90061 gives "1970-01-02 01:01:01".
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return String(buf, buf + std::char_traits<char>::length(buf));
}

// Reads the next page and appends it to the entries already held. The total is counted for the
// level alone, regardless of the paging position, so it can be compared with the number of all
// entries loaded so far. This source returns true whenever it returns; the error message in
// LoadMore is for sources that return false.
bool TAppLogDataSource::Populate(int32_t Amount, TLogLevel MinLevel) {
  FTotalEntries = typs::CountLogEntries(MinLevel, u"");
  typs::TLogEntries rows;
  typs::QueryLogEntries(Amount, MinLevel, u"", FOldestId, 0, rows);
  // The id of the last row is where the next call goes on. An empty page leaves it alone, so a
  // further call asks from the same place.
  if (!rows.empty()) FOldestId = rows.back().Id;
  FLogEntries.reserve(FLogEntries.size() + rows.size());
  for (const typs::TLogEntry& r : rows)
    FLogEntries.push_back({FormatTimeStamp(r.UnixTime), r.Source, LevelCaption(r.Level), r.Message, r.Details});
  return true;
}

// Clearing the position along with the entries matters: otherwise a refresh would go on behind the
// last page instead of starting again at the first.
void TAppLogDataSource::Reset() {
  TLogDataSource::Reset();
  FOldestId = 0;
}

// ------------------------------------------------------------------ list items

TLogViewItem::TLogViewItem(uni::TCustomUniListView* AOwner, const TLogEntryDisplay& Entry,
                           TLogDataSource* const& DataSource)
    : uni::TUniListItem(AOwner, Entry.Level), FLogEntry(Entry), FDataSource(DataSource) {}

void TLogViewItem::GetText(uni::TUniListColumn* Column, bool, String& Text) {
  // Without a column the level is given, the same text the constructor passes to the base class as
  // caption. The numbers follow the order in which TLogView creates its columns.
  switch (Column ? Column->Index() : 2) {
    case 0: Text = FLogEntry.TimeStamp; break;
    case 1: Text = FLogEntry.Source; break;
    case 2: Text = FLogEntry.Level; break;
    case 3: Text = FLogEntry.LogMessage; break;
    case 4: {
      // Writers that escape their line breaks leave the two-character
      // escapes behind; a blank reads better in one row. Real breaks stay.
      static constexpr StringView Escaped = u"\\r\\n";
      const String& details = FLogEntry.Details;
      Text.clear();
      Text.reserve(details.size());
      // One pass, however many escapes a long text holds.
      size_t from = 0;
      // Copies what lies before each escape, adds a blank and steps over the escape's four
      // characters. In a\r\nb, written with literal backslashes, the escape is found at 1, "a" and
      // a blank are added, and the search goes on at 5; the "b" is added after the loop.
      for (size_t at = details.find(Escaped); at != String::npos; at = details.find(Escaped, from)) {
        Text.append(details, from, at - from);
        Text += u' ';
        from = at + Escaped.size();
      }
      Text.append(details, from, String::npos);
      break;
    }
    default: Text.clear(); break;
  }
}

// The text is the same for every column because the row is set to span them.
void TLogMoreItem::GetText(uni::TUniListColumn*, bool, String& Text) { Text = Caption(); }

void TLogMoreItem::UpdateDisplayHeight(uni::HDC, int DefaultHeight) { DisplayHeight = 2 * DefaultHeight; }

// ------------------------------------------------------------------ the view

TLogView::TLogView(TComponent* AOwner, TLogDataSource* DataSource, uni::TUniImageList* Images)
    : uni::TSidePanel(AOwner), FDataSource(DataSource) {
  // The constructor and the later methods use the source without checking it again.
  VELMORA_ASSERT(DataSource, "TLogView: Create ADataSource is unassigned");

  FToolbar = new uni::TUBToolbar(this);
  FToolbar->SetParent(this);
  FToolbar->SetAlign(TAlign::alTop);
  FToolbar->SetEdgeBottomColor(TColor(0x606060));
  FToolbar->SetImages(Images);
  // Reached by Tab, its items (the level among them) chosen with the keys.
  FToolbar->SetTabStop(true);
  // An index of -1 stands for no image when the view was given no image list.
  auto image = [Images](const char* name) { return Images ? Images->FindIndex(name) : -1; };
  auto* refresh = new uni::TUBItem(FToolbar->Items(), -1, TranslateKey(u"[action]Refresh"));
  refresh->SetImageIndex(image("refresh"));
  refresh->OnClick = [this](TObject*) { Refresh(); };
  new uni::TUBSeparatorItem(FToolbar->Items());
  auto* prompt = new uni::TUBLabelItem(FToolbar->Items(), -1, TranslateKey(u"[log-view]{prompt}Min. Level:"));
  prompt->SetImageIndex(image("filter"));

  // Starts with the first level, or the default if there are no levels, and then takes the default
  // if it is in the list. With the levels of TLogDataSource that is first debug, then warning. The
  // value thus always matches a menu item when there are any.
  FMinLevel = FDataSource->FLogLevels.empty() ? FDataSource->FDefaultLevel : FDataSource->FLogLevels.front().Value;
  for (const TLevel& l : FDataSource->FLogLevels)
    if (l.Value == FDataSource->FDefaultLevel) FMinLevel = l.Value;
  FLevelSublist = new uni::TUBSubmenuItem(FToolbar->Items(), -1, FDataSource->LevelCaption(FMinLevel));
  for (const TLevel& l : FDataSource->FLogLevels) {
    auto* item = new uni::TUBItem(FLevelSublist, -1, l.Caption);
    // The tag carries the level; LevelClicked reads it back to set the filter and to move the
    // check mark.
    item->Tag = l.Value;
    item->SetChecked(l.Value == FMinLevel);
    item->OnClick = [this, item](TObject*) { LevelClicked(item); };
  }

  FLogListView = new uni::TUniListView(this);
  FLogListView->SetParent(this);
  FLogListView->SetShowBorder(false);
  FLogListView->SetAlign(TAlign::alClient);
  // The rows have the keys when the window opens; Tab goes on to the toolbar.
  FLogListView->SetTabOrder(0);
  FLogListView->BeginUpdate();
  FLogListView->SetLayout(uni::ullReport);
  FLogListView->SetImages(Images);
  FLogListView->SetEmptyText(TranslateKey(u"Click refresh to obtain log messages"));
  struct TColumnDef {
    const char16_t* Caption;
    int Width;
    bool Spring;
  } const columns[] = {{u"[noun]Timestamp", 160, false},
                       {u"[noun]Source", 100, false},
                       {u"[noun]{logging}Level", 100, false},
                       {u"[noun]Message", 100, true},
                       {u"[noun]Details", 100, true}};
  // The order of these columns is the index that TLogViewItem::GetText switches on, so a column
  // inserted here needs its case moved there. Sorting starts switched off, which leaves the rows
  // in loading order until the user picks a column.
  for (const TColumnDef& c : columns) {
    auto* col = new uni::TUniListColumn(FLogListView, -1, TranslateKey(c.Caption));
    col->SetWidth(c.Width);
    col->SetSpring(c.Spring);
    col->SetColumnSorting(uni::ucsOff);
  }
  FLogListView->EndUpdate();
  // Only the last row reacts to a single click; entry rows need a double click.
  FLogListView->OnItemClick = [this](TObject*, uni::TCustomUniListItem* Item) {
    if (dynamic_cast<TLogMoreItem*>(Item)) LoadMore();
  };
  FLogListView->OnItemDblClick = [](TObject*, uni::TCustomUniListItem* Item, uni::TUniListColumn*) {
    if (auto* row = dynamic_cast<TLogViewItem*>(Item)) TLogEntryDialog::ShowDetails(row->FLogEntry);
  };
  FLogListView->OnColumnSortingChanged = [this](TObject*) { SortItems(); };
  // From the keyboard as by the mouse: Enter or Space on a row shows its
  // details, on the last row loads the next page.
  FLogListView->OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState Shift) {
    // Combinations with Shift, Ctrl or Alt are left to the list. A key that is used is set to 0 so
    // that it isn't handled a second time.
    if ((Key != win::VK_RETURN && Key != win::VK_SPACE) || (Shift & (ssShift | ssCtrl | ssAlt))) return;
    uni::TCustomUniListItem* item = FLogListView->FocusedItem();
    if (dynamic_cast<TLogMoreItem*>(item)) {
      Key = 0;
      LoadMoreFromKeyboard();
    } else if (auto* row = dynamic_cast<TLogViewItem*>(item)) {
      Key = 0;
      TLogEntryDialog::ShowDetails(row->FLogEntry);
    }
  };
}

// LoadMore deletes and recreates every row, so the focused item is gone afterwards and has to be
// set anew. With 10 entries and the last row there are 11 items, and before is 10; after another
// page the item at 10 is the first new entry.
void TLogView::LoadMoreFromKeyboard() {
  const int before = FLogListView->ItemCount() - 1;  // the rows above the last one
  LoadMore();
  // The keys go on at the first row just loaded (in the loading order),
  // else stay on the last row.
  uni::TCustomUniListItem* next =
      FLogListView->ItemCount() > 0 ? FLogListView->GetItem(FLogListView->ItemCount() - 1) : nullptr;
  // In a sorted list the new rows are scattered, so the index says nothing and the last row gets
  // the focus. The same happens if the page brought no rows or could not be read, since the item
  // at before then still is the last row.
  if (!FLogListView->GetSortingColumn() && before >= 0 && before < FLogListView->ItemCount() - 1)
    next = FLogListView->GetItem(before);
  if (!next) return;
  FLogListView->SetFocusedItem(next, nullptr);
  FLogListView->MakeItemVisible(next);
}

// The rows go first, so a failed read leaves an empty list rather than entries that no longer
// match the source.
void TLogView::Refresh() {
  FLogListView->DeleteItems();
  FDataSource->Reset();
  LoadMore();
}

void TLogView::LevelClicked(uni::TUBCustomItem* Item) {
  // Choosing the current level again does not reload.
  if (static_cast<TLogLevel>(Item->Tag) == FMinLevel) return;
  FMinLevel = static_cast<TLogLevel>(Item->Tag);
  // Moves the check mark by comparing each item's tag with the new level, so exactly the matching
  // item is checked.
  for (int i = 0; i < FLevelSublist->Count(); ++i)
    FLevelSublist->Items(i)->SetChecked(FLevelSublist->Items(i)->Tag == FMinLevel);
  FLevelSublist->SetCaption(FDataSource->LevelCaption(FMinLevel));
  Refresh();
}

// Loads one more page and shows everything loaded so far. If the source reports failure, the
// method returns before touching the list, and the rows already shown remain.
void TLogView::LoadMore() {
  if (!FDataSource->Populate(PageSize, FMinLevel)) {
    const String text = TranslateKey(u"[log-view]Could not read log");
    uni::ShowMessageDlg(text, text, String(), TMsgDlgType::mtError);
    return;
  }
  FLogListView->BeginUpdate();
  // All rows are made again because the source holds the earlier pages too; adding to the old rows
  // would show those twice.
  FLogListView->DeleteItems();
  for (const TLogEntryDisplay& e : FDataSource->FLogEntries) new TLogViewItem(FLogListView, e, FDataSource);
  const int32_t shown = static_cast<int32_t>(FDataSource->FLogEntries.size());
  String text = TranslateKeyFmt(u"[log-view]Displaying %d of %d entries.", {shown, FDataSource->FTotalEntries});
  // With 10 of 25 entries loaded the row invites to load more; with 25 of 25 it gives the counts
  // alone. The row itself is added in both cases, also for an empty log.
  if (shown < FDataSource->FTotalEntries) text += u" " + TranslateKey(u"[log-view]Show more results.");
  auto* more = new TLogMoreItem(FLogListView, text);
  more->SetSpan(true);
  // A new page keeps the order the user chose.
  if (FLogListView->GetSortingColumn()) SortItems();
  FLogListView->EndUpdate();
}

namespace {
// One sort of the list: its column and the keys of the texts met so far.
struct TLogSort {
  // The struct lives on the stack of SortItems, so cached keys never outlast the sort and can't
  // refer to rows that a later LoadMore deletes.
  uni::TUniListColumn* Column = nullptr;
  typs::TNaturalKeyCache Keys;
};
}  // namespace

// Orders two rows by their text in the sorted column. AppData must be the TLogSort that SortItems
// passes.
int32_t TLogView::CompareItems(void* Item1, void* Item2, void* AppData) {
  auto* a = static_cast<uni::TCustomUniListItem*>(Item1);
  auto* b = static_cast<uni::TCustomUniListItem*>(Item2);
  const bool aMore = dynamic_cast<TLogMoreItem*>(a) != nullptr, bMore = dynamic_cast<TLogMoreItem*>(b) != nullptr;
  // Decided before the sort direction is looked at, so the row with the counts stays at the end in
  // ascending and descending order alike.
  if (aMore || bMore) return aMore == bMore ? 0 : (aMore ? 1 : -1);
  auto* sort = static_cast<TLogSort*>(AppData);
  uni::TUniListColumn* column = sort->Column;
  String ta, tb;
  a->GetText(column, false, ta);
  b->GetText(column, false, tb);
  const int r = sort->Keys.Compare(a, ta, b, tb);
  // The direction only flips the sign; equal texts stay equal.
  return column->ColumnSorting() == uni::ucsDown ? -r : r;
}

// Runs when the user changes the sorting and again after each page loaded. Without a sorting
// column the rows keep the order they have.
void TLogView::SortItems() {
  uni::TUniListColumn* column = FLogListView->GetSortingColumn();
  if (!column) return;
  TLogSort sort;
  sort.Column = column;
  FLogListView->Sort(&TLogView::CompareItems, &sort);
}

// ------------------------------------------------------------------ the details dialog

namespace {

// The reason phrases servers and gateways give with their statuses.
StringView StandardReason(int Code) {
  // A status that isn't listed gives an empty phrase, and StatusLineRunOn then leaves a line
  // without a tag in one piece.
  switch (Code) {
    case 200: return u"OK";
    case 201: return u"Created";
    case 204: return u"No Content";
    case 301: return u"Moved Permanently";
    case 302: return u"Found";
    case 303: return u"See Other";
    case 304: return u"Not Modified";
    case 307: return u"Temporary Redirect";
    case 308: return u"Permanent Redirect";
    case 400: return u"Bad Request";
    case 401: return u"Unauthorized";
    case 403: return u"Forbidden";
    case 404: return u"Not Found";
    case 405: return u"Method Not Allowed";
    case 408: return u"Request Timeout";
    case 409: return u"Conflict";
    case 410: return u"Gone";
    case 413: return u"Payload Too Large";
    case 422: return u"Unprocessable Entity";
    case 429: return u"Too Many Requests";
    case 500: return u"Internal Server Error";
    case 501: return u"Not Implemented";
    case 502: return u"Bad Gateway";
    case 503: return u"Service Unavailable";
    case 504: return u"Gateway Timeout";
    default: return {};
  }
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Where the status line that begins `Line` ("HTTP/1.1 404 Not Found") ends
// when the body follows it on the same line, as rows written by earlier
// versions hold it ("HTTP/1.1 404 Not FoundPart not found."); npos when the
// line is no status line or nothing follows it. The body is known by its
// first tag, or else by the standard reason phrase that comes before it.
size_t StatusLineRunOn(StringView Line) {
  // "HTTP/" digit "." digit " " three digits " "
  if (Line.size() < 14 || Line.substr(0, 5) != u"HTTP/" || !IsDigit(Line[5]) || Line[6] != u'.' ||
      !IsDigit(Line[7]) || Line[8] != u' ' || !IsDigit(Line[9]) || !IsDigit(Line[10]) || !IsDigit(Line[11]) ||
      Line[12] != u' ')
    return StringView::npos;
  // The checked prefix, such as "HTTP/1.1 404 ", is 13 characters long, so the reason phrase
  // starts at 13. In "HTTP/1.1 502 Bad Gateway<html>" the tag is found at 24, and the line is cut
  // there whatever the phrase says.
  const size_t tag = Line.find(u'<', 13);
  if (tag != StringView::npos) return tag;
  const int code = (Line[9] - u'0') * 100 + (Line[10] - u'0') * 10 + (Line[11] - u'0');
  const StringView reason = StandardReason(code);
  const StringView after = Line.substr(13);
  // Something must follow the phrase: "Not Found" alone needs no cut. In "Not FoundPart not
  // found." the phrase has 9 characters, so the cut is at 22. The comparison is exact, including
  // upper and lower case.
  if (reason.empty() || after.size() <= reason.size() || after.substr(0, reason.size()) != reason)
    return StringView::npos;
  return 13 + reason.size();
}

}  // namespace

// Goes through the text line by line and puts a line break into each status line that runs on into
// its body, wherever in the text it stands. All else is copied unchanged, and an empty text stays
// empty.
String LogDetailsShown(const String& Details) {
  String shown;
  shown.reserve(Details.size() + 2);
  size_t from = 0;
  while (from <= Details.size()) {
    size_t end = Details.find_first_of(u"\r\n", from);
    if (end == String::npos) end = Details.size();
    const StringView line = StringView(Details).substr(from, end - from);
    const size_t runOn = StatusLineRunOn(line);
    if (runOn != StringView::npos) {
      shown.append(line.substr(0, runOn));
      shown += u"\r\n";
      shown.append(line.substr(runOn));
    } else {
      shown.append(line);
    }
    // The last line ends here, without a break of its own. If the text ends with a line break, one
    // more round with an empty line leads here.
    if (end == Details.size()) break;
    // The line break as it was.
    const size_t breakEnd = Details[end] == u'\r' && end + 1 < Details.size() && Details[end + 1] == u'\n' ? end + 2 : end + 1;
    // A carriage return with its line feed is copied as one break of 2 characters, a single one of
    // either as 1. Blank lines and mixed line ends are kept that way.
    shown.append(Details, end, breakEnd - end);
    from = breakEnd;
  }
  return shown;
}


// Both fields are filled and then made read-only, as the dialog only shows the entry.
TLogEntryDialog::TLogEntryDialog(const TLogEntryDisplay& Entry) : uni::TDialogBuilder(nullptr), FEntry(Entry) {
  SetCaption(TranslateKey(u"[log-view]Log Entry Details"));
  Root()->Margins = TRect{10, 5, 10, 5};
  auto* message = new uni::TTextEditWidget(Root());
  message->SetLabelCaption(TranslateKey(u"[noun]Message"));
  message->LabelLayout = uni::llTopNoIndent;
  message->MinWidth = 450;
  FMessage = message->Edit();
  FMessage->SetText(FEntry.LogMessage);
  FMessage->ReadOnly = true;
  auto* details = new uni::TMemoWidget(Root());
  details->SetLabelCaption(TranslateKey(u"[noun]Details"));
  details->LabelLayout = uni::llTopNoIndent;
  details->MinWidth = 450;
  details->NumRows = 35;
  FDetails = details->Memo();
  FDetails->SetScrollBars(TScrollStyle::ssVertical);
  // The dialog shows real line breaks, unlike the list row, and so uses its own form of the
  // details.
  FDetails->SetText(LogDetailsShown(FEntry.Details));
  FDetails->ReadOnly = true;
  // A way out for the mouse and for Escape.
  auto* buttons = new uni::TButtonSetWidget(new uni::TContainer(Root()));
  FCloseButton = buttons->AddButton(TranslateKey(u"[action]Close"));
  FCloseButton->ModalResult = mrCancel;
  FCloseButton->Cancel = true;
  // As the default button it answers Enter as well as Escape.
  FCloseButton->SetDefault(true);
  // Comes last because the form's size depends on the widgets added above.
  UpdateFormSize();
}

// The dialog is a local object and is destroyed as soon as Execute returns.
void TLogEntryDialog::ShowDetails(const TLogEntryDisplay& Entry) {
  TLogEntryDialog dialog(Entry);
  dialog.Execute();
}

}  // namespace velmora
