// Icons of forms and dialogs: a TIcon holds an icon handle of the window
// layer (its picture with straight alpha), frees it with itself, and draws
// it blended onto a canvas.
#pragma once

#include <cstdint>

#include "platform/vcl/vcl_graphics.h"
#include "platform/win/win_cursors.h"

namespace platform::vcl {

class TIcon : public TObject {
 public:
  TIcon() = default;
  ~TIcon() override;
  TIcon(const TIcon&) = delete;
  TIcon& operator=(const TIcon&) = delete;

  platform::win::HICON Handle() const { return FHandle; }
  // Takes the icon over: it is freed with this object or the next handle.
  void SetHandle(platform::win::HICON icon);
  // Gives the handle to the caller, who frees it; the icon is empty then.
  platform::win::HICON ReleaseHandle();
  bool Empty() const { return FHandle == nullptr; }
  // The picture's size in pixels, 0 when empty.
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }

  // From 0xAARRGGBB pixels (straight alpha, rows top-down); EInvalidGraphic
  // for a size outside 1..256.
  void LoadFromPixels(const uint32_t* argb, int width, int height);
  // The program's icon resource (type "ICON"); EInvalidGraphic when it is
  // missing or unreadable.
  void LoadFromResourceName(const String& name);
  // A standard icon (IDI_WARNING, IDI_ERROR...) at size x size pixels
  // (0: the system's large icon size).
  void LoadStandard(int idi, int size = 0);
  // Copies the other icon's picture (a handle of its own).
  void Assign(const TIcon& other);

  // Draws blended at (x, y) in the icon's size, or stretched to `r`, on a
  // canvas that has a device context.
  void Draw(TCanvas& canvas, int x, int y) const;
  void StretchDraw(TCanvas& canvas, const TRect& r) const;

  // After the picture changed.
  TNotifyEvent OnChange;

 private:
  void Changed();
  platform::win::HICON FHandle = nullptr;
  int FWidth = 0, FHeight = 0;
};

}  // namespace platform::vcl
