// The weld, bond, category and optional-column elements of the data
// server's answers and requests.
#pragma once

#include "libs/common/xml_dom.h"
#include "platform/rtl/rtl_exception.h"
#include "velmora/services/dm_locations.h"

namespace velmora {

using platform::rtl::Exception;

using common::TXmlNode;

// An element the reader cannot use (none, or without children).
VELMORA_DECLARE_EXCEPTION(ELocationNodeError, Exception)

// Id -1 marks a record read as deleted (the rest is then not read). Comment
// is not read; a uid that is not a GUID gives the empty GUID.
TWeld ReadWeldNode(const TXmlNode* node);
TBond ReadBondNode(const TXmlNode* node);
// Every "Weld" (or "Bond") with children under every child of the root
// named `groupName`, deleted ones left out.
TWelds ReadWeldList(const TXmlNode* root, StringView groupName);
TBonds ReadBondList(const TXmlNode* root, StringView groupName);

// The element of a create-like writer (add, import).
void WriteFullWeld(TXmlNode* node, int32_t partId, const TWeld& weld);
void WriteFullBond(TXmlNode* node, int32_t partId, const TBond& bond);
// The element of an update: lengths below their bounds are left out, so
// that the server keeps its stored value; so is the comment without
// `withComment` (a merge that never read it must not blank it).
void WriteUpdateWeld(TXmlNode* node, const TWeld& weld, bool withComment = true);
void WriteUpdateBond(TXmlNode* node, const TBond& bond, bool withComment = true);

// Windows colour $00BBGGRR <-> wire RRGGBB.
uint32_t SwapColorBytes(uint32_t color);
// Raises EConvertError when "color" is not hexadecimal.
TLocationCategory ReadCategoryNode(const TXmlNode* node);
String ColorToWire(uint32_t color);  // six upper-case hexadecimal digits
TLocationOptionalColumns ReadColumnNodes(const TXmlNode* root, StringView elementName);

}  // namespace velmora
