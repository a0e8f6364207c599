// A stable merge sort of pointer lists: the left half goes to a scratch
// array of half the size, and equal items keep their order. Halves of up to
// 17 items are insertion-sorted.
#pragma once

#include <functional>
#include <vector>

namespace types {

template <class T>
class TGenericSorter {
 public:
  using TCompare = std::function<int(const T& Left, const T& Right)>;

  static void MergeSortList(std::vector<T>* List, const TCompare& Compare) {
    if (List == nullptr || List->size() < 2) return;
    std::vector<T> scratch(List->size() / 2 + 1);
    Sort(*List, scratch, 0, static_cast<int>(List->size()) - 1, Compare);
  }

 private:
  static void SortPart(std::vector<T>& list, std::vector<T>& scratch, int lo, int hi, const TCompare& cmp) {
    if (hi - lo > 16)
      Sort(list, scratch, lo, hi, cmp);
    else
      InsertionSort(list, lo, hi, cmp);
  }

  static void Sort(std::vector<T>& list, std::vector<T>& scratch, int lo, int hi, const TCompare& cmp) {
    const int mid = (lo + hi) / 2;
    if (lo < mid) SortPart(list, scratch, lo, mid, cmp);
    int i = mid + 1;
    if (i < hi) SortPart(list, scratch, i, hi, cmp);
    // Merge: the left half waits in the scratch array.
    const int leftCount = mid - lo + 1;
    for (int k = 0; k < leftCount; ++k) scratch[k] = list[lo + k];
    int s = 0, out = lo;
    while (s < leftCount && i <= hi) {
      if (cmp(scratch[s], list[i]) <= 0)
        list[out++] = scratch[s++];
      else
        list[out++] = list[i++];
    }
    while (s < leftCount) list[out++] = scratch[s++];
  }

  static void InsertionSort(std::vector<T>& list, int lo, int hi, const TCompare& cmp) {
    for (int k = lo + 1; k <= hi; ++k) {
      T item = list[k];
      int j = k;
      while (j > lo && cmp(item, list[j - 1]) < 0) {
        list[j] = list[j - 1];
        --j;
      }
      list[j] = item;
    }
  }
};

}  // namespace types
