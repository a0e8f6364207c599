#include "velmora/pages/page_part.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TPartPage, TEntityPage)

void TPartPage::Build() {}

int32_t TPartPage::CreatePart(TBasePage* Page, int32_t GroupId) {
  (void)Page;
  (void)GroupId;
  return 0;
}

bool TPartPage::ClonePart() { return false; }

void TPartPage::HandleDeleteClicked(platform::vcl::TObject* Sender) { (void)Sender; }

void TPartPage::HandleExportXMLClicked(platform::vcl::TObject* Sender) { (void)Sender; }

}  // namespace velmora
