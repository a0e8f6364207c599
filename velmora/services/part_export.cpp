/*
 * Builds the XML elements and JSON objects of a part from data already in memory. The Append
 * functions hang a new element under the parent they are given, while the JSON functions return
 * objects that the caller joins together and JsonText turns into bytes. Optional values that are
 * not set are left out of both formats instead of being written as a marker. The two formats are
 * written separately and differ in some key names and value types, so a new field has to be added
 * to each.
 */
#include "velmora/services/part_export.h"

#include <nlohmann/json.hpp>

#include "libs/common/xml_child_values.h"
#include "libs/typs/date_time.h"
#include "velmora/services/location_nodes.h"
#include "velmora/services/templates_base.h"

namespace velmora {

using namespace platform::rtl;
using common::AddChildText;

namespace {

void AddInt(TXmlNode* node, StringView name, int64_t value) { AddChildText(node, name, IntToStr(value)); }
// Writes nothing for a value at or below UnsetValue, so a missing element stands for "not set".
void AddAboveUnset(TXmlNode* node, StringView name, int32_t value) {
  if (value > UnsetValue) AddInt(node, name, value);
}

// Answers the first entry with that id, or null. The pointer leads into the list passed in and is
// good only while that list lives unchanged.
const TLocationIndex* FindIndex(const TLocationIndexes& list, int32_t id) {
  for (const TLocationIndex& i : list)
    if (i.Id == id) return &i;
  return nullptr;
}

// The JSON library keeps strings as UTF-8 while the program's strings are UTF-16, so text passes
// through here on its way into a JSON value.
std::string U8(StringView s) { return StringToUtf8(s); }

// The GUID as 36 characters without braces.
String BareGuid(const TGUID& g) {
  // The text is 38 characters long with its braces; starting at index 1 and taking 36 drops both.
  const String s = GUIDToString(g);
  return s.substr(1, 36);
}

void JsonAboveUnset(TJSONValue& o, const char* name, int32_t value) {
  if (value > UnsetValue) o[name] = value;
}

// Without an index entry neither key is written, so a reader can tell an unknown count from a
// count of 0.
void JsonIndexCounts(TJSONValue& o, const TLocationIndexes& list, int32_t id) {
  if (const TLocationIndex* i = FindIndex(list, id)) {
    o["hot_spot_count"] = i->HotSpotCount;
    o["route_item_count"] = i->RouteItemCount;
  }
}

// Adds the category's name beside the id that the caller writes. An id that is not in the list
// adds no key.
void JsonCategory(TJSONValue& o, const TLocationCategories& categories, int32_t id) {
  for (const TLocationCategory& c : categories)
    if (c.Id == id) {
      o["category"] = U8(c.Name);
      return;
    }
}

}  // namespace

// The list element is created even for an empty list, and ReadExchangeContents then reports the
// categories as present but empty.
void AppendCategoriesNode(TXmlNode* parent, StringView name, const TLocationCategories& categories) {
  auto* list = new TXmlNode(parent, name);
  for (const TLocationCategory& c : categories) {
    auto* node = new TXmlNode(list, u"Category");
    AddInt(node, u"id", c.Id);
    AddChildText(node, u"name", c.Name);
    AddChildText(node, u"color", ColorToWire(c.Color));
  }
}

void AppendPartExportNode(TXmlNode* parent, const TPart& part) {
  // The constructor is given the parent and attaches the element to it, so nothing here deletes
  // the node.
  auto* node = new TXmlNode(parent, u"Part");
  AddChildText(node, u"uid", GUIDToString(part.UId()));
  AddInt(node, u"id", part.Id());
  AddInt(node, u"group_id", part.GroupId());
  AddChildText(node, u"name", part.Name());
  AddChildText(node, u"created", typs::TimeStampToString(part.CreatedTime()));
  AddChildText(node, u"modified", typs::TimeStampToString(part.ModifiedTime()));
  AddInt(node, u"deleted", part.Deleted());
  AddChildText(node, u"measurement_type", part.MeasurementType());
  AddChildText(node, u"meta", part.Metafield());
  // A count of 0 can be left out because DeserializePartFromNode reads a missing count as 0.
  if (part.WeldCount() > 0) AddInt(node, u"weld_count", part.WeldCount());
  if (part.BondCount() > 0) AddInt(node, u"bond_count", part.BondCount());
}

// Id, name, slots and the text fields are written whatever they hold; the uid, the stack,
// diameter, indentation and thickness values and the index counts appear only when there is
// something to write.
void AppendWeldExportNode(TXmlNode* parent, const TPart& part, const TWeld& w) {
  auto* node = new TXmlNode(parent, u"Weld");
  AddInt(node, u"id", w.Id);
  AddChildText(node, u"name", w.Name);
  AddInt(node, u"slots", w.Slots);
  AddInt(node, u"part_id", part.Id());
  // The uid goes out without braces here, unlike the part's own uid; ReadGuidText accepts both
  // forms.
  if (w.UID != GUID_NULL) AddChildText(node, u"uid", BareGuid(w.UID));
  AddAboveUnset(node, u"stack_front", w.StackFront);
  AddAboveUnset(node, u"stack_middle", w.StackMiddle);
  AddAboveUnset(node, u"stack_back", w.StackBack);
  AddAboveUnset(node, u"stack_ref", w.StackRef);
  AddAboveUnset(node, u"diameter_min", w.DiamMin);
  AddAboveUnset(node, u"diameter_target", w.DiamNom);
  AddAboveUnset(node, u"indentation_min", w.IndentMin);
  AddAboveUnset(node, u"indentation_max", w.IndentMax);
  AddAboveUnset(node, u"thickness_min", w.ThicknessMin);
  AddAboveUnset(node, u"thickness_max", w.ThicknessMax);
  AddChildText(node, u"robot", w.Robot);
  AddChildText(node, u"schedule", w.Schedule);
  AddChildText(node, u"meta", w.Metafield);
  AddInt(node, u"category_id", w.CategoryId);
  // Written as an unsigned number, since the signed route through AddInt could show a large id as
  // negative.
  AddChildText(node, u"preset_id", UIntToStr(w.PresetId));
  // The counts come from the part's index list, matched by id, not from the weld itself.
  if (const TLocationIndex* i = FindIndex(part.WeldIndexes(), w.Id)) {
    AddInt(node, u"hot_spot_count", i->HotSpotCount);
    AddInt(node, u"route_item_count", i->RouteItemCount);
  }
}

// Follows the same rules as the weld element for unset values, the uid and the counts, with the
// bond's smaller set of measurements.
void AppendBondExportNode(TXmlNode* parent, const TPart& part, const TBond& b) {
  auto* node = new TXmlNode(parent, u"Bond");
  AddInt(node, u"id", b.Id);
  AddChildText(node, u"name", b.Name);
  AddChildText(node, u"robot", b.Robot);
  AddChildText(node, u"schedule", b.Schedule);
  AddInt(node, u"slots", b.Slots);
  AddInt(node, u"part_id", part.Id());
  AddAboveUnset(node, u"stack_front", b.StackFront);
  AddAboveUnset(node, u"stack_back", b.StackBack);
  AddAboveUnset(node, u"bead_min", b.BeadMin);
  AddChildText(node, u"meta", b.Metafield);
  AddInt(node, u"category_id", b.CategoryId);
  if (b.UID != GUID_NULL) AddChildText(node, u"uid", BareGuid(b.UID));
  if (const TLocationIndex* i = FindIndex(part.BondIndexes(), b.Id)) {
    AddInt(node, u"hot_spot_count", i->HotSpotCount);
    AddInt(node, u"route_item_count", i->RouteItemCount);
  }
}

// Not a plain copy of the XML element: the keys are shorter (diam_min for diameter_min, indent_min
// for indentation_min), the uid keeps its braces, and the category's name is added.
TJSONValue WeldToJson(const TPart& part, const TWeld& w, const TLocationCategories& categories) {
  TJSONValue o = TJSONValue::object();
  o["id"] = w.Id;
  o["name"] = U8(w.Name);
  o["slots"] = w.Slots;
  o["part_id"] = part.Id();
  if (w.UID != GUID_NULL) o["uid"] = U8(GUIDToString(w.UID));
  JsonAboveUnset(o, "stack_front", w.StackFront);
  JsonAboveUnset(o, "stack_middle", w.StackMiddle);
  JsonAboveUnset(o, "stack_back", w.StackBack);
  JsonAboveUnset(o, "stack_ref", w.StackRef);
  JsonAboveUnset(o, "diam_min", w.DiamMin);
  JsonAboveUnset(o, "diam_nom", w.DiamNom);
  JsonAboveUnset(o, "indent_min", w.IndentMin);
  JsonAboveUnset(o, "indent_max", w.IndentMax);
  JsonAboveUnset(o, "thickness_min", w.ThicknessMin);
  JsonAboveUnset(o, "thickness_max", w.ThicknessMax);
  o["robot"] = U8(w.Robot);
  o["schedule"] = U8(w.Schedule);
  o["meta"] = U8(w.Metafield);
  o["category_id"] = w.CategoryId;
  o["preset_id"] = w.PresetId;
  JsonIndexCounts(o, part.WeldIndexes(), w.Id);
  JsonCategory(o, categories, w.CategoryId);
  return o;
}

// Omits unset measurements, a null uid and unknown counts just as WeldToJson does, so a consumer
// has to expect those keys to be missing.
TJSONValue BondToJson(const TPart& part, const TBond& b, const TLocationCategories& categories) {
  TJSONValue o = TJSONValue::object();
  o["id"] = b.Id;
  o["name"] = U8(b.Name);
  o["robot"] = U8(b.Robot);
  o["schedule"] = U8(b.Schedule);
  o["slots"] = b.Slots;
  o["part_id"] = part.Id();
  JsonAboveUnset(o, "stack_front", b.StackFront);
  JsonAboveUnset(o, "stack_back", b.StackBack);
  JsonAboveUnset(o, "bead_min", b.BeadMin);
  o["meta"] = U8(b.Metafield);
  o["category_id"] = b.CategoryId;
  if (b.UID != GUID_NULL) o["uid"] = U8(GUIDToString(b.UID));
  JsonIndexCounts(o, part.BondIndexes(), b.Id);
  JsonCategory(o, categories, b.CategoryId);
  return o;
}

TJSONValue ImageNodeToJson(const TXmlNode* image, const TWelds& welds, const TBonds& bonds) {
  using common::GetChildInteger;
  using common::GetChildString;
  TJSONValue o = TJSONValue::object();
  // The values are copied as text, so a width of 640 becomes the string "640", and a missing child
  // becomes an empty string.
  for (const char16_t* name : {u"id", u"part_id", u"width", u"height", u"position", u"crc32", u"uid", u"meta"})
    o[U8(name)] = U8(GetChildString(image, name, u""));
  // Line feeds are taken out so that each long value becomes one unbroken string; otherwise they
  // would show up as escapes in the JSON.
  for (const char16_t* name : {u"thumbnail", u"data"})
    o[U8(name)] = U8(ReplaceAll(GetChildString(image, name, u""), u"\n", u""));
  TJSONValue spots = TJSONValue::array();
  for (const TXmlNode* hs : image->GetChildNodesByName(u"HotSpot")) {
    TJSONValue s = TJSONValue::object();
    s["id"] = U8(GetChildString(hs, u"id", u""));
    const int32_t weldId = GetChildInteger(hs, u"weld_id", 0);
    const int32_t bondId = GetChildInteger(hs, u"bond_id", 0);
    // A nonzero weld_id takes precedence: weld_id 7 gives "7", and with weld_id 0 or absent the
    // text of bond_id is used.
    s["location_id"] = U8(weldId != 0 ? GetChildString(hs, u"weld_id", u"") : GetChildString(hs, u"bond_id", u""));
    // Keeps the bond search from running once a weld has supplied the name. When no location
    // matches, location_name and location_type are left out.
    bool named = false;
    if (weldId != 0)
      for (const TWeld& w : welds)
        if (w.Id == weldId) {
          s["location_name"] = U8(w.Name);
          s["location_type"] = "weld";
          named = true;
          break;
        }
    if (!named && bondId != 0)
      for (const TBond& b : bonds)
        if (b.Id == bondId) {
          s["location_name"] = U8(b.Name);
          s["location_type"] = "bond";
          break;
        }
    // Geometry from the hot spot's data; the older single-target form
    // gives its one target, text that is no hot spot gives none.
    TVectorW label{THotSpotSerializer::MissingValue, THotSpotSerializer::MissingValue};
    TVectorsW targets;
    THotSpotSerializer::Decode(GetChildString(hs, u"data", u""), label, targets);
    s["label_x"] = label.X;
    s["label_y"] = label.Y;
    // Starting from an array makes a hot spot without targets write [] and not null. A target at
    // 10, 20 becomes {"x":10,"y":20}.
    TJSONValue ts = TJSONValue::array();
    for (const TVectorW& t : targets) ts.push_back({{"x", t.X}, {"y", t.Y}});
    s["targets"] = std::move(ts);
    spots.push_back(std::move(s));
  }
  o["hotspots"] = std::move(spots);
  return o;
}

TJSONValue PartHeaderToJson(const TPart& part) {
  TJSONValue o = TJSONValue::object();
  o["uid"] = U8(GUIDToString(part.UId()));
  // The part's id is written as a string, so 42 becomes "42", while group_id and the ids of welds
  // and bonds are numbers.
  o["id"] = U8(IntToStr(part.Id()));
  o["group_id"] = part.GroupId();
  o["name"] = U8(part.Name());
  o["created"] = U8(typs::TimeStampToString(part.CreatedTime()));
  o["modified"] = U8(typs::TimeStampToString(part.ModifiedTime()));
  o["deleted"] = part.Deleted();
  o["measurement_type"] = U8(part.MeasurementType());
  o["meta"] = U8(part.Metafield());
  return o;
}

RawByteString JsonText(const TJSONValue& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace velmora
