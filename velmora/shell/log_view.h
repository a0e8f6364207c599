// The event-log viewer's pieces: a data source that loads log rows page by
// page (newest first, from a minimum level on), its implementation over the
// program's event log, the panel that shows the rows in a report list with
// a level chooser, and the dialog that shows one row in full.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "libs/typs/eventlog.h"
#include "libs/uni/src/uni_baritems.h"
#include "libs/uni/src/uni_dialogbuilder.h"
#include "libs/uni/src/uni_imagelist.h"
#include "libs/uni/src/uni_listview.h"
#include "libs/uni/src/uni_sidepanel.h"
#include "libs/uni/src/uni_toolbar.h"

namespace velmora {

using platform::rtl::String;
using typs::TLogLevel;

struct TLevel {
  TLogLevel Value = typs::llDebug;
  String Caption;
};

// One row as the viewer shows it: every field already a text.
struct TLogEntryDisplay {
  String TimeStamp;
  String Source;
  String Level;
  String LogMessage;
  String Details;
};

class TLogDataSource {
 public:
  // Fills the four levels with their translated captions; warnings are the
  // level a view preselects.
  TLogDataSource();
  virtual ~TLogDataSource() = default;
  TLogDataSource(const TLogDataSource&) = delete;
  TLogDataSource& operator=(const TLogDataSource&) = delete;

  // Appends the next `Amount` rows at or above `MinLevel` to FLogEntries
  // and refreshes FTotalEntries; false when the rows could not be read.
  virtual bool Populate(int32_t Amount, TLogLevel MinLevel) = 0;
  // Forgets the loaded rows: the next Populate starts from the newest row.
  virtual void Reset();

  // The caption of a level, empty for a value that is not one of the four.
  String LevelCaption(TLogLevel Value) const;

  TLogLevel FDefaultLevel = typs::llWarn;
  std::vector<TLogEntryDisplay> FLogEntries;
  std::vector<TLevel> FLogLevels;
  int32_t FTotalEntries = 0;
};

// The program's own event log. Times are shown as stored (local wall-clock
// time), without a time-zone step.
class TAppLogDataSource : public TLogDataSource {
 public:
  bool Populate(int32_t Amount, TLogLevel MinLevel) override;
  void Reset() override;

  // "yyyy-mm-dd hh:nn:ss" of a log row's time.
  static String FormatTimeStamp(int32_t UnixTime);

  int64_t FOldestId = 0;  // the oldest row loaded so far; 0 = none yet
};

class TLogView;

class TLogViewItem : public uni::TUniListItem {
 public:
  TLogViewItem(uni::TCustomUniListView* AOwner, const TLogEntryDisplay& Entry, TLogDataSource* const& DataSource);
  void GetText(uni::TUniListColumn* Column, bool ForEditing, String& Text) override;
  // A row shows no image and keeps no room for one.
  int GetImageIndex(uni::COLORREF) override { return -1; }
  int GetImagePosition(uni::TUniListColumn*) override { return 0; }

  TLogEntryDisplay FLogEntry;
  TLogDataSource* const& FDataSource;
};

// The last row: how many rows show, and a click loads more.
class TLogMoreItem : public uni::TUniListItem {
 public:
  using uni::TUniListItem::TUniListItem;
  void GetText(uni::TUniListColumn* Column, bool ForEditing, String& Text) override;
  void UpdateDisplayHeight(uni::HDC DC, int DefaultHeight) override;
  int GetImageIndex(uni::COLORREF) override { return -1; }
  int GetImagePosition(uni::TUniListColumn*) override { return 0; }
};

class TLogView : public uni::TSidePanel {
 public:
  static constexpr int32_t PageSize = 25;

  TLogView(platform::vcl::TComponent* AOwner, TLogDataSource* DataSource, uni::TUniImageList* Images);

  // Empties the list and the data source and loads the first page.
  void Refresh();
  // Loads the next page and shows every row loaded since the last refresh.
  void LoadMore();
  int32_t GetEntryCount() const { return FDataSource->FTotalEntries; }
  TLogLevel MinLevel() const { return FMinLevel; }
  // A click on the item of the level submenu with that tag.
  void LevelClicked(uni::TUBCustomItem* Item);

  uni::TUBToolbar* Toolbar() const { return FToolbar; }
  uni::TUBSubmenuItem* LevelSublist() const { return FLevelSublist; }
  uni::TUniListView* ListView() const { return FLogListView; }

 private:
  // LoadMore by Enter or Space on the last row: the keys go on from there.
  void LoadMoreFromKeyboard();
  void SortItems();
  static int32_t CompareItems(void* Item1, void* Item2, void* AppData);

  TLogDataSource* FDataSource;
  uni::TUBToolbar* FToolbar = nullptr;
  uni::TUBSubmenuItem* FLevelSublist = nullptr;
  uni::TUniListView* FLogListView = nullptr;
  TLogLevel FMinLevel = typs::llWarn;
};

// A row's details as the details dialog shows them: an answer's status
// line on a line of its own before its body, also in rows that ran the two
// together.
String LogDetailsShown(const String& Details);

class TLogEntryDialog : public uni::TDialogBuilder {
 public:
  explicit TLogEntryDialog(const TLogEntryDisplay& Entry);
  static void ShowDetails(const TLogEntryDisplay& Entry);

  platform::vcl::TEdit* MessageEdit() const { return FMessage; }
  platform::vcl::TMemo* DetailsMemo() const { return FDetails; }
  uni::TButtonEx* CloseButton() const { return FCloseButton; }

 private:
  TLogEntryDisplay FEntry;
  platform::vcl::TEdit* FMessage = nullptr;
  platform::vcl::TMemo* FDetails = nullptr;
  uni::TButtonEx* FCloseButton = nullptr;
};

}  // namespace velmora
