// The images page of one part: the image tabs with a small toolbar above
// the picture, the picture with its hot spots, and on the right the part's
// welds and bonds with a filter box. It owns the edit mediator, decides who
// may edit, offers the image and hot-spot commands and remembers per image
// its zoom and shift (for the node) and the list's width and filter (for
// good).
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "libs/g32/g32_pixmaps.h"
#include "velmora/controls/ctl_image_edit_display.h"
#include "velmora/controls/ctl_image_mediator.h"
#include "velmora/controls/ctl_image_tabs.h"
#include "velmora/controls/ctl_location_filter.h"
#include "velmora/pages/page_base.h"
#include "velmora/pages/page_image_tab_strip.h"

namespace uni {
class TSidePanel;
class TUBToolbar;
class TUBPopupMenu;
class TUBCustomItem;
}  // namespace uni

namespace velmora {

// The page's deferred choice of the image to show (WParam: the image id).
constexpr platform::win::UINT UM_SELECT_IMAGE = platform::win::WM_USER + 1010;

// The steps of adding an image that the product pages provide: the
// add-image step (a picture from a file, or null when cancelled or failed)
// and the prepare-image dialog (false on Cancel; on OK it may replace the
// picture with the cropped, turned or flipped result). Without them Add does
// nothing and a pasted picture is uploaded as it is.
using TAddImageStep = std::function<std::unique_ptr<g32::TG32Pixmap>(TBasePage* Page)>;
using TPrepareImageStep = std::function<bool(TBasePage* Page, std::unique_ptr<g32::TG32Pixmap>& Picture)>;

// A pasted picture with any pixel not quite opaque, blended onto opaque
// white; an opaque one as it is.
std::unique_ptr<g32::TG32Pixmap> FlattenPastedPicture(std::unique_ptr<g32::TG32Pixmap> APicture);

class TImagesPage : public TEntityPage {
  VELMORA_PAGE_CLASS(TImagesPage)

 public:
  ~TImagesPage() override;
  void Build() override;
  void Populate() override;
  void LoggedInUserChanged() override;
  void PopulateEditMenu(uni::TUBCustomItem* AEditItem) override;
  void ExecuteKeyDownHandler(platform::vcl::TMessage& Message) override;

  static TAddImageStep AddImageStep;
  static TPrepareImageStep PrepareImageStep;

  // The commands, as the menus, toolbar and keys run them.
  void SelectAllHotSpots();
  void InvertSelection();
  void ClearSelection();
  void DeleteSelectedHotSpots();
  // The hot spots of the selected welds and bonds on the active picture.
  THotSpots SelectedHotSpots();
  void TogglePlotting();
  void MoveImage(bool ARight);
  void DeleteImage();
  void AddImage();
  void PasteImage();
  void CompressImage();
  void EditLocations();
  void PrepareAndUploadImage(std::unique_ptr<g32::TG32Pixmap> APicture);

  TImageEditMediator* ImageMediator() const { return FImageMediator.get(); }
  TImageEditDisplay* ImageDisplay() const { return FImageDisplay; }
  TImageEditTabs* ImageTabs() const { return FImageTabs; }
  TImageEditLocationListView* LocationList() const { return FLocationList; }
  TImageEditLocationListFilters* LocationListFilters() const { return FLocationListFilters; }
  uni::TUBToolbar* ImageTabButtons() const { return FImageStrip.Buttons(); }
  uni::TUBCustomItem* PlotItem() const { return FPlotItem; }
  uni::TUBPopupMenu* ListMenu() const { return FListMenu; }
  uni::TUBPopupMenu* PictureMenu() const { return FPictureMenu; }
  uni::TUBPopupMenu* TabsMenu() const { return FTabsMenu; }
  // Entry 0 the toolbar's button, entry 1 the Edit menu's item (null
  // until the menu was filled).
  const std::array<uni::TUBCustomItem*, 2>& PlotBarItems();
  uni::TSidePanel* LocationsPanel() const { return FLocationsPanel; }

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;

 private:
  void ApplyEditRights();
  void RestoreDisplayStates();
  void SaveDisplayStates();
  void MsgSelectImage(int32_t AImageId);
  void HandlePlottingChanged(bool AIsPlotting);
  void HandleLocationsPanelResized(platform::vcl::TObject* ASender);
  bool EditRight(bool AAsk);
  void DetachViews();
  void BuildMenus();
  // The commands more than one menu offers. Added through one place, with
  // the key the page gives each, so that every menu names the same key.
  enum class TMenuCommand { mcDeleteImage, mcSelectAll, mcInvertSelection, mcDeleteSelected };
  uni::TUBItem* AddCommandItem(uni::TUBCustomItem* Parent, TMenuCommand Command);

  std::unique_ptr<TImageEditMediator> FImageMediator;
  TImageEditDisplay* FImageDisplay = nullptr;
  uni::TSidePanel* FImageDisplayPanel = nullptr;
  TImageEditTabs* FImageTabs = nullptr;
  TImageTabStrip FImageStrip;
  TImageEditLocationListView* FLocationList = nullptr;
  TImageEditLocationListFilters* FLocationListFilters = nullptr;
  uni::TSidePanel* FLocationListPanel = nullptr;
  uni::TUBCustomItem* FPlotItem = nullptr;
  // "Delete Selected" of the picture's and the list's menus.
  uni::TUBCustomItem* FDeleteSelectedItems[2] = {nullptr, nullptr};
  std::array<uni::TUBCustomItem*, 2> FPlotBarItems{};
  uni::TUBCustomItem* FEditMenu = nullptr;

  uni::TSidePanel* FLocationsPanel = nullptr;
  uni::TUBPopupMenu* FPictureMenu = nullptr;
  uni::TUBPopupMenu* FTabsMenu = nullptr;
  uni::TUBPopupMenu* FListMenu = nullptr;
};

}  // namespace velmora
