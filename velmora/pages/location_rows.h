// What the weld and bond grids share: a row that keeps a copy of its
// record, and a grid that makes one row per record of the mediator.
#pragma once

#include <cassert>
#include <vector>

#include "velmora/controls/ctl_location_grid.h"
#include "velmora/controls/ctl_location_mediator.h"

namespace velmora {

// The mediator's record of a kind by id; false (and an empty record) when
// it holds none.
inline bool FindRecord(const TLocationMediator& AMediator, int32_t AId, TWeld& AWeld) {
  return AMediator.FindWeld(AId, AWeld);
}
inline bool FindRecord(const TLocationMediator& AMediator, int32_t AId, TBond& ABond) {
  return AMediator.FindBond(AId, ABond);
}
// The mediator's records of a kind, in its order.
inline const TWelds& MediatorRecords(const TLocationMediator& AMediator, const TWeld*) { return AMediator.Welds(); }
inline const TBonds& MediatorRecords(const TLocationMediator& AMediator, const TBond*) { return AMediator.Bonds(); }

// The name of the mediator's part with that id, empty when it holds none.
inline String PartNameOf(const TLocationMediator& AMediator, int32_t APartId) {
  TPart* part = AMediator.FindPart(APartId);
  return part ? part->Name() : String();
}

// A row of a weld or bond grid: a copy of the record and its part's name.
template <class TRecord>
class TRecordRow : public TLocationRow {
 public:
  using TRecordType = TRecord;

  TRecordRow(TLocationGrid* AGrid, const TRecord& ARecord, const String& APartName, int AIndex)
      : TLocationRow(AGrid, APartName, AIndex), FRecord(ARecord) {}
  int32_t GetRowId() const override { return FRecord.Id; }
  String GetRowName() const override { return FRecord.Name; }
  int32_t GetRowCategoryId() const override { return FRecord.CategoryId; }
  uint64_t GetRowPresetId() const override { return FRecord.PresetId; }
  // The record again from the mediator; emptied when it is no longer there.
  bool ReloadRecord() override { return FindRecord(*Grid()->Mediator(), FRecord.Id, FRecord); }
  const TRecord& Record() const { return FRecord; }

 protected:
  TRecord FRecord;
};

// A grid of one row per record of the mediator's kind.
template <class TRow>
class TRecordGrid : public TLocationGrid {
 public:
  using TLocationGrid::TLocationGrid;

 protected:
  using TRecord = typename TRow::TRecordType;

  void PopulateRows() override {
    for (const TRecord& r : MediatorRecords(*FMediator, static_cast<const TRecord*>(nullptr)))
      new TRow(this, r, PartNameOf(*FMediator, r.PartId), -1);
  }
  // The row of a location just added: after the template row, else last.
  TLocationRow* DoLocationCreated(const TLocation& ALocation, TLocationRow* ATemplateRow) override {
    TRecord record;
    [[maybe_unused]] const bool found = FindRecord(*FMediator, ALocation.Id, record);
    assert(found && "TLocationGrid: DoLocationCreated Mediator could not find the new location");
    return new TRow(this, record, PartNameOf(*FMediator, record.PartId),
                    ATemplateRow ? ATemplateRow->Index() + 1 : -1);
  }
};

}  // namespace velmora
