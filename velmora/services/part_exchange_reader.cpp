/*
 * Turns an exported XML document into the records an import works from, keeping the ids as the
 * file has them. LoadPartExchangeFile comes first and yields the document; ReadExchangeParts and
 * ReadExchangeContents then each walk down from its root, independently of each other. The image
 * records point at nodes of that document, so it has to stay alive as long as the contents are in
 * use.
 */
#include "velmora/services/part_exchange_reader.h"

#include "libs/common/xml_child_values.h"
#include "libs/common/xml_reader_v2.h"
#include "velmora/services/location_nodes.h"
#include "velmora/services/part_serializer.h"
#include "velmora/services/templates_base.h"

namespace velmora {

using common::GetChildInteger;
using common::GetChildString;
using common::TXmlNode;
using common::TXmlNodes;

namespace {

// Every child of that name of every Part child of the root, then every
// child of that name of the root itself.
TXmlNodes Collect(const TXmlNode* root, StringView name) {
  TXmlNodes result;
  // An element can stand inside its Part or directly under the root, so both places are searched;
  // nothing is merged or sorted.
  for (const TXmlNode* part : root->GetChildNodesByName(u"Part"))
    for (TXmlNode* n : part->GetChildNodesByName(name)) result.push_back(n);
  for (TXmlNode* n : root->GetChildNodesByName(name)) result.push_back(n);
  return result;
}

TLocationCategories ReadCategories(const TXmlNode* list) {
  TLocationCategories result;
  for (const TXmlNode* n : list->GetChildNodesByName(u"Category")) result.push_back(ReadCategoryNode(n));
  return result;
}

}  // namespace

std::unique_ptr<common::TXmlDocument> LoadPartExchangeFile(StringView fileName) {
  common::TXmlReaderV2 reader;
  auto doc = reader.LoadXmlFile(fileName);
  // A null document and one without a root end in the same exception, so the caller can use the
  // root untested.
  if (!doc || !doc->GetRootNode()) throw common::EXmlException(u"The file holds no document");
  return doc;
}

TParts ReadExchangeParts(const TXmlNode* root) {
  TParts parts;
  for (const TXmlNode* n : root->GetChildNodesByName(u"Part")) {
    std::unique_ptr<TPart> part;
    // The four empty lists leave the part without image, bond, weld and route indexes;
    // ReadExchangeContents reads those elements.
    TPartDeserializer::DeserializePartFromNode(n, {}, {}, {}, {}, part);
    if (part) parts.push_back(std::move(part));
  }
  return parts;
}

TPartExchangeContents ReadExchangeContents(const TXmlNode* root) {
  TPartExchangeContents c;
  // The flag tells a list that is present but empty from an absent one; the vector is empty in
  // both cases.
  if (const TXmlNode* list = root->FindChildNode(u"weld_categories")) {
    c.HasWeldCategories = true;
    c.WeldCategories = ReadCategories(list);
  }
  if (const TXmlNode* list = root->FindChildNode(u"bond_categories")) {
    c.HasBondCategories = true;
    c.BondCategories = ReadCategories(list);
  }
  for (const TXmlNode* n : Collect(root, u"Bond"))
    if (n->GetChildNodeCount() > 0) c.Bonds.push_back(ReadBondNode(n));
  for (const TXmlNode* n : Collect(root, u"Weld"))
    if (n->GetChildNodeCount() > 0) c.Welds.push_back(ReadWeldNode(n));
  for (const TXmlNode* n : Collect(root, u"Image")) {
    TExchangeImage image{GetChildInteger(n, u"id", 0), GetChildInteger(n, u"part_id", 0), n, {}};
    for (const TXmlNode* hs : n->GetChildNodesByName(u"HotSpot")) {
      const int32_t bondId = GetChildInteger(hs, u"bond_id", -1);
      const int32_t weldId = GetChildInteger(hs, u"weld_id", -1);
      // A hot spot belongs to a bond only when it names one (id above 0).
      TExchangeHotSpot spot;
      // With bond_id 3 and weld_id 7 the bond wins; with bond_id absent (-1) and weld_id 7 the
      // location is weld 7. With neither above 0 the hot spot is dropped, since it has no location
      // to belong to.
      if (bondId > 0)
        spot.OldLocation = {bondId, ltBond};
      else if (weldId > 0)
        spot.OldLocation = {weldId, ltWeld};
      else
        continue;
      THotSpotSerializer::Decode(GetChildString(hs, u"data", u""), spot.LabelPos, spot.TargetsPos);
      image.HotSpots.push_back(std::move(spot));
    }
    c.Images.push_back(std::move(image));
  }
  for (const TXmlNode* n : Collect(root, u"Route")) {
    TExchangeRoute route{GetChildString(n, u"name", u""),
                         GetChildString(n, u"measurement_type", u""),
                         GetChildInteger(n, u"part_id", 0),
                         {}};
    for (const TXmlNode* item : n->GetChildNodesByName(u"RouteItem"))
      if (item->GetChildNodeCount() > 0) route.Items.push_back(ReadRouteItemNode(item));
    c.Routes.push_back(std::move(route));
  }
  return c;
}

}  // namespace velmora
