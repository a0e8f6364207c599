#include "libs/common/tests/xml_old_reader.h"

#include <cstring>
#include <new>

#include "libs/common/xml_reference.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"

namespace common::xml_old {

using namespace platform::rtl;

namespace {

inline bool IsNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
inline bool IsNameChar(char16_t c, bool allowColon) {
  return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || (allowColon && c == u':');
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
  RawByteString bytes;
  bool readOk = true;
  {
    char head[16];
    const int32_t n = FileRead(handle, head, sizeof head);
    if (n < 0) {
      readOk = false;
    } else {
      bytes.assign(head, static_cast<size_t>(n));
      if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0) bytes.erase(0, 3);
    }
  }
  constexpr int32_t kChunk = 262144;
  while (readOk) {
    if (rootNodeOnly && bytes.size() > 65535) break;
    const size_t held = bytes.size();
    bytes.resize(held + kChunk);
    const int32_t n = FileRead(handle, bytes.data() + held, kChunk);
    bytes.resize(held + static_cast<size_t>(n < 0 ? 0 : n));
    if (n < 0) readOk = false;
    if (n <= 0) break;
  }
  const int readError = GetLastError();
  FileClose(handle);
  if (!readOk) {
    RegisterError(XmlErrFileRead, u"FileRead Error \"" + SysErrorMessage(readError) + u"\"");
    return false;
  }
  String text;
  try {
    text = Utf8ToString(bytes);
  } catch (const std::bad_alloc& e) {
    throw Exception(u"XML Buffer too large: " + Str(e.what()));
  }
  bytes = RawByteString();
  return Read(text, document, rootNodeOnly);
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
    ++P;
    while (P < FEnd && IsNameChar(*P, allowColon)) ++P;
  }
  return StringView(start, static_cast<size_t>(P - start));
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

bool TXmlReader::ReadAttributes(TXmlNode* node) {
  String value;
  for (;;) {
    if (!SkipWhiteSpace()) return false;
    if (P < FEnd && (*P == u'>' || AtLiteral("/>"))) return true;
    const StringView name = ReadName(true);
    if (name.empty()) {
      RegisterError(XmlErrAttributeNameExpected);
      return false;
    }
    if (!SkipWhiteSpace()) return false;
    if (P >= FEnd || *P != u'=') {
      if (HtmlMode && SameText(name, u"checked")) {
        node->AddAttribute(name, name);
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
      node->AddAttribute(name, StringView(start, static_cast<size_t>(P - start)));
      continue;
    }
    if (!ReadQuoted(value, true)) return false;
    node->AddAttribute(name, value);
  }
}

// "</", the name, white space and ">".
bool TXmlReader::ReadEndTag(StringView name) {
  if (AtLiteral("</")) {
    P += 2;
    if (ReadName(true) == name) {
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
  const StringView name = ReadName(true);
  TXmlNode* node = new TXmlNode(parent, name);  // owned by the parent
  node->SetSourceInfo(info);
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
  auto flush = [&] {
    if (P > textStart) new TXmlText(node, DecodeXmlEntities(StringView(textStart, static_cast<size_t>(P - textStart))));
  };
  while (P < FEnd) {
    const char16_t c = *P;
    if (c == u'<') {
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
          if (P >= FEnd) return false;
          if (*P == u']' && P + 2 < FEnd && P[1] == u']' && P[2] == u'>') break;
          if (*P == u'\r' || *P == u'\n')
            LineBreak();
          else
            ++P;
        }
        new TXmlCData(node, StringToUtf8(StringView(start, static_cast<size_t>(P - start))));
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
    } else if (c == u'\r' || c == u'\n') {
      LineBreak();
    } else {
      ++P;
    }
  }
  return true;  // the caller finds no end tag
}

bool TXmlReader::Read(StringView text, std::unique_ptr<TXmlDocument>& document, bool rootNodeOnly) {
  document.reset();
  Errors.clear();  // a reader used again reports its own errors only
  const size_t nul = text.find(u'\0');
  if (nul != StringView::npos) text = text.substr(0, nul);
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
  const StringView rootName = ReadName(true);
  auto doc = std::make_unique<TXmlDocument>(rootName);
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

}  // namespace common::xml_old
