// The search pane: the right-hand side panel of the main view. The user
// types into the search box; from the third character on every change asks
// the searcher and lists the matches (groups, parts, welds, bonds, users)
// as links that open the match's page, select the weld or bond on its
// location page, or select the user on the users page. Keys typed in the
// box also reach the current page's global shortcuts.
#pragma once

#include <memory>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/uni/src/uni_sidepanel.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "velmora/pages/page_base.h"
#include "velmora/services/ws_search.h"

namespace velmora {

class TNavTree;
class TViewMain;

// Matches shown at most; the rest of a longer reply is dropped.
constexpr size_t MaxShownMatches = 500;

// The page a match of a type opens, and the page of its parent; null for
// a type the pane does not know.
TPageClass MatchPageClass(StringView MatchType);
TPageClass MatchParentPageClass(StringView MatchType);
// The icon of a page class in the project images; empty when none.
const char* PageClassIconName(TPageClass PageClass);

class TSearchPane : public uni::TSidePanel {
 public:
  TSearchPane(platform::vcl::TComponent* AOwner, TNavTree* NavTree);
  ~TSearchPane() override;

  // Takes the searcher (the main view gives a TSearcher).
  void SetSearcher(std::unique_ptr<TAbstractSearcher> Searcher) { FSearcher = std::move(Searcher); }
  TAbstractSearcher* Searcher() const { return FSearcher.get(); }
  // Focuses the search box when it can take the focus.
  void Focus();

  void HandleQueryChanged();
  void RunSearch();
  // After a change to the products (a group made, renamed or deleted): the
  // matches shown are asked for again, so that they list what is there now.
  void SearchAgain();
  void ShowMatches(const TMatches& Matches);
  void HandleMatchClick(platform::vcl::TObject* Link);

  platform::vcl::TEdit* SearchBox() const { return FSearchBox; }
  layout::TRichContentControl* SearchResults() const { return FSearchResults; }
  // The page that the box's keys and the matches act on: the current page
  // of the main view holding the pane.
  TBasePage* CurrentPage() const;

  // Escape in the search box; the main view hides the pane.
  platform::vcl::TNotifyEvent FCloseRequest;

 protected:
  void Resize() override;

 private:
  TViewMain* View() const;
  void HandleSearchBoxKeyDown(uint16_t& Key, platform::vcl::TShiftState Shift);
  // The program's shortcuts of a key typed in the pane, on the current page.
  void PassGlobalKey(uint16_t Key, platform::vcl::TShiftState Shift);
  void SetEmptyText(const String& Text);

  TNavTree* FNavTreeRef;
  std::unique_ptr<TAbstractSearcher> FSearcher;
  platform::vcl::TEdit* FSearchBox = nullptr;
  layout::TRichContentControl* FSearchResults = nullptr;
};

}  // namespace velmora
