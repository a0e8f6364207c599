// Hint windows: the tooltip that the application shows for a control's
// Hint after the pointer rests on it, and a balloon hint that points at a
// rectangle with a title and a description.
#pragma once

#include <vector>

#include "platform/vcl/vcl_controls.h"

namespace platform::vcl {

// A borderless top-level window that never takes the focus, showing text on
// the tooltip colours. No form lays it out, so it follows the density of the
// screen it shows on itself: its font (set for 96 DPI) and its margins grow
// with the screen's density when it is measured there.
class THintWindow : public TCustomControl {
 public:
  explicit THintWindow(TComponent* AOwner);
  // The screen rectangle the text needs at `at`, wrapped at maxWidth (given
  // at 96 DPI).
  virtual TRect CalcHintRect(int maxWidth, const String& text, const TPoint& at);
  // Shows the window at `rect` (screen coordinates) with the text.
  virtual void ActivateHint(const TRect& rect, const String& text);
  void ReleaseHandle();
  bool Active() const { return HandleAllocated() && Visible(); }

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Dispatch(TMessage& Message) override;
  void Paint() override;
  // Takes the density of the screen at `at` (screen coordinates): the font
  // is scaled from the density it was at to the new one.
  void FollowDensity(const TPoint& at);
  // A length at 96 DPI in the hint's pixels.
  int Scaled(int v) const { return (v * FDpi + 48) / 96; }

 private:
  int FDpi = 96;
};

enum TBalloonHintStyle { bhsBalloon, bhsStandard };

// A balloon that points at a rectangle: the title in bold above the
// description. In the standard style it is a plain hint window (no stem)
// just below the rectangle's bottom-left corner. It appears after Delay
// milliseconds and hides itself after HideAfter milliseconds (never when
// negative), or later when its words take longer to read. Either style stays inside the work area of the rectangle's
// screen: moved sideways, and shown above the rectangle when there is no
// room below it.
class TBalloonHint : public TComponent {
 public:
  explicit TBalloonHint(TComponent* AOwner);
  ~TBalloonHint() override;
  String Title;
  String Description;
  int Delay = 500;
  int HideAfter = -1;
  TBalloonHintStyle Style = bhsBalloon;
  // Screen rectangles the balloon should leave visible (a dialog's buttons):
  // when it would cover one below its target and fits above it uncovering
  // them, it points from above.
  std::vector<TRect> KeepClear;
  // Points at the middle of the rectangle's bottom edge (screen coordinates),
  // or at the middle of its top edge from above.
  void ShowHint(const TRect& screenRect);
  void ShowHint(const TPoint& screenPoint) {
    ShowHint(TRect{screenPoint.X, screenPoint.Y, screenPoint.X, screenPoint.Y});
  }
  void HideHint();
  bool ShowingHint() const;
  // How long it shows before it hides itself, in milliseconds: HideAfter,
  // or the time its title and description take to read when that is
  // longer; -1 when it stays.
  int ShownFor() const;
  // The balloon's window while shown (null otherwise).
  THintWindow* Window() const { return FWindow; }

 private:
  class TBalloonWindow;
  void Appear();
  void StartHideTimer();
  HWND FTimerWnd = nullptr;
  THintWindow* FWindow = nullptr;
  TRect FTarget;
};

// The custom hint of the forms library is this class.
using TCustomHint = TBalloonHint;

}  // namespace platform::vcl
