// The route editor's controls. TRouteMediator is the model: the image
// mediator of the route's part that also holds the route, changes it through
// the data server and tells its views when it changed. Its views are the
// route list (the stops in route order with numbered badges, a drop target
// for joints, hot spots and its own items), the list of the part's joints
// that can still be added with its filter box, and the picture with the
// route drawn over the hot spots.
//
// Two numbers name a stop: the server's Position, which the route services
// take to name items, and the number shown to the user, which is the stop's
// 1-based place in the route as the server returned it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "velmora/controls/ctl_image_display.h"
#include "velmora/controls/ctl_image_mediator.h"
#include "velmora/controls/ctl_image_tabs.h"
#include "velmora/controls/ctl_location_filter.h"
#include "velmora/services/dm_parts.h"
#include "velmora/services/dm_route.h"

namespace velmora {

enum TRouteMediatorEvent { rmeRouteChanged, rmeSelectAll, rmeInvertSelection };

class TRouteMediator;

class IRouteMediatorNotifyee {
 public:
  virtual ~IRouteMediatorNotifyee() = default;
  virtual void HandleRouteMediatorEvent(TRouteMediator* ASender, TRouteMediatorEvent AEvent) = 0;
};

class TRouteMediator : public TImageMediator {
 public:
  // The fetched picture, or null; never fetches.
  TImage* LoadedImage(int32_t AImageId) const { return FindLoadedImage(AImageId); }
  // Takes the route; the part must be the route's.
  TRouteMediator(const TPart* APartRef, std::unique_ptr<TRoute> ARoute, bool AAllowBinding);
  ~TRouteMediator() override;

  using TImageMediator::Notify;
  void Notify(TRouteMediatorEvent AEvent);

  const TRoute& Route() const { return *FRoute; }
  bool AllowEditing() const { return FAllowEditing; }
  void SetAllowEditing(bool Value) { FAllowEditing = Value; }
  bool AllowImageBinding() const { return FAllowImageBinding; }

  // Reads the route again; when the server gives none, the route held so
  // far stays (and the failure is logged).
  void RefreshRoute();
  // The shown number of the hot spot's location in the route; 0 when the
  // active image is not loaded or the hot spot is no stop.
  int32_t FindHotSpotPosition(const THotSpot& AHotSpot);
  // The number shown for the first stop at the location: its place among
  // the stops the route list shows (those at the part's welds and bonds),
  // so that the numbers run without gaps whatever else the route holds; 0
  // when it is no such stop.
  int32_t ShownPosition(const TLocation& ALocation) const;
  // How many stops the route list shows.
  int32_t ShownItemCount() const;

  // Adds the locations the route does not visit yet before ABeforePosition
  // (-1: at the end) and raises their route counts; false without the
  // editing right. ARouteItems receives the new stops.
  bool AddRouteItem(const TLocations& ALocations, TRouteItems& ARouteItems, int32_t ABeforePosition,
                    int32_t AImageId);
  bool AddRouteItem(const TLocation& ALocation, TRouteItem& ARouteItem, int32_t ABeforePosition, int32_t AImageId);
  // The new stop's id, 0 when nothing was added.
  int32_t AddRouteItem(const TLocation& ALocation, int32_t ABeforePosition, int32_t AImageId);
  // Add All: as the general add, but before position 0 means after the
  // last of the given locations already visited, and an empty list of new
  // locations is told to the user.
  bool AddRouteItems(const TLocations& ALocations, TRouteItems& ARouteItems, int32_t ABeforePosition,
                     int32_t AImageId);
  // Both name the stops by their positions in the route as last read: when
  // the route has changed on the server since (another user), nothing is
  // sent, the route is read again and ERouteUpdateFailed says so.
  void MoveItems(const std::vector<int32_t>& APositions, int32_t ABeforePosition);
  void DeleteItems(const std::vector<int32_t>& APositions);
  // 0 unbinds the stop.
  void UpdateRouteItemImageId(int32_t ARi_id, int32_t AImageId);

  // The caption of a stop in the route list; false when its location is
  // not one of the part's.
  bool RouteItemCaption(const TRouteItem& AItem, String& ACaption) const;
  // The 1-based place of the image among the part's images, 0 when absent.
  int32_t ImagePlace(int32_t AImageId) const;

 private:
  void AdjustRouteItemCount(const TLocation& ALocation, int32_t ADelta);
  // Raises (after reading the route again) unless the server's route still
  // holds the same stops at the positions as the route shown.
  void CheckChosenStops(std::vector<int32_t> APositions);
  // The add service with no image for any location, inside the busy cursor.
  void SendAdd(const TLocations& ANew, TRouteItems& ARouteItems, int32_t ABeforePosition);

  std::unique_ptr<TRoute> FRoute;
  // The shown number of each stop of FRoute (0: not shown) and their count.
  void NumberShownStops() const;
  mutable std::vector<int32_t> FShownNumbers;
  mutable int32_t FShownCount = 0;
  mutable bool FShownValid = false;
  bool FAllowEditing = false;
  bool FAllowImageBinding = false;
};

class TRouteListView;

class TRouteListItem : public TLocationListItem {
 public:
  TRouteListItem(TRouteListView* AListView, const String& ACaption, const TLocation& ALocation,
                 int32_t ARouteItemPosition, int32_t ARouteItemId = 0, int32_t ARouteIndex = 0);
  int32_t RouteItemPosition() const { return static_cast<int32_t>(reinterpret_cast<intptr_t>(Data)); }
  void SetRouteItemPosition(int32_t Value) { Data = reinterpret_cast<void*>(static_cast<intptr_t>(Value)); }
  int32_t RouteItemId() const { return FRouteItemId; }
  // Place in the route as read; keeps stops with one position in order.
  int32_t RouteIndex() const { return FRouteIndex; }

  void Paint(platform::win::HDC DC, const TRect& Rect, const platform::win::TEXTMETRICW& TextMetric,
             platform::win::COLORREF BackColor) override;

 private:
  int32_t FRouteItemId;
  int32_t FRouteIndex;
};

class TRouteListView : public TLocationListView, public IRouteMediatorNotifyee {
 public:
  explicit TRouteListView(TComponent* AOwner);

  TRouteMediator* RouteMediator() const;
  TRouteListItem* RouteItem(int Index) const { return static_cast<TRouteListItem*>(GetItem(Index)); }
  void HandleImageMediatorEvent(TImageMediator* ASender, TImageMediatorEvent AEvent) override;
  void HandleRouteMediatorEvent(TRouteMediator* ASender, TRouteMediatorEvent AEvent) override;
  // The captions of the selected stops, one a line, to the clipboard.
  void CopySelected();
  void DeleteSelected();
  // The before position of a drop at (X, Y); false when there is no target.
  bool DropBeforePosition(int X, int Y, uni::TUniListBoxItem*& AItem, int& AMode, int32_t& ABefore);

  void GetDropMode(platform::vcl::TObject* Source, TShiftState Shift, int X, int Y, uni::TUniListBoxItem*& AItem,
                   int& AMode) override;
  void DragDropEx(platform::vcl::TObject* Source, TShiftState Shift, int X, int Y) override;

 protected:
  void AddItems() override;

 private:
  bool SourceQualifies(platform::vcl::TObject* Source) const;
  void Rebuild(const TRouteItems& ASelect);
  bool FIgnoreRouteChangeEvents = false;
};

class TFilteredLocationListView : public TLocationListView, public IRouteMediatorNotifyee {
 public:
  using TLocationListView::TLocationListView;
  void HandleRouteMediatorEvent(TRouteMediator* ASender, TRouteMediatorEvent AEvent) override;
  // The locations of all items, in list order.
  TLocations AllLocations() const;

 protected:
  void AddItems() override;
};

class TLocationListFilters : public TLocationFilterBox {
 public:
  TLocationListFilters(TComponent* AOwner, TLocationListView* ALocationList);
};

class TRouteDisplay : public TImageDisplay, public IRouteMediatorNotifyee {
 public:
  using TImageDisplay::TImageDisplay;
  TRouteMediator* RouteMediator() const;
  void HandleRouteMediatorEvent(TRouteMediator* ASender, TRouteMediatorEvent AEvent) override;
  // Joints dragged from the list are added on the route list, not here: a
  // drop on the picture says so, naming them, and changes nothing.
  void DragOver(platform::vcl::TObject* Source, int X, int Y, platform::vcl::TDragState State,
                bool& Accept) override;
  void DragDrop(platform::vcl::TObject* Source, int X, int Y) override;

 protected:
  void CalcHotSpotBounds(g32::TG32Pixmap* Pixmap, const THotSpotDisplay& Display, const String& Caption,
                         const TPoint& L, const TPoints& Targets, THotSpotBounds& Bounds) override;
  void HandleMouseDown(const TPoint& P, TShiftState Shift, const THitTestResult& Hit, TMouseMode& Mode) override;
  // None: the labels, widened by their badges, stay on the picture, which
  // the route page shows narrow beside its lists.
  TPoint LabelMargin() const override { return {0, 0}; }
  void DrawBeforeHotSpots(g32::TG32Pixmap* Pixmap, const TPoint& Offset, THotSpotDisplays& Displays) override;
  void DrawHotSpot(g32::TG32Pixmap* Pixmap, const TPoint& Offset, const THotSpotDisplay& Display,
                   const String& Caption, const THotSpotBounds& Bounds, bool Selected, int Pass) override;
  void WndProc(platform::vcl::TMessage& Message) override;

 private:
  // The picture of a marker's other stop among those fetched. A paint never
  // fetches: it may run while the window thread waits inside a call of its
  // own, where a second call fails (and the next paint would fail again).
  // The pictures it lacks are fetched after the paint, and drawn then.
  TImage* FetchedImageWithLocation(TRouteMediator* m, const TLocation& l);
  void FetchMissingImages();
  std::vector<int32_t> FImagesToFetch;
  std::vector<int32_t> FImagesNotFetched;  // tried once, not asked again
  bool FFetchPosted = false;
};

// One stop of the picture with a neighbour on another image, for the
// markers drawn during one paint. Direction bits: 4 up, 8 down.
struct TNotConnectedInfo {
  int32_t CurrentImage = 0;
  int32_t OtherImage = 0;
  int32_t DisplayIndex = 0;
  int32_t ArrowTop = 0;
  int32_t ArrowBottom = 0;
};
using TNotConnectedInfoArray = std::vector<TNotConnectedInfo>;

// Records that the stop at display index k comes from (AIncoming) or goes
// on to an image at position AOtherPos, seen from the image at ACurrentPos.
void AddNotConnected(TNotConnectedInfoArray& AList, int32_t ACurrentPos, int32_t AOtherPos, bool AIncoming,
                     int32_t AIndex);

}  // namespace velmora
