// What a request that changes data does, in words a user recognises
// ("adding the new weld “W12”", "deleting bonds “B-7”, “B-9”"): said when
// such a request fails or its answer is lost, so that the user knows which
// change to check before repeating it.
#pragma once

#include <unordered_map>

#include "libs/common/xml_dom.h"
#include "platform/rtl/rtl_string.h"
#include "velmora/services/web_service.h"

namespace velmora {

// The names of the records a client has read, by their element ("Weld",
// "Part") and id; for a record without a name of its own (an image) the
// record it came in (its part). A change then names its records as the
// user knows them, not by numbers the user never sees.
class TRecordNames {
 public:
  struct TOwner {
    String Element, Name;
  };
  // Takes the names from an answer of the server.
  void Learn(const common::TXmlNode* root);
  // Empty when unknown.
  String NameOf(StringView element, StringView id) const;
  TOwner OwnerOf(StringView element, StringView id) const;

 private:
  struct TEntry {
    String Name;
    TOwner Owner;
  };
  static constexpr size_t kMaxEntries = 200000;
  static String Key(StringView element, StringView id);
  std::unordered_map<String, TEntry> FEntries;
};

// The change that `verb` on `path` (the address below the server's base:
// controller, then action and id, then the query) with `request` asks
// for, naming its records by `names` where they are known; empty for a
// read and for sign-in calls, which change no record. A list names at
// most 20 records and counts the rest.
String DescribeChange(THttpVerb verb, StringView path, const IWSRequest* request, const TRecordNames* names = nullptr);

}  // namespace velmora
