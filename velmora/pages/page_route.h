// The page of one inspection route: the part's images with the route drawn
// on them and their thumbnail tabs, the route's stops as a list and the
// part's joints that can still be added, filtered. Joints are added by
// dragging or double-clicking, Add All or the import of pasted names;
// stops are reordered by dragging, removed, and bound to one image of
// their joint where the settings allow it. The class also carries the
// route commands of the navigation tree and the part page.
#pragma once

#include <memory>
#include <vector>

#include "libs/uni/src/uni_baritems.h"
#include "velmora/controls/ctl_route_edit.h"
#include "velmora/pages/page_base.h"
#include "velmora/pages/page_image_tab_strip.h"

namespace uni {
class TSidePanel;
class TUBToolbar;
class TUBPopupMenu;
}  // namespace uni

namespace velmora {

// A route menu item that binds (image id) or unbinds (0) one stop.
class TAssignMenuItem : public uni::TUBItem {
 public:
  TAssignMenuItem(uni::TUBCustomItem* AParent, int AIndex, const String& ACaption, int32_t ARouteItemId,
                  int32_t AImageId);
  int32_t RouteItemId() const { return FRouteItemId; }
  int32_t ImageId() const { return FImageId; }

 private:
  int32_t FRouteItemId;
  int32_t FImageId;
};

class TRoutePage : public TEntityPage {
  VELMORA_PAGE_CLASS(TRoutePage)

 public:
  ~TRoutePage() override;
  void Build() override;
  void Populate() override;
  void LoggedInUserChanged() override;
  void ExecuteKeyDownHandler(platform::vcl::TMessage& Message) override;
  void Retire() override;

  // Asks for a name unlike the existing ones and creates the route of the
  // part; the new id, 0 when cancelled.
  // PartCaption names the part when it cannot be read (the user is told,
  // rather than the typed name vanishing without a word).
  static int32_t CreateRoute(int32_t PartId, const std::vector<String>& ExistingNames,
                             const String& PartCaption = String());
  // Copies the shown route on the server and opens the copy.
  void CloneRoute();
  // Asks for a new name; true when it was stored.
  bool RenameRoute();
  // Asks and deletes the route; true when it was deleted.
  bool DeleteRoute();

  // The commands, as the toolbar and the route menu run them.
  void AddAll();
  void ImportRoute();
  // The route list's context menu, made anew each time it opens.
  void BuildRouteMenu();

  TRouteMediator* RouteMediator() const { return FRouteMediator.get(); }
  TRouteDisplay* ImageDisplay() const { return FImageDisplay; }
  TImageTabs* ImageTabs() const { return FImageTabs; }
  TRouteListView* RouteList() const { return FRouteList; }
  TFilteredLocationListView* LocationList() const { return FLocationList; }
  TLocationListFilters* LocationListFilters() const { return FLocationListFilters; }
  uni::TUBPopupMenu* RouteMenu() const { return FRouteMenu; }
  uni::TUBToolbar* ImageTabButtons() const { return FImageStrip.Buttons(); }
  int32_t PartId() const { return FPartId; }
  // The lists' panel beside the picture, and the stop list's within it.
  uni::TSidePanel* RightPanel() const { return FRightPanel; }
  uni::TSidePanel* RoutePanel() const { return FRoutePanel; }

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;

 private:
  void DetachViews();
  void SaveViewStates();
  void RestoreViewStates();
  void HandleRightPanelResize(platform::vcl::TObject* Sender);

  std::unique_ptr<TRouteMediator> FRouteMediator;
  TRouteDisplay* FImageDisplay = nullptr;
  uni::TSidePanel* FImagePanel = nullptr;
  TImageTabs* FImageTabs = nullptr;
  TImageTabStrip FImageStrip;
  uni::TSidePanel* FRightPanel = nullptr;
  uni::TSidePanel* FLocationsPanel = nullptr;
  TRouteListView* FRouteList = nullptr;
  uni::TSidePanel* FRoutePanel = nullptr;
  TFilteredLocationListView* FLocationList = nullptr;
  TLocationListFilters* FLocationListFilters = nullptr;
  uni::TUBPopupMenu* FRouteMenu = nullptr;
  uni::TUBPopupMenu* FPictureMenu = nullptr;
  int32_t FPartId = 0;
  bool FViewStatesSaved = false;
};

}  // namespace velmora
