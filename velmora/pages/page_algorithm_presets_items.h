// The list of the algorithm presets page: its items and the list box
// that asks for its popup menu.
#pragma once

#include <cstdint>
#include <functional>

#include "libs/uni/src/uni_listbox.h"

namespace velmora {

using platform::rtl::String;

class TAlgPresetListItem : public uni::TUniListBoxItem {
 public:
  TAlgPresetListItem(uni::TUniListBox* AOwner, const String& ACaption, uint64_t AId)
      : TUniListBoxItem(AOwner, ACaption), id(AId) {}
  uint64_t id;
};

// The list box of the page: it asks for its popup menu when the user opens
// the context menu.
class TPresetListBox : public uni::TUniListBox {
 public:
  using TUniListBox::TUniListBox;
  std::function<void(int X, int Y)> OnContextPopup;

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;
};

}  // namespace velmora
