// The main form's sign-in prompt ("Operation Prohibited" and the like): an
// error icon beside the main instruction and the description, and Sign In
// with Cancel, or only OK when signing in would not help.
#pragma once

#include "libs/uni/src/uni_dialogbuilder.h"

namespace velmora {

using platform::rtl::String;

class TSignInPromptDialog : public uni::TDialogBuilder {
 public:
  // Sign In closes with mrOk; Cancel and OK with mrCancel.
  TSignInPromptDialog(platform::vcl::TComponent* AOwner, const String& Title, const String& MainInstruction,
                      const String& Description, bool AllowSignIn);
};

}  // namespace velmora
