// Reference areas from python3-shapely for the coverage tests: the script in
// tests/data/shapely_areas.py runs as a separate process on a JSON request.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "libs/g32/g32_rasterizer.h"

namespace g32test {

struct TReference {
  double Area = 0;
  std::vector<double> Pixels;   // rows of the grid, top to bottom
  std::vector<double> Winding;  // integral of the winding number over each pixel
  std::vector<int> Chains;      // separate boundary pieces through each pixel
};

inline TReference RunShapely(const nlohmann::json& Request) {
  namespace fs = std::filesystem;
  static int counter = 0;
  const fs::path file = fs::temp_directory_path() /
                        ("g32_shapely_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".json");
  std::ofstream(file) << Request.dump();
  const std::string cmd = "/usr/bin/python3 " + std::string(VELMORA_TEST_DATA) + "/shapely_areas.py " + file.string();
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  fs::remove(file);
  TReference r;
  const auto j = nlohmann::json::parse(out, nullptr, false);
  if (j.is_discarded() || !j.contains("area")) {
    ADD_FAILURE() << "python3-shapely gave no answer: " << out;
    return r;
  }
  r.Area = j["area"].get<double>();
  r.Pixels = j["pixels"].get<std::vector<double>>();
  r.Winding = j["winding"].get<std::vector<double>>();
  r.Chains = j["chains"].get<std::vector<int>>();
  return r;
}

// Coverage of each pixel of Clip (0..1) as reported by Run.
inline std::vector<double> Coverage(g32::TPathRasterizer& R, uint32_t Flags) {
  struct Ctx {
    g32::TRect Clip;
    std::vector<double> Out;
  } ctx{R.ClipRect(), {}};
  ctx.Out.assign(static_cast<size_t>(ctx.Clip.Width() * ctx.Clip.Height()), 0.0);
  R.Run(
      &ctx,
      [](void* AppData, int32_t X, int32_t Y, g32::PRLEScanLine Item, int32_t Count) {
        Ctx& c = *static_cast<Ctx*>(AppData);
        int32_t x = X;
        for (int32_t i = 0; i < Count; ++i) {
          for (uint32_t k = 0; k < Item[i].Length; ++k, ++x) {
            EXPECT_TRUE(x >= c.Clip.Left && x < c.Clip.Right && Y >= c.Clip.Top && Y < c.Clip.Bottom);
            EXPECT_LE(Item[i].Opacity, 256u);
            c.Out[(Y - c.Clip.Top) * c.Clip.Width() + (x - c.Clip.Left)] += Item[i].Opacity / 256.0;
          }
        }
      },
      Flags);
  return ctx.Out;
}

inline nlohmann::json Grid(const g32::TRect& R) { return {R.Left, R.Top, R.Right, R.Bottom}; }

// A coverage rasterizer integrates the winding number over each pixel and
// then folds it by the fill rule, so where edges overlap inside one pixel
// it differs from the exact area of the filled region by design. Each
// pixel is compared with the folded exact winding integral, within
// MaxPixelError (the box spreading of a slanted edge) for each boundary
// piece through it; the total with the exact area of the region, allowing
// the fold's own difference, the spreading in pixels that several pieces
// share, and 0.2 %.
inline void ExpectMatches(const std::vector<double>& Ours, const TReference& Ref, uint32_t Flags, double MaxPixelError,
                          const std::string& Name) {
  ASSERT_EQ(Ours.size(), Ref.Pixels.size()) << Name;
  double total = 0, allowance = std::max(0.25, Ref.Area * 0.002);
  int bad = 0;
  std::string first;
  for (size_t i = 0; i < Ours.size(); ++i) {
    double folded = std::abs(Ref.Winding[i]);
    if (Flags != 0) {
      folded = std::fmod(folded, 2.0);
      if (folded > 1) folded = 2 - folded;
    } else {
      folded = std::min(folded, 1.0);
    }
    total += Ours[i];
    allowance += std::abs(folded - Ref.Pixels[i]);
    if (Ref.Chains[i] > 1) allowance += MaxPixelError * Ref.Chains[i];
    if (std::abs(Ours[i] - folded) > MaxPixelError * std::max(1, Ref.Chains[i]) && bad++ == 0) {
      first =
          "pixel " + std::to_string(i) + " gets " + std::to_string(Ours[i]) + " instead of " + std::to_string(folded);
    }
  }
  EXPECT_NEAR(total, Ref.Area, allowance) << Name;
  EXPECT_EQ(bad, 0) << Name << ", first " << first;
}

}  // namespace g32test
