#include "libs/common/xml_reader.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "libs/common/tests/xml_test_util.h"
#include "libs/common/xml_reader_v2.h"
#include "platform/rtl/rtl_format.h"

using namespace common;
using namespace platform::rtl;
using xml_test::Dump;
using xml_test::TempFile;

namespace {

std::unique_ptr<TXmlDocument> Parse(const std::string& xml) { return TXmlReader::LoadXmlFromBuffer(Str(xml)); }

std::unique_ptr<TXmlDocument> ParseV2(const std::string& bytes, bool rootOnly = false,
                                      int32_t window = TXmlReaderV2::DefaultWindowSize) {
  return TXmlReaderV2(window).LoadXmlFile(TempFile("v2.xml", bytes), rootOnly);
}

// The message and code of the exception a load raises.
template <typename F>
std::pair<String, int32_t> Failure(F&& load) {
  try {
    load();
  } catch (const EXmlException& e) {
    return {e.Message(), e.ErrorCode};
  }
  return {u"(no exception)", -1};
}

}  // namespace

// Both readers give the same tree for what both accept.
class XmlBothReaders : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<TXmlDocument> Load(const std::string& xml) { return GetParam() ? ParseV2(xml) : Parse(xml); }
};
INSTANTIATE_TEST_SUITE_P(Readers, XmlBothReaders, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "V2" : "InMemory"; });

TEST_P(XmlBothReaders, DeclarationElementsAttributesText) {
  auto doc = Load(
      "<?xml version=\"1.1\" encoding=\"utf-8\"?>\n<!-- head -->\n<r a=\"1\" b='two'>"
      "<id>42</id><e/><t>x &amp; y</t></r>\nafter the root: <<< ignored");
  EXPECT_TRUE(doc->UseXMLDecl);
  EXPECT_EQ(doc->XmlVersion, u"1.1");
  EXPECT_EQ(Dump(doc->GetRootNode()), "<r a=[1] b=[two]><id>T(42)</><e></><t>T(x & y)</></>");
}

TEST_P(XmlBothReaders, StartTagOverSeveralLinesWithComments) {
  auto doc = Load("<r\n  a=\"1\" <!-- one -->\n  <!-- two\n lines -->b = '2'\n/>");
  EXPECT_EQ(Dump(doc->GetRootNode()), "<r a=[1] b=[2]></>");
}

TEST_P(XmlBothReaders, OpeningLineBreakOfContentIsDropped) {
  auto doc = Load("<a>\n  <b/>\n</a>");
  EXPECT_EQ(Dump(doc->GetRootNode()), "<a>T(  )<b></>T(\n)</>");
  EXPECT_EQ(Dump(Load("<a> \t\n\nx</a>")->GetRootNode()), "<a>T(\nx)</>");
}

TEST_P(XmlBothReaders, CDataAndCommentsStayOutOfText) {
  auto doc = Load("<a>x<![CDATA[<b>&amp;</b>]]>y<!-- <c/> -->z</a>");
  EXPECT_EQ(Dump(doc->GetRootNode()), "<a>T(x)C(<b>&amp;</b>)T(y)T(z)</>");
}

TEST_P(XmlBothReaders, References) {
  auto doc = Load(
      "<a v=\"&lt;&#65;&#x42;&quot;\">&#x1F600;|&#xD800;|&#65535;|&#0x41;|&foo;|&amp|&nbsp;|&#1114111;|&#1114112;"
      "|&#99999999999999999999;</a>");
  const TXmlNode* a = doc->GetRootNode();
  EXPECT_EQ(a->GetAttribute(u"v"), u"<AB\"");
  EXPECT_EQ(a->GetInnerText(), String(u"\U0001F600|&#xD800;|&#65535;|&#0x41;|&foo;|&amp|\u00A0|\U0010FFFF|&#1114112;"
                                      u"|&#99999999999999999999;"));
}

TEST_P(XmlBothReaders, ReferenceToNulStaysAsWritten) {
  // A NUL would end the text wherever it is used; other control characters
  // are decoded, as the streaming writer writes them.
  auto doc = Load("<a v=\"x&#0;y&#x00;z\">p&#0;q&#1;r&#x1F;s</a>");
  EXPECT_EQ(doc->GetRootNode()->GetAttribute(u"v"), u"x&#0;y&#x00;z");
  EXPECT_EQ(doc->GetRootNode()->GetInnerText(), u"p&#0;q\u0001r\u001Fs");
}

TEST_P(XmlBothReaders, SourcePositions) {
  auto doc = Load("\n  <r>\n    <a/><b>\n</b></r>");
  const TXmlNode* r = doc->GetRootNode();
  EXPECT_EQ(r->GetSourceInfo().LineNum, 1);
  EXPECT_EQ(r->GetSourceInfo().Utf16Pos, 2);
  const TXmlNode* b = r->FindChildNode(u"b");
  EXPECT_EQ(b->GetSourceInfo().LineNum, 2);
  EXPECT_EQ(b->GetSourceInfo().Utf16Pos, 8);
}

TEST_P(XmlBothReaders, HtmlMode) {
  const std::string html = "<html><body><input type=text checked><br><img src=\"a.png\"><p id=x1>t</p></body></html>";
  std::unique_ptr<TXmlDocument> doc;
  if (GetParam()) {
    TXmlReaderV2 reader;
    reader.HtmlMode = true;
    ASSERT_TRUE(reader.OpenFile(TempFile("html.xml", html)));
    ASSERT_TRUE(reader.Read(doc, false));
  } else {
    TXmlReader reader;
    reader.HtmlMode = true;
    ASSERT_TRUE(reader.Read(Str(html), doc, false));
  }
  EXPECT_EQ(Dump(doc->GetRootNode()),
            "<html><body><input type=[text] checked=[checked]></><br></><img src=[a.png]></><p id=[x1]>T(t)</></></>");
  EXPECT_THROW(Load(html), EXmlException);  // not without HTML mode
}

TEST_P(XmlBothReaders, RootNodeOnlyStopsAfterTheStartTag) {
  std::unique_ptr<TXmlDocument> doc;
  if (GetParam()) {
    doc = ParseV2("<r a='1'><unclosed>", true);
  } else {
    doc = TXmlReader::LoadXml(TempFile("root.xml", "<r a='1'><unclosed>"), true);
  }
  EXPECT_EQ(Dump(doc->GetRootNode()), "<r a=[1]></>");
}

TEST_P(XmlBothReaders, Utf8WithoutByteOrderMark) {
  auto doc = Load(
      "<r n=\"Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\xC3\xA9\">\xC3\xA0 la fa\xC3\xA7on \xE2\x82\xAC \xF0\x9F\x98\x80</r>");
  EXPECT_EQ(doc->GetRootNode()->GetAttribute(u"n"), u"Crème brûléé");
  EXPECT_EQ(doc->GetRootNode()->GetInnerText(), u"à la façon € 😀");
}

TEST_P(XmlBothReaders, DeeplyNestedDocumentIsRefusedCleanly) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  const auto [message, code] = Failure([&] { Load(deep); });
  EXPECT_EQ(code, XmlErrNestingTooDeep);
  EXPECT_TRUE(StartsStr(u"XML Error: Elements nested too deeply (Line 1, Column 3001)", message))
      << StringToUtf8(message);
  // The limit itself still parses.
  std::string ok;
  for (int i = 0; i < MaxXmlNestingDepth; ++i) ok += "<a>";
  for (int i = 0; i < MaxXmlNestingDepth; ++i) ok += "</a>";
  EXPECT_NO_THROW(Load(ok));
}

// Malformed input: each error with its code, text, line and column (both
// counted from 1), through the in-memory load, the file load and the second
// reader.
struct BadCase {
  const char* xml;
  int32_t code;
  const char* text;
  int line;
  int column;
};

TEST(XmlReaderErrors, NumberedErrorsWithPositions) {
  const BadCase cases[] = {
      {"<a>x</b>", 4, "Closing tag </a> expected", 1, 8},
      {"<a><b></a>", 4, "Closing tag </b> expected", 1, 10},
      {"<a>text", 4, "Closing tag </a> expected", 1, 8},
      {"\n\n  <a>\r\n<b>\r\n</a>", 4, "Closing tag </b> expected", 5, 4},
      {"<a></a >x</a  b>", 0, nullptr, 0, 0},  // fine: content after the root is not read
      {"hello", 3, "Opening tag expected", 1, 1},
      {"  \n <1/>", 3, "Opening tag expected", 2, 2},
      {"<a 1=\"x\"/>", 5, "Attribute name expected", 1, 4},
      {"<a x='1'", 5, "Attribute name expected", 1, 9},
      {"<a x='1' ?>", 5, "Attribute name expected", 1, 10},
      {"<a b></a>", 6, "Equals (=) symbol expected", 1, 5},
      {"<a\n  b=\"1\"\n  c></a>", 6, "Equals (=) symbol expected", 3, 4},
      {"<a x=\"1\n2\" y></a>", 6, "Equals (=) symbol expected", 2, 5},
      {"<a b=c></a>", 7, "Quoted string expected", 1, 6},
      {"<a b=\"c></a>", 9, "Unterminated string", 1, 13},
      {"<a><!-- x</a>", 8, "Unterminated comment", 1, 14},
      {"<!-- x\n<a/>", 8, "Unterminated comment", 2, 5},
      {"<a/ >", 5, "Attribute name expected", 1, 3},
      {"<a x='1'></a>trailing <", 0, nullptr, 0, 0},
      {"<?xml version=\"1.0\" ?x><a/>", 2, "Unexpected content", 1, 21},
      {"<?xml version \"1.0\"?><a/>", 6, "Equals (=) symbol expected", 1, 15},
      {"<!DOCTYPE a [ <!ELEMENT a ANY> ]><a/>", 2, "Unexpected content", 1, 13},
      {"<!DOCTYPE a SYSTEM x><a/>", 7, "Quoted string expected", 1, 20},
      {"<!DOCTYPE \xC3\xA9><a/>", 2, "Unexpected content", 1, 11},
      {"<!DOCTYPE ><a/>", 2, "Unexpected content", 1, 11},
      {"<a><b x='1'!></b></a>", 5, "Attribute name expected", 1, 12},
  };
  const String file = TempFile("bad.xml", "");
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.xml);
    TempFile("bad.xml", c.xml);
    if (c.text == nullptr) {
      EXPECT_NO_THROW(Parse(c.xml));
      EXPECT_NO_THROW(TXmlReaderV2::LoadXml(file));
      continue;
    }
    const String where = Format(u" (Line %d, Column %d)", {c.line, c.column});
    const String expected = u"XML Error: " + Str(c.text) + where;
    EXPECT_EQ(Failure([&] { Parse(c.xml); }), std::make_pair(expected, c.code));
    EXPECT_EQ(Failure([&] { TXmlReader::LoadXml(file); }), std::make_pair(expected + u" in file " + file, c.code));
    EXPECT_EQ(Failure([&] { TXmlReaderV2::LoadXml(file); }), std::make_pair(expected + u" in file " + file, c.code));
  }
}

TEST(XmlReaderErrors, ReaderSpecificFailures) {
  EXPECT_EQ(Failure([] { TXmlReader::LoadXmlFromBuffer(u""); }), std::make_pair(String(u"Empty buffer"), 11));
  const String empty = TempFile("empty.xml", "\xEF\xBB\xBF");
  EXPECT_EQ(Failure([&] { TXmlReaderV2::LoadXml(empty); }),
            std::make_pair(u"XML Error: Failed to read file " + empty + u"\r\nEmpty file", 11));

  const String missing = Str((xml_test::TempDir() / "missing.xml").string());
  EXPECT_EQ(Failure([&] { TXmlReader::LoadXml(missing); }),
            std::make_pair(u"XML Error: Failed to read file " + missing, 11));
  EXPECT_EQ(Failure([&] { TXmlReaderV2::LoadXml(missing); }), std::make_pair(u"Failed to open file " + missing, 0));
  TXmlReader reader;
  std::unique_ptr<TXmlDocument> doc;
  EXPECT_FALSE(reader.ReadFromFile(missing, doc, false));
  ASSERT_EQ(reader.Errors.size(), 1u);
  EXPECT_TRUE(StartsStr(u"FileOpen Error \"", reader.Errors[0].CustomData));

  // An unterminated CDATA section: no error recorded by the in-memory reader,
  // error 10 from the file reader.
  EXPECT_EQ(Failure([] { Parse("<a><![CDATA[x</a>"); }), std::make_pair(String(u"Unknown XML Error"), 0));
  const String cdata = TempFile("cdata.xml", "<a><![CDATA[x</a>");
  EXPECT_EQ(Failure([&] { TXmlReaderV2::LoadXml(cdata); }),
            std::make_pair(u"XML Error: Unterminated CDATA section (Line 1, Column 18) in file " + cdata, 10));
}

TEST(XmlReaderErrors, FailedParseReturnsNoDocument) {
  TXmlReader reader;
  std::unique_ptr<TXmlDocument> doc = std::make_unique<TXmlDocument>(u"old");
  EXPECT_FALSE(reader.Read(u"<a><b></a>", doc, false));
  EXPECT_EQ(doc, nullptr);
  ASSERT_EQ(reader.Errors.size(), 1u);
  EXPECT_EQ(reader.Errors[0].LineNumber, 0);
  EXPECT_EQ(reader.Errors[0].Pos, 9);
  EXPECT_EQ(reader.Errors[0].CustomData, u"b");
}

TEST(XmlReader, DocTypeIsTheSourceText) {
  auto doc = Parse("<!DOCTYPE html PUBLIC \"-//W3C//DTD\" 'x.dtd' ><html/>");
  EXPECT_EQ(doc->DocType, u"html PUBLIC \"-//W3C//DTD\" 'x.dtd' ");
  EXPECT_FALSE(doc->UseXMLDecl);
}

TEST(XmlReader, DoubledQuoteInsideAValue) {
  EXPECT_EQ(Parse("<a v='it''s'/>")->GetRootNode()->GetAttribute(u"v"), u"it's");
  EXPECT_EQ(Parse("<a v=\"x\"\"\"/>")->GetRootNode()->GetAttribute(u"v"), u"x\"");
}

TEST(XmlReader, LineBreaksInTextAndValuesStayAsWritten) {
  auto doc = Parse("<a v=\"1\r\n2\">x\r\ny\rz</a>");
  EXPECT_EQ(doc->GetRootNode()->GetAttribute(u"v"), u"1\r\n2");
  EXPECT_EQ(doc->GetRootNode()->GetInnerText(), u"x\r\ny\rz");
}

TEST(XmlReader, DecodeXmlEntities) {
  EXPECT_EQ(DecodeXmlEntities(u"plain"), u"plain");
  EXPECT_EQ(DecodeXmlEntities(u"a&lt;b&gt;c&apos;&#x41;&#66;"), u"a<b>c'AB");
  EXPECT_EQ(DecodeXmlEntities(u"&#x;&#;&&amp"), u"&#x;&#;&&amp");
  EXPECT_EQ(DecodeXmlEntities(String(u"a&amp;b\0c&amp;", 14)), u"a&b");
}

TEST(XmlReaderV2, DocTypeIsRebuilt) {
  auto doc = ParseV2("<!DOCTYPE html PUBLIC \"-//W3C//DTD\"   'x.dtd' ><html/>");
  EXPECT_EQ(doc->DocType, u"html PUBLIC \"-//W3C//DTD\" 'x.dtd'");
  EXPECT_EQ(ParseV2("<!DOCTYPE a SYSTEM 'a.dtd'><a/>")->DocType, u"a SYSTEM 'a.dtd'");
  EXPECT_EQ(ParseV2("<!DOCTYPE a><a/>")->DocType, u"a");
}

TEST(XmlReaderV2, LineBreaksInCDataAndAttributeValuesAreKept) {
  auto doc = ParseV2("<a v=\"1\n2\r\n3\">x\r\ny\rz<![CDATA[p\nq\r\nr]]><b/></a>");
  const TXmlNode* a = doc->GetRootNode();
  EXPECT_EQ(a->GetAttribute(u"v"), u"1\n2\r\n3");
  EXPECT_EQ(Dump(a), "<a v=[1\n2\r\n3]>T(x\ny\nz)C(p\nq\r\nr)<b></></>");
  // Their lines are still counted.
  EXPECT_EQ(a->FindChildNode(u"b")->GetSourceInfo().LineNum, 6);
}

TEST(XmlReaderV2, LineFeedCarriageReturnIsOneLineBreak) {
  const String file = TempFile("lfcr.xml", "<a>\n\r<b>\n\r</a>");
  EXPECT_EQ(Failure([&] { TXmlReaderV2::LoadXml(file); }),
            std::make_pair(u"XML Error: Closing tag </b> expected (Line 3, Column 4) in file " + file, 4));
}

TEST(XmlReaderV2, AnsiFileIsReadAsWindows1252) {
  // "Crème brûlée à 5 €" in Windows-1252.
  auto doc = ParseV2("<r n=\"Cr\xE8me\">br\xFBl\xE9\x65 \xE0 5 \x80 &amp; more</r>");
  EXPECT_EQ(doc->GetRootNode()->GetAttribute(u"n"), u"Crème");
  EXPECT_EQ(doc->GetRootNode()->GetInnerText(), u"brûlée à 5 € & more");
}

TEST(XmlReaderV2, LoneContinuationBytesMeanAnsi) {
  // Windows-1252 text whose only non-ASCII bytes are 0x80 to 0xBF, which
  // UTF-8 only has after a lead byte.
  EXPECT_EQ(ParseV2("<r>5 \x80</r>")->GetRootNode()->GetInnerText(), u"5 €");
  EXPECT_EQ(ParseV2("<r>\xA3\x31\x30, 20\xB0</r>")->GetRootNode()->GetInnerText(), u"£10, 20°");
  // The same characters in UTF-8 stay UTF-8.
  EXPECT_EQ(ParseV2("<r>5 \xE2\x82\xAC \xC2\xA3 \xC2\xB0</r>")->GetRootNode()->GetInnerText(), u"5 € £ °");
}

TEST(XmlReaderV2, NamesLongerThanWhatTheWindowHolds) {
  // 200-byte element and attribute names slid across every offset of a
  // 1,024-byte window, and names longer than the window itself.
  for (const size_t length : {size_t{200}, size_t{3000}}) {
    const std::string element = "e" + std::string(length - 1, 'n');
    const std::string attribute = "a" + std::string(length - 1, 't');
    const size_t offsets = length == 200 ? 1100 : 8;
    for (size_t offset = 1; offset <= offsets; ++offset) {
      SCOPED_TRACE(testing::Message() << length << "-byte names after " << offset << " bytes");
      const std::string xml =
          "<r>" + std::string(offset, 'p') + "<" + element + " " + attribute + "='v'>t</" + element + "></r>";
      std::unique_ptr<TXmlDocument> doc;
      ASSERT_NO_THROW(doc = ParseV2(xml, false, 1024));
      ASSERT_EQ(Dump(doc->GetRootNode()),
                "<r>T(" + std::string(offset, 'p') + ")<" + element + " " + attribute + "=[v]>T(t)</></>");
    }
  }
}

TEST(XmlReaderV2, ReadsAnOpenDescriptor) {
  const int fd = ::memfd_create("xml", 0);
  ASSERT_GE(fd, 0);
  const std::string xml = "<r a='1'>\xC3\xA9</r>";
  ASSERT_EQ(::write(fd, xml.data(), xml.size()), static_cast<ssize_t>(xml.size()));
  for (int pass = 0; pass < 2; ++pass) {  // from the start each time, and left open
    TXmlReaderV2 reader;
    std::unique_ptr<TXmlDocument> doc;
    ASSERT_TRUE(reader.OpenHandle(fd));
    ASSERT_TRUE(reader.Read(doc, false));
    EXPECT_EQ(Dump(doc->GetRootNode()), "<r a=[1]>T(\xC3\xA9)</>");
  }
  EXPECT_EQ(::close(fd), 0);
  EXPECT_FALSE(TXmlReaderV2().OpenHandle(-1));
}

TEST(XmlReaderV2, ByteOrderMarkMeansUtf8) {
  auto doc = ParseV2("\xEF\xBB\xBF<r>\xC3\xA9</r>");
  EXPECT_EQ(doc->GetRootNode()->GetInnerText(), u"é");
  // Invalid sequences in a UTF-8 file become U+FFFD.
  doc = ParseV2("\xEF\xBB\xBF<r>a\xFF\xE0\x80z</r>");
  const String text = doc->GetRootNode()->GetInnerText();
  EXPECT_EQ(text.front(), u'a');
  EXPECT_EQ(text.back(), u'z');
  EXPECT_NE(text.find(u'\uFFFD'), String::npos);
}

TEST(XmlReaderV2, ReaderUsedAgainReportsItsOwnErrors) {
  TXmlReaderV2 reader;
  const String first = TempFile("first.xml", "<a>");
  const String second = TempFile("second.xml", "<b x></b>");
  EXPECT_EQ(Failure([&] { reader.LoadXmlFile(first); }).second, 4);
  EXPECT_EQ(Failure([&] { reader.LoadXmlFile(second); }),
            std::make_pair(u"XML Error: Equals (=) symbol expected (Line 1, Column 5) in file " + second, 6));
  EXPECT_NO_THROW(reader.LoadXmlFile(TempFile("third.xml", "<c/>")));
}

TEST(XmlReaderV2, RawChildTextKeepsBytes) {
  TXmlReaderV2 reader;
  reader.RegisterRawChildText(u"raw");
  reader.RegisterRawChildText(u"raw");
  auto doc = reader.LoadXmlFile(TempFile("raw.xml", "<r><raw>a &amp; \xC3\xA9</raw><t>a &amp; b</t></r>"));
  EXPECT_EQ(Dump(doc->GetRootNode()), "<r><raw>R(a &amp; \xC3\xA9)</><t>T(a & b)</></>");
}

TEST(XmlReaderV2, LargeFileGivesTheSameTreeAsTheInMemoryReader) {
  // Names, values, text and markup across many windows; long texts across
  // window ends, also where a window holds nothing but text.
  std::string xml = "<?xml version=\"1.0\"?>\n<catalog>\n";
  for (int i = 0; i < 3000; ++i) {
    xml += "  <item_with_a_rather_long_element_name_" + std::to_string(i % 7) + " id=\"" + std::to_string(i) +
           "\" note='a &amp; b &lt;" + std::string(i % 50, 'x') + "&gt;'>\n";
    xml += "    text " + std::to_string(i) + " &#233;&#x1F600; <![CDATA[raw <" + std::to_string(i) + ">]]> <!-- c" +
           std::string(i % 40, '-') + "x -->tail\n";
    if (i % 500 == 0) xml += std::string(2500 + i, 'w') + "\n" + std::string(i, 'v');
    xml += "  </item_with_a_rather_long_element_name_" + std::to_string(i % 7) + ">\n";
  }
  xml += "</catalog>\n";
  auto v1 = Parse(xml);
  for (const int32_t window : {TXmlReaderV2::DefaultWindowSize, 1024, 64}) {
    SCOPED_TRACE(window);
    auto v2 = ParseV2(xml, false, window);
    EXPECT_EQ(Dump(v1->GetRootNode()), Dump(v2->GetRootNode()));
    EXPECT_EQ(v2->GetRootNode()->GetChildNodeCount(), 2 * 3000 + 1);
    const TXmlNode* last = v2->GetRootNode()->ChildNodes[2 * 3000 - 1];
    EXPECT_EQ(last->GetSourceInfo().LineNum, 2 + 3 * 2999 + 6);
    EXPECT_EQ(last->GetSourceInfo().Utf16Pos, 2);
  }
}
