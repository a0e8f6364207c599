// The dialog that creates or modifies an algorithm preset: its name, and
// for the one content type it knows ("v3weld") an editor per setting. Any
// other content is shown by its type only and left as it is.
#pragma once

#include <cstdint>

#include "libs/uni/src/uni_dialogbuilder.h"
#include "platform/rtl/rtl_json.h"
#include "velmora/services/dm_presets.h"

namespace velmora {

enum TDialogDispositionMode : uint8_t { ddmCreate, ddmModify };

class TPresetDialog : public uni::TDialogBuilder {
 public:
  enum TEditorMode : uint8_t { emNone, emV3P };

  // Runs the dialog modally; true when it ended with OK. Name (trimmed) and
  // Content change only when the content was editable.
  static bool Execute(TDialogDispositionMode Disposition, uint64_t PresetId, String& Name, TJSONValue& Content);

  TPresetDialog(TDialogDispositionMode Disposition, uint64_t PresetId);
  using uni::TDialogBuilder::Execute;

  TV3WeldPreset v3p;
  uint64_t originalPresetID = 0;
  TEditorMode mode = emNone;
  uni::TContainer* ContentContainer = nullptr;
  uni::TTextEditWidget* NameEditWidget = nullptr;
  platform::vcl::TNumberBox* FAdjustment = nullptr;  // the absolute adjustment, when the content is editable

  void BuildEditors(const String& Name, const TJSONValue& Content);
  // The name check of the default button: OK, or a balloon over the name.
  void Check();

 private:
  // A drop-down of stored values, each shown through its key; a stored
  // value none of them knows is offered as one more item showing itself.
  void AddChoice(const String& LabelKey, const std::vector<std::pair<const char16_t*, const char16_t*>>& Choices,
                 String& Field);
};

}  // namespace velmora
