/*
 * Fits a picture into a window, lets its four crop edges be dragged and hands back the cropped
 * result. Execute lends the caller's picture to the dialog, zeroes the margins and calls Load,
 * which makes the viewer's turned copy and re-aims the four margin pointers. GetImageRects is the
 * mapping from picture to client pixels that hit testing, dragging and painting share; Drag runs
 * it backwards. A change of orientation loads again from the untouched input. ExportCrop stores
 * the crop before it sets the modal result, because Execute reports success only when both are
 * there.
 */
#include "velmora/pages/dlg_prepare_image.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "libs/g32/g32_blt.h"
#include "libs/g32/g32_buffers.h"
#include "libs/g32/g32_streaming.h"
#include "libs/typs/translation.h"
#include "platform/rtl/rtl_blocked_call.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/win/win_gdi.h"
#include "platform/win/win_user.h"
#include "velmora/pages/dlg_prepare_image_copy.h"

namespace velmora {

namespace win = platform::win;
using namespace platform::vcl;
using platform::rtl::TRect;

namespace {

constexpr int32_t kEdgeReach = 3;   // how near the pointer must be to pick an edge
// Counted in pixels of the turned picture, not of the screen. Drag keeps opposite edges at least
// this far apart, and ExportCrop refuses a smaller crop.
constexpr int32_t kMinCrop = 16;    // the smallest crop, in shown pixels
constexpr int32_t kMargin = 16;     // free space around the picture

// A * B / C rounded half up; C taken as at least 1.
int32_t MulDivRound(int64_t A, int64_t B, int64_t C) {
  if (C < 1) C = 1;
  // Drag passes negative values when the pointer is left of or above the picture, so this needs
  // floor: -12 / 5 gives floor(-1.9) = -2, where the cast alone would cut to -1.
  return static_cast<int32_t>(std::floor(static_cast<double>(A) * static_cast<double>(B) / static_cast<double>(C) + 0.5));
}

win::SIZE TextSize(TFont& Font, const String& Text) {
  win::HDC dc = win::GetDC(nullptr);
  win::HGDIOBJ old = win::SelectObject(dc, Font.Handle());
  // Stays 0 by 0 if the measuring call fails.
  win::SIZE size{};
  win::GetTextExtentPoint32W(dc, reinterpret_cast<const win::WCHAR*>(Text.c_str()), static_cast<int>(Text.size()),
                             &size);
  // The font goes out of the context before the context is given back, because the screen's
  // context is shared.
  win::SelectObject(dc, old);
  win::ReleaseDC(nullptr, dc);
  return size;
}

}  // namespace

// ---------------------------------------------------------------- TImageViewer

TImageViewer::TImageViewer(TComponent* AOwner) : TWinControl(AOwner) {
  // The capture is taken only while an edge is dragged; the paint covers
  // every pixel, so nothing is erased first.
  ControlStyle = (ControlStyle & ~csCaptureMouse) | csOpaque;
}

TImageViewer::~TImageViewer() = default;

void TImageViewer::CreateParams(TCreateParams& Params) {
  // The base call comes first, so that the sunken edge replaces whatever border it chose.
  TWinControl::CreateParams(Params);
  Params.Style &= ~win::WS_BORDER;
  Params.ExStyle |= win::WS_EX_CLIENTEDGE;
}

void TImageViewer::Load(const g32::TG32Pixmap* Pixmap, bool FlipHorz, bool FlipVert, int Rotate) {
  // A picture of the same shape is written over in place: every pixel is
  // copied, and a large new picture costs more to touch than to fill.
  std::unique_ptr<g32::TG32Pixmap> previous = std::move(FSourcePixmap);
  // The old picture has already been moved out, so loading null or an empty picture leaves the
  // viewer with none.
  if (!Pixmap || Pixmap->Empty()) return;

  // The pointers start afresh from the input's own sides on each call, then follow the same order
  // as the pixels: mirror first, turn second. The margin values are left alone, so a caller
  // bringing a new picture must zero them.
  TrimLeft = &RealTrimLeft;
  TrimTop = &RealTrimTop;
  TrimRight = &RealTrimRight;
  TrimBottom = &RealTrimBottom;
  if (FlipHorz) std::swap(TrimLeft, TrimRight);
  if (FlipVert) std::swap(TrimTop, TrimBottom);
  if (Rotate == 1) {
    // A clockwise turn brings the left side to the top, so an input left margin of 50 becomes the
    // shown top margin. The old left pointer is saved because it is the first one overwritten.
    int32_t* left = TrimLeft;
    TrimLeft = TrimBottom;
    TrimBottom = TrimRight;
    TrimRight = TrimTop;
    TrimTop = left;
  } else if (Rotate == 2) {
    // The opposite cycle: the top side comes to the left and the left side goes to the bottom.
    int32_t* left = TrimLeft;
    TrimLeft = TrimTop;
    TrimTop = TrimRight;
    TrimRight = TrimBottom;
    TrimBottom = left;
  }

  // The mirrors pick a code and the turn then maps it to the combined one. Both mirrors give 2,
  // which a clockwise turn makes 3, the same code as a plain counterclockwise turn. Only 0, 2, 4
  // and 5 index the two tables, so their other entries are never read.
  int32_t code = FlipHorz ? (FlipVert ? 2 : 4) : (FlipVert ? 5 : 0);
  if (Rotate == 1) {
    static const int32_t cw[8] = {1, 0, 3, 0, 6, 7, 0, 0};
    code = cw[code];
  } else if (Rotate == 2) {
    static const int32_t ccw[8] = {3, 0, 1, 0, 7, 6, 0, 0};
    code = ccw[code];
  }

  const int32_t w = Pixmap->Width(), h = Pixmap->Height();
  const bool swap = OrientationSwapsSides(code);
  const int32_t sw = swap ? h : w, sh = swap ? w : h;
  // Reuse also asks for a row stride equal to the width, so a picture of the right size with
  // padded rows is replaced.
  std::unique_ptr<g32::TG32Pixmap> shown = previous && previous->Width() == sw && previous->Height() == sh &&
                                                   previous->RC.RowStride == sw
                                               ? std::move(previous)
                                               : std::make_unique<g32::TG32Pixmap>(sw, sh);
  previous.reset();
  // A size the memory cannot hold comes as an empty pixmap: said as the
  // picture being too large, never copied into.
  if (shown->Empty()) throw g32::EPictureTooLarge(sw, sh, uint64_t(uint32_t(sw)) * uint32_t(sh) * 4);
  // A reused picture may still carry the colour space of what it showed before.
  shown->SetColorSpace(Pixmap->GetColorSpace());
  // RowStride counts pixels; the copy works in bytes, four to a pixel.
  const ptrdiff_t srcStride = Pixmap->RC.RowStride * 4, dstStride = shown->RC.RowStride * 4;
  platform::rtl::RunAsBlockedCall(
      [&] { CopyOriented(4, Pixmap->PixelPtr(0, 0), srcStride, shown->PixelPtr(0, 0), dstStride, w, h, code); });
  // Stored last: if anything above throws, the viewer is left without a picture, a state its other
  // methods test for.
  FSourcePixmap = std::move(shown);
}

bool TImageViewer::GetImageRects(TRect& ImageRect, TRect& CropRect) const {
  if (!FSourcePixmap) return false;
  // The lower bound of 64 leaves at least 32 pixels between the margins, so the fitting never
  // works with a zero or negative size.
  const int32_t cwidth = std::max(ClientWidth(), 64), cheight = std::max(ClientHeight(), 64);
  const int32_t W = FSourcePixmap->Width(), H = FSourcePixmap->Height();
  const int32_t availW = cwidth - 2 * kMargin, availH = cheight - 2 * kMargin;
  // Fits the width first and falls back to the height. In a client of 432 by 332, a picture of 600
  // by 800 would be 400 by 533; that exceeds 300, so it becomes 225 by 300 with its left at 103.
  // Small pictures are enlarged in the same way.
  int32_t w = availW, h = MulDivRound(w, H, W);
  if (h > availH) {
    h = availH;
    w = MulDivRound(h, W, H);
  }
  ImageRect.Left = (cwidth - w) / 2;
  ImageRect.Top = (cheight - h) / 2;
  ImageRect.Right = ImageRect.Left + w;
  ImageRect.Bottom = ImageRect.Top + h;
  // Each edge is scaled as a position from the picture's left or top, not as a margin from its own
  // side, so a zero margin lands exactly on the picture's border. In a picture 600 wide shown 225
  // wide, a left margin of 60 gives 22.5, rounded to 23.
  CropRect.Left = ImageRect.Left + MulDivRound(w, *TrimLeft, W);
  CropRect.Top = ImageRect.Top + MulDivRound(h, *TrimTop, H);
  CropRect.Right = ImageRect.Left + MulDivRound(w, W - *TrimRight, W);
  CropRect.Bottom = ImageRect.Top + MulDivRound(h, H - *TrimBottom, H);
  return true;
}

TRect TImageViewer::ShownCrop() const {
  if (!FSourcePixmap) return TRect{};
  return TRect{*TrimLeft, *TrimTop, FSourcePixmap->Width() - *TrimRight, FSourcePixmap->Height() - *TrimBottom};
}

std::unique_ptr<g32::TG32Pixmap> TImageViewer::CopyCrop() const {
  if (!FSourcePixmap) return nullptr;
  const TRect crop = ShownCrop();
  auto out = std::make_unique<g32::TG32Pixmap>(crop.Width(), crop.Height());
  if (out->Empty())
    throw g32::EPictureTooLarge(crop.Width(), crop.Height(), uint64_t(uint32_t(crop.Width())) * uint32_t(crop.Height()) * 4);
  // White has to be in place before the blend, which mixes translucent pixels with what is already
  // there.
  out->ClearARGB(0xFFFFFFFF);
  out->SetColorSpace(FSourcePixmap->GetColorSpace());
  // Blended onto the white, so that the export is opaque whatever came in.
  platform::rtl::RunAsBlockedCall([&] { g32::G32AlphaBlt(out->RC, 0, 0, 255, crop, FSourcePixmap->RC); });
  return out;
}

void TImageViewer::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TWinControl::MouseDown(Button, Shift, X, Y);
  if (Button != TMouseButton::mbLeft) return;
  TRect image, crop;
  if (!GetImageRects(image, crop)) return;
  // The nearest edge within reach; of equal distances left, right, top,
  // bottom in that order.
  const int32_t dist[4] = {std::abs(X - crop.Left), std::abs(X - crop.Right), std::abs(Y - crop.Top),
                           std::abs(Y - crop.Bottom)};
  const TMouseMode modes[4] = {mmDragLeft, mmDragRight, mmDragTop, mmDragBottom};
  MouseMode = mmNone;
  // Starts just out of reach, and the strict comparison below keeps the earlier edge on a tie: 2
  // pixels from both left and top picks left.
  int32_t best = kEdgeReach + 1;
  for (int i = 0; i < 4; ++i)
    if (dist[i] <= kEdgeReach && dist[i] < best) {
      best = dist[i];
      MouseMode = modes[i];
    }
  if (MouseMode != mmNone)
    win::SetCapture(Handle());
  else if (win::GetCapture() == Handle())
    win::ReleaseCapture();
}

void TImageViewer::MouseMove(TShiftState Shift, int X, int Y) {
  TWinControl::MouseMove(Shift, X, Y);
  // Another window can take the capture in the middle of a drag; the drag then ends here instead
  // of following a pointer whose button may be up.
  if (MouseMode != mmNone && win::GetCapture() != Handle()) MouseMode = mmNone;
  TRect image, crop;
  if (!GetImageRects(image, crop)) return;
  if (MouseMode == mmNone) {
    const int32_t dx = std::min(std::abs(X - crop.Left), std::abs(X - crop.Right));
    const int32_t dy = std::min(std::abs(Y - crop.Top), std::abs(Y - crop.Bottom));
    TCursor cursor = crDefault;
    // Ties go to the vertical edges, as in MouseDown, so the cursor announces the direction that a
    // press would drag.
    if (dx <= kEdgeReach || dy <= kEdgeReach) cursor = dx <= dy ? crHSplit : crVSplit;
    if (Cursor != cursor) {
      Cursor = cursor;
      // Set at once, because the system asks for the cursor before it sends the move, and the new
      // shape would otherwise wait for the next one.
      win::SetCursor(CursorHandle(cursor == crDefault ? crArrow : cursor));
    }
    return;
  }
  Drag(X, Y);
}

void TImageViewer::Drag(int X, int Y) {
  TRect image, before;
  if (!GetImageRects(image, before)) return;
  const int32_t W = FSourcePixmap->Width(), H = FSourcePixmap->Height();
  // A very thin picture can show a side of no pixels: take at least one.
  const int32_t onW = std::max(image.Width(), 1), onH = std::max(image.Height(), 1);
  // The pointer's place in picture pixels, the reverse of GetImageRects. It can lie outside the
  // picture; the limits below bring it back.
  const int32_t px = MulDivRound(X - image.Left, W, onW), py = MulDivRound(Y - image.Top, H, onH);
  switch (MouseMode) {
    // The inner limit keeps kMinCrop to the opposite edge, the outer one keeps the margin from
    // going negative. With W 100 and a right margin of 30, a pointer at 90 is held at 54, leaving
    // 54 to 70. The outer limit is applied last, so a picture narrower than kMinCrop keeps zero
    // margins. Writing through the pointer changes the margin of the matching input side.
    case mmDragLeft: *TrimLeft = std::max(std::min(px, W - *TrimRight - kMinCrop), 0); break;
    case mmDragTop: *TrimTop = std::max(std::min(py, H - *TrimBottom - kMinCrop), 0); break;
    // The limits apply to the edge's position, which is then turned into a margin: with W 100 and
    // a left margin of 20, a pointer at 25 is moved to 36 and stored as 64.
    case mmDragRight: *TrimRight = W - std::min(std::max(px, *TrimLeft + kMinCrop), W); break;
    case mmDragBottom: *TrimBottom = H - std::min(std::max(py, *TrimTop + kMinCrop), H); break;
    default: return;
  }
  TRect after;
  // The margin has changed but the picture's place has not, so only the strip between the old and
  // new edge needs painting.
  GetImageRects(image, after);
  switch (MouseMode) {
    case mmDragLeft: InvalidateStrip(true, before.Left, after.Left); break;
    case mmDragRight: InvalidateStrip(true, before.Right, after.Right); break;
    case mmDragTop: InvalidateStrip(false, before.Top, after.Top); break;
    default: InvalidateStrip(false, before.Bottom, after.Bottom); break;
  }
}

void TImageViewer::InvalidateStrip(bool Vertical, int32_t From, int32_t To) {
  // Several picture pixels can share one client pixel, so a drag may change the margin without
  // moving the edge on screen.
  if (From == To || !HandleAllocated()) return;
  // The frame lies one pixel outside the crop: one more on either side.
  const int32_t a = std::min(From, To) - 1, b = std::max(From, To) + 1;
  win::RECT r = Vertical ? win::RECT{a, 0, b, ClientHeight()} : win::RECT{0, a, ClientWidth(), b};
  win::InvalidateRect(Handle(), &r, false);
}

void TImageViewer::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TWinControl::MouseUp(Button, Shift, X, Y);
  if (Button != TMouseButton::mbLeft) return;
  if (win::GetCapture() == Handle()) win::ReleaseCapture();
  MouseMode = mmNone;
}

void TImageViewer::Paint(g32::TG32Pixmap& Canvas) {
  const TRect client{0, 0, ClientWidth(), ClientHeight()};
  Canvas.SetRect(client, 0xFFF0F0F0);
  TRect image, crop;
  if (!GetImageRects(image, crop)) return;
  Canvas.FrameRect(TRect{image.Left - 1, image.Top - 1, image.Right + 1, image.Bottom + 1}, 0xFF808080);
  g32::G32StretchBlt(Canvas.RC, image, FSourcePixmap->RC, g32::sfLinearShrink,
                     TRect{0, 0, FSourcePixmap->Width(), FSourcePixmap->Height()});
  // The veil over everything outside the crop: above, below, left, right.
  const uint32_t veil = 0x40C08080;
  // The upper and lower bands take the full width and the side bands only the crop's height, so no
  // pixel is veiled twice.
  Canvas.FillRect(TRect{0, 0, client.Right, crop.Top}, veil);
  Canvas.FillRect(TRect{0, crop.Bottom, client.Right, client.Bottom}, veil);
  Canvas.FillRect(TRect{0, crop.Top, crop.Left, crop.Bottom}, veil);
  Canvas.FillRect(TRect{crop.Right, crop.Top, client.Right, crop.Bottom}, veil);
  const TRect frame{crop.Left - 1, crop.Top - 1, crop.Right + 1, crop.Bottom + 1};
  Canvas.FrameRect(frame, 0xF0800000);
  // Dotted guides continue the frame's edges out to the client's borders.
  const uint32_t guide = 0x70800000;
  for (int32_t x = 0; x < client.Right; x += 2) {
    // Every second pixel is drawn, and the frame's own span is skipped so that its solid line is
    // not drawn over.
    if (x >= frame.Left && x < frame.Right) continue;
    Canvas.DrawPixel(x, frame.Top, guide);
    Canvas.DrawPixel(x, frame.Bottom - 1, guide);
  }
  for (int32_t y = 0; y < client.Bottom; y += 2) {
    if (y >= frame.Top && y < frame.Bottom) continue;
    Canvas.DrawPixel(frame.Left, y, guide);
    Canvas.DrawPixel(frame.Right - 1, y, guide);
  }
}

void TImageViewer::PaintWindow(win::HDC DC) {
  const int32_t w = ClientWidth(), h = ClientHeight();
  if (w <= 0 || h <= 0) return;
  win::RECT box{};
  if (win::GetClipBox(DC, &box) == 0 /* NULLREGION */) return;
  g32::TG32Pixmap* scratch = g32::AcquireBitmapBuffer(w, h);
  if (!scratch) return;
  try {
    // Keeps the drawing to the area that needs repainting, which makes a drag's narrow strip
    // cheap.
    scratch->IntersectClipRect(TRect{box.left, box.top, box.right, box.bottom});
    Paint(*scratch);
    scratch->ResetClipRect();
    // Outside the clip box the buffer may hold old pixels; the window's own clipping keeps them
    // off the screen.
    g32::G32BltToDC(DC, 0, 0, TRect{0, 0, w, h}, scratch->RC);
  } catch (...) {
    g32::ReleaseBitmapBuffer(scratch);
    throw;
  }
  g32::ReleaseBitmapBuffer(scratch);
}

// ---------------------------------------------------------------- TPrepareImageDlg

TPrepareImageDlg::TPrepareImageDlg(TComponent* AOwner) : TForm(AOwner) {
  SetCaption(typs::TranslateKey(u"[prepare-img-title]Prepare Image"));
  SetBorderIcons(biSystemMenu | biMaximize);
  Position = TPosition::poOwnerFormCenter;
  ImageViewer = new TImageViewer(this);
  ImageViewer->SetParent(this);
  OkBtn = new TButton(this);
  OkBtn->SetParent(this);
  OkBtn->SetCaption(typs::TranslateKey(u"[confirm]OK"));
  OkBtn->SetDefault(true);
  // OK has no modal result of its own, so that ExportCrop can refuse and keep the dialog open.
  // Cancel closes directly.
  OkBtn->OnClick = [this](TObject*) { ExportCrop(); };
  CancelBtn = new TButton(this);
  CancelBtn->SetParent(this);
  CancelBtn->SetCaption(typs::TranslateKey(u"[action]Cancel"));
  CancelBtn->Cancel = true;
  CancelBtn->ModalResult = mrCancel;
  FlipHorz = new TCheckBox(this);
  FlipHorz->SetParent(this);
  FlipHorz->SetCaption(typs::TranslateKey(u"[prepare-img]Flip horizontally"));
  FlipVert = new TCheckBox(this);
  FlipVert->SetParent(this);
  FlipVert->SetCaption(typs::TranslateKey(u"[prepare-img]Flip vertically"));
  RotateCombo = new TComboBox(this);
  RotateCombo->SetParent(this);
  RotateCombo->Style = TComboBoxStyle::csDropDownList;
}

TPrepareImageDlg::~TPrepareImageDlg() = default;

void TPrepareImageDlg::FontUnits(int& cw, int& th) {
  win::HDC dc = win::GetDC(nullptr);
  win::HGDIOBJ old = win::SelectObject(dc, Font().Handle());
  win::TEXTMETRICW tm{};
  win::GetTextMetricsW(dc, &tm);
  win::SelectObject(dc, old);
  win::ReleaseDC(nullptr, dc);
  // At least 1, so that sizes derived from the font do not fall to zero if the metrics cannot be
  // read.
  cw = std::max<int>(tm.tmAveCharWidth, 1);
  th = std::max<int>(tm.tmHeight, 1);
}

bool TPrepareImageDlg::Execute(std::unique_ptr<g32::TG32Pixmap>& Picture) {
  RotateCombo->Items().Clear();
  // The order of the entries is the Rotate value that Load takes: 0, 1, 2.
  RotateCombo->Items().Add(typs::TranslateKey(u"[prepare-img]Original orientation"));
  RotateCombo->Items().Add(typs::TranslateKey(u"[prepare-img]Rotate clockwise"));
  RotateCombo->Items().Add(typs::TranslateKey(u"[prepare-img]Rotate counterclockwise"));

  int cw, th;
  FontUnits(cw, th);
  // Sizes are in dialog units, a quarter of the character width and an eighth of the text height.
  // With a font of 6 by 13 the minimum is 600 by 325.
  FMinWidth = cw * 400 / 4;
  FMinHeight = th * 200 / 8;
  // Looks like no change, but the override raises the current size to the new minimum.
  SetBounds(Left(), Top(), Width(), Height());

  // The handlers go in after the controls are set, so that setting them
  // does not transform a picture not yet loaded.
  FlipHorz->OnClick = nullptr;
  FlipVert->OnClick = nullptr;
  RotateCombo->OnChange = nullptr;
  FlipHorz->SetChecked(false);
  FlipVert->SetChecked(false);
  RotateCombo->SetItemIndex(0);
  FlipHorz->OnClick = [this](TObject*) { ApplyOrientation(); };
  FlipVert->OnClick = [this](TObject*) { ApplyOrientation(); };
  RotateCombo->OnChange = [this](TObject*) { ApplyOrientation(); };

  // Only borrowed: Picture goes on owning the input, which must live as long as ApplyOrientation
  // can run.
  Pixmap = Picture.get();
  FExported.reset();
  // Zeroed before the load, or the crop of an earlier run would be laid over this picture.
  ImageViewer->RealTrimLeft = ImageViewer->RealTrimTop = 0;
  ImageViewer->RealTrimRight = ImageViewer->RealTrimBottom = 0;
  ImageViewer->Load(Pixmap, false, false, 0);
  SetActiveControl(OkBtn);
  const bool ok = ShowModal() == mrOk && FExported;
  // Frees the input, so Pixmap points at nothing usable until it is cleared below.
  if (ok) Picture = std::move(FExported);
  // Gives up the viewer's copy, so a closed dialog does not hold a large picture.
  ImageViewer->Load(nullptr, false, false, 0);
  Pixmap = nullptr;
  FExported.reset();
  return ok;
}

void TPrepareImageDlg::ApplyOrientation() {
  // Starts from the input each time, so changes do not add up and no earlier result is turned
  // again. A combo without a selection, -1, counts as no turn.
  ImageViewer->Load(Pixmap, FlipHorz->Checked(), FlipVert->Checked(), std::max(RotateCombo->ItemIndex(), 0));
  ImageViewer->Invalidate();
}

void TPrepareImageDlg::ExportCrop() {
  const TRect crop = ImageViewer->ShownCrop();
  // Dragging cannot make a crop this small, so the size test catches pictures that are too small
  // themselves, such as 12 by 300.
  if (!ImageViewer->SourcePixmap() || crop.Width() < kMinCrop || crop.Height() < kMinCrop) {
    ShowMessage(typs::TranslateKey(u"[prepare-img]Can not export. Image is too small."));
    return;
  }
  // If the copy throws, the modal result stays unset and the dialog is not closed as accepted.
  FExported = ImageViewer->CopyCrop();
  SetModalResult(mrOk);
}

void TPrepareImageDlg::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TForm::SetBounds(ALeft, ATop, std::max(AWidth, FMinWidth), std::max(AHeight, FMinHeight));
}

void TPrepareImageDlg::Resize() {
  TForm::Resize();
  if (!RotateCombo) return;
  int cw, th;
  FontUnits(cw, th);
  const int left = 7 * cw / 4, right = ClientWidth() - 7 * cw / 4;
  const int top = 7 * th / 8, bottom = ClientHeight() - 7 * th / 8;

  const win::SIZE ok = TextSize(Font(), OkBtn->Caption()), cancel = TextSize(Font(), CancelBtn->Caption());
  // The text plus 10 units, but at least 50: with characters 6 wide, a text of 40 gives 55 and is
  // raised to 75, while one of 70 gives 85. Both buttons then take the wider result.
  auto buttonWidth = [&](const win::SIZE& s) { return std::max(s.cx + 10 * cw / 4, 50 * cw / 4); };
  const int bw = std::max(buttonWidth(ok), buttonWidth(cancel));
  const int bh = std::max(ok.cy, cancel.cy) + 6 * th / 8;
  CancelBtn->SetBounds(right - bw, bottom - bh, bw, bh);
  OkBtn->SetBounds(right - bw - cw - bw, bottom - bh, bw, bh);

  const int rowTop = bottom - bh;
  // The extra six characters hold the check mark and the gap to the next control.
  const int hw = TextSize(Font(), FlipHorz->Caption()).cx + 6 * cw;
  FlipHorz->SetBounds(left, rowTop, hw, bh);
  const int vw = TextSize(Font(), FlipVert->Caption()).cx + 6 * cw;
  FlipVert->SetBounds(left + hw, rowTop, vw, bh);
  int widest = 0;
  for (int i = 0; i < RotateCombo->Items().Count(); ++i)
    widest = std::max<int>(widest, TextSize(Font(), RotateCombo->Items()[i]).cx);
  const int comboLeft = left + hw + vw;
  // Wide enough for the longest entry and the drop-down arrow, but stopping one character short of
  // OK; the minimum of eight characters wins when there is less room.
  const int comboWidth =
      std::max(8 * cw, std::min(widest + win::GetSystemMetrics(win::SM_CXVSCROLL) + 4 * cw, OkBtn->Left() - cw - comboLeft));
  RotateCombo->SetBounds(comboLeft, rowTop + (bh - RotateCombo->Height()) / 2, comboWidth, RotateCombo->Height());

  // The viewer takes what is left above the button row; in a very low window its height stops at 0
  // instead of going negative.
  ImageViewer->SetBounds(left, top, right - left, std::max(rowTop - 6 * th / 8 - top, 0));
}

}  // namespace velmora
