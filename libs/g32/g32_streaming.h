// The program's entry points for pictures: detect the format of a stream,
// read an image's size without decoding it, decode a BMP, PNG or JPEG stream
// or embedded resource into a new pixmap, save a pixmap as PNG or JPEG.
// Every failure raises EGraphicError; no partial pixmap is returned.
#pragma once

#include <cstdint>
#include <memory>

#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_pixmaps.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_resources.h"

namespace g32 {

class EGraphicError : public platform::rtl::Exception {
 public:
  using Exception::Exception;
};

// A picture whose pixels do not fit in the memory the program may use: its
// size and about how many bytes its decoding needs, so that this is said
// for what it is (not as a fault of the program).
class EPictureTooLarge : public platform::rtl::EOutOfMemory {
 public:
  EPictureTooLarge(int32_t AWidth, int32_t AHeight, uint64_t ABytes);
  int32_t Width = 0, Height = 0;
  uint64_t Bytes = 0;
};

// Format codes.
enum : int32_t { ifNone = 0, ifBMP = 1, ifPNG = 2, ifJPEG = 3 };

// PNG, then JPEG, then BMP; False for a null stream or none. The stream
// position is unchanged.
bool DetectImageFormat(TG32Stream* Stream, int32_t& Format);
// The sizes by the PNG, BMP and JPEG size readers in that order; the stream
// position is restored after each attempt.
bool ReadImageDimensions(TG32Stream* Stream, int32_t& Format, int32_t& Width, int32_t& Height);

// A new plain-memory pixmap (csLinear, bmATOP_XRGB) owned by the caller.
// EPictureTooLarge when its pixels do not fit in the memory available.
std::unique_ptr<TG32Pixmap> LoadPixmapFromStream(TG32Stream* Stream);
std::unique_ptr<TG32Pixmap> LoadPixmapFromStream(TG32Stream* Stream, int32_t& Format);
// The resource ResName as RCDATA, else as BITMAP (a DIB without file
// header); null when neither exists.
std::unique_ptr<TG32Pixmap> LoadPixmapFromResource(platform::rtl::HMODULE Instance, StringView ResName,
                                                   int32_t& Format);
// The resource ResName for a screen of Dpi dots per inch: from 144 on, its
// form drawn at twice the size (ResName + "_2x") when there is one, so that
// nothing is scaled up; else as LoadPixmapFromResource.
std::unique_ptr<TG32Pixmap> LoadPixmapFromResourceForDpi(platform::rtl::HMODULE Instance, StringView ResName,
                                                         unsigned Dpi, int32_t& Format);

// The writer picks the most compact PNG pixel format for the pixels.
void SavePixmapAsPNG(TG32Stream* Stream, const TG32Pixmap* Pixmap);
// The alpha channel is dropped.
void SavePixmapAsJPEG(TG32Stream* Stream, const TG32Pixmap* Pixmap, int32_t Quality);

}  // namespace g32
