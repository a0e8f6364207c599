// The page of one inspection route.
#pragma once

#include <vector>

#include "velmora/pages/page_base.h"

namespace velmora {

class TRoutePage : public TEntityPage {
  VELMORA_PAGE_CLASS(TRoutePage)

 public:
  void Build() override;
  // Asks for a name unlike the existing ones and creates the route of the
  // part; the new id, 0 when cancelled.
  static int32_t CreateRoute(int32_t PartId, const std::vector<String>& ExistingNames);
  // Copies the shown route on the server and opens the copy.
  void CloneRoute();
  // Asks for a new name; true when it was stored.
  bool RenameRoute();
  // Asks and deletes the route; true when it was deleted.
  bool DeleteRoute();
};

}  // namespace velmora
