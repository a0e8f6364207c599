// Reading a part element as every part-reading call and the part import
// receive it, and the index lists that a part element carries.
#pragma once

#include <memory>

#include "libs/common/xml_dom.h"
#include "velmora/services/dm_parts.h"

namespace velmora {

using common::TXmlNode;
using common::TXmlNodes;

class TPartDeserializer {
 public:
  // Nothing unless the element is named "Part"; any node list may be empty.
  static void DeserializePartFromNode(const TXmlNode* node, const TXmlNodes& imageNodes, const TXmlNodes& bondNodes,
                                      const TXmlNodes& weldNodes, const TXmlNodes& routeNodes,
                                      std::unique_ptr<TPart>& part);
};

// Each skips elements without children.
TLocationIndexes ReadLocationIndexNodes(const TXmlNodes& nodes);
TImageIndexes ReadImageIndexNodes(const TXmlNodes& nodes);
TRouteIndexes ReadRouteIndexNodes(const TXmlNodes& nodes);

// A GUID text with or without braces; the empty GUID when it is not one.
TGUID ReadGuidText(StringView text);

}  // namespace velmora
