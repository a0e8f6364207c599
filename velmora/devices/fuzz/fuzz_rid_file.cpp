// ".rid" files arrive from the units on memory sticks and from chosen folders.
// The same bytes read from a file, through the reader's window, must give
// what they give from memory: the same inspection or the same error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/fuzz/fuzz_memfile.h"
#include "velmora/devices/rid_converter.h"

namespace {

struct TRidFuzzResult {
  bool Made = false;
  bool ReadError = false;
  int32_t Spots = -1;
  platform::rtl::String LastError;
};

template <class F>
TRidFuzzResult RunRidConversion(devices::TRidToInspection& AConv, F AConvert) {
  TRidFuzzResult r;
  try {
    const auto inspection = AConvert();
    r.Made = inspection != nullptr;
    if (inspection && inspection->SpotList()) r.Spots = inspection->SpotList()->SpotCount();
    if (!inspection && AConv.LastError().empty()) __builtin_trap();
  } catch (const platform::rtl::EReadError&) {
    // a C-scan block cut short: the import records it as the failure
    r.ReadError = true;
  }
  r.LastError = AConv.LastError();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static TFuzzMemFile file;
  static const platform::rtl::String name = platform::rtl::Utf8ToString(file.Path());
  const bool filled = file.Fill(data, size);
  devices::TRidToInspection conv;
  for (bool infoOnly : {true, false}) {
    const TRidFuzzResult memory = RunRidConversion(conv, [&] { return conv.ConvertBytes(bytes, name, infoOnly); });
    if (!filled) continue;
    const TRidFuzzResult read = RunRidConversion(conv, [&] { return conv.ConvertFile(name, infoOnly); });
    if (memory.Made != read.Made || memory.ReadError != read.ReadError || memory.Spots != read.Spots ||
        memory.LastError != read.LastError)
      __builtin_trap();
  }
  return 0;
}
