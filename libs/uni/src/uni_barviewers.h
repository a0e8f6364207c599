// Viewers: one per item shown in a view. A viewer measures its item, paints
// it with the bar painter, reacts to the mouse and keys and gives the hint
// text. GUI thread only.
#pragma once

#include <cstdint>

#include "libs/uni/src/uni_barviews.h"

namespace uni {

// Paint flags handed to PaintItem.
constexpr uint32_t pfSelected = 1, pfPushed = 2, pfPopupOpen = 4, pfAppInactive = 8, pfSelectedViaMouse = 16;

class TUBItemViewer : public TObject {
 public:
  TUBItemViewer(TUBView* AView, TUBCustomItem* AItem, int AGroupLevel);
  ~TUBItemViewer() override;
  TUBItemViewer(const TUBItemViewer&) = delete;
  TUBItemViewer& operator=(const TUBItemViewer&) = delete;

  virtual void MeasureItem(platform::win::HDC DC, TBarPainter& Painter, TUBItemMeasurement& Measurement);
  virtual bool PerformClick();
  virtual void DrawItemImage(platform::win::HDC DC, int X, int Y, const TUniTextAttributes& TextAttributes,
                             const TUniImageAttributes& ImageAttributes, POINT ImageOffset);
  virtual void SelectionEntered();
  virtual String CaptionText();
  virtual void CursorAt(const TPoint&, platform::win::HCURSOR&) {}
  virtual SIZE ImageSize();
  virtual bool ShowsImage();
  virtual bool UsesToolbarSize();
  // X, Y relative to the viewer.
  virtual bool InButtonPart(int X, int Y);
  virtual void HandleKey(uint16_t& Key, TShiftState Shift);
  virtual void SelectionLeft();
  virtual void CaptureLost();
  virtual void HandleMouseDown(TShiftState Shift, int X, int Y, bool& MouseDownOnMenu);
  virtual void HandleMouseMove(int, int) {}
  virtual void HandleMouseUp(int X, int Y, bool MouseWasDownOnMenu);
  virtual void HandleMouseWheel(int, int, int) {}
  virtual void PaintItem(platform::win::HDC DC, TBarPainter& Painter, uint32_t Flags, COLORREF BkColor,
                         const RECT& R);
  virtual bool SharesWidth();
  virtual bool IsToolbarStyle();

  bool CaptionShown();
  TUBToolbarDisplayMode DisplayMode();
  int DropDownKind();  // 0 none, 1 arrow, 2 split
  TUniImageList* ImageList();
  String GetHintText();
  // Runs the item: PerformClick when it is enabled and selectable.
  bool Execute();
  int DropDownWidth(platform::win::HDC DC, TBarPainter& Painter);

  const TRect& BoundsRect() const { return FBoundsRect; }
  bool Clipped() const { return FClipped; }
  int Index() const;
  TUBCustomItem* Item() const { return FItem; }
  bool OffEdge() const { return FOffEdge; }
  bool Show() const { return FShow; }
  TUBView* View() const { return FView; }
  int GroupLevel() const { return FGroupLevel; }
  // Marks a viewer invalidated since its last paint (drawn double-buffered).
  bool Invalidated = false;

 protected:
  friend class TUBView;
  void MeasureToolbarStyle(platform::win::HDC DC, TBarPainter& Painter, TUBItemMeasurement& M, SIZE Text,
                           bool WithArrow);
  // The popup sums around a text of the given extent: margins, image box, gutter.
  void MeasurePopupStyle(platform::win::HDC DC, TBarPainter& Painter, TUBItemMeasurement& M, SIZE Text);
  void PaintToolbarStyle(platform::win::HDC DC, TBarPainter& Painter, TPaintState State, COLORREF BkColor,
                         const RECT& R, platform::win::UINT TextFlags);
  void PaintPopupStyle(platform::win::HDC DC, TBarPainter& Painter, TPaintState State, COLORREF BkColor,
                       const RECT& R);
  TPaintState PaintStateOf(uint32_t Flags);
  platform::win::UINT PrefixFlags();

  TRect FBoundsRect;
  bool FClipped = false;
  int32_t FGroupLevel = 0;
  TUBCustomItem* FItem = nullptr;
  bool FOffEdge = false;
  bool FShow = false;
  TUBView* FView = nullptr;
};

class TUBSeparatorItemViewer : public TUBItemViewer {
 public:
  using TUBItemViewer::TUBItemViewer;
  void MeasureItem(platform::win::HDC DC, TBarPainter& Painter, TUBItemMeasurement& Measurement) override;
  void PaintItem(platform::win::HDC DC, TBarPainter& Painter, uint32_t Flags, COLORREF BkColor,
                 const RECT& R) override;
  bool SharesWidth() override { return false; }
};

class TUBLabelItemViewer : public TUBItemViewer {
 public:
  using TUBItemViewer::TUBItemViewer;
  void MeasureItem(platform::win::HDC DC, TBarPainter& Painter, TUBItemMeasurement& Measurement) override;
  void PaintItem(platform::win::HDC DC, TBarPainter& Painter, uint32_t Flags, COLORREF BkColor,
                 const RECT& R) override;
  bool SharesWidth() override { return false; }
  // A font for the label's size and style, null when the DC's own serves;
  // the caller deletes it.
  virtual platform::win::HFONT LabelFont(platform::win::HDC DC);
};

}  // namespace uni
