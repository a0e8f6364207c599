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
    Kind[':'] = 2;
  }
};
constexpr NameCharTable kNameChars;

// The references of text from start to end decoded into the document's
// arena, as DecodeXmlEntities does (the text holds no NUL here). Without
// references the text is copied as it is.
StringView StoreDecoded(TXmlDocument& document, const char16_t* start, const char16_t* end, bool references = true) {
  const size_t size = static_cast<size_t>(end - start);
  if (size == 0) return {};
  TXmlArena& arena = document.GetArena();
  char16_t* out = arena.AllocateChars(size);
  if (!references) {
    if (size <= 16) {
      for (size_t k = 0; k < size; ++k) out[k] = start[k];
    } else {
      std::memcpy(out, start, size * sizeof(char16_t));
    }
    return StringView(out, size);
  }
  char16_t* o = out;
  const char16_t* p = start;
  for (;;) {
    const char16_t* amp = xml_detail::FindUnit(p, end, u'&');
    std::memcpy(o, p, static_cast<size_t>(amp - p) * sizeof(char16_t));
    o += amp - p;
    if (amp == end) break;
    uint32_t code = 0;
    if (const size_t len = xml_detail::ParseXmlReference(amp, end, code)) {
      // A reference is never shorter than what it stands for.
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
  const size_t length = static_cast<size_t>(o - out);
  arena.Shrink(out, size * sizeof(char16_t), length * sizeof(char16_t));
  return StringView(out, length);
}
// Whether two short runs of units are equal (a plain loop: a call to
// memcmp costs more than these few words).
inline bool SameUnits(const char16_t* a, const char16_t* b, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (a[i] != b[i]) return false;
  return true;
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
  std::unique_ptr<xml_detail::TXmlBuffer> text;
  size_t length = 0;
  try {
    // UTF-16 never needs more units than UTF-8 has bytes.
    text = std::make_unique<xml_detail::TXmlBuffer>((held + 1) * sizeof(char16_t));
    length = xml_detail::DecodeUtf8(reinterpret_cast<const uint8_t*>(start), held, static_cast<char16_t*>(text->Data()));
  } catch (const std::bad_alloc& e) {
    throw Exception(u"XML Buffer too large: " + Str(e.what()));
  }
  bytes.reset();
  return Read(StringView(static_cast<const char16_t*>(text->Data()), length), document, rootNodeOnly);
}

void TXmlReader::RegisterError(int32_t code, StringView customData) {
  TXmlErrorInfo info;
  info.LineNumber = LineNumber;
  info.Pos = static_cast<int32_t>(P - LineStart);
  info.ErrorCode = code;
  info.CustomData = customData;
  Errors.push_back(std::move(info));
}

bool TXmlReader::AtLiteral(const char* literal) const {
  const size_t len = std::strlen(literal);
  if (static_cast<size_t>(FEnd - P) < len) return false;
  for (size_t i = 0; i < len; ++i)
    if (P[i] != static_cast<char16_t>(literal[i])) return false;
  return true;
}

// CR LF, CR or LF: one line break.
void TXmlReader::LineBreak() {
  if (*P == u'\r' && P + 1 < FEnd && P[1] == u'\n') ++P;
  ++P;
  ++LineNumber;
  LineStart = P;
}

// At "<!--": skips the comment, counting its lines.
bool TXmlReader::SkipComment() {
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
bool TXmlReader::SkipWhiteSpace() {
  while (P < FEnd) {
    const char16_t c = *P;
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

StringView TXmlReader::ReadName(bool allowColon) {
  const char16_t* start = P;
  if (P < FEnd && IsNameStart(*P)) {
    if (allowColon) {
      TXmlNameHead head;
      P += xml_detail::ScanName(P, FEnd, head);
    } else {
      ++P;
      while (P < FEnd && *P < 128 && (kNameChars.Kind[*P] & 1) != 0) ++P;
    }
  }
  return StringView(start, static_cast<size_t>(P - start));
}

// A name (colon allowed) at a name's first character, stored in the document.
const String& TXmlReader::ReadStoredName() {
  TXmlNameHead head;
  const size_t n = xml_detail::ScanName(P, FEnd, head);
  const String& name = FDocument->InternName(P, n, head);
  P += n;
  return name;
}

bool TXmlReader::ReadQuoted(String& value, bool decode) {
  value.clear();
  if (P >= FEnd || (*P != u'"' && *P != u'\'')) {
    RegisterError(XmlErrQuotedStringExpected);
    return false;
  }
  const char16_t quote = *P++;
  const char16_t* run = P;
  for (;;) {
    if (P < FEnd && *P == 0) FEnd = P;  // the text ends at a NUL
    if (P >= FEnd) {
      RegisterError(XmlErrUnterminatedString);
      return false;
    }
    const char16_t c = *P;
    if (c == quote) {
      value.append(run, P);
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

StringView TXmlReader::StoreText(const char16_t* start, const char16_t* end, bool references) {
  const size_t size = static_cast<size_t>(end - start);
  if (references || size == 0 || size > 16) return StoreDecoded(*FDocument, start, end, references);
  StringView& shared = FShared[(size * 7 + start[0] + start[size - 1] * 3u) & 63];
  if (shared.size() == size && SameUnits(shared.data(), start, size)) return shared;
  return shared = StoreDecoded(*FDocument, start, end, false);
}

// A quoted attribute value, decoded into the document's arena.
bool TXmlReader::ReadAttributeValue(StringView& value) {
  if (P >= FEnd || (*P != u'"' && *P != u'\'')) {
    RegisterError(XmlErrQuotedStringExpected);
    return false;
  }
  const char16_t quote = P[0];
  const char16_t* start = P + 1;
  const char16_t* q = start;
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

bool TXmlReader::ReadAttributes(TXmlNode* node) {
  StringView value;
  FAttributeCount = 0;
  for (;;) {
    if (!SkipWhiteSpace()) return false;
    if (P < FEnd && (*P == u'>' || AtLiteral("/>"))) {
      node->AssignAttributes(FAttributes.data(), FAttributeCount);
      return true;
    }
    if (!(P < FEnd && IsNameStart(*P))) {
      RegisterError(XmlErrAttributeNameExpected);
      return false;
    }
    const String& name = ReadStoredName();
    if (!SkipWhiteSpace()) return false;
    if (P >= FEnd || *P != u'=') {
      if (HtmlMode && SameText(name, u"checked")) {
        PushAttribute(name, name);
        continue;
      }
      RegisterError(XmlErrEqualsExpected);
      return false;
    }
    ++P;
    if (!SkipWhiteSpace()) return false;
    if (HtmlMode && P < FEnd && IsHtmlValueChar(*P)) {
      const char16_t* start = P;
      while (P < FEnd && IsHtmlValueChar(*P)) ++P;
      PushAttribute(name, FDocument->StoreText(StringView(start, static_cast<size_t>(P - start))));
      continue;
    }
    if (!ReadAttributeValue(value)) return false;
    PushAttribute(name, value);
  }
}

// "</", the name, white space and ">".
bool TXmlReader::ReadEndTag(StringView name) {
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
      same = ReadName(true) == name;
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
bool TXmlReader::ReadElement(TXmlNode* parent, int32_t depth) {
  if (depth > MaxXmlNestingDepth) {
    RegisterError(XmlErrNestingTooDeep, u"Elements nested too deeply");
    return false;
  }
  const TXmlSourceInfo info{LineNumber, static_cast<int32_t>(P - LineStart)};
  ++P;
  TXmlNode* node = new (FDocument) TXmlNode(parent, ReadStoredName(), TXmlNode::TFromReader{});  // owned by the parent
  FChildren.push_back(node);
  node->SetSourceInfo(info);
  const StringView name = node->GetName();
  if (!ReadAttributes(node)) return false;
  if (P < FEnd && *P == u'>') {
    ++P;
    if (HtmlMode &&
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

bool TXmlReader::ReadChildNodes(TXmlNode* node, int32_t depth) {
  const size_t first = FChildren.size();
  const bool ok = ReadContent(node, depth);
  node->AssignChildren(FChildren.data() + first, FChildren.size() - first);
  FChildren.resize(first);
  return ok;
}

bool TXmlReader::ReadContent(TXmlNode* node, int32_t depth) {
  // A line break opening the content (after blanks and tabs) is layout.
  {
    const char16_t* q = P;
    while (q < FEnd && (*q == u' ' || *q == u'\t')) ++q;
    if (q < FEnd && (*q == u'\r' || *q == u'\n')) {
      P = q;
      LineBreak();
    }
  }
  const char16_t* textStart = P;
  bool references = false;  // a "&" in the pending text
  auto flush = [&] {
    if (P > textStart)
      FChildren.push_back(new (FDocument) TXmlText(node, TXmlStoredText{StoreText(textStart, P, references)},
                                                   TXmlNode::TFromReader{}));
    references = false;
  };
  while (P < FEnd) {
    P = xml_detail::FindTextStop(P, FEnd);
    if (P >= FEnd) break;
    const char16_t c = *P;
    if (c == u'&') {
      references = true;
      ++P;
    } else if (c == 0) {  // the text ends at a NUL
      FEnd = P;
      break;
    } else if (c == u'<') {
      const char16_t next = P + 1 < FEnd ? P[1] : 0;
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
        const char16_t* start = P;
        for (;;) {
          if (P < FEnd && *P == 0) FEnd = P;  // the text ends at a NUL
          if (P >= FEnd) return false;
          if (*P == u']' && P + 2 < FEnd && P[1] == u']' && P[2] == u'>') break;
          if (*P == u'\r' || *P == u'\n')
            LineBreak();
          else
            ++P;
        }
        auto* cdata = new (FDocument) TXmlCData(node, StringToUtf8(StringView(start, static_cast<size_t>(P - start))));
        node->Unlist(cdata);
        FChildren.push_back(cdata);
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

bool TXmlReader::Read(StringView text, std::unique_ptr<TXmlDocument>& document, bool rootNodeOnly) {
  document.reset();
  Errors.clear();  // a reader used again reports its own errors only
  FChildren.clear();
  for (StringView& shared : FShared) shared = {};
  // The text ends at a NUL: every loop that passes over arbitrary units
  // stops at one and makes it the end, so no pass over the whole text is
  // needed to find it first.
  P = LineStart = text.data();
  FEnd = P + text.size();
  LineNumber = 0;

  if (!SkipWhiteSpace()) return false;
  const TXmlSourceInfo rootInfo{LineNumber, static_cast<int32_t>(P - LineStart)};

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
      const StringView name = ReadName(false);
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
      if (name == u"version") xmlVersion = value;
    }
    if (!SkipWhiteSpace()) return false;
  }

  String docType;
  if (AtLiteral("<!DOCTYPE")) {
    P += 9;
    if (!SkipWhiteSpace()) return false;
    const char16_t* start = P;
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
    docType.assign(start, P);
    ++P;
    if (!SkipWhiteSpace()) return false;
  }

  if (!(P + 1 < FEnd && *P == u'<' && IsNameStart(P[1]))) {
    RegisterError(XmlErrOpeningTagExpected);
    return false;
  }
  ++P;
  auto doc = std::make_unique<TXmlDocument>(ReadName(true));
  FDocument = doc.get();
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

}  // namespace common
