// The file reader at the edge of its reading window: every construct placed
// at every offset across a window boundary must read as the in-memory
// reader reads the same text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/common/tests/xml_test_util.h"
#include "libs/common/xml_reader.h"
#include "libs/common/xml_reader_v2.h"
#include "tools/fuzz/fuzz_memfile.h"

using namespace common;
using namespace platform::rtl;
using xml_test::Dump;

namespace {

// The outcome of a read: the tree and document type, or the first error.
std::string Outcome(bool ok, const TXmlDocument* doc, const std::vector<TXmlErrorInfo>& errors) {
  if (!ok) return "error " + std::to_string(errors.empty() ? 0 : errors[0].ErrorCode);
  return "[" + StringToUtf8(doc->DocType) + "] " + Dump(doc->GetRootNode());
}

struct TConstruct {
  const char* Name;
  std::string Before;  // what stands before the filler
  std::string After;   // the construct, then the rest of the document
};

// Constructs inside the root's content, after text of the filler's length.
const TConstruct kContent[] = {
    {"cdata", "<r>", "<![CDATA[a</r>b<c>]]>tail</r>"},
    {"cdata at end", "<r>", "<![CDATA[]]></r>"},
    {"comment", "<r>", "<!-- c </r> -->tail</r>"},
    {"processing instruction", "<r>", "<?pi data?>tail</r>"},
    {"end tag", "<r>", "</r>"},
    {"long end tag", "<r><element-with-a-longer-name>", "</element-with-a-longer-name></r>"},
    {"child", "<r>", "<e>t</e></r>"},
    {"references", "<r>", "&amp;&#65;&#x42;&lt;&nbsp;&unknown;</r>"},
    {"attribute value", "<r>", "<e a=\"v&amp;w&#x263A;\" b='yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy'/></r>"},
    {"line break", "<r>", "\n<e/>\n</r>"},
};

// Constructs of the prolog, after white space of the filler's length.
const TConstruct kProlog[] = {
    {"declaration", "", "<?xml version=\"1.0\"?><r/>"},
    {"doctype", "", "<!DOCTYPE r SYSTEM \"s.dtd\"><r/>"},
    {"doctype public", "", "<!DOCTYPE r PUBLIC \"-//x//y\" \"s.dtd\"><r>t</r>"},
    {"comment", "", "<!-- c --><r/>"},
    {"root", "", "<root-element-name a='1'>x</root-element-name>"},
};

// Filler of text content: letters with a line feed now and then, so that
// both pinned and collected text meet the boundary.
std::string TextFiller(size_t n, bool lines) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(lines && i % 37 == 36 ? '\n' : static_cast<char>('a' + i % 26));
  return s;
}

void ExpectSameAcrossWindows(const TConstruct& c, bool prolog, bool lines) {
  TFuzzMemFile file;
  for (const int32_t window : {64, 97, 200}) {
    for (size_t n = 0; n < static_cast<size_t>(2 * window + 16); ++n) {
      const std::string filler = prolog ? std::string(n, lines && n % 3 == 0 ? '\n' : ' ') : TextFiller(n, lines);
      const std::string xml = c.Before + filler + c.After;
      std::unique_ptr<TXmlDocument> inMemory;
      TXmlReader first;
      const bool okFirst = first.Read(Utf8ToString(xml), inMemory, false);
      const std::string expected = Outcome(okFirst, inMemory.get(), first.Errors);

      ASSERT_TRUE(file.Fill(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
      TXmlReaderV2 second(window);
      ASSERT_TRUE(second.OpenHandle(file.Handle()));
      std::unique_ptr<TXmlDocument> fromFile;
      const bool okSecond = second.Read(fromFile, false);
      ASSERT_EQ(Outcome(okSecond, fromFile.get(), second.Errors), expected)
          << c.Name << ", window " << window << ", filler " << n << (lines ? " with line breaks" : "");
      ASSERT_TRUE(okSecond) << c.Name;
    }
  }
}

}  // namespace

TEST(XmlReaderWindow, ContentConstructsAtEveryOffset) {
  for (const TConstruct& c : kContent)
    for (const bool lines : {false, true}) ExpectSameAcrossWindows(c, false, lines);
}

TEST(XmlReaderWindow, PrologConstructsAtEveryOffset) {
  for (const TConstruct& c : kProlog)
    for (const bool lines : {false, true}) ExpectSameAcrossWindows(c, true, lines);
}

// A CDATA section holding an end tag, just past the window's end, once
// closed the root early and dropped the rest of the document.
TEST(XmlReaderWindow, CDataHoldingEndTagKeepsTheRestOfTheDocument) {
  const std::string xml = "<r>" + std::string(59, 'x') + "<![CDATA[</r>]]><after/></r>";
  TFuzzMemFile file;
  ASSERT_TRUE(file.Fill(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
  TXmlReaderV2 reader(64);
  ASSERT_TRUE(reader.OpenHandle(file.Handle()));
  std::unique_ptr<TXmlDocument> doc;
  ASSERT_TRUE(reader.Read(doc, false));
  EXPECT_EQ(Dump(doc->GetRootNode()), "<r>T(" + std::string(59, 'x') + ")C(</r>)<after></></>");
}

// Line and column counters of the file reader do not wrap: an error far
// into a long line reports a column that stops at the largest 32-bit value.
TEST(XmlReaderWindow, ColumnsBeyondThirtyTwoBitsSaturate) {
  TXmlReaderV2 reader(64);
  reader.LinePos = int64_t{1} << 33;
  reader.LineNumber = int64_t{1} << 32;
  reader.RegisterError(2);
  ASSERT_EQ(reader.Errors.size(), 1u);
  EXPECT_EQ(reader.Errors[0].Pos, INT32_MAX);
  EXPECT_EQ(reader.Errors[0].LineNumber, INT32_MAX);
}
