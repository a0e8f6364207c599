#include "velmora/pages/page_users.h"

#include <cmath>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/layoutengine/src/layout_table.h"
#include "libs/typs/natural_compare.h"
#include "libs/typs/settings_manager.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_sidepanel.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "libs/uni/src/uni_toolbar.h"
#include "velmora/shell/base_dlg.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/layout_helper.h"
#include "velmora/services/ws_users.h"

namespace velmora {

using namespace platform::vcl;
using namespace platform::win;
using typs::TranslateKey;
using typs::TranslateKeyFmt;

VELMORA_DEFINE_PAGE_CLASS(TUsersPage, TBasePage)

using page_users::TUserListItem;

namespace {

// The node's note of the account the user chose last.
constexpr char16_t kChosenAccount[] = u"chosen-account";

constexpr int kUserAdministration = 3;
constexpr TColor kEdgeColor = 0x606060;  // RGB(96, 96, 96)

int ImageOf(uni::TUniImageList* Images, const char* Name) { return Images ? Images->FindIndex(Name) : -1; }

int32_t CompareCaptions(void* Item1, void* Item2, void* Keys) {
  return static_cast<typs::TNaturalKeyCache*>(Keys)->Compare(Item1, static_cast<uni::TUniSectionItem*>(Item1)->Caption(),
                                                             Item2, static_cast<uni::TUniSectionItem*>(Item2)->Caption());
}

}  // namespace

page_users::TUserListItem::TUserListItem(uni::TUniSection* ASection, TUser* AUser)
    : uni::TUniSectionItem(ASection, AUser->GetName()), FUser(AUser) {
  SetImageIndex(AUser->GetImageIndex());
}

void TUserSectionBox::Dispatch(TMessage& Message) {
  if (Message.Msg == WM_CONTEXTMENU && OnContextMenu) {
    OnContextMenu(GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
    Message.Result = 0;
    return;
  }
  uni::TUniSectionBox::Dispatch(Message);
}

// ------------------------------------------------------------------ building

TUsersPage::~TUsersPage() {
  if (FListPanel && FListPanel->UserSize().X > 0) {
    typs::TSettingsBatch batch(SettingsManager());
    // Stored in the 96-DPI units the page is laid out in, for screens of any density.
    auto units = [this](int px) { return static_cast<int>(std::lround(px * 96.0 / PixelsPerInch)); };
    SetPageSettingInt(u"user-list-width", units(FListPanel->UserSize().X), true);
    SetPageSettingInt(u"user-list-height", units(FListPanel->UserSize().Y), true);
  }
}

void TUsersPage::Build() {
  BuildListSide();
  BuildDetailsSide();
  OnResize = [this](TObject*) {
    FListPanel->UpdateSize();
    FDetailsPanel->UpdateSize();
  };
  UpdateAccess();
}

void TUsersPage::BuildListSide() {
  FListPanel = new uni::TSidePanel(this);
  FListPanel->SetParent(this);
  FListPanel->SetAlign(TAlign::alLeft);
  FListPanel->SetEdgeColor(kEdgeColor);
  FListPanel->SetSplitterSize(1);
  FListPanel->SetUserSize(GetPageSettingInt(u"user-list-width", 180), GetPageSettingInt(u"user-list-height", 180));

  uni::TUniImageList* tools = SharedImageLists().ToolbarImagesSmall.get();
  Toolbar = new uni::TUBToolbar(FListPanel);
  Toolbar->SetParent(FListPanel);
  Toolbar->SetAlign(TAlign::alTop);
  Toolbar->SetEdgeBottomColor(kEdgeColor);
  Toolbar->SetImages(tools);
  Toolbar->SetDisplayMode(uni::utdmTextBelow);
  BtnAdd = new uni::TUBItem(Toolbar->Items(), -1, TranslateKey(u"[action]Add"));
  BtnAdd->SetImageIndex(ImageOf(tools, "orange plus"));
  BtnAdd->OnClick = [this](TObject*) { HandleAddClicked(); };
  BtnDelete = new uni::TUBItem(Toolbar->Items(), -1, TranslateKey(u"[action]Deactivate"));
  BtnDelete->SetImageIndex(ImageOf(tools, "recycle bin"));
  BtnDelete->SetEnabled(false);
  BtnDelete->OnClick = [this](TObject*) { HandleDeactivateClicked(); };
  auto* more = new uni::TUBSubmenuItem(Toolbar->Items(), -1, TranslateKey(u"{submenu}More"));
  more->SetImageIndex(ImageOf(tools, "double down chevron"));
  BtnShowInactive = new uni::TUBItem(more, -1, TranslateKey(u"{submenu}Show inactive users"));
  BtnShowInactive->SetChecked(FShowInactive);
  BtnShowInactive->OnClick = [this](TObject*) { HandleShowInactiveClicked(); };

  FUserList = new TUserSectionBox(FListPanel);
  FUserList->SetParent(FListPanel);
  FUserList->SetAlign(TAlign::alClient);
  FUserList->SetImages(SharedImageLists().UserImagesSmall.get());
  FUserList->SetColor(0xA0A0A0);      // RGB(160, 160, 160)
  FUserList->SetItemColor(0xD0D0D0);  // RGB(208, 208, 208)
  FUserList->OnSelectionChange = [this](TObject*) { HandleSelectionChange(); };
  FContextMenu = new uni::TUBPopupMenu(this);
  FUserList->OnContextMenu = [this](int X, int Y) {
    PopulateContextMenu();
    FContextMenu->Popup(X, Y);
  };
}

void TUsersPage::BuildDetailsSide() {
  FDetailsPanel = new uni::TSidePanel(this);
  FDetailsPanel->SetParent(this);
  FDetailsPanel->SetAlign(TAlign::alClient);
  FUserDetails = new layout::TRichContentControl(FDetailsPanel);
  FUserDetails->SetParent(FDetailsPanel);
  FUserDetails->SetAlign(TAlign::alClient);
  FUserDetails->SetColor(0xFFFFFF);
  FUserDetails->Flow()->Padding = {16, 16, 16, 16};
  FUserDetails->SetEmptyText(TranslateKey(u"[page-users]To access the account properties, choose a user from the list."));
}

// ------------------------------------------------------------------ state

void TUsersPage::Populate() {
  TBasePage::Populate();
  // The page is made anew at F5: the account chosen before stays chosen
  // (kept on the node for the session), the first one when it has gone.
  const int32_t chosen = GetPageSettingInt(kChosenAccount, 0);
  ReloadUsers();
  if (chosen != 0) SelectUser(chosen);
  if (!SelectedUserOrNull() && FUserList->ItemCount() > 0) {
    FUserList->GetItem(0)->SetSelected(true);
    HandleSelectionChange();
  }
}

void TUsersPage::LoggedInUserChanged() {
  TBasePage::LoggedInUserChanged();
  UpdateAccess();
}

void TUsersPage::UpdateAccess() {
  TUser* user = GetSignedInUser();
  if (user && user->IsMemberOf(kUserAdministration)) {
    HideAccessDenied();
    return;
  }
  const String group = GetWebService() ? GetUserGroupDescription(kUserAdministration) : String();
  ShowAccessDenied(
      TranslateKeyFmt(u"[access]This feature is only available to users with access permissions “%s”.", {group}),
      true);
}

void TUsersPage::ReloadUsers() {
  FUsers.clear();
  GetUsers(true, false, FUsers);
  FillList();
}

void TUsersPage::FillList() {
  FUserList->BeginUpdate();
  FUserList->Clear();
  auto* active = new uni::TUniSection(FUserList, TranslateKey(u"[page-users]Active Users"));
  uni::TUniSection* inactive = nullptr;
  for (const auto& u : FUsers) {
    if (u->GetActive()) {
      new TUserListItem(active, u.get());
    } else if (FShowInactive) {
      if (!inactive) inactive = new uni::TUniSection(FUserList, TranslateKey(u"[page-users]Inactive Users"));
      new TUserListItem(inactive, u.get());
    }
  }
  typs::TNaturalKeyCache keys;
  FUserList->SortItems(&CompareCaptions, &keys);
  FUserList->EndUpdate();
  HandleSelectionChange();
}

TUser* TUsersPage::SelectedUserOrNull() {
  auto* item = dynamic_cast<TUserListItem*>(FUserList->FirstSelectedItem());
  return item ? item->FUser : nullptr;
}

TUser* TUsersPage::GetSelectedUsers() {
  TUser* user = SelectedUserOrNull();
  VELMORA_ASSERT(user != nullptr, "TUsersPage.GetSelectedUsers: no account is selected");
  return user;
}

void TUsersPage::SelectUser(int32_t AccountId) {
  for (int i = 0; i < FUserList->ItemCount(); ++i) {
    auto* item = dynamic_cast<TUserListItem*>(FUserList->GetItem(i));
    if (!item || item->FUser->GetId() != AccountId) continue;
    FUserList->ClearSelection(item);
    item->SetSelected(true);
    FUserList->ScrollToItem(item);
    break;
  }
  HandleSelectionChange();
}

void TUsersPage::HandleSelectionChange() {
  TUser* user = SelectedUserOrNull();
  if (user) SetPageSettingInt(kChosenAccount, user->GetId(), false);
  BtnDelete->SetEnabled(user && user->GetActive());
  ShowDetails(user);
}

// ------------------------------------------------------------------ details

void TUsersPage::ShowDetails(TUser* User) {
  using namespace layout;
  TFlow* flow = FUserDetails->Flow();
  flow->Clear();
  if (User) {
    TParagraph* head = flow->CreateParagraph();
    head->Font.Height = 200;
    head->SpaceAfter = 25;
    uni::TUniImageList* medium = SharedImageLists().UserImagesMedium.get();
    auto* image = new TInlineImage(head, medium ? medium->ItemWidth() : 32, medium ? medium->ItemHeight() : 32);
    image->SetImageList(medium);
    image->SetImageIndex(User->GetImageIndex());
    (new TInlineStub(head))->SetWidth(10);
    head->Add(User->GetName());

    CreateSectionHeader(flow, TranslateKey(u"{section-title}General"));
    TTable* table = flow->CreateTable();
    CreateKeyValueRow(table->Body(), TranslateKey(u"[user]{prompt}Login:"), User->GetLogin(), false);
    CreateKeyValueRow(table->Body(), TranslateKey(u"[user]{prompt}Alternate Id:"), User->GetAltId(), false);
    CreateKeyValueRow(table->Body(), TranslateKey(u"[user]{prompt}Password Protected:"),
                      TranslateKey(User->IsPasswordProtected() ? u"[confirm]Yes" : u"[confirm]No"), false);

    CreateSectionHeader(flow, TranslateKey(u"[noun]Groups"));
    const TUserGroups groups = User->GetGroups();
    for (int g = 1; g <= 7; ++g) {
      if (!(groups & GroupBit(g))) continue;
      TParagraph* p = flow->CreateParagraph();
      p->IndentLeft = 3;
      p->Add(GetUserGroupDescription(static_cast<uint8_t>(g)));
    }
    if (groups == 0) flow->CreateParagraph()->Add(TranslateKey(u"This user does not belong to any group."));

    CreateSectionHeader(flow, TranslateKey(u"[noun]Actions"));
    TParagraph* actions = flow->CreateParagraph();
    uni::TUniImageList* tools = SharedImageLists().ToolbarImagesSmall.get();
    auto button = [&](const char16_t* Caption, const char* Image, std::function<void()> Handler) {
      TNotifyEvent click = [Handler](TObject*) { Handler(); };
      TInlineButton* b = Image ? CreateInlineImageButton(actions, TranslateKey(Caption), tools, 20, Image, click)
                               : CreateInlineButton(actions, TranslateKey(Caption), 20, click);
      // The whole caption shows: "Change Password" is wider than twice the minimum.
      b->SetMaxWidthDLU(500);
      (new TInlineStub(actions))->SetWidth(10);
    };
    if (User->IsDefaultAdminUser()) {
      button(u"Change Password", "password edit", [this] { HandleChangePasswordClicked(); });
    } else if (User->GetActive()) {
      button(u"[action]Edit", "edit", [this] { HandleEditClicked(); });
      button(u"Change Password", "password edit", [this] { HandleChangePasswordClicked(); });
      button(u"[action]Deactivate", "recycle bin", [this] { HandleDeactivateClicked(); });
    } else {
      button(u"[action]Restore", nullptr, [this] { HandleRestoreClicked(); });
    }
  }
  FUserDetails->InvalidateLayout();
}

// ------------------------------------------------------------------ menus

namespace {

// The toolbar's More > Show inactive users once more, last in a menu, so
// that the keys reach it from the Edit menu and the list's menu too.
void AddShowInactiveItem(uni::TUBCustomItem* Parent, bool Checked, std::function<void()> Handler) {
  if (Parent->Count() > 0 && !dynamic_cast<uni::TUBSeparatorItem*>(Parent->Items(Parent->Count() - 1)))
    new uni::TUBSeparatorItem(Parent);
  auto* item = new uni::TUBItem(Parent, -1, TranslateKey(u"{submenu}Show inactive users"));
  item->SetChecked(Checked);
  item->OnClick = [Handler = std::move(Handler)](TObject*) { Handler(); };
}

}  // namespace

void TUsersPage::PopulateContextMenu() {
  uni::TUBRootItem* root = FContextMenu->Items();
  root->Clear();
  auto add = [root](const char16_t* Key, std::function<void()> Handler) {
    auto* item = new uni::TUBItem(root, -1, TranslateKey(Key) + u"...");
    item->OnClick = [Handler](TObject*) { Handler(); };
  };
  add(u"Create User", [this] { HandleAddClicked(); });
  new uni::TUBSeparatorItem(root);
  if (TUser* user = SelectedUserOrNull()) {
    if (!user->GetActive()) {
      add(u"[action]Restore", [this] { HandleRestoreClicked(); });
    } else {
      add(u"[action]Edit", [this] { HandleEditClicked(); });
      add(u"Change Password", [this] { HandleChangePasswordClicked(); });
      add(u"[action]Deactivate", [this] { HandleDeactivateClicked(); });
    }
  }
  AddShowInactiveItem(root, FShowInactive, [this] { HandleShowInactiveClicked(); });
}

void TUsersPage::PopulateEditMenu(uni::TUBCustomItem* EditItem) {
  TBasePage::PopulateEditMenu(EditItem);
  TUser* signedIn = GetSignedInUser();
  const bool allowed = signedIn && signedIn->IsMemberOf(kUserAdministration);
  auto add = [&](const char16_t* Key, std::function<void()> Handler) {
    auto* item = new uni::TUBItem(EditItem, -1, TranslateKey(Key) + u"...");
    item->SetEnabled(allowed);
    item->OnClick = [Handler](TObject*) { Handler(); };
  };
  add(u"Create User", [this] { HandleAddClicked(); });
  if (TUser* user = SelectedUserOrNull()) {
    add(u"Edit User", [this] { HandleEditClicked(); });
    add(u"Change Password", [this] { HandleChangePasswordClicked(); });
    new uni::TUBSeparatorItem(EditItem);
    if (user->GetActive())
      add(u"Delete User", [this] { HandleDeactivateClicked(); });
    else
      add(u"Restore User", [this] { HandleRestoreClicked(); });
  }
  AddShowInactiveItem(EditItem, FShowInactive, [this] { HandleShowInactiveClicked(); });
}

// ------------------------------------------------------------------ actions

bool TUsersPage::RunChange(const std::function<void()>& Change) {
  try {
    Change();
    return true;
  } catch (const EUserUpdateFailed& e) {
    ShowUpdateErrorDlg(e.Message());
    return false;
  }
}

void TUsersPage::HandleAddClicked() {
  if (!CheckAccess(kUserAdministration, true)) return;
  const int32_t id = ExecuteCreateUserDialog();
  if (id != -1) ReloadUsers();
  SelectUser(id);
}

void TUsersPage::HandleEditClicked() {
  if (!CheckAccess(kUserAdministration, true)) return;
  TUser* user = SelectedUserOrNull();
  if (!user) return;
  if (user->IsDefaultAdminUser()) {
    uni::ShowMessageDlg(TranslateKey(u"Invalid Action"), TranslateKey(u"The “admin” user cannot be edited."),
                        TranslateKey(u"This is a special user account that cannot be altered."),
                        TMsgDlgType::mtError);
    return;
  }
  const int32_t id = user->GetId();
  if (!ExecuteEditUserDialog(user)) return;
  ReloadUsers();
  SelectUser(id);
}

void TUsersPage::HandleChangePasswordClicked() {
  if (!CheckAccess(kUserAdministration, true)) return;
  TUser* user = SelectedUserOrNull();
  if (!user) return;
  const int32_t id = user->GetId();
  String password;
  if (!ExecutePasswordDialog(password)) return;
  if (!RunChange([&] { ChangeUserPassword(id, password); })) return;
  ReloadUsers();
  SelectUser(id);
}

void TUsersPage::HandleDeactivateClicked() {
  if (!CheckAccess(kUserAdministration, true)) return;
  TUser* user = SelectedUserOrNull();
  if (!user) return;
  if (user->IsDefaultAdminUser()) {
    uni::ShowMessageDlg(TranslateKey(u"Invalid Action"), TranslateKey(u"The “admin” user cannot be deleted."),
                        TranslateKey(u"This is a special user account that should always exist within the system."),
                        TMsgDlgType::mtError);
    return;
  }
  const String name = user->GetName();
  const int32_t id = user->GetId();
  if (!uni::ConfirmDlg(TranslateKey(u"[noun]Users"), TranslateKey(u"Deactivate User"),
                       TranslateKeyFmt(u"The user account “%s” will be deactivated. You can restore it at any time.",
                                       {name}),
                       TMsgDlgType::mtConfirmation, TranslateKey(u"[action]Deactivate")))
    return;
  // The neighbour in the list: the one above, else the one below.
  int32_t next = -1;
  for (int i = 0; i < FUserList->ItemCount(); ++i) {
    if (FUserList->GetItem(i) != FUserList->FirstSelectedItem()) continue;
    auto* above = dynamic_cast<TUserListItem*>(FUserList->GetItem(i - 1));
    auto* below = dynamic_cast<TUserListItem*>(FUserList->GetItem(i + 1));
    if (above)
      next = above->FUser->GetId();
    else if (below)
      next = below->FUser->GetId();
    break;
  }
  TUser* signedIn = GetSignedInUser();
  const bool own = signedIn && signedIn->GetId() == id;
  if (own && !uni::ConfirmDlg(TranslateKey(u"Currently logged in"),
                              TranslateKeyFmt(u"Currently logged in as %s", {name}),
                              TranslateKey(u"Deactivating this user will sign you out. Proceed?"),
                              TMsgDlgType::mtWarning))
    return;
  if (!RunChange([&] { DeleteUser(id); })) return;
  ReloadUsers();
  SelectUser(next);
  if (own && OnShortcutEntered) OnShortcutEntered(this, u"signout");
}

void TUsersPage::HandleRestoreClicked() {
  TUser* user = SelectedUserOrNull();
  if (!user) return;
  const int32_t id = user->GetId();
  if (!uni::ConfirmDlg(
          TranslateKey(u"[noun]Users"), TranslateKey(u"Restore User"),
          TranslateKeyFmt(u"User account “%s” is inactive.\r\nRestoring it will allow the user to log in to the system.",
                          {user->GetName()}),
          TMsgDlgType::mtConfirmation, TranslateKey(u"[action]Restore")))
    return;
  if (!RunChange([&] { RestoreUser(id); })) return;
  ReloadUsers();
  SelectUser(id);
}

void TUsersPage::HandleShowInactiveClicked() {
  FShowInactive = !FShowInactive;
  BtnShowInactive->SetChecked(FShowInactive);
  FillList();
}

}  // namespace velmora
