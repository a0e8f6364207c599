/*
 * Compiles a pattern once and runs it for matching and replacing. The compiled code lives in Impl,
 * is used by both IsMatch and Replace and is freed with the object; neither call changes it, so
 * one TRegEx serves many inputs. Errors from compiling and replacing are raised with PCRE2's own
 * text.
 */
#include "platform/rtl/rtl_regex.h"

// Has to stand before the include, since pcre2.h picks its 16-bit names by it.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace platform::rtl {

namespace {

String PcreErrorText(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, 256);
  return n > 0 ? String(reinterpret_cast<const char16_t*>(buffer), n) : u"regular expression error";
}

PCRE2_SPTR Units(StringView s) { return reinterpret_cast<PCRE2_SPTR>(s.data()); }

}  // namespace

struct TRegEx::Impl {
  pcre2_code* code = nullptr;
  ~Impl() { pcre2_code_free(code); }
};

TRegEx::TRegEx(StringView pattern) : FImpl(std::make_unique<Impl>()) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  FImpl->code = pcre2_compile(Units(pattern), pattern.size(), PCRE2_UTF, &error, &offset, nullptr);
  if (FImpl->code == nullptr) throw ERegularExpressionError(PcreErrorText(error));
}

// Defined here because unique_ptr needs the complete Impl to delete it.
TRegEx::~TRegEx() = default;

bool TRegEx::IsMatch(StringView input) const {
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(FImpl->code, nullptr);
  const int rc = pcre2_match(FImpl->code, Units(input), input.size(), 0, 0, md, nullptr);
  pcre2_match_data_free(md);
  // No match and a matching error are both negative codes, so both give false.
  return rc >= 0;
}

String TRegEx::Replace(StringView input, StringView replacement) const {
  // First try a buffer a little larger than the input; PCRE2 says how much
  // it needs when that is too small.
  PCRE2_SIZE size = input.size() + replacement.size() * 4 + 64;
  for (int attempt = 0; attempt < 2; ++attempt) {
    String out(size, u'\0');
    PCRE2_SIZE outLen = size;
    const int rc = pcre2_substitute(
        FImpl->code, Units(input), input.size(), 0, PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr,
        nullptr, Units(replacement), replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &outLen);
    if (rc >= 0) {
      out.resize(outLen);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) throw ERegularExpressionError(PcreErrorText(rc));
    // In the overflow mode outLen now holds the length needed, so the second attempt has room.
    size = outLen + 1;
  }
  throw ERegularExpressionError(u"regular expression result too large");
}

}  // namespace platform::rtl
