// The products page, the root of the product tree: creating top-level
// groups and parts outside any group, importing a part file at the root,
// and the server's counts. Users without the product-editing right see the
// access-denied panel instead.
#pragma once

#include "velmora/pages/page_base.h"

namespace velmora {

class TProductsPage : public TBasePage {
  VELMORA_PAGE_CLASS(TProductsPage)

 public:
  void Build() override;
  void Populate() override;
  void LoggedInUserChanged() override;
  void PopulateEditMenu(uni::TUBCustomItem* AEditItem) override;
  void ExecuteKeyDownHandler(platform::vcl::TMessage& AMessage) override;

  void HandleCreateGroupClicked(platform::vcl::TObject* Sender);
  void HandleCreatePartClicked(platform::vcl::TObject* Sender);
  void HandleImportClicked(platform::vcl::TObject* Sender);

  layout::TRichContentControl* Content() const { return FContent; }

 private:
  void ShowProducts();
  layout::TRichContentControl* FContent = nullptr;
};

}  // namespace velmora
