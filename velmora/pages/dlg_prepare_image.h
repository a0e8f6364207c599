// The dialog every new picture of a part passes before upload: it shows the
// picture with a crop frame whose four edges the user drags, mirrors it
// horizontally or vertically and turns it by a quarter either way. OK
// exports the crop of the turned picture as a new, opaque picture.
//
// The crop margins are kept on the untransformed input, so a crop stays on
// the same part of the picture when the user mirrors or turns it; the viewer
// looks at them through four pointers that the transform reorders.
#pragma once

#include <memory>

#include "libs/g32/g32_pixmaps.h"
#include "platform/vcl/vcl_combobox.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_stdctrls.h"

namespace velmora {

using platform::rtl::String;

class TImageViewer : public platform::vcl::TWinControl {
 public:
  // Which edge of the crop a drag moves (the viewer's own, beside the image
  // display's modes).
  enum TMouseMode { mmNone, mmDragLeft, mmDragTop, mmDragRight, mmDragBottom };

  explicit TImageViewer(platform::vcl::TComponent* AOwner);
  ~TImageViewer() override;

  // Shows Pixmap (null: nothing) mirrored and turned (Rotate 0 none, 1
  // clockwise, 2 counterclockwise); the viewer keeps its own copy.
  void Load(const g32::TG32Pixmap* Pixmap, bool FlipHorz, bool FlipVert, int Rotate);
  // The picture as shown, null when none is loaded.
  const g32::TG32Pixmap* SourcePixmap() const { return FSourcePixmap.get(); }
  // The picture's and the crop's rectangles in the client; false without a
  // picture.
  bool GetImageRects(platform::rtl::TRect& ImageRect, platform::rtl::TRect& CropRect) const;
  // The crop of the shown picture as a new opaque picture; null without one.
  std::unique_ptr<g32::TG32Pixmap> CopyCrop() const;
  // The crop in shown-picture pixels.
  platform::rtl::TRect ShownCrop() const;

  std::unique_ptr<g32::TG32Pixmap> FSourcePixmap;
  TMouseMode MouseMode = mmNone;
  // Margins in pixels, inwards from each side of the untransformed input.
  int32_t RealTrimLeft = 0, RealTrimTop = 0, RealTrimRight = 0, RealTrimBottom = 0;
  // The margins as seen on the shown picture.
  int32_t* TrimLeft = &RealTrimLeft;
  int32_t* TrimTop = &RealTrimTop;
  int32_t* TrimRight = &RealTrimRight;
  int32_t* TrimBottom = &RealTrimBottom;

 protected:
  void CreateParams(platform::vcl::TCreateParams& Params) override;
  void MouseDown(platform::vcl::TMouseButton Button, platform::vcl::TShiftState Shift, int X, int Y) override;
  void MouseMove(platform::vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(platform::vcl::TMouseButton Button, platform::vcl::TShiftState Shift, int X, int Y) override;
  void PaintWindow(platform::win::HDC DC) override;

 private:
  void Paint(g32::TG32Pixmap& Canvas);
  void Drag(int X, int Y);
  // Repaints the strip of full client height (or width) between two
  // positions of a vertical (or horizontal) edge.
  void InvalidateStrip(bool Vertical, int32_t From, int32_t To);
};

class TPrepareImageDlg : public platform::vcl::TForm {
 public:
  explicit TPrepareImageDlg(platform::vcl::TComponent* AOwner);
  ~TPrepareImageDlg() override;

  // Runs the dialog on Picture. On OK (true) Picture holds the exported
  // crop and the input is freed; on Cancel it keeps the input unchanged.
  bool Execute(std::unique_ptr<g32::TG32Pixmap>& Picture);
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

  TImageViewer* ImageViewer;
  platform::vcl::TButton* OkBtn;
  platform::vcl::TButton* CancelBtn;
  platform::vcl::TCheckBox* FlipHorz;
  platform::vcl::TCheckBox* FlipVert;
  platform::vcl::TComboBox* RotateCombo;
  // The caller's input while the dialog runs (not owned).
  const g32::TG32Pixmap* Pixmap = nullptr;

 protected:
  void Resize() override;

 private:
  void ApplyOrientation();
  void ExportCrop();
  // The form font's average character width and text height.
  void FontUnits(int& cw, int& th);
  std::unique_ptr<g32::TG32Pixmap> FExported;
  int FMinWidth = 0, FMinHeight = 0;
};

}  // namespace velmora
