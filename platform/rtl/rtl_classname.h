// The class name of an exception as the code names it, for messages that
// tell the user what kind of failure happened.
#pragma once

#include <exception>

#include "platform/rtl/rtl_string.h"

namespace platform::rtl {

// Without namespaces: "EPartUpdateFailed".
String ExceptionClassName(const std::exception& e);

}  // namespace platform::rtl
