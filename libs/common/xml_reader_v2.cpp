#include "libs/common/xml_reader_v2.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "libs/common/xml_reference.h"

namespace common {

using namespace platform::rtl;

namespace {

inline bool IsNameStart(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
inline bool IsNameChar(int c, bool allowColon) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || (allowColon && c == ':');
}
// Positions handed on are 32-bit: beyond that they stay at the largest.
inline int32_t Clamped(int64_t count) { return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)); }
inline bool IsHtmlValueChar(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Whether bytes look more like ANSI than like UTF-8: counts complete and
// broken multi-byte sequences, stopping as soon as the answer is clear.
class EncodingGuess {
 public:
  // False once the answer is clear.
  bool Feed(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const uint8_t b = data[i];
      if (FExpected > 0) {
        if ((b & 0xC0) == 0x80) {
          if (--FExpected == 0) ++FGood;
        } else {
          ++FBad;
          FExpected = 0;
        }
        if (Clear()) return false;
      } else if ((b & 0xC0) == 0x80) {
        // A continuation byte without a lead byte: no UTF-8 file has one,
        // but ANSI text does ("\x80" is the euro sign in Windows-1252).
        ++FBad;
        if (Clear()) return false;
      } else if (b >= 0x80) {
        if ((b & 0xE0) == 0xC0)
          FExpected = 1;
        else if ((b & 0xF0) == 0xE0)
          FExpected = 2;
        else if ((b & 0xF8) == 0xF0)
          FExpected = 3;
        else if ((b & 0xFC) == 0xF8)
          FExpected = 4;
        else if ((b & 0xFE) == 0xFC)
          FExpected = 5;
      }
    }
    return true;
  }
  bool IsAnsi() const { return FBad > FGood; }

 private:
  bool Clear() const {
    return (FBad == 0 && FGood > 10) || (FGood == 0 && FBad > 20) || (FBad > 10 && FGood > 10 && FBad != FGood);
  }

  int FGood = 0, FBad = 0, FExpected = 0;
};

}  // namespace

TXmlReaderV2::TXmlReaderV2(int32_t windowSize)
    : FWindow(new uint8_t[static_cast<size_t>(std::max(windowSize, 64))]),
      Buffer(FWindow.get()),
      FWindowSize(std::max(windowSize, 64)) {}

TXmlReaderV2::~TXmlReaderV2() { Close(); }

std::unique_ptr<TXmlDocument> TXmlReaderV2::LoadXml(StringView fileName, bool rootNodeOnly) {
  TXmlReaderV2 reader;
  return reader.LoadXmlFile(fileName, rootNodeOnly);
}

std::unique_ptr<TXmlDocument> TXmlReaderV2::LoadXmlFile(StringView fileName, bool rootNodeOnly) {
  const String name(fileName);
  if (!OpenFile(name)) throw EXmlException(u"Failed to open file " + name, 0);
  std::unique_ptr<TXmlDocument> document;
  bool ok;
  try {
    ok = Read(document, rootNodeOnly);
  } catch (...) {
    Close();
    throw;
  }
  Close();
  if (!ok) RaiseXmlError(Errors, &name, true);
  return document;
}

bool TXmlReaderV2::OpenFile(StringView fileName) {
  Close();
  FileHandle = FileOpen(fileName, fmOpenRead);
  if (FileHandle == INVALID_HANDLE_VALUE) return false;
  return StartReading();
}

bool TXmlReaderV2::OpenHandle(THandle handle) {
  Close();
  if (handle == INVALID_HANDLE_VALUE || FileSeek(handle, 0, soBeginning) != 0) return false;
  FileHandle = handle;
  FOwnsHandle = false;
  return StartReading();
}

// Decides the encoding of the file just opened and fills the window.
bool TXmlReaderV2::StartReading() {
  Refill();
  if (BufferLength >= 3 && std::memcmp(Buffer, "\xEF\xBB\xBF", 3) == 0) {
    BufferCursor = 3;
    return true;
  }
  EncodingGuess guess;
  if (guess.Feed(Buffer, static_cast<size_t>(BufferLength)) && !FileDone) {
    std::vector<uint8_t> chunk(65536);
    for (;;) {
      const int32_t n = FileRead(FileHandle, chunk.data(), static_cast<int32_t>(chunk.size()));
      if (n <= 0 || !guess.Feed(chunk.data(), static_cast<size_t>(n))) break;
    }
  }
  FileSeek(FileHandle, 0, soBeginning);
  FileDone = false;
  BufferCursor = BufferLength = 0;
  Refill();
  if (guess.IsAnsi()) {
    for (int b = 0; b < 256; ++b)
      ACPTable[b] = b < 0x80 ? static_cast<char16_t>(b) : Cp1252Char(static_cast<uint8_t>(b));
    Encoding = ACPTable;
  }
  return true;
}

void TXmlReaderV2::Close() {
  if (FileHandle != INVALID_HANDLE_VALUE && FOwnsHandle) FileClose(FileHandle);
  FileHandle = INVALID_HANDLE_VALUE;
  FOwnsHandle = true;
  FileDone = false;
  FReadError = 0;
  BufferCursor = BufferLength = 0;
  FPin = -1;
  Encoding = nullptr;
}

// Moves the unread bytes (and pinned text) to the front and fills the rest
// from the file.
void TXmlReaderV2::Refill(int32_t wanted) {
  if (FileDone || FileHandle == INVALID_HANDLE_VALUE) return;
  if (FPin >= 0 && FWindowSize - (BufferCursor - FPin) < std::min(wanted, FWindowSize)) {
    // Pinned text leaves too little room for what must be seen next (a
    // literal, the byte after a "<"): it is collected after all.
    FPending.append(reinterpret_cast<const char*>(Buffer + FPin), static_cast<size_t>(BufferCursor - FPin));
    FPin = -1;
  }
  const int32_t keep = FPin >= 0 ? FPin : BufferCursor;
  const int32_t unread = BufferLength - keep;
  if (unread > 0 && keep > 0) std::memmove(Buffer, Buffer + keep, static_cast<size_t>(unread));
  BufferCursor -= keep;
  if (FPin >= 0) FPin = 0;
  BufferLength = unread;
  const int32_t asked = FWindowSize - unread;
  if (asked == 0) return;
  int32_t n = FileRead(FileHandle, Buffer + unread, asked);
  if (n < 0) {
    FReadError = GetLastError();
    n = 0;
  }
  BufferLength += n;
  if (n < asked) FileDone = true;
}

int TXmlReaderV2::PeekAfterRefill(int32_t ahead) {
  Refill(ahead + 1);
  return BufferCursor + ahead < BufferLength ? Buffer[BufferCursor + ahead] : -1;
}

template <size_t N>
bool TXmlReaderV2::AtLiteral(const char (&literal)[N]) {
  constexpr int32_t len = static_cast<int32_t>(N - 1);
  // The whole literal must be in the window before it is compared: a
  // partial match at the window's end would read a construct as text.
  if (BufferCursor + len > BufferLength && Peek(len - 1) < 0) return false;
  return std::memcmp(Buffer + BufferCursor, literal, static_cast<size_t>(len)) == 0;
}

// A name (colon allowed) at a name's first character, stored in the
// document: inline where it is the name last read at that place and the
// window holds it.
inline const String& TXmlReaderV2::ReadStoredName(TXmlDocument& document, size_t guess) {
  const xml_detail::TXmlNameGuess& g = FGuesses[guess];
  if (BufferLength - BufferCursor >= 64 && xml_detail::IsGuessedName(Buffer + BufferCursor, Buffer + BufferLength, g)) {
    Advance(static_cast<int32_t>(g.Size));
    return *g.Name;
  }
  return ReadNewName(document, guess);
}

// CR LF, LF CR, CR or LF: one line break; `keep` receives its bytes.
void TXmlReaderV2::ConsumeLineBreak(RawByteString* keep) {
  const int c = Peek();
  const int d = Peek(1);
  const int32_t len = ((c == '\r' && d == '\n') || (c == '\n' && d == '\r')) ? 2 : 1;
  if (keep) keep->append(reinterpret_cast<const char*>(Buffer + BufferCursor), static_cast<size_t>(len));
  BufferCursor += len;
  ++LineNumber;
  LinePos = 0;
}

// At "<!--": skips the comment, counting its lines; false at the end of the
// file.
bool TXmlReaderV2::SkipComment() {
  Advance(4);
  for (;;) {
    const int c = Peek();
    if (c < 0) return false;
    if (c == '-' && AtLiteral("-->")) {
      Advance(3);
      return true;
    }
    if (c == '\r' || c == '\n')
      ConsumeLineBreak(nullptr);
    else
      Advance(1);
  }
}

// White space and whole comments; an unterminated comment is recorded and
// the skip ends at the end of the file.
void TXmlReaderV2::SkipWhiteSpaceAndComments() {
  for (;;) {
    while (BufferCursor < BufferLength && (Buffer[BufferCursor] == ' ' || Buffer[BufferCursor] == '\t')) Advance(1);
    const int c = Peek();
    if (c == '\r' || c == '\n') {
      ConsumeLineBreak(nullptr);
    } else if (c == ' ' || c == '\t') {
      Advance(1);
    } else if (c == '<' && AtLiteral("<!--")) {
      if (!SkipComment()) {
        RegisterError(XmlErrUnterminatedComment);
        return;
      }
    } else {
      return;
    }
  }
}

// A name may be longer than the window: the window is refilled whenever the
// name reaches the end of the bytes it holds.
// The name stays valid until the next name is read.
StringView TXmlReaderV2::ReadName(bool allowColon) {
  String& name = FName;
  name.clear();
  if (!IsNameStart(Peek())) return name;
  for (;;) {
    int32_t end = BufferCursor + (name.empty() ? 1 : 0);
    while (end < BufferLength && IsNameChar(Buffer[end], allowColon)) ++end;
    name.append(Buffer + BufferCursor, Buffer + end);
    Advance(end - BufferCursor);
    if (BufferCursor < BufferLength || Peek() < 0) return name;
  }
}

const String& TXmlReaderV2::ReadNewName(TXmlDocument& document, size_t guess) {
  if (BufferLength - BufferCursor < 64) Refill();
  const uint8_t* start = Buffer + BufferCursor;
  if (xml_detail::IsGuessedName(start, Buffer + BufferLength, FGuesses[guess])) {
    Advance(static_cast<int32_t>(FGuesses[guess].Size));
    return *FGuesses[guess].Name;
  }
  TXmlNameHead head;
  const size_t n = xml_detail::ScanName(start, Buffer + BufferLength, head);
  if (BufferCursor + static_cast<int32_t>(n) < BufferLength || FileDone) {
    Advance(static_cast<int32_t>(n));
    xml_detail::TXmlNameGuess& g = FGuesses[guess];
    bool same = g.Name != nullptr && g.Size == n && g.Head.Lo == head.Lo && g.Head.Hi == head.Hi;
    for (size_t i = 8; same && i < n; ++i) same = (*g.Name)[i] == start[i];
    if (!same) xml_detail::SetGuess(g, head, n, document.InternAsciiName(reinterpret_cast<const char*>(start), n, head));
    return *g.Name;
  }
  return document.InternName(ReadName(true));  // the name may go on beyond the window
}

bool TXmlReaderV2::ReadAttributeValue(TXmlDocument& document, StringView& value) {
  const int q = Peek();
  if (q == '"' || q == '\'') {
    // A value that the window holds whole, without line breaks, is decoded
    // from the window.
    const uint8_t* start = Buffer + BufferCursor + 1;
    const uint8_t* end = Buffer + BufferLength;
    const uint8_t* stop = end;
#if defined(__SSE2__)
    // Most values end within sixteen bytes: one look finds the quote. (A
    // zero byte also stops the look; the search below goes on past it.)
    if (end - start > 16) {
      const xml_detail::TUnits16 units = xml_detail::LoadUnits16(start);
      if (const uint32_t stops = xml_detail::UnitBits16(units, q, u'\r', u'\n', 0)) {
        const int32_t n = __builtin_ctz(stops);
        const uint32_t before = (1u << n) - 1;
        if (start[n] == q && n > 0 && ((xml_detail::UnitBits16(units, u'&') | units.High) & before) == 0) {
          // Plain ASCII: keyed from the units already loaded.
          uint64_t key[4];
          xml_detail::ShortTextKey(units, static_cast<size_t>(n), key);
          value = xml_detail::StoreShortKey(FShortTexts, document.GetArena(), key, static_cast<size_t>(n));
          Advance(n + 2);
          return true;
        }
        if (start[n] == q) stop = start + n;
      }
    }
    if (stop == end)
#endif
      stop = xml_detail::FindByteStop(start, end, static_cast<uint8_t>(q), '\r', '\n');
    if (stop < end && *stop == q) {
      value = StoreDecoded(document, std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(stop - start)),
                           reinterpret_cast<const char*>(end));
      Advance(static_cast<int32_t>(stop - start) + 2);
      return true;
    }
  }
  char quote;
  if (!ReadQuotedBytes(FValue, quote)) return false;
  value = StoreDecoded(document, FValue);
  return true;
}

// The bytes between quotes; line breaks stay in the value and are counted.
bool TXmlReaderV2::ReadQuotedBytes(RawByteString& bytes, char& quote) {
  bytes.clear();
  const int q = Peek();
  if (q != '"' && q != '\'') {
    RegisterError(XmlErrQuotedStringExpected);
    return false;
  }
  quote = static_cast<char>(q);
  Advance(1);
  for (;;) {
    const int c = Peek();
    if (c < 0) {
      RegisterError(XmlErrUnterminatedString);
      return false;
    }
    if (c == q) {
      Advance(1);
      return true;
    }
    if (c == '\r' || c == '\n') {
      ConsumeLineBreak(&bytes);
    } else {
      // The run up to the quote or a line break, straight from the window.
      const uint8_t* start = Buffer + BufferCursor;
      const uint8_t* end = Buffer + BufferLength;
      const uint8_t* p = start + 1;
      while (p < end && *p != q && *p != '\r' && *p != '\n') ++p;
      bytes.append(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
      Advance(static_cast<int32_t>(p - start));
    }
  }
}

String TXmlReaderV2::DecodeBytes(std::string_view bytes, bool references) const {
  const size_t zero = bytes.find('\0');
  if (zero != std::string_view::npos) bytes = bytes.substr(0, zero);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* end = p + bytes.size();
  String out;
  out.reserve(bytes.size());
  while (p < end) {
    const uint8_t* amp =
        references ? static_cast<const uint8_t*>(std::memchr(p, '&', static_cast<size_t>(end - p))) : nullptr;
    const uint8_t* runEnd = amp ? amp : end;
    if (Encoding) {
      for (; p < runEnd; ++p) out.push_back(Encoding[*p]);
    } else {
      out += Utf8ToString(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(runEnd - p)));
    }
    p = runEnd;
    if (p == end) break;
    uint32_t code = 0;
    if (const size_t len = xml_detail::ParseXmlReference(p, end, code)) {
      xml_detail::AppendCodePoint(out, code);
      p += len;
    } else {
      out.push_back(u'&');
      ++p;
    }
  }
  return out;
}

StringView TXmlReaderV2::StoreDecoded(TXmlDocument& document, std::string_view bytes, const char* limit) {
  constexpr size_t kShort = xml_detail::TXmlShortTexts::kMaxUnits;
  if (bytes.empty()) return {};
  TXmlArena& arena = document.GetArena();
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  if (limit == nullptr) limit = bytes.data() + size;
  // Short texts repeat (layout between elements, common values): plain
  // ASCII without references, which decodes to itself, is stored once.
  StringView text;
  if (size <= kShort) {
    const auto* end = reinterpret_cast<const uint8_t*>(limit);
    if (xml_detail::StoreShortText(FShortTexts, arena, b, size, end, text)) return text;
    // With references: decoded once per distinct text as written.
    const auto decode = [this](const uint8_t* p, size_t n, char16_t* out) {
      return xml_detail::DecodeText(p, n, out, Encoding);
    };
    if (xml_detail::StoreShortEncoded(FShortTexts, arena, b, size, end, text, decode)) return text;
  }
  // One unit per byte at most: a reference or a UTF-8 sequence is never
  // shorter than its UTF-16 form. The room holds a short text at least, so
  // that a short result can be shared as well.
  const size_t room = std::max(size, kShort);
  char16_t* out = arena.AllocateChars(room);
  const size_t length = xml_detail::DecodeText(b, size, out, Encoding);
  if (length > kShort) {
    arena.Shrink(out, room * sizeof(char16_t), length * sizeof(char16_t));
    return StringView(out, length);
  }
  return xml_detail::ShareDecodedText(FShortTexts, arena, out, room, length);
}

void TXmlReaderV2::RegisterError(int32_t code, StringView customData) {
  TXmlErrorInfo info;
  info.LineNumber = Clamped(LineNumber);
  info.Pos = Clamped(LinePos);
  info.ErrorCode = code;
  info.CustomData = customData;
  Errors.push_back(std::move(info));
}

void TXmlReaderV2::RegisterRawChildText(StringView elementName) {
  if (std::find(RawChildTextNodes.begin(), RawChildTextNodes.end(), elementName) == RawChildTextNodes.end())
    RawChildTextNodes.emplace_back(elementName);
}

bool TXmlReaderV2::ReadAttributes(TXmlNode* element) {
  TXmlDocument& document = *element->GetDocument();
  FAttributeCount = 0;
  StringView value;
  for (;;) {
    SkipWhiteSpace();
    if (Peek() == '>' || AtLiteral("/>")) {
      element->AssignAttributes(FAttributes.data(), FAttributeCount);
      return true;
    }
    if (!IsNameStart(Peek())) {
      RegisterError(XmlErrAttributeNameExpected);
      return false;
    }
    const String& name = ReadStoredName(
        document, 32 + ((reinterpret_cast<uintptr_t>(&element->GetName()) >> 4) * 5 + FAttributeCount) % 32);
    SkipWhiteSpace();
    if (Peek() != '=') {
      if (HtmlMode && SameText(name, u"checked")) {
        PushAttribute(name, name);
        continue;
      }
      RegisterError(XmlErrEqualsExpected);
      return false;
    }
    Advance(1);
    SkipWhiteSpace();
    if (HtmlMode && IsHtmlValueChar(Peek())) {
      String text;
      for (int c = Peek(); IsHtmlValueChar(c); c = Peek()) {
        text.push_back(static_cast<char16_t>(c));
        Advance(1);
      }
      PushAttribute(name, document.StoreText(text));
      continue;
    }
    if (!ReadAttributeValue(document, value)) return false;
    PushAttribute(name, value);
  }
}

bool TXmlReaderV2::ReadEndTag(StringView name) {
  // Mostly "</", the name and ">" straight away, all in the window.
  const size_t n = name.size();
  if (static_cast<size_t>(BufferLength - BufferCursor) > n + 2) {
    const uint8_t* p = Buffer + BufferCursor;
    bool same = p[0] == '<' && p[1] == '/' && p[n + 2] == '>';
    for (size_t i = 0; same && i < n; ++i) same = p[i + 2] == name[i];
    if (same) {
      Advance(static_cast<int32_t>(n) + 3);
      return true;
    }
  }
  if (AtLiteral("</")) {
    Advance(2);
    bool same;
    if (BufferLength - BufferCursor < 64) Refill();
    TXmlNameHead head;
    const bool named = IsNameStart(Peek());
    const uint8_t* start = Buffer + BufferCursor;
    const size_t n = named ? xml_detail::ScanName(start, Buffer + BufferLength, head) : 0;
    if (BufferCursor + static_cast<int32_t>(n) < BufferLength || FileDone) {
      // The name is in the window: compared there.
      same = n == name.size();
      for (size_t i = 0; same && i < n; ++i) same = start[i] == name[i];
      Advance(static_cast<int32_t>(n));
    } else {
      same = ReadName(true) == name;
    }
    if (same) {
      for (int c = Peek(); c == ' ' || c == '\t' || c == '\r' || c == '\n'; c = Peek()) {
        if (c == '\r' || c == '\n')
          ConsumeLineBreak(nullptr);
        else
          Advance(1);
      }
      if (Peek() == '>') {
        Advance(1);
        return true;
      }
    }
  }
  RegisterError(XmlErrClosingTagExpected, name);
  return false;
}

// At "<" and a name's first character.
bool TXmlReaderV2::ReadElement(TXmlNode* parent) {
  if (FDepth >= MaxXmlNestingDepth) {
    RegisterError(XmlErrNestingTooDeep, u"Elements nested too deeply");
    return false;
  }
  const TXmlSourceInfo info{Clamped(LineNumber), Clamped(LinePos)};
  Advance(1);
  TXmlDocument* document = parent->GetDocument();
  TXmlNode* node = new (document)
      TXmlNode(parent, ReadStoredName(*document, static_cast<size_t>(FDepth) % 32), TXmlNode::TFromReader{});
  FChildren.push_back(node);  // owned by the parent once its list is complete
  node->SetSourceInfo(info);
  const StringView name = node->GetName();
  if (!ReadAttributes(node)) return false;
  if (Peek() == '>') {
    Advance(1);
    if (HtmlMode && (name == u"img" || name == u"IMG" || name == u"input" || name == u"INPUT" || name == u"hr" ||
                     name == u"HR" || name == u"br" || name == u"BR"))
      return true;
    // Very long files: let other threads run now and then.
    if (LineNumber > 231927) std::this_thread::yield();
    ++FDepth;
    const bool ok = ReadChildNodes(node);
    --FDepth;
    return ok && ReadEndTag(name);
  }
  if (AtLiteral("/>")) {
    Advance(2);
    return true;
  }
  RegisterError(XmlErrUnexpectedContent);
  return false;
}

bool TXmlReaderV2::ReadChildNodes(TXmlNode* element) {
  const size_t first = FChildren.size();
  const bool ok = ReadContent(element);
  element->AssignChildren(FChildren.data() + first, FChildren.size() - first);
  FChildren.resize(first);
  return ok;
}

bool TXmlReaderV2::ReadContent(TXmlNode* element) {
  // One buffer serves every level: it is flushed before a child is read.
  RawByteString& pending = FPending;
  pending.clear();
  FPin = -1;
  for (int c = Peek(); c == ' ' || c == '\t'; c = Peek()) {
    pending.push_back(static_cast<char>(c));
    Advance(1);
  }
  if (Peek() == '\r' || Peek() == '\n') {
    pending.clear();  // a line break opening the content is layout
    ConsumeLineBreak(nullptr);
  }
  TXmlDocument& document = *element->GetDocument();
  const String& emptyName = document.InternName(StringView());
  const bool raw = !RawChildTextNodes.empty() &&
                   std::find(RawChildTextNodes.begin(), RawChildTextNodes.end(), element->GetName()) !=
                       RawChildTextNodes.end();
  // Text that the window holds as it is stays pinned there; text whose line
  // breaks change (CR) is collected in pending.
  auto unpin = [&] {
    if (FPin < 0) return;
    pending.append(reinterpret_cast<const char*>(Buffer + FPin), static_cast<size_t>(BufferCursor - FPin));
    FPin = -1;
  };
  auto flush = [&] {
    std::string_view bytes;
    const char* limit;
    if (FPin >= 0) {
      bytes = std::string_view(reinterpret_cast<const char*>(Buffer + FPin), static_cast<size_t>(BufferCursor - FPin));
      limit = reinterpret_cast<const char*>(Buffer + BufferLength);
    } else {
      bytes = pending;
      limit = bytes.data() + bytes.size();
    }
    FPin = -1;
    if (bytes.empty()) return;
    TXmlNode* text;
    if (raw)
      text = new (&document) TXmlRawText(element, RawByteString(bytes));
    else
      text = new (&document) TXmlText(element, emptyName, TXmlStoredText{StoreDecoded(document, bytes, limit)},
                                      TXmlNode::TFromReader{});
    if (raw) element->Unlist(text);
    FChildren.push_back(text);
    pending.clear();
  };
  for (;;) {
#if defined(__SSE2__)
    // Short text up to the next tag, whose line breaks are lone line feeds
    // (the layout between elements, a number): found and stored from one
    // look at sixteen bytes of the window.
    if (FPin < 0 && pending.empty() && !raw && BufferLength - BufferCursor > 16) {
      const uint8_t* start = Buffer + BufferCursor;
      const xml_detail::TUnits16 units = xml_detail::LoadUnits16(start);
      if (const uint32_t stops = xml_detail::UnitBits16(units, u'<', u'\r', 0)) {
        const int32_t n = __builtin_ctz(stops);
        const uint8_t next = start[n + 1];
        if (n > 0 && start[n] == '<' && (next == '/' || IsNameStart(next))) {
          const uint32_t before = (1u << n) - 1;
          StringView text;
          if (((xml_detail::UnitBits16(units, u'&') | units.High) & before) == 0) {
            uint64_t key[4];
            xml_detail::ShortTextKey(units, static_cast<size_t>(n), key);
            text = xml_detail::StoreShortKey(FShortTexts, document.GetArena(), key, static_cast<size_t>(n));
          } else {
            text = StoreDecoded(document, std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(n)),
                                reinterpret_cast<const char*>(Buffer + BufferLength));
          }
          FChildren.push_back(new (&document) TXmlText(element, emptyName, TXmlStoredText{text}, TXmlNode::TFromReader{}));
          if (const uint32_t lines = xml_detail::UnitBits16(units, u'\n') & before) {
            for (uint32_t rest = lines; rest != 0; rest &= rest - 1) ++LineNumber;
            BufferCursor += n;
            LinePos = n - (32 - __builtin_clz(lines));
          } else {
            Advance(n);
          }
          continue;
        }
      }
    }
#endif
    // Plain text up to the next markup or line break, straight from the window.
    {
      const uint8_t* start = Buffer + BufferCursor;
      const uint8_t* end = Buffer + BufferLength;
      const uint8_t* q = xml_detail::FindByteStop(start, end, '<', '\r', '\n');
      if (q > start) {
        if (FPin < 0 && pending.empty())
          FPin = BufferCursor;
        else if (FPin < 0)
          pending.append(reinterpret_cast<const char*>(start), static_cast<size_t>(q - start));
        Advance(static_cast<int32_t>(q - start));
        continue;
      }
    }
    const int c = Peek();
    if (c < 0) {
      flush();
      return true;  // the caller finds no end tag
    }
    if (c == '\n' && Peek(1) != '\r') {
      // A lone LF stays as it is.
      if (FPin < 0 && pending.empty()) FPin = BufferCursor;
      if (FPin < 0) pending.push_back('\n');
      Advance(1);
      ++LineNumber;
      LinePos = 0;
      continue;
    }
    if (c == '\r' || c == '\n') {
      unpin();
      pending.push_back('\n');
      ConsumeLineBreak(nullptr);
      continue;
    }
    if (c != '<') {  // the window was empty: refilled by Peek
      continue;
    }
    const int next = Peek(1);
    if (next == '/') {
      flush();
      return true;
    }
    if (IsNameStart(next)) {
      flush();
      if (!ReadElement(element)) return false;
      continue;
    }
    if (AtLiteral("<![CDATA[")) {
      flush();
      Advance(9);
      RawByteString content;
      for (;;) {
        const int b = Peek();
        if (b < 0) {
          RegisterError(XmlErrUnterminatedCData, u"Unterminated CDATA section");
          return false;
        }
        if (b == ']' && AtLiteral("]]>")) break;
        if (b == '\r' || b == '\n') {
          ConsumeLineBreak(&content);
        } else {
          content.push_back(static_cast<char>(b));
          Advance(1);
        }
      }
      Advance(3);
      auto* cdata = new (&document) TXmlCData(element, std::move(content));
      element->Unlist(cdata);
      FChildren.push_back(cdata);
      continue;
    }
    if (AtLiteral("<!--")) {
      flush();
      if (!SkipComment()) {
        RegisterError(XmlErrUnterminatedComment);
        return false;
      }
      continue;
    }
    // A "<" that starts nothing is text.
    if (FPin < 0 && pending.empty()) FPin = BufferCursor;
    if (FPin < 0) pending.push_back('<');
    Advance(1);
  }
}

bool TXmlReaderV2::Read(std::unique_ptr<TXmlDocument>& document, bool rootNodeOnly) {
  document.reset();
  Errors.clear();  // a reader used again reports its own errors only
  FChildren.clear();
  FPin = -1;
  FShortTexts.Clear();
  for (xml_detail::TXmlNameGuess& guess : FGuesses) guess = {};
  LineNumber = 0;
  LinePos = 0;
  FDepth = 0;
  const bool empty = Peek() < 0;
  if (FReadError != 0 || empty) {
    RegisterError(XmlErrFileRead,
                  FReadError != 0 ? u"FileRead Error \"" + SysErrorMessage(FReadError) + u"\"" : String(u"Empty file"));
    return false;
  }
  SkipWhiteSpace();
  const TXmlSourceInfo rootInfo{Clamped(LineNumber), Clamped(LinePos)};

  bool useXmlDecl = false;
  String xmlVersion;
  RawByteString bytes;
  char quote;
  if (AtLiteral("<?xml")) {
    Advance(5);
    for (;;) {
      SkipWhiteSpace();
      if (AtLiteral("?>")) {
        Advance(2);
        useXmlDecl = true;
        break;
      }
      const StringView name = ReadName(false);
      if (name.empty()) {
        RegisterError(XmlErrUnexpectedContent);
        return false;
      }
      SkipWhiteSpace();
      if (Peek() != '=') {
        RegisterError(XmlErrEqualsExpected);
        return false;
      }
      Advance(1);
      SkipWhiteSpace();
      if (!ReadQuotedBytes(bytes, quote)) return false;
      if (name == u"version") xmlVersion = DecodeBytes(bytes);
    }
    SkipWhiteSpace();
  }

  String docType;
  if (AtLiteral("<!DOCTYPE")) {
    Advance(9);
    SkipWhiteSpace();
    docType = ReadName(true);
    if (docType.empty()) {
      RegisterError(XmlErrUnexpectedContent);
      return false;
    }
    SkipWhiteSpace();
    int literals = AtLiteral("SYSTEM") ? 1 : AtLiteral("PUBLIC") ? 2 : 0;
    if (literals > 0) {
      docType += literals == 1 ? u" SYSTEM " : u" PUBLIC ";
      Advance(6);
      SkipWhiteSpace();
      for (int i = 0; i < literals; ++i) {
        if (!ReadQuotedBytes(bytes, quote)) return false;
        if (i > 0) docType += u' ';
        docType += static_cast<char16_t>(quote);
        docType += DecodeBytes(bytes, false);  // a literal has no references
        docType += static_cast<char16_t>(quote);
        SkipWhiteSpace();
      }
    }
    if (Peek() != '>') {
      RegisterError(XmlErrUnexpectedContent);
      return false;
    }
    Advance(1);
    SkipWhiteSpace();
  }

  if (!(Peek() == '<' && IsNameStart(Peek(1)))) {
    RegisterError(XmlErrOpeningTagExpected);
    return false;
  }
  Advance(1);
  const String rootName(ReadName(true));
  auto doc = std::make_unique<TXmlDocument>(rootName);
  doc->XmlVersion = xmlVersion;
  doc->UseXMLDecl = useXmlDecl;
  doc->DocType = docType;
  TXmlNode* root = doc->GetRootNode();
  root->SetSourceInfo(rootInfo);

  if (!ReadAttributes(root)) return false;
  bool ok;
  if (Peek() == '>') {
    Advance(1);
    if (rootNodeOnly) {
      ok = true;
    } else {
      FDepth = 1;
      ok = ReadChildNodes(root) && ReadEndTag(rootName);
    }
  } else if (AtLiteral("/>")) {
    Advance(2);
    ok = true;
  } else {
    RegisterError(XmlErrUnexpectedContent);
    ok = false;
  }
  if (ok && FReadError != 0) {
    RegisterError(XmlErrFileRead, u"FileRead Error \"" + SysErrorMessage(FReadError) + u"\"");
    ok = false;
  }
  if (ok) document = std::move(doc);
  return ok;
}

}  // namespace common
