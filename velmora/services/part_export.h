// The pieces of the part exchange files that need no server: the XML
// elements of the part, its welds, bonds and categories, and the JSON
// objects of the same, including an image object made from the server's
// image answer. The services gather the data and put the pieces together.
#pragma once

#include "libs/common/xml_dom.h"
#include "platform/rtl/rtl_json.h"
#include "velmora/services/dm_parts.h"

namespace velmora {

using common::TXmlNode;
using platform::rtl::TJSONValue;

// weld_categories or bond_categories with one Category {id, name, color} each.
void AppendCategoriesNode(TXmlNode* parent, StringView name, const TLocationCategories& categories);
// Part {uid, id, group_id, name, created, modified, deleted, measurement_type,
// meta, weld_count and bond_count when above 0}.
void AppendPartExportNode(TXmlNode* parent, const TPart& part);
void AppendWeldExportNode(TXmlNode* parent, const TPart& part, const TWeld& weld);
void AppendBondExportNode(TXmlNode* parent, const TPart& part, const TBond& bond);

TJSONValue WeldToJson(const TPart& part, const TWeld& weld, const TLocationCategories& categories);
TJSONValue BondToJson(const TPart& part, const TBond& bond, const TLocationCategories& categories);
// The image object of the JSON export from the server's "Image" element;
// hot spots are named from the part's welds and bonds.
TJSONValue ImageNodeToJson(const TXmlNode* image, const TWelds& welds, const TBonds& bonds);
// The part object up to "meta"; the caller adds locations, images and routes.
TJSONValue PartHeaderToJson(const TPart& part);
// Compact UTF-8 text.
platform::rtl::RawByteString JsonText(const TJSONValue& value);

}  // namespace velmora
