// Text drawn from the fonts' word and glyph caches against the same text
// shaped and drawn run by run (the caches switched off): a sheet of every
// style, size, colour, clip and DrawText layout the toolkit uses, in every
// smoothing mode, must come out pixel for pixel the same, and so must every
// measurement.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/tests/gdi_test_util.h"
#include "platform/win/win_gdi_internal.h"
#include "platform/win/win_headless.h"

using namespace gditest;

namespace {

constexpr int kW = 900, kH = 3300;

HFONT Font(int height, const char16_t* face, LONG weight, BYTE italic, BYTE underline, BYTE strike) {
  LOGFONTW lf;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strike;
  std::u16string f = face;
  std::copy(f.begin(), f.end(), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

const char16_t* const kTexts[] = {
    u"Weld seam 12 passed: AVAWAY fi fl ffi Tw Ty",
    u"Bond line \u00e9t\u00e9 \u00fcber na\u00efve \u00c5ngstr\u00f6m \u03b1\u03b2\u03b3 \u0416\u0438\u0437\u043d\u044c",
    u"  leading and trailing spaces  ",
    u"Tab\there, \u05e9\u05dc\u05d5\u05dd mixed",
    u"fj ij' \"quoted\" (brackets) [x] {y} 0123456789 %&/\\",
};

// Draws the sheet and returns every measurement it made along the way.
std::vector<int> DrawSheet(HDC dc) {
  std::vector<int> measured;
  RECT all{0, 0, kW, kH};
  FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
  struct Style {
    int height;
    const char16_t* face;
    LONG weight;
    BYTE italic, underline, strike;
    COLORREF color;
  };
  const Style styles[] = {
      {-9, u"DejaVu Sans", FW_NORMAL, 0, 0, 0, RGB(0, 0, 0)},
      {-12, u"DejaVu Sans", FW_BOLD, 0, 0, 0, RGB(200, 30, 30)},
      {-13, u"DejaVu Serif", FW_NORMAL, 1, 0, 0, RGB(20, 90, 200)},
      {-13, u"DejaVu Sans", FW_BOLD, 1, 1, 0, RGB(0, 0, 0)},
      {16, u"DejaVu Sans Mono", FW_NORMAL, 0, 0, 1, RGB(0, 128, 0)},
      {-17, u"", FW_NORMAL, 0, 0, 0, RGB(90, 90, 90)},
      {-22, u"Nimbus Sans", FW_LIGHT, 0, 0, 0, RGB(255, 255, 255)},
      {-30, u"DejaVu Serif", FW_BOLD, 1, 0, 0, RGB(120, 0, 160)},
      {-70, u"DejaVu Sans", FW_NORMAL, 0, 0, 0, RGB(10, 10, 10)},
  };
  int y = 0;
  for (const Style& s : styles) {
    HFONT f = Font(s.height, s.face, s.weight, s.italic, s.underline, s.strike);
    HGDIOBJ old = SelectObject(dc, f);
    SetTextColor(dc, s.color);
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    for (int i = 0; i < 2; ++i) {
      const char16_t* t = kTexts[(y / 7 + i) % 5];
      int n = static_cast<int>(std::char_traits<char16_t>::length(t));
      // Opaque and transparent runs, one with its background on a dark ground.
      SetBkMode(dc, i ? OPAQUE : TRANSPARENT);
      SetBkColor(dc, RGB(40, 40, 60));
      TextOutW(dc, 4 + i * 3, y, t, n);
      SIZE sz;
      GetTextExtentPoint32W(dc, t, n, &sz);
      measured.push_back(sz.cx);
      y += tm.tmHeight;
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    TextOutW(dc, kW / 2, y + tm.tmAscent, u"Centred on its baseline", 23);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    // Clipped by ExtTextOut's rectangle half way through a line of glyphs.
    RECT cut{20, y + tm.tmHeight + 2, 20 + 7 * tm.tmAveCharWidth, y + tm.tmHeight + tm.tmHeight / 2 + 2};
    ExtTextOutW(dc, 10, y + tm.tmHeight, ETO_CLIPPED, &cut, kTexts[0], 20, nullptr);
    y += 2 * tm.tmHeight + 2;
    SelectObject(dc, old);
    DeleteObject(f);
  }

  // DrawText's layouts on an interface-sized font and a large one.
  for (int height : {-12, -19}) {
    HFONT f = Font(height, u"DejaVu Sans", FW_NORMAL, 0, 0, 0);
    HGDIOBJ old = SelectObject(dc, f);
    SetTextColor(dc, RGB(0, 0, 0));
    const char16_t* para =
        u"Each inspection unit reports its &welds and bonds to the data server; a seam that fails is shown in red "
        u"until an operator signs it off.\r\nA second paragraph, with a_very_long_word_that_must_break_somewhere_"
        u"inside_itself and C:\\Program Files\\Velmora\\data\\units\\seam.qov";
    struct Layout {
      UINT format;
      int width, height;
    };
    const Layout layouts[] = {
        {DT_WORDBREAK, 300, 120},
        {DT_WORDBREAK | DT_CENTER | DT_EDITCONTROL, 260, 90},
        {DT_WORDBREAK | DT_RIGHT | DT_NOPREFIX, 280, 120},
        {DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, 250, 30},
        {DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_BOTTOM, 250, 30},
        {DT_SINGLELINE | DT_CENTER | DT_HIDEPREFIX, 200, 24},
        {DT_SINGLELINE | DT_NOCLIP, 120, 20},
    };
    int x = 4;
    for (const Layout& l : layouts) {
      RECT calc{0, 0, l.width, 0};
      measured.push_back(DrawTextW(dc, para, -1, &calc, l.format | DT_CALCRECT));
      measured.push_back(calc.right);
      RECT r{x, y, x + l.width, y + l.height};
      measured.push_back(DrawTextW(dc, para, -1, &r, l.format));
      y += l.height + 4;
      x = x == 4 ? 300 : 4;
    }
    SelectObject(dc, old);
    DeleteObject(f);
  }

  // Characters placed by dx (tight, spread and overlapping), tab columns,
  // right-to-left and joined scripts, and large decorated fonts.
  struct Placed {
    int height;
    LONG weight;
    BYTE italic, underline, strike;
  };
  const Placed placed[] = {
      {-12, FW_NORMAL, 0, 1, 0}, {-15, FW_BOLD, 1, 0, 1}, {-64, FW_NORMAL, 1, 1, 0}, {-90, FW_BOLD, 0, 0, 1},
  };
  for (const Placed& s : placed) {
    HFONT f = Font(s.height, u"DejaVu Sans", s.weight, s.italic, s.underline, s.strike);
    HGDIOBJ old = SelectObject(dc, f);
    SetTextColor(dc, RGB(30, 60, 160));
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    const char16_t* t = kTexts[0];
    std::vector<int> dx;
    for (int i = 0; i < 16; ++i) dx.push_back(tm.tmAveCharWidth + (i % 3 - 1) * tm.tmAveCharWidth / 2);
    ExtTextOutW(dc, 4, y, 0, nullptr, t, 16, dx.data());
    SetBkMode(dc, OPAQUE);
    ExtTextOutW(dc, kW / 2, y, 0, nullptr, u"Tab\there", 8, std::vector<int>(8, tm.tmAveCharWidth).data());
    SetBkMode(dc, TRANSPARENT);
    y += tm.tmHeight;
    const char16_t* table = u"Unit\tSeam\tResult\r\nA-12\t\t3 passed\r\n\tB-7 very long name\tfailed &now";
    RECT r{4, y, kW - 4, y + 3 * tm.tmHeight};
    measured.push_back(DrawTextW(dc, table, -1, &r, DT_EXPANDTABS));
    y += 3 * tm.tmHeight;
    const char16_t* scripts[] = {u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd 123 seam",
                                 u"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 weld"};
    for (const char16_t* line : scripts) {
      TextOutW(dc, 4, y, line, static_cast<int>(std::char_traits<char16_t>::length(line)));
      SIZE sz;
      GetTextExtentPoint32W(dc, line, static_cast<int>(std::char_traits<char16_t>::length(line)), &sz);
      measured.push_back(sz.cx);
      y += tm.tmHeight;
    }
    SelectObject(dc, old);
    DeleteObject(f);
  }

  // A clip region of two bands across a line of glyphs.
  HFONT f = Font(-24, u"DejaVu Sans", FW_BOLD, 0, 0, 0);
  HGDIOBJ old = SelectObject(dc, f);
  HRGN band = CreateRectRgn(0, y + 2, kW, y + 9);
  HRGN second = CreateRectRgn(0, y + 14, kW, y + 20);
  CombineRgn(band, band, second, RGN_OR);
  SelectClipRgn(dc, band);
  SetTextColor(dc, RGB(0, 90, 0));
  TextOutW(dc, 6, y, kTexts[1], 30);
  SelectClipRgn(dc, nullptr);
  DeleteObject(band);
  DeleteObject(second);
  SelectObject(dc, old);
  DeleteObject(f);
  return measured;
}

struct Sheet {
  std::vector<uint32_t> px;
  std::vector<int> measured;
};

Sheet Draw(bool cached) {
  detail::UseGlyphCache(cached);
  Dib d(kW, kH);
  Sheet s;
  s.measured = DrawSheet(d.dc);
  // Twice: the second sheet comes from warm caches.
  s.measured = DrawSheet(d.dc);
  s.px.assign(d.px, d.px + kW * kH);
  detail::UseGlyphCache(true);
  return s;
}

class GlyphCache : public ::testing::TestWithParam<TFontSmoothing> {
 protected:
  void TearDown() override {
    detail::UseGlyphCache(true);
    Headless()->SetFontSmoothing(TFontSmoothing::None);
  }
};

}  // namespace

TEST_P(GlyphCache, SheetMatchesTheRunByRunDrawing) {
  Headless()->SetFontSmoothing(GetParam());
  Sheet slow = Draw(false), fast = Draw(true);
  EXPECT_EQ(fast.measured, slow.measured);
  int differ = 0, firstX = -1, firstY = -1, inked = 0;
  for (int i = 0; i < kW * kH; ++i) {
    inked += slow.px[i] != slow.px[0];
    if (fast.px[i] != slow.px[i] && differ++ == 0) {
      firstX = i % kW;
      firstY = i / kW;
    }
  }
  EXPECT_EQ(differ, 0) << "first at " << firstX << "," << firstY << ": " << std::hex << fast.px[firstY * kW + firstX]
                       << " instead of " << slow.px[firstY * kW + firstX];
  EXPECT_GT(inked, 20000);
}

INSTANTIATE_TEST_SUITE_P(Smoothing, GlyphCache,
                         ::testing::Values(TFontSmoothing::None, TFontSmoothing::Grayscale, TFontSmoothing::Subpixel));

// The styles that once had to be drawn run by run now come from the cache;
// what still cannot is drawn whole.
TEST(GlyphCachePaths, DecoratedTabbedLargeAndRightToLeftRunsAreCached) {
  struct Case {
    int height;
    BYTE italic, underline, strike;
    TFontSmoothing smoothing;
    const char16_t* text;
    bool cached;
  };
  const Case cases[] = {
      {-13, 0, 1, 0, TFontSmoothing::None, u"Weld seam 12", true},
      {-13, 0, 0, 1, TFontSmoothing::Subpixel, u"Weld seam 12", true},
      {-13, 0, 1, 1, TFontSmoothing::Grayscale, u"Unit\tSeam\t\tResult", true},
      {-13, 0, 0, 0, TFontSmoothing::None, u"\u05e9\u05dc\u05d5\u05dd 123 seam", true},
      {-13, 0, 0, 0, TFontSmoothing::Grayscale, u"Tab\there, \u05e9\u05dc\u05d5\u05dd", true},
      {-13, 0, 1, 0, TFontSmoothing::Subpixel, u"\u0645\u0631\u062d\u0628\u0627 weld", true},
      {-70, 0, 1, 0, TFontSmoothing::None, u"AVAWAY fi", true},
      {-120, 1, 0, 1, TFontSmoothing::None, u"Weld\tseam", true},
      // Drawn whole: tabs in a decorated right-to-left text, control characters,
      // smoothed outlines, huge fonts.
      {-13, 0, 1, 0, TFontSmoothing::None, u"\u05e9\u05dc\u05d5\u05dd\tseam", false},
      {-13, 0, 0, 0, TFontSmoothing::None, u"bell\a", false},
      {-70, 0, 0, 1, TFontSmoothing::Grayscale, u"Weld seam", false},
      {-300, 0, 0, 0, TFontSmoothing::None, u"W", false},
  };
  for (const Case& c : cases) {
    Headless()->SetFontSmoothing(c.smoothing);
    HFONT f = Font(c.height, u"DejaVu Sans", FW_NORMAL, c.italic, c.underline, c.strike);
    detail::TGlyphRun run;
    int n = static_cast<int>(std::char_traits<char16_t>::length(c.text));
    bool cached = detail::LayoutGlyphs(detail::FontOf(f), c.text, n, run);
    std::string what(c.text, c.text + n);
    EXPECT_EQ(cached, c.cached) << c.height << " " << what;
    if (cached) {
      EXPECT_FALSE(run.glyphs.empty()) << what;
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(dc, f);
      SIZE sz;
      GetTextExtentPoint32W(dc, c.text, n, &sz);
      EXPECT_EQ(run.width, sz.cx) << what;
      SelectObject(dc, old);
      DeleteDC(dc);
      EXPECT_EQ(run.decorations.size(), size_t{c.underline} + c.strike) << what;
    }
    DeleteObject(f);
  }
  Headless()->SetFontSmoothing(TFontSmoothing::None);
}

namespace {

// The first glyph a font's cache gives for a word: its address tells which
// engine the font draws from.
const detail::TGlyphMask* FirstGlyphOfWord(HFONT f) {
  detail::TGlyphRun run;
  if (!detail::LayoutGlyphs(detail::FontOf(f), u"Weld", 4, run) || run.glyphs.empty()) return nullptr;
  return run.glyphs.front().mask;
}

}  // namespace

// A font made for each run painted and freed after it (rich content does so)
// draws from the caches of the fonts made alike before it; a font that
// differs in any field, or is made on another thread, has caches of its own.
TEST(GlyphCacheEngines, FontsMadeAlikeShareTheirCachesOnTheirThread) {
  Headless()->SetFontSmoothing(TFontSmoothing::None);
  detail::DropSharedTextEngines();
  HFONT first = Font(-13, u"DejaVu Sans", FW_NORMAL, 0, 0, 0);
  const detail::TGlyphMask* shared = FirstGlyphOfWord(first);
  ASSERT_NE(shared, nullptr);
  DeleteObject(first);
  HFONT again = Font(-13, u"DejaVu Sans", FW_NORMAL, 0, 0, 0);
  EXPECT_EQ(FirstGlyphOfWord(again), shared) << "made again after the first was freed";
  HFONT twin = Font(-13, u"DejaVu Sans", FW_NORMAL, 0, 0, 0);
  EXPECT_EQ(FirstGlyphOfWord(twin), shared) << "two alike alive at once";
  DeleteObject(twin);

  struct Other {
    int height;
    LONG weight;
    BYTE underline;
    const char16_t* face;
  };
  const Other others[] = {{-14, FW_NORMAL, 0, u"DejaVu Sans"},
                          {-13, FW_BOLD, 0, u"DejaVu Sans"},
                          {-13, FW_NORMAL, 1, u"DejaVu Sans"},
                          {-13, FW_NORMAL, 0, u"DejaVu Serif"}};
  for (const Other& o : others) {
    HFONT f = Font(o.height, o.face, o.weight, 0, o.underline, 0);
    EXPECT_NE(FirstGlyphOfWord(f), shared) << o.height << " " << o.weight << " " << int(o.underline);
    DeleteObject(f);
  }
  // Bi-level and smoothed glyphs of one LOGFONT are not mixed up.
  Headless()->SetFontSmoothing(TFontSmoothing::Grayscale);
  HFONT gray = Font(-13, u"DejaVu Sans", FW_NORMAL, 0, 0, 0);
  EXPECT_NE(FirstGlyphOfWord(gray), shared);
  DeleteObject(gray);
  Headless()->SetFontSmoothing(TFontSmoothing::None);

  const detail::TGlyphMask* elsewhere = nullptr;
  std::thread worker([&] {
    HFONT f = Font(-13, u"DejaVu Sans", FW_NORMAL, 0, 0, 0);
    elsewhere = FirstGlyphOfWord(f);
    DeleteObject(f);
    detail::DropSharedTextEngines();
  });
  worker.join();
  EXPECT_NE(elsewhere, shared);

  // Let go of: a live font keeps its caches, the next one made starts cold.
  detail::DropSharedTextEngines();
  EXPECT_EQ(FirstGlyphOfWord(again), shared);
  HFONT fresh = Font(-13, u"DejaVu Sans", FW_NORMAL, 0, 0, 0);
  EXPECT_NE(FirstGlyphOfWord(fresh), shared);
  DeleteObject(fresh);
  DeleteObject(again);
}

// Many fonts made one after another: the engines no font holds are let go,
// and a font still alive keeps drawing the same pixels as one made afresh.
TEST(GlyphCacheEngines, ManyFontsKeepDrawingAlike) {
  Headless()->SetFontSmoothing(TFontSmoothing::None);
  Dib kept(200, 40), fresh(200, 40);
  HFONT alive = Font(-13, u"DejaVu Sans", FW_NORMAL, 0, 1, 0);
  for (int i = 0; i < 200; ++i) {
    HFONT f = Font(-8 - i % 100, u"DejaVu Sans", i < 100 ? FW_NORMAL : FW_BOLD, 0, 0, 0);
    EXPECT_NE(FirstGlyphOfWord(f), nullptr);
    DeleteObject(f);
  }
  auto draw = [](Dib& d, HFONT f) {
    RECT all{0, 0, 200, 40};
    FillRect(d.dc, &all, GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ old = SelectObject(d.dc, f);
    SetBkMode(d.dc, TRANSPARENT);
    TextOutW(d.dc, 2, 2, u"Weld\tseam 12", 12);
    SelectObject(d.dc, old);
  };
  draw(kept, alive);
  detail::DropSharedTextEngines();
  HFONT other = Font(-13, u"DejaVu Sans", FW_NORMAL, 0, 1, 0);
  draw(fresh, other);
  EXPECT_TRUE(std::equal(kept.px, kept.px + 200 * 40, fresh.px));
  EXPECT_TRUE(std::any_of(kept.px, kept.px + 200 * 40, [&](uint32_t p) { return p != kept.px[0]; }));
  DeleteObject(other);
  DeleteObject(alive);
}
