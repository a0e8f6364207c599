// Gamma tables and per-pixel blending. Pixels are stored as display values,
// not premultiplied; every blend decodes both sides to premultiplied linear
// light through the tables of their colour space, combines them there and
// encodes the result back.
#pragma once

#include <cstdint>

#include "libs/g32/g32_types.h"
#include "platform/rtl/rtl_cpu.h"

namespace g32 {

// The process-wide tables, indexed by TColorSpace; read-only. Their values
// are computed by BuildGammaInfo when the program is built and compiled in,
// so a start pays only for the pages it touches.
extern TGammaInfo GammaTables[2];
inline PGammaInfo GammaOf(TColorSpace ColorSpace) { return &GammaTables[ColorSpace & 1]; }

// Fills the tables of linear light or of sRGB (IsSRGB).
void BuildGammaInfo(TGammaInfo& Info, bool IsSRGB);
// A display value in [0, 1] decoded to linear light (unchanged for linear).
long double GammaDecode(long double v, bool IsSRGB);

// The memo of one drawing call. Only a shortcut: every blend gives what the
// full computation gives for the same source and destination pixel.
struct TBlendCache {
  PGammaInfo SourceGamma;
  PGammaInfo DestGamma;
  uint32_t LastSource;
  uint32_t LastSourceConverted;
  uint32_t Source16[4];  // alpha, red, green, blue
  uint32_t LastDest;
  uint32_t DestConverted;
  uint32_t Dest16[4];
  uint32_t LastResult;
  uint32_t LastKind;
  // For the process-wide sRGB tables, the small copies of the 16-bit
  // decoding and encoding (Decode16Compact, Encode16Steps): 512 bytes and
  // 8 KB that stay in the first-level cache where DTL16's 256 lines and
  // LTD16's 128 KB do not. Null: the full tables.
  const uint16_t* SourceDecode16;
  const uint16_t* DestDecode16;
  const uint16_t* DestEncodeSteps;
};

enum : uint32_t {
  bkNone = 0,
  bkPremultOver = 1,
  bkOver = 2,
  bkAtopXRGB = 3,
  bkPremultAtopXRGB = 4,
  bkAtop = 51,
};

void BlendCacheInit(TBlendCache& Cache, PGammaInfo SourceGamma, PGammaInfo DestGamma);
void BlendCacheInitSingle(TBlendCache& Cache, PGammaInfo Gamma);

// 16-bit premultiplied linear: alpha, red, green, blue.
struct TLinear16 {
  uint32_t A, R, G, B;
};
void ColorToLinear16(TARGBColor Color, const TGammaInfo& Tables, TLinear16& Linear16);
TARGBColor Linear16ToColor(const TLinear16& Linear16, const TGammaInfo& Tables);
// 8-bit premultiplied linear of a raw colour.
TARGBColor ColorToPremultLinear(TARGBColor Color, const TGammaInfo& Tables);
// Alpha ignored; the result is opaque.
TARGBColor LinearToDisplayOpaque(TARGBColor Linear, const TGammaInfo& Tables);

using TBlendProc = void (*)(TARGBColor Color, TARGBColor& Pixel, TBlendCache& Cache);

// Source in 8-bit premultiplied linear.
void BlendPremultOver(TARGBColor Color, TARGBColor& Pixel, TBlendCache& Cache);
void BlendPremultAtopXRGB(TARGBColor Color, TARGBColor& Pixel, TBlendCache& Cache);
// Raw display-space source.
void BlendOver(TARGBColor Color, TARGBColor& Pixel, TBlendCache& Cache);
void BlendAtopXRGB(TARGBColor Color, TARGBColor& Pixel, TBlendCache& Cache);
// Source atop destination, 16-bit; the destination alpha never changes.
void BlendAtop(TARGBColor Color, TARGBColor& Pixel, TBlendCache& Cache);

extern const TBlendProc BlendPixelProcs[2];  // raw source, by TBlendMode
extern const TBlendProc BlendSpanProcs[2];   // premultiplied linear source, by TBlendMode

// Src blended onto Dst pixel by pixel, exactly as BlendPixelProcs[BlendMode]
// would, a row at a time: vector code for linear-light tables, the inlined
// per-pixel arithmetic otherwise. BlendRowAt forces a dispatch level (never
// above what the processor runs), for tests.
void BlendRow(const TARGBColor* Src, TARGBColor* Dst, int32_t Count, TBlendMode BlendMode,
              const TGammaInfo& SourceGamma, const TGammaInfo& DestGamma);
void BlendRowAt(platform::rtl::TSimdLevel Level, const TARGBColor* Src, TARGBColor* Dst, int32_t Count,
                TBlendMode BlendMode, const TGammaInfo& SourceGamma, const TGammaInfo& DestGamma);

// One premultiplied linear colour onto Count pixels Step pixels apart.
void BlendSpan(PARGBColor P, int32_t Step, int32_t Count, TBlendMode BlendMode, TBlendCache& Cache,
               TARGBColor PremultColor);

TARGBColor ColorAddBrightness(TARGBColor Color, int32_t Amount);
TARGBColor ColorShade(TARGBColor Color, int32_t Amount);
TARGBColor ColorScaleAlpha(TARGBColor Color, int32_t Value);
// Windows $00BBGGRR to opaque $FFRRGGBB.
inline TARGBColor ColorToARGB(uint32_t ColorRef) {
  return 0xFF000000u | (ColorRef & 0xFF) << 16 | (ColorRef & 0xFF00) | ((ColorRef >> 16) & 0xFF);
}

}  // namespace g32
