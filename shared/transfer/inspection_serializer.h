// The inspection documents: the streamed document that an upload sends,
// the spot-list document built through the XML model, the binary M-scan
// stream and the channel metadata text inside them, and the reader of the
// few header elements an import needs from a stick file.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "libs/common/xml_dom.h"
#include "libs/typs/xml_stream_writer.h"
#include "shared/types/inspection_model.h"

namespace transfer {

using platform::rtl::RawByteString;
using platform::rtl::String;
using platform::rtl::StringView;
using platform::rtl::TGUID;

using platform::rtl::EStreamError;
VELMORA_DECLARE_EXCEPTION(ESignalProcessingStreamError, EStreamError)

// Progress in percent, 0 to 100.
using TPercentageFeedbackProc = std::function<void(int32_t percent)>;

constexpr uint8_t MScanKindRaw = 0xA1;
constexpr uint8_t MScanKindProcessed = 0xA2;

// Little-endian: a 40-byte header, then per entry 25 bytes and 4 per
// sample. ESignalProcessingStreamError "Invalid M-Scans" for a negative grid.
RawByteString EncodeMScan(const types::TMScan& AMScan, uint8_t AKind);

// JSON object keyed "row,col" with the defined tags of each non-empty
// entry ("T" always), decimals cut to three places; empty when none.
String EncodeChannelMetaInfo(const types::TAScanProcessingTagCollection& ATags);

// "yyyy-mm-dd hh:mm:ss" ("1970-01-01 00:00:00" for an invalid value).
String TimeStampText(int64_t APacked);
// "yyyy-mm-dd hh:mm:ss.zzz"; EConvertError "invalid timestamp" for a value
// that is not a valid date-time (a year of 3000 or later among them).
String TimeStampTextMs(int64_t APacked);

// Writes the "Inspection" element: header, then the spot list with the
// active measurement of each slot. `AProcessed` chooses the processed
// A-scans for "ascans".
void SerializeInspectionHeader(typs::xml_writer& AWriter, const types::TInspection& AInspection);
void SerializeInspection(typs::xml_writer& AWriter, bool AProcessed, const types::TInspection& AInspection,
                         const TPercentageFeedbackProc& AFeedback = nullptr);

class TSpotListSerializer {
 public:
  explicit TSpotListSerializer(types::TSpotList* ASpotListRef);
  String Serialize();
  static String Serialize(types::TSpotList* ASpotList);

  void SerializeSpot(types::TSpot* ASpot, common::TXmlNode* AParent);
  void SerializeAscans(const types::TMScan& AMScan, common::TXmlNode* AParent);
  void SerializeBead(const types::TBeadData& ABead, common::TXmlNode* AParent);
  void SerializeCircle(const types::TCircleData& ACircle, common::TXmlNode* AParent);
  void SerializeCscan(const types::TCScan& ACScan, common::TXmlNode* AParent);
  void SerializeSetup(const types::TSetup& ASetup, common::TXmlNode* AParent);
  static void AddSingleValue(common::TXmlNode* AElement, StringView AName, float AValue);
  static void AddOptLengthValue(common::TXmlNode* AElement, StringView AName, typs::opt_length AValue);

 private:
  types::TSpotList* FSpotList;
};

// What an import reads from a stick file; the reader fills Uid, the two
// times, ModifiedCount and Caption, the caller the rest.
struct TImportInspectionInfo {
  TGUID Uid;
  int32_t Month = 0;
  int32_t Year = 0;
  int64_t CreatedTime = 0;
  int64_t ModifiedTime = 0;
  int32_t ModifiedCount = 0;
  String Caption;
  String FilePath;
};

// Never raises: a file it cannot read is logged ("INSPECTION", warning,
// "Skipping inspection (path).") and answers false.
bool ReadInspectionHeader(StringView AFilePath, TImportInspectionInfo& AInfo);
// The same on a parsed document (the import parses each file once more).
bool ReadInspectionHeader(const common::TXmlDocument& ADocument, StringView AFilePath, TImportInspectionInfo& AInfo);

}  // namespace transfer
