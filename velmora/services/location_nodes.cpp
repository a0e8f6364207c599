/*
 * Converts welds, bonds, categories and optional columns between the server's XML elements and
 * their records. The list readers pass each usable element to the single-record reader and drop
 * what it marks as deleted. The writers come in two forms that treat unset lengths differently:
 * the full form sends empty text, the update form leaves the element out. Preset ids and colours
 * change representation on the way, each through a matching pair of conversions.
 */
#include "velmora/services/location_nodes.h"

#include "libs/common/xml_child_values.h"
#include "velmora/services/part_serializer.h"

namespace velmora {

using namespace platform::rtl;
using common::AddChildText;
using common::GetChildInteger;
using common::GetChildString;

namespace {

// Refuses an element that would otherwise be read as a record made of defaults; `reader` is the
// calling function's name and starts the error text.
void CheckNode(const TXmlNode* node, const char* reader) {
  if (!node) throw ELocationNodeError(Str(reader) + u" ANode is unassigned");
  if (node->GetChildNodeCount() == 0) throw ELocationNodeError(Str(reader) + u" ANode has no children");
}

void AddLocationInt(TXmlNode* node, StringView name, int64_t value) { AddChildText(node, name, IntToStr(value)); }

// Lengths of the create-like writers: empty text for "not set".
void AddLength(TXmlNode* node, StringView name, int32_t value, bool zeroIsUnset) {
  // Zero counts as unset only where the caller says so: a StackFront of 0 goes out as empty text
  // for a weld but as "0" for a bond.
  if (value == UnsetValue || (zeroIsUnset && value == 0))
    AddChildText(node, name, u"");
  else
    AddLocationInt(node, name, value);
}

// The bound itself is still written: with a bound of 100, 99 is left out and 100 is sent.
void AddIfAtLeast(TXmlNode* node, StringView name, int32_t value, int32_t bound) {
  if (value >= bound) AddLocationInt(node, name, value);
}

// Sends the low 32 bits as a signed number. PresetRead widens with the sign, so -2 is held as
// 0xFFFFFFFFFFFFFFFE, and its low half 0xFFFFFFFE goes back out as -2.
int32_t PresetWire(uint64_t preset) { return static_cast<int32_t>(static_cast<uint32_t>(preset)); }
uint64_t PresetRead(const TXmlNode* node) {
  return static_cast<uint64_t>(static_cast<int64_t>(GetChildInteger(node, u"preset_id", 0)));
}

}  // namespace

TWeld ReadWeldNode(const TXmlNode* node) {
  CheckNode(node, "ReadWeldNode");
  TWeld w;
  // Set before the deletion check, so that the early return hands back the mark ReadWeldList
  // filters on.
  w.Id = -1;
  if (GetChildInteger(node, u"deleted", 0) != 0) return w;
  w.PartId = GetChildInteger(node, u"part_id", NoId);
  // A missing id gives 0 rather than -1, so such a weld is not mistaken for a deleted one.
  w.Id = GetChildInteger(node, u"id", 0);
  w.UID = ReadGuidText(GetChildString(node, u"uid", u""));
  w.Name = GetChildString(node, u"name", u"");
  w.Slots = GetChildInteger(node, u"slots", 0);
  w.StackFront = GetChildInteger(node, u"stack_front", UnsetValue);
  w.StackMiddle = GetChildInteger(node, u"stack_middle", UnsetValue);
  w.StackBack = GetChildInteger(node, u"stack_back", UnsetValue);
  w.StackRef = GetChildInteger(node, u"stack_ref", UnsetValue);
  w.DiamMin = GetChildInteger(node, u"diameter_min", UnsetValue);
  w.DiamNom = GetChildInteger(node, u"diameter_target", UnsetValue);
  w.IndentMin = GetChildInteger(node, u"indentation_min", UnsetValue);
  w.IndentMax = GetChildInteger(node, u"indentation_max", UnsetValue);
  w.ThicknessMin = GetChildInteger(node, u"thickness_min", UnsetValue);
  w.ThicknessMax = GetChildInteger(node, u"thickness_max", UnsetValue);
  w.CategoryId = GetChildInteger(node, u"category_id", 0);
  w.Robot = GetChildString(node, u"robot", u"");
  w.Schedule = GetChildString(node, u"schedule", u"");
  w.PresetId = PresetRead(node);
  w.Metafield = GetChildString(node, u"meta", u"");
  return w;
}

TBond ReadBondNode(const TXmlNode* node) {
  CheckNode(node, "ReadBondNode");
  TBond b;
  b.Id = -1;
  if (GetChildInteger(node, u"deleted", 0) != 0) return b;
  b.PartId = GetChildInteger(node, u"part_id", NoId);
  b.Id = GetChildInteger(node, u"id", 0);
  b.UID = ReadGuidText(GetChildString(node, u"uid", u""));
  b.Name = GetChildString(node, u"name", u"");
  b.Robot = GetChildString(node, u"robot", u"");
  b.Schedule = GetChildString(node, u"schedule", u"");
  b.Slots = GetChildInteger(node, u"slots", 0);
  b.StackFront = GetChildInteger(node, u"stack_front", UnsetValue);
  b.StackBack = GetChildInteger(node, u"stack_back", UnsetValue);
  b.BeadMin = GetChildInteger(node, u"bead_min", UnsetValue);
  b.CategoryId = GetChildInteger(node, u"category_id", 0);
  b.PresetId = PresetRead(node);
  b.Metafield = GetChildString(node, u"meta", u"");
  return b;
}

// Several groups of the same name are joined in document order; a null root gives an empty list.
TWelds ReadWeldList(const TXmlNode* root, StringView groupName) {
  TWelds result;
  if (!root) return result;
  for (const TXmlNode* group : root->GetChildNodesByName(groupName))
    for (const TXmlNode* n : group->GetChildNodesByName(u"Weld")) {
      // ReadWeldNode raises on an element without children, which would lose the whole list, so
      // such elements are passed over first.
      if (n->GetChildNodeCount() == 0) continue;
      TWeld w = ReadWeldNode(n);
      if (w.Id != -1) result.push_back(std::move(w));
    }
  return result;
}

TBonds ReadBondList(const TXmlNode* root, StringView groupName) {
  TBonds result;
  if (!root) return result;
  for (const TXmlNode* group : root->GetChildNodesByName(groupName))
    for (const TXmlNode* n : group->GetChildNodesByName(u"Bond")) {
      // Needed as in ReadWeldList: ReadBondNode would raise here and end the loop.
      if (n->GetChildNodeCount() == 0) continue;
      TBond b = ReadBondNode(n);
      if (b.Id != -1) result.push_back(std::move(b));
    }
  return result;
}

// partId is the target part and is written in place of w.PartId, which during an import still
// holds the old part's id. The weld's own id is not written.
void WriteFullWeld(TXmlNode* node, int32_t partId, const TWeld& w) {
  AddLocationInt(node, u"part_id", partId);
  AddChildText(node, u"name", w.Name);
  // No category is expressed by leaving the element out; the update form writes the 0 instead.
  if (w.CategoryId != 0) AddLocationInt(node, u"category_id", w.CategoryId);
  AddLength(node, u"stack_front", w.StackFront, true);
  AddLength(node, u"stack_middle", w.StackMiddle, true);
  AddLength(node, u"stack_back", w.StackBack, true);
  AddLength(node, u"stack_ref", w.StackRef, true);
  AddLength(node, u"diameter_min", w.DiamMin, true);
  AddLength(node, u"diameter_target", w.DiamNom, true);
  AddLength(node, u"indentation_min", w.IndentMin, true);
  AddLength(node, u"indentation_max", w.IndentMax, true);
  AddLength(node, u"thickness_min", w.ThicknessMin, true);
  AddLength(node, u"thickness_max", w.ThicknessMax, true);
  AddChildText(node, u"robot", w.Robot);
  AddChildText(node, u"schedule", w.Schedule);
  AddLocationInt(node, u"preset_id", PresetWire(w.PresetId));
  AddChildText(node, u"meta", w.Metafield);
}

void WriteFullBond(TXmlNode* node, int32_t partId, const TBond& b) {
  AddLocationInt(node, u"part_id", partId);
  AddChildText(node, u"name", b.Name);
  AddLocationInt(node, u"slots", b.Slots);
  if (b.CategoryId != 0) AddLocationInt(node, u"category_id", b.CategoryId);
  AddLength(node, u"stack_front", b.StackFront, false);
  AddLength(node, u"stack_back", b.StackBack, false);
  AddLength(node, u"bead_min", b.BeadMin, false);
  AddChildText(node, u"robot", b.Robot);
  AddLocationInt(node, u"preset_id", PresetWire(b.PresetId));
  AddChildText(node, u"meta", b.Metafield);
}

void WriteUpdateWeld(TXmlNode* node, const TWeld& w, bool withComment) {
  AddLocationInt(node, u"id", w.Id);
  if (w.PartId > 0) AddLocationInt(node, u"part_id", w.PartId);
  AddChildText(node, u"name", w.Name);
  // Indentations have a bound of 10 and the other lengths 100, so an indentation of 50 is sent
  // while a thickness of 50 is not.
  AddIfAtLeast(node, u"stack_front", w.StackFront, 100);
  AddIfAtLeast(node, u"stack_middle", w.StackMiddle, 100);
  AddIfAtLeast(node, u"stack_back", w.StackBack, 100);
  AddIfAtLeast(node, u"stack_ref", w.StackRef, 100);
  AddIfAtLeast(node, u"diameter_min", w.DiamMin, 100);
  AddIfAtLeast(node, u"diameter_target", w.DiamNom, 100);
  AddIfAtLeast(node, u"indentation_min", w.IndentMin, 10);
  AddIfAtLeast(node, u"indentation_max", w.IndentMax, 10);
  // Unlike the lengths, the category, the texts and the preset are sent even when 0 or empty, so
  // an update carries their cleared state too.
  AddLocationInt(node, u"category_id", w.CategoryId);
  AddChildText(node, u"schedule", w.Schedule);
  AddChildText(node, u"robot", w.Robot);
  AddIfAtLeast(node, u"thickness_min", w.ThicknessMin, 100);
  AddIfAtLeast(node, u"thickness_max", w.ThicknessMax, 100);
  AddChildText(node, u"meta", w.Metafield);
  if (withComment) AddChildText(node, u"comment", w.Comment);
  AddLocationInt(node, u"preset_id", PresetWire(w.PresetId));
}

void WriteUpdateBond(TXmlNode* node, const TBond& b, bool withComment) {
  AddLocationInt(node, u"id", b.Id);
  if (b.PartId > 0) AddLocationInt(node, u"part_id", b.PartId);
  AddChildText(node, u"name", b.Name);
  AddLocationInt(node, u"slots", b.Slots);
  AddIfAtLeast(node, u"stack_front", b.StackFront, 100);
  AddIfAtLeast(node, u"stack_back", b.StackBack, 100);
  AddIfAtLeast(node, u"bead_min", b.BeadMin, 100);
  AddLocationInt(node, u"category_id", b.CategoryId);
  AddChildText(node, u"robot", b.Robot);
  AddChildText(node, u"meta", b.Metafield);
  if (withComment) AddChildText(node, u"comment", b.Comment);
  AddLocationInt(node, u"preset_id", PresetWire(b.PresetId));
}

// Exchanges the lowest and the third byte and keeps the other two. It is its own inverse and so
// serves both directions: 0x00112233 becomes 0x00332211 and back.
uint32_t SwapColorBytes(uint32_t c) { return (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF); }

// The top byte is masked off so that the text keeps to six digits: 0x000080FF gives "FF8000".
String ColorToWire(uint32_t color) { return IntToHex(SwapColorBytes(color) & 0xFFFFFF, 6); }

TLocationCategory ReadCategoryNode(const TXmlNode* node) {
  TLocationCategory c;
  c.Id = GetChildInteger(node, u"id", -1);
  c.Name = GetChildString(node, u"name", u"");
  c.Count = GetChildInteger(node, u"count", 0);
  const String text = GetChildString(node, u"color", u"ffffff");
  int64_t value = 0;
  // Eight hexadecimal digits are the most that fit the 32-bit cast below, so longer text is
  // refused rather than cut. The "$" makes the conversion read hexadecimal: "10" means 16.
  if (text.empty() || text.size() > 8 || !TryStrToInt64(u"$" + text, value))
    throw EConvertError(u"'" + text + u"' is not a valid integer value");
  c.Color = SwapColorBytes(static_cast<uint32_t>(value));
  return c;
}

TLocationOptionalColumns ReadColumnNodes(const TXmlNode* root, StringView elementName) {
  TLocationOptionalColumns result;
  if (!root) return result;
  for (const TXmlNode* n : root->GetChildNodesByName(elementName)) {
    if (n->GetChildNodeCount() == 0) continue;
    // A column without an id gets -1, and one without a "visible" child counts as hidden.
    result.push_back({GetChildInteger(n, u"id", -1), GetChildString(n, u"name", u""),
                      common::GetChildBoolean(n, u"visible", false)});
  }
  return result;
}

}  // namespace velmora
