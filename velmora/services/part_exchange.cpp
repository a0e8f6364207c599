/*
 * Exports a part as XML or JSON and imports parts from an exchange file through service calls. An
 * export collects the part's welds, bonds, images and routes, builds the whole text in memory and
 * only then writes the file. An import runs in TPartImport::Run, which creates the parts first and
 * then their categories, locations, images and routes. Each step records in FMaps which new id
 * replaced which old one, and later steps translate their references through it, so the order of
 * the steps is fixed. Failures are collected as messages for the caller to show.
 */
#include "velmora/services/part_exchange.h"

#include <map>
#include <nlohmann/json.hpp>
#include <tuple>

#include "libs/common/xml_child_values.h"
#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "platform/rtl/rtl_classname.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"
#include "velmora/services/part_exchange_reader.h"
#include "velmora/services/part_export.h"
#include "velmora/services/ws_images.h"
#include "velmora/services/ws_locations.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_route.h"
#include "velmora/services/ws_service_call.h"

namespace velmora {

using namespace platform::rtl;
using common::GetChildInteger;
using common::GetChildString;
using common::TXmlDocument;
using common::TXmlNode;

// --- export ---

TPartSerializer::TPartSerializer(const TPart* partRef) : FPart(partRef) {
  // The part is borrowed, not copied, so it must outlive the serializer.
  VELMORA_ASSERT(partRef != nullptr, "Assertion failure");
}

RawByteString TPartSerializer::Serialize(const TPart* partRef) { return TPartSerializer(partRef).Serialize(); }

RawByteString TPartSerializer::Serialize() {
  const TPart& part = *FPart;
  TXmlDocument doc(u"parts");
  TXmlNode* root = doc.GetRootNode();
  common::AddChildText(root, u"software_revision", typs::AppVersionString);
  TLocationCategories categories;
  GetWeldCategories(categories);
  if (!categories.empty()) AppendCategoriesNode(root, u"weld_categories", categories);
  GetBondCategories(categories);
  if (!categories.empty()) AppendCategoriesNode(root, u"bond_categories", categories);
  AppendPartExportNode(root, part);
  // The counts held by the part decide whether a request is made at all; a part without welds
  // costs no call.
  if (part.WeldCount() > 0) {
    TWelds welds;
    GetPartWelds(part.Id(), welds);
    for (const TWeld& w : welds) AppendWeldExportNode(root, part, w);
  }
  if (part.BondCount() > 0) {
    TBonds bonds;
    GetPartBonds(part.Id(), bonds);
    for (const TBond& b : bonds) AppendBondExportNode(root, part, b);
  }
  for (const TImageIndex& image : part.Images()) AppendImageNode(image.Id, root);
  for (const TRouteIndex& route : part.Routes()) AppendRouteXml(route.Id, root);
  return doc.GetAsString();
}

// "welds" and "bonds" with their counts appear only when the part has some, whereas "images" and
// "routes" are written even as empty arrays.
RawByteString PartToJsonText(const TPart& part) {
  TJSONValue json = PartHeaderToJson(part);
  if (part.WeldCount() > 0) {
    TWelds welds;
    TLocationCategories categories;
    GetPartWelds(part.Id(), welds);
    GetWeldCategories(categories);
    // Taken from the part's own count, not from the size of the list just fetched.
    json["weld_count"] = part.WeldCount();
    TJSONValue list = TJSONValue::array();
    for (const TWeld& w : welds) list.push_back(WeldToJson(part, w, categories));
    json["welds"] = std::move(list);
  }
  if (part.BondCount() > 0) {
    TBonds bonds;
    TLocationCategories categories;
    GetPartBonds(part.Id(), bonds);
    GetBondCategories(categories);
    json["bond_count"] = part.BondCount();
    TJSONValue list = TJSONValue::array();
    for (const TBond& b : bonds) list.push_back(BondToJson(part, b, categories));
    json["bonds"] = std::move(list);
  }
  TJSONValue images = TJSONValue::array();
  for (const TImageIndex& image : part.Images())
    if (auto object = ExportImageToJson(image.Id)) images.push_back(std::move(*object));
  json["images"] = std::move(images);
  TJSONValue routes = TJSONValue::array();
  for (const TRouteIndex& route : part.Routes())
    if (auto object = RouteToJson(route.Id)) routes.push_back(std::move(*object));
  json["routes"] = std::move(routes);
  return JsonText(json);
}

void ExportPartToXml(const TPart& part, IPartExchangeUI& ui) {
  String fileName;
  if (!ui.AskSaveFileName(u"XML file|*.xml", part.Name(), u"xml", fileName)) return;
  // The text is complete before the file is touched, so an error while collecting the data leaves
  // an existing file as it was.
  WriteAllBytesAtomic(fileName, TPartSerializer::Serialize(&part));
  ui.ShowMessage(typs::TranslateKey(u"Export completed"));
}

void ExportPartToJson(const TPart& part, IPartExchangeUI& ui) {
  // Built before the dialog, unlike in the XML export: a failure shows up before the user has
  // chosen a name, but cancelling comes after the requests were made.
  const RawByteString text = PartToJsonText(part);
  String fileName;
  if (!ui.AskSaveFileName(u"JSON file|*.json", u"", u"json", fileName)) return;
  WriteAllBytesAtomic(fileName, text);
  ui.ShowMessage(typs::TranslateKey(u"Export completed"));
}

// --- import ---

namespace {

// The ids of one import. Locations are told apart by their kind as well as
// their id: a weld and a bond may share an old id in one part.
struct TImportMaps {
  std::map<int32_t, int32_t> Parts;                                          // old part -> new part (-1: none)
  std::map<std::pair<int32_t, int32_t>, int32_t> Categories;                 // (old id, kind 1/2) -> new id
  std::map<std::tuple<int32_t, TLocationType, int32_t>, int32_t> Locations;  // (old id, kind, new part)
  std::map<std::pair<int32_t, int32_t>, int32_t> Images;                     // (old id, new part) -> new id

  // Gives -1 both for a part the file never listed and for one whose creation failed, so callers
  // need a single test for "skip this record".
  int32_t Part(int32_t oldId) const {
    const auto it = Parts.find(oldId);
    return it == Parts.end() ? -1 : it->second;
  }
  // An unknown category gives 0, which the weld and bond writers treat as "no category", and not
  // the -1 of the other lookups.
  int32_t Category(int32_t oldId, int32_t kind) const {
    const auto it = Categories.find({oldId, kind});
    return it == Categories.end() ? 0 : it->second;
  }
  // The new part belongs to the key, so an old id used under two imported parts leads to a
  // separate new location in each.
  int32_t Location(const TLocation& old, int32_t newPart) const {
    const auto it = Locations.find({old.Id, old.Kind, newPart});
    return it == Locations.end() ? -1 : it->second;
  }
  int32_t Image(int32_t oldId, int32_t newPart) const {
    const auto it = Images.find({oldId, newPart});
    return it == Images.end() ? -1 : it->second;
  }
};

// Our own exceptions carry their text as a String, while others offer only the bytes of what(),
// which are read as UTF-8. The context is translated here, so callers pass the untranslated key.
String Message(const std::exception& e, StringView context) {
  const auto* own = dynamic_cast<const Exception*>(&e);
  const String text = own ? own->Message() : Utf8ToString(e.what());
  return Format(u"%s (type: %s), %s", {text, ExceptionClassName(e), typs::TranslateKey(context)});
}

class TPartImport {
 public:
  TPartImport(int32_t groupId, std::vector<String>& messages) : FGroupId(groupId), FMessages(messages) {}

  int32_t Run(StringView fileName);

 private:
  bool ImportCategories(const TLocationCategories& list, int32_t kind);
  template <typename R>
  bool ImportLocations(const std::vector<R>& records, bool bulk);
  bool ImportImages(const std::vector<TExchangeImage>& images, bool bulk);
  bool ImportRoutes(const std::vector<TExchangeRoute>& routes);

  int32_t FGroupId;
  // A reference to the caller's list, which must outlive the import; messages are appended and
  // earlier ones kept.
  std::vector<String>& FMessages;
  TImportMaps FMaps;
};

// Returns -1 at once when the file cannot be read, before anything is created. Later failures do
// not undo earlier steps: parts already created stay on the server and are listed in the summary.
int32_t TPartImport::Run(StringView fileName) {
  std::unique_ptr<TXmlDocument> doc;
  try {
    doc = LoadPartExchangeFile(fileName);
  } catch (const std::exception& e) {
    FMessages.push_back(Message(e, u"[err-context]while reading the XML file"));
    return -1;
  }
  TParts parts;
  try {
    parts = ReadExchangeParts(doc->GetRootNode());
  } catch (const std::exception& e) {
    FMessages.push_back(Message(e, u"[err-context]while processing the XML file"));
    return -1;
  }

  // Runs parallel to `parts`, with -1 for a failure. The summary needs it because two parts with
  // the same old id would share one entry in FMaps.
  std::vector<int32_t> newIds;
  for (const auto& part : parts) {
    int32_t newId = -1;
    try {
      newId = CreatePart(part->Name(), FGroupId, part->MeasurementType(), part->Metafield());
    } catch (const std::exception& e) {
      FMessages.push_back(Message(e, u"[err-context]while creating the part"));
    }
    // Recorded after a failure as well; the -1 makes the later steps skip everything that belongs
    // to this part.
    FMaps.Parts[part->Id()] = newId;
    newIds.push_back(newId);
  }

  // One failed part makes the import count as faulty, yet the parts that were created are still
  // filled below.
  bool ok = std::all_of(newIds.begin(), newIds.end(), [](int32_t id) { return id >= 0; });
  try {
    // The images keep pointers to their nodes, so `doc` has to stay alive until the last step is
    // done.
    const TPartExchangeContents contents = ReadExchangeContents(doc->GetRootNode());
    // Decides between sending locations and hot spots in lists and sending them one by one to
    // servers before 4.6.0.
    const bool bulk = typs::verinfo::IsSupportedVersion(Client().Version(), u"4.6.0");
    bool step = true;
    if (contents.HasWeldCategories) step = ImportCategories(contents.WeldCategories, 1);
    if (contents.HasBondCategories && step) step = ImportCategories(contents.BondCategories, 2);
    // Locations need the category ids, hot spots need the location ids, and route items need both
    // location and image ids. The first step to return false stops those after it.
    step = step && ImportLocations(contents.Bonds, bulk) && ImportLocations(contents.Welds, bulk);
    step = step && ImportImages(contents.Images, bulk);
    step = step && ImportRoutes(contents.Routes);
    ok = ok && step;
  } catch (const std::exception& e) {
    FMessages.push_back(Message(e, u"[err-context]while populating the part"));
    ok = false;
  }

  String summary = typs::TranslateKey(ok ? u"Sucessfully imported Parts:" : u"There were errors importing parts:");
  for (size_t i = 0; i < parts.size(); ++i) {
    summary += u"\r\n";
    summary += newIds[i] < 0 ? typs::TranslateKeyFmt(u"Part %s NOT imported", {parts[i]->Name()})
                             : typs::TranslateKeyFmt(u"Part %s imported with ID = %d", {parts[i]->Name(), newIds[i]});
  }
  FMessages.push_back(summary);
  // The last part that was created: when only the file's last part failed,
  // the others still reach the tree.
  for (auto id = newIds.rbegin(); id != newIds.rend(); ++id)
    if (*id > 0) return *id;
  return -1;
}

// Reuses a category only when name and colour both match; otherwise it creates one. A failure does
// not stop the loop, but the false result keeps Run from importing locations.
bool TPartImport::ImportCategories(const TLocationCategories& list, int32_t kind) {
  TLocationCategories existing;
  kind == 1 ? GetWeldCategories(existing) : GetBondCategories(existing);
  const auto taken = [&](StringView name) {
    return std::any_of(existing.begin(), existing.end(), [&](const TLocationCategory& c) { return c.Name == name; });
  };
  bool ok = true;
  for (const TLocationCategory& imported : list) {
    int32_t newId = -1;
    const auto same = std::find_if(existing.begin(), existing.end(), [&](const TLocationCategory& c) {
      return c.Name == imported.Name && c.Color == imported.Color;
    });
    if (same != existing.end()) {
      newId = same->Id;
    } else {
      String name = imported.Name;
      // Finds a free name by counting up from the imported one: if "A" exists in another colour,
      // "A(1)" is tried, then "A(2)".
      for (int n = 1; taken(name); ++n) name = imported.Name + u"(" + IntToStr(n) + u")";
      try {
        TLocationCategory created;
        kind == 1 ? CreateWeldCategory(name, imported.Color, created)
                  : CreateBondCategory(name, imported.Color, created);
        newId = created.Id;
        // The create call may come back without a usable id; the list is then fetched again and
        // the new category found by its name and colour.
        if (newId <= 0) {
          TLocationCategories again;
          kind == 1 ? GetWeldCategories(again) : GetBondCategories(again);
          newId = -1;
          for (const TLocationCategory& c : again)
            if (c.Name == name && c.Color == imported.Color) newId = c.Id;
        }
        // Added to the known list so that later entries of the same file see this name as taken or
        // reuse the category.
        existing.push_back({newId, name, imported.Color, 0});
      } catch (const std::exception&) {
        ok = false;
      }
    }
    FMaps.Categories[{imported.Id, kind}] = newId;
  }
  return ok;
}

template <typename R>
bool TPartImport::ImportLocations(const std::vector<R>& records, bool bulk) {
  constexpr bool bond = std::is_same_v<R, TBond>;
  constexpr TLocationType kind = bond ? ltBond : ltWeld;
  // Records per new part, parts in the order they first appear.
  std::vector<int32_t> partOrder;
  std::map<int32_t, std::vector<R>> byPart;
  // Copied because the category is rewritten below. Id keeps its old value, which is needed as the
  // key in FMaps.Locations once the new id is known.
  for (R record : records) {
    const int32_t newPart = FMaps.Part(record.PartId);
    if (newPart < 0) continue;
    record.CategoryId = FMaps.Category(record.CategoryId, bond ? 2 : 1);
    // Must come before the next line, whose operator[] creates the entry and would make the part
    // look already seen.
    if (!byPart.count(newPart)) partOrder.push_back(newPart);
    byPart[newPart].push_back(record);
  }
  for (int32_t newPart : partOrder) {
    const std::vector<R>& list = byPart[newPart];
    if (!bulk) {
      for (const R& record : list) {
        R stored;
        try {
          if constexpr (bond)
            AddBond(newPart, record, stored);
          else
            AddWeld(newPart, record, stored);
        } catch (const std::exception& e) {
          FMessages.push_back(
              Message(e, bond ? u"[err-context]while creating the bond" : u"[err-context]while creating the weld"));
          return false;
        }
        // The key pairs the old id with the new part, as the lookups for hot spots and route items
        // expect.
        FMaps.Locations[{record.Id, kind, newPart}] = stored.Id;
      }
      continue;
    }
    // Answers are matched to the records sent by index. An exception here is not caught locally;
    // it reaches Run and is reported as a failure while populating the part.
    std::vector<R> stored;
    if constexpr (bond)
      ImportBondsAndRead(newPart, list, stored);
    else
      ImportWeldsAndRead(newPart, list, stored);
    // Every record sent must come back with its new id.
    bool complete = stored.size() == list.size();
    // Empty records may come back without an id. Testing `complete` first keeps stored[i] in
    // range: with 3 sent and 2 returned, the loop never starts.
    for (size_t i = 0; complete && i < list.size(); ++i)
      if (!list[i].IsEmpty() && stored[i].Id <= 0) complete = false;
    if (!complete) {
      FMessages.push_back(Format(u"Unexpected error happened, %s",
                                 {typs::TranslateKey(bond ? u"[err-context]while creating the bonds"
                                                          : u"[err-context]while creating the welds")}));
      return false;
    }
    // Empty records get no entry, so a later lookup of their old id gives -1.
    for (size_t i = 0; i < list.size(); ++i)
      if (!list[i].IsEmpty()) FMaps.Locations[{list[i].Id, kind, newPart}] = stored[i].Id;
  }
  return true;
}

// Uploads each image and then its hot spots, which need the new image id. An exception ends the
// whole step, while an upload that merely returns no positive id costs only that image's hot
// spots.
bool TPartImport::ImportImages(const std::vector<TExchangeImage>& images, bool bulk) {
  for (const TExchangeImage& image : images) {
    const int32_t newPart = FMaps.Part(image.OldPartId);
    if (newPart < 0) continue;
    int32_t newId = 0;
    try {
      newId = UploadImageNode(newPart, image.Node);
    } catch (const std::exception& e) {
      FMessages.push_back(Message(e, u"[err-context]while creating the image"));
      return false;
    }
    FMaps.Images[{image.OldId, newPart}] = newId;
    if (newId <= 0) continue;
    THotSpotInfos welds, bonds;
    try {
      for (const TExchangeHotSpot& spot : image.HotSpots) {
        // The spot still names the old location; looking it up under the new part gives the id to
        // send, or -1 if it was not imported.
        const THotSpotInfo info{FMaps.Location(spot.OldLocation, newPart), spot.LabelPos, spot.TargetsPos};
        if (!bulk) {
          THotSpot created;
          AddHotSpot(newId, info.LocationId, spot.OldLocation.Kind, info.LabelPos, info.TargetsPos, created);
        } else {
          (spot.OldLocation.Kind == ltBond ? bonds : welds).push_back(info);
        }
      }
      // AddHotSpots takes one kind for a whole list, so welds and bonds were gathered separately.
      // Without bulk both lists are empty and nothing is sent twice.
      if (!welds.empty()) AddHotSpots(newId, ltWeld, welds);
      if (!bonds.empty()) AddHotSpots(newId, ltBond, bonds);
    } catch (const std::exception& e) {
      FMessages.push_back(Message(e, u"[err-context]while creating the hotspot") + u" ");
      return false;
    }
  }
  return true;
}

bool TPartImport::ImportRoutes(const std::vector<TExchangeRoute>& routes) {
  for (const TExchangeRoute& route : routes) {
    const int32_t newPart = FMaps.Part(route.OldPartId);
    if (newPart < 0) continue;
    int32_t routeId = 0;
    try {
      routeId = CreateRoute(route.Name, route.MeasurementType, newPart);
    } catch (const std::exception& e) {
      FMessages.push_back(Message(e, u"[err-context]while creating the route"));
      return false;
    }
    // A route without stops is kept as created; there is nothing to add to it.
    if (routeId < 0 || route.Items.empty()) continue;
    TLocations locations;
    std::vector<int32_t> images;
    for (const TRouteItem& item : route.Items) {
      // Both lists get one entry for every stop, -1 where nothing was mapped, so that they stay
      // equally long and pair up by index.
      locations.push_back({FMaps.Location(item.Location, newPart), item.Location.Kind});
      images.push_back(FMaps.Image(item.ImageId, newPart));
    }
    try {
      TRouteItems added;
      AddRouteItems(routeId, locations, images, added, 0);
    } catch (const std::exception& e) {
      FMessages.push_back(Message(e, u"[err-context]while creating the route item"));
      return false;
    }
  }
  return true;
}

}  // namespace

// Returns the id of the last part created, or -1 if there is none; a valid id does not mean that
// everything was imported, so the messages matter too.
int32_t ImportParts(int32_t groupId, StringView fileName, std::vector<String>& messages) {
  return TPartImport(groupId, messages).Run(fileName);
}

// Shown in the order they were added, so the summary follows the errors it sums up.
void ShowImportMessages(const std::vector<String>& messages, IPartExchangeUI& ui) {
  for (const String& m : messages) ui.ShowMessage(m);
}

}  // namespace velmora
