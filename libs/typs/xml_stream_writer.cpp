/*
 * Turns calls for elements, attributes and content into UTF-8 XML that leaves piece by piece
 * through `put`, the one place that calls the sink. A document starts with `create`, which stores
 * the sink and resets the state. `otag` leaves its start tag unfinished so that attributes can
 * still follow; the next content, child element or `ctag` finishes it. The element stack, the
 * pending-tag flag and the two indentation levels carry what a call must know about earlier ones.
 */
#include "libs/typs/xml_stream_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/rtl_exception.h"

namespace typs {

using namespace platform::rtl;

// --- string_view ---

void string_view::setup(const char* zstr) {
  f = zstr;
  n = zstr ? static_cast<int32_t>(std::strlen(zstr)) : 0;
}

int32_t string_view::find(char c, int32_t start) const {
  for (int32_t i = std::max(start, 0); i < n; ++i) {
    if (f[i] == c) return i;
  }
  return -1;
}

int32_t string_view::rfind(char c, int32_t start) const {
  for (int32_t i = std::min(n, start) - 1; i >= 0; --i) {
    if (f[i] == c) return i;
  }
  return -1;
}

string_view string_view::substr(int32_t pos, int32_t len) const {
  if (pos < 0 || pos >= n) return string_view(f, 0);
  int32_t rest = n - pos;
  if (len > 0 && len < rest) rest = len;
  return string_view(f + pos, rest);
}

void string_view::remove_prefix(int32_t count) {
  if (count <= 0) return;
  if (count >= n) {
    n = 0;
    return;
  }
  f += count;
  n -= count;
}

bool string_view::starts_with(const string_view& prefix) const {
  if (prefix.empty()) return true;
  return prefix.n <= n && std::memcmp(f, prefix.f, static_cast<size_t>(prefix.n)) == 0;
}

void string_view::trim_whitespace() {
  while (n > 0 && static_cast<uint8_t>(f[0]) <= 0x20) ++f, --n;
  while (n > 0 && static_cast<uint8_t>(f[n - 1]) <= 0x20) --n;
}

bool string_view::operator==(const string_view& other) const {
  // Lengths come from `size()`, which turns a negative `n` into 0, so empty views are equal
  // whatever their pointers hold.
  const int32_t len = size();
  return len == other.size() && (len == 0 || std::memcmp(f, other.f, static_cast<size_t>(len)) == 0);
}

// The empty test comes first because a negative `n` would become a huge length in
// std::string_view.
String string_view::u16string() const { return empty() ? String() : Utf8ToString(std::string_view(f, n)); }

// --- number and GUID texts ---

string_view uint_to_text(uint64_t value, char (&buffer)[kNumberTextSize]) {
  // The lowest digit comes out first, so the buffer fills from its end: 305 stores 5, 0 and 3
  // backwards and the view starts at offset 17. The do loop gives 0 its one digit.
  char* p = buffer + kNumberTextSize;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return string_view(p, static_cast<int32_t>(buffer + kNumberTextSize - p));
}

string_view int_to_text(int64_t value, char (&buffer)[kNumberTextSize]) {
  if (value >= 0) return uint_to_text(static_cast<uint64_t>(value), buffer);
  // The magnitude in unsigned arithmetic, so that the most negative value has one.
  string_view digits = uint_to_text(0 - static_cast<uint64_t>(value), buffer);
  // The sign goes into the byte before the digits. The longest magnitude, 9223372036854775808, has
  // 19 digits, which leaves exactly that one byte free.
  --digits.f;
  ++digits.n;
  *const_cast<char*>(digits.f) = '-';
  return digits;
}

string_view guid_to_text(const TGUID& guid, bool braces, char (&buffer)[kGuidTextSize]) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* p = buffer;
  const auto hex = [&p](uint64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) *p++ = kHex[(value >> (4 * i)) & 0xF];
  };
  if (braces) *p++ = '{';
  hex(guid.D1, 8);
  *p++ = '-';
  hex(guid.D2, 4);
  *p++ = '-';
  hex(guid.D3, 4);
  *p++ = '-';
  // The eight bytes of D4 are split two and six over the last two groups. With braces this makes
  // 32 + 4 + 2 = 38 bytes, the whole buffer, so no terminating zero is written.
  for (int i = 0; i < 2; ++i) hex(guid.D4[i], 2);
  *p++ = '-';
  for (int i = 2; i < 8; ++i) hex(guid.D4[i], 2);
  if (braces) *p++ = '}';
  return string_view(buffer, static_cast<int32_t>(p - buffer));
}

// --- xml_writer ---

void xml_writer::create(write_proc_t proc) {
  write_proc = std::move(proc);
  stack.clear();
  in_otag = false;
  indent_level = 0;
  prev_line_level = 0;
}

void xml_writer::put(string_view bytes) {
  VELMORA_ASSERT(write_proc, "xml_writer.put: no write procedure (create not called)");
  // The view may point into a stack buffer of the calling method, so the sink must copy whatever
  // it keeps beyond this call.
  if (!bytes.empty()) write_proc(bytes);
}

void xml_writer::put_tabs(int32_t count) {
  static constexpr char kTabs[] = "\t\t\t\t\t\t\t\t";
  constexpr int32_t kPiece = sizeof(kTabs) - 1;
  // 19 tabs go out as 8, 8 and 3. A count of 0 or less writes nothing; closing the root under
  // `all_tags_block_level` relies on that, because the level is -1 there.
  while (count > 0) {
    const int32_t piece = std::min(count, kPiece);
    put(string_view(kTabs, piece));
    count -= piece;
  }
}

void xml_writer::close_otag() {
  if (!in_otag) return;
  put(">");
  in_otag = false;
}

void xml_writer::otag(string_view name) {
  if (name.empty()) throw Exception(u"empty xml tag name");
  const int32_t prevLevel = prev_line_level;
  close_otag();

  const bool root = stack.empty();
  bool block = name[0] == '+';
  string_view written = name;
  if (block) written.remove_prefix(1);
  if (root) {
    block = false;
    // The root is stored without its "+", so that `ctag` does not lower an indentation level that
    // was never raised for it.
    stack.push(written);
  } else {
    stack.push(name);
  }

  // `ctag` tests the same flag to lower the level again, so `all_tags_block_level` must not change
  // while a child element is open, or the levels no longer balance.
  if ((block || all_tags_block_level) && !root) {
    ++indent_level;
    // A line that already holds tabs is only topped up. The root's first block-level child finds
    // -1, breaks the line and writes one tab; its `ctag` starts a new line at level 0, so the next
    // child adds 1 - 0 = 1 tab without another break.
    if (prevLevel == -1 || prevLevel > indent_level) {
      put("\n");
      put_tabs(indent_level);
    } else {
      put_tabs(indent_level - prevLevel);
    }
  }
  put("<");
  put(written);
  in_otag = true;
  prev_line_level = -1;
}

void xml_writer::ctag() {
  if (stack.empty()) throw Exception(u"xml tag stack underflow");
  // This view points into the top string of the stack, so the pop has to stay the last step.
  string_view name = stack.peek();
  const bool block = name[0] == '+';
  if (block) name.remove_prefix(1);

  if (in_otag) {
    put(" />");
    in_otag = false;
  } else {
    put("</");
    put(name);
    put(">");
  }
  if (block || all_tags_block_level) {
    --indent_level;
    put("\n");
    put_tabs(indent_level);
    prev_line_level = indent_level;
  }
  stack.pop();
}

void xml_writer::begin_attr(string_view name) {
  // Any content or child element ends the start tag, so attributes must come before both. The name
  // is written as given, without escaping.
  if (!in_otag) throw Exception(u"invalid xml attr call");
  put(" ");
  put(name);
  put("=\"");
}

void xml_writer::end_attr() { put("\""); }

namespace {

// "&#x" + the code in lower-case hexadecimal + ";" for every byte below 0x20.
constexpr const char* kControlReferences[32] = {
    "&#x0;",  "&#x1;",  "&#x2;",  "&#x3;",  "&#x4;",  "&#x5;",  "&#x6;",  "&#x7;",  "&#x8;",  "&#x9;",  "&#xa;",
    "&#xb;",  "&#xc;",  "&#xd;",  "&#xe;",  "&#xf;",  "&#x10;", "&#x11;", "&#x12;", "&#x13;", "&#x14;", "&#x15;",
    "&#x16;", "&#x17;", "&#x18;", "&#x19;", "&#x1a;", "&#x1b;", "&#x1c;", "&#x1d;", "&#x1e;", "&#x1f;"};

}  // namespace

void xml_writer::put_escaped(string_view text, bool attribute) {
  const char* p = text.data();
  const int32_t n = text.size();
  int32_t runStart = 0;  // the bytes from here on need no change yet
  // In the switch, `continue` leaves the byte in the current run, while `break` leads to the code
  // below, which sends the run, then the replacement, and starts a new run behind it.
  for (int32_t i = 0; i < n; ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up pass the 0x20 test instead of becoming negative
    // table indexes.
    const auto c = static_cast<uint8_t>(p[i]);
    string_view replacement;
    int32_t consumed = 1;
    switch (c) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '"':
        if (!attribute) continue;
        replacement = "&quot;";
        break;
      case '\'':
        if (!attribute) continue;
        replacement = "&apos;";
        break;
      case '\n':
        if (!attribute) continue;
        replacement = "&#xa;";
        break;
      case '\r':
        // One line break: CR LF and a lone CR become a line feed.
        if (i + 1 < n && p[i + 1] == '\n') {
          if (!attribute) {
            // Drop the CR; the LF stays in the next run.
            put(string_view(p + runStart, i - runStart));
            runStart = i + 1;
            continue;
          }
          // For a, CR, LF, b in an attribute, the CR at index 1 sends "a" and one reference, `i`
          // moves to 2, and the next run starts at 3 with b.
          consumed = 2;
        }
        replacement = attribute ? "&#xa;" : "\n";
        break;
      case '\t': replacement = "&#x9;"; break;
      default:
        if (c >= 0x20) continue;
        // Other control bytes travel as references so that nothing of the
        // unit's data is lost; our readers and the server decode them.
        replacement = kControlReferences[c];
        break;
    }
    put(string_view(p + runStart, i - runStart));
    put(replacement);
    i += consumed - 1;
    runStart = i + 1;
  }
  put(string_view(p + runStart, n - runStart));
}

void xml_writer::attr(string_view name, string_view value) {
  begin_attr(name);
  put_escaped(value, true);
  end_attr();
}

void xml_writer::attr(string_view name, uint64_t value) {
  begin_attr(name);
  char buffer[kNumberTextSize];
  put(uint_to_text(value, buffer));
  end_attr();
}

void xml_writer::attr(string_view name, uint32_t value) { attr(name, static_cast<uint64_t>(value)); }

void xml_writer::attr(string_view name, int32_t value) { attr(name, static_cast<int64_t>(value)); }

void xml_writer::attr(string_view name, int64_t value) {
  begin_attr(name);
  char buffer[kNumberTextSize];
  put(int_to_text(value, buffer));
  end_attr();
}

void xml_writer::attr(string_view name, const TGUID& value, bool braces) {
  begin_attr(name);
  char buffer[kGuidTextSize];
  put(guid_to_text(value, braces, buffer));
  end_attr();
}

void xml_writer::write(string_view value) {
  // Even an empty value ends the start tag, so `subtag` with empty text gives a start and an end
  // tag, not the short form.
  close_otag();
  put_escaped(value, false);
}

void xml_writer::write(const TGUID& value, bool braces) {
  close_otag();
  char buffer[kGuidTextSize];
  put(guid_to_text(value, braces, buffer));
}

void xml_writer::write(int64_t value) {
  close_otag();
  char buffer[kNumberTextSize];
  put(int_to_text(value, buffer));
}

void xml_writer::write(uint64_t value) {
  close_otag();
  char buffer[kNumberTextSize];
  put(uint_to_text(value, buffer));
}

void xml_writer::write(int32_t value) { write(static_cast<int64_t>(value)); }

void xml_writer::write(uint32_t value) { write(static_cast<uint64_t>(value)); }

void xml_writer::write_raw(string_view bytes) {
  close_otag();
  put(bytes);
}

void xml_writer::subtag(string_view name, string_view value) {
  otag(name);
  write(value);
  ctag();
}

void xml_writer::subtag(string_view name, const TGUID& value, bool braces) {
  otag(name);
  write(value, braces);
  ctag();
}

void xml_writer::subtag(string_view name, int64_t value) {
  otag(name);
  write(value);
  ctag();
}

void xml_writer::subtag(string_view name, uint64_t value) {
  otag(name);
  write(value);
  ctag();
}

void xml_writer::subtag(string_view name, int32_t value) {
  otag(name);
  write(value);
  ctag();
}

void xml_writer::subtag(string_view name, uint32_t value) {
  otag(name);
  write(value);
  ctag();
}

// These bytes are U+FEFF in UTF-8. They pass straight to the sink without touching the tag state,
// so the call belongs after `create` and before the first `otag`.
void xml_writer::put_utf8_bom() { put("\xEF\xBB\xBF"); }

}  // namespace typs
