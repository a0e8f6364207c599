#include "libs/uni/src/uni_observable.h"

#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;

namespace {

// The forms library's screen cursor overrides the cursor of every control
// while it is not the default; setting the default back lets the window
// under the pointer choose its own again.
void ApplyScreenCursor(TCursor c) { platform::vcl::Screen->SetCursor(c); }

}  // namespace

TCursor GetScreenCursor() { return static_cast<TCursor>(platform::vcl::Screen->Cursor()); }

void BeginLongOperation() { BeginLongOperationWithMessage(platform::rtl::String()); }

void BeginLongOperationWithMessage(const platform::rtl::String&) { ApplyScreenCursor(crHourGlass); }

void EndLongOperation() {
  FlushInputMessages();
  ApplyScreenCursor(crDefault);
}

void FlushInputMessages() {
  // Input the window system still holds was given during the operation
  // too; so were its requests to close a window. The release of a key or
  // button pressed before stays, so that nothing is left held down.
  DropInput();
}

void SetHandPointCursor() { ApplyScreenCursor(crHandPoint); }

void SetDefaultCursor() { ApplyScreenCursor(crDefault); }

}  // namespace uni
