#include "velmora/controls/ctl_location_property_panel.h"

namespace velmora {

TLocationPropertyPanel::TLocationPropertyPanel(platform::vcl::TComponent* AOwner, TLocationMediator* AMediator,
                                               bool ADisableImages, bool ADisableRoutes)
    : uni::TSidePanel(AOwner), FMediatorRef(AMediator), FDisableImages(ADisableImages), FDisableRoutes(ADisableRoutes) {}

TLocationPropertyPanel::~TLocationPropertyPanel() { FMyPropertySections.clear(); }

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
