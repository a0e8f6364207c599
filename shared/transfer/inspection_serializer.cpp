/*
 * Writes inspections and spot lists as XML and reads back the few header fields an import needs.
 * One path streams: SerializeInspection writes the header, then WriteSpot and WriteMeasurement for
 * each spot, with raw or processed scans. The other, TSpotListSerializer, builds a document tree
 * from a spot list alone and turns it into text at the end. Both share the byte encoders and most
 * element names, so a change to the format usually has to be made in both. The reader reports
 * trouble by a log entry and a false result instead of an exception.
 */
#include "shared/transfer/inspection_serializer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "libs/common/xml_child_values.h"
#include "libs/common/xml_reader.h"
#include "libs/common/xml_writer.h"
#include "libs/typs/date_time.h"
#include "libs/typs/eventlog.h"
#include "platform/rtl/rtl_base64.h"
#include "platform/rtl/rtl_format.h"
#include "platform/rtl/rtl_json.h"
#include "platform/rtl/rtl_regex.h"

namespace transfer {

using namespace platform::rtl;
using common::TXmlNode;
using typs::opt_length;
using typs::string_view;
using typs::xml_writer;

namespace {

// Appends little-endian values to a buffer of a length fixed beforehand.
class TFixedBuffer {
 public:
  // The zero fill is what Skip leaves in the output.
  explicit TFixedBuffer(size_t size) : FData(size, '\0') {}
  template <class T>
  void Put(T value) {
    VELMORA_ASSERT(FPos + sizeof(T) <= FData.size(), "EncodeMScan: buffer overrun");
    std::memcpy(FData.data() + FPos, &value, sizeof(T));  // the platform is little-endian
    FPos += sizeof(T);
  }
  void Skip(size_t count) {
    VELMORA_ASSERT(FPos + count <= FData.size(), "EncodeMScan: buffer overrun");
    FPos += count;
  }
  // Raises unless exactly the announced number of bytes was put or skipped, which catches a size
  // formula that no longer agrees with the Put calls. Gives the bytes away, so it is the last call
  // on a buffer.
  RawByteString Take() {
    VELMORA_ASSERT(FPos == FData.size(), "EncodeMScan: buffer not full");
    return std::move(FData);
  }

 private:
  RawByteString FData;
  size_t FPos = 0;
};

std::string U8(StringView s) { return StringToUtf8(s); }

// GUIDToString gives 38 characters with braces; the elements hold the 36 between them.
String GuidText(const TGUID& g) {
  String s = GUIDToString(g);
  return s.substr(1, 36);
}

// Rounds, since the single for 0.0007 m is a little smaller than 0.0007: cutting 699.99998 would
// give 699 microns instead of 700. NaN has no integer form, so callers keep it out: AddSingleValue
// tests for it, and the C-scan pitches have passed IsValid.
int32_t RoundMicro(float metres) { return static_cast<int32_t>(std::nearbyint(static_cast<double>(metres) * 1e6)); }

void SubLength(xml_writer& w, const char* name, opt_length v) {
  if (v.is_defined()) w.subtag(name, v.nullable_microns);
}

// Writes the Circle element even if it stays empty, where SerializeCircle leaves it out for
// gmNone. A manual circle counts only in manual mode, and then stands beside the automatic one
// instead of replacing it.
void WriteCircle(xml_writer& w, const types::TCircleData& c) {
  w.otag("Circle");
  if (!c.CPAuto.IsEmpty()) {
    w.subtag("auto-x", c.CPAuto.X.nullable_microns);
    w.subtag("auto-y", c.CPAuto.Y.nullable_microns);
    w.subtag("auto-diameter", c.CPAuto.Diameter.nullable_microns);
  }
  if (c.Mode == signal_processing::gmManual && !c.CPManual.IsEmpty()) {
    w.subtag("man-x", c.CPManual.X.nullable_microns);
    w.subtag("man-y", c.CPManual.Y.nullable_microns);
    w.subtag("man-diameter", c.CPManual.Diameter.nullable_microns);
  }
  w.ctag();
}

// The double nearest to the float's shortest decimal form, so that the JSON
// text shows 0.123456 for the single 0.123456 and not its binary tail.
double ShortestDouble(float v) {
  if (!std::isfinite(v)) return static_cast<double>(v);
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  // from_chars, not strtod: the C locale that the screen backend takes from
  // the desktop may use a decimal comma.
  double d = 0;
  std::from_chars(buf, res.ptr, d);
  return d;
}

// In the default rounding mode halves go to the even number, so 12.5 gives 12 and 13.5 gives 14.
// NaN must not arrive here; callers see to that with the bead's IsEmpty, which is true for a NaN
// angle.
int32_t ThetaInt(float theta) { return static_cast<int32_t>(std::nearbyint(theta)); }

void WriteBead(xml_writer& w, const types::TBeadData& b) {
  w.otag("Bead");
  if (!b.BPAuto.IsEmpty()) {
    w.subtag("auto-rho", b.BPAuto.Rho.nullable_microns);
    w.subtag("auto-theta", ThetaInt(b.BPAuto.Theta));
    w.subtag("auto-width", b.BPAuto.Width.nullable_microns);
  }
  if (b.Mode == signal_processing::gmManual && !b.BPManual.IsEmpty()) {
    w.subtag("man-rho", b.BPManual.Rho.nullable_microns);
    w.subtag("man-theta", ThetaInt(b.BPManual.Theta));
    w.subtag("man-width", b.BPManual.Width.nullable_microns);
  }
  w.ctag();
}

// Packs two bytes per cell, weight then amp, in the order of Values and with no header: the 6
// cells of a 2 by 3 scan give 12 bytes. Rows and columns are written as elements beside the data,
// and a reader needs them to find a cell.
RawByteString CScanBytes(const types::TCScan& c) {
  RawByteString bytes;
  bytes.reserve(c.Values.size() * 2);
  for (const auto& e : c.Values) {
    bytes.push_back(static_cast<char>(e.weight));
    bytes.push_back(static_cast<char>(e.amp));
  }
  return bytes;
}

void WriteSetupElement(xml_writer& w, const types::TSetup& s) {
  w.otag("Setup");
  SubLength(w, "front-thick", s.FrontThickness);
  SubLength(w, "mid-thick", s.MiddleThickness);
  if (s.FrontEnergy.defined()) w.subtag("front-energy", s.FrontEnergy.nullable_e6);
  w.ctag();
}

void WriteMeasurement(xml_writer& w, bool processed, types::TMeasurement& m) {
  w.otag("Measurement");
  w.subtag("timestamp", U8(TimeStampText(m.Timestamp())));
  w.subtag("probe-serial", U8(m.ProbeSerial()));
  w.subtag("algorithm", U8(m.AlgVersion()));
  w.subtag("proc-attr", m.ProcAttr());
  w.subtag("warning-flags", types::TMeasurement::PackWarningFlag(m.Warning()));
  SubLength(w, "surface-thickness", m.FrontPlateThickness());
  // The subject decides on the geometry: bond gets a Bead, weld a Circle with indentation and
  // stack thickness, and another subject gets neither.
  const auto subject = m.MeasurementType().Subject;
  if (subject == signal_processing::msBond) WriteBead(w, m.Bead());
  if (subject == signal_processing::msWeld) {
    SubLength(w, "surface-indentation", m.SurfaceIndentation());
    SubLength(w, "stack-thickness", m.TotalStackThickness());
    WriteCircle(w, m.Circle());
  }
  w.subtag("channel-meta-info", U8(EncodeChannelMetaInfo(m.AScanTags())));
  // The flag picks the scan here and the kind byte a few lines below. The two must go together,
  // since the kind is the first byte of the data and marks it as raw or processed.
  const types::TMScan& scan = processed ? m.AScansProcessed() : m.AScans();
  if (scan.IsValid()) {
    w.otag("ascans");
    // Base64 has no character that XML needs escaped, so it can go out raw.
    w.write_raw(EncodeBase64(EncodeMScan(scan, processed ? MScanKindProcessed : MScanKindRaw)));
    w.ctag();
  }
  const types::TCScan& c = m.CScan();
  if (c.IsValid()) {
    w.otag("CScan");
    w.subtag("rows", c.Rows);
    w.subtag("cols", c.Columns);
    w.subtag("pitch-x", RoundMicro(c.PitchX));
    w.subtag("pitch-y", RoundMicro(c.PitchY));
    w.otag("values");
    w.write_raw(EncodeBase64(CScanBytes(c)));
    w.ctag();
    w.ctag();
  }
  WriteSetupElement(w, m.Setup());
  w.ctag();
}

void WriteSpot(xml_writer& w, bool processed, types::TSpot& spot) {
  w.otag("Spot");
  w.subtag("caption", U8(spot.Caption()));
  w.subtag("decision", static_cast<int32_t>(spot.Decision()));
  w.subtag("decision-text", U8(spot.DecisionText()));
  if (!(spot.ReasonId() == GUID_NULL)) w.subtag("reason-id", spot.ReasonId(), false);
  w.subtag("type", U8(spot.MeasurementType().ToString()));
  if (!(spot.LocationId() == GUID_NULL)) w.subtag("location-id", spot.LocationId(), false);
  for (types::TSpotSlot* slot : spot.Slots()) {
    w.otag("Slot");
    w.subtag("number", static_cast<int32_t>(slot->Slot()));
    if (slot->ActiveMeasurement() != nullptr) WriteMeasurement(w, processed, *slot->ActiveMeasurement());
    w.ctag();
  }
  w.ctag();
}

}  // namespace

RawByteString EncodeMScan(const types::TMScan& AMScan, uint8_t AKind) {
  // Only a negative grid size is refused here, not zero; WriteMeasurement and SerializeAscans have
  // done the wider IsValid check before they call.
  if (AMScan.Geometry.Rows < 0 || AMScan.Geometry.Cols < 0) throw ESignalProcessingStreamError(u"Invalid M-Scans");
  // The fixed part is 40 bytes, from the kind to the entry count; each entry adds 25 and 4 per
  // sample. Two entries with 2 and 0 samples come to 40 + 33 + 25 = 98 bytes, and a scan without
  // entries gives the 40 alone. A field added below without adjusting these numbers makes the
  // buffer raise.
  size_t size = 40;
  for (const auto& e : AMScan.Scans) size += 25 + 4 * e.Samples.size();
  TFixedBuffer buf(size);
  buf.Put<uint8_t>(AKind);
  buf.Put<int32_t>(AMScan.Geometry.Rows);
  buf.Put<int32_t>(AMScan.Geometry.Cols);
  buf.Put<float>(AMScan.Geometry.PitchX.meters);
  buf.Put<float>(AMScan.Geometry.PitchY.meters);
  buf.Put<uint8_t>(0);
  buf.Put<float>(AMScan.RxDelay.seconds);
  buf.Put<float>(AMScan.SamplingInterval.seconds);
  buf.Put<uint8_t>(static_cast<uint8_t>(AMScan.Couplant));
  buf.Put<uint8_t>(static_cast<uint8_t>(AMScan.Material));
  buf.Put<float>(AMScan.GainUsedDB);
  buf.Put<float>(AMScan.ProbeCentralFrequencyHz);
  buf.Put<int32_t>(static_cast<int32_t>(AMScan.Scans.size()));
  for (const auto& e : AMScan.Scans) {
    buf.Put<uint8_t>(0);
    buf.Put<int32_t>(e.Row);
    buf.Put<int32_t>(e.Col);
    // Keeps 12 zero bytes between the position and the sample count: 1 + 4 + 4 + 12 + 4 makes the
    // 25 of an entry.
    buf.Skip(12);
    buf.Put<int32_t>(static_cast<int32_t>(e.Samples.size()));
    for (float s : e.Samples) buf.Put<float>(s);
  }
  return buf.Take();
}

// Builds a JSON object with one member per non-empty tag, keyed by row and column counted from 0,
// such as "2,1". No grid, or a grid of empty tags, gives an empty text and not "{}".
String EncodeChannelMetaInfo(const types::TAScanProcessingTagCollection& ATags) {
  if (ATags.Rows() <= 0 || ATags.Cols() <= 0) return {};
  TJSONValue outer = TJSONValue::object();
  for (int32_t r = 0; r < ATags.Rows(); ++r) {
    for (int32_t c = 0; c < ATags.Cols(); ++c) {
      const auto tag = ATags.GetTag(r, c);
      if (tag.IsEmpty()) continue;
      TJSONValue entry = TJSONValue::object();
      // Leaves out NaN values, except for the trust, whose key is written with each tag so that a
      // reader finds it.
      auto put = [&entry](const char* key, float v, bool always) {
        if (always || !std::isnan(v)) entry[key] = ShortestDouble(v);
      };
      put("T", tag.Trust, true);
      put("E", tag.Energy, false);
      put("SP", tag.PositionSurface, false);
      put("SE", tag.PositionSurfaceExpected, false);
      put("I", tag.PositionInternal, false);
      put("B", tag.PositionBackwall, false);
      outer[std::to_string(r) + "," + std::to_string(c)] = std::move(entry);
    }
  }
  if (outer.empty()) return {};
  // A NaN trust is written as null by the JSON writer.
  const String text = Utf8ToString(outer.dump());
  // Cuts, not rounds, to three decimals: 0.123456 becomes 0.123 and 0.9999 becomes 0.999; an
  // exponent behind the digits stays. At most twelve digits are removed, enough for the short
  // forms ShortestDouble gives, while the longer tail of a widened single could leave its last
  // digits behind.
  static const TRegEx cut(uR"((\d\.\d{3})\d{1,12})");
  return cut.Replace(text, u"$1");
}

String TimeStampText(int64_t APacked) { return typs::TimeStampToString(APacked); }

String TimeStampTextMs(int64_t APacked) {
  typs::TDateTimeFields fields;
  if (!typs::UnpackDateTime(APacked, fields)) throw EConvertError(u"invalid timestamp");
  return typs::FormatDateTimeText(fields, typs::dtfMilliseconds);
}

// ReadInspectionHeader looks for uid, caption, created_time, modified_time and modified_count by
// these names and skips the inspection if one is missing, so they are written without condition.
// The part, route and template elements are left out altogether, not written empty, when the
// inspection is no part inspection.
void SerializeInspectionHeader(xml_writer& w, const types::TInspection& i) {
  w.subtag("uid", i.Id(), false);
  w.subtag("caption", U8(i.Caption()));
  w.subtag("notes", U8(i.Notes()));
  w.subtag("measurement_type", U8(i.MeasurementType().ToString()));
  w.subtag("created_time", U8(TimeStampText(i.CreatedTime())));
  w.subtag("modified_time", U8(TimeStampText(i.ModifiedTime())));
  w.subtag("modified_count", i.ModifiedCount());
  w.subtag("tz_bias", i.TzBias());
  w.subtag("user_uid", i.UserId(), false);
  w.subtag("user_name", U8(i.UserName()));
  w.subtag("device_uid", i.DeviceId(), false);
  w.subtag("device_serial", U8(i.DeviceSerial()));
  if (!i.AppVersion().empty()) w.subtag("device_app_version", i.AppVersion());
  if (i.IsPartInspection()) {
    w.subtag("part_uid", i.PartId(), false);
    w.subtag("part_name", U8(i.PartName()));
    w.subtag("robot_filter", U8(i.RobotFilter()));
    w.subtag("route_uid", i.RouteId(), false);
    w.subtag("route_name", U8(i.RouteName()));
    w.subtag("template_uid", i.TemplateUid(), false);
    w.subtag("template_revision", i.TemplateRevision());
  }
  if (!i.Meta().empty()) w.subtag("meta", i.Meta());
}

void SerializeInspection(xml_writer& w, bool AProcessed, const types::TInspection& AInspection,
                         const TPercentageFeedbackProc& AFeedback) {
  w.otag("Inspection");
  SerializeInspectionHeader(w, AInspection);
  w.otag("SpotList");
  // An inspection without a spot list still gets an empty SpotList element.
  if (types::TSpotList* list = AInspection.SpotList()) {
    const int32_t n = list->SpotCount();
    int32_t written = 0, last = -1;
    for (types::TSpot* spot : list->Spots()) {
      WriteSpot(w, AProcessed, *spot);
      ++written;
      if (AFeedback) {
        // Whole percent, reported only when it changes: of 300 spots the first gives 0, the second
        // 0 again and no call, the third 1, and the last 100. Starting last at -1 lets the first 0
        // through. The division needs SpotCount to agree with Spots, so that n is at least 1 here.
        const int32_t percent = written * 100 / n;
        if (percent != last) AFeedback(percent);
        last = percent;
      }
    }
  }
  w.ctag();
  w.ctag();
}

// ---------------------------------------------------------------- spot-list document

TSpotListSerializer::TSpotListSerializer(types::TSpotList* ASpotListRef) : FSpotList(ASpotListRef) {
  // The pointer is kept for Serialize, so the list has to live until that has run.
  VELMORA_ASSERT(ASpotListRef != nullptr, "TSpotListSerializer.Create: no spot list");
}

String TSpotListSerializer::Serialize(types::TSpotList* ASpotList) {
  return TSpotListSerializer(ASpotList).Serialize();
}

String TSpotListSerializer::Serialize() {
  common::TXmlDocument doc(u"SpotList");
  for (types::TSpot* spot : FSpotList->Spots()) SerializeSpot(spot, doc.GetRootNode());
  common::TXmlWriter writer;
  return Utf8ToString(writer.WriteToString(&doc));
}

void TSpotListSerializer::AddSingleValue(TXmlNode* AElement, StringView AName, float AValue) {
  if (!std::isnan(AValue)) common::AddChildInteger(AElement, AName, RoundMicro(AValue));
}

void TSpotListSerializer::AddOptLengthValue(TXmlNode* AElement, StringView AName, opt_length AValue) {
  if (AValue.is_defined()) common::AddChildInteger(AElement, AName, AValue.nullable_microns);
}

// Tree counterpart of WriteSpot and WriteMeasurement. It adds image-id when that is not 0, has no
// channel-meta-info, and takes the raw scans in each case.
void TSpotListSerializer::SerializeSpot(types::TSpot* ASpot, TXmlNode* AParent) {
  TXmlNode* spot = new TXmlNode(AParent, u"Spot");
  common::AddChildText(spot, u"caption", ASpot->Caption());
  common::AddChildInteger(spot, u"decision", ASpot->Decision());
  common::AddChildText(spot, u"decision-text", ASpot->DecisionText());
  if (!(ASpot->ReasonId() == GUID_NULL)) common::AddChildText(spot, u"reason-id", GuidText(ASpot->ReasonId()));
  common::AddChildText(spot, u"type", ASpot->MeasurementType().ToString());
  if (!(ASpot->LocationId() == GUID_NULL)) common::AddChildText(spot, u"location-id", GuidText(ASpot->LocationId()));
  if (ASpot->ImageId() != 0) common::AddChildInteger(spot, u"image-id", ASpot->ImageId());
  for (types::TSpotSlot* slot : ASpot->Slots()) {
    TXmlNode* s = new TXmlNode(spot, u"Slot");
    common::AddChildInteger(s, u"number", slot->Slot());
    types::TMeasurement* m = slot->ActiveMeasurement();
    if (m == nullptr) continue;
    TXmlNode* mn = new TXmlNode(s, u"Measurement");
    common::AddChildText(mn, u"timestamp", TimeStampText(m->Timestamp()));
    common::AddChildText(mn, u"probe-serial", m->ProbeSerial());
    common::AddChildText(mn, u"algorithm", m->AlgVersion());
    common::AddChildText(mn, u"proc-attr", Utf8ToString(m->ProcAttr()));
    common::AddChildInt64(mn, u"warning-flags", types::TMeasurement::PackWarningFlag(m->Warning()));
    AddOptLengthValue(mn, u"surface-thickness", m->FrontPlateThickness());
    const auto subject = m->MeasurementType().Subject;
    if (subject == signal_processing::msBond) SerializeBead(m->Bead(), mn);
    if (subject == signal_processing::msWeld) {
      AddOptLengthValue(mn, u"surface-indentation", m->SurfaceIndentation());
      AddOptLengthValue(mn, u"stack-thickness", m->TotalStackThickness());
      SerializeCircle(m->Circle(), mn);
    }
    SerializeAscans(m->AScans(), mn);
    SerializeCscan(m->CScan(), mn);
    SerializeSetup(m->Setup(), mn);
  }
}

void TSpotListSerializer::SerializeAscans(const types::TMScan& AMScan, TXmlNode* AParent) {
  if (!AMScan.IsValid()) return;
  common::AddChildText(AParent, u"ascans", Utf8ToString(EncodeBase64(EncodeMScan(AMScan, MScanKindRaw))));
}

void TSpotListSerializer::SerializeBead(const types::TBeadData& ABead, TXmlNode* AParent) {
  // gmNone drops the whole element, even if an automatic bead is present; otherwise Bead is
  // created before its values are tested and may stay empty.
  if (ABead.Mode == signal_processing::gmNone) return;
  TXmlNode* n = new TXmlNode(AParent, u"Bead");
  if (!ABead.BPAuto.IsEmpty()) {
    common::AddChildInteger(n, u"auto-rho", ABead.BPAuto.Rho.nullable_microns);
    common::AddChildInteger(n, u"auto-theta", ThetaInt(ABead.BPAuto.Theta));
    common::AddChildInteger(n, u"auto-width", ABead.BPAuto.Width.nullable_microns);
  }
  if (ABead.Mode == signal_processing::gmManual && !ABead.BPManual.IsEmpty()) {
    common::AddChildInteger(n, u"man-rho", ABead.BPManual.Rho.nullable_microns);
    common::AddChildInteger(n, u"man-theta", ThetaInt(ABead.BPManual.Theta));
    common::AddChildInteger(n, u"man-width", ABead.BPManual.Width.nullable_microns);
  }
}

void TSpotListSerializer::SerializeCircle(const types::TCircleData& ACircle, TXmlNode* AParent) {
  if (ACircle.Mode == signal_processing::gmNone) return;
  TXmlNode* n = new TXmlNode(AParent, u"Circle");
  if (!ACircle.CPAuto.IsEmpty()) {
    common::AddChildInteger(n, u"auto-x", ACircle.CPAuto.X.nullable_microns);
    common::AddChildInteger(n, u"auto-y", ACircle.CPAuto.Y.nullable_microns);
    common::AddChildInteger(n, u"auto-diameter", ACircle.CPAuto.Diameter.nullable_microns);
  }
  if (ACircle.Mode == signal_processing::gmManual && !ACircle.CPManual.IsEmpty()) {
    common::AddChildInteger(n, u"man-x", ACircle.CPManual.X.nullable_microns);
    common::AddChildInteger(n, u"man-y", ACircle.CPManual.Y.nullable_microns);
    common::AddChildInteger(n, u"man-diameter", ACircle.CPManual.Diameter.nullable_microns);
  }
}

void TSpotListSerializer::SerializeCscan(const types::TCScan& ACScan, TXmlNode* AParent) {
  // IsValid covers the value count and the pitches, so the bytes below match rows times columns
  // and neither pitch is left out as NaN.
  if (!ACScan.IsValid()) return;
  TXmlNode* n = new TXmlNode(AParent, u"CScan");
  common::AddChildInteger(n, u"rows", ACScan.Rows);
  common::AddChildInteger(n, u"cols", ACScan.Columns);
  AddSingleValue(n, u"pitch-x", ACScan.PitchX);
  AddSingleValue(n, u"pitch-y", ACScan.PitchY);
  common::AddChildText(n, u"values", Utf8ToString(EncodeBase64(CScanBytes(ACScan))));
}

void TSpotListSerializer::SerializeSetup(const types::TSetup& ASetup, TXmlNode* AParent) {
  TXmlNode* n = new TXmlNode(AParent, u"Setup");
  AddOptLengthValue(n, u"front-thick", ASetup.FrontThickness);
  AddOptLengthValue(n, u"mid-thick", ASetup.MiddleThickness);
  if (ASetup.FrontEnergy.defined()) common::AddChildInteger(n, u"front-energy", ASetup.FrontEnergy.nullable_e6);
}

// ---------------------------------------------------------------- header reader

namespace {

void LogSkip(StringView path, StringView details) {
  typs::WriteLogEntry(typs::llWarn, u"INSPECTION", Format(u"Skipping inspection (%s).", {String(path)}), details);
}

int64_t ParseTime(const String& text) {
  typs::TDateTimeFields fields;
  if (!typs::TryParseDateTime(text, fields)) throw EConvertError(u"invalid time record");
  return typs::PackDateTime(fields);
}

}  // namespace

// Returns false for a document it cannot use and has then logged a warning with the path. AInfo is
// filled field by field, so after false it may hold some new values and must not be relied on.
bool ReadInspectionHeader(const common::TXmlDocument& ADocument, StringView AFilePath, TImportInspectionInfo& AInfo) {
  try {
    const TXmlNode* root = ADocument.GetRootNode();
    if (root == nullptr || root->GetName() != u"Inspection") {
      LogSkip(AFilePath, u"No toplevel Inspection tag");
      return false;
    }
    struct Piece {
      const char16_t* name;
      const char16_t* missing;
    };
    // The order is shared with the switch below, which picks the conversion by index, so the two
    // change together, along with the 5 of the array and the loop. It also decides which problem
    // is logged: without created_time and caption, only created_time is named, because the first
    // gap ends the search.
    static const Piece pieces[] = {{u"uid", u"No uid tag"},
                                   {u"created_time", u"No created_time tag"},
                                   {u"modified_time", u"No modified_time tag"},
                                   {u"modified_count", u"No modified_count tag"},
                                   {u"caption", u"No caption tag"}};
    const TXmlNode* nodes[5];
    for (int k = 0; k < 5; ++k) {
      nodes[k] = nullptr;
      for (const TXmlNode* child : root->ChildNodes)
        if (child->GetName() == pieces[k].name) {
          // The first child of that name counts; a repeated one is ignored.
          nodes[k] = child;
          break;
        }
      if (nodes[k] == nullptr) {
        LogSkip(AFilePath, pieces[k].missing);
        return false;
      }
      switch (k) {
        // The element holds the GUID without the braces that StringToGUID needs.
        case 0: AInfo.Uid = StringToGUID(u"{" + nodes[k]->GetInnerText() + u"}"); break;
        case 1: AInfo.CreatedTime = ParseTime(nodes[k]->GetInnerText()); break;
        case 2: AInfo.ModifiedTime = ParseTime(nodes[k]->GetInnerText()); break;
        case 3: AInfo.ModifiedCount = static_cast<int32_t>(StrToInt64(nodes[k]->GetInnerText())); break;
        case 4: AInfo.Caption = nodes[k]->GetInnerText(); break;
      }
    }
    return true;
  } catch (const Exception& e) {
    // Conversion errors from the switch end up here, so a bad number or date skips the inspection
    // just as a missing element does.
    LogSkip(AFilePath, e.Message());
  } catch (const std::exception& e) {
    LogSkip(AFilePath, Utf8ToString(e.what()));
  }
  return false;
}

// Covers what loading the file may raise. The inner call handles its own errors, so a failure is
// logged once.
bool ReadInspectionHeader(StringView AFilePath, TImportInspectionInfo& AInfo) {
  try {
    auto doc = common::TXmlReader::LoadXml(AFilePath);
    return ReadInspectionHeader(*doc, AFilePath, AInfo);
  } catch (const Exception& e) {
    LogSkip(AFilePath, e.Message());
  } catch (const std::exception& e) {
    LogSkip(AFilePath, Utf8ToString(e.what()));
  }
  return false;
}

}  // namespace transfer
