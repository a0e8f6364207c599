/*
 * Turns one XML element into a reason record, supplying a default for each child value.
 */
#include "velmora/services/dm_reasons.h"

#include "libs/common/xml_child_values.h"

namespace velmora {

using namespace platform::rtl;

TReason ReadReasonNode(const common::TXmlNode* node) {
  TReason reason;
  reason.Id = common::GetChildInteger(node, u"id", -1);
  reason.Uid = common::GetChildGuid(node, u"uid", GUID_NULL);
  reason.Caption = common::GetChildString(node, u"caption", u"");
  // The cast keeps the low 8 bits, so 257 becomes 1.
  reason.ReasonType = static_cast<uint8_t>(common::GetChildInteger(node, u"type", 1));
  return reason;
}

}  // namespace velmora
