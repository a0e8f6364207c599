// The revision listing reads every file in the stick's template folders.
// A document is either a revision with its identity or skipped; nothing
// crashes.
#include <cstddef>
#include <cstdint>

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
  velmora::TTemplateRevisionInfo info;
  velmora::TMemoryStick::ReadRevisionInfo(*doc, info);
  return 0;
}
