/*
 * Builds the account dialog and the password dialog in code and runs them modally. The account
 * dialog is filled from an account when it has one, and its default button calls Submit, which
 * trims, checks and saves before the dialog may close with mrOk. When the server refuses the
 * change, the message is shown and the dialog stays open with the input in place. The password
 * dialog saves nothing itself: it compares its two edits and hands the text back to the caller.
 */
#include "velmora/pages/page_users_dlgs.h"

#include "libs/typs/char_properties.h"
#include "libs/typs/translation.h"
#include "platform/rtl/rtl_convert.h"
#include "velmora/shell/base_dlg.h"
#include "velmora/shell/globals.h"
#include "velmora/services/ws_users.h"

namespace velmora {

using namespace platform::vcl;
using namespace platform::win;
using typs::TranslateKey;

namespace {

// A group number above 7 is never turned into a bit: its box starts unchecked, and Submit leaves
// it out of the mask.
constexpr int kHighestGroup = 7;
// The longest login and name an account takes; a password and an alternative
// identifier are short texts of the server's.
constexpr int kLoginLength = 20, kNameLength = 40, kShortTextLength = 255;

// Strips everything up to U+0020 at both ends, so tabs and line breaks go as well as spaces. " ab
// " gives b = 1 and e = 3, hence "ab"; a text of blanks alone ends with b == e and gives an empty
// one.
String UsersTrimmed(const String& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

// Folds case for the duplicate check only; what is saved keeps the case as typed.
String Lower(const String& s) { return typs::UnicodeLowerCase(s); }

// A typed character or a paste past MaxLength is refused at once, with the
// limit and the paste's length, not at the dialog's button.
uni::TEditCtlEx* AddEdit(uni::TContainer* Parent, const char16_t* Label, bool Masked, int MaxLength) {
  auto* w = new uni::TTextEditWidget(Parent);
  w->SetLabelCaption(TranslateKey(Label));
  w->MinWidth = 100;
  w->Edit()->MaxLength = MaxLength;
  if (Masked) w->Edit()->PasswordChar = u'*';
  return w->Edit();
}

void InvalidInput(TWinControl* Control, const char16_t* Text) {
  uni::ShowBalloonHint(Control, TranslateKey(u"[err]Invalid Input"), TranslateKey(Text));
}

}  // namespace

// ------------------------------------------------------------------ create or edit

TEditDialog::TEditDialog(TUser* User) : uni::TDialogBuilder(nullptr), FUser(User) {
  SetCaption(TranslateKey(User ? u"Edit User" : u"Create User"));
  auto* fields = new uni::TContainer(Root());
  FName = AddEdit(fields, u"[user]{prompt}Name:", false, kNameLength);
  FLogin = AddEdit(fields, u"[user]{prompt}Login:", false, kLoginLength);
  // The password edits exist only when creating. For an existing account both pointers stay null,
  // which is why Submit tests FUser before it reads them.
  if (!User) {
    FPassword = AddEdit(fields, u"{prompt}Password:", true, kShortTextLength);
    FConfirm = AddEdit(fields, u"[user]{prompt}Confirm password:", true, kShortTextLength);
  }
  FAltId = AddEdit(fields, u"[user-edit]{prompt}Alt identifier:", false, kShortTextLength);

  auto* icons = new uni::TUniListBoxWidget(fields);
  icons->SetLabelCaption(TranslateKey(u"[user-edit]{prompt}Image:"));
  icons->OptimalWidth = 175;
  icons->OptimalHeight = 70;
  FIcons = icons->ListBox();
  FIcons->SetLayout(uni::lblWrapHorz);
  uni::TUniImageList* images = SharedImageLists().UserImagesMedium.get();
  FIcons->SetImages(images);
  // Without an image list the count is 0 and no items are made; the selection below and Submit
  // both allow for an empty list.
  const int count = images ? images->ImageCount() : 0;
  for (int i = 0; i < count; ++i) (new uni::TUniListBoxItem(FIcons, String()))->SetImageIndex(i);
  if (FIcons->GetItem(0)) FIcons->GetItem(0)->SetSelected(true);

  auto* groups = new uni::TCheckListBoxWidget(fields);
  groups->SetLabelCaption(TranslateKey(u"[user-edit]{prompt}Group membership:"));
  groups->LabelLayout = uni::llTop;
  groups->MinWidth = 100;
  FGroups = groups->ListBox();
  // The group's number travels in the item's object pointer, cast through intptr_t both ways. It
  // is no real object and must not be dereferenced or freed.
  for (const TUserGroupListItem& g : GetUserGroups())
    FGroups->Items().AddObject(g.Description, reinterpret_cast<TObject*>(static_cast<intptr_t>(g.Group)));

  auto* buttons = new uni::TButtonSetWidget(new uni::TContainer(Root()));
  FSubmitButton = buttons->AddButton(TranslateKey(User ? u"[action]Apply" : u"[action]Create"));
  FSubmitButton->SetDefault(true);
  // The modal result is set only after Submit succeeds, so a failed check or a refused save keeps
  // the dialog open.
  FSubmitButton->OnClick = [this](TObject*) {
    if (Submit()) SetModalResult(mrOk);
  };
  uni::TButtonEx* cancel = buttons->AddButton(TranslateKey(u"[action]Cancel"));
  cancel->ModalResult = mrCancel;
  cancel->Cancel = true;

  if (User) {
    FName->SetText(User->GetName());
    FLogin->SetText(User->GetLogin());
    FAltId->SetText(User->GetAltId());
    // Item 0 was selected above, so that selection is cleared first. An account whose image has no
    // item keeps the first one.
    for (int i = 0; i < FIcons->ItemCount(); ++i)
      if (FIcons->GetItem(i)->ImageIndex() == User->GetImageIndex()) {
        FIcons->ClearSelection();
        FIcons->GetItem(i)->SetSelected(true);
        break;
      }
    for (int i = 0; i < FGroups->Items().Count(); ++i) {
      const auto group = static_cast<int>(reinterpret_cast<intptr_t>(FGroups->Items().Objects(i)));
      FGroups->SetChecked(i, group <= kHighestGroup && (User->GetGroups() & GroupBit(group)));
    }
  }
}

// Expects trimmed text and shows one balloon, for the first rule broken. With the login's limit of
// 20, lengths 0 and 1 fail, 2 to 20 pass and 21 fails.
bool TEditDialog::CheckText(uni::TEditCtlEx* Edit, int MaxLength) {
  const String& text = Edit->Text();
  if (text.empty()) {
    InvalidInput(Edit, u"[err]The input must not be an empty string.");
    return false;
  }
  if (text.size() == 1) {
    InvalidInput(Edit, u"[err]The input string is too short.");
    return false;
  }
  if (static_cast<int>(text.size()) > MaxLength) {
    InvalidInput(Edit, u"[err]The input string exceeds the maximum allowed length.");
    return false;
  }
  return true;
}

// Compares without regard to case, so "Anna" collides with "anna". The accounts are asked for
// again at each call, not kept in the dialog.
bool TEditDialog::CheckUnique(uni::TEditCtlEx* Edit, bool Login) {
  TUsers users;
  GetUsers(true, false, users);
  const String wanted = Lower(Edit->Text());
  for (const auto& u : users) {
    // The edited account would match itself; without this skip it could not be applied with its
    // name or login unchanged.
    if (FUser && u->GetId() == FUser->GetId()) continue;
    if (Lower(Login ? u->GetLogin() : u->GetName()) != wanted) continue;
    InvalidInput(Edit, Login ? u"[err]A user with the same login already exists. Please choose a different login."
                             : u"[err]A user with the same name already exists. Please choose a different user name.");
    return false;
  }
  return true;
}

bool TEditDialog::Submit() {
  // The trimmed text goes back into the edits, so the checks, the user and the server see the same
  // string. The alternative identifier gets no check here and may be empty.
  for (uni::TEditCtlEx* e : {FName, FLogin, FAltId}) e->SetText(UsersTrimmed(e->Text()));
  // The order within each line matters: the duplicate check runs only on text of a valid length,
  // and the first failure returns, so one balloon shows at a time.
  if (!CheckText(FLogin, kLoginLength) || !CheckUnique(FLogin, true)) return false;
  if (!CheckText(FName, kNameLength) || !CheckUnique(FName, false)) return false;
  // Passwords are compared as typed: the server keeps what the first edit holds.
  if (!FUser && FPassword->Text() != FConfirm->Text()) {
    InvalidInput(FConfirm, u"[err]Passwords do not match.");
    return false;
  }
  TUserGroups groups = 0;
  for (int i = 0; i < FGroups->Items().Count(); ++i) {
    const auto group = static_cast<int>(reinterpret_cast<intptr_t>(FGroups->Items().Objects(i)));
    if (FGroups->Checked(i) && group >= 0 && group <= kHighestGroup) groups |= GroupBit(group);
  }
  // With nothing selected ItemIndex is negative, and image 0 is saved.
  const int imageIndex = FIcons->ItemIndex() >= 0 ? FIcons->GetItem(FIcons->ItemIndex())->ImageIndex() : 0;
  try {
    // Only creating passes a password and a fresh GUID, and it keeps the new id for
    // ExecuteCreateUserDialog. Exceptions other than EUserUpdateFailed leave Submit uncaught.
    if (FUser)
      UpdateUser(FUser->GetId(), FLogin->Text(), FName->Text(), groups, imageIndex, FAltId->Text());
    else
      FNewUserId = CreateUser(FLogin->Text(), FName->Text(), FPassword->Text(), groups, imageIndex, FAltId->Text(),
                              platform::rtl::CreateGUID());
  } catch (const EUserUpdateFailed& e) {
    ShowUpdateErrorDlg(e.Message());
    return false;
  }
  return true;
}

// ------------------------------------------------------------------ password

TPasswordDialog::TPasswordDialog() : uni::TDialogBuilder(nullptr) {
  SetCaption(TranslateKey(u"[noun]Users"));
  // Lets the form see keys before the focused edit does, which KeyDown needs to catch Escape.
  KeyPreview = true;
  auto* head = new uni::TContainer(Root());
  head->SetBkColor(clWindow);
  auto* title = new uni::TTextWidget(head);
  title->SetText(TranslateKey(u"Change Password"));
  auto* hint = new uni::TTextWidget(head);
  hint->SetText(TranslateKey(u"Keep both fields blank to disable password for this user."));
  auto* fields = new uni::TContainer(Root());
  FPassword = AddEdit(fields, u"{prompt}Password:", true, kShortTextLength);
  FConfirm = AddEdit(fields, u"{prompt}Confirm:", true, kShortTextLength);
  auto* buttons = new uni::TButtonSetWidget(new uni::TContainer(Root()));
  FChangeButton = buttons->AddButton(TranslateKey(u"[action]Change"));
  FChangeButton->SetDefault(true);
  // Two blank edits are equal too, so they close with mrOk and an empty password, the case the
  // hint describes.
  FChangeButton->OnClick = [this](TObject*) {
    // Compared as typed: "Secret" and "secret" are two passwords.
    if (FPassword->Text() == FConfirm->Text())
      SetModalResult(mrOk);
    else
      InvalidInput(FChangeButton, u"[err]Passwords do not match.");
  };
  uni::TButtonEx* cancel = buttons->AddButton(TranslateKey(u"[action]Cancel"));
  cancel->ModalResult = mrCancel;
}

// An empty result can mean a cancelled dialog or a password left blank on purpose; only the modal
// result tells them apart.
String TPasswordDialog::Password() const { return ModalResult() == mrOk ? FPassword->Text() : String(); }

void TPasswordDialog::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (Key == VK_ESCAPE) {
    // Zeroing the key marks it as handled, so the focused edit does not get it as well.
    Key = 0;
    SetModalResult(mrCancel);
    return;
  }
  uni::TDialogBuilder::KeyDown(Key, Shift);
}

// ------------------------------------------------------------------ entry points

int32_t ExecuteCreateUserDialog() {
  TEditDialog dialog(nullptr);
  // Submit sets FNewUserId before the dialog can close with mrOk, so -1 means that no account was
  // created.
  return dialog.Execute() == mrOk ? dialog.FNewUserId : -1;
}

bool ExecuteEditUserDialog(TUser* User) {
  TEditDialog dialog(User);
  return dialog.Execute() == mrOk;
}

bool ExecutePasswordDialog(String& Password) {
  TPasswordDialog dialog;
  const bool ok = dialog.Execute() == mrOk;
  // The caller's text is overwritten on cancel too, with an empty one, so the return value must be
  // tested before the password is used.
  Password = dialog.Password();
  return ok;
}

}  // namespace velmora
