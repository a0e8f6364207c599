// Translation files and key texts from outside: any bytes must either load,
// or fail with one of our exceptions, and translating must never fail.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "libs/typs/translation.h"
#include "platform/rtl/rtl_exception.h"

using namespace platform::rtl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const String text = Utf8ToString(bytes);
  const typs::key parsed = typs::ParseKey(text);
  if (parsed.original.size() > text.size()) __builtin_trap();
  typs::TranslateKey(text);

  const auto value = ParseJSONValue(bytes);
  if (value && value->is_object()) {
    try {
      typs::AddTranslationObject(*value);
    } catch (const Exception&) {
      // a value without a text form: the load ends, as it would for a file
    }
    for (const auto& pair : value->items()) typs::TranslateKey(JSONKey(pair.key()));
  }
  return 0;
}
