// The run-time library's error for data that cannot be put into its
// encoded form.
#pragma once

#include "platform/rtl/rtl_exception.h"

namespace platform::rtl {

VELMORA_DECLARE_EXCEPTION(EEncodingError, Exception)

}  // namespace platform::rtl
