// Opening documents and addresses with the desktop's handler, in place of
// the shell's ShellExecute: the "open" verb runs xdg-open (found on PATH)
// on the file or address, as a process of its own that the program does
// not wait for.
#pragma once

#include <cstdint>

#include "platform/rtl/rtl_string.h"

namespace platform::sys {

using platform::rtl::String;
using platform::rtl::StringView;

// Results at or below 32 are errors, as the shell's are.
constexpr intptr_t SE_ERR_FNF = 2;  // no file or address, or no handler program
constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
constexpr intptr_t SE_ERR_OOM = 8;
constexpr intptr_t SE_ERR_NOASSOC = 31;  // a verb other than "open"
constexpr int SW_SHOWNORMAL = 1;

// Operation "open" (any case) or empty opens File with the desktop's
// handler; Parameters are not passed on (xdg-open takes one argument);
// a non-empty Directory is the handler's working folder. A file that starts
// with '-' is refused (it would be read as an option). The window handle and
// show command are accepted for the callers' sake and not used. Returns 33
// once the handler process has started.
intptr_t ShellExecuteW(void* Wnd, StringView Operation, StringView File, StringView Parameters, StringView Directory,
                       int ShowCmd);

}  // namespace platform::sys
