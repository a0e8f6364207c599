#include "velmora/controls/ctl_location_property_panel.h"

#include <cassert>

#include "libs/uni/src/uni_uigfx.h"

namespace velmora {

using namespace platform::win;

void TEdgePropCtl::Dispatch(platform::vcl::TMessage& Message) {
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

void TCategoryItem::Measure(HDC DC, const TPoint& Metrics) {
  TPropChoiceItem::Measure(DC, Metrics);
  if (FColor != NoCategoryColor) ContentWidth += 12;
}

void TCategoryItem::Paint(HDC DC, const TRect& R, COLORREF Face, bool Disabled) {
  TRect text = R;
  if (FColor != NoCategoryColor) {
    const int x = R.Left, y = (R.Top + R.Bottom - 8) / 2;
    if (!Disabled) {
      uni::GradientFillVert(DC, x, y, x + 8, y + 8, uni::ShadeColor(Face, -8), uni::ShadeColor(Face, 8));
      uni::FrameRectColor(DC, RECT{x + 1, y + 1, x + 7, y + 7},
                          uni::BlendColors(uni::ShadeColor(FColor, -32), uni::ShadeColor(Face, -32), 64));
      uni::FillRectCoords(DC, x + 2, y + 2, x + 6, y + 6, FColor);
    } else {
      uni::FrameRectColor(DC, RECT{x + 1, y + 1, x + 7, y + 7},
                          uni::BlendColors(uni::ContrastingTextColor(Face), Face, 128));
    }
    text.Left += 12;
  }
  TPropChoiceItem::Paint(DC, text, Face, Disabled);
}

TLocationPropertyPanel::TLocationPropertyPanel(platform::vcl::TComponent* AOwner, TLocationMediator* AMediator,
                                               bool ADisableImages, bool ADisableRoutes)
    : uni::TSidePanel(AOwner), FMediatorRef(AMediator), FDisableImages(ADisableImages), FDisableRoutes(ADisableRoutes) {
  FPropCtl = new TEdgePropCtl(this);
  FPropCtl->SetParent(this);
  FPropCtl->SetAlign(platform::vcl::TAlign::alClient);
}

TLocationPropertyPanel::~TLocationPropertyPanel() {
  // Each section leaves the sheet as it goes, before the sheet itself.
  FMyPropertySections.clear();
}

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
}

}  // namespace velmora
