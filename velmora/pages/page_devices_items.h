// The pieces of the synchronization page that show memory sticks: the
// stick list, its items drawn as lines of label and value, the link that
// removes a revision file from a stick, and sizes written short.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "libs/layoutengine/src/layout_inline.h"
#include "libs/uni/src/uni_listbox.h"
#include "velmora/devices/dm_devices.h"

namespace velmora {

// A byte count as the desktop shell writes sizes in short: three
// significant digits, truncated, in steps of 1024 ("999 bytes", "1.00 KB",
// "14.2 GB", "0.97 MB" for 1000 KB).
String FormatShortByteSize(int64_t Bytes);

// The drive key as the system writes device numbers, "major:minor".
String DriveKeyText(TDriveLetter Key);

class TBaseDeviceListItem : public uni::TUniListBoxItem {
 public:
  explicit TBaseDeviceListItem(uni::TUniListBox* AOwner) : TUniListBoxItem(AOwner, String()) {}
  void Paint(platform::win::HDC DC, const platform::rtl::TRect& Rect, const platform::win::TEXTMETRICW& TextMetric,
             platform::win::COLORREF BackColor) override;
  void CalcSize(platform::win::HDC DC, const platform::win::TEXTMETRICW& TextMetric, int AvailWidth,
                int AvailHeight) override;
  virtual uni::TUniImageAttributes GetImageAttributes() { return {}; }

  // One (key, value) pair a line.
  std::vector<std::pair<String, String>> FContent;
};

class TStorageListItem : public TBaseDeviceListItem {
 public:
  TStorageListItem(uni::TUniListBox* AOwner, const TStorageEntry& AEntry);
  TStorageEntry FStorageEntry;
};

class TDeviceListView : public uni::TUniListBox {
 public:
  using TUniListBox::TUniListBox;
  bool GetSelectedStorageEntry(TStorageEntry& Entry) const;
  void SelectFirstStorageEntry();
  // By drive key, ascending.
  void Sort();

  bool FLoadedInitial = false;

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;
};

// The "Remove" link of one revision file on a stick.
class TRemoveFileLink : public layout::TLink {
 public:
  TRemoveFileLink(layout::TFlow* AOwner, const String& APath) : TLink(AOwner), FPath(APath) {}
  String FPath;
};

}  // namespace velmora
