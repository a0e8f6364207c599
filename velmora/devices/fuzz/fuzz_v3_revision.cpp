// Revision documents come from the data server and become the legacy
// package's rows: no document may crash the builder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "libs/common/xml_reader.h"
#include "velmora/devices/v3_revision_creater.h"

namespace {
class TNullDatabase : public velmora::IV3Database {
 public:
  void Execute(velmora::StringView, const velmora::TV3Params&) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto doc = common::TXmlReader::LoadXmlFromBuffer(platform::rtl::Utf8ToString(text));
    if (!doc || !doc->GetRootNode()) return 0;
    TNullDatabase db;
    velmora::WriteV3Tables(doc->GetRootNode(), db);
  } catch (const platform::rtl::Exception&) {
  }
  return 0;
}
