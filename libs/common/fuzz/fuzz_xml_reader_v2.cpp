// Feeds arbitrary bytes to the file XML reader through a memory file (also
// in HTML mode and with raw text children) and writes what it accepts back
// out. Bad input must end in EXmlException, never in a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "libs/common/xml_reader_v2.h"
#include "libs/common/xml_writer.h"
#include "tools/fuzz/fuzz_memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace common;
  static TFuzzMemFile file;
  static const platform::rtl::String name = platform::rtl::Utf8ToString(file.Path());
  if (!file.Fill(data, size)) return 0;
  {
    TXmlReaderV2 reader;
    reader.HtmlMode = true;
    reader.RegisterRawChildText(u"raw");
    std::unique_ptr<TXmlDocument> doc;
    if (reader.OpenHandle(file.Handle())) reader.Read(doc, size % 2 == 0);
  }
  try {
    auto doc = TXmlReaderV2::LoadXml(name);
    // What was written must read again. Raw carriage returns in text come
    // back as line feeds, so from the second pass on the text must stay the same.
    try {
      TXmlWriterV2().WriteToFile(doc.get(), name);
      auto again = TXmlReaderV2::LoadXml(name);
      const std::string written = again->GetAsString();
      TXmlWriterV2().WriteToFile(again.get(), name);
      if (TXmlReaderV2::LoadXml(name)->GetAsString() != written) std::abort();
    } catch (const EXmlException&) {
      std::abort();
    }
  } catch (const EXmlException&) {
  }
  return 0;
}
