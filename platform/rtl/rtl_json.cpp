/*
 * Parses JSON text, turns single values into text and walks to a value inside a document.
 * ParseJSONValue hands out a value that owns its data; FindJSONValue returns a pointer into such a
 * value, so the root must outlive that pointer and stay unchanged while it is used. Keys and
 * strings are UTF-8 inside the value and UTF-16 for callers, hence the conversions here.
 */
#include "platform/rtl/rtl_json.h"

#include <nlohmann/json.hpp>

#include "platform/rtl/rtl_exception.h"

namespace platform::rtl {

std::optional<TJSONValue> ParseJSONValue(std::string_view utf8) {
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  // With exceptions off, a syntax error yields a discarded value instead of a throw.
  TJSONValue v = TJSONValue::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

String JSONValueToText(const TJSONValue& value) {
  switch (value.type()) {
    case TJSONValue::value_t::string: return Utf8ToString(value.get_ref<const std::string&>());
    case TJSONValue::value_t::boolean: return value.get<bool>() ? u"true" : u"false";
    case TJSONValue::value_t::null: return String();
    case TJSONValue::value_t::object: throw EJSONException(u"Conversion from object to string is not supported");
    case TJSONValue::value_t::array: throw EJSONException(u"Conversion from array to string is not supported");
    default: return Utf8ToString(value.dump());
  }
}

const TJSONValue* FindJSONValue(const TJSONValue& root, StringView path) {
  const TJSONValue* cur = &root;
  size_t i = 0;
  const size_t n = path.size();
  bool first = true;
  while (i < n) {
    if (path[i] == u'[') {
      ++i;
      if (i < n && (path[i] == u'\'' || path[i] == u'"')) {
        const char16_t q = path[i++];
        const size_t end = path.find(q, i);
        // For ['a.b'] i is 2 and end is 5, so the closing bracket must be at 6 and the scan goes
        // on at 7.
        if (end == StringView::npos || end + 1 >= n || path[end + 1] != u']') return nullptr;
        const std::string key = StringToUtf8(path.substr(i, end - i));
        // The library's const [] needs an existing key, so this test must come first.
        if (!cur->is_object() || !cur->contains(key)) return nullptr;
        cur = &(*cur)[key];
        i = end + 2;
      } else {
        size_t index = 0;
        const size_t start = i;
        while (i < n && path[i] >= u'0' && path[i] <= u'9') index = index * 10 + (path[i++] - u'0');
        if (i == start || i >= n || path[i] != u']' || !cur->is_array() || index >= cur->size()) return nullptr;
        cur = &(*cur)[index];
        ++i;
      }
    } else {
      if (path[i] == u'.') {
        // A dot may only follow a step: ".a" is refused here, and "a." fails below on its empty
        // name.
        if (first) return nullptr;
        ++i;
      }
      const size_t start = i;
      while (i < n && path[i] != u'.' && path[i] != u'[') ++i;
      if (i == start) return nullptr;
      const std::string key = StringToUtf8(path.substr(start, i - start));
      if (!cur->is_object() || !cur->contains(key)) return nullptr;
      cur = &(*cur)[key];
    }
    first = false;
  }
  return cur;
}

}  // namespace platform::rtl
