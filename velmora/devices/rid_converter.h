// The ".rid" export files of the version 3 units: a chain of checksummed
// records holding one inspection, converted into an inspection for upload.
// The file is read front to back, never whole, and each measurement entry
// becomes its spot as soon as it ends: besides the inspection it builds,
// the conversion holds one entry and one record at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"
#include "shared/types/inspection_model.h"

namespace devices {

using platform::rtl::String;
using platform::rtl::StringView;
using platform::rtl::TGUID;

// A ".rid" file or C-scan block that cannot be read.
using platform::rtl::Exception;
VELMORA_DECLARE_EXCEPTION(EInvalidRidFile, Exception)

inline constexpr uint32_t RidMagic = 0xAFBFCFDFu;
// The largest ".rid" file read: far more than a unit writes for one
// inspection (C-scans of every spot included), and a bound on what a
// conversion may hold.
inline constexpr uint64_t MaxRidFileSize = uint64_t{64} << 20;
// The most measurement entries read from one file. A unit writes one entry
// per inspected spot, with its C-scans: a file at the size cap holds some
// ten thousand of them. Each entry becomes a spot of several hundred bytes,
// so without this bound a file of bare entries would turn 64 MiB into more
// than a gigabyte.
inline constexpr int32_t MaxRidEntries = 100000;
// Marks a coordinate, indentation or thickness that the unit did not measure.
inline constexpr int32_t RidNoValue = -32768;

struct TCScanHeader {
  uint32_t Size = 0;
  int32_t NumColumns = 0;
  int32_t NumRows = 0;
  uint32_t SampleFormat = 0;
  float PitchXf = 1.25f;
  float PitchYf = 1.25f;
};

struct TCScanData {
  TCScanHeader Header;
  int32_t CircleX = 0, CircleY = 0, CircleDiam = 0, CircleMode = 0;
  std::vector<uint8_t> Weights, Amplitudes;
  bool HasColumns() const { return Header.NumColumns > 0 && Header.NumRows > 0; }
};

// Parses a C-scan block: EInvalidRidFile "Invalid stream data" for a header
// size other than 16 or 24 or a negative size of the grid, "Unsupported
// sample format" for a format other than 1; EReadError "Stream read error"
// when the block is shorter than its header or its grid.
void ParseCScanBlock(std::string_view APayload, TCScanData& AData);

struct TInspectionInformation {
  TGUID InspectionId;
  uint8_t InspectionMode = 0;
  TGUID OperatorId;
  String UnitNumber, CustomName;
  TGUID PartId;
  String PartDescription;
  TGUID InspOrderId;
  String InspOrderDescription;
  int32_t PercentageComplete = -1;
  double TimeStamp = 0;  // days since 1899-12-30
};

struct TMeasurementEntry {
  bool Enabled = false;
  TGUID WeldId;
  String WeldDescription;
  TGUID MeasurementId;
  int32_t Decision = 0;
  String DecisionText;
  float DecisionTimeStamp = 0;
  TCScanData cs1, cs2;
  bool HasTemplate = false;
  float SetupSize = 0, MinSize = 0, p1 = 0, p2 = 0, p3 = 0;
  int32_t Safety = 0, Stack3T = 0, Chisel = 0;
  TGUID RobotId;
  String RobotDesc;
  int32_t Schedule = 0;
  float MinIndent = 0, MaxIndent = 0;
  int32_t Indentation1 = 0, Indentation2 = 0, FrontPlate1 = 0, FrontPlate2 = 0;
  int32_t StackThickness1 = 0, StackThickness2 = 0;  // micrometres
  double TimeStamp = 0;
};

// Days since 1899-12-30 as a packed date-time; 0 (invalid) for a value
// that is not finite or lies outside the years 100 to 9999.
int64_t PackOleDateTime(double ADays);

class TRidBytes;

// What a conversion reads of a file.
enum class TRidRead {
  Information,    // the inspection information only: reading ends at record 113
  Modifications,  // that, and each entry's time and their count (what tells a later copy of an
                  // inspection from an earlier one): the modification time and count are those of
                  // the whole file, and a record that would reject it is checked, but no spot is
                  // built and the C-scans are skipped unread
  Everything      // the inspection with its spots
};

class TRidToInspection {
 public:
  TRidToInspection() = default;
  virtual ~TRidToInspection() = default;

  void AddReason(StringView ACaption, const TGUID& AId);
  // The inspection, or none with the message in LastError when the file is
  // rejected (also when it is no regular file or larger than MaxRidFileSize)
  // or a C-scan block is malformed. EReadError from a C-scan block that is
  // cut short passes through.
  std::unique_ptr<types::TInspection> ConvertFile(StringView APath, bool AIgnoreSpots);
  std::unique_ptr<types::TInspection> ConvertFile(StringView APath, TRidRead ARead);
  // As ConvertFile, on the bytes of a file already in memory.
  std::unique_ptr<types::TInspection> ConvertBytes(std::string_view AData, StringView APath, bool AIgnoreSpots);
  const String& LastError() const { return FLastError; }

  // Asked between records and between spots: true ends the conversion with
  // no inspection and "Operation terminated" in LastError.
  std::function<bool()> Cancelled;
  // Times later than this packed date-time (a unit whose clock was set
  // wrong) do not count in TrustedModifiedTime; 0: every time counts.
  int64_t TrustedUntil = 0;
  // Of the last conversion: the latest of the creation time and the
  // entries' times that count; 0 when none does.
  int64_t TrustedModifiedTime() const { return FTrustedModified; }

 private:
  std::unique_ptr<types::TInspection> Convert(TRidBytes& ABytes, const String& ARejected, TRidRead ARead);

  String FLastError;
  int64_t FTrustedModified = 0;
  std::map<String, TGUID> FReasonMap;
};

}  // namespace devices
