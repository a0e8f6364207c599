// The full-window view for a server that wants every user signed in before
// anything else: user name, password and Sign In, and a link to connect to
// a different server. A failed sign-in rebuilds the view with a note.
#pragma once

#include "libs/layoutengine/src/layout_richcontrol.h"

namespace velmora {

using platform::rtl::String;

class TViewLoginRequired : public layout::TRichContentControl {
 public:
  TViewLoginRequired(platform::vcl::TComponent* AOwner, platform::vcl::TWinControl* AParent);

  // Signs in with the trimmed texts; the main form then shows the main view.
  void SignIn();
  // Gives the user-name edit the keyboard once the view is shown.
  void FocusUserEdit();

  layout::TInlineEdit* EditUser() const { return FEditUser; }
  layout::TInlineEdit* EditPassword() const { return FEditPassword; }
  layout::TInlineButton* SignInButton() const { return FSignInButton; }
  layout::TLink* OtherServerLink() const { return FOtherServerLink; }
  bool Failed() const { return FFailed; }

 private:
  void BuildContent(bool Failed);

  layout::TInlineEdit* FEditUser = nullptr;
  layout::TInlineEdit* FEditPassword = nullptr;
  layout::TInlineButton* FSignInButton = nullptr;
  layout::TLink* FOtherServerLink = nullptr;
  bool FFailed = false;
  platform::vcl::TWinControl* FMainWindow = nullptr;
};

}  // namespace velmora
