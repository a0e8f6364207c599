// Text of the program: UTF-16 as the interface's texts and indexes are.
// Lengths and positions count UTF-16 code units; UTF-8 and the ANSI code
// page (Windows-1252) appear only at the edges: files, the network, SQLite.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::rtl {

using String = std::u16string;
using StringView = std::u16string_view;
// An 8-bit byte string (UTF-8, raw bytes or ANSI), as the run-time library's
// RawByteString and UTF8String.
using RawByteString = std::string;
using TBytes = std::vector<uint8_t>;

constexpr char16_t PathDelim = u'/';

// UTF-8 to UTF-16. Invalid or truncated sequences, overlong forms, encoded
// surrogates and code points above U+10FFFF each become U+FFFD.
String Utf8ToString(std::string_view utf8);
// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD; a pair, one 4-byte form.
RawByteString StringToUtf8(StringView text);

// Windows-1252, the ANSI code page of the program. The five bytes that
// Windows-1252 leaves undefined (81 8D 8F 90 9D) map to the C1 controls of
// the same value, as Windows does.
String Cp1252ToString(std::string_view bytes);
// Characters without a Windows-1252 byte become `replacement`.
RawByteString StringToCp1252(StringView text, char replacement = '?');
// The character of one Windows-1252 byte.
char16_t Cp1252Char(uint8_t byte);

// Plain ASCII for literals known to be ASCII (a convenience for tests and
// messages built from C strings); bytes above 0x7F are taken as UTF-8.
inline String Str(std::string_view utf8) { return Utf8ToString(utf8); }

// Case mapping of A-Z / a-z only, as the run-time library's UpperCase and
// LowerCase; other characters are left alone.
String UpperCase(StringView s);
String LowerCase(StringView s);
char16_t AsciiLower(char16_t c);
char16_t AsciiUpper(char16_t c);
bool SameText(StringView a, StringView b);  // ASCII case ignored
int CompareStr(StringView a, StringView b);  // code-unit order: <0, 0, >0
int CompareText(StringView a, StringView b);  // ASCII case ignored

// Removal of leading/trailing characters up to U+0020 (blanks and controls).
String Trim(StringView s);
String TrimLeft(StringView s);
String TrimRight(StringView s);

bool StartsStr(StringView prefix, StringView s);
bool EndsStr(StringView suffix, StringView s);
bool StartsText(StringView prefix, StringView s);  // ASCII case ignored
// Every occurrence of `from` replaced by `to` (case-sensitive).
String ReplaceAll(StringView s, StringView from, StringView to);
std::vector<String> SplitString(StringView s, char16_t delimiter);

String IntToStr(int64_t value);
String UIntToStr(uint64_t value);
// Upper-case hexadecimal, at least `digits` digits.
String IntToHex(uint64_t value, int digits);

}  // namespace platform::rtl
