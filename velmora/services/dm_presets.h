// Algorithm presets: named sets of signal-processing settings kept on the
// data server as JSON text, and the one content type in use, the version 3
// weld preset.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/common/xml_dom.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_json.h"

namespace velmora {

using platform::rtl::Exception;
using platform::rtl::String;
using platform::rtl::StringView;
using platform::rtl::TJSONValue;

struct TAlgPreset {
  uint64_t id = 0;
  String name;
  String content;     // a JSON object
  int32_t count = 0;  // as the server reports it
};
using TAlgPresets = std::vector<TAlgPreset>;

VELMORA_DECLARE_EXCEPTION(EPresetUpdateFailed, Exception)

// A "Preset" element: "id" (a 32-bit number widened with its sign), "name",
// "data" (the content), "count".
TAlgPreset ReadPresetNode(const common::TXmlNode* node);

// The version 3 weld preset ("type": "v3weld").
struct TV3WeldPreset {
  float absolute_adjustment_m = 0;            // metres, -0.002 to 0.002
  String min_size_adjustment = u"off";        // "off", "on"
  String peak_detector = u"standard";         // "standard", "aggressive", "smart"
  String echo_shape_processing = u"off";      // "off", "on"
  String secondary_echo_processing = u"off";  // "off", "subtle", "moderate", "full"
};

void InitV3WeldPreset(TV3WeldPreset& preset);
// Sets the six pairs of the preset in the object: existing pairs get the
// new value, missing ones are appended, other pairs stay. The adjustment is
// rounded to 5 decimal places.
void V3WeldPresetToJson(TJSONValue& object, const TV3WeldPreset& preset);
// The text of "type"; "<Undefined>" without one.
String GetPresetContentType(const TJSONValue& object);
// False, and the preset untouched, unless "type" is "v3weld". Otherwise
// reads every known pair whose value is readable (the adjustment clamped to
// -0.002 to 0.002) and leaves the fields of the others as they were.
bool ParseV3WeldPreset(const TJSONValue& object, TV3WeldPreset& preset);
// The text at a path of the value; false when absent or without a text.
bool TryGetJsonPathString(const TJSONValue& value, StringView path, String& text);

}  // namespace velmora
