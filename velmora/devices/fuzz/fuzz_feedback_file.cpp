// Feedback files lie on memory sticks, where anything can be written.
// Reading one never crashes and raises nothing but the XML reader's errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "libs/common/xml_reader.h"
#include "velmora/devices/comm_storage.h"

using namespace platform::rtl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<common::TXmlDocument> doc;
  try {
    doc = common::TXmlReader::LoadXmlFromBuffer(
        Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size)));
  } catch (const Exception&) {
    return 0;
  }
  velmora::TFeedbackEntries entries;
  velmora::TMemoryStick::ParseFeedbackDocument(*doc, entries);
  for (const auto& e : entries)
    if (e.YearMonthString.size() < 5) std::abort();  // "-" + month + "-01" at least
  return 0;
}
