#include "velmora/pages/page_group.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TGroupPage, TEntityPage)

void TGroupPage::Build() {}

int32_t TGroupPage::CreateGroup(int32_t ProductId, const std::vector<String>& ExistingGroupNames) {
  (void)ProductId;
  (void)ExistingGroupNames;
  return 0;
}

bool TGroupPage::CloneGroup() { return false; }

void TGroupPage::HandleDeleteClicked(platform::vcl::TObject* Sender) { (void)Sender; }

}  // namespace velmora
