/*
 * Drives the product tree of a running main form and reads back what the tree and its menus hold.
 * The helpers keep no state and work through the form's main view, so StartMain must come first;
 * only OpenEntityPage tolerates a missing form or view. Those that select, refresh or click pump
 * messages before returning, so the caller sees the result.
 */
#include "velmora/pages/tests/product_pages_support.h"

#include <functional>

#include "libs/uni/src/uni_accel.h"
#include "libs/uni/src/uni_baritems.h"
#include "libs/uni/src/uni_barpopup.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/shell/view_main.h"

namespace velmora::testing {

TBasePage* OpenEntityPage(TfrmMain* Main, TPageClass PageClass, int32_t Id) {
  if (!Main || !Main->FViewMain) return nullptr;
  Main->FViewMain->NavTree()->SelectNode(PageClass, Id, 0);
  Pump();
  TBasePage* page = Main->FViewMain->CurrentPage();
  // The class is compared because the view may show another page than the one asked for; the id is
  // not checked.
  return page && page->PageClass() == PageClass ? page : nullptr;
}

std::vector<std::string> EditMenu(TfrmMain* Main) {
  std::vector<std::string> out;
  uni::TUBCustomItem* edit = Main->FViewMain->EditItem();
  // Emptied first, since the page adds its items to what is there. With no current page the result
  // is empty.
  edit->Clear();
  if (TBasePage* page = Main->FViewMain->CurrentPage()) page->PopulateEditMenu(edit);
  for (int i = 0; i < edit->Count(); ++i) {
    uni::TUBCustomItem* item = edit->Items(i);
    std::string line = platform::rtl::StringToUtf8(item->Caption());
    auto* plain = dynamic_cast<uni::TUBItem*>(item);
    if (plain && plain->Accelerator()) line += " [" + platform::rtl::StringToUtf8(uni::AcceleratorToText(plain->Accelerator())) + "]";
    if (!item->Enabled()) line += " (disabled)";
    out.push_back(line);
  }
  return out;
}

std::vector<String> ChildCaptions(TfrmMain* Main, TPageClass ParentClass, int32_t ParentId, StringView ChildClass) {
  TNavNode* node = Main->FViewMain->NavTree()->FindNode(ParentClass, ParentId);
  return node ? node->GetEntityNames(ChildClass) : std::vector<String>();
}

int32_t ParentIdOf(TfrmMain* Main, TPageClass PageClass, int32_t Id) {
  TNavNode* node = Main->FViewMain->NavTree()->FindNode(PageClass, Id);
  if (!node) return -1;
  auto* parent = dynamic_cast<TNavNode*>(node->Parent());
  // A parent that is not a TNavNode counts as 0, while -1 is kept for a node that was not found.
  return parent ? parent->NodeData() : 0;
}

bool NodeExists(TfrmMain* Main, TPageClass PageClass, int32_t Id) {
  return Main->FViewMain->NavTree()->FindNode(PageClass, Id) != nullptr;
}

void RefreshTree(TfrmMain* Main) {
  Main->FViewMain->RefreshProductIndex();
  Pump();
}

bool RunTreeCommand(TfrmMain* Main, const String& Caption) {
  uni::TUBCustomItem* root = Main->FViewMain->TreePopupMenu()->Items();
  // The menu is filled for the current page before the search, so the captions match the present
  // selection.
  if (!Main->FViewMain->PopulateProductCommands(root)) return false;
  for (int i = 0; i < root->Count(); ++i)
    if (root->Items(i)->Caption() == Caption) {
      root->Items(i)->Click();
      Pump();
      return true;
    }
  return false;
}

void ClearGroupSelector() { TViewMain::GroupSelector = nullptr; }

int32_t NodeIdByCaption(TfrmMain* Main, TPageClass PageClass, const String& Caption) {
  int32_t found = 0;
  std::function<void(uni::TUniTreeNode*)> walk = [&](uni::TUniTreeNode* n) {
    // Depth first, stopping at the first match. As 0 also means "not found", a matching node whose
    // own id is 0 does not end the search.
    for (int i = 0; i < n->ItemCount() && !found; ++i) {
      auto* c = dynamic_cast<TNavNode*>(n->GetItem(i));
      if (c && c->PageClass() == PageClass && c->Caption() == Caption) found = c->NodeData();
      if (!found) walk(n->GetItem(i));
    }
  };
  walk(Main->FViewMain->NavTree()->Root());
  return found;
}

}  // namespace velmora::testing
