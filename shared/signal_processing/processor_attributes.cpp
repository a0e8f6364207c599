/*
 * Stores a processor's named numbers under type-prefixed keys and converts them to and from a
 * small JSON-like text. Add and Read build the same prefixed key, so a type and a name together
 * identify an entry. Encode writes the entries in insertion order; Decode scans forward with one
 * position and returns what it has gathered as soon as something does not fit. The decoder takes
 * keys as they are and does not check their prefix.
 */
#include "shared/signal_processing/processor_attributes.h"

#include <cmath>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_format.h"

namespace signal_processing {

using namespace platform::rtl;

const char* ProcessorAttributePrefix(TProcessorAttributeType type) {
  switch (type) {
    case spaParameter: return "param-";
    case spaProbe: return "probe-";
    case spaSetup: return "setup-";
  }
  return "";
}

void TProcessorAttributes::Add(TProcessorAttributeType type, const RawByteString& name, float value) {
  // The prefix keeps types apart: "gain" as parameter and as setup gives "param-gain" and
  // "setup-gain". Adding a key again replaces its value in place.
  entries.insert_or_assign(ProcessorAttributePrefix(type) + name, value);
}

void TProcessorAttributes::Clear(TProcessorAttributeType type) {
  const std::string_view prefix = ProcessorAttributePrefix(type);
  std::erase_if(entries.items, [&](const auto& p) { return p.key.starts_with(prefix); });
}

bool TProcessorAttributes::Read(TProcessorAttributeType type, const RawByteString& name, int32_t& value) const {
  float f = 0;
  if (!Read(type, name, f)) return false;
  // In the default rounding mode ties go to the even number: 12.6 gives 13, but 12.5 gives 12.
  value = static_cast<int32_t>(std::nearbyint(f));
  return true;
}

bool TProcessorAttributes::Read(TProcessorAttributeType type, const RawByteString& name, float& value) const {
  const RawByteString key = ProcessorAttributePrefix(type) + name;
  if (!entries.contains(key)) return false;
  value = entries.at(key);
  return true;
}

RawByteString TProcessorAttributeEncoder::Encode(const TProcessorAttributes& attributes) {
  RawByteString result = "{";
  bool first = true;
  for (const auto& p : attributes.entries.items) {
    if (!first) result += ", ";
    first = false;
    // Invariant settings keep the decimal separator independent of the locale, as Decode expects.
    // Five digits lose precision: one third is written as 0.33333.
    result += '"' + p.key + "\":" + StringToUtf8(FloatToStrF(p.val, ffGeneral, 5, 0, InvariantFormatSettings()));
  }
  return result + "}";
}

TProcessorAttributes TProcessorAttributeEncoder::Decode(std::string_view text) {
  TProcessorAttributes result;
  size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < text.size() && text[pos] >= 1 && text[pos] <= 32) ++pos;
  };
  // Moves on only when the expected character is there, so a failed attempt consumes nothing.
  auto take = [&](char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
  };
  skipBlanks();
  if (!take('{')) return result;
  while (true) {
    skipBlanks();
    if (!take('"')) break;
    // There are no escapes: the key ends at the next quote, so a decoded key cannot contain one.
    const size_t keyEnd = text.find('"', pos);
    if (keyEnd == std::string_view::npos) break;
    const RawByteString key(text.substr(pos, keyEnd - pos));
    pos = keyEnd + 1;
    skipBlanks();
    if (!take(':')) break;
    skipBlanks();
    // Gathers any run of number characters and leaves the judgement to the conversion: "1e" is
    // collected whole and then rejected.
    const size_t numStart = pos;
    while (pos < text.size() && std::string_view("0123456789+-.Ee").find(text[pos]) != std::string_view::npos) ++pos;
    double value = 0;
    if (pos == numStart || !TryStrToFloat(Str(text.substr(numStart, pos - numStart)), value, InvariantFormatSettings()))
      break;
    // A repeated key keeps its first position and takes the last value.
    result.entries.insert_or_assign(key, static_cast<float>(value));
    skipBlanks();
    // Without a comma the list ends, whether or not a closing brace follows.
    if (!take(',')) break;
  }
  return result;
}

}  // namespace signal_processing
