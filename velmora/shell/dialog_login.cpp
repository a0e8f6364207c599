#include "velmora/shell/dialog_login.h"

#include <functional>

#include "libs/typs/translation.h"
#include "platform/rtl/rtl_string.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/win/win_user.h"
#include "velmora/shell/globals.h"
#include "velmora/services/ws_users.h"

namespace velmora {

using namespace platform::vcl;
namespace win = platform::win;

namespace {

// Runs a sign-in call from `dialog`, which shows meanwhile that it waits:
// Escape, a click on `back` (when given) or closing the dialog give the
// sign-in up at once, and nothing of it stays stored: the client's sign-in
// is what it was before. A failure of the call
// itself is kept in `failure`, to be raised once the dialog is gone, so
// that no dialog covers what the program then says. Answers how the
// sign-in was given up.
win::TGiveUp SignInUnlessGivenUp(TForm& dialog, TWinControl* back, TWSInstance& client, TWinControl* busy,
                                 const std::function<void()>& call, std::exception_ptr& failure) {
  if (busy) busy->SetEnabled(false);
  if (dialog.HandleAllocated()) win::UpdateWindow(dialog.Handle());
  const TWSInstance::TSession before = client.Session();
  win::TGiveUpWhileBlocked giveUp(dialog.Handle(), back && back->HandleAllocated() ? back->Handle() : nullptr,
                                  [&client] { client.Cancel(); });
  try {
    call();
  } catch (const platform::rtl::Exception&) {
    // Given up, the call ends as cancelled; that is no failure.
    if (giveUp.GivenUp() == win::TGiveUp::None) failure = std::current_exception();
  }
  if (busy) busy->SetEnabled(true);
  const win::TGiveUp how = giveUp.GivenUp();
  if (how != win::TGiveUp::None) {
    // A cancel that came after the call had ended is forgotten too.
    client.ClearCancel();
    client.RestoreSession(before);
  }
  return how;
}

}  // namespace

TUserListItem::TUserListItem(common::TPickListControl* AOwner, std::unique_ptr<TUser> AUser)
    : TPickListItem(AOwner, AUser ? AUser->GetName() : String()), FUser(std::move(AUser)) {}

// ---------------------------------------------------------------- pick list

TLoginSelectDialog::TLoginSelectDialog(TUsers Users) : TForm(nullptr) {
  SetCaption(typs::TranslateKey(u"[action]Sign In"));
  SetBorderStyle(TFormBorderStyle::bsDialog);
  Position = TPosition::poMainFormCenter;
  KeyPreview = true;
  Canvas().Font().Assign(Font());
  const int h = Canvas().TextHeight(u"Wg");
  SetClientSize(40 * h, 25 * h);

  FUserList = new common::TPickListControl(this);
  FUserList->SetParent(this);
  FUserList->SetAlign(TAlign::alClient);
  FUserList->SetTabOrder(0);
  FUserList->NoItemsText = typs::TranslateKey(u"No user accounts are available for signing in.");
  FUserList->EmptySearchText = typs::TranslateKey(u"Search returned no results.");
  FUserList->ReturnKeyClick = true;
  FUserList->OnMeasureImage = [](TObject*, TPoint& Size) {
    uni::TUniImageList* images = SharedImageLists().UserImagesMedium.get();
    Size = images ? TPoint{images->ItemWidth(), images->ItemHeight()} : TPoint{32, 32};
  };
  FUserList->OnDrawImage = [](TObject*, common::TPickListItem* Item, win::HDC DC, int X, int Y, uint8_t Opacity) {
    uni::TUniImageList* images = SharedImageLists().UserImagesMedium.get();
    auto* item = dynamic_cast<TUserListItem*>(Item);
    if (!images || !item || !item->User()) return;
    uni::TUniImageAttributes style;
    style.Param = 255u - Opacity;
    images->Draw(DC, X, Y, item->User()->GetImageIndex(), style);
  };
  FUserList->OnItemClick = [this](TObject*) { UserClicked(); };
  FUserList->OnOkClick = [this](TObject*) { OkClicked(); };
  FUserList->BeginUpdate();
  for (auto& user : Users) new TUserListItem(FUserList, std::move(user));
  FUserList->EndUpdate();
  FUserList->SetViewMode(common::plvmList, false);
  if (!FUserList->Items().empty()) FUserList->SetSelectedItem(FUserList->Items().front());
}

// The pick list frees its items and so the users they still hold.
TLoginSelectDialog::~TLoginSelectDialog() = default;

void TLoginSelectDialog::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (Key == win::VK_ESCAPE) {
    Key = 0;
    SetModalResult(mrCancel);
    return;
  }
  TForm::KeyDown(Key, Shift);
}

void TLoginSelectDialog::UserClicked() {
  auto* item = dynamic_cast<TUserListItem*>(FUserList->SelectedItem());
  if (!item || !item->User()) return;
  FUserList->OkCaption = typs::TranslateKey(u"[action]Sign In");
  FUserList->BackCaption = u"<< " + typs::TranslateKey(u"[navigate]Back");
  const String title = typs::TranslateKeyFmt(u"Signing in as “%s”", {item->User()->GetName()});
  if (item->User()->IsPasswordProtected() || item->User()->GetNetworkAccountUpgradeRequired()) {
    FUserList->LoginTitle = title + u"\r\n\r\n" + typs::TranslateKey(u"{prompt}Password:");
    FUserList->SetViewMode(common::plvmPassword, true);
  } else {
    FUserList->LoginTitle = title;
    FUserList->SetViewMode(common::plvmOkCancel, true);
  }
}

void TLoginSelectDialog::OkClicked() {
  auto* item = dynamic_cast<TUserListItem*>(FUserList->SelectedItem());
  if (!item || !item->User()) return;
  const String login = item->User()->GetLogin();
  if (platform::rtl::Trim(login).empty()) {
    FUserList->ShowHint(typs::TranslateKey(
        u"[msg]User is not configured for login.  Contact administrator to assign Login name to this account."));
    return;
  }
  TWSInstance* client = GetWebService();
  std::unique_ptr<TUser> signedIn;
  bool signedInNow = false;
  if (client) {
    FUserList->ShowHint(typs::TranslateKey(u"[msg]Signing in\u2026"));
    const win::TGiveUp how = SignInUnlessGivenUp(
        *this, FUserList->BackButton(), *client, FUserList->OkButton(),
        [&] { signedInNow = client->LoginToWebService(login, FUserList->GetEditText(), signedIn); }, FFailure);
    FUserList->ShowHint(String());
    if (FFailure || how == win::TGiveUp::Escape || how == win::TGiveUp::Close) {
      SetModalResult(mrCancel);
      return;
    }
    if (how == win::TGiveUp::Button) {
      FUserList->SetViewMode(common::plvmList, true);  // what Back does
      return;
    }
  }
  if (signedInNow) {
    FSelectedUser = item->TakeUser();
    SetModalResult(mrOk);
    return;
  }
  FUserList->FocusOnEdit();
  FUserList->ShowHint(typs::TranslateKey(u"[msg]Invalid password. Please try again."));
}

// ---------------------------------------------------------------- name and password

TLoginOpenDialog::TLoginOpenDialog(TComponent* AOwner) : uni::TDialogBuilder(AOwner) {
  SetCaption(typs::TranslateKey(u"[action]Sign In"));
  CreateHeader(typs::TranslateKey(u"[action]Sign In"), typs::TranslateKey(u"Please enter login name and password"), 0);
  auto* body = new uni::TContainer(Root());
  FUserEdit = new uni::TTextEditWidget(body);
  FUserEdit->LabelLayout = uni::llTop;
  FUserEdit->SetLabelCaption(typs::TranslateKey(u"{prompt}Username:"));
  FPassEdit = new uni::TTextEditWidget(body);
  FPassEdit->LabelLayout = uni::llTop;
  FPassEdit->SetLabelCaption(typs::TranslateKey(u"{prompt}Password:"));
  FPassEdit->Edit()->PasswordChar = u'*';
  // Short texts of the server's: a longer paste is refused as typed.
  FUserEdit->Edit()->MaxLength = FPassEdit->Edit()->MaxLength = 255;
  auto* buttons = new uni::TButtonSetWidget(new uni::TContainer(Root()));
  FLoginButton = buttons->AddButton(u"Login");
  // Enter in either edit reaches the default button.
  FLoginButton->SetDefault(true);
  FLoginButton->OnClick = [this](TObject*) { Login(); };
}

void TLoginOpenDialog::Login() {
  TWSInstance* client = GetWebService();
  FUser.reset();
  bool signedInNow = false;
  if (client) {
    // What the wait is for stays in sight, beside the button, until it ends.
    uni::HideBalloonHint();
    platform::vcl::TBalloonHint waiting(nullptr);
    waiting.Delay = 0;
    waiting.HideAfter = -1;
    waiting.Title = typs::TranslateKey(u"[msg]Signing in\u2026");
    const TRect c = FLoginButton->ClientRect();
    const TPoint tl = FLoginButton->ClientToScreen(TPoint{c.Left, c.Top});
    const TPoint br = FLoginButton->ClientToScreen(TPoint{c.Right, c.Bottom});
    waiting.ShowHint(TRect{tl.X, tl.Y, br.X, br.Y});
    struct TShown {
      TLoginOpenDialog& Dialog;
      ~TShown() { Dialog.FWaiting = nullptr; }
    } shown{*this};
    FWaiting = &waiting;
    const win::TGiveUp how = SignInUnlessGivenUp(
        *this, nullptr, *client, FLoginButton,
        [&] { signedInNow = client->LoginToWebService(FUserEdit->Edit()->Text(), FPassEdit->Edit()->Text(), FUser); },
        FFailure);
    waiting.HideHint();
    if (FFailure || how != win::TGiveUp::None) {
      FUser.reset();
      SetModalResult(mrCancel);
      return;
    }
  }
  if (signedInNow && FUser) {
    SetModalResult(mrOk);
    return;
  }
  FUser.reset();
  uni::ShowBalloonHint(FLoginButton, typs::TranslateKey(u"username or password incorrect"), String());
}

std::unique_ptr<TUser> RunSignInDialog(TComponent* AOwner) {
  TUsers users;
  GetUsers(false, true, users);
  // A sign-in that failed closed its dialog first: what went wrong is said
  // with nothing in front of it.
  std::exception_ptr failure;
  std::unique_ptr<TUser> user;
  if (users.empty()) {
    TLoginOpenDialog dialog(AOwner);
    if (dialog.Execute() == mrOk) user = dialog.TakeUser();
    failure = dialog.Failure();
  } else {
    TLoginSelectDialog dialog(std::move(users));
    if (dialog.ShowModal() == mrOk) user = dialog.TakeSelectedUser();
    failure = dialog.Failure();
  }
  if (failure) std::rethrow_exception(failure);
  return user;
}

}  // namespace velmora
