#include "velmora/pages/page_route.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TRoutePage, TEntityPage)

void TRoutePage::Build() {}

int32_t TRoutePage::CreateRoute(int32_t PartId, const std::vector<String>& ExistingNames) {
  (void)PartId;
  (void)ExistingNames;
  return 0;
}

void TRoutePage::CloneRoute() {}

bool TRoutePage::RenameRoute() { return false; }

bool TRoutePage::DeleteRoute() { return false; }

}  // namespace velmora
