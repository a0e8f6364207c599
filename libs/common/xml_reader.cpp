#include "libs/common/xml_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "libs/common/xml_reference.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"

namespace common {

using namespace platform::rtl;

namespace {

inline bool IsNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }

// Name characters of the ASCII range: 1 without and 2 with the colon.
struct NameCharTable {
  uint8_t Kind[128] = {};
  constexpr NameCharTable() {
    for (int c = 0; c < 128; ++c)
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9') || c == '-')
        Kind[c] = 3;
    Kind[static_cast<unsigned char>(':')] = 2;
  }
};
constexpr NameCharTable kNameChars;

// The references of text from start to end decoded to out, which has room
// for the text (a reference is never shorter than what it stands for), as
// DecodeXmlEntities does (the text holds no NUL here); the units written.
size_t DecodeReferences(const char16_t* start, const char16_t* end, char16_t* out) {
  char16_t* o = out;
  const char16_t* p = start;
  for (;;) {
    const char16_t* amp = xml_detail::FindUnit(p, end, u'&');
    std::memcpy(o, p, static_cast<size_t>(amp - p) * sizeof(char16_t));
    o += amp - p;
    if (amp == end) break;
    uint32_t code = 0;
    if (const size_t len = xml_detail::ParseXmlReference(amp, end, code)) {
      if (code > 0xFFFF) {
        code -= 0x10000;
        *o++ = static_cast<char16_t>(0xD800 + (code >> 10));
        *o++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
      } else {
        *o++ = static_cast<char16_t>(code);
      }
      p = amp + len;
    } else {
      *o++ = u'&';
      p = amp + 1;
    }
  }
  return static_cast<size_t>(o - out);
}

// The text from start to end with its references decoded, in the
// document's arena.
StringView StoreDecoded(TXmlDocument& document, const char16_t* start, const char16_t* end) {
  const size_t size = static_cast<size_t>(end - start);
  if (size == 0) return {};
  TXmlArena& arena = document.GetArena();
  char16_t* out = arena.AllocateChars(size);
  const size_t length = DecodeReferences(start, end, out);
  arena.Shrink(out, size * sizeof(char16_t), length * sizeof(char16_t));
  return StringView(out, length);
}
// Whether a short run of units equals a run of UTF-16 (a plain loop: a
// call to memcmp costs more than these few words). Bytes count only as
// ASCII: other bytes are part of a UTF-8 sequence.
template <typename C>
inline bool SameUnits(const C* a, const char16_t* b, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (a[i] != b[i] || (sizeof(C) == 1 && a[i] >= 0x80)) return false;
  return true;
}

// Whether a name read equals a name (names are ASCII).
template <typename C>
inline bool SameName(std::basic_string_view<C> a, StringView b) {
  return a.size() == b.size() && SameUnits(a.data(), b.data(), a.size());
}
inline bool IsWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
inline bool IsHtmlValueChar(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

}  // namespace

// ---------------------------------------------------------------------------
// Errors

String XmlErrorText(const TXmlErrorInfo& error, StringView fileName) {
  switch (error.ErrorCode) {
    case XmlErrUnexpectedContent: return u"Unexpected content";
    case XmlErrOpeningTagExpected: return u"Opening tag expected";
    case XmlErrClosingTagExpected:
      return error.CustomData.empty() ? String(u"Closing tag expected")
                                      : u"Closing tag </" + error.CustomData + u"> expected";
    case XmlErrAttributeNameExpected: return u"Attribute name expected";
    case XmlErrEqualsExpected: return u"Equals (=) symbol expected";
    case XmlErrQuotedStringExpected: return u"Quoted string expected";
    case XmlErrUnterminatedComment: return u"Unterminated comment";
    case XmlErrUnterminatedString: return u"Unterminated string";
    case XmlErrFileRead: return u"Failed to read file " + String(fileName);
    default: return error.CustomData.empty() ? String(u"Unknown error") : error.CustomData;
  }
}

void RaiseXmlError(const std::vector<TXmlErrorInfo>& errors, const String* fileName, bool withFileDetail) {
  if (errors.empty()) throw EXmlException(u"Unknown XML Error", 0);
  const TXmlErrorInfo& error = errors.front();
  String message = u"XML Error: " + XmlErrorText(error, fileName ? StringView(*fileName) : StringView());
  if (error.ErrorCode != XmlErrFileRead) {
    message += Format(u" (Line %d, Column %d)", {error.LineNumber + 1, error.Pos + 1});
    if (fileName) message += u" in file " + *fileName;
  } else if (withFileDetail && !error.CustomData.empty()) {
    message += u"\r\n" + error.CustomData;
  }
  throw EXmlException(std::move(message), error.ErrorCode);
}

String DecodeXmlEntities(StringView text) {
  if (text.find(u'&') == StringView::npos) return String(text);
  const size_t nul = text.find(u'\0');
  if (nul != StringView::npos) text = text.substr(0, nul);
  String out;
  out.reserve(text.size());
  const char16_t* p = text.data();
  const char16_t* end = p + text.size();
  while (p < end) {
    const char16_t* amp = static_cast<const char16_t*>(std::char_traits<char16_t>::find(p, end - p, u'&'));
    if (amp == nullptr) {
      out.append(p, end);
      break;
    }
    out.append(p, amp);
    uint32_t code = 0;
    if (const size_t len = xml_detail::ParseXmlReference(amp, end, code)) {
      xml_detail::AppendCodePoint(out, code);
      p = amp + len;
    } else {
      out.push_back(u'&');
      p = amp + 1;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// TXmlReader

std::unique_ptr<TXmlDocument> TXmlReader::LoadXmlFromBuffer(StringView text) {
  if (text.empty()) throw EXmlException(u"Empty buffer", XmlErrFileRead);
  TXmlReader reader;
  std::unique_ptr<TXmlDocument> document;
  if (!reader.Read(text, document, false)) RaiseXmlError(reader.Errors, nullptr, false);
  return document;
}

std::unique_ptr<TXmlDocument> TXmlReader::LoadXml(StringView fileName, bool rootNodeOnly) {
  TXmlReader reader;
  std::unique_ptr<TXmlDocument> document;
  if (!reader.ReadFromFile(fileName, document, rootNodeOnly)) {
    const String name(fileName);
    RaiseXmlError(reader.Errors, &name, false);
  }
  return document;
}


void TXmlReader::RegisterError(int32_t code, StringView customData) {
  TXmlErrorInfo info;
  info.LineNumber = LineNumber;
  info.Pos = FColumn;
  info.ErrorCode = code;
  info.CustomData = customData;
  Errors.push_back(std::move(info));
}

void TXmlReader::Begin(std::unique_ptr<TXmlDocument>& document) {
  document.reset();
  Errors.clear();  // a reader used again reports its own errors only
  FChildren.clear();
  FShortTexts.Clear();
  LineNumber = 0;
  FColumn = 0;
}


namespace xml_detail {

// The text ends at a NUL: every loop that passes over arbitrary units stops
// at one and makes it the end, so no pass over the whole text is needed to
// find it first. Bytes are UTF-8: positions are counted in the UTF-16
// units they decode to.
template <typename C>
class TXmlParser {
 public:
  TXmlParser(TXmlReader& reader, const C* text, size_t size)
      : R(reader), P(text), LineStart(text), FEnd(text + size) {}
  bool Run(std::unique_ptr<TXmlDocument>& document, bool rootNodeOnly);

 private:
  bool AtLiteral(const char* literal) const;
  void LineBreak();
  // Most calls stand before a name, "=", a quote or ">": answered inline.
  bool SkipWhiteSpace() {
    if (P < FEnd && *P > u' ' && *P != u'<') return true;
    // One blank before an attribute's name.
    if (P + 1 < FEnd && *P == u' ' && P[1] > u' ' && P[1] != u'<') {
      ++P;
      return true;
    }
    return SkipWhiteSpaceAndComments();
  }
  bool SkipWhiteSpaceAndComments();
  bool SkipComment();
  std::basic_string_view<C> ReadName(bool allowColon);
  // A name (colon allowed) at a name's first character, stored in the
  // document: inline where it is the name last read at that place.
  const String& ReadStoredName(size_t guess) {
    const TXmlNameGuess& g = FGuesses[guess];
    if (IsGuessedName(P, FEnd, g)) {
      P += g.Size;
      return *g.Name;
    }
    return ReadNewName(guess);
  }
  const String& ReadNewName(size_t guess);
  bool ReadQuoted(String& value, bool decode);
  StringView StoreText(const C* start, const C* end, bool references);
  size_t DecodeUnits(const C* start, size_t size, char16_t* out);
  // A quoted attribute value, decoded into the document's arena. Most
  // values are short and plain: found, keyed and shared inline from one
  // look at their sixteen units.
  bool ReadAttributeValue(StringView& value) {
#if defined(__SSE2__)
    if (FEnd - P > 17 && (*P == u'"' || *P == u'\'')) {
      const C quote = P[0];
      const C* start = P + 1;
      const xml_detail::TUnits16 units = xml_detail::LoadUnits16(start);
      if (const uint32_t stops = xml_detail::UnitBits16(units, quote, u'\r', u'\n', 0)) {
        const size_t n = static_cast<size_t>(__builtin_ctz(stops));
        if (start[n] == quote && start[n + 1] != quote) {
          const uint32_t before = (1u << n) - 1;
          if (n == 0) {
            value = {};
          } else if (((xml_detail::UnitBits16(units, u'&') | units.High) & before) == 0) {
            uint64_t key[4];
            xml_detail::ShortTextKey(units, n, key);
            value = xml_detail::StoreShortKey(R.FShortTexts, FDocument->GetArena(), key, n);
          } else {
            // References are decoded once per distinct value; bytes other
            // than ASCII as UTF-8.
            value = StoreText(start, start + n, (xml_detail::UnitBits16(units, u'&') & before) != 0);
          }
          P = start + n + 1;
          return true;
        }
      }
    }
#endif
    return ReadLongAttributeValue(value);
  }
  // Values the inline path leaves: longer ones, with line breaks or doubled
  // quotes, and errors.
  bool ReadLongAttributeValue(StringView& value);
  bool ReadAttributes(TXmlNode* node);
  bool ReadElement(TXmlNode* parent, int32_t depth);
  bool ReadChildNodes(TXmlNode* node, int32_t depth);
  bool ReadContent(TXmlNode* node, int32_t depth);
  bool ReadEndTag(StringView name);
  void RegisterError(int32_t code, StringView customData = {}) {
    R.FColumn = Column();
    R.RegisterError(code, customData);
  }

  // The column of P in UTF-16 units; for bytes counted on from where the
  // last count on this line ended.
  int32_t Column() {
    if constexpr (sizeof(C) == 2) {
      return static_cast<int32_t>(P - LineStart);
    } else {
      if (FColumnLine != LineStart || P < FColumnAt) {
        FColumnLine = FColumnAt = LineStart;
        FColumnUnits = 0;
      }
      const size_t bytes = static_cast<size_t>(P - FColumnAt);
#if defined(__SSE2__)
      // Mostly a few bytes of indentation: ASCII counts one unit a byte.
      if (bytes <= 16 && FEnd - FColumnAt >= 16 &&
          (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(FColumnAt))) &
           ((1u << bytes) - 1)) == 0)
        FColumnUnits += static_cast<int32_t>(bytes);
      else
#endif
        FColumnUnits += static_cast<int32_t>(CountUtf16(FColumnAt, bytes));
      FColumnAt = P;
      return FColumnUnits;
    }
  }
  const String& Intern(const C* name, size_t size, const TXmlNameHead& head) {
    if constexpr (sizeof(C) == 2)
      return FDocument->InternName(name, size, head);
    else
      return FDocument->InternAsciiName(reinterpret_cast<const char*>(name), size, head);
  }
  static void AppendUnits(String& text, const C* start, const C* end) {
    if constexpr (sizeof(C) == 2) {
      text.append(start, end);
    } else {
      const size_t held = text.size();
      text.resize(held + static_cast<size_t>(end - start));
      text.resize(held + DecodeUtf8(start, static_cast<size_t>(end - start), text.data() + held));
    }
  }
  static String ToString(const C* start, const C* end) {
    String text;
    AppendUnits(text, start, end);
    return text;
  }

  TXmlReader& R;
  const C* P;          // current position
  const C* LineStart;  // the current line's first unit
  const C* FEnd;
  TXmlDocument* FDocument = nullptr;  // being built
  const String* FEmptyName = nullptr;  // the document's, for text nodes
  TXmlNameGuess FGuesses[64];
  const C* FColumnLine = nullptr;
  const C* FColumnAt = nullptr;
  int32_t FColumnUnits = 0;
};

// The units from start on decoded to out, which has room for size units:
// references replaced, bytes taken as UTF-8; the units written.
template <typename C>
size_t TXmlParser<C>::DecodeUnits(const C* start, size_t size, char16_t* out) {
  if constexpr (sizeof(C) == 2)
    return DecodeReferences(start, start + size, out);
  else
    return DecodeText(start, size, out, nullptr);
}

template <typename C>
bool TXmlParser<C>::AtLiteral(const char* literal) const {
  const size_t len = std::strlen(literal);
  if (static_cast<size_t>(FEnd - P) < len) return false;
  for (size_t i = 0; i < len; ++i)
    if (P[i] != static_cast<C>(literal[i])) return false;
  return true;
}

// CR LF, CR or LF: one line break.
template <typename C>
void TXmlParser<C>::LineBreak() {
  if (*P == u'\r' && P + 1 < FEnd && P[1] == u'\n') ++P;
  ++P;
  ++R.LineNumber;
  LineStart = P;
}

// At "<!--": skips the comment, counting its lines.
template <typename C>
bool TXmlParser<C>::SkipComment() {
  P += 4;
  while (P < FEnd) {
    if (*P == 0) {  // the text ends at a NUL
      FEnd = P;
      break;
    }
    if (*P == u'-' && P + 2 < FEnd && P[1] == u'-' && P[2] == u'>') {
      P += 3;
      return true;
    }
    if (*P == u'\r' || *P == u'\n')
      LineBreak();
    else
      ++P;
  }
  RegisterError(XmlErrUnterminatedComment);
  return false;
}

// White space and whole comments.
template <typename C>
bool TXmlParser<C>::SkipWhiteSpaceAndComments() {
  while (P < FEnd) {
    const C c = *P;
    if (c == u'\r' || c == u'\n') {
      LineBreak();
    } else if (c == u' ' || c == u'\t') {
      ++P;
    } else if (c == u'<' && AtLiteral("<!--")) {
      if (!SkipComment()) return false;
    } else {
      break;
    }
  }
  return true;
}

template <typename C>
std::basic_string_view<C> TXmlParser<C>::ReadName(bool allowColon) {
  const C* start = P;
  if (P < FEnd && IsNameStart(*P)) {
    if (allowColon) {
      TXmlNameHead head;
      P += xml_detail::ScanName(P, FEnd, head);
    } else {
      ++P;
      while (P < FEnd && *P < 128 && (kNameChars.Kind[*P] & 1) != 0) ++P;
    }
  }
  return std::basic_string_view<C>(start, static_cast<size_t>(P - start));
}

// A name other than the one last read at that place.
template <typename C>
const String& TXmlParser<C>::ReadNewName(size_t guess) {
  TXmlNameGuess& g = FGuesses[guess];
  TXmlNameHead head;
  const size_t n = xml_detail::ScanName(P, FEnd, head);
  if (g.Name == nullptr || g.Size != n || g.Head.Lo != head.Lo || g.Head.Hi != head.Hi ||
      (n > 8 && !SameUnits(P + 8, g.Name->data() + 8, n - 8)))
    SetGuess(g, head, n, Intern(P, n, head));
  P += n;
  return *g.Name;
}

template <typename C>
bool TXmlParser<C>::ReadQuoted(String& value, bool decode) {
  value.clear();
  if (P >= FEnd || (*P != u'"' && *P != u'\'')) {
    RegisterError(XmlErrQuotedStringExpected);
    return false;
  }
  const C quote = *P++;
  const C* run = P;
  for (;;) {
    if (P < FEnd && *P == 0) FEnd = P;  // the text ends at a NUL
    if (P >= FEnd) {
      RegisterError(XmlErrUnterminatedString);
      return false;
    }
    const C c = *P;
    if (c == quote) {
      AppendUnits(value, run, P);
      ++P;
      if (P < FEnd && *P == quote) {  // a doubled quote stands for one
        run = P++;
        continue;
      }
      break;
    }
    // Line breaks stay in the value; they are counted so that later
    // positions stay right.
    if (c == u'\r' || c == u'\n')
      LineBreak();
    else
      ++P;
  }
  if (decode) value = DecodeXmlEntities(value);
  return true;
}

template <typename C>
StringView TXmlParser<C>::StoreText(const C* start, const C* end, bool references) {
  constexpr size_t kShort = TXmlShortTexts::kMaxUnits;
  const size_t size = static_cast<size_t>(end - start);
  if (size == 0) return {};
  TXmlArena& arena = FDocument->GetArena();
  StringView text;
  if (size <= kShort) {
    if (!references ? StoreShortText(R.FShortTexts, arena, start, size, FEnd, text)
                    : StoreShortEncoded(R.FShortTexts, arena, start, size, FEnd, text,
                                        [this](const C* p, size_t n, char16_t* out) { return DecodeUnits(p, n, out); }))
      return text;
  }
  if (!references) {
    if constexpr (sizeof(C) == 2) {
      char16_t* out = arena.AllocateChars(size);
      std::memcpy(out, start, size * sizeof(char16_t));
      return StringView(out, size);
    }
  }
  // Decoded into room for at least a short text, so that a short result
  // can be shared; a copy that is not needed goes back to the arena.
  const size_t room = std::max(size, kShort);
  char16_t* out = arena.AllocateChars(room);
  const size_t length = DecodeUnits(start, size, out);
  if (length > kShort) {
    arena.Shrink(out, room * sizeof(char16_t), length * sizeof(char16_t));
    return StringView(out, length);
  }
  return ShareDecodedText(R.FShortTexts, arena, out, room, length);
}

// A quoted attribute value the inline path leaves.
template <typename C>
bool TXmlParser<C>::ReadLongAttributeValue(StringView& value) {
  if (P >= FEnd || (*P != u'"' && *P != u'\'')) {
    RegisterError(XmlErrQuotedStringExpected);
    return false;
  }
  const C quote = P[0];
  const C* start = P + 1;
  const C* q = start;
  bool references = false;
  for (;;) {
    q = xml_detail::FindValueStop(q, FEnd, quote);
    if (q >= FEnd || *q != u'&') break;
    references = true;
    ++q;
  }
  if (q < FEnd && *q == quote && !(q + 1 < FEnd && q[1] == quote)) {
    value = StoreText(start, q, references);
    P = q + 1;
    return true;
  }
  // Line breaks, doubled quotes, a NUL or the end: the general path.
  String text;
  if (!ReadQuoted(text, false)) return false;
  value = StoreDecoded(*FDocument, text.data(), text.data() + text.size());
  return true;
}

template <typename C>
bool TXmlParser<C>::ReadAttributes(TXmlNode* node) {
  StringView value;
  R.FAttributeCount = 0;
  for (;;) {
    if (!SkipWhiteSpace()) return false;
    if (P < FEnd && (*P == u'>' || AtLiteral("/>"))) {
      node->AssignAttributes(R.FAttributes.data(), R.FAttributeCount);
      return true;
    }
    if (!(P < FEnd && IsNameStart(*P))) {
      RegisterError(XmlErrAttributeNameExpected);
      return false;
    }
    const String& name = ReadStoredName(
        32 + ((reinterpret_cast<uintptr_t>(&node->GetName()) >> 4) * 5 + R.FAttributeCount) % 32);
    if (!SkipWhiteSpace()) return false;
    if (P >= FEnd || *P != u'=') {
      if (R.HtmlMode && SameText(name, u"checked")) {
        R.PushAttribute(name, name);
        continue;
      }
      RegisterError(XmlErrEqualsExpected);
      return false;
    }
    ++P;
    if (!SkipWhiteSpace()) return false;
    if (R.HtmlMode && P < FEnd && IsHtmlValueChar(*P)) {
      const C* start = P;
      while (P < FEnd && IsHtmlValueChar(*P)) ++P;
      R.PushAttribute(name, FDocument->StoreText(ToString(start, P)));
      continue;
    }
    if (!ReadAttributeValue(value)) return false;
    R.PushAttribute(name, value);
  }
}

// "</", the name, white space and ">".
template <typename C>
bool TXmlParser<C>::ReadEndTag(StringView name) {
  // Mostly "</", the name and ">" straight away.
  const size_t size = name.size();
  if (static_cast<size_t>(FEnd - P) > size + 2 && P[0] == u'<' && P[1] == u'/' && P[size + 2] == u'>' &&
      SameUnits(P + 2, name.data(), size)) {
    P += size + 3;
    return true;
  }
  if (AtLiteral("</")) {
    P += 2;
    // The expected name compared in place; anything else is read as a name
    // so that an error shows after it.
    const size_t n = name.size();
    bool same = static_cast<size_t>(FEnd - P) >= n && SameUnits(P, name.data(), n) &&
                (static_cast<size_t>(FEnd - P) == n || !xml_detail::IsNameUnit(P[n]));
    if (same)
      P += n;
    else
      same = SameName(ReadName(true), name);
    if (same) {
      while (P < FEnd && IsWhite(*P)) {
        if (*P == u'\r' || *P == u'\n')
          LineBreak();
        else
          ++P;
      }
      if (P < FEnd && *P == u'>') {
        ++P;
        return true;
      }
    }
  }
  RegisterError(XmlErrClosingTagExpected, name);
  return false;
}

// At "<" and a name's first character.
template <typename C>
bool TXmlParser<C>::ReadElement(TXmlNode* parent, int32_t depth) {
  if (depth > MaxXmlNestingDepth) {
    RegisterError(XmlErrNestingTooDeep, u"Elements nested too deeply");
    return false;
  }
  const TXmlSourceInfo info{R.LineNumber, Column()};
  ++P;
  TXmlNode* node = new (FDocument)
      TXmlNode(parent, ReadStoredName(static_cast<size_t>(depth) % 32), TXmlNode::TFromReader{});  // owned by the parent
  R.FChildren.push_back(node);
  node->SetSourceInfo(info);
  const StringView name = node->GetName();
  if (!ReadAttributes(node)) return false;
  if (P < FEnd && *P == u'>') {
    ++P;
    if (R.HtmlMode &&
        (SameText(name, u"img") || SameText(name, u"input") || SameText(name, u"br") || SameText(name, u"hr")))
      return true;
    return ReadChildNodes(node, depth) && ReadEndTag(name);
  }
  if (AtLiteral("/>")) {
    P += 2;
    return true;
  }
  RegisterError(XmlErrUnexpectedContent);
  return false;
}

template <typename C>
bool TXmlParser<C>::ReadChildNodes(TXmlNode* node, int32_t depth) {
  const size_t first = R.FChildren.size();
  const bool ok = ReadContent(node, depth);
  node->AssignChildren(R.FChildren.data() + first, R.FChildren.size() - first);
  R.FChildren.resize(first);
  return ok;
}

template <typename C>
bool TXmlParser<C>::ReadContent(TXmlNode* node, int32_t depth) {
  // A line break opening the content (after blanks and tabs) is layout.
  {
    const C* q = P;
    while (q < FEnd && (*q == u' ' || *q == u'\t')) ++q;
    if (q < FEnd && (*q == u'\r' || *q == u'\n')) {
      P = q;
      LineBreak();
    }
  }
  const C* textStart = P;
  bool references = false;  // a "&" in the pending text
  auto flush = [&] {
    if (P > textStart)
      R.FChildren.push_back(new (FDocument) TXmlText(node, *FEmptyName, TXmlStoredText{StoreText(textStart, P, references)},
                                                   TXmlNode::TFromReader{}));
    references = false;
  };
  while (P < FEnd) {
#if defined(__SSE2__)
    // Short text up to the next tag (the layout between elements, a
    // number): found, keyed and shared from one look at sixteen units.
    if (P == textStart && FEnd - P > 16) {
      const xml_detail::TUnits16 units = xml_detail::LoadUnits16(P);
      if (const uint32_t stops = xml_detail::UnitBits16(units, u'<', u'&', u'\r', 0)) {
        const size_t n = static_cast<size_t>(__builtin_ctz(stops));
        const C next = P[n + 1];
        const uint32_t before = (1u << n) - 1;
        if (n > 0 && P[n] == u'<' && (next == u'/' || IsNameStart(next)) && (units.High & before) == 0) {
          uint64_t key[4];
          xml_detail::ShortTextKey(units, n, key);
          const StringView text = xml_detail::StoreShortKey(R.FShortTexts, FDocument->GetArena(), key, n);
          // Line feeds are its only line breaks.
          if (const uint32_t lines = xml_detail::UnitBits16(units, u'\n') & before) {
            for (uint32_t rest = lines; rest != 0; rest &= rest - 1) ++R.LineNumber;
            LineStart = P + (31 - __builtin_clz(lines)) + 1;
          }
          R.FChildren.push_back(
              new (FDocument) TXmlText(node, *FEmptyName, TXmlStoredText{text}, TXmlNode::TFromReader{}));
          P += n;
          textStart = P;
        }
      }
    }
#endif
    if (*P != u'<') P = xml_detail::FindTextStop(P, FEnd);  // mostly at a tag already
    if (P >= FEnd) break;
    const C c = *P;
    if (c == u'&') {
      references = true;
      ++P;
    } else if (c == 0) {  // the text ends at a NUL
      FEnd = P;
      break;
    } else if (c == u'<') {
      const C next = P + 1 < FEnd ? P[1] : 0;
      if (next == u'/') {
        flush();
        return true;
      }
      if (IsNameStart(next)) {
        flush();
        if (!ReadElement(node, depth + 1)) return false;
        textStart = P;
        continue;
      }
      if (AtLiteral("<![CDATA[")) {
        flush();
        P += 9;
        const C* start = P;
        for (;;) {
          if (P < FEnd && *P == 0) FEnd = P;  // the text ends at a NUL
          if (P >= FEnd) return false;
          if (*P == u']' && P + 2 < FEnd && P[1] == u']' && P[2] == u'>') break;
          if (*P == u'\r' || *P == u'\n')
            LineBreak();
          else
            ++P;
        }
        auto* cdata = new (FDocument) TXmlCData(node, StringToUtf8(ToString(start, P)));
        node->Unlist(cdata);
        R.FChildren.push_back(cdata);
        P += 3;
        textStart = P;
        continue;
      }
      if (AtLiteral("<!--")) {
        flush();
        if (!SkipComment()) return false;
        textStart = P;
        continue;
      }
      ++P;
    } else {
      LineBreak();
    }
  }
  return true;  // the caller finds no end tag
}

template <typename C>
bool TXmlParser<C>::Run(std::unique_ptr<TXmlDocument>& document, bool rootNodeOnly) {
  if (!SkipWhiteSpace()) return false;
  const TXmlSourceInfo rootInfo{R.LineNumber, Column()};

  bool useXmlDecl = false;
  String xmlVersion;
  if (AtLiteral("<?xml")) {
    P += 5;
    String value;
    for (;;) {
      if (!SkipWhiteSpace()) return false;
      if (AtLiteral("?>")) {
        P += 2;
        useXmlDecl = true;
        break;
      }
      const auto name = ReadName(false);
      if (name.empty()) {
        RegisterError(XmlErrUnexpectedContent);
        return false;
      }
      if (!SkipWhiteSpace()) return false;
      if (P >= FEnd || *P != u'=') {
        RegisterError(XmlErrEqualsExpected);
        return false;
      }
      ++P;
      if (!SkipWhiteSpace()) return false;
      if (!ReadQuoted(value, true)) return false;
      if (SameName(name, u"version")) xmlVersion = value;
    }
    if (!SkipWhiteSpace()) return false;
  }

  String docType;
  if (AtLiteral("<!DOCTYPE")) {
    P += 9;
    if (!SkipWhiteSpace()) return false;
    const C* start = P;
    if (ReadName(true).empty()) {
      RegisterError(XmlErrUnexpectedContent);
      return false;
    }
    if (!SkipWhiteSpace()) return false;
    String literal;
    int literals = AtLiteral("SYSTEM") ? 1 : AtLiteral("PUBLIC") ? 2 : 0;
    if (literals > 0) {
      P += 6;
      if (!SkipWhiteSpace()) return false;
      for (; literals > 0; --literals)
        if (!ReadQuoted(literal, false) || !SkipWhiteSpace()) return false;
    }
    if (P >= FEnd || *P != u'>') {
      RegisterError(XmlErrUnexpectedContent);
      return false;
    }
    docType = ToString(start, P);
    ++P;
    if (!SkipWhiteSpace()) return false;
  }

  if (!(P + 1 < FEnd && *P == u'<' && IsNameStart(P[1]))) {
    RegisterError(XmlErrOpeningTagExpected);
    return false;
  }
  ++P;
  const auto rootNameUnits = ReadName(true);
  auto doc = std::make_unique<TXmlDocument>(ToString(rootNameUnits.data(), rootNameUnits.data() + rootNameUnits.size()));
  FDocument = doc.get();
  FEmptyName = &doc->InternName(StringView());
  const StringView rootName = doc->GetRootNode()->GetName();
  doc->XmlVersion = xmlVersion;
  doc->UseXMLDecl = useXmlDecl;
  doc->DocType = docType;
  TXmlNode* root = doc->GetRootNode();
  root->SetSourceInfo(rootInfo);

  if (!ReadAttributes(root)) return false;
  bool ok;
  if (P < FEnd && *P == u'>') {
    ++P;
    ok = rootNodeOnly || (ReadChildNodes(root, 1) && ReadEndTag(rootName));
  } else if (AtLiteral("/>")) {
    P += 2;
    ok = true;
  } else {
    RegisterError(XmlErrUnexpectedContent);
    ok = false;
  }
  if (ok) document = std::move(doc);
  return ok;
}

template class TXmlParser<char16_t>;
template class TXmlParser<uint8_t>;

}  // namespace xml_detail

bool TXmlReader::ReadFromFile(StringView fileName, std::unique_ptr<TXmlDocument>& document, bool rootNodeOnly) {
  document.reset();
  Errors.clear();
  const THandle handle = FileOpen(fileName, fmOpenRead);
  if (handle == INVALID_HANDLE_VALUE) {
    RegisterError(XmlErrFileRead, u"FileOpen Error \"" + SysErrorMessage(GetLastError()) + u"\"");
    return false;
  }
  // The whole file is read: where its size is known, into room for exactly
  // that in one read, without filling the room first.
  std::unique_ptr<xml_detail::TXmlBuffer> bytes;
  size_t held = 0;
  bool readOk = true;
  const int64_t size = FileSeek(handle, 0, soEnd);
  if (size >= 0 && FileSeek(handle, 0, soBeginning) != 0) {
    const int seekError = GetLastError();
    FileClose(handle);
    RegisterError(XmlErrFileRead, u"FileRead Error \"" + SysErrorMessage(seekError) + u"\"");
    return false;
  }
  try {
    // With rootNodeOnly: the first 16 bytes, then chunks of 256 KB until more
    // than 64 KB are held. Otherwise the file's size and one byte more, so
    // that the end shows at once (a file that grew meanwhile is read on).
    constexpr size_t kChunk = 262144;
    size_t capacity = rootNodeOnly ? 16 + kChunk : size > 0 ? static_cast<size_t>(size) + 1 : kChunk;
    bytes = std::make_unique<xml_detail::TXmlBuffer>(capacity);
    for (bool first = true;; first = false) {
      if (rootNodeOnly && held > 65535) break;
      if (held == capacity) {
        auto larger = std::make_unique<xml_detail::TXmlBuffer>(capacity * 2);
        std::memcpy(larger->Data(), bytes->Data(), held);
        bytes = std::move(larger);
        capacity *= 2;
      }
      const size_t room = rootNodeOnly ? (first ? 16 : kChunk) : std::min<size_t>(capacity - held, 1u << 30);
      const int32_t n = FileRead(handle, static_cast<char*>(bytes->Data()) + held,
                                 static_cast<int32_t>(std::min(room, capacity - held)));
      if (n < 0) readOk = false;
      if (n <= 0) break;
      held += static_cast<size_t>(n);
    }
  } catch (const std::bad_alloc& e) {
    FileClose(handle);
    throw Exception(u"XML Buffer too large: " + Str(e.what()));
  }
  const int readError = GetLastError();
  FileClose(handle);
  if (!readOk) {
    RegisterError(XmlErrFileRead, u"FileRead Error \"" + SysErrorMessage(readError) + u"\"");
    return false;
  }
  const char* start = static_cast<const char*>(bytes->Data());
  if (held >= 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0) start += 3, held -= 3;
  Begin(document);
  xml_detail::TXmlParser<uint8_t> parser(*this, reinterpret_cast<const uint8_t*>(start), held);
  return parser.Run(document, rootNodeOnly);
}

bool TXmlReader::Read(StringView text, std::unique_ptr<TXmlDocument>& document, bool rootNodeOnly) {
  Begin(document);
  xml_detail::TXmlParser<char16_t> parser(*this, text.data(), text.size());
  return parser.Run(document, rootNodeOnly);
}

}  // namespace common
