/*
 * Turns PNG, JPEG and BMP streams or resources into pixmaps and writes pixmaps back as PNG or
 * JPEG. Loading detects the format, reads the dimensions ahead and then decodes; those dimensions
 * serve only the error raised when memory runs out. Other decoding failures are raised as
 * EGraphicError with the reader's own text. The resource loaders find the data and hand it to the
 * same stream loader, and the caller owns the pixmap that comes back.
 */
#include "libs/g32/g32_streaming.h"

#include <algorithm>
#include <new>

#include <cstring>
#include <vector>

#include "libs/g32/g32_bmp.h"
#include "libs/g32/g32_jpeg.h"
#include "libs/g32/g32_png.h"
#include "platform/rtl/rtl_format.h"

namespace g32 {

using platform::rtl::Str;

namespace {

[[noreturn]] void Raise(const char* Text) { throw EGraphicError(Str(Text)); }

// A pixmap of the image size holding Pixels (Width * Height words).
std::unique_ptr<TG32Pixmap> MakePixmap(int32_t Width, int32_t Height, const TARGBColor* Pixels) {
  auto pm = std::make_unique<TG32Pixmap>(Width, Height);
  // An empty pixmap is taken as a failed allocation; LoadPixmapFromStream turns this exception
  // into EPictureTooLarge.
  if (pm->Empty()) throw platform::rtl::EOutOfMemory(Str("Insufficient memory"));
  // One block copy, which relies on the rows of the new pixmap following each other without gaps.
  std::memcpy(pm->RC.DataBits, Pixels, static_cast<size_t>(Width) * Height * sizeof(TARGBColor));
  return pm;
}

// The pixmap's pixels with contiguous rows.
const TARGBColor* ContiguousPixels(const TG32Pixmap& Pixmap, std::vector<TARGBColor>& Copy) {
  const TRenderContext& rc = Pixmap.RC;
  // Rows that already touch are returned in place without copying. Otherwise the result points
  // into Copy, so the caller must keep Copy alive and unchanged while using it.
  if (rc.DataBits == nullptr || rc.RowStride == rc.Width) return rc.DataBits;
  Copy.resize(static_cast<size_t>(rc.Width) * rc.Height);
  for (int32_t y = 0; y < rc.Height; ++y)
    std::memcpy(Copy.data() + static_cast<size_t>(y) * rc.Width, rc.DataBits + static_cast<size_t>(y) * rc.RowStride,
                static_cast<size_t>(rc.Width) * sizeof(TARGBColor));
  return Copy.data();
}

}  // namespace

bool DetectImageFormat(TG32Stream* Stream, int32_t& Format) {
  if (Stream == nullptr) return false;
  // Nothing rewinds between the tests, so each must leave the stream where it found it. Format is
  // not written when none of them matches.
  if (IsPNGStream(Stream)) {
    Format = ifPNG;
  } else if (IsJPEGStream(Stream)) {
    Format = ifJPEG;
  } else if (IsBMPStream(Stream)) {
    Format = ifBMP;
  } else {
    return false;
  }
  return true;
}

bool ReadImageDimensions(TG32Stream* Stream, int32_t& Format, int32_t& Width, int32_t& Height) {
  if (Stream == nullptr) return false;
  const int64_t start = Stream->Position();
  const auto attempt = [&](bool (*Reader)(TG32Stream*, int32_t&, int32_t&), int32_t Code) {
    const bool ok = Reader(Stream, Width, Height);
    // Rewinds after success and failure alike: the next reader needs the same start, and so does
    // the caller that decodes afterwards.
    Stream->SetPosition(start);
    if (ok) Format = Code;
    return ok;
  };
  return attempt(ReadPNGDimensions, ifPNG) || attempt(ReadBMPDimensions, ifBMP) || attempt(ReadJPEGDimensions, ifJPEG);
}

std::unique_ptr<TG32Pixmap> LoadPixmapFromStream(TG32Stream* Stream) {
  int32_t format = ifNone;
  return LoadPixmapFromStream(Stream, format);
}

// The message names only the dimensions; the estimated size is available to handlers through
// Bytes.
EPictureTooLarge::EPictureTooLarge(int32_t AWidth, int32_t AHeight, uint64_t ABytes)
    : EOutOfMemory(platform::rtl::Format(u"The picture of %d \u00D7 %d pixels is too large for the memory available",
                                         {AWidth, AHeight})),
      Width(AWidth),
      Height(AHeight),
      Bytes(ABytes) {}

namespace {

std::unique_ptr<TG32Pixmap> DecodePixmap(TG32Stream* Stream, int32_t Format);

}  // namespace

std::unique_ptr<TG32Pixmap> LoadPixmapFromStream(TG32Stream* Stream, int32_t& Format) {
  if (!DetectImageFormat(Stream, Format)) {
    Format = ifNone;
    Raise("Unsupported image format");
  }
  int32_t format = Format, width = 0, height = 0;
  // Read before decoding, since a failed decode leaves no reader to ask. The result is ignored:
  // without dimensions the error reports what is left in them, initially 0. A separate format
  // variable keeps the detected Format as it was.
  ReadImageDimensions(Stream, format, width, height);
  try {
    return DecodePixmap(Stream, Format);
  } catch (const EPictureTooLarge&) {
    throw;
  } catch (const platform::rtl::EOutOfMemory&) {
  } catch (const std::bad_alloc&) {
  }
  // The pixmap and, for PNG, the decoded frame beside it.
  const uint64_t pixels = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
  throw EPictureTooLarge(width, height, pixels * 4 * (Format == ifPNG ? 2 : 1));
}

namespace {

std::unique_ptr<TG32Pixmap> DecodePixmap(TG32Stream* Stream, int32_t Format) {
  switch (Format) {
    case ifPNG: {
      TPNGReader reader;
      if (!reader.LoadFromStream(Stream, nullptr)) Raise(PNGErrorText(reader.LastError));
      auto pm = std::make_unique<TG32Pixmap>(reader.Width(), reader.Height());
      if (pm->Empty()) throw platform::rtl::EOutOfMemory(Str("Insufficient memory"));
      // The reader holds its decoded frame until it leaves this scope, so both exist together
      // here; this is the doubling counted for PNG in the error.
      reader.SaveToARGB8(pm->RC.DataBits, 0);
      return pm;
    }
    case ifJPEG: {
      // Decoded straight into the pixmap's rows.
      TJPEGReader reader;
      std::unique_ptr<TG32Pixmap> pm;
      // The reader calls back with the size, and the pixmap is created then; RowStride tells it
      // how far apart the rows lie. If decoding fails later, pm releases the partly filled pixmap
      // when Raise throws.
      const bool ok = reader.LoadFromStream(Stream, [&pm](int32_t Width, int32_t Height, int32_t& RowStride) {
        pm = std::make_unique<TG32Pixmap>(Width, Height);
        if (pm->Empty()) throw platform::rtl::EOutOfMemory(Str("Insufficient memory"));
        RowStride = pm->RC.RowStride;
        return pm->RC.DataBits;
      });
      if (!ok) Raise(JPEGErrorText(reader.LastError));
      return pm;
    }
    default: {
      TBMPReader reader;
      if (!reader.LoadFromStream(Stream)) Raise(BMPErrorText(reader.LastError));
      return MakePixmap(static_cast<int32_t>(reader.Width()), static_cast<int32_t>(reader.Height()),
                        reader.FrameBuffer().data());
    }
  }
}

}  // namespace

std::unique_ptr<TG32Pixmap> LoadPixmapFromResource(platform::rtl::HMODULE Instance, StringView ResName,
                                                   int32_t& Format) {
  auto stream = std::make_unique<TG32ResourceStream>(Instance, ResName, u"RCDATA");
  // RCDATA is tried first, then BITMAP. A resource missing under both types gives nullptr, whereas
  // one that exists but cannot be decoded raises an exception.
  if (stream->Memory() == nullptr) stream = std::make_unique<TG32ResourceStream>(Instance, ResName, u"BITMAP");
  if (stream->Memory() == nullptr) return nullptr;
  return LoadPixmapFromStream(stream.get(), Format);
}

std::unique_ptr<TG32Pixmap> LoadPixmapFromResourceForDpi(platform::rtl::HMODULE Instance, StringView ResName,
                                                         unsigned Dpi, int32_t& Format) {
  // 144 is one and a half times the usual 96 dpi. A missing _2x resource falls back to the plain
  // name, but a damaged one raises and does not fall back.
  if (Dpi >= 144) {
    platform::rtl::String twice(ResName.data(), ResName.size());
    twice += u"_2x";
    if (auto pm = LoadPixmapFromResource(Instance, twice, Format)) return pm;
  }
  return LoadPixmapFromResource(Instance, ResName, Format);
}

void SavePixmapAsPNG(TG32Stream* Stream, const TG32Pixmap* Pixmap) {
  if (Stream == nullptr || Pixmap == nullptr) Raise("Invalid parameter");
  // Declared outside the conversion because pixels may point into it until the writer is done.
  std::vector<TARGBColor> copy;
  const TARGBColor* pixels = ContiguousPixels(*Pixmap, copy);
  TPNGWriter writer;
  // Writing is attempted only if loading succeeded, so LastError describes whichever step failed.
  if (!writer.LoadARGBAutoFmt(Pixmap->Width(), Pixmap->Height(), pixels) || !writer.WriteToStream(Stream, nullptr))
    Raise(PNGErrorText(writer.LastError));
}

void SavePixmapAsJPEG(TG32Stream* Stream, const TG32Pixmap* Pixmap, int32_t Quality) {
  if (Stream == nullptr || Pixmap == nullptr) Raise("Invalid parameter");
  std::vector<TARGBColor> copy;
  const TARGBColor* pixels = ContiguousPixels(*Pixmap, copy);
  TJPEGWriter writer;
  // Quality is passed on as given, without a range check here. JPEG stores no alpha, so
  // transparency is lost.
  writer.SetQuality(Quality);
  writer.LoadXRGB(Pixmap->Width(), Pixmap->Height(), pixels);
  if (!writer.WriteToStream(Stream)) Raise(JPEGErrorText(writer.LastError));
}

}  // namespace g32
