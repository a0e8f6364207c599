// Signs that the interface face lacks come from an installed face that has
// them, measured and drawn alike: the weld grid's star in Nimbus Sans, the
// search results' arrow in a CJK face.
#include "platform/win/win_gdi.h"
#include "platform/win/win_user.h"
#include "velmora/pages/font_tests/other_fonts.h"

namespace velmora::fonttest {
namespace {

using namespace platform::win;

class GlyphsFontTest : public OtherFontsTest {};

// The ink of a text drawn black on white in a 64-pixel square: its pixel
// count and bounding box, and whether its middle is inked (a missing
// glyph's box is hollow).
struct TInk {
  int Count = 0;
  RECT Box{64, 64, -1, -1};
  bool Middle = false;
  int Advance = 0;
};

TInk InkOf(const String& face, const String& text, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = 64;
  bi.bmiHeader.biHeight = -64;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  RECT all{0, 0, 64, 64};
  HBRUSH white = CreateSolidBrush(0xFFFFFF);
  FillRect(dc, &all, white);
  DeleteObject(white);
  HFONT font = CreateFontW(-height, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, NONANTIALIASED_QUALITY, 0, face.c_str());
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, 0);
  TInk ink;
  SIZE size{0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ink.Advance = size.cx;
  RECT r{8, 8, 64, 64};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_NOPREFIX);
  const auto* px = static_cast<const uint32_t*>(bits);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if ((px[y * 64 + x] & 0xFFFFFF) == 0) {
        ++ink.Count;
        ink.Box = RECT{std::min<LONG>(ink.Box.left, x), std::min<LONG>(ink.Box.top, y),
                       std::max<LONG>(ink.Box.right, x), std::max<LONG>(ink.Box.bottom, y)};
      }
  if (ink.Count) {
    const int mx = (ink.Box.left + ink.Box.right) / 2, my = (ink.Box.top + ink.Box.bottom) / 2;
    for (int y = my - 1; y <= my + 1; ++y)
      for (int x = mx - 1; x <= mx + 1; ++x) ink.Middle |= (px[y * 64 + x] & 0xFFFFFF) == 0;
  }
  SelectObject(dc, oldFont);
  DeleteObject(font);
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return ink;
}

TEST_F(GlyphsFontTest, SignsTheFaceLacksComeFromAFaceThatHasThem) {
  const struct {
    String Face, Text;
  } cases[] = {
      {kLatinFace, u"\u2605"},  // ★, the weld grid's quick-collection column
      {kCjkFace, u"\u2794"},    // ➔, a search result's parent
      {kLatinFace, u"\u2794"},
  };
  for (const auto& c : cases)
    for (const int height : {12, 24}) {
      SCOPED_TRACE(platform::rtl::StringToUtf8(c.Face + u" " + c.Text) + " " + std::to_string(height));
      const TInk ink = InkOf(c.Face, c.Text, height);
      EXPECT_GT(ink.Count, height) << "blank";
      EXPECT_TRUE(ink.Middle) << "a hollow box";
      // Measured as drawn: the ink lies within the advance.
      EXPECT_LE(ink.Box.right - ink.Box.left + 1, ink.Advance + 2);
    }
}

}  // namespace
}  // namespace velmora::fonttest
