// The page of one group of the product tree.
#pragma once

#include <vector>

#include "velmora/pages/page_base.h"

namespace velmora {

class TGroupPage : public TEntityPage {
  VELMORA_PAGE_CLASS(TGroupPage)

 public:
  void Build() override;
  // Asks for a name unlike the existing ones and creates the group under
  // ProductId (0: at the top level); the new id, 0 when cancelled.
  static int32_t CreateGroup(int32_t ProductId, const std::vector<String>& ExistingGroupNames);
  // Copies the group on the server; true unless the server refused.
  bool CloneGroup();
  void HandleDeleteClicked(platform::vcl::TObject* Sender);
};

}  // namespace velmora
