// Programmer errors of the layout engine: "Assertion failure" with the unit
// and line, so that a report points at the broken call site.
#pragma once

namespace layout {
[[noreturn]] void LayoutAssertionFailure(const char* file, int line);
}

#define LAYOUT_ASSERT(cond)                                              \
  do {                                                                   \
    if (!(cond)) ::layout::LayoutAssertionFailure(__FILE__, __LINE__); \
  } while (0)
