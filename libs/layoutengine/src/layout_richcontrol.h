// The window that shows one flow of rich content: it lays the flow out to
// its width, scrolls and paints it, shows a placeholder text while the flow
// is empty, and turns mouse and keyboard input into link focus, hover,
// press and click.
#pragma once

#include <memory>

#include "libs/layoutengine/src/layout_blocks.h"
#include "libs/layoutengine/src/layout_inline.h"
#include "libs/uni/src/uni_scrollcontrol.h"

namespace layout {

class TRichContentControl : public uni::TCustomUniScrollControl, public TRichContentHost {
 public:
  explicit TRichContentControl(platform::vcl::TComponent* AOwner);
  ~TRichContentControl() override;

  TFlow* Flow() const { return FFlow.get(); }
  bool CursorNavigation() const { return FCursorNavigation; }
  void SetCursorNavigation(bool v) { FCursorNavigation = v; }
  const String& EmptyText() const { return FEmptyText; }
  void SetEmptyText(const String& v);
  // Pages call this after building or changing content.
  void InvalidateLayout();
  void ScrollToLink(TLink* Link);
  // Takes the focus onto the first link that takes it (entered from a
  // field above, as Down from a search box); false when none does.
  bool FocusFirstLink();

  // The size the content takes laid out at its natural width (no wider
  // than MaxWidth, no narrower than it can be): the client size that shows
  // all of it without scrolling.
  platform::rtl::TPoint ContentExtent(int MaxWidth);

  bool NeedsLayoutOnResize(int NewWidth, int NewHeight) override;
  void CalcLayout(HDC DC, int AvailWidth, int AvailHeight) override;
  void PaintContent(HDC DC) override;
  void PaintOverlay(HDC DC) override;
  void LayoutChanged() override;
  void ScrollTo(int X, int Y) override;
  void ScrollContent(int DX, int DY, bool Smooth) override;

  // The link the arrow keys move to from the focused one (Up, Down, Left,
  // Right); null when there is none that way.
  TLink* NearestLink(uint16_t Key);

  // What the flow asks of its control.
  platform::vcl::TWinControl* HostControl() override { return this; }
  POINT HostScrollOffset() override;
  bool HostShowsFocusCues() override;
  void HostScrollRectIntoView(const RECT& R) override;
  void HostSetRecoverFocus() override { RecoverFocus = true; }
  void HostRelayout() override { InvalidateLayout(); }
  void HostKeyDown(uint16_t& Key, platform::vcl::TShiftState Shift) override { HandleKey(Key, Shift); }

  bool NeedsFullRecalc = false;
  bool RecoverFocus = false;

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;
  void KeyDown(uint16_t& Key, platform::vcl::TShiftState Shift) override;
  void MouseDown(platform::vcl::TMouseButton Button, platform::vcl::TShiftState Shift, int X, int Y) override;
  void MouseMove(platform::vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(platform::vcl::TMouseButton Button, platform::vcl::TShiftState Shift, int X, int Y) override;
  bool DoMouseWheel(platform::vcl::TShiftState Shift, int WheelDelta, const platform::rtl::TPoint& MousePos) override;

 private:
  void HandleKey(uint16_t& Key, platform::vcl::TShiftState Shift);
  // The keys are here and no link shows them (a text without links): the
  // view's inside is framed instead.
  bool FramesTheKeys();
  // Up and Down by a line, Page Up and Page Down by a page, Home and End
  // (with or without Ctrl) to the ends; false for other keys.
  bool ScrollByKey(uint16_t Key, platform::vcl::TShiftState Shift);
  // The inline element under a client point whose link is enabled.
  TInlineElement* LinkElementAt(int X, int Y);
  void MoveFocus(bool Backward);
  // Shows the focus of a focused control that has links but no focused
  // one: on the link at Preferred when it can take it, else on the first
  // link that is no text field. The view does not move.
  void ShowFocusOnALink(int Preferred);
  void RemovePendingChar();
  // Whether a Tab from the focused link stays among the links: not from the
  // last (first with Shift) when the form has another control to go to.
  bool TabStaysInside(bool Backward);
  void WMGetDlgCode(platform::vcl::TMessage& Message);

  std::unique_ptr<TFlow> FFlow;
  bool FCursorNavigation = false;
  String FEmptyText;
};

}  // namespace layout
