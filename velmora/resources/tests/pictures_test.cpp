// The home page's background pictures: the same bytes from every build,
// plain rows on the left (the page stretches the leftmost column), and the
// 2x picture drawn at twice the size rather than scaled up.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "libs/g32/g32_pixmaps.h"
#include "libs/g32/g32_streaming.h"
#include "platform/rtl/rtl_resources.h"

namespace {

using platform::rtl::HInstance;

std::vector<uint8_t> ResourceBytes(const char16_t* Name) {
  const auto res = platform::rtl::FindResourceW(HInstance, Name, u"RCDATA");
  if (!res) return {};
  const auto* p = static_cast<const uint8_t*>(platform::rtl::LockResource(platform::rtl::LoadResource(HInstance, res)));
  return std::vector<uint8_t>(p, p + platform::rtl::SizeofResource(HInstance, res));
}

std::unique_ptr<g32::TG32Pixmap> Picture(const char16_t* Name) {
  int32_t format = 0;
  auto pm = g32::LoadPixmapFromResource(HInstance, Name, format);
  EXPECT_EQ(format, g32::ifPNG);
  return pm;
}

std::vector<uint8_t> FileBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int Channel(uint32_t C, int Shift) { return int(C >> Shift & 255); }

TEST(HomeBackground, PlainLightRowsOnTheLeft) {
  for (const char16_t* name : {u"home_background", u"HOME_BACKGROUND_2X"}) {
    const auto pm = Picture(name);
    ASSERT_TRUE(pm);
    const int scale = pm->Width() / 600;
    EXPECT_EQ(pm->Width(), 600 * scale);
    EXPECT_EQ(pm->Height(), 180 * scale);
    for (int y = 0; y < pm->Height(); ++y) {
      const uint32_t left = *pm->PixelPtr(0, y);
      EXPECT_EQ(left >> 24, 255u);
      // Light enough for the bold title over it.
      EXPECT_GE(std::min({Channel(left, 16), Channel(left, 8), Channel(left, 0)}), 220) << "row " << y;
      // The left half is the leftmost column repeated, so that stretching
      // that column to the window's left edge shows no seam.
      for (int x = 1; x < pm->Width() / 2; ++x)
        if (*pm->PixelPtr(x, y) != left) {
          ADD_FAILURE() << "row " << y << " differs at column " << x;
          break;
        }
    }
  }
}

TEST(HomeBackground, TwiceTheSizeIsTheSameDrawingInFinerDetail) {
  const auto one = Picture(u"home_background");
  const auto two = Picture(u"home_background_2x");
  ASSERT_TRUE(one && two);
  ASSERT_EQ(two->Width(), 2 * one->Width());
  ASSERT_EQ(two->Height(), 2 * one->Height());
  double sum = 0;
  int worst = 0;
  for (int y = 0; y < one->Height(); ++y)
    for (int x = 0; x < one->Width(); ++x)
      for (int s : {16, 8, 0}) {
        int avg = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) avg += Channel(*two->PixelPtr(2 * x + dx, 2 * y + dy), s);
        const int d = std::abs((avg + 2) / 4 - Channel(*one->PixelPtr(x, y), s));
        sum += d;
        worst = std::max(worst, d);
      }
  EXPECT_LT(sum / (one->Width() * one->Height() * 3), 1.0);
  // Edges anti-aliased at two sizes differ by a part of one step.
  EXPECT_LT(worst, 48);
}

TEST(HomeBackground, TheScreensDensityChoosesThePicture) {
  const auto one = Picture(u"home_background");
  ASSERT_TRUE(one);
  struct Case {
    unsigned dpi;
    int scale;
  } cases[] = {{96, 1}, {120, 1}, {144, 2}, {192, 2}, {288, 2}};
  for (const Case& c : cases) {
    int32_t format = 0;
    auto pm = g32::LoadPixmapFromResourceForDpi(HInstance, u"home_background", c.dpi, format);
    ASSERT_TRUE(pm) << c.dpi;
    EXPECT_EQ(pm->Width(), c.scale * one->Width()) << c.dpi;
  }
  // A missing picture is null at any density.
  int32_t format = 0;
  EXPECT_FALSE(g32::LoadPixmapFromResourceForDpi(HInstance, u"no_such_picture", 192, format));
}

TEST(HomeBackground, EveryBuildDrawsTheSameBytes) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  for (const char* scale : {"1", "2"}) {
    const std::string out = (dir / ("velmora-home-background-" + std::string(scale) + "x.png")).string();
    const std::string cmd = std::string("'") + VELMORA_ARTWORK_TOOL + "' picture '" + VELMORA_RESOURCES_SOURCE +
                            "/pictures/home_background.svg' " + scale + " '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<uint8_t> again = FileBytes(out);
    EXPECT_FALSE(again.empty());
    EXPECT_EQ(again, ResourceBytes(scale[0] == '1' ? u"home_background" : u"home_background_2x"));
    std::filesystem::remove(out);
  }
}

}  // namespace
