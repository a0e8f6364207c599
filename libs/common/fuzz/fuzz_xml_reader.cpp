// Feeds arbitrary bytes, taken as UTF-8, to the in-memory XML reader (also
// in HTML mode) and writes what it accepts back out. Bad input must end in
// EXmlException, never in a crash. The same bytes read as a file, which the
// reader parses as UTF-8 without converting them first, must give the same
// document and the same errors at the same places.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "libs/common/xml_reader.h"
#include "libs/common/xml_writer.h"
#include "tools/fuzz/fuzz_memfile.h"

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

  static TFuzzMemFile file;
  static const platform::rtl::String name = platform::rtl::Utf8ToString(file.Path());
  if (!file.Fill(data, size)) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);  // the file reader drops it
  for (const bool htmlMode : {false, true}) {
    TXmlReader fromFile, fromText;
    fromFile.HtmlMode = fromText.HtmlMode = htmlMode;
    std::unique_ptr<TXmlDocument> a, b;
    const bool okFile = fromFile.ReadFromFile(name, a, false);
    const bool okText = fromText.Read(platform::rtl::Utf8ToString(bytes), b, false);
    if (okFile != okText || fromFile.Errors.size() != fromText.Errors.size()) std::abort();
    for (size_t i = 0; i < fromFile.Errors.size(); ++i) {
      const TXmlErrorInfo& x = fromFile.Errors[i];
      const TXmlErrorInfo& y = fromText.Errors[i];
      if (x.LineNumber != y.LineNumber || x.Pos != y.Pos || x.ErrorCode != y.ErrorCode) std::abort();
    }
    if (okFile && a->GetAsString() != b->GetAsString()) std::abort();
  }
  return 0;
}
