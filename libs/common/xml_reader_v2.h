// Forgiving XML parser reading a file through a window of a fixed size
// (64 KB unless given), so that very large files can be read. The file is UTF-8 (with or without a
// byte-order mark) or, when it does not look like UTF-8, Windows-1252.
// Accepts what TXmlReader accepts; columns count bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "libs/common/xml_dom.h"
#include "libs/common/xml_reader.h"
#include "platform/rtl/rtl_files.h"

namespace common {

class TXmlReaderV2 {
 public:
  static constexpr int32_t DefaultWindowSize = 65536;
  // windowSize: the bytes of the file held at most (at least 64).
  explicit TXmlReaderV2(int32_t windowSize = DefaultWindowSize);
  ~TXmlReaderV2();
  TXmlReaderV2(const TXmlReaderV2&) = delete;
  TXmlReaderV2& operator=(const TXmlReaderV2&) = delete;

  // A document read from the file by a new reader. Raises EXmlException.
  static std::unique_ptr<TXmlDocument> LoadXml(StringView fileName, bool rootNodeOnly = false);
  // Opens, reads and closes the file. A file that cannot be opened raises
  // "Failed to open file <name>"; a syntax error raises EXmlException.
  std::unique_ptr<TXmlDocument> LoadXmlFile(StringView fileName, bool rootNodeOnly = false);

  // Opens the file and decides its encoding; false when it cannot be opened.
  bool OpenFile(StringView fileName);
  // Reads an open, seekable descriptor (a file or a memory file) from its
  // start; Close leaves it open for the caller. False for an invalid one.
  bool OpenHandle(platform::rtl::THandle handle);
  void Close();
  // Parses the open file. On failure no document is returned.
  bool Read(std::unique_ptr<TXmlDocument>& document, bool rootNodeOnly);
  bool ReadAttributes(TXmlNode* element);
  bool ReadChildNodes(TXmlNode* element);
  void RegisterError(int32_t code, StringView customData = {});
  // Text children of elements of that name are kept as raw bytes
  // (TXmlRawText) instead of decoded text.
  void RegisterRawChildText(StringView elementName);

  // 64-bit: a file of a few gigabytes on one line must not wrap them;
  // positions handed on (source info, errors) stop at the largest int32.
  int64_t LineNumber = 0;  // zero-based
  int64_t LinePos = 0;     // zero-based byte offset in the line
  bool HtmlMode = false;   // unquoted attribute values, "checked", void img/input/br/hr
  std::vector<TXmlErrorInfo> Errors;

 private:
  bool StartReading();
  // Refills the window so that at least `wanted` unread bytes are held
  // where the file has them: pinned text that leaves too little room is
  // collected into the pending text first.
  void Refill(int32_t wanted = 1);
  // The byte `ahead` bytes on, or -1 past the end of the file.
  int Peek(int32_t ahead = 0) {
    return BufferCursor + ahead < BufferLength ? Buffer[BufferCursor + ahead] : PeekAfterRefill(ahead);
  }
  int PeekAfterRefill(int32_t ahead);
  template <size_t N>
  bool AtLiteral(const char (&literal)[N]);
  void Advance(int32_t count) { BufferCursor += count, LinePos += count; }
  void ConsumeLineBreak(RawByteString* keep);
  // Most calls stand before a name, "=", a quote or ">", or one blank
  // before a name: answered inline.
  void SkipWhiteSpace() {
    if (BufferCursor + 1 < BufferLength) {
      const uint8_t c = Buffer[BufferCursor], next = Buffer[BufferCursor + 1];
      if (c > ' ' && c != '<') return;
      if (c == ' ' && next > ' ' && next != '<') {
        Advance(1);
        return;
      }
    }
    SkipWhiteSpaceAndComments();
  }
  void SkipWhiteSpaceAndComments();
  bool SkipComment();
  StringView ReadName(bool allowColon);
  // At a name's first character: the name, stored in the document.
  const String& ReadStoredName(TXmlDocument& document, size_t guess);
  const String& ReadNewName(TXmlDocument& document, size_t guess);  // other than the guess
  // At the opening quote of an attribute value: the value, decoded into the
  // document's arena.
  bool ReadAttributeValue(TXmlDocument& document, StringView& value);
  bool ReadQuotedBytes(RawByteString& bytes, char& quote);
  bool ReadElement(TXmlNode* parent);
  bool ReadContent(TXmlNode* element);
  bool ReadEndTag(StringView name);
  // Bytes to text in the file's encoding; references replaced when asked.
  String DecodeBytes(std::string_view bytes, bool references = true) const;
  // Bytes of text content or an attribute value decoded, with references,
  // into the document's arena. Bytes up to limit may be read (by default
  // up to the text's end).
  StringView StoreDecoded(TXmlDocument& document, std::string_view bytes, const char* limit = nullptr);
  void PushAttribute(const String& name, StringView value) {
    if (FAttributeCount == FAttributes.size()) FAttributes.resize(FAttributes.size() * 2 + 8);
    FAttributes[FAttributeCount++] = {name, value};
  }

  platform::rtl::THandle FileHandle = platform::rtl::INVALID_HANDLE_VALUE;
  bool FOwnsHandle = true;  // false for a descriptor given to OpenHandle
  bool FileDone = false;  // the last read returned fewer bytes than asked
  int FReadError = 0;     // errno of a failed read, 0 when none
  std::unique_ptr<uint8_t[]> FWindow;
  uint8_t* Buffer = nullptr;  // FWindow's bytes
  int32_t FWindowSize = DefaultWindowSize;
  int32_t BufferCursor = 0;  // next unread byte
  int32_t BufferLength = 0;  // bytes held
  char16_t ACPTable[256];
  const char16_t* Encoding = nullptr;  // ACPTable when the file is read as ANSI
  std::vector<String> RawChildTextNodes;
  int32_t FDepth = 0;
  String FName;            // the name last read
  RawByteString FValue;    // the attribute value being read
  RawByteString FPending;  // text content being collected
  // Where text content that needs no change begins in the window, -1 when
  // none: such text is decoded from the window, not collected. Refills keep
  // it in the window.
  int32_t FPin = -1;
  // The children of the open elements, innermost last, and the attributes
  // of the start tag being read: each list goes to its node in one piece.
  std::vector<TXmlNode*> FChildren;
  std::vector<TXmlAttribute> FAttributes;
  size_t FAttributeCount = 0;
  xml_detail::TXmlShortTexts FShortTexts;
  xml_detail::TXmlNameGuess FGuesses[64];
};

}  // namespace common
