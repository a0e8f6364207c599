/*
 * Pins down the small value types and helpers by worked examples: rectangles, points, ranges,
 * transforms, the colour matrix, buffer fills and pointer lists. Several tests carry one object
 * through a chain of calls, so each expected value builds on the steps before it and the order of
 * the lines matters. The sort test instead compares random lists with std::sort and counts
 * comparisons through the user pointer.
 */
#include "libs/g32/g32_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "libs/g32/g32_utils.h"

using namespace g32;

TEST(G32Types, Rectangles) {
  TRect r;
  EXPECT_FALSE(RectIntersect(r, MakeRect(0, 0, 10, 10), MakeRect(10, 0, 20, 10)));  // touching edges
  // The result is written even when the answer is false: here it has no width but keeps its
  // height.
  EXPECT_EQ(r, MakeRect(10, 0, 10, 10));
  TRect a = MakeRect(0, 0, 10, 10);
  EXPECT_TRUE(RectIntersect(a, a, MakeRect(5, -5, 15, 5)));  // Dest aliases A
  EXPECT_EQ(a, MakeRect(5, 0, 10, 5));
  EXPECT_TRUE(RectIsEmpty(MakeRect(3, 3, 3, 9)));
  // A bottom above the top counts as empty, just as zero width does.
  EXPECT_TRUE(RectIsEmpty(MakeRect(3, 9, 4, 2)));
  RectOffset(a, 2, -1);
  EXPECT_EQ(a, MakeRect(7, -1, 12, 4));
  RectInflate(a, 1, 2);
  EXPECT_EQ(a, MakeRect(6, -3, 13, 6));
}

TEST(G32Types, FloatGeometry) {
  const TFloatPoint p = TFloatPoint::Create(3, 4);
  EXPECT_EQ(p.Length(), 5.0f);
  EXPECT_EQ(TFloatPoint(1, 1).Distance(TFloatPoint(4, 5)), 5.0f);
  EXPECT_EQ(p * 2.0f, TFloatPoint(6, 8));
  EXPECT_EQ(0.5f * p, TFloatPoint(1.5f, 2));
  EXPECT_EQ(p * TFloatPoint(2, 3), TFloatPoint(6, 12));
  EXPECT_EQ(p / 2.0f, TFloatPoint(1.5f, 2));
  EXPECT_EQ(p - TFloatPoint(TPoint{1, 1}), TFloatPoint(2, 3));
  EXPECT_FALSE(TFloatPoint(NAN, 0) == TFloatPoint(NAN, 0));

  const TFloatRange range{2, 5};
  EXPECT_EQ(range.size(), 3.0f);
  EXPECT_EQ(range.constrain(7), 5.0f);
  EXPECT_EQ(range.constrain(-1), 2.0f);
  const TFloatRange inverted{5, 2};
  // With the bounds swapped the first one wins for any value, as if the upper bound were applied
  // first and the lower one last.
  for (float v : {-10.0f, 3.0f, 10.0f}) EXPECT_EQ(inverted.constrain(v), 5.0f);
  EXPECT_TRUE((range + 1) == (TFloatRange{3, 6}));
  EXPECT_TRUE(2.0f * range == (TFloatRange{4, 10}));

  TFloatRect rect{1, 2, 4, 8};
  EXPECT_EQ(rect.Width(), 3.0f);
  EXPECT_EQ(rect.Height(), 6.0f);
  rect.SetVertRange({0, 1});
  rect.SetBottomRight({9, 9});
  // The second setter overwrites the bottom of 1 that SetVertRange had just set.
  EXPECT_TRUE(rect == (TFloatRect{1, 0, 9, 9}));
}

TEST(G32Types, XFormComposesLeftToRight) {
  TXForm m;
  m.Scale(2, 3);
  m.Translate(10, 20);
  const TFloatPoint p = m.Transform(1, 1);
  // 1 * 2 + 10 = 12 and 1 * 3 + 20 = 23; translating first would give 22 and 63.
  EXPECT_FLOAT_EQ(p.X, 12);
  EXPECT_FLOAT_EQ(p.Y, 23);
  m.LoadIdentity();
  m.Rotate(static_cast<float>(M_PI / 2));
  const TFloatPoint q = m.Transform(TFloatPoint(1, 0));
  EXPECT_NEAR(q.X, 0, 1e-6);
  EXPECT_NEAR(q.Y, -1, 1e-6);  // X' = X*eM11 + Y*eM12, Y' = X*eM21 + Y*eM22
}

TEST(G32Types, ColorMatrix) {
  TColorMatrix m;
  std::mt19937 rng(1);
  for (int i = 0; i < 1000; ++i) {
    const uint32_t c = rng();
    EXPECT_EQ(m.Transform(c), c);
  }
  m.da = 2;
  // Offsets count in full channel ranges: 2 on an alpha of 0 overshoots and is held at 255.
  EXPECT_EQ(m.Transform(0x00123456) >> 24, 255u);
  m.LoadIdentity();
  m.rr = 0, m.rg = 1, m.gg = 0, m.db = -1;  // red into green, blue gone
  // Red 0xAB moves into green, and the offset of -1 takes blue from 0xFF down to 0.
  EXPECT_EQ(m.Transform(0x80AB00FF), 0x8000AB00u);
  m.LoadIdentity();
  m.aa = 0.5f;  // 127.5 rounds to even
  EXPECT_EQ(m.Transform(0xFF000000) >> 24, 128u);
  m.aa = NAN;
  // NaN ends up as full intensity.
  EXPECT_EQ(m.Transform(0x10000000) >> 24, 255u);
}

TEST(G32Utils, Fills) {
  std::vector<uint32_t> buf(40, 0);
  FillLongword(buf.data(), 0, 7);
  FillLongword(buf.data(), -3, 7);
  // Counts of zero and below write nothing.
  EXPECT_EQ(std::count(buf.begin(), buf.end(), 7u), 0);
  FillLongwordRect(buf.data(), 5, 5, 1, 4);  // stride = width: one run
  EXPECT_EQ(std::count(buf.begin(), buf.end(), 1u), 20);
  std::fill(buf.begin(), buf.end(), 0);
  FillLongwordRect(buf.data(), 8, 3, 2, 4);
  // Four rows of three in a stride of eight; the five cells between rows must stay untouched.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(buf[i], (i < 32 && i % 8 < 3) ? 2u : 0u) << i;
  std::fill(buf.begin(), buf.end(), 0);
  FillLongwordStep(buf.data(), 3, 7, 9);
  // Seven writes three apart: indices 0, 3 and so on up to 18.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(buf[i], (i % 3 == 0 && i < 21) ? 9u : 0u) << i;
  const uint32_t src[2] = {0x11223344, 0xA0B0C0D0};
  uint32_t dst[2];
  ByteSwapBuffer(src, dst, 2);
  EXPECT_EQ(dst[0], 0x44332211u);
  EXPECT_EQ(dst[1], 0xD0C0B0A0u);
}

namespace {
// Turns small numbers into distinguishable list items; they are compared but never dereferenced.
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }
// The user pointer must point to an int, which counts the calls.
int32_t CompareValues(void* a, void* b, void* user) {
  ++*static_cast<int*>(user);
  const auto x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}
}  // namespace

TEST(G32Utils, PointerLists) {
  TPointerList list;
  EXPECT_EQ(G32PointerListAdd(list, P(1)), 0);
  EXPECT_EQ(G32PointerListAdd(list, P(2)), 1);
  EXPECT_EQ(G32PointerListInsert(list, P(3), 2), 2);  // = count: appends
  EXPECT_EQ(G32PointerListInsert(list, P(4), 9), 3);  // beyond: appends
  EXPECT_EQ(G32PointerListInsert(list, P(5), -1), 4);
  EXPECT_EQ(G32PointerListInsert(list, P(6), 0), 0);
  EXPECT_EQ(list, (TPointerList{P(6), P(1), P(2), P(3), P(4), P(5)}));
  EXPECT_EQ(G32PointerListGet(list, 6), nullptr);
  EXPECT_EQ(G32PointerListGet(list, -1), nullptr);
  // The target index applies after removal: 6 leaves the front and lands at index 4, ahead of 5.
  EXPECT_TRUE(G32PointerListMove(list, 0, 4));
  EXPECT_EQ(list, (TPointerList{P(1), P(2), P(3), P(4), P(6), P(5)}));
  EXPECT_TRUE(G32PointerListMove(list, 2, 2));
  EXPECT_FALSE(G32PointerListMove(list, 2, 6));
  EXPECT_FALSE(G32PointerListDelete(list, 6));
  EXPECT_TRUE(G32PointerListDelete(list, 0));
  // The list is now 2, 3, 4, 6, 5, 2, so the two searches must find different ends.
  G32PointerListAdd(list, P(2));
  EXPECT_EQ(G32PointerListIndexOf(list, P(2)), 0);
  EXPECT_EQ(G32PointerListLastIndexOf(list, P(2)), 5);
  EXPECT_EQ(G32PointerListIndexOf(list, P(99)), -1);
}

TEST(G32Utils, SortKeepsEveryItem) {
  std::mt19937 rng(3);
  for (int n : {0, 1, 2, 3, 4, 5, 7, 16, 100, 1000}) {
    // Spread 1 makes all items equal and 3 gives many duplicates, both awkward for partitioning
    // sorts.
    for (int spread : {1, 3, 1000000}) {
      TPointerList list;
      for (int i = 0; i < n; ++i) list.push_back(P(1 + static_cast<intptr_t>(rng() % spread)));
      TPointerList expected = list;
      std::sort(expected.begin(), expected.end());
      int calls = 0;
      G32PointerListSort(list, CompareValues, &calls);
      EXPECT_EQ(list, expected) << n << " " << spread;
      if (n < 2) {
        EXPECT_EQ(calls, 0);
      }
    }
  }
  // Already sorted and reversed input stay well within n log n comparisons.
  TPointerList big;
  // Descending from 4096 to 1. The bound of 163840 is a little over three times n log2 n = 49152,
  // while comparing every pair would take over 8 million.
  for (int i = 0; i < 4096; ++i) big.push_back(P(4096 - i));
  int calls = 0;
  G32PointerListSort(big, CompareValues, &calls);
  EXPECT_TRUE(std::is_sorted(big.begin(), big.end()));
  EXPECT_LT(calls, 4096 * 40);
}
