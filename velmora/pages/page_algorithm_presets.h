// The algorithm presets page: the presets of the data server in a list,
// the selected one's settings in words, and creating, editing and deleting
// presets through the preset dialog.
#pragma once

#include <cstdint>

#include "velmora/services/dm_presets.h"
#include "velmora/pages/page_base.h"

namespace layout {
class TRichContentControl;
}
namespace uni {
class TSidePanel;
class TUBToolbar;
class TUBItem;
class TUBPopupMenu;
}  // namespace uni

namespace velmora {

class TAlgPresetListItem;
class TPresetListBox;

class TAlgorithmPresetsPage : public TBasePage {
  VELMORA_PAGE_CLASS(TAlgorithmPresetsPage)

 public:
  ~TAlgorithmPresetsPage() override;
  void Build() override;
  void Populate() override;
  void LoggedInUserChanged() override;

  uni::TSidePanel* FListPanel = nullptr;
  uni::TUBToolbar* Toolbar = nullptr;
  uni::TUBItem* BtnAdd = nullptr;
  uni::TUBItem* BtnDelete = nullptr;
  uni::TSidePanel* FDetailsPanel = nullptr;
  TPresetListBox* FPresetListBox = nullptr;
  layout::TRichContentControl* ContentArea = nullptr;
  TAlgPresets presets;
  uni::TUBPopupMenu* FListPopup = nullptr;

  void LoadList();
  void ShowDetails();
  void HandleAdd();
  void HandleEdit();
  void HandleDelete();
  void HandleListPopup(int X, int Y);
  void HandleResize();

 protected:
  void Resize() override;

 private:
  void ShowPageAccess();
  TAlgPresetListItem* SelectedItem() const;
  static bool CountsSupported();
  void SortList();
};

}  // namespace velmora
