// The sign-in dialogs of the Sign In command: a pick list of the server's
// users (a tile per user; a password layout for protected accounts), or,
// when the server does not list its users for sign-in, a user-name and
// password dialog. RunSignInDialog picks one and returns the signed-in user.
#pragma once

#include <exception>
#include <memory>

#include "libs/common/pick_list.h"
#include "libs/uni/src/uni_dialogbuilder.h"
#include "platform/vcl/vcl_forms.h"
#include "velmora/services/dm_users.h"

namespace velmora {

using platform::rtl::String;

// A tile of the sign-in pick list: owns its user until the dialog takes it.
class TUserListItem : public common::TPickListItem {
 public:
  TUserListItem(common::TPickListControl* AOwner, std::unique_ptr<TUser> AUser);
  TUser* User() const { return FUser.get(); }
  std::unique_ptr<TUser> TakeUser() { return std::move(FUser); }

 private:
  std::unique_ptr<TUser> FUser;
};

class TLoginSelectDialog : public platform::vcl::TForm {
 public:
  // The users become tiles in the given order.
  explicit TLoginSelectDialog(TUsers Users);
  ~TLoginSelectDialog() override;

  common::TPickListControl* UserList() const { return FUserList; }
  // The user signed in as (nil until OK), handed to the caller.
  std::unique_ptr<TUser> TakeSelectedUser() { return std::move(FSelectedUser); }
  TUser* SelectedUser() const { return FSelectedUser.get(); }
  // What ended the sign-in other than a refusal (a broken connection, an
  // error of the server): the dialog closed for it.
  std::exception_ptr Failure() const { return FFailure; }

 protected:
  void KeyDown(uint16_t& Key, platform::vcl::TShiftState Shift) override;

 private:
  void UserClicked();
  void OkClicked();

  common::TPickListControl* FUserList = nullptr;
  std::unique_ptr<TUser> FSelectedUser;
  std::exception_ptr FFailure;
};

class TLoginOpenDialog : public uni::TDialogBuilder {
 public:
  explicit TLoginOpenDialog(platform::vcl::TComponent* AOwner);

  // Signs in with the texts as typed; OK on success, a balloon otherwise.
  void Login();
  std::unique_ptr<TUser> TakeUser() { return std::move(FUser); }
  std::exception_ptr Failure() const { return FFailure; }

  uni::TTextEditWidget* UserEdit() const { return FUserEdit; }
  uni::TTextEditWidget* PassEdit() const { return FPassEdit; }
  uni::TButtonEx* LoginButton() const { return FLoginButton; }
  // The note shown while a sign-in runs; null between sign-ins.
  platform::vcl::TBalloonHint* Waiting() const { return FWaiting; }

 private:
  uni::TTextEditWidget* FUserEdit = nullptr;
  uni::TTextEditWidget* FPassEdit = nullptr;
  uni::TButtonEx* FLoginButton = nullptr;
  platform::vcl::TBalloonHint* FWaiting = nullptr;
  std::unique_ptr<TUser> FUser;
  std::exception_ptr FFailure;
};

// The server's active users as a pick list, or the name dialog when the
// server does not list them; nil when cancelled.
std::unique_ptr<TUser> RunSignInDialog(platform::vcl::TComponent* AOwner);

}  // namespace velmora
