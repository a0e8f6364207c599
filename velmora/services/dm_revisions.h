// Template revisions: frozen copies of the inspection templates that the
// data server makes on request and the units receive on memory sticks.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/common/xml_dom.h"
#include "platform/rtl/rtl_dateutils.h"
#include "platform/rtl/rtl_exception.h"

namespace velmora {

using platform::rtl::Exception;
using platform::rtl::String;
using platform::rtl::StringView;

struct TRevision {
  int32_t Id = 0;
  String Name;
  platform::rtl::RawByteString Md5;      // the server's MD5 of the revision file, hexadecimal
  platform::rtl::TDateTime Created = 0;  // UTC
};
using TRevisions = std::vector<TRevision>;

VELMORA_DECLARE_EXCEPTION(ERevisionUpdateError, Exception)

// A "Revision" element: "id", "name", "md5" and "created" (ISO 8601, also
// with a blank in place of the "T"; unreadable gives the date-time zero).
TRevision ReadRevisionNode(const common::TXmlNode* node);

}  // namespace velmora
