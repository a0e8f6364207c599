/*
 * Asks for a save file name in a modal dialog and shows reports in message boxes; fileName is
 * written only when the dialog is accepted, so cancelling leaves it untouched.
 */
#include "velmora/shell/part_exchange_ui.h"

#include "platform/vcl/vcl_dialogs.h"

namespace velmora {

bool TDialogExchangeUI::AskSaveFileName(StringView filter, StringView initialName, StringView defaultExt,
                                        String& fileName) {
  platform::vcl::TSaveDialog dlg(nullptr);
  dlg.Filter = String(filter);
  dlg.FileName = String(initialName);
  dlg.DefaultExt = String(defaultExt);
  if (!dlg.Execute()) return false;
  fileName = dlg.FileName;
  return true;
}

void TDialogExchangeUI::ShowMessage(StringView text) { platform::vcl::ShowMessage(String(text)); }

}  // namespace velmora
