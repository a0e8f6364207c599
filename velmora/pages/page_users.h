// The users page: the data server's accounts in an active and (on request)
// an inactive section, the selected account's properties, and creating,
// editing, deactivating and restoring accounts and changing passwords.
// Every change reloads all accounts and selects the affected one again.
#pragma once

#include <cstdint>

#include "libs/uni/src/uni_sectionbox.h"
#include "velmora/services/dm_users.h"
#include "velmora/pages/page_base.h"

namespace layout {
class TRichContentControl;
}
namespace uni {
class TSidePanel;
class TUBToolbar;
class TUBCustomItem;
class TUBPopupMenu;
}  // namespace uni

namespace velmora {

// The sign-in dialog has a list item class of the same name; each keeps
// its own in a namespace of its unit.
namespace page_users {
class TUserListItem : public uni::TUniSectionItem {
 public:
  TUserListItem(uni::TUniSection* ASection, TUser* AUser);
  TUser* FUser;  // not owned
};
}  // namespace page_users

// The account list: tells its page when its context menu is asked for.
class TUserSectionBox : public uni::TUniSectionBox {
 public:
  using uni::TUniSectionBox::TUniSectionBox;
  std::function<void(int X, int Y)> OnContextMenu;

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;
};

class TUsersPage : public TBasePage {
  VELMORA_PAGE_CLASS(TUsersPage)

 public:
  ~TUsersPage() override;
  void Build() override;
  void Populate() override;
  void LoggedInUserChanged() override;
  void PopulateEditMenu(uni::TUBCustomItem* EditItem) override;

  // Selects the first item whose account has the id, if any.
  void SelectUser(int32_t AccountId);
  // The account of the first selected item (one must be selected).
  TUser* GetSelectedUsers();
  TUser* SelectedUserOrNull();

  void ReloadUsers();
  void FillList();
  void UpdateAccess();
  void PopulateContextMenu();

  void HandleAddClicked();
  void HandleEditClicked();
  void HandleChangePasswordClicked();
  void HandleDeactivateClicked();
  void HandleRestoreClicked();
  void HandleShowInactiveClicked();
  void HandleSelectionChange();

  uni::TSidePanel* FListPanel = nullptr;
  uni::TSidePanel* FDetailsPanel = nullptr;
  layout::TRichContentControl* FUserDetails = nullptr;
  uni::TUBToolbar* Toolbar = nullptr;
  uni::TUBCustomItem* BtnAdd = nullptr;
  uni::TUBCustomItem* BtnDelete = nullptr;
  uni::TUBCustomItem* BtnShowInactive = nullptr;
  TUserSectionBox* FUserList = nullptr;
  TUsers FUsers;
  bool FShowInactive = false;
  uni::TUBPopupMenu* FContextMenu = nullptr;

 private:
  void BuildListSide();
  void BuildDetailsSide();
  void ShowDetails(TUser* User);
  // Runs a change; a refusal by the server is told in the update-error dialog.
  bool RunChange(const std::function<void()>& Change);
};

// The dialog entry points of the page.
int32_t ExecuteCreateUserDialog();
bool ExecuteEditUserDialog(TUser* User);
bool ExecutePasswordDialog(String& Password);

}  // namespace velmora
