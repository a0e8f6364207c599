// What a request that changes data does, in words a user recognises
// ("adding the new weld “W12”", "deleting bonds “B-7”, “B-9”"): said when
// such a request fails or its answer is lost, so that the user knows which
// change to check before repeating it.
#pragma once

#include <unordered_map>
#include <vector>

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
  // The weld or bond a record without a name stands for (a route stop's,
  // a hot spot's): its element and id (in Name); empty when none.
  TOwner ReferenceOf(StringView element, StringView id) const;

 private:
  struct TEntry {
    String Name;
    TOwner Owner;
    TOwner Refers;
  };
  static constexpr size_t kMaxEntries = 200000;
  static String Key(StringView element, StringView id);
  std::unordered_map<String, TEntry> FEntries;
};

// The controllers of every kind of record a change names in words
// ("welds", "route_items", ...), as the addresses of the server spell them.
std::vector<String> ChangeRecordControllers();

// The change that `verb` on `path` (the address below the server's base:
// controller, then action and id, then the query) with `request` asks
// for, naming its records by `names` where they are known; empty for a
// read and for sign-in calls, which change no record. A list names at
// most 20 records and counts the rest.
String DescribeChange(THttpVerb verb, StringView path, const IWSRequest* request, const TRecordNames* names = nullptr);

// What an error answer of the server (`code`, its status line and body)
// means for the call that got it: for a read (`change` empty), what it
// answered, its status and its own text (the texts of an "errors"
// document, else the body's text without tags, cut short); for a change,
// also whether it was made (refused with a 4xx status: not made, for 404
// because another user may have deleted its record; any other error: it
// may have been made).
String ServerAnswerMessage(const String& change, int32_t code, const String& statusLine, const String& body);
// The answer alone: its status and the server's own text ("401
// Unauthorized: “You are not allowed to do this.”").
String ServerAnswerWords(int32_t code, const String& statusLine, const String& body);

// The record a read at `path` asks for, as the user knows it ("part
// “Door inner panel left”", "groups"); empty when the address names no
// kind of record.
String DescribeRead(StringView path, const TRecordNames* names = nullptr);

// Why an answer the server accepted is not one of its documents, in words
// ("it was empty", "it was a web page (text/html): “502 Bad Gateway”", "it
// was of the type application/json: …", "it was no XML: …"); empty when it
// can be read. `contentType` is the answer's Content-Type header (empty
// when it has none), `parsed` its document, none when it is no XML. A
// gateway in front of the server answers with pages of its own.
String UnreadableAnswer(const String& body, StringView contentType, const common::TXmlDocument* parsed);

// What an answer the program could not read means for the call that got
// it: for a change (`change` not empty) that it may have been made; for a
// read, what was read (`read`, may be empty) and that it failed.
String UnreadableAnswerMessage(const String& change, const String& read, const String& reason);

// A read answered "not found" (`code` 404): the server no longer has the
// record `read` (said with the server's own words); for a read of no
// record, as any error answer.
String NotFoundMessage(const String& read, int32_t code, const String& statusLine, const String& body);

}  // namespace velmora
