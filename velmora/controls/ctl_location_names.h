// Names of new locations: a name split around its counter, and the next
// free name after a template row. Names come from the data server, so any
// text is taken; counting runs in 64 bits, so that a counter at the top of
// the 32-bit range goes on rather than wrapping.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/rtl_string.h"

namespace velmora {

using platform::rtl::String;
using platform::rtl::StringView;

struct TNumberedName {
  String Prefix;
  String Digits;
  int64_t Number = 0;
  String Postfix;
  char16_t DigitZero = u'0';  // the zero of the digits' script; "0" when mixed
};

// The last run of digits of the text is its counter; a number right after
// "(" never is, and a trailing " (n)" is not part of the postfix. False
// when there is no counter or it is above 2147483647.
bool SplitNumberedName(StringView AText, TNumberedName& AName);

// The step between numbered names around the template: 1 when a name with
// the next number exists, else 2 for the one after, else 1 or 2 looking
// downwards, else 1. Only names with the template's prefix and postfix count.
int32_t NameStep(const std::vector<String>& ANames, size_t ATemplateIndex);

// The name of a new location. With a template (exactly one row selected)
// the template's counter is stepped on to the first free name (a name
// without a counter gets " 2"); without one the noun, then "noun 2",
// "noun 3"... Names compare exactly.
String NameForNewLocation(const std::vector<String>& ANames, const size_t* ATemplateIndex, StringView ANoun);

}  // namespace velmora
