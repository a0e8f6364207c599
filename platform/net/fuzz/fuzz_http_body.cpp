// Response bodies and their Content-Type come from the server: the first
// line of the input is the header value, the rest the body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/net_http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t lineEnd = input.find('\n');
  const std::string type = input.substr(0, lineEnd);
  const std::string body = lineEnd == std::string::npos ? std::string() : input.substr(lineEnd + 1);
  platform::net::TIdHTTP::DecodeBody(body, platform::rtl::Utf8ToString(type));
  return 0;
}
