// Decision reasons: the texts an operator picks on a unit to justify a
// decision, typed and ordered on the data server.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/common/xml_dom.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_exception.h"

namespace velmora {

using platform::rtl::Exception;
using platform::rtl::String;
using platform::rtl::StringView;

struct TReason {
  int32_t Id = -1;
  platform::rtl::TGUID Uid;
  String Caption;
  uint8_t ReasonType = 1;  // chosen by the reasons page
};
using TReasons = std::vector<TReason>;

VELMORA_DECLARE_EXCEPTION(EReasonUpdateFailed, Exception)

// A "Reason" element: "id" (default -1), "uid", "caption", "type" (default 1).
TReason ReadReasonNode(const common::TXmlNode* node);

}  // namespace velmora
