// The side panel beside a weld or bond grid: the properties of the
// selected locations in sections, each told the events of the page's
// mediator. The weld and bond panels attach their sections.
#pragma once

#include <memory>
#include <vector>

#include "libs/uni/src/uni_sidepanel.h"
#include "velmora/controls/ctl_location_mediator.h"

namespace velmora {

// A part of the panel that follows the mediator.
class TLocationPropertySection {
 public:
  virtual ~TLocationPropertySection() = default;
  void AttachMediator(TLocationMediator* AMediator) { FMediatorRef = AMediator; }
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool Value) {
    FEnabled = Value;
    EnabledChanged();
  }
  virtual void EnabledChanged() {}
  virtual void HandleEvent(TLocationMediatorEvent AEvent) = 0;

 protected:
  TLocationMediator* FMediatorRef = nullptr;
  bool FEnabled = true;
};

class TLocationPropertyPanel : public uni::TSidePanel, public ILocationMediatorNotifyee {
 public:
  TLocationPropertyPanel(platform::vcl::TComponent* AOwner, TLocationMediator* AMediator, bool ADisableImages,
                         bool ADisableRoutes);
  ~TLocationPropertyPanel() override;

  void AttachPropertySection(std::unique_ptr<TLocationPropertySection> ASection);
  bool PropertiesEnabled() const { return FEnabled; }
  void SetPropertiesEnabled(bool Value);
  void HandleEvent(TLocationMediatorEvent AEvent) override;
  const std::vector<std::unique_ptr<TLocationPropertySection>>& Sections() const { return FMyPropertySections; }

 protected:
  TLocationMediator* FMediatorRef;
  std::vector<std::unique_ptr<TLocationPropertySection>> FMyPropertySections;
  bool FEnabled = true;
  bool FDisableImages;
  bool FDisableRoutes;
};

}  // namespace velmora
