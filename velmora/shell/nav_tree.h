// The navigation tree of the main view: each node names the page class that
// selecting it opens, sorts by a priority, and keeps page settings for the
// run; links in page content open the page of a class and entity.
#pragma once

#include <utility>
#include <vector>

#include "libs/layoutengine/src/layout_inline.h"
#include "libs/uni/src/uni_treeview.h"
#include "velmora/pages/page_base.h"

namespace velmora {

// The initial name, else "<name> 2", "<name> 3"... : the first that the
// list does not hold (compared ordinally, case-sensitively).
String MakeUniqueName(const String& InitialName, std::vector<String> Names);

// Name=value pairs kept on a node for its lifetime.
class TTempSettings {
 public:
  bool Find(StringView Name, String& Value) const;
  bool Contains(StringView Name) const;
  void Set(StringView Name, StringView Value);
  void Delete(StringView Name);
  int Count() const { return static_cast<int>(FItems.size()); }

 private:
  std::vector<std::pair<String, String>> FItems;
};

class TNavNode : public uni::TUniTreeNode {
 public:
  TNavNode(uni::TUniTreeNode* Parent, const String& Caption, TPageClass PageClass, int SortPriority,
           int ImageIndex, int ImageIndexDk);

  TPageClass PageClass() const { return FPageClass; }
  int SortPriority() const { return FSortPriority; }
  // The entity id of an entity page; 0 for the fixed nodes.
  int32_t NodeData() const { return FNodeData; }
  void SetNodeData(int32_t Value) { FNodeData = Value; }
  TTempSettings& TempSettings() { return FTempSettings; }

  // The captions of the direct children whose page class has that name.
  std::vector<String> GetEntityNames(StringView ClassName) const;
  String GenerateNewNodeName(const String& InitialName, StringView ClassName) const;

 private:
  TPageClass FPageClass;
  int32_t FSortPriority;
  int32_t FNodeData = 0;
  TTempSettings FTempSettings;
};

class TNavLink : public layout::TLink {
 public:
  TNavLink(layout::TFlow* Owner, TPageClass PageClass, int32_t EntityId, int32_t LocationId);
  TPageClass FPageClass;
  int32_t FEntityId;
  int32_t FLocationId;
};

class TNavTree : public uni::TUniTreeView {
 public:
  explicit TNavTree(platform::vcl::TComponent* Owner);

  // Depth first, each node before its children; the entity id counts only
  // for entity page classes.
  TNavNode* FindNode(TPageClass PageClass, int32_t EntityId) const;
  // Selects the node, also when it is selected already (its page is then
  // made again); a location above 0 is left for the page in its settings.
  void SelectNode(TPageClass PageClass, int32_t EntityId, int32_t LocationId);
  // Selects the node (nothing when it is selected already) from code.
  void SelectFromCode(TNavNode* Node);
  // A selection is being made from code (which may run inside a page's own
  // handler), not by the user in the tree.
  bool SelectingFromCode() const { return FCodeSelections > 0; }
  // Brackets other changes from code that may select nodes.
  void BeginCodeSelection() { ++FCodeSelections; }
  void EndCodeSelection() { --FCodeSelections; }
  // The children of every node: higher priority first, then by caption.
  void Sort();
  TNavNode* FirstSelectedNavNode() const;

  platform::win::COLORREF GetColor(int Kind) override;
  void DragOver(platform::vcl::TObject* Source, int X, int Y, platform::vcl::TDragState State,
                bool& Accept) override;
  // Right-click on the tree (the main view shows its context menu).
  std::function<void(const platform::rtl::TPoint& ScreenPos)> OnContextMenu;
  platform::rtl::TPoint KeyboardMenuPoint() override;

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;
  // Enter expands the selected node, as Right and + do.
  void KeyDown(uint16_t& Key, platform::vcl::TShiftState Shift) override;

 private:
  int FCodeSelections = 0;
};

}  // namespace velmora
