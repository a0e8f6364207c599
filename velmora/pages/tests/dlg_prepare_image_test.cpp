// The prepare-image dialog on the headless backend: the orientation copy
// against its plain reference, the crop that follows mirrors and turns, the
// edge drags with real mouse messages, and what OK and Cancel hand back.
#include "velmora/pages/dlg_prepare_image.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "libs/g32/g32_streaming.h"
#include "platform/rtl/tests/address_space_limit.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "velmora/pages/dlg_prepare_image_copy.h"
#include "velmora/shell/tests/idle_script.h"

namespace velmora {
namespace {

using namespace vcltest;
using platform::rtl::TRect;
using velmora::testing::RunScriptWhenIdle;
using velmora::testing::TIdleScript;

TEST(CopyOriented, EveryCodeAndElementSizeMatchesThePlainLoop) {
  std::mt19937 rng(7);
  const int sizes[] = {1, 2, 3, 4, 6, 8};
  // Odd sizes leave edges beside the vector tiles; 16 x 24 has none; one
  // row and one column are the degenerate shapes.
  const std::pair<int, int> shapes[] = {{37, 21}, {16, 24}, {1, 9}, {70, 1}, {131, 67}};
  std::vector<platform::rtl::TSimdLevel> levels;
  for (int l = platform::rtl::simdScalar; l <= platform::rtl::SimdLevelSupported(); ++l)
    levels.push_back(static_cast<platform::rtl::TSimdLevel>(l));
  for (int E : sizes)
    for (auto [W, H] : shapes) {
      const ptrdiff_t srcStride = static_cast<ptrdiff_t>(W) * E + 5;  // rows with padding
      std::vector<uint8_t> src(static_cast<size_t>(srcStride) * H);
      for (auto& b : src) b = static_cast<uint8_t>(rng());
      for (int code = 0; code < 8; ++code) {
        const bool swap = OrientationSwapsSides(code);
        const int dw = swap ? H : W, dh = swap ? W : H;
        const ptrdiff_t dstStride = static_cast<ptrdiff_t>(dw) * E + 3;
        std::vector<uint8_t> want(static_cast<size_t>(dstStride) * dh, 0xEE);
        CopyOrientedPlain(E, src.data(), srcStride, want.data(), dstStride, W, H, code);
        for (auto level : levels) {
          std::vector<uint8_t> got(want.size(), 0xEE);
          CopyOrientedAt(level, E, src.data(), srcStride, got.data(), dstStride, W, H, code);
          ASSERT_EQ(got, want) << "element " << E << ", " << W << " x " << H << ", code " << code << ", level "
                               << level;
        }
      }
      // Contiguous rows: one block for code 0.
      std::vector<uint8_t> tight(static_cast<size_t>(W) * E * H), out(tight.size());
      for (auto& b : tight) b = static_cast<uint8_t>(rng());
      CopyOriented(E, tight.data(), W * E, out.data(), W * E, W, H, 0);
      ASSERT_EQ(out, tight);
    }
}

TEST(CopyOriented, ThePlainLoopFollowsTheTable) {
  // A 3 x 2 input of numbered elements, one byte each:  0 1 2 / 3 4 5.
  const uint8_t in[6] = {0, 1, 2, 3, 4, 5};
  const std::vector<uint8_t> expect[8] = {
      {0, 1, 2, 3, 4, 5}, {3, 0, 4, 1, 5, 2}, {5, 4, 3, 2, 1, 0}, {2, 5, 1, 4, 0, 3},
      {2, 1, 0, 5, 4, 3}, {3, 4, 5, 0, 1, 2}, {5, 2, 4, 1, 3, 0}, {0, 3, 1, 4, 2, 5},
  };
  for (int code = 0; code < 8; ++code) {
    std::vector<uint8_t> out(6);
    const int dw = OrientationSwapsSides(code) ? 2 : 3;
    CopyOrientedPlain(1, in, 3, out.data(), dw, 3, 2, code);
    EXPECT_EQ(out, expect[code]) << "code " << code;
  }
}

// A picture whose pixel (x, y) holds its own coordinates.
std::unique_ptr<g32::TG32Pixmap> Numbered(int W, int H) {
  auto p = std::make_unique<g32::TG32Pixmap>(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) *p->PixelPtr(x, y) = 0xFF000000u | (uint32_t(x) << 12) | uint32_t(y);
  return p;
}
uint32_t NumberOf(int x, int y) { return 0xFF000000u | (uint32_t(x) << 12) | uint32_t(y); }

class PrepareImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Headless()->SetAutoAdvance(true);
    RunScriptWhenIdle(Script);
    Dlg = std::make_unique<TPrepareImageDlg>(nullptr);
  }
  void TearDown() override {
    Dlg.reset();
    Application->OnIdle = nullptr;
    Pump();
  }
  // Presses at the point of the viewer's client, drags to the second and
  // lets go, with real mouse messages.
  void DragViewer(POINT From, POINT To) {
    TImageViewer* v = Dlg->ImageViewer;
    ClientToScreen(v->Handle(), &From);
    ClientToScreen(v->Handle(), &To);
    InjectMouseMove(From);
    InjectMouseButton(0, true, From);
    Pump();
    InjectMouseMove(POINT{(From.x + To.x) / 2, (From.y + To.y) / 2});
    Pump();
    InjectMouseMove(To);
    Pump();
    InjectMouseButton(0, false, To);
    Pump();
  }
  static String MessageText() {
    TCustomForm* box = Screen->ActiveForm();
    if (!box) return u"<none>";
    auto* text = dynamic_cast<TControl*>(box->FindComponent(u"Message"));
    return text ? text->Caption() : u"<no message>";
  }

  TIdleScript Script;
  std::unique_ptr<TPrepareImageDlg> Dlg;
};

TEST_F(PrepareImageTest, RotatingClockwiseReadsTheFirstColumnUpwards) {
  auto input = Numbered(400, 300);
  TImageViewer& v = *Dlg->ImageViewer;
  v.Load(input.get(), false, false, 1);
  const g32::TG32Pixmap* shown = v.SourcePixmap();
  ASSERT_EQ(shown->Width(), 300);
  ASSERT_EQ(shown->Height(), 400);
  for (int x = 0; x < 300; ++x) ASSERT_EQ(*shown->PixelPtr(x, 0), NumberOf(0, 299 - x)) << x;
  // Every row complete: the last one is the input's last column.
  for (int x = 0; x < 300; ++x) ASSERT_EQ(*shown->PixelPtr(x, 399), NumberOf(399, 299 - x)) << x;
}

TEST_F(PrepareImageTest, TheCropFollowsMirrorsAndTurns) {
  auto input = Numbered(40, 30);
  TImageViewer& v = *Dlg->ImageViewer;
  v.RealTrimLeft = 10;
  struct Case {
    bool horz, vert;
    int rotate;
    TRect crop;  // left, top, right, bottom margins as shown
    int code;    // what the shown picture's (0, 0) comes from: see below
  };
  // The margin of 10 from the input's left side, as shown on the picture.
  const Case cases[] = {
      {false, false, 0, {10, 0, 0, 0}, 0}, {true, false, 0, {0, 0, 10, 0}, 4}, {false, true, 0, {10, 0, 0, 0}, 5},
      {true, true, 0, {0, 0, 10, 0}, 2},   {false, false, 1, {0, 10, 0, 0}, 1}, {false, false, 2, {0, 0, 0, 10}, 3},
      {true, false, 1, {0, 0, 0, 10}, 6},  {true, false, 2, {0, 10, 0, 0}, 7},
  };
  for (const Case& c : cases) {
    v.Load(input.get(), c.horz, c.vert, c.rotate);
    EXPECT_EQ((TRect{*v.TrimLeft, *v.TrimTop, *v.TrimRight, *v.TrimBottom}), c.crop)
        << c.horz << c.vert << c.rotate;
    // The shown picture is the input under the matching code.
    const g32::TG32Pixmap* shown = v.SourcePixmap();
    std::vector<uint32_t> want(static_cast<size_t>(shown->Width()) * shown->Height());
    CopyOrientedPlain(4, input->PixelPtr(0, 0), input->RC.RowStride * 4, want.data(), shown->Width() * 4, 40, 30,
                      c.code);
    for (int y = 0; y < shown->Height(); ++y)
      for (int x = 0; x < shown->Width(); ++x)
        ASSERT_EQ(*shown->PixelPtr(x, y), want[static_cast<size_t>(y) * shown->Width() + x]) << c.code;
    // The crop copied out is the same part of the input whatever the view.
    auto crop = v.CopyCrop();
    EXPECT_EQ(crop->Width() * crop->Height(), 30 * 30);
  }
  EXPECT_EQ(v.RealTrimLeft, 10);
}

TEST_F(PrepareImageTest, EdgeDragsStopSixteenPixelsApartAndExportTheCrop) {
  auto input = Numbered(400, 300);
  g32::TG32Pixmap* in = input.get();
  int left = -1, top = -1;
  Script.push_back([&] {
    TImageViewer* v = Dlg->ImageViewer;
    TRect image, crop;
    ASSERT_TRUE(v->GetImageRects(image, crop));
    EXPECT_EQ(crop, image);
    // The left edge dragged past the right one stops 16 pixels before it.
    DragViewer(POINT{crop.Left + 1, (crop.Top + crop.Bottom) / 2}, POINT{crop.Right + 40, crop.Top + 5});
    EXPECT_EQ(*v->TrimLeft, 400 - 16);
    EXPECT_EQ(v->MouseMode, TImageViewer::mmNone);
    // The right edge dragged past the left one stops 16 pixels after it.
    ASSERT_TRUE(v->GetImageRects(image, crop));
    DragViewer(POINT{crop.Right, crop.Bottom - 5}, POINT{image.Left - 30, crop.Bottom - 5});
    EXPECT_EQ(*v->TrimRight, 0);
    // Back to about a quarter of the picture; the top edge to a third.
    ASSERT_TRUE(v->GetImageRects(image, crop));
    DragViewer(POINT{crop.Left, crop.Top + 10}, POINT{image.Left + image.Width() / 4, crop.Top + 10});
    ASSERT_TRUE(v->GetImageRects(image, crop));
    DragViewer(POINT{(crop.Left + crop.Right) / 2, crop.Top - 2},
               POINT{(crop.Left + crop.Right) / 2, image.Top + image.Height() / 3});
    left = *v->TrimLeft;
    top = *v->TrimTop;
    EXPECT_NEAR(left, 100, 3);
    EXPECT_NEAR(top, 100, 3);
    // The bottom edge pulled far up stops 16 pixels below the top one.
    ASSERT_TRUE(v->GetImageRects(image, crop));
    DragViewer(POINT{crop.Left + 20, crop.Bottom + 1}, POINT{crop.Left + 20, image.Top - 50});
    EXPECT_EQ(*v->TrimBottom, 300 - top - 16);
    ASSERT_TRUE(v->GetImageRects(image, crop));
    DragViewer(POINT{crop.Left + 20, crop.Bottom}, POINT{crop.Left + 20, image.Bottom + 50});
    EXPECT_EQ(*v->TrimBottom, 0);
    Key(VK_RETURN);
  });
  ASSERT_TRUE(Dlg->Execute(input));
  EXPECT_TRUE(Script.empty());
  ASSERT_NE(input.get(), nullptr);
  EXPECT_NE(input.get(), in);
  ASSERT_EQ(input->Width(), 400 - left);
  ASSERT_EQ(input->Height(), 300 - top);
  EXPECT_EQ(*input->PixelPtr(0, 0), NumberOf(left, top));
  EXPECT_EQ(*input->PixelPtr(input->Width() - 1, input->Height() - 1), NumberOf(399, 299));
  EXPECT_EQ(Dlg->ImageViewer->SourcePixmap(), nullptr);  // unloaded after the run
}

TEST_F(PrepareImageTest, TurningDoesNotMoveTheCropOffThePicture) {
  auto input = Numbered(400, 300);
  Script.push_back([this] {
    TImageViewer* v = Dlg->ImageViewer;
    v->RealTrimLeft = 50;
    Dlg->RotateCombo->SetFocus();
    Key(VK_DOWN);  // rotate clockwise
    Pump();
    EXPECT_EQ(Dlg->RotateCombo->ItemIndex(), 1);
    EXPECT_EQ(v->SourcePixmap()->Width(), 300);
    EXPECT_EQ(*v->TrimTop, 50);
    Dlg->FlipHorz->SetChecked(true);
    EXPECT_EQ(*v->TrimBottom, 50);
    Key(VK_RETURN);
  });
  ASSERT_TRUE(Dlg->Execute(input));
  // Turned clockwise after mirroring left to right: code 6, less the 50
  // input columns at the left, which are now at the bottom.
  ASSERT_EQ(input->Width(), 300);
  ASSERT_EQ(input->Height(), 350);
  EXPECT_EQ(*input->PixelPtr(0, 0), NumberOf(399, 299));
  EXPECT_EQ(*input->PixelPtr(299, 349), NumberOf(50, 0));
}

TEST_F(PrepareImageTest, TooSmallPicturesAreShownButNotExported) {
  auto input = Numbered(10, 10);
  g32::TG32Pixmap* in = input.get();
  String told;
  Script.push_back([] { Key(VK_RETURN); });  // OK
  Script.push_back([&] {
    told = MessageText();
    Key(VK_RETURN);  // closes the message
  });
  Script.push_back([this] {
    EXPECT_EQ(Screen->ActiveForm(), Dlg.get());  // the dialog stays open
    EXPECT_NE(Dlg->ImageViewer->SourcePixmap(), nullptr);
    Key(VK_ESCAPE);
  });
  EXPECT_FALSE(Dlg->Execute(input));
  EXPECT_TRUE(Script.empty());
  EXPECT_EQ(told, u"Can not export. Image is too small.");
  EXPECT_EQ(input.get(), in);
}

TEST_F(PrepareImageTest, CancelKeepsTheInputAndOkWithoutChangesCopiesIt) {
  auto input = Numbered(64, 48);
  g32::TG32Pixmap* in = input.get();
  Script.push_back([this] {
    Dlg->FlipVert->SetChecked(true);
    Dlg->ImageViewer->RealTrimTop = 20;
    Key(VK_ESCAPE);
  });
  EXPECT_FALSE(Dlg->Execute(input));
  ASSERT_EQ(input.get(), in);
  EXPECT_EQ(*input->PixelPtr(0, 0), NumberOf(0, 0));

  // A second run starts afresh: no mirror, no crop.
  *input->PixelPtr(5, 5) = 0x80123456;  // translucent: the copy is opaque
  Script.push_back([this] {
    EXPECT_FALSE(Dlg->FlipVert->Checked());
    EXPECT_EQ(Dlg->ImageViewer->RealTrimTop, 0);
    Key(VK_RETURN);
  });
  ASSERT_TRUE(Dlg->Execute(input));
  ASSERT_EQ(input->Width(), 64);
  ASSERT_EQ(input->Height(), 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      if (x != 5 || y != 5) {
        ASSERT_EQ(*input->PixelPtr(x, y), NumberOf(x, y));
      }
  EXPECT_EQ(*input->PixelPtr(5, 5) >> 24, 0xFFu);
}

TEST_F(PrepareImageTest, AThinPictureCanBeDraggedAcross) {
  // 5000 x 1 shows a side of no pixels on screen.
  auto input = Numbered(5000, 1);
  Script.push_back([this] {
    TImageViewer* v = Dlg->ImageViewer;
    TRect image, crop;
    ASSERT_TRUE(v->GetImageRects(image, crop));
    EXPECT_EQ(image.Height(), 0);
    DragViewer(POINT{crop.Left + 20, crop.Top}, POINT{crop.Left + 20, crop.Top + 30});
    EXPECT_EQ(*v->TrimTop, 0);  // limited: the picture is lower than a crop
    DragViewer(POINT{crop.Left, crop.Top + 1}, POINT{crop.Left + 30, crop.Top + 1});
    EXPECT_GT(*v->TrimLeft, 0);
    Key(VK_ESCAPE);
  });
  EXPECT_FALSE(Dlg->Execute(input));
  EXPECT_TRUE(Script.empty());
}

TEST_F(PrepareImageTest, LayoutKeepsTheMinimumSizeAndTheButtonsInTheCorner) {
  auto input = Numbered(64, 48);
  Script.push_back([this] {
    Dlg->SetBounds(Dlg->Left(), Dlg->Top(), 50, 50);
    EXPECT_GT(Dlg->Width(), 50);
    EXPECT_GT(Dlg->Height(), 50);
    EXPECT_EQ(Dlg->OkBtn->Width(), Dlg->CancelBtn->Width());
    EXPECT_LT(Dlg->OkBtn->Left() + Dlg->OkBtn->Width(), Dlg->CancelBtn->Left());
    EXPECT_EQ(Dlg->FlipHorz->Top(), Dlg->OkBtn->Top());
    EXPECT_LE(Dlg->RotateCombo->Left() + Dlg->RotateCombo->Width(), Dlg->OkBtn->Left());
    EXPECT_LT(Dlg->ImageViewer->Top() + Dlg->ImageViewer->Height(), Dlg->OkBtn->Top());
    EXPECT_EQ(Dlg->ActiveControl(), Dlg->OkBtn);
    Key(VK_ESCAPE);
  });
  EXPECT_FALSE(Dlg->Execute(input));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A picture that was read whole but whose prepared copy beside it does not
// fit in the memory available: the dialog raises that the picture is too
// large (its size, what the copy needs), never writes through a pixmap it
// did not get, and the picture handed in stays as it was.
TEST_F(PrepareImageTest, APictureWhoseCopyDoesNotFitIsSaidTooLarge) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own reservations leave no address-space limit to test";
#else
  auto input = std::make_unique<g32::TG32Pixmap>(8000, 8000);  // 244 MB
  ASSERT_FALSE(input->Empty());
  input->ClearARGB(0xFF336699);
  g32::TG32Pixmap* in = input.get();
  bool raised = false;
  {
    // Room for a little more than what the program holds now, not for the copy.
    rtltest::TAddressSpaceLimit limit(64 << 20);
    ASSERT_TRUE(limit.Set());
    try {
      Dlg->Execute(input);
    } catch (const g32::EPictureTooLarge& e) {
      raised = true;
      EXPECT_EQ(e.Width, 8000);
      EXPECT_EQ(e.Height, 8000);
      EXPECT_EQ(e.Bytes, uint64_t{8000} * 8000 * 4);
    }
    limit.Lift();
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(input.get(), in);
  EXPECT_EQ(*input->PixelPtr(7999, 7999), 0xFF336699u);
  EXPECT_EQ(Dlg->ImageViewer->SourcePixmap(), nullptr);
#endif
}

}  // namespace
}  // namespace velmora
