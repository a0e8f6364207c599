// Data-server calls of part images and hot spots, with the local cache of
// downloaded image data (one file per image and server).
#pragma once

#include <memory>
#include <optional>

#include "libs/common/xml_dom.h"
#include "platform/rtl/rtl_json.h"
#include "velmora/services/dm_images.h"

namespace velmora {

// A null pixmap raises EImageUpdateFailed "Invalid pixmap" before sending.
// The largest image data an upload may carry: the connected server's
// post-size limit less 524,288 bytes for the rest of the request (at least
// 0); INT32_MAX when the server gives no limit or there is no client.
int32_t GetMaxImageDataSize();

void UploadImage(int32_t partId, const g32::TG32Pixmap* pixmap, int32_t jpegQuality, TImageIndex& imageIndex);
// The new id (0 when the answer has none) of an image element of an
// exchange file.
int32_t UploadImageNode(int32_t partId, const common::TXmlNode* imageNode);
void ReuploadImage(int32_t id);
// Through the cache; raises EImageNotFound when no picture with the
// server's checksum can be had.
std::unique_ptr<TImage> GetImage(int32_t id);
// Thumbnails from the part answer, no image data; empty when refused. An
// image whose thumbnail cannot be read gets none.
void GetPartImages(int32_t partId, TImagesWithThumbnails& images);
// The same from a part element the caller has read already (none: empty).
void ReadPartImages(const common::TXmlNode* part, int32_t partId, TImagesWithThumbnails& images);
void ReorderImage(int32_t id, int32_t beforeId);
void DeleteImage(int32_t id);

void AddHotSpot(int32_t imageId, int32_t locationId, TLocationType kind, const TVectorW& labelPos,
                const TVectorsW& targetsPos, THotSpot& hotSpot);
void AddHotSpots(int32_t imageId, TLocationType kind, const THotSpotInfos& hotSpots);
// All of one image; at least one.
void UpdateHotSpots(const THotSpots& hotSpots);
// All of one image; an empty list sends nothing.
void RemoveHotSpots(const THotSpots& hotSpots);
// False (and logged) for an element that is no usable hot spot.
bool ReadHotSpotNode(const common::TXmlNode* node, THotSpot& hotSpot);

// The cache file of an image on the current server.
String ImageCacheFileName(int32_t id);

// The exchange files' image pieces.
void AppendImageNode(int32_t id, common::TXmlNode* parent);
std::optional<platform::rtl::TJSONValue> ExportImageToJson(int32_t id);

}  // namespace velmora
