#include "platform/rtl/rtl_base64.h"

#include <array>

namespace platform::rtl {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 76;

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kDecode = MakeDecodeTable();

}  // namespace

RawByteString EncodeBase64(std::string_view bytes) {
  RawByteString out;
  const size_t chars = (bytes.size() + 2) / 3 * 4;
  out.reserve(chars + chars / kLineLength * 2);
  size_t lineLen = 0;
  auto put = [&](char c) {
    if (lineLen == kLineLength) {
      out += "\r\n";
      lineLen = 0;
    }
    out += c;
    ++lineLen;
  };
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (rest == 2) v |= uint8_t(bytes[i + 1]) << 8;
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    put(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    put('=');
  }
  return out;
}

RawByteString DecodeBase64(std::string_view text) {
  RawByteString out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int count = 0;    // characters of the current group
  int padding = 0;  // '=' seen
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;
    if (c == '=') {
      if (count < 2) throw EBase64Error(Str("Invalid Base64 padding"));
      ++padding;
      ++count;
    } else {
      if (padding > 0) throw EBase64Error(Str("Invalid Base64 padding"));
      const int8_t v = kDecode[c];
      if (v < 0) throw EBase64Error(Str("Invalid character in Base64 text"));
      acc = (acc << 6) | static_cast<uint32_t>(v);
      ++count;
    }
    if (count == 4) {
      acc <<= 6 * padding;
      out += static_cast<char>((acc >> 16) & 0xFF);
      if (padding < 2) out += static_cast<char>((acc >> 8) & 0xFF);
      if (padding < 1) out += static_cast<char>(acc & 0xFF);
      if (padding > 0) {
        count = -1;  // nothing may follow a padded group
        acc = 0;
        continue;
      }
      count = 0;
      acc = 0;
    }
  }
  if (count != 0 && count != -1) throw EBase64Error(Str("Base64 text ends in the middle of a group"));
  return out;
}

}  // namespace platform::rtl
