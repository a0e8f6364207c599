/*
 * Reads the product tree and the summary counts from the server into plain index structures.
 * GetProductIndex hands the answer's root to two readers, one for the parts of an element and one
 * for its groups, so that nesting in the XML becomes nesting in the index.
 */
#include "velmora/services/ws_products.h"

#include "libs/common/xml_child_values.h"
#include "velmora/services/ws_service_call.h"

namespace velmora {

using common::GetChildInteger;
using common::GetChildString;
using common::TXmlNode;

namespace {

TPartIndexes ReadTreeParts(const TXmlNode* parent) {
  TPartIndexes parts;
  for (const TXmlNode* n : parent->GetChildNodesByName(u"Part")) {
    if (n->GetChildNodeCount() == 0) continue;
    TPartIndex p{GetChildInteger(n, u"id", -1),
                 GetChildString(n, u"name", u""),
                 GetChildString(n, u"measurement_type", u""),
                 {}};
    for (const TXmlNode* r : n->GetChildNodesByName(u"Route"))
      if (r->GetChildNodeCount() > 0)
        p.Routes.push_back({GetChildInteger(r, u"id", 0), GetChildString(r, u"name", u""),
                            GetChildInteger(r, u"route_item_count", 0)});
    parts.push_back(std::move(p));
  }
  return parts;
}

// Calls itself for the groups inside each group and ends where an element has none. With group A
// holding group B holding a part, the part is listed under B and not under A.
TGroupIndexes ReadTreeGroups(const TXmlNode* parent) {
  TGroupIndexes groups;
  for (const TXmlNode* n : parent->GetChildNodesByName(u"Group")) {
    if (n->GetChildNodeCount() == 0) continue;
    groups.push_back(
        {GetChildInteger(n, u"id", -1), GetChildString(n, u"name", u""), ReadTreeGroups(n), ReadTreeParts(n)});
  }
  return groups;
}

}  // namespace

void GetProductIndex(TProductIndex& index) {
  index.Groups.clear();
  index.Parts.clear();
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"groups"), nullptr, response)) return;
  const TXmlNode* root = response->GetXmlDoc()->GetRootNode();
  // Parts directly under the root are those outside any group.
  index.Parts = ReadTreeParts(root);
  index.Groups = ReadTreeGroups(root);
}

void GetSummary(TProductSummary& summary) {
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"reports", 0, u"", u"summary"), nullptr, response)) return;
  const TXmlNode* s = response->GetXmlDoc()->GetRootNode()->FindChildNode(u"Summary");
  // An answer without a Summary element gives 0 for every count, unlike a refusal, which returned
  // above.
  const auto count = [&](const char16_t* name) { return s ? GetChildInteger(s, name, 0) : 0; };
  summary = {count(u"num_welds"),  count(u"num_bonds"), count(u"num_images"),
             count(u"num_routes"), count(u"num_parts"), count(u"num_groups")};
}

}  // namespace velmora
