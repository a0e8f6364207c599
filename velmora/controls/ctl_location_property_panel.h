// The side panel beside a weld or bond grid: one property sheet whose
// sections show the selected locations, each told the events of the
// page's mediator. The weld and bond panels attach their sections.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "libs/uni/src/uni_sidepanel.h"
#include "velmora/controls/ctl_location_mediator.h"
#include "velmora/controls/prop_panes_lists.h"
#include "velmora/controls/prop_panes_widgets.h"
#include "velmora/services/dm_route.h"

namespace velmora {

// The sheet of the panel: its left 4 pixels belong to the panel's resize edge.
class TEdgePropCtl : public TPropCtl {
 public:
  using TPropCtl::TPropCtl;

 protected:
  void Dispatch(platform::vcl::TMessage& Message) override;
};

// A section of the panel that follows the mediator.
class TLocationPropertySection : public TPropSection {
 public:
  TLocationPropertySection(const String& ACaption, TPropCtl* APropCtl);
  void AttachMediator(TLocationMediator* AMediator) { FMediatorRef = AMediator; }
  TLocationMediator* Mediator() const { return FMediatorRef; }
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool Value);
  virtual void EnabledChanged() {}
  virtual void HandleEvent(TLocationMediatorEvent AEvent) = 0;

 protected:
  TLocationMediator* FMediatorRef = nullptr;
  bool FEnabled = true;
};

// A text field bound to one field of the selected locations: an accepted
// edit is validated and written to all of them.
class TLocationPropertyTextWidget : public TPropTextWidget {
 public:
  TLocationPropertyTextWidget(TPropBlock* ABlock, const String& ACaption,
                              std::unique_ptr<TLocationValidator> AValidator, StringView AField);
  const String& Field() const { return FField; }
  bool AcceptText(String& AText) override;
  // What the field holds.
  int MaxTextLength() override { return FValidator ? FValidator->MaxTextLength() : 0; }
  // A number's widest values as the field shows them, and the mark of a
  // selection whose values differ.
  void ValueTexts(std::vector<String>& Texts) override;

 private:
  String FField;
  std::unique_ptr<TLocationValidator> FValidator;
};

// A category chip with its colour swatch ($FFFFFFFF: none).
class TCategoryItem : public TPropChoiceItem {
 public:
  TCategoryItem(TPropChoiceWidget* AOwner, const String& ACaption, uint32_t AColor)
      : TPropChoiceItem(AOwner, ACaption), FColor(AColor) {}
  uint32_t Color() const { return FColor; }
  void Measure(HDC DC, const TPoint& Metrics) override;
  void Paint(HDC DC, const TRect& R, COLORREF FaceColor, bool Disabled) override;

 private:
  uint32_t FColor;
};
constexpr uint32_t NoCategoryColor = 0xFFFFFFFF;

// Where the sections take the user: the images page of a part (with the
// image and the hot spots to select) and the route editor. The page gives
// these; unset, nothing opens.
struct TLocationNavigator {
  std::function<void(int32_t APartId, int32_t AImageId, const String& ASelectedHotspots)> OpenImage;
  std::function<void(int32_t ARouteId)> OpenRoute;
};

// The size of a tile's picture for a thumbnail of W x H among ACount images.
TPoint ThumbnailTileSize(int32_t W, int32_t H, int32_t ACount);

// A tile of one of the part's images. It keeps its own share of the image:
// a reading that fails lets the mediator go of its images without a notice,
// and the tile still paints, marks and opens its image until the next
// reading replaces it.
class TPropImgItem : public TPropImgListItem {
 public:
  TPropImgItem(TPropImgList* AOwner, const TPoint& ASize, std::shared_ptr<const TImageWithThumbnail> AImage)
      : TPropImgListItem(AOwner, ASize), FImage(std::move(AImage)) {}
  const TImageWithThumbnail* Image() const { return FImage.get(); }
  const std::shared_ptr<const TImageWithThumbnail>& SharedImage() const { return FImage; }
  void Paint(HDC DC, const TRect& R, COLORREF BackColor) override;

 private:
  std::shared_ptr<const TImageWithThumbnail> FImage;
};

// The part's images, marking those that hold a selected location.
class TLocationImageSection : public TLocationPropertySection {
 public:
  TLocationImageSection(TLocationType ALocationType, TPropCtl* APropCtl, TLocationNavigator ANavigator);
  void HandleEvent(TLocationMediatorEvent AEvent) override;
  void Populate();
  void MarkImages();
  TPropImgList* ImageList() const { return FImageList; }
  // The selected locations of the section's kind with a hot spot on the image, joined by ",".
  String SelectedHotspots(const TImage& AImage) const;
  void HandleItemClick(int ButtonIndex, bool& DefaultHandler);
  void HandleDropDown(uni::TUBPopupMenu* APopupMenu, const TRect& R);

 private:
  TPropImgList* FImageList;
  TLocationType FLocationType;
  TLocationNavigator FNavigator;
};

class TPropRouteItem : public TPropVListItem {
 public:
  TPropRouteItem(TPropVList* AOwner, std::unique_ptr<TRoute> ARoute)
      : TPropVListItem(AOwner, ARoute->GetName()), FRoute(std::move(ARoute)) {}
  TRoute* Route() const { return FRoute.get(); }

 private:
  std::unique_ptr<TRoute> FRoute;
};

// The part's routes, checking those that visit a selected location.
class TRoutePropertyPanel : public TLocationPropertySection {
 public:
  TRoutePropertyPanel(TLocationType ALocationType, TPropCtl* APropCtl, TLocationNavigator ANavigator);
  void HandleEvent(TLocationMediatorEvent AEvent) override;
  void Populate();
  void MarkRoutes();
  TPropVList* RouteList() const { return FRouteList; }
  void HandleItemClick(int ButtonIndex, bool& DefaultHandler);
  void HandleDropDown(uni::TUBPopupMenu* APopupMenu, const TRect& R);

 private:
  TPropVList* FRouteList;
  TLocationType FLocationType;
  TLocationNavigator FNavigator;
};

class TLocationPropertyPanel : public uni::TSidePanel, public ILocationMediatorNotifyee {
 public:
  TLocationPropertyPanel(platform::vcl::TComponent* AOwner, TLocationMediator* AMediator, bool ADisableImages,
                         bool ADisableRoutes);
  ~TLocationPropertyPanel() override;

  TPropCtl* PropCtl() const { return FPropCtl; }
  void AttachPropertySection(std::unique_ptr<TLocationPropertySection> ASection);
  bool PropertiesEnabled() const { return FEnabled; }
  void SetPropertiesEnabled(bool Value);
  void HandleEvent(TLocationMediatorEvent AEvent) override;
  const std::vector<std::unique_ptr<TLocationPropertySection>>& Sections() const { return FMyPropertySections; }

 protected:
  // The sheet's smallest width that shows every caption whole.
  int ContentMinExtent() override;

  TPropCtl* FPropCtl = nullptr;
  TLocationMediator* FMediatorRef;
  std::vector<std::unique_ptr<TLocationPropertySection>> FMyPropertySections;
  bool FEnabled = true;
  bool FDisableImages;
  bool FDisableRoutes;
};

}  // namespace velmora
