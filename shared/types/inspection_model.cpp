/*
 * Builds and takes apart the tree of one inspection: a spot list, its spots, their slots and the
 * measurements in each slot. Each level holds raw pointers to the next and deletes them, while
 * every child keeps a pointer back to its parent. Constructors attach a child to its parent. The
 * range deletions detach children first and delete them afterwards, so that destructors and their
 * handlers meet a parent that has already let go. Changes travel upwards: a measurement or slot
 * finds the spot list through its spot and notifies the observers there.
 */
#include "shared/types/inspection_model.h"

#include <algorithm>
#include <cmath>

#include "shared/types/generic_sorter.h"

namespace types {

using namespace platform::rtl;

namespace {

// Not owned and not locked. While it is null, AScansProcessed returns the stored scans as they
// are.
IReprocessor* GReprocessor = nullptr;

// Shared by GetSpot, GetSlot and GetMeasurement, so that an index outside any of the three levels
// raises the same exception with the index in its text.
[[noreturn]] void RaiseIndex(int32_t index) {
  throw EArgumentOutOfRangeException(u"Argument out of range (index " + IntToStr(index) + u")");
}

}  // namespace

// Replaces the earlier registration. Only the pointer is kept, so the object has to live until
// another one or nullptr is registered.
void RegisterReprocessor(IReprocessor* AReprocessor) { GReprocessor = AReprocessor; }

// ---------------------------------------------------------------- TSpotList

TSpotList::~TSpotList() {
  // Comes before Clear because freeing the spots runs their OnDestroy handlers, and those could
  // still reach this list.
  BlockNotifications();
  Clear();
}

// The first two spots are appended as they come and the third triggers a full sort. Sequence
// numbers 30 and 10 stay in that order; adding 20 then gives 10, 20, 30. From there on each spot
// is inserted at its place, so another 20 goes to index 2, after the equal one.
void TSpotList::AddSpot(TSpot* ASpot) {
  VELMORA_ASSERT(ASpot != nullptr, "TSpotList.AddSpot: no spot");
  // The size is tested as well as the flag because FSorted can outlive deletions: a list cut down
  // to one spot and refilled to two may be out of order with the flag still set. The append branch
  // sorts it again at the third spot.
  if (FSpots.size() >= 3 && FSorted) {
    // What a stable sort of the list with the spot appended gives: the spot
    // after every spot of its sequence number or a lower one. One search
    // instead of a sort keeps a long list (a unit's file of thousands of
    // spots) linear per spot.
    const auto at = std::upper_bound(FSpots.begin(), FSpots.end(), ASpot->SequenceNum(),
                                     [](int64_t seq, const TSpot* spot) { return seq < spot->SequenceNum(); });
    FSpots.insert(at, ASpot);
  } else {
    FSpots.push_back(ASpot);
    if (FSpots.size() > 2) SortBySequence();
  }
  NotifyObservers(2);
}

// Sends no notification. Spots with equal sequence numbers keep their order, which the insertion
// in AddSpot relies on to give the same result as a sort.
void TSpotList::SortBySequence() {
  FSorted = true;
  TGenericSorter<TSpot*>::MergeSortList(&FSpots, [](TSpot* const& l, TSpot* const& r) {
    // Compared rather than subtracted: the numbers are 64 bits wide and a difference cut to int
    // could change its sign.
    return l->SequenceNum() < r->SequenceNum() ? -1 : (l->SequenceNum() > r->SequenceNum() ? 1 : 0);
  });
}

// A spot that is not in the list is accepted and only loses its back pointer. Taking one out
// leaves the others in order, so FSorted stays valid.
void TSpotList::ExtractSpot(TSpot* ASpot) {
  auto it = std::find(FSpots.begin(), FSpots.end(), ASpot);
  if (it != FSpots.end()) FSpots.erase(it);
  ASpot->FSpotList = nullptr;
}

// Both ends are inclusive: of five spots, 1 to 3 leaves the first and the last. An empty range
// such as 0 to -1 returns without notifying, which lets DeleteSpots pass its computed bounds
// unchecked. Other bounds must lie inside the list.
void TSpotList::DeleteRange(int32_t AFirst, int32_t ALast) {
  if (ALast < AFirst) return;
  std::vector<TSpot*> doomed(FSpots.begin() + AFirst, FSpots.begin() + ALast + 1);
  // Taken out of the list before any is freed, so that code run by a destructor finds only the
  // remaining spots.
  FSpots.erase(FSpots.begin() + AFirst, FSpots.begin() + ALast + 1);
  for (TSpot* spot : doomed) {
    // With the back pointer cleared, the destructor skips ExtractSpot and its search through the
    // list.
    spot->FSpotList = nullptr;
    delete spot;
  }
  // One notification for the whole range, sent when the freed spots can no longer be reached
  // through the list.
  NotifyObservers(2);
}

// Linear search. The caller passes the assertion text, so a failure names the method that was
// given the foreign spot.
int32_t TSpotList::IndexOfOrAssert(const TSpot* ASpot, const char* where) const {
  auto it = std::find(FSpots.begin(), FSpots.end(), ASpot);
  VELMORA_ASSERT(it != FSpots.end(), where);
  return static_cast<int32_t>(it - FSpots.begin());
}

// With the reference at index 2 of 5, deleting before removes 0 to 1 and deleting after removes 3
// to 4. An action outside the enum is handled like rdaDeleteReference.
TSpot* TSpotList::DeleteSpots(TSpot* AReference, TRelativeDeleteAction AAction) {
  const int32_t index = IndexOfOrAssert(AReference, "TSpotList.DeleteSpots: reference not in the list");
  const int32_t count = SpotCount();
  switch (AAction) {
    case rdaDeleteAll: DeleteRange(0, count - 1); return nullptr;
    case rdaDeleteBefore: DeleteRange(0, index - 1); return AReference;
    case rdaDeleteAfter: DeleteRange(index + 1, count - 1); return AReference;
    case rdaDeleteBeforeAndAfter:
      // Keeps the reference: the spots around it go.
      DeleteRange(index + 1, count - 1);
      DeleteRange(0, index - 1);
      return AReference;
    case rdaDeleteReference:
    default: {
      // Chosen while the indexes still hold: the spot before the reference, else the one after it,
      // else nullptr when it was the only one.
      TSpot* result = index > 0 ? FSpots[index - 1] : (index + 1 < count ? FSpots[index + 1] : nullptr);
      DeleteRange(index, index);
      return result;
    }
  }
}

// The total includes the reference itself: at index 2 of 5 the results are 2 before, 2 after and 5
// in all.
void TSpotList::DeleteSpotsCount(TSpot* AReference, int32_t& ABefore, int32_t& AAfter, int32_t& AAll) const {
  ABefore = IndexOfOrAssert(AReference, "TSpotList.DeleteSpotsCount: reference not in the list");
  AAll = SpotCount();
  AAfter = AAll - ABefore - 1;
}

void TSpotList::Clear() {
  std::vector<TSpot*> doomed;
  // The swap empties the list before the first spot is freed, so a handler that looks at it sees
  // no half-deleted spots. FSorted keeps its value, which has no effect until AddSpot has sorted
  // again at the third spot.
  doomed.swap(FSpots);
  for (TSpot* spot : doomed) {
    spot->FSpotList = nullptr;
    delete spot;
  }
}

TSpot* TSpotList::GetSpot(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= SpotCount()) RaiseIndex(AIndex);
  return FSpots[AIndex];
}

bool TSpotList::HasMeasurementOrDecision() const {
  return std::any_of(FSpots.begin(), FSpots.end(), [](TSpot* s) { return s->HasMeasurementOrDecision(); });
}

// ---------------------------------------------------------------- TSpot

TSpot::TSpot(TSpotList* ASpotList, StringView ACaption, const TMeasurementType& AMeasurementType, int32_t AImageId,
             TSpotDecision ADecision, StringView ADecisionText)
    : TSpot(ASpotList, ACaption, AMeasurementType, GUID_NULL, 0, GUID_NULL, u"", opt_length{}, opt_length{},
            opt_length{}, UndefinedLimit, UndefinedLimit, UndefinedLimit, UndefinedLimit, UndefinedLimit,
            UndefinedLimit, UndefinedLimit, GUID_NULL, AImageId, ADecision, ADecisionText, u"", u"") {}

// The shorter constructor ends up here too. Caption and decision text are stored as given; the
// trimming and the check for an empty caption happen only in the setters.
TSpot::TSpot(TSpotList* ASpotList, StringView ACaption, const TMeasurementType& AMeasurementType,
             const TGUID& ALocationId, int32_t ASequenceNum, const TGUID& ACategoryId, StringView ACategoryName,
             opt_length AStackFront, opt_length AStackMiddle, opt_length AStackBack, int32_t ADiameterMin,
             int32_t ADiameterTarget, int32_t AIndentationMin, int32_t AIndentationMax, int32_t AThicknessMin,
             int32_t AThicknessMax, int32_t AWidth, const TGUID& AReasonId, int32_t AImageId, TSpotDecision ADecision,
             StringView ADecisionText, StringView ARobot, StringView ASchedule)
    : FSpotList(ASpotList),
      FLocationId(ALocationId),
      FCaption(ACaption),
      FSequenceNum(ASequenceNum),
      FDecision(ADecision),
      FDecisionText(ADecisionText),
      FMeasurementType(AMeasurementType),
      FCategoryId(ACategoryId),
      FCategoryName(ACategoryName),
      FRobot(ARobot),
      FSchedule(ASchedule),
      FStackFront(AStackFront),
      FStackMiddle(AStackMiddle),
      FStackBack(AStackBack),
      FDiameterMin(ADiameterMin),
      FDiameterTarget(ADiameterTarget),
      FIndentationMin(AIndentationMin),
      FIndentationMax(AIndentationMax),
      FThicknessMin(AThicknessMin),
      FThicknessMax(AThicknessMax),
      FBeadMin(AWidth),
      FReasonId(AReasonId) {
  VELMORA_ASSERT(ASpotList != nullptr, "TSpot.Create: no spot list");
  // Stays in the body, after the initialisers: AddSpot reads the sequence number to place the spot
  // and then notifies observers, who may read its fields.
  ASpotList->AddSpot(this);
  FImageId = AImageId;
}

TSpot::~TSpot() {
  // Reached when a spot is deleted directly instead of through its list. The list drops the
  // pointer but sends no notification for it.
  if (FSpotList != nullptr) FSpotList->ExtractSpot(this);
  std::vector<TSpotSlot*> slots;
  // Emptied first because each slot notifies its observers while it is being destroyed, and they
  // could come back to this spot's slots.
  slots.swap(FSlots);
  for (TSpotSlot* slot : slots) delete slot;
  // Runs last: the fields of the spot can still be read, but its slots are gone.
  if (OnDestroy) OnDestroy(this);
}

// The value is trimmed before it is checked, so a caption of blanks throws and the old one stays.
// Setting " A1 " on a spot already called "A1" changes nothing and notifies nobody.
void TSpot::SetCaption(StringView AValue) {
  const String value = CleanCaption(AValue);
  if (!ValidateCaption(value)) throw ESpotListError(u"Spot caption cannot be empty.");
  if (value == FCaption) return;
  FCaption = value;
  if (FSpotList != nullptr) FSpotList->NotifyObservers(1);
}

// Replaces decision, text and reason together, so an old reason never stays behind with a new
// decision. Observers are notified even when nothing differs.
void TSpot::SetDecision(TSpotDecision ADecision, StringView ADecisionText, const TGUID& AReasonId) {
  FDecision = ADecision;
  FDecisionText = CleanDecisionText(ADecisionText);
  FReasonId = AReasonId;
  if (FSpotList != nullptr) FSpotList->NotifyObservers(1);
}

// A subject that is neither weld nor bond gives sdUnknown, whatever APass says.
TSpotDecision TSpot::MapMeasurementTypeToSpotDecision(const TMeasurementType& AType, bool APass) {
  switch (AType.Subject) {
    case signal_processing::msWeld: return APass ? sdWeldPass : sdWeldFail;
    case signal_processing::msBond: return APass ? sdBondPass : sdBondFail;
  }
  return sdUnknown;
}

// Measurements count whether or not one of them is active, unlike in HasWarning, which looks only
// at the active ones.
bool TSpot::HasMeasurementOrDecision() const {
  if (FDecision != sdUnknown) return true;
  return std::any_of(FSlots.begin(), FSlots.end(), [](TSpotSlot* s) { return s->MeasurementCount() > 0; });
}

bool TSpot::HasWarning(uint32_t AWarning) const {
  for (TSpotSlot* slot : FSlots) {
    TMeasurement* m = slot->ActiveMeasurement();
    if (m != nullptr && m->Warning().Contains(AWarning)) return true;
  }
  return false;
}

// Gives the first non-empty text in slot order; warnings of later slots are not joined to it.
String TSpot::WarningAsString() const {
  for (TSpotSlot* slot : FSlots) {
    TMeasurement* m = slot->ActiveMeasurement();
    if (m == nullptr) continue;
    String text = m->Warning().AsString();
    if (!text.empty()) return text;
  }
  return {};
}

void TSpot::AddSlot(TSpotSlot* ASlot) {
  // Slot numbers must follow the positions 0, 1, 2 and so on, so that GetSlot(n) returns the slot
  // numbered n.
  VELMORA_ASSERT(ASlot != nullptr && ASlot->Slot() == FSlots.size(), "TSpot.AddSlot: slot number out of order");
  FSlots.push_back(ASlot);
}

TSpotSlot* TSpot::GetSlot(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(FSlots.size())) RaiseIndex(AIndex);
  return FSlots[AIndex];
}

// ---------------------------------------------------------------- TSpotSlot

TSpotSlot::TSpotSlot(TSpot* ASpot, uint16_t ASlot) : FSlot(ASlot), FSpot(ASpot) {
  VELMORA_ASSERT(ASpot != nullptr, "TSpotSlot.Create: no spot");
  // AddSlot checks the slot number, so FSlot has to be set by then.
  ASpot->AddSlot(this);
}

TSpotSlot::~TSpotSlot() {
  // Sent first, while observers can still read the measurements.
  NotifyObservers(1);
  // Cleared before the measurements are freed, so no handler can get at a deleted one through
  // ActiveMeasurement.
  FActiveMeasurement = nullptr;
  std::vector<TMeasurement*> doomed;
  doomed.swap(FMeasurements);
  for (TMeasurement* m : doomed) delete m;
}

void TSpotSlot::AddMeasurement(TMeasurement* AMeasurement) {
  VELMORA_ASSERT(AMeasurement != nullptr, "TSpotSlot.AddMeasurement: no measurement");
  // Measurements stay in the order they were added; timestamps play no part.
  FMeasurements.push_back(AMeasurement);
  NotifyObservers(-1);
}

// nullptr is allowed and leaves the slot without an active measurement. A real change is reported
// twice, to the slot's own observers and to those of the spot list; setting the same value again
// is silent.
void TSpotSlot::SetActiveMeasurement(TMeasurement* AValue) {
  VELMORA_ASSERT(
      AValue == nullptr || std::find(FMeasurements.begin(), FMeasurements.end(), AValue) != FMeasurements.end(),
      "TSpotSlot.SetActiveMeasurement: not a measurement of the slot");
  if (AValue == FActiveMeasurement) return;
  FActiveMeasurement = AValue;
  NotifyObservers(-1);
  if (FSpot->SpotList() != nullptr) FSpot->SpotList()->NotifyObservers(1);
}

// Bounds work as in TSpotList::DeleteRange. If the active measurement is in the range, the one
// before the range takes over, else the first that is left. Of five, deleting 1 to 3 with 2 active
// activates 0; deleting 0 to 1 with 0 active activates the former 2.
void TSpotSlot::DeleteRange(int32_t AFirst, int32_t ALast) {
  if (ALast < AFirst) return;
  std::vector<TMeasurement*> doomed(FMeasurements.begin() + AFirst, FMeasurements.begin() + ALast + 1);
  FMeasurements.erase(FMeasurements.begin() + AFirst, FMeasurements.begin() + ALast + 1);
  const bool activeGone =
      FActiveMeasurement != nullptr && std::find(doomed.begin(), doomed.end(), FActiveMeasurement) != doomed.end();
  if (activeGone) {
    // Drop the stale pointer first so the setter sees a change.
    FActiveMeasurement = nullptr;
    TMeasurement* next = nullptr;
    if (AFirst >= 1)
      next = FMeasurements[AFirst - 1];
    else if (!FMeasurements.empty())
      next = FMeasurements.front();
    // With nothing left the setter would see nullptr set over nullptr and return early, so the
    // spot list is notified directly instead.
    if (next != nullptr)
      SetActiveMeasurement(next);
    else if (FSpot->SpotList() != nullptr)
      FSpot->SpotList()->NotifyObservers(1);
  }
  // Freed only after the active measurement has moved on, so observers of that change never find a
  // deleted one there.
  for (TMeasurement* m : doomed) {
    m->FSlot = nullptr;
    delete m;
  }
  NotifyObservers(-1);
}

int32_t TSpotSlot::IndexOfOrAssert(const TMeasurement* AMeasurement, const char* where) const {
  auto it = std::find(FMeasurements.begin(), FMeasurements.end(), AMeasurement);
  VELMORA_ASSERT(it != FMeasurements.end(), where);
  return static_cast<int32_t>(it - FMeasurements.begin());
}

// DeleteRange also moves the active measurement. With rdaDeleteAfter on index 1 of 4 and 3 active,
// the reference itself becomes active.
TMeasurement* TSpotSlot::DeleteMeasurements(TMeasurement* AReference, TRelativeDeleteAction AAction) {
  const int32_t index = IndexOfOrAssert(AReference, "TSpotSlot.DeleteMeasurements: reference not in the slot");
  const int32_t count = MeasurementCount();
  switch (AAction) {
    case rdaDeleteAll: DeleteRange(0, count - 1); return nullptr;
    case rdaDeleteBefore: DeleteRange(0, index - 1); return AReference;
    case rdaDeleteAfter: DeleteRange(index + 1, count - 1); return AReference;
    case rdaDeleteBeforeAndAfter:
      // Tail first, as the front would shift index. If either side held the active measurement,
      // the reference becomes active.
      DeleteRange(index + 1, count - 1);
      DeleteRange(0, index - 1);
      return nullptr;
    case rdaDeleteReference:
    default: {
      // The same neighbour that DeleteRange activates if the reference was active, so the result
      // and the active measurement then agree.
      TMeasurement* result =
          index > 0 ? FMeasurements[index - 1] : (index + 1 < count ? FMeasurements[index + 1] : nullptr);
      DeleteRange(index, index);
      return result;
    }
  }
}

void TSpotSlot::DeleteMeasurementsCount(TMeasurement* AReference, int32_t& ABefore, int32_t& AAfter,
                                        int32_t& AAll) const {
  ABefore = IndexOfOrAssert(AReference, "TSpotSlot.DeleteMeasurementsCount: reference not in the slot");
  AAll = MeasurementCount();
  AAfter = AAll - ABefore - 1;
}

TMeasurement* TSpotSlot::GetMeasurement(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= MeasurementCount()) RaiseIndex(AIndex);
  return FMeasurements[AIndex];
}

// ---------------------------------------------------------------- TMeasurement

TMeasurement::TMeasurement(TSpotSlot* ASlot) : FSlot(ASlot) {
  // Everything is cleared before AddMeasurement, because that call already notifies the slot's
  // observers.
  FAScans.Clear();
  FAScansProcessed.Clear();
  FBead.Clear();
  FCircle.Clear();
  FSetup.Clear();
  VELMORA_ASSERT(ASlot != nullptr, "TMeasurement.CreateEmpty: no slot");
  ASlot->AddMeasurement(this);
}

TMeasurement::TMeasurement(TSpotSlot* ASlot, StringView AProbeSerial, int64_t ATimestamp, const TMScan& AAScans,
                           const RawByteString& AProcAttr, const TSetup& ASetup, const TBeadData& ABead,
                           const TCircleData& ACircle, const TMScan& AAScansProcessed, const TCScan& ACScan,
                           opt_length AFrontPlateThickness, opt_length ATotalStackThickness,
                           opt_length ASurfaceIndentation, StringView AVersion, int64_t AWarning)
    : TMeasurement(ASlot) {
  // The delegated constructor has put the measurement into its slot by now; the data is filled in
  // afterwards.
  FProbeSerial = AProbeSerial;
  FTimestamp = ATimestamp;
  FAScans = AAScans;
  FProcAttr = AProcAttr;
  FSetup = ASetup;
  FBead = ABead;
  FCircle = ACircle;
  FAScansProcessed = AAScansProcessed;
  // Gives the optional a value, so HasCScan is true for a measurement built this way, even if the
  // scan passed in is empty.
  FCScan = ACScan;
  FFrontPlateThickness = AFrontPlateThickness;
  FTotalStackThickness = ATotalStackThickness;
  FSurfaceIndentation = ASurfaceIndentation;
  FAlgVersion = AVersion;
  FWarning = UnpackWarningFlag(AWarning);
}

// Does not touch the slot's list. Measurements are therefore freed through TSpotSlot::DeleteRange
// or together with their slot.
TMeasurement::~TMeasurement() {
  FAScans.Clear();
  FAScansProcessed.Clear();
  FCScan.reset();
  if (OnDestroy) OnDestroy(this);
}

// Re-processes on demand and keeps the result, so a success is computed once. After a failure
// nothing is kept and the next call tries again.
const TMScan& TMeasurement::AScansProcessed() {
  if (!FAScansProcessed.IsValid() && GReprocessor != nullptr) {
    try {
      // Decoded inside the try block, so attributes that make the decoder throw a standard
      // exception also end in the stored value being returned.
      const auto attrs = signal_processing::TProcessorAttributeEncoder::Decode(FProcAttr);
      TMScan processed;
      TAScanProcessingTagCollection tags;
      bool ok = false;
      if (MeasurementType().IsWeld())
        ok = GReprocessor->ProcessWeld(FAScans, attrs, typs::opt_length_to_meters(FSetup.FrontThickness),
                                       typs::opt_length_to_meters(FSetup.MiddleThickness), processed, tags);
      else
        ok = GReprocessor->ProcessBond(FAScans, attrs, typs::opt_energy_to_single(FSetup.FrontEnergy), processed, tags);
      // The processor writes to local objects, and they are taken over only on success; output of
      // a failed run is dropped.
      if (ok) SetReprocessedAScans(processed, tags);
    } catch (const std::exception&) {
      // A failed re-processing leaves the stored value.
    }
  }
  return FAScansProcessed;
}

const TCScan& TMeasurement::CScan() const {
  VELMORA_ASSERT(FCScan.has_value(), "TMeasurement.GetCScan: no C-scan");
  return FCScan.value();
}

void TMeasurement::NotifySpotList() {
  // Either link can be missing: the slot once the measurement is being deleted from it, the list
  // once the spot has been extracted.
  if (FSlot != nullptr && FSlot->Spot()->SpotList() != nullptr) FSlot->Spot()->SpotList()->NotifyObservers(1);
}

void TMeasurement::SetEstimation(const TBeadData& ABead) {
  // Equal data returns early, so observers hear only about real changes.
  if (ABead == FBead) return;
  FBead = ABead;
  NotifySpotList();
}

void TMeasurement::SetEstimation(const TCircleData& ACircle) {
  if (ACircle == FCircle) return;
  FCircle = ACircle;
  NotifySpotList();
}

// Sends no notification, since AScansProcessed calls it in the middle of a read.
void TMeasurement::SetReprocessedAScans(const TMScan& AMScan, const TAScanProcessingTagCollection& ATags) {
  FAScansProcessed = AMScan;
  FAScanTags = ATags;
}

// Replaces all that the processing yields, along with the setup and attributes it ran with. Raw
// scans, probe serial, timestamp and warning stay. Observers get a single notification once
// everything is consistent.
void TMeasurement::SetReprocessedData(signal_processing::TMeasurementSubject AMsubj, StringView AAlgVersion,
                                      const TSetup& ASetup, const RawByteString& AAttrs,
                                      const signal_processing::alg_output& AOutput) {
  FAScansProcessed = AOutput.processed_mscan;
  FAScanTags = AOutput.tags;
  FAlgVersion = AAlgVersion;
  FSetup = ASetup;
  FProcAttr = AAttrs;
  FCScan = AOutput.cscan;
  // A value the algorithm did not deliver becomes a default opt_length instead of zero
  // millimetres.
  auto mm = [](const signal_processing::optional<float>& v) {
    opt_length result;
    if (v.has_value()) typs::opt_length_set_millimeters(result, v.value());
    return result;
  };
  FFrontPlateThickness = mm(AOutput.measured_front_thickness_mm);
  FTotalStackThickness = mm(AOutput.measured_stack_thickness_mm);
  FSurfaceIndentation = mm(AOutput.measured_indentation_mm);
  // Both shapes are cleared whatever the subject, which also discards manual estimates. Without a
  // shape in the output the mode is still gmAuto, over cleared values.
  FCircle.Clear();
  FBead.Clear();
  if (AMsubj == signal_processing::msWeld) {
    FCircle.Mode = signal_processing::gmAuto;
    if (AOutput.circle_shape.has_value()) FCircle.CPAuto = AOutput.circle_shape.value();
  } else if (AMsubj == signal_processing::msBond) {
    FBead.Mode = signal_processing::gmAuto;
    if (AOutput.bead_shape.has_value()) FBead.BPAuto = AOutput.bead_shape.value();
  }
  NotifySpotList();
}

// The mode picks the automatic or the manual width; any other mode gives a default opt_length.
opt_length TMeasurement::MeasuredBeadWidth() const {
  if (FBead.Mode == signal_processing::gmAuto) return FBead.BPAuto.Width;
  if (FBead.Mode == signal_processing::gmManual) return FBead.BPManual.Width;
  return opt_length{};
}

opt_length TMeasurement::MeasuredDiameter() const {
  if (FCircle.Mode == signal_processing::gmAuto) return FCircle.CPAuto.Diameter;
  if (FCircle.Mode == signal_processing::gmManual) return FCircle.CPManual.Diameter;
  return opt_length{};
}

// ---------------------------------------------------------------- TInspection

TInspection::TInspection(const TGUID& AId, StringView ACaption, StringView ANotes,
                         const TMeasurementType& AMeasurementType, int64_t ACreatedTime, int64_t AModifiedTime,
                         int32_t AModifiedCount, int32_t ATzBias, StringView ATzName, const TGUID& ADeviceId,
                         StringView ADeviceSerial)
    : TInspection(AId, ACaption, ANotes, AMeasurementType, ACreatedTime, AModifiedTime, AModifiedCount, ATzBias,
                  ATzName, ADeviceId, ADeviceSerial, GUID_NULL, u"", GUID_NULL, u"", GUID_NULL, u"", GUID_NULL, 0,
                  u"") {}

// Caption and notes are stored untrimmed, unlike in the setters. The spot list is not created here
// but comes through AttachSpotList.
TInspection::TInspection(const TGUID& AId, StringView ACaption, StringView ANotes,
                         const TMeasurementType& AMeasurementType, int64_t ACreatedTime, int64_t AModifiedTime,
                         int32_t AModifiedCount, int32_t ATzBias, StringView ATzName, const TGUID& ADeviceId,
                         StringView ADeviceSerial, const TGUID& AUserId, StringView AUserName, const TGUID& APartId,
                         StringView APartName, const TGUID& ARouteId, StringView ARouteName, const TGUID& ATemplateUid,
                         int32_t ATemplateRevision, StringView ARobotFilter)
    : FCaption(ACaption),
      FCreatedTime(ACreatedTime),
      FId(AId),
      FDeviceId(ADeviceId),
      FDeviceSerial(ADeviceSerial),
      FMeasurementType(AMeasurementType),
      FModifiedCount(AModifiedCount),
      FModifiedTime(AModifiedTime),
      FNotes(ANotes),
      FPartName(APartName),
      FPartId(APartId),
      FRouteName(ARouteName),
      FRouteId(ARouteId),
      FTemplateUid(ATemplateUid),
      FTemplateRevision(ATemplateRevision),
      FTzBias(ATzBias),
      FTzName(ATzName),
      FUserId(AUserId),
      FUserName(AUserName),
      FRobotFilter(ARobotFilter) {}

void TInspection::AttachSpotList(std::unique_ptr<TSpotList> ASpotList) {
  // A list can be attached only once, so pointers obtained from SpotList() stay valid as long as
  // the inspection lives.
  VELMORA_ASSERT(ASpotList != nullptr && FSpotList == nullptr, "TInspection.AttachSpotList: no list or one attached");
  FSpotList = std::move(ASpotList);
}

}  // namespace types
