// The path rasterizer as it was before its cells were recorded sparse: one
// growing array of coverage changes per pixel row. Kept as the reference
// that the rasterizer's randomised equality test compares every pixel with.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "libs/g32/g32_path.h"
#include "libs/g32/g32_rasterizer.h"
#include "libs/g32/g32_types.h"

namespace g32test {

using namespace g32;

// Turns a path of moves, lines and curves into coverage runs per pixel row, in fixed point with
// 256 steps (G) to a pixel. Curves are flattened into lines, and AddLineG cuts a line at the row
// borders and spreads each row's signed height over the cells its box overlaps. A cell holds the
// change of coverage at its column, so Run sums a row from left to right, folds the sum by the
// fill rule and merges equal neighbours. The pen and the subpath's start carry over between path
// calls, so the whole path is written before Run.
struct TReferenceEdgeLine {
  // Column of Op[0]; it has a meaning only once Op is not empty.
  int32_t X = 0;
  // The sum of the entries up to a cell is that pixel's winding times 256. The last entry takes
  // what spills to the right and is not reported as a pixel.
  std::vector<int32_t> Op;
};

class TReferenceRasterizer : public TPathCommandAcceptor {
 public:
  explicit TReferenceRasterizer(const TRect& AClipRect);
  void MoveTo(const TFloatPoint& Pt) override;
  void LineTo(const TFloatPoint& Pt) override;
  void CurveTo(const TFloatPoint& C1, const TFloatPoint& C2, const TFloatPoint& Pt) override;
  void Close() override;
  void Done() override { Close(); }
  void Run(void* AppData, TRLEScanLineProc ScanLineProc, uint32_t Flags);
  const TRect& ClipRect() const { return FClipRect; }

 private:
  void AddLineG(TPoint To);
  void GrowRows(int32_t First, int32_t Last);
  static void GrowCells(TReferenceEdgeLine& E, int32_t First, int32_t Last);
  static void Accumulate(TReferenceEdgeLine& E, int32_t XL, int32_t XR, int32_t D, int32_t H);

  TRect FClipRect;
  // FClipRect in G; Right and Bottom are exclusive here too.
  TRect FGClipRect;
  TPoint FLastPosG;
  TPoint FSubpathStartG;
  // A stack of reversed curves that share their end points, so each further curve takes three more
  // entries.
  TPoint BezierBuffer[97];
  std::vector<TReferenceEdgeLine> EdgeLines;
  // EdgeLines[0] is row ContentTop and ContentBottom is exclusive; equal values mean that no edge
  // has reached the clip yet.
  int32_t ContentTop = 0;
  int32_t ContentBottom = 0;
};

namespace reference_detail {

// Far enough for any drawing, near enough that differences of G values and
// their products with a row height stay well inside 64 bits.
constexpr float kMaxG = 536870912.0f;  // 2^29

// Adds half a pixel, so whole coordinates fall on pixel centres: 0 becomes 128, and 10 becomes
// 2688, the middle of column 10.
inline int32_t ToG(float V) {
  const float g = std::floor(V * 256.0f + 128.0f);
  // A NaN is unequal to itself. It has to be caught before the clamp, which would pass it on to an
  // integer cast that has no defined result.
  if (!(g == g)) return 0;
  return static_cast<int32_t>(std::clamp(g, -kMaxG, kMaxG));
}

inline TPoint ToG(const TFloatPoint& P) { return {ToG(P.X), ToG(P.Y)}; }

// Sums three times the distance, per axis, of each control point from its third of the chord. X
// values 0, 10, 20, 30 give 0; moving the 10 to 12 gives 6. Coordinates reach 2^29, so the
// weighted sums need 64 bits.
inline int64_t Flatness(const TPoint* Q) {
  // Q[0..3] in curve order.
  const int64_t a = std::llabs(3LL * Q[1].X - 2LL * Q[0].X - Q[3].X);
  const int64_t b = std::llabs(3LL * Q[1].Y - 2LL * Q[0].Y - Q[3].Y);
  const int64_t c = std::llabs(3LL * Q[2].X - 2LL * Q[3].X - Q[0].X);
  const int64_t d = std::llabs(3LL * Q[2].Y - 2LL * Q[3].Y - Q[0].Y);
  return a + b + c + d;
}

// The stack holds curves reversed: B[K] is the far end, B[K + 3] the near
// end. Halving writes seven points at B[K..K + 6], the near half on top.
inline void HalveReversed(TPoint* B, int32_t K) {
  // All four points are copied first, because the seven written below overlap them.
  const TPoint q0 = B[K + 3], q1 = B[K + 2], q2 = B[K + 1], q3 = B[K];
  // Division truncates towards zero, so negative coordinates round the other way: 3 / 2 gives 1
  // and -3 / 2 gives -1.
  auto mid = [](int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b) / 2); };
  auto quarter = [](int32_t a, int32_t b, int32_t c) {
    return static_cast<int32_t>((int64_t{a} + 2LL * b + c + 1) / 4);
  };
  auto eighth = [](int32_t a, int32_t b, int32_t c, int32_t d) {
    return static_cast<int32_t>((int64_t{a} + 3LL * b + 3LL * c + d + 3) / 8);
  };
  const TPoint n1{mid(q0.X, q1.X), mid(q0.Y, q1.Y)};
  const TPoint n5{mid(q3.X, q2.X), mid(q3.Y, q2.Y)};
  const TPoint n2{quarter(q0.X, q1.X, q2.X), quarter(q0.Y, q1.Y, q2.Y)};
  const TPoint n4{quarter(q1.X, q2.X, q3.X), quarter(q1.Y, q2.Y, q3.Y)};
  const TPoint n3{eighth(q0.X, q1.X, q2.X, q3.X), eighth(q0.Y, q1.Y, q2.Y, q3.Y)};
  B[K + 6] = q0;
  B[K + 5] = n1;
  B[K + 4] = n2;
  B[K + 3] = n3;
  B[K + 2] = n4;
  B[K + 1] = n5;
  B[K] = q3;
}

inline int64_t FlatnessReversed(const TPoint* B, int32_t K) {
  const TPoint q[4] = {B[K + 3], B[K + 2], B[K + 1], B[K]};
  return Flatness(q);
}

}  // namespace reference_detail

using namespace reference_detail;

inline TReferenceRasterizer::TReferenceRasterizer(const TRect& AClipRect) {
  FClipRect = AClipRect;
  // An inverted clip becomes an empty one, for which AddLineG and Run return early.
  if (FClipRect.Right < FClipRect.Left) FClipRect.Right = FClipRect.Left;
  if (FClipRect.Bottom < FClipRect.Top) FClipRect.Bottom = FClipRect.Top;
  // Clips beyond the fixed-point range are cut to it.
  const int32_t lim = 1 << 21;
  FClipRect.Left = std::clamp(FClipRect.Left, -lim, lim);
  FClipRect.Right = std::clamp(FClipRect.Right, -lim, lim);
  FClipRect.Top = std::clamp(FClipRect.Top, -lim, lim);
  FClipRect.Bottom = std::clamp(FClipRect.Bottom, -lim, lim);
  // 2^21 pixels times 256 is 2^29, the same bound as ToG's, so the products fit 32 bits.
  FGClipRect = {FClipRect.Left * 256, FClipRect.Top * 256, FClipRect.Right * 256, FClipRect.Bottom * 256};
}

inline void TReferenceRasterizer::MoveTo(const TFloatPoint& Pt) {
  // The open subpath has to be closed while FSubpathStartG still holds its start.
  Close();
  FLastPosG = FSubpathStartG = ToG(Pt);
}

inline void TReferenceRasterizer::LineTo(const TFloatPoint& Pt) { AddLineG(ToG(Pt)); }

// Leaves the pen on the start, so closing again is a line of no height and adds nothing. That is
// why MoveTo, Done and Run can all call it.
inline void TReferenceRasterizer::Close() { AddLineG(FSubpathStartG); }

inline void TReferenceRasterizer::CurveTo(const TFloatPoint& C1, const TFloatPoint& C2, const TFloatPoint& Pt) {
  const TPoint p0 = FLastPosG, c1 = ToG(C1), c2 = ToG(C2), p3 = ToG(Pt);
  const int32_t minY = std::min({p0.Y, c1.Y, c2.Y, p3.Y}), maxY = std::max({p0.Y, c1.Y, c2.Y, p3.Y});
  // Rows above or below the clip get no coverage, but the pen still has to move to the curve's
  // end.
  if (maxY < FGClipRect.Top || minY >= FGClipRect.Bottom) {
    FLastPosG = p3;
    return;
  }
  const int32_t minX = std::min({p0.X, c1.X, c2.X, p3.X}), maxX = std::max({p0.X, c1.X, c2.X, p3.X});
  const TPoint q[4] = {p0, c1, c2, p3};
  // Beside the clip only the net height between the ends counts, so a single line gives the same
  // cells as the curve.
  if (maxX < FGClipRect.Left || minX >= FGClipRect.Right || Flatness(q) < 32) {
    AddLineG(p3);
    return;
  }
  TPoint* b = BezierBuffer;
  b[0] = p3;
  b[1] = c2;
  b[2] = c1;
  b[3] = p0;
  HalveReversed(b, 0);
  int32_t k = 3;
  while (k >= 0) {
    // Halving at k writes up to b[k + 6]. The cap makes 84 the last k that is halved, so b[90] is
    // the highest entry used, and it also ends the loop for curves that never get flat.
    if (k >= 87 || FlatnessReversed(b, k) <= 32) {
      AddLineG(b[k + 3]);
      AddLineG(b[k]);
      k -= 3;
    } else {
      HalveReversed(b, k);
      k += 3;
    }
  }
}

// Expects First <= Last, both inside the clip. Later growth adds up to eight spare rows, so that a
// path creeping up or down does not move the array for each row: with rows from 20 on and a clip
// top of 0, First = 15 makes row 7 the new top.
inline void TReferenceRasterizer::GrowRows(int32_t First, int32_t Last) {
  if (ContentTop >= ContentBottom) {
    EdgeLines.assign(static_cast<size_t>(Last - First + 1), TReferenceEdgeLine{});
    ContentTop = First;
    ContentBottom = Last + 1;
    return;
  }
  if (First < ContentTop) {
    const int32_t newTop = std::max(First - 8, FClipRect.Top);
    EdgeLines.insert(EdgeLines.begin(), static_cast<size_t>(ContentTop - newTop), TReferenceEdgeLine{});
    ContentTop = newTop;
  }
  if (Last >= ContentBottom) {
    const int32_t newBottom = std::min(Last + 8, FClipRect.Bottom - 1) + 1;
    EdgeLines.resize(static_cast<size_t>(newBottom - ContentTop));
    ContentBottom = newBottom;
  }
}

// Makes columns First to Last exist, new cells being zero. Cells stay contiguous, so a gap between
// old and new columns is filled as well.
inline void TReferenceRasterizer::GrowCells(TReferenceEdgeLine& E, int32_t First, int32_t Last) {
  if (E.Op.empty()) {
    E.X = First;
    E.Op.assign(static_cast<size_t>(Last - First + 1), 0);
    return;
  }
  if (First < E.X) {
    E.Op.insert(E.Op.begin(), static_cast<size_t>(E.X - First), 0);
    E.X = First;
  }
  // Read after the insertion above, which changes both the size and E.X.
  const int32_t size = static_cast<int32_t>(E.Op.size());
  if (Last > E.X + size - 1) E.Op.resize(static_cast<size_t>(Last - E.X + 1), 0);
}

// Spreads D * H evenly over the box from XL to XR + 256. A vertical edge at XL = XR = 128 with H =
// 256 has w = 256 and n = 1, and gives 128 to its own cell and 128 to the next: half coverage in
// its pixel, full coverage after it.
inline void TReferenceRasterizer::Accumulate(TReferenceEdgeLine& E, int32_t XL, int32_t XR, int32_t D, int32_t H) {
  const int64_t w = int64_t{XR} - XL + 256;
  const int64_t g = XL & 255;
  const int64_t L = w + g;
  const int64_t n = L / 256;
  const int64_t c0 = int64_t{XL >> 8} - E.X;
  const int64_t last = static_cast<int64_t>(E.Op.size()) - 1;
  int32_t* cells = E.Op.data();
  // Starting at w / 2 rounds each share to nearest, and g * H takes off the part of the first cell
  // that lies left of the box.
  int64_t r = w / 2 - g * H;
  int64_t given = 0;
  int64_t j = 0;
  // Steps left of the array all land in its first cell: they are added in
  // one go (the running remainder telescopes), so a long edge far left of
  // the clip costs no more than a short one.
  if (c0 < 0) {
    if (-c0 > n) {
      cells[0] += D * H;
      return;
    }
    j = -c0;
    r += 256 * H * j;
    given = r / w;
    r %= w;
    cells[0] += static_cast<int32_t>(D * given);
  }
  // The usual edge is a few pixels wide: r stays below w + 65536 and every
  // value fits 32 bits, whose divisions are cheaper; the same steps follow.
  if (w < (int64_t{1} << 30) && r > -(int64_t{1} << 30) && r < (int64_t{1} << 30)) {
    const int32_t w32 = static_cast<int32_t>(w), h32 = H, last32 = static_cast<int32_t>(last);
    int32_t r32 = static_cast<int32_t>(r), given32 = static_cast<int32_t>(given);
    for (; j <= n; ++j) {
      const int64_t c = c0 + j;
      // The last cell takes all that is left, so the row's changes still add up to D * H when the
      // box reaches past the array.
      if (c >= last32) {
        cells[last32] += D * (h32 - given32);
        return;
      }
      // The final step covers just the part of the cell inside the box, which brings the total
      // given to exactly H.
      r32 += (j == n ? static_cast<int32_t>(L & 255) : 256) * h32;
      const int32_t q = r32 / w32;
      r32 %= w32;
      given32 += q;
      cells[c] += D * q;
    }
    return;
  }
  for (; j <= n; ++j) {
    const int64_t c = c0 + j;
    if (c >= last) {
      cells[last] += static_cast<int32_t>(D * (H - given));
      return;
    }
    r += (j == n ? (L & 255) : 256) * H;
    const int64_t q = r / w;
    r %= w;
    given += q;
    cells[c] += static_cast<int32_t>(D * q);
  }
}

inline void TReferenceRasterizer::AddLineG(TPoint To) {
  const TPoint from = FLastPosG;
  // Set before the early returns, so that the pen follows lines that add no coverage.
  FLastPosG = To;
  if (To.Y == from.Y) return;
  if (FClipRect.Right <= FClipRect.Left || FClipRect.Bottom <= FClipRect.Top) return;
  const int32_t d = To.Y > from.Y ? 1 : -1;
  int32_t xt = from.X, yt = from.Y, xb = To.X, yb = To.Y;
  // From here on the edge runs downwards, and d alone keeps its direction.
  if (d < 0) {
    std::swap(xt, xb);
    std::swap(yt, yb);
  }
  if (yb < FGClipRect.Top || yt >= FGClipRect.Bottom) return;
  const int32_t gl = FGClipRect.Left, gr = FGClipRect.Right;
  // An edge left of the clip still changes the winding of all pixels to its right, so it is moved
  // onto the side instead of dropped.
  if (xt < gl && xb < gl) {
    xt = xb = gl;
  } else if (xt >= gr && xb >= gr) {
    // One G inside the clip: the last column gets 1/256 of the height and the spill cell the rest.
    xt = xb = gr - 1;
  }
  const int32_t firstRow = std::max(yt >> 8, FClipRect.Top);
  const int32_t lastRow = std::min(yb >> 8, FClipRect.Bottom - 1);
  if (firstRow > lastRow) return;
  GrowRows(firstRow, lastRow);
  const bool vertical = xt == xb;
  const float s = vertical ? 0.0f : static_cast<float>(xb - xt) / static_cast<float>(yb - yt);
  for (int32_t i = firstRow; i <= lastRow; ++i) {
    // An edge from y 300 to 700 gives row 1 a height of 212 and row 2 one of 188, 400 in all.
    const int32_t ya = std::max(i * 256, yt);
    const int32_t ye = std::min(i * 256 + 256, yb);
    const int32_t h = ye - ya;
    int32_t xl = xt, xr = xt;
    if (!vertical) {
      // Measured from the edge's top each time, so rounding does not build up, and a row's lower
      // crossing is the next row's upper one.
      int32_t xa = xt + static_cast<int32_t>(std::floor(static_cast<float>(ya - yt) * s + 0.5f));
      int32_t xe = xt + static_cast<int32_t>(std::floor(static_cast<float>(ye - yt) * s + 0.5f));
      if (xa < gl && xe < gl) {
        xa = xe = gl;
      } else if (xa >= gr && xe >= gr) {
        xa = xe = gr - 1;
      }
      xl = std::min(xa, xe);
      xr = std::max(xa, xe);
    }
    TReferenceEdgeLine& e = EdgeLines[i - ContentTop];
    // The box ends at column (xr >> 8) + 1 at most, so the margin spares later growth. Column
    // Right, one past the clip, is allowed as the spill cell.
    GrowCells(e, std::max((xl >> 8) - 8, FClipRect.Left), std::min((xr >> 8) + 9, FClipRect.Right));
    Accumulate(e, xl, xr, d, h);
  }
}

inline void TReferenceRasterizer::Run(void* AppData, TRLEScanLineProc ScanLineProc, uint32_t Flags) {
  if (ContentTop >= ContentBottom || FClipRect.Right <= FClipRect.Left) return;
  Close();
  std::vector<TRLEScanLine> runs;
  for (int32_t y = ContentTop; y < ContentBottom; ++y) {
    const TReferenceEdgeLine& e = EdgeLines[y - ContentTop];
    if (e.Op.size() < 2) continue;
    runs.clear();
    int64_t s = 0;
    // Stops before the spill cell, which keeps the reported pixels inside the clip.
    for (size_t c = 0; c + 1 < e.Op.size(); ++c) {
      s += e.Op[c];
      uint32_t cov;
      if (Flags == 0) {
        cov = static_cast<uint32_t>(std::min<int64_t>(std::llabs(s), 256));
      } else {
        // Even-odd coverage repeats every two windings, 512: a sum of 384 gives 128, 512 gives 0
        // and 768 gives 256.
        const int64_t a = std::llabs(s) & 511;
        cov = static_cast<uint32_t>(a <= 256 ? a : 512 - a);
      }
      if (!runs.empty() && runs.back().Opacity == cov) {
        ++runs.back().Length;
      } else {
        runs.push_back({1, cov});
      }
    }
    // Runs of zero coverage are passed on too. The array is reused for the next row, so the
    // callback must not keep the pointer.
    if (!runs.empty()) ScanLineProc(AppData, e.X, y, runs.data(), static_cast<int32_t>(runs.size()));
  }
}


}  // namespace g32test
