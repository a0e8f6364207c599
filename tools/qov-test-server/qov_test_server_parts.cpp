/*
 * Keeps a small product in memory (groups, parts, welds and bonds, categories, grid columns,
 * images and hot spots) and serves it as XML over HTTP. A request passes the host's route wrapper
 * and the rights check, is parsed and checked, then changes or reads the shared vectors and is
 * answered from them. The records refer to one another by number only, so the delete and copy
 * helpers have to keep those numbers consistent. Seed lays the starting product at construction
 * and again on a control request. Routes that belong to another service are reached through
 * optional callbacks in the host. The lookups return pointers into the vectors, which are good
 * only until that vector grows or shrinks.
 */
#include "tools/qov-test-server/qov_test_server_parts.h"
#include "tools/qov-test-server/qov_test_server_xml.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <regex>
#include <pugixml.hpp>
#include <sstream>
#include <vector>

namespace qov {

namespace {


// --- Base64 with CR LF after every 76 characters, zlib, PNG ---

std::string EncodeBase64Lines(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus one for the zero byte that
  // EVP_EncodeBlock writes at the end. 4 bytes need 4 * 2 + 1 = 9, of which 8 are text.
  std::string flat(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(flat.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // The count returned leaves out the closing zero byte, so this cuts it off.
  flat.resize(static_cast<size_t>(n));
  std::string out;
  for (size_t i = 0; i < flat.size(); i += 76) {
    // The break goes between lines and not after the last: 152 characters give two full lines and
    // one CR LF.
    if (i > 0) out += "\r\n";
    out += flat.substr(i, 76);
  }
  return out;
}

// Empty, and false, for text that is not Base64.
bool DecodeBase64(const std::string& text, std::string& out) {
  // Line breaks and blanks go first, because the length test and the padding test below count
  // plain Base64 characters.
  std::string clean;
  for (char c : text)
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') clean += c;
  out.clear();
  if (clean.size() % 4 != 0) return false;
  // Three bytes come out of four characters; the 3 extra keep the buffer from being empty. Empty
  // text decodes to no bytes and true, so a caller that needs content must test for that too, as
  // storeImage does.
  out.assign(clean.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return false;
  size_t size = static_cast<size_t>(n);
  // EVP_DecodeBlock counts padding as zero bytes, so one byte is taken off for each "=" at the
  // end. "TQ==" decodes to n = 3, loses two and leaves the single byte "M".
  if (!clean.empty() && clean.back() == '=') --size;
  if (clean.size() > 1 && clean[clean.size() - 2] == '=') --size;
  out.resize(size);
  return true;
}

std::string Compress(const std::string& data) {
  // compressBound gives the largest size the result can have, so the buffer always suffices;
  // compress2 then sets `size` to the length really used.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

// The CRC-32 as a signed 32-bit number, the form in which "crc32" is kept, sent and compared. A
// value with the top bit set becomes negative: 0xFFFFFFFF is -1.
int SignedCrc(const std::string& bytes) {
  return static_cast<int>(
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()))));
}

// Highest byte first, as PNG wants its numbers: 320 is 0x140 and gives the bytes 00 00 01 40.
void PutBE32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

// The length written first counts the data alone, while the checksum covers the four type
// characters and the data. `type` must have four characters.
void PngChunk(std::string& png, const char* type, const std::string& data) {
  PutBE32(png, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  PutBE32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A seed photograph: a shaded sheet with a row of darker spots.
struct TPicture {
  int width, height;
  // Three bytes a pixel, rows from the top without padding, so pixel (x, y) starts at (y * width +
  // x) * 3.
  std::string rgb;
};

// `hue` raises the blue channel only, which makes the seed images differ in their bytes and so in
// their checksums.
TPicture SeedPicture(int width, int height, int hue) {
  TPicture p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int r = 150 + 60 * x / width, g = 150 + 40 * y / height, b = 160 + hue;
      // `cx` runs from -40 to 39 in every 80 columns, so a spot is centred at x = 40, 120, 200 and
      // so on, at half the height. The limit 120 is a squared radius, just under 11 pixels.
      const int cx = (x % 80) - 40, cy = y - height / 2;
      if (cx * cx + cy * cy < 120) r -= 90, g -= 90, b -= 90;
      p.rgb += static_cast<char>(std::clamp(r, 0, 255));
      p.rgb += static_cast<char>(std::clamp(g, 0, 255));
      p.rgb += static_cast<char>(std::clamp(b, 0, 255));
    }
  return p;
}

std::string EncodePng(const TPicture& p) {
  // The length is given because the texts here and for the header hold bytes that are not plain
  // characters; the header's zero bytes would otherwise end it early.
  std::string png("\x89PNG\r\n\x1a\n", 8), ihdr, raw;
  PutBE32(ihdr, static_cast<uint32_t>(p.width));
  PutBE32(ihdr, static_cast<uint32_t>(p.height));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  // PNG wants a filter byte before each row; 0 means the row follows unfiltered. A row thus takes
  // 1 + 3 * width bytes before compression.
  for (int y = 0; y < p.height; ++y) raw += '\0' + p.rgb.substr(static_cast<size_t>(y) * p.width * 3, p.width * 3);
  PngChunk(png, "IHDR", ihdr);
  PngChunk(png, "IDAT", Compress(raw));
  PngChunk(png, "IEND", "");
  return png;
}

// The packed thumbnail: W, H, RGB rows, zlib, Base64 lines.
std::string PackedThumbnail(const TPicture& p) {
  // The factor that brings the longer side to 64. For 320 x 240 it is max(5, 3.75) = 5, so the
  // thumbnail is 64 x 48; a picture smaller than 64 is enlarged, its pixels repeated.
  const double f = std::max(p.width / 64.0, p.height / 64.0);
  // A very long and narrow picture would round its short side to 0; one pixel is the least.
  const int w = std::max(1, static_cast<int>(p.width / f)), h = std::max(1, static_cast<int>(p.height / f));
  // One byte each is enough, as neither side exceeds 64. The reader needs them to cut the pixel
  // bytes into rows.
  std::string packed{static_cast<char>(w), static_cast<char>(h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      packed += p.rgb.substr((static_cast<size_t>(y * f) * p.width + static_cast<size_t>(x * f)) * 3, 3);
  return EncodeBase64Lines(Compress(packed));
}

// --- records ---

struct TGroupRec {
  int id;
  std::string name;
  // 0 for a group at the top of the tree.
  int parentId;
  std::string comment;
};

struct TPartRec {
  int id;
  std::string name;
  // 0 for a part outside any group; GET groups lists it at the root.
  int groupId;
  std::string measurementType, meta, comment, uid, created, modified;
};

// A weld or bond: the fields as the client sent them, by element name.
// A deleted one is kept and listed with "deleted" where whole records are
// read, but it is counted nowhere and cannot be changed.
struct TLocationRec {
  int id;
  int partId;
  // Part of the identity: lookups compare the id and the kind together, since the control route
  // can give a weld and a bond the same number.
  bool bond;
  // Values stay texts, even the numeric ones. A field that was never sent has no entry and is left
  // out of the answers, which differs from one sent empty.
  std::map<std::string, std::string> f;
  bool deleted = false;
};

// The elements taken from a request and the order in which they are answered. An element missing
// here is ignored on the way in and not written on the way out, so a new field has to be added to
// this list.
const std::vector<const char*> kWeldFields = {
    "uid",           "name",         "slots",           "stack_front",     "stack_middle",    "stack_back",
    "stack_ref",     "diameter_min", "diameter_target", "indentation_min", "indentation_max", "thickness_min",
    "thickness_max", "category_id",  "robot",           "schedule",        "preset_id",       "meta",
    "comment"};
// A bond has its own list: "diameter_min" in a Bond request is dropped, as "bead_min" is in a
// Weld.
const std::vector<const char*> kBondFields = {"uid",         "name",        "robot",      "schedule",
                                              "slots",       "stack_front", "stack_back", "bead_min",
                                              "category_id", "preset_id",   "meta",       "comment"};

struct TCategoryRec {
  int id;
  int type;  // 1 weld, 2 bond
  // The color is six hex digits without a leading sign, as saveCategory checks.
  std::string name, color;
};

// An optional grid column: its key (the client's grids know columns by it)
// and its display name.
struct TColumnRec {
  int id;
  bool bond;
  std::string name;
  bool visible;
  std::string caption;
};

struct TImageRec {
  // `position` orders the images within one part and starts at 1. `crc32` belongs to the decoded
  // image bytes, not to the Base64 text in `data`.
  int id, partId, position, width, height, crc32;
  // `thumbnail` and `data` hold Base64 text and go out just as they came in.
  std::string uid, meta, thumbnail, data;
};

struct THotSpotRec {
  // A spot marks either a weld or a bond; the other id is 0.
  int id, imageId, weldId, bondId;
  std::string data;
};

// A fixed beginning and `n` as twelve hex digits, so 10 ends in 00000000000A. The texts differ as
// long as `n` does, which is why callers pass nextUid++. The result has 36 characters and fits the
// buffer.
std::string NewUid(int n) {
  char out[40];
  std::snprintf(out, sizeof out, "5E1D0C3A-7B2F-4C8E-9A61-%012X", n);
  return out;
}

}  // namespace

// The data and the handlers of one server. The handlers capture this object by pointer, so it must
// stay in place for as long as the server may call them.
struct TPartRoutes::TImpl {
  // `route` and `guard` are called without a test and must be set. `routeItemCount`,
  // `appendRouteIndexes` and `locationDeleted` may be empty and are tested before use.
  TPartsHost host;
  std::vector<TGroupRec> groups;
  std::vector<TPartRec> parts;
  std::vector<TLocationRec> locations;
  std::vector<TCategoryRec> categories;
  std::vector<TColumnRec> columns;
  std::vector<TImageRec> images;
  std::vector<THotSpotRec> hotSpots;
  // Where GET images/N puts the hot spots: "image" inside the Image element, "root" beside it, any
  // other text in both places. Seeding does not reset it.
  std::string hotSpotLayout = "image";
  // Welds and bonds draw from one counter, so ids given out by it do not repeat across the two
  // kinds.
  int nextGroupId = 1, nextPartId = 1, nextLocationId = 11, nextCategoryId = 1, nextImageId = 1, nextHotSpotId = 1,
      nextUid = 1;

  // Seeds before any handler is registered, so the first request already finds the product.
  explicit TImpl(TPartsHost h) : host(std::move(h)) { Seed(); }

  // --- the seeded product ---

  void Clear() {
    // The columns are left alone: emptying the product does not change which of them are visible.
    groups.clear();
    parts.clear();
    locations.clear();
    categories.clear();
    images.clear();
    hotSpots.clear();
  }

  // Emptying keeps the id counters: ids are never given out twice, as the
  // routes of the other services may still name old ones.
  void Seed() {
    Clear();
    // The hot spots at the end name images 1 to 4, so the image ids have to start at 1 before
    // AddSeedImage runs.
    nextImageId = 1;
    // Not in the order the columns page shows them, so that its reordering shows.
    columns = {{1, false, "robot", true, "Robot Name"},
               {2, false, "schedule", false, "Robot Schedule"},
               {3, false, "diameter_target", true, "Diam. Nom."},
               {4, false, "indentation_min", true, "Indent. Min."},
               {5, false, "indentation_max", true, "Indent. Max."},
               {6, false, "thickness_min", false, "Thickness Min."},
               {7, false, "thickness_max", false, "Thickness Max."},
               {8, false, "category_id", true, "Category"},
               {9, false, "preset_id", true, "Algorithm Preset"},
               {10, false, "metafield", false, "Metadata"},
               {11, true, "metafield", false, "Metadata"},
               {12, true, "robot", true, "Robot Name"},
               {13, true, "preset_id", true, "Algorithm Preset"}};
    // Group 2 lies inside group 1; groups 1 and 3 stand at the top.
    groups = {{1, "Body in white", 0, "Welded body structure"}, {2, "Doors", 1, ""}, {3, "Closures", 0, ""}};
    nextGroupId = 4;
    const std::string now = "2026-11-02 08:15:00";
    // The second number after the name is no counter but the group: part 3 has 0 and so appears at
    // the root of the tree.
    parts = {{1, "Door inner panel left", 2, "qelt-steel", "line=3", "", NewUid(nextUid++), now, now},
             {2, "B-pillar reinforcement", 1, "qelt-steel", "", "", NewUid(nextUid++), now, now},
             {3, "Roof bow bonded", 0, "tarvo-aluminum", "", "Bonded with epoxy", NewUid(nextUid++), now, now}};
    nextPartId = 4;
    // The second number is the type, so the first two serve welds and the third serves bonds.
    categories = {{1, 1, "Safety", "FF0000"}, {2, 1, "Standard", "00A0FF"}, {3, 2, "Structural", "FFA000"}};
    nextCategoryId = 4;
    // Takes what differs between the seeded welds; the other fields are the same for all of them.
    // Category 0 means none, as in CheckLocation.
    const auto weld = [&](int part, const char* name, const char* front, const char* back, int category) {
      TLocationRec r{nextLocationId++, part, false, {}};
      r.f = {{"name", name},
             {"stack_front", front},
             {"stack_back", back},
             {"diameter_min", "4500"},
             {"diameter_target", "5500"},
             {"robot", "R12"},
             {"schedule", "S7"},
             {"preset_id", "1"},
             {"category_id", std::to_string(category)},
             {"uid", NewUid(nextUid++)}};
      locations.push_back(r);
    };
    weld(1, "W-101", "800", "1200", 1);   // 11
    weld(1, "W-102", "800", "1200", 2);   // 12
    weld(1, "W-103", "1000", "1000", 0);  // 13
    weld(2, "W-201", "1500", "1500", 1);  // 14
    weld(1, "W-199", "800", "800", 0);    // 15, deleted
    // Gives tests a deleted record to read: it shows up in whole-record lists with "deleted" and
    // is left out of the counts and the indexes.
    locations.back().deleted = true;
    nextLocationId = 21;
    const auto bond = [&](int part, const char* name) {
      TLocationRec r{nextLocationId++, part, true, {}};
      r.f = {{"name", name}, {"stack_front", "1200"}, {"stack_back", "1000"}, {"bead_min", "3000"},
             {"slots", "2"}, {"category_id", "3"},    {"robot", "B3"},        {"uid", NewUid(nextUid++)}};
      locations.push_back(r);
    };
    bond(3, "B-301");  // 21
    bond(3, "B-302");  // 22
    bond(3, "B-399");  // 23, deleted
    locations.back().deleted = true;
    // The first weld or bond created after seeding gets id 100.
    nextLocationId = 100;
    // Part 1 gets two images, at positions 1 and 2, so that an order within a part exists; parts 2
    // and 3 get one each.
    AddSeedImage(1, 0);   // 1
    AddSeedImage(1, 30);  // 2
    AddSeedImage(2, 60);  // 3
    AddSeedImage(3, 90);  // 4
    // The fields are id, image, weld, bond and layout. The last label has lx = -20, beside the
    // picture, which CheckHotSpot allows for labels but not for targets.
    hotSpots = {{1, 1, 11, 0, "{\"lx\":40, \"ly\":30, \"ts\": [{\"x\":80, \"y\":120}]}"},
                {2, 1, 12, 0, "{\"lx\":120, \"ly\":30, \"ts\": [{\"x\":160, \"y\":120}]}"},
                {3, 2, 13, 0, "{\"lx\":200, \"ly\":200, \"ts\": [{\"x\":240, \"y\":120}]}"},
                {4, 3, 14, 0, "{\"lx\":10, \"ly\":10, \"ts\": [{\"x\":80, \"y\":120}]}"},
                {5, 4, 0, 21, "{\"lx\":20, \"ly\":20, \"ts\": [{\"x\":40, \"y\":120}, {\"x\":120, \"y\":120}]}"},
                {6, 4, 0, 22, "{\"lx\":-20, \"ly\":200, \"ts\": [{\"x\":200, \"y\":120}]}"}};
    nextHotSpotId = 7;
  }

  // The checksum is taken from the PNG bytes before Base64, the same way storeImage checks an
  // upload, so a client can verify seeded and uploaded images alike.
  void AddSeedImage(int partId, int hue) {
    const TPicture p = SeedPicture(320, 240, hue);
    const std::string png = EncodePng(p);
    images.push_back({nextImageId++, partId, NextPosition(partId), p.width, p.height, SignedCrc(png), NewUid(nextUid++),
                      "", PackedThumbnail(p), EncodeBase64Lines(png)});
  }

  // One more than the highest position in use, and 1 for a part without images. A gap left by a
  // deleted image is not filled: positions 1 and 3 lead to 4.
  int NextPosition(int partId) const {
    int n = 0;
    for (const auto& i : images)
      if (i.partId == partId) n = std::max(n, i.position);
    return n + 1;
  }

  // --- lookups ---

  TPartRec* Part(int id) {
    // The pointer leads into `parts`; adding or deleting a part makes it invalid, so callers copy
    // what they need first.
    for (auto& p : parts)
      if (p.id == id) return &p;
    return nullptr;
  }
  TGroupRec* Group(int id) {
    // No group has id 0, so asking for the parent of a top-level group gives null.
    for (auto& g : groups)
      if (g.id == id) return &g;
    return nullptr;
  }
  // A location that is not deleted.
  TLocationRec* Location(int id, bool bond) {
    for (auto& l : locations)
      if (l.id == id && l.bond == bond && !l.deleted) return &l;
    return nullptr;
  }
  TImageRec* Image(int id) {
    for (auto& i : images)
      if (i.id == id) return &i;
    return nullptr;
  }
  int HotSpotCount(const TLocationRec& l) const {
    return static_cast<int>(std::count_if(hotSpots.begin(), hotSpots.end(), [&](const THotSpotRec& h) {
      // The kind decides which id is compared; weld 21 must not count a spot that belongs to bond
      // 21.
      return l.bond ? h.bondId == l.id : h.weldId == l.id;
    }));
  }
  int CountOf(int partId, bool bond) const {
    return static_cast<int>(std::count_if(locations.begin(), locations.end(),
                                          [&](const TLocationRec& l) {
                                            return l.partId == partId && l.bond == bond && !l.deleted;
                                          }));
  }

  // --- elements ---

  // The whole record.
  void AddLocation(pugi::xml_node parent, const TLocationRec& l) {
    pugi::xml_node x = parent.append_child(l.bond ? "Bond" : "Weld");
    Add(x, "id", l.id);
    Add(x, "part_id", l.partId);
    for (const char* name : l.bond ? kBondFields : kWeldFields) {
      const auto it = l.f.find(name);
      // The comment is stored like the other fields but not sent back.
      if (it != l.f.end() && std::string(name) != "comment") Add(x, name, it->second);
    }
    // Written for deleted records alone, so a missing element means the record is in use.
    if (l.deleted) Add(x, "deleted", 1);
  }

  // The index a part lists: id, name and how often the location is used.
  void AddLocationIndex(pugi::xml_node parent, const TLocationRec& l) {
    pugi::xml_node x = parent.append_child(l.bond ? "Bond" : "Weld");
    Add(x, "id", l.id);
    const auto name = l.f.find("name");
    Add(x, "name", name == l.f.end() ? std::string() : name->second);
    Add(x, "hot_spot_count", HotSpotCount(l));
    // Answers 0 when the host offers no count.
    Add(x, "route_item_count", host.routeItemCount ? host.routeItemCount(l.id, l.bond) : 0);
  }

  void AddHotSpot(pugi::xml_node parent, const THotSpotRec& h) {
    pugi::xml_node x = parent.append_child("HotSpot");
    Add(x, "id", h.id);
    Add(x, "image_id", h.imageId);
    // The bond id decides which element is written, so a reader finds exactly one of "bond_id" and
    // "weld_id".
    if (h.bondId != 0)
      Add(x, "bond_id", h.bondId);
    else
      Add(x, "weld_id", h.weldId);
    Add(x, "data", h.data);
  }

  void AddImage(pugi::xml_node parent, const TImageRec& i, bool withData) {
    pugi::xml_node x = parent.append_child("Image");
    Add(x, "id", i.id);
    Add(x, "part_id", i.partId);
    Add(x, "width", i.width);
    Add(x, "height", i.height);
    Add(x, "position", i.position);
    Add(x, "crc32", i.crc32);
    Add(x, "uid", i.uid);
    Add(x, "meta", i.meta);
    Add(x, "thumbnail", i.thumbnail);
    // Part and group answers leave the image bytes out to stay small; the client fetches them from
    // GET images/N.
    if (withData) Add(x, "data", i.data);
    for (const auto& h : hotSpots)
      if (h.imageId == i.id) AddHotSpot(x, h);
  }

  // The pointers lead into `images`, so no image may be added or removed while the list is in use.
  // The order is by position, not by id.
  std::vector<const TImageRec*> PartImages(int partId) const {
    std::vector<const TImageRec*> list;
    for (const auto& i : images)
      if (i.partId == partId) list.push_back(&i);
    std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->position < b->position; });
    return list;
  }

  int RouteCount(int partId) {
    if (!host.appendRouteIndexes) return 0;
    // The host can only write a part's route indexes and return their number, so they go into a
    // throwaway document and the number is kept.
    pugi::xml_document scratch;
    return host.appendRouteIndexes(partId, scratch.append_child("Part"));
  }

  // `join` "welds" or "bonds" lists that kind as whole records (deleted ones
  // included), the other kind as indexes.
  void AddPart(pugi::xml_node parent, const TPartRec& p, bool full, const std::string& join = "") {
    // With `full` false this writes the part's own fields and counts alone. The callers that want
    // images or locations beside them append those to the new element afterwards.
    pugi::xml_node x = parent.append_child("Part");
    Add(x, "id", p.id);
    Add(x, "name", p.name);
    Add(x, "group_id", p.groupId);
    Add(x, "measurement_type", p.measurementType);
    Add(x, "weld_count", CountOf(p.id, false));
    Add(x, "bond_count", CountOf(p.id, true));
    Add(x, "uid", p.uid);
    Add(x, "created", p.created);
    Add(x, "modified", p.modified);
    // Always 0, because a deleted part is erased at once and never marked.
    Add(x, "deleted", 0);
    Add(x, "meta", p.meta);
    Add(x, "comment", p.comment);
    if (!full) return;
    for (const TImageRec* i : PartImages(p.id)) AddImage(x, *i, false);
    for (bool bond : {false, true}) {
      // An empty `join` equals neither name, so both kinds come out as indexes without their
      // deleted records. "welds" turns the welds into whole records and leaves the bonds as
      // indexes.
      const bool joined = join == (bond ? "bonds" : "welds");
      for (const auto& l : locations) {
        if (l.partId != p.id || l.bond != bond) continue;
        if (joined)
          AddLocation(x, l);
        else if (!l.deleted)
          AddLocationIndex(x, l);
      }
    }
    if (host.appendRouteIndexes) host.appendRouteIndexes(p.id, x);
  }

  void AddTreePart(pugi::xml_node parent, const TPartRec& p) {
    pugi::xml_node x = parent.append_child("Part");
    Add(x, "id", p.id);
    Add(x, "name", p.name);
    Add(x, "measurement_type", p.measurementType);
    if (host.appendRouteIndexes) host.appendRouteIndexes(p.id, x);
  }

  // GET groups starts this at the groups with parent 0, and it calls itself for those naming this
  // one as parent. Subgroups come before parts.
  void AddTreeGroup(pugi::xml_node parent, const TGroupRec& g) {
    pugi::xml_node x = parent.append_child("Group");
    Add(x, "id", g.id);
    Add(x, "name", g.name);
    for (const auto& sub : groups)
      if (sub.parentId == g.id) AddTreeGroup(x, sub);
    for (const auto& p : parts)
      if (p.groupId == g.id) AddTreePart(x, p);
  }

  void AddCategory(pugi::xml_node parent, const TCategoryRec& c) {
    pugi::xml_node x = parent.append_child("Category");
    Add(x, "id", c.id);
    Add(x, "name", c.name);
    int count = 0;
    for (const auto& l : locations) {
      const auto it = l.f.find("category_id");
      // Counts locations in use whose kind fits the type. The stored "category_id" is text, so it
      // is turned into a number before it is compared.
      if (!l.deleted && l.bond == (c.type == 2) && it != l.f.end() && std::atoi(it->second.c_str()) == c.id) ++count;
    }
    Add(x, "count", count);
    Add(x, "color", c.color);
  }

  // --- changes ---

  // Copies the fields of a request element; ref_id and the ids are the server's.
  static void TakeFields(TLocationRec& l, pugi::xml_node x) {
    for (const char* name : l.bond ? kBondFields : kWeldFields)
      if (Has(x, name)) l.f[name] = Text(x, name);
  }

  // Answers the first error found, or an empty text. It changes nothing, so callers can run it
  // before NewLocation.
  std::string CheckLocation(pugi::xml_node x, bool bond) {
    if (!Part(Int(x, "part_id"))) return "Part not found.";
    if (Text(x, "name").empty()) return "Name cannot be blank.";
    const int category = Int(x, "category_id");
    if (category != 0) {
      // The category must also be of the right type: seeded category 3 is for bonds, so a weld
      // naming it is refused.
      const auto it = std::find_if(categories.begin(), categories.end(),
                                   [&](const TCategoryRec& c) { return c.id == category && c.type == (bond ? 2 : 1); });
      if (it == categories.end()) return "Category not found.";
    }
    return "";
  }

  // Expects an element that CheckLocation has passed, as it tests nothing itself. The reference
  // returned is good only until `locations` changes, so callers write the record out straight
  // away.
  TLocationRec& NewLocation(pugi::xml_node x, bool bond) {
    TLocationRec l{nextLocationId++, Int(x, "part_id"), bond, {}};
    TakeFields(l, x);
    // The lookup adds an empty entry when no uid was sent, and this fills it; a uid from the
    // request is kept.
    if (l.f["uid"].empty()) l.f["uid"] = NewUid(nextUid++);
    locations.push_back(l);
    Touch(l.partId);
    return locations.back();
  }

  void Touch(int partId) {
    // An unknown part is passed over.
    if (TPartRec* p = Part(partId)) p->modified = NowText();
  }

  void DeleteLocation(int id, bool bond) {
    // The spots go with the location, since they would otherwise name a record that no longer
    // exists. Only the id of the right kind is compared.
    std::erase_if(hotSpots, [&](const THotSpotRec& h) { return (bond ? h.bondId : h.weldId) == id; });
    // Erases the record for good; it does not set the `deleted` mark that the seed uses.
    std::erase_if(locations, [&](const TLocationRec& l) { return l.id == id && l.bond == bond; });
    // Lets the host drop its own references to this location, such as route items.
    if (host.locationDeleted) host.locationDeleted(id, bond);
  }

  void DeleteImage(int id) {
    // Images after the deleted one keep their positions; the gap closes at the next reorder.
    std::erase_if(hotSpots, [&](const THotSpotRec& h) { return h.imageId == id; });
    std::erase_if(images, [&](const TImageRec& i) { return i.id == id; });
  }

  void DeletePart(int id) {
    // Hot spots are found through the images, so they have to go before the images do. The
    // pointers from PartImages are not used after that.
    for (const auto& i : PartImages(id))
      std::erase_if(hotSpots, [&](const THotSpotRec& h) { return h.imageId == i->id; });
    std::erase_if(images, [&](const TImageRec& i) { return i.partId == id; });
    // The ids are collected first because DeleteLocation erases from `locations`, which would
    // break a loop still walking it. Records marked deleted are taken as well.
    std::vector<std::pair<int, bool>> gone;
    for (const auto& l : locations)
      if (l.partId == id) gone.push_back({l.id, l.bond});
    for (auto [lid, bond] : gone) DeleteLocation(lid, bond);
    std::erase_if(parts, [&](const TPartRec& p) { return p.id == id; });
  }

  int CopyPart(const TPartRec& source, int groupId) {
    // `source` lies in `parts`, which the copy may move: only its id is used
    // after the copy is added.
    const int sourceId = source.id;
    TPartRec copy = source;
    copy.id = nextPartId++;
    copy.groupId = groupId;
    copy.uid = NewUid(nextUid++);
    copy.created = copy.modified = NowText();
    parts.push_back(copy);
    // Leads from a source location (id and kind) to the id of its copy, so that the copied hot
    // spots can be pointed at the copied locations.
    std::map<std::pair<int, bool>, int> locationMap;
    // A snapshot: adding to `locations` while walking it would invalidate the loop.
    const std::vector<TLocationRec> sourceLocations = locations;
    for (const auto& l : sourceLocations) {
      // Locations marked deleted are not copied.
      if (l.partId != sourceId || l.deleted) continue;
      TLocationRec c = l;
      c.id = nextLocationId++;
      c.partId = copy.id;
      c.f["uid"] = NewUid(nextUid++);
      locations.push_back(c);
      locationMap[{l.id, l.bond}] = c.id;
    }
    const std::vector<TImageRec> sourceImages = images;
    const std::vector<THotSpotRec> sourceSpots = hotSpots;
    for (const auto& i : sourceImages) {
      if (i.partId != sourceId) continue;
      // Position, size, checksum, thumbnail and data carry over; only the id, the part and the uid
      // are new.
      TImageRec c = i;
      c.id = nextImageId++;
      c.partId = copy.id;
      c.uid = NewUid(nextUid++);
      images.push_back(c);
      for (const auto& h : sourceSpots) {
        if (h.imageId != i.id) continue;
        THotSpotRec s = h;
        s.id = nextHotSpotId++;
        s.imageId = c.id;
        // If weld 11 was copied as weld 100, the spot's copy names weld 100. Without this step it
        // would still point to the source part's weld.
        if (s.weldId) s.weldId = locationMap[{h.weldId, false}];
        if (s.bondId) s.bondId = locationMap[{h.bondId, true}];
        hotSpots.push_back(s);
      }
    }
    return copy.id;
  }

  // Walks up the parents from `groupId`. A group counts as below itself, on which both the move
  // check and the deletion of a group rely. Seeded group 2 is below 1 in two rounds: 2, then its
  // parent 1.
  bool IsBelow(int groupId, int ancestorId) {
    // The limit ends the walk even if the parents formed a ring.
    for (int guard = 0; groupId != 0 && guard < 1000; ++guard) {
      if (groupId == ancestorId) return true;
      const TGroupRec* g = Group(groupId);
      // An unknown group ends the walk as the top level does.
      groupId = g ? g->parentId : 0;
    }
    return false;
  }

  // A hot spot's location on the image's part, or an error text.
  std::string CheckHotSpot(const TImageRec& image, int weldId, int bondId, const std::string& data) {
    // A bond id takes precedence when both are given.
    const bool bond = bondId != 0;
    const TLocationRec* l = Location(bond ? bondId : weldId, bond);
    // Location skips deleted records, so a spot cannot be placed on one. The second test refuses a
    // request that names neither kind.
    if (!l || (weldId == 0 && bondId == 0)) return "Location not found.";
    if (l->partId != image.partId) return "Location does not belong to the image's part.";
    // Only the first character is looked at; the text is not parsed as JSON.
    if (data.empty() || data.front() != '{') return "Data is invalid.";
    // A careful server keeps every target on the picture (edges included);
    // labels may stand beside it.
    static const std::regex target(R"re("(tx|ty|x|y)"\s*:\s*(-?[0-9]+))re");
    for (auto m = std::sregex_iterator(data.begin(), data.end(), target); m != std::sregex_iterator(); ++m) {
      const long v = std::stol((*m)[2].str());
      // "x" and "tx" both end in x and are measured against the width, the others against the
      // height.
      const bool horizontal = (*m)[1].str().back() == 'x';
      // On a picture 320 wide, 320 is still accepted and 321 is refused.
      if (v < 0 || v > (horizontal ? image.width : image.height)) return "Hot spot target lies outside the image.";
    }
    return "";
  }

  // Reads are open; every change needs the template editors' group.
  THandler Guarded(THandler handler) {
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
      // When the guard answers false the handler must not run; nothing has been read or changed by
      // then. The method alone decides, so a new route that changes data must not be a GET.
      if (!host.guard(req, res, req.method == "GET" ? kAnyone : 4)) return;
      handler(req, res);
    };
  }

  void Register(httplib::Server& s);
  void RegisterLocations(httplib::Server& s, bool bond);
};

void TPartRoutes::TImpl::Register(httplib::Server& s) {
  // The rights check sits inside the host's wrapper, so it runs each time the wrapped handler is
  // called.
  auto on = [&](THandler h) { return host.route(Guarded(std::move(h))); };

  // GET /_control/parts?empty=1 forgets every product; ?seed=1 lays the seed again.
  s.Get("/_control/parts", [this](const httplib::Request& req, httplib::Response& res) {
    // This route does not go through `on`: it asks for no sign-in and has to take the lock itself.
    std::lock_guard<std::mutex> guard(*host.lock);
    // Emptying and seeding come before the additions below, so one request can empty the store and
    // then fill it.
    if (req.has_param("empty")) Clear();
    if (req.has_param("seed")) Seed();
    if (req.has_param("hot_spots")) hotSpotLayout = req.get_param_value("hot_spots");
    // A weld or bond with a chosen id (welds and bonds share one counter
    // otherwise): add_location=<id>&part=<id>&kind=weld|bond&name=<name>.
    if (req.has_param("add_location")) {
      const bool bond = req.get_param_value("kind") == "bond";
      // The id is used as given, even when a record of the other kind has it, and the counter does
      // not move.
      TLocationRec r{std::atoi(req.get_param_value("add_location").c_str()),
                     std::atoi(req.get_param_value("part").c_str()), bond, {}};
      r.f = {{"name", req.get_param_value("name")}, {"stack_front", "1000"}, {"stack_back", "1000"},
             {"uid", NewUid(nextUid++)}};
      locations.push_back(r);
    }
    // Many welds or bonds at once, as a large product has them:
    // add_locations=<count>&part=<id>&kind=weld|bond, named W-1 (B-1) on.
    if (req.has_param("add_locations")) {
      const bool bond = req.get_param_value("kind") == "bond";
      const int part = std::atoi(req.get_param_value("part").c_str());
      const int count = std::atoi(req.get_param_value("add_locations").c_str());
      // Saves repeated growth for large counts. A negative count is raised to 0 first, as it would
      // otherwise become a huge size_t.
      locations.reserve(locations.size() + static_cast<size_t>(std::max(count, 0)));
      for (int i = 1; i <= count; ++i) {
        TLocationRec r{nextLocationId++, part, bond, {}};
        r.f = {{"name", (bond ? "B-" : "W-") + std::to_string(i)},
               {"stack_front", "1000"},
               {"stack_back", "1200"},
               {"robot", "R" + std::to_string(i % 40)},
               {"schedule", "S7"},
               {"category_id", bond ? "3" : std::to_string(1 + i % 2)},
               {"uid", NewUid(nextUid++)}};
        if (!bond) {
          r.f["diameter_min"] = "4500";
          r.f["diameter_target"] = "5500";
          r.f["preset_id"] = "1";
        } else {
          r.f["bead_min"] = "3000";
          r.f["slots"] = "2";
        }
        locations.push_back(std::move(r));
      }
    }
    // One more hot spot: add_hot_spot=<image id>&weld=<id> or &bond=<id>,
    // optionally &data=<layout JSON>.
    if (req.has_param("add_hot_spot")) {
      // The default target (100, 200) lies within the seeded 320 x 240 pictures. The data does not
      // pass CheckHotSpot here, so a test can store a layout that POST hot_spots would refuse.
      const std::string data = req.has_param("data") ? req.get_param_value("data")
                                                     : "{\"lx\":60, \"ly\":180, \"ts\": [{\"x\":100, \"y\":200}]}";
      hotSpots.push_back({nextHotSpotId++, std::atoi(req.get_param_value("add_hot_spot").c_str()),
                          req.has_param("weld") ? std::atoi(req.get_param_value("weld").c_str()) : 0,
                          req.has_param("bond") ? std::atoi(req.get_param_value("bond").c_str()) : 0, data});
    }
    // The text is stored unchecked, so a test can hand the client a thumbnail that cannot be
    // unpacked.
    if (req.has_param("thumbnail_of")) {
      const int id = std::atoi(req.get_param_value("thumbnail_of").c_str());
      for (auto& image : images)
        if (image.id == id) image.thumbnail = req.get_param_value("thumbnail");
    }
    res.set_content("ok", "text/plain");
  });

  // --- the tree, the summary, groups ---
  s.Get("/groups", on([this](const httplib::Request&, httplib::Response& res) {
          TAnswer a;
          // A part whose group does not exist is listed at the root like one without a group;
          // otherwise it would be missing from the tree.
          for (const auto& p : parts)
            if (p.groupId == 0 || !Group(p.groupId)) AddTreePart(a.root, p);
          for (const auto& g : groups)
            if (g.parentId == 0) AddTreeGroup(a.root, g);
          Send(res, a);
        }));
  s.Get("/reports/summary", on([this](const httplib::Request&, httplib::Response& res) {
          TAnswer a;
          pugi::xml_node x = a.root.append_child("Summary");
          int welds = 0, routes = 0;
          int bonds = 0;
          for (const auto& l : locations)
            if (!l.deleted) ++(l.bond ? bonds : welds);
          // Routes are not held here, so they are asked for part by part.
          for (const auto& p : parts) routes += RouteCount(p.id);
          Add(x, "num_welds", welds);
          Add(x, "num_bonds", bonds);
          Add(x, "num_images", static_cast<long long>(images.size()));
          Add(x, "num_routes", routes);
          Add(x, "num_parts", static_cast<long long>(parts.size()));
          Add(x, "num_groups", static_cast<long long>(groups.size()));
          Send(res, a);
        }));
  s.Get(R"(/groups/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
          const TGroupRec* g = Group(IdOf(req));
          if (!g) return NotFound(res, "Group not found.");
          TAnswer a;
          pugi::xml_node x = a.root.append_child("Group");
          Add(x, "id", g->id);
          Add(x, "name", g->name);
          Add(x, "parent_id", g->parentId);
          Add(x, "comment", g->comment);
          // Only the direct subgroups, without their contents; the client asks for those by id.
          for (const auto& sub : groups)
            if (sub.parentId == g->id) {
              pugi::xml_node y = x.append_child("Group");
              Add(y, "id", sub.id);
              Add(y, "name", sub.name);
              Add(y, "comment", sub.comment);
            }
          for (const auto& p : parts)
            if (p.groupId == g->id) {
              AddPart(x, p, false);
              // AddPart returns nothing, so the element it has just appended is picked up as the
              // last child. Images and routes are added here by hand because `full` would also
              // bring the locations.
              pugi::xml_node px = x.last_child();
              for (const TImageRec* i : PartImages(p.id)) AddImage(px, *i, false);
              if (host.appendRouteIndexes) host.appendRouteIndexes(p.id, px);
            }
          Send(res, a);
        }));
  s.Post("/groups", on([this](const httplib::Request& req, httplib::Response& res) {
           TRequestDoc r(req.body);
           pugi::xml_node x = r.Root().child("Group");
           if (Text(x, "name").empty()) return Refuse(res, "Name cannot be blank.");
           const int parent = Int(x, "parent_id");
           // Parent 0 puts the group at the top and needs no lookup.
           if (parent != 0 && !Group(parent)) return Refuse(res, "Parent group not found.");
           groups.push_back({nextGroupId++, Text(x, "name"), parent, ""});
           TAnswer a;
           Add(a.root.append_child("Group"), "id", groups.back().id);
           Send(res, a);
         }));
  s.Post(R"(/groups/copy/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
           const TGroupRec* g = Group(IdOf(req));
           if (!g) return Refuse(res, "Group not found.");
           // Copied by value before the push_back, which may move `groups` and leave `g` dangling.
           // The parent stays the same, so the copy stands beside its source.
           TGroupRec copy = *g;
           copy.id = nextGroupId++;
           copy.name += " (copy)";
           groups.push_back(copy);
           // CopyPart adds to `parts`, so the loop walks a snapshot. Only the parts lying directly
           // in the group are copied, not its subgroups.
           const std::vector<TPartRec> source = parts;
           for (const auto& p : source)
             if (p.groupId == IdOf(req)) CopyPart(p, copy.id);
           TAnswer a;
           Add(a.root.append_child("Group"), "id", copy.id);
           Send(res, a);
         }));
  s.Post(R"(/groups/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
           TGroupRec* g = Group(IdOf(req));
           if (!g) return Refuse(res, "Group not found.");
           TRequestDoc r(req.body);
           pugi::xml_node x = r.Root().child("Group");
           // The tests come before the first assignment, so a refused request leaves the group as
           // it was.
           if (Has(x, "name") && Text(x, "name").empty()) return Refuse(res, "Name cannot be blank.");
           if (Has(x, "parent_id")) {
             const int parent = Int(x, "parent_id");
             if (parent != 0 && !Group(parent)) return Refuse(res, "Parent group not found.");
             // Refuses the group itself as well as its descendants. Moving seeded group 1 into 2
             // fails because 2 already lies below 1; the group would drop out of the tree.
             if (parent != 0 && IsBelow(parent, g->id)) return Refuse(res, "A group cannot be moved into itself.");
             g->parentId = parent;
           }
           if (Has(x, "name")) g->name = Text(x, "name");
           if (Has(x, "comment")) g->comment = Text(x, "comment");
           Ok(res);
         }));
  s.Delete(R"(/groups/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
             const int id = IdOf(req);
             if (!Group(id)) return NotFound(res, "Group not found.");
             // The group goes with its subgroups, to any depth, and their parts.
             std::vector<int> gone;
             // Includes the group itself. The ids must be complete before anything is erased,
             // because IsBelow follows the parents through `groups`.
             for (const auto& g : groups)
               if (IsBelow(g.id, id)) gone.push_back(g.id);
             const auto isGone = [&](int groupId) { return std::find(gone.begin(), gone.end(), groupId) != gone.end(); };
             // Collected first, since DeletePart erases from `parts`.
             std::vector<int> goneParts;
             for (const auto& p : parts)
               if (isGone(p.groupId)) goneParts.push_back(p.id);
             for (int partId : goneParts) DeletePart(partId);
             std::erase_if(groups, [&](const TGroupRec& g) { return isGone(g.id); });
             Ok(res);
           }));

  // --- parts ---
  s.Get("/parts/all", on([this](const httplib::Request& req, httplib::Response& res) {
          // Only the exact text "true" counts; "1" does not. The locations are then whole records,
          // deleted ones included.
          const bool withLocations = req.get_param_value("with_locations") == "true";
          TAnswer a;
          for (const auto& p : parts) {
            AddPart(a.root, p, false);
            if (withLocations)
              for (const auto& l : locations)
                if (l.partId == p.id) AddLocation(a.root.last_child(), l);
          }
          Send(res, a);
        }));
  s.Get(R"(/parts/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
          const TPartRec* p = Part(IdOf(req));
          if (!p) return NotFound(res, "Part not found.");
          TAnswer a;
          // Without `join` the value is empty and both kinds are listed as indexes.
          AddPart(a.root, *p, true, req.get_param_value("join"));
          Send(res, a);
        }));
  s.Post("/parts", on([this](const httplib::Request& req, httplib::Response& res) {
           TRequestDoc r(req.body);
           pugi::xml_node x = r.Root().child("Part");
           if (Text(x, "name").empty()) return Refuse(res, "Name cannot be blank.");
           if (Text(x, "measurement_type").empty()) return Refuse(res, "Measurement type cannot be blank.");
           const int group = Int(x, "group_id");
           if (group != 0 && !Group(group)) return Refuse(res, "Group not found.");
           // A uid that is sent must not belong to another part; without one the server makes its
           // own.
           std::string uid = Text(x, "uid");
           for (const auto& p : parts)
             if (!uid.empty() && p.uid == uid) return Refuse(res, "Uid has already been taken.");
           if (uid.empty()) uid = NewUid(nextUid++);
           parts.push_back({nextPartId++, Text(x, "name"), group, Text(x, "measurement_type"), Text(x, "meta"), "", uid,
                            NowText(), NowText()});
           TAnswer a;
           Add(a.root.append_child("Part"), "id", parts.back().id);
           Send(res, a);
         }));
  s.Post(R"(/parts/copy/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
           const TPartRec* p = Part(IdOf(req));
           if (!p) return Refuse(res, "Part not found.");
           TRequestDoc r(req.body);
           const int group = Int(r.Root().child("Part"), "group_id");
           if (group != 0 && !Group(group)) return Refuse(res, "Group not found.");
           // `p` may dangle after this call, since the copy is added to the same vector; only the
           // id returned is used from here on.
           const int id = CopyPart(*p, group);
           TAnswer a;
           Add(a.root.append_child("Part"), "id", id);
           Send(res, a);
         }));
  s.Post(R"(/parts/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
           TPartRec* p = Part(IdOf(req));
           if (!p) return Refuse(res, "Part not found.");
           TRequestDoc r(req.body);
           pugi::xml_node x = r.Root().child("Part");
           // As with groups, the tests stand before the assignments, and an absent element keeps
           // its value. Group 0 takes the part out of its group.
           if (Has(x, "name") && Text(x, "name").empty()) return Refuse(res, "Name cannot be blank.");
           if (Has(x, "group_id") && Int(x, "group_id") != 0 && !Group(Int(x, "group_id")))
             return Refuse(res, "Group not found.");
           if (Has(x, "name")) p->name = Text(x, "name");
           if (Has(x, "group_id")) p->groupId = Int(x, "group_id");
           if (Has(x, "measurement_type")) p->measurementType = Text(x, "measurement_type");
           if (Has(x, "meta")) p->meta = Text(x, "meta");
           if (Has(x, "comment")) p->comment = Text(x, "comment");
           p->modified = NowText();
           Ok(res);
         }));
  s.Delete(R"(/parts/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
             if (!Part(IdOf(req))) return NotFound(res, "Part not found.");
             DeletePart(IdOf(req));
             Ok(res);
           }));

  // The same routes twice, once under /welds and once under /bonds.
  RegisterLocations(s, false);
  RegisterLocations(s, true);

  // --- categories and optional columns ---
  s.Get("/categories", on([this](const httplib::Request& req, httplib::Response& res) {
          // A missing or unreadable type reads as 0, which no category has, so the answer is an
          // empty list.
          const int type = std::atoi(req.get_param_value("type").c_str());
          TAnswer a;
          for (const auto& c : categories)
            if (c.type == type) AddCategory(a.root, c);
          Send(res, a);
        }));
  // Serves both creation, with id 0, and change. It is copied into the handlers, so it may outlive
  // this method's frame; it captures nothing but this object.
  const auto saveCategory = [this](int id, const httplib::Request& req, httplib::Response& res) {
    TRequestDoc r(req.body);
    pugi::xml_node x = r.Root().child("Category");
    const int type = Int(x, "type");
    const std::string name = Text(x, "name"), color = Text(x, "color");
    if (type != 1 && type != 2) return Refuse(res, "Type is invalid.");
    if (name.empty()) return Refuse(res, "Name cannot be blank.");
    // "FFA000" passes; "#FFA000" has seven characters and is refused.
    if (color.size() != 6 || color.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return Refuse(res, "Color is invalid.");
    // Names are unique within a type, so a weld and a bond category may share one. Leaving out the
    // own id lets a category be saved again under its present name.
    for (const auto& c : categories)
      if (c.type == type && c.name == name && c.id != id) return Refuse(res, "Name has already been taken.");
    TCategoryRec* target = nullptr;
    for (auto& c : categories)
      if (c.id == id) target = &c;
    // Id 0 is allowed to find nothing, as that is how a new category is asked for.
    if (id != 0 && !target) return Refuse(res, "Category not found.");
    if (!target) {
      categories.push_back({nextCategoryId++, type, name, color});
      target = &categories.back();
    }
    target->name = name;
    target->color = color;
    TAnswer a;
    // Answers the whole category with its count, where most creating routes answer the id alone.
    AddCategory(a.root, *target);
    Send(res, a);
  };
  s.Post("/categories",
         on([saveCategory](const httplib::Request& req, httplib::Response& res) { saveCategory(0, req, res); }));
  s.Post(R"(/categories/(\d+))", on([saveCategory](const httplib::Request& req, httplib::Response& res) {
           saveCategory(IdOf(req), req, res);
         }));
  s.Delete(R"(/categories/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
             const int id = IdOf(req);
             const auto it =
                 std::find_if(categories.begin(), categories.end(), [&](const TCategoryRec& c) { return c.id == id; });
             if (it == categories.end()) return NotFound(res, "Category not found.");
             // Locations of the same kind go back to "no category" before the entry is erased;
             // `it` is still read here, so the erase has to come last.
             for (auto& l : locations)
               if (l.bond == (it->type == 2) && std::atoi(l.f["category_id"].c_str()) == id) l.f["category_id"] = "0";
             categories.erase(it);
             Ok(res);
           }));
  for (bool bond : {false, true}) {
    const std::string base = bond ? "/bond_columns" : "/weld_columns";
    s.Get(base, on([this, bond](const httplib::Request&, httplib::Response& res) {
            TAnswer a;
            for (const auto& c : columns)
              if (c.bond == bond) {
                pugi::xml_node x = a.root.append_child(bond ? "BondColumn" : "WeldColumn");
                Add(x, "id", c.id);
                Add(x, "name", c.name);
                Add(x, "visible", c.visible ? 1 : 0);
                Add(x, "caption", c.caption);  // not read by the client
              }
            Send(res, a);
          }));
    s.Post(base + R"(/(\d+))", on([this, bond](const httplib::Request& req, httplib::Response& res) {
             // The set of columns is fixed: they can be shown or hidden, but not added, renamed or
             // removed.
             for (auto& c : columns)
               if (c.id == IdOf(req) && c.bond == bond) {
                 TRequestDoc r(req.body);
                 pugi::xml_node x = r.Root().child(bond ? "BondColumn" : "WeldColumn");
                 if (!Has(x, "visible")) return Refuse(res, "Visible is missing.");
                 c.visible = Int(x, "visible") != 0;
                 return Ok(res);
               }
             Refuse(res, "Column not found.");
           }));
  }

  // --- images and hot spots ---
  const auto storeImage = [this](int id, const httplib::Request& req, httplib::Response& res) {
    TRequestDoc r(req.body);
    pugi::xml_node x = r.Root().child("Image");
    const int partId = Int(x, "part_id");
    if (!Part(partId)) return Refuse(res, "Part not found.");
    // Decoded for the checks only; what is stored is the Base64 text as it was sent.
    std::string bytes;
    if (!DecodeBase64(Text(x, "data"), bytes) || bytes.empty()) return Refuse(res, "Data is invalid.");
    // Taken over the decoded bytes, so the line breaks within the Base64 text do not matter. The
    // value sent must be the signed form.
    if (SignedCrc(bytes) != Int(x, "crc32")) return Refuse(res, "Checksum does not match.");
    // Width and height are taken from the request and not compared with the picture's own header.
    if (Int(x, "width") <= 0 || Int(x, "height") <= 0) return Refuse(res, "Size is invalid.");
    TImageRec* target = id ? Image(id) : nullptr;
    if (id && !target) return Refuse(res, "Image not found.");
    if (!target) {
      // A new image goes behind the last one of its part; the zeros and empty texts are filled in
      // below. A replaced image keeps its id, uid, position and hot spots.
      images.push_back({nextImageId++, partId, NextPosition(partId), 0, 0, 0, NewUid(nextUid++), "", "", ""});
      target = &images.back();
    }
    target->width = Int(x, "width");
    target->height = Int(x, "height");
    target->crc32 = Int(x, "crc32");
    target->thumbnail = Text(x, "thumbnail");
    target->data = Text(x, "data");
    target->meta = Text(x, "meta");
    Touch(partId);
    TAnswer a;
    Add(a.root.append_child("Image"), "id", target->id);
    Send(res, a);
  };
  s.Post("/images", on([storeImage](const httplib::Request& req, httplib::Response& res) { storeImage(0, req, res); }));
  s.Post(R"(/images/(\d+))",
         on([storeImage](const httplib::Request& req, httplib::Response& res) { storeImage(IdOf(req), req, res); }));
  s.Get(R"(/images/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
          const TImageRec* i = Image(IdOf(req));
          if (!i) return NotFound(res, "Image not found.");
          TAnswer a;
          // Only "no" leaves the image bytes out.
          AddImage(a.root, *i, req.get_param_value("data") != "no");
          if (hotSpotLayout != "image") {
            pugi::xml_node image = a.root.child("Image");
            // The copies go to the root and not under the image, so the walk over its children is
            // not disturbed; removing the originals has to wait until it is done.
            for (pugi::xml_node h = image.child("HotSpot"); h; h = h.next_sibling("HotSpot")) a.root.append_copy(h);
            if (hotSpotLayout == "root")
              while (image.child("HotSpot")) image.remove_child("HotSpot");
          }
          Send(res, a);
        }));
  s.Post(R"(/images/reorder/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
           TImageRec* moved = Image(IdOf(req));
           if (!moved) return Refuse(res, "Image not found.");
           TRequestDoc r(req.body);
           // 0 means the end of the list. Otherwise it must name an image of the same part.
           const int beforeId = Int(r.Root(), "before_id");
           const TImageRec* before = beforeId ? Image(beforeId) : nullptr;
           if (beforeId && (!before || before->partId != moved->partId)) return Refuse(res, "Image not found.");
           // Built without the moved image, which is then inserted. Moving image 3 to before 1 in
           // the order 1, 2, 3 gives 3, 1, 2. If before_id names the moved image itself, it is not
           // found and the image goes to the end.
           std::vector<int> order;
           for (const TImageRec* i : PartImages(moved->partId))
             if (i->id != moved->id) order.push_back(i->id);
           const auto at = before ? std::find(order.begin(), order.end(), beforeId) : order.end();
           order.insert(at, moved->id);
           // Numbers the part's images from 1 without gaps, which also closes those left by
           // deletions.
           for (size_t n = 0; n < order.size(); ++n) Image(order[n])->position = static_cast<int>(n) + 1;
           Ok(res);
         }));
  s.Delete(R"(/images/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
             if (!Image(IdOf(req))) return NotFound(res, "Image not found.");
             DeleteImage(IdOf(req));
             Ok(res);
           }));
  s.Post("/hot_spots", on([this](const httplib::Request& req, httplib::Response& res) {
           TRequestDoc r(req.body);
           const TImageRec* image = Image(Int(r.Root(), "image_id"));
           if (!image) return Refuse(res, "Image not found.");
           // Spots are gathered here and stored only after the whole request has passed, so a
           // refusal stores none of them.
           std::vector<THotSpotRec> added;
           for (pugi::xml_node x : r.Root().children("HotSpot")) {
             THotSpotRec h{0, image->id, Int(x, "weld_id"), Int(x, "bond_id"), Text(x, "data")};
             if (Int(x, "image_id") != image->id) return Refuse(res, "Image does not match.");
             const std::string error = CheckHotSpot(*image, h.weldId, h.bondId, h.data);
             if (!error.empty()) return Refuse(res, error);
             // A location can have one spot on an image, because update and delete find a spot by
             // image and location and not by its id.
             for (const auto& o : hotSpots)
               if (o.imageId == h.imageId && o.weldId == h.weldId && o.bondId == h.bondId)
                 return Refuse(res, "The location already has a hot spot on this image.");
             added.push_back(h);
           }
           if (added.empty()) return Refuse(res, "No hot spot given.");
           TAnswer a;
           for (auto& h : added) {
             // Numbers are given out after the checks, so a refused request uses none up.
             h.id = nextHotSpotId++;
             hotSpots.push_back(h);
             AddHotSpot(a.root, h);
           }
           Send(res, a);
         }));
  // Both ids must match, so a request for a weld has to leave the bond id at 0. Null when there is
  // no such spot.
  const auto findSpot = [this](int imageId, pugi::xml_node x) -> THotSpotRec* {
    for (auto& h : hotSpots)
      if (h.imageId == imageId && h.weldId == Int(x, "weld_id") && h.bondId == Int(x, "bond_id")) return &h;
    return nullptr;
  };
  s.Post("/hot_spots/update", on([this, findSpot](const httplib::Request& req, httplib::Response& res) {
           TRequestDoc r(req.body);
           const TImageRec* image = Image(Int(r.Root(), "image_id"));
           if (!image) return Refuse(res, "Image not found.");
           for (pugi::xml_node x : r.Root().children("HotSpot")) {
             THotSpotRec* h = findSpot(image->id, x);
             if (!h) return Refuse(res, "Hot spot not found.");
             // The stored location is checked again with the new layout, so a spot cannot be
             // updated once its location is gone.
             const std::string error = CheckHotSpot(*image, h->weldId, h->bondId, Text(x, "data"));
             if (!error.empty()) return Refuse(res, error);
           }
           // A second pass, after all entries have passed. The lookup cannot fail here, as the
           // first pass found the same spots and nothing was changed in between.
           for (pugi::xml_node x : r.Root().children("HotSpot")) findSpot(image->id, x)->data = Text(x, "data");
           Ok(res);
         }));
  s.Post("/hot_spots/delete", on([this, findSpot](const httplib::Request& req, httplib::Response& res) {
           TRequestDoc r(req.body);
           const TImageRec* image = Image(Int(r.Root(), "image_id"));
           if (!image) return Refuse(res, "Image not found.");
           // The ids are collected before anything is erased: one unknown spot refuses the request
           // and leaves the others in place.
           std::vector<int> ids;
           for (pugi::xml_node x : r.Root().children("HotSpot")) {
             THotSpotRec* h = findSpot(image->id, x);
             if (!h) return Refuse(res, "Hot spot not found.");
             ids.push_back(h->id);
           }
           std::erase_if(hotSpots,
                         [&](const THotSpotRec& h) { return std::find(ids.begin(), ids.end(), h.id) != ids.end(); });
           Ok(res);
         }));
}

void TPartRoutes::TImpl::RegisterLocations(httplib::Server& s, bool bond) {
  auto on = [&](THandler h) { return host.route(Guarded(std::move(h))); };
  const std::string base = bond ? "/bonds" : "/welds";
  // Points to a text constant, so the handlers may keep the pointer after this method returns.
  const char* element = bond ? "Bond" : "Weld";

  s.Post(base, on([this, bond, element](const httplib::Request& req, httplib::Response& res) {
           TRequestDoc r(req.body);
           pugi::xml_node x = r.Root().child(element);
           const std::string error = CheckLocation(x, bond);
           if (!error.empty()) return Refuse(res, error);
           TAnswer a;
           // Answers the whole record, which tells the client the new id and a uid made by the
           // server.
           AddLocation(a.root, NewLocation(x, bond));
           Send(res, a);
         }));
  s.Post(base + "/import", on([this, bond, element](const httplib::Request& req, httplib::Response& res) {
           // As a server without a transaction: the entries before the one
           // it refuses stay stored.
           TRequestDoc r(req.body);
           TAnswer a;
           for (pugi::xml_node x : r.Root().children(element)) {
             const std::string error = CheckLocation(x, bond);
             // The answer built so far is dropped here, so the client is not told the ids of the
             // entries already stored.
             if (!error.empty()) return Refuse(res, error);
             AddLocation(a.root, NewLocation(x, bond));
           }
           Send(res, a);
         }));
  s.Post(base + "/update", on([this, bond, element](const httplib::Request& req, httplib::Response& res) {
           TRequestDoc r(req.body);
           // Unlike the import, this checks all entries before it changes the first, so a refused
           // request changes nothing. Deleted records count as not found.
           for (pugi::xml_node x : r.Root().children(element)) {
             if (!Location(Int(x, "id"), bond)) return Refuse(res, std::string(element) + " not found.");
             if (Has(x, "name") && Text(x, "name").empty()) return Refuse(res, "Name cannot be blank.");
           }
           for (pugi::xml_node x : r.Root().children(element)) {
             TLocationRec* l = Location(Int(x, "id"), bond);
             // "part_id" is not among the fields taken, so an update cannot move a location to
             // another part.
             TakeFields(*l, x);
             Touch(l->partId);
           }
           Ok(res);
         }));
  s.Post(base + "/addMany", on([this, bond](const httplib::Request& req, httplib::Response& res) {
           TRequestDoc r(req.body);
           const int partId = Int(r.Root(), "part_id");
           if (!Part(partId)) return Refuse(res, "Part not found.");
           // "names" occurs once per location and holds one name. One blank name refuses them all.
           for (pugi::xml_node n : r.Root().children("names"))
             if (std::string(n.text().as_string()).empty()) return Refuse(res, "Name cannot be blank.");
           for (pugi::xml_node n : r.Root().children("names")) {
             // The new record has a name and a uid only; its other fields stay out of the answers
             // until an update sends them.
             locations.push_back({nextLocationId++, partId, bond, {{"name", n.text().as_string()}}});
             locations.back().f["uid"] = NewUid(nextUid++);
           }
           Ok(res);
         }));
  s.Post(base + "/delete", on([this, bond, element](const httplib::Request& req, httplib::Response& res) {
           TRequestDoc r(req.body);
           // All must exist before the first is deleted, so a wrong id leaves the list as it was.
           for (pugi::xml_node x : r.Root().children(element))
             if (!Location(Int(x, "id"), bond)) return Refuse(res, std::string(element) + " not found.");
           for (pugi::xml_node x : r.Root().children(element)) DeleteLocation(Int(x, "id"), bond);
           Ok(res);
         }));
  s.Get(base + "/viewMany", on([this, bond](const httplib::Request& req, httplib::Response& res) {
          TAnswer a;
          pugi::xml_node list = a.root.append_child(bond ? "bonds" : "welds");
          std::stringstream ids(req.get_param_value("ids"));
          // The answer follows the order asked for: "12,11" lists 12 first. Unknown ids are passed
          // over without an error, and deleted records are included with their mark.
          for (std::string id; std::getline(ids, id, ',');)
            for (const auto& l : locations)
              if (l.id == std::atoi(id.c_str()) && l.bond == bond) AddLocation(list, l);
          Send(res, a);
        }));
}

TPartRoutes::TPartRoutes(TPartsHost host) : FImpl(std::make_unique<TImpl>(std::move(host))) {}
TPartRoutes::~TPartRoutes() = default;
void TPartRoutes::Register(httplib::Server& server) { FImpl->Register(server); }

// Searches groups, then parts, then welds and bonds, ignoring case. It takes no lock, so the
// caller must keep the lists from changing meanwhile.
void TPartRoutes::AppendMatches(const std::string& query, pugi::xml_node root) const {
  const auto lower = [](std::string t) {
    // tolower is defined only for values of unsigned char, and the bytes of UTF-8 letters may be
    // negative as plain char, hence the cast.
    for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  const std::string q = lower(query);
  int index = 0;
  const auto match = [&](const char* type, int id, int parentId, const std::string& parentText,
                         const std::string& text) {
    // An empty query would be found in every text, so it is made to match nothing.
    if (q.empty() || lower(text).find(q) == std::string::npos) return;
    pugi::xml_node x = root.append_child("match");
    Add(x, "type", type);
    Add(x, "id", id);
    Add(x, "parent_id", parentId);
    Add(x, "parent_text", parentText);
    Add(x, "text", text);
    // Counts the matches across all kinds from 0, so it also gives their place in the answer.
    Add(x, "index", index++);
  };
  // The lookups are not const; going through the pointer allows them in this const method.
  auto& impl = *FImpl;
  for (const auto& g : impl.groups) {
    const TGroupRec* parent = impl.Group(g.parentId);
    // A missing parent is reported as -1 and an empty text, not as the 0 used inside the records.
    match("Group", g.id, parent ? parent->id : -1, parent ? parent->name : "", g.name);
  }
  for (const auto& p : impl.parts) {
    const TGroupRec* group = impl.Group(p.groupId);
    match("Part", p.id, group ? group->id : -1, group ? group->name : "", p.name);
  }
  for (const auto& l : impl.locations) {
    const TPartRec* part = impl.Part(l.partId);
    const auto name = l.f.find("name");
    // A location is left out when it is deleted, when its part does not exist or when it has no
    // name.
    if (!l.deleted && part && name != l.f.end()) match(l.bond ? "Bond" : "Weld", l.id, part->id, part->name, name->second);
  }
}

bool TPartRoutes::FindPart(int id, std::string& measurementType) const {
  const TPartRec* p = FImpl->Part(id);
  // `measurementType` is left untouched when the part does not exist, so callers must look at the
  // result first.
  if (p) measurementType = p->measurementType;
  return p != nullptr;
}

}  // namespace qov
