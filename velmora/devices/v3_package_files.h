// The side files of the legacy (version 3) template package, written from a
// revision document: the part images, the users files, the default
// administrator's password hash and the decision reasons.
#pragma once

#include <vector>

#include "libs/common/xml_dom.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"

namespace velmora {

using platform::rtl::Exception;
using platform::rtl::String;
using platform::rtl::StringView;

// A legacy package that cannot be built.
VELMORA_DECLARE_EXCEPTION(ERevisionV3Error, Exception)

inline constexpr uint32_t ReasonsFileMagic = 0xA2D1C7F9u;
inline constexpr uint32_t ReasonRecordTag = 0x990000u;

// True when the element has element children (not only text).
bool HasChildElements(const common::TXmlNode* ANode);

// Every "Part" below the root's "Group" elements: for each top-level group
// its parts, then those of its groups, depth first. Parts outside any group
// are not collected.
std::vector<const common::TXmlNode*> CollectV3Parts(const common::TXmlNode* ARoot);

// "images/{GUID}.png" or ".jpg" for every "Image" with content of the parts.
void WriteV3Images(const std::vector<const common::TXmlNode*>& AParts, StringView AImagesDir);

// "users-v4.bc", "users-shared.dat" and "admin-pwd.dat" from the root's
// "User" elements.
void WriteV3UserFiles(const common::TXmlNode* ARoot, StringView ABuildDir);

// "reasons.dat" from the root's "Reason" elements of types 1 and 2.
void WriteV3Reasons(const common::TXmlNode* ARoot, StringView ABuildDir);

// The rights of the legacy units for the user's group memberships, in the
// order of the memberships, each once.
std::vector<std::string> V3RightsOfGroups(const std::vector<int32_t>& AGroups);

}  // namespace velmora

namespace velmora {

// The schema text of the legacy database (resource V3_TEMPLATE_SCHEMA) cut
// into its statements: split at every ";", trimmed, empty pieces left out.
std::vector<String> V3SchemaStatements();

}  // namespace velmora
