#include "velmora/pages/page_users.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TUsersPage, TBasePage)

void TUsersPage::Build() {}

void TUsersPage::SelectUser(int32_t AccountId) { (void)AccountId; }

}  // namespace velmora
