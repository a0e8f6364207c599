/*
 * Builds a modal message box top to bottom while constructing: an error-icon container with up to
 * two text widgets, then a button row. Empty texts get no widget, so no gap is reserved for them.
 * The caller reads the outcome from the modal result alone.
 */
#include "velmora/shell/dlg_sign_in_prompt.h"

#include "libs/typs/translation.h"
#include "libs/uni/src/uni_stddialogs.h"

namespace velmora {

using namespace platform::vcl;

TSignInPromptDialog::TSignInPromptDialog(TComponent* AOwner, const String& Title, const String& MainInstruction,
                                         const String& Description, bool AllowSignIn)
    : uni::TDialogBuilder(AOwner) {
  SetCaption(Title);
  auto* body = new uni::TContainer(Root());
  body->SetBkColor(clWindow);
  body->SetDialogIconType(TMsgDlgType::mtError);
  if (!MainInstruction.empty()) {
    auto* main = new uni::TTextWidget(body);
    main->SetStyle(uni::twsMainInstruction);
    main->SetText(MainInstruction);
  }
  if (!Description.empty()) {
    // The description may quote the server's answer: wrapped as a message.
    auto* text = new uni::TTextWidget(body);
    text->WrapWidth = uni::kMessageWrapWidth;
    text->SetText(Description);
  }
  auto* buttons = new uni::TButtonSetWidget(new uni::TContainer(Root()));
  if (AllowSignIn) {
    uni::TButtonEx* ok = buttons->AddButton(typs::TranslateKey(u"[action]Sign In"));
    ok->ModalResult = mrOk;
    ok->SetDefault(true);
    uni::TButtonEx* cancel = buttons->AddButton(typs::TranslateKey(u"[action]Cancel"));
    cancel->ModalResult = mrCancel;
    cancel->Cancel = true;
  } else {
    uni::TButtonEx* ok = buttons->AddButton(typs::TranslateKey(u"[confirm]OK"));
    // This lone OK reports mrCancel, so a caller testing for mrOk starts no sign-in. It is both
    // default and cancel button, so Enter and Esc both close the box.
    ok->ModalResult = mrCancel;
    ok->SetDefault(true);
    ok->Cancel = true;
  }
}

}  // namespace velmora
