// The readers and the document model give exactly the trees, errors and
// positions of the former model and readers (kept in xml_old_*), on a
// corpus of real documents: the test data server's answers, the
// repository's XML and SVG files and fuzz corpora, a generated document in
// the shape of an inspection file, and cut-off copies of all of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "libs/common/tests/xml_old_reader.h"
#include "libs/common/tests/xml_old_reader_v2.h"
#include "libs/common/tests/xml_test_util.h"
#include "libs/common/xml_reader.h"
#include "libs/common/xml_reader_v2.h"
#include "tools/qov-test-server/qov_test_server_process.h"

using namespace platform::rtl;
namespace fs = std::filesystem;

namespace {

// Node kinds, names, positions, attributes and contents of a subtree, for
// either model.
template <typename Node, typename Text, typename Raw, typename CData, typename Comment>
void DumpTree(const Node* node, std::string& out) {
  const auto& info = node->GetSourceInfo();
  out += "@" + std::to_string(info.LineNum) + ":" + std::to_string(info.Utf16Pos);
  if (auto t = dynamic_cast<const Text*>(node)) {
    out += "T(" + StringToUtf8(t->GetText()) + ")";
  } else if (auto r = dynamic_cast<const Raw*>(node)) {
    out += "R(" + r->RawData + ")";
  } else if (auto c = dynamic_cast<const CData*>(node)) {
    out += "C(" + c->GetContent() + ")";
  } else if (auto m = dynamic_cast<const Comment*>(node)) {
    out += "M(" + m->GetText() + ")";
  } else {
    out += "<" + StringToUtf8(node->GetName());
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
      const auto* a = node->GetAttributeItem(i);
      out += " " + StringToUtf8(a->Name) + "=[" + StringToUtf8(a->Value) + "]";
    }
    out += ">";
    for (const Node* child : node->ChildNodes) DumpTree<Node, Text, Raw, CData, Comment>(child, out);
    out += "</>";
  }
}

template <typename Document, typename Error>
std::string Outcome(bool ok, const Document* doc, const std::vector<Error>& errors) {
  std::string out = ok ? "ok" : "failed";
  for (const auto& e : errors)
    out += " E" + std::to_string(e.ErrorCode) + "@" + std::to_string(e.LineNumber) + ":" + std::to_string(e.Pos) + "[" +
           StringToUtf8(e.CustomData) + "]";
  if (doc == nullptr) return out;
  out += " decl=" + std::to_string(doc->UseXMLDecl) + " v=" + StringToUtf8(doc->XmlVersion) +
         " type=" + StringToUtf8(doc->DocType) + " ";
  if constexpr (std::is_same_v<Document, common::TXmlDocument>) {
    DumpTree<common::TXmlNode, common::TXmlText, common::TXmlRawText, common::TXmlCData, common::TXmlComment>(
        doc->GetRootNode(), out);
  } else {
    namespace o = common::xml_old;
    DumpTree<o::TXmlNode, o::TXmlText, o::TXmlRawText, o::TXmlCData, o::TXmlComment>(doc->GetRootNode(), out);
  }
  return out;
}

// Every reading path of both models on one document; fails the test with
// the first path that differs.
void ExpectSameAsBefore(const std::string& bytes, const std::string& label) {
  for (const bool html : {false, true}) {
    const String text = Utf8ToString(bytes);
    common::TXmlReader now;
    common::xml_old::TXmlReader before;
    now.HtmlMode = before.HtmlMode = html;
    std::unique_ptr<common::TXmlDocument> docNow;
    std::unique_ptr<common::xml_old::TXmlDocument> docBefore;
    const bool okNow = now.Read(text, docNow, false);
    const bool okBefore = before.Read(text, docBefore, false);
    ASSERT_EQ(Outcome(okNow, docNow.get(), now.Errors), Outcome(okBefore, docBefore.get(), before.Errors))
        << label << " from memory, html " << html;

    const String file = xml_test::TempFile("compare.xml", bytes);
    for (const bool rootOnly : {false, true}) {
      const bool okFileNow = now.ReadFromFile(file, docNow, rootOnly);
      const bool okFileBefore = before.ReadFromFile(file, docBefore, rootOnly);
      ASSERT_EQ(Outcome(okFileNow, docNow.get(), now.Errors), Outcome(okFileBefore, docBefore.get(), before.Errors))
          << label << " from file, root only " << rootOnly << ", html " << html;

      // The second reader also with the smallest window, so that the
      // documents cross window ends at many places.
      for (const int32_t window : {common::TXmlReaderV2::DefaultWindowSize, 64}) {
        common::TXmlReaderV2 nowV2(window);
        common::xml_old::TXmlReaderV2 beforeV2;
        nowV2.HtmlMode = beforeV2.HtmlMode = html;
        nowV2.RegisterRawChildText(u"signal");
        beforeV2.RegisterRawChildText(u"signal");
        ASSERT_TRUE(nowV2.OpenFile(file) && beforeV2.OpenFile(file));
        const bool okV2Now = nowV2.Read(docNow, rootOnly);
        const bool okV2Before = beforeV2.Read(docBefore, rootOnly);
        ASSERT_EQ(Outcome(okV2Now, docNow.get(), nowV2.Errors), Outcome(okV2Before, docBefore.get(), beforeV2.Errors))
            << label << " second reader, window " << window << ", root only " << rootOnly << ", html " << html;
      }
    }
  }
}

std::string RepoRoot() { return fs::path(VELMORA_TEST_DATA).parent_path().parent_path().parent_path().parent_path(); }

std::vector<std::pair<std::string, std::string>> RepositoryDocuments() {
  std::vector<std::pair<std::string, std::string>> docs;
  const fs::path root = RepoRoot();
  for (const char* folder : {"libs", "velmora", "shared", "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string path = entry.path().string();
      const std::string ext = entry.path().extension().string();
      const bool inXmlCorpus = path.find("/fuzz/corpus/") != std::string::npos &&
                               entry.file_size() < 1000000 && ext != ".json" && ext != ".bin";
      if (ext == ".xml" || ext == ".svg" || inXmlCorpus)
        docs.emplace_back(fs::relative(entry.path(), root).string(), xml_test::ReadFile(Utf8ToString(path)));
    }
  }
  return docs;
}

std::string Fetch(const std::string& url) {
  std::string body;
  if (FILE* pipe = popen(("curl -s --max-time 20 '" + url + "'").c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) body.append(buffer, n);
    pclose(pipe);
  }
  return body;
}

// An inspection file in miniature: every construct the readers know.
std::string GeneratedDocument() {
  std::string xml =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!DOCTYPE inspections SYSTEM 'x.dtd'>\n"
      "<!-- head -->\n<inspections unit=\"QX-7\"\n   firmware='4.2.1' note=\"a\"\"b\" multi=\"one\ntwo\">\n";
  for (int i = 0; i < 40; ++i) {
    xml += "  <inspection id=\"" + std::to_string(i) + "\" operator=\"J\xC3\xBCrgen &amp; O&apos;Neil\">\r\n";
    xml += "    <route name=\"Line &lt;" + std::to_string(i % 12) + "&gt;\" <!-- between --> x='1'/>\n";
    xml += "    <spot name=\"W1\">\t\n      <measurement unit=\"&#181;m\">12.5</measurement> tail &#x1F600; &#xD800;"
           " &bogus; &#0; \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xC3 bad \x80\n";
    xml += "      <signal><![CDATA[0,1 <raw>\r\n & ]]></signal><signal>a &amp; b\r\nc</signal>\n";
    xml += "      <img src=x><br><input checked><hr></spot>\n  </inspection>\n";
    // Short texts: line feeds before a tag, a "<" that starts no tag,
    // references and what stops a text other than a tag.
    xml += "  <t k=\"&lt;&#181;\" j='\n'>\n\n  <u/>a < b<v/>&lt;&#181;<!-- c -->x&amp;<![CDATA[c]]>\n \r\n<w/>" +
           std::to_string(i) + "</t>\n";
    // Elements after multi-byte, four-byte and broken sequences on one line:
    // their columns count UTF-16 units.
    xml += "  <p>\xC3\xA9\xF0\x9F\x98\x80\xE2\x82 \xC3<q a='\xE2\x82\xAC\xED\xA0\x80'/>\x80\xC0\xAF<r/>\xF4\x90\x80\x80<s/></p>\n";
  }
  return xml + "</inspections>\n";
}

}  // namespace

TEST(XmlFormerModel, SameTreesOnTheRepositoryDocumentsAndTheirCutOffCopies) {
  auto docs = RepositoryDocuments();
  ASSERT_GT(docs.size(), 50u);
  docs.emplace_back("generated", GeneratedDocument());
  // Zero bytes end a value or a text for the second reader, the whole
  // document for the first.
  static const char kZeroBytes[] = "<a x=\"1\0&amp;2\" y='&lt;\0'>t\0ext &amp; more<b/>tail\0</a>";
  docs.emplace_back("zero bytes", std::string(kZeroBytes, sizeof kZeroBytes - 1));
  for (const auto& [name, bytes] : docs) {
    ExpectSameAsBefore(bytes, name);
    // Cut-off copies end inside every kind of construct: errors and their
    // positions must match too.
    const size_t step = std::max<size_t>(1, bytes.size() / 23);
    for (size_t cut = 1; cut < bytes.size(); cut += step) ExpectSameAsBefore(bytes.substr(0, cut), name + " cut");
    if (HasFatalFailure()) return;
  }
}

// Large documents take their memory in blocks that the next one reuses as
// they are: no tree may show what a former document left there.
TEST(XmlFormerModel, SameTreesOnLargeDocumentsOneAfterAnother) {
  for (const int variant : {0, 1, 2}) {
    std::string xml = "<records variant=\"" + std::to_string(variant) + "\">\n";
    for (int i = 0; xml.size() < size_t(3 + variant) << 20; ++i) {
      xml += "<r id=\"" + std::to_string(i * (variant + 1)) + "\" k='" + std::string(size_t(i % (3 + variant)), 'k') +
             "'><v>" + std::to_string(i) + " caf\xC3\xA9 &amp; " + std::string(size_t((i + variant) % 5), 'x') +
             "</v>" + (i % 3 == variant ? "<!-- c --><e/>" : "<![CDATA[d]]>") + "</r>\n";
    }
    ExpectSameAsBefore(xml + "</records>\n", "large " + std::to_string(variant));
    if (HasFatalFailure()) return;
  }
}

TEST(XmlFormerModel, SameTreesOnTheTestServersAnswers) {
  qov::TTestServerProcess server;
  const std::string base = server.Base();
  int answers = 0;
  for (const char* path : {"/meta", "/users", "/ugroups", "/groups", "/parts/all", "/categories", "/revisions",
                           "/reasons", "/presets", "/search?q=a", "/search?q=W", "/reports/summary", "/_control/echo",
                           "/routes/1", "/parts/routes/1"}) {
    const std::string body = Fetch(base + path);
    if (body.find('<') == std::string::npos) continue;
    ++answers;
    ExpectSameAsBefore(body, path);
    if (HasFatalFailure()) return;
  }
  EXPECT_GE(answers, 8);
}
