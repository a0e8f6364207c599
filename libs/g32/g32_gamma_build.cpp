// The computation of the gamma tables. The program does not run it: the
// build runs it once (gen/g32_gamma_tables_gen.cpp) and compiles the result
// in, since filling 768 KiB of tables with pow() was a noticeable part of
// every start. The tests run it to check that the compiled-in tables are
// what it gives.
#include <algorithm>
#include <cmath>

#include "libs/g32/g32_blend.h"

namespace g32 {

long double GammaDecode(long double v, bool IsSRGB) {
  if (!IsSRGB) return v;
  return v < 0.04045L ? v / 12.92L : std::pow((v + 0.055L) / 1.055L, 2.4L);
}

namespace {

long double GammaBuildEncode(long double v, bool IsSRGB) {
  if (!IsSRGB) return v;
  return v <= 0.00304L ? v * 12.92L : 1.055L * std::pow(v, 1.0L / 2.4L) - 0.055L;
}

// Round to nearest, ties to even (the default rounding mode).
long GammaBuildRoundEven(long double v) { return std::lrint(v); }

// One entry of the 16-bit tables: the long double formula rounded to even.
// Double precision decides every entry whose scaled value is not within a
// hair of a tie (its error is far below 1e-9 there); only those few take the
// long double road: 2 x 65536 entries per colour space, each costing a pow().
uint16_t GammaBuildTable16(float f, bool IsSRGB, bool Encoding) {
  const long double lf = f;
  const double v = f;
  double d = v;
  if (IsSRGB) {
    if (Encoding)
      d = lf <= 0.00304L ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    else
      d = lf < 0.04045L ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  const double x = d * 65535.0;
  long r;
  if (std::fabs(x - std::floor(x) - 0.5) > 1e-6)
    r = std::lrint(x);
  else
    r = GammaBuildRoundEven((Encoding ? GammaBuildEncode(lf, IsSRGB) : GammaDecode(lf, IsSRGB)) * 65535.0L);
  return static_cast<uint16_t>(std::clamp<long>(r, 0, 65535));
}

}  // namespace

void BuildGammaInfo(TGammaInfo& Info, bool IsSRGB) {
  for (int v = 0; v < 256; ++v) {
    const float vf = static_cast<float>(v) / 255.0f;
    const float decoded = static_cast<float>(GammaDecode(vf, IsSRGB));
    const float encoded = static_cast<float>(GammaBuildEncode(vf, IsSRGB));
    for (int a = 0; a < 256; ++a) {
      const float af = static_cast<float>(a) / 255.0f;
      Info.DisplayToLinear[a][v] =
          static_cast<uint8_t>(GammaBuildRoundEven(static_cast<long double>(decoded) * 255.0L * static_cast<long double>(af)));
      Info.LinearToDisplay[a][v] =
          a == 0 ? 127
                 : static_cast<uint8_t>(std::min<long>(
                       255, GammaBuildRoundEven(static_cast<long double>(encoded) * 255.0L / static_cast<long double>(af))));
    }
  }
  Info.OpaqueIdentity = true;
  for (int v = 0; v < 256; ++v) Info.OpaqueIdentity = Info.OpaqueIdentity && Info.DisplayToLinear[255][v] == v;
  bool identity = true;
  for (int i = 0; i < 65536; ++i) {
    const float f = static_cast<float>(i) / 65535.0f;
    Info.DTL16[i] = GammaBuildTable16(f, IsSRGB, false);
    Info.LTD16[i] = GammaBuildTable16(f, IsSRGB, true);
    identity = identity && Info.DTL16[i] == i && Info.LTD16[i] == i;
  }
  for (int a = 0; a < 256; ++a)
    for (int v = 0; v < 256; ++v) {
      const int t = v * a + 128;
      identity = identity && Info.DisplayToLinear[a][v] == ((t + (t >> 8)) >> 8);
    }
  for (int v = 0; v < 256; ++v) identity = identity && Info.LinearToDisplay[255][v] == v;
  Info.LinearIdentity = identity;
}

}  // namespace g32
