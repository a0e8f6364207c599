/*
 * Checks how spots, slots and measurements keep their order, choose a successor after a deletion
 * and report changes. The tests fill a TSpotList through AddSpot and AddMeasurement, whose
 * constructors attach the new object to the parent they are given, and read the result back as
 * sequence numbers or by pointer. A Recorder joins the list only after the setup, so it holds just
 * the reasons caused by the step under test. The merge sort is also tried alone, on plain pairs.
 */
#include "shared/types/inspection_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "shared/types/generic_sorter.h"

namespace types {
namespace {

using platform::rtl::GUID_NULL;
using signal_processing::MeasurementTypeFromString;

struct Recorder {
  std::vector<int32_t> reasons;
  void Notified(uni::TObservable* sender) { reasons.push_back(sender->GetNotificationReason()); }
};

TSpot* AddSpot(TSpotList& list, int32_t seq, StringView caption = u"spot") {
  return new TSpot(&list, caption, MeasurementTypeFromString(u"qelt-steel"), GUID_NULL, seq, GUID_NULL, u"",
                   opt_length{}, opt_length{}, opt_length{}, 1, 1, 1, 1, 1, 1, 1, GUID_NULL, 0, sdUnknown, u"", u"",
                   u"");
}

std::vector<int64_t> Sequence(const TSpotList& list) {
  std::vector<int64_t> out;
  for (TSpot* s : list.Spots()) out.push_back(s->SequenceNum());
  return out;
}

TMeasurement* AddMeasurement(TSpotSlot* slot) {
  return new TMeasurement(slot, u"P1", 0, {}, "", {}, {}, {}, {}, {}, opt_length{}, opt_length{}, opt_length{}, u"1.0",
                          0);
}

TEST(SpotList, SortsFromThreeSpotsAndKeepsEqualOrder) {
  TSpotList list;
  AddSpot(list, 5);
  AddSpot(list, 3);
  // Two spots stay as they were added; the third add is the first to sort, giving 3, 4, 5.
  EXPECT_EQ(Sequence(list), (std::vector<int64_t>{5, 3}));
  AddSpot(list, 4);
  EXPECT_EQ(Sequence(list), (std::vector<int64_t>{3, 4, 5}));
  TSpot* a = AddSpot(list, 4, u"a");
  TSpot* b = AddSpot(list, 4, u"b");
  // The list is now 3, 4 "spot", 4 "a", 4 "b", 5: a new spot goes behind those with an equal
  // number. Index 5 equals the count and must throw.
  EXPECT_EQ(list.GetSpot(1)->Caption(), u"spot");
  EXPECT_EQ(list.GetSpot(2), a);
  EXPECT_EQ(list.GetSpot(3), b);
  EXPECT_THROW(list.GetSpot(5), platform::rtl::EArgumentOutOfRangeException);
}

TEST(SpotList, AddingKeepsTheOrderOfAStableSortAfterEveryAdd) {
  // Sequence numbers out of order with repeats; after a reorder through
  // EditableSpots the next add sorts everything again.
  const std::vector<int32_t> seqs{9, 2, 7, 7, 1, 9, 4, 2, 8, 0, 7, 3, 9, 5};
  TSpotList list;
  std::vector<std::pair<int64_t, TSpot*>> reference;
  for (size_t i = 0; i < seqs.size(); ++i) {
    TSpot* spot = AddSpot(list, seqs[i]);
    reference.push_back({seqs[i], spot});
    // The reference has to copy the list's rule of leaving two spots unsorted: 9, 2 stays, and
    // adding 7 gives 2, 7, 9.
    if (reference.size() > 2)
      std::stable_sort(reference.begin(), reference.end(),
                       [](const auto& l, const auto& r) { return l.first < r.first; });
    // Reversing both sides also swaps the equal spots, here the two 7s and the two 9s. The next
    // add must sort by number but keep that swapped order, which inserting into a list presumed
    // sorted would not do.
    if (i == 6) {
      std::reverse(list.EditableSpots().begin(), list.EditableSpots().end());
      std::reverse(reference.begin(), reference.end());
    }
    ASSERT_EQ(list.SpotCount(), static_cast<int32_t>(reference.size()));
    for (size_t k = 0; k < reference.size(); ++k) ASSERT_EQ(list.GetSpot(static_cast<int32_t>(k)), reference[k].second) << i;
  }
}

TEST(SpotList, MergeSortOfManyItemsIsStableAcrossTheInsertionThreshold) {
  for (int n : {2, 17, 18, 40, 101}) {
    std::vector<std::pair<int, int>> items;
    std::vector<std::pair<int, int>*> list;
    // The keys fall in runs of up to three equal values, for n = 17 starting 5, 5, 5, 4; second
    // records the starting position, which the comparison ignores.
    for (int i = 0; i < n; ++i) items.push_back({(n - i) / 3, i});
    // Pointers are taken only once items is complete, because a growing vector may move its
    // elements.
    for (auto& it : items) list.push_back(&it);
    TGenericSorter<std::pair<int, int>*>::MergeSortList(
        &list, [](auto* const& l, auto* const& r) { return l->first - r->first; });
    for (int i = 1; i < n; ++i) {
      ASSERT_LE(list[i - 1]->first, list[i]->first) << n;
      if (list[i - 1]->first == list[i]->first) {
        ASSERT_LT(list[i - 1]->second, list[i]->second) << n;
      }
    }
  }
}

TEST(SpotList, DeleteSpotsByAction) {
  struct Case {
    TRelativeDeleteAction action;
    int reference;
    std::vector<int64_t> left;
    int64_t returned;  // -1: none
  };
  // The reference is an index into spots 1, 2, 3. Deleting index 1 returns its predecessor, spot
  // 1; deleting index 0 has none to return, so the follower, spot 2, takes its place.
  const Case cases[] = {
      {rdaDeleteReference, 0, {2, 3}, 2}, {rdaDeleteReference, 1, {1, 3}, 1}, {rdaDeleteAll, 1, {}, -1},
      {rdaDeleteBefore, 1, {2, 3}, 2},    {rdaDeleteAfter, 1, {1, 2}, 2},     {rdaDeleteBeforeAndAfter, 1, {2}, 2},
  };
  for (const Case& c : cases) {
    TSpotList list;
    for (int i = 1; i <= 3; ++i) AddSpot(list, i);
    Recorder rec;
    list.AddObserver(uni::MakeNotifyEvent<&Recorder::Notified>(&rec));
    TSpot* result = list.DeleteSpots(list.GetSpot(c.reference), c.action);
    EXPECT_EQ(Sequence(list), c.left) << c.action;
    EXPECT_EQ(result ? result->SequenceNum() : -1, c.returned) << c.action;
    EXPECT_FALSE(rec.reasons.empty());
  }
  TSpotList alone;
  TSpot* only = AddSpot(alone, 1);
  EXPECT_EQ(alone.DeleteSpots(only, rdaDeleteReference), nullptr);
  EXPECT_EQ(alone.SpotCount(), 0);
}

TEST(SpotList, FreeingASpotTakesItOutOfItsList) {
  TSpotList list;
  TSpot* s = AddSpot(list, 1);
  bool destroyed = false;
  // The flag is captured by reference and must outlive the spot, since the handler runs during the
  // delete.
  s->OnDestroy = [&](TSpot*) { destroyed = true; };
  delete s;
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(list.SpotCount(), 0);
}

TEST(Spot, CaptionIsTrimmedCheckedAndNotifiedOnlyOnChange) {
  TSpotList list;
  TSpot* s = AddSpot(list, 1, u"A1");
  Recorder rec;
  list.AddObserver(uni::MakeNotifyEvent<&Recorder::Notified>(&rec));
  // A plain try block is used because the message is checked too; FAIL leaves the test when
  // nothing is thrown.
  try {
    s->SetCaption(u"   ");
    FAIL();
  } catch (const ESpotListError& e) {
    EXPECT_EQ(e.Message(), u"Spot caption cannot be empty.");
  }
  EXPECT_EQ(s->Caption(), u"A1");
  s->SetCaption(u"  A1 ");
  // Neither the refused blank caption nor "  A1 ", which trims to the present caption, may have
  // notified.
  EXPECT_TRUE(rec.reasons.empty());
  s->SetCaption(u" B2");
  EXPECT_EQ(s->Caption(), u"B2");
  EXPECT_EQ(rec.reasons, (std::vector<int32_t>{1}));
  s->SetDecision(sdWeldPass, u"  ok ", GUID_NULL);
  EXPECT_EQ(s->DecisionText(), u"ok");
  // The spot has no slots here, so the decision alone makes this true.
  EXPECT_TRUE(s->HasMeasurementOrDecision());
}

TEST(SpotSlot, SlotsComeInOrderAndActiveMeasurementFollowsDeletion) {
  TSpotList list;
  TSpot* s = AddSpot(list, 1);
  // A slot's index must equal the number of slots already there, so 1 is refused on an empty spot,
  // and the failed constructor must leave no slot behind.
  EXPECT_THROW(new TSpotSlot(s, 1), platform::rtl::EAssertionFailed);
  EXPECT_EQ(s->NumSlots(), 0);
  TSpotSlot* slot = new TSpotSlot(s, 0);
  new TSpotSlot(s, 1);
  TMeasurement* m0 = AddMeasurement(slot);
  TMeasurement* m1 = AddMeasurement(slot);
  TMeasurement* m2 = AddMeasurement(slot);
  EXPECT_EQ(slot->ActiveMeasurement(), nullptr);  // adding does not activate
  slot->SetActiveMeasurement(m1);
  Recorder rec;
  list.AddObserver(uni::MakeNotifyEvent<&Recorder::Notified>(&rec));
  // Both bounds are inclusive indexes, so 1, 1 removes m1 alone. The active place passes to the
  // predecessor m0, and the list's observer hears of it once.
  slot->DeleteRange(1, 1);
  EXPECT_EQ(slot->ActiveMeasurement(), m0);
  EXPECT_EQ(rec.reasons, (std::vector<int32_t>{1}));
  // With m0 gone there is no predecessor, so m2, now at index 0, becomes active.
  slot->DeleteRange(0, 0);
  EXPECT_EQ(slot->ActiveMeasurement(), m2);
  EXPECT_EQ(slot->DeleteMeasurements(m2, rdaDeleteReference), nullptr);
  EXPECT_EQ(slot->ActiveMeasurement(), nullptr);
  // The two slots still exist, but empty slots do not count as a measurement.
  EXPECT_TRUE(!s->HasMeasurementOrDecision());
}

}  // namespace
}  // namespace types
