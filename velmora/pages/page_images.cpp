/*
 * Lets a user view and edit the pictures of one part. Build makes the controls; each Populate then
 * makes a fresh mediator from the part's data and hands the same object to the tabs, the location
 * list and the picture, which must all let go of it before it is destroyed. Toolbar buttons, menu
 * items and keys end in the same command methods, which act through that mediator or the picture
 * control. Added and pasted pictures meet in PrepareAndUploadImage. Zoom, shift and the active
 * image are written to page settings on destruction and read back at the end of Populate, which
 * posts the choice of image as a message.
 */
#include "velmora/pages/page_images.h"

#include <algorithm>
#include <cmath>

#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_streaming.h"
#include "libs/typs/settings_manager.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_accel.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_baritems.h"
#include "libs/uni/src/uni_observable.h"
#include "libs/uni/src/uni_sidepanel.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "libs/uni/src/uni_toolbar.h"
#include "platform/rtl/rtl_blocked_call.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"
#include "platform/vcl/vcl_clipbrd.h"
#include "platform/win/win_clipboard.h"
#include "velmora/pages/dlg_add_image.h"
#include "velmora/pages/dlg_prepare_image.h"
#include "velmora/pages/page_bonds.h"
#include "velmora/pages/page_welds.h"
#include "velmora/services/ws_images.h"
#include "velmora/services/ws_parts.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/main_form.h"

namespace velmora {

VELMORA_DEFINE_PAGE_CLASS(TImagesPage, TEntityPage)

using namespace platform::vcl;
namespace win = platform::win;
using platform::rtl::Format;
using typs::TranslateKey;

// Add reads a picture from a file; both added and pasted pictures are then
// cropped, turned or mirrored in the prepare-image dialog before upload.
TAddImageStep TImagesPage::AddImageStep = [](TBasePage*) -> std::unique_ptr<g32::TG32Pixmap> {
  TAddImageDlg dialog(nullptr);
  if (!dialog.Execute()) return nullptr;
  // A member is not moved implicitly on return, and a unique_ptr cannot be copied, so the move has
  // to be spelled out.
  return std::move(dialog.FPixmap);
};
TPrepareImageStep TImagesPage::PrepareImageStep = [](TBasePage*, std::unique_ptr<g32::TG32Pixmap>& Picture) {
  TPrepareImageDlg dialog(nullptr);
  return dialog.Execute(Picture);
};

namespace {

constexpr int kEditRight = 4;
// All three channels are equal, so the byte order of TColor makes no difference here.
constexpr TColor kEdgeColor = 0x606060;
// Marks the Edit menu's plot item, which the menu bar makes anew each time.
constexpr intptr_t kPlotMenuTag = 0x7E51;

// Drops the sender, so that commands can be plain closures. The handler is held by value because
// it is called long after this function has returned.
uni::TUBItem* AddItem(uni::TUBCustomItem* Parent, const String& Caption, std::function<void()> Handler) {
  auto* item = new uni::TUBItem(Parent, -1, Caption);
  item->OnClick = [Handler](TObject*) { Handler(); };
  return item;
}

// Writes the text that ParseView reads back; the two must stay in step.
String FormatView(float v) { return Format(u"%f", {double(v)}); }

// Text that is not a number gives def, so a damaged zoom setting falls back to 1 instead of
// raising an error.
float ParseView(const String& s, float def) {
  double v = 0;
  return platform::rtl::TryStrToFloat(s, v) ? static_cast<float>(v) : def;
}

}  // namespace

// The order matters. Saving asks the mediator for the active image and the display for its zooms,
// so both must still be in use; the views then drop their pointers, and only after that may the
// mediator go.
TImagesPage::~TImagesPage() {
  SaveDisplayStates();
  DetachViews();
  FImageMediator.reset();
}

// The views hold plain pointers to a mediator they do not own. The tests for null let this run on
// a page that was destroyed before Build made its controls.
void TImagesPage::DetachViews() {
  if (FImageTabs) FImageTabs->SetMediator(nullptr);
  if (FLocationList) FLocationList->SetMediator(nullptr);
  if (FImageDisplay) FImageDisplay->SetMediator(nullptr);
}

// ------------------------------------------------------------------ building

void TImagesPage::Build() {
  uni::TUniImageList* tools = SharedImageLists().ToolbarImagesSmall.get();

  FLocationsPanel = new uni::TSidePanel(this);
  FLocationsPanel->SetParent(this);
  FLocationsPanel->SetAlign(TAlign::alRight);
  FLocationsPanel->SetMaxPercentage(33);
  // The stored width is in 96-DPI units, as HandleLocationsPanelResized writes it; 256 stands in
  // when nothing is stored.
  FLocationsPanel->SetUserSize(GetPageSettingInt(u"locations-width", 256), 256);
  FLocationsPanel->SetEdgeColor(kEdgeColor);
  FLocationsPanel->SetSplitterSize(1);

  FLocationListPanel = new uni::TSidePanel(FLocationsPanel);
  FLocationListPanel->SetParent(FLocationsPanel);
  FLocationListPanel->SetAlign(TAlign::alClient);
  FLocationListPanel->SetColor(0xB0B0B0);
  FLocationList = new TImageEditLocationListView(FLocationListPanel);
  FLocationListFilters = new TImageEditLocationListFilters(FLocationListPanel, FLocationList);
  FLocationListFilters->SetParent(FLocationListPanel);
  FLocationListFilters->SetAlign(TAlign::alTop);
  FLocationListFilters->SetCaption(TranslateKey(u"[location-filter]{prompt}Filter:"));
  // The filter's own starting choice is the fallback. OnChange is set only after this, so
  // restoring the choice does not store it again.
  FLocationListFilters->SetSelectedFilter(GetPageSettingInt(u"locations-filter", FLocationListFilters->SelectedFilter()));
  FLocationListFilters->OnChange = [this](TObject*) {
    SetPageSettingInt(u"locations-filter", FLocationListFilters->SelectedFilter(), true);
  };
  FLocationList->SetParent(FLocationListPanel);
  FLocationList->SetAlign(TAlign::alClient);

  auto* centre = new uni::TSidePanel(this);
  centre->SetParent(this);
  centre->SetAlign(TAlign::alClient);
  centre->OnResize = [this](TObject* Sender) { HandlePanelResize(Sender); };
  // The keys go through the page as the eye does: the picture on the left
  // first, then the filter and the list beside it.
  centre->SetTabOrder(0);

  FImageStrip.Build(centre, tools);
  FImageStrip.AddButton(TranslateKey(u"[action]Add"), "orange plus", [this] { AddImage(); });
  FImageStrip.AddButton(TranslateKey(u"[action]Delete"), "remove", [this] { DeleteImage(); });
  // Kept so that HandlePlottingChanged can tick the button while plotting is on.
  FPlotBarItems[0] =
      FImageStrip.AddButton(TranslateKey(u"[action]Plot Hotspots"), "orange plus", [this] { TogglePlotting(); });
  // FImageDisplay is made further down. The closure captures the page and reads the pointer at the
  // click, so the order does not matter here.
  FImageStrip.AddButton(TranslateKey(u"[action]Zoom In"), "zoom plus", [this] { FImageDisplay->ZoomIn(1); });
  FImageStrip.AddButton(TranslateKey(u"[action]Zoom Out"), "zoom minus", [this] { FImageDisplay->ZoomIn(-1); });
  FImageTabs = new TImageEditTabs(FImageStrip.Panel(), false);
  // This measures the toolbar at once. A button added below this line would not count towards the
  // strip's height until the panel is next resized.
  FImageStrip.PlaceTabs(FImageTabs);

  FImageDisplayPanel = new uni::TSidePanel(centre);
  FImageDisplayPanel->SetParent(centre);
  FImageDisplayPanel->SetAlign(TAlign::alClient);
  FImageDisplay = new TImageEditDisplay(FImageDisplayPanel);
  FImageDisplay->SetParent(FImageDisplayPanel);
  FImageDisplay->SetAlign(TAlign::alClient);
  FImageDisplay->PanCursor = crHandGrab;
  // The ticks on the plot items follow the display's own report, not the command, so they are
  // right however plotting was switched.
  FImageDisplay->OnPlottingChanged = [this](bool On) { HandlePlottingChanged(On); };
  // The wait state begun here is ended by one of the two handlers below. Begin and End must
  // balance, so a failed load needs its End as much as a finished one.
  FImageDisplay->OnDataLoading = [](TObject*) {
    uni::BeginLongOperationWithMessage(TranslateKey(u"{status}Downloading..."));
  };
  FImageDisplay->OnDataLoaded = [](TObject*) { uni::EndLongOperation(); };
  FImageDisplay->OnDataError = [](TObject*) { uni::EndLongOperation(); };

  BuildMenus();
  // Hooked up only now, so that the sizing done while building does not write a width to the
  // settings.
  FLocationsPanel->OnResize = [this](TObject* Sender) { HandleLocationsPanelResized(Sender); };
  // No mediator exists yet, so this only sets whether the tabs can be reordered. Populate calls it
  // again for the mediator.
  ApplyEditRights();
  // The locations panel is capped at a percentage of the room, so its width has to be worked out
  // again when the page changes size.
  OnResize = [this](TObject*) {
    FLocationsPanel->UpdateSize();
    FImageStrip.Panel()->UpdateSize();
  };
}

void TImagesPage::BuildMenus() {
  FPictureMenu = new uni::TUBPopupMenu(this);
  uni::TUBCustomItem* p = FPictureMenu->Items();
  AddCommandItem(p, TMenuCommand::mcSelectAll);
  AddCommandItem(p, TMenuCommand::mcInvertSelection);
  // Dispatch enables or disables this item each time just before the menu opens.
  FDeleteSelectedItems[0] = AddCommandItem(p, TMenuCommand::mcDeleteSelected);
  AddItem(p, TranslateKey(u"[action]Edit"), [this] { EditLocations(); });
  FPlotItem = AddItem(p, TranslateKey(u"[action]Plot Hotspots"), [this] { TogglePlotting(); });
  new uni::TUBSeparatorItem(p);
  AddItem(p, TranslateKey(u"[action]Zoom In"), [this] { FImageDisplay->ZoomIn(1); });
  AddItem(p, TranslateKey(u"[action]Zoom Out"), [this] { FImageDisplay->ZoomIn(-1); });
  AddItem(p, TranslateKey(u"[action]Zoom Reset"), [this] { FImageDisplay->ZoomReset(); });
  AddItem(p, TranslateKey(u"[page-images]Compress Image"), [this] { CompressImage(); });
  AddCommandItem(p, TMenuCommand::mcDeleteImage);

  FTabsMenu = new uni::TUBPopupMenu(this);
  uni::TUBCustomItem* t = FTabsMenu->Items();
  AddItem(t, TranslateKey(u"Add Image"), [this] { AddImage(); });
  AddItem(t, TranslateKey(u"Move Left"), [this] { MoveImage(false); });
  AddItem(t, TranslateKey(u"Move Right"), [this] { MoveImage(true); });
  AddCommandItem(t, TMenuCommand::mcDeleteImage);

  FListMenu = new uni::TUBPopupMenu(this);
  uni::TUBCustomItem* l = FListMenu->Items();
  AddCommandItem(l, TMenuCommand::mcSelectAll);
  AddCommandItem(l, TMenuCommand::mcInvertSelection);
  FDeleteSelectedItems[1] = AddCommandItem(l, TMenuCommand::mcDeleteSelected);
  new uni::TUBSeparatorItem(l);
  auto* filter = new uni::TUBSubmenuItem(l, -1, TranslateKey(u"[action]Filter"));
  // The number is the code SetSelectedFilter takes, not the place in the menu: the second entry
  // selects 3, the third 1.
  const std::pair<const char16_t*, int> filters[] = {{u"{visibility-filter}Show all items", 0},
                                                      {u"{visibility-filter}Only in this image", 3},
                                                      {u"{visibility-filter}Not in this image", 1},
                                                      {u"{visibility-filter}Not in any of the images", 2}};
  for (const auto& [key, code] : filters) {
    // C++17 does not let a lambda capture a structured binding, hence the plain copy.
    const int c = code;
    AddItem(filter, TranslateKey(key), [this, c] { FLocationListFilters->SetSelectedFilter(c); });
  }
}

// Takes the page's own message and the context menus of its three views. A context menu request
// from another window falls through to the base class.
void TImagesPage::Dispatch(TMessage& Message) {
  if (Message.Msg == UM_SELECT_IMAGE) {
    MsgSelectImage(static_cast<int32_t>(Message.WParam));
    return;
  }
  if (Message.Msg == win::WM_CONTEXTMENU) {
    // The context menus of the picture, the tabs and the list.
    const auto from = reinterpret_cast<win::HWND>(Message.WParam);
    // Screen coordinates are signed 16-bit halves of LParam and can be negative on a monitor left
    // of or above the main one: a low word of 0xFFF6 must become -10, not 65526.
    const int x = static_cast<int16_t>(Message.LParam & 0xFFFF), y = static_cast<int16_t>((Message.LParam >> 16) & 0xFFFF);
    uni::TUBPopupMenu* menu = nullptr;
    // HandleAllocated comes first because in the VCL merely reading Handle creates a window that
    // does not exist yet.
    if (FImageDisplay->HandleAllocated() && from == FImageDisplay->Handle()) menu = FPictureMenu;
    if (FImageTabs->HandleAllocated() && from == FImageTabs->Handle()) menu = FTabsMenu;
    if (FLocationList->HandleAllocated() && from == FLocationList->Handle()) menu = FListMenu;
    if (menu) {
      // Deleting the selected hot spots does something only where a selected
      // weld or bond has one on this picture.
      const bool deletable = !SelectedHotSpots().empty();
      for (uni::TUBCustomItem* item : FDeleteSelectedItems)
        if (item) item->SetEnabled(deletable);
      menu->Popup(x, y);
      return;
    }
  }
  TEntityPage::Dispatch(Message);
}

// ------------------------------------------------------------------ state

void TImagesPage::Populate() {
  TEntityPage::Populate();
  std::unique_ptr<TPart> part = GetPart(EntityId());
  // Views first let go of the old mediator.
  DetachViews();
  FImageMediator.reset();
  if (part) {
    // Made anew on each call, even for the same part, so that the views never mix old and new
    // data. GetPart may return null, and then the page goes on without a mediator.
    FImageMediator = std::make_unique<TImageEditMediator>(part->Id(), part->Images(), part->BondIndexes(),
                                                          part->WeldIndexes());
  }
  part.reset();
  if (FImageMediator) {
    // Each view gets its mediator before it is filled, since filling reads from it.
    FImageTabs->SetMediator(FImageMediator.get());
    FImageTabs->Populate();
    FLocationList->SetMediator(FImageMediator.get());
    FLocationList->Populate();
    FLocationList->KeepPopulatedSelection();
    FImageDisplay->SetMediator(FImageMediator.get());
    FLocationListFilters->UpdateStats();
  } else {
    FImageTabs->DeleteItems();
    FLocationList->Clear();
    FLocationListFilters->UpdateStats();
  }
  // The new mediator has not been told yet whether editing is allowed.
  ApplyEditRights();
  Repaint();
  RestoreDisplayStates();
}

// Another user may have other rights on the same part, so tabs and mediator are set again without
// a new Populate.
void TImagesPage::LoggedInUserChanged() {
  TEntityPage::LoggedInUserChanged();
  ApplyEditRights();
}

// AAsk is handed on to CheckAccess. Commands the user starts pass true; ApplyEditRights, which
// runs unasked, passes false.
bool TImagesPage::EditRight(bool AAsk) { return CheckAccess(kEditRight, AAsk); }

// Runs from Build, Populate and a change of user, so either the tabs or the mediator may be
// missing.
void TImagesPage::ApplyEditRights() {
  const bool allowed = EditRight(false);
  if (FImageTabs) FImageTabs->SetAllowReordering(allowed);
  if (FImageMediator) FImageMediator->SetAllowEditing(allowed);
}

void TImagesPage::RestoreDisplayStates() {
  if (!FImageMediator) return;
  TImageDisplayStates states;
  // The settings are kept under the image's id: image 12 uses zoom-12, relshift-x-12 and
  // relshift-y-12. An image with nothing stored starts at zoom 1 without a shift.
  for (const TImageIndex& i : FImageMediator->ImageIndexes()) {
    const String id = platform::rtl::IntToStr(i.Id);
    states.push_back({i.Id, ParseView(GetPageSetting(u"zoom-" + id, u"1"), 1.0f),
                      ParseView(GetPageSetting(u"relshift-x-" + id, u"0"), 0.0f),
                      ParseView(GetPageSetting(u"relshift-y-" + id, u"0"), 0.0f)});
  }
  // The states go in before an image is chosen, so that the image can open with its own zoom and
  // shift.
  FImageDisplay->SetImageStates(states);
  // Posted, not called, so that the image is chosen once the current call has returned to the
  // message loop. The page may have been populated again by then, which is why MsgSelectImage
  // checks the id and the list itself.
  if (!FImageMediator->ImageIndexes().empty())
    win::PostMessageW(Handle(), UM_SELECT_IMAGE,
                      static_cast<win::WPARAM>(GetPageSettingInt(u"image-id", FImageMediator->ImageIndexes()[0].Id)),
                      0);
}

// The last argument is false here but true for the list's width and filter: these values are kept
// for the node, those for good. The key names must match the ones RestoreDisplayStates reads.
void TImagesPage::SaveDisplayStates() {
  if (!FImageMediator || !FImageDisplay) return;
  SetPageSettingInt(u"image-id", FImageMediator->ActiveImageId(), false);
  TImageDisplayStates states;
  FImageDisplay->GetImageStates(states);
  for (const TImageDisplayState& s : states) {
    const String id = platform::rtl::IntToStr(s.ImageId);
    SetPageSetting(u"zoom-" + id, FormatView(s.Zoom), false);
    SetPageSetting(u"relshift-x-" + id, FormatView(s.RelShiftX), false);
    SetPageSetting(u"relshift-y-" + id, FormatView(s.RelShiftY), false);
  }
}

void TImagesPage::MsgSelectImage(int32_t AImageId) {
  // The first image is the fallback below, so an empty list has to be turned away here.
  if (!FImageMediator || FImageMediator->ImageIndexes().empty()) return;
  // An image deleted since the id was kept: the first image instead.
  const auto& images = FImageMediator->ImageIndexes();
  if (std::none_of(images.begin(), images.end(), [&](const TImageIndex& i) { return i.Id == AImageId; }))
    AImageId = images[0].Id;
  FImageMediator->SetActiveImage(AImageId);
  const String list = GetPageSetting(u"selected-hotspots", u"");
  if (list.empty()) return;
  TIntegerDynArray ids;
  size_t start = 0;
  // Splits the list at its commas. With "7,12" the pieces start at 0 and 2; after the last one
  // start is 5, past the size of 4, and the loop ends. Using <= also takes the empty piece after a
  // trailing comma.
  while (start <= list.size()) {
    size_t end = list.find(u',', start);
    if (end == String::npos) end = list.size();
    int32_t v = 0;
    // A piece that is no number becomes 0 and does not stop the rest: "7,x,9" gives 7, 0, 9.
    if (!platform::rtl::TryStrToInt(platform::rtl::Trim(list.substr(start, end - start)), v)) v = 0;
    ids.push_back(v);
    start = end + 1;
  }
  // Only ids with a hot spot on the active image are selected; the hot spot's kind decides which
  // list an id joins.
  TIntegerDynArray welds, bonds;
  if (TImage* image = FImageMediator->ActiveImage())
    for (const THotSpot& h : image->HotSpots())
      if (std::find(ids.begin(), ids.end(), h.Location.Id) != ids.end())
        (h.Location.Kind == ltBond ? bonds : welds).push_back(h.Location.Id);
  // Bonds come first, then welds. Both lists have the same type, so swapping them would compile
  // and select the wrong things.
  FImageMediator->SetSelectedLocations(bonds, welds);
}

// A width of 300 pixels at 144 DPI is stored as 300 * 96 / 144 = 200, and Build passes that 200
// back to the panel. A user width of 0 is not stored.
void TImagesPage::HandleLocationsPanelResized(TObject* ASender) {
  VELMORA_ASSERT(ASender, "TImagesPage: HandleLocationsPanelResized ASender is unassigned");
  auto* panel = dynamic_cast<uni::TSidePanel*>(ASender);
  VELMORA_ASSERT(panel, "TImagesPage: HandleLocationsPanelResized ASender is not a TSidePanel");
  // Resizing fires this often: written behind, never waiting for the disk.
  typs::TSettingsBatch batch(SettingsManager());
  // Stored in the 96-DPI units the page is laid out in, for screens of any density.
  // The width the user gave it, not the narrower one a small window makes.
  if (panel->UserSize().X > 0)
    SetPageSettingInt(u"locations-width", static_cast<int>(std::lround(panel->UserSize().X * 96.0 / PixelsPerInch)),
                      true);
}

// The result refers to the member itself, so entry 1 can change under a caller who keeps it over a
// later call.
const std::array<uni::TUBCustomItem*, 2>& TImagesPage::PlotBarItems() {
  // The menu bar clears its Edit menu before each filling: the item is
  // looked up again rather than kept.
  FPlotBarItems[1] = FEditMenu ? FEditMenu->FindSubitemWithTag(kPlotMenuTag, false) : nullptr;
  return FPlotBarItems;
}

void TImagesPage::HandlePlottingChanged(bool AIsPlotting) {
  if (FPlotItem) FPlotItem->SetChecked(AIsPlotting);
  // Called for its effect: entry 1 may point to an item the menu bar has since cleared away, and
  // must be looked up before the loop touches it.
  PlotBarItems();
  for (uni::TUBCustomItem* item : FPlotBarItems)
    if (item) item->SetChecked(AIsPlotting);
}

// ------------------------------------------------------------------ menus and keys

void TImagesPage::PopulateEditMenu(uni::TUBCustomItem* AEditItem) {
  TEntityPage::PopulateEditMenu(AEditItem);
  AddItem(AEditItem, TranslateKey(u"Add Image"), [this] { AddImage(); });
  // The items name the page's keys (below). A key a menu item takes is the
  // item's alone: it never reaches the page as well.
  AddCommandItem(AEditItem, TMenuCommand::mcDeleteImage);
  new uni::TUBSeparatorItem(AEditItem);
  AddCommandItem(AEditItem, TMenuCommand::mcSelectAll);
  AddCommandItem(AEditItem, TMenuCommand::mcInvertSelection);
  new uni::TUBSeparatorItem(AEditItem);
  uni::TUBItem* plot = AddItem(AEditItem, TranslateKey(u"[action]Plot Hotspots"), [this] { TogglePlotting(); });
  // It starts with the current state, as the toolbar's button does.
  plot->SetChecked(FImageDisplay && FImageDisplay->IsPlotting());
  // PlotBarItems finds the item again by this tag in the menu kept on the next line.
  plot->Tag = kPlotMenuTag;
  FEditMenu = AEditItem;
  FPlotBarItems[1] = plot;
  AddCommandItem(AEditItem, TMenuCommand::mcDeleteSelected);
}

// The keys set here must agree with the rows in ExecuteKeyDownHandler, which run the same commands
// when no menu item takes the key. A new enumerator needs its own case, because item is used after
// the switch without a test for null.
uni::TUBItem* TImagesPage::AddCommandItem(uni::TUBCustomItem* Parent, TMenuCommand Command) {
  uni::TUBItem* item = nullptr;
  uint32_t modifiers = 0;
  uint8_t key = 0;
  switch (Command) {
    case TMenuCommand::mcDeleteImage:
      item = AddItem(Parent, TranslateKey(u"Delete Image"), [this] { DeleteImage(); });
      modifiers = uni::modCtrl, key = win::VK_DELETE;
      break;
    case TMenuCommand::mcSelectAll:
      item = AddItem(Parent, TranslateKey(u"[action]Select All"), [this] { SelectAllHotSpots(); });
      modifiers = uni::modCtrl, key = 'A';
      break;
    case TMenuCommand::mcInvertSelection:
      item = AddItem(Parent, TranslateKey(u"[action]Invert Selection"), [this] { InvertSelection(); });
      modifiers = uni::modCtrl, key = 'I';
      break;
    case TMenuCommand::mcDeleteSelected:
      item = AddItem(Parent, TranslateKey(u"[action]Delete Selected"), [this] { DeleteSelectedHotSpots(); });
      // The modifiers stay 0: plain Delete removes hot spots, while Ctrl+Delete removes the whole
      // image.
      key = win::VK_DELETE;
      break;
  }
  item->SetAccelerator(uni::MakeKeyAccelerator(modifiers, key));
  return item;
}

void TImagesPage::ExecuteKeyDownHandler(TMessage& Message) {
  TEntityPage::ExecuteKeyDownHandler(Message);
  const uint16_t key = FDefferedKey;
  // Other flags are masked out because the rows below compare the shift state for equality; one
  // stray bit would make every shortcut fail.
  auto shift = static_cast<TShiftState>(FDefferedShift) & (ssShift | ssAlt | ssCtrl);
  // With Ctrl held the key data carries no Alt flag (as on Windows, where
  // Ctrl+Alt is also AltGr): the key state tells.
  if ((shift & ssCtrl) && win::GetKeyState(win::VK_MENU) < 0) shift |= ssAlt;
  // Keys pressed in the navigation tree act on the part only: what the
  // picture shows and has selected is the page's own controls' to act on.
  struct TRow {
    uint16_t Key;
    TShiftState Shift;
    // True when the row also applies to keys pressed in the navigation tree.
    bool FromTree;
    std::function<void()> Action;
  };
  // Ctrl+Alt with an arrow moves the active image among the others, Alt with an arrow only goes to
  // the neighbour. If the Alt state were not added above, Ctrl+Alt+Left would look like Ctrl+Left
  // and match no row.
  const TRow rows[] = {
      {'V', ssCtrl, true, [this] { PasteImage(); }},
      {'A', ssCtrl, false, [this] { SelectAllHotSpots(); }},
      {'I', ssCtrl, false, [this] { InvertSelection(); }},
      {win::VK_ESCAPE, 0, false, [this] { ClearSelection(); }},
      {win::VK_DELETE, 0, false, [this] { DeleteSelectedHotSpots(); }},
      {'R', ssCtrl, false, [this] { FImageDisplay->ZoomReset(); }},
      {'E', ssCtrl, true, [this] { EditLocations(); }},
      {win::VK_DELETE, ssCtrl, false, [this] { DeleteImage(); }},
      {win::VK_LEFT, ssCtrl | ssAlt, false, [this] { MoveImage(false); }},
      {win::VK_RIGHT, ssCtrl | ssAlt, false, [this] { MoveImage(true); }},
      {win::VK_LEFT, ssAlt, false, [this] {
         if (FImageMediator) FImageMediator->GoToImage(false);
       }},
      {win::VK_RIGHT, ssAlt, false, [this] {
         if (FImageMediator) FImageMediator->GoToImage(true);
       }},
  };
  // Key and shift must both match exactly, so Ctrl+Shift+A does nothing. No two rows share the
  // same pair, so at most one action runs. Delete pressed in the tree finds its row but is held
  // back by FromTree.
  for (const TRow& row : rows)
    if (row.Key == key && row.Shift == shift && (row.FromTree || !FDefferedFromTree)) row.Action();
}

// ------------------------------------------------------------------ commands

void TImagesPage::SelectAllHotSpots() {
  // Hot spots can be listed only once the active image is loaded; until then the command does
  // nothing.
  if (!FImageMediator || !FImageMediator->ActiveImageLoaded()) return;
  TIntegerDynArray welds, bonds;
  for (const THotSpot& h : FImageMediator->ActiveImage()->HotSpots())
    (h.Location.Kind == ltBond ? bonds : welds).push_back(h.Location.Id);
  FImageMediator->SetSelectedLocations(bonds, welds);
}

// Works on the active picture only: with hot spots for 1, 2 and 3 and 2 selected, the new
// selection is 1 and 3. Selected welds or bonds without a hot spot here are not carried over.
void TImagesPage::InvertSelection() {
  if (!FImageMediator || !FImageMediator->ActiveImageLoaded()) return;
  TIntegerDynArray welds, bonds;
  for (const THotSpot& h : FImageMediator->ActiveImage()->HotSpots())
    if (!FImageMediator->IsLocationSelected(h.Location))
      (h.Location.Kind == ltBond ? bonds : welds).push_back(h.Location.Id);
  FImageMediator->SetSelectedLocations(bonds, welds);
}

void TImagesPage::ClearSelection() {
  if (FImageMediator) FImageMediator->SetSelectedLocations({}, {});
}

// Empty also when there is no mediator or the image is not loaded, which in turn disables Delete
// Selected in the context menus.
THotSpots TImagesPage::SelectedHotSpots() {
  THotSpots selected;
  if (!FImageMediator || !FImageMediator->ActiveImageLoaded()) return selected;
  for (const THotSpot& h : FImageMediator->ActiveImage()->HotSpots())
    if (FImageMediator->IsLocationSelected(h.Location)) selected.push_back(h);
  return selected;
}

void TImagesPage::DeleteSelectedHotSpots() {
  if (!EditRight(true) || !FImageMediator || !FImageMediator->ActiveImageLoaded()) return;
  FImageMediator->DeleteHotSpots(SelectedHotSpots());
}

// Switches only the display; the ticks follow through OnPlottingChanged.
void TImagesPage::TogglePlotting() {
  if (!EditRight(true)) return;
  FImageDisplay->SetIsPlotting(!FImageDisplay->IsPlotting());
}

void TImagesPage::MoveImage(bool ARight) {
  if (!EditRight(true) || !FImageMediator) return;
  FImageMediator->MoveActiveImage(ARight);
}

void TImagesPage::DeleteImage() {
  // The right is checked before the question, so that nobody confirms a deletion they may not
  // make.
  if (!EditRight(true) || !FImageMediator) return;
  const String text = TranslateKey(u"You are about to permanently delete the selected image.") + u"\r\n\r\n" +
                      TranslateKey(u"WARNING: This operation cannot be undone.");
  if (!uni::ConfirmDlg(TranslateKey(u"[confirm]Confirm Delete"), TranslateKey(u"Delete Image"), text,
                       TMsgDlgType::mtConfirmation, TranslateKey(u"[action]Delete")))
    return;
  FImageMediator->DeleteActiveImage();
}

void TImagesPage::AddImage() {
  if (!EditRight(true) || !AddImageStep) return;
  // A cancelled or failed step gives null, which PrepareAndUploadImage turns away.
  PrepareAndUploadImage(AddImageStep(this));
}

void TImagesPage::PasteImage() {
  // The clipboard is looked at first, so that Ctrl+V without a picture there does not bring up the
  // question of rights.
  if (!win::IsClipboardFormatAvailable(win::CF_BITMAP) || !EditRight(true)) return;
  TBitmap bitmap;
  Clipboard().Open();
  try {
    Clipboard().AssignTo(bitmap);
  } catch (...) {
    // An open clipboard is closed to other programs, so it has to be released on the error path
    // too.
    Clipboard().Close();
    throw;
  }
  Clipboard().Close();
  // The bitmap becomes a pixmap by way of a BMP in memory, which the g32 loader reads like a file.
  platform::rtl::TMemoryStream bmp;
  bitmap.SaveToStream(bmp);
  std::unique_ptr<g32::TG32Pixmap> picture = platform::rtl::RunAsBlockedCall([&bmp] {
    g32::TG32BufferStream stream(bmp.Data().data(), static_cast<int32_t>(bmp.Data().size()));
    return FlattenPastedPicture(g32::LoadPixmapFromStream(&stream));
  });
  // Null means the loader could not read the data; FlattenPastedPicture passes that null through.
  if (!picture) {
    uni::ShowMessageDlg(String(), String(), u"Error loading image from clipboard: Unsupported format.",
                        TMsgDlgType::mtError);
    return;
  }
  PrepareAndUploadImage(std::move(picture));
}

// Takes over the picture. An opaque one comes back as the same object, without a copy; otherwise a
// new one is returned and the old one is freed.
std::unique_ptr<g32::TG32Pixmap> FlattenPastedPicture(std::unique_ptr<g32::TG32Pixmap> APicture) {
  if (!APicture) return APicture;
  bool transparent = false;
  // The top byte of a pixel is its alpha: 0xFE in it is 254 and already counts as transparent. The
  // break leaves only the inner loop, so the outer one tests the flag as well.
  for (int32_t y = 0; y < APicture->Height() && !transparent; ++y)
    for (int32_t x = 0; x < APicture->Width(); ++x)
      if ((*APicture->PixelPtr(x, y) >> 24) < 255) {
        transparent = true;
        break;
      }
  if (!transparent) return APicture;
  auto white = std::make_unique<g32::TG32Pixmap>(APicture->Width(), APicture->Height());
  // The white must be laid down first, since the blit blends the picture with what is already
  // there.
  white->FillRect(TRect{0, 0, APicture->Width(), APicture->Height()}, 0xFFFFFFFFu);
  g32::G32AlphaBlt(white->RC, 0, 0, 255, TRect{0, 0, APicture->Width(), APicture->Height()}, APicture->RC);
  return white;
}

void TImagesPage::PrepareAndUploadImage(std::unique_ptr<g32::TG32Pixmap> APicture) {
  if (!APicture || !FImageMediator) return;
  if (PrepareImageStep && !PrepareImageStep(this, APicture)) return;
  // Tested again because the step got the pointer by reference and may have emptied it.
  if (!APicture) return;
  // A null result means there is no scaled version, and the picture goes up as it is.
  if (std::unique_ptr<g32::TG32Pixmap> scaled =
          platform::rtl::RunAsBlockedCall([&APicture] { return TImage::Optimize(APicture.get()); }))
    APicture = std::move(scaled);
  uni::BeginLongOperationWithMessage(TranslateKey(u"[long-op]Uploading image ..."));
  // The destructor ends the wait state even if the upload throws. It is declared after Begin, so
  // End never runs without it.
  struct TEnd {
    ~TEnd() { uni::EndLongOperation(); }
  } end;
  FImageMediator->AddImage(APicture.get(), 0);
}

void TImagesPage::CompressImage() {
  // Nothing to compress without an image (id 0 would only raise a 404).
  if (!FImageMediator || FImageMediator->ActiveImageId() <= 0) return;
  uni::BeginLongOperation();
  // Ends the wait state when ReuploadImage throws as well.
  struct TEnd {
    ~TEnd() { uni::EndLongOperation(); }
  } end;
  ReuploadImage(FImageMediator->ActiveImageId());
}

// Only leaves for another page, so it asks for no edit right. Welds go first when the part has
// both kinds; with neither, nothing happens.
void TImagesPage::EditLocations() {
  if (!FImageMediator) return;
  if (!FImageMediator->WeldIndexes().empty())
    SelectNavNode(TWeldsPage::Class(), EntityId());
  else if (!FImageMediator->BondIndexes().empty())
    SelectNavNode(TBondsPage::Class(), EntityId());
}

}  // namespace velmora
