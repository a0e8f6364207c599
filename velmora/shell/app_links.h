// Opening a web address with the desktop's handler (the shell's "open"
// verb): the main form gives it to the pages and the main view as their
// way to the browser.
#pragma once

#include "platform/rtl/rtl_string.h"

namespace velmora {

using platform::rtl::String;

// Opens the address in the desktop's browser; false when no handler could
// be started.
bool OpenAddress(const String& Url);

}  // namespace velmora
