// The program's answers to the part exchange: the save dialog for the file
// and a message box for each report. The main view and the product pages
// hand it to exports and show an import's gathered messages through it.
#pragma once

#include "velmora/services/part_exchange.h"

namespace velmora {

class TDialogExchangeUI : public IPartExchangeUI {
 public:
  bool AskSaveFileName(StringView filter, StringView initialName, StringView defaultExt, String& fileName) override;
  void ShowMessage(StringView text) override;
};

}  // namespace velmora
