// Serialisers of the XML document model, both producing UTF-8:
// TXmlWriter builds the whole document in memory, TXmlWriterV2 writes it to
// a file through a small buffer with a UTF-8 byte-order mark.
//
// Escaping: "&", "<" and ">" always; in attribute values also the quotes
// and tab, line feed and carriage return (as character references, so that
// a reader gets them back instead of blanks); control characters as
// character references. Everything else, U+00A0 included, is written as its
// UTF-8 bytes.
//
// Layout: elements are laid out by the formatting kind registered for their
// name; an unregistered name is nkUnknown (inline, no line breaks).
#pragma once

#include <cstdint>
#include <vector>

#include "libs/common/xml_dom.h"
#include "platform/rtl/rtl_files.h"

namespace common {

enum TXmlNodeKind {
  nkUnknown,     // inline, no layout
  nkSuperBlock,  // on its own lines, children not indented
  nkBlock,       // on its own line, children indented
  nkPre,         // on its own lines, content written as it is
  nkInline,      // as nkUnknown
  nkLineBreak    // a line break after it
};

// Set of formatting style flags.
enum TXmlNodeStyleFlag : uint8_t {
  nsNoEmpty = 1,    // always a separate end tag, never "<x />"
  nsHideEmpty = 2,  // left out when it has no children
};
using TXmlNodeStyle = uint8_t;

struct TXmlNodeInfo {
  String Name;
  TXmlNodeKind Kind = nkUnknown;
  TXmlNodeStyle Style = 0;
};

class TXmlWriter {
 public:
  TXmlWriter() = default;
  // The document as UTF-8; empty when it has no root.
  RawByteString WriteToString(const TXmlDocument* document);
  // Adds a formatting entry or replaces the kind and style of an existing one.
  void RegisterNodeInfo(StringView nodeName, TXmlNodeKind kind, TXmlNodeStyle style);
  void RegisterHtmlNodes();

  // Lay out every element as nkBlock (default false).
  bool WriteAllNodesAsBlocks = false;

 private:
  std::vector<TXmlNodeInfo> FNodeInfos;
  RawByteString OutBuffer;
};

class TXmlWriterV2 {
 public:
  TXmlWriterV2() = default;
  ~TXmlWriterV2();
  TXmlWriterV2(const TXmlWriterV2&) = delete;
  TXmlWriterV2& operator=(const TXmlWriterV2&) = delete;

  // Creates or truncates the file; false when it cannot.
  bool OpenFile(StringView fileName);
  // Drops unflushed bytes and closes the file.
  void Close();
  // Writes the document to the open file and flushes; nothing for none.
  // A failed write raises EOSError.
  void WriteDocument(const TXmlDocument* document);
  // OpenFile, WriteDocument, Close. A file that cannot be created raises
  // Exception "Failed to open file <name> for writing".
  void WriteToFile(const TXmlDocument* document, StringView fileName);
  void RegisterNodeInfo(StringView nodeName, TXmlNodeKind kind, TXmlNodeStyle style);
  void RegusterHtmlNodes();

  // Not looked at by this writer.
  bool WriteAllNodesAsBlocks = false;

 private:
  friend class TXmlWriterV2Output;
  void WriteBytes(std::string_view bytes, bool asText);
  void Flush();

  platform::rtl::THandle FileHandle = platform::rtl::INVALID_HANDLE_VALUE;
  // Line feeds at the end of the output: 0 after other text, 1 after one,
  // 2 after an empty line (and at the start of a file).
  int32_t EOLCounter = 2;
  char Buffer[1024];
  int32_t BufferSize = 0;
  std::vector<TXmlNodeInfo> NodeInfos;
};

}  // namespace common
