// A double-buffered control paints exactly what it paints straight onto its
// window: over repeated paints, as its window grows and shrinks (across the
// size whose buffers are mapped in huge pages), in two windows at once and
// with a double-buffered control inside another.
#include <vector>

#include "platform/vcl/tests/vcl_test_util.h"

namespace vcltest {
namespace {

// Layers that depend on the control's size: a fill, a frame, crossing
// lines, text, and a block near each edge.
class TLayeredPainter : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  TColor Base = clWhite;

 protected:
  void Paint() override {
    const TRect r = ClientRect();
    Canvas().Brush().SetColor(Base);
    Canvas().FillRect(r);
    Canvas().Pen().SetColor(clNavy);
    Canvas().Brush().SetStyle(TBrushStyle::bsClear);
    Canvas().Rectangle(TRect{2, 2, r.Right - 2, r.Bottom - 2});
    Canvas().MoveTo(0, 0);
    Canvas().LineTo(r.Right, r.Bottom);
    Canvas().MoveTo(r.Right, 0);
    Canvas().LineTo(0, r.Bottom);
    Canvas().Font().SetColor(clMaroon);
    Canvas().TextOut(10, r.Bottom / 2, u"Layers " + platform::rtl::IntToStr(r.Right) + u" x " +
                                           platform::rtl::IntToStr(r.Bottom));
    Canvas().Brush().SetStyle(TBrushStyle::bsSolid);
    Canvas().Brush().SetColor(clGreen);
    Canvas().FillRect(TRect{r.Right - 30, r.Bottom - 20, r.Right - 4, r.Bottom - 4});
  }
};

struct TBufferTestWindow {
  std::unique_ptr<TTestHost> Host;
  TLayeredPainter* Outer = nullptr;
  TLayeredPainter* Inner = nullptr;
};

TBufferTestWindow MakeBufferTestWindow(int left) {
  TBufferTestWindow w;
  w.Host = std::make_unique<TTestHost>(nullptr);
  w.Host->SetBounds(left, 0, 200, 150);
  w.Outer = new TLayeredPainter(w.Host.get());
  w.Outer->SetParent(w.Host.get());
  w.Inner = new TLayeredPainter(w.Host.get());
  w.Inner->Base = clYellow;
  w.Inner->SetParent(w.Outer);
  ShowWindow(w.Host->Handle(), SW_SHOW);
  return w;
}

// Lays the window out at a size and paints it all now; its pixels.
std::vector<uint32_t> PaintBufferTestWindow(TBufferTestWindow& w, int width, int height, bool buffered) {
  w.Host->SetBounds(w.Host->Left(), 0, width, height);
  w.Outer->SetBounds(5, 5, width - 10, height - 10);
  w.Inner->SetBounds(width / 3, height / 3, width / 3, height / 4);
  w.Outer->SetDoubleBuffered(buffered);
  w.Inner->SetDoubleBuffered(buffered);
  Pump();
  RedrawWindow(w.Host->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  std::vector<uint32_t> px(static_cast<size_t>(width) * height);
  const TSurfaceView s = GetWindowSurface(w.Host->Handle());
  EXPECT_EQ(s.Width, width);
  EXPECT_EQ(s.Height, height);
  for (int y = 0; y < height && y < s.Height; ++y)
    for (int x = 0; x < width && x < s.Width; ++x)
      px[static_cast<size_t>(y) * width + x] = s.Pixels[static_cast<size_t>(y) * s.Width + x];
  return px;
}

TEST(DoubleBuffer, PaintsWhatPaintingStraightOntoTheWindowPaints) {
  TBufferTestWindow a = MakeBufferTestWindow(0), b = MakeBufferTestWindow(50);
  struct TSize {
    int W, H;
  };
  // Grown past the huge-page size of a buffer, shrunk below, grown again.
  for (const TSize size : {TSize{300, 200}, TSize{900, 700}, TSize{1000, 760}, TSize{400, 300}, TSize{900, 700}}) {
    SCOPED_TRACE(::testing::Message() << size.W << " x " << size.H);
    const std::vector<uint32_t> straightA = PaintBufferTestWindow(a, size.W, size.H, false);
    const std::vector<uint32_t> straightB = PaintBufferTestWindow(b, size.H, size.W, false);
    ASSERT_NE(straightA[static_cast<size_t>(size.H / 2) * size.W + size.W / 2], 0u) << "painted";
    for (int round = 0; round < 2; ++round) {  // the buffer made, then reused
      EXPECT_TRUE(PaintBufferTestWindow(a, size.W, size.H, true) == straightA) << "round " << round;
      EXPECT_TRUE(PaintBufferTestWindow(b, size.H, size.W, true) == straightB) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace vcltest
