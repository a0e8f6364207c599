/*
 * Fills rounded rectangles by blending rows of pixels into a 32-bit DIB, with lookup tables for
 * the colour maths and precomputed corner runs for the smooth edges. A shape call sets up a
 * TGradient, which yields one colour per row; FillShape then shrinks the radii and draws the four
 * corners and the rows between them through one TBlendCache. The tables are built once and shared
 * by all buffers. SetSize has to succeed before the drawing calls have any effect, and DrawTo
 * copies the finished pixels to a DC.
 */
#include "libs/uni/src/uni_roundshapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/rtl/rtl_exception.h"

namespace uni {

using platform::rtl::TRect;
using namespace platform::win;

namespace {

// The sRGB <-> linear conversions at every alpha. Each transfer curve is
// evaluated once per channel value; the alphas only scale it, which keeps
// the tables the same as evaluating the curve for every entry.
struct TTables {
  uint8_t To[256][256];
  uint8_t From[256][256];

  TTables() {
    float toScaled[256], fromScaled[256];
    for (int v = 0; v < 256; ++v) {
      const float x = static_cast<float>(v) / 255.0f;
      const float lin = x < 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
      const float s = x <= 0.00304f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
      toScaled[v] = 255.0f * lin;
      fromScaled[v] = 255.0f * s;
    }
    // Alpha 0 would divide by zero below, so this row of From gets a constant and the loops leave
    // it alone.
    std::memset(From[0], 128, sizeof From[0]);
    for (int a = 0; a < 256; ++a) {
      const float fa = static_cast<float>(a) / 255.0f;
#if defined(__SSE2__)
      // Sixteen entries at a time: the same products and quotients, rounded
      // to nearest even as nearbyint does, then clamped to 0..255 by the
      // saturating packs.
      const __m128 scale = _mm_set1_ps(fa);
      for (int v = 0; v < 256; v += 16) {
        __m128i to[4], from[4];
        for (int k = 0; k < 4; ++k) {
          to[k] = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(toScaled + v + 4 * k), scale));
          if (a != 0) from[k] = _mm_cvtps_epi32(_mm_div_ps(_mm_loadu_ps(fromScaled + v + 4 * k), scale));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&To[a][v]),
                         _mm_packus_epi16(_mm_packs_epi32(to[0], to[1]), _mm_packs_epi32(to[2], to[3])));
        if (a != 0)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(&From[a][v]),
                           _mm_packus_epi16(_mm_packs_epi32(from[0], from[1]), _mm_packs_epi32(from[2], from[3])));
      }
#else
      for (int v = 0; v < 256; ++v) {
        To[a][v] = static_cast<uint8_t>(std::nearbyint(toScaled[v] * fa));
        if (a != 0) {
          const float r = std::nearbyint(fromScaled[v] / fa);
          From[a][v] = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, r)));
        }
      }
#endif
    }
  }
};

// The corner coverage runs of every radius, from exact pixel areas: built
// by the first rounded corner drawn, not at start.
struct TCornerCoverage {
  // Radius r starts at (r - 1)^2, because the blocks before it take 1 + 3 + 5 + ... bytes. Radius
  // 5 starts at 16, right after the four fixed blocks, and radius 100 ends exactly at the array's
  // end.
  uint8_t Coverage[MaxShapeRadius * MaxShapeRadius];

  TCornerCoverage() { BuildCoverage(); }

  // Area of the pixel [x0, x0 + 1] x [y0, y0 + 1] inside the quarter disc of radius r.
  static double PixelArea(double r, double x0, double y0) {
    // The disc's centre is the origin and y0 grows towards the outer edge. Columns up to xa have
    // full height; from there to xb the area is the integral of the arc less the part below the
    // pixel row.
    const double y1 = y0 + 1, x1 = x0 + 1;
    if (y0 >= r) return 0;
    auto G = [r](double x) {  // integral of sqrt(r^2 - x^2)
      x = std::min(x, r);
      return x / 2 * std::sqrt(std::max(0.0, r * r - x * x)) + r * r / 2 * std::asin(x / r);
    };
    const double xa = y1 >= r ? 0 : std::sqrt(r * r - y1 * y1);  // the arc leaves the top of the pixel row
    const double xb = std::sqrt(r * r - y0 * y0);               // the arc reaches its bottom
    double area = 0;
    // Full height where the arc is above the pixel.
    const double fa = std::max(x0, 0.0), fb = std::min(x1, xa);
    if (fb > fa) area += fb - fa;
    // Partial height under the arc.
    const double pa = std::max(x0, xa), pb = std::min(x1, xb);
    if (pb > pa) area += (G(pb) - G(pa)) - y0 * (pb - pa);
    return std::clamp(area, 0.0, 1.0);
  }

  void BuildCoverage() {
    // Radii 1 to 4 are fixed; the others follow the same format from exact areas.
    static const uint8_t fixed[] = {
        101 | 0x80,                                         // r = 1
        117, 39 | 0x80, 117 | 0x80,                         // r = 2
        120, 73, 2 | 0x80, 73 | 0x80, 120 | 0x80,           // r = 3
        122, 89, 20 | 0x80, 119, 20 | 0x80, 89 | 0x80, 122 | 0x80};  // r = 4
    std::memcpy(Coverage, fixed, sizeof(fixed));
    for (int r = 5; r <= MaxShapeRadius; ++r) {
      uint8_t* out = Coverage + (r - 1) * (r - 1);
      int start = 0;
      for (int k = 0; k < r; ++k) {
        const double y0 = r - k - 1;
        int end = start;
        // The last row has to end in column r - 1. As each row starts where the previous one
        // ended, the run lengths then add up to 2r - 1, the size the block offsets rely on.
        if (k == r - 1) {
          end = r - 1;
        } else {
          for (int j = r - 1; j > start; --j)
            if (PixelArea(r, j, y0) >= 1.0 / 128) {
              end = j;
              break;
            }
        }
        for (int j = start; j <= end; ++j) {
          // Inverse of the coverage formula. For r = 5 the first row ends in column 2, whose area
          // is about 0.317: 0.317 * 128 - 1 = 39.6 gives 40. The clamp keeps the top bit free for
          // the end mark.
          const double b = std::nearbyint(PixelArea(r, j, y0) * 128 - 1);
          uint8_t v = static_cast<uint8_t>(std::clamp(b, 0.0, 127.0));
          if (j == end) v |= 0x80;
          *out++ = v;
        }
        start = end;
      }
    }
  }
};

const TTables& Tables() {
  static const TTables t;
  return t;
}

const TCornerCoverage& CornerCoverageTables() {
  static const TCornerCoverage t;
  return t;
}

// The conversions are built when the program starts rather than on first
// use (ToLinear and FromLinear below name them).
[[maybe_unused]] const TTables& StartupTables = Tables();

inline uint32_t ToPremultLinear(uint32_t c) {
  const auto& t = Tables().To[c >> 24];
  return (c & 0xFF000000u) | (t[(c >> 16) & 0xFF] << 16) | (t[(c >> 8) & 0xFF] << 8) | t[c & 0xFF];
}

inline uint32_t FromPremultLinear(uint32_t c) {
  const auto& t = Tables().From[c >> 24];
  return (c & 0xFF000000u) | (t[(c >> 16) & 0xFF] << 16) | (t[(c >> 8) & 0xFF] << 8) | t[c & 0xFF];
}

// One shape's memory of its last blend: a row of equal pixels costs one lookup.
struct TBlendCache {
  // Without the two flags, the zero defaults would match a first call with a zero colour.
  uint32_t Src = 0, SrcLin = 0, Dst = 0, DstLin = 0, Result = 0;
  bool SrcValid = false, Valid = false;

  uint32_t Blend(uint32_t S, uint32_t D) {
    if (Valid && S == Src && D == Dst) return Result;
    if (!SrcValid || S != Src) {
      Src = S;
      SrcLin = ToPremultLinear(S);
      SrcValid = true;
      Valid = false;
    }
    if (!Valid || D != Dst) {
      Dst = D;
      // The destination counts as opaque whatever its alpha byte holds, so the result has alpha
      // 255 too.
      DstLin = ToPremultLinear(D | 0xFF000000u);
    }
    const uint32_t a = S >> 24;
    // The destination's weight is the inverse alpha on a scale of 256: alpha 0 gives 256 and alpha
    // 255 gives 0. White at alpha 128 over black has w = 127 and a linear sum of 128, which
    // FromPremultLinear turns into 188; mixing the sRGB values directly would give 128.
    const uint32_t w = 256 - a - (a >= 128 ? 1 : 0);
    uint32_t res = 0;
    for (int sh = 0; sh < 32; sh += 8) {
      const uint32_t s = (SrcLin >> sh) & 0xFF, d = (DstLin >> sh) & 0xFF;
      res |= std::min<uint32_t>(255, s + (d * w + 128) / 256) << sh;
    }
    Result = FromPremultLinear(res);
    Valid = true;
    return Result;
  }
};

}  // namespace

const uint8_t (&ToLinear)[256][256] = Tables().To;
const uint8_t (&FromLinear)[256][256] = Tables().From;

const uint8_t* CornerCoverage(int Radius) {
  if (Radius < 1 || Radius > MaxShapeRadius) return nullptr;
  return CornerCoverageTables().Coverage + (Radius - 1) * (Radius - 1);
}

uint32_t ColorToOpaqueARGB(COLORREF Color) {
  // COLORREF keeps red in the low byte where ARGB keeps blue, so the two swap: 0x0000FF (red)
  // becomes 0xFFFF0000.
  return 0xFF000000u | ((Color & 0xFF) << 16) | (Color & 0xFF00) | ((Color >> 16) & 0xFF);
}

void TGradient::AddNode(int32_t Pos, uint32_t Color) {
  const uint32_t c = ToPremultLinear(Color);
  auto it = std::lower_bound(Nodes.begin(), Nodes.end(), Pos,
                             [](const TGradientNode& n, int32_t p) { return n.Pos < p; });
  // A second node at the same row replaces the first, so positions stay unique as well as sorted,
  // and Rebuild never divides by a distance of 0.
  if (it != Nodes.end() && it->Pos == Pos) {
    if (it->PremultARGB == c) return;
    it->PremultARGB = c;
  } else {
    Nodes.insert(it, TGradientNode{Pos, c});
  }
  CacheValid = false;
}

void TGradient::SetSolid(uint32_t Color) {
  // Loads the cache directly, so GetARGB skips Rebuild and its clamp returns this one colour,
  // unconverted, for any row.
  Colors.assign(1, Color);
  CachePos = 0;
  CacheValid = true;
}

void TGradient::Clear() {
  Nodes.clear();
  Colors.clear();
  CacheValid = false;
}

void TGradient::Rebuild() {
  CacheValid = true;
  Colors.clear();
  if (Nodes.empty()) {
    CachePos = 0;
    Colors.push_back(0);
    return;
  }
  CachePos = Nodes.front().Pos;
  for (size_t i = 0; i + 1 < Nodes.size(); ++i) {
    const uint32_t A = Nodes[i].PremultARGB, B = Nodes[i + 1].PremultARGB;
    const int64_t N = Nodes[i + 1].Pos - Nodes[i].Pos;
    // Writes the rows from node i up to, but not including, the next node; the last node's own row
    // follows after the loop. Channel values 10 and 20 four rows apart give 10, 13, 15 and 18.
    for (int64_t k = 0; k < N; ++k) {
      uint32_t c = A;
      if (N > 1 && A != B) {
        c = 0;
        for (int sh = 0; sh < 32; sh += 8) {
          const int64_t a = (A >> sh) & 0xFF, b = (B >> sh) & 0xFF;
          c |= static_cast<uint32_t>((a * (N - k) + b * k + N / 2) / N) << sh;
        }
      }
      Colors.push_back(FromPremultLinear(c));
    }
  }
  Colors.push_back(FromPremultLinear(Nodes.back().PremultARGB));
}

uint32_t TGradient::GetARGB(int32_t Position) {
  if (!CacheValid) Rebuild();
  // Rows outside the nodes take the nearest end's colour. The 64-bit difference can't overflow.
  const int64_t i = std::clamp<int64_t>(static_cast<int64_t>(Position) - CachePos, 0,
                                        static_cast<int64_t>(Colors.size()) - 1);
  return Colors[static_cast<size_t>(i)];
}

void TShapeBuffer::SetSize(int W, int H) {
  VELMORA_ASSERT(W > 0 && H > 0, "TShapeBuffer.SetSize");
  FreeBitmap();
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = 40;
  bi.bmiHeader.biWidth = W;
  // A negative height makes the rows run top-down, as the y * Width indexing expects.
  bi.bmiHeader.biHeight = -H;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  Bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  // On failure the size stays 0 and Bits null, so the drawing methods do nothing.
  if (!Bitmap) return;
  Bits = static_cast<uint32_t*>(bits);
  Width = W;
  Height = H;
}

void TShapeBuffer::FreeBitmap() {
  if (!Bitmap) return;
  Width = Height = 0;
  DeleteObject(Bitmap);
  Bitmap = nullptr;
  Bits = nullptr;
}

void TShapeBuffer::Fill(uint32_t ARGB) {
  if (Bits) std::fill(Bits, Bits + static_cast<size_t>(Width) * Height, ARGB);
}

void TShapeBuffer::FillRoundRect(const TRect& R, int RadiusTopLeft, int RadiusTopRight, int RadiusBottomLeft,
                                 int RadiusBottomRight, uint32_t ARGB) {
  TGradient g;
  g.SetSolid(ARGB);
  FillShape(R, RadiusTopLeft, RadiusTopRight, RadiusBottomLeft, RadiusBottomRight, g);
}

void TShapeBuffer::FillRoundRectGradient(const TRect& R, int RadiusTopLeft, int RadiusTopRight,
                                         int RadiusBottomLeft, int RadiusBottomRight, uint32_t TopARGB,
                                         uint32_t BottomARGB) {
  TGradient g;
  if (TopARGB == BottomARGB) {
    // One colour: no trip through linear light, exactly as the flat fill.
    g.SetSolid(TopARGB);
    FillShape(R, RadiusTopLeft, RadiusTopRight, RadiusBottomLeft, RadiusBottomRight, g);
    return;
  }
  g.AddNode(R.Top, TopARGB);
  // Bottom is exclusive, so the last row is Bottom - 1. In a shape one row high both nodes share a
  // position and BottomARGB wins.
  g.AddNode(R.Bottom - 1, BottomARGB);
  FillShape(R, RadiusTopLeft, RadiusTopRight, RadiusBottomLeft, RadiusBottomRight, g);
}

namespace {

// Two radii whose sum exceeds the side they share shrink in proportion.
void LimitPair(int& r1, int& r2, int limit) {
  // Example: 30 and 10 on a side of 20 become 15 and 5. Rounding down keeps the sum within the
  // limit.
  const int64_t s = static_cast<int64_t>(r1) + r2;
  if (s <= limit) return;
  const int a = r1, b = r2;
  r1 = static_cast<int>(static_cast<int64_t>(limit) * a / s);
  r2 = static_cast<int>(static_cast<int64_t>(limit) * b / s);
}

}  // namespace

void TShapeBuffer::FillShape(TRect R, int rTL, int rTR, int rBL, int rBR, TGradient& G) {
  if (!Bits || R.Left >= R.Right || R.Top >= R.Bottom) return;
  rTL = std::max(rTL, 0), rTR = std::max(rTR, 0), rBL = std::max(rBL, 0), rBR = std::max(rBR, 0);
  const int H = R.Bottom - R.Top, W = R.Right - R.Left;
  // LimitPair never enlarges a radius, so a limit met by an earlier pair still holds after the
  // later ones. The corner blocks therefore don't overlap, and translucent colours aren't blended
  // twice.
  LimitPair(rTL, rBL, H);
  LimitPair(rTR, rBR, H);
  LimitPair(rTL, rBR, H);
  LimitPair(rTR, rBL, H);
  LimitPair(rTL, rTR, W);
  LimitPair(rBL, rBR, W);
  LimitPair(rTL, rBR, W);
  LimitPair(rBL, rTR, W);
  // Beyond the coverage data a corner would stay empty: a hole in the shape.
  rTL = std::min(rTL, MaxShapeRadius), rTR = std::min(rTR, MaxShapeRadius);
  rBL = std::min(rBL, MaxShapeRadius), rBR = std::min(rBR, MaxShapeRadius);
  // From here on Right and Bottom are the last column and row inside the shape.
  R.Right -= 1;
  R.Bottom -= 1;

  TBlendCache cache;
  auto blendPixel = [&](int x, int y, uint32_t c) {
    if (c < 0x00FFFFFFu || x < 0 || y < 0 || x >= Width || y >= Height) return;
    uint32_t& d = Bits[static_cast<size_t>(y) * Width + x];
    d = cache.Blend(c, d);
  };
  auto span = [&](int y, int x0, int x1, uint32_t c) {
    if (y < 0 || y >= Height) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, Width - 1);
    uint32_t* row = Bits + static_cast<size_t>(y) * Width;
    for (int x = x0; x <= x1; ++x) row[x] = cache.Blend(c, row[x]);
  };
  auto corner = [&](int X, int Y, int r, bool right, bool bottom) {
    if (r < 1 || r > MaxShapeRadius) return;
    const int dx = right ? 1 : -1;
    // X and Y are the arc's centre. The corner block begins one column beyond it, and its rows go
    // from the outer edge towards the centre, the order of the coverage bytes.
    const int x = X + dx;
    const uint8_t* cov = CornerCoverage(r);
    const int firstRow = bottom ? Y + r : Y - r, rowStep = bottom ? -1 : 1;
    if (r == 1) {
      const uint32_t c = G.GetARGB(firstRow);
      // Scales the colour's alpha by the coverage: a byte of 127 leaves alpha 255 as it is, and
      // the 101 of radius 1 turns it into 203.
      const uint32_t a = ((((cov[0] & 0x7F) + 1) * 2 * (c >> 24) + 128) / 256);
      blendPixel(x, firstRow, (c & 0xFFFFFF) | (a << 24));
      return;
    }
    // The column carries over from row to row, as the runs do. Columns between the centre and e
    // lie fully inside the arc and get the plain colour.
    int e = x;
    for (int k = 0, row = firstRow; k < r; ++k, row += rowStep) {
      const uint32_t c = G.GetARGB(row);
      if (right) {
        if (e > x) span(row, x, e - 1, c);
      } else {
        if (e < x) span(row, e + 1, x, c);
      }
      for (;;) {
        const uint8_t b = *cov++;
        const uint32_t a = (((b & 0x7F) + 1) * 2 * (c >> 24) + 128) / 256;
        blendPixel(e, row, (c & 0xFFFFFF) | (a << 24));
        if (b & 0x80) break;
        e += dx;
      }
    }
  };
  corner(R.Left + rTL, R.Top + rTL, rTL, false, false);
  corner(R.Right - rTR, R.Top + rTR, rTR, true, false);
  corner(R.Left + rBL, R.Bottom - rBL, rBL, false, true);
  corner(R.Right - rBR, R.Bottom - rBR, rBR, true, true);
  for (int y = std::max(R.Top, 0); y <= std::min(R.Bottom, Height - 1); ++y) {
    int x0 = R.Left, x1 = R.Right;
    if (y < R.Top + rTL) x0 = R.Left + rTL;
    if (y > R.Bottom - rBL) x0 = std::max(x0, R.Left + rBL);
    if (y < R.Top + rTR) x1 = R.Right - rTR;
    if (y > R.Bottom - rBR) x1 = std::min(x1, R.Right - rBR);
    // Two radii can fill the whole width and leave nothing between them: with columns 0 to 7 and
    // radii of 4, x0 is 4 and x1 is 3.
    if (x0 <= x1) span(y, x0, x1, G.GetARGB(y));
  }
}

void TShapeBuffer::DrawTo(HDC DC, int X, int Y) {
  if (!Bits) return;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = 40;
  bi.bmiHeader.biWidth = Width;
  bi.bmiHeader.biHeight = -Height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  // A plain copy at the same size; SRCCOPY doesn't blend by the alpha byte.
  StretchDIBits(DC, X, Y, Width, Height, 0, 0, Width, Height, Bits, &bi, DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace uni
