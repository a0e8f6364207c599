// The product pages' tests: the settings pages' fixture (the real main form
// against a test data server process) with the entity pages of the product
// tree opened through the navigation, and what the tree and the Edit menu
// hold.
#pragma once

#include <string>
#include <vector>

#include "velmora/pages/tests/settings_pages_fixture.h"

namespace velmora::testing {

// Selects the node of that page class and entity id; the page then shown.
TBasePage* OpenEntityPage(TfrmMain* Main, TPageClass PageClass, int32_t Id);
// The Edit menu as the menu bar builds it, after Refresh: "Caption [Keys]",
// with " (disabled)" for a disabled item.
std::vector<std::string> EditMenu(TfrmMain* Main);
// The captions of the children of that node of the tree with that class.
std::vector<String> ChildCaptions(TfrmMain* Main, TPageClass ParentClass, int32_t ParentId, StringView ChildClass);
// The entity id of the parent node of that node (0 for the products node,
// -1 when the node is missing).
int32_t ParentIdOf(TfrmMain* Main, TPageClass PageClass, int32_t Id);
bool NodeExists(TfrmMain* Main, TPageClass PageClass, int32_t Id);
// Reads the product tree again.
void RefreshTree(TfrmMain* Main);
// Clicks the item of the tree's context menu with that caption (for the
// page shown); false when the menu does not offer it.
bool RunTreeCommand(TfrmMain* Main, const String& Caption);
// The main view's group selector, taken away again.
void ClearGroupSelector();
// The id of the node with that caption and class, 0 when none.
int32_t NodeIdByCaption(TfrmMain* Main, TPageClass PageClass, const String& Caption);

}  // namespace velmora::testing
