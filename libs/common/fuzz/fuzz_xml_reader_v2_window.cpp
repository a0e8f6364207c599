// The file XML reader with small reading windows: whatever the window, it
// must read a file exactly as with its default window (the same tree or
// the same first error), and where the in-memory reader reads the same
// plain ASCII text, the same tree as that reader. Bad input must end in a
// recorded error, never in a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "libs/common/tests/xml_dump_util.h"
#include "libs/common/xml_reader.h"
#include "libs/common/xml_reader_v2.h"
#include "tools/fuzz/fuzz_memfile.h"

namespace {

using namespace common;
using xml_test::Dump;

std::string Outcome(bool ok, const TXmlDocument* doc, const std::vector<TXmlErrorInfo>& errors) {
  if (!ok) {
    if (errors.empty()) return "error";
    const TXmlErrorInfo& e = errors[0];
    return "error " + std::to_string(e.ErrorCode) + " at " + std::to_string(e.LineNumber) + ":" +
           std::to_string(e.Pos);
  }
  return "[" + platform::rtl::StringToUtf8(doc->DocType) + "] " + Dump(doc->GetRootNode());
}

// Text that both readers treat alike: printable ASCII, tabs and line feeds
// (carriage returns and other encodings are read differently by design).
bool PlainAscii(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (data[i] >= 0x80 || (data[i] < 0x20 && data[i] != '\n' && data[i] != '\t')) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFuzzMemFile file;
  if (!file.Fill(data, size)) return 0;
  std::string expected;
  bool expectedOk = false;
  std::unique_ptr<TXmlDocument> reference;
  for (const int32_t window : {TXmlReaderV2::DefaultWindowSize, 64, 65 + static_cast<int32_t>(size % 61)}) {
    TXmlReaderV2 reader(window);
    std::unique_ptr<TXmlDocument> doc;
    if (!reader.OpenHandle(file.Handle())) return 0;
    const bool ok = reader.Read(doc, false);
    const std::string outcome = Outcome(ok, doc.get(), reader.Errors);
    if (window == TXmlReaderV2::DefaultWindowSize) {
      expected = outcome;
      expectedOk = ok;
      reference = std::move(doc);
    } else if (outcome != expected) {
      std::abort();  // the window changed what was read
    }
  }
  if (expectedOk && PlainAscii(data, size)) {
    TXmlReader first;
    std::unique_ptr<TXmlDocument> doc;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (first.Read(platform::rtl::Utf8ToString(text), doc, false) &&
        Dump(doc->GetRootNode()) != Dump(reference->GetRootNode()))
      std::abort();
  }
  return 0;
}
