// A streaming XML writer for documents too large to build as a tree (the
// inspection uploads): elements, attributes and text go straight to a sink
// as UTF-8 pieces. Nothing is buffered or copied except the names of the
// open elements; numbers are formatted in small stack buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_string.h"

namespace typs {

// A non-owning view of UTF-8 bytes. An empty view has `n` of 0 or less; its
// pointer means nothing then.
struct string_view {
  const char* f = nullptr;  // the first byte
  int32_t n = 0;            // the length in bytes

  string_view() = default;
  string_view(const char* zstr) { setup(zstr); }   // NOLINT: implicit by design
  string_view(const std::string& s) { setup(s); }  // NOLINT: implicit by design
  string_view(const char* p, int32_t len) : f(p), n(len) {}
  explicit operator std::string() const { return u8string(); }

  void setup(const char* p, int32_t len) { f = p, n = len; }
  void setup(const string_view& other) { *this = other; }
  void setup(const char* first, const char* last) { f = first, n = static_cast<int32_t>(last - first); }
  void setup(const char* zstr);  // a null pointer gives an empty view
  void setup(const std::string& s) { f = s.data(), n = static_cast<int32_t>(s.size()); }

  static string_view make(const std::string& s) { return string_view(s); }
  static string_view make(const char* p, int32_t len) { return string_view(p, len); }
  static string_view make(const char* zstr) { return string_view(zstr); }

  void clear() { n = 0; }
  bool empty() const { return n < 1; }
  int32_t size() const { return n > 0 ? n : 0; }
  const char* data() const { return empty() ? nullptr : f; }  // none when empty
  char operator[](int32_t index) const { return f[index]; }   // no bounds check
  const char* last() const { return f + size(); }             // just past the last byte

  // First index of `c` from max(start, 0); -1 when absent.
  int32_t find(char c, int32_t start = 0) const;
  // Last index of `c` below min(length, start); -1 when absent.
  int32_t rfind(char c, int32_t start = INT32_MAX) const;
  bool contains(char c) const { return find(c, 0) != -1; }
  // The view from `pos` to the end, cut to `len` when that is positive and
  // shorter. A position outside the view gives an empty view.
  string_view substr(int32_t pos, int32_t len = 0) const;
  // Drops `count` bytes from the front; a count not below the length
  // empties the view.
  void remove_prefix(int32_t count);
  bool starts_with(const string_view& prefix) const;
  // Drops bytes up to U+0020 from both ends.
  void trim_whitespace();

  bool operator==(const string_view& other) const;
  bool operator==(const std::string& other) const { return *this == string_view(other); }
  bool operator==(const char* other) const { return *this == string_view(other); }

  std::string u8string() const { return empty() ? std::string() : std::string(f, static_cast<size_t>(n)); }
  platform::rtl::String u16string() const;  // decoded from UTF-8
};

// A stack of owned byte strings; the last element is the top.
struct string_stack {
  std::vector<std::string> _data;

  void clear() { _data.clear(); }
  bool empty() const { return _data.empty(); }
  void push(const string_view& s) { _data.push_back(s.u8string()); }
  string_view peek() const { return _data.empty() ? string_view() : string_view(_data.back()); }
  void pop() {
    if (!_data.empty()) _data.pop_back();
  }
};

// Text forms of numbers and GUIDs, written into the caller's buffer; the
// result views the buffer. Decimal digits, "-" for negative values, no
// grouping, no leading zeros.
constexpr int kNumberTextSize = 20;  // "-9223372036854775808", 18446744073709551615
string_view int_to_text(int64_t value, char (&buffer)[kNumberTextSize]);
string_view uint_to_text(uint64_t value, char (&buffer)[kNumberTextSize]);
// 32 upper-case hexadecimal digits, 8-4-4-4-12, in braces when asked.
constexpr int kGuidTextSize = 38;
string_view guid_to_text(const platform::rtl::TGUID& guid, bool braces, char (&buffer)[kGuidTextSize]);

// The writer: a value record, empty until `create`. One document per
// `create`; the caller opens the root with `otag` and closes it with `ctag`.
//
// A name beginning with "+" (not written) marks a block-level element: it
// starts on its own line, indented one tab per level, and a line break
// follows its end tag. With `all_tags_block_level` every element but the
// root is block-level.
//
// Text and attribute values are escaped: "&", "<", ">" always, quotation
// marks and apostrophes in attribute values. A line break (LF, CR or CR LF)
// is one line feed in text and "&#xa;" in an attribute value; a tab is
// "&#x9;". Every other control character below U+0020 is written as a
// character reference ("&#x1;"), so that none of the data is lost; strict
// XML 1.0 parsers refuse those references, our readers take them back.
struct xml_writer {
  using write_proc_t = std::function<void(string_view)>;

  bool all_tags_block_level = false;  // kept by `create`
  write_proc_t write_proc;
  string_stack stack;    // open element names, block-level ones with their "+"
  bool in_otag = false;  // a start tag waits for its ">"
  int32_t indent_level = 0;
  int32_t prev_line_level = 0;  // indentation already on the current line; -1 when it holds content

  void create(write_proc_t proc);

  // Raises Exception "empty xml tag name" for an empty name.
  void otag(string_view name);
  // Closes the innermost element; Exception "xml tag stack underflow" when
  // none is open.
  void ctag();

  // Attributes of the open start tag; Exception "invalid xml attr call"
  // when no start tag is open.
  void attr(string_view name, string_view value);
  void attr(string_view name, uint64_t value);
  void attr(string_view name, uint32_t value);
  void attr(string_view name, int32_t value);
  void attr(string_view name, int64_t value);
  void attr(string_view name, const platform::rtl::TGUID& value, bool braces);

  // Content; each first closes an open start tag.
  void write(string_view value);
  void write(const platform::rtl::TGUID& value, bool braces);
  void write(int64_t value);
  void write(uint64_t value);
  void write(int32_t value);
  void write(uint32_t value);
  void write_raw(string_view bytes);  // unescaped

  // An element holding one value: `otag`, `write`, `ctag`.
  void subtag(string_view name, string_view value);
  void subtag(string_view name, const platform::rtl::TGUID& value, bool braces);
  void subtag(string_view name, int64_t value);
  void subtag(string_view name, uint64_t value);
  void subtag(string_view name, int32_t value);
  void subtag(string_view name, uint32_t value);

  void put_utf8_bom();

 private:
  void put(string_view bytes);
  void put_tabs(int32_t count);
  void close_otag();
  void begin_attr(string_view name);
  void end_attr();
  void put_escaped(string_view text, bool attribute);
};

}  // namespace typs
