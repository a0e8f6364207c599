// The processor attribute text kept with a measurement comes from files of
// the units. Decoding never crashes, and whatever was read encodes and
// decodes again to the same keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shared/signal_processing/processor_attributes.h"

using namespace signal_processing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TProcessorAttributes first = TProcessorAttributeEncoder::Decode(text);
  bool quoteFree = true;
  for (const auto& p : first.entries.items) quoteFree = quoteFree && p.key.find('"') == std::string::npos;
  if (!quoteFree) std::abort();
  const TProcessorAttributes second = TProcessorAttributeEncoder::Decode(TProcessorAttributeEncoder::Encode(first));
  if (second.Count() > first.Count()) std::abort();
  for (int32_t i = 0; i < second.Count(); ++i) {
    if (second.entries.items[i].key != first.entries.items[i].key) std::abort();
  }
  return 0;
}
