/*
 * Sends a search text to the data server and turns the XML reply into a list of matches.
 * TSearcher::Search encodes the query into the address and leaves the reply to ReadSearchMatches,
 * which checks the root before it reads anything.
 */
#include "velmora/services/ws_search.h"

#include "libs/common/xml_child_values.h"
#include "libs/common/xml_dom.h"
#include "platform/rtl/rtl_string.h"
#include "velmora/services/app_exceptions.h"
#include "velmora/services/service_globals.h"

namespace velmora {

String EncodeUrlParameter(StringView Text) {
  static const char kHex[] = "0123456789ABCDEF";
  String out;
  // Unsigned, since a negative char would index before kHex. An "é" is the bytes C3 A9 in UTF-8
  // and becomes "%C3%A9".
  for (unsigned char c : platform::rtl::StringToUtf8(Text)) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char16_t>(c);
    } else {
      out += u'%';
      out += static_cast<char16_t>(kHex[c >> 4]);
      out += static_cast<char16_t>(kHex[c & 15]);
    }
  }
  return out;
}

TMatches ReadSearchMatches(IWSResponse& Response) {
  common::TXmlNode* root = Response.GetXmlDoc()->GetRootNode();
  if (!root || root->GetName() != u"search")
    throw EBadResponse(u"The server's search reply is no search result (root \"" +
                       (root ? root->GetName() : String()) + u"\").");
  TMatches matches;
  for (const common::TXmlNode* node : root->ChildNodes) {
    // Children without content, such as text between elements, are no matches.
    if (!node->CanHaveChildren() || node->ChildNodes.empty()) continue;
    TMatch m;
    m.MatchType = platform::rtl::Trim(common::GetChildString(node, u"type", u""));
    m.MatchId = common::GetChildInteger(node, u"id", -1);
    m.MatchParentId = common::GetChildInteger(node, u"parent_id", -1);
    m.MatchParentName = common::GetChildString(node, u"parent_text", u"");
    m.MatchText = common::GetChildString(node, u"text", u"");
    m.MatchIndex = common::GetChildInteger(node, u"index", -1);
    matches.push_back(std::move(m));
  }
  return matches;
}

void TSearcher::Search(const String& Query, TMatches& Matches) {
  // Cleared first, so that every early return below means nothing found.
  Matches.clear();
  TWSInstance* client = GetWebService();
  // Counted before encoding, in UTF-16 units.
  if (!client || Query.size() > kMaxSearchLength) return;
  IWSResponsePtr response;
  if (!client->SendRequest(httpGET, client->BuildUrl(u"search", 0, u"q=" + EncodeUrlParameter(Query)), nullptr,
                           response))
    return;
  Matches = ReadSearchMatches(*response);
}

}  // namespace velmora
