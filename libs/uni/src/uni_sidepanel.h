// A container docked to one side of its parent whose inner edge is a
// splitter: dragging that edge resizes the panel. The splitter lies in the
// non-client area, so children never overlap it. The size follows the
// remembered user size, limited by a minimum size and by a share of the
// parent; a bold caption strip can show at the top. The application saves
// UserSize and restores it with SetUserSize. GUI thread only.
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_types.h"
#include "platform/vcl/vcl_controls.h"

namespace uni {

using platform::rtl::String;
using platform::rtl::TPoint;
using platform::rtl::TRect;
using platform::vcl::TColor;
using platform::win::POINT;
using platform::win::RECT;

class TSidePanel : public platform::vcl::TCustomControl {
 public:
  explicit TSidePanel(platform::vcl::TComponent* AOwner);

  // Each value at least 16; a change applies the size rule.
  void SetUserSize(int W, int H);
  TPoint UserSize() const { return FUserSize; }  // -1: not yet known
  // Sizes the panel: the user size, or what its content needs when that is
  // more, at most MaxPercentage of the parent's extent (but not below
  // MinSize), at least MinSize.
  void UpdateSize();

  void SetAlign(platform::vcl::TAlign Value);
  // Caption and Text are one value, as for every control; a change repaints the caption.
  void SetText(const String& Value) override;
  int SplitterSize() const { return FSplitterSize; }  // 0..64, default 6
  void SetSplitterSize(int Value);
  int MaxPercentage() const { return FMaxPercentage; }  // 10..100, default 50
  void SetMaxPercentage(int Value);
  TPoint MinSize() const { return FMinSize; }  // each at least 8, default 64 x 64
  void SetMinSize(const TPoint& Value);
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool Value);
  TColor EdgeColor() const { return FEdgeColor; }  // clDefault: the parent's colour
  void SetEdgeColor(TColor Value);
  bool Resizeable() const { return FResizeable; }
  void SetResizeable(bool Value) { FResizeable = Value; }
  bool NoBackground() const { return FNoBackground; }  // background erasing skipped
  void SetNoBackground(bool Value) { FNoBackground = Value; }

  // The caption strip's height: the height of the bold caption, wrapped at
  // the panel's width (at least the panel font's text height), + 4.
  int CaptionHeight();
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

 protected:
  void CreateParams(platform::vcl::TCreateParams& Params) override;
  void Dispatch(platform::vcl::TMessage& Message) override;
  void AlignControls(TRect& Rect) override;
  void Paint() override;
  void Resize() override;
  // The size on the panel's axis that its content needs to show its texts
  // whole; 0 when the content asks for nothing.
  virtual int ContentMinExtent() { return 0; }

 private:
  bool Horizontal() const;  // docked at the top or bottom
  bool Docked() const;
  // The size on the panel's axis for a user size and the parent's extent.
  int SizeFor(int User);
  int ParentExtent() const;
  int GrabThickness();
  void PaintSplitter();
  int HitTest(int Default, POINT Screen);
  void Sizing(platform::win::WPARAM Edge, RECT& Rect);

  int32_t FSplitterSize = 6;
  int32_t FMaxPercentage = 50;
  TPoint FMinSize{64, 64};
  TPoint FUserSize{-1, -1};
  bool FShowCaption = false;
  int FLastCaptionHeight = 0;
  bool FUpdating = false;
  TColor FEdgeColor;
  bool FResizeable = true;
  bool FNoBackground = false;
};

}  // namespace uni
