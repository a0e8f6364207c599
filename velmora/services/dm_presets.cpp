/*
 * Converts algorithm presets between their stored forms and records. ReadPresetNode takes a preset
 * from XML and leaves its content as text; the v3 weld functions read and write the settings
 * inside a parsed JSON object. Parsing and the type query both go through TryGetJsonPathString,
 * which yields text only for values that are neither objects nor arrays.
 */
#include "velmora/services/dm_presets.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "libs/common/xml_child_values.h"
#include "libs/typs/observable.h"
#include "platform/rtl/rtl_convert.h"

namespace velmora {

using namespace platform::rtl;

namespace {

// In metres, so 2 mm either way. It is applied on reading; writing only rounds.
constexpr float MaxAdjustment = 0.002f;

void SetPair(TJSONValue& object, const char* key, TJSONValue value) {
  object[key] = std::move(value);  // an ordered object keeps an existing pair's place and appends a new one
}

}  // namespace

TAlgPreset ReadPresetNode(const common::TXmlNode* node) {
  TAlgPreset preset;
  // Widening through the signed type repeats the sign bit: -1 becomes 18446744073709551615.
  preset.id = static_cast<uint64_t>(static_cast<int64_t>(common::GetChildInteger(node, u"id", 0)));
  preset.name = common::GetChildString(node, u"name", u"");
  preset.content = common::GetChildString(node, u"data", u"");
  preset.count = common::GetChildInteger(node, u"count", 0);
  return preset;
}

void InitV3WeldPreset(TV3WeldPreset& preset) { preset = TV3WeldPreset{}; }

void V3WeldPresetToJson(TJSONValue& object, const TV3WeldPreset& preset) {
  // Anything but an object is discarded and replaced by an empty one.
  if (!object.is_object()) object = TJSONValue::object();
  SetPair(object, "type", "v3weld");
  // Removes the noise of widening a float: 0.0015f is about 0.0015000000130 as a double, scales to
  // 150 and is written as 0.0015.
  SetPair(object, "absolute-adjustment",
          std::nearbyint(static_cast<double>(preset.absolute_adjustment_m) * 100000.0) / 100000.0);
  SetPair(object, "min-size-adjustment", StringToUtf8(preset.min_size_adjustment));
  SetPair(object, "peak-detector", StringToUtf8(preset.peak_detector));
  SetPair(object, "echo-shape-processing", StringToUtf8(preset.echo_shape_processing));
  SetPair(object, "secondary-echo-processing", StringToUtf8(preset.secondary_echo_processing));
}

String GetPresetContentType(const TJSONValue& object) {
  String type;
  return TryGetJsonPathString(object, u"type", type) ? type : String(u"<Undefined>");
}

bool ParseV3WeldPreset(const TJSONValue& object, TV3WeldPreset& preset) {
  String type;
  // All tests come before the first write, which keeps the preset untouched on false.
  if (!object.is_object() || !TryGetJsonPathString(object, u"type", type) || type != u"v3weld") return false;
  // Fields whose key is absent keep their value, so call InitV3WeldPreset first where defaults are
  // wanted.
  for (const auto& [key, value] : object.items()) {
    if (key == "absolute-adjustment") {
      float adjustment = 0;
      // A value that is no number leaves the field: taking it as the upper
      // limit would quietly change the preset's setting.
      if (typs::TryJsonValueToSingle(value, adjustment)) {
        // For example, 0.005 becomes 0.002.
        preset.absolute_adjustment_m = std::clamp(adjustment, -MaxAdjustment, MaxAdjustment);
      }
      continue;
    }
    String* field = key == "min-size-adjustment"         ? &preset.min_size_adjustment
                    : key == "peak-detector"             ? &preset.peak_detector
                    : key == "echo-shape-processing"     ? &preset.echo_shape_processing
                    : key == "secondary-echo-processing" ? &preset.secondary_echo_processing
                                                         : nullptr;
    // Skips unknown keys, "type" among them. Accepted texts are stored without comparing them to
    // the known settings.
    if (field == nullptr || value.is_object() || value.is_array()) continue;
    *field = JSONValueToText(value);
  }
  return true;
}

// On false, text keeps its former value.
bool TryGetJsonPathString(const TJSONValue& value, StringView path, String& text) {
  const TJSONValue* found = FindJSONValue(value, path);
  if (found == nullptr || found->is_object() || found->is_array()) return false;
  text = JSONValueToText(*found);
  return true;
}

}  // namespace velmora
