// Balloons and hints in Nimbus Sans and in a CJK face at 1x and 2x: on the
// screen however near its edge they point, and their text inside them with
// room on both sides, drawn in the font it was measured with.
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/win/win_headless.h"
#include "velmora/pages/font_tests/other_fonts.h"

namespace velmora::fonttest {
namespace {

using namespace platform::vcl;
using namespace platform::win;

class HintsFontTest : public OtherFontsTest {};

// The columns of a window that hold dark ink (the text), as [first, last]:
// frame lines (rows dark across most of the width, and `edge` columns at
// each side) do not count.
std::pair<int, int> InkColumns(HWND hwnd, int edge) {
  RECT r;
  GetWindowRect(hwnd, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const auto dark = [&](int x, int y) {
    const uint32_t p = ReadWindowPixel(hwnd, x, y);
    return ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3 < 100;
  };
  int first = -1, last = -1;
  for (int y = 0; y < h; ++y) {
    int n = 0;
    for (int x = 0; x < w; ++x) n += dark(x, y);
    if (n > w / 2) continue;
    for (int x = edge; x < w - edge; ++x)
      if (dark(x, y)) {
        if (first < 0 || x < first) first = x;
        last = std::max(last, x);
      }
  }
  return {first, last};
}

TEST_F(HintsFontTest, BalloonsStayOnTheScreenWithTheirTextInside) {
  const String text = u"Please provide a numeric value between 0,10 and 15,00";
  for (const String& face : {kLatinFace, kCjkFace})
    for (const int dpi : {96, 192})
      for (const TBalloonHintStyle style : {bhsStandard, bhsBalloon})
        for (const int targetX : {40, 1880}) {
          SCOPED_TRACE(platform::rtl::StringToUtf8(face) + " at " + std::to_string(dpi) +
                       (style == bhsStandard ? " standard" : " balloon") + " x " + std::to_string(targetX));
          Use(face, dpi);
          TBalloonHint hint(nullptr);
          hint.Style = style;
          hint.Delay = 0;
          hint.Title = style == bhsBalloon ? u"Invalid Input" : u"";
          hint.Description = text;
          hint.ShowHint(TRect{targetX, 500, targetX + 30, 520});
          vcltest::Pump();
          ASSERT_NE(hint.Window(), nullptr);
          HWND w = hint.Window()->Handle();
          UpdateWindow(w);
          RECT r;
          GetWindowRect(w, &r);
          EXPECT_GE(r.left, 0);
          EXPECT_LE(r.right, 1920) << "past the screen's right edge";
          EXPECT_GE(r.top, 0);
          EXPECT_LE(r.bottom, 1040);
          // The widest line's ink keeps as much room to the right as to the
          // left: nothing is cut at the right, and no line wraps early.
          const auto [first, last] = InkColumns(w, dpi / 96 + 1);
          ASSERT_GE(first, 0) << "no text drawn";
          const int leftGap = first, rightGap = (r.right - r.left) - 1 - last;
          const int slack = 2 * dpi / 96;
          EXPECT_GE(rightGap + slack, leftGap) << "text against the right edge";
          EXPECT_LE(rightGap, leftGap + 3 * slack) << "room left over at the right: a line wrapped early";
          hint.HideHint();
        }
}

}  // namespace
}  // namespace velmora::fonttest
