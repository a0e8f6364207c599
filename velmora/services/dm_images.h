// Part images in memory: the index record a part lists, the downloaded
// image with its hot spots, and the packed thumbnail (W, H, then RGB rows;
// zlib at level 9, then Base64 with CR LF after every 76 characters).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "libs/g32/g32_pixmaps.h"
#include "platform/rtl/rtl_exception.h"
#include "velmora/services/dm_hotspots.h"

namespace velmora {

using platform::rtl::Exception;

using platform::rtl::RawByteString;

VELMORA_DECLARE_EXCEPTION(EImageUpdateFailed, Exception)
VELMORA_DECLARE_EXCEPTION(EHotSpotUpdateFailed, Exception)
VELMORA_DECLARE_EXCEPTION(EImageNotFound, Exception)
// A packed thumbnail or image text whose Base64 or zlib stream is broken.
VELMORA_DECLARE_EXCEPTION(EZDecompressionError, Exception)

// An image as a part lists it.
struct TImageIndex {
  int32_t Id = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  RawByteString Thumbnail;  // the packed thumbnail text
  // One weld or bond id per hot spot on the image, kinds mixed.
  std::vector<int32_t> HotSpotWBList;
};
using TImageIndexes = std::vector<TImageIndex>;

class TImage {
 public:
  // Takes the hot spots and the pixmap (which may be null).
  TImage(int32_t id, int32_t partId, int32_t width, int32_t height, int32_t position, THotSpots hotSpots,
         std::unique_ptr<g32::TG32Pixmap> pixmap, String meta);
  virtual ~TImage();
  TImage(const TImage&) = delete;
  TImage& operator=(const TImage&) = delete;

  int32_t Id() const { return FId; }
  int32_t PartId() const { return FPartId; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t Position() const { return FPosition; }
  g32::TG32Pixmap* Pixmap() const { return FPixmap.get(); }
  const THotSpots& HotSpots() const { return FHotSpots; }
  const String& meta() const { return Fmeta; }

  // Appends a copy; no check for an existing same hot spot.
  void AddHotSpot(const THotSpot& hotSpot);
  // Removes, for each given one, the first same hot spot of the image.
  void DeleteHotSpots(const THotSpots& hotSpots);
  bool FindHotSpot(const THotSpot& hotSpotToFind, THotSpot& hotSpot) const;
  bool FindHotSpot(const TLocation& location, THotSpot& hotSpot) const;
  bool FindHotSpot(int32_t locationId, TLocationType locationType, THotSpot& hotSpot) const;
  // Replaces label and targets of the first same hot spot; nothing when none.
  void UpdateHotSpot(const THotSpot& hotSpot);

  // A copy reduced to fit 1400 x 1000, or null when the picture already
  // fits. The source is flattened onto white in place. The hot spots are
  // scaled with the picture.
  static std::unique_ptr<g32::TG32Pixmap> Optimize(g32::TG32Pixmap* image);
  static std::unique_ptr<g32::TG32Pixmap> Optimize(g32::TG32Pixmap* image, THotSpots& hotSpots);

 private:
  int32_t FId, FPartId, FWidth, FHeight, FPosition;
  THotSpots FHotSpots;
  std::unique_ptr<g32::TG32Pixmap> FPixmap;
  String Fmeta;
};

class TImageWithThumbnail : public TImage {
 public:
  TImageWithThumbnail(int32_t id, int32_t partId, int32_t width, int32_t height, int32_t position, THotSpots hotSpots,
                      std::unique_ptr<g32::TG32Pixmap> pixmap, std::unique_ptr<g32::TG32Pixmap> thumbnail, String meta);
  ~TImageWithThumbnail() override;
  g32::TG32Pixmap* Thumbnail() const { return FThumbnail.get(); }

 private:
  std::unique_ptr<g32::TG32Pixmap> FThumbnail;
};
using TImagesWithThumbnails = std::vector<std::unique_ptr<TImageWithThumbnail>>;

// The packed thumbnail of the picture fitted into W x H (never enlarged).
RawByteString MakeThumbnail(const g32::TG32Pixmap& pixmap, int32_t W, int32_t H);
// A new opaque W x H pixmap, or null when the text is not a valid packed
// thumbnail (not Base64, not a zlib stream, or anything else inside).
std::unique_ptr<g32::TG32Pixmap> DecodePackedThumbnail(std::string_view text);

// zlib at level 9 and its inverse; the inverse raises EZDecompressionError.
RawByteString ZCompress(std::string_view bytes);
// With `maxSize` above 0, inflating stops as soon as the output is larger
// than that: the answer is then longer than `maxSize` but not complete.
RawByteString ZDecompress(std::string_view bytes, size_t maxSize = 0);
// zlib's CRC-32 as the data server writes it: a signed 32-bit number.
int32_t SignedCrc32(std::string_view bytes);

// The picture as JPEG (quality above 0) or PNG, Base64-encoded in lines,
// with the checksum of the encoded bytes.
struct TImageData {
  RawByteString Data;
  int32_t Crc32 = 0;
};
TImageData EncodeImageData(const g32::TG32Pixmap& pixmap, int32_t jpegQuality);
// Null when the bytes do not have the expected checksum; a picture no codec
// reads raises the codec's error, text that is not Base64 EZDecompressionError.
std::unique_ptr<g32::TG32Pixmap> DecodeImageData(std::string_view text, int32_t checksum);

}  // namespace velmora
