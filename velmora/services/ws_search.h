// The search of the data server: groups, parts, welds, bonds and users
// whose texts match a query, in the server's order.
#pragma once

#include <vector>

#include "velmora/services/web_service.h"

namespace velmora {

struct TMatch {
  String MatchType;  // "Group", "Part", "Weld", "Bond" or "User"
  int32_t MatchId = -1;
  int32_t MatchParentId = -1;
  String MatchParentName;
  String MatchText;
  int32_t MatchIndex = -1;
};
using TMatches = std::vector<TMatch>;

class TAbstractSearcher {
 public:
  virtual ~TAbstractSearcher() = default;
  virtual void Search(const String& Query, TMatches& Matches) = 0;
};

// The longest query a search takes (UTF-16 units): as long as the longest
// name the server keeps, since a longer text can match no name. Its
// address then stays far below what servers take (a few kilobytes), also
// with every character percent-encoded from UTF-8.
constexpr size_t kMaxSearchLength = 255;

// Asks the global data-server client. A query longer than kMaxSearchLength
// is not sent: it finds nothing.
class TSearcher : public TAbstractSearcher {
 public:
  // Empty when the server refused the request; server and transport errors
  // are raised; a reply that is no search result raises EBadResponse.
  void Search(const String& Query, TMatches& Matches) override;
};

// The matches of a search reply; EBadResponse when its root is not "search".
TMatches ReadSearchMatches(IWSResponse& Response);
// The query as a URL parameter value: UTF-8, every byte but the unreserved
// ones percent-encoded.
String EncodeUrlParameter(StringView Text);

}  // namespace velmora
