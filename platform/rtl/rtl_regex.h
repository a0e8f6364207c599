// Perl-compatible regular expressions on UTF-16 text (PCRE2, 16-bit code
// units), as the run-time library's TRegEx offers them.
#pragma once

#include <memory>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"

namespace platform::rtl {

VELMORA_DECLARE_EXCEPTION(ERegularExpressionError, Exception)

class TRegEx {
 public:
  // Raises ERegularExpressionError with PCRE2's text for a bad pattern.
  explicit TRegEx(StringView pattern);
  ~TRegEx();
  TRegEx(const TRegEx&) = delete;
  TRegEx& operator=(const TRegEx&) = delete;

  bool IsMatch(StringView input) const;
  // Every match replaced; "$1" and "${1}" name groups, "$$" is a dollar.
  String Replace(StringView input, StringView replacement) const;
  static String Replace(StringView input, StringView pattern, StringView replacement) {
    return TRegEx(pattern).Replace(input, replacement);
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace platform::rtl
