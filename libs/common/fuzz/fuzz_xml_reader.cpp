// Feeds arbitrary bytes, taken as UTF-8, to the in-memory XML reader (also
// in HTML mode) and writes what it accepts back out. Bad input must end in
// EXmlException, never in a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "libs/common/xml_reader.h"
#include "libs/common/xml_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace common;
  const platform::rtl::String text =
      platform::rtl::Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    auto doc = TXmlReader::LoadXmlFromBuffer(text);
    const platform::rtl::RawByteString written = doc->GetAsString();
    // What was written must read again, to the same text.
    try {
      if (TXmlReader::LoadXmlFromBuffer(platform::rtl::Utf8ToString(written))->GetAsString() != written) std::abort();
    } catch (const EXmlException&) {
      std::abort();
    }
  } catch (const EXmlException&) {
  }
  TXmlReader html;
  html.HtmlMode = true;
  std::unique_ptr<TXmlDocument> doc;
  html.Read(text, doc, size % 2 == 0);
  return 0;
}
