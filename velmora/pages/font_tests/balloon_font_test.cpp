// A balloon's text in Nimbus Sans at 1x, 1.5x and 2x: a range balloon takes
// the width its text needs, its last number on its line (at 1x it broke
// before "30,00", with the screen's width free beside it).
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_hints.h"
#include "velmora/pages/font_tests/other_fonts.h"

namespace velmora::fonttest {
namespace {

using namespace platform::vcl;
using namespace platform::win;

class BalloonFontTest : public OtherFontsTest {};

// The lines the balloon's description takes in the width it has inside its
// body (8 pixels of padding at 96 DPI either side).
int DescriptionLines(TBalloonHint& Balloon, int Dpi) {
  THintWindow* w = Balloon.Window();
  HDC dc = GetDC(w->Handle());
  HGDIOBJ old = SelectObject(dc, w->Font().Handle());
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  RECT r{0, 0, w->Width() - 2 * (8 * Dpi / 96), 0};
  DrawTextW(dc, Balloon.Description.c_str(), static_cast<int>(Balloon.Description.size()), &r,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(w->Handle(), dc);
  return tm.tmHeight > 0 ? (r.bottom + tm.tmHeight - 1) / tm.tmHeight : 0;
}

TEST_F(BalloonFontTest, ARangeBalloonKeepsItsLastNumberOnItsLine) {
  for (const int dpi : {96, 144, 192}) {
    SCOPED_TRACE(dpi);
    Use(kLatinFace, dpi);
    TBalloonHint balloon(nullptr);
    balloon.Title = u"Invalid Input";
    balloon.Description = u"Please provide a numeric value between 0,10 and 30,00";
    balloon.Delay = 0;
    balloon.ShowHint(TRect{200, 200, 300, 223});
    ASSERT_TRUE(balloon.ShowingHint());
    EXPECT_EQ(DescriptionLines(balloon, dpi), 1);
  }
}

}  // namespace
}  // namespace velmora::fonttest
