// Programmer errors of the graphics library: "Assertion failure" with the
// unit and line, so that a report points at the broken call site.
#pragma once

namespace g32 {
[[noreturn]] void G32AssertionFailure(const char* file, int line);
}

#define G32_ASSERT(cond)                                         \
  do {                                                           \
    if (!(cond)) ::g32::G32AssertionFailure(__FILE__, __LINE__); \
  } while (0)
