/*
 * Moves the main view to a page by selecting its tree node, pumps messages, then hands back the
 * current page only if its class matches.
 */
#include "velmora/pages/tests/settings_pages_fixture.h"

#include "velmora/shell/nav_tree.h"
#include "velmora/shell/view_main.h"

namespace velmora::testing {

TBasePage* OpenMainViewPage(TfrmMain* Main, TPageClass PageClass) {
  if (!Main || !Main->FViewMain) return nullptr;
  Main->FViewMain->NavTree()->SelectNode(PageClass, 0, 0);
  Pump();
  TBasePage* page = Main->FViewMain->CurrentPage();
  // A page of another class still showing gives null.
  return page && page->PageClass() == PageClass ? page : nullptr;
}

TBasePage* OpenMainViewEntityPage(TfrmMain* Main, TPageClass PageClass, int32_t EntityId) {
  if (!Main || !Main->FViewMain) return nullptr;
  Main->FViewMain->NavTree()->SelectNode(PageClass, EntityId, 0);
  Pump();
  TBasePage* page = Main->FViewMain->CurrentPage();
  // Only the class is compared; EntityId just picks the node.
  return page && page->PageClass() == PageClass ? page : nullptr;
}

TBasePage* CurrentMainViewPage(TfrmMain* Main) {
  // Does not pump, so queued messages may still change the page.
  return Main && Main->FViewMain ? Main->FViewMain->CurrentPage() : nullptr;
}

}  // namespace velmora::testing
