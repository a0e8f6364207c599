#include "velmora/pages/page_image_tab_strip.h"

#include <algorithm>

namespace velmora {

using namespace platform::vcl;

namespace {

constexpr TColor kImageTabStripEdgeColor = 0x606060;  // RGB(96, 96, 96)

}  // namespace

void TImageTabStrip::Build(TWinControl* Parent, uni::TUniImageList* Images) {
  FImages = Images;
  FPanel = new uni::TSidePanel(Parent);
  FPanel->SetParent(Parent);
  FPanel->SetAlign(TAlign::alTop);
  FPanel->SetSplitterSize(0);
  FButtons = new uni::TUBToolbar(FPanel);
  FButtons->SetParent(FPanel);
  FButtons->SetAlign(TAlign::alRight);
  FButtons->SetDisplayMode(uni::utdmTextBelow);
  FButtons->SetEdgeBottomColor(kImageTabStripEdgeColor);
  FButtons->SetImages(Images);
}

uni::TUBItem* TImageTabStrip::AddButton(const String& Caption, const char* Icon, std::function<void()> Handler) {
  auto* item = new uni::TUBItem(FButtons->Items(), -1, Caption);
  item->OnClick = [Handler = std::move(Handler)](TObject*) { Handler(); };
  item->SetImageIndex(FImages ? FImages->FindIndex(Icon) : -1);
  return item;
}

void TImageTabStrip::PlaceTabs(TImageTabs* Tabs) {
  FTabs = Tabs;
  Tabs->SetParent(FPanel);
  Tabs->SetAlign(TAlign::alClient);
  Tabs->SetEdgeBottom(true);
  Tabs->SetEdgeColor(kImageTabStripEdgeColor);
  FPanel->OnResize = [this](TObject*) { FitButtons(); };
  FitButtons();
}

void TImageTabStrip::FitHeight() {
  // As high as the buttons with their captions in the toolbar's own font at
  // the form's density (a taller face or a CJK one needs more than the
  // least), so that no caption is cut.
  FButtons->SetAutoResize(true);
  FButtons->Arrange();
  TRect margins;
  FButtons->View()->ContentMargins(margins);
  const TCustomForm* form = GetParentForm(FPanel);
  const int ppi = form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96;
  const int height = std::max(FButtons->BaseSize().Y + margins.Top + margins.Bottom, (40 * ppi + 48) / 96);
  if (height == FPanel->Height()) return;
  FPanel->SetMinSize({64, height});
  FPanel->SetUserSize(height, height);
  FPanel->SetHeight(height);
}

int TImageTabStrip::TabsMinWidth() const {
  // One square picture as high as the strip, and a scroll button each side.
  return FPanel->ClientHeight() + 2 * (FTabs ? FTabs->ScrollBtnSize : 0);
}

void TImageTabStrip::FitButtons() {
  if (!FTabs || FFitting) return;
  FFitting = true;
  FitHeight();
  const int room = FPanel->ClientWidth() - TabsMinWidth();
  // The toolbar sizes itself to all its buttons while they fit; otherwise
  // it takes what the tabs leave and shows the rest behind its chevron.
  FButtons->SetAutoResize(true);
  FButtons->Arrange();
  TRect margins;
  FButtons->View()->ContentMargins(margins);
  if (FButtons->BaseSize().X + margins.Left + margins.Right > room) {
    FButtons->SetAutoResize(false);
    FButtons->SetWidth(std::max(room, 0));
    FButtons->Arrange();
  }
  FFitting = false;
}

}  // namespace velmora
