/*
 * Builds a TPart from a Part element and from lists of image, bond, weld and route nodes that the
 * caller has gathered. The Read functions turn each list into index records, and
 * DeserializePartFromNode passes these to TPart::Create2 with the part's own fields. Missing
 * children do not stop the reading; each has a default.
 */
#include "velmora/services/part_serializer.h"

#include "libs/common/xml_child_values.h"
#include "libs/typs/date_time.h"

namespace velmora {

using namespace platform::rtl;
using common::GetChildInteger;
using common::GetChildString;

TGUID ReadGuidText(StringView text) {
  const String trimmed = Trim(text);
  // Text with and without braces is accepted by adding the missing pair. Trimming comes first, as
  // a leading blank would hide the opening brace. Text that is no GUID gives GUID_NULL and raises
  // nothing.
  const String wrapped = StartsStr(u"{", trimmed) ? trimmed : u"{" + trimmed + u"}";
  return TryStringToGUID(wrapped).value_or(GUID_NULL);
}

TLocationIndexes ReadLocationIndexNodes(const TXmlNodes& nodes) {
  TLocationIndexes result;
  for (const TXmlNode* n : nodes) {
    // An element without children would only yield an entry with id -1 and no name, so it is
    // skipped.
    if (n->GetChildNodeCount() == 0) continue;
    result.push_back({GetChildInteger(n, u"id", -1), GetChildString(n, u"name", u""),
                      GetChildInteger(n, u"hot_spot_count", 0), GetChildInteger(n, u"route_item_count", 0)});
  }
  return result;
}

TImageIndexes ReadImageIndexNodes(const TXmlNodes& nodes) {
  TImageIndexes result;
  for (const TXmlNode* n : nodes) {
    if (n->GetChildNodeCount() == 0) continue;
    TImageIndex index;
    index.Id = GetChildInteger(n, u"id", -1);
    index.Width = GetChildInteger(n, u"width", -1);
    index.Height = GetChildInteger(n, u"height", -1);
    index.Thumbnail = StringToUtf8(GetChildString(n, u"thumbnail", u""));
    for (const TXmlNode* hs : n->GetChildNodesByName(u"HotSpot")) {
      const int32_t weldId = GetChildInteger(hs, u"weld_id", -1);
      // One list holds weld and bond ids without saying which is which. With no weld_id and
      // bond_id 5 the entry is 5; with neither it is -1, so there is still one entry per hot spot.
      index.HotSpotWBList.push_back(weldId >= 0 ? weldId : GetChildInteger(hs, u"bond_id", -1));
    }
    result.push_back(std::move(index));
  }
  return result;
}

TRouteIndexes ReadRouteIndexNodes(const TXmlNodes& nodes) {
  TRouteIndexes result;
  for (const TXmlNode* n : nodes) {
    if (n->GetChildNodeCount() == 0) continue;
    result.push_back(
        {GetChildInteger(n, u"id", -1), GetChildString(n, u"name", u""), GetChildInteger(n, u"route_item_count", 0)});
  }
  return result;
}

namespace {

int64_t ReadTime(const TXmlNode* node, StringView name) {
  String text;
  // An absent time becomes 0 and is never handed to the parser.
  if (!common::TryGetChildText(node, name, text)) return 0;
  return typs::StringToTimeStamp(text);
}

}  // namespace

void TPartDeserializer::DeserializePartFromNode(const TXmlNode* node, const TXmlNodes& imageNodes,
                                                const TXmlNodes& bondNodes, const TXmlNodes& weldNodes,
                                                const TXmlNodes& routeNodes, std::unique_ptr<TPart>& part) {
  // A null or differently named node leaves part as it was, so a caller that tests the pointer
  // afterwards has to pass it in empty, as ReadExchangeParts does.
  if (!node || node->GetName() != u"Part") return;
  // The bond and weld counts come from the element, not from the lists, so a part can report 4
  // welds while its weld index list is empty.
  part = TPart::Create2(GetChildInteger(node, u"id", -1), GetChildString(node, u"name", u""),
                        GetChildInteger(node, u"group_id", -1), GetChildString(node, u"measurement_type", u""),
                        GetChildInteger(node, u"bond_count", 0), GetChildInteger(node, u"weld_count", 0),
                        ReadLocationIndexNodes(bondNodes), ReadLocationIndexNodes(weldNodes),
                        ReadImageIndexNodes(imageNodes), ReadRouteIndexNodes(routeNodes), ReadTime(node, u"created"),
                        ReadTime(node, u"modified"), GetChildInteger(node, u"deleted", 0),
                        ReadGuidText(GetChildString(node, u"uid", u"00000000-0000-0000-0000-000000000000")),
                        GetChildString(node, u"meta", u""), GetChildString(node, u"comment", u""));
}

}  // namespace velmora
