// The density a control is painted at.
#pragma once

namespace platform::vcl {

class TControl;

// The pixels per inch of the form that holds the control, 96 when none does.
int FormPixelsPerInch(const TControl* control);

}  // namespace platform::vcl
