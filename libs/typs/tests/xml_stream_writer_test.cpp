/*
 * Checks the string view, the stack of strings and the XML writer against exact output. Capture
 * gives a writer a sink that keeps both the joined document and the single pieces. The writer
 * depends on the order of calls: otag opens an element, attr works only while that start tag is
 * still open, content closes the start tag, and ctag ends the innermost element. Two tests also
 * hand the document to the xmllint program, which must be installed, to see that a foreign reader
 * accepts it.
 */
#include "libs/typs/xml_stream_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <typeinfo>

#include "platform/rtl/rtl_exception.h"

using namespace platform::rtl;
using namespace typs;

namespace {

// A writer whose sink keeps the document and every piece it was given.
struct Capture {
  std::string text;
  std::vector<std::string> pieces;
  xml_writer w;

  Capture() {
    // The sink keeps a pointer to this object, so a Capture must stay where it was built; the
    // writer in a copy would still append to the original.
    w.create([this](string_view s) {
      text.append(s.f, s.size());
      pieces.push_back(s.u8string());
    });
  }
};

std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, got);
  const int status = ::pclose(pipe);
  // Putting the status in front makes every comparison with a document fail and shows the
  // complaint. It is the raw wait status, so an exit code of 1 appears as 256.
  if (status != 0) out = "exit status " + std::to_string(status) + ": " + out;
  return out;
}

// The canonical form xmllint gives the document, or its complaint.
std::string Canonical(const std::string& document) {
  const auto path = std::filesystem::temp_directory_path() / ("typs-xml-" + std::to_string(::getpid()) + ".xml");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before xmllint opens it.
  std::ofstream(path, std::ios::binary) << document;
  // Complaints go to the error stream, and only the redirection brings them into the result.
  const std::string out = Run("xmllint --nonet --c14n '" + path.string() + "' 2>&1");
  std::filesystem::remove(path);
  return out;
}

}  // namespace

TEST(StringView, Operations) {
  const std::string s = "  ab,cd,  ";
  string_view v(s);
  EXPECT_EQ(v.n, 10);
  EXPECT_EQ(v.find(','), 4);
  EXPECT_EQ(v.find(',', 5), 7);
  // A negative start counts as 0.
  EXPECT_EQ(v.find(',', -3), 4);
  EXPECT_EQ(v.find('x'), -1);
  EXPECT_EQ(v.rfind(','), 7);
  // The position given to rfind is itself left out: from 7 the comma at 7 is skipped and the one
  // at 4 found, and from 4 nothing is left.
  EXPECT_EQ(v.rfind(',', 7), 4);
  EXPECT_EQ(v.rfind(',', 4), -1);
  EXPECT_TRUE(v.contains('d'));
  EXPECT_TRUE(v.substr(2, 2) == "ab");
  EXPECT_TRUE(v.substr(5) == "cd,  ");
  EXPECT_TRUE(v.substr(5, 99) == "cd,  ");
  // A start at the end or before the beginning gives an empty view, and a count that is too large
  // above is cut to what is there.
  EXPECT_TRUE(v.substr(10).empty());
  EXPECT_TRUE(v.substr(-1).empty());
  EXPECT_TRUE(v.starts_with("  a"));
  EXPECT_FALSE(v.starts_with("  b"));
  EXPECT_FALSE(string_view("ab").starts_with("abc"));
  string_view t = v;
  t.trim_whitespace();
  EXPECT_TRUE(t == std::string("ab,cd,"));
  EXPECT_TRUE(t != "ab,cd");
  t.remove_prefix(3);
  EXPECT_TRUE(t == "cd,");
  t.remove_prefix(3);
  EXPECT_TRUE(t.empty());
  // Once all characters are removed the pointer is null and does not point to the end of the old
  // text.
  EXPECT_EQ(t.data(), nullptr);
  // Despite its name, last() points one past the final character.
  EXPECT_EQ(string_view("abc").last() - string_view("abc").data(), 3);
  string_view blanks("\t \r\n");
  blanks.trim_whitespace();
  EXPECT_TRUE(blanks.empty());
  // A negative length is taken as empty, and the calls below work on it as on any empty view.
  string_view neg("abc", -5);
  EXPECT_TRUE(neg.empty());
  EXPECT_TRUE(neg == "");
  EXPECT_EQ(neg.find('a'), -1);
  EXPECT_EQ(string_view(static_cast<const char*>(nullptr)).n, 0);
  const char* text = "x\xC3\xA4\xF0\x9F\x98\x80";
  string_view u;
  // setup takes a begin and a past-the-end pointer. Three bytes cover "x" and the two bytes of
  // U+00E4 and stop before the emoji.
  u.setup(text, text + 3);
  EXPECT_EQ(u.u16string(), u"x\u00E4");
  EXPECT_EQ(string_view::make(text).u16string(), u"x\u00E4\U0001F600");
  EXPECT_EQ(static_cast<std::string>(string_view::make(text, 1)), "x");
}

TEST(StringView, Stack) {
  string_stack st;
  // Peeking into an empty stack gives an empty view, not an error.
  EXPECT_TRUE(st.peek().empty());
  st.pop();  // nothing to pop: no effect
  {
    std::string temp = "first";
    st.push(temp);
  }  // the stack owns a copy
  st.push("second");
  EXPECT_TRUE(st.peek() == "second");
  st.pop();
  EXPECT_TRUE(st.peek() == "first");
  st.clear();
  EXPECT_TRUE(st.empty());
}

TEST(XmlWriter, NumberAndGuidTexts) {
  Capture c;
  c.w.otag("r");
  // The lowest signed values have no positive counterpart in their own type, so writing them by
  // plain negation would overflow.
  c.w.subtag("a", INT32_MIN);
  c.w.subtag("b", INT64_MIN);
  c.w.subtag("c", UINT64_MAX);
  c.w.subtag("d", UINT32_MAX);
  c.w.subtag("e", int64_t{0});
  c.w.subtag("f", int32_t{-7});
  // The refused attribute leaves no trace in the text compared below.
  EXPECT_THROW(c.w.attr("x", 1), Exception);  // the start tag of f is closed
  c.w.ctag();
  EXPECT_EQ(c.text,
            "<r><a>-2147483648</a><b>-9223372036854775808</b><c>18446744073709551615</c>"
            "<d>4294967295</d><e>0</e><f>-7</f></r>");
}

TEST(XmlWriter, Guids) {
  const TGUID g = StringToGUID(u"{0123ABCD-4567-89EF-fedc-ba9876543210}");
  char buffer[kGuidTextSize];
  // The flag chooses the braces: 36 characters without them, 38 with them. Lower-case digits of
  // the input come out as capitals.
  EXPECT_TRUE(guid_to_text(g, true, buffer) == "{0123ABCD-4567-89EF-FEDC-BA9876543210}");
  EXPECT_EQ(guid_to_text(g, true, buffer).n, 38);
  EXPECT_TRUE(guid_to_text(g, false, buffer) == "0123ABCD-4567-89EF-FEDC-BA9876543210");
  EXPECT_EQ(guid_to_text(GUID_NULL, false, buffer).n, 36);

  Capture c;
  c.w.otag("r");
  c.w.attr("id", g, false);
  c.w.write(g, true);
  c.w.subtag("g", g, false);
  c.w.ctag();
  EXPECT_EQ(c.text,
            "<r id=\"0123ABCD-4567-89EF-FEDC-BA9876543210\">{0123ABCD-4567-89EF-FEDC-BA9876543210}"
            "<g>0123ABCD-4567-89EF-FEDC-BA9876543210</g></r>");
}

TEST(XmlWriter, AllTagsBlockLevel) {
  Capture c;
  c.w.all_tags_block_level = true;
  c.w.create(c.w.write_proc);  // create keeps the flag
  c.w.otag("request");
  c.w.subtag("a", "x");
  c.w.otag("b");
  c.w.ctag();
  c.w.ctag();
  // With the flag set, names need no leading "+" to get lines of their own, and even the root ends
  // with a line feed. An element closed without content is shortened to the form of b.
  EXPECT_EQ(c.text, "<request>\n\t<a>x</a>\n\t<b />\n</request>\n");
  EXPECT_TRUE(c.w.stack.empty());
}

// A leading "+" puts an element on its own line, one tab per level, and is not part of the name
// written.
TEST(XmlWriter, BlockLevelElements) {
  Capture c;
  c.w.otag("+root");  // the root is never block-level
  c.w.attr("v", 2);
  c.w.otag("+spot");
  c.w.attr("id", 7u);
  // Without a "+" the element follows the start tag directly. The end tag of this spot still moves
  // to its own line, because the block-level slot came in between.
  c.w.subtag("inline", "t");
  c.w.otag("+slot");
  c.w.ctag();
  c.w.ctag();
  c.w.otag("+spot");
  c.w.ctag();
  c.w.ctag();
  EXPECT_EQ(c.text,
            "<root v=\"2\">\n\t<spot id=\"7\"><inline>t</inline>\n\t\t<slot />\n\t</spot>\n\t<spot />\n</root>");
}

TEST(XmlWriter, NineLevelsOfIndentation) {
  Capture c;
  c.w.otag("r");
  for (int i = 0; i < 9; ++i) c.w.otag("+l");
  // One more than the loop above opened, as the root needs closing too.
  for (int i = 0; i < 10; ++i) c.w.ctag();

  std::string expected = "<r>";
  for (int i = 1; i <= 8; ++i) expected += "\n" + std::string(i, '\t') + "<l>";
  expected += "\n" + std::string(9, '\t') + "<l />";
  for (int i = 8; i >= 1; --i) expected += "\n" + std::string(i, '\t') + "</l>";
  expected += "\n</r>";
  EXPECT_EQ(c.text, expected);
  EXPECT_NE(c.text.find("\n\t\t\t\t\t\t\t\t\t<l />"), std::string::npos);
  // A line feed with nine tabs is ten bytes, so the deepest indentation has to reach the sink in
  // more than one piece.
  for (const std::string& piece : c.pieces) EXPECT_LE(piece.size(), 8u) << piece;
  // Had xmllint refused the document, the result would begin with "exit status".
  EXPECT_EQ(Canonical(c.text).substr(0, 3), "<r>");
}

TEST(XmlWriter, Escaping) {
  static const char kInput[] = "a&b<c>d\"e'f\r\ng\rh\ni\tj\x1Bk\0l\x7F\xC3\xA4";
  // The input holds a zero byte, so its length must be given; built from the pointer alone, the
  // string would end before the "l".
  const std::string input(kInput, sizeof kInput - 1);
  Capture text;
  text.w.otag("r");
  text.w.write(input);
  text.w.ctag();
  // CR LF and a lone CR both become one LF. Tabs and other control characters turn into
  // references, while quotes, 0x7F and UTF-8 bytes stay as they are.
  EXPECT_EQ(text.text, "<r>a&amp;b&lt;c&gt;d\"e'f\ng\nh\ni&#x9;j&#x1b;k&#x0;l\x7F\xC3\xA4</r>");

  Capture attr;
  attr.w.otag("r");
  // A reader turns a raw line break in an attribute into a space, so here line breaks are written
  // as "&#xa;", and quotes are escaped as well.
  attr.w.attr("v", input);
  attr.w.ctag();
  EXPECT_EQ(
      attr.text,
      "<r v=\"a&amp;b&lt;c&gt;d&quot;e&apos;f&#xa;g&#xa;h&#xa;i&#x9;j&#x1b;k&#x0;l\x7F\xC3\xA4\" />");

  // A run of bytes that need no change reaches the sink in one piece.
  Capture runs;
  runs.w.otag("r");
  runs.w.write("hello & world, a long run of plain text");
  EXPECT_EQ(runs.pieces,
            (std::vector<std::string>{"<", "r", ">", "hello ", "&amp;", " world, a long run of plain text"}));
  // write_raw escapes nothing, so its caller answers for the markup being well-formed.
  runs.w.write_raw("<raw/>&");
  EXPECT_EQ(runs.pieces.back(), "<raw/>&");
}

TEST(XmlWriter, ReadersAgreeWithWhatWasWritten) {
  // Every ASCII character that XML 1.0 admits and some UTF-8, in text and
  // in an attribute.
  std::string all = "\t\r\n\r";
  for (int c = 0x20; c < 128; ++c) all += static_cast<char>(c);
  all += "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";

  Capture c;
  c.w.put_utf8_bom();
  c.w.otag("doc");
  c.w.attr("all", all);
  c.w.otag("+t");
  c.w.write(all);
  c.w.ctag();
  c.w.subtag("+n", INT64_MIN);
  c.w.ctag();

  // What a reader gets: line breaks as LF.
  std::string value;
  for (size_t i = 0; i < all.size(); ++i) {
    const auto ch = static_cast<unsigned char>(all[i]);
    if (ch == '\r') {
      // CR LF is one line break and a lone CR another, so the opening "\t\r\n\r" gives a tab and
      // two line feeds. Reading one past the last character is allowed, as std::string keeps a
      // zero there.
      if (all[i + 1] == '\n') ++i;
      value += '\n';
    } else {
      value += all[i];
    }
  }
  // The canonical form escapes only what it must.
  std::string inText, inAttr;
  for (char ch : value) {
    switch (ch) {
      case '&': inText += "&amp;", inAttr += "&amp;"; break;
      case '<': inText += "&lt;", inAttr += "&lt;"; break;
      case '>': inText += "&gt;", inAttr += '>'; break;
      case '"': inText += '"', inAttr += "&quot;"; break;
      // The writer gives a tab as a reference in both places. xmllint hands it back plain in text,
      // but as a reference again in an attribute.
      case '\t': inText += '\t', inAttr += "&#x9;"; break;
      case '\n': inText += '\n', inAttr += "&#xA;"; break;
      default: inText += ch, inAttr += ch;
    }
  }
  EXPECT_EQ(Canonical(c.text),
            "<doc all=\"" + inAttr + "\">\n\t<t>" + inText + "</t>\n\t<n>-9223372036854775808</n>\n</doc>");
}

TEST(XmlWriter, Misuse) {
  // Gives the text of the exception that the action throws. Derived classes are reported apart, so
  // each check also covers the exact class.
  const auto message = [](auto&& action) -> std::string {
    try {
      action();
    } catch (const Exception& e) {
      if (typeid(e) != typeid(Exception)) return "not the root class";
      return StringToUtf8(e.Message());
    }
    return "no exception";
  };
  Capture c;
  EXPECT_EQ(message([&] { c.w.ctag(); }), "xml tag stack underflow");
  EXPECT_EQ(message([&] { c.w.otag(""); }), "empty xml tag name");
  EXPECT_EQ(message([&] { c.w.attr("a", "b"); }), "invalid xml attr call");
  c.w.otag("r");
  c.w.write("x");
  // The text written before has closed the start tag, so it is too late for an attribute although
  // the element is still open.
  EXPECT_EQ(message([&] { c.w.attr("a", 1); }), "invalid xml attr call");
  c.w.ctag();
  EXPECT_EQ(message([&] { c.w.ctag(); }), "xml tag stack underflow");
  // The refused calls have written nothing, and the writer kept working after them.
  EXPECT_EQ(c.text, "<r>x</r>");

  // Errors of the sink reach the caller unchanged.
  xml_writer w;
  w.create([](string_view) { throw EWriteError(u"Stream write error"); });
  EXPECT_THROW(w.otag("r"), EWriteError);
}
