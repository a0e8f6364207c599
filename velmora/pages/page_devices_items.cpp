#include "velmora/pages/page_devices_items.h"

#include <algorithm>
#include <cmath>

#include "libs/typs/translation.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/rtl/rtl_format.h"

// Last: its major() and minor() are macros.
#include <sys/sysmacros.h>

namespace velmora {

using namespace platform::win;

String FormatShortByteSize(int64_t Bytes) {
  if (Bytes < 0) Bytes = 0;
  if (Bytes < 1000) return platform::rtl::Format(u"%d bytes", {static_cast<int32_t>(Bytes)});
  static const char16_t* const Units[] = {u"KB", u"MB", u"GB", u"TB", u"PB", u"EB"};
  double value = static_cast<double>(Bytes) / 1024.0;
  size_t unit = 0;
  // A value of 1000 or more in a unit is written in the next one (0.97 MB).
  while (value >= 1000.0 && unit + 1 < std::size(Units)) {
    value /= 1024.0;
    ++unit;
  }
  const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
  const double scale = decimals == 2 ? 100.0 : decimals == 1 ? 10.0 : 1.0;
  // Truncated, as the shell does; the tiny nudge keeps exact values exact.
  const double shown = std::floor(value * scale + 1e-9) / scale;
  const String number = platform::rtl::Format(decimals == 2 ? u"%.2f" : decimals == 1 ? u"%.1f" : u"%.0f", {shown});
  return number + u" " + Units[unit];
}

String DriveKeyText(TDriveLetter Key) {
  return platform::rtl::UIntToStr(major(Key)) + u":" + platform::rtl::UIntToStr(minor(Key));
}

void TBaseDeviceListItem::Paint(HDC DC, const platform::rtl::TRect& R, const TEXTMETRICW& TM, COLORREF BackColor) {
  const int H = TM.tmHeight;
  const int half = H / 2;
  const COLORREF oldColor = SetTextColor(DC, uni::ContrastingTextColor(BackColor));
  LOGFONTW lf{};
  GetObjectW(GetCurrentObject(DC, OBJ_FONT), sizeof(lf), &lf);
  lf.lfWeight = 700;
  HFONT bold = CreateFontIndirectW(&lf);
  HGDIOBJ normal = GetCurrentObject(DC, OBJ_FONT);
  uni::TUniImageList* images = Owner() ? Owner()->Images() : nullptr;
  const int imageWidth = images ? images->ItemWidth() : 0;

  RECT area{R.Left + imageWidth + 2 * half, R.Top + half, std::max(R.Left, R.Right - half),
            std::max(R.Top, R.Bottom - half)};
  const UINT fmt = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_LEFT | DT_VCENTER;
  int y = area.top;
  for (const auto& [key, value] : FContent) {
    RECT line{area.left, y, area.right, y + H};
    const int width = line.right - line.left;
    SIZE sz{};
    int k = 0;
    if (!key.empty()) {
      GetTextExtentPoint32W(DC, key.data(), static_cast<int>(key.size()), &sz);
      k = sz.cx + 4;
    }
    SelectObject(DC, bold);
    GetTextExtentPoint32W(DC, value.data(), static_cast<int>(value.size()), &sz);
    const int v = sz.cx;
    RECT valueRect = line;
    if (width >= k + v || k < width / 2) {
      SelectObject(DC, normal);
      RECT keyRect{line.left, line.top, std::min(line.right, line.left + k), line.bottom};
      String text = key;
      DrawTextW(DC, text.data(), static_cast<int>(text.size()), &keyRect, fmt);
      valueRect.left = keyRect.right;
      SelectObject(DC, bold);
    }
    String text = value;
    DrawTextW(DC, text.data(), static_cast<int>(text.size()), &valueRect, fmt);
    y += H;
  }
  SelectObject(DC, normal);
  SetTextColor(DC, oldColor);
  DeleteObject(bold);
  if (images && ImageIndex() >= 0) {
    images->Draw(DC, R.Left + half, R.Top + (R.Height() - images->ItemHeight()) / 2, ImageIndex(),
                 GetImageAttributes());
  }
}

void TBaseDeviceListItem::CalcSize(HDC DC, const TEXTMETRICW& TM, int AvailWidth, int AvailHeight) {
  TUniListBoxItem::CalcSize(DC, TM, AvailWidth, AvailHeight);
  uni::TUniListBox* o = Owner();
  const int imageHeight = o && o->Images() ? o->Images()->ItemHeight() : 0;
  DisplaySize.X = ImageSz.X;
  DisplaySize.Y = std::max(imageHeight, TM.tmHeight * (static_cast<int>(FContent.size()) + 1));
}

TStorageListItem::TStorageListItem(uni::TUniListBox* AOwner, const TStorageEntry& AEntry)
    : TBaseDeviceListItem(AOwner), FStorageEntry(AEntry) {
  uni::TUniImageList* images = AOwner->Images();
  SetImageIndex(images ? images->FindIndex("memory-stick") : -1);
  FContent.emplace_back(typs::TranslateKey(u"[page-devices]Drive"), DriveKeyText(AEntry.DriveLetter));
  FContent.emplace_back(AEntry.FriendlyName.empty() ? AEntry.DriveName : AEntry.FriendlyName, String());
}

bool TDeviceListView::GetSelectedStorageEntry(TStorageEntry& Entry) const {
  auto* item = dynamic_cast<TStorageListItem*>(FirstSelectedItem());
  if (!item) return false;
  Entry = item->FStorageEntry;
  return true;
}

void TDeviceListView::SelectFirstStorageEntry() {
  if (ItemCount() == 0) return;
  uni::TUniListBoxItem* first = GetItem(0);
  first->SetSelected(true);
  ClearSelection(first);
  DoSelectionChange();
}

void TDeviceListView::Sort() {
  SortItems(
      [](void* a, void* b, void*) -> int {
        auto* l = dynamic_cast<TStorageListItem*>(static_cast<uni::TUniListBoxItem*>(a));
        auto* r = dynamic_cast<TStorageListItem*>(static_cast<uni::TUniListBoxItem*>(b));
        const TDriveLetter lk = l ? l->FStorageEntry.DriveLetter : 0;
        const TDriveLetter rk = r ? r->FStorageEntry.DriveLetter : 0;
        return lk < rk ? -1 : 1;
      },
      nullptr);
}

void TDeviceListView::Dispatch(platform::vcl::TMessage& Message) {
  if (Message.Msg == WM_NCHITTEST && HandleAllocated()) {
    RECT r{};
    GetWindowRect(Handle(), &r);
    // The side panel's splitter lies under the list's right edge.
    if (GET_X_LPARAM(Message.LParam) > r.right - 4) {
      Message.Result = HTTRANSPARENT;
      return;
    }
  }
  TUniListBox::Dispatch(Message);
}

}  // namespace velmora
