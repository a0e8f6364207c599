/*
 * Turns a document tree into escaped UTF-8 XML, held in a string or sent through a fixed buffer to
 * a file. Each writer passes its list of element kinds to an XmlLayout, which writes the prolog,
 * walks the tree recursively and chooses breaks and indentation from the kind of each element.
 * Finished pieces go to an XmlOutput, which tells the layout how many line feeds end the output so
 * far, so that breaks are added just where they are missing. The file writer must be opened before
 * writing and flushed before closing, because Close drops whatever is still buffered.
 */
#include "libs/common/xml_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace common {

using namespace platform::rtl;

namespace {

// Appends one decimal character reference.
void AppendCharRef(std::string& out, unsigned code) {
  out += "&#";
  out += std::to_string(code);
  out += ';';
}

// Whether a character is written as it is, one byte: printable ASCII other
// than the characters of markup.
constexpr bool IsPlain(char16_t c) {
  return c >= 0x20 && c < 0x80 && c != u'&' && c != u'<' && c != u'>' && c != u'"' && c != u'\'';
}

// How many characters from the start of `p` are plain. Documents are
// mostly such runs (numbers, names, base64 data): they are found eight
// characters at a time where the processor has SSE2 (every x86-64 has it).
size_t PlainRun(const char16_t* p, size_t n) {
  size_t k = 0;
#if defined(__SSE2__)
  // These bounds and the five excluded characters must match IsPlain, which checks the last units
  // when fewer than eight remain. If they differed, the same character would be treated
  // differently depending on its place in the text.
  const __m128i low = _mm_set1_epi16(0x20), high = _mm_set1_epi16(0x7F);
  const __m128i amp = _mm_set1_epi16(u'&'), lt = _mm_set1_epi16(u'<'), gt = _mm_set1_epi16(u'>');
  const __m128i quot = _mm_set1_epi16(u'"'), apos = _mm_set1_epi16(u'\'');
  for (; k + 8 <= n; k += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    // Signed compares: characters from U+8000 on are negative and fall out
    // with those below U+0020.
    __m128i bad = _mm_or_si128(_mm_cmplt_epi16(v, low), _mm_cmpgt_epi16(v, high));
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi16(v, amp), _mm_cmpeq_epi16(v, lt)));
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi16(v, gt), _mm_or_si128(_mm_cmpeq_epi16(v, quot),
                                                                                _mm_cmpeq_epi16(v, apos))));
    const int mask = _mm_movemask_epi8(bad);
    // The mask holds two bits per character, hence the division: a first bad character at index 3
    // sets bits 6 and 7, and 6 / 2 gives 3.
    if (mask != 0) return k + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 2;
  }
#endif
  while (k < n && IsPlain(p[k])) ++k;
  return k;
}

// Appends UTF-16 text as escaped UTF-8. A lone surrogate becomes U+FFFD so
// that the output stays valid UTF-8.
void AppendEscaped(std::string& out, StringView text, bool attribute) {
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    // A run of plain characters goes in at once.
    if (const size_t run = PlainRun(text.data() + i, n - i); run > 0) {
      // A plain character is one byte in UTF-8, so the output grows by exactly the run's length
      // and each unit is narrowed into its place.
      const size_t at = out.size();
      out.resize(at + run);
      char* to = out.data() + at;
      for (size_t k = 0; k < run; ++k) to[k] = static_cast<char>(text[i + k]);
      i += run;
      // Without this break a text ending in a plain run would be read one unit past its end below.
      if (i == n) break;
    }
    const char16_t c = text[i];
    if (c < 0x80) {
      switch (c) {
        case u'&': out += "&amp;"; break;
        case u'<': out += "&lt;"; break;
        case u'>': out += "&gt;"; break;
        // Quotes delimit attribute values only, so text content keeps them as they are even though
        // they end a plain run.
        case u'"': out += attribute ? "&quot;" : "\""; break;
        case u'\'': out += attribute ? "&apos;" : "'"; break;
        case u'\t':
        case u'\n':
        case u'\r':
          // A reader normalises raw line breaks and tabs in attribute values
          // (or drops them); references survive the round trip.
          if (attribute)
            AppendCharRef(out, c);
          else
            out += static_cast<char>(c);
          break;
        default:
          // Other control characters become references in text and attributes alike: U+0001 is
          // written as "&#1;".
          if (c < 0x20)
            AppendCharRef(out, c);
          else
            out += static_cast<char>(c);
      }
    } else if (c < 0x800) {
      // Two bytes, for U+0080 to U+07FF: U+00E9 gives C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins the two halves of a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // U+1F600, written as F0 9F 98 80.
      const uint32_t cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // Steps over the low half, which would otherwise be taken for a lone surrogate on the next
      // pass.
      ++i;
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += "\xEF\xBF\xBD";
    } else {
      // Three bytes for the rest of the 16-bit range, surrogates having been handled above: U+20AC
      // gives E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

// Keeps names unique by changing an existing entry in place, so the last registration of a name
// wins. The layout can therefore stop at the first match.
void RegisterInfo(std::vector<TXmlNodeInfo>& infos, StringView name, TXmlNodeKind kind, TXmlNodeStyle style) {
  for (TXmlNodeInfo& info : infos) {
    if (info.Name == name) {
      info.Kind = kind;
      info.Style = style;
      return;
    }
  }
  infos.push_back(TXmlNodeInfo{String(name), kind, style});
}

// Replaces earlier registrations of the same names, so a caller's own settings for them must come
// afterwards. Names not listed here, such as "span", stay unknown and get no breaks of their own.
void RegisterHtml(std::vector<TXmlNodeInfo>& infos) {
  RegisterInfo(infos, u"html", nkSuperBlock, 0);
  for (const char16_t* name : {u"head", u"body", u"title", u"meta", u"link"}) RegisterInfo(infos, name, nkBlock, 0);
  RegisterInfo(infos, u"script", nkBlock, nsNoEmpty);
  for (const char16_t* name : {u"style", u"h1", u"h2", u"h3", u"h4",  u"h5", u"h6", u"p",  u"table", u"thead", u"tbody",
                               u"tfoot", u"tr", u"th", u"td", u"div", u"ul", u"ol", u"li", u"dl",    u"dt",    u"dd"})
    RegisterInfo(infos, name, nkBlock, 0);
  RegisterInfo(infos, u"i", nkInline, nsNoEmpty);
}

// Where the layout writes to: the in-memory string or the file buffer.
class XmlOutput {
 public:
  virtual ~XmlOutput() = default;
  // Escaped text, counted character by character for the line-feed state.
  virtual void Text(std::string_view utf8) = 0;
  // Bytes written at once (markup, raw text, CDATA, comments).
  virtual void Bytes(std::string_view bytes) = 0;
  // Line feeds ending the output: 0, 1 or 2 (2 also for empty output).
  virtual int TrailingLineFeeds() const = 0;
  // Two blanks per level. The layout asks for it just before a tag, so the blanks are never left
  // at the end of a line.
  virtual void Indentation(int level) = 0;
};

// The layout and escaping rules both writers share.
class XmlLayout {
 public:
  // The points in which the two writers' layouts differ; each writer sets them when it builds the
  // layout.
  struct Options {
    bool AllBlocks = false;          // every element nkBlock
    bool EmptyRawIsContent = false;  // a raw-text child without bytes counts as content
    bool ReencodeRaw = false;        // raw text decoded and encoded again
  };

  // Holds references to the output and the list of kinds, so both must outlive the layout.
  XmlLayout(XmlOutput& out, const std::vector<TXmlNodeInfo>& infos, Options options)
      : FOut(out), FInfos(infos), FOptions(options) {}

  void WriteProlog(const TXmlDocument& document, StringView encoding) {
    if (document.UseXMLDecl) {
      std::string decl = "<?xml version=\"";
      AppendEscaped(decl, document.XmlVersion.empty() ? StringView(u"1.0") : StringView(document.XmlVersion), true);
      decl += "\" encoding=\"";
      AppendEscaped(decl, encoding.empty() ? StringView(u"utf-8") : encoding, true);
      decl += "\"?>\n";
      FOut.Bytes(decl);
    }
    // The document type is converted but not escaped, since it is markup and its quotes must stay
    // quotes.
    if (!document.DocType.empty()) FOut.Bytes("<!DOCTYPE " + StringToUtf8(document.DocType) + ">\n");
  }

  // A node that is none of the four leaf types is written as an element. The position arguments
  // matter to elements alone.
  void WriteNode(const TXmlNode* node, int indent, bool first, bool last, TXmlNodeKind parentKind) {
    if (auto text = dynamic_cast<const TXmlText*>(node)) {
      FScratch.clear();
      StringView rest = text->GetText();
      if (FContentStart) {
        // The readers take a line break opening an element's content (after
        // blanks and tabs) for layout and drop it: written as a reference,
        // it survives.
        const size_t lead = rest.find_first_not_of(u" \t");
        // Text of blanks alone leaves the flag set, so the next text node is still checked. For "
        // \nabc" lead is 1: the blank is written, then "&#10;", then "abc".
        if (lead != StringView::npos) {
          FContentStart = false;
          if (rest[lead] == u'\r' || rest[lead] == u'\n') {
            AppendEscaped(FScratch, rest.substr(0, lead), false);
            AppendCharRef(FScratch, rest[lead]);
            rest.remove_prefix(lead + 1);
          }
        }
      }
      AppendEscaped(FScratch, rest, false);
      FOut.Text(FScratch);
      return;
    }
    if (auto raw = dynamic_cast<const TXmlRawText*>(node)) {
      if (!raw->RawData.empty()) FContentStart = false;
      // Raw bytes still hold their references as written; escaping them would turn "&amp;" into
      // "&amp;amp;".
      FOut.Bytes(FOptions.ReencodeRaw ? StringToUtf8(Utf8ToString(raw->RawData)) : raw->RawData);
    } else if (auto cdata = dynamic_cast<const TXmlCData*>(node)) {
      FContentStart = false;
      FOut.Bytes("<![CDATA[");
      FOut.Bytes(cdata->GetContent());
      FOut.Bytes("]]>");
    } else if (auto comment = dynamic_cast<const TXmlComment*>(node)) {
      WhiteSpace(comment->GetWhiteSpaceBefore());
      FContentStart = false;
      FOut.Bytes("<!--");
      FOut.Bytes(comment->GetText());
      FOut.Bytes("-->");
      WhiteSpace(comment->GetWhiteSpaceAfter());
    } else {
      WriteElement(node, indent, first, last, parentKind);
    }
  }

 private:
  // Empty output reports two line feeds, so a document never starts with a blank line from here.
  void EnsureLineStart() {
    if (FOut.TrailingLineFeeds() == 0) LineFeed();
  }
  void EnsureEmptyLine() {
    for (int i = FOut.TrailingLineFeeds(); i < 2; ++i) LineFeed();
  }
  void LineFeed() {
    // Sent as text, not as bytes, so that consecutive line feeds add up in the file writer's
    // count. The break now opens the element's content, so a text following it needs no reference
    // for its own first break.
    FOut.Text("\n");
    FContentStart = false;
  }
  void WhiteSpace(TXmlCommentWhiteSpace ws) {
    if (ws == cwsNewLine)
      EnsureLineStart();
    else if (ws == cswEmptyLine)
      EnsureEmptyLine();
  }

  // Decides between a pair of tags and " />". Empty text does not count, but an element, comment
  // or CDATA child does, even one that is itself empty.
  bool HasContent(const TXmlNode* node) const {
    for (const TXmlNode* child : node->ChildNodes) {
      if (auto text = dynamic_cast<const TXmlText*>(child)) {
        if (text->GetText().empty()) continue;
      } else if (auto raw = dynamic_cast<const TXmlRawText*>(child)) {
        if (!FOptions.EmptyRawIsContent && raw->RawData.empty()) continue;
      }
      return true;
    }
    return false;
  }

  void WriteElement(const TXmlNode* node, int indent, bool first, bool last, TXmlNodeKind parentKind) {
    TXmlNodeKind kind = nkUnknown;
    TXmlNodeStyle style = 0;
    for (const TXmlNodeInfo& info : FInfos) {
      if (info.Name == node->GetName()) {
        kind = info.Kind;
        style = info.Style;
        break;
      }
    }
    // Only the kind is overridden; the registered style still applies.
    if (FOptions.AllBlocks) kind = nkBlock;
    // An element without a name is left out with all its children. Hiding asks for no children at
    // all, so an element holding just an empty text is still written.
    if (node->GetName().empty() || ((style & nsHideEmpty) && node->ChildNodes.empty())) return;
    const bool endTag = HasContent(node) || (style & nsNoEmpty);
    FContentStart = false;

    const bool blockLike = kind == nkBlock || kind == nkPre;
    if (kind == nkSuperBlock) EnsureLineStart();
    if (blockLike) {
      // Blocks directly inside a super block are set apart by an empty line, except before the
      // first and after the last. In "html" with "head" and "body", "head" follows on the next
      // line and one empty line separates the two: the second request for it finds two line feeds
      // already there.
      if (parentKind != nkSuperBlock || first)
        EnsureLineStart();
      else
        EnsureEmptyLine();
      if (kind == nkBlock) FOut.Indentation(indent);
    }

    std::string tag = "<";
    tag += StringToUtf8(node->GetName());
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
      const PXmlAttribute attr = node->GetAttributeItem(i);
      // An attribute without a name would leave a bare "=" in the tag.
      if (attr->Name.empty()) continue;
      tag += ' ';
      tag += StringToUtf8(attr->Name);
      tag += "=\"";
      AppendEscaped(tag, attr->Value, true);
      tag += '"';
    }
    tag += endTag ? ">" : " />";
    FOut.Bytes(tag);
    // After " />" any following text belongs to the parent, so the check for an opening line break
    // applies only when an end tag will follow.
    FContentStart = endTag;
    if (kind == nkPre) EnsureLineStart();

    // Children of a block go one level deeper, those of a super block or preformatted element
    // start again at 0, and other kinds pass their own level on.
    const int childIndent = kind == nkBlock ? indent + 1 : (kind == nkSuperBlock || kind == nkPre) ? 0 : indent;
    const size_t count = node->ChildNodes.size();
    // The children are visited even after " />"; in that case they are all empty and write
    // nothing.
    for (size_t i = 0; i < count; ++i) WriteNode(node->ChildNodes[i], childIndent, i == 0, i + 1 == count, kind);

    if (endTag) {
      if (kind == nkSuperBlock || kind == nkPre) EnsureLineStart();
      // The end tag is indented only when the children left the output at a line start. A block
      // holding plain text stays on one line, while one holding blocks gets its end tag on a line
      // of its own.
      if (kind == nkBlock && FOut.TrailingLineFeeds() > 0) FOut.Indentation(indent);
      FOut.Bytes("</" + StringToUtf8(node->GetName()) + ">");
    }
    if (kind == nkLineBreak || kind == nkSuperBlock) EnsureLineStart();
    if (blockLike) {
      if (parentKind != nkSuperBlock || last)
        EnsureLineStart();
      else
        EnsureEmptyLine();
    }
  }

  XmlOutput& FOut;
  const std::vector<TXmlNodeInfo>& FInfos;
  Options FOptions;
  // Reused for each text node to save allocations; text nodes have no children, so no nested call
  // can overwrite it.
  std::string FScratch;
  // Nothing but blanks and tabs written since the last start tag.
  bool FContentStart = false;
};

class StringOutput : public XmlOutput {
 public:
  explicit StringOutput(std::string& out) : FOut(out) {}
  void Text(std::string_view utf8) override { FOut += utf8; }
  void Bytes(std::string_view bytes) override { FOut += bytes; }
  // Read from the string itself, so text and bytes count alike and no separate state has to be
  // kept.
  int TrailingLineFeeds() const override {
    const size_t n = FOut.size();
    if (n == 0 || (n >= 2 && FOut[n - 1] == '\n' && FOut[n - 2] == '\n')) return 2;
    return FOut[n - 1] == '\n' ? 1 : 0;
  }
  void Indentation(int level) override { FOut.append(static_cast<size_t>(2 * level), ' '); }

 private:
  std::string& FOut;
};

}  // namespace

// ---------------------------------------------------------------------------
// TXmlWriter

RawByteString TXmlWriter::WriteToString(const TXmlDocument* document) {
  // Clears what a call ended by an exception may have left behind.
  OutBuffer.clear();
  // Without a root the result is empty, with no declaration either; the file writer still writes
  // its prolog in that case.
  if (document == nullptr || document->GetRootNode() == nullptr) return {};
  StringOutput out(OutBuffer);
  XmlLayout layout(out, FNodeInfos,
                   {.AllBlocks = WriteAllNodesAsBlocks, .EmptyRawIsContent = false, .ReencodeRaw = true});
  layout.WriteProlog(*document, document->Encoding);
  layout.WriteNode(document->GetRootNode(), 0, true, true, nkUnknown);
  return std::move(OutBuffer);
}

void TXmlWriter::RegisterNodeInfo(StringView nodeName, TXmlNodeKind kind, TXmlNodeStyle style) {
  RegisterInfo(FNodeInfos, nodeName, kind, style);
}

void TXmlWriter::RegisterHtmlNodes() { RegisterHtml(FNodeInfos); }

// ---------------------------------------------------------------------------
// TXmlWriterV2

class TXmlWriterV2Output : public XmlOutput {
 public:
  explicit TXmlWriterV2Output(TXmlWriterV2& writer) : FWriter(writer) {}
  void Text(std::string_view utf8) override { FWriter.WriteBytes(utf8, true); }
  void Bytes(std::string_view bytes) override { FWriter.WriteBytes(bytes, false); }
  // The counter can pass 2 when text ends in several line feeds, but the layout expects at most 2.
  int TrailingLineFeeds() const override { return FWriter.EOLCounter > 2 ? 2 : FWriter.EOLCounter; }
  void Indentation(int level) override {
    // At most 48 blanks; the line-feed state stays as it is.
    const int saved = FWriter.EOLCounter;
    FWriter.WriteBytes(std::string(static_cast<size_t>(std::min(2 * level, 48)), ' '), false);
    FWriter.EOLCounter = saved;
  }

 private:
  TXmlWriterV2& FWriter;
};

TXmlWriterV2::~TXmlWriterV2() { Close(); }

// Closes a file still open first. After a failure the handle is invalid.
bool TXmlWriterV2::OpenFile(StringView fileName) {
  Close();
  FileHandle = FileCreate(fileName);
  return FileHandle != INVALID_HANDLE_VALUE;
}

void TXmlWriterV2::Close() {
  BufferSize = 0;
  if (FileHandle != INVALID_HANDLE_VALUE) FileClose(FileHandle);
  FileHandle = INVALID_HANDLE_VALUE;
  // A new file counts as empty output, so its first element gets no line feed before it.
  EOLCounter = 2;
}

void TXmlWriterV2::Flush() {
  if (BufferSize == 0) return;
  const int32_t size = BufferSize;
  // Reset before writing, so that a failed write is not repeated by a later flush.
  BufferSize = 0;
  const int32_t written = FileWrite(FileHandle, Buffer, size);
  if (written < 0) RaiseLastOSError();
  // A short write sets no error code of its own, so it is reported as a full disk.
  if (written != size) RaiseLastOSError(ENOSPC);
}

void TXmlWriterV2::WriteBytes(std::string_view bytes, bool asText) {
  if (bytes.empty()) return;
  if (asText) {
    // Written one character at a time: every line feed adds one, anything
    // else starts the count again.
    size_t trailing = 0;
    while (trailing < bytes.size() && bytes[bytes.size() - 1 - trailing] == '\n') ++trailing;
    // With a count of 1, the text "\n" makes it 2, while "a\n" sets it to 1.
    EOLCounter =
        trailing == bytes.size() ? EOLCounter + static_cast<int32_t>(trailing) : static_cast<int32_t>(trailing);
  } else {
    // Bytes count for at most one line feed however many end them, so after raw text ending in two
    // an empty line still gets another.
    EOLCounter = bytes.back() == '\n' ? 1 : 0;
  }
  if (bytes.size() > sizeof(Buffer) - static_cast<size_t>(BufferSize)) Flush();
  // The flush above has emptied the buffer by now, so writing directly keeps the bytes in order.
  if (bytes.size() > sizeof(Buffer)) {
    const int32_t written = FileWrite(FileHandle, bytes.data(), static_cast<int32_t>(bytes.size()));
    if (written < 0) RaiseLastOSError();
    if (static_cast<size_t>(written) != bytes.size()) RaiseLastOSError(ENOSPC);
    return;
  }
  std::memcpy(Buffer + BufferSize, bytes.data(), bytes.size());
  BufferSize += static_cast<int32_t>(bytes.size());
}

void TXmlWriterV2::WriteDocument(const TXmlDocument* document) {
  if (document == nullptr) return;
  WriteBytes("\xEF\xBB\xBF", false);
  // The byte-order mark set the count to 0; without this reset a document without a declaration
  // could start with a line feed.
  EOLCounter = 2;
  TXmlWriterV2Output out(*this);
  XmlLayout layout(out, NodeInfos, {.AllBlocks = false, .EmptyRawIsContent = true, .ReencodeRaw = false});
  // The declaration always names UTF-8: that is what this writer produces.
  layout.WriteProlog(*document, u"utf-8");
  if (document->GetRootNode() != nullptr) layout.WriteNode(document->GetRootNode(), 0, true, true, nkUnknown);
  // Needed here, because closing the file does not write the buffer.
  Flush();
}

void TXmlWriterV2::WriteToFile(const TXmlDocument* document, StringView fileName) {
  if (!OpenFile(fileName)) throw Exception(u"Failed to open file " + String(fileName) + u" for writing");
  try {
    WriteDocument(document);
  } catch (...) {
    // Releases the file before the error goes on to the caller; what was already written stays in
    // it.
    Close();
    throw;
  }
  Close();
}

void TXmlWriterV2::RegisterNodeInfo(StringView nodeName, TXmlNodeKind kind, TXmlNodeStyle style) {
  // Registrations stay with the writer and apply to each document it writes afterwards.
  RegisterInfo(NodeInfos, nodeName, kind, style);
}

void TXmlWriterV2::RegusterHtmlNodes() { RegisterHtml(NodeInfos); }

}  // namespace common
