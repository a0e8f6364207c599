// The users page: the accounts and their user groups.
#pragma once

#include "velmora/pages/page_base.h"

namespace velmora {

class TUsersPage : public TBasePage {
  VELMORA_PAGE_CLASS(TUsersPage)

 public:
  void Build() override;
  // Selects the first item whose account has the id, if any.
  void SelectUser(int32_t AccountId);
};

}  // namespace velmora
