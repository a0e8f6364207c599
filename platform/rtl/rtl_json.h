// JSON values: nlohmann's ordered JSON (pairs keep document order) with the
// run-time library's reading conventions. Only the declarations: a unit
// that reads or builds values includes <nlohmann/json.hpp> itself, so that
// the many units that merely pass values along do not compile it.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/rtl/rtl_string.h"

namespace platform::rtl {

using TJSONValue = nlohmann::ordered_json;

// Parses UTF-8 bytes (a byte-order mark is skipped); no value when the
// bytes are not valid JSON. Never raises.
std::optional<TJSONValue> ParseJSONValue(std::string_view utf8);

// The value as text: a string as it is, a number in its shortest decimal
// form, true/false as "true"/"false", null as empty text. Objects and
// arrays raise EJSONException "Conversion from object to string is not
// supported" (array likewise).
String JSONValueToText(const TJSONValue& value);

// The value at a path of names and indexes, "a.b[2].c"; a name holding dots
// or brackets is written in brackets and quotes, ['a.b']. None when a step
// does not exist or the path is malformed. The empty path is the value.
const TJSONValue* FindJSONValue(const TJSONValue& root, StringView path);

// Object keys and string values convert between UTF-8 and String here.
inline String JSONKey(const std::string& key) { return Utf8ToString(key); }

}  // namespace platform::rtl
