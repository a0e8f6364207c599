/*
 * Reports failed assertions, does rectangle arithmetic, fills and byte-swaps runs of 32-bit
 * values, and edits and sorts lists of untyped pointers. The helpers share no state and work
 * directly on the caller's memory. Sorting goes through TSorter, which rearranges the list's own
 * array in place.
 */
#include "libs/g32/g32_utils.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/g32/g32_assert.h"
#include "platform/rtl/rtl_exception.h"

namespace g32 {

void G32AssertionFailure(const char* file, int line) {
  std::string unit = file;
  // The directories go first, so that a dot in a directory name is not taken for the start of the
  // extension.
  if (auto slash = unit.find_last_of('/'); slash != std::string::npos) unit.erase(0, slash + 1);
  if (auto dot = unit.find_last_of('.'); dot != std::string::npos) unit.erase(dot);
  platform::rtl::AssertionFailure(
      platform::rtl::Str("Assertion failure (" + unit + ", line " + std::to_string(line) + ")"));
}

bool RectIntersect(TRect& Dest, const TRect& A, const TRect& B) {
  // Built apart from Dest, so Dest may be A or B itself. Without overlap Dest still receives the
  // raw edges: spans 0..10 and 20..30 give Left 20 and Right 10.
  const TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                std::min(A.Bottom, B.Bottom)};
  Dest = r;
  return !RectIsEmpty(r);
}

void RectOffset(TRect& R, int32_t dX, int32_t dY) {
  R.Left += dX, R.Right += dX;
  R.Top += dY, R.Bottom += dY;
}

void RectInflate(TRect& R, int32_t dX, int32_t dY) {
  R.Left -= dX, R.Right += dX;
  R.Top -= dY, R.Bottom += dY;
}

void FillLongword(uint32_t* P, int32_t Count, uint32_t Value) {
  if (Count > 0) std::fill_n(P, Count, Value);
}

void FillLongwordRect(uint32_t* P, int32_t RowStride, int32_t Width, uint32_t Value, int32_t Height) {
  if (Width <= 0 || Height <= 0) return;
  // Rows without a gap form one run; the product is taken in size_t because it may exceed 32 bits.
  // Otherwise the pixels between Width and RowStride stay untouched.
  if (RowStride == Width) {
    std::fill_n(P, static_cast<size_t>(Width) * static_cast<size_t>(Height), Value);
    return;
  }
  for (int32_t y = 0; y < Height; ++y, P += RowStride) std::fill_n(P, Width, Value);
}

void FillLongwordStep(uint32_t* P, int32_t Step, int32_t Count, uint32_t Value) {
  if (Count <= 0) return;
  if (Step == 1) return FillLongword(P, Count, Value);
  // Widened so that 3 * s and 4 * s cannot overflow 32 bits. A Count of 10 takes two rounds of
  // four, then two single writes.
  const ptrdiff_t s = Step;
  for (; Count >= 4; Count -= 4, P += 4 * s) {
    P[0] = Value;
    P[s] = Value;
    P[2 * s] = Value;
    P[3 * s] = Value;
  }
  for (; Count > 0; --Count, P += s) *P = Value;
}

void ByteSwapBuffer(const uint32_t* Src, uint32_t* Dst, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) Dst[i] = ByteSwap32(Src[i]);
}

void* G32PointerListGet(const TPointerList& List, int32_t Index) {
  // A null result means either a bad index or a stored null pointer.
  return Index >= 0 && static_cast<size_t>(Index) < List.size() ? List[Index] : nullptr;
}

int32_t G32PointerListIndexOf(const TPointerList& List, const void* P) {
  for (size_t i = 0; i < List.size(); ++i)
    if (List[i] == P) return static_cast<int32_t>(i);
  return -1;
}

int32_t G32PointerListLastIndexOf(const TPointerList& List, const void* P) {
  // The test decrements i, so index 0 is still visited and the unsigned counter never wraps inside
  // the loop.
  for (size_t i = List.size(); i-- > 0;)
    if (List[i] == P) return static_cast<int32_t>(i);
  return -1;
}

int32_t G32PointerListAdd(TPointerList& List, void* P) {
  List.push_back(P);
  return static_cast<int32_t>(List.size() - 1);
}

int32_t G32PointerListInsert(TPointerList& List, void* P, int32_t Index) {
  const auto count = static_cast<int32_t>(List.size());
  // An index out of range appends; the returned index tells where the item really went.
  if (Index < 0 || Index > count) Index = count;
  List.insert(List.begin() + Index, P);
  return Index;
}

bool G32PointerListDelete(TPointerList& List, int32_t Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= List.size()) return false;
  // Only the list entry goes; the object it points to is not freed.
  List.erase(List.begin() + Index);
  return true;
}

bool G32PointerListMove(TPointerList& List, int32_t FromIndex, int32_t ToIndex) {
  const auto count = static_cast<int32_t>(List.size());
  if (FromIndex < 0 || FromIndex >= count || ToIndex < 0 || ToIndex >= count) return false;
  if (FromIndex == ToIndex) return true;
  void* item = List[FromIndex];
  List.erase(List.begin() + FromIndex);
  // ToIndex is the item's final position, counted after the removal: moving 0 to 2 in A B C D
  // gives B C A D.
  List.insert(List.begin() + ToIndex, item);
  return true;
}

namespace {

// Quicksort over a raw array, so Compare must not resize the list while it runs. Items that
// compare equal may change their relative order.
struct TSorter {
  void** Items;
  TG32PointerListCompare Compare;
  void* UserValue;

  int32_t Cmp(int32_t a, int32_t b) const { return Compare(Items[a], Items[b], UserValue); }
  void Swap(int32_t a, int32_t b) const { std::swap(Items[a], Items[b]); }

  void Sort(int32_t Lo, int32_t N) const {
    for (;;) {
      if (N <= 2) {
        if (N == 2 && Cmp(Lo, Lo + 1) > 0) Swap(Lo, Lo + 1);
        return;
      }
      // Orders three samples so that mid <= Lo <= last: 3 1 2 becomes 2 1 3, and for three items
      // one more swap finishes the sort.
      const int32_t mid = Lo + N / 2, last = Lo + N - 1;
      if (Cmp(mid, last) > 0) Swap(mid, last);
      if (Cmp(mid, Lo) > 0)
        Swap(mid, Lo);
      else if (Cmp(Lo, last) > 0)
        Swap(Lo, last);
      // The median of the three now stands at Lo.
      if (N == 3) {
        Swap(Lo, mid);
        return;
      }
      // Three-way partition: [Lo, eq) equal to the pivot, [eq, i) less,
      // (j, last] greater.
      int32_t eq = Lo + 1, i = Lo + 1, j = last;
      for (;;) {
        while (i <= j) {
          // The pivot can be addressed as Lo throughout, since the partition swaps only positions
          // from Lo + 1 on.
          const int32_t c = Cmp(i, Lo);
          if (c > 0) break;
          if (c == 0) Swap(i, eq++);
          ++i;
        }
        while (i <= j) {
          const int32_t c = Cmp(j, Lo);
          if (c <= 0) break;
          --j;
        }
        if (i > j) break;
        // items[i] > pivot and items[j] <= pivot: exchange; an equal item
        // brought to the left is gathered with the pivot.
        Swap(i, j);
        if (Cmp(i, Lo) == 0) Swap(i, eq++);
        ++i;
        --j;
      }
      // Bring the gathered equal items (and the pivot) between the parts.
      const int32_t lessEnd = i;  // exclusive end of the "less or equal" block
      const int32_t equalCount = eq - Lo;
      const int32_t lessCount = lessEnd - eq;
      const int32_t moveCount = std::min(equalCount, lessCount);
      // Swapping the shorter block's length is enough, as order inside a block is irrelevant: with
      // 2 equal and 5 less items, two swaps put the less items first.
      for (int32_t k = 0; k < moveCount; ++k) Swap(Lo + k, lessEnd - moveCount + k);
      const int32_t leftN = lessCount;
      const int32_t rightLo = lessEnd, rightN = Lo + N - lessEnd;
      // Recurse into the smaller part, loop on the larger.
      if (leftN < rightN) {
        // The smaller part holds under half the items, so the recursion depth grows only with the
        // logarithm of N. The equal items are in place and belong to neither part.
        Sort(Lo, leftN);
        Lo = rightLo, N = rightN;
      } else {
        Sort(rightLo, rightN);
        N = leftN;
      }
    }
  }
};

}  // namespace

void G32PointerListSort(TPointerList& List, TG32PointerListCompare Compare, void* UserValue) {
  // Lists of none or one item return without calling Compare.
  if (List.size() < 2) return;
  TSorter{List.data(), Compare, UserValue}.Sort(0, static_cast<int32_t>(List.size()));
}

}  // namespace g32
