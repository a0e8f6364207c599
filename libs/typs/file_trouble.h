// Trouble with the program's own files that the person must hear of: a
// settings file set aside, settings that cannot be saved, a folder that
// cannot be made, an event log that cannot be opened. Each report goes to
// the event log (a warning) and to the program's notice, which the shell
// installs to say it on screen; without a notice, to the standard error.
// Any thread may report; the reporter says each trouble once.
#pragma once

#include <functional>

#include "platform/rtl/rtl_string.h"

namespace typs {

using platform::rtl::String;
using platform::rtl::StringView;

void ReportFileTrouble(StringView Text);
// The program's notice, called on the reporting thread; none: the event log
// alone.
void SetFileTroubleNotice(std::function<void(const String& Text)> Notice);

}  // namespace typs
