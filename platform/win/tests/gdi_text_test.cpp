// Text with DejaVu Sans at 96 DPI: metrics that repeat, extents, baseline
// alignment, backgrounds, and DrawText's measuring and drawing rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win/tests/gdi_test_util.h"
#include "platform/win/win_headless.h"

using namespace gditest;

namespace {

HFONT MakeFont(int height, const char16_t* face = u"DejaVu Sans", LONG weight = FW_NORMAL) {
  LOGFONTW lf;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  std::u16string f = face;
  std::copy(f.begin(), f.end(), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

// A DIB with a font selected, white text on black, transparent background.
struct TextDib : Dib {
  HFONT font;
  HGDIOBJ oldFont;
  TextDib(int w, int h, int height = -13, const char16_t* face = u"DejaVu Sans")
      : Dib(w, h), font(MakeFont(height, face)) {
    oldFont = SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
  }
  ~TextDib() {
    SelectObject(dc, oldFont);
    DeleteObject(font);
  }
  int Width(const std::u16string& s) {
    SIZE sz;
    GetTextExtentPoint32W(dc, s.data(), static_cast<int>(s.size()), &sz);
    return sz.cx;
  }
  // The bounding box of the drawn (white) pixels.
  RECT Ink(uint32_t rgb = 0xFFFFFF) const {
    RECT r{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (Rgb(x, y) == rgb)
          r = {std::min<LONG>(r.left, x), std::min<LONG>(r.top, y), std::max<LONG>(r.right, x + 1),
               std::max<LONG>(r.bottom, y + 1)};
    return r;
  }
};

class GdiText : public ::testing::Test {
 protected:
  void SetUp() override { platform::win::Headless(); }
};

TEST_F(GdiText, MetricsOfDejaVuSansRepeat) {
  struct Case {
    int height, tmHeight, ascent, descent, internal, ave, hello;
  } cases[] = {
      {-11, 13, 10, 3, 2, 6, 63},
      {-12, 14, 11, 3, 2, 6, 68},
      {-13, 15, 12, 3, 2, 7, 69},
      {-16, 19, 15, 4, 3, 8, 85},
  };
  for (const Case& c : cases) {
    TextDib d(4, 4, c.height);
    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(d.dc, &tm));
    EXPECT_EQ(tm.tmHeight, c.tmHeight) << c.height;
    EXPECT_EQ(tm.tmAscent, c.ascent) << c.height;
    EXPECT_EQ(tm.tmDescent, c.descent) << c.height;
    EXPECT_EQ(tm.tmInternalLeading, c.internal) << c.height;
    EXPECT_EQ(tm.tmExternalLeading, 0) << c.height;
    EXPECT_EQ(tm.tmAveCharWidth, c.ave) << c.height;
    EXPECT_EQ(d.Width(u"Hello world"), c.hello) << c.height;
  }
  // A positive height is the cell height.
  TextDib cell(4, 4, 19);
  TEXTMETRICW tm;
  GetTextMetricsW(cell.dc, &tm);
  EXPECT_EQ(tm.tmHeight, 19);
  EXPECT_EQ(tm.tmInternalLeading, 3);
  // Bold is wider.
  HFONT bold = MakeFont(-13, u"DejaVu Sans", FW_BOLD);
  TextDib d(4, 4);
  int normal = d.Width(u"Hello world");
  SelectObject(d.dc, bold);
  EXPECT_GT(d.Width(u"Hello world"), normal);
  SelectObject(d.dc, d.font);
  DeleteObject(bold);
  EXPECT_EQ(d.Width(u""), 0);
}

TEST_F(GdiText, TextOutAlignsOnTopOrBaselineAndFillsAnOpaqueCell) {
  TextDib top(40, 40);
  TextOutW(top.dc, 5, 5, u"H", 1);
  RECT a = top.Ink();
  TextDib base(40, 40);
  SetTextAlign(base.dc, TA_BASELINE);
  TextOutW(base.dc, 5, 5 + 12, u"H", 1);  // the baseline lies ascent (12) below the top
  EXPECT_EQ(base.Ink(), a);
  EXPECT_EQ(a.bottom, 5 + 12);  // 'H' stands on the baseline
  // Opaque: the background fills the text's cell, width x tmHeight.
  TextDib op(40, 40);
  SetBkMode(op.dc, OPAQUE);
  SetBkColor(op.dc, RGB(0, 0, 255));
  TextOutW(op.dc, 3, 4, u"Hi", 2);
  EXPECT_EQ(op.Ink(0x0000FF).left, 3);
  EXPECT_EQ(op.Ink(0x0000FF).top, 4);
  EXPECT_EQ(op.Rgb(3 + op.Width(u"Hi") - 1, 4 + 14), 0x0000FFu);
  EXPECT_EQ(op.Rgb(3 + op.Width(u"Hi"), 4), 0u);
  EXPECT_EQ(op.Rgb(3, 4 + 15), 0u);
  // The text's pixels carry alpha 0 on a DIB section, like all GDI drawing.
  EXPECT_EQ(op.At(op.Ink().left, op.Ink().top) >> 24, 0u);
  // Right alignment ends at x.
  TextDib right(40, 20);
  SetTextAlign(right.dc, TA_RIGHT);
  TextOutW(right.dc, 30, 0, u"H", 1);
  EXPECT_LE(right.Ink().right, 30);
  EXPECT_GE(right.Ink().right, 28);
}

TEST_F(GdiText, DrawTextCalcRectTable) {
  TextDib d(4, 4);
  const int line = 15;
  struct Case {
    const char16_t* text;
    UINT format;
    int width;              // of the rectangle given
    std::u16string widest;  // the line whose width the result has
    int lines;
  } cases[] = {
      {u"Hello world", DT_SINGLELINE, 10, u"Hello world", 1},
      {u"Hello world", DT_WORDBREAK, 500, u"Hello world", 1},  // shrinks to the text
      {u"Hello world", DT_WORDBREAK, 40, u"world", 2},         // "world" is the wider line
      {u"Hello world again", DT_WORDBREAK, d.Width(u"Hello world"), u"Hello world", 2},
      {u"Supercalifragilistic", DT_WORDBREAK, 40, u"Supercalifragilistic", 1},  // grows for a long word
      {u"a\nbb\r\nccc", 0, 5, u"ccc", 3},
      {u"a\nbb\r\nccc", DT_SINGLELINE, 5, u"abbccc", 1},
      {u"&File", 0, 100, u"File", 1},
      {u"&File", DT_NOPREFIX, 100, u"&File", 1},
      {u"A && B", 0, 100, u"A & B", 1},
      {u"Hello world", DT_SINGLELINE | DT_END_ELLIPSIS, 40, u"", 1},
      {u"one\n\nthree", DT_WORDBREAK, 100, u"three", 3},
  };
  for (const Case& c : cases) {
    RECT r{10, 20, 10 + c.width, 25};
    int h = DrawTextW(d.dc, c.text, -1, &r, c.format | DT_CALCRECT);
    EXPECT_EQ(h, c.lines * line) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.bottom, 20 + c.lines * line);
    EXPECT_EQ(r.left, 10);
    if (!c.widest.empty())
      EXPECT_EQ(r.right - r.left, d.Width(c.widest)) << c.format;
    else
      EXPECT_LE(r.right - r.left, c.width);
  }
  // An edit control breaks a word that is longer than the line.
  RECT r{0, 0, 40, 0};
  int h = DrawTextW(d.dc, u"Supercalifragilistic", -1, &r, DT_WORDBREAK | DT_EDITCONTROL | DT_CALCRECT);
  EXPECT_GT(h, line);
  EXPECT_LE(r.right, 40);
  // No text: an empty rectangle.
  RECT e{5, 5, 50, 50};
  EXPECT_EQ(DrawTextW(d.dc, u"", 0, &e, DT_CALCRECT), 0);
  EXPECT_EQ(e, (RECT{5, 5, 5, 5}));
}

TEST_F(GdiText, DrawTextPlacesClipsAndUnderlinesPrefixes) {
  TextDib d(100, 40);
  RECT r{0, 0, 100, 40};
  int h = DrawTextW(d.dc, u"H", 1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  RECT ink = d.Ink();
  int w = d.Width(u"H");
  EXPECT_EQ(h, (40 - 15) / 2 + 15);  // offset of the text's bottom from the top
  EXPECT_GE(ink.left, (100 - w) / 2);
  EXPECT_LE(ink.right, (100 - w) / 2 + w);
  EXPECT_EQ(ink.bottom, (40 - 15) / 2 + 12);
  // Clipped to the rectangle unless DT_NOCLIP.
  TextDib c(60, 20);
  RECT small{0, 0, 4, 20};
  DrawTextW(c.dc, u"Hello", -1, &small, DT_SINGLELINE);
  EXPECT_LE(c.Ink().right, 4);
  DrawTextW(c.dc, u"Hello", -1, &small, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_GT(c.Ink().right, 20);
  // An edit control leaves out a last line that would be cut off; plain word breaking shows its top part.
  TextDib e(200, 40), p(200, 40);
  RECT two{0, 0, 200, 20};
  DrawTextW(e.dc, u"First\nSecond", -1, &two, DT_WORDBREAK | DT_EDITCONTROL);
  DrawTextW(p.dc, u"First\nSecond", -1, &two, DT_WORDBREAK);
  EXPECT_LE(e.Ink().bottom, 15);
  EXPECT_GT(p.Ink().bottom, 15);
  EXPECT_LE(p.Ink().bottom, 20);
  // '&' underlines the next character one pixel below the baseline; DT_HIDEPREFIX hides the line.
  TextDib u(60, 20), hid(60, 20);
  RECT ur{0, 0, 60, 20};
  DrawTextW(u.dc, u"&Fi", -1, &ur, DT_SINGLELINE);
  DrawTextW(hid.dc, u"&Fi", -1, &ur, DT_SINGLELINE | DT_HIDEPREFIX);
  int fw = u.Width(u"F");
  EXPECT_EQ(u.Row(13, 0xFFFFFF, 0, fw), std::string(fw, '#'));
  EXPECT_EQ(hid.Row(13, 0xFFFFFF, 0, fw), std::string(fw, '.'));
}

TEST_F(GdiText, EllipsesAndTheModifiedString) {
  TextDib d(200, 20);
  char16_t buf[32] = u"Hello wonderful world";
  RECT r{0, 0, 60, 20};
  DrawTextW(d.dc, buf, -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  std::u16string out = buf;
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out.substr(out.size() - 3), u"...");
  EXPECT_LE(d.Width(out), 60);
  EXPECT_GT(d.Width(out + u"x"), 0);
  EXPECT_LE(d.Ink().right, 60);
  // A path keeps its last part.
  char16_t path[64] = u"C:\\Program Files\\Velmora\\data\\file.txt";
  RECT pr{0, 0, d.Width(u"C:\\Pro...\\file.txt") + 1, 20};
  DrawTextW(d.dc, path, -1, &pr, DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS | DT_MODIFYSTRING);
  std::u16string p = path;
  EXPECT_EQ(p.substr(p.size() - 9), u"\\file.txt");
  EXPECT_NE(p.find(u"..."), std::u16string::npos);
  // Text that fits is left alone.
  char16_t fits[16] = u"Hi";
  RECT fr{0, 0, 100, 20};
  DrawTextW(d.dc, fits, -1, &fr, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  EXPECT_EQ(std::u16string(fits), u"Hi");
}

// Shortening a line costs about what shows of it, not its length: a cell of
// a million characters is cut to the longest beginning that fits with its
// dots, as a short one is. A surrogate pair is never cut in half, and a
// path whose last part alone is too wide keeps as much of it as fits.
TEST_F(GdiText, LongTextsAreShortenedByWhatShows) {
  TextDib d(200, 20);
  const auto shorten = [&](const std::u16string& text, UINT format, int width) {
    std::vector<char16_t> buf(text.begin(), text.end());
    buf.resize(text.size() + 4, 0);
    RECT r{0, 0, width, 20};
    DrawTextW(d.dc, buf.data(), static_cast<int>(text.size()), &r,
              DT_SINGLELINE | DT_NOPREFIX | DT_MODIFYSTRING | format);
    return std::u16string(buf.data());
  };
  std::u16string text;
  for (int i = 0; text.size() < 1000000; ++i) text += u"word" + std::u16string(1, u'0' + i % 10) + u" ";
  for (UINT format : {UINT(DT_END_ELLIPSIS), UINT(DT_PATH_ELLIPSIS | DT_END_ELLIPSIS | DT_WORD_ELLIPSIS)}) {
    const std::u16string out = shorten(text, format, 120);
    ASSERT_GE(out.size(), 4u);
    ASSERT_EQ(out.substr(out.size() - 3), u"...");
    const size_t kept = out.size() - 3;
    EXPECT_EQ(out.substr(0, kept), text.substr(0, kept));
    EXPECT_LE(d.Width(out), 120);
    EXPECT_GT(d.Width(text.substr(0, kept + 1) + u"..."), 120);
  }

  std::u16string clefs;
  for (int i = 0; i < 5000; ++i) clefs += u"\U0001D11E";
  const std::u16string cut = shorten(clefs, DT_END_ELLIPSIS, 50);
  ASSERT_GE(cut.size(), 3u);
  EXPECT_EQ((cut.size() - 3) % 2, 0u);
  EXPECT_EQ(cut.substr(0, cut.size() - 3), clefs.substr(0, cut.size() - 3));

  const std::u16string path = u"C:\\data\\" + std::u16string(20000, u'x') + u".xml";
  const std::u16string name = shorten(path, DT_PATH_ELLIPSIS | DT_END_ELLIPSIS, 100);
  EXPECT_EQ(name.substr(0, 5), u"...\\x");
  EXPECT_EQ(name.substr(name.size() - 4), u"x...");
  EXPECT_LE(d.Width(name), 100);
}

TEST_F(GdiText, MarlettArrowsAreDrawnByTheLayer) {
  TextDib d(20, 20, -16, u"Marlett");
  SIZE s;
  GetTextExtentPoint32W(d.dc, u"5", 1, &s);
  EXPECT_GE(s.cx, 6);
  EXPECT_EQ(s.cy, 16);
  RECT r{0, 0, 20, 20};
  DrawTextW(d.dc, u"5", 1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);  // up arrow: widest at the bottom
  RECT ink = d.Ink();
  ASSERT_LT(ink.top, ink.bottom);
  int topWidth = 0, bottomWidth = 0;
  for (int x = 0; x < 20; ++x) {
    topWidth += d.Rgb(x, ink.top) != 0;
    bottomWidth += d.Rgb(x, ink.bottom - 1) != 0;
  }
  EXPECT_EQ(topWidth, 1);
  EXPECT_EQ(bottomWidth, 2 * (ink.bottom - ink.top) - 1);
}

}  // namespace
