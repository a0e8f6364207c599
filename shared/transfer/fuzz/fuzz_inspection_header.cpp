// Inspection files come from memory sticks. The header reader never
// raises, whatever the document holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "libs/common/xml_reader.h"
#include "shared/transfer/inspection_serializer.h"

using namespace transfer;
using namespace platform::rtl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  std::unique_ptr<common::TXmlDocument> doc;
  try {
    doc = common::TXmlReader::LoadXmlFromBuffer(text);
  } catch (const Exception&) {
    return 0;
  }
  TImportInspectionInfo info;
  try {
    ReadInspectionHeader(*doc, u"fuzz.xml", info);
  } catch (...) {
    std::abort();
  }
  return 0;
}
