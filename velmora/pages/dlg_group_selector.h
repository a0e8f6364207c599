// Asks for the destination of a move in the product tree: the new group of
// a part or the new parent of a group. The groups show as a tree in natural
// name order under a first entry that stands for the top level; a group
// being moved is left out with its whole subtree, so that it can never be
// moved into itself.
#pragma once

#include "libs/uni/src/uni_treeview.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "velmora/services/dm_products.h"

namespace velmora {

class TGroupNode : public uni::TUniTreeNode {
 public:
  TGroupNode(uni::TUniTreeNode* AParent, const TGroupIndex& AGroup);
  TGroupIndex FGroup;  // its subgroups are not copied
};

class TGroupSelectorDialog : public platform::vcl::TForm {
 public:
  // For moving a part.
  TGroupSelectorDialog(platform::vcl::TComponent* AOwner, const TProductIndex& AProductIndex);
  // For moving the group AGroupIdToMove.
  TGroupSelectorDialog(platform::vcl::TComponent* AOwner, const TProductIndex& AProductIndex,
                       int32_t AGroupIdToMove);

  // The chosen group after OK; Id 0 is the top level.
  const TGroupIndex& Group() const { return FGroup; }

  // Makes this dialog the main view's selector for the Move commands.
  static void Install();

  int32_t FGroupIdToMove = 0;
  platform::vcl::TButton* FOkayButton = nullptr;
  platform::vcl::TButton* FCancelButton = nullptr;
  TGroupIndex FGroup;
  platform::vcl::TLabel* FLabel = nullptr;
  uni::TUniTreeView* FTreeView = nullptr;

 protected:
  void Resize() override;

 private:
  void Construct(const TProductIndex& AProductIndex);
  void Populate(const TProductIndex& AProductIndex);
  void AddGroup(const TGroupIndex& AGroup, uni::TUniTreeNode* AParent);
  void HandleSelectionChange();
};

}  // namespace velmora
