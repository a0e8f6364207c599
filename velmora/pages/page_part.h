// The page of one part of the product tree.
#pragma once

#include "velmora/pages/page_base.h"

namespace velmora {

class TPartPage : public TEntityPage {
  VELMORA_PAGE_CLASS(TPartPage)

 public:
  void Build() override;
  // Asks for the new part's name and kind and creates it in the group
  // (0: at the root); the new id, 0 when nothing was created.
  static int32_t CreatePart(TBasePage* Page, int32_t GroupId);
  // Copies the part on the server; true when the copy was made.
  bool ClonePart();
  void HandleDeleteClicked(platform::vcl::TObject* Sender);
  void HandleExportXMLClicked(platform::vcl::TObject* Sender);
};

}  // namespace velmora
