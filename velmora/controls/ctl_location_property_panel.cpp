/*
 * Shows the mediator's selection in a property sheet inside a side panel and lets the user edit
 * it. The panel passes each mediator event to its sections in the order they were attached, and
 * after lmePopulated fits its own width. The image and route sections rebuild their rows when
 * records are populated or deleted, and mark them again when the selection changes. In the other
 * direction, text edits and the highlight menus call the mediator, whose events bring the result
 * back. Images and routes are opened through navigator callbacks, which may be unset.
 */
#include "velmora/controls/ctl_location_property_panel.h"

#include <cassert>

#include <cmath>

#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_pixmaps.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/vcl_forms.h"
#include "velmora/controls/ctl_location_grid.h"
#include "velmora/services/ws_route.h"

namespace velmora {

using namespace platform::win;

void TEdgePropCtl::Dispatch(platform::vcl::TMessage& Message) {
  // The mouse position and the window rectangle are both in screen coordinates. HTTRANSPARENT
  // hands the leftmost 4 pixels to the window of the same thread beneath, so the panel can get the
  // mouse there. HandleAllocated keeps a mere hit test from creating the window.
  if (Message.Msg == WM_NCHITTEST && HandleAllocated()) {
    RECT r;
    GetWindowRect(Handle(), &r);
    if (GET_X_LPARAM(Message.LParam) - r.left < 4) {
      Message.Result = HTTRANSPARENT;
      return;
    }
  }
  TPropCtl::Dispatch(Message);
}

TLocationPropertySection::TLocationPropertySection(const String& ACaption, TPropCtl* APropCtl)
    : TPropSection((assert(APropCtl && "TLocationPropertySection: Create APropCtl is unassigned"), APropCtl), ACaption) {}

void TLocationPropertySection::SetEnabled(bool Value) {
  FEnabled = Value;
  EnabledChanged();
}

TLocationPropertyTextWidget::TLocationPropertyTextWidget(TPropBlock* ABlock, const String& ACaption,
                                                         std::unique_ptr<TLocationValidator> AValidator,
                                                         StringView AField)
    : TPropTextWidget(ABlock, ACaption), FField(AField), FValidator(std::move(AValidator)) {}

// The validator works on a copy, so a refused value leaves AText as typed and sets the error text.
// An accepted one goes in its normalized form to all selected locations, and the mediator's answer
// is the result.
bool TLocationPropertyTextWidget::AcceptText(String& AText) {
  String value = AText;
  if (FValidator && !FValidator->NormalizeAndValidate(value)) {
    SetEditError(FValidator->ValidationError());
    return false;
  }
  auto* section = dynamic_cast<TLocationPropertySection*>(Block()->Section());
  TLocationMediator* mediator = section ? section->Mediator() : nullptr;
  assert(mediator && "TLocationPropertyTextWidget: AcceptEditing Mediator is unassigned");
  return mediator->UpdateLocations(mediator->SelectedIds(), FField, value);
}

void TLocationPropertyTextWidget::ValueTexts(std::vector<String>& Texts) {
  const int32_t largest = FValidator ? FValidator->LargestNumber() : 0;
  if (largest <= 0) return;
  // The longest forms a value takes (the largest, and the one below it with
  // every decimal, "30.0" and "29.99"), written in each digit: whichever
  // digit the font draws widest, no value in the range is wider.
  std::vector<String> forms;
  // A length limit of 30000 gives the forms of 30000 and 29990, hence 20 texts plus the dots;
  // slots give 10 plus the dots. The floor of 10 keeps the second length above zero for small
  // limits.
  if (FValidator->FieldType() == lfSlots)
    forms = {platform::rtl::IntToStr(largest)};
  else
    forms = {LocationLengthText(largest), LocationLengthText(std::max(largest - 10, 10))};
  for (const String& form : forms)
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
      String text = form;
      for (char16_t& c : text)
        if (c >= u'0' && c <= u'9') c = digit;
      Texts.push_back(std::move(text));
    }
  Texts.push_back(u"...");
}

namespace {

// The swatch's measures are pixels at 96 DPI, grown with the sheet's form.
int CategorySwatchPx(const TPropChoiceItem* Item, int V) {
  // Integer division rounds down: at 144 DPI 12 becomes 18, while 1 stays 1. Without an owner or a
  // form the measures count as 96 DPI.
  const TPropChoiceWidget* owner = Item->Owner();
  const platform::vcl::TCustomForm* form = owner ? platform::vcl::GetParentForm(owner->Ctl()) : nullptr;
  return V * (form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96) / 96;
}

}  // namespace

void TCategoryItem::Measure(HDC DC, const TPoint& Metrics) {
  TPropChoiceItem::Measure(DC, Metrics);
  // The 12 pixels are the swatch's 8 and a gap of 4. Paint moves the text by the same amount, so
  // the two must change together or the text no longer fits the measured width.
  if (FColor != NoCategoryColor) ContentWidth += CategorySwatchPx(this, 12);
}

void TCategoryItem::Paint(HDC DC, const TRect& R, COLORREF Face, bool Disabled) {
  TRect text = R;
  if (FColor != NoCategoryColor) {
    auto px = [this](int v) { return CategorySwatchPx(this, v); };
    const int x = R.Left, y = (R.Top + R.Bottom - px(8)) / 2;
    if (!Disabled) {
      uni::GradientFillVert(DC, x, y, x + px(8), y + px(8), uni::ShadeColor(Face, -8), uni::ShadeColor(Face, 8));
      uni::FrameRectColor(DC, RECT{x + px(1), y + px(1), x + px(7), y + px(7)},
                          uni::BlendColors(uni::ShadeColor(FColor, -32), uni::ShadeColor(Face, -32), 64));
      uni::FillRectCoords(DC, x + px(2), y + px(2), x + px(6), y + px(6), FColor);
    } else {
      uni::FrameRectColor(DC, RECT{x + px(1), y + px(1), x + px(7), y + px(7)},
                          uni::BlendColors(uni::ContrastingTextColor(Face), Face, 128));
    }
    text.Left += px(12);
  }
  TPropChoiceItem::Paint(DC, text, Face, Disabled);
}

// The limit T shrinks as the images grow in number, and a longer side above T is scaled down to
// it, never up. The factor then favours elongated images, from 0.7 for a square to 1.3 at 2:1 and
// beyond. With 5 images, 128x96 has scale 0.5, ratio 1.333 and factor 0.45, hence 58x43; 128x64
// gives 83x42, so the longer side may exceed T. The inner max avoids a division by zero, and a 0x0
// image gives a 0x0 tile.
TPoint ThumbnailTileSize(int32_t W, int32_t H, int32_t ACount) {
  const int32_t T = ACount < 8 ? 64 : ACount <= 15 ? 48 : ACount <= 31 ? 32 : 24;
  const int32_t longest = std::max(W, H);
  const float scale = longest <= T ? 1.0f : static_cast<float>(T) / static_cast<float>(longest);
  const float ratio = std::min(static_cast<float>(longest) / static_cast<float>(std::max(std::min(W, H), 1)), 2.0f);
  const float factor = ((ratio - 1.0f) * 0.6f + 0.7f) * scale;
  // nearbyint: halves to the even neighbour, as the processor rounds.
  return TPoint{static_cast<int32_t>(std::nearbyint(W * factor)), static_cast<int32_t>(std::nearbyint(H * factor))};
}

void TPropImgItem::Paint(HDC DC, const TRect& R, COLORREF) {
  g32::TG32Pixmap* thumb = FImage ? FImage->Thumbnail() : nullptr;
  if (!thumb || R.Right <= R.Left || R.Bottom <= R.Top) return;
  g32::G32StretchBltToDC(DC, R, thumb->RC, TRect{0, 0, thumb->Width(), thumb->Height()});
}

TLocationImageSection::TLocationImageSection(TLocationType ALocationType, TPropCtl* APropCtl,
                                             TLocationNavigator ANavigator)
    : TLocationPropertySection(typs::TranslateKey(u"[noun]Images"), APropCtl),
      FLocationType(ALocationType),
      FNavigator(std::move(ANavigator)) {
  auto* block = new TPropBlock(this, String());
  block->SetLabelOnTop(true);
  FImageList = new TPropImgList(block, String());
  FImageList->OnItemClick = [this](TPropWidget*, int button, bool& def) { HandleItemClick(button, def); };
  FImageList->OnDropDown = [this](TPropWidget*, uni::TUBPopupMenu*& menu, const TRect& r) { HandleDropDown(menu, r); };
}

void TLocationImageSection::HandleEvent(TLocationMediatorEvent AEvent) {
  if (AEvent == lmeSelected) {
    // A view told of a new reading before this section may select at once:
    // the tiles are made from the reading's images first, and those marked.
    if (FMediatorRef &&
        (FMediatorRef->IsBeingBroadcasted(lmePopulated) || FMediatorRef->IsBeingBroadcasted(lmeDeleted)))
      Populate();
    MarkImages();
  }
  // After an early selection the tiles are made a second time here. Populate empties the list
  // first, so none is doubled, and new tiles need marking because they know nothing of the
  // selection.
  if (AEvent == lmeDeleted || AEvent == lmePopulated) {
    Populate();
    MarkImages();
  }
}

void TLocationImageSection::Populate() {
  FImageList->DeleteItems();
  if (!FMediatorRef) return;
  const auto& images = FMediatorRef->Images();
  for (const auto& image : images) {
    g32::TG32Pixmap* thumb = image->Thumbnail();
    // An image without a thumbnail still gets a tile, of size 0 by 0, so the tiles match the
    // mediator's images one for one.
    const TPoint size = ThumbnailTileSize(thumb ? thumb->Width() : 0, thumb ? thumb->Height() : 0,
                                          static_cast<int32_t>(images.size()));
    new TPropImgItem(FImageList, size, image);
  }
}

void TLocationImageSection::MarkImages() {
  if (!FMediatorRef) return;
  const std::vector<int32_t>& ids = FMediatorRef->SelectedIds();
  for (int i = 0; i < FImageList->ItemCount(); ++i) {
    auto* tile = dynamic_cast<TPropImgItem*>(FImageList->GetItem(i));
    if (!tile) continue;
    // Cleared before the hotspots are read, so a tile whose reading throws stays unmarked. The
    // catch sits inside the loop, so the remaining tiles are still marked.
    tile->SetSelected(false);
    try {
      for (const THotSpot& h : tile->Image()->HotSpots())
        if (h.Location.Kind == FLocationType && std::find(ids.begin(), ids.end(), h.Location.Id) != ids.end()) {
          tile->SetSelected(true);
          break;
        }
    } catch (const Exception& e) {
      typs::WriteLogEntry(typs::llDebug, u"GENERAL", u"Conflict selecting welds or bonds.", e.Message());
    }
  }
}

// The ids follow the order of the hotspots, not of the selection: hotspots 3, 7 and 9 with 7 and 3
// selected give "3,7". A location with two hotspots is listed twice. The kind is compared as well
// as the id, which keeps a weld and a bond of the same number apart.
String TLocationImageSection::SelectedHotspots(const TImage& AImage) const {
  const std::vector<int32_t>& ids = FMediatorRef->SelectedIds();
  String text;
  for (const THotSpot& h : AImage.HotSpots())
    if (h.Location.Kind == FLocationType && std::find(ids.begin(), ids.end(), h.Location.Id) != ids.end()) {
      if (!text.empty()) text += u',';
      text += platform::rtl::IntToStr(h.Location.Id);
    }
  return text;
}

void TLocationImageSection::HandleItemClick(int ButtonIndex, bool& DefaultHandler) {
  auto* tile = dynamic_cast<TPropImgItem*>(FImageList->DropDownItem());
  if (!tile) return;
  if (ButtonIndex == 1) {
    // The default handling is turned off even when no callback is set, so button 1 then has no
    // effect here.
    DefaultHandler = false;
    if (FNavigator.OpenImage)
      FNavigator.OpenImage(tile->Image()->PartId(), tile->Image()->Id(), SelectedHotspots(*tile->Image()));
  } else {
    DefaultHandler = true;
  }
}

void TLocationImageSection::HandleDropDown(uni::TUBPopupMenu* APopupMenu, const TRect& R) {
  auto* tile = dynamic_cast<TPropImgItem*>(FImageList->DropDownItem());
  if (!tile) return;
  auto* highlight = new uni::TUBItem(APopupMenu->Items(), -1,
                                     typs::TranslateKey(u"Highlight entries that belong to this image"));
  highlight->Tag = 1;
  auto* edit = new uni::TUBItem(APopupMenu->Items(), -1, typs::TranslateKey(u"Edit hotspots"));
  edit->Tag = 2;
  // The menu runs a loop of its own, in which the tiles may be made anew.
  const std::shared_ptr<const TImageWithThumbnail> image = tile->SharedImage();
  uni::TUBCustomItem* picked = APopupMenu->PopupEx(nullptr, R, true);
  if (!picked) return;
  if (picked->Tag == 1) {
    std::vector<int32_t> ids;
    for (const THotSpot& h : image->HotSpots())
      if (h.Location.Kind == FLocationType) ids.push_back(h.Location.Id);
    // The choice goes to the mediator rather than to the tiles, so that the other views can
    // follow; the marks come back through HandleEvent. An id repeats when its location has several
    // hotspots.
    FMediatorRef->SelectLocations(ids);
  } else if (picked->Tag == 2 && FNavigator.OpenImage) {
    // Unlike a click on the tile, the menu passes no selected hotspots.
    FNavigator.OpenImage(image->PartId(), image->Id(), String());
  }
}

TRoutePropertyPanel::TRoutePropertyPanel(TLocationType ALocationType, TPropCtl* APropCtl, TLocationNavigator ANavigator)
    : TLocationPropertySection(u"Routes", APropCtl), FLocationType(ALocationType), FNavigator(std::move(ANavigator)) {
  FRouteList = new TPropVList(new TPropBlock(this, String()), String());
  FRouteList->OnItemClick = [this](TPropWidget*, int button, bool& def) { HandleItemClick(button, def); };
  FRouteList->OnDropDown = [this](TPropWidget*, uni::TUBPopupMenu*& menu, const TRect& r) { HandleDropDown(menu, r); };
}

void TRoutePropertyPanel::HandleEvent(TLocationMediatorEvent AEvent) {
  // Unlike the image section, this one does not refill on an early selection. The old rows own
  // their routes, so they can still be marked until the notice brings new ones.
  if (AEvent == lmeSelected) MarkRoutes();
  // The selection may have come before this notice (a view told first
  // selects again): the new rows are marked by it.
  if (AEvent == lmeDeleted || AEvent == lmePopulated) {
    Populate();
    MarkRoutes();
  }
}

void TRoutePropertyPanel::Populate() {
  FRouteList->DeleteItems();
  // The scopes 0 and -1, all parts and the quick collection, name no single part to ask routes
  // for, so the list stays empty.
  if (!FMediatorRef || FMediatorRef->PartId() <= 0) return;
  TRoutes routes;
  GetPartRoutes(FMediatorRef->PartId(), routes);
  for (auto& route : routes) new TPropRouteItem(FRouteList, std::move(route));
}

void TRoutePropertyPanel::MarkRoutes() {
  if (!FMediatorRef) return;
  const std::vector<int32_t>& ids = FMediatorRef->SelectedIds();
  for (int i = 0; i < FRouteList->ItemCount(); ++i) {
    auto* row = dynamic_cast<TPropRouteItem*>(FRouteList->GetItem(i));
    if (!row) continue;
    // One selected location on the route is enough for the check mark; an empty selection clears
    // the marks.
    bool visits = false;
    for (int32_t id : ids) visits = visits || row->Route()->HasLocation(id, FLocationType);
    row->SetCheckState(visits ? pcsChecked : pcsNone);
  }
}

void TRoutePropertyPanel::HandleItemClick(int ButtonIndex, bool& DefaultHandler) {
  auto* row = dynamic_cast<TPropRouteItem*>(FRouteList->DropDownItem());
  if (!row) return;
  if (ButtonIndex == 1) {
    DefaultHandler = false;
    if (FNavigator.OpenRoute) FNavigator.OpenRoute(row->Route()->GetId());
  } else {
    DefaultHandler = true;
  }
}

void TRoutePropertyPanel::HandleDropDown(uni::TUBPopupMenu* APopupMenu, const TRect& R) {
  auto* row = dynamic_cast<TPropRouteItem*>(FRouteList->DropDownItem());
  if (!row) return;
  (new uni::TUBItem(APopupMenu->Items(), -1, typs::TranslateKey(u"Highlight entries that belong to this route")))
      ->Tag = 1;
  (new uni::TUBItem(APopupMenu->Items(), -1, typs::TranslateKey(u"Edit route")))->Tag = 2;
  // The menu runs a loop of its own, in which the rows (and the routes
  // they own) may be made anew: what a choice needs is taken first.
  const int32_t routeId = row->Route()->GetId();
  // Filtered by kind, since the mediator's selection holds ids of one kind only. A location the
  // route visits twice appears twice.
  std::vector<int32_t> ids;
  for (const TRouteItem& item : row->Route()->GetItems())
    if (item.Location.Kind == FLocationType) ids.push_back(item.Location.Id);
  uni::TUBCustomItem* picked = APopupMenu->PopupEx(nullptr, R, true);
  if (!picked) return;
  if (picked->Tag == 1)
    FMediatorRef->SelectLocations(ids);
  else if (picked->Tag == 2 && FNavigator.OpenRoute)
    FNavigator.OpenRoute(routeId);
}

TLocationPropertyPanel::TLocationPropertyPanel(platform::vcl::TComponent* AOwner, TLocationMediator* AMediator,
                                               bool ADisableImages, bool ADisableRoutes)
    : uni::TSidePanel(AOwner), FMediatorRef(AMediator), FDisableImages(ADisableImages), FDisableRoutes(ADisableRoutes) {
  // The panel is both the sheet's owning component and its window parent. alClient makes the sheet
  // fill the client area, which ContentMinExtent counts on.
  FPropCtl = new TEdgePropCtl(this);
  FPropCtl->SetParent(this);
  FPropCtl->SetAlign(platform::vcl::TAlign::alClient);
}

TLocationPropertyPanel::~TLocationPropertyPanel() {
  // Each section leaves the sheet as it goes, before the sheet itself.
  FMyPropertySections.clear();
}

// The mediator is attached before the section joins the list, so no event passed on by the panel
// comes first. FEnabled is not applied here: SetPropertiesEnabled reaches the sections attached by
// the time it is called.
void TLocationPropertyPanel::AttachPropertySection(std::unique_ptr<TLocationPropertySection> ASection) {
  ASection->AttachMediator(FMediatorRef);
  FMyPropertySections.push_back(std::move(ASection));
}

void TLocationPropertyPanel::SetPropertiesEnabled(bool Value) {
  FEnabled = Value;
  for (auto& s : FMyPropertySections) s->SetEnabled(Value);
}

void TLocationPropertyPanel::HandleEvent(TLocationMediatorEvent AEvent) {
  for (auto& s : FMyPropertySections) s->HandleEvent(AEvent);
  // The sections' widgets and lists are filled now: the panel takes the
  // width they need, as far as the page gives it.
  if (AEvent == lmePopulated) {
    UpdateSize();
    // Filled anew (after an import, a reading), the sheet shows from its
    // left edge, labels and the sections' arrows, whatever it was scrolled
    // sideways to before; the vertical position stays.
    const TPoint s = FPropCtl->ScrollPos();
    FPropCtl->ScrollToRect(TRect{0, s.Y, 0, s.Y});
  }
}

// The difference of the two widths is what the frame takes: a sheet minimum of 240 with Width 266
// and ClientWidth 260 gives 246. Without a sheet the answer is 0.
int TLocationPropertyPanel::ContentMinExtent() {
  if (!FPropCtl) return 0;
  // The sheet fills the client area; the splitter and edges are outside it.
  return FPropCtl->GetMinWidth() + (Width() - ClientWidth());
}

}  // namespace velmora
