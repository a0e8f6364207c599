// The users page's dialogs: create or edit an account, and change a
// password. Both are built with the dialog builder.
#pragma once

#include <cstdint>

#include "libs/uni/src/uni_dialogbuilder.h"
#include "velmora/services/dm_users.h"

namespace velmora {

class TEditDialog : public uni::TDialogBuilder {
 public:
  // Without an account the dialog creates one.
  explicit TEditDialog(TUser* User);
  // Checks the input (a balloon over the first bad edit) and saves; true
  // when the server took it.
  bool Submit();

  TUser* FUser;
  int32_t FNewUserId = -1;
  uni::TEditCtlEx* FLogin = nullptr;
  uni::TEditCtlEx* FName = nullptr;
  uni::TEditCtlEx* FAltId = nullptr;
  uni::TEditCtlEx* FPassword = nullptr;
  uni::TEditCtlEx* FConfirm = nullptr;
  uni::TUniListBox* FIcons = nullptr;
  platform::vcl::TCheckListBox* FGroups = nullptr;
  uni::TButtonEx* FSubmitButton = nullptr;

 private:
  // The first failure of the name and login rules, or an empty text.
  bool CheckText(uni::TEditCtlEx* Edit, int MaxLength);
  bool CheckUnique(uni::TEditCtlEx* Edit, bool Login);
};

class TPasswordDialog : public uni::TDialogBuilder {
 public:
  TPasswordDialog();
  // The first edit's text after OK, else empty.
  String Password() const;

  uni::TEditCtlEx* FPassword = nullptr;
  uni::TEditCtlEx* FConfirm = nullptr;
  uni::TButtonEx* FChangeButton = nullptr;

 protected:
  void KeyDown(uint16_t& Key, platform::vcl::TShiftState Shift) override;
};

}  // namespace velmora
