// Small utilities of the graphics library: integer rectangles, 32-bit fills,
// byte swapping and the library's own pointer-list routines.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/g32/g32_types.h"

namespace g32 {

inline TPoint MakePoint(int32_t X, int32_t Y) { return {X, Y}; }
inline TRect MakeRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) { return {Left, Top, Right, Bottom}; }

// True unless Left < Right and Top < Bottom.
inline bool RectIsEmpty(const TRect& R) { return !(R.Left < R.Right && R.Top < R.Bottom); }
// Dest may alias A or B; it is written even when the result is empty.
bool RectIntersect(TRect& Dest, const TRect& A, const TRect& B);
void RectOffset(TRect& R, int32_t dX, int32_t dY);
void RectInflate(TRect& R, int32_t dX, int32_t dY);

void FillLongword(uint32_t* P, int32_t Count, uint32_t Value);
void FillLongwordRect(uint32_t* P, int32_t RowStride, int32_t Width, uint32_t Value, int32_t Height);
void FillLongwordStep(uint32_t* P, int32_t Step, int32_t Count, uint32_t Value);

inline uint32_t ByteSwap32(uint32_t V) { return __builtin_bswap32(V); }
void ByteSwapBuffer(const uint32_t* Src, uint32_t* Dst, int32_t Count);

using TPointerList = std::vector<void*>;
// Negative, zero or positive as Item1 sorts before, with or after Item2.
using TG32PointerListCompare = int32_t (*)(void* Item1, void* Item2, void* UserValue);

void* G32PointerListGet(const TPointerList& List, int32_t Index);  // null when out of range
int32_t G32PointerListIndexOf(const TPointerList& List, const void* P);
int32_t G32PointerListLastIndexOf(const TPointerList& List, const void* P);
int32_t G32PointerListAdd(TPointerList& List, void* P);
// An Index below 0 or above the count appends; gives the index used.
int32_t G32PointerListInsert(TPointerList& List, void* P, int32_t Index);
bool G32PointerListDelete(TPointerList& List, int32_t Index);
bool G32PointerListMove(TPointerList& List, int32_t FromIndex, int32_t ToIndex);
// Quicksort with a median-of-three pivot and a three-way partition; not stable.
void G32PointerListSort(TPointerList& List, TG32PointerListCompare Compare, void* UserValue);

}  // namespace g32
