// The small control above a location list: a caption, a drop-down field
// with the current choice and, below them, how many locations the list
// shows. TComboStatBox is the control in general, TLocationFilterBox binds
// it to a location list and its visibility filters, and
// TImageEditLocationListFilters is the image editor's box.
#pragma once

#include <vector>

#include "libs/uni/src/uni_barpopup.h"
#include "platform/vcl/vcl_controls.h"
#include "velmora/controls/ctl_image_tabs.h"

namespace velmora {

class TComboStatBox : public platform::vcl::TCustomControl {
 public:
  explicit TComboStatBox(TComponent* AOwner);

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  bool FlatBackground() const { return FFlatBackground; }
  void SetFlatBackground(bool Value);
  int32_t PaddingTop() const { return FPaddingTop; }
  void SetPaddingTop(int32_t Value);
  bool ShowStats() const { return FShowStats; }
  void SetShowStats(bool Value);
  const String& StatsText() const { return FStatsText; }
  void SetStatsText(const String& Value);
  platform::vcl::TColor EdgeBottomClr = platform::vcl::clWindowFrame;
  int32_t ModulateColor = 0;
  bool FocusOnClick = false;
  bool FocusGlow = false;
  platform::vcl::TNotifyEvent OnChange;

  void ShowPopup();
  // The height the box keeps while its height is automatic.
  int32_t CalcHeight();
  TRect ComboRect() const { return FComboRect; }
  TRect StatsRect() const { return FStatsRect; }
  bool CaptionShown() const { return FCaptionShown; }
  bool CaptionCut() const { return FCaptionCut; }  // shortened, whole in the hint

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

 protected:
  virtual void GetComboText(String& AText) const;
  virtual void Change();
  virtual void DoPopup(uni::TUBPopupMenu* APopupMenu, const TRect& R);

  void Paint() override;
  void WndProc(platform::vcl::TMessage& Message) override;
  void MouseDown(platform::vcl::TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;

  // Pixels at 96 DPI as pixels of the form the box is on.
  int32_t Px(int32_t v) const;

  bool FAutoHeight = true;
  // (in pixels at 96 DPI)
  TPoint FMargins{4, 2};
  TPoint FComboMargins{5, 2};
  String FCaption;
  bool FHot = false;
  bool FShowStats = true;
  String FStatsText;
  bool FFlatBackground = false;
  int32_t FPaddingTop = 0;
  TRect FComboRect, FStatsRect;
  int32_t FStatsHeight = 0;
  bool FCaptionShown = false;
  bool FCaptionCut = false;
};

struct TLocationFilterBoxItem {
  String Display;
  int32_t Filter = 0;
};
using TLocationFilterBoxItems = std::vector<TLocationFilterBoxItem>;

class TLocationFilterBox : public TComboStatBox {
 public:
  TLocationFilterBox(TComponent* AOwner, TLocationListView* ALocationList, const TLocationFilterBoxItems& AItems);
  // The current item's code, -1 without one; writing picks the first item with the code.
  int32_t SelectedFilter() const;
  void SetSelectedFilter(int32_t Value);
  int32_t ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t Value);
  void UpdateStats();

 protected:
  void GetComboText(String& AText) const override;
  void Change() override;
  void DoPopup(uni::TUBPopupMenu* APopupMenu, const TRect& R) override;

  TLocationFilterBoxItems FItems;
  int32_t FItemIndex = -1;
  TLocationListView* FLocationList;
};

class TImageEditLocationListFilters : public TLocationFilterBox {
 public:
  TImageEditLocationListFilters(TComponent* AOwner, TImageEditLocationListView* ALocationList);
};

}  // namespace velmora
