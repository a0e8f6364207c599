/*
 * Checks the line breaker at three levels: the action computed after each UTF-16 unit of a string,
 * the class looked up for single code points, and the layout of the range table holding those
 * classes. The string cases run classification first and then the break computation over one
 * shared array, since the second pass works on the classes the first one stored. The last test
 * skips classification on purpose, to show that a class of 0 makes the computation throw.
 */
#include "libs/layoutengine/src/layout_linebreak.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/rtl_exception.h"

namespace layout {
namespace {

// Actions per unit as one letter: d direct, i indirect, c combining indirect,
// p combining prohibited, x prohibited, E explicit.
std::string Actions(const std::u16string& text) {
  std::vector<TCharBreakInfo> chars(text.size());
  // Each UTF-16 unit gets its own entry, so a surrogate pair goes in as two halves and yields two
  // letters.
  for (size_t i = 0; i < text.size(); ++i) chars[i].CodePoint = text[i];
  ClassifyLineBreaks(chars.data(), int(chars.size()));
  ComputeLineBreaks(chars.data(), int(chars.size()));
  std::string out;
  // The break code is used as an index, so the letters must stay in the numeric order of the
  // codes: 0 gives d, 4 gives x, 5 gives E.
  for (const auto& c : chars) out += "dicpxE"[c.BreakCode];
  return out;
}

TEST(LineBreak, ActionsPerUnit) {
  struct Case {
    const char* name;
    std::u16string text;
    const char* actions;
  };
  // The letter at position i tells what may happen between unit i and the next one. For "a b" that
  // is x (no break before the space), i (break allowed after it) and E for the end of the text.
  const Case cases[] = {
      {"space: break after it", u"a b", "xiE"},
      {"AL OP direct", u"a(b", "dxE"},
      {"OP prohibits", u"(a", "xE"},
      {"CL before AL direct", u")a", "dE"},
      {"CR LF one hard break", u"x\r\ny", "xxEE"},
      {"lone CR", u"x\ry", "xEE"},
      {"LF", u"x\ny", "xEE"},
      {"NL", u"x\u0085y", "xEE"},
      {"BK form feed and line separator", u"a\fb\u2028c", "xExEE"},
      {"trailing space", u"ab ", "xxE"},
      {"two spaces", u"a  b", "xxiE"},
      {"objects side by side", u"\uFFFC\uFFFC", "xE"},
      {"object after space", u"a \uFFFC", "xiE"},
      {"combining mark after letter", u"a\u0301b", "xxE"},
      {"combining mark after space", u"a \u0301b", "xcxE"},
      {"combining mark after OP", u"(\u0301a", "pxE"},
      {"ZW gives a direct break", u"a\u200Bb", "xdE"},
      {"WJ joins", u"a\u2060b", "xxE"},
      {"GL joins across no-break space", u"a\u00A0b", "xxE"},
      {"GL may start a line after a space", u"a \u00A0b", "xixE"},
      {"ID ID direct", u"\u4E00\u4E01", "dE"},
      {"hyphen then letter", u"a-b", "xdE"},
      {"hyphen then digit", u"a-1", "xxE"},
      {"Thai word unbroken", u"\u0E20\u0E32\u0E29\u0E32", "xxxE"},
      {"surrogate pair of ideographs", u"\U00020000\U00020001", "xdxE"},
      {"surrogate pair of letters", u"a\U0001D400b", "xxxE"},
      {"lone low surrogate acts as letter", u"a\xDC00 b", "xxiE"},
      {"lone high surrogate at the end", u"a\xD800", "xE"},
      {"single unit", u"a", "E"},
      {"leading space", u" a", "iE"},
  };
  for (const auto& c : cases) EXPECT_EQ(Actions(c.text), c.actions) << c.name;
  EXPECT_EQ(Actions(u""), "");
}

TEST(LineBreak, ClassesOfTellingCodePoints) {
  struct Case {
    uint32_t cp;
    uint8_t cls;
  };
  const Case cases[] = {
      {0x09, lbBA},   {0x20, lbSP},   {0x24, lbPR},   {0x5C, lbPR},   {0x7F, lbCM},   {0x0085, lbNL},
      {0x00A0, lbGL}, {0x0E01, lbSA}, {0x0E81, lbSA}, {0x200B, lbZW}, {0x2028, lbBK}, {0x2029, lbBK},
      {0x2060, lbWJ}, {0xFEFF, lbWJ}, {0xAC00, lbH2}, {0xAC01, lbH3}, {0xD7A3, lbH3}, {0xD800, lbSG},
      {0xDFFF, lbSG}, {0xFFFC, lbCB}, {0x1100, lbJL}, {0x4E00, lbID},
      // Beyond the last range, and a code point Unicode 6.0 had not assigned.
      {0x10FFFF, 0},  {0x0378, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GetLineBreakClass(c.cp), c.cls) << std::hex << c.cp;
}

// Ranges must ascend without overlapping and start at 0x80 or above, so the classes of ASCII
// characters have to come from elsewhere.
TEST(LineBreak, RangeTableShape) {
  using detail::LineBreakRangeCount;
  using detail::LineBreakRanges;
  int h2 = 0, h3 = 0, sa = 0;
  for (int i = 0; i < LineBreakRangeCount; ++i) {
    // Copies: the packed fields cannot be bound to references.
    const uint32_t first = LineBreakRanges[i].First, last = LineBreakRanges[i].Last;
    const detail::TLineBreakRange r{first, last, LineBreakRanges[i].Class};
    EXPECT_LE(first, last);
    EXPECT_GE(first, 0x80u);
    if (i > 0) {
      const uint32_t previousLast = LineBreakRanges[i - 1].Last;
      EXPECT_GT(first, previousLast);
    }
    // Class 0 may not be stored, because the lookup returns it for code points that no range
    // covers.
    EXPECT_TRUE(r.Class >= 1 && r.Class <= lbAI);
    h2 += r.Class == lbH2;
    h3 += r.Class == lbH3;
    if (r.Class == lbSA && ((r.First >= 0x0E00 && r.Last <= 0x0E7F) || (r.First >= 0x0E80 && r.Last <= 0x0EFF))) ++sa;
  }
  // Hangul has 19 * 21 = 399 blocks of 28 syllables: one H2 (0xAC00), then a run of 27 H3 (0xAC01
  // to 0xAC1B).
  EXPECT_EQ(h2, 399);
  EXPECT_EQ(h3, 399);
  EXPECT_GT(sa, 0);
  // Every Thai and Lao letter is SA.
  for (uint32_t cp = 0x0E01; cp <= 0x0E2E; ++cp) EXPECT_EQ(GetLineBreakClass(cp), lbSA) << std::hex << cp;
}

TEST(LineBreak, ClassOutsideThePairTableIsAnAssertion) {
  // Raw classes that skipped classification (SP is handled; 0 is not).
  TCharBreakInfo chars[2] = {{u'a', lbAL, 0}, {u'?', 0, 0}};
  try {
    ComputeLineBreaks(chars, 2);
    FAIL();
  } catch (const platform::rtl::Exception& e) {
    // Only the start of the message is compared, so the assertion may move to another line.
    EXPECT_TRUE(e.Message().starts_with(u"Assertion failure (layout_linebreak, line "));
  }
}

}  // namespace
}  // namespace layout
