// The picture of the images page: the viewer plus dragging labels, targets,
// beads and whole selections, placing the remaining welds and bonds one
// click at a time (plot mode), dropping a weld or bond from the location
// list, turning a bond by double click, keyboard zoom and Delete. Every
// change goes to the server through the edit mediator.
#pragma once

#include <functional>

#include "velmora/controls/ctl_image_display.h"

namespace velmora {

enum TEditMouseMode { emmNone, emmDragTarget, emmDragBead, emmDragLabel, emmDragSelection, emmPlot };

using TPlottingChangedCallback = std::function<void(bool AIsPlotting)>;

// What a drag source offers to be dropped on the picture: exactly one
// selected weld or bond (the location list implements it).
class ILocationDragSource {
 public:
  virtual ~ILocationDragSource() = default;
  virtual bool GetSingleDragLocation(TLocation& ALocation, String& AName) const = 0;
};

struct TDragInfo {
  THotSpotBounds Bounds;
  bool Draw = false;
  int32_t LocationId = 0;
  TLocationType LocationType = ltWeld;
  String Name;
  TPoint Pos;  // relative to the image rectangle
};

class TImageEditDisplay : public TImageDisplay, public IImageEditMediatorNotifyee {
 public:
  explicit TImageEditDisplay(TComponent* AOwner);

  bool IsPlotting() const { return FPlotting; }
  void SetIsPlotting(bool Value);
  TPlottingChangedCallback OnPlottingChanged;
  void DeleteSelectedHotSpots();

  void HandleImageMediatorEvent(TImageMediator* ASender, TImageMediatorEvent AEvent) override {
    TImageDisplay::HandleImageMediatorEvent(ASender, AEvent);
  }
  void HandleImageEditMediatorEvent(TImageMediator* ASender, TImageEditMediatorEvent AEvent) override;

  void DragOver(platform::vcl::TObject* Source, int X, int Y, platform::vcl::TDragState State,
                bool& Accept) override;
  void DragDrop(platform::vcl::TObject* Source, int X, int Y) override;
  // A drag given up over the picture (Escape, or a release it refused)
  // takes its preview down.
  void DragCanceled() override;
  void DblClick() override;

  TEditMouseMode EditMouseMode() const { return FEditMouseMode; }
  const TDragInfo& DragInfo() const { return FDragInfo; }
  int32_t PlotSpot() const { return FPlotSpot; }
  // The drop preview's targets, image-relative screen pixels, at zoom z.
  TPoints PreviewTargets(float z) const;

 protected:
  void HandleMouseDown(const TPoint& P, TShiftState Shift, const THitTestResult& Hit, TMouseMode& Mode) override;
  void HandleMouseMove(const TPoint& Offset, TShiftState Shift) override;
  void HandleMouseUp(const TPoint& P, TShiftState Shift) override;
  void DrawAfterHotSpots(g32::TG32Pixmap* Pixmap, const TPoint& Offset, THotSpotDisplays& Displays) override;
  TPoints GetLabelObstacles() const override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void WndProc(TMessage& Message) override;

 private:
  TImageEditMediator* EditMediator() const { return dynamic_cast<TImageEditMediator*>(FImageMediator); }
  void CommitMove();
  void PlotAt(const TPoint& P);
  // The location at plot position p, and whether it lacks a hot spot here.
  bool LocationAt(int32_t p, TLocation& ALocation) const;
  bool LacksHotSpot(int32_t p) const;
  bool SomethingLeftToPlot(int32_t p) const;
  void RestoreDragStart();
  // Lessens a drag's offset so that no selected label leaves the area it
  // is shown whole in, nor goes where it could not be stored.
  void LimitLabelOffset(float& dx, float& dy, bool TargetsMove) const;
  // The drop preview's geometry at its current position, text measured on
  // the picture's DC (the control's font selected).
  THotSpotBounds LayOutPreview(g32::TG32Pixmap* Pixmap);
  // How far right and down of its first target a new hot spot's label
  // goes, in screen pixels: the preview and the stored hot spot agree.
  int32_t LabelReach() const { return HotSpotMetrics().Px(48); }

  TEditMouseMode FEditMouseMode = emmNone;
  bool FPlotting = false;
  int32_t FPlotSpot = 0;
  int32_t FEditTargetIndex = -2;
  bool FHotSpotsMoved = false;
  TDragInfo FDragInfo;
  TPoint FDoubleClickPoint;
};

}  // namespace velmora
