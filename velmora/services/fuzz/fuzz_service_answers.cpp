// Answers of the data server about routes, reasons, revisions and presets,
// and the preset content they carry. Reading them never crashes: the XML
// and the numbers in it may be anything, and only the readers' own
// conversion errors may come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "libs/common/xml_reader.h"
#include "velmora/services/dm_presets.h"
#include "velmora/services/dm_reasons.h"
#include "velmora/services/dm_revisions.h"
#include "velmora/services/dm_route.h"

using namespace velmora;
using namespace platform::rtl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<common::TXmlDocument> doc;
  try {
    doc = common::TXmlReader::LoadXmlFromBuffer(Utf8ToString(bytes));
  } catch (const common::EXmlException&) {
    return 0;
  }
  for (const common::TXmlNode* node : doc->GetRootNode()->ChildNodes) {
    if (!node->CanHaveChildren()) continue;
    std::unique_ptr<TRoute> route = ReadRouteNode(node);
    const int32_t count = route->GetItemCount();
    if (count > 0 &&
        route->GetLocationPosition(route->GetItems()[0].Location.Id, route->GetItems()[0].Location.Kind) < 1) {
      std::abort();
    }
    (void)RouteToJsonValue(*route).dump();
    (void)ReadRevisionNode(node);
    try {
      (void)ReadReasonNode(node);
    } catch (const EConvertError&) {
    }
    const TAlgPreset preset = ReadPresetNode(node);
    if (auto json = ParseJSONValue(StringToUtf8(preset.content))) {
      TV3WeldPreset weld;
      if (ParseV3WeldPreset(*json, weld)) {
        if (!(weld.absolute_adjustment_m >= -0.002f && weld.absolute_adjustment_m <= 0.002f)) std::abort();
        TJSONValue back = *json;
        V3WeldPresetToJson(back, weld);
        TV3WeldPreset again;
        if (!ParseV3WeldPreset(back, again) || again.peak_detector != weld.peak_detector) std::abort();
      }
      (void)GetPresetContentType(*json);
    }
  }
  return 0;
}
