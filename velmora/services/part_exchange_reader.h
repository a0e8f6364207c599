// Reading an exported part file for the import: the parts, and everything
// else the import creates (categories, bonds, welds, images with their hot
// spots, routes with their stops), with the file's old ids. No server call
// happens here.
#pragma once

#include <memory>

#include "libs/common/xml_dom.h"
#include "velmora/services/dm_parts.h"
#include "velmora/services/dm_route.h"

namespace velmora {

struct TExchangeHotSpot {
  TLocation OldLocation;  // by the file's id and the kind it names
  TVectorW LabelPos;
  TVectorsW TargetsPos;  // empty when the data is no hot spot
};

struct TExchangeImage {
  int32_t OldId = 0;
  int32_t OldPartId = 0;
  const common::TXmlNode* Node = nullptr;  // in the document
  std::vector<TExchangeHotSpot> HotSpots;
};

struct TExchangeRoute {
  String Name, MeasurementType;
  int32_t OldPartId = 0;
  TRouteItems Items;
};

struct TPartExchangeContents {
  bool HasWeldCategories = false, HasBondCategories = false;
  TLocationCategories WeldCategories, BondCategories;
  TBonds Bonds;  // PartId and CategoryId are the file's
  TWelds Welds;
  std::vector<TExchangeImage> Images;
  std::vector<TExchangeRoute> Routes;
};

// The file's Part children; raises EXmlException for a file that does not
// read.
std::unique_ptr<common::TXmlDocument> LoadPartExchangeFile(StringView fileName);
TParts ReadExchangeParts(const common::TXmlNode* root);
// Raises the readers' errors (EConvertError for a bad colour, for example).
TPartExchangeContents ReadExchangeContents(const common::TXmlNode* root);

}  // namespace velmora
