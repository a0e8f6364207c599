// Moving pixels between render contexts: a 1:1 copy with colour-space
// conversion, a blended copy with a constant alpha, and a resampling stretch
// whose filter (nearest, linear or box) is chosen per axis from the scale.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/g32/g32_types.h"
#include "platform/rtl/rtl_cpu.h"

namespace g32 {

// One destination pixel: sample SrcOffset weighted W0 and the next sample in
// source order weighted W1; W0 + W1 = 256.
struct TLinearMappingEntry {
  int32_t SrcOffset;
  uint16_t W0;
  uint16_t W1;
};
using TLinearMapping = std::vector<TLinearMappingEntry>;

// One destination pixel: the average of BlockSize samples from SrcOffset.
struct TCellMappingEntry {
  int32_t SrcOffset;
  uint32_t BlockSize;
};
using TCellMapping = std::vector<TCellMappingEntry>;
using TNearestMapping = std::vector<int32_t>;

// Flags of G32StretchBltEx, per axis.
enum : uint32_t {
  sfLinearEnlarge = 1,  // linear instead of nearest when enlarging
  sfLinearShrink = 2,   // linear instead of nearest when shrinking less than to the threshold
};

// Copies SrcRect of Src to (X, Y) of Dst, clipped to Src's content and Dst's
// ClipRect; converts the colour bytes when the colour spaces differ. Handles
// overlapping copies inside one pixmap. True when both contexts are valid.
bool G32Blt(TRenderContext& Dst, int32_t X, int32_t Y, const TRect& SrcRect, const TRenderContext& Src);
// Alpha copied; each colour byte through the 16-bit tables of both spaces.
void ConvertRowColorSpace(const TARGBColor* Src, TARGBColor* Dst, int32_t Count, const TGammaInfo& DstTables,
                          const TGammaInfo& SrcTables);
// Blends SrcRect of Src onto Dst through Dst's blend mode, every source alpha
// scaled by Alpha/255.
void G32AlphaBlt(TRenderContext& Dst, int32_t X, int32_t Y, uint8_t Alpha, const TRect& SrcRect,
                 const TRenderContext& Src);

// Resamples SrcRect of Src into DstRect of Dst. A reversed source rectangle
// mirrors that axis. Alpha above 256 copies (converted into Dst's colour
// space), 256 blends, below 256 blends every sample scaled by Alpha/256.
// False when nothing was drawn: an invalid context, Alpha 0 or below, an
// empty rectangle, or a destination outside the clip or a source outside
// the content.
bool G32StretchBltEx(TRenderContext& Dst, const TRect& DstRect, const TRenderContext& Src, float VertThreshold,
                     float HorzThreshold, uint32_t VertFlags, uint32_t HorzFlags, int32_t Alpha, const TRect& SrcRect);
// The same at a forced dispatch level (never above what the processor
// runs), for tests.
bool G32StretchBltExAt(platform::rtl::TSimdLevel Level, TRenderContext& Dst, const TRect& DstRect,
                       const TRenderContext& Src, float VertThreshold, float HorzThreshold, uint32_t VertFlags,
                       uint32_t HorzFlags, int32_t Alpha, const TRect& SrcRect);
// Copy mode, both thresholds 0.5, the same flags for both axes.
bool G32StretchBlt(TRenderContext& Dst, const TRect& DstRect, const TRenderContext& Src, uint32_t Flags,
                   const TRect& SrcRect);

// Onto a device context. SrcRect is clipped to Src's content; nothing is
// drawn when the clipped rectangle is empty. The device ignores the alpha
// byte of G32BltToDC and G32StretchBltToDC; G32AlphaBltToDC blends by it,
// scaled by Alpha/255.
void G32BltToDC(platform::win::HDC DC, int32_t X, int32_t Y, const TRect& SrcRect, const TRenderContext& Src);
void G32AlphaBltToDC(platform::win::HDC DC, int32_t X, int32_t Y, uint8_t Alpha, const TRect& SrcRect,
                     const TRenderContext& Src);
void G32StretchBltToDC(platform::win::HDC DC, const TRect& DstRect, const TRenderContext& Src, const TRect& SrcRect);

// The filter and mapping of one axis, as G32StretchBltEx builds them.
enum TStretchFilter : uint8_t { sfNearest, sfLinear, sfBox };
struct TAxisMapping {
  TStretchFilter Filter = sfNearest;
  TNearestMapping Nearest;
  TLinearMapping Linear;
  TCellMapping Cell;
  int32_t FirstDest = 0;   // destination coordinate of the first entry
  int32_t Count = 0;       // entries, for consecutive destination coordinates
  int32_t SpanStart = 0;   // smallest source index used; offsets are relative to it
  int32_t SpanLength = 0;  // source samples from SpanStart that the entries read
};

// Source range [SrcFrom, SrcTo) (reversed when SrcFrom > SrcTo: mirrored),
// destination range [DstFrom, DstTo), the source content [C0, C1) and the
// destination clip [K0, K1).
TStretchFilter ChooseStretchFilter(int64_t SrcExtent, int64_t DstExtent, float Threshold, uint32_t Flags);
void BuildAxisMapping(TAxisMapping& Map, TStretchFilter Filter, int32_t SrcFrom, int32_t SrcTo, int32_t DstFrom,
                      int32_t DstTo, int32_t C0, int32_t C1, int32_t K0, int32_t K1);

}  // namespace g32
