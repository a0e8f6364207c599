/*
 * Builds the legacy template package from a compressed revision file. Generate clears a working
 * folder and runs Build, which creates the database, unpacks and parses the revision, fills the
 * tables, writes the side files and zips the results. The table writer works through the
 * IV3Database interface, so it does not depend on the connection behind it. Rows are inserted
 * parents first, and a map from the document's integer weld ids to GUIDs links markers and
 * inspection orders to their welds. Errors travel as exceptions up to Generate, which removes the
 * folder and passes them on.
 */
#include "velmora/devices/v3_revision_creater.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "libs/common/xml_child_values.h"
#include "libs/common/xml_reader_v2.h"
#include "libs/typs/eventlog.h"
#include "platform/ado/ado_connection.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"
#include "platform/rtl/rtl_zip.h"
#include "shared/signal_processing/measurement_type.h"
#include "velmora/devices/import_manager.h"
#include "velmora/devices/revision_unpack.h"
#include "velmora/services/templates_base.h"

namespace velmora {

using namespace platform::rtl;
using common::TXmlNode;

namespace {

std::vector<const TXmlNode*> ChildNodes(const TXmlNode* ANode, StringView AName) {
  std::vector<const TXmlNode*> out;
  for (const TXmlNode* c : ANode->ChildNodes)
    if (c->GetName() == AName) out.push_back(c);
  return out;
}

String Text(const TXmlNode* ANode, StringView AName) { return common::GetChildString(ANode, AName, u""); }

// Accepts a GUID with or without braces; a missing or malformed text gives the null GUID.
TGUID GuidText(const TXmlNode* ANode, StringView AName) {
  const String text = Text(ANode, AName);
  const auto uid = TryStringToGUID(text.size() == 36 ? u"{" + text + u"}" : text);
  return uid ? *uid : GUID_NULL;
}

// The group whose parent is the root.
const TXmlNode* TopGroup(const TXmlNode* APart) {
  // Climbs until the node's grandparent is null. With a root that has no parent, a part in group B
  // inside group A of the root starts at B, moves to A and stops there.
  const TXmlNode* node = APart->GetParent();
  while (node && node->GetParent() && node->GetParent()->GetParent()) node = node->GetParent();
  return node;
}

bool IsWeldPart(const TXmlNode* APart) {
  String key;
  // A part with a missing or empty type is treated as tarvo-steel.
  if (!common::TryGetChildText(APart, u"measurement_type", key) || key.empty()) key = u"tarvo-steel";
  signal_processing::TMeasurementType type;
  type.FromString(key);  // an unknown type ends the build
  return type.IsWeld();
}

double Millimetres(const TXmlNode* AWeld, StringView AName) {
  // The document holds whole thousandths: 1250 becomes 1.25. A missing value becomes 0.
  return common::GetChildInteger(AWeld, AName, 0) / 1000.0;
}

}  // namespace

// Unwraps each variant into a database value, keeping the order in which the parameters were
// given.
void TV3Database::Execute(StringView ASql, const TV3Params& AParams) {
  platform::ado::TParameters params;
  // Named members rather than a structured binding: older clang cannot capture bindings in lambdas.
  for (const auto& param : AParams)
    std::visit([&](const auto& v) { params.emplace_back(param.first, platform::ado::TValue(v)); }, param.second);
  FDatabase.Execute(ASql, params);
}

// The XML reader is given a file name, so the revision is first unpacked into a temporary file.
// zlib also reads a file that is not compressed and passes its bytes through unchanged.
std::unique_ptr<common::TXmlDocument> LoadV3RevisionDocument(StringView ARevisionFile) {
  const std::string temp = (std::filesystem::temp_directory_path() / "tmpXXXXXX").string();
  std::vector<char> pattern(temp.begin(), temp.end());
  pattern.push_back('\0');
  // mkstemp overwrites the six X characters in place, which needs a writable buffer with a
  // terminating zero. It also creates and opens the file, so no other process can take the name in
  // between.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) RaiseLastOSError();
  const std::string tempPath(pattern.data());
  // Deletes the temporary file on every way out, exceptions included. The returned document is
  // built before this destructor runs, so the file still exists while it is parsed.
  struct TRemove {
    std::string Path;
    ~TRemove() { ::unlink(Path.c_str()); }
  } remove{tempPath};
  {
    gzFile in = gzopen(SysPath(ARevisionFile).c_str(), "rb");
    if (!in) {
      ::close(fd);
      throw EFOpenError(Format(u"Cannot open file \"%s\".", {String(ARevisionFile)}));
    }
    char buffer[65536];
    // A revision that inflates beyond the room of the temporary folder (or
    // the fixed maximum) is refused rather than filling the disk; every
    // refusal says why.
    bool roomBound = false;
    const int64_t limit =
        RevisionUnpackLimit(Utf8ToString(std::filesystem::temp_directory_path().string()), &roomBound);
    int64_t written = 0;
    String why;
    int n;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) {
      // Comparing with the remaining room avoids a sum that could overflow. With a limit of
      // 100000, a first chunk of 65536 leaves 34464 bytes, and a chunk of 34465 is refused before
      // any of it is written.
      if (n > limit - written) {
        if (roomBound) {
          gzclose(in);
          ::close(fd);
          throw EReadError(Format(u"Not enough room in the temporary folder to unpack the revision file \"%s\": "
                                  u"%d bytes free.",
                                  {String(ARevisionFile), limit}));
        }
        why = u"it unpacks to more than " + IntToStr(limit) + u" bytes";
        break;
      }
      if (::write(fd, buffer, static_cast<size_t>(n)) != n) {
        why = Utf8ToString(std::strerror(errno));
        break;
      }
      written += n;
    }
    // A reason set inside the loop is kept; the stream is questioned only when reading stopped by
    // itself.
    if (why.empty()) {
      // A cut file ends without an error from the read: only the stream's
      // state tells (Z_BUF_ERROR, "unexpected end of file").
      int error = Z_OK;
      // The text belongs to the stream, so it must be copied into the message before gzclose.
      const char* text = gzerror(in, &error);
      if (error == Z_ERRNO)
        why = Utf8ToString(std::strerror(errno));
      else if (n < 0 || error != Z_OK)
        why = Utf8ToString(text && *text ? text : "the file is damaged");
    }
    gzclose(in);
    ::close(fd);
    // Thrown only after both handles are closed, so this path needs no cleanup of its own.
    if (!why.empty())
      throw EReadError(Format(u"Cannot unpack the revision file \"%s\": %s.", {String(ARevisionFile), why}));
  }
  return common::TXmlReaderV2::LoadXml(Utf8ToString(tempPath));
}

// Must run on an empty database before WriteV3Tables, which relies on the tables made here. The
// GUID can be placed directly in the statement, since its text has only hex digits, dashes and
// braces.
void CreateV3Schema(IV3Database& ADatabase, const TGUID& AWebServiceId) {
  for (const String& statement : V3SchemaStatements()) ADatabase.Execute(statement, {});
  ADatabase.Execute(Format(u"INSERT INTO db_info ( param, gvalue ) VALUES ('db_id', '%s');",
                           {GUIDToString(AWebServiceId)}),
                    {});
  ADatabase.Execute(u"INSERT INTO db_info ( param, ivalue ) VALUES ('schema_ver', 5);", {});
}

// Goes through the document in several passes so that a row refers only to rows already inserted:
// groups, parts, welds, pictures with their markers, then inspection orders. Only top-level groups
// get a row; a part in a nested group is assigned to the top-level group above it.
void WriteV3Tables(const TXmlNode* ARoot, IV3Database& ADatabase) {
  for (const TXmlNode* group : ChildNodes(ARoot, u"Group")) {
    if (!HasChildElements(group)) continue;
    ADatabase.Execute(u"INSERT INTO part_group (group_id, group_desc) VALUES (:uid, :desc);",
                      {{u"uid", Text(group, u"uid")}, {u"desc", Text(group, u"name")}});
  }

  std::vector<const TXmlNode*> weldParts;
  for (const TXmlNode* part : CollectV3Parts(ARoot)) {
    // Later passes use weldParts alone, so a part dropped here also loses its pictures and routes.
    if (!HasChildElements(part) || !IsWeldPart(part)) continue;
    weldParts.push_back(part);
    ADatabase.Execute(u"INSERT INTO part (part_id, part_desc, group_id) values (:uid, :desc, :group_uid);",
                      {{u"uid", Text(part, u"uid")},
                       {u"desc", Text(part, u"name")},
                       {u"group_uid", Text(TopGroup(part), u"uid")}});
  }

  // Welds of weld parts only: the welds of other parts would reference a
  // part that has no row.
  std::map<int32_t, TGUID> welds;
  for (const TXmlNode* part : weldParts) {
    for (const TXmlNode* weld : ChildNodes(part, u"Weld")) {
      if (!HasChildElements(weld)) continue;
      // The middle layer decides the meaning of p2 and p3. Front 1000, middle 800 and back 1200
      // give 1.0, 0.8 and 1.2; without a middle layer the back moves up, giving 1.0, 1.2 and 0.
      const bool threeLayers = common::GetChildInteger(weld, u"stack_middle", 0) > 0;
      const String schedule = Text(weld, u"schedule");
      ADatabase.Execute(
          u" INSERT INTO weld (weld_id, weld_desc, part_id, stack_3T, chisel, safety, schedule, zone_num, min_ind, "
          u"max_ind, setup_size, min_size, p1, p2, p3) VALUES (:uid, :desc, :part_uid, :stack_3T, \"Y\", \"N\", "
          u":schedule, 0, :min_ind, :max_ind, :setup_size, :min_size, :p1, :p2, :p3)",
          {{u"uid", Text(weld, u"uid")},
           {u"desc", Text(weld, u"name")},
           {u"part_uid", Text(part, u"uid")},
           {u"stack_3T", String(threeLayers ? u"Y" : u"N")},
           {u"schedule", StrToIntDef(schedule, 0)},
           {u"min_ind", Millimetres(weld, u"indentation_min")},
           {u"max_ind", Millimetres(weld, u"indentation_max")},
           {u"setup_size", Millimetres(weld, u"diameter_target")},
           {u"min_size", Millimetres(weld, u"diameter_min")},
           {u"p1", Millimetres(weld, u"stack_front")},
           {u"p2", Millimetres(weld, threeLayers ? u"stack_middle" : u"stack_back")},
           {u"p3", threeLayers ? Millimetres(weld, u"stack_back") : 0.0}});
      // Ids must be unique across all weld parts, not just within one, because routes and hot
      // spots look them up in this single map. A missing id counts as 0, so two welds without one
      // also end the build.
      const int32_t id = common::GetChildInteger(weld, u"id", 0);
      if (!welds.emplace(id, GuidText(weld, u"uid")).second) throw EListError(u"Duplicates not allowed");
    }
  }

  for (const TXmlNode* part : weldParts) {
    for (const TXmlNode* image : ChildNodes(part, u"Image")) {
      if (!HasChildElements(image)) continue;
      ADatabase.Execute(u"INSERT INTO picture (pic_id, part_id) VALUES (:uid, :part_uid);",
                        {{u"uid", Text(image, u"uid")}, {u"part_uid", Text(part, u"uid")}});
      for (const TXmlNode* spot : ChildNodes(image, u"HotSpot")) {
        if (!HasChildElements(spot)) continue;
        const auto weld = welds.find(common::GetChildInteger(spot, u"weld_id", 0));
        if (weld == welds.end()) continue;  // a bond's or another part's spot
        const String data = Text(spot, u"data");
        TVectorW label;
        TVectorsW targets;
        // A hot spot that cannot be decoded, or has no target, costs only its marker: it is logged
        // and the build goes on. Of several targets only the first is stored.
        if (!THotSpotSerializer::Decode(data, label, targets) || targets.empty()) {
          typs::WriteLogEntry(typs::llWarn, u"revision-v3", u"Could not decode hotspot.", data);
          continue;
        }
        // Moves coordinates by 64 and cuts off what is still negative: 10 becomes 74, -64 becomes
        // 0 and -100 becomes 0 as well. The sum is formed as int, so it cannot overflow the 16-bit
        // input type.
        auto shifted = [](int16_t v) { return std::max<int32_t>(0, v + 64); };
        ADatabase.Execute(u"INSERT INTO marker (pic_id, weld_id, label_x, label_y, target_x, target_y) VALUES "
                          u"(:pic_uid, :weld_uid, :label_x, :label_y, :target_x, :target_y)",
                          {{u"pic_uid", Text(image, u"uid")},
                           {u"weld_uid", GUIDToString(weld->second)},
                           {u"label_x", shifted(label.X)},
                           {u"label_y", shifted(label.Y)},
                           {u"target_x", shifted(targets[0].X)},
                           {u"target_y", shifted(targets[0].Y)}});
      }
    }
  }

  for (const TXmlNode* part : weldParts) {
    for (const TXmlNode* route : ChildNodes(part, u"Route")) {
      if (!HasChildElements(route)) continue;
      ADatabase.Execute(
          u"INSERT INTO insp_order (insporder_id, insporder_desc, part_id) values (:uid, :desc, :part_uid)",
          {{u"uid", Text(route, u"uid")}, {u"desc", Text(route, u"name")}, {u"part_uid", Text(part, u"uid")}});
      // The map also sorts the items, so rows are inserted by rising position whatever their order
      // in the document.
      std::map<int32_t, const TXmlNode*> items;  // a later item at a position replaces an earlier one
      for (const TXmlNode* item : ChildNodes(route, u"RouteItem"))
        if (HasChildElements(item)) items[common::GetChildInteger(item, u"position", 0)] = item;
      for (const auto& [position, item] : items) {
        const auto weld = welds.find(common::GetChildInteger(item, u"weld_id", 0));
        // Stricter than for hot spots: a route with an unknown weld ends the build instead of
        // being stored with a gap.
        if (weld == welds.end()) throw EListError(u"Item not found");
        ADatabase.Execute(u"INSERT INTO insp_order_weld (insporder_id, weld_id, weld_position) values (:order_uid, "
                          u":weld_uid, :position)",
                          {{u"order_uid", Text(route, u"uid")},
                           {u"weld_uid", GUIDToString(weld->second)},
                           {u"position", position}});
      }
    }
  }
}

namespace {

// The statements of the builder on an open connection.
class TConnectionDatabase : public IV3Database {
 public:
  // Keeps only a reference, so the connection must outlive this object.
  explicit TConnectionDatabase(platform::ado::TConnection& AConnection) : FConnection(AConnection) {}
  void Execute(StringView ASql, const TV3Params& AParams) override {
    platform::ado::TParameters params;
    for (const auto& param : AParams) {
      const auto& name = param.first;
      std::visit([&](const auto& v) { params.emplace_back(name, platform::ado::TValue(v)); }, param.second);
    }
    FConnection.Execute(ASql, params);
  }

 private:
  platform::ado::TConnection& FConnection;
};

}  // namespace

// Only works out paths; nothing on disk is touched before Generate. The folder is the same for
// every build under one cache folder, so two such builds must not run at the same time.
TV3RevisionCreater::TV3RevisionCreater(StringView ARevisionFileName, StringView ACacheDir,
                                       const TGUID& AWebServiceId)
    : FBuildPath(CombinePath(CombinePath(ACacheDir, u"revisions-v3"), u"tmp")),
      FRevisionFileName(ARevisionFileName),
      FWebServiceId(AWebServiceId) {}

// Either returns true or throws. The path handed back is the build folder, not the zip inside it,
// and the parameter stays unchanged on failure.
bool TV3RevisionCreater::Generate(String& ARevisionFilePath) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error code is not examined; whether the old folder is really gone is tested next. Creating
  // the images folder also creates the build folder above it.
  fs::remove_all(SysPath(FBuildPath), ec);
  if (DirectoryExists(FBuildPath) || !ForceDirectories(CombinePath(FBuildPath, u"images")))
    throw ERevisionV3Error(Format(u"Cannot prepare temporary directory (%s).", {FBuildPath}));
  try {
    Build();
  } catch (...) {
    // A failed build leaves nothing: no half database (with the users'
    // files beside it) and no half image folder until the next build.
    fs::remove_all(SysPath(FBuildPath), ec);
    // The removal reports its failure through the error code instead of throwing, so the caller
    // sees the error that stopped the build.
    throw;
  }
  ARevisionFilePath = FBuildPath;
  return true;
}

void TV3RevisionCreater::Build() {
  const String database = CombinePath(FBuildPath, u"templates.mdb");
  const String connectionString = Format(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"%s\";", {database});
  // Creates the database file, which must exist before the connection can open it.
  platform::ado::TCatalog::Create(connectionString);
  platform::ado::TConnection connection;
  connection.Open(connectionString);
  {
    // The document (and with it the database's rows) lives only for the build.
    const std::unique_ptr<common::TXmlDocument> doc = LoadV3RevisionDocument(FRevisionFileName);
    // The root and the node lists made from it are plain pointers into the document, valid only
    // inside this block.
    const TXmlNode* root = doc->GetRootNode();
    TConnectionDatabase db(connection);
    CreateV3Schema(db, FWebServiceId);
    WriteV3Tables(root, db);
    WriteV3Images(CollectV3Parts(root), CombinePath(FBuildPath, u"images"));
    WriteV3UserFiles(root, FBuildPath);
    WriteV3Reasons(root, FBuildPath);
  }
  // The database must be closed before its file is read into the zip, so that the copy is
  // complete.
  connection.Close();

  // The images are not packed; they stay in their own folder beside the zip, as do the loose files
  // that went into it.
  std::vector<TZipSource> entries;
  for (const char16_t* name : {u"templates.mdb", u"users-shared.dat", u"users-v4.bc", u"admin-pwd.dat", u"reasons.dat"})
    entries.push_back({name, CombinePath(FBuildPath, name)});
  CreateZip(CombinePath(FBuildPath, u"templates.zip"), entries);
}

}  // namespace velmora
