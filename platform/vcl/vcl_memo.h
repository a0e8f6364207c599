// The multi-line edit.
#pragma once

#include "platform/vcl/vcl_stdctrls.h"

namespace platform::vcl {

// A multi-line edit over its Lines. Enter starts a new line when WantReturns
// (Escape still reaches the dialog); Tab is typed only when WantTabs. The
// caret moves with the arrows, Home/End and Ctrl+Home/End; lines do not wrap.
class TMemo : public TCustomControl {
 public:
  explicit TMemo(TComponent* AOwner);
  TStrings& Lines() { return FLines; }
  String Text() const override;
  void SetText(const String& v) override;
  bool WantReturns = true;
  bool WantTabs = false;
  bool ReadOnly = false;
  int MaxLength = 0;  // characters without line breaks; 0: no limit
  TPoint CaretPos() const { return TPoint{FCol, FLine}; }
  void SetCaretPos(const TPoint& p);
  TNotifyEvent OnChange;

 protected:
  void Paint() override;
  void Dispatch(TMessage& Message) override;
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos) override;

 private:
  void Insert(const String& s);
  void Edited();
  int LineHeight();
  void KeepCaretVisible();
  int Length() const;
  TStrings FLines;
  int FLine = 0, FCol = 0;
  int FTopLine = 0;
  bool FUpdating = false;
};

}  // namespace platform::vcl
