// The import grid's painting, the mouse (tiles dragged onto columns, the
// splitter under the header rows, the glide of a tile back to its home) and
// the keys, which carry a tile from column to column as the mouse drags it.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_gdi.h"
#include "velmora/controls/ctl_location_import.h"

namespace velmora {

using namespace platform::vcl;
using namespace platform::win;
using platform::rtl::IntToStr;

namespace {

constexpr UINT_PTR kGlideTimer = 1;
constexpr COLORREF kBandColor = RGB(96, 96, 96);
constexpr COLORREF kPlaceholderColor = RGB(144, 144, 144);
constexpr COLORREF kFreeTileColor = RGB(187, 206, 221);
constexpr COLORREF kHeaderTileColor = RGB(170, 203, 238);
constexpr COLORREF kHeaderRowColor = RGB(192, 192, 255);
constexpr COLORREF kBadRowColor = RGB(204, 0, 0);
constexpr COLORREF kValidColor = RGB(238, 255, 238);
constexpr COLORREF kInvalidColor = RGB(255, 204, 204);
constexpr COLORREF kUnvalidatedText = RGB(128, 128, 128);

// Reorders nothing: both rectangles run left, top, right, bottom, and the right and bottom edges
// stay exclusive.
RECT R(const TRect& r) { return RECT{r.Left, r.Top, r.Right, r.Bottom}; }

// Draws with whatever font is already selected into dc, which is why Paint selects the control's
// font before anything else. The background mode and text colour are left changed on the dc.
void DrawCaption(HDC dc, const String& text, TRect r, COLORREF color) {
  if (text.empty()) return;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color);
  RECT rc = R(r);
  // A pasted cell may be very long, and finding where its ellipsis goes
  // measures the text once for every character it drops. A character is
  // at least a pixel wide, so no more of it than the rectangle has pixels
  // can show: the rest is cut here, and the dots keep saying it goes on.
  const size_t room = static_cast<size_t>(std::max(r.Right - r.Left, 0)) + 1;
  // A rectangle 40 pixels wide gives a room of 41: a text of 41 characters goes to DrawTextW
  // whole, one of 42 is cut to 41 and gets the dots. A rectangle of no or negative width counts as
  // 0 and leaves a room of 1.
  const String shown = text.size() > room ? text.substr(0, room) + u"..." : text;
  DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &rc,
            DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

}  // namespace

// ------------------------------------------------------------------ painting

void TLocationImportControl::PaintTile(HDC DC, const TRect& R0, const String& Caption, COLORREF Base, bool Active,
                                       bool Rounded) {
  // Both inner shades are derived from the outline, so swapping this one colour for the selection
  // colour recolours the whole tile.
  const COLORREF outline = Active ? uni::GetSelectionColor() : Base;
  const COLORREF fill = uni::ShadeColor(outline, 16), upper = uni::ShadeColor(outline, 32);
  TRect r = R0;
  const int cut = Rounded ? 2 : 0, topCut = Rounded ? 1 : 0;
  // A rounded tile is drawn one pixel smaller on each side. PaintPlaceholder uses the same inset,
  // so a tile and its placeholder cover the same pixels.
  if (Rounded) r = TRect{R0.Left + 1, R0.Top + 1, R0.Right - 1, R0.Bottom - 1};
  uni::RoundRectFill(DC, r.Left, r.Top, r.Right, r.Bottom, cut, cut, cut, cut, outline, fill);
  // The upper half is painted again in a second shade, one pixel inside the outline so that the
  // outline stays visible. With a top of 10 and a bottom of 30 the shades meet at 20.
  const int mid = (r.Top + r.Bottom) / 2;
  uni::RoundRectFill(DC, r.Left + 1, r.Top + 1, r.Right - 1, mid, topCut, topCut, 0, 0, upper, upper);
  DrawCaption(DC, Caption, TRect{r.Left + 2, r.Top, r.Right - 2, r.Bottom},
              Active ? uni::ContrastingTextColor(outline) : RGB(0, 0, 0));
}

void TLocationImportControl::PaintPlaceholder(HDC DC, const TRect& R0, const String& Caption) {
  const TRect r{R0.Left + 1, R0.Top + 1, R0.Right - 1, R0.Bottom - 1};
  uni::RoundRectFill(DC, r.Left, r.Top, r.Right, r.Bottom, 2, 2, 2, 2, kPlaceholderColor, kBandColor);
  DrawCaption(DC, Caption, TRect{r.Left + 2, r.Top, r.Right - 2, r.Bottom}, kPlaceholderColor);
}

// Nothing is erased beforehand (see WM_ERASEBKGND in Dispatch), so each area has to be filled here
// before its contents are drawn.
void TLocationImportControl::Paint() {
  HDC dc = Canvas().Handle();
  SelectObject(dc, Font().Handle());
  const COLORREF back = platform::vcl::ColorToRGB(Color());
  const COLORREF lines = uni::ContrastingTextColor(back);
  const int width = ClientWidth(), right = VisibleRight(), bottom = VisibleBottom();
  const int band = FDescriptorAreaHeight, top = GridTop();

  // The grid first; the tile band and a dragged tile go over it.
  const int save = SaveDC(dc);
  // IntersectClipRect can only narrow the clip region. Each narrower stretch below is therefore
  // bracketed by SaveDC and RestoreDC, and the tile band can be painted only after this outermost
  // state is restored.
  IntersectClipRect(dc, 0, band, right, bottom);
  uni::FillRectCoords(dc, 0, band, width, bottom, back);
  uni::FillRectCoords(dc, 0, band, right, top, kPlaceholderColor);
  for (const auto& column : FColumns) {
    const TRect h = ColumnHeaderRect(column.get());
    // Columns wholly under the gutter or past the right edge are skipped. One that is partly
    // hidden is still drawn and cut by the clip, so it does not run over the fixed gutter.
    if (h.Right <= FGutterWidth || h.Left >= right) continue;
    const int s = SaveDC(dc);
    IntersectClipRect(dc, FGutterWidth, band, right, top);
    // A column without a tile draws nothing, and the placeholder colour filled in above shows
    // through.
    if (TImportDescriptor* d = column->Descriptor())
      PaintTile(dc, h, d->Caption(), kHeaderTileColor, d == FActiveDescriptor, false);
    RestoreDC(dc, s);
  }
  // Rows.
  IntersectClipRect(dc, 0, top, right, bottom);
  // Painting starts at the first row that is at least partly visible. With an offset of 45 and
  // rows 20 high that is row 2, whose y is five pixels above the grid top, where the clip cuts it.
  // The lower bound of 1 prevents a division by zero.
  const int first = std::max(0, FContentOffset.Y / std::max(FRowHeight, 1));
  for (int r = first; r < static_cast<int>(FRows.size()); ++r) {
    const int y = top + r * FRowHeight - FContentOffset.Y;
    if (y >= bottom) break;
    const TImportRow& row = *FRows[static_cast<size_t>(r)];
    const bool header = r < FNumHeaderRows;
    // The gutter.
    const TRect g{0, y, FGutterWidth, y + FRowHeight};
    if (header) {
      uni::FillRectColor(dc, R(g), kHeaderRowColor);
    } else {
      const bool bad = row.ValidationStatus == ivsBad;
      uni::FillRectColor(dc, R(g), bad ? kBadRowColor : uni::ShadeColor(back, -16));
      // Data rows are numbered from 1 after the header rows: with two header rows, row index 2 is
      // labelled 1.
      DrawCaption(dc, IntToStr(r - FNumHeaderRows + 1), g, bad ? RGB(255, 255, 255) : lines);
    }
    // Cells scroll sideways but the gutter does not, so cells get a clip of their own that ends
    // before the gutter's bottom line is drawn.
    const int s = SaveDC(dc);
    IntersectClipRect(dc, FGutterWidth, top, right, bottom);
    for (const auto& column : FColumns) {
      const TRect c = CellRect(r, column->ColumnIndex());
      if (c.Right <= FGutterWidth || c.Left >= right) continue;
      const TImportItem& item = row.Items[static_cast<size_t>(column->ColumnIndex())];
      // Cells that are neither accepted nor refused keep the control's background and only grey
      // their text.
      COLORREF fill = back, text = lines;
      if (header) {
        fill = kHeaderRowColor;
        text = RGB(0, 0, 0);
      } else if (item.ValidationStatus() == ivsOk) {
        fill = kValidColor;
        text = RGB(0, 0, 0);
      } else if (item.ValidationStatus() == ivsBad) {
        fill = kInvalidColor;
        text = RGB(0, 0, 0);
      } else {
        text = kUnvalidatedText;
      }
      uni::FillRectCoords(dc, c.Left, c.Top, c.Right, c.Bottom, fill);
      // The text stays clear of the last pixel column and the last pixel row of the cell, where
      // the two grid lines below are drawn.
      DrawCaption(dc, item.ValueAsString(), TRect{c.Left + 2, c.Top, c.Right - 3, c.Bottom - 1}, text);
      uni::DrawLineColor(dc, c.Right - 1, c.Top, c.Right - 1, c.Bottom, lines);
      uni::DrawLineColor(dc, c.Left, c.Bottom - 1, c.Right, c.Bottom - 1, lines);
    }
    RestoreDC(dc, s);
    uni::DrawLineColor(dc, 0, y + FRowHeight - 1, FGutterWidth, y + FRowHeight - 1, lines);
  }
  // Drawn after the rows so that it covers their own grid line. With three header rows of 20
  // pixels and no scrolling it lies at top + 59, the last pixel row of the third.
  if (FNumHeaderRows > 0) {
    const int y = top + FNumHeaderRows * FRowHeight - FContentOffset.Y - 1;
    uni::DrawLineColor(dc, 0, y, right, y, RGB(0, 0, 0));
  }
  RestoreDC(dc, save);

  // The tile band: placeholders of assigned or dragged tiles, free tiles.
  uni::FillRectCoords(dc, 0, 0, width, band - 1, kBandColor);
  uni::DrawLineColor(dc, 0, band - 1, width, band - 1, RGB(0, 0, 0));
  // Remembered here and painted after the loop, so that a moving tile lies over the tiles that
  // come later in the list.
  TImportDescriptor* floating = nullptr;
  for (const auto& d : FDescriptors) {
    const TRect home{d->DisplayPosition.X, d->DisplayPosition.Y, d->DisplayPosition.X + FDescriptorSize.X,
                     d->DisplayPosition.Y + FDescriptorSize.Y};
    // A tile that is only pressed is active but not yet dragged: it stays drawn at home in the
    // selection colour.
    const bool dragged = d.get() == FActiveDescriptor && DraggingDescriptor;
    if (d->Column() || dragged || d.get() == FGlideDescriptor) {
      PaintPlaceholder(dc, home, d->Caption());
      if (!d->Column()) floating = d.get();
    } else {
      PaintTile(dc, home, d->Caption(), kFreeTileColor, d.get() == FActiveDescriptor, true);
    }
  }
  if (floating)
    PaintTile(dc, TileRect(floating), floating->Caption(), kFreeTileColor, floating == FActiveDescriptor, true);
  // Where the keys are: a plain frame inside the key tile, in the band or
  // on its column, against the tile's own face.
  if (Focused()) {
    if (TImportDescriptor* d = KeyDescriptor()) {
      const TRect t = TileRect(d);
      const RECT f{t.Left + 3, t.Top + 3, t.Right - 3, t.Bottom - 3};
      // The same choice of base colour and the same shade of 16 as PaintTile uses for its fill. If
      // one changes, the other has to follow, or the frame is drawn against a face the tile does
      // not have.
      const COLORREF face = uni::ShadeColor(d == FActiveDescriptor ? uni::GetSelectionColor()
                                            : d->Column()            ? kHeaderTileColor
                                                                     : kFreeTileColor,
                                            16);
      const platform::vcl::TCustomForm* form = platform::vcl::GetParentForm(this);
      const int s = SaveDC(dc);
      // A tile on a column may be scrolled partly under the gutter, and its frame has to be cut
      // where the tile is.
      if (d->Column()) IntersectClipRect(dc, FGutterWidth, band, right, top);
      // The frame lies three pixels inside on each side, so a tile six pixels wide or less has no
      // room for one. Without a parent form 96 pixels per inch are assumed.
      if (f.right > f.left && f.bottom > f.top) uni::DrawFocusFrame(dc, f, face, form ? form->PixelsPerInch : 96);
      RestoreDC(dc, s);
    }
  }
  // The corner between the scroll bars.
  if (FHorzScrollBar->Visible() && FVertScrollBar->Visible())
    uni::FillRectCoords(dc, right, bottom, width, ClientHeight(), platform::vcl::ColorToRGB(clBtnFace));
}

// ------------------------------------------------------------------ hit tests

TImportDescriptor* TLocationImportControl::DescriptorAt(int X, int Y) const {
  // The band holds the free tiles and the strip between it and the grid holds those on columns, so
  // the height alone decides which of the two is searched.
  if (Y < FDescriptorAreaHeight) {
    for (const auto& d : FDescriptors) {
      // A tile on a column shows only a placeholder in the band, and that cannot be picked up.
      if (d->Column()) continue;
      // Where the tile is drawn now: a gliding one is caught on its way.
      const TRect r = TileRect(d.get());
      if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return d.get();
    }
    return nullptr;
  }
  if (Y < GridTop() && X >= FGutterWidth && X < VisibleRight()) {
    if (TImportColumn* c = ColumnAt(X, Y)) return c->Descriptor();
  }
  return nullptr;
}

// Any height from the header strip down to the visible bottom counts, so a tile may be dropped on
// a column's cells as well as on its header.
TImportColumn* TLocationImportControl::ColumnAt(int X, int Y) const {
  if (Y < FDescriptorAreaHeight || Y >= VisibleBottom() || X < FGutterWidth || X >= VisibleRight()) return nullptr;
  // Column positions are in unscrolled coordinates. With the content scrolled by 200, an X of 150
  // becomes 350 and hits a column at position 300 with a width of 80, which covers 300 to 379.
  const int cx = X + FContentOffset.X;
  for (const auto& c : FColumns)
    if (cx >= c->Position && cx < c->Position + c->Width) return c.get();
  return nullptr;
}

// The line can be caught two pixels to either side: at 100 it answers from 98 to 102. The test
// starts two pixels above the grid top so that this also holds when there are no header rows and
// the line lies on the top itself.
bool TLocationImportControl::OverSplitter(int X, int Y) const {
  if (FRows.empty() || X >= VisibleRight() || Y < GridTop() - 2 || Y >= VisibleBottom()) return false;
  const int line = GridTop() + FNumHeaderRows * FRowHeight - FContentOffset.Y;
  return std::abs(Y - line) <= 2;
}

// ------------------------------------------------------------------ mouse

void TLocationImportControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != TMouseButton::mbLeft) return;
  MouseDownPos = TPoint{X, Y};
  // Tested before the tiles, because the catching zone can reach two pixels into the strip where
  // the column tiles are.
  if (OverSplitter(X, Y)) {
    DragHeaderSplitter = true;
    return;
  }
  // Carrying by key and dragging by mouse share FActiveDescriptor and the saved columns. The carry
  // is therefore settled, and kept, before the mouse takes them over.
  if (FCarrying) EndCarry(true);
  TImportDescriptor* d = DescriptorAt(X, Y);
  if (!d) return;
  // The key position follows the mouse, so the arrows go on from the tile last pressed.
  for (size_t i = 0; i < FDescriptors.size(); ++i)
    if (FDescriptors[i].get() == d) FKeyIndex = static_cast<int>(i);
  // Stops the timer and clears the pointer, so that no later tick moves a tile the mouse now
  // holds.
  if (d == FGlideDescriptor) {
    KillTimer(Handle(), kGlideTimer);
    FGlideDescriptor = nullptr;
  }
  FActiveDescriptor = d;
  // SaveColumn is the arrangement at the press. MouseMove returns to it at each step and EndDrag
  // hands it to the validation as the column the tile came from.
  for (const auto& each : FDescriptors) each->SaveColumn = each->PrevColumn = each->Column();
  const TRect r = TileRect(d);
  // Keeps the grabbed point under the pointer: a press at 130 on a tile starting at 100 stores 30,
  // and a pointer at 180 then puts the tile at 150.
  CursorOffset = TPoint{X - r.Left, Y - r.Top};
  DraggingPosition = TPoint{r.Left, r.Top};
  DraggingDescriptor = false;
  Invalidate();
}

void TLocationImportControl::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (DragHeaderSplitter) {
    const int rows = static_cast<int>(FRows.size());
    // The split snaps to the nearest row edge. At 50 pixels into the content with rows of 20 this
    // is 2.5, which lround takes to 3. The clamp leaves at least one row below the header: ten
    // rows allow 0 to 9.
    const double above = static_cast<double>(Y - GridTop() + FContentOffset.Y) / std::max(FRowHeight, 1);
    SetNumHeaderRows(std::clamp(static_cast<int>(std::lround(above)), 0, std::max(rows - 1, 0)));
    return;
  }
  TImportDescriptor* d = FActiveDescriptor;
  if (!d) return;
  if (!DraggingDescriptor) {
    // Up to four pixels in either direction still count as a click, the fifth starts the drag.
    // Once started, coming back near the press does not end it.
    if (std::abs(X - MouseDownPos.X) <= 4 && std::abs(Y - MouseDownPos.Y) <= 4) return;
    DraggingDescriptor = true;
  }
  // Read before the reset below, after which Column() gives the saved column instead. Because each
  // step starts again from the saved arrangement, tiles on columns merely crossed end up where
  // they were.
  d->PrevColumn = d->Column();
  for (const auto& each : FDescriptors)
    if (each.get() != d) each->SetColumn(each->SaveColumn);
  d->SetColumn(d->SaveColumn);
  if (TImportColumn* c = ColumnAt(X, Y)) {
    d->SetColumn(c);
  } else {
    // Off the columns the tile is free, but it is held inside the band. A client width of 800 and
    // a tile width of 120 allow an x of 0 to 680. The lower bound of 0 on both limits matters,
    // since std::clamp is undefined when the upper limit is below the lower.
    d->SetColumn(nullptr);
    const int maxX = std::max(0, ClientWidth() - FDescriptorSize.X);
    const int maxY = std::max(0, FDescriptorAreaHeight - 1 - FDescriptorSize.Y);
    DraggingPosition = TPoint{std::clamp(X - CursorOffset.X, 0, maxX), std::clamp(Y - CursorOffset.Y, 0, maxY)};
  }
  Invalidate();
}

void TLocationImportControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (Button == TMouseButton::mbLeft) EndDrag();
}

// Reached from the button's release and from a lost capture, possibly both for one drag. The
// second call finds no active tile and returns.
void TLocationImportControl::EndDrag() {
  DragHeaderSplitter = false;
  TImportDescriptor* d = FActiveDescriptor;
  if (!d) return;
  // The drag's state is copied and cleared before the validation and the event, so that a handler
  // which leads back here does not end the same drag twice.
  const bool dragged = DraggingDescriptor;
  const TPoint from = DraggingPosition;
  DraggingDescriptor = false;
  FActiveDescriptor = nullptr;
  // A press without a drag changes no column and raises no event; only the highlight has to go.
  if (dragged) {
    DescriptorColumnChanged();
    ValidateDescriptor(d, d->SaveColumn);
    // Only a tile that ended off the columns glides home, from where it was last drawn.
    if (!d->Column()) StartGlide(d, from);
    Invalidate();
    if (OnDescriptorChanged) OnDescriptorChanged(this);
  }
  Invalidate();
}

// ------------------------------------------------------------------ keys

TImportDescriptor* TLocationImportControl::KeyDescriptor() const {
  if (FDescriptors.empty()) return nullptr;
  // FKeyIndex is clamped at each use, so an index left over from a longer list still names a tile:
  // 7 with five tiles gives the last, index 4.
  return FDescriptors[static_cast<size_t>(std::clamp(FKeyIndex, 0, static_cast<int>(FDescriptors.size()) - 1))]
      .get();
}

// Works in two modes: while carrying, the keys move the tile over the columns, otherwise they move
// the key position over the tiles. A key that is used is set to 0; one that is not keeps its
// value, as do combinations with Ctrl or Alt.
void TLocationImportControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  TImportDescriptor* d = KeyDescriptor();
  if (!d || (Shift & (ssCtrl | ssAlt)) != 0) return;
  const bool back = Key == VK_LEFT || Key == VK_UP, ahead = Key == VK_RIGHT || Key == VK_DOWN;
  const bool first = Key == VK_HOME, last = Key == VK_END;
  if (FCarrying) {
    // Over the columns, one step at a time or to either end.
    const int count = static_cast<int>(FColumns.size());
    int at = d->Column() ? d->Column()->ColumnIndex() : 0;
    if (back || ahead || first || last) {
      // Steps stop at the ends and do not wrap: on the last of five columns, index 4, a further
      // step stays at 4. StartCarry refuses to begin without columns, which keeps the upper limit
      // from being negative.
      at = first ? 0 : last ? count - 1 : std::clamp(at + (ahead ? 1 : -1), 0, count - 1);
      CarryTo(FColumns[static_cast<size_t>(at)].get());
    } else if (Key == VK_SPACE || Key == VK_RETURN) {
      EndCarry(true);
    } else if (Key == VK_ESCAPE) {
      EndCarry(false);
    } else {
      return;
    }
    Key = 0;
    return;
  }
  const int count = static_cast<int>(FDescriptors.size());
  if (back || ahead || first || last) {
    const int at = std::clamp(FKeyIndex, 0, count - 1);
    FKeyIndex = first ? 0 : last ? count - 1 : std::clamp(at + (ahead ? 1 : -1), 0, count - 1);
    // Only a tile on a column may be out of sight, since the band does not scroll.
    if (TImportDescriptor* k = KeyDescriptor(); k && k->Column()) ScrollIntoView(k->Column());
    Invalidate();
  } else if (Key == VK_SPACE) {
    StartCarry();
  } else if (Key == VK_DELETE || Key == VK_BACK) {
    // The tile leaves its column for the band, as when dragged off it.
    TImportColumn* was = d->Column();
    // On a free tile the key is left unused. The column is read before it is cleared because the
    // validation needs to know which one was left.
    if (!was) return;
    d->SetColumn(nullptr);
    ValidateDescriptor(d, was);
    Invalidate();
    if (OnDescriptorChanged) OnDescriptorChanged(this);
  } else {
    return;
  }
  Key = 0;
}

void TLocationImportControl::StartCarry() {
  TImportDescriptor* d = KeyDescriptor();
  // Also refuses while the mouse holds a tile, because both ways use the same active tile and
  // saved columns.
  if (!d || FColumns.empty() || FActiveDescriptor) return;
  if (d == FGlideDescriptor) {
    KillTimer(Handle(), kGlideTimer);
    FGlideDescriptor = nullptr;
  }
  // The arrangement Escape returns to in EndCarry.
  for (const auto& each : FDescriptors) each->SaveColumn = each->PrevColumn = each->Column();
  FActiveDescriptor = d;
  FCarrying = true;
  // A free tile goes to the first column no field holds.
  TImportColumn* to = d->Column();
  // Does not run when the tile already has a column, as the carry then starts from there. If all
  // columns are held, the carry starts on the first one.
  for (size_t i = 0; !to && i < FColumns.size(); ++i)
    if (!FColumns[i]->Descriptor()) to = FColumns[i].get();
  CarryTo(to ? to : FColumns.front().get());
}

// Called for the first placing and for each step after it. It runs no validation and raises no
// event itself; EndCarry does both once, when the tile is put down.
void TLocationImportControl::CarryTo(TImportColumn* Column) {
  TImportDescriptor* d = FActiveDescriptor;
  if (!d) return;
  // As a mouse step: every other tile back on its column, then this one
  // takes the column it is over.
  d->PrevColumn = d->Column();
  for (const auto& each : FDescriptors)
    if (each.get() != d) each->SetColumn(each->SaveColumn);
  d->SetColumn(d->SaveColumn);
  d->SetColumn(Column);
  ScrollIntoView(Column);
  Invalidate();
}

// May be called when nothing is carried, as the focus loss does, and then returns at once.
void TLocationImportControl::EndCarry(bool Keep) {
  TImportDescriptor* d = FActiveDescriptor;
  if (!FCarrying || !d) return;
  // Cleared before the handlers run: one that opens a dialog takes the focus away, and the
  // resulting call from WM_KILLFOCUS must find the carry already over.
  FCarrying = false;
  FActiveDescriptor = nullptr;
  Invalidate();
  if (!Keep) {
    // Puts back all the tiles, not only the carried one, as a step may have affected others. The
    // arrangement is then the one from before the carry, so no event is raised.
    for (const auto& each : FDescriptors) each->SetColumn(each->SaveColumn);
    return;
  }
  DescriptorColumnChanged();
  ValidateDescriptor(d, d->SaveColumn);
  if (OnDescriptorChanged) OnDescriptorChanged(this);
}

void TLocationImportControl::ScrollIntoView(const TImportColumn* Column) {
  if (!Column) return;
  int x = FContentOffset.X;
  // The right edge is brought in first and the left edge second, so the left wins when a column is
  // wider than the view. With a visible right of 500, a gutter of 40 and no scrolling, a column at
  // 480 with a width of 100 gives 80. With a width of 600 it gives 580, reduced to 440, and the
  // column starts right at the gutter.
  x = std::max(x, Column->Position + Column->Width - VisibleRight());
  x = std::min(x, Column->Position - FGutterWidth);
  SetContentOffset(TPoint{x, FContentOffset.Y});
}

void TLocationImportControl::StartGlide(TImportDescriptor* Descriptor, TPoint From) {
  // A tile already at home has no way to go, and without a window there is nothing to attach the
  // timer to.
  if (From == Descriptor->DisplayPosition || !HandleAllocated()) return;
  FGlideDescriptor = Descriptor;
  FGlideFrom = From;
  FGlideStep = 0;
  // Setting a timer with the same id on the same window replaces the running one, so a new glide
  // takes over from an unfinished one.
  SetTimer(Handle(), kGlideTimer, 10, nullptr);
}

// Nine ticks move the tile and the tenth ends the glide, about a tenth of a second in all. A tick
// that arrives after the glide was cancelled finds no tile, does not count, and only stops the
// timer again.
void TLocationImportControl::GlideStep() {
  if (!FGlideDescriptor || ++FGlideStep >= 10) {
    KillTimer(Handle(), kGlideTimer);
    FGlideDescriptor = nullptr;
  }
  Invalidate();
}

// Cases that return have answered the message completely; those that break still pass it on to the
// base class.
void TLocationImportControl::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case WM_TIMER:
      if (Message.WParam == kGlideTimer) {
        GlideStep();
        return;
      }
      break;
    // LParam is the window that gains the capture. When that is this control, the drag goes on.
    case WM_CAPTURECHANGED:
      // A lost capture ends the drag as a release would.
      if (reinterpret_cast<HWND>(Message.LParam) != (HandleAllocated() ? Handle() : nullptr)) EndDrag();
      break;
    case WM_SETCURSOR: {
      POINT p;
      GetCursorPos(&p);
      platform::win::ScreenToClient(Handle(), &p);
      // The split cursor stays for the whole splitter drag, even when the pointer strays from the
      // line, and does not appear while a tile is held.
      if (DragHeaderSplitter || (!FActiveDescriptor && OverSplitter(p.x, p.y))) {
        SetCursor(CursorHandle(crVSplit));
        Message.Result = 1;
        return;
      }
      break;
    }
    // Claims the background as erased. Paint fills the areas itself, and erasing first would make
    // them flicker.
    case WM_ERASEBKGND: Message.Result = 1; return;
    case CM_HINTSHOW: {
      // A refused row says why where the pointer rests on it.
      auto* info = reinterpret_cast<THintInfo*>(Message.LParam);
      // Emptied first, so that each early return below means no hint.
      info->HintStr.clear();
      const TPoint p = info->CursorPos;
      if (p.Y < GridTop() || p.Y >= VisibleBottom() || p.X >= VisibleRight() || FRowHeight <= 0) return;
      // The scroll offset is added before dividing: 45 pixels below the grid top, scrolled by 30
      // with rows of 20, is 75 / 20, row 3.
      const int r = (p.Y - GridTop() + FContentOffset.Y) / FRowHeight;
      if (r < FNumHeaderRows || r >= static_cast<int>(FRows.size())) return;
      info->HintStr = RowRefusal(*FRows[static_cast<size_t>(r)]);
      const int top = GridTop() + r * FRowHeight - FContentOffset.Y;
      // Limits the hint to this row, so that moving to another row asks for its own text.
      info->CursorRect = TRect{0, top, VisibleRight(), top + FRowHeight};
      return;
    }
    case WM_GETDLGCODE:
      // The arrows move over the tiles; a carried tile also takes Enter
      // and Escape, which would otherwise import or close the dialog.
      Message.Result = DLGC_WANTARROWS;
      if (FCarrying && (Message.WParam == VK_RETURN || Message.WParam == VK_ESCAPE))
        Message.Result |= DLGC_WANTALLKEYS;
      return;
    // The focus frame is painted only while the control has the focus, so gaining and losing it
    // both need a repaint.
    case WM_SETFOCUS: Invalidate(); break;
    case WM_KILLFOCUS:
      // The keys go elsewhere: the carried tile stays where it is, as a
      // drag ends where the button is released.
      EndCarry(true);
      Invalidate();
      break;
  }
  TCustomControl::Dispatch(Message);
}

}  // namespace velmora
