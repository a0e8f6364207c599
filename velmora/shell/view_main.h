// The view that fills the main window once the program is connected: the
// menu bar, the navigation pane with its tree (fixed nodes and the product
// subtree of the server's product index), the content pane with the one
// page shown, and the search pane on the right. It switches pages when a
// node is selected, fills the Edit menu from the page each time it opens,
// offers the product commands in the tree's context menu and keeps the
// pane widths.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "libs/uni/src/uni_sidepanel.h"
#include "libs/uni/src/uni_toolbar.h"
#include "velmora/shell/ctl_search_pane.h"
#include "velmora/services/dm_products.h"
#include "velmora/shell/nav_tree.h"
#include "velmora/pages/page_base.h"

namespace platform::vcl {
class TBalloonHint;
}

namespace velmora {

class IPartExchangeUI;

// A retired page is freed by this message, once the handler that retired
// it has returned.
constexpr unsigned UM_FREE_RETIRED_PAGES = 0x7F5;
// A program key pressed while no page shows (key, shift state), run once
// the control it was pressed in is done with it.
constexpr unsigned UM_PAGELESS_KEYDOWN = 0x7FA;

class TViewMain : public uni::TSidePanel {
 public:
  TViewMain(platform::vcl::TComponent* Owner, platform::vcl::TWinControl* Parent);
  ~TViewMain() override;

  // What the main form does with the view on every connected message (it
  // makes the view on the first): with a page shown, a server changed by
  // the connection view opens the home page; without a connection view, or
  // with one that changed the server, the page loads again and counts as a
  // change, which the page is told of as a change of the signed-in user.
  // Then the product subtree is loaded and the view shows in front with
  // its sign-in items brought up to date.
  void ShowConnected(bool Changed, bool HasConnectionView, bool ConnectionViewChangedServer);
  // Rebuilds the product subtree from the server's product index, keeping
  // the expanded nodes and re-selecting the current page's node.
  void RefreshProductIndex();
  // Gives the product nodes the names the server holds now, in place: the
  // page shown stays as it is (what it read again keeps its selection).
  void RenameProductNodes();
  // Gives the product nodes the newest names the server's answers gave for
  // their records (a page that read a part renamed meanwhile), without
  // asking the server.
  void FollowNamesRead();
  void GoHome();
  // Reads the page from the server (its Populate), marked as in making
  // until that ends: returns, or fails other than for lack of memory.
  void MakePage(TBasePage* Page);
  // The page shown when its making ended in an exception (memory ran out)
  // is half-made: it goes, freed once no handler of it runs; its node stays
  // chosen, and F5 makes the page again. Answers the page's name as the
  // tree shows it, with its part or group (empty without a node); false,
  // and the page kept, when no page was in making. A page that ended so as
  // it was built (some read the server then) left none, and is named too.
  bool DropPageInMaking(String& Name);
  // Gives the tree the keyboard (the page when the tree cannot take it).
  void FocusCurrentPage();
  // F6: from the page (or the search pane) to the tree, from the tree to the page.
  void SwitchFocusPane();
  // Sizes given at 96 DPI to the pixels of the form's screen and back.
  int ToDevice(int v) const;
  int FromDevice(int v) const;
  void UpdateSignInButtons();
  void TellCurrentPageLoggedInUserChanged();
  // Writes the pane widths to the interface settings.
  void CacheSettings();
  void RestorePaneSizes();
  // F5 and Edit > Refresh: the signed-in user's rights, then the tree (and
  // with it the page).
  void HandleRefreshRequested(platform::vcl::TObject* Sender);
  // The data server's address while a refresh or the opening of a page
  // waits on it (empty otherwise), and the balloon that says so once the
  // wait has lasted (null before and otherwise).
  const String& WaitingOn() const { return FWaitingOn; }
  const platform::vcl::TBalloonHint* WaitingHint() const { return FWaitingHint; }
  // The keys of the tree and the search pane while no page shows (making
  // it failed): the program's own keys, as a page would take them.
  void HandleKeyDownWithoutPage(uint16_t Key, platform::vcl::TShiftState Shift);
  void ExecuteKeyDownWithoutPage(uint16_t Key, platform::vcl::TShiftState Shift);
  // Reads the signed-in user again as the server holds it (its groups and
  // name); the pages made afterwards follow its rights.
  void RefreshSignedInUser();
  void HandleSearchRequested(platform::vcl::TObject* Sender);
  // Each time the Edit submenu opens: Refresh, then the page's items.
  void HandleEditMenuItemClicked(uni::TUBCustomItem* Sender);
  void ShowSearchPane();
  void HideSearchPane();

  // The product commands of the tree's context menu: fills Root for the
  // current page; false when nothing was added (the menu then stays shut).
  bool PopulateProductCommands(uni::TUBCustomItem* Root);
  void HandleCloneRouteClicked(platform::vcl::TObject* Sender);
  void HandleDeleteRouteClicked(platform::vcl::TObject* Sender);
  // The Delete command of the chosen node (a group, a part or a route), as
  // its menu has it; nothing for the other nodes.
  void DeleteNodeCommand();
  // Shows the tree's context menu at a screen point.
  void PopupTreeMenu(const platform::rtl::TPoint& ScreenPos);

  TBasePage* CurrentPage() const { return FCurrentPage; }
  TNavTree* NavTree() const { return FNavTree; }
  TNavNode* ProductsNode() const { return FNavProductsNode; }
  const TProductIndex& ProductIndex() const { return FProductIndex; }
  uni::TUBToolbar* Menu() const { return FMenu; }
  uni::TUBCustomItem* EditItem() const { return FEditItem; }
  uni::TUBCustomItem* SearchButton() const { return FSearchButton; }
  uni::TUBCustomItem* HideSearchButton() const { return FHideSearchButton; }
  uni::TUBCustomItem* SignInButton() const { return FSignInButton; }
  uni::TUBCustomItem* SignOutButton() const { return FSignOutButton; }
  uni::TSidePanel* NavPane() const { return FNavPane; }
  uni::TSidePanel* ContentPane() const { return FContentPane; }
  TSearchPane* SearchPane() const { return FSearchPane; }
  uni::TUBPopupMenu* TreePopupMenu() const { return FTreePopup; }
  // Pages taken out of use whose handlers may still run; freed soon.
  int RetiredPageCount() const { return static_cast<int>(FRetiredPages.size()); }

  // Where "Export Part Images" asks for the file and reports; the program's
  // dialogs when not set.
  IPartExchangeUI* ExchangeUI = nullptr;
  // The group selector of the Move commands: shows the groups of the index
  // (without GroupIdToMove and its subgroups when above 0) and answers the
  // chosen group (0: the top level); false when cancelled. Set at start-up
  // by the dialog's unit; without it Move does nothing.
  static inline std::function<bool(const TProductIndex& Index, int32_t GroupIdToMove, int32_t& Chosen)>
      GroupSelector;

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;

 private:
  int PixelsPerInch() const;
  void CreateMenuBar();
  void CreatePanes();
  void CreateFixedNodes();
  void HandleSelectionChange();
  // Opens the node's page, which reads the server as it is made: in sight.
  void SwitchTo(TNavNode* Node);
  void OpenPageOf(TNavNode* Node);
  // Runs `work`, whose calls wait on the data server, in sight: once the
  // wait has lasted a moment a balloon says whom the view waits on, and
  // Escape or closing the window gives the wait up at once. The call given
  // up then raises EIdCancelled, which the main form says as given up,
  // never as a broken connection.
  void WaitOnServerInSight(const std::function<void()>& work);
  // The index of the focused link of the current page when it is the page of
  // that node (its class and entity) and the keyboard is on one; else -1.
  // The node's page is the current page (made again by a refresh).
  bool IsSamePage(TNavNode* Node) const;
  int FocusedLinkOfSamePage(TNavNode* Node) const;
  void HandleShortcut(TBasePage* Sender, const String& Shortcut);
  void PostToMainForm(unsigned Msg);
  void FreeRetiredPages();
  void AddPart(uni::TUniTreeNode* Parent, const TPartIndex& Part);
  void AddGroup(uni::TUniTreeNode* Parent, const TGroupIndex& Group);
  TNavNode* ChildWithData(uni::TUniTreeNode* Parent, TPageClass PageClass, int32_t Id);
  TNavNode* AddNode(uni::TUniTreeNode* Parent, const String& Caption, TPageClass PageClass, int Priority,
                    const char* Image, const char* ImageDk);
  // Product commands.
  void CreateGroupCommand(int32_t ParentId);
  void CreateRouteCommand(int32_t PartId);
  void MoveGroupCommand(int32_t GroupId);
  void MovePartCommand(int32_t PartId);
  void ExportPartImagesCommand(int32_t PartId);
  void CreatePartCommand(int32_t GroupId);

  TProductIndex FProductIndex;
  TBasePage* FCurrentPage = nullptr;  // owned
  TBasePage* FPageInMaking = nullptr;  // while MakePage runs, and after memory ran out or the wait was given up in it
  // A page whose building (some read the server as they are built) ran out
  // of memory or was given up: none is left, the handler names it.
  bool FUnbuiltPage = false;
  String FUnbuiltPageName;
  String FWaitingOn;
  platform::vcl::TBalloonHint* FWaitingHint = nullptr;
  std::vector<TBasePage*> FRetiredPages;  // owned
  uni::TSidePanel* FContentPane = nullptr;
  uni::TUBToolbar* FMenu = nullptr;
  uni::TUBCustomItem* FEditItem = nullptr;
  uni::TUBCustomItem* FSearchButton = nullptr;
  uni::TUBCustomItem* FHideSearchButton = nullptr;
  uni::TUBCustomItem* FSignInButton = nullptr;
  uni::TUBCustomItem* FSignOutButton = nullptr;
  uni::TSidePanel* FNavPane = nullptr;
  TNavTree* FNavTree = nullptr;
  TNavNode* FNavProductsNode = nullptr;
  TSearchPane* FSearchPane = nullptr;
  uni::TUBPopupMenu* FTreePopup = nullptr;
};

}  // namespace velmora
