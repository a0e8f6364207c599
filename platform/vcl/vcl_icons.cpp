/*
 * Owns one icon handle at a time and keeps the picture's size beside it. The loaders and Assign
 * make a new handle and pass it to SetHandle, which frees the old one, reads the size and raises
 * OnChange. The loaders throw before they reach SetHandle, so a failed load leaves the present
 * icon in place.
 */
#include "platform/vcl/vcl_icons.h"

#include "platform/win/win_user.h"

namespace platform::vcl {

using namespace platform::win;

TIcon::~TIcon() {
  if (FHandle) DestroyIcon(FHandle);
}

void TIcon::SetHandle(HICON icon) {
  // Setting the handle already held must stop here: the next line would destroy the icon that is
  // being kept.
  if (icon == FHandle) return;
  if (FHandle) DestroyIcon(FHandle);
  FHandle = icon;
  TCursorImage image;
  if (icon && GetCursorImage(icon, image)) {
    FWidth = image.Width;
    FHeight = image.Height;
  } else {
    FWidth = FHeight = 0;
  }
  Changed();
}

HICON TIcon::ReleaseHandle() {
  HICON h = FHandle;
  FHandle = nullptr;
  FWidth = FHeight = 0;
  if (h) Changed();
  return h;
}

void TIcon::LoadFromPixels(const uint32_t* argb, int width, int height) {
  HICON icon = CreateIconFromPixels(argb, width, height);
  if (!icon) throw EInvalidGraphic(u"Invalid icon size");
  SetHandle(icon);
}

void TIcon::LoadFromResourceName(const String& name) {
  HICON icon = LoadIconW(nullptr, name.c_str());
  if (!icon) throw EInvalidGraphic(u"Cannot load the icon resource " + name);
  SetHandle(icon);
}

void TIcon::LoadStandard(int idi, int size) {
  if (size <= 0) size = GetSystemMetrics(SM_CXICON);
  HICON icon = static_cast<HICON>(LoadImageIconW(nullptr, MAKEINTRESOURCEW(idi), size, size));
  if (!icon) throw EInvalidGraphic(u"Unknown standard icon");
  SetHandle(icon);
}

void TIcon::Assign(const TIcon& other) {
  if (&other == this) return;
  TCursorImage image;
  if (!other.FHandle || !GetCursorImage(other.FHandle, image)) {
    SetHandle(nullptr);
    return;
  }
  // A second handle built from the pixels lets both objects destroy their own without freeing the
  // other's.
  SetHandle(CreateIconFromPixels(image.Pixels.data(), image.Width, image.Height));
}

void TIcon::Draw(TCanvas& canvas, int x, int y) const {
  if (FHandle && canvas.Handle()) DrawIconEx(canvas.Handle(), x, y, FHandle, 0, 0, 0, nullptr, DI_NORMAL);
}

void TIcon::StretchDraw(TCanvas& canvas, const TRect& r) const {
  if (FHandle && canvas.Handle() && r.Width() > 0 && r.Height() > 0)
    DrawIconEx(canvas.Handle(), r.Left, r.Top, FHandle, r.Width(), r.Height(), 0, nullptr, DI_NORMAL);
}

void TIcon::Changed() {
  if (OnChange) OnChange(this);
}

}  // namespace platform::vcl
