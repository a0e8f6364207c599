#include "velmora/services/templates_base.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "libs/typs/eventlog.h"
#include "platform/rtl/rtl_encoding_error.h"
#include "platform/rtl/rtl_format.h"
#include "platform/rtl/rtl_json.h"

namespace velmora {

using namespace platform::rtl;

bool SameHotSpot(const THotSpot& a, const THotSpot& b) {
  return a.ImageId == b.ImageId && a.Location.Id == b.Location.Id && a.Location.Kind == b.Location.Kind;
}

namespace {

// A member as a signed 16-bit number: absent or null is the missing value;
// anything else that is not a whole number in range is a JSON error.
int16_t ReadCoordinate(const TJSONValue& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return THotSpotSerializer::MissingValue;
  if (!it->is_number_integer()) throw EJSONException(Str("Value of \"") + Str(name) + u"\" is not a whole number");
  const auto v = it->get<int64_t>();
  if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max())
    throw EJSONException(Str("Value of \"") + Str(name) + u"\" is out of range");
  return static_cast<int16_t>(v);
}

bool DecodeObject(const TJSONValue& json, TVectorW& label, TVectorsW& targets) {
  if (!json.is_object()) return false;
  const int16_t lx = ReadCoordinate(json, "lx");
  const int16_t ly = ReadCoordinate(json, "ly");
  const auto ts = json.find("ts");
  const bool newForm = ts != json.end() && ts->is_array();
  const bool oldForm = json.contains("tx") && json.contains("ty");
  if (newForm == oldForm) return false;
  if (newForm) {
    for (const TJSONValue& t : *ts) {
      if (!t.is_object()) throw EJSONException(u"Target is not an object");
      targets.push_back({ReadCoordinate(t, "x"), ReadCoordinate(t, "y")});
    }
  } else {
    targets.push_back({ReadCoordinate(json, "tx"), ReadCoordinate(json, "ty")});
  }
  if (lx == THotSpotSerializer::MissingValue || ly == THotSpotSerializer::MissingValue || targets.empty()) return false;
  for (const TVectorW& t : targets)
    if (t.X < 0 || t.Y < 0) return false;
  const TVectorW labelPos{lx, ly};
  if (!THotSpotSerializer::IsValid(labelPos, targets)) return false;
  label = labelPos;
  return true;
}

}  // namespace

bool THotSpotSerializer::Decode(StringView dataStr, TVectorW& labelPos, TVectorsW& targetsPos) {
  targetsPos.clear();
  const auto json = ParseJSONValue(StringToUtf8(dataStr));
  if (!json) return false;
  TVectorsW targets;
  bool ok = false;
  try {
    ok = DecodeObject(*json, labelPos, targets);
  } catch (const EJSONException& e) {
    typs::LogSwallowedException(u"template_base", u"parseDataString", e);
    ok = false;
  }
  if (ok) targetsPos = std::move(targets);
  return ok;
}

String THotSpotSerializer::Encode(const TVectorW& labelPos, const TVectorsW& targetsPos) {
  String list;
  for (size_t i = 0; i < targetsPos.size(); ++i) {
    if (i > 0) list += u", ";
    list += Format(u"{\"x\":%d, \"y\":%d}", {int32_t(targetsPos[i].X), int32_t(targetsPos[i].Y)});
  }
  if (!IsValid(labelPos, targetsPos)) throw EEncodingError(u"Hotspot contains invalid data.");
  return Format(u"{\"lx\":%d, \"ly\":%d, \"ts\": [%s]}", {int32_t(labelPos.X), int32_t(labelPos.Y), list});
}

bool THotSpotSerializer::IsValid(const TVectorW& labelPos, const TVectorsW& targetsPos) {
  if (targetsPos.empty() || labelPos.X < MinLabelPos || labelPos.Y < MinLabelPos) return false;
  for (const TVectorW& t : targetsPos)
    if (t.X < 0 || t.Y < 0) return false;
  return true;
}

}  // namespace velmora
