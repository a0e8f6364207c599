// Drawing with GDI's pixel rules: fills, frames, lines and polygons, blits
// with raster operations, stretching, alpha blending, gradients, edges and
// frame controls. All coordinates are logical; each routine turns them into
// pixels of the DC's buffer and touches nothing outside the DC's clip.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/win/win_gdi.h"
#include "platform/win/win_gdi_internal.h"
#include "platform/win/win_pixel_rows.h"
#include "platform/win/win_user.h"

namespace platform::win {

using namespace detail;

namespace {

// PatBlt and Rectangle pass their converted rectangles through here, so a negative extent still
// gives left <= right and top <= bottom: edges 10 and 6 become 6 and 10, which covers pixels 6 to
// 9.
RECT Normalised(RECT r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

// One pixel drawn with the pen's colour through the DC's binary raster operation.
void PenPixel(Target& t, int x, int y, uint32_t v) {
  // PenPixel tests visibility for each pixel but never marks anything dirty; the caller has to
  // report the touched box once it is done.
  if (!t.Visible(x, y)) return;
  uint32_t& d = t.At(x, y);
  // The operations that combine with the old pixel work on the low 24 bits only. A bitmap target
  // gets its own top byte back, while other targets get 0xFF there.
  uint32_t keep = t.dc->bitmapTarget ? (d & 0xFF000000u) : 0xFF000000u;
  switch (t.dc->st.rop2) {
    case R2_COPYPEN: d = v; return;
    case R2_BLACK: d = t.Store(0) & (t.dc->bitmapTarget ? 0xFFFFFFu : ~0u); return;
    case R2_WHITE: d = t.Color(RGB(255, 255, 255)); return;
    case R2_NOT: d = (~d & 0xFFFFFF) | keep; return;
    case R2_XORPEN: d = ((d ^ v) & 0xFFFFFF) | keep; return;
    // A mode without a case of its own draws like R2_COPYPEN.
    default: d = v; return;
  }
}

// Pixels of a line from (x0, y0) to (x1, y1) without its end point, in
// Bresenham's order; `plot` gets each pixel with its index along the line.
template <class F>
void LinePixels(int x0, int y0, int x1, int y1, F plot) {
  // The longer axis advances on each step and err decides when the shorter one follows. From (0,0)
  // to (4,2), n is 4 and err starts at 2, which plots (0,0), (1,0), (2,1), (3,1) and leaves out
  // (4,2). Equal end points give n = 0 and plot nothing.
  int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int n = std::max(dx, dy);
  if (dx >= dy) {
    int err = dx / 2;
    for (int i = 0; i < n; ++i) {
      plot(x0, y0, i);
      x0 += sx;
      err -= dy;
      if (err < 0) {
        y0 += sy;
        err += dx;
      }
    }
  } else {
    int err = dy / 2;
    for (int i = 0; i < n; ++i) {
      plot(x0, y0, i);
      y0 += sy;
      err -= dx;
      if (err < 0) {
        x0 += sx;
        err += dy;
      }
    }
  }
}

// A line segment in pixel coordinates with the DC's pen (cosmetic for widths 0
// and 1; wider pens paint a square of the pen's width at every pixel).
void PenLine(Target& t, PenObject* pen, POINT a, POINT b) {
  // A missing or null pen returns before the dirty box is computed, so such a line causes no
  // repaint.
  if (!pen || pen->style == PS_NULL) return;
  uint32_t v = t.Color(pen->color);
  int wdt = std::max(1, pen->width);
  // Lengths are counted in steps along the line: a dash is 18 pixels on and 6 off, a dot 3 on and
  // 3 off. The index starts at 0 in each PenLine call, so the pattern restarts at every segment of
  // a polyline. Pens wider than 1 ignore it and draw solid.
  int on = pen->style == PS_DASH ? 18 : 3, period = pen->style == PS_DASH ? 24 : 6;
  bool dashed = (pen->style == PS_DASH || pen->style == PS_DOT) && wdt == 1;
  LinePixels(a.x, a.y, b.x, b.y, [&](int x, int y, int i) {
    if (dashed && i % period >= on) return;
    if (wdt == 1) {
      PenPixel(t, x, y, v);
      return;
    }
    // The square is centred as far as whole pixels allow: width 3 covers y - 1 to y + 1, width 2
    // covers y - 1 and y.
    for (int yy = y - wdt / 2; yy < y - wdt / 2 + wdt; ++yy)
      for (int xx = x - wdt / 2; xx < x - wdt / 2 + wdt; ++xx) PenPixel(t, xx, yy, v);
  });
  // Growing the box by the full pen width covers the squares at both ends, and the extra 1 is
  // there because right and bottom are exclusive.
  RECT box{std::min(a.x, b.x) - wdt, std::min(a.y, b.y) - wdt, std::max(a.x, b.x) + wdt + 1,
           std::max(a.y, b.y) + wdt + 1};
  t.Dirty(box);
}

// Pixels whose centres lie inside the polygon (alternate rule), as a region.
Region PolygonArea(const std::vector<POINT>& pts) {
  // Works scanline by scanline: find where the edges cross the row's centre line, sort the
  // crossings, and fill between each pair. Fewer than three points enclose nothing and give an
  // empty region.
  Region out;
  if (pts.size() < 3) return out;
  LONG top = pts[0].y, bottom = pts[0].y;
  for (auto& p : pts) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  std::vector<RECT> rects;
  std::vector<double> xs;
  for (LONG y = top; y < bottom; ++y) {
    // Vertices have whole coordinates, so a line at y + 0.5 never passes through one. Each
    // crossing is therefore counted once, and the closed outline gives an even number of them.
    double cy = y + 0.5;
    xs.clear();
    for (size_t i = 0; i < pts.size(); ++i) {
      // The modulo joins the last point back to the first, so callers need not repeat the starting
      // point.
      POINT p = pts[i], q = pts[(i + 1) % pts.size()];
      // A horizontal edge can't cross the centre line, and its zero height would be the divisor
      // below.
      if (p.y == q.y) continue;
      if ((cy >= p.y && cy < q.y) || (cy >= q.y && cy < p.y))
        xs.push_back(p.x + (cy - p.y) * (q.x - p.x) / (q.y - p.y));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      // Converts crossings to the pixels whose centres lie between them, left inclusive and right
      // exclusive. For the triangle (0,0), (4,0), (0,4), row 0 crosses at 0 and 3.5, giving x0 = 0
      // and x1 = 3, so pixels 0 to 2. Two polygons sharing an edge thus don't both claim a pixel
      // on it.
      LONG x0 = static_cast<LONG>(std::ceil(xs[i] - 0.5)), x1 = static_cast<LONG>(std::ceil(xs[i + 1] - 0.5));
      if (x1 > x0) out = out.Union(Region(RECT{x0, y, x1, y + 1}));
    }
  }
  return out;
}

// The pixels of a source DC as a plain view.
struct Source {
  // A borrowed pointer: whoever fills it in must keep the pixels alive for as long as the view is
  // used. Null means that there is no source, which Blit accepts only for operations that don't
  // read one.
  const uint32_t* px = nullptr;
  int w = 0, h = 0;
  bool mono = false;
  COLORREF bk = 0xFFFFFF;  // background colour of the source DC (colour to 1-bit conversion)
};

Source OpenSource(HDC hdc) {
  Source s;
  DCObject* dc = DC(hdc);
  // An unknown handle gives the empty view with px null instead of an error; the callers decide
  // whether that matters.
  if (!dc) return s;
  s.px = DCPixels(dc, &s.w, &s.h);
  s.mono = dc->monoTarget;
  // Only the 24 colour bits are kept, because Convert compares them with a pixel that is masked
  // the same way.
  s.bk = dc->st.bkColor & 0xFFFFFF;
  return s;
}

// A source pixel as the destination takes it: 1-bit sources become the
// destination's text (0) and background (1) colours; colour sources written
// into a 1-bit destination are white where they match the source's background.
uint32_t Convert(const Target& t, const Source& s, uint32_t p) {
  // The colours come from the destination DC, not from the source, so the same 1-bit picture can
  // be drawn in different colours by setting the text and background colour of the target.
  if (s.mono && !t.dc->monoTarget) return t.Color((p & 0xFFFFFF) ? t.dc->st.bkColor : t.dc->st.textColor);
  if (!s.mono && t.dc->monoTarget) return (p & 0xFFFFFF) == RgbOf(s.bk) ? 0xFFFFFFu : 0u;
  return t.Store(p);
}

// Shared by BitBlt, StretchBlt and StretchDIBits: maps each destination
// pixel of (x, y, w, h) to a source pixel of (sx, sy, sw, sh) and combines it
// through the raster operation.
bool Blit(Target& t, int x, int y, int w, int h, const Source* src, int sx, int sy, int sw, int sh, DWORD rop,
          int stretchMode) {
  // The byte is a truth table indexed by pattern (4), source (2) and destination (1). An input
  // matters only if flipping its bit changes some entry, which is what the two shifts compare. For
  // 0xCC the source halves are 0x33 and 0x00, so the source is read; for 0xF0 both are 0x30, so it
  // isn't, but the pattern nibbles 0xF and 0x0 differ.
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  const bool usesSrc = ((code >> 2) & 0x33) != (code & 0x33);
  const bool usesPat = ((code >> 4) & 0x0F) != (code & 0x0F);
  if (usesSrc && (!src || !src->px)) return false;
  if (w == 0 || h == 0) return true;
  // Negative extents mirror.
  bool flipX = (w < 0) != (sw < 0), flipY = (h < 0) != (sh < 0);
  // The signs are dropped only after flipX and flipY have been taken from them. A negative extent
  // runs back from the start pixel and includes it: x = 10 with w = -4 becomes x = 7 with w = 4,
  // pixels 7 to 10. If both source and destination are negative, the flips cancel out.
  if (w < 0) {
    x += w + 1;
    w = -w;
  }
  if (h < 0) {
    y += h + 1;
    h = -h;
  }
  if (sw < 0) {
    sx += sw + 1;
    sw = -sw;
  }
  if (sh < 0) {
    sy += sh + 1;
    sh = -sh;
  }
  // Only the corner is converted; w and h are taken as pixel counts. Every later source position
  // is computed relative to d0, not to the clipped area, so clipping never shifts the picture.
  POINT d0 = t.Dev(x, y);
  Region area = t.Area(RECT{d0.x, d0.y, d0.x + w, d0.y + h});
  if (area.Empty()) return true;
  // The readable source rectangle (cx0, cy0, cw, ch) at `base`; a DC that
  // blits onto itself reads from a copy.
  std::vector<uint32_t> copy;
  const uint32_t* base = nullptr;
  size_t stride = 0;
  int cx0 = 0, cy0 = 0, cw = 0, ch = 0;
  if (usesSrc) {
    // The source rectangle is cut to the pixels that exist. base points at its first readable
    // pixel, which is why all later indexing subtracts cx0 and cy0.
    cx0 = std::max(0, sx);
    cy0 = std::max(0, sy);
    cw = std::min(src->w, sx + sw) - cx0;
    ch = std::min(src->h, sy + sh) - cy0;
    // With nothing readable the call still succeeds and leaves the destination as it was.
    if (cw <= 0 || ch <= 0) return true;
    base = src->px + static_cast<size_t>(cy0) * src->w + cx0;
    stride = static_cast<size_t>(src->w);
    // The loops write while they read, so with overlapping rectangles in one buffer they would
    // pick up pixels already overwritten. The copy holds just the readable part, so its stride is
    // cw and no longer the source width.
    if (src->px == t.px) {
      copy.resize(static_cast<size_t>(cw) * ch);
      for (int r = 0; r < ch; ++r)
        std::memcpy(&copy[static_cast<size_t>(r) * cw], base + r * stride, static_cast<size_t>(cw) * 4);
      base = copy.data();
      stride = static_cast<size_t>(cw);
    }
  }
  // A plain copy between colour pixels of the same size: whole rows.
  if (code == 0xCC && sw == w && sh == h && !flipX && !flipY && !src->mono && !t.dc->monoTarget) {
    // For a bitmap target the source's top byte is copied along with the colour; other targets go
    // through OpaqueCopyRow.
    const bool opaque = !t.dc->bitmapTarget;
    for (const RECT& q : area.Rects())
      for (LONG py = q.top; py < q.bottom; ++py) {
        int ry = py - d0.y + sy, rx = q.left - d0.x + sx;
        // a to b is the part of the row that the source can supply, in source coordinates. With sx
        // = -5 and an unclipped left edge, rx is -5 and a is 0, so output starts five pixels in
        // and those five destination pixels stay untouched.
        int a = std::max(rx, cx0), b = std::min<int>(rx + (q.right - q.left), cx0 + cw);
        if (ry < cy0 || ry >= cy0 + ch || a >= b) continue;
        uint32_t* out = t.px + static_cast<size_t>(py) * t.w + q.left + (a - rx);
        const uint32_t* in = base + static_cast<size_t>(ry - cy0) * stride + (a - cx0);
        if (opaque)
          OpaqueCopyRow(in, out, b - a);
        else
          std::memcpy(out, in, static_cast<size_t>(b - a) * 4);
      }
    t.Dirty(area.Box());
    return true;
  }
  BrushObject* brush = usesPat ? SelectedBrush(t.dc) : nullptr;
  // A solid brush has one value for the whole blit, so it is converted once here rather than at
  // each pixel.
  uint32_t patSolid = brush && brush->pattern.empty() && !brush->null ? t.Color(brush->color) : 0;
  // Patterns are anchored to the DC's device origin plus the brush origin, not to the blit
  // rectangle, so neighbouring blits continue the same pattern without a seam.
  POINT o{t.dc->st.devOrigin.x + t.dc->st.brushOrg.x, t.dc->st.devOrigin.y + t.dc->st.brushOrg.y};
  // Averaging is used when at least one axis shrinks; enlarging in HALFTONE mode falls back to
  // picking the nearest pixel.
  bool halftone = stretchMode == HALFTONE && (sw > w || sh > h);
  auto fetch = [&](int dx, int dy, bool* ok) -> uint32_t {
    // Mirroring is done on the destination offset, so everything after this can treat the source
    // as running forwards.
    int lx = flipX ? w - 1 - dx : dx, ly = flipY ? h - 1 - dy : dy;
    if (halftone) {
      // Average of the source pixels that the destination pixel covers.
      int ax0 = sx + static_cast<int>(int64_t{lx} * sw / w), ax1 = sx + static_cast<int>(int64_t{lx + 1} * sw / w);
      // Adjacent destination pixels share their bounds, so no source pixel is skipped or counted
      // twice while shrinking. With a source of 5 and a target of 2, the ranges are 0 to 2 and 2
      // to 5, ends exclusive.
      int ay0 = sy + static_cast<int>(int64_t{ly} * sh / h), ay1 = sy + static_cast<int>(int64_t{ly + 1} * sh / h);
      // If the other axis is being enlarged, a range can come out empty: source 2 to target 4 maps
      // offset 0 to 0..0. Forcing one pixel keeps it from yielding no samples.
      ax1 = std::max(ax1, ax0 + 1);
      ay1 = std::max(ay1, ay0 + 1);
      // The sums run over all four bytes, the top one included. n counts only the readable
      // samples, so at the source's border the average isn't darkened by pixels that don't exist.
      uint32_t sum[4] = {0, 0, 0, 0}, n = 0;
      for (int yy = std::max(ay0, cy0); yy < std::min(ay1, cy0 + ch); ++yy)
        for (int xx = std::max(ax0, cx0); xx < std::min(ax1, cx0 + cw); ++xx) {
          uint32_t p = base[static_cast<size_t>(yy - cy0) * stride + (xx - cx0)];
          for (int k = 0; k < 4; ++k) sum[k] += p >> (8 * k) & 0xFF;
          ++n;
        }
      *ok = n > 0;
      if (!n) return 0;
      uint32_t p = 0;
      // Adding n / 2 rounds to nearest: a sum of 5 over 2 samples gives 3.
      for (int k = 0; k < 4; ++k) p |= ((sum[k] + n / 2) / n) << (8 * k);
      return p;
    }
    // Samples at the centre of the destination pixel. Going from 4 source pixels to 2, offsets 0
    // and 1 read source pixels 1 and 3. The 64-bit products keep large extents from overflowing.
    int px = sx + static_cast<int>((int64_t{2} * lx + 1) * sw / (int64_t{2} * w));
    int py = sy + static_cast<int>((int64_t{2} * ly + 1) * sh / (int64_t{2} * h));
    if (sw == w) px = sx + lx;
    if (sh == h) py = sy + ly;
    *ok = px >= cx0 && px < cx0 + cw && py >= cy0 && py < cy0 + ch;
    return *ok ? base[static_cast<size_t>(py - cy0) * stride + (px - cx0)] : 0;
  };
  for (const RECT& q : area.Rects())
    for (LONG py = q.top; py < q.bottom; ++py)
      for (LONG px = q.left; px < q.right; ++px) {
        uint32_t s = 0;
        if (usesSrc) {
          bool ok = false;
          s = fetch(px - d0.x, py - d0.y, &ok);
          // A destination pixel whose source lies outside the readable part keeps its old value
          // instead of turning black.
          if (!ok) continue;
          // Conversion comes before the raster operation, so the operation combines values already
          // in the destination's form.
          s = Convert(t, *src, s);
        }
        uint32_t p = 0;
        if (brush && !brush->null) {
          if (brush->pattern.empty()) {
            p = patSolid;
          } else {
            // The pattern is 8 by 8. Masking with 7 also wraps pixels left of or above the origin
            // correctly: -1 becomes 7, where a remainder would give a negative index.
            uint32_t b = brush->pattern[((py - o.y) & 7) * 8 + ((px - o.x) & 7)];
            p = brush->monoPattern ? t.Color(b ? t.dc->st.bkColor : t.dc->st.textColor) : t.Store(b) & 0x00FFFFFFu;
          }
        }
        uint32_t& d = t.At(px, py);
        uint32_t r = code == 0xCC ? s : Rop3(code, p, s, d);
        // An operation without a source has no meaningful top byte of its own, so a bitmap target
        // keeps the one it had.
        if (code != 0xCC && !usesSrc) r = (r & 0xFFFFFF) | (t.dc->bitmapTarget ? (d & 0xFF000000u) : 0);
        // A 1-bit target may hold only the values 0 and 0xFFFFFF, so any result other than full
        // white is stored as black.
        d = t.dc->monoTarget ? ((r & 0xFFFFFF) == 0xFFFFFF ? 0xFFFFFFu : 0u) : t.Store(r);
      }
  t.Dirty(area.Box());
  return true;
}

}  // namespace

// ---------------------------------------------------------------- fills and frames

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  Target t = OpenTarget(hdc);
  // scratch is storage handed to BrushOf, so it is declared here, where it outlives the use of b
  // in PaintArea. The other fill routines with a brush handle do the same.
  BrushObject scratch;
  BrushObject* b = BrushOf(brush, &scratch);
  if (!t || !rect || !b) return 0;
  PaintArea(t, t.Area(t.DevRect(*rect)), b);
  return 1;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  Target t = OpenTarget(hdc);
  if (!t) return CLR_INVALID;
  POINT p = t.Dev(x, y);
  // A pixel outside the clip reports CLR_INVALID, and nothing is drawn or marked dirty.
  if (!t.Visible(p.x, p.y)) return CLR_INVALID;
  t.At(p.x, p.y) = t.Color(color);
  t.Dirty({p.x, p.y, p.x + 1, p.y + 1});
  // Returns the requested colour, not the stored one read back.
  return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  Target t = OpenTarget(hdc);
  if (!t) return CLR_INVALID;
  POINT p = t.Dev(x, y);
  // Reading obeys the clip as well, so a pixel that exists in the buffer but is clipped away gives
  // CLR_INVALID.
  if (!t.Visible(p.x, p.y)) return CLR_INVALID;
  return RefOf(t.At(p.x, p.y));
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  Target t = OpenTarget(hdc);
  BrushObject scratch;
  BrushObject* b = BrushOf(brush, &scratch);
  if (!t || !rect || !b) return 0;
  RECT r = t.DevRect(*rect);
  // An empty rectangle counts as success, and the subtraction below can rely on a real one.
  if (r.right <= r.left || r.bottom <= r.top) return 1;
  // The frame is one pixel wide and lies inside the rectangle. If that is only two pixels wide,
  // the interior has no columns and all of it is painted.
  Region frame = Region(r).Subtract(Region(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}));
  PaintArea(t, t.clip.Intersect(frame), b);
  return 1;
}

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
  Target t = OpenTarget(hdc);
  RegionObject* ro = Rgn(rgn);
  BrushObject scratch;
  BrushObject* b = BrushOf(brush, &scratch);
  if (!t || !ro || !b) return FALSE;
  // Works on a copy, because the offset to device pixels must not move the caller's region object.
  Region r = ro->rgn;
  POINT o = t.Dev(0, 0);
  r.Offset(o.x, o.y);
  PaintArea(t, t.clip.Intersect(r), b);
  return TRUE;
}

BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int width, int height) {
  Target t = OpenTarget(hdc);
  RegionObject* ro = Rgn(rgn);
  BrushObject scratch;
  BrushObject* b = BrushOf(brush, &scratch);
  if (!t || !ro || !b || width < 0 || height < 0) return FALSE;
  // The inside is the region shifted by the frame size in every direction, intersected.
  Region inner = ro->rgn;
  for (int dx : {-width, width}) {
    Region s = ro->rgn;
    s.Offset(dx, 0);
    inner = inner.Intersect(s);
  }
  for (int dy : {-height, height}) {
    Region s = ro->rgn;
    s.Offset(0, dy);
    inner = inner.Intersect(s);
  }
  Region frame = ro->rgn.Subtract(inner);
  POINT o = t.Dev(0, 0);
  frame.Offset(o.x, o.y);
  PaintArea(t, t.clip.Intersect(frame), b);
  return TRUE;
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  Target t = OpenTarget(hdc);
  if (!t) return FALSE;
  RECT r = Normalised(t.DevRect({x, y, x + width, y + height}));
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  // The same truth-table test as in Blit; there is no source DC here to read from.
  if (((code >> 2) & 0x33) != (code & 0x33)) return FALSE;  // needs a source
  Region area = t.Area(r);
  // Operations with a constant result are handled before the brush is looked up, so they work
  // whatever brush is selected.
  if (code == 0x00 || code == 0xFF) {
    t.Fill(area, t.Color(code ? RGB(255, 255, 255) : 0));
    return TRUE;
  }
  BrushObject* b = SelectedBrush(t.dc);
  if (!b) return FALSE;
  // The null brush is replaced only if the operation reads the pattern. 0x55 has 5 in both
  // nibbles, so it doesn't depend on the pattern and goes on with the selected brush.
  if (b->null && ((code >> 4) & 0x0F) != (code & 0x0F)) {
    BrushObject black;  // a null brush acts as black in raster operations
    PaintArea(t, area, &black, code);
    return TRUE;
  }
  PaintArea(t, area, b, code);
  return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  Target t = OpenTarget(hdc);
  if (!t) return FALSE;
  RECT r = Normalised(t.DevRect({left, top, right, bottom}));
  PenObject* pen = SelectedPen(t.dc);
  BrushObject* brush = SelectedBrush(t.dc);
  bool nullPen = !pen || pen->style == PS_NULL;
  if (nullPen) {
    // Without a pen the fill covers one pixel less at the right and bottom.
    PaintArea(t, t.Area({r.left, r.top, r.right - 1, r.bottom - 1}), brush);
    return TRUE;
  }
  // Width 0 counts as one pixel. The frame grows inwards from the given rectangle, so a wider pen
  // shrinks the filled part and never draws outside.
  int pw = std::max(1, pen->width);
  RECT inner{r.left + pw, r.top + pw, r.right - pw, r.bottom - pw};
  PaintArea(t, t.Area(inner), brush);
  Region frame = Region(r).Subtract(Region(inner));
  if (t.dc->st.rop2 == R2_COPYPEN) {
    t.Fill(t.clip.Intersect(frame), t.Color(pen->color));
  } else {
    // Other modes depend on the pixel already there, so the frame goes through PenPixel one by
    // one. Because the fill stopped at inner, these pixels still hold the old picture and not the
    // brush.
    uint32_t v = t.Color(pen->color);
    Region visible = t.clip.Intersect(frame);
    for (const RECT& q : visible.Rects())
      for (LONG y = q.top; y < q.bottom; ++y)
        for (LONG x = q.left; x < q.right; ++x) PenPixel(t, x, y, v);
    // PenPixel doesn't record its changes, so the whole rectangle is reported here.
    t.Dirty(r);
  }
  return TRUE;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
  DCObject* dc = DC(hdc);
  if (!dc) return FALSE;
  // The position is kept in logical coordinates and converted only when LineTo draws, so an origin
  // change between the two calls moves the starting point too.
  if (old) *old = dc->st.pos;
  dc->st.pos = {x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  Target t = OpenTarget(hdc);
  if (!t) return FALSE;
  PenLine(t, SelectedPen(t.dc), t.Dev(t.dc->st.pos.x, t.dc->st.pos.y), t.Dev(x, y));
  // The end pixel isn't painted, but it becomes the start of the next LineTo, so a chain of calls
  // paints each joint as the start of the following segment. The position moves even if the pen
  // draws nothing.
  t.dc->st.pos = {x, y};
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
  Target t = OpenTarget(hdc);
  if (!t || !points || count < 2) return FALSE;
  PenObject* pen = SelectedPen(t.dc);
  // Neither reads nor changes the DC's current position. The very last point stays unpainted, as
  // with LineTo.
  for (int i = 0; i + 1 < count; ++i)
    PenLine(t, pen, t.Dev(points[i].x, points[i].y), t.Dev(points[i + 1].x, points[i + 1].y));
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
  Target t = OpenTarget(hdc);
  if (!t || !points || count < 2) return FALSE;
  std::vector<POINT> dev;
  // The points are converted once, and both the fill and the outline use them, so the two agree on
  // the pixels.
  for (int i = 0; i < count; ++i) dev.push_back(t.Dev(points[i].x, points[i].y));
  PaintArea(t, t.clip.Intersect(PolygonArea(dev)), SelectedBrush(t.dc));
  PenObject* pen = SelectedPen(t.dc);
  // Runs after the fill so the pen stays on top. Each edge omits its end point, which the next
  // edge paints as its start, and the modulo adds the closing edge. With two points there is no
  // fill, just a line there and back.
  for (int i = 0; i < count; ++i) PenLine(t, pen, dev[i], dev[(i + 1) % count]);
  return TRUE;
}

// ---------------------------------------------------------------- blits

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  Target t = OpenTarget(dest);
  if (!t) return FALSE;
  Source s = OpenSource(src);
  if (DCObject* sdc = DC(src)) {
    // Converts the source position to a pixel of the source's buffer with the source DC's own
    // origins: sx = 12 with org 10, viewport origin 0 and device origin 3 reads from column 5.
    POINT o{sx - sdc->st.org.x + sdc->st.vpOrg.x + sdc->st.devOrigin.x,
            sy - sdc->st.org.y + sdc->st.vpOrg.y + sdc->st.devOrigin.y};
    sx = o.x;
    sy = o.y;
  }
  // A null source handle is allowed for operations that read no source. The extents are passed for
  // both sides with the same sign, so BitBlt never mirrors, even with a negative width.
  return Blit(t, x, y, width, height, src ? &s : nullptr, sx, sy, width, height, rop, COLORONCOLOR) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  Target t = OpenTarget(dest);
  if (!t) return FALSE;
  Source s = OpenSource(src);
  if (DCObject* sdc = DC(src)) {
    sx += -sdc->st.org.x + sdc->st.vpOrg.x + sdc->st.devOrigin.x;
    sy += -sdc->st.org.y + sdc->st.vpOrg.y + sdc->st.devOrigin.y;
  }
  // Source extents keep their own signs, so Blit can mirror when they differ from the
  // destination's. The stretch mode is taken from the destination DC.
  return Blit(t, x, y, width, height, src ? &s : nullptr, sx, sy, sw, sh, rop, t.dc->st.stretchMode) ? TRUE : FALSE;
}

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT, DWORD rop) {
  Target t = OpenTarget(hdc);
  if (!t || !bits || !info) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Only 32-bit pixels without compression or with bit fields are accepted; everything else
  // returns 0 before a pixel is read. The height may be negative, which marks a top-down picture.
  if (h.biBitCount != 32 || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) || h.biWidth <= 0 ||
      h.biHeight == 0)
    return 0;
  int rows = std::abs(h.biHeight);
  const auto* px = static_cast<const uint32_t*>(bits);
  std::vector<uint32_t> flipped;
  // DIB coordinates count from the bottom row of a bottom-up DIB; a top-down view of it makes them plain.
  if (h.biHeight > 0) {
    flipped.resize(static_cast<size_t>(h.biWidth) * rows);
    for (int r = 0; r < rows; ++r)
      std::memcpy(&flipped[static_cast<size_t>(r) * h.biWidth], px + static_cast<size_t>(rows - 1 - r) * h.biWidth,
                  static_cast<size_t>(h.biWidth) * 4);
    px = flipped.data();
    // The start row is turned round together with the picture: with 100 rows, sy = 10 and sh = 20,
    // rows 10 to 29 from the bottom are rows 70 to 89 from the top, so sy becomes 70.
    sy = rows - sy - sh;
  }
  // s only points at the pixels, so flipped must stay alive until Blit returns. The white
  // background colour matters only when the target is 1-bit.
  Source s{px, h.biWidth, rows, false, 0xFFFFFF};
  // The result is the row count of the whole picture, not the number of rows drawn.
  return Blit(t, x, y, width, height, &s, sx, sy, sw, sh, rop, t.dc->st.stretchMode) ? rows : 0;
}

BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                BLENDFUNCTION blend) {
  Target t = OpenTarget(dest);
  Source s = OpenSource(src);
  DCObject* sdc = DC(src);
  // Negative extents are refused rather than mirrored as in Blit, so the code below can count on
  // extents of zero or more.
  if (!t || !s.px || !sdc || blend.BlendOp != AC_SRC_OVER || width < 0 || height < 0 || sw < 0 || sh < 0) return FALSE;
  sx += -sdc->st.org.x + sdc->st.vpOrg.x + sdc->st.devOrigin.x;
  sy += -sdc->st.org.y + sdc->st.vpOrg.y + sdc->st.devOrigin.y;
  // The source rectangle must lie inside the source.
  if (sx < 0 || sy < 0 || sx + sw > s.w || sy + sh > s.h) return FALSE;
  // Comes after the bounds check, so an empty blend still fails if its source position lies
  // outside the source.
  if (!width || !height || !sw || !sh) return TRUE;
  POINT d0 = t.Dev(x, y);
  Region area = t.Area(RECT{d0.x, d0.y, d0.x + width, d0.y + height});
  if (area.Empty()) return TRUE;
  const uint32_t ca = blend.SourceConstantAlpha;
  const bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
  // A DC blending onto its own pixels reads from a copy.
  std::vector<uint32_t> copy;
  // The rectangle has been checked as a whole, so unlike Blit no row or pixel is tested against
  // the source's bounds from here on.
  const uint32_t* base = s.px + static_cast<size_t>(sy) * s.w + sx;
  size_t stride = static_cast<size_t>(s.w);
  if (s.px == t.px) {
    copy.resize(static_cast<size_t>(sw) * sh);
    for (int r = 0; r < sh; ++r)
      std::memcpy(&copy[static_cast<size_t>(r) * sw], base + r * stride, static_cast<size_t>(sw) * 4);
    base = copy.data();
    stride = static_cast<size_t>(sw);
  }
  const bool same = sw == width && sh == height;
  // Per-pixel alpha: D = S + D x (1 - As) on a premultiplied source, scaled by
  // the constant alpha first when there is one; without it D = S x ca + D x (1 - ca).
  const TRowBlend kind = !perPixel ? TRowBlend::Mix : ca == 255 ? TRowBlend::Over : TRowBlend::ScaledOver;
  const bool opaque = !t.dc->bitmapTarget;
  // A stretched source row is first picked, pixel by pixel, into a row of the destination's width.
  std::vector<int> cols;
  std::vector<uint32_t> picked;
  if (!same) {
    cols.resize(static_cast<size_t>(width));
    // The same centre sampling as in Blit, worked out once per column instead of per row. The last
    // offset gives a value below sw, so a column never leaves the source rectangle.
    for (int lx = 0; lx < width; ++lx) cols[lx] = static_cast<int>((int64_t{2} * lx + 1) * sw / (int64_t{2} * width));
    picked.resize(static_cast<size_t>(width));
  }
  for (const RECT& q : area.Rects()) {
    const int n = q.right - q.left;
    // Rows are contiguous only if the rectangle spans the target's full width and the source
    // stride equals it too; then n times the row count is one unbroken run in both buffers.
    if (same && n == t.w && stride == static_cast<size_t>(n)) {
      // Rows that follow each other in both pictures blend as one long row.
      const uint32_t* row = base + static_cast<size_t>(q.top - d0.y) * stride + (q.left - d0.x);
      BlendRow(kind, row, t.px + static_cast<size_t>(q.top) * t.w, n * (q.bottom - q.top), ca, opaque);
      continue;
    }
    for (LONG py = q.top; py < q.bottom; ++py) {
      int ly = py - d0.y;
      int ry = same ? ly : static_cast<int>((int64_t{2} * ly + 1) * sh / (int64_t{2} * height));
      const uint32_t* row = base + static_cast<size_t>(ry) * stride;
      if (same) {
        row += q.left - d0.x;
      } else {
        const int* col = cols.data() + (q.left - d0.x);
        // col is already shifted to the clipped left edge, so i counts from 0 in picked. n can't
        // exceed width, because the area was cut from the destination rectangle.
        for (int i = 0; i < n; ++i) picked[i] = row[col[i]];
        row = picked.data();
      }
      BlendRow(kind, row, t.px + static_cast<size_t>(py) * t.w + q.left, n, ca, opaque);
    }
  }
  t.Dirty(area.Box());
  return TRUE;
}

BOOL GradientFill(HDC hdc, const TRIVERTEX* v, ULONG_PTR nv, const void* mesh, ULONG_PTR nm, DWORD mode) {
  Target t = OpenTarget(hdc);
  if (!t || !v || !mesh || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V)) return FALSE;
  const auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
  for (ULONG_PTR i = 0; i < nm; ++i) {
    // A bad vertex index ends the call at once; rectangles drawn before it stay drawn and are
    // already marked dirty.
    if (rects[i].UpperLeft >= nv || rects[i].LowerRight >= nv) return FALSE;
    TRIVERTEX a = v[rects[i].UpperLeft], b = v[rects[i].LowerRight];
    bool horz = mode == GRADIENT_FILL_RECT_H;
    // The colour runs from the vertex with the smaller coordinate to the other one.
    if ((horz && a.x > b.x) || (!horz && a.y > b.y)) std::swap(a, b);
    // The swap orders the vertices only along the gradient. On the other axis they may still be
    // reversed, hence min and max.
    POINT p0 = t.Dev(std::min(a.x, b.x), std::min(a.y, b.y)), p1 = t.Dev(std::max(a.x, b.x), std::max(a.y, b.y));
    Region area = t.Area(RECT{p0.x, p0.y, p1.x, p1.y});
    int span = horz ? p1.x - p0.x : p1.y - p0.y;
    // An empty or fully clipped rectangle is skipped without stopping the others; span also has to
    // be positive as the divisor in channel.
    if (area.Empty() || span <= 0) continue;
    // Vertex channels have 16 bits, and the shift keeps the upper 8. From 0 to 0xFF00 over a span
    // of 256, position 128 gives 32640, which becomes 127. The last position is span - 1, so the
    // end colour itself is approached but not reached.
    auto channel = [&](int c0, int c1, int pos) { return (c0 + (c1 - c0) * static_cast<int64_t>(pos) / span) >> 8; };
    for (const RECT& q : area.Rects())
      for (LONG py = q.top; py < q.bottom; ++py)
        for (LONG px = q.left; px < q.right; ++px) {
          int pos = horz ? px - p0.x : py - p0.y;
          uint32_t r = static_cast<uint32_t>(channel(a.Red, b.Red, pos)),
                   g = static_cast<uint32_t>(channel(a.Green, b.Green, pos)),
                   bl = static_cast<uint32_t>(channel(a.Blue, b.Blue, pos)),
                   al = static_cast<uint32_t>(channel(a.Alpha, b.Alpha, pos));
          uint32_t value = (al << 24) | (r << 16) | (g << 8) | bl;
          t.At(px, py) = t.dc->monoTarget ? t.Color(RefOf(value)) : t.Store(value);
        }
    t.Dirty(area.Box());
  }
  return TRUE;
}

// ---------------------------------------------------------------- edges and frame controls

namespace {

void FillSys(Target& t, const RECT& devRect, int colorIndex) {
  t.Fill(t.Area(devRect), t.Color(GetSysColor(colorIndex)));
}

// One ring of an edge: the top and left sides in one colour, the bottom and
// right in another; the top-right and bottom-left corner pixels belong to the
// bottom-right colour.
void EdgeRing(Target& t, RECT& r, UINT flags, int tl, int br) {
  // Takes r by reference and shrinks it for the next ring. A rectangle used up by an earlier ring
  // draws nothing more and stays as it is.
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (tl >= 0) {
    if (flags & BF_TOP) FillSys(t, {r.left, r.top, r.right - 1, r.top + 1}, tl);
    if (flags & BF_LEFT) FillSys(t, {r.left, r.top, r.left + 1, r.bottom - 1}, tl);
  }
  if (br >= 0) {
    if (flags & BF_BOTTOM) FillSys(t, {r.left, r.bottom - 1, r.right, r.bottom}, br);
    if (flags & BF_RIGHT) FillSys(t, {r.right - 1, r.top, r.right, r.bottom - 1}, br);
  }
  // Only the sides named in flags move inwards, so a side that isn't drawn leaves no gap for the
  // inner ring or the middle.
  if (flags & BF_LEFT) r.left++;
  if (flags & BF_TOP) r.top++;
  if (flags & BF_RIGHT) r.right--;
  if (flags & BF_BOTTOM) r.bottom--;
}

// Draws the edge on a rectangle in pixel coordinates and returns the inside.
RECT DevEdge(Target& t, RECT r, UINT edge, UINT flags) {
  // -1 means that the ring isn't drawn and takes no space.
  int outerTL = -1, outerBR = -1, innerTL = -1, innerBR = -1;
  // BF_MONO wins over BF_FLAT, and both ignore whether the edge is raised or sunken. Mono has a
  // single ring; flat adds an inner one only if edge asks for it.
  if (flags & BF_MONO) {
    outerTL = outerBR = COLOR_WINDOWFRAME;
  } else if (flags & BF_FLAT) {
    outerTL = outerBR = COLOR_BTNSHADOW;
    if (edge & BDR_INNER) innerTL = innerBR = COLOR_BTNFACE;
  } else {
    if (edge & BDR_RAISEDOUTER) {
      // BF_SOFT swaps the two light tones of a raised edge, putting the brighter one outside. On a
      // sunken edge it swaps the two dark tones in the same way.
      outerTL = (flags & BF_SOFT) ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT;
      outerBR = COLOR_3DDKSHADOW;
    } else if (edge & BDR_SUNKENOUTER) {
      outerTL = (flags & BF_SOFT) ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW;
      outerBR = COLOR_BTNHIGHLIGHT;
    }
    if (edge & BDR_RAISEDINNER) {
      innerTL = (flags & BF_SOFT) ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT;
      innerBR = COLOR_BTNSHADOW;
    } else if (edge & BDR_SUNKENINNER) {
      innerTL = (flags & BF_SOFT) ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW;
      innerBR = COLOR_3DLIGHT;
    }
  }
  // The outer ring has to come first, because it shrinks r to where the inner ring belongs, and
  // BF_MIDDLE then fills what both have left.
  if (outerTL >= 0 || outerBR >= 0) EdgeRing(t, r, flags, outerTL, outerBR);
  if (innerTL >= 0 || innerBR >= 0) EdgeRing(t, r, flags, innerTL, innerBR);
  if (flags & BF_MIDDLE) FillSys(t, r, (flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE);
  return r;
}

}  // namespace

BOOL DrawEdge(HDC hdc, RECT* rect, UINT edge, UINT flags) {
  Target t = OpenTarget(hdc);
  if (!t || !rect) return FALSE;
  RECT dev = t.DevRect(*rect);
  RECT inner = DevEdge(t, dev, edge, flags);
  t.Dirty(dev);
  // Moves the logical rectangle by the pixel distances each side travelled, so the caller stays in
  // its own coordinates. With two rings on all sides, {100, 50, 180, 80} becomes {102, 52, 178,
  // 78}.
  if (flags & BF_ADJUST) {
    rect->left += inner.left - dev.left;
    rect->top += inner.top - dev.top;
    rect->right -= dev.right - inner.right;
    rect->bottom -= dev.bottom - inner.bottom;
  }
  return TRUE;
}

BOOL DrawFrameControl(HDC hdc, RECT* rect, UINT type, UINT state) {
  Target t = OpenTarget(hdc);
  if (!t || !rect) return FALSE;
  RECT r = t.DevRect(*rect);
  const bool inactive = state & DFCS_INACTIVE, pushed = state & DFCS_PUSHED, checked = state & DFCS_CHECKED;
  uint32_t glyph = t.Color(GetSysColor(inactive ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  auto square = [&](RECT box) {
    // Boxes of check and radio buttons are square, centred in the rectangle.
    int s = std::min(box.right - box.left, box.bottom - box.top);
    box.left += (box.right - box.left - s) / 2;
    box.top += (box.bottom - box.top - s) / 2;
    box.right = box.left + s;
    box.bottom = box.top + s;
    return box;
  };
  switch (type) {
    case DFC_BUTTON: {
      if ((state & 0xFF) == DFCS_BUTTONPUSH) {
        RECT in = DevEdge(t, r, pushed || checked ? EDGE_SUNKEN : EDGE_RAISED,
                          BF_RECT | BF_MIDDLE | ((state & DFCS_FLAT) ? BF_FLAT : BF_SOFT));
        // Only push buttons hand the inside back through rect; for check and radio buttons it
        // stays unchanged.
        if (state & DFCS_ADJUSTRECT)
          *rect = {rect->left + in.left - r.left, rect->top + in.top - r.top, rect->right - (r.right - in.right),
                   rect->bottom - (r.bottom - in.bottom)};
        break;
      }
      RECT box = square(r);
      uint32_t face = t.Color(GetSysColor(inactive || pushed ? COLOR_BTNFACE : COLOR_WINDOW));
      if (state & DFCS_BUTTONRADIO) {
        // A round well: sunken ring, face inside, a dot when checked.
        if (!(state & DFCS_TRANSPARENT)) {
          uint32_t tl = t.Color(GetSysColor(COLOR_BTNSHADOW)), br = t.Color(GetSysColor(COLOR_BTNHIGHLIGHT));
          int s = box.right - box.left;
          // Distances are measured from pixel centres. For s = 13, the centre is 6.5, the outer
          // radius 6.5 and the inner 5, so the ring is 1.5 pixels wide and symmetrical.
          double c = s / 2.0, ro = s / 2.0, ri = ro - 1.5;
          for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x) {
              double dx = x + 0.5 - c, dy = y + 0.5 - c, d = std::sqrt(dx * dx + dy * dy);
              // The corners of the square outside the circle keep the background that was there.
              if (d > ro) continue;
              int px = box.left + x, py = box.top + y;
              if (!t.Visible(px, py)) continue;
              // The sign of dx + dy splits the ring along a diagonal, with the shadow at the upper
              // left to look sunken. Writing through At bypasses the clip, so the visibility test
              // above is needed.
              t.At(px, py) = d >= ri ? (dx + dy < 0 ? tl : br) : face;
            }
        }
        if (checked) {
          RECT dot = box;
          // A third comes off each side: a box of 13 loses 4 at each edge and leaves a dot of 5.
          InflateRect(&dot, -(box.right - box.left) / 3, -(box.bottom - box.top) / 3);
          DrawSymbolGlyph(t, dot, u'h', glyph);
        }
      } else {
        if (!(state & DFCS_TRANSPARENT)) {
          RECT in = DevEdge(t, box, EDGE_SUNKEN, (state & DFCS_FLAT) ? (BF_RECT | BF_FLAT) : BF_RECT);
          t.Fill(t.Area(in), face);
        }
        if (checked) {
          RECT in = box;
          // Two pixels are the thickness of the two rings, so the tick stays within the well.
          InflateRect(&in, -2, -2);
          DrawSymbolGlyph(t, in, u'a', glyph);
        }
      }
      t.Dirty(r);
      break;
    }
    case DFC_SCROLL: {
      RECT in = DevEdge(t, r, pushed ? EDGE_SUNKEN : EDGE_RAISED,
                        BF_RECT | BF_MIDDLE | ((state & DFCS_FLAT) ? BF_FLAT : BF_SOFT));
      // The glyph moves one pixel down and right with a pressed button.
      if (pushed) OffsetRect(&in, 1, 1);
      static const char16_t glyphs[] = {u'5', u'6', u'3', u'4', u'6', u'6'};
      // The low byte selects the glyph, and min keeps larger values inside the table, where they
      // get the last entry.
      DrawSymbolGlyph(t, in, glyphs[std::min<UINT>(state & 0xFF, 5)], glyph);
      t.Dirty(r);
      break;
    }
    case DFC_MENU: {
      // Menu glyphs are drawn in black on white, to be used as masks.
      t.Fill(t.Area(r), t.Color(RGB(255, 255, 255)));
      // Values other than the check mark and the bullet all use the third glyph.
      char16_t ch = (state & 0xFF) == DFCS_MENUCHECK ? u'a' : (state & 0xFF) == DFCS_MENUBULLET ? u'h' : u'8';
      DrawSymbolGlyph(t, r, ch, t.Color(0));
      break;
    }
    case DFC_CAPTION: {
      RECT in = DevEdge(t, r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_SOFT);
      DrawSymbolGlyph(t, in, u'r', glyph);
      t.Dirty(r);
      break;
    }
    default: return FALSE;
  }
  return TRUE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
  Target t = OpenTarget(hdc);
  if (!t || !rect) return FALSE;
  RECT r = t.DevRect(*rect);
  // A dotted frame drawn by inverting every other pixel; the dots keep in
  // step with the brush origin, as a halftone pattern brush would.
  const POINT o{t.dc->st.devOrigin.x + t.dc->st.brushOrg.x, t.dc->st.devOrigin.y + t.dc->st.brushOrg.y};
  auto dot = [&](int x, int y) {
    // Inverts in a checkerboard on the sum of both coordinates, so the dots continue evenly round
    // the corners. Drawing the same rectangle again with the same origins inverts the same pixels
    // and restores their colours.
    if (((x - o.x + y - o.y) & 1) == 0 && t.Visible(x, y)) {
      uint32_t& d = t.At(x, y);
      d = (~d & 0xFFFFFF) | (t.dc->bitmapTarget ? (d & 0xFF000000u) : 0xFF000000u);
    }
  };
  for (LONG x = r.left; x < r.right; ++x) {
    dot(x, r.top);
    // In a rectangle one pixel high, top and bottom are the same row; a second pass would invert
    // it back and the frame would vanish.
    if (r.bottom - 1 > r.top) dot(x, r.bottom - 1);
  }
  // The corner rows are left out because the horizontal sides have already inverted them, and line
  // by line the same guard protects a rectangle one pixel wide.
  for (LONG y = r.top + 1; y < r.bottom - 1; ++y) {
    dot(r.left, y);
    if (r.right - 1 > r.left) dot(r.right - 1, y);
  }
  t.Dirty(r);
  return TRUE;
}

}  // namespace platform::win
