// A touch-friendly, owner-drawn control that shows named tiles (an image
// with a caption below) in a centred grid and lets the user pick one; typing
// filters the tiles when there are many. Three "login" layouts show the
// chosen tile's image beside a title, an edit and Back/OK buttons. The
// control scrolls with the wheel, by dragging the list or its thin scroll
// bar, and animates scrolling and layout changes.
//
// Items are owned by the control. The edit and the buttons belong to the
// current layout: a layout change hides and detaches them at once and frees
// them once the message that caused the change has been handled, so a
// handler of theirs may switch the layout. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "libs/common/touch_edits.h"
#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_stdctrls.h"

namespace common {

using platform::rtl::TPoint;
using platform::rtl::TRect;
using platform::vcl::TNotifyEvent;
using platform::vcl::TObject;

enum TPickListViewMode : uint8_t { plvmList, plvmTypeName, plvmOkCancel, plvmPassword };

// Timers of the control.
constexpr unsigned PickHintTimerId = 110, PickPressTimerId = 200, PickPageTimerId = 201;
// Posted to itself to free the controls of a layout that was left.
constexpr unsigned CM_PICKLIST_FREE_RETIRED = 0x0400 + 0x321;

class TPickListControl;

class TPickListItem {
 public:
  TPickListItem(TPickListControl* AOwner, const String& ACaption);
  virtual ~TPickListItem();
  TPickListItem(const TPickListItem&) = delete;
  TPickListItem& operator=(const TPickListItem&) = delete;

  TPickListControl* Owner() const { return FOwner; }
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);

  TPoint DisplayPos;  // top-left in list coordinates
  TPoint CaptionDisplaySize;
  int SearchScore = 0;
  int Tile = -1;  // its slot in the tile cache, -1 when not cached

 private:
  friend class TPickListControl;
  TPickListControl* FOwner = nullptr;
  bool FVisible = true;
  String FCaption;
};

class TPickListEdit : public TTouchEdit {
 public:
  TPickListEdit(platform::vcl::TComponent* AOwner, TPickListControl* Control)
      : TTouchEdit(AOwner), FPickListControl(Control) {}

 protected:
  void WndProc(platform::vcl::TMessage& Message) override;

 private:
  TPickListControl* FPickListControl;
};

// A slot of the tile cache.
struct TTileInfo {
  TPickListItem* Item = nullptr;
  TRect TileRect;
  bool Active = false;  // drawn in the current paint
};

struct TSearchPattern {
  String Original, LowerCase, NoSymbols;
};

// A top-down 32-bit device-independent bitmap with its own memory DC.
struct TARGBPixmap {
  int Width = 0, Height = 0;
  uint32_t* Bits = nullptr;
  platform::win::HBITMAP BitmapHandle = nullptr;
  platform::win::HDC DC = nullptr;
  TARGBPixmap() = default;
  TARGBPixmap(const TARGBPixmap&) = delete;
  TARGBPixmap& operator=(const TARGBPixmap&) = delete;
  ~TARGBPixmap() { Finalize(); }
  // Nothing for a non-positive size or the current size.
  void Initialize(int AWidth, int AHeight);
  void Finalize();
  // Every pixel mixed with Color, W (0..256) on the pixel; alpha set opaque.
  void Blend(platform::win::COLORREF Color, int W);
  // A box filter of (2 R + 1) squared pixels, edges repeated.
  void Blur(int R);
  void SetRect(const TRect& R, uint32_t ARGB);
 private:
  platform::win::HGDIOBJ FOld = nullptr;
};

using TPLCMeasureImageEvent = std::function<void(TObject* Sender, TPoint& ImageSize)>;
using TPLCDrawImageEvent =
    std::function<void(TObject* Sender, TPickListItem* Item, platform::win::HDC DC, int X, int Y, uint8_t Opacity)>;

class TPickListControl : public platform::vcl::TCustomControl {
 public:
  explicit TPickListControl(platform::vcl::TComponent* AOwner);
  ~TPickListControl() override;

  TPickListViewMode ViewMode() const { return FViewMode; }
  void SetViewMode(TPickListViewMode Mode, bool Animated = true);
  TPickListItem* SelectedItem() const { return FSelectedItem; }
  void SetSelectedItem(TPickListItem* Item);
  TPickListItem* PushedItem() const { return FPushedItem; }
  void ClickItem(TPickListItem* Item);
  void DeleteItems();
  void BeginUpdate();
  void EndUpdate();
  void FocusOnEdit();
  String GetEditText() const;
  void ShowHint(const String& Text);
  void Resize() override;
  const std::vector<TPickListItem*>& Items() const { return FItems; }
  TPickListEdit* Edit() const { return FEdit; }
  platform::vcl::TButton* OkButton() const { return FOkButton; }
  platform::vcl::TButton* BackButton() const { return FBackButton; }
  // Scores a caption against a pattern (0 hides the item).
  static int Score(const String& Caption, const TSearchPattern& Pattern);
  static TSearchPattern MakePattern(const String& Text);
  void ScrollTo(int Offset, bool Animate);
  void ValidateLayout();

  TNotifyEvent OnItemClick, OnOkClick, OnBackClick;
  // Called after every frame of a layout change with the elapsed fraction,
  // the frame already on the window; for observers such as tests.
  std::function<void(double Fraction)> OnAnimationFrame;
  TPLCMeasureImageEvent OnMeasureImage;
  TPLCDrawImageEvent OnDrawImage;
  String BackCaption = u"< Back", OkCaption = u"OK", LoginTitle, NoItemsText, EmptySearchText, HintText;
  bool ReturnKeyClick = true;
  int ShowSearchCount = 6;
  bool DisableAutoFocus = false;

  // Layout values.
  bool LayoutValid = false;
  TPoint ItemImageSize, ItemDisplaySize;
  int ItemCaptionSpacing = 0, ItemPadding = 0, ListMarginHorz = 0, ListMarginVert = 0, HeaderHeight = 0,
      ShadowHeight = 0;
  TRect ListRect, EditRect, ScrollBarRect, HintRect;
  int ListContentHeight = 0, NumVisibleItems = 0, LastColumnCount = 0;
  TRect LoginIconRect, LoginTitleRect, LoginEditRect, BackButtonRect, OkButtonRect;
  int ScrollOffset = 0;
  TPoint MouseDownPos;
  int UpdateCounter = 0;
  bool SortingValid = false;
  int ScrollBarActiveZone = -1;

  virtual void DrawLoginImage(platform::win::HDC DC, const TRect& Rect);
  virtual void DrawItemImage(platform::win::HDC DC, int X, int Y, platform::win::COLORREF Back, TPickListItem* Item,
                             uint8_t Opacity);
  virtual void DoOkClick();
  virtual void DoBackClick();
  // The thumb of the scroll bar in client coordinates (empty without a bar).
  TRect ThumbRect();
  TPickListItem* ItemAt(int X, int Y);

 protected:
  void CreateParams(platform::vcl::TCreateParams& Params) override;
  void Dispatch(platform::vcl::TMessage& Message) override;
  void Paint() override;
  void MouseDown(platform::vcl::TMouseButton Button, platform::vcl::TShiftState Shift, int X, int Y) override;
  void KeyDown(uint16_t& Key, platform::vcl::TShiftState Shift) override;
  bool DoMouseWheel(platform::vcl::TShiftState Shift, int WheelDelta, const TPoint& MousePos) override;
  void DoEnter() override;

 private:
  friend class TPickListItem;
  friend class TPickListEdit;
  void FilterAndSort();
  void CalcLayout(platform::win::HDC DC);
  void PaintTo(platform::win::HDC DC, bool WithSelected);
  void PaintTile(platform::win::HDC DC, TPickListItem* Item, int X, int Y, bool Live);
  void PressLoop(int X, int Y);
  void ScrollBarLoop(int X, int Y);
  void ScrollItemIntoView(TPickListItem* Item, bool Animate);
  void MoveSelection(uint16_t Key);
  void RetireControls();
  void AnimateModeChange(bool Forwards);
  void EditChanged();
  int VisibleListHeight() const { return ListRect.Height() - HeaderHeight; }
  // Rendered tiles are kept in one bitmap of 10 x 10 slots and copied.
  void DropTiles();
  void ReleaseTile(TPickListItem* Item);
  bool CachedTile(platform::win::HDC Target, TPickListItem* Item, int X, int Y);

  void PaintHeader(platform::win::HDC DC, platform::win::COLORREF Back);
  void DrawGlyph(platform::win::HDC DC, int Index, const TRect& Square);
  bool ItemInView(const TPickListItem* Item) const;

  TARGBPixmap HeaderOverlay, BlurBuffer, ShadowBuffer;
  TPickListViewMode FViewMode = plvmList;
  TPickListEdit* FEdit = nullptr;
  platform::vcl::TButton* FOkButton = nullptr;
  platform::vcl::TButton* FBackButton = nullptr;
  std::vector<std::unique_ptr<platform::vcl::TWinControl>> FRetired;
  std::vector<TPickListItem*> FItems;
  TPickListItem* FSelectedItem = nullptr;
  TPickListItem* FPushedItem = nullptr;
  bool FLaidOutOnce = false;
  platform::win::HDC FTileDC = nullptr;
  platform::win::HBITMAP FTileBitmap = nullptr;
  platform::win::HGDIOBJ FTileOld = nullptr;
  TPoint FTileSize;
  std::vector<TTileInfo> FTiles = std::vector<TTileInfo>(100);
  bool FDeleting = false;
};

}  // namespace common
