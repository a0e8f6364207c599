// Values carried as child elements holding one text (<id>42</id>): read
// below a node by a "/"-separated path with a default, and appended when
// building a document.
#pragma once

#include <cstdint>

#include "libs/common/xml_dom.h"
#include "platform/rtl/rtl_convert.h"

namespace common {

// The element's inner text trimmed of characters up to U+0020; false (and
// empty text) when there is no such element.
bool TryGetChildText(const TXmlNode* node, StringView path, String& text);
// The trimmed text of an existing element (also when empty), else the default.
String GetChildString(const TXmlNode* node, StringView path, StringView defaultValue);
// Decimal with optional sign, or hexadecimal after "$" or "0x"; any other
// text, an empty one or a missing element gives the default.
int32_t GetChildInteger(const TXmlNode* node, StringView path, int32_t defaultValue);
// 0 to 0xFFFFFFFE; any other value gives the default.
uint32_t GetChildUInt32(const TXmlNode* node, StringView path, uint32_t defaultValue);
// A number (zero false) or "true"/"false" in any case; other text raises
// EConvertError.
bool GetChildBoolean(const TXmlNode* node, StringView path, bool defaultValue);
// The 36-character form without braces; other text raises EConvertError.
platform::rtl::TGUID GetChildGuid(const TXmlNode* node, StringView path, const platform::rtl::TGUID& defaultValue);

// Each appends one element named `name` as the parent's last child.
TXmlNode* AddChildText(TXmlNode* parent, StringView name, StringView text);
TXmlNode* AddChildInteger(TXmlNode* parent, StringView name, int32_t value);
TXmlNode* AddChildInt64(TXmlNode* parent, StringView name, int64_t value);
// Upper-case, groups 8-4-4-4-12, no braces.
TXmlNode* AddChildGuid(TXmlNode* parent, StringView name, const platform::rtl::TGUID& value);

}  // namespace common
