/*
 * Lets the user view and edit a part's inspection route as an ordered list of stops and as a path
 * drawn over the part's images. The mediator owns the route: an edit goes to the server, the route
 * is read again, and the listeners are then told to rebuild or repaint. Stops are named to the
 * server by position or id, while the numbers on screen are counted separately, so the two must
 * not be mixed. Painting never loads an image itself; it queues the ids and posts a message that
 * loads them later and repaints.
 */
#include "velmora/controls/ctl_route_edit.h"

#include <algorithm>
#include <cmath>

#include "libs/g32/g32_lines.h"
#include "libs/g32/g32_path.h"
#include "libs/g32/g32_rasterizer.h"
#include "libs/g32/g32_shapes.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_observable.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/vcl/vcl_clipbrd.h"
#include "platform/win/win_gdi.h"
#include "velmora/services/ws_route.h"

namespace velmora {

namespace win = platform::win;
using platform::rtl::IntToStr;
using platform::vcl::ssDouble;
using typs::TranslateKey;

namespace {

// The top byte is the alpha: bands at 0x80 let about half of the picture through, and the stop
// dots at 0x90 a little less. Shapes in these colours that overlap look darker where they do, so
// the polygons of one marker arrow are made to meet edge to edge.
constexpr g32::TARGBColor kRouteGreen = 0x8000FF00u;
constexpr g32::TARGBColor kStopDot = 0x9000FF00u;
constexpr g32::TARGBColor kBadgeGrey = 0xFFB0B0B0u;

// Busy cursor around one server call, ended also when the call raises.
class TRouteEditBusy {
 public:
  TRouteEditBusy() { uni::BeginLongOperation(); }
  ~TRouteEditBusy() { uni::EndLongOperation(); }
  // Copying is barred because each destructor ends one long operation: a copy would end the same
  // one twice.
  TRouteEditBusy(const TRouteEditBusy&) = delete;
  TRouteEditBusy& operator=(const TRouteEditBusy&) = delete;
};

// Without a device context the width is 0, so callers that measure before a pixmap exists still
// get a usable number.
int32_t TextWidth(win::HDC DC, const String& Text) {
  win::SIZE extent{0, 0};
  if (DC) win::GetTextExtentPoint32W(DC, Text.c_str(), static_cast<int>(Text.size()), &extent);
  return extent.cx;
}

// Rounds half to even, as the stop dots and markers are placed.
int32_t RoundEven(float v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Orders rows by server position, then by index in the route, so stops that share a position keep
// the route's order: positions 3, 3, 5 at indexes 0, 1, 2 stay as they are. The pointers arrive
// untyped and go through TUniListBoxItem first, since a derived object's address may differ from
// that of its base.
int32_t CompareRouteItems(void* A, void* B, void*) {
  auto* a = static_cast<TRouteListItem*>(static_cast<uni::TUniListBoxItem*>(A));
  auto* b = static_cast<TRouteListItem*>(static_cast<uni::TUniListBoxItem*>(B));
  if (a->RouteItemPosition() != b->RouteItemPosition()) return a->RouteItemPosition() < b->RouteItemPosition() ? -1 : 1;
  return a->RouteIndex() < b->RouteIndex() ? -1 : (a->RouteIndex() > b->RouteIndex() ? 1 : 0);
}

}  // namespace

// ------------------------------------------------------------------ mediator

TRouteMediator::TRouteMediator(const TPart* APartRef, std::unique_ptr<TRoute> ARoute, bool AAllowBinding)
    : TImageMediator(APartRef ? APartRef->Id() : 0, APartRef ? APartRef->Images() : TImageIndexes{},
                     APartRef ? APartRef->BondIndexes() : TLocationIndexes{},
                     APartRef ? APartRef->WeldIndexes() : TLocationIndexes{}),
      FAllowImageBinding(AAllowBinding) {
  // The base class is constructed before these asserts run, which is why its arguments above test
  // APartRef for null themselves.
  VELMORA_ASSERT(APartRef, "TRouteMediatior: Create APartRef is unassigned");
  VELMORA_ASSERT(ARoute, "TRouteMediatior: Create ARoute is unassigned");
  VELMORA_ASSERT(ARoute->GetPartId() == APartRef->Id(), "TRouteMediatior: Create Route id not equal to Part id");
  FRoute = std::move(ARoute);
}

TRouteMediator::~TRouteMediator() { FRoute.reset(); }

// Route events reach those image listeners that also implement the route interface; the others are
// passed over. The loop runs over a copy of the list, so a handler that attaches or detaches a
// listener does not disturb it.
void TRouteMediator::Notify(TRouteMediatorEvent AEvent) {
  for (IImageMediatorNotifyee* n : NotifyeesCopy())
    if (auto* r = dynamic_cast<IRouteMediatorNotifyee*>(n)) r->HandleRouteMediatorEvent(this, AEvent);
}

// Replaces the route object as a whole, so a reference to the old route or its items must not be
// used after this call. It tells nobody: the callers send rmeRouteChanged once their own
// bookkeeping is done.
void TRouteMediator::RefreshRoute() {
  std::unique_ptr<TRoute> fresh = GetRoute(FRoute->GetId());
  if (!fresh) {
    // A refusal of the read: the views keep showing what was last known.
    typs::WriteLogEntry(typs::llWarn, u"TRouteMediator",
                        u"The route " + IntToStr(FRoute->GetId()) + u" could not be read again; the last one read stays.",
                        u"");
    return;
  }
  FRoute = std::move(fresh);
  FShownValid = false;
}

// Gives the stop's number on screen, or 0 when no image is loaded, the image lacks the hot spot,
// or its location is not a numbered stop. The label code takes 0 as "draw no badge".
int32_t TRouteMediator::FindHotSpotPosition(const THotSpot& AHotSpot) {
  if (!ActiveImageLoaded()) return 0;
  TImage* image = ActiveImage();
  THotSpot found;
  if (!image || !image->FindHotSpot(AHotSpot, found)) return 0;
  return ShownPosition(found.Location);
}

// Fills FShownNumbers in step with the route's items. A stop whose location is not among the
// part's indexes gets 0 and uses up no number: if the second of three stops is unknown, the
// numbers are 1, 0, 2 and the count is 2. Whoever replaces FRoute must clear FShownValid, or the
// numbers would belong to the old items.
void TRouteMediator::NumberShownStops() const {
  if (FShownValid) return;
  // Every list row paints its number: they are counted once per route read.
  FShownNumbers.clear();
  FShownCount = 0;
  TLocationIndex index;
  for (const TRouteItem& i : FRoute->GetItems())
    FShownNumbers.push_back(FindLocationIndex(i.Location, index) ? ++FShownCount : 0);
  FShownValid = true;
}

int32_t TRouteMediator::ShownPosition(const TLocation& ALocation) const {
  NumberShownStops();
  const TRouteItems& items = FRoute->GetItems();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Location == ALocation) return FShownNumbers[i];
  return 0;
}

int32_t TRouteMediator::ShownItemCount() const {
  NumberShownStops();
  return FShownCount;
}

// Keeps the count of route visits in the local index right after an edit, since re-reading the
// route does not touch the indexes. The "not in any of the routes" filter tests this count for 0.
// The kind picks the list because a weld and a bond may have the same id.
void TRouteMediator::AdjustRouteItemCount(const TLocation& ALocation, int32_t ADelta) {
  for (TLocationIndex& i : ALocation.Kind == ltBond ? FBondIndexes : FWeldIndexes)
    if (i.Id == ALocation.Id) {
      i.RouteItemCount += ADelta;
      return;
    }
}

void TRouteMediator::SendAdd(const TLocations& ANew, TRouteItems& ARouteItems, int32_t ABeforePosition) {
  TRouteEditBusy busy;
  // The vector of zeros gives one entry per location, so the two lists stay equally long. The
  // server's answer fills ARouteItems, which callers use to see what was really added.
  velmora::AddRouteItems(FRoute->GetId(), ANew, std::vector<int32_t>(ANew.size(), 0), ARouteItems, ABeforePosition);
}

// False means that editing is off. True does not mean that something was added: when the route
// already visits all the given locations, nothing is sent, nobody is notified and ARouteItems
// comes back empty.
bool TRouteMediator::AddRouteItem(const TLocations& ALocations, TRouteItems& ARouteItems, int32_t ABeforePosition,
                                  int32_t) {
  ARouteItems.clear();
  const bool allowed = FAllowEditing;
  // Each location once, and none the route already visits.
  TLocations fresh;
  for (const TLocation& l : ALocations)
    if (!FRoute->HasLocation(l) && std::find(fresh.begin(), fresh.end(), l) == fresh.end()) fresh.push_back(l);
  if (!allowed) return false;
  if (!fresh.empty()) {
    SendAdd(fresh, ARouteItems, ABeforePosition);
    // Counts follow the items returned, not those asked for, and are updated before the notice
    // because the filtered list reads them when it rebuilds.
    for (const TRouteItem& i : ARouteItems) AdjustRouteItemCount(i.Location, 1);
    RefreshRoute();
    Notify(rmeRouteChanged);
  }
  return true;
}

bool TRouteMediator::AddRouteItem(const TLocation& ALocation, TRouteItem& ARouteItem, int32_t ABeforePosition,
                                  int32_t AImageId) {
  TRouteItems items;
  const bool result = AddRouteItem(TLocations{ALocation}, items, ABeforePosition, AImageId);
  // ARouteItem is left as it was when nothing was added, even though the result may be true; the
  // overload below turns that case into the id 0.
  if (!items.empty()) ARouteItem = items.front();
  return result;
}

int32_t TRouteMediator::AddRouteItem(const TLocation& ALocation, int32_t ABeforePosition, int32_t AImageId) {
  TRouteItems items;
  AddRouteItem(TLocations{ALocation}, items, ABeforePosition, AImageId);
  return items.empty() ? 0 : items.front().Id;
}

// Adds a whole list of joints at once. Unlike the general add, it places the new stops after the
// last of the given joints already on the route when no place is asked for (ABeforePosition 0),
// and tells the user when there is nothing to add.
bool TRouteMediator::AddRouteItems(const TLocations& ALocations, TRouteItems& ARouteItems, int32_t ABeforePosition,
                                   int32_t) {
  ARouteItems.clear();
  if (!FAllowEditing) return false;
  TLocations fresh;
  int32_t highest = 0;  // the shown number of the last stop among the given locations
  for (const TLocation& l : ALocations) {
    if (FRoute->HasLocation(l))
      highest = std::max(highest, FRoute->GetLocationPosition(l.Id, l.Kind));
    else if (std::find(fresh.begin(), fresh.end(), l) == fresh.end())
      fresh.push_back(l);
  }
  if (ABeforePosition == 0 && highest > 0) {
    // Right after that stop: before the one that follows it, named by its
    // server position (not its shown number), or at the end after the last.
    const TRouteItems& items = FRoute->GetItems();
    // The 1-based number of one stop is the 0-based index of the next. If the given joints include
    // stops 2 and 5 of seven, highest is 5 and items[5] is the sixth stop, whose Position is sent.
    // With stop 7 of seven there is no next one, and -1 asks for the end.
    ABeforePosition = static_cast<size_t>(highest) < items.size() ? items[static_cast<size_t>(highest)].Position : -1;
  }
  if (fresh.empty()) {
    uni::ShowMessageDlg(TranslateKey(u"No joints to add"), TranslateKey(u"There are no joints to add to this route"),
                        TranslateKey(u"Either the list is empty or all items have already been added."),
                        platform::vcl::TMsgDlgType::mtInformation);
    return true;
  }
  SendAdd(fresh, ARouteItems, ABeforePosition);
  // Raised as the general add does, so that "not in any route" forgets them.
  for (const TRouteItem& i : ARouteItems) AdjustRouteItemCount(i.Location, 1);
  RefreshRoute();
  Notify(rmeRouteChanged);
  return true;
}

// Guards edits that name stops by position: reads the route afresh and compares the position and
// id pairs at the given positions with those last shown. If the user picked position 3 holding
// item 41 and the server now has item 57 there, the edit stops with ERouteUpdateFailed. Changes at
// other positions do not stop it. The list is taken by value because it is sorted here for the
// binary search.
void TRouteMediator::CheckChosenStops(std::vector<int32_t> APositions) {
  std::sort(APositions.begin(), APositions.end());
  // The stops at the positions, by position and id.
  const auto stopsAt = [&](const TRoute& ARoute) {
    std::vector<std::pair<int32_t, int32_t>> stops;
    for (const TRouteItem& i : ARoute.GetItems())
      if (std::binary_search(APositions.begin(), APositions.end(), i.Position)) stops.emplace_back(i.Position, i.Id);
    std::sort(stops.begin(), stops.end());
    return stops;
  };
  std::unique_ptr<TRoute> fresh;
  {
    TRouteEditBusy busy;
    fresh = GetRoute(FRoute->GetId());
  }
  if (fresh && stopsAt(*fresh) == stopsAt(*FRoute)) return;
  const String text =
      fresh ? TranslateKey(u"This route was changed meanwhile: nothing was done. Choose the stops again in the route "
                           u"as it is now.")
            : TranslateKey(u"This route could not be read again: nothing was done.");
  // The new route is adopted and announced before the exception leaves, so listeners can already
  // show the state in which the user has to choose again.
  if (fresh) {
    FRoute = std::move(fresh);
    FShownValid = false;
    Notify(rmeRouteChanged);
  }
  throw ERouteUpdateFailed(text);
}

// Moves the stops at APositions in front of ABeforePosition, where -1 stands for the end. The
// target is checked along with the moved stops, since a changed target would put them in the wrong
// place; -1 names no stop and is left out of the check.
void TRouteMediator::MoveItems(const std::vector<int32_t>& APositions, int32_t ABeforePosition) {
  if (!FAllowEditing) return;
  std::vector<int32_t> named = APositions;
  if (ABeforePosition != -1) named.push_back(ABeforePosition);
  CheckChosenStops(named);
  {
    TRouteEditBusy busy;
    ReorderRouteItems(FRoute->GetId(), APositions, ABeforePosition);
  }
  RefreshRoute();
  Notify(rmeRouteChanged);
}

void TRouteMediator::DeleteItems(const std::vector<int32_t>& APositions) {
  if (!FAllowEditing) return;
  // Must come before the chosen items are gathered: it throws if the stops differ, so the ids
  // taken from FRoute below are those the server has just confirmed.
  CheckChosenStops(APositions);
  // The chosen stops go by their ids: another user may reorder the route
  // between the check and the request. Every stop at a chosen position
  // goes, repeated positions included.
  TRouteItems chosen;
  for (const TRouteItem& i : FRoute->GetItems())
    if (std::find(APositions.begin(), APositions.end(), i.Position) != APositions.end()) chosen.push_back(i);
  {
    TRouteEditBusy busy;
    DeleteRouteItems(FRoute->GetId(), chosen);
  }
  // Done after the request has returned, so a request that raises leaves the counts unchanged. It
  // works on the copied items because RefreshRoute destroys the route they came from.
  for (const TRouteItem& i : chosen) AdjustRouteItemCount(i.Location, -1);
  RefreshRoute();
  Notify(rmeRouteChanged);
}

void TRouteMediator::UpdateRouteItemImageId(int32_t ARi_id, int32_t AImageId) {
  {
    TRouteEditBusy busy;
    UpdateRouteItemImage(ARi_id, FRoute->GetId(), AImageId);
  }
  RefreshRoute();
  Notify(rmeRouteChanged);
}

// The 1-based place of the image among the part's images, or 0 when the part has no such image.
int32_t TRouteMediator::ImagePlace(int32_t AImageId) const {
  for (size_t i = 0; i < FImageIndexes.size(); ++i)
    if (FImageIndexes[i].Id == AImageId) return static_cast<int32_t>(i) + 1;
  return 0;
}

// False means that the location is not among the part's indexes, and the list then shows no row
// for that stop. A joint with several hot spots also tells which image the stop uses: "W12 (3)"
// for the third image, or "W12 [!]" while none is chosen. A joint with one hot spot or none needs
// no such mark.
bool TRouteMediator::RouteItemCaption(const TRouteItem& AItem, String& ACaption) const {
  TLocationIndex index;
  if (!FindLocationIndex(AItem.Location, index)) return false;
  ACaption = index.Name;
  if (FAllowImageBinding && index.HotSpotCount > 1) {
    if (AItem.ImageId <= 0)
      ACaption += u" [!]";
    else
      ACaption += u" (" + IntToStr(ImagePlace(AItem.ImageId)) + u")";
  }
  return true;
}

// ------------------------------------------------------------------ route list

TRouteListItem::TRouteListItem(TRouteListView* AListView, const String& ACaption, const TLocation& ALocation,
                               int32_t ARouteItemPosition, int32_t ARouteItemId, int32_t ARouteIndex)
    : TLocationListItem(AListView, ACaption, ALocation), FRouteItemId(ARouteItemId), FRouteIndex(ARouteIndex) {
  SetRouteItemPosition(ARouteItemPosition);
}

void TRouteListItem::Paint(win::HDC DC, const TRect& Rect, const win::TEXTMETRICW& TextMetric,
                           win::COLORREF BackColor) {
  auto* list = static_cast<TRouteListView*>(Owner());
  TRouteMediator* m = list ? list->RouteMediator() : nullptr;
  if (!m) {
    TLocationListItem::Paint(DC, Rect, TextMetric, BackColor);
    return;
  }
  const win::COLORREF badge = uni::BlendColors(BackColor, uni::ContrastingTextColor(BackColor), 96);
  // One width for every row: that of the route's item count.
  const int32_t w = TextWidth(DC, IntToStr(m->ShownItemCount())) * 5 / 4 + 12;
  uni::RoundRectFill(DC, Rect.Left + 4, Rect.Top + 2, Rect.Left + w, Rect.Bottom - 2, 1, 1, 1, 1, badge, badge);
  const String number = IntToStr(m->ShownPosition(Location()));
  win::SetBkMode(DC, win::TRANSPARENT);
  win::SetTextColor(DC, uni::ContrastingTextColor(uni::ContrastingTextColor(BackColor)));
  win::RECT r{Rect.Left + 6, Rect.Top + 1, Rect.Left + w - 2, Rect.Bottom - 1};
  win::DrawTextW(DC, number.c_str(), static_cast<int>(number.size()), &r,
                 win::DT_CENTER | win::DT_VCENTER | win::DT_SINGLELINE | win::DT_NOPREFIX);
  // The base paints the caption in what is left of the row, 8 pixels after the badge. For a count
  // 21 pixels wide, w is 21 * 5 / 4 + 12 = 38 in whole numbers: the badge spans 4 to 38 and the
  // caption starts at 46.
  TLocationListItem::Paint(DC, TRect{Rect.Left + w + 8, Rect.Top, Rect.Right, Rect.Bottom}, TextMetric, BackColor);
}

TRouteListView::TRouteListView(TComponent* AOwner) : TLocationListView(AOwner) { FSortFunction = CompareRouteItems; }

// Null when the list has no mediator or one that handles images without a route, so callers test
// the result before using it.
TRouteMediator* TRouteListView::RouteMediator() const { return dynamic_cast<TRouteMediator*>(FImageMediator); }

// The index also advances over stops that get no row, so a row's RouteIndex is its place in the
// route's items and not its place in the list.
void TRouteListView::AddItems() {
  TRouteMediator* m = RouteMediator();
  if (!m) return;
  int32_t index = 0;
  for (const TRouteItem& i : m->Route().GetItems()) {
    String caption;
    if (m->RouteItemCaption(i, caption)) new TRouteListItem(this, caption, i.Location, i.Position, i.Id, index);
    ++index;
  }
}

void TRouteListView::HandleImageMediatorEvent(TImageMediator* ASender, TImageMediatorEvent AEvent) {
  // The stops do not depend on the image shown: rebuilding the list when
  // another image becomes active (a stop selected in the list may activate
  // its image) would pull the items from under a drag that just started.
  if (AEvent == imeSelectedLocationsChanged) TLocationListView::HandleImageMediatorEvent(ASender, AEvent);
}

void TRouteListView::HandleRouteMediatorEvent(TRouteMediator*, TRouteMediatorEvent AEvent) {
  switch (AEvent) {
    case rmeRouteChanged:
      // During a drop the list makes the edit itself and then calls Rebuild; without this flag the
      // mediator's notice would fill the list a first time in the middle of the drop.
      if (!FIgnoreRouteChangeEvents) Populate();
      break;
    case rmeSelectAll:
      SelectAll();
      break;
    case rmeInvertSelection:
      InvertSelection();
      break;
  }
}

// Copies the captions in list order, as the rows show them, including any image mark. Line breaks
// go between captions, with none after the last.
void TRouteListView::CopySelected() {
  String text;
  bool first = true;
  for (int i = 0; i < ItemCount(); ++i)
    if (Item(i)->Selected()) {
      if (!first) text += u"\r\n";
      text += Item(i)->Caption();
      first = false;
    }
  platform::vcl::Clipboard().SetAsText(text);
}

void TRouteListView::DeleteSelected() {
  TRouteMediator* m = RouteMediator();
  if (!m || SelCount() == 0) return;
  std::vector<int32_t> positions;
  for (int i = 0; i < ItemCount(); ++i)
    if (RouteItem(i)->Selected()) positions.push_back(RouteItem(i)->RouteItemPosition());
  m->DeleteItems(positions);
}

// Turns a mouse place into the server position to insert before. Modes 1 and 5 mean before and
// after the row, and 2 and 4 are folded into them. After a row means before the next one: below a
// row followed by one at position 7 gives 7, and below the last row gives -1, the end.
bool TRouteListView::DropBeforePosition(int X, int Y, uni::TUniListBoxItem*& AItem, int& AMode, int32_t& ABefore) {
  AItem = nullptr;
  AMode = 0;
  ABefore = -1;
  if (!GetDropTarget(X, Y, AItem, AMode)) return false;
  if (AMode == 2) AMode = 1;
  if (AMode == 4) AMode = 5;
  if (AMode == 1 && AItem) {
    ABefore = static_cast<TRouteListItem*>(AItem)->RouteItemPosition();
  } else if (AMode == 5 && AItem) {
    const int next = AItem->Index() + 1;
    if (next < ItemCount()) ABefore = RouteItem(next)->RouteItemPosition();
  }
  return true;
}

bool TRouteListView::SourceQualifies(platform::vcl::TObject* Source) const {
  TRouteMediator* m = RouteMediator();
  if (!m || !m->AllowEditing() || !Source) return false;
  // Must be tested before the general list case: this list is itself a TLocationListView, and its
  // selected stops are on the route already, so the test below would refuse to reorder them.
  if (Source == this) return true;
  if (auto* list = dynamic_cast<TLocationListView*>(Source)) {
    if (list->SelCount() == 0) return false;
    // One selected joint that is already on the route refuses the whole drag, instead of letting
    // part of the selection be dropped.
    for (int i = 0; i < list->ItemCount(); ++i)
      if (list->Item(i)->Selected() && m->Route().HasLocation(list->Item(i)->Location())) return false;
    return true;
  }
  if (auto* display = dynamic_cast<TRouteDisplay*>(Source)) return display->SelectionCount() > 0;
  return false;
}

void TRouteListView::GetDropMode(platform::vcl::TObject* Source, TShiftState, int X, int Y,
                                 uni::TUniListBoxItem*& AItem, int& AMode) {
  AItem = nullptr;
  AMode = 0;
  if (!SourceQualifies(Source)) return;
  int32_t before = 0;
  DropBeforePosition(X, Y, AItem, AMode, before);
}

// Fills the list again and selects the rows of the given items by item id, because their positions
// may have changed with the edit. Each row is set explicitly, which also clears any other
// selection. An empty list of items leaves the selection as Populate made it.
void TRouteListView::Rebuild(const TRouteItems& ASelect) {
  Populate();
  if (ASelect.empty()) return;
  BeginUpdate();
  for (int i = 0; i < ItemCount(); ++i)
    RouteItem(i)->SetSelected(std::any_of(ASelect.begin(), ASelect.end(), [&](const TRouteItem& r) {
      return r.Id == RouteItem(i)->RouteItemId();
    }));
  EndUpdate();
}

void TRouteListView::DragDropEx(platform::vcl::TObject* Source, TShiftState Shift, int X, int Y) {
  TLocationListView::DragDropEx(Source, Shift, X, Y);
  TRouteMediator* m = RouteMediator();
  if (!m) return;
  uni::TUniListBoxItem* target = nullptr;
  int mode = 0;
  int32_t before = -1;
  // The same function chose the mark shown while dragging, so the stops land where the mark was.
  DropBeforePosition(X, Y, target, mode, before);
  // Resets the flag in a destructor because the mediator's edits can throw; left set, the list
  // would ignore later route changes.
  struct TIgnore {
    bool& Flag;
    ~TIgnore() { Flag = false; }
  } ignore{FIgnoreRouteChangeEvents};
  FIgnoreRouteChangeEvents = true;
  if (Source == this) {
    std::vector<int32_t> positions;
    for (int i = 0; i < ItemCount(); ++i)
      if (RouteItem(i)->Selected()) positions.push_back(RouteItem(i)->RouteItemPosition());
    m->MoveItems(positions, before);
    Rebuild({});
    return;
  }
  TLocations locations;
  if (auto* list = dynamic_cast<TLocationListView*>(Source)) {
    for (int i = 0; i < list->ItemCount(); ++i)
      if (list->Item(i)->Selected()) locations.push_back(list->Item(i)->Location());
  } else if (auto* display = dynamic_cast<TRouteDisplay*>(Source)) {
    for (const THotSpot& h : display->SelectedHotSpots()) locations.push_back(h.Location);
  } else {
    VELMORA_ASSERT(false,
                   "TRouteListView: DragDropEx->AddLocation ASource is not a TLocationListView or TRouteDisplay");
  }
  TRouteItems added;
  // The positions of the refreshed route name the stops from now on: the
  // list is read again rather than shifted by hand, which goes wrong when
  // the server's positions have gaps or repeats.
  if (m->AddRouteItem(locations, added, before, 0)) Rebuild(added);
}

// ------------------------------------------------------------------ filtered list and filters

TLocations TFilteredLocationListView::AllLocations() const {
  // Returns the joints now listed, so the filter in force decides which ones are included.
  TLocations out;
  for (int i = 0; i < ItemCount(); ++i) out.push_back(Item(i)->Location());
  return out;
}

void TFilteredLocationListView::HandleRouteMediatorEvent(TRouteMediator*, TRouteMediatorEvent) {
  Clear();
  Populate();
}

// The numbers 1 to 5 are the values that TLocationListFilters gives its entries and must change
// together with them; any other number shows the base list. Filters 3 to 5 need the active image
// and list nothing until it is loaded. Welds are added before bonds.
void TFilteredLocationListView::AddItems() {
  auto* m = dynamic_cast<TRouteMediator*>(FImageMediator);
  if (!m || FFilter < 1 || FFilter > 5) {
    TLocationListView::AddItems();
    return;
  }
  TImage* image = (FFilter >= 3 && m->ActiveImageLoaded()) ? m->ActiveImage() : nullptr;
  const auto shown = [&](const TLocationIndex& index, TLocationType kind) {
    THotSpot h;
    switch (FFilter) {
      case 1:
        return !m->Route().HasLocation(index.Id, kind);
      case 2:
        return index.RouteItemCount == 0;
      case 3:
        return image && image->FindHotSpot(index.Id, kind, h);
      case 4:
        return image && !image->FindHotSpot(index.Id, kind, h);
      default:
        return image && index.HotSpotCount == 0;
    }
  };
  for (const TLocationIndex& w : m->WeldIndexes())
    if (shown(w, ltWeld)) new TLocationListItem(this, w.Name, w.Id, ltWeld);
  for (const TLocationIndex& b : m->BondIndexes())
    if (shown(b, ltBond)) new TLocationListItem(this, b.Name, b.Id, ltBond);
}

TLocationListFilters::TLocationListFilters(TComponent* AOwner, TLocationListView* ALocationList)
    : TLocationFilterBox(AOwner, ALocationList,
                         {{TranslateKey(u"{visibility-filter}Show all items"), 0},
                          {TranslateKey(u"{visibility-filter}Not in this route"), 1},
                          {TranslateKey(u"{visibility-filter}Not in any of the routes"), 2},
                          {TranslateKey(u"{visibility-filter}Only in this image"), 3},
                          {TranslateKey(u"{visibility-filter}Not in this image"), 4},
                          {TranslateKey(u"{visibility-filter}Not in any of the images"), 5}}) {
  // The box shows the list's filter from the start: every joint.
  SetItemIndex(0);
}

// ------------------------------------------------------------------ display

void AddNotConnected(TNotConnectedInfoArray& AList, int32_t ACurrentPos, int32_t AOtherPos, bool AIncoming,
                     int32_t AIndex) {
  // Works out the arrows for a neighbouring stop on another image. An image with a higher position
  // counts as above and one with a lower position as below; bit 4 points up and 8 down. Leaving
  // for a higher image sets 4 on top, arriving from it sets 8 on top. A stop that does both gets
  // one entry with 12, a double arrow. Equal positions set no bit, but the entry still makes a
  // marker dot.
  int32_t top = 0, bottom = 0;
  if (AOtherPos > ACurrentPos)
    top = AIncoming ? 8 : 4;
  else if (AOtherPos < ACurrentPos)
    bottom = AIncoming ? 4 : 8;
  for (TNotConnectedInfo& i : AList)
    if (i.DisplayIndex == AIndex) {
      i.ArrowTop |= top;
      i.ArrowBottom |= bottom;
      return;
    }
  AList.push_back({ACurrentPos, AOtherPos, AIndex, top, bottom});
}

TRouteMediator* TRouteDisplay::RouteMediator() const { return dynamic_cast<TRouteMediator*>(FImageMediator); }

constexpr platform::win::UINT UM_FETCH_ROUTE_IMAGES = platform::win::WM_USER + 1012;

// The other image of a marker: the first image of the part with a hot spot
// of that very location, weld or bond (an id alone may be either).
TImage* TRouteDisplay::FetchedImageWithLocation(TRouteMediator* m, const TLocation& l) {
  // Called while painting, so it searches loaded images and merely queues the rest. An image
  // loaded later may come earlier in the part's order; the repaint after the fetch then finds that
  // one instead.
  bool lacking = false;
  TImage* found = nullptr;
  for (const TImageIndex& i : m->ImageIndexes()) {
    // A cheap first test on the index, by id alone. The kind is checked further down on the loaded
    // image, since a weld and a bond can share an id.
    if (std::find(i.HotSpotWBList.begin(), i.HotSpotWBList.end(), l.Id) == i.HotSpotWBList.end()) continue;
    TImage* image = m->LoadedImage(i.Id);
    if (!image) {
      const auto tried = std::find(FImagesNotFetched.begin(), FImagesNotFetched.end(), i.Id);
      if (tried == FImagesNotFetched.end() &&
          std::find(FImagesToFetch.begin(), FImagesToFetch.end(), i.Id) == FImagesToFetch.end())
        FImagesToFetch.push_back(i.Id);
      // Images whose load has failed no longer count as lacking; otherwise each paint would post
      // another fetch for them.
      lacking = lacking || tried == FImagesNotFetched.end();
      continue;
    }
    THotSpot h;
    if (image->FindHotSpot(l.Id, l.Kind, h)) {
      found = image;
      break;
    }
  }
  // FFetchPosted keeps one message under way at a time, however many markers ask during a paint.
  // Without a window handle nothing can be posted, and the queued ids wait for a later paint.
  if (lacking && !FFetchPosted && HandleAllocated()) {
    FFetchPosted = true;
    win::PostMessageW(Handle(), UM_FETCH_ROUTE_IMAGES, 0, 0);
  }
  return found;
}

void TRouteDisplay::FetchMissingImages() {
  // Cleared first, so that a paint during or after the loads can post a new message. The queue is
  // swapped into a local list for the same reason: ids queued meanwhile do not disturb the loop.
  FFetchPosted = false;
  TRouteMediator* m = RouteMediator();
  std::vector<int32_t> ids;
  ids.swap(FImagesToFetch);
  if (!m || ids.empty()) return;
  for (int32_t id : ids) {
    if (m->LoadedImage(id)) continue;
    // One try each: a refusal is told once, not at every paint.
    FImagesNotFetched.push_back(id);
    // The id is listed as not fetched before the load and removed after it. If the load raises,
    // the removal is skipped and the id stays barred; the ids after it were not tried and can be
    // queued again by the next paint.
    m->LoadImage(id);
    FImagesNotFetched.pop_back();
  }
  Invalidate();
}

void TRouteDisplay::WndProc(platform::vcl::TMessage& Message) {
  if (Message.Msg == UM_FETCH_ROUTE_IMAGES) {
    FetchMissingImages();
    return;
  }
  TImageDisplay::WndProc(Message);
}

void TRouteDisplay::HandleRouteMediatorEvent(TRouteMediator*, TRouteMediatorEvent) { Invalidate(); }

void TRouteDisplay::DragOver(platform::vcl::TObject* Source, int X, int Y, platform::vcl::TDragState State,
                             bool& Accept) {
  TImageDisplay::DragOver(Source, X, Y, State, Accept);
  auto* list = dynamic_cast<TFilteredLocationListView*>(Source);
  // Replaces the base's answer. The drop is accepted although the image takes no joints, so that
  // DragDrop can explain where to drop them.
  Accept = list && list->SelCount() > 0;
}

void TRouteDisplay::DragDrop(platform::vcl::TObject* Source, int X, int Y) {
  TImageDisplay::DragDrop(Source, X, Y);
  auto* list = dynamic_cast<TFilteredLocationListView*>(Source);
  if (!list) return;
  std::vector<const TLocationListItem*> dropped;
  for (int i = 0; i < list->ItemCount(); ++i)
    if (list->Item(i)->Selected()) dropped.push_back(list->Item(i));
  if (dropped.empty()) return;
  const String title = TranslateKey(u"[noun]Inspection Routes");
  if (dropped.size() > 1) {
    uni::ShowMessageDlg(title, TranslateKey(u"The dropped joints were not added to the route"),
                        TranslateKey(u"To add them, drop them on the route list."),
                        platform::vcl::TMsgDlgType::mtInformation);
    return;
  }
  THotSpot spot;
  const bool onImage = FImageMediator && FImageMediator->ActiveImageLoaded() &&
                       FImageMediator->ActiveImage()->FindHotSpot(dropped[0]->Location(), spot);
  uni::ShowMessageDlg(
      title, typs::TranslateKeyFmt(u"“%s” was not added to the route", {dropped[0]->Caption()}),
      onImage ? TranslateKey(u"To add it, drop it on the route list or double-click its hotspot in the image.")
              : TranslateKey(u"It has no hotspot on this image. To add it, drop it on the route list."),
      platform::vcl::TMsgDlgType::mtInformation);
}

void TRouteDisplay::CalcHotSpotBounds(g32::TG32Pixmap* Pixmap, const THotSpotDisplay& Display, const String& Caption,
                                      const TPoint& L, const TPoints& Targets, THotSpotBounds& Bounds) {
  TImageDisplay::CalcHotSpotBounds(Pixmap, Display, Caption, L, Targets, Bounds);
  TRouteMediator* m = RouteMediator();
  const int32_t n = m ? m->FindHotSpotPosition(Display.HotSpot) : 0;
  // Makes room in the label for the number badge. DrawHotSpot computes the same width, number plus
  // 9 scaled pixels, and takes it off the left side again, so the two sums must stay equal.
  if (n > 0) Bounds.LabelBounds.Right += TextWidth(Pixmap ? Pixmap->DC() : nullptr, IntToStr(n)) + HotSpotMetrics().Px(9);
}

void TRouteDisplay::HandleMouseDown(const TPoint& P, TShiftState Shift, const THitTestResult& Hit, TMouseMode& Mode) {
  TImageDisplay::HandleMouseDown(P, Shift, Hit, Mode);
  TRouteMediator* m = RouteMediator();
  if (!m || Hit.Zone == hzNone || !m->ActiveImageLoaded()) return;
  THotSpot found;
  if (!FindActiveHotSpot(Hit.HotSpot, found)) return;
  // A double click adds the hot spot's joint at the end of the route, which -1 stands for; a
  // single press starts a drag that the route list can take.
  if (Shift & ssDouble)
    m->AddRouteItem(found.Location, -1, 0);
  else
    BeginDrag(true);
}

namespace {


g32::TFloatPoint Pt(float x, float y) { return g32::TFloatPoint(x, y); }

void FillPolygon(g32::TG32Pixmap* p, std::initializer_list<g32::TFloatPoint> pts) {
  g32::TPath path;
  bool first = true;
  for (const g32::TFloatPoint& q : pts) {
    if (first)
      path.MoveTo(q);
    else
      path.LineTo(q);
    first = false;
  }
  path.Close();
  g32::FillPath(p->RC, path, kRouteGreen, g32::frNonZero);
}

// How far the points lie outside Area, summed over both axes.
float Excess(std::initializer_list<g32::TFloatPoint> Points, const g32::TFloatRect& Area) {
  // The result is 0 exactly when all points lie inside or on the edge. A point 3 left of the area
  // and another 2 below it give 5.
  float out = 0;
  for (const g32::TFloatPoint& q : Points)
    out += std::max(Area.Left - q.X, 0.0f) + std::max(q.X - Area.Right, 0.0f) + std::max(Area.Top - q.Y, 0.0f) +
           std::max(q.Y - Area.Bottom, 0.0f);
  return out;
}

// The band from A to B bows to the left of travel; where that bow would
// leave Area (the picture), to the right, and where neither fits, as far
// as the picture lets it. The band's curves lie within the hull of their
// control points, so a bow whose points lie in the picture is drawn there.
void DrawArrow(g32::TG32Pixmap* p, g32::TFloatPoint A, g32::TFloatPoint B, const g32::TFloatRect& Area,
               const THotSpotMetrics& M) {
  const float w = M.PxF(4), shortest = M.PxF(16);
  const float dx = B.X - A.X, dy = B.Y - A.Y;
  // When the stops are close together on both axes a bowed band would have no room, so a plain
  // line joins them.
  if (std::fabs(dx) < shortest && std::fabs(dy) < shortest) {
    g32::RenderContextDrawWideLine(p->RC, kRouteGreen, A.X, A.Y, B.X, B.Y, w);
    return;
  }
  const float len = std::max(std::sqrt(dx * dx + dy * dy), 1.0f);
  // A vector at right angles to the travel, a sixth of w long. The band's half width is given in
  // multiples of it: 1 at the start, growing to 4 at the end, so the wide end shows the direction.
  const float nx = dy / len * w / 6, ny = -dx / len * w / 6;
  float bx = 0, by = 0;
  const auto at = [&](float t, float k) { return Pt(A.X + t * dx + bx + k * nx, A.Y + t * dy + by + k * ny); };
  // Sets the bow and measures how far its control points leave the area. The bow is a fifth of the
  // distance: from (0,10) to (100,10) with s = 1 the middle line's control points are (30,-10) and
  // (70,-10), above a picture whose top is 1, while s = -1 puts them at y = 30.
  const auto outside = [&](float s) {
    bx = s * 0.2f * dy;
    by = s * -0.2f * dx;
    return Excess({at(0.3f, 2), at(0.7f, 3), at(0.7f, -3), at(0.3f, -2)}, Area);
  };
  float best = 1, least = outside(1);
  // Tries the other side first, then ever flatter bows, and stops at the first that fits. The
  // strict comparison keeps the earlier, stronger bow when two are equally far outside.
  for (const float s : {-1.0f, 0.75f, -0.75f, 0.5f, -0.5f, 0.25f, -0.25f, 0.0f}) {
    if (least <= 0) break;
    const float e = outside(s);
    if (e < least) {
      least = e;
      best = s;
    }
  }
  // Called for its effect on bx and by: the loop leaves them at the last bow tried, which need not
  // be the best one.
  outside(best);
  g32::TPath path;
  path.MoveTo(A.X + nx, A.Y + ny);
  path.CurveTo(at(0.3f, 2), at(0.7f, 3), Pt(B.X + 4 * nx, B.Y + 4 * ny));
  path.LineTo(B.X - 4 * nx, B.Y - 4 * ny);
  path.CurveTo(at(0.7f, -3), at(0.3f, -2), Pt(A.X - 2 * nx, A.Y - 2 * ny));
  path.LineTo(A.X - nx, A.Y - ny);
  path.LineTo(A.X + nx, A.Y + ny);
  path.Close();
  g32::FillPath(p->RC, path, kRouteGreen, g32::frNonZero);
}

// A marker arrow of 20 pixels at 96 DPI, centred on g; Bits 4 points up,
// 8 down.
void DrawMarkerArrow(g32::TG32Pixmap* p, int32_t Bits, float x, float g, const THotSpotMetrics& M) {
  const bool up = Bits & 4, down = Bits & 8;
  const auto X = [&](float v) { return x + M.PxF(v); };
  const auto G = [&](float v) { return g + M.PxF(v); };
  // The double arrow reaches 10 to each side of g. A single arrow starts at g and extends 20 in
  // its direction, so the caller has to place g differently for each form.
  if (up && down) {
    FillPolygon(p, {Pt(X(-3), G(-1)), Pt(X(3), G(-1)), Pt(X(3), G(1)), Pt(X(-3), G(1))});
    FillPolygon(p, {Pt(X(-6.5f), G(-1)), Pt(x, G(-10)), Pt(X(6.5f), G(-1))});
    FillPolygon(p, {Pt(X(-6.5f), G(1)), Pt(X(6.5f), G(1)), Pt(x, G(10))});
  } else if (up) {
    FillPolygon(p, {Pt(X(-3), G(-11)), Pt(X(3), G(-11)), Pt(X(3), g), Pt(X(-3), g)});
    FillPolygon(p, {Pt(X(-6.5f), G(-11)), Pt(x, G(-20)), Pt(X(6.5f), G(-11))});
  } else if (down) {
    FillPolygon(p, {Pt(X(-3), g), Pt(X(3), g), Pt(X(3), G(11)), Pt(X(-3), G(11))});
    FillPolygon(p, {Pt(X(-6.5f), G(11)), Pt(X(6.5f), G(11)), Pt(x, G(20))});
  }
}

}  // namespace

void TRouteDisplay::DrawBeforeHotSpots(g32::TG32Pixmap* Pixmap, const TPoint& Offset, THotSpotDisplays& Displays) {
  TRouteMediator* m = RouteMediator();
  if (!m) return;
  TImage* image = m->ActiveImage();
  VELMORA_ASSERT(image, "TRouteDisplay: DrawBeforeHotSpots Image is unassigned");
  const int32_t current = image->Position();
  const THotSpotMetrics M = HotSpotMetrics();
  const TRouteItems& items = m->Route().GetItems();
  const auto screen = [&](int32_t k) {
    const TVectorF& t = Displays[static_cast<size_t>(k)].TargetsScreenPos.front();
    return Pt(t.X + float(Offset.X), t.Y + float(Offset.Y));
  };
  const auto displayOf = [&](const TLocation& l) {
    // Displays without a target on the screen count as absent, because screen() reads the first
    // target without a test.
    for (size_t k = 0; k < Displays.size(); ++k)
      if (Displays[k].HotSpot.Location == l && !Displays[k].TargetsScreenPos.empty()) return static_cast<int32_t>(k);
    return -1;
  };
  // The picture, less the pixel that anti-aliasing blends at a band's edge.
  const g32::TFloatRect picture{float(Offset.X + 1), float(Offset.Y + 1), float(Offset.X + FScaledPixmapSize.X - 1),
                                float(Offset.Y + FScaledPixmapSize.Y - 1)};
  TNotConnectedInfoArray markers;
  const auto mark = [&](const TLocation& other, bool incoming, int32_t k) {
    // If the other stop's image is not loaded yet, no marker is noted in this paint; the lookup
    // has queued the image, and the repaint after the fetch adds it.
    if (TImage* o = FetchedImageWithLocation(m, other)) AddNotConnected(markers, current, o->Position(), incoming, k);
  };
  // Holds the display of the previous stop, or -1 when that stop is not on this image. For stops
  // A, B, C with B elsewhere, A gets an outgoing marker towards B, prev falls to -1, and C gets an
  // incoming marker from B. With several stops elsewhere in a row, the first decides A's arrow and
  // the last decides C's.
  int32_t prev = -1;
  for (size_t i = 0; i < items.size(); ++i) {
    const int32_t cur = displayOf(items[i].Location);
    if (cur >= 0) {
      const g32::TFloatPoint P = screen(cur);
      const float a = M.PxF(4), b = M.PxF(5);
      const int32_t round = M.Px(8);
      g32::FillRoundRect(Pixmap->RC, TRect{RoundEven(P.X - a), RoundEven(P.Y - a), RoundEven(P.X + b), RoundEven(P.Y + b)},
                         round, kStopDot, round, round, round);
      if (prev >= 0) DrawArrow(Pixmap, screen(prev), P, picture, M);
      if (i > 0 && prev == -1 && items[i].Position > 0) mark(items[i - 1].Location, true, cur);
      prev = cur;
    } else if (prev >= 0) {
      mark(items[i].Location, false, prev);
      prev = -1;
    }
  }
  // Markers are drawn after the whole path, so later bands do not cover them, and after both
  // directions of a stop have been merged into one entry.
  for (const TNotConnectedInfo& info : markers) {
    const g32::TFloatPoint P = screen(info.DisplayIndex);
    const float a = M.PxF(8), b = M.PxF(9);
    const int32_t round = M.Px(8);
    g32::FillRoundRect(Pixmap->RC, TRect{RoundEven(P.X - a), RoundEven(P.Y - a), RoundEven(P.X + b), RoundEven(P.Y + b)},
                       round, kRouteGreen, round, round, round);
    // Picks g so that each arrow fills the span from 10 to 30 pixels away from the stop. Above it,
    // an up arrow starts at y - 10 and ends at y - 30, a down arrow runs the other way, and a
    // double arrow is centred at y - 20.
    const auto centre = [&M](int32_t bits, bool above, float y) {
      if ((bits & 12) == 12) return above ? y - M.PxF(20) : y + M.PxF(20);
      if (bits & 4) return above ? y - M.PxF(10) : y + M.PxF(30);
      return above ? y - M.PxF(30) : y + M.PxF(10);
    };
    if (info.ArrowTop) DrawMarkerArrow(Pixmap, info.ArrowTop, P.X, centre(info.ArrowTop, true, P.Y), M);
    if (info.ArrowBottom) DrawMarkerArrow(Pixmap, info.ArrowBottom, P.X, centre(info.ArrowBottom, false, P.Y), M);
  }
}

void TRouteDisplay::DrawHotSpot(g32::TG32Pixmap* Pixmap, const TPoint& Offset, const THotSpotDisplay& Display,
                                const String& Caption, const THotSpotBounds& Bounds, bool Selected, int Pass) {
  TRouteMediator* m = RouteMediator();
  const int32_t n = m ? m->FindHotSpotPosition(Display.HotSpot) : 0;
  // Hot spots that are not numbered stops look as they do in the plain image display.
  if (n <= 0) {
    TImageDisplay::DrawHotSpot(Pixmap, Offset, Display, Caption, Bounds, Selected, Pass);
    return;
  }
  const String number = IntToStr(n);
  const THotSpotMetrics M = HotSpotMetrics();
  const int32_t edge = M.Px(1), strip = M.Px(4), round = M.Px(5);
  const int32_t bw = TextWidth(Pixmap->DC(), number) + M.Px(9);
  const THotSpotColors c = HotSpotColors(Selected);
  auto& rc = Pixmap->RC;
  const TRect label{Bounds.LabelBounds.Left + Offset.X, Bounds.LabelBounds.Top + Offset.Y,
                    Bounds.LabelBounds.Right + Offset.X, Bounds.LabelBounds.Bottom + Offset.Y};
  // The halo goes round the full label, badge included, and is drawn before the base paints the
  // narrowed label.
  if (Pass == 0) FrameHotSpotRing(rc, label, round, c.Halo, edge);
  THotSpotBounds narrow = Bounds;
  narrow.LabelBounds.Left += bw;
  TImageDisplay::DrawHotSpot(Pixmap, Offset, Display, Caption, narrow, Selected, Pass);
  // The badge takes the part of the label that the base was told to leave free. With a label from
  // 100, an edge of 1 and a number 7 wide, bw is 16: the badge spans 101 to 116, the base label
  // starts at 116, and the strip covers 116 to 120 to hide the rounded corners there.
  const TRect q{label.Left + edge, label.Top + edge, label.Left + bw, label.Bottom - edge};
  // The strip that joins the badge to the label.
  Pixmap->FillRect(TRect{q.Right, q.Top, q.Right + strip, q.Bottom}, c.Fill);
  Pixmap->FillRect(TRect{q.Right, q.Top, q.Right + strip, q.Top + edge}, c.Line);
  Pixmap->FillRect(TRect{q.Right, q.Bottom - edge, q.Right + strip, q.Bottom}, c.Line);
  // The line colour is opaque: a wider frame is the badge filled with it
  // under the badge inset by the extra width.
  if (edge > 1) g32::FillRoundRect(rc, q, strip, c.Line, 0, strip, 0);
  const int32_t k = std::max(edge - 1, 0), inner = std::max(strip - k, 0);
  g32::FillFrameRoundRect(rc, TRect{q.Left + k, q.Top + k, q.Right - k, q.Bottom - k}, inner, c.Line, kBadgeGrey, 0,
                          inner, 0);
  win::HDC dc = Pixmap->DC();
  win::SetBkMode(dc, win::TRANSPARENT);
  win::SetTextColor(dc, c.Text);
  win::RECT r{q.Left, q.Top, q.Right, q.Bottom};
  win::DrawTextW(dc, number.c_str(), static_cast<int>(number.size()), &r,
                 win::DT_CENTER | win::DT_VCENTER | win::DT_SINGLELINE | win::DT_NOPREFIX);
}

}  // namespace velmora
