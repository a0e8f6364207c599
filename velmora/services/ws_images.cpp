/*
 * Fetches, uploads, edits and exports part images and their hot spots through requests to the data
 * server, keeping downloaded image data on disk. Changes are built as a TWSRequest and posted
 * through helpers that raise a typed exception on failure. Answers are XML: BuildImage makes a
 * full image from one, ReadPartImages makes a list with thumbnails, and both hand the hot spot
 * elements to ReadHotSpotNode. GetImage joins a server answer with the cache file and relies on
 * the server's checksum to tell whether the two belong together.
 */
#include "velmora/services/ws_images.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "libs/common/xml_child_values.h"
#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"
#include "velmora/services/part_export.h"
#include "velmora/services/templates_base.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_service_call.h"

namespace velmora {

using namespace platform::rtl;
using common::GetChildInteger;
using common::GetChildString;
using common::TXmlNode;

namespace {

const TXmlNode* ImagesRoot(const IWSResponsePtr& response) { return response->GetXmlDoc()->GetRootNode(); }

// Values added after AddNode belong to that node, so a caller can still append to the Image
// element of the returned request; UploadImageNode and ReuploadImage add meta this way.
IWSRequestPtr ImageRequest(int32_t partId, int32_t width, int32_t height, int32_t crc, StringView thumbnail,
                           StringView data) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Image");
  request->AddValue(u"part_id", partId);
  request->AddValue(u"width", width);
  request->AddValue(u"height", height);
  request->AddValue(u"crc32", crc);
  request->AddValue(u"thumbnail", thumbnail);
  request->AddValue(u"data", data);
  return request;
}

// The image of an answer with the data text; null when the answer has no
// Image or the data does not give a picture with the answer's checksum.
std::unique_ptr<TImage> BuildImage(const IWSResponsePtr& response, std::string_view data) {
  const TXmlNode* image = ImagesRoot(response)->FindChildNode(u"Image");
  if (!image) return nullptr;
  std::unique_ptr<g32::TG32Pixmap> pixmap;
  try {
    // The checksum comes from the answer, not from the data's own source, which is how stale bytes
    // from the cache file are found out.
    pixmap = DecodeImageData(data, GetChildInteger(image, u"crc32", 0));
  } catch (const EZDecompressionError&) {
    return nullptr;  // a damaged text is as good as a wrong checksum
  }
  if (!pixmap) return nullptr;
  THotSpots spots;
  // A hot spot that cannot be read is dropped and the image is still built with the others.
  for (const TXmlNode* n : image->GetChildNodesByName(u"HotSpot")) {
    THotSpot h;
    if (ReadHotSpotNode(n, h)) spots.push_back(std::move(h));
  }
  return std::make_unique<TImage>(GetChildInteger(image, u"id", 0), GetChildInteger(image, u"part_id", 0),
                                  GetChildInteger(image, u"width", 0), GetChildInteger(image, u"height", 0),
                                  GetChildInteger(image, u"position", 0), std::move(spots), std::move(pixmap),
                                  GetChildString(image, u"meta", u""));
}

// The list must not be empty, since front() is read unchecked; UpdateHotSpots asserts this and
// RemoveHotSpots returns early. One shared id is needed because both requests name the image once,
// ahead of all the hot spots.
int32_t CommonImageId(const THotSpots& hotSpots) {
  const int32_t imageId = hotSpots.front().ImageId;
  for (const THotSpot& h : hotSpots)
    VELMORA_ASSERT(h.ImageId == imageId, "Hotspots do not all have the same image id.");
  return imageId;
}

// Must follow the AddNode of the element it describes. Every kind other than ltBond is written as
// a weld.
void AddLocationValue(const IWSRequestPtr& request, TLocationType kind, int32_t id) {
  request->AddValue(kind == ltBond ? u"bond_id" : u"weld_id", id);
}

}  // namespace

// Fills a local hot spot and moves it out at the very end, so the caller's object is unchanged
// when the result is false. An element without children is refused without a log entry; the other
// refusals are logged as errors.
bool ReadHotSpotNode(const TXmlNode* node, THotSpot& hotSpot) {
  if (!node || node->GetChildNodeCount() == 0) return false;
  const String data = GetChildString(node, u"data", u"");
  THotSpot h;
  if (!THotSpotSerializer::Decode(data, h.LabelPos, h.TargetsPos)) {
    typs::WriteLogEntry(typs::llError, u"images", u"Could not decode hot spot.", Format(u"data: `%s`", {data}));
    return false;
  }
  h.ImageId = GetChildInteger(node, u"image_id", 0);
  const int32_t bondId = GetChildInteger(node, u"bond_id", 0);
  const int32_t weldId = GetChildInteger(node, u"weld_id", 0);
  // An id of 0 stands for absent, and the bond wins when both are given: bond_id 7 with weld_id 3
  // becomes location 7 of kind ltBond.
  h.Location = bondId != 0 ? TLocation{bondId, ltBond} : TLocation{weldId, ltWeld};
  if (h.ImageId == 0 || (bondId == 0 && weldId == 0)) {
    typs::WriteLogEntry(typs::llError, u"images", u"Could not decode hot spot.",
                        Format(u"id: %d, image_id: %d, bond_id: %d, weld_id: %d", {0, h.ImageId, bondId, weldId}));
    return false;
  }
  hotSpot = std::move(h);
  return true;
}

int32_t GetMaxImageDataSize() {
  const TWSInstance* ws = GetWebService();
  const int32_t limit = ws ? ws->PostMaxSize() : 0;
  if (limit <= 0) return std::numeric_limits<int32_t>::max();
  // A limit of 2,097,152 leaves 1,572,864 bytes for image data, while a limit of 300,000 would go
  // negative and is raised to 0.
  return std::max(0, limit - 524288);
}

// The thumbnail is made and the data encoded here, and the checksum sent is the one that
// EncodeImageData returned with that data. When the post raises, imageIndex keeps its old value.
void UploadImage(int32_t partId, const g32::TG32Pixmap* pixmap, int32_t jpegQuality, TImageIndex& imageIndex) {
  if (!pixmap) throw EImageUpdateFailed(u"Invalid pixmap");
  const RawByteString thumbnail = MakeThumbnail(*pixmap, 64, 64);
  const TImageData data = EncodeImageData(*pixmap, jpegQuality);
  const IWSResponsePtr response = PostOrRaise<EImageUpdateFailed>(
      Client().BuildUrl(u"images"), ImageRequest(partId, pixmap->Width(), pixmap->Height(), data.Crc32,
                                                 Utf8ToString(thumbnail), Utf8ToString(data.Data)));
  // Only the id is taken from the answer, 0 if it has none; the size and thumbnail are those of
  // the local pixmap.
  imageIndex = TImageIndex{response->ReadValue(u"Image/id", 0), pixmap->Width(), pixmap->Height(), thumbnail, {}};
}

// Passes the element's texts on as they are: data is neither decoded nor compared with crc32 here,
// and a missing number is sent as 0.
int32_t UploadImageNode(int32_t partId, const TXmlNode* node) {
  const IWSRequestPtr request = ImageRequest(
      partId, GetChildInteger(node, u"width", 0), GetChildInteger(node, u"height", 0),
      GetChildInteger(node, u"crc32", 0), GetChildString(node, u"thumbnail", u""), GetChildString(node, u"data", u""));
  request->AddValue(u"meta", GetChildString(node, u"meta", u""));
  return PostOrRaise<EImageUpdateFailed>(Client().BuildUrl(u"images"), request)->ReadValue(u"Image/id", 0);
}

// Gets the image as GetImage does, cache included, and posts it back under its own id with fresh
// data, checksum and thumbnail. It raises EImageNotFound before anything is posted if the image
// cannot be had.
void ReuploadImage(int32_t id) {
  const std::unique_ptr<TImage> image = GetImage(id);
  const TImageData data = EncodeImageData(*image->Pixmap(), 100);
  const IWSRequestPtr request =
      ImageRequest(image->PartId(), image->Width(), image->Height(), data.Crc32,
                   Utf8ToString(MakeThumbnail(*image->Pixmap(), 64, 64)), Utf8ToString(data.Data));
  request->AddValue(u"meta", image->meta());
  PostOrRaise<EImageUpdateFailed>(Client().BuildUrl(u"images", id), request);
}

// Image 42 is kept as images/<server id>/42.dat below the cache folder. The server part keeps
// equal image ids of two servers from sharing a file.
String ImageCacheFileName(int32_t id) {
  return CombinePath(CombinePath(CombinePath(typs::CacheFolder, u"images"), Client().ServerIdForCache()),
                     IntToStr(id) + u".dat");
}

// Tries the cache first, then a full download. Even a cache hit costs one request, because the
// size, hot spots and checksum come from the server and only the picture data is read from disk.
std::unique_ptr<TImage> GetImage(int32_t id) {
  const String cacheFile = ImageCacheFileName(id);
  std::unique_ptr<TImage> image;
  IWSResponsePtr response;
  // With data=no the answer serves as the description to check the file against. If the image has
  // changed on the server, the old bytes fail the checksum, BuildImage gives null and the download
  // below replaces the file.
  if (FileExists(cacheFile) &&
      Client().SendRequest(httpGET, Client().BuildUrl(u"images", id, u"data=no"), nullptr, response))
    image = BuildImage(response, ReadAllBytes(cacheFile));
  if (!image && Client().SendRequest(httpGET, Client().BuildUrl(u"images", id), nullptr, response)) {
    const RawByteString data = StringToUtf8(GetChildString(ImagesRoot(response), u"Image/data", u""));
    // Written whole or not at all, so that a download cut short never
    // leaves a file that a later call would take.
    if (ForceDirectories(ExtractFileDir(cacheFile))) {
      // A failed write is only logged, since the image is built from the downloaded data in memory
      // and the next call can download it again.
      try {
        WriteAllBytesAtomic(cacheFile, data);
      } catch (const Exception& e) {
        typs::LogSwallowedException(u"images", u"GetImage", e);
      }
    }
    image = BuildImage(response, data);
  }
  // response belongs to the last request made, so the message tells why the download failed and
  // not why the cached copy was rejected.
  if (!image) throw EImageNotFound(TWSInstance::GetErrorText(response));
  return image;
}

void GetPartImages(int32_t partId, TImagesWithThumbnails& images) {
  images.clear();
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"parts", partId), nullptr, response)) return;
  ReadPartImages(ImagesRoot(response)->FindChildNode(u"Part"), partId, images);
}

void ReadPartImages(const TXmlNode* part, int32_t partId, TImagesWithThumbnails& images) {
  images.clear();
  if (!part) return;
  for (const TXmlNode* n : part->GetChildNodesByName(u"Image")) {
    // An Image element without children carries no record and is skipped.
    if (n->GetChildNodeCount() == 0) continue;
    THotSpots spots;
    for (const TXmlNode* hs : n->GetChildNodesByName(u"HotSpot")) {
      THotSpot h;
      if (ReadHotSpotNode(hs, h)) spots.push_back(std::move(h));
    }
    // A damaged thumbnail is none; it does not hide the part's other images.
    std::unique_ptr<g32::TG32Pixmap> thumbnail =
        DecodePackedThumbnail(StringToUtf8(GetChildString(n, u"thumbnail", u"")));
    // The part id is the caller's, not read from the element. The null argument is the full
    // picture, which this list does not load; GetImage fetches it by id.
    images.push_back(std::make_unique<TImageWithThumbnail>(
        GetChildInteger(n, u"id", 0), partId, GetChildInteger(n, u"width", 0), GetChildInteger(n, u"height", 0),
        GetChildInteger(n, u"position", 0), std::move(spots), nullptr, std::move(thumbnail),
        GetChildString(n, u"meta", u"")));
  }
}

void ReorderImage(int32_t id, int32_t beforeId) {
  auto request = std::make_shared<TWSRequest>();
  request->AddValue(u"before_id", beforeId);
  PostOrRaise<EImageUpdateFailed>(Client().BuildUrl(u"images", id, u"", u"reorder"), request);
}

void DeleteImage(int32_t id) { SendOrRaise<EImageUpdateFailed>(httpDelete, Client().BuildUrl(u"images", id), nullptr); }

void AddHotSpot(int32_t imageId, int32_t locationId, TLocationType kind, const TVectorW& labelPos,
                const TVectorsW& targetsPos, THotSpot& hotSpot) {
  const String data = THotSpotSerializer::Encode(labelPos, targetsPos);
  auto request = std::make_shared<TWSRequest>();
  request->AddValue(u"image_id", imageId);
  request->AddNode(u"HotSpot");
  // The image id is written twice, once for the whole request and once inside the HotSpot element.
  request->AddValue(u"image_id", imageId);
  AddLocationValue(request, kind, locationId);
  request->AddValue(u"data", data);
  const IWSResponsePtr response = PostOrRaise<EHotSpotUpdateFailed>(Client().BuildUrl(u"hot_spots"), request);
  // The post has been accepted by now, so this exception does not mean that the server stored
  // nothing.
  if (!ReadHotSpotNode(ImagesRoot(response)->FindChildNode(u"HotSpot"), hotSpot))
    throw EHotSpotUpdateFailed(u"AddHotSpot Failed to read hotspot from response");
}

// Sends all hot spots in one request and counts the readable ones in the answer. With three sent,
// two readable answers raise the second message below and none raises the first. The list needs at
// least one entry, as a count of 0 raises too.
void AddHotSpots(int32_t imageId, TLocationType kind, const THotSpotInfos& hotSpots) {
  auto request = std::make_shared<TWSRequest>();
  request->AddValue(u"image_id", imageId);
  for (const THotSpotInfo& info : hotSpots) {
    const String data = THotSpotSerializer::Encode(info.LabelPos, info.TargetsPos);
    request->AddNode(u"HotSpot");
    request->AddValue(u"image_id", imageId);
    AddLocationValue(request, kind, info.LocationId);
    request->AddValue(u"data", data);
  }
  const IWSResponsePtr response = PostOrRaise<EHotSpotUpdateFailed>(Client().BuildUrl(u"hot_spots"), request);
  size_t read = 0;
  for (const TXmlNode* n : ImagesRoot(response)->GetChildNodesByName(u"HotSpot")) {
    THotSpot h;
    if (ReadHotSpotNode(n, h)) ++read;
  }
  if (read == 0) throw EHotSpotUpdateFailed(u"AddHotSpot Failed to read hotspot from response");
  if (read != hotSpots.size()) throw EHotSpotUpdateFailed(u"Not all hotspots have been updated");
}

// A hot spot is addressed by the shared image id and its bond or weld id; label and target
// positions are the data that gets replaced.
void UpdateHotSpots(const THotSpots& hotSpots) {
  VELMORA_ASSERT(!hotSpots.empty(), "UpdateHotSpots AHotSpots length is zero or fewer");
  auto request = std::make_shared<TWSRequest>();
  request->AddValue(u"image_id", CommonImageId(hotSpots));
  for (const THotSpot& h : hotSpots) {
    const String data = THotSpotSerializer::Encode(h.LabelPos, h.TargetsPos);
    request->AddNode(u"HotSpot");
    AddLocationValue(request, h.Location.Kind, h.Location.Id);
    request->AddValue(u"data", data);
  }
  PostOrRaise<EImageUpdateFailed>(Client().BuildUrl(u"hot_spots", 0, u"", u"update"), request);
}

// Sends no positions, because the image id and the location id are enough to name a hot spot.
void RemoveHotSpots(const THotSpots& hotSpots) {
  if (hotSpots.empty()) return;
  auto request = std::make_shared<TWSRequest>();
  request->AddValue(u"image_id", CommonImageId(hotSpots));
  for (const THotSpot& h : hotSpots) {
    request->AddNode(u"HotSpot");
    AddLocationValue(request, h.Location.Kind, h.Location.Id);
  }
  PostOrRaise<EHotSpotUpdateFailed>(Client().BuildUrl(u"hot_spots", 0, u"", u"delete"), request);
}

void AppendImageNode(int32_t id, TXmlNode* parent) {
  // Added before the request, so parent has an Image element without children when the server
  // refuses; ReadPartImages skips such elements.
  auto* element = new TXmlNode(parent, u"Image");
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"images", id), nullptr, response)) return;
  const TXmlNode* root = ImagesRoot(response);
  if (const TXmlNode* image = root->FindChildNode(u"Image"))
    for (const TXmlNode* child : image->ChildNodes) element->CopyChildNode(child);
  // Hot spots that stand beside the Image element in the answer are moved under it in the copy,
  // where the readers in this code look for them.
  for (const TXmlNode* hs : root->GetChildNodesByName(u"HotSpot")) element->CopyChildNode(hs);
}

std::optional<TJSONValue> ExportImageToJson(int32_t id) {
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"images", id), nullptr, response)) return std::nullopt;
  const TXmlNode* image = ImagesRoot(response)->FindChildNode(u"Image");
  if (!image) return std::nullopt;
  TWelds welds;
  TBonds bonds;
  const int32_t partId = GetChildInteger(image, u"part_id", 0);
  // The results of both calls are not checked: if one is refused, its list stays empty and the
  // export goes on without those records.
  GetPartWelds(partId, welds);
  GetPartBonds(partId, bonds);
  return ImageNodeToJson(image, welds, bonds);
}

}  // namespace velmora
