#include "velmora/pages/page_algorithm_presets.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TAlgorithmPresetsPage, TBasePage)

void TAlgorithmPresetsPage::Build() {}

}  // namespace velmora
