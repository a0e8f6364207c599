// Exporting a part with everything that belongs to it to an XML or JSON
// file, and creating parts again from an exported XML file.
#pragma once

#include <vector>

#include "velmora/services/dm_parts.h"

namespace velmora {

// What the exchange asks of the user interface; the forms layer fills it.
class IPartExchangeUI {
 public:
  virtual ~IPartExchangeUI() = default;
  // The save dialog; false when the user cancels.
  virtual bool AskSaveFileName(StringView filter, StringView initialName, StringView defaultExt, String& fileName) = 0;
  // A message box with an OK button.
  virtual void ShowMessage(StringView text) = 0;
};

class TPartSerializer {
 public:
  explicit TPartSerializer(const TPart* partRef);
  // The exchange document as UTF-8 text; all server calls happen here.
  platform::rtl::RawByteString Serialize();
  static platform::rtl::RawByteString Serialize(const TPart* partRef);

 private:
  const TPart* FPart;  // not owned
};

// The compact JSON text of the part; all server calls happen here.
platform::rtl::RawByteString PartToJsonText(const TPart& part);

void ExportPartToXml(const TPart& part, IPartExchangeUI& ui);
void ExportPartToJson(const TPart& part, IPartExchangeUI& ui);

// Creates every part of the file in the group with all that belongs to it
// and answers the id of the last part it created (-1 when none). Runs on a
// worker thread: the messages for the user are gathered in `messages`, the
// summary last, and shown by the caller on the user-interface thread.
int32_t ImportParts(int32_t groupId, StringView fileName, std::vector<String>& messages);
void ShowImportMessages(const std::vector<String>& messages, IPartExchangeUI& ui);

}  // namespace velmora
