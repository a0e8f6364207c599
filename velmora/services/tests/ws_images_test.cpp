// The image and hot-spot services and the image cache against the test
// data server.
#include "velmora/services/ws_images.h"

#include <gtest/gtest.h>

#include <limits>

#include "libs/common/xml_child_values.h"
#include "libs/common/xml_reader.h"
#include "platform/rtl/rtl_encoding_error.h"
#include "platform/rtl/rtl_files.h"
#include "velmora/services/tests/parts_server_fixture.h"
#include "velmora/services/ws_parts.h"

using namespace velmora;
using velmora::testing::TPartsServerTest;

using ImageServices = TPartsServerTest;

namespace {

// Runs the image and hot-spot services against a test server and checks each outcome through a
// fresh read, the request log, the exception thrown or the cache file on disk. Control plants
// rules that make the server refuse a path or break off its answer, so that failures can be
// provoked on demand. Picture supplies the bitmaps that are encoded or uploaded. Steps within a
// test build on each other: an image uploaded early is later cached, re-uploaded, moved and
// deleted under the same id.
std::unique_ptr<g32::TG32Pixmap> Picture(int32_t w, int32_t h) {
  auto p = std::make_unique<g32::TG32Pixmap>(w, h);
  // Each pixel depends on its position, so a shifted or swapped image shows up in a single
  // comparison: (10, 4) gives 0xFF1E1440. From x = 86 on, x * 3 passes 255 and spills into the
  // alpha bits, which are already set, so the picture stays opaque.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) *p->PixelPtr(x, y) = 0xFF000000u | (x * 3 << 16) | (y * 5 << 8) | 0x40;
  return p;
}

}  // namespace

TEST_F(ImageServices, ListsPartImagesWithThumbnailsOnly) {
  TImagesWithThumbnails images;
  GetPartImages(1, images);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0]->Width(), 320);
  // A listing carries meta data, hot spots and thumbnails; the null pixmap shows that full
  // pictures are left to GetImage.
  EXPECT_EQ(images[0]->Pixmap(), nullptr);
  ASSERT_TRUE(images[0]->Thumbnail());
  EXPECT_EQ(images[0]->Thumbnail()->Width(), 64);
  EXPECT_EQ(images[0]->Thumbnail()->Height(), 48);
  ASSERT_EQ(images[0]->HotSpots().size(), 2u);
  EXPECT_EQ(images[0]->HotSpots()[1].Location, (TLocation{12, ltWeld}));
  EXPECT_THROW(GetPartImages(999, images), ENotFound);
  Control("/_control/rule?path=/parts/1&status=403");
  // A 403 does not throw as the 404 above does: the call returns with an empty list, so a caller
  // cannot tell a refusal from a part without images by the list alone.
  GetPartImages(1, images);
  EXPECT_TRUE(images.empty()) << "refused";
}

TEST_F(ImageServices, ADamagedThumbnailCostsOnlyThatThumbnail) {
  auto doc = common::TXmlReader::LoadXmlFromBuffer(u"<Image><width>2</width></Image>");
  const TImageData data = EncodeImageData(*Picture(2, 2), 0);
  common::AddChildInteger(doc->GetRootNode(), u"crc32", data.Crc32);
  common::AddChildText(doc->GetRootNode(), u"data", platform::rtl::Utf8ToString(data.Data));
  common::AddChildText(doc->GetRootNode(), u"thumbnail", u"bm90IHpsaWI=");  // Base64, not zlib
  common::AddChildInteger(doc->GetRootNode(), u"height", 2);
  // UploadImageNode sends the node as built here, which lets a bad thumbnail reach the server next
  // to sound image data.
  EXPECT_GT(UploadImageNode(2, doc->GetRootNode()), 0);
  TImagesWithThumbnails images;
  GetPartImages(2, images);
  // The damaged image stays in the list and only its thumbnail is null, so callers must test
  // Thumbnail() for each image.
  ASSERT_EQ(images.size(), 2u);
  EXPECT_TRUE(images[0]->Thumbnail());
  EXPECT_FALSE(images[1]->Thumbnail());
}

TEST_F(ImageServices, UploadsDownloadsThroughTheCacheAndReorders) {
  TImageIndex index;
  EXPECT_THROW(UploadImage(1, nullptr, 0, index), EImageUpdateFailed);
  auto picture = Picture(100, 50);
  UploadImage(1, picture.get(), 0, index);
  // The index is filled from the upload: the new id lies above those the server starts with, and
  // the packed thumbnail is reduced from 100 to 64 pixels wide.
  EXPECT_GT(index.Id, 4);
  EXPECT_EQ(index.Width, 100);
  EXPECT_EQ(DecodePackedThumbnail(index.Thumbnail)->Width(), 64);
  EXPECT_THROW(UploadImage(999, picture.get(), 0, index), EImageUpdateFailed);

  const String cache = ImageCacheFileName(index.Id);
  // Uploading does not fill the cache; the first GetImage below does.
  EXPECT_FALSE(platform::rtl::FileExists(cache));
  auto image = GetImage(index.Id);
  EXPECT_EQ(image->Pixmap()->Width(), 100);
  EXPECT_EQ(*image->Pixmap()->PixelPtr(10, 4), *picture->PixelPtr(10, 4));
  EXPECT_TRUE(platform::rtl::FileExists(cache));
  // With a valid cache file, a second read asks the server only for the meta data (data=no) and
  // takes the pixels from disk.
  GetImage(index.Id);
  EXPECT_EQ(Requests().back(), "GET /images/" + std::to_string(index.Id) + "?data=no");

  // A stale cache file is replaced by the next full download.
  platform::rtl::WriteAllBytesAtomic(cache, "c3RhbGU=");
  EXPECT_TRUE(GetImage(index.Id));
  EXPECT_NE(platform::rtl::ReadAllBytes(cache), "c3RhbGU=");
  EXPECT_THROW(GetImage(999), ENotFound);
  Control("/_control/rule?path=/images/1&status=403&errors=Image%20withheld.");
  // A refused image throws EImageNotFound, while an unknown id throws ENotFound.
  EXPECT_THROW(GetImage(1), EImageNotFound);

  // Re-upload as JPEG keeps size and meta.
  ReuploadImage(index.Id);
  // This read comes before the look at the cache file, which must by then hold the re-uploaded
  // data and not the earlier encoding.
  EXPECT_EQ(GetImage(index.Id)->Width(), 100);
  EXPECT_EQ(platform::rtl::ReadAllBytes(cache).substr(0, 4), "/9j/");  // JPEG now

  // The second argument is the id of another image of the same part, not a position: the moved
  // image ends up ahead of image 1.
  ReorderImage(index.Id, 1);
  TImagesWithThumbnails images;
  GetPartImages(1, images);
  EXPECT_EQ(images[0]->Id(), index.Id);
  EXPECT_THROW(ReorderImage(index.Id, 4), EImageUpdateFailed);  // another part's image
  DeleteImage(index.Id);
  EXPECT_THROW(DeleteImage(index.Id), ENotFound);
}

TEST_F(ImageServices, ACutDownloadLeavesNoFileAndAHalfFileIsNotUsed) {
  // A file cut short by a crash: its checksum fails, so the data is
  // downloaded again and the file replaced.
  const String cache = ImageCacheFileName(2);
  // The first read fills the cache, which gives the intact bytes to cut in half and to compare
  // with afterwards.
  ASSERT_TRUE(GetImage(2));
  const std::string whole = platform::rtl::ReadAllBytes(cache);
  platform::rtl::WriteAllBytesAtomic(cache, whole.substr(0, whole.size() / 2));
  EXPECT_EQ(GetImage(2)->Width(), 320);
  EXPECT_EQ(platform::rtl::ReadAllBytes(cache), whole);

  // A download that breaks off writes nothing.
  const String other = ImageCacheFileName(3);
  Control("/_control/rule?path=/images/3&drop=1&count=-1");
  EXPECT_ANY_THROW(GetImage(3));
  // The cache file appears only after a complete download, so a broken one leaves nothing that a
  // later read could pick up.
  EXPECT_FALSE(platform::rtl::FileExists(other));
}

TEST_F(ImageServices, AddsMovesAndDeletesHotSpots) {
  THotSpot added;
  AddHotSpot(2, 11, ltWeld, {5, 6}, {{7, 8}}, added);
  EXPECT_EQ(added.Location, (TLocation{11, ltWeld}));
  EXPECT_EQ(added.ImageId, 2);
  // The body is matched to the character, spaces included: position 5, 6 travels as lx and ly, the
  // targets as the list ts.
  EXPECT_NE(BodiesOf("/hot_spots").back().find("{\"lx\":5, \"ly\":6, \"ts\": [{\"x\":7, \"y\":8}]}"),
            std::string::npos);
  try {
    // An image takes a given weld once; adding weld 11 to image 2 again is refused by the server.
    AddHotSpot(2, 11, ltWeld, {5, 6}, {{7, 8}}, added);  // already there
    ADD_FAILURE() << "taken twice";
  } catch (const EHotSpotUpdateFailed& e) {
    // The event log's details name the change refused and keep the answer.
    const std::string details = platform::rtl::StringToUtf8(e.Details());
    EXPECT_NE(details.find("adding a new hot spot for weld "), std::string::npos) << details;
    // The details keep the raw answer: the status line, directly followed by a body that starts
    // with a tag.
    EXPECT_NE(details.find("\r\nHTTP/1.1 403 Forbidden\r\n<"), std::string::npos) << details;
    // The message names it too, with the server's answer.
    EXPECT_EQ(platform::rtl::StringToUtf8(e.Message()).rfind("The server refused adding a new hot spot for weld ", 0), 0u)
        << platform::rtl::StringToUtf8(e.Message());
    EXPECT_NE(platform::rtl::StringToUtf8(e.Message()).find("(403 Forbidden: \u201C"), std::string::npos);
  }
  const size_t before = Requests().size();
  // A hot spot without targets is rejected while the request is being encoded, so the request
  // count taken before must not change.
  EXPECT_THROW(AddHotSpot(2, 12, ltWeld, {5, 6}, {}, added), platform::rtl::EEncodingError);
  EXPECT_EQ(Requests().size(), before);

  EXPECT_THROW(AddHotSpots(4, ltBond, {{21, {1, 1}, {{2, 2}}}}), EHotSpotUpdateFailed);
  auto image = GetImage(1);
  THotSpot spot;
  ASSERT_TRUE(image->FindHotSpot(12, ltWeld, spot));
  // One call replaces the whole target list; the image is then fetched again to compare what the
  // server stored.
  spot.TargetsPos = {{100, 100}, {120, 100}};
  UpdateHotSpots({spot});
  image = GetImage(1);
  image->FindHotSpot(12, ltWeld, spot);
  EXPECT_EQ(spot.TargetsPos.size(), 2u);
  THotSpot missing = spot;
  missing.Location.Id = 13;
  // A refused update throws EImageUpdateFailed, unlike adding and removing, which throw
  // EHotSpotUpdateFailed. Handlers for hot-spot changes need both.
  EXPECT_THROW(UpdateHotSpots({missing}), EImageUpdateFailed);
  RemoveHotSpots({spot});
  EXPECT_FALSE(GetImage(1)->FindHotSpot(12, ltWeld, spot));
  EXPECT_THROW(RemoveHotSpots({spot}), EHotSpotUpdateFailed);
  const size_t quiet = Requests().size();
  // An empty list is a no-op that sends no request.
  RemoveHotSpots({});
  EXPECT_EQ(Requests().size(), quiet);
}

TEST_F(ImageServices, TheImageDataLimitFollowsTheServersPostLimit) {
  EXPECT_EQ(FClient->PostMaxSize(), 8 * 1024 * 1024);  // the test server's default
  // The limit is the server's post limit less a margin of 524288 bytes: 8388608 - 524288 =
  // 7864320.
  EXPECT_EQ(GetMaxImageDataSize(), 8 * 1024 * 1024 - 524288);
  Start({"--post-max-size", "0"});  // a server that names no limit
  EXPECT_EQ(FClient->PostMaxSize(), 0);
  // A post limit of 0 means that none is known, so the result is the largest int32_t and not 0.
  EXPECT_EQ(GetMaxImageDataSize(), std::numeric_limits<int32_t>::max());
  Start({"--post-max-size", "100000"});  // below the margin: no image fits
  // 100000 - 524288 would be negative; the result is clamped to 0.
  EXPECT_EQ(GetMaxImageDataSize(), 0);
  SetWebService(nullptr);
  // Without a web service there is no limit to ask for, which is treated like a server that names
  // none.
  EXPECT_EQ(GetMaxImageDataSize(), std::numeric_limits<int32_t>::max());
}
