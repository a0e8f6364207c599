/*
 * Answers the test server's calls about users and groups, template revisions, decision reasons,
 * algorithm presets and routes from records in memory. A protocol request passes through
 * host.route and the rights check in Guarded, then a handler parses the body, checks it, changes
 * the records and sends an answer or a refusal. Users and groups belong to the host, the other
 * records to TImpl. A revision is a complete gzip file built when it is made, so a later change to
 * the reasons shows in newer revisions and leaves older files as they were. Protocol handlers take
 * no lock themselves, while the control address locks host.lock.
 */
#include "tools/qov-test-server/qov_test_server_services.h"
#include "tools/qov-test-server/qov_test_server_xml.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <pugixml.hpp>
#include <sstream>

namespace qov {

namespace {


// Sixteen random bytes written as a 36-character upper-case UUID, the length that POST /users asks
// of a uid. Two bytes are adjusted first so that the value reads as a random (version 4) UUID.
std::string NewUid() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  // The upper half of byte 6 carries the version: 0xAB becomes 0x4B, so the third group begins
  // with 4.
  b[6] = (b[6] & 0x0F) | 0x40;
  // The two top bits of byte 8 become binary 10, the UUID variant: 0xFF turns into 0xBF, and the
  // fourth group begins with 8, 9, A or B.
  b[8] = (b[8] & 0x3F) | 0x80;
  // Room for 32 digits, 4 dashes and the closing zero, 37 in total.
  char out[40];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

// The MD5 of the raw bytes as 32 hex digits, high half of a byte first: 0x5A gives "5A", or "5a"
// when upper is false.
std::string Md5Hex(const std::string& data, bool upper) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
  const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) out += hex[digest[i] >> 4], out += hex[digest[i] & 15];
  return out;
}

// Compresses the data in one deflate call. That works because the output buffer is sized
// beforehand for the worst case, so there is no loop to drain it.
std::string Gzip(const std::string& data) {
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer in place of
  // its own wrapper.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the upper limit for a single Z_FINISH call. With a smaller buffer deflate
  // would stop early and the file would lack its end.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts the worst-case buffer down to the bytes really written. total_out must be read before
  // deflateEnd closes the stream.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A gzip member of `prefix`, `count` bytes of `fill` and `suffix`, made in
// pieces: a small file that inflates to any size (a gzip bomb).
std::string GzipRepeated(const std::string& prefix, char fill, uint64_t count, const std::string& suffix) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  // One block of 1 MiB is fed again and again, so memory use follows the compressed size and not
  // count.
  const std::string block(1 << 20, fill);
  char buf[65536];
  // Hands one piece to the stream and drains the output. A completely filled buffer may mean that
  // more is waiting, so the loop goes on until deflate leaves some room.
  auto feed = [&](const char* data, size_t size, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(size);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(prefix.data(), prefix.size(), Z_NO_FLUSH);
  // Full blocks first, then the rest: a count of 2.5 MiB is fed as 1 MiB, 1 MiB and 0.5 MiB. A
  // count of 0 skips the loop and joins prefix and suffix directly.
  for (uint64_t left = count; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    feed(block.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  // Z_FINISH belongs to the last piece alone, as it closes the member with its checksum and
  // length.
  feed(suffix.data(), suffix.size(), Z_FINISH);
  deflateEnd(&z);
  return out;
}

// "pw64": Base64 with line breaks.
std::string DecodeBase64(const std::string& text) {
  // Line breaks are dropped before decoding, because the length checks and the look at the padding
  // below count characters.
  std::string clean;
  for (char c : text) {
    if (c != '\r' && c != '\n') clean += c;
  }
  // Base64 comes in groups of four. Text of another length gives an empty string, which the
  // password change then refuses as a blank password.
  if (clean.size() % 4 != 0) return {};
  // Four characters decode to three bytes, so 8 characters need 6; the extra 3 keep the buffer
  // from being empty when the text is.
  std::string out(clean.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return {};
  size_t size = static_cast<size_t>(n);
  // EVP_DecodeBlock counts padding as decoded zero bytes, so a byte is taken off for each closing
  // "=". "TQ==" reports 3 bytes, loses 2 here and leaves the single byte "M".
  if (!clean.empty() && clean.back() == '=') --size;
  if (clean.size() > 1 && clean[clean.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

// --- records ---

struct TRevisionRec {
  // The id is also written into the file, so a record and its file must be made together, as
  // MakeRevision does.
  int id;
  std::string name, created, altUrl;
  std::string file;  // the gzip file as served
};

// The position in the vector is the order in which GET /reasons lists them; there is no order
// field, and a reorder moves the record itself.
struct TReasonRec {
  int id;
  std::string uid, caption;
  int type;
};

// The data is kept as the text the client sent and is not parsed. A count above 0 stands for welds
// that use the preset and blocks its deletion.
struct TPresetRec {
  int id;
  std::string name, data;
  int count;
};

// One stop of a route. Exactly one of weldId and bondId is nonzero; POST /route_items refuses a
// stop with both or neither, and AddRouteItem relies on it when it picks the element to write.
struct TRouteItemRec {
  int id;
  int position;
  int weldId = 0, bondId = 0, imageId = 0;
};

// The order of items in the vector is the order of the route, and Renumber derives the positions
// from it. The control address can set other positions, so code must not use a position as an
// index.
struct TRouteRec {
  int id;
  int partId;
  std::string name, comment, measurementType;
  std::vector<TRouteItemRec> items;
};

// Serves for the seeded parts and also as the shape in which FindPart returns what the host knows
// about a part.
struct TPartRec {
  int id;
  std::string name, measurementType;
};

}  // namespace

// The state behind TServiceRoutes and the handlers that work on it. The records sit in plain
// vectors, so a pointer or reference to one holds only until its vector grows or loses an element;
// handlers finish with it before that or copy the record first.
struct TServiceRoutes::TImpl {
  TServiceHost host;
  // The value that GET /users sends in its X-LoginUserEnum header. Setting it empty through the
  // control address leaves the header out.
  std::string loginUserEnum = "true";
  // Case of the MD5 digits in the revision list. The control address switches to lower case for
  // "lower" and to upper case for other values.
  bool md5Upper = true;
  std::vector<TRevisionRec> revisions;
  std::vector<TReasonRec> reasons;
  std::vector<TPresetRec> presets;
  std::vector<TPartRec> parts;
  mutable TPartRec foundPart{};  // a part of the part service, as FindPart hands it out
  std::vector<TRouteRec> routes;
  // The counters for reasons, presets, routes and route items start above the seeded ids (4, 2, 3
  // and 106), so new records cannot collide with them. Revisions start at 1 because the seeded
  // ones draw their ids here too. Deleting a record does not give its id back.
  int nextUserId = 100, nextRevisionId = 1, nextReasonId = 20, nextPresetId = 30, nextRouteId = 40,
      nextRouteItemId = 500;
  // The distance between positions that Renumber writes: 1 gives 1, 2, 3 and 10 gives 10, 20, 30.
  // A change takes effect for a route at its next renumbering, and the control address raises
  // values below 1 to 1.
  int positionStep = 1;
  int revisionsMade = 0;  // how often the revisions were made anew (revisions_remade)

  // Seeding writes host.serverUid and host.serverName into the first revisions, so both must be
  // set before the host is handed over.
  explicit TImpl(TServiceHost h) : host(std::move(h)) { Seed(); }

  // Lays the starting records. The revisions come last, since their files are built from the parts
  // and reasons set here.
  void Seed() {
    parts = {{1, "Door inner panel left", "qelt-steel"},
             {2, "B-pillar reinforcement", "qelt-steel"},
             {3, "Roof bow bonded", "tarvo-aluminum"}};
    reasons = {{1, "3E1B7C52-90D4-4F3A-B8E6-2C5D7A91F043", "Weld outside the flange", 1},
               {2, "6A2D4F81-C3B5-4E97-A1D8-5F0B3C6E9274", "Surface contaminated", 1},
               {3, "9C4E2A17-5B8D-4A61-93F2-E07D1B4C8A35", "Probe could not reach the spot", 2},
               {4, "D15B8E3C-7A2F-4C09-8E64-B3A9F2D07C16", "Re-inspected after repair", 3}};
    // The last number is the usage count. With 12 and 3 both presets refuse deletion until
    // unused_presets sets the counts to 0.
    presets = {{1, "Default steel",
                "{\"type\":\"v3weld\",\"absolute-adjustment\":0,\"min-size-adjustment\":\"off\",\"peak-detector\":"
                "\"standard\",\"echo-shape-processing\":\"off\",\"secondary-echo-processing\":\"off\"}",
                12},
               {2, "Coated sheets",
                "{\"type\":\"v3weld\",\"absolute-adjustment\":0.0005,\"min-size-adjustment\":\"on\",\"peak-detector\":"
                "\"smart\",\"echo-shape-processing\":\"on\",\"secondary-echo-processing\":\"moderate\"}",
                3}};
    // An item reads id, position, weld, bond, image. {101, 1, 11, 0, 1} is weld 11 on image 1 as
    // the first stop, and {105, 1, 0, 21, 4} is bond 21 on image 4.
    routes = {{1,
               1,
               "Standard route",
               "Upper flange first",
               "qelt-steel",
               {{101, 1, 11, 0, 1}, {102, 2, 12, 0, 1}, {103, 3, 13, 0, 2}}},
              {2, 1, "Short check", "", "qelt-steel", {{104, 1, 13, 0, 2}}},
              {3, 3, "Bead sequence", "", "tarvo-aluminum", {{105, 1, 0, 21, 4}, {106, 2, 0, 22, 4}}}};
    MakeRevision("Initial release", "2026-09-01 07:30:00");
    MakeRevision("Week 44 changes", "2026-10-30 15:05:12");
  }

  // The templates as the legacy package builder reads them: groups (one
  // nested), a weld part with welds, a PNG and a JPEG image with hot spots and
  // a route with two items at one position, a bond part, users (the default
  // administrator, one needing an account upgrade) and the reasons.
  void AddLegacyTemplates(pugi::xml_node root) const {
    // Adds a child element with text. The element is written for an empty value as well, so a user
    // without an alt_id still has that element.
    auto text = [](pugi::xml_node n, const char* name, const std::string& value) {
      n.append_child(name).text() = value.c_str();
    };
    // 2x2 images made by ImageMagick.
    static const char* kPng =
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACAQMAAABIeJ9nAAAABlBMVEX/AAD///9BHTQRAAAADElEQVQI12NgYGAAAAAEAAEnNCcKAAAAAElF"
        "TkSuQmCC";
    static const char* kJpeg =
        "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgUGCQgKCgkICQkKDA8MCgsOCwkJDRENDg8QEBEQCgwS"
        "ExIQEw8QEBD/2wBDAQMDAwQDBAgEBAgQCwkLEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBD/wAAR"
        "CAACAAIDAREAAhEBAxEB/8QAFAABAAAAAAAAAAAAAAAAAAAACP/EABQQAQAAAAAAAAAAAAAAAAAAAAD/xAAVAQEBAAAAAAAAAAAAAAAAAAAH"
        "Cf/EABQRAQAAAAAAAAAAAAAAAAAAAAD/2gAMAwEAAhEDEQA/ADoDFU3/2Q==";
    pugi::xml_node body = root.append_child("Group");
    text(body, "uid", "5A000000-0000-0000-0000-000000000001");
    text(body, "name", "Body shop");
    pugi::xml_node door = body.append_child("Part");
    text(door, "uid", "5B000000-0000-0000-0000-000000000001");
    text(door, "name", "Door inner panel left");
    text(door, "measurement_type", "qelt-steel");
    // The columns are id, uid, name and the three stack values front, middle and back. The ids are
    // used again by the hot spots and route items below and must stay in step with them.
    const char* welds[][6] = {{"101", "5C000000-0000-0000-0000-000000000001", "WP-101", "800", "0", "1500"},
                              {"102", "5C000000-0000-0000-0000-000000000002", "WP-102", "700", "900", "1100"}};
    for (const auto& w : welds) {
      pugi::xml_node weld = door.append_child("Weld");
      text(weld, "id", w[0]);
      text(weld, "uid", w[1]);
      text(weld, "name", w[2]);
      text(weld, "stack_front", w[3]);
      text(weld, "stack_middle", w[4]);
      text(weld, "stack_back", w[5]);
      text(weld, "diameter_min", "3000");
      text(weld, "diameter_target", "4500");
      text(weld, "schedule", "12");
    }
    const char* images[][3] = {{"5D000000-0000-0000-0000-000000000001", kPng, "{\"lx\":10, \"ly\":-20, \"ts\": [{\"x\":100, \"y\":200}]}"},
                               {"5D000000-0000-0000-0000-000000000002", kJpeg, "{\"lx\":0, \"ly\":0, \"ts\": [{\"x\":1, \"y\":1}]}"}};
    // Counts up with the images: the first image's hot spot names weld 101, the second names 102.
    // A third image would need a weld 103 in this part.
    int weldOfSpot = 101;
    for (const auto& i : images) {
      pugi::xml_node image = door.append_child("Image");
      text(image, "uid", i[0]);
      text(image, "data", i[1]);
      text(image, "crc32", "0");
      pugi::xml_node spot = image.append_child("HotSpot");
      text(spot, "weld_id", std::to_string(weldOfSpot++));
      text(spot, "data", i[2]);
    }
    pugi::xml_node route = door.append_child("Route");
    text(route, "uid", "5E000000-0000-0000-0000-000000000001");
    text(route, "name", "Door round");
    for (const char* weldId : {"101", "102"}) {
      pugi::xml_node item = route.append_child("RouteItem");
      text(item, "position", "1");
      text(item, "weld_id", weldId);
    }
    pugi::xml_node nested = body.append_child("Group");
    text(nested, "uid", "5A000000-0000-0000-0000-000000000002");
    text(nested, "name", "Bonded parts");
    pugi::xml_node hood = nested.append_child("Part");
    text(hood, "uid", "5B000000-0000-0000-0000-000000000002");
    text(hood, "name", "Hood");
    text(hood, "measurement_type", "tarvo-steel");
    // A weld of a bond part: the legacy package leaves it out with its part.
    pugi::xml_node hoodWeld = hood.append_child("Weld");
    text(hoodWeld, "id", "103");
    text(hoodWeld, "uid", "5C000000-0000-0000-0000-000000000003");
    text(hoodWeld, "name", "WP-103");
    // The columns are uid, name, login, user group, alt_id and public password hash. The elements
    // below are written in another order, with the group (column 3) after the hash, so the indexes
    // do not simply count up.
    const char* users[][6] = {
        {"3C5E81F0-6B2D-4E9A-9F14-C7A2E05B8D36", "Administrator", "admin", "3", "",
         "$2b$10$adminadminadminadminadABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
        {"5F000000-0000-0000-0000-000000000001", "Ines Inspector", "inspector", "1", "I-17",
         "$2b$10$inspectorinspectorinspABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
        {"5F000000-0000-0000-0000-000000000002", "Old Account", "old", "1", "", ""}};
    for (const auto& u : users) {
      pugi::xml_node user = root.append_child("User");
      text(user, "uid", u[0]);
      text(user, "name", u[1]);
      text(user, "login", u[2]);
      text(user, "alt_id", u[4]);
      text(user, "image_index", "0");
      text(user, "pwd_hash_public", u[5]);
      text(user, "Ugroup", u[3]);
      // Converted to std::string because comparing the two char pointers would compare addresses
      // and not the text.
      if (std::string(u[2]) == "old") text(user, "network_account_upgrade_required", "true");
    }
    // Taken from the current reasons in their current order, so a revision made after a reorder or
    // an edit carries the change.
    for (const auto& r : reasons) {
      pugi::xml_node reason = root.append_child("Reason");
      text(reason, "uid", r.uid);
      text(reason, "caption", r.caption);
      text(reason, "type", std::to_string(r.type));
    }
  }

  // Builds the XML document, compresses it and appends the record, using up the next revision id.
  // The returned reference points into the vector and ends with the next revision added or
  // removed.
  TRevisionRec& MakeRevision(const std::string& name, const std::string& created) {
    const int revisionId = nextRevisionId++;
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("templates");
    // The uid stands in braces here; the file made for revision_bomb writes it in the same form.
    root.append_attribute("server_uid") = ("{" + host.serverUid + "}").c_str();
    root.append_attribute("revision_id") = revisionId;
    root.append_attribute("server_name") = host.serverName.c_str();
    root.append_attribute("server_url") = "";
    root.append_attribute("revision_name") = name.c_str();
    // A server made anew hands out the same ids for other files.
    if (revisionsMade > 0) root.append_attribute("made") = revisionsMade;
    // These are the seeded parts, also when host.findPart answers the lookups of the route calls.
    for (const auto& p : parts) {
      pugi::xml_node part = root.append_child("part");
      part.append_attribute("id") = p.id;
      part.append_attribute("name") = p.name.c_str();
      part.append_attribute("measurement_type") = p.measurementType.c_str();
    }
    AddLegacyTemplates(root);
    std::ostringstream text;
    doc.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    // The alternative URL starts empty; POST /revisions fills it in through the returned
    // reference.
    revisions.push_back({revisionId, name, created, "", Gzip(text.str())});
    return revisions.back();
  }

  // Finds deleted users too, which restoring needs and which lets a second delete be told from an
  // unknown id. The pointer goes stale when a user is added.
  TUserRec* FindUser(int id) {
    for (auto& u : *host.users) {
      if (u.id == id) return &u;
    }
    return nullptr;
  }

  // Writes a user as the lists and the answers to saving show it. The group numbers become
  // repeated Ugroup elements directly inside User, whereas a request brings them in a wrapper of
  // their own (see ReadGroups).
  static void AddUser(pugi::xml_node parent, const TUserRec& u) {
    pugi::xml_node x = parent.append_child("User");
    Add(x, "id", u.id);
    Add(x, "uid", u.uid);
    Add(x, "login", u.login);
    Add(x, "name", u.name);
    Add(x, "pwd_hash_public", u.publicHash);
    Add(x, "alt_id", u.altId);
    // Only the first 29 characters go out. In a bcrypt string these are version, cost and salt
    // ("$2b$10$" is 7, the salt 22), so the hash itself stays behind. A shorter string is sent
    // whole.
    Add(x, "pwd_hash_private", u.privateHash.substr(0, 29));
    Add(x, "image_index", u.imageIndex);
    Add(x, "deleted", u.deleted ? "true" : "false");
    if (u.networkAccountUpgradeRequired) Add(x, "network_account_upgrade_required", "true");
    Add(x, "last_seen", "2026-11-02 08:15:00");  // not read by the client
    for (int g : u.groups) Add(x, "Ugroup", g);
  }

  // The group numbers of {Ugroup}; false for a number outside 1 to 7.
  static bool ReadGroups(pugi::xml_node root, std::vector<int>& groups) {
    // The list is replaced and not added to. After a false return it holds the numbers before the
    // bad one, so callers must drop it.
    groups.clear();
    // The request nests the elements: an outer Ugroup under the root holds one Ugroup per number.
    // Without the outer element the result is an empty list and true, a user in no group.
    for (pugi::xml_node g : root.child("Ugroup").children("Ugroup")) {
      // Text that is not a number reads as 0 and is refused by the range check.
      const int n = g.text().as_int(0);
      if (n < 1 || n > 7) return false;
      groups.push_back(n);
    }
    return true;
  }

  // An empty login may be shared by several users. exceptId lets a user keep the login it already
  // has; a new user passes 0. Deleted users still hold their logins, and the comparison heeds
  // case.
  bool LoginTaken(const std::string& login, int exceptId) {
    if (login.empty()) return false;
    for (const auto& u : *host.users) {
      if (u.login == login && u.id != exceptId) return true;
    }
    return false;
  }

  // --- handlers; reads are open, writes need the section's user group ---

  THandler Guarded(int writeRight, THandler handler) {
    return [this, writeRight, handler](const httplib::Request& req, httplib::Response& res) {
      if (!host.guard(req, res, req.method == "GET" ? kAnyone : writeRight)) return;
      handler(req, res);
    };
  }

  // Registers the addresses. The handlers keep a pointer to this TImpl, so it must live as long as
  // the server may call them.
  void Register(httplib::Server& s) {
    // "on" reads this variable at the moment a handler is registered, and Guarded keeps a copy.
    // Each assignment below therefore sets the right for the registrations that follow it, and
    // moving a registration to another section changes who may call it.
    int writeRight = 3;  // user administration
    auto on = [&](THandler h) { return host.route(Guarded(writeRight, std::move(h))); };

    // Registered without "on", so there is no rights check and the lock is taken here. One call
    // may carry several parameters; they are worked through in the order below.
    s.Get("/_control/services", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> guard(*host.lock);
      if (req.has_param("login_user_enum")) loginUserEnum = req.get_param_value("login_user_enum");
      if (req.has_param("revision_md5_case")) md5Upper = req.get_param_value("revision_md5_case") != "lower";
      if (req.has_param("unused_presets"))  // no joint refers to a preset any more
        for (auto& p : presets) p.count = 0;
      // Positions as a real server may leave them: every renumbering in
      // steps of N (route_position_step=N), or one route's positions set as
      // given, gaps and repeats allowed (route_positions=<id>:<p>,<p>,...).
      if (req.has_param("route_position_step"))
        positionStep = std::max(1, std::atoi(req.get_param_value("route_position_step").c_str()));
      // "1:5,5,9" gives the three stops of route 1 the positions 5, 5 and 9. The values last until
      // the route is next renumbered.
      if (req.has_param("route_positions")) {
        const std::string v = req.get_param_value("route_positions");
        const size_t colon = v.find(':');
        // Without a colon, or with an unknown route id, nothing is changed and the answer is still
        // "ok".
        if (TRouteRec* route = colon == std::string::npos ? nullptr : FindRoute(std::atoi(v.substr(0, colon).c_str()))) {
          size_t at = colon + 1;
          for (auto& item : route->items) {
            // Fewer values than stops leave the remaining stops as they are: with "1:5" the search
            // starts past the end after the first stop.
            if (at > v.size()) break;
            size_t end = v.find(',', at);
            if (end == std::string::npos) end = v.size();
            item.position = std::atoi(v.substr(at, end - at).c_str());
            at = end + 1;
          }
        }
      }
      if (req.has_param("revisions_remade")) {
        // As a server reset with the same identity: its revisions begin
        // again at id 1, with the same names, in files of other checksums.
        ++revisionsMade;
        revisions.clear();
        nextRevisionId = 1;
        // Names and times must match those in Seed. What sets the files apart is the "made"
        // attribute, which MakeRevision writes once revisionsMade is above 0.
        MakeRevision("Initial release", "2026-09-01 07:30:00");
        MakeRevision("Week 44 changes", "2026-10-30 15:05:12");
      }
      if (req.has_param("revision_bomb")) {
        // A revision whose file is small but inflates to that many MB of
        // blanks inside its root element; listed with its true MD5.
        const uint64_t mb = std::strtoull(req.get_param_value("revision_bomb").c_str(), nullptr, 10);
        // Drawn from the same counter as ordinary revisions, so the file is listed, fetched and
        // deleted like them.
        const int revisionId = nextRevisionId++;
        const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<templates server_uid=\"{" +
                                 host.serverUid + "}\" revision_id=\"" + std::to_string(revisionId) + "\">";
        // Shifting by 20 turns MB into bytes: 3 becomes 3145728 blanks between the opening and the
        // closing tag.
        revisions.push_back(
            {revisionId, "bomb", NowText(), "", GzipRepeated(head, ' ', mb << 20, "</templates>\n")});
        // Answers the new id in place of "ok", so the caller knows which revision to fetch.
        res.set_content(std::to_string(revisionId), "text/plain");
        return;
      }
      res.set_content("ok", "text/plain");
    });

    // --- users and groups ---
    s.Get("/ugroups", on([this](const httplib::Request&, httplib::Response& res) {
            TAnswer a;
            for (const auto& [id, name] : *host.groups) {
              pugi::xml_node g = a.root.append_child("Ugroup");
              Add(g, "id", id);
              Add(g, "name", name);
              Add(g, "rights", "");  // not read by the client
            }
            Send(res, a);
          }));
    s.Get("/users", on([this](const httplib::Request& req, httplib::Response& res) {
            // Deleted users are listed only on request with inactive=yes.
            const bool inactive = req.get_param_value("inactive") == "yes";
            TAnswer a;
            for (const auto& u : *host.users) {
              if (!u.deleted || inactive) AddUser(a.root, u);
            }
            Send(res, a);
            if (!loginUserEnum.empty()) res.set_header("X-LoginUserEnum", loginUserEnum);
          }));
    s.Post("/users", on([this](const httplib::Request& req, httplib::Response& res) {
             TRequestDoc r(req.body);
             pugi::xml_node u = r.Root().child("User");
             TUserRec rec;
             // The id is drawn before the checks, so a refused call leaves a gap in the numbering.
             rec.id = nextUserId++;
             rec.uid = Text(u, "uid");
             rec.name = Text(u, "name");
             rec.login = Text(u, "login");
             rec.altId = Text(u, "alt_id");
             rec.imageIndex = Int(u, "image_index");
             // Problems are collected and not answered one at a time, so a request with a blank
             // name and a taken login gets both messages.
             std::vector<std::string> errors;
             if (rec.name.empty()) errors.push_back("Name cannot be blank.");
             // Checks the length alone; the characters are not looked at.
             if (rec.uid.size() != 36) errors.push_back("Uid is invalid.");
             if (LoginTaken(rec.login, 0)) errors.push_back("Login has already been taken.");
             if (!ReadGroups(r.Root(), rec.groups)) errors.push_back("Unknown user group.");
             if (!errors.empty()) return RefuseAll(res, errors);
             const std::string password = DecodeBase64(Text(u, "pw64"));
             // Must come before push_back, which stores a copy: a password set on rec afterwards
             // would not reach the user list.
             host.setPassword(rec, password);
             host.users->push_back(rec);
             TAnswer a;
             AddUser(a.root, rec);
             Send(res, a);
           }));
    // Changes login, name, alt_id, image index and groups; uid and password stay as they are. The
    // groups are replaced as a whole, so a request without any takes the user out of its groups.
    s.Post(R"(/users/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
             TUserRec* rec = FindUser(IdOf(req));
             if (!rec) return Refuse(res, "User not found.");
             TRequestDoc r(req.body);
             pugi::xml_node u = r.Root().child("User");
             // Read into a local list first, so that a refused request leaves the user's groups
             // unchanged.
             std::vector<int> groups;
             std::vector<std::string> errors;
             if (Text(u, "name").empty()) errors.push_back("Name cannot be blank.");
             if (LoginTaken(Text(u, "login"), rec->id)) errors.push_back("Login has already been taken.");
             if (!ReadGroups(r.Root(), groups)) errors.push_back("Unknown user group.");
             if (!errors.empty()) return RefuseAll(res, errors);
             rec->login = Text(u, "login");
             rec->name = Text(u, "name");
             rec->altId = Text(u, "alt_id");
             rec->imageIndex = Int(u, "image_index");
             rec->groups = groups;
             TAnswer a;
             AddUser(a.root, *rec);
             Send(res, a);
           }));
    // A user is marked and not erased, so that it can be restored. An unknown id is answered with
    // NotFound, one already deleted with Refuse.
    s.Delete(R"(/users/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
               TUserRec* rec = FindUser(IdOf(req));
               if (!rec) return NotFound(res, "User not found.");
               if (rec->deleted) return Refuse(res, "User not found.");
               if (rec->id == host.signedInUser(req)) return Refuse(res, "You cannot delete yourself.");
               rec->deleted = true;
               Ok(res);
             }));
    s.Post(R"(/users/restore/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
             TUserRec* rec = FindUser(IdOf(req));
             TRequestDoc r(req.body);
             if (!rec) return Refuse(res, "User not found.");
             // The request has to hold an "activate" element; its content does not matter. A user
             // who is not deleted passes as well and stays as it was.
             if (!r.Root().child("activate")) return Refuse(res, "Nothing to do.");
             rec->deleted = false;
             Ok(res);
           }));
    s.Post(R"(/users/change_password/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
             TUserRec* rec = FindUser(IdOf(req));
             if (!rec) return Refuse(res, "User not found.");
             TRequestDoc r(req.body);
             const std::string password = DecodeBase64(Text(r.Root().child("User"), "pw64"));
             // DecodeBase64 returns an empty string for malformed text too, so that is refused
             // here with the same message.
             if (password.empty()) return Refuse(res, "Password cannot be blank.");
             host.setPassword(*rec, password);
             Ok(res);
           }));

    // --- template revisions ---
    writeRight = 6;  // synchronization
    s.Get("/revisions", on([this](const httplib::Request&, httplib::Response& res) {
            TAnswer a;
            for (const auto& r : revisions) {
              pugi::xml_node x = a.root.append_child("Revision");
              Add(x, "id", r.id);
              Add(x, "name", r.name);
              Add(x, "created", r.created);
              // Taken over the gzip bytes that the download sends, not over the XML inside, so a
              // client must check the file before unpacking it.
              Add(x, "md5", Md5Hex(r.file, md5Upper));
              Add(x, "size", static_cast<long long>(r.file.size()));  // not read by the client
            }
            Send(res, a);
          }));
    s.Get(R"(/revisions/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
            for (const auto& r : revisions) {
              if (r.id != IdOf(req)) continue;
              // The gzip file is the content itself and no Content-Encoding is set here, so the
              // client receives the very bytes the listed MD5 was taken from.
              res.set_content(r.file, "application/gzip");
              return;
            }
            NotFound(res, "Revision not found.");
          }));
    s.Post("/revisions", on([this](const httplib::Request& req, httplib::Response& res) {
             TRequestDoc r(req.body);
             pugi::xml_node x = r.Root().child("Revision");
             const std::string name = Text(x, "name");
             if (name.empty()) return Refuse(res, "Name cannot be blank.");
             // The reference stays good through this handler because no other revision is added
             // before its last use.
             TRevisionRec& rec = MakeRevision(name, NowText());
             rec.altUrl = Text(x, "alt_url");
             TAnswer a;
             Add(a.root.append_child("Revision"), "id", rec.id);
             Send(res, a);
           }));
    s.Delete(R"(/revisions/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
               // The number of erased records tells an unknown id from a real deletion.
               const auto n = std::erase_if(revisions, [&](const TRevisionRec& r) { return r.id == IdOf(req); });
               if (n == 0) return NotFound(res, "Revision not found.");
               Ok(res);
             }));

    // --- decision reasons ---
    writeRight = 4;  // template editing
    s.Get("/reasons", on([this](const httplib::Request&, httplib::Response& res) {
            TAnswer a;
            for (const auto& r : reasons) {
              pugi::xml_node x = a.root.append_child("Reason");
              Add(x, "id", r.id);
              Add(x, "uid", r.uid);
              Add(x, "caption", r.caption);
              Add(x, "type", r.type);
              Add(x, "usage_count", 0);  // not read by the client
            }
            Send(res, a);
          }));
    // Serves both creating and changing. The address /reasons/N has a captured number, so matches
    // holds more than the whole path; plain /reasons has none and adds a reason.
    auto saveReason = [this](const httplib::Request& req, httplib::Response& res) {
      TRequestDoc r(req.body);
      pugi::xml_node x = r.Root().child("Reason");
      const std::string caption = Text(x, "caption");
      if (caption.empty()) return Refuse(res, "Caption cannot be blank.");
      TReasonRec* rec = nullptr;
      if (req.matches.size() > 1) {
        for (auto& reason : reasons) {
          if (reason.id == IdOf(req)) rec = &reason;
        }
        if (!rec) return Refuse(res, "Reason not found.");
      } else {
        // The server makes the uid of a new reason itself. Caption and type given here are
        // placeholders, overwritten below for both cases.
        reasons.push_back({nextReasonId++, NewUid(), "", 1});
        rec = &reasons.back();
      }
      rec->caption = caption;
      rec->type = Int(x, "type", 1);
      TAnswer a;
      Add(a.root.append_child("Reason"), "id", rec->id);
      Send(res, a);
    };
    s.Post("/reasons", on(saveReason));
    s.Post(R"(/reasons/(\d+))", on(saveReason));
    // Takes the moves one after the other, each on the list as the previous one left it. From 1,
    // 2, 3, 4, moving 4 before 2 gives 1, 4, 2, 3.
    s.Post("/reasons/reorder", on([this](const httplib::Request& req, httplib::Response& res) {
             TRequestDoc r(req.body);
             for (pugi::xml_node x : r.Root().children("Reason")) {
               const int id = Int(x, "id"), before = Int(x, "before_id");
               auto it = std::find_if(reasons.begin(), reasons.end(), [&](const TReasonRec& t) { return t.id == id; });
               if (it == reasons.end()) return Refuse(res, "Reason not found.");
               // Copied because erase destroys the record and shifts those behind it. For the same
               // reason the target is looked up after the erase.
               const TReasonRec moved = *it;
               reasons.erase(it);
               auto at =
                   std::find_if(reasons.begin(), reasons.end(), [&](const TReasonRec& t) { return t.id == before; });
               reasons.insert(at, moved);  // an unknown "before" id moves it to the end
             }
             Ok(res);
           }));
    s.Delete(R"(/reasons/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
               if (std::erase_if(reasons, [&](const TReasonRec& r) { return r.id == IdOf(req); }) == 0) {
                 return NotFound(res, "Reason not found.");
               }
               Ok(res);
             }));

    // --- algorithm presets ---
    s.Get("/presets", on([this](const httplib::Request&, httplib::Response& res) {
            TAnswer a;
            for (const auto& p : presets) {
              pugi::xml_node x = a.root.append_child("Preset");
              Add(x, "id", p.id);
              Add(x, "name", p.name);
              Add(x, "data", p.data);
              Add(x, "count", p.count);
              Add(x, "modified", "2026-10-01 12:00:00");  // not read by the client
            }
            Send(res, a);
          }));
    auto savePreset = [this](const httplib::Request& req, httplib::Response& res) {
      TRequestDoc r(req.body);
      pugi::xml_node x = r.Root().child("Preset");
      const std::string name = Text(x, "name");
      const bool update = req.matches.size() > 1;
      // A new preset uses 0, an id that no preset has, so the name check below compares it with
      // every preset. A changed one skips itself and may keep its name.
      const int id = update ? IdOf(req) : 0;
      if (name.empty()) return Refuse(res, "Name cannot be blank.");
      for (const auto& p : presets) {
        if (p.name == name && p.id != id) return Refuse(res, "Name has already been taken.");
      }
      TPresetRec* rec = nullptr;
      if (update) {
        // The id in the body must agree with the one in the address.
        if (Int(x, "id") != id) return Refuse(res, "Preset id does not match.");
        for (auto& p : presets) {
          if (p.id == id) rec = &p;
        }
        if (!rec) return Refuse(res, "Preset not found.");
      } else {
        // The count of 0 means that a new preset can be deleted straight away.
        presets.push_back({nextPresetId++, "", "", 0});
        rec = &presets.back();
      }
      rec->name = name;
      rec->data = Text(x, "data");
      TAnswer a;
      Add(a.root.append_child("Preset"), "id", rec->id);
      Send(res, a);
    };
    s.Post("/presets", on(savePreset));
    s.Post(R"(/presets/(\d+))", on(savePreset));
    s.Delete(R"(/presets/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
               for (auto it = presets.begin(); it != presets.end(); ++it) {
                 if (it->id != IdOf(req)) continue;
                 if (it->count > 0) return Refuse(res, "Preset is used by welds.");
                 // The iterator is invalid after this, so the handler must leave the loop at once.
                 presets.erase(it);
                 return Ok(res);
               }
               NotFound(res, "Preset not found.");
             }));

    // --- routes ---
    s.Get(R"(/routes/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
            TRouteRec* route = FindRoute(IdOf(req));
            if (!route) return NotFound(res, "Route not found.");
            TAnswer a;
            AddRoute(a.root, *route);
            Send(res, a);
          }));
    s.Get(R"(/parts/routes/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
            // Tells an unknown part from a part without routes, which gets an empty answer.
            if (!FindPart(IdOf(req))) return NotFound(res, "Part not found.");
            TAnswer a;
            for (const auto& r : routes) {
              if (r.partId == IdOf(req)) AddRoute(a.root, r);
            }
            Send(res, a);
          }));
    s.Post("/routes", on([this](const httplib::Request& req, httplib::Response& res) {
             TRequestDoc r(req.body);
             pugi::xml_node x = r.Root().child("Route");
             // May point at the one slot that FindPart reuses, so the part's values are copied
             // into the route before another lookup.
             const TPartRec* part = FindPart(Int(x, "part_id"));
             if (!part) return Refuse(res, "Part not found.");
             if (Text(x, "name").empty()) return Refuse(res, "Name cannot be blank.");
             if (Text(x, "measurement_type") != part->measurementType) {
               return Refuse(res, "Measurement type does not match the part.");
             }
             routes.push_back({nextRouteId++, part->id, Text(x, "name"), "", part->measurementType, {}});
             TAnswer a;
             Add(a.root.append_child("Route"), "id", routes.back().id);
             Send(res, a);
           }));
    // Copies a route with its stops, their positions and images under the name with " (copy)"
    // added. The id stands directly under the root, not in a Route element.
    s.Post("/routes/copy", on([this](const httplib::Request& req, httplib::Response& res) {
             TRequestDoc r(req.body);
             TRouteRec* source = FindRoute(Int(r.Root(), "id"));
             if (!source) return Refuse(res, "Route not found.");
             // A copy by value, because push_back may move the routes and leave source dangling.
             TRouteRec copy = *source;
             copy.id = nextRouteId++;
             copy.name += " (copy)";
             // Stops are addressed by id when deleted or given an image, so the copy's stops get
             // ids of their own.
             for (auto& item : copy.items) item.id = nextRouteItemId++;
             routes.push_back(copy);
             TAnswer a;
             Add(a.root.append_child("Route"), "id", copy.id);
             Send(res, a);
           }));
    s.Post(R"(/routes/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
             TRouteRec* route = FindRoute(IdOf(req));
             if (!route) return Refuse(res, "Route not found.");
             TRequestDoc r(req.body);
             pugi::xml_node x = r.Root().child("Route");
             if (Text(x, "name").empty()) return Refuse(res, "Name cannot be blank.");
             // Name and comment are both replaced, so a request without a comment clears it. The
             // part, the measurement type and the stops stay.
             route->name = Text(x, "name");
             route->comment = Text(x, "comment");
             Ok(res);
           }));
    s.Delete(R"(/routes/(\d+))", on([this](const httplib::Request& req, httplib::Response& res) {
               if (std::erase_if(routes, [&](const TRouteRec& r) { return r.id == IdOf(req); }) == 0) {
                 return NotFound(res, "Route not found.");
               }
               Ok(res);
             }));
    // Adds stops in front of the one at before_position. With stops at 1, 2, 3 and two new ones
    // before 2, the new ones end up at 2 and 3 and the old second and third at 4 and 5.
    s.Post("/route_items", on([this](const httplib::Request& req, httplib::Response& res) {
             TRequestDoc r(req.body);
             TRouteRec* route = FindRoute(Int(r.Root(), "route_id"));
             if (!route) return Refuse(res, "Route not found.");
             // Gathered first and inserted together, so a refusal halfway leaves the route
             // unchanged.
             std::vector<TRouteItemRec> added;
             for (pugi::xml_node x : r.Root().children("RouteItem")) {
               TRouteItemRec item{nextRouteItemId++, 0, Int(x, "weld_id"), Int(x, "bond_id"), Int(x, "image_id")};
               // True when both ids are 0 and when both are set; a stop needs exactly one.
               if ((item.weldId == 0) == (item.bondId == 0))
                 return Refuse(res, "A route item needs a weld or a bond.");
               added.push_back(item);
             }
             // When no stop has that position, this is the end of the list and the new stops are
             // appended.
             auto at = PositionIterator(*route, Int(r.Root(), "before_position"));
             // Kept as an index because the insertion may invalidate the iterator; the answer
             // needs it to find the new stops again.
             const size_t first = static_cast<size_t>(at - route->items.begin());
             route->items.insert(at, added.begin(), added.end());
             Renumber(*route);
             TAnswer a;
             // Answers the new stops alone, read from the route after renumbering so that they
             // carry their final positions.
             for (size_t i = first; i < first + added.size(); ++i) AddRouteItem(a.root, *route, route->items[i]);
             Send(res, a);
           }));
    // Moves the stops named by position in front of before_position, in the order of the request.
    // With ids 101, 102, 103 at 1, 2, 3, moving position 3 before 1 gives 103, 101, 102, numbered
    // from the start again.
    s.Post("/route_items/reorder", on([this](const httplib::Request& req, httplib::Response& res) {
             TRequestDoc r(req.body);
             TRouteRec* route = FindRoute(Int(r.Root(), "route_id"));
             if (!route) return Refuse(res, "Route not found.");
             const int before = Int(r.Root(), "before_position");
             std::vector<TRouteItemRec> moved;
             for (pugi::xml_node x : r.Root().children("RouteItem")) {
               auto it = PositionIterator(*route, Int(x, "position"));
               if (it == route->items.end()) return Refuse(res, "Route item not found.");
               moved.push_back(*it);
             }
             // Remembers the target by its id, since erasing the moved stops shifts the list. 0
             // matches no stop, so an unknown position sends the moved stops to the end, as does a
             // target that is itself among them.
             const int beforeId =
                 PositionIterator(*route, before) != route->items.end() ? PositionIterator(*route, before)->id : 0;
             // Matches by id and not by position, because positions can repeat and would take
             // other stops along.
             std::erase_if(route->items, [&](const TRouteItemRec& i) {
               return std::any_of(moved.begin(), moved.end(), [&](const TRouteItemRec& m) { return m.id == i.id; });
             });
             auto at = std::find_if(route->items.begin(), route->items.end(),
                                    [&](const TRouteItemRec& i) { return i.id == beforeId; });
             route->items.insert(at, moved.begin(), moved.end());
             Renumber(*route);
             Ok(res);
           }));
    s.Post("/route_items/update_image_id", on([this](const httplib::Request& req, httplib::Response& res) {
             TRequestDoc r(req.body);
             pugi::xml_node x = r.Root().child("RouteItem");
             TRouteRec* route = FindRoute(Int(x, "route_id"));
             if (!route) return Refuse(res, "Route not found.");
             for (auto& item : route->items) {
               if (item.id != Int(x, "id")) continue;
               item.imageId = Int(x, "image_id");
               return Ok(res);
             }
             Refuse(res, "Route item not found.");
           }));
    s.Post("/route_items/delete", on([this](const httplib::Request& req, httplib::Response& res) {
             TRequestDoc r(req.body);
             TRouteRec* route = FindRoute(Int(r.Root(), "route_id"));
             if (!route) return Refuse(res, "Route not found.");
             // A stop named by its id goes wherever it stands now; one
             // named only by its position, the stop at that position.
             std::vector<int> ids, positions;
             for (pugi::xml_node x : r.Root().children("RouteItem")) {
               if (Int(x, "id") == 0) {
                 positions.push_back(Int(x, "position"));
                 continue;
               }
               if (std::none_of(route->items.begin(), route->items.end(),
                                [&](const TRouteItemRec& i) { return i.id == Int(x, "id"); }))
                 return Refuse(res, "Route item not found.");
               ids.push_back(Int(x, "id"));
             }
             // Erases in one pass after the whole request is read, so the positions mean those
             // before the call: naming 1 and 2 out of three stops leaves the third, which becomes
             // the first.
             std::erase_if(route->items, [&](const TRouteItemRec& i) {
               return std::find(ids.begin(), ids.end(), i.id) != ids.end() ||
                      std::find(positions.begin(), positions.end(), i.position) != positions.end();
             });
             Renumber(*route);
             Ok(res);
           }));
  }

  // Answers null for an unknown id. The pointer holds until a route is added or erased.
  TRouteRec* FindRoute(int id) {
    for (auto& r : routes) {
      if (r.id == id) return &r;
    }
    return nullptr;
  }
  // Asks the host when it offers findPart, otherwise searches the seeded parts. The host's answer
  // goes into the single foundPart slot, so the next call overwrites it, and its name stays blank.
  const TPartRec* FindPart(int id) const {
    if (host.findPart) {
      foundPart = {id, "", ""};
      return host.findPart(id, foundPart.measurementType) ? &foundPart : nullptr;
    }
    for (const auto& p : parts) {
      if (p.id == id) return &p;
    }
    return nullptr;
  }
  // The first stop with that position, as positions can repeat, or end() when there is none.
  // Inserting callers take end() as "append"; the reorder takes it as an unknown stop when looking
  // up what to move.
  static std::vector<TRouteItemRec>::iterator PositionIterator(TRouteRec& route, int position) {
    return std::find_if(route.items.begin(), route.items.end(),
                        [&](const TRouteItemRec& i) { return i.position == position; });
  }
  // Writes the positions afresh from the order in the vector: with a step of 10, three stops get
  // 10, 20 and 30. Needed after stops are inserted, moved or erased, since the later lookups go by
  // position.
  void Renumber(TRouteRec& route) const {
    int n = positionStep;
    for (auto& item : route.items) {
      item.position = n;
      n += positionStep;
    }
  }
  // Writes bond_id or weld_id but not both, so the reader can tell the kind of stop from the
  // element that is present.
  static void AddRouteItem(pugi::xml_node parent, const TRouteRec& route, const TRouteItemRec& item) {
    pugi::xml_node x = parent.append_child("RouteItem");
    Add(x, "id", item.id);
    Add(x, "route_id", route.id);
    Add(x, "position", item.position);
    Add(x, "image_id", item.imageId);
    if (item.bondId != 0) {
      Add(x, "bond_id", item.bondId);
    } else {
      Add(x, "weld_id", item.weldId);
    }
  }
  // The stops are nested inside the Route element in their stored order, which may differ from
  // their positions after route_positions.
  static void AddRoute(pugi::xml_node parent, const TRouteRec& route) {
    pugi::xml_node x = parent.append_child("Route");
    Add(x, "id", route.id);
    Add(x, "name", route.name);
    Add(x, "part_id", route.partId);
    Add(x, "comment", route.comment);
    Add(x, "measurement_type", route.measurementType);  // not read by the client
    for (const auto& item : route.items) AddRouteItem(x, route, item);
  }
};

// Constructing TImpl already seeds the records and builds the first two revision files.
TServiceRoutes::TServiceRoutes(TServiceHost host) : FImpl(std::make_unique<TImpl>(std::move(host))) {}
// Defined here because destroying the unique_ptr needs the complete TImpl, which is known only in
// this source.
TServiceRoutes::~TServiceRoutes() = default;
void TServiceRoutes::Register(httplib::Server& server) { FImpl->Register(server); }

// Appends a short entry per route of the part, with the number of stops in place of the stops, and
// returns how many were added. Like the two methods below it takes no lock, so the caller must
// hold the data lock.
int TServiceRoutes::AppendRouteIndexes(int partId, pugi::xml_node part) const {
  int count = 0;
  for (const auto& r : FImpl->routes) {
    if (r.partId != partId) continue;
    pugi::xml_node x = part.append_child("Route");
    Add(x, "id", r.id);
    Add(x, "name", r.name);
    Add(x, "route_item_count", static_cast<long long>(r.items.size()));
    ++count;
  }
  return count;
}

// Counts stops and not routes, so a route that visits a weld twice counts twice. In the seeded
// data weld 13 stands in routes 1 and 2 and gives 2. The flag picks the id to compare, as a weld
// and a bond may share a number.
int TServiceRoutes::RouteItemCount(int locationId, bool bond) const {
  int count = 0;
  for (const auto& r : FImpl->routes)
    for (const auto& i : r.items) count += (bond ? i.bondId : i.weldId) == locationId ? 1 : 0;
  return count;
}

// Drops the stops at a weld or bond that is gone and closes the gaps. Routes that lose nothing are
// not renumbered and keep positions set through the control address. In the seeded data, removing
// weld 11 leaves route 1 with stops 102 and 103 at positions 1 and 2.
void TServiceRoutes::RemoveLocationItems(int locationId, bool bond) {
  for (auto& r : FImpl->routes)
    if (std::erase_if(r.items, [&](const TRouteItemRec& i) { return (bond ? i.bondId : i.weldId) == locationId; }) > 0)
      FImpl->Renumber(r);
}

}  // namespace qov
