// The side panel beside a weld or bond grid: one property sheet whose
// sections show the selected locations, each told the events of the
// page's mediator. The weld and bond panels attach their sections.
#pragma once

#include <memory>
#include <vector>

#include "libs/uni/src/uni_sidepanel.h"
#include "velmora/controls/ctl_location_mediator.h"
#include "velmora/controls/prop_panes.h"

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
  TPropCtl* FPropCtl;
  TLocationMediator* FMediatorRef;
  std::vector<std::unique_ptr<TLocationPropertySection>> FMyPropertySections;
  bool FEnabled = true;
  bool FDisableImages;
  bool FDisableRoutes;
};

}  // namespace velmora
