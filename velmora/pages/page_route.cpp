#include "velmora/pages/page_route.h"

#include <algorithm>
#include <cmath>

#include "libs/typs/eventlog.h"
#include "libs/typs/settings_manager.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_observable.h"
#include "libs/uni/src/uni_sidepanel.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "libs/uni/src/uni_toolbar.h"
#include "platform/rtl/rtl_convert.h"
#include "velmora/pages/dlg_import_routes.h"
#include "velmora/pages/dlg_part.h"
#include "velmora/pages/page_product_helper.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_route.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"
#include "velmora/shell/nav_tree.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TRoutePage, TEntityPage)

using namespace platform::vcl;
namespace win = platform::win;
using platform::rtl::IntToStr;
using typs::TranslateKey;

namespace {

constexpr int kEditRight = 4;
constexpr TColor kEdgeColor = 0x606060;     // RGB(96, 96, 96)
constexpr TColor kPanelColor = 0xA0A0A0;    // RGB(160, 160, 160)

// The image that was active when a route page was last left, and its part:
// the next route page of the same part opens there.
int32_t gLastActiveImageId = 0;
int32_t gLastPartId = 0;

struct TBusy {
  TBusy() { uni::BeginLongOperation(); }
  ~TBusy() { uni::EndLongOperation(); }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;
};

uni::TUBItem* AddItem(uni::TUBCustomItem* Parent, const String& Caption, std::function<void()> Handler) {
  auto* item = new uni::TUBItem(Parent, -1, Caption);
  item->OnClick = [Handler](TObject*) { Handler(); };
  return item;
}

}  // namespace

TAssignMenuItem::TAssignMenuItem(uni::TUBCustomItem* AParent, int AIndex, const String& ACaption,
                                 int32_t ARouteItemId, int32_t AImageId)
    : uni::TUBItem(AParent, AIndex, ACaption), FRouteItemId(ARouteItemId), FImageId(AImageId) {}

TRoutePage::~TRoutePage() {
  // The panels resize while they are taken down: nothing is stored then.
  OnResize = nullptr;
  for (uni::TSidePanel* p : {FImagePanel, FRightPanel, FLocationsPanel, FRoutePanel})
    if (p) p->OnResize = nullptr;
  SaveViewStates();
  DetachViews();
  FRouteMediator.reset();
}

void TRoutePage::DetachViews() {
  if (FImageTabs) FImageTabs->SetMediator(nullptr);
  if (FLocationList) FLocationList->SetMediator(nullptr);
  if (FRouteList) FRouteList->SetMediator(nullptr);
  if (FImageDisplay) FImageDisplay->SetMediator(nullptr);
}

// ------------------------------------------------------------------ building

void TRoutePage::Build() {
  uni::TUniImageList* tools = SharedImageLists().ToolbarImagesSmall.get();

  FImagePanel = new uni::TSidePanel(this);
  FImagePanel->SetParent(this);
  FImagePanel->SetAlign(TAlign::alClient);
  FImagePanel->OnResize = [this](TObject* Sender) { HandlePanelResize(Sender); };

  FImageStrip.Build(FImagePanel, tools);
  FImageStrip.AddButton(TranslateKey(u"[action]Zoom In"), "zoom plus", [this] { FImageDisplay->ZoomIn(1); });
  FImageStrip.AddButton(TranslateKey(u"[action]Zoom Out"), "zoom minus", [this] { FImageDisplay->ZoomIn(-1); });
  FImageStrip.AddButton(TranslateKey(u"[action]Add All"), "orange plus", [this] { AddAll(); });
  FImageTabs = new TImageTabs(FImageStrip.Panel(), true);
  FImageStrip.PlaceTabs(FImageTabs);

  FRightPanel = new uni::TSidePanel(this);
  FRightPanel->SetParent(this);
  FRightPanel->SetAlign(TAlign::alRight);
  FRightPanel->OnResize = [this](TObject* Sender) { HandlePanelResize(Sender); };
  FRightPanel->SetUserSize(GetPageSettingInt(u"total-width", 500), 500);
  FLocationsPanel = new uni::TSidePanel(FRightPanel);
  FRoutePanel = new uni::TSidePanel(FRightPanel);
  for (uni::TSidePanel* p : {FLocationsPanel, FRoutePanel}) {
    p->SetParent(FRightPanel);
    p->SetEdgeColor(kEdgeColor);
    p->SetColor(kPanelColor);
    p->SetSplitterSize(1);
    p->OnResize = [this](TObject* Sender) { HandleRightPanelResize(Sender); };
  }
  FLocationsPanel->SetAlign(TAlign::alClient);
  FRoutePanel->SetAlign(TAlign::alRight);
  FRoutePanel->SetUserSize(GetPageSettingInt(u"route-width", 250), 250);

  FLocationList = new TFilteredLocationListView(FLocationsPanel);
  FLocationList->SetParent(FLocationsPanel);
  FLocationList->SetAlign(TAlign::alClient);
  FLocationList->OnItemDblClick = [this](TObject*, uni::TUniListBoxItem* Item) {
    if (FRouteMediator && Item) FRouteMediator->AddRouteItem(static_cast<TLocationListItem*>(Item)->Location(), -1, 0);
  };
  // Enter does from the keyboard what the double-click does: the joints
  // chosen (or the one the keys are on) become stops at the end.
  FLocationList->OnKeyDown = [this](TObject*, uint16_t& Key, platform::vcl::TShiftState Shift) {
    if (Key != win::VK_RETURN || (Shift & (ssShift | ssCtrl | ssAlt)) != 0 || !FRouteMediator) return;
    TLocations locations;
    for (int i = 0; i < FLocationList->ItemCount(); ++i)
      if (FLocationList->Item(i)->Selected()) locations.push_back(FLocationList->Item(i)->Location());
    if (locations.empty() && FLocationList->FocusedItem)
      locations.push_back(static_cast<TLocationListItem*>(FLocationList->FocusedItem)->Location());
    Key = 0;
    if (locations.empty()) return;
    TRouteItems added;
    FRouteMediator->AddRouteItem(locations, added, -1, 0);
  };
  FLocationListFilters = new TLocationListFilters(FLocationsPanel, FLocationList);
  FLocationListFilters->SetParent(FLocationsPanel);
  FLocationListFilters->SetAlign(TAlign::alTop);
  // The filter above its list comes before it for the keys too.
  FLocationListFilters->SetTabOrder(0);
  FLocationListFilters->SetCaption(TranslateKey(u"[location-filter]{prompt}Filter:"));
  FLocationListFilters->OnChange = [this](TObject*) {
    SetPageSettingInt(u"locations-filter", FLocationListFilters->SelectedFilter(), true);
  };

  FRouteList = new TRouteListView(FRoutePanel);
  FRouteList->SetParent(FRoutePanel);
  FRouteList->SetAlign(TAlign::alClient);
  FRouteList->SetEmptyText(TranslateKey(u"Drag items from the list or double click hotspots in the image."));
  // Del in the list reaches the page's keys, which delete the selected
  // stops: the list's own Delete event would send a second request.
  FRouteMenu = new uni::TUBPopupMenu(this);

  FImageDisplay = new TRouteDisplay(FImagePanel);
  FImageDisplay->SetParent(FImagePanel);
  FImageDisplay->SetAlign(TAlign::alClient);
  FImageDisplay->PanCursor = crHandGrab;
  FPictureMenu = new uni::TUBPopupMenu(FImageDisplay);
  AddItem(FPictureMenu->Items(), TranslateKey(u"[action]Zoom In"), [this] { FImageDisplay->ZoomIn(1); });
  AddItem(FPictureMenu->Items(), TranslateKey(u"[action]Zoom Out"), [this] { FImageDisplay->ZoomIn(-1); });
  AddItem(FPictureMenu->Items(), TranslateKey(u"[action]Zoom Reset"), [this] { FImageDisplay->ZoomReset(); });

  OnResize = [this](TObject* Sender) {
    HandlePanelResize(Sender);
    FRightPanel->UpdateSize();
    FImageStrip.Panel()->UpdateSize();
  };
}

void TRoutePage::HandleRightPanelResize(TObject*) {
  // Resizing fires this often: written behind, never waiting for the disk,
  // in the 96-DPI units the page is laid out in, for screens of any density.
  typs::TSettingsBatch batch(SettingsManager());
  auto units = [this](int px) { return static_cast<int>(std::lround(px * 96.0 / PixelsPerInch)); };
  // The widths the user gave them, not the narrower ones a small window makes.
  if (FRoutePanel->UserSize().X > 0) SetPageSettingInt(u"route-width", units(FRoutePanel->UserSize().X), true);
  if (FRightPanel->UserSize().X > 0) SetPageSettingInt(u"total-width", units(FRightPanel->UserSize().X), true);
}

void TRoutePage::Dispatch(TMessage& Message) {
  if (Message.Msg == win::WM_CONTEXTMENU) {
    const auto from = reinterpret_cast<win::HWND>(Message.WParam);
    const int x = static_cast<int16_t>(Message.LParam & 0xFFFF), y = static_cast<int16_t>((Message.LParam >> 16) & 0xFFFF);
    if (FRouteList && FRouteList->HandleAllocated() && from == FRouteList->Handle()) {
      BuildRouteMenu();
      FRouteMenu->Popup(x, y);
      return;
    }
    if (FImageDisplay && FImageDisplay->HandleAllocated() && from == FImageDisplay->Handle()) {
      FPictureMenu->Popup(x, y);
      return;
    }
  }
  TEntityPage::Dispatch(Message);
}

// ------------------------------------------------------------------ state

void TRoutePage::Populate() {
  TEntityPage::Populate();
  // Read only: the program never writes it.
  const bool binding = platform::rtl::StrToIntDef(ReadPageSetting(u"allow-image-binding", u"0"), 0) != 0;
  DetachViews();
  FRouteMediator.reset();
  std::unique_ptr<TRoute> route = GetRoute(EntityId());
  std::unique_ptr<TPart> part;
  if (route) {
    FPartId = route->GetPartId();
    part = GetPart(FPartId);
  }
  if (!route || !part) {
    // Nothing to edit: the page stays empty, and the log says why.
    typs::WriteLogEntry(typs::llError, u"TRoutePage",
                        route ? u"The part " + IntToStr(FPartId) + u" of the route " + IntToStr(EntityId()) +
                                    u" could not be read."
                              : u"The route " + IntToStr(EntityId()) + u" could not be read.",
                        u"");
    FImageTabs->DeleteItems();
    FLocationList->Clear();
    FRouteList->Clear();
    FLocationListFilters->UpdateStats();
    FImageDisplay->Invalidate();
    return;
  }
  FRouteMediator = std::make_unique<TRouteMediator>(part.get(), std::move(route), binding);
  part.reset();
  FImageTabs->SetMediator(FRouteMediator.get());
  FImageTabs->Populate();
  FLocationList->SetMediator(FRouteMediator.get());
  FLocationList->Populate();
  FLocationList->KeepPopulatedSelection();
  FRouteList->SetMediator(FRouteMediator.get());
  FRouteList->Populate();
  FImageDisplay->SetMediator(FRouteMediator.get());
  FLocationListFilters->SetSelectedFilter(GetPageSettingInt(u"locations-filter", FLocationListFilters->SelectedFilter()));
  FLocationListFilters->UpdateStats();
  FRouteMediator->SetAllowEditing(CheckAccess(kEditRight, false));
  Repaint();
  RestoreViewStates();
}

void TRoutePage::LoggedInUserChanged() {
  TEntityPage::LoggedInUserChanged();
  if (FRouteMediator) FRouteMediator->SetAllowEditing(CheckAccess(kEditRight, false));
}

void TRoutePage::Retire() {
  // The next page may be made before this one is freed: it must find them.
  SaveViewStates();
  TEntityPage::Retire();
}

void TRoutePage::SaveViewStates() {
  if (FViewStatesSaved || !FRouteMediator || !FImageDisplay) return;
  FViewStatesSaved = true;
  TImageDisplayStates states;
  FImageDisplay->GetImageStates(states);
  for (const TImageDisplayState& s : states)
    TRouteListSelectionStore::SetImageSettings(s.ImageId, {s.Zoom, s.RelShiftX, s.RelShiftY});
  gLastActiveImageId = FRouteMediator->ActiveImageIndex().Id;
  gLastPartId = FRouteMediator->PartId();
}

void TRoutePage::RestoreViewStates() {
  const TImageIndexes& images = FRouteMediator->ImageIndexes();
  if (gLastPartId == FRouteMediator->PartId()) {
    TImageDisplayStates states;
    for (const TImageIndex& i : images) {
      const TImageStore s = TRouteListSelectionStore::GetImageSettings(i.Id);
      states.push_back({i.Id, s.ZoomLevel, s.RelShiftX, s.RelShiftY});
    }
    FImageDisplay->SetImageStates(states);
  }
  if (images.empty()) return;
  // An image deleted since it was left: the first one instead.
  int32_t active = images[0].Id;
  if (gLastPartId == FRouteMediator->PartId() &&
      std::any_of(images.begin(), images.end(), [](const TImageIndex& i) { return i.Id == gLastActiveImageId; }))
    active = gLastActiveImageId;
  FRouteMediator->SetActiveImage(active);
}

// ------------------------------------------------------------------ keys and menus

void TRoutePage::ExecuteKeyDownHandler(TMessage& Message) {
  TEntityPage::ExecuteKeyDownHandler(Message);
  // Every key of the route's own acts on its stops and picture, which are
  // chosen in the page: from the navigation tree none of them acts.
  if (!FRouteMediator || FDefferedFromTree) return;
  const uint16_t key = FDefferedKey;
  const auto shift = static_cast<TShiftState>(FDefferedShift) & (ssShift | ssAlt | ssCtrl);
  if (key == 'A' && shift == ssCtrl) FRouteMediator->Notify(rmeSelectAll);
  if (key == 'I' && shift == ssCtrl) FRouteMediator->Notify(rmeInvertSelection);
  if (key == win::VK_ESCAPE && shift == 0) FRouteMediator->SetSelectedLocations({}, {});
  if (key == win::VK_DELETE && shift == 0) FRouteList->DeleteSelected();
  if (key == 'R' && shift == ssCtrl) FImageDisplay->ZoomReset();
}

void TRoutePage::BuildRouteMenu() {
  uni::TUBCustomItem* root = FRouteMenu->Items();
  root->Clear();
  if (!FRouteMediator) return;
  const int selected = FRouteList->SelCount();
  if (FRouteMediator->AllowEditing()) {
    AddItem(root, TranslateKey(u"[action]Remove"), [this] { FRouteList->DeleteSelected(); })->SetEnabled(selected > 0);
    AddItem(root, TranslateKey(u"[action]Import"), [this] { ImportRoute(); });
    if (selected == 1 && FRouteMediator->AllowImageBinding()) {
      auto* stop = static_cast<TRouteListItem*>(FRouteList->FirstSelectedItem());
      TRouteItem item;
      TLocationIndex index;
      if (FRouteMediator->Route().FindItemByPosition(stop->RouteItemPosition(), item) &&
          FRouteMediator->FindLocationIndex(item.Location, index) && index.HotSpotCount > 1) {
        const int32_t cur = item.ImageId < 1 ? 0 : FRouteMediator->ImagePlace(item.ImageId);
        int32_t n = 0;
        for (const TImageIndex& image : FRouteMediator->ImageIndexes()) {
          ++n;
          TAssignMenuItem* assign = nullptr;
          if (n == cur)
            assign = new TAssignMenuItem(root, -1, TranslateKey(u"Unassign from image:") + u" " + IntToStr(n), item.Id, 0);
          else if (std::find(image.HotSpotWBList.begin(), image.HotSpotWBList.end(), item.Location.Id) !=
                   image.HotSpotWBList.end())
            assign = new TAssignMenuItem(root, -1, TranslateKey(u"Assign to image:") + u" " + IntToStr(n), item.Id,
                                         image.Id);
          if (!assign) continue;
          assign->OnClick = [this, assign](TObject*) {
            FRouteMediator->UpdateRouteItemImageId(assign->RouteItemId(), assign->ImageId());
          };
        }
      }
    }
  }
  AddItem(root, TranslateKey(u"[action]Export"), [this] { FRouteList->CopySelected(); })->SetEnabled(selected > 0);
  AddItem(root, TranslateKey(u"[action]Select All"), [this] { FRouteMediator->Notify(rmeSelectAll); });
  AddItem(root, TranslateKey(u"[action]Invert Selection"), [this] { FRouteMediator->Notify(rmeInvertSelection); });
}

// ------------------------------------------------------------------ commands

void TRoutePage::AddAll() {
  if (!CheckAccess(kEditRight, true) || !FRouteMediator) return;
  const TLocations locations = FLocationList->AllLocations();
  if (locations.empty()) {
    uni::ShowMessageDlg(TranslateKey(u"No joints to add"), TranslateKey(u"There are no joints to add to this route"),
                        TranslateKey(u"Either the list is empty or all items have already been added."),
                        TMsgDlgType::mtInformation);
    return;
  }
  const String instruction =
      locations.size() == 1
          ? TranslateKey(u"Confirm adding joint from filter list?")
          : typs::TranslateKeyFmt(u"Confirm adding all (%d) joints from filter list?", {int32_t(locations.size())});
  if (!uni::ConfirmDlg(TranslateKey(u"Confirm adding all joints?"), instruction,
                       TranslateKey(u"This will add all the joints in the filtered side panel to the current route, "
                                    u"sorted in alphabetical order. Joints that are already in the current route will "
                                    u"be skipped. Proceed?"),
                       TMsgDlgType::mtConfirmation))
    return;
  TRouteItems added;
  FRouteMediator->AddRouteItems(locations, added, 0, 0);
}

void TRoutePage::ImportRoute() {
  if (!FRouteMediator) return;
  const TLocations locations = FLocationList->AllLocations();
  if (!CheckAccess(kEditRight, true)) return;
  TImportRoutesDlg dialog(nullptr, FRouteMediator->Route().GetId(), locations, FRouteMediator.get());
  dialog.Execute();
}

int32_t TRoutePage::CreateRoute(int32_t PartId, const std::vector<String>& ExistingNames, const String& PartCaption) {
  String name = MakeUniqueName(TranslateKey(u"[noun]Route"), ExistingNames);
  if (!uni::InputTextDlg(name, TMsgDlgType::mtCustom, TranslateKey(u"[noun]Inspection Routes"),
                         TranslateKey(u"Create Inspection Route"), TranslateKey(u"{prompt}Inspection route name:"),
                         TranslateKey(u"[action]Create"), uni::AllowSame, MaxEntityNameLength(), kSoftNameLength,
                         &ExistingNames, nullptr, nullptr))
    return 0;
  TBusy busy;
  std::unique_ptr<TPart> part = GetPart(PartId);
  if (!part) RaisePartNotRead(PartCaption.empty() ? platform::rtl::IntToStr(PartId) : PartCaption);
  return velmora::CreateRoute(name, part->MeasurementType(), PartId);
}

void TRoutePage::CloneRoute() {
  int32_t id = 0;
  {
    TBusy busy;
    id = CopyRoute(EntityId());
    NotifyProductIndexChanged();
  }
  SelectNavNode(TRoutePage::Class(), id);
}

bool TRoutePage::RenameRoute() {
  if (!FRouteMediator) return false;
  String name = FRouteMediator->Route().GetName();
  std::vector<String> existing;
  if (std::unique_ptr<TPart> part = GetPart(FRouteMediator->PartId()))
    for (const TRouteIndex& r : part->Routes()) existing.push_back(r.Name);
  if (!uni::InputTextDlg(name, TMsgDlgType::mtCustom, TranslateKey(u"[noun]Inspection Routes"),
                         TranslateKey(u"Rename Inspection Route"), TranslateKey(u"{prompt}Inspection route name:"),
                         TranslateKey(u"[action]Rename"), 0, MaxEntityNameLength(), kSoftNameLength, &existing,
                         nullptr, nullptr))
    return false;
  TBusy busy;
  UpdateRoute(EntityId(), name, FRouteMediator->Route().GetComment());
  FRouteMediator->RefreshRoute();
  NotifyProductIndexChanged();
  return true;
}

bool TRoutePage::DeleteRoute() {
  const String routeName = FRouteMediator ? FRouteMediator->Route().GetName() : String();
  const String text =
      typs::TranslateKeyFmt(u"You are about to permanently delete the inspection route “%s”.", {routeName}) +
      u"\r\n\r\n" + TranslateKey(u"WARNING: This operation cannot be undone.");
  if (!uni::ConfirmDlg(TranslateKey(u"[noun]Inspection Routes"), TranslateKey(u"Delete Inspection Route"), text,
                       TMsgDlgType::mtWarning, TranslateKey(u"[action]Delete")))
    return false;
  TBusy busy;
  velmora::DeleteRoute(EntityId());
  NotifyProductIndexChanged();
  return true;
}

}  // namespace velmora
