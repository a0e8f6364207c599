#include "libs/common/xml_child_values.h"

namespace common {

using namespace platform::rtl;

bool TryGetChildText(const TXmlNode* node, StringView path, String& text) {
  const TXmlNode* child = node ? node->FindChildNode(path) : nullptr;
  if (child == nullptr) {
    text.clear();
    return false;
  }
  text = Trim(child->GetInnerText());
  return true;
}

String GetChildString(const TXmlNode* node, StringView path, StringView defaultValue) {
  String text;
  return TryGetChildText(node, path, text) ? text : String(defaultValue);
}

int32_t GetChildInteger(const TXmlNode* node, StringView path, int32_t defaultValue) {
  String text;
  int32_t value;
  if (!TryGetChildText(node, path, text) || text.empty() || !TryStrToInt(text, value)) return defaultValue;
  return value;
}

uint32_t GetChildUInt32(const TXmlNode* node, StringView path, uint32_t defaultValue) {
  String text;
  int64_t value;
  if (!TryGetChildText(node, path, text) || text.empty() || !TryStrToInt64(text, value)) return defaultValue;
  return value >= 0 && value <= 0xFFFFFFFE ? static_cast<uint32_t>(value) : defaultValue;
}

bool GetChildBoolean(const TXmlNode* node, StringView path, bool defaultValue) {
  String text;
  if (!TryGetChildText(node, path, text) || text.empty()) return defaultValue;
  return StrToBool(text);
}

TGUID GetChildGuid(const TXmlNode* node, StringView path, const TGUID& defaultValue) {
  String text;
  if (!TryGetChildText(node, path, text) || text.empty()) return defaultValue;
  return StringToGUID(u"{" + text + u"}");
}

TXmlNode* AddChildText(TXmlNode* parent, StringView name, StringView text) {
  TXmlDocument* document = parent->GetDocument();
  TXmlNode* child = new (document) TXmlNode(parent, name);  // owned by the parent
  new (document) TXmlText(child, text);
  return child;
}

TXmlNode* AddChildInteger(TXmlNode* parent, StringView name, int32_t value) {
  return AddChildText(parent, name, IntToStr(value));
}

TXmlNode* AddChildInt64(TXmlNode* parent, StringView name, int64_t value) {
  return AddChildText(parent, name, IntToStr(value));
}

TXmlNode* AddChildGuid(TXmlNode* parent, StringView name, const TGUID& value) {
  const String braced = GUIDToString(value);
  return AddChildText(parent, name, StringView(braced).substr(1, 36));
}

}  // namespace common
