// Forgiving XML parser of UTF-16 text in memory (data-server responses and
// whole files read into memory), building the document model and reporting
// the first syntax error with its line and column.
//
// Accepted: an XML declaration (only its version is kept), a document type
// without internal subset, elements, attributes, text, character and entity
// references (the five of XML and "&nbsp;"), CDATA sections and comments
// (dropped). No validation, namespaces or DTD; what follows the root
// element is not read. Elements nest at most MaxXmlNestingDepth deep.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "libs/common/xml_dom.h"

namespace common {

// Error codes of the readers, recorded with the reader's position.
constexpr int32_t XmlErrUnexpectedContent = 2;   // "Unexpected content"
constexpr int32_t XmlErrOpeningTagExpected = 3;  // "Opening tag expected"
constexpr int32_t XmlErrClosingTagExpected = 4;  // custom data: the element name
constexpr int32_t XmlErrAttributeNameExpected = 5;
constexpr int32_t XmlErrEqualsExpected = 6;
constexpr int32_t XmlErrQuotedStringExpected = 7;
constexpr int32_t XmlErrUnterminatedComment = 8;
constexpr int32_t XmlErrUnterminatedString = 9;
constexpr int32_t XmlErrUnterminatedCData = 10;  // the second reader only
constexpr int32_t XmlErrFileRead = 11;           // custom data: detail
constexpr int32_t XmlErrNestingTooDeep = 12;

// Deeper nesting is refused (XmlErrNestingTooDeep) so that a hostile
// document cannot exhaust the stack of the recursive readers.
constexpr int32_t MaxXmlNestingDepth = 1000;

struct TXmlErrorInfo {
  int32_t LineNumber = 0;  // zero-based
  int32_t Pos = 0;         // zero-based column: UTF-16 units, bytes for TXmlReaderV2
  int32_t ErrorCode = 0;
  String CustomData;
};

// The text of an error code; fileName completes "Failed to read file ".
String XmlErrorText(const TXmlErrorInfo& error, StringView fileName);

// Raises EXmlException for the first recorded error: "XML Error: " and its
// text, then " (Line %d, Column %d)" counted from 1, with " in file %s"
// when fileName is given (code 11: the custom data after CR LF when
// withFileDetail is set, no position). No error: "Unknown XML Error".
[[noreturn]] void RaiseXmlError(const std::vector<TXmlErrorInfo>& errors, const String* fileName, bool withFileDetail);

// Character and entity references replaced; a "&" that starts no valid
// reference stays as it is. The text is taken up to a NUL character.
String DecodeXmlEntities(StringView text);

namespace xml_detail {
template <typename C>
class TXmlParser;

// Short texts of the document being read, stored once and shared: the
// layout between elements and values that repeat (units, results) make up
// most texts of real documents. Sharing is safe because texts never change
// in place. Each slot keys on the text's units, zero-padded to sixteen.
struct TXmlShortTexts {
  static constexpr size_t kMaxUnits = 16;
  struct alignas(16) TSlot {
    uint64_t Key[4] = {};
    StringView Stored;  // empty: a free slot (texts stored are never empty)
  };
  TSlot Slots[64];
  // Short texts with references, keyed on their units as written, each
  // holding its decoded text: decoding is done once per distinct source.
  TSlot Encoded[64];
  void Clear() {
    for (TSlot& slot : Slots) slot = TSlot{};
    for (TSlot& slot : Encoded) slot = TSlot{};
  }
};

// The name last read at one place (an element's depth, an attribute's
// element and position): names repeat there, and a match with it saves
// scanning the name and looking it up in the document's names.
struct TXmlNameGuess {
  TXmlNameHead Head;
  TXmlNameHead Mask;  // all ones over the head's units
  size_t Size = 0;
  const String* Name = nullptr;
};
}

class TXmlReader {
 public:
  // A document parsed from text, owned by the caller. Empty text raises
  // "Empty buffer" (code 11); a syntax error raises EXmlException.
  static std::unique_ptr<TXmlDocument> LoadXmlFromBuffer(StringView text);
  // A document read from a UTF-8 file (byte-order mark optional). With
  // rootNodeOnly only the root's start tag and attributes are read.
  static std::unique_ptr<TXmlDocument> LoadXml(StringView fileName, bool rootNodeOnly = false);

  // As LoadXml, leaving errors in Errors.
  bool ReadFromFile(StringView fileName, std::unique_ptr<TXmlDocument>& document, bool rootNodeOnly);
  // The parser. On failure no document is returned. The text ends at its
  // end or at a NUL character.
  bool Read(StringView text, std::unique_ptr<TXmlDocument>& document, bool rootNodeOnly);
  void RegisterError(int32_t code, StringView customData = {});

  int32_t LineNumber = 0;  // zero-based
  bool HtmlMode = false;   // unquoted attribute values, "checked", void img/input/br/hr
  std::vector<TXmlErrorInfo> Errors;

 private:
  // The parser proper, over UTF-16 text in memory or the UTF-8 bytes of a
  // file (parsed as they are, never converted as a whole).
  template <typename C>
  friend class xml_detail::TXmlParser;
  void Begin(std::unique_ptr<TXmlDocument>& document);

  int32_t FColumn = 0;  // of the current position, in UTF-16 units
  // The children of the open elements, innermost last, and the attributes
  // of the start tag being read: each list goes to its node in one piece.
  std::vector<TXmlNode*> FChildren;
  std::vector<TXmlAttribute> FAttributes;
  size_t FAttributeCount = 0;
  void PushAttribute(const String& name, StringView value) {
    if (FAttributeCount == FAttributes.size()) FAttributes.resize(FAttributes.size() * 2 + 8);
    FAttributes[FAttributeCount++] = {name, value};
  }
  xml_detail::TXmlShortTexts FShortTexts;
};

}  // namespace common
