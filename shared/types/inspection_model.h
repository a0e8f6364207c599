// The in-memory model of one inspection: the header, the spot list, spots,
// their numbered slots and the measurements of each slot, one of which is
// active. Each level owns the next: constructors insert a new object into
// its parent (so `new TSpot(list, ...)` hands the spot to the list), and
// destruction takes it out again.
//
// Observer reasons: the spot list sends 2 when spots come or go and 1 when a
// spot's caption, decision, active measurement or a measurement's estimates
// change; a slot sends -1 when its measurements or its active measurement
// change, and 1 while it is being destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "libs/typs/unit_values.h"
#include "libs/uni/src/uni_observable.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_exception.h"
#include "shared/signal_processing/alg_output.h"
#include "shared/signal_processing/measurement_type.h"
#include "shared/signal_processing/measurement_warning.h"
#include "shared/signal_processing/processor_attributes.h"
#include "shared/signal_processing/signal_data.h"

namespace types {

using platform::rtl::RawByteString;
using platform::rtl::String;
using platform::rtl::StringView;
using platform::rtl::TGUID;
using signal_processing::TAScanProcessingTagCollection;
using signal_processing::TBeadData;
using signal_processing::TCircleData;
using signal_processing::TCScan;
using signal_processing::TMeasurementType;
using signal_processing::TMeasurementWarning;
using signal_processing::TMScan;
using signal_processing::TSetup;
using typs::opt_length;

using platform::rtl::Exception;
// Thrown by TSpot::SetCaption when nothing is left of the caption after trimming.
VELMORA_DECLARE_EXCEPTION(ESpotListError, Exception)

enum TSpotDecision : uint8_t { sdUnknown, sdWeldPass, sdWeldFail, sdBondPass, sdBondFail };
// What to delete, seen from a reference item. Used for spots by DeleteSpots and for measurements
// by DeleteMeasurements.
enum TRelativeDeleteAction : uint8_t {
  rdaDeleteReference,
  rdaDeleteAll,
  rdaDeleteBefore,
  rdaDeleteAfter,
  rdaDeleteBeforeAndAfter
};

// Integer limits use 1 for "undefined", as opt_length does.
constexpr int32_t UndefinedLimit = 1;

// Declared ahead because the levels point at each other. The inline MeasurementType() of
// TMeasurement goes through slot and spot, so both classes must be complete before it.
class TSpot;
class TSpotSlot;
class TMeasurement;

// Holds a single handler: assigning a new one replaces the old. It is called at the end of the
// destructor, when the sender has already given up its contents.
template <class T>
using TDestroyEvent = std::function<void(T* Sender)>;

// Owns its spots through raw pointers, so they must be created with new. Ownership ends only when
// ExtractSpot hands a spot over to the caller.
class TSpotList : public uni::TObservable {
 public:
  TSpotList() = default;
  ~TSpotList() override;

  // Only the TSpot constructors call this. From three spots on the list is
  // kept sorted by sequence number; two are left in insertion order.
  void AddSpot(TSpot* ASpot);
  // Can be called at any time, for instance to put two spots in order, which AddSpot does not do.
  void SortBySequence();
  // Afterwards the caller owns the spot and has to delete it.
  void ExtractSpot(TSpot* ASpot);  // without freeing it
  virtual void DeleteRange(int32_t AFirst, int32_t ALast);
  // Returns the spot to continue with: the reference if it stays, else a neighbour, or nullptr
  // when the list ends up empty.
  TSpot* DeleteSpots(TSpot* AReference, TRelativeDeleteAction AAction);
  // Tells beforehand how many spots each action would remove; for rdaDeleteBeforeAndAfter that is
  // AAll - 1.
  void DeleteSpotsCount(TSpot* AReference, int32_t& ABefore, int32_t& AAfter, int32_t& AAll) const;
  void Clear();  // without notifying
  // For use after the operations that are silent themselves: Clear, ExtractSpot, SortBySequence
  // and edits through EditableSpots.
  void NotifyChange() { NotifyObservers(2); }
  TSpot* GetSpot(int32_t AIndex) const;  // EArgumentOutOfRangeException outside the list
  int32_t SpotCount() const { return static_cast<int32_t>(FSpots.size()); }
  // This is the live vector, not a copy. Adding or deleting spots while looping over it
  // invalidates the iterators.
  const std::vector<TSpot*>& Spots() const { return FSpots; }
  // The caller may reorder: the next AddSpot sorts the whole list again.
  std::vector<TSpot*>& EditableSpots() {
    // Reset when the vector is handed out, because later edits cannot be noticed. Fetch the
    // reference anew for each edit: after the next full sort AddSpot trusts the order again, and
    // its binary search needs a sorted list.
    FSorted = false;
    return FSpots;
  }
  bool HasMeasurementOrDecision() const;

 private:
  int32_t IndexOfOrAssert(const TSpot* ASpot, const char* where) const;
  std::vector<TSpot*> FSpots;  // owned
  bool FSorted = false;        // sorted by sequence since the last full sort
};

// One point to be inspected, with its limits, its decision and its slots. After construction only
// caption, decision, image id and preset have setters; location, sequence number, category, stack
// and limits stay fixed.
class TSpot {
 public:
  // For a spot without plan data: null ids, undefined limits and sequence number 0. Spots made
  // this way compare equal, so the list keeps them in order of creation.
  TSpot(TSpotList* ASpotList, StringView ACaption, const TMeasurementType& AMeasurementType, int32_t AImageId,
        TSpotDecision ADecision, StringView ADecisionText);
  // AWidth becomes BeadMin(). Limits that do not apply are passed as UndefinedLimit, not as 0.
  TSpot(TSpotList* ASpotList, StringView ACaption, const TMeasurementType& AMeasurementType, const TGUID& ALocationId,
        int32_t ASequenceNum, const TGUID& ACategoryId, StringView ACategoryName, opt_length AStackFront,
        opt_length AStackMiddle, opt_length AStackBack, int32_t ADiameterMin, int32_t ADiameterTarget,
        int32_t AIndentationMin, int32_t AIndentationMax, int32_t AThicknessMin, int32_t AThicknessMax, int32_t AWidth,
        const TGUID& AReasonId, int32_t AImageId, TSpotDecision ADecision, StringView ADecisionText, StringView ARobot,
        StringView ASchedule);
  // Virtual because the list deletes its spots as TSpot pointers, whatever their actual class.
  virtual ~TSpot();
  // A copy would hold the same owned slot pointers and free them a second time.
  TSpot(const TSpot&) = delete;
  TSpot& operator=(const TSpot&) = delete;

  virtual void SetCaption(StringView AValue);
  // Passing sdUnknown takes the decision back, after which HasDecision() is false.
  virtual void SetDecision(TSpotDecision ADecision, StringView ADecisionText, const TGUID& AReasonId);
  // Stored as given, and no observer is notified.
  void SetPreset(StringView AName, StringView AConfig) { FPresetName = AName, FPresetConfig = AConfig; }

  static String CleanCaption(StringView AValue) { return platform::rtl::Trim(AValue); }
  static String CleanDecisionText(StringView AValue) { return platform::rtl::Trim(AValue); }
  // Expects a caption that has been through CleanCaption: on its own it would accept a string of
  // blanks.
  static bool ValidateCaption(StringView AValue) { return !AValue.empty(); }
  static TSpotDecision MapMeasurementTypeToSpotDecision(const TMeasurementType& AType, bool APass);

  bool HasDecision() const { return FDecision != sdUnknown; }
  bool HasMeasurementOrDecision() const;
  bool HasWarning(uint32_t AWarning) const;
  String WarningAsString() const;

  void AddSlot(TSpotSlot* ASlot);  // only the TSpotSlot constructor calls this
  // Raises EArgumentOutOfRangeException for an index outside the slots.
  TSpotSlot* GetSlot(int32_t AIndex) const;
  const std::vector<TSpotSlot*>& Slots() const { return FSlots; }
  // Also the number the next slot must be created with: the first gets 0, the second 1.
  uint16_t NumSlots() const { return static_cast<uint16_t>(FSlots.size()); }

  TDestroyEvent<TSpot> OnDestroy;
  // Null after the spot has been extracted and while its list is deleting it, so callers have to
  // check.
  TSpotList* SpotList() const { return FSpotList; }
  const TGUID& LocationId() const { return FLocationId; }
  const String& Caption() const { return FCaption; }
  // Wider than the constructor's 32-bit parameter; the sort compares the full 64 bits.
  int64_t SequenceNum() const { return FSequenceNum; }
  TSpotDecision Decision() const { return FDecision; }
  const String& DecisionText() const { return FDecisionText; }
  const TMeasurementType& MeasurementType() const { return FMeasurementType; }
  const TGUID& CategoryId() const { return FCategoryId; }
  const String& CategoryName() const { return FCategoryName; }
  const String& Robot() const { return FRobot; }
  const String& Schedule() const { return FSchedule; }
  opt_length StackFront() const { return FStackFront; }
  opt_length StackMiddle() const { return FStackMiddle; }
  opt_length StackBack() const { return FStackBack; }
  int32_t DiameterMin() const { return FDiameterMin; }
  int32_t DiameterTarget() const { return FDiameterTarget; }
  int32_t IndentationMin() const { return FIndentationMin; }
  int32_t IndentationMax() const { return FIndentationMax; }
  int32_t ThicknessMin() const { return FThicknessMin; }
  int32_t ThicknessMax() const { return FThicknessMax; }
  int32_t BeadMin() const { return FBeadMin; }
  const TGUID& ReasonId() const { return FReasonId; }
  int32_t ImageId() const { return FImageId; }
  // Does not notify the list's observers, unlike the setters for caption and decision.
  void SetImageId(int32_t AValue) { FImageId = AValue; }
  const String& PresetName() const { return FPresetName; }
  const String& PresetConfig() const { return FPresetConfig; }

 private:
  // The list clears FSpotList when it lets a spot go; no public setter exists for it.
  friend class TSpotList;
  TSpotList* FSpotList;
  std::vector<TSpotSlot*> FSlots;  // owned
  TGUID FLocationId;
  String FCaption;
  int64_t FSequenceNum;
  TSpotDecision FDecision;
  String FDecisionText;
  TMeasurementType FMeasurementType;
  TGUID FCategoryId;
  String FCategoryName;
  String FRobot;
  String FSchedule;
  opt_length FStackFront, FStackMiddle, FStackBack;
  // UndefinedLimit marks a limit that is not set, so compare with it before using one of these as
  // a number.
  int32_t FDiameterMin, FDiameterTarget, FIndentationMin, FIndentationMax, FThicknessMin, FThicknessMax, FBeadMin;
  TGUID FReasonId;
  int32_t FImageId = 0;
  String FPresetName, FPresetConfig;
};

// Holds the measurements taken for one numbered slot of a spot and remembers which of them counts.
// It has observers of its own, separate from those of the spot list.
class TSpotSlot : public uni::TObservable {
 public:
  // ASlot must equal the spot's current NumSlots(), otherwise the assertion in AddSlot fails.
  TSpotSlot(TSpot* ASpot, uint16_t ASlot);
  ~TSpotSlot() override;

  void AddMeasurement(TMeasurement* AMeasurement);  // does not make it active
  // Null until SetActiveMeasurement is called, and again when the last measurement has been
  // deleted.
  TMeasurement* ActiveMeasurement() const { return FActiveMeasurement; }
  virtual void SetActiveMeasurement(TMeasurement* AValue);
  // Every deletion of single measurements passes through here, so an override sees those of
  // DeleteMeasurements too, but not the freeing in the destructor.
  virtual void DeleteRange(int32_t AFirst, int32_t ALast);
  TMeasurement* DeleteMeasurements(TMeasurement* AReference, TRelativeDeleteAction AAction);
  // The three numbers satisfy ABefore + 1 + AAfter = AAll.
  void DeleteMeasurementsCount(TMeasurement* AReference, int32_t& ABefore, int32_t& AAfter, int32_t& AAll) const;
  TMeasurement* GetMeasurement(int32_t AIndex) const;
  int32_t MeasurementCount() const { return static_cast<int32_t>(FMeasurements.size()); }
  const std::vector<TMeasurement*>& Measurements() const { return FMeasurements; }
  uint16_t Slot() const { return FSlot; }
  TSpot* Spot() const { return FSpot; }

 private:
  friend class TMeasurement;
  int32_t IndexOfOrAssert(const TMeasurement* AMeasurement, const char* where) const;
  // Either null or an element of FMeasurements. The setter asserts this, and DeleteRange restores
  // it when the active one goes.
  TMeasurement* FActiveMeasurement = nullptr;
  std::vector<TMeasurement*> FMeasurements;  // owned
  uint16_t FSlot;
  // Not owned. The constructor asserts it, and it is used without a null check.
  TSpot* FSpot;
};

// Re-processes measurements whose processed M-scan is missing. The program
// registers none; the hook exists for tools that carry a processor.
class IReprocessor {
 public:
  virtual ~IReprocessor() = default;
  // Returning false or throwing a standard exception both mean failure, and the outputs are then
  // ignored. The two thicknesses are in metres.
  virtual bool ProcessWeld(const TMScan& ARaw, const signal_processing::TProcessorAttributes& AAttrs, float AFrontM,
                           float AMiddleM, TMScan& AProcessed, TAScanProcessingTagCollection& ATags) = 0;
  // Called for every measurement type that is not a weld, with the front energy in place of the
  // thicknesses.
  virtual bool ProcessBond(const TMScan& ARaw, const signal_processing::TProcessorAttributes& AAttrs,
                           float AFrontEnergy, TMScan& AProcessed, TAScanProcessingTagCollection& ATags) = 0;
};
void RegisterReprocessor(IReprocessor* AReprocessor);  // nullptr: none

// One recording: raw scans, the setup and attributes they were processed with, and the results. It
// belongs to its slot and must be created with new.
class TMeasurement {
  // Lets the slot clear FSlot before it deletes a measurement.
  friend class TSpotSlot;

 public:
  TMeasurement(TSpotSlot* ASlot, StringView AProbeSerial, int64_t ATimestamp, const TMScan& AAScans,
               const RawByteString& AProcAttr, const TSetup& ASetup, const TBeadData& ABead, const TCircleData& ACircle,
               const TMScan& AAScansProcessed, const TCScan& ACScan, opt_length AFrontPlateThickness,
               opt_length ATotalStackThickness, opt_length ASurfaceIndentation, StringView AVersion, int64_t AWarning);
  virtual ~TMeasurement();
  TMeasurement(const TMeasurement&) = delete;
  TMeasurement& operator=(const TMeasurement&) = delete;

  static int64_t PackWarningFlag(TMeasurementWarning AWarning) { return static_cast<int64_t>(AWarning.Code); }
  // Only the low 32 bits are used: 4294967301, which is 2^32 + 5, unpacks to code 5.
  static TMeasurementWarning UnpackWarningFlag(int64_t ACode) {
    return TMeasurementWarning{static_cast<uint32_t>(ACode)};
  }

  virtual const TMScan& AScans() const { return FAScans; }
  // Not const, because the first call may re-process the raw scans and store the result.
  virtual const TMScan& AScansProcessed();
  // Empty until the scans have been re-processed, as the constructor takes no tags. Call
  // AScansProcessed first if they are needed.
  virtual const TAScanProcessingTagCollection& AScanTags() const { return FAScanTags; }
  virtual const TBeadData& Bead() const { return FBead; }
  virtual const TCircleData& Circle() const { return FCircle; }
  // Ask HasCScan() first.
  virtual const TCScan& CScan() const;  // an absent C-scan is a programming error
  bool HasCScan() const { return FCScan.has_value(); }
  virtual const RawByteString& ProcAttr() const { return FProcAttr; }
  virtual const TSetup& Setup() const { return FSetup; }
  virtual opt_length FrontPlateThickness() const { return FFrontPlateThickness; }
  virtual opt_length TotalStackThickness() const { return FTotalStackThickness; }
  virtual opt_length SurfaceIndentation() const { return FSurfaceIndentation; }
  // Replaces the whole bead record including its mode; the overload below does the same for the
  // circle and leaves the bead alone.
  virtual void SetEstimation(const TBeadData& ABead);
  virtual void SetEstimation(const TCircleData& ACircle);
  virtual void SetReprocessedData(signal_processing::TMeasurementSubject AMsubj, StringView AAlgVersion,
                                  const TSetup& ASetup, const RawByteString& AAttrs,
                                  const signal_processing::alg_output& AOutput);
  void SetReprocessedAScans(const TMScan& AMScan, const TAScanProcessingTagCollection& ATags);

  TDestroyEvent<TMeasurement> OnDestroy;
  const String& ProbeSerial() const { return FProbeSerial; }
  // Already null in an OnDestroy handler when the measurement is deleted through DeleteRange.
  TSpotSlot* Slot() const { return FSlot; }
  int64_t Timestamp() const { return FTimestamp; }
  // Taken from the spot, so all measurements of a spot share one type. Needs a slot, so it must
  // not be called on a measurement that has been detached.
  const TMeasurementType& MeasurementType() const { return FSlot->Spot()->MeasurementType(); }
  const String& AlgVersion() const { return FAlgVersion; }
  opt_length MeasuredBeadWidth() const;
  opt_length MeasuredDiameter() const;
  TMeasurementWarning Warning() const { return FWarning; }

 private:
  // Private because it leaves the data cleared; the public constructor delegates to it and then
  // fills in the fields.
  explicit TMeasurement(TSpotSlot* ASlot);  // the basic constructor
  void NotifySpotList();
  TSpotSlot* FSlot;
  String FProbeSerial;
  int64_t FTimestamp = 0;
  TMScan FAScans;
  RawByteString FProcAttr;
  TSetup FSetup;
  String FAlgVersion;
  TMScan FAScansProcessed;
  TAScanProcessingTagCollection FAScanTags;
  TBeadData FBead;
  TCircleData FCircle;
  // Optional so that an absent scan can be told from an empty one.
  signal_processing::optional<TCScan> FCScan;
  opt_length FFrontPlateThickness, FTotalStackThickness, FSurfaceIndentation;
  TMeasurementWarning FWarning;
};

// The header data of an inspection and the owner of its spot list. Most fields are fixed at
// construction, and the setters do not touch the modified time or count.
class TInspection {
 public:
  // For an inspection without user, part, route or template: their ids are GUID_NULL, so
  // IsPartInspection() is false.
  TInspection(const TGUID& AId, StringView ACaption, StringView ANotes, const TMeasurementType& AMeasurementType,
              int64_t ACreatedTime, int64_t AModifiedTime, int32_t AModifiedCount, int32_t ATzBias, StringView ATzName,
              const TGUID& ADeviceId, StringView ADeviceSerial);
  TInspection(const TGUID& AId, StringView ACaption, StringView ANotes, const TMeasurementType& AMeasurementType,
              int64_t ACreatedTime, int64_t AModifiedTime, int32_t AModifiedCount, int32_t ATzBias, StringView ATzName,
              const TGUID& ADeviceId, StringView ADeviceSerial, const TGUID& AUserId, StringView AUserName,
              const TGUID& APartId, StringView APartName, const TGUID& ARouteId, StringView ARouteName,
              const TGUID& ATemplateUid, int32_t ATemplateRevision, StringView ARobotFilter);
  virtual ~TInspection() = default;

  void AttachSpotList(std::unique_ptr<TSpotList> ASpotList);
  // Accepts an empty caption, unlike TSpot::SetCaption, and notifies nobody.
  virtual void SetCaption(StringView AValue) { FCaption = platform::rtl::Trim(AValue); }
  virtual void SetNotes(StringView AValue) { FNotes = platform::rtl::Trim(AValue); }

  // Null until AttachSpotList has been called. The inspection keeps ownership.
  TSpotList* SpotList() const { return FSpotList.get(); }
  const String& Caption() const { return FCaption; }
  int64_t CreatedTime() const { return FCreatedTime; }
  const TGUID& Id() const { return FId; }
  const TGUID& DeviceId() const { return FDeviceId; }
  const String& DeviceSerial() const { return FDeviceSerial; }
  const TMeasurementType& MeasurementType() const { return FMeasurementType; }
  int32_t ModifiedCount() const { return FModifiedCount; }
  int64_t ModifiedTime() const { return FModifiedTime; }
  const String& Notes() const { return FNotes; }
  const String& PartName() const { return FPartName; }
  const TGUID& PartId() const { return FPartId; }
  const String& RouteName() const { return FRouteName; }
  const TGUID& RouteId() const { return FRouteId; }
  const TGUID& TemplateUid() const { return FTemplateUid; }
  int32_t TemplateRevision() const { return FTemplateRevision; }
  int32_t TzBias() const { return FTzBias; }
  const String& TzName() const { return FTzName; }
  const TGUID& UserId() const { return FUserId; }
  const String& UserName() const { return FUserName; }
  const String& RobotFilter() const { return FRobotFilter; }
  const RawByteString& AppVersion() const { return FAppVersion; }
  void SetAppVersion(const RawByteString& AValue) { FAppVersion = AValue; }
  const RawByteString& Meta() const { return FMeta; }
  void SetMeta(const RawByteString& AValue) { FMeta = AValue; }
  // The id alone decides; a part name without an id does not make it a part inspection.
  bool IsPartInspection() const { return !(FPartId == platform::rtl::GUID_NULL); }

 private:
  // Freed with the inspection, which in turn deletes the spots, slots and measurements below it.
  std::unique_ptr<TSpotList> FSpotList;
  String FCaption;
  int64_t FCreatedTime;
  TGUID FId, FDeviceId;
  String FDeviceSerial;
  TMeasurementType FMeasurementType;
  int32_t FModifiedCount;
  int64_t FModifiedTime;
  String FNotes, FPartName;
  TGUID FPartId;
  String FRouteName;
  TGUID FRouteId, FTemplateUid;
  int32_t FTemplateRevision;
  int32_t FTzBias;
  String FTzName;
  TGUID FUserId;
  String FUserName, FRobotFilter;
  RawByteString FAppVersion, FMeta;
};

}  // namespace types
