/*
 * Builds document trees in code, writes them with TXmlWriter to a string and with TXmlWriterV2 to
 * a file, and compares the bytes with expected text. A node joins the parent passed to its
 * constructor, so siblings come out in the order they are created. Where both writers agree, one
 * helper checks them together; where they differ, as on empty or invalid raw text, each has its
 * own expected string. Element kinds and styles belong to a writer and must be registered before
 * it writes. The closing tests pass the output to xmllint and back through both readers, to show
 * that the tree survives.
 */
#include "libs/common/xml_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "libs/common/tests/xml_test_util.h"
#include "libs/common/xml_reader.h"
#include "libs/common/xml_reader_v2.h"

using namespace common;
using namespace platform::rtl;
using xml_test::Dump;
using xml_test::ReadFile;
using xml_test::TempFile;

namespace {

// Writes through the given writer, so that its registrations apply, or through a plain one when
// none is given. Each call reuses the name out.xml, so the result is read back as bytes before the
// next call replaces it.
std::string WriteV2(const TXmlDocument& doc, TXmlWriterV2* writer = nullptr) {
  TXmlWriterV2 own;
  const String file = TempFile("out.xml", "");
  (writer ? writer : &own)->WriteToFile(&doc, file);
  return ReadFile(file);
}

// Both writers' output, the second without its byte-order mark.
void ExpectBoth(const TXmlDocument& doc, const std::string& expected) {
  EXPECT_EQ(doc.GetAsString(), expected);
  const std::string v2 = WriteV2(doc);
  // Must be an ASSERT: substr(3) throws when the string is shorter than the mark, while this
  // returns from the helper first.
  ASSERT_GE(v2.size(), 3u);
  EXPECT_EQ(v2.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(v2.substr(3), expected);
}

bool HaveXmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

// Runs xmllint with the arguments; its exit status and standard output.
std::pair<int, std::string> Xmllint(const std::string& args) {
  // Standard error is merged into standard output, so a warning shows up in the returned text even
  // when the exit status is 0.
  std::string out;
  FILE* pipe = ::popen(("xmllint " + args + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, out};
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = ::pclose(pipe);
  // pclose gives a wait status, not an exit code. A run ended by a signal has no exit code and is
  // reported as -1, the same as a pipe that could not be opened.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A document with the awkward parts: escapes, line breaks and tabs in
// values, non-ASCII text, CDATA and comments.
std::unique_ptr<TXmlDocument> AwkwardDocument() {
  auto doc = std::make_unique<TXmlDocument>(u"inspection");
  doc->UseXMLDecl = true;
  TXmlNode* r = doc->GetRootNode();
  r->AddAttribute(u"version", u"4");
  // Declares the prefix that ns:empty uses below. Without it xmllint would print a namespace
  // error, and the check for empty output would fail.
  r->AddAttribute(u"xmlns:ns", u"urn:velmora:test");
  r->AddAttribute(u"note", u"line one\nline two\r\nand\ta tab");
  r->AddAttribute(u"quotes", u"\"double\" & 'single' <tag>");
  TXmlNode* spot = new TXmlNode(r, u"spot");
  spot->AddAttribute(u"name", u"Weld\u00A0#1 \u00E9\U0001F600");
  new TXmlText(spot, u"a < b && c > d \"q\" 'a'\nnext\tline \u00A0\u20AC\U0001F600");
  // The content has "]]" but no ">" right after it, so it does not end the section. CDATA,
  // comments and raw text take UTF-8 bytes here, while names, attributes and text take UTF-16.
  new TXmlCData(spot, "<raw> & ]] text");
  auto* comment = new TXmlComment(r, " a comment ");
  comment->SetWhiteSpaceBefore(cwsNewLine);
  comment->SetWhiteSpaceAfter(cswEmptyLine);
  TXmlNode* deep = r;
  // Each pass makes the new node the parent of the next, giving a chain twenty levels deep with
  // the text at its bottom.
  for (int i = 0; i < 20; ++i) deep = new TXmlNode(deep, u"level");
  new TXmlText(deep, u"bottom");
  new TXmlNode(r, u"ns:empty");
  return doc;
}

}  // namespace

TEST(XmlWriter, DocumentInCodeIsOneLine) {
  TXmlDocument doc(u"request");
  new TXmlText(new TXmlNode(doc.GetRootNode(), u"id"), u"5");
  ExpectBoth(doc, "<request><id>5</id></request>");
}

TEST(XmlWriter, EmptyElementsAndAttributes) {
  TXmlDocument doc(u"r");
  TXmlNode* r = doc.GetRootNode();
  // An empty text adds no content, so the element is still written in its short form, <a />.
  new TXmlText(new TXmlNode(r, u"a"), u"");
  TXmlNode* b = new TXmlNode(r, u"b");
  // An attribute with an empty name is left out together with its value.
  b->AddAttribute(u"", u"dropped");
  b->AddAttribute(u"k", u"say \"hi\"");
  new TXmlText(r, u"");
  new TXmlNode(r, u"");  // an element without a name is left out
  ExpectBoth(doc, "<r><a /><b k=\"say &quot;hi&quot;\" /></r>");

  // An empty raw-text child is content only for the file writer.
  TXmlDocument raw(u"r");
  new TXmlRawText(raw.GetRootNode(), "");
  EXPECT_EQ(raw.GetAsString(), "<r />");
  EXPECT_EQ(WriteV2(raw), "\xEF\xBB\xBF<r></r>");

  EXPECT_EQ(TXmlWriter().WriteToString(nullptr), "");
  TXmlDocument rootless(u"r");
  // Deleting the root leaves the document without one, and the writer then returns an empty string
  // instead of failing.
  delete rootless.GetRootNode();
  EXPECT_EQ(rootless.GetAsString(), "");
}

// Each value is written as text and as an attribute of the same element, since quotes, line breaks
// and tabs are treated differently in the two places. The value starting with U+0000 needs an
// explicit length, or it would end at its first unit. The literals for U+00A0 are split before "b"
// because a hex escape takes in every hex digit that follows.
TEST(XmlWriter, Escaping) {
  struct Case {
    String value;
    const char* text;       // as text content
    const char* attribute;  // as an attribute value
  } cases[] = {
      {u"a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d"},
      {u"\"'", "\"'", "&quot;&apos;"},
      {String(u"\u0000\u0007\u0008", 3), "&#0;&#7;&#8;", "&#0;&#7;&#8;"},
      {u"\u000B\u000C\u000E\u001B\u001F", "&#11;&#12;&#14;&#27;&#31;", "&#11;&#12;&#14;&#27;&#31;"},
      // Line breaks and tabs are kept raw in text, as references in values.
      {u"1\n2\r3\t4", "1\n2\r3\t4", "1&#10;2&#13;3&#9;4"},
      // U+00A0 as itself: XML has no "&nbsp;".
      {u"a\u00A0b",
       "a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},
      {u"\u07FF\u0800\uFFFD\U0001F600", "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBD\xF0\x9F\x98\x80",
       "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {String(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx", "\xEF\xBF\xBDx"},  // a lone surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TXmlDocument doc(u"r");
    doc.GetRootNode()->AddAttribute(u"v", c.value);
    new TXmlText(doc.GetRootNode(), c.value);
    ExpectBoth(doc, std::string("<r v=\"") + c.attribute + "\">" + c.text + "</r>");
  }
}

// Long runs of plain characters go in at once: a character to escape or
// to encode is met at any place of a run, and a run ends at the text's end.
TEST(XmlWriter, EscapingAtEveryPlaceOfALongRun) {
  // Each special stands among 18 plain characters, from first place to last. With "&" and at = 3
  // the text is three a's, "&" and fifteen b's, and only the "&" grows, to "&amp;". U+007F is in
  // the list as a control character that is written unchanged.
  struct Special {
    String value;
    const char* text;
  } specials[] = {{u"&", "&amp;"}, {u"<", "&lt;"}, {u"\u0001", "&#1;"}, {u"\u007F", "\x7F"},
                  {u"\u00E9", "\xC3\xA9"}, {u"\u4E2D", "\xE4\xB8\xAD"}, {u"\uFFFF", "\xEF\xBF\xBF"},
                  {u"\U0001F600", "\xF0\x9F\x98\x80"}};
  for (const Special& special : specials)
    for (size_t at = 0; at <= 18; ++at) {
      SCOPED_TRACE(std::string(special.text) + " at " + std::to_string(at));
      TXmlDocument doc(u"r");
      new TXmlText(doc.GetRootNode(), String(at, u'a') + special.value + String(18 - at, u'b'));
      ExpectBoth(doc, "<r>" + std::string(at, 'a') + special.text + std::string(18 - at, 'b') + "</r>");
    }
}

TEST(XmlWriter, DeclarationAndDocumentType) {
  TXmlDocument doc(u"html");
  doc.UseXMLDecl = true;
  doc.DocType = u"html SYSTEM \"about:legacy-compat\"";
  EXPECT_EQ(doc.GetAsString(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html SYSTEM \"about:legacy-compat\">\n<html />");
  doc.XmlVersion = u"1.1";
  doc.Encoding = u"windows-1252";
  // The declaration is 45 characters long, so the comparison stops right after its "?>". The 42
  // bytes below are the 3 of the byte-order mark, 38 of the declaration and its line feed.
  EXPECT_EQ(doc.GetAsString().substr(0, 45), "<?xml version=\"1.1\" encoding=\"windows-1252\"?>");
  // The file writer always declares what it writes: UTF-8.
  EXPECT_EQ(WriteV2(doc).substr(0, 42), "\xEF\xBB\xBF<?xml version=\"1.1\" encoding=\"utf-8\"?>\n");
}

TEST(XmlWriter, RawTextCDataAndComments) {
  TXmlDocument doc(u"r");
  TXmlNode* r = doc.GetRootNode();
  auto* first = new TXmlComment(r, "first");
  first->SetWhiteSpaceBefore(cswEmptyLine);  // after the start tag: two line feeds
  new TXmlRawText(r, "<b>\xC3\xA9</b>");
  new TXmlCData(r, "x < y");
  auto* c = new TXmlComment(r, "c");
  c->SetWhiteSpaceBefore(cwsNewLine);
  c->SetWhiteSpaceAfter(cswEmptyLine);
  new TXmlText(r, u"t");
  // The line feeds come from the comments' own settings: two before "first", one before "c" and
  // two after it. Nothing is added between the other nodes, so raw text, CDATA and text follow
  // directly.
  ExpectBoth(doc, "<r>\n\n<!--first--><b>\xC3\xA9</b><![CDATA[x < y]]>\n<!--c-->\n\nt</r>");

  // After one line feed an empty line adds one more.
  TXmlDocument pre(u"r");
  TXmlWriter writer;
  // The nkPre kind already puts a line feed after <r>, which is why the comment's empty line needs
  // just one more.
  writer.RegisterNodeInfo(u"r", nkPre, 0);
  auto* m = new TXmlComment(pre.GetRootNode(), "m");
  m->SetWhiteSpaceBefore(cswEmptyLine);
  EXPECT_EQ(writer.WriteToString(&pre), "<r>\n\n<!--m-->\n</r>\n");

  // Invalid UTF-8 in raw text: the in-memory writer repairs it, the file
  // writer copies it.
  TXmlDocument bad(u"r");
  new TXmlRawText(bad.GetRootNode(), "a\xFFz");
  EXPECT_EQ(bad.GetAsString(), "<r>a\xEF\xBF\xBDz</r>");
  EXPECT_EQ(WriteV2(bad), "\xEF\xBB\xBF<r>a\xFFz</r>");
}

TEST(XmlWriter, HtmlLayout) {
  TXmlDocument doc(u"html");
  TXmlNode* head = new TXmlNode(doc.GetRootNode(), u"head");
  new TXmlText(new TXmlNode(head, u"title"), u"T");
  new TXmlNode(head, u"script");
  TXmlNode* body = new TXmlNode(doc.GetRootNode(), u"body");
  TXmlNode* p = new TXmlNode(body, u"p");
  new TXmlText(p, u"a ");
  new TXmlNode(p, u"i");
  new TXmlText(p, u" b");
  new TXmlNode(body, u"p");
  // The children of html stay at the margin with an empty line between them, while their own
  // children are indented by two spaces. Inside p the text and i share one line, as line breaks
  // there would change the text. Empty script and i keep an end tag, but an empty p is written
  // short.
  const std::string expected =
      "<html>\n"
      "<head>\n"
      "  <title>T</title>\n"
      "  <script></script>\n"
      "</head>\n"
      "\n"
      "<body>\n"
      "  <p>a <i></i> b</p>\n"
      "  <p />\n"
      "</body>\n"
      "</html>\n";
  TXmlWriter writer;
  writer.RegisterHtmlNodes();
  EXPECT_EQ(writer.WriteToString(&doc), expected);
  TXmlWriterV2 writerV2;
  writerV2.RegusterHtmlNodes();
  // The writer is passed on because the registrations live in it; the plain one would put
  // everything on one line.
  EXPECT_EQ(WriteV2(doc, &writerV2), "\xEF\xBB\xBF" + expected);
}

TEST(XmlWriter, KindsAndStyles) {
  TXmlDocument doc(u"r");
  TXmlNode* r = doc.GetRootNode();
  TXmlNode* pre = new TXmlNode(r, u"pre");
  new TXmlText(pre, u"  keep\n  as is");
  new TXmlNode(r, u"hidden");
  new TXmlText(new TXmlNode(r, u"shown"), u"x");
  new TXmlNode(r, u"br");
  new TXmlNode(r, u"open");
  TXmlWriter writer;
  writer.RegisterNodeInfo(u"pre", nkBlock, 0);
  writer.RegisterNodeInfo(u"pre", nkPre, 0);  // replaces
  writer.RegisterNodeInfo(u"hidden", nkUnknown, nsHideEmpty);
  writer.RegisterNodeInfo(u"shown", nkUnknown, nsHideEmpty);
  writer.RegisterNodeInfo(u"br", nkLineBreak, 0);
  writer.RegisterNodeInfo(u"open", nkInline, nsNoEmpty);
  // The line feeds around the content of pre come from its kind, and its own lines are not
  // indented. nsHideEmpty drops hidden, which has no content, but keeps shown. br is followed by a
  // line feed, and nsNoEmpty gives open an end tag.
  EXPECT_EQ(writer.WriteToString(&doc),
            "<r>\n<pre>\n  keep\n  as is\n</pre>\n<shown>x</shown><br />\n<open></open></r>");

  TXmlWriter blocks;
  blocks.WriteAllNodesAsBlocks = true;
  TXmlDocument nested(u"a");
  new TXmlText(new TXmlNode(new TXmlNode(nested.GetRootNode(), u"b"), u"c"), u"x");
  // An element holding just text stays on one line, so c is not broken up although it is a block
  // too.
  EXPECT_EQ(blocks.WriteToString(&nested), "<a>\n  <b>\n    <c>x</c>\n  </b>\n</a>\n");
}

TEST(XmlWriter, LargeDocumentThroughTheFileBuffer) {
  TXmlDocument doc(u"big");
  for (int i = 0; i < 2000; ++i) {
    TXmlNode* n = new TXmlNode(doc.GetRootNode(), u"item");
    n->AddAttribute(u"id", IntToStr(i));
    // The length runs from 0 to 1499 and then starts again, at two bytes a character, so the ends
    // of the file buffer fall at many different places in the output.
    new TXmlText(n, String(static_cast<size_t>(i % 1500), u'\u00E9'));
    if (i % 100 == 0) new TXmlCData(n, std::string(3000, 'c'));  // longer than the buffer
  }
  EXPECT_EQ(WriteV2(doc), "\xEF\xBB\xBF" + doc.GetAsString());
}

TEST(XmlWriter, FileThatCannotBeCreated) {
  TXmlDocument doc(u"r");
  const String name = Str((xml_test::TempDir() / "no-such-folder" / "x.xml").string());
  try {
    // TempDir makes its own folder but not the one inside it, so opening the file fails. The
    // exception is caught by hand because its message is checked as well as its type.
    TXmlWriterV2().WriteToFile(&doc, name);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Failed to open file " + name + u" for writing");
  }
}

TEST(XmlWriter, FailedWriteRaises) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TXmlDocument doc(u"r");
  new TXmlText(doc.GetRootNode(), String(5000, u'x'));
  // On Linux /dev/full opens normally and refuses every write for lack of space, so the exception
  // comes from writing, not from opening.
  EXPECT_THROW(TXmlWriterV2().WriteToFile(&doc, u"/dev/full"), EOSError);
}

TEST(XmlWriter, OutputIsWellFormedForXmllint) {
  if (!HaveXmllint()) GTEST_SKIP() << "xmllint is not installed";
  auto doc = AwkwardDocument();
  const std::string memoryFile = StringToUtf8(TempFile("lint-memory.xml", doc->GetAsString()));
  const String v2File = TempFile("lint-v2.xml", "");
  TXmlWriterV2().WriteToFile(doc.get(), v2File);
  TXmlWriter html;
  html.RegisterHtmlNodes();
  html.WriteAllNodesAsBlocks = true;
  const std::string blocksFile = StringToUtf8(TempFile("lint-blocks.xml", html.WriteToString(doc.get())));
  for (const std::string& file : {memoryFile, StringToUtf8(v2File), blocksFile}) {
    const auto [status, out] = Xmllint("--noout " + file);
    EXPECT_EQ(status, 0) << file << ": " << out;
    EXPECT_EQ(out, "") << file;  // not even a warning
    // xmllint reads the line breaks and the tab of the attribute back.
    const auto [xs, value] = Xmllint("--xpath 'string(/inspection/@note)' " + file);
    // A parser turns a raw line feed, carriage return or tab in an attribute value into a space.
    // They come back intact only because the writer put them in as &#10;, &#13; and &#9;.
    EXPECT_EQ(value, "line one\nline two\r\nand\ta tab\n") << file;  // xmllint ends with a line feed
    const auto [ns, name] = Xmllint("--xpath 'string(/inspection/spot/@name)' " + file);
    EXPECT_EQ(name, "Weld\xC2\xA0#1 \xC3\xA9\xF0\x9F\x98\x80\n") << file;
  }
}

TEST(XmlWriter, RoundTripsGiveTheSameTree) {
  // The loop goes over a copy of ChildNodes, since deleting a child takes it out of its parent's
  // list.
  auto doc = AwkwardDocument();
  // Comments are not kept by the readers; everything else must come back.
  for (TXmlNode* child : std::vector<TXmlNode*>(doc->GetRootNode()->ChildNodes))
    if (dynamic_cast<TXmlComment*>(child)) delete child;
  const std::string expected = Dump(doc->GetRootNode());

  auto viaMemory = TXmlReader::LoadXmlFromBuffer(Utf8ToString(doc->GetAsString()));
  EXPECT_EQ(Dump(viaMemory->GetRootNode()), expected);
  // The flag has to be read back too: without it the second writing would lack the declaration and
  // the bytes compared at the end would differ.
  EXPECT_TRUE(viaMemory->UseXMLDecl);
  EXPECT_EQ(viaMemory->XmlVersion, u"1.0");

  const String file = TempFile("roundtrip.xml", "");
  TXmlWriterV2().WriteToFile(doc.get(), file);
  EXPECT_EQ(Dump(TXmlReaderV2::LoadXml(file)->GetRootNode()), expected);
  EXPECT_EQ(Dump(TXmlReader::LoadXml(file)->GetRootNode()), expected);

  // Written again, the read document gives the same bytes.
  EXPECT_EQ(viaMemory->GetAsString(), doc->GetAsString());
}

TEST(XmlWriter, LineBreakOpeningContentSurvivesReading) {
  TXmlDocument doc(u"r");
  TXmlNode* r = doc.GetRootNode();
  new TXmlText(new TXmlNode(r, u"a"), u"\nx");
  new TXmlText(new TXmlNode(r, u"b"), u" \t\r\ny\n");
  TXmlNode* c = new TXmlNode(r, u"c");
  // None of these four children ends the opening of c: two are empty texts or spaces, one is not
  // written and one is empty raw text. The line feed before "z" therefore still counts as opening
  // the content.
  new TXmlText(c, u"");
  new TXmlText(c, u"  ");
  new TXmlNode(c, u"");  // not written
  new TXmlRawText(c, "");
  new TXmlText(c, u"\nz");
  TXmlNode* d = new TXmlNode(r, u"d");
  new TXmlNode(d, u"e");
  new TXmlText(d, u"\nw");
  // A line break is written as a reference while nothing but spaces and tabs stands before it in
  // the element. In b just the carriage return is: it ends the opening, so the line feed after it
  // stays raw. In d the element e has already ended it.
  ExpectBoth(doc, "<r><a>&#10;x</a><b> \t&#13;\ny\n</b><c>  &#10;z</c><d><e />\nw</d></r>");
  const String file = TempFile("leading.xml", "");
  TXmlWriterV2().WriteToFile(&doc, file);
  for (const auto& read :
       {TXmlReader::LoadXmlFromBuffer(Utf8ToString(doc.GetAsString())), TXmlReaderV2::LoadXml(file)}) {
    const TXmlNode* root = read->GetRootNode();
    EXPECT_EQ(root->FindChildNode(u"a")->GetInnerText(), u"\nx");
    EXPECT_EQ(root->FindChildNode(u"b")->GetInnerText(), u" \t\r\ny\n");
    EXPECT_EQ(root->FindChildNode(u"c")->GetInnerText(), u"  \nz");
    EXPECT_EQ(root->FindChildNode(u"d")->GetInnerText(), u"\nw");
  }
}

TEST(XmlWriter, DeclarationValuesAreEscaped) {
  // Single quotes let the value hold a raw double quote. It is decoded to 1.0"< and written
  // between double quotes, where an unescaped quote would end the value early.
  auto doc = TXmlReader::LoadXmlFromBuffer(u"<?xml version='1.0\"&lt;'?><r/>");
  EXPECT_EQ(doc->XmlVersion, u"1.0\"<");
  EXPECT_EQ(doc->GetAsString(), "<?xml version=\"1.0&quot;&lt;\" encoding=\"utf-8\"?>\n<r />");
  EXPECT_EQ(TXmlReader::LoadXmlFromBuffer(Utf8ToString(doc->GetAsString()))->XmlVersion, u"1.0\"<");
}
