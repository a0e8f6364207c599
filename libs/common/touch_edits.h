// The single-line edit of the touch-friendly controls: a grey italic
// placeholder while it is empty and unfocused, and a two-pixel border of
// its own whose colours follow the focus and the enabled state.
#pragma once

#include "platform/vcl/vcl_stdctrls.h"

namespace common {

using platform::rtl::String;

class TTouchEdit : public platform::vcl::TEdit {
 public:
  using TEdit::TEdit;
  const String& EmptyText() const { return FEmptyText; }
  void SetEmptyText(const String& Value);

 protected:
  void WndProc(platform::vcl::TMessage& Message) override;

 private:
  void PaintPlaceholder();
  void PaintBorder(platform::win::HRGN UpdateRgn);
  String FEmptyText;
};

}  // namespace common
