// The small volume of the tests of running out of room lives with the
// run-time library's tests, so that every layer's tests can use it.
#pragma once

#include "platform/rtl/tests/small_volume.h"

namespace velmora::testing {

using platform::rtl::testing::InSmallVolumeRun;
using platform::rtl::testing::kSmallVolumeRunVariable;
using platform::rtl::testing::RunWithSmallVolume;
using platform::rtl::testing::SmallVolume;

}  // namespace velmora::testing
