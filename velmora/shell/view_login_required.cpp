/*
 * Shows a sign-in form in place of the main window's content and turns what is typed into a
 * signed-in user. The constructor lays the form out once, and both the button and Return in the
 * password edit lead to one sign-in routine, which calls the server and waits for its answer. A
 * refusal lays the form out again with other wording; success queues a message to the main window
 * and hands the user over.
 */
#include "velmora/shell/view_login_required.h"

#include <memory>

#include "libs/typs/translation.h"
#include "libs/uni/src/uni_observable.h"
#include "platform/rtl/rtl_string.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/layout_helper.h"
#include "velmora/shell/main_form.h"

namespace velmora {

using namespace layout;
using namespace platform::vcl;
namespace win = platform::win;

TViewLoginRequired::TViewLoginRequired(TComponent* AOwner, TWinControl* AParent) : TRichContentControl(AOwner) {
  FMainWindow = AParent;
  SetParent(AParent);
  SetAlign(TAlign::alClient);
  SetParentColor(false);
  SetColor(clWhite);
  SetCursorNavigation(true);
  BuildContent(false);
}

// Runs again after each refused sign-in. The member pointers then refer to the new controls, and
// the texts typed before are not carried over.
void TViewLoginRequired::BuildContent(bool Failed) {
  FFailed = Failed;
  TFlow* flow = Flow();
  flow->Clear();
  flow->Padding = RECT{8, 16, 8, 16};
  flow->BkColor = 0xFFFFFF;

  CreateLockParagraph(flow);
  if (Failed)
    CreateInfoBox(flow, typs::TranslateKey(u"Login failed, please try again."), win::RGB(255, 112, 112));
  else
    CreateInfoBox(flow, typs::TranslateKey(u"This server requires you to login using your web credentials."),
                  win::RGB(255, 215, 0));

  TTable* table = flow->CreateTable();
  table->TableAlign = caCenter;
  table->SpaceBefore = 40;
  TTableCell* cell = table->Body()->CreateRow()->CreateCell();
  auto addEdit = [&](const char16_t* Prompt) {
    cell->CreateParagraph()->Add(typs::TranslateKey(Prompt));
    TParagraph* ep = cell->CreateParagraph();
    ep->SpaceAfter = 8;
    auto* edit = new TInlineEdit(ep);
    edit->SetWidth(200);
    return edit;
  };
  FEditUser = addEdit(u"{prompt}Username:");
  new TEditLink(flow, FEditUser);
  FEditPassword = addEdit(u"{prompt}Password:");
  FEditPassword->EditControl()->PasswordChar = u'*';
  auto* passwordLink = new TEditLink(flow, FEditPassword);
  // Other keys keep the action the link had chosen; Return is taken out of its hands.
  passwordLink->FOnProcessKey = [this](TObject*, uint16_t Key, TEditLink::TAction& Action) {
    if (Key != win::VK_RETURN) return;
    Action = TEditLink::TAction::None;
    SignIn();
  };

  TParagraph* p = flow->CreateParagraph();
  p->Align = caCenter;
  p->SpaceBefore = 8;
  p->SpaceAfter = 4;
  FSignInButton = CreateInlineButton(p, typs::TranslateKey(u"[action]Sign In"), 50, [this](TObject*) { SignIn(); });

  p = flow->CreateParagraph();
  p->Align = caCenter;
  p->SpaceBefore = 16;
  TInlineText* other = p->Add(u" " + typs::TranslateKey(u"Connect to a different server."));
  FOtherServerLink = new TLink(flow);
  // Posting lets this click handler return before the main window acts on the request.
  FOtherServerLink->FOnClick = [this](TObject*) {
    if (FMainWindow && FMainWindow->HandleAllocated())
      win::PostMessageW(FMainWindow->Handle(), UM_SHOW_WS_CONFIG, 0, 0);
  };
  other->SetLink(FOtherServerLink);
  InvalidateLayout();
  // The edits are placed by the layout: lay out and paint now, then the
  // user name takes the keyboard.
  if (HandleAllocated() && Visible()) Update();
  FocusUserEdit();
}

void TViewLoginRequired::FocusUserEdit() {
  if (FEditUser && FEditUser->EditControl() && FEditUser->EditControl()->CanFocus())
    FEditUser->EditControl()->SetFocus();
}

void TViewLoginRequired::SignIn() {
  TWSInstance* client = GetWebService();
  std::unique_ptr<TUser> user;
  bool ok = false;
  uni::BeginLongOperation();
  try {
    // No client, a refusal and an acceptance that yields no user all count as failure. Both texts
    // lose their outer spaces, so " admin " is sent as "admin".
    ok = client && client->LoginToWebService(platform::rtl::Trim(FEditUser->Text()),
                                             platform::rtl::Trim(FEditPassword->Text()), user) &&
         user;
  } catch (...) {
    // Keeps the begin and end calls paired when the login throws. The exception passes on and the
    // form stays as it was, without the failure note.
    uni::EndLongOperation();
    throw;
  }
  uni::EndLongOperation();
  if (!ok) {
    BuildContent(true);
    return;
  }
  // This only queues the message, so the user is handed over below before control returns to the
  // message loop.
  if (FMainWindow && FMainWindow->HandleAllocated()) win::PostMessageW(FMainWindow->Handle(), UM_CONNECTED, 0, 0);
  if (auto* form = dynamic_cast<TfrmMain*>(Owner())) form->SignIn(std::move(user));
  else SetSignedInUser(std::move(user));
}

}  // namespace velmora
