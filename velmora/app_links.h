// The maker's web pages that the Help menu opens, and opening an address
// with the desktop's handler (the shell's "open" verb).
#pragma once

#include "platform/rtl/rtl_string.h"

namespace velmora {

using platform::rtl::String;

// Help > Korvanthe Home Page.
inline constexpr char16_t KorvantheHomePageUrl[] = u"https://www.korvanthe.example/";
// Help > Korvanthe Documentation.
inline constexpr char16_t KorvantheDocumentationUrl[] = u"https://docs.korvanthe.example/velmora/";

// Opens the address (for File > Data Source > Open QOV in Browser, the
// data-server client's address) in the desktop's browser; false when no
// handler could be started.
bool OpenAddress(const String& Url);

}  // namespace velmora
