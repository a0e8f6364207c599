// Painting: regions, device contexts on the top-level surfaces, update
// regions and WM_PAINT, scrolling of pixels, layered windows and window
// regions.
//
// Every top-level window owns one ARGB surface the size of its window
// rectangle; a child draws into its own rectangle of that surface. A window
// DC's system clip is the window's visible part (inside all ancestors'
// client areas, less clipped siblings and children), so no drawing leaks
// into another window.
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/win/win_gdi.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_user.h"

namespace platform::win {

using namespace detail;

namespace detail {

// ---------------------------------------------------------------- Region

RECT Region::Box() const {
  // An empty region has no front rectangle to start from, so its box is the zero rectangle.
  if (rects_.empty()) return {};
  RECT b = rects_.front();
  for (auto& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

// Rectangles are half-open: the left and top edges belong to them, the right and bottom edges do
// not. {0, 0, 10, 10} contains (9, 9) but not (10, 9).
bool Region::Contains(int x, int y) const {
  for (auto& r : rects_)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

// The overlap must have a positive width and height, so rectangles that merely share an edge do
// not intersect: spans 0..10 and 10..20 give max 10 < min 10, which is false.
bool Region::Intersects(const RECT& q) const {
  for (auto& r : rects_)
    if (std::max(r.left, q.left) < std::min(r.right, q.right) && std::max(r.top, q.top) < std::min(r.bottom, q.bottom))
      return true;
  return false;
}

void Region::Offset(int dx, int dy) {
  for (auto& r : rects_) OffsetRect(&r, dx, dy);
}

// Combines two regions over the grid of all their edges: each band between
// two y edges is cut at every x edge, each cell kept by the operation, cells
// merged into spans and equal neighbouring bands merged.
Region Region::Combine(const Region& o, int op) const {
  // The set sorts the edges and drops duplicates, so two neighbouring values bound a band that no
  // rectangle edge runs through. A rectangle therefore spans a band fully or misses it.
  std::set<LONG> ys;
  for (auto* l : {&rects_, &o.rects_})
    for (auto& r : *l) {
      ys.insert(r.top);
      ys.insert(r.bottom);
    }
  Region out;
  std::vector<LONG> yv(ys.begin(), ys.end());
  std::vector<RECT> prevBand;
  auto inList = [](const std::vector<RECT>& l, LONG x, LONG y) {
    for (auto& r : l)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  };
  for (size_t i = 0; i + 1 < yv.size(); ++i) {
    LONG y0 = yv[i], y1 = yv[i + 1];
    // The cuts come from rectangles that span this band. Edges of rectangles elsewhere would split
    // spans for nothing.
    std::set<LONG> xs;
    for (auto* l : {&rects_, &o.rects_})
      for (auto& r : *l)
        if (r.top <= y0 && r.bottom >= y1) {
          xs.insert(r.left);
          xs.insert(r.right);
        }
    std::vector<LONG> xv(xs.begin(), xs.end());
    std::vector<RECT> band;
    for (size_t j = 0; j + 1 < xv.size(); ++j) {
      LONG x0 = xv[j], x1 = xv[j + 1];
      // No edge crosses a cell, so its top left corner answers for the whole cell.
      bool a = inList(rects_, x0, y0), b = inList(o.rects_, x0, y0);
      // The operations are 0 intersection, 1 union, 2 difference and anything else exclusive or.
      // {0,0,10,10} less {2,2,5,5} gives the spans 0..10 for y 0..2, then 0..2 and 5..10 for y
      // 2..5, then 0..10 for y 5..10: four rectangles.
      bool keep = op == 0 ? (a && b) : op == 1 ? (a || b) : op == 2 ? (a && !b) : (a != b);
      if (!keep) continue;
      if (!band.empty() && band.back().right == x0)
        band.back().right = x1;
      else
        band.push_back({x0, y0, x1, y1});
    }
    // Merge with the band above when the spans are the same.
    bool same = !band.empty() && band.size() == prevBand.size() && prevBand.front().bottom == y0;
    for (size_t k = 0; same && k < band.size(); ++k)
      same = band[k].left == prevBand[k].left && band[k].right == prevBand[k].right;
    if (same) {
      // The previous band's rectangles are the last ones in the output, in the same order, so they
      // can be stretched down in place.
      size_t start = out.rects_.size() - prevBand.size();
      for (size_t k = 0; k < band.size(); ++k) out.rects_[start + k].bottom = y1;
      // prevBand has to follow the stretched rectangles, or a third equal band would fail the
      // bottom == y0 test and not be merged.
      for (auto& r : prevBand) r.bottom = y1;
    } else {
      out.rects_.insert(out.rects_.end(), band.begin(), band.end());
      // An empty band is stored as well. It clears prevBand, so spans on both sides of a gap are
      // not joined across it.
      prevBand = band;
    }
  }
  return out;
}

// Changes the size and keeps the pixels of the overlapping top left part. Rows are packed with a
// stride equal to the width, so a new width means that the rows have to move even when the memory
// is kept.
void Surface::Resize(int w, int h) {
  w = std::max(0, w);
  h = std::max(0, h);
  const size_t count = static_cast<size_t>(w) * h;
  uint32_t* px = px_.load(std::memory_order_acquire);
  if (!px) {  // nothing drawn yet: the memory is taken at the first drawing
    width = w;
    height = h;
    return;
  }
  // The pointer is cleared before the memory goes back, and ReleasePixels still needs the old
  // capacity, so capacity_ is reset last. A later Pixels() call allocates again once the size is
  // no longer zero.
  if (count == 0) {
    px_.store(nullptr, std::memory_order_release);
    ReleasePixels(px, capacity_.load(std::memory_order_relaxed));
    capacity_.store(0, std::memory_order_relaxed);
    width = w;
    height = h;
    return;
  }
  const int rows = std::min(h, height), cols = std::min(w, width);
  // Within the memory the surface has, the rows move in place: a window
  // that shrinks, or grows back, touches no fresh pages (a first touch is a
  // page fault).
  if (count <= capacity_.load(std::memory_order_relaxed)) {
    if (w <= width) {
      for (int y = 0; y < rows; ++y)  // each row moves down in memory: ascending
        std::memmove(px + static_cast<size_t>(y) * w, px + static_cast<size_t>(y) * width,
                     sizeof(uint32_t) * static_cast<size_t>(cols));
    } else {
      // Going from width 3 to 4, row 1 moves from index 3 to 4 and row 2 from 6 to 8. Taken in
      // ascending order, row 1 would write index 6 before row 2 was read from there.
      for (int y = rows - 1; y >= 0; --y) {  // each row moves up: descending
        uint32_t* row = px + static_cast<size_t>(y) * w;
        std::memmove(row, px + static_cast<size_t>(y) * width, sizeof(uint32_t) * static_cast<size_t>(cols));
        std::fill(row + cols, row + w, 0u);
      }
    }
    // Rows below the kept ones may hold pixels from an earlier, larger size or from the moves
    // above, so they are zeroed.
    std::fill(px + static_cast<size_t>(rows) * w, px + count, 0u);
    width = w;
    height = h;
    return;
  }
  // Growth beyond the capacity takes a new block. The old one is released after px_ points to the
  // new one, and capacity_ changes after the release because it still describes the old block.
  uint32_t* n = AllocatePixels(count);
  for (int y = 0; y < rows; ++y)
    std::memcpy(n + static_cast<size_t>(y) * w, px + static_cast<size_t>(y) * width,
                sizeof(uint32_t) * static_cast<size_t>(cols));
  px_.store(n, std::memory_order_release);
  ReleasePixels(px, capacity_.load(std::memory_order_relaxed));
  capacity_.store(count, std::memory_order_relaxed);
  width = w;
  height = h;
}

// Returns the pixels and allocates them on first use. Returns null when the surface has no area,
// so callers must be ready for that.
uint32_t* Surface::Pixels() {
  uint32_t* px = px_.load(std::memory_order_acquire);
  if (px) return px;
  const size_t count = static_cast<size_t>(width) * height;
  if (count == 0) return nullptr;
  uint32_t* fresh = AllocatePixels(count);
  capacity_.store(count, std::memory_order_relaxed);
  // Two threads may both find no memory and allocate. The exchange lets one of them win; for the
  // other it fails and loads the winner's pointer into px, which is then returned.
  if (px_.compare_exchange_strong(px, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) return fresh;
  ReleasePixels(fresh, count);  // another thread took the memory first
  return px;
}

// ---------------------------------------------------------------- GDI handles

HGDIOBJ AddGdi(std::unique_ptr<GdiObject> obj) {
  // Takes the state mutex, which is not recursive, so callers must not hold it. The table owns the
  // object from here on, and the handle is just its key.
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  uintptr_t h = s.nextGdi;
  s.nextGdi += 4;
  s.gdi[h] = std::move(obj);
  return reinterpret_cast<HGDIOBJ>(h);
}

// The lock covers the lookup, not the use of the result. The pointer stays valid until
// DeleteObject or DeleteDC removes the entry, so it must not be kept across calls that may delete
// the handle.
GdiObject* Gdi(HGDIOBJ h) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  auto it = s.gdi.find(reinterpret_cast<uintptr_t>(h));
  return it == s.gdi.end() ? nullptr : it->second.get();
}

// The kind is checked before the cast, so a null, stale or foreign handle yields null. The region
// functions below rely on this for their argument checks.
RegionObject* Rgn(HRGN h) {
  GdiObject* o = Gdi(h);
  return o && o->kind == GdiKind::Region ? static_cast<RegionObject*>(o) : nullptr;
}

DCObject* DC(HDC h) {
  GdiObject* o = Gdi(h);
  return o && o->kind == GdiKind::DC ? static_cast<DCObject*>(o) : nullptr;
}

// A COLORREF keeps red in its low byte, a surface pixel keeps it above green. 0x00336699 has red
// 0x99, green 0x66 and blue 0x33 and becomes 0xFF996633, fully opaque.
uint32_t ColorRefToArgb(COLORREF c) { return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

COLORREF BrushColor(HBRUSH b) {
  // Small values are system colour indexes plus one instead of handles, so they are tested before
  // the table is searched. Value 1 means colour index 0; null means no brush and ends as
  // CLR_INVALID.
  uintptr_t v = reinterpret_cast<uintptr_t>(b);
  if (v > 0 && v <= COLOR_MENUBAR + 1) return GetSysColor(static_cast<int>(v - 1));  // COLOR_x + 1
  if (GdiObject* o = Gdi(b); o && o->kind == GdiKind::Brush) return static_cast<BrushObject*>(o)->color;
  return CLR_INVALID;
}

// ---------------------------------------------------------------- visibility

Region VisibleRegion(Window* w, bool client, bool clipChildren) {
  // The result is in surface coordinates, that is, relative to the top-level window's corner. A
  // window that is hidden or has a hidden ancestor has nothing to draw on.
  if (!IsVisibleChain(w)) return Region();
  Window* top = TopLevelOf(w);
  POINT torg = WindowOrigin(top);
  // Places a rectangle by its screen origin. With the top-level window at (100, 50) and a client
  // origin at (130, 90), the rectangle moves by (30, 40).
  auto toSurface = [&](RECT r, POINT screenOrigin) {
    OffsetRect(&r, screenOrigin.x - torg.x, screenOrigin.y - torg.y);
    return r;
  };
  RECT area = client ? ClientRectOf(w) : RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  Region rgn(toSurface(area, client ? ClientOrigin(w) : WindowOrigin(w)));
  // The shape is relative to the window rectangle, so it is shifted by the window origin even when
  // the client area is asked for.
  if (w->hasShape) {
    Region sh = w->shape;
    POINT o = WindowOrigin(w);
    sh.Offset(o.x - torg.x, o.y - torg.y);
    rgn = rgn.Intersect(sh);
  }
  // Climbs to the top-level window. At each step the region is cut to the parent's client area and
  // shape, and then loses the siblings in front if the window at that level clips them.
  for (Window* c = w; c->parent; c = c->parent) {
    Window* p = c->parent;
    rgn = rgn.Intersect(Region(toSurface(ClientRectOf(p), ClientOrigin(p))));
    if (p->hasShape) {
      Region sh = p->shape;
      POINT o = WindowOrigin(p);
      sh.Offset(o.x - torg.x, o.y - torg.y);
      rgn = rgn.Intersect(sh);
    }
    if (c->style & WS_CLIPSIBLINGS) {
      for (Window* sib : p->children) {
        // The list runs from front to back: siblings before this one lie over it, those after it
        // lie behind and take nothing away.
        if (sib == c) break;
        if (sib->style & WS_VISIBLE)
          rgn = rgn.Subtract(Region(toSurface(
              {0, 0, sib->rect.right - sib->rect.left, sib->rect.bottom - sib->rect.top}, WindowOrigin(sib))));
      }
    }
  }
  if (clipChildren)
    for (Window* k : w->children)
      if (k->style & WS_VISIBLE)
        rgn = rgn.Subtract(
            Region(toSurface({0, 0, k->rect.right - k->rect.left, k->rect.bottom - k->rect.top}, WindowOrigin(k))));
  return rgn;
}

// Builds a DC whose clip is fixed at this moment; moving or showing windows later does not change
// it. The caller has to give it back through DeleteDC, which also shows what was drawn.
HDC MakeWindowDC(Window* w, bool client, const Region* updateClip) {
  auto dc = std::make_unique<DCObject>();
  dc->hwnd = w->handle;
  Region vis = VisibleRegion(w, client, (w->style & WS_CLIPCHILDREN) != 0);
  POINT origin = client ? ClientOriginInSurface(w) : [&] {
    POINT o = WindowOrigin(w), t = WindowOrigin(TopLevelOf(w));
    return POINT{o.x - t.x, o.y - t.y};
  }();
  // The update region is in client coordinates and is shifted to the surface first. A null pointer
  // means no such limit, while an empty region leaves nothing to draw on.
  if (updateClip) {
    Region u = *updateClip;
    u.Offset(origin.x, origin.y);
    vis = vis.Intersect(u);
  }
  dc->system = vis;
  dc->st.devOrigin = origin;
  return static_cast<HDC>(AddGdi(std::move(dc)));
}

// Pixel access of a DC: the buffer and the rectangle it covers.
uint32_t* DCPixels(DCObject* dc, int* width, int* height) {
  // A memory DC brings its own buffer; a window DC resolves its window anew on each call, so it
  // fails once the window is gone. If the window or the surface is missing, the two sizes are left
  // unwritten.
  if (dc->pixels) {
    *width = dc->width;
    *height = dc->height;
    return dc->pixels;
  }
  Window* w = W(dc->hwnd);
  if (!w) return nullptr;
  Window* top = TopLevelOf(w);
  if (!top->surface) return nullptr;
  *width = top->surface->width;
  *height = top->surface->height;
  return top->surface->Pixels();
}

// The area a DC may draw on, in pixel coordinates.
Region DCClip(DCObject* dc) {
  // The system region is in pixel coordinates and the selected clip is relative to devOrigin, so
  // the clip is shifted before the two are intersected.
  Region r = dc->system;
  if (dc->st.hasClip) {
    Region c = dc->st.clip;
    c.Offset(dc->st.devOrigin.x, dc->st.devOrigin.y);
    r = r.Intersect(c);
  }
  return r;
}

void MarkDirty(Window* top, const RECT& r) {
  // Collects one bounding rectangle per top-level window until it is presented. Two small changes
  // in opposite corners thus present nearly the whole surface.
  if (!top || !top->surface || IsRectEmpty(&r)) return;
  UnionRect(&top->dirty, &top->dirty, &r);
}

void FlushPresents() {
  State& s = S();
  // The walk goes over a copy, so a change of the list during Present does not disturb the
  // iteration.
  std::vector<Window*> tops = s.topLevels;
  for (Window* t : tops) {
    // A thread presents the windows of its own queue and leaves the others, still dirty, to their
    // threads.
    if (!t->surface || IsRectEmpty(&t->dirty) || t->queue.get() != &CurrentQueue()) continue;
    RECT d = t->dirty;
    // Cleared before the call, so that drawing recorded while Present runs is kept for the next
    // flush.
    t->dirty = {};
    t->surface->presented.store(true, std::memory_order_relaxed);
    Backend().Present(t->handle, TSurfaceView{t->surface->Pixels(), t->surface->width, t->surface->height}, d);
  }
}

void DCDirty(DCObject* dc, const RECT& pixelRect) {
  // A memory DC belongs to no surface, so there is nothing to present.
  if (dc->pixels) return;
  if (Window* w = W(dc->hwnd)) MarkDirty(TopLevelOf(w), pixelRect);
}

// ---------------------------------------------------------------- update regions

void InvalidateInternal(Window* w, const Region& rgnIn, UINT flags) {
  // An empty input region stands for the whole client area. Callers that computed an empty area
  // must therefore not call this, or everything would be repainted; RedrawWindow, ExposeAfterMove
  // and ScrollWindowEx test for it first.
  if (!w || w->destroyed) return;
  RECT cr = ClientRectOf(w);
  Region rgn = rgnIn.Empty() ? Region(cr) : rgnIn.Intersect(Region(cr));
  bool whole = rgnIn.Empty();
  if (flags & RDW_INVALIDATE) {
    w->update = w->update.Union(rgn);
    if (flags & RDW_ERASE) w->erase = true;
    // The frame flags act when the whole window is meant. For a partial area the frame of a child
    // is decided in the loop below.
    if ((flags & RDW_FRAME) && whole) w->ncPaint = true;
    if (flags & RDW_INTERNALPAINT) w->internalPaint = true;
  } else if (flags & RDW_VALIDATE) {
    w->update = w->update.Subtract(rgn);
    // Without an update region there is no background left to erase, so the pending erase goes
    // with it.
    if (w->update.Empty() || (flags & RDW_NOERASE)) w->erase = false;
    if ((flags & RDW_NOFRAME) && whole) w->ncPaint = false;
    if (flags & RDW_NOINTERNALPAINT) w->internalPaint = false;
  }
  // RDW_ALLCHILDREN wins over RDW_NOCHILDREN. With neither flag, children are included unless the
  // window clips them, because its own drawing would then paint over them.
  bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
  if (children) {
    std::vector<Window*> kids = w->children;
    for (Window* c : kids) {
      if (!(c->style & WS_VISIBLE)) continue;
      RECT wr = c->rect;
      // Child rectangles are in the parent's client coordinates, the same as rgnIn, so they
      // compare directly.
      if (!(whole ? true : rgnIn.Intersects(wr))) continue;
      Region sub;
      bool subWhole = whole;
      if (!whole) {
        sub = rgnIn.Intersect(Region(wr));
        // From the parent's client coordinates to the child's: with wr.left 20 and client.left 2,
        // x = 30 becomes 8.
        sub.Offset(-wr.left - c->client.left, -wr.top - c->client.top);
        RECT ccr = ClientRectOf(c);
        sub = sub.Intersect(Region(ccr));
        // A frame that was touched is drawn again as a whole.
        if ((flags & RDW_INVALIDATE) && c->client != RECT{0, 0, wr.right - wr.left, wr.bottom - wr.top})
          c->ncPaint = true;
        // Just the frame was touched. Going on with an empty region would mean the whole child.
        if (sub.Empty()) continue;
      }
      // A child covered as a whole is drawn again with its frame.
      UINT cf = subWhole ? (flags | ((flags & RDW_INVALIDATE) ? RDW_FRAME : 0)) : (flags & ~RDW_FRAME);
      // For a fully covered child sub is still empty here, which asks for its whole client area.
      InvalidateInternal(c, sub, cf);
    }
  }
  // The lock is taken after the recursion, since each nested call locks the same non-recursive
  // mutex.
  std::lock_guard<std::mutex> g(S().m);
  WakeQueue(*w->queue);
}

// A window has work when it has an area to paint, a paint request without an area, or a frame to
// redraw.
static bool NeedsPaint(Window* w) { return !w->update.Empty() || w->internalPaint || w->ncPaint; }

// Searches depth first in list order, a parent before its children. A hidden window, or one of
// another queue, is skipped together with everything below it.
static Window* FindPaintIn(const std::vector<Window*>& list, ThreadQueue& q) {
  for (Window* w : list) {
    if (!(w->style & WS_VISIBLE) || w->queue.get() != &q) continue;
    if (NeedsPaint(w)) return w;
    if (Window* c = FindPaintIn(w->children, q)) return c;
  }
  return nullptr;
}

Window* FindPaintWindow(ThreadQueue& q, HWND filter) {
  // With a filter the search covers that window and its descendants. Its ancestors are not walked,
  // so their visibility is checked here; without a filter the walk from the top does that.
  if (filter) {
    Window* f = W(filter);
    if (!f || !IsVisibleChain(f)) return nullptr;
    if (NeedsPaint(f)) return f;
    return FindPaintIn(f->children, q);
  }
  return FindPaintIn(S().topLevels, q);
}

void SendNcPaintIfNeeded(Window* w) {
  if (!w->ncPaint) return;
  // Cleared before sending, so a handler that comes back here does not send the message again.
  w->ncPaint = false;
  Send(w->handle, WM_NCPAINT, 1, 0);
}

void ExposeAfterMove(Window* w, const RECT& oldScreen) {
  // Called with the window already at its new place: w->rect is the new position and oldScreen the
  // former one.
  if (w->parent) {
    Window* p = w->parent;
    POINT o = ClientOrigin(p);
    RECT r = oldScreen;
    OffsetRect(&r, -o.x, -o.y);
    Region exposed(r);
    // What the window still covers needs no repaint. A child moved from x 0..100 to 10..110
    // exposes 0..10; a hidden one exposes its whole old rectangle.
    if (w->style & WS_VISIBLE) exposed = exposed.Subtract(Region(w->rect));
    // Siblings under the old position are included through RDW_ALLCHILDREN. The test for empty
    // keeps an unchanged position from invalidating the whole parent.
    if (!exposed.Empty()) InvalidateInternal(p, exposed, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    return;
  }
  // A top-level window's own surface moves with it; windows below it are
  // shown by the window system.
}

// Paints at once by sending the messages instead of waiting for the loop, first the window and
// then, if asked, its descendants.
static void UpdateNow(Window* w, bool children) {
  if (!w || !IsVisibleChain(w)) return;
  HWND h = w->handle;
  if (NeedsPaint(w)) {
    // BeginPaint sends a pending WM_NCPAINT itself, so it is sent directly just when the frame is
    // the sole thing left.
    if (!w->update.Empty() || w->internalPaint)
      Send(h, WM_PAINT, 0, 0);
    else
      SendNcPaintIfNeeded(w);
  }
  // The paint handler may have destroyed the window, so w is not touched again until its handle is
  // checked.
  if (!IsWindow(h) || !children) return;
  // Handles are collected instead of pointers: painting one child may destroy another, whose
  // handle then no longer resolves and is skipped.
  std::vector<HWND> kids;
  for (Window* c : w->children) kids.push_back(c->handle);
  for (HWND k : kids)
    if (Window* c = W(k)) UpdateNow(c, true);
}

// Draws the pending frame and background but leaves the update region, so WM_PAINT still follows.
// With erase cleared, the later BeginPaint does not send WM_ERASEBKGND a second time.
static void EraseNow(Window* w) {
  SendNcPaintIfNeeded(w);
  if (!w->erase) return;
  w->erase = false;
  Region u = w->update;
  HDC dc = MakeWindowDC(w, true, &u);
  Send(w->handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  DeleteDC(dc);
}

}  // namespace detail

// ---------------------------------------------------------------- painting API

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  // A null rectangle reaches RedrawWindow as "no area given" and stands for the whole client area.
  return RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  return RedrawWindow(hwnd, nullptr, rgn, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) { return RedrawWindow(hwnd, rect, nullptr, RDW_VALIDATE); }

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags) {
  // A null handle becomes the desktop window, which the next line refuses.
  Window* w = W(hwnd ? hwnd : GetDesktopWindow());
  if (!w || w == S().desktop.get()) return FALSE;
  Region r;
  // Tells "no area given", which means everything, from "an empty area given", which means
  // nothing. Both look like an empty Region to InvalidateInternal.
  bool given = false;
  // A valid region takes precedence over the rectangle.
  if (RegionObject* ro = Rgn(rgn)) {
    r = ro->rgn;
    given = true;
  } else if (rect) {
    r = Region(*rect);
    given = true;
  }
  if (given && r.Empty()) {
    // An empty area invalidates nothing, but the update flags still act.
  } else if (flags & (RDW_INVALIDATE | RDW_VALIDATE)) {
    InvalidateInternal(w, r, flags);
  }
  if (given && r.Empty() && (flags & RDW_FRAME) && (flags & RDW_INVALIDATE)) w->ncPaint = true;
  // Updating now includes erasing, because BeginPaint does it, so RDW_ERASENOW matters just
  // without RDW_UPDATENOW.
  if (flags & RDW_UPDATENOW)
    UpdateNow(w, !(flags & RDW_NOCHILDREN));
  else if (flags & RDW_ERASENOW)
    EraseNow(w);
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w) return FALSE;
  // Runs paint handlers that may destroy the window, which is why the handle is looked up again
  // below.
  UpdateNow(w, true);
  // What was just painted, and what was handed to the backend but not yet
  // shown, reaches the screen at once: callers update before work that
  // keeps the loop from running.
  w = W(hwnd);
  Window* top = w ? TopLevelOf(w) : nullptr;
  if (top && top->surface && top->queue.get() == &CurrentQueue() && IsVisibleChain(top)) {
    const RECT d = top->dirty;
    top->surface->presented.store(true, std::memory_order_relaxed);
    // The call is made even with an empty rectangle. The dirty area is dropped only if the backend
    // reports success; otherwise it stays for a later present.
    if (Backend().PresentNow(top->handle, TSurfaceView{top->surface->Pixels(), top->surface->width,
                                                       top->surface->height},
                             d))
      top->dirty = {};
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase) {
  Window* w = W(hwnd);
  if (!w) return FALSE;
  // The box is read before erasing, since the erase handler may change the update region.
  if (rect) *rect = w->update.Box();
  if (erase && !w->update.Empty()) EraseNow(w);
  return w->update.Empty() ? FALSE : TRUE;
}

int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  Window* w = W(hwnd);
  RegionObject* ro = Rgn(rgn);
  if (!w || !ro) return ERROR_REGION;
  // The caller gets a copy taken before the erase handler runs, and the return value describes
  // that copy.
  ro->rgn = w->update;
  if (erase && !w->update.Empty()) EraseNow(w);
  return ro->rgn.Empty() ? NULLREGION : ro->rgn.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  Window* w = W(hwnd);
  if (!w || !ps) return nullptr;
  SendNcPaintIfNeeded(w);
  // The WM_NCPAINT handler may have destroyed the window.
  if (!IsWindow(hwnd)) return nullptr;
  // The pending state is taken and cleared before WM_ERASEBKGND is sent. Whatever the handlers
  // invalidate from then on counts as new and leads to another WM_PAINT.
  Region u = w->update;
  w->update = Region();
  w->internalPaint = false;
  bool erase = w->erase;
  w->erase = false;
  HDC dc = MakeWindowDC(w, true, &u);
  DC(dc)->fromBeginPaint = true;
  ps->hdc = dc;
  // This is the bounding box in client coordinates. The DC itself is clipped more tightly, to the
  // update region and the visible part.
  ps->rcPaint = u.Box();
  ps->fErase = FALSE;
  // fErase tells the painter that the background is still to be drawn, so it is TRUE when the
  // handler returned zero.
  if (erase) ps->fErase = Send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

// The update region was already emptied by BeginPaint. Deleting the DC is what brings the drawing
// to the screen.
BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  DeleteDC(ps->hdc);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  // The screen DC measures text and makes compatible DCs and bitmaps; it draws nothing.
  if (!hwnd) return static_cast<HDC>(AddGdi(std::make_unique<DCObject>()));
  Window* w = W(hwnd);
  if (!w) return nullptr;
  // No update clip: drawing outside WM_PAINT may reach the whole visible client area and leaves
  // the update region as it is.
  return MakeWindowDC(w, true, nullptr);
}

HDC GetWindowDC(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w) return nullptr;
  // The window rectangle, frame included, with the origin at its corner instead of at the client
  // area.
  return MakeWindowDC(w, false, nullptr);
}

// Each GetDC call makes a new DC, so releasing one is the same as deleting it.
int ReleaseDC(HWND, HDC hdc) { return DeleteDC(hdc); }

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, RECT* updateRect,
                   UINT flags) {
  Window* w = W(hwnd);
  if (!w) return ERROR_REGION;
  RECT cr = ClientRectOf(w);
  RECT src = cr, clipR = cr;
  if (scroll) IntersectRect(&src, scroll, &cr);
  if (clip) IntersectRect(&clipR, clip, &cr);
  POINT co = ClientOriginInSurface(w);
  // Children are not cut out, so their pixels move together with the window's.
  Region vis = VisibleRegion(w, true, false);
  vis.Offset(-co.x, -co.y);  // client coordinates from here on
  // Pixels can be taken just from where they are visible. A target whose source was covered is
  // missing from moved and so ends up in the invalid area.
  Region srcVis = vis.Intersect(Region(src));
  Region moved = srcVis;
  moved.Offset(dx, dy);
  moved = moved.Intersect(vis).Intersect(Region(clipR));
  Window* top = TopLevelOf(w);
  if (top->surface && !moved.Empty() && (dx || dy)) {
    Surface& sf = *top->surface;
    uint32_t* sfPx = sf.Pixels();
    // Only the source area is set aside, in surface coordinates.
    RECT box = moved.Box();
    // Subtracting the shift turns the target box into the box of its source pixels.
    OffsetRect(&box, co.x - dx, co.y - dy);
    RECT bounds{0, 0, sf.width, sf.height};
    IntersectRect(&box, &box, &bounds);
    int bw = box.right - box.left;
    // Source and target usually overlap, so the source is copied out first and the order of
    // writing below does not matter.
    std::vector<uint32_t> copy(static_cast<size_t>(std::max(0, bw)) * std::max<LONG>(0, box.bottom - box.top));
    for (LONG y = box.top; y < box.bottom; ++y)
      std::copy_n(sfPx + static_cast<size_t>(y) * sf.width + box.left, bw,
                  copy.begin() + static_cast<size_t>(y - box.top) * bw);
    for (const RECT& r : moved.Rects()) {
      for (LONG y = r.top; y < r.bottom; ++y) {
        // Target row and source row on the surface: with co.y 30 and dy -10, client row 0 is
        // written to row 30 and read from row 40.
        int ty = y + co.y, sy = y - dy + co.y;
        // Skips rows outside the surface or outside the saved box, which would index beyond the
        // buffers.
        if (ty < 0 || ty >= sf.height || sy < box.top || sy >= box.bottom) continue;
        for (LONG x = r.left; x < r.right; ++x) {
          int tx = x + co.x, sx = x - dx + co.x;
          if (tx < 0 || tx >= sf.width || sx < box.left || sx >= box.right) continue;
          sfPx[static_cast<size_t>(ty) * sf.width + tx] =
              copy[static_cast<size_t>(sy - box.top) * bw + (sx - box.left)];
        }
      }
    }
    RECT b = moved.Box();
    OffsetRect(&b, co.x, co.y);
    MarkDirty(top, b);
  }
  // What was shifted out of place must be painted again.
  Region area = vis.Intersect(Region(clipR)).Intersect(Region(src).Union([&] {
    Region r(src);
    r.Offset(dx, dy);
    return r;
  }()));
  // Everything the scroll affected, source and target within the clip, that did not receive valid
  // pixels.
  Region inval = area.Subtract(moved);
  // The pending update region travels with the pixels.
  if (!w->update.Empty()) {
    // Stale pixels were moved too, so their marks move with them: rows 50..60 pending become
    // 40..50 for dy = -10. The part outside the scrolled area stays put.
    Region inside = w->update.Intersect(Region(src));
    Region rest = w->update.Subtract(Region(src));
    inside.Offset(dx, dy);
    w->update = rest.Union(inside.Intersect(Region(clipR)));
  }
  if (flags & SW_SCROLLCHILDREN) {
    std::vector<HWND> kids;
    // Without a scroll rectangle all children move, otherwise those that touch it.
    for (Window* c : w->children)
      if (!scroll || Region(src).Intersects(c->rect)) kids.push_back(c->handle);
    for (HWND k : kids) {
      Window* c = W(k);
      if (!c) continue;
      // The pixels are in place already, so the children are moved without a redraw.
      SetWindowPos(k, nullptr, c->rect.left + dx, c->rect.top + dy, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
  }
  // An empty region would invalidate the whole window. The area is reported to the caller below
  // whether or not it is invalidated here.
  if ((flags & SW_INVALIDATE) && !inval.Empty())
    InvalidateInternal(
        w, inval,
        RDW_INVALIDATE | ((flags & SW_ERASE) ? RDW_ERASE : 0) | ((flags & SW_SCROLLCHILDREN) ? RDW_ALLCHILDREN : 0));
  if (RegionObject* ro = Rgn(update)) ro->rgn = inval;
  if (updateRect) *updateRect = inval.Box();
  return inval.Empty() ? NULLREGION : inval.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF, BYTE alpha, DWORD flags) {
  Window* w = W(hwnd);
  if (!w || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
  // Without LWA_ALPHA the window becomes fully opaque.
  w->alpha = (flags & LWA_ALPHA) ? alpha : 255;
  if (w->surface) Backend().WindowOpacity(hwnd, w->alpha);
  return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
  Window* w = W(hwnd);
  if (!w || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
  if (key) *key = 0;
  if (alpha) *alpha = w->alpha;
  if (flags) *flags = LWA_ALPHA;
  return TRUE;
}

int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw) {
  Window* w = W(hwnd);
  if (!w) return 0;
  RECT oldScreen;
  GetWindowRect(hwnd, &oldScreen);
  // A null handle, or one that is not a region, removes the shape.
  if (RegionObject* ro = Rgn(rgn)) {
    w->shape = ro->rgn;
    w->hasShape = true;
    DeleteObject(rgn);  // the window owns the region from now on
  } else {
    w->shape = Region();
    w->hasShape = false;
  }
  if (w->surface) Backend().WindowShape(hwnd, w->hasShape ? w->shape.Rects() : std::vector<RECT>{});
  if (redraw && IsVisibleChain(w)) {
    ExposeAfterMove(w, oldScreen);
    // The empty region means the whole window, here with its frame and children.
    InvalidateInternal(w, Region(), RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  }
  return 1;
}

int GetWindowRgn(HWND hwnd, HRGN rgn) {
  Window* w = W(hwnd);
  RegionObject* ro = Rgn(rgn);
  if (!w || !ro || !w->hasShape) return ERROR_REGION;
  ro->rgn = w->shape;
  return ro->rgn.Empty() ? NULLREGION : ro->rgn.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// ---------------------------------------------------------------- regions

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto r = std::make_unique<RegionObject>();
  // Corners may come in either order: (10, 10, 0, 0) gives the same region as (0, 0, 10, 10).
  r->rgn = Region(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
  return static_cast<HRGN>(AddGdi(std::move(r)));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  RegionObject* r = Rgn(rgn);
  if (!r) return FALSE;
  r->rgn = Region(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
  return TRUE;
}

static int RegionType(const Region& r) {
  return r.Empty() ? NULLREGION : r.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  RegionObject* d = Rgn(dest);
  RegionObject* a = Rgn(src1);
  RegionObject* b = Rgn(src2);
  // RGN_COPY ignores the second source, so a null there is accepted in that mode alone.
  if (!d || !a || (mode != RGN_COPY && !b)) return ERROR_REGION;
  switch (mode) {
    // The result is built before it is assigned, so the destination may also be one of the
    // sources.
    case RGN_AND: d->rgn = a->rgn.Intersect(b->rgn); break;
    case RGN_OR: d->rgn = a->rgn.Union(b->rgn); break;
    case RGN_XOR: d->rgn = a->rgn.Xor(b->rgn); break;
    case RGN_DIFF: d->rgn = a->rgn.Subtract(b->rgn); break;
    case RGN_COPY: d->rgn = a->rgn; break;
    // An unknown mode leaves the destination unchanged.
    default: return ERROR_REGION;
  }
  return RegionType(d->rgn);
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  RegionObject* r = Rgn(rgn);
  if (!r) return ERROR_REGION;
  r->rgn.Offset(dx, dy);
  return RegionType(r->rgn);
}

int GetRgnBox(HRGN rgn, RECT* rect) {
  RegionObject* r = Rgn(rgn);
  if (!r || !rect) return ERROR_REGION;
  *rect = r->rgn.Box();
  return RegionType(r->rgn);
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  RegionObject* r = Rgn(rgn);
  return r && r->rgn.Contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN rgn, const RECT* rect) {
  RegionObject* r = Rgn(rgn);
  return r && rect && r->rgn.Intersects(*rect) ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
  RegionObject* x = Rgn(a);
  RegionObject* y = Rgn(b);
  return x && y && x->rgn == y->rgn ? TRUE : FALSE;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_unique<BrushObject>();
  b->color = color & 0xFFFFFF;
  return static_cast<HBRUSH>(AddGdi(std::move(b)));
}

BOOL DeleteObject(HGDIOBJ object) {
  State& s = S();
  // Declared before the lock guard and so destroyed after it: the object's destructor runs without
  // the mutex held.
  std::unique_ptr<GdiObject> gone;
  std::lock_guard<std::mutex> g(s.m);
  auto it = s.gdi.find(reinterpret_cast<uintptr_t>(object));
  // DCs have to go through DeleteDC, which also presents what they drew and releases their bitmap.
  if (it == s.gdi.end() || it->second->kind == GdiKind::DC) return FALSE;
  // Deleting a stock object reports success but keeps it, since it is shared.
  if (it->second->stock) return TRUE;
  // A bitmap still selected into a DC must stay alive; DeleteDC lowers this count.
  if (it->second->kind == GdiKind::Bitmap && static_cast<BitmapObject*>(it->second.get())->selected) return FALSE;
  gone = std::move(it->second);
  s.gdi.erase(it);
  return TRUE;
}

// ---------------------------------------------------------------- device contexts

HDC CreateMemoryDC(uint32_t* pixels, int width, int height) {
  // The DC draws straight into the given buffer, which must hold width * height pixels and stay
  // valid while the DC is in use.
  if (!pixels || width <= 0 || height <= 0) return nullptr;
  auto dc = std::make_unique<DCObject>();
  dc->pixels = pixels;
  dc->width = width;
  dc->height = height;
  dc->system = Region(RECT{0, 0, width, height});
  return static_cast<HDC>(AddGdi(std::move(dc)));
}

BOOL DeleteDC(HDC hdc) {
  State& s = S();
  std::unique_ptr<GdiObject> gone;
  {
    // The lock ends with this block, because Gdi() below takes the same mutex.
    std::lock_guard<std::mutex> g(s.m);
    auto it = s.gdi.find(reinterpret_cast<uintptr_t>(hdc));
    if (it == s.gdi.end() || it->second->kind != GdiKind::DC) return FALSE;
    gone = std::move(it->second);
    s.gdi.erase(it);
  }
  // What a window DC drew is shown when it is given back.
  auto* dc = static_cast<DCObject*>(gone.get());
  if (dc->bitmap)
    if (GdiObject* b = Gdi(dc->bitmap); b && b->kind == GdiKind::Bitmap) static_cast<BitmapObject*>(b)->selected--;
  if (!dc->pixels)
    if (Window* w = W(dc->hwnd)) {
      // Just the thread that owns the top-level window presents here. A DC deleted by another
      // thread leaves the area dirty for the owner's next flush.
      if (Window* top = TopLevelOf(w); top && !IsRectEmpty(&top->dirty) && top->queue.get() == &CurrentQueue()) {
        RECT d = top->dirty;
        top->dirty = {};
        Backend().Present(top->handle, TSurfaceView{top->surface->Pixels(), top->surface->width, top->surface->height},
                          d);
      }
    }
  return TRUE;
}

int SaveDC(HDC hdc) {
  DCObject* dc = DC(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->st);
  // The returned level counts from 1 and is what RestoreDC accepts.
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int savedDC) {
  DCObject* dc = DC(hdc);
  if (!dc) return FALSE;
  int n = static_cast<int>(dc->saved.size());
  // Negative values count back from the newest: with three saved states, -1 is level 3 and -2 is
  // level 2.
  int level = savedDC < 0 ? n + savedDC + 1 : savedDC;
  if (level < 1 || level > n) return FALSE;
  dc->st = dc->saved[level - 1];
  // The restored state and those saved after it are dropped, so a level can be restored once.
  dc->saved.resize(level - 1);
  return TRUE;
}

BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old) {
  DCObject* dc = DC(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.org;
  dc->st.org = {x, y};
  return TRUE;
}

BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* old) {
  DCObject* dc = DC(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.brushOrg;
  dc->st.brushOrg = {x, y};
  return TRUE;
}

BOOL GetBrushOrgEx(HDC hdc, POINT* org) {
  DCObject* dc = DC(hdc);
  if (!dc || !org) return FALSE;
  *org = dc->st.brushOrg;
  return TRUE;
}

BOOL GetWindowOrgEx(HDC hdc, POINT* org) {
  DCObject* dc = DC(hdc);
  if (!dc || !org) return FALSE;
  *org = dc->st.org;
  return TRUE;
}

BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, POINT* old) {
  DCObject* dc = DC(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.org;
  dc->st.org.x += dx;
  dc->st.org.y += dy;
  return TRUE;
}

// The type describes the effective clip, cut to the system region, and not just the selected one.
static int ClipType(DCObject* dc) { return RegionType(DCClip(dc)); }

int SelectClipRgn(HDC hdc, HRGN rgn) { return ExtSelectClipRgn(hdc, rgn, RGN_COPY); }

int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode) {
  DCObject* dc = DC(hdc);
  if (!dc) return ERROR_REGION;
  RegionObject* r = Rgn(rgn);
  // Having no region is allowed for RGN_COPY alone and removes the selected clip; the system
  // region still limits drawing.
  if (!r) {
    if (mode != RGN_COPY) return ERROR_REGION;
    dc->st.hasClip = false;
    dc->st.clip = Region();
    return ClipType(dc);
  }
  // With no clip selected, the operations start from all the DC may draw on, shifted from pixel
  // coordinates to those of the clip.
  Region cur = dc->st.hasClip ? dc->st.clip : [&] {
    Region all = dc->system;
    all.Offset(-dc->st.devOrigin.x, -dc->st.devOrigin.y);
    return all;
  }();
  switch (mode) {
    case RGN_COPY: cur = r->rgn; break;
    case RGN_AND: cur = cur.Intersect(r->rgn); break;
    case RGN_OR: cur = cur.Union(r->rgn); break;
    case RGN_XOR: cur = cur.Xor(r->rgn); break;
    case RGN_DIFF: cur = cur.Subtract(r->rgn); break;
    default: return ERROR_REGION;
  }
  dc->st.clip = cur;
  dc->st.hasClip = true;
  return ClipType(dc);
}

RECT detail::LogicalToDevice(DCObject* dc, RECT r) {
  // With a window origin of 10 and a viewport origin of 0, logical x = 15 becomes device x = 5.
  // devOrigin is not included; DCClip adds it when it goes to pixels.
  OffsetRect(&r, dc->st.vpOrg.x - dc->st.org.x, dc->st.vpOrg.y - dc->st.org.y);
  return r;
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  DCObject* dc = DC(hdc);
  if (!dc) return ERROR_REGION;
  Region r(LogicalToDevice(dc, {left, top, right, bottom}));
  // Without a clip the rectangle itself is enough, since DCClip cuts it to the system region
  // anyway.
  if (dc->st.hasClip)
    dc->st.clip = dc->st.clip.Intersect(r);
  else
    dc->st.clip = r;
  dc->st.hasClip = true;
  return ClipType(dc);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  DCObject* dc = DC(hdc);
  if (!dc) return ERROR_REGION;
  // Excluding needs something to subtract from, so a missing clip is first filled with the system
  // region.
  if (!dc->st.hasClip) {
    dc->st.clip = dc->system;
    dc->st.clip.Offset(-dc->st.devOrigin.x, -dc->st.devOrigin.y);
    dc->st.hasClip = true;
  }
  dc->st.clip = dc->st.clip.Subtract(Region(LogicalToDevice(dc, {left, top, right, bottom})));
  return ClipType(dc);
}

int OffsetClipRgn(HDC hdc, int dx, int dy) {
  DCObject* dc = DC(hdc);
  if (!dc) return ERROR_REGION;
  // Without a selected clip there is nothing to move; the system region stays with the window.
  if (dc->st.hasClip) dc->st.clip.Offset(dx, dy);
  return ClipType(dc);
}

int GetClipBox(HDC hdc, RECT* rect) {
  DCObject* dc = DC(hdc);
  if (!dc || !rect) return ERROR_REGION;
  Region c = DCClip(dc);
  *rect = c.Box();
  // Undoes devOrigin and then LogicalToDevice: with devOrigin 30, window origin 10 and viewport
  // origin 0, pixel 50 becomes logical 30.
  OffsetRect(rect, -dc->st.devOrigin.x + dc->st.org.x - dc->st.vpOrg.x, -dc->st.devOrigin.y + dc->st.org.y - dc->st.vpOrg.y);
  return RegionType(c);
}

int GetClipRgn(HDC hdc, HRGN rgn) {
  DCObject* dc = DC(hdc);
  RegionObject* r = Rgn(rgn);
  // Returns -1 for a bad handle, 0 when no clip is selected, with the region left unchanged, and 1
  // when the clip was copied.
  if (!dc || !r) return -1;
  if (!dc->st.hasClip) return 0;
  r->rgn = dc->st.clip;
  return 1;
}

int GetRandomRgn(HDC hdc, HRGN rgn, int which) {
  DCObject* dc = DC(hdc);
  RegionObject* r = Rgn(rgn);
  if (!dc || !r || which != SYSRGN) return -1;
  Window* w = dc->hwnd ? W(dc->hwnd) : nullptr;
  if (!w) return 0;
  Window* top = TopLevelOf(w);
  const POINT torg = WindowOrigin(top);
  Region sys = dc->system;
  // From surface to screen coordinates, where the other top-level windows can be compared.
  sys.Offset(torg.x, torg.y);
  // Top-level windows in front cover it on the screen.
  for (Window* t : S().topLevels) {
    // The list runs from front to back, so the windows after this one lie behind it and cover
    // nothing.
    if (t == top) break;
    if (t->style & WS_VISIBLE) sys = sys.Subtract(Region(t->rect));
  }
  r->rgn = sys;
  return 1;
}

DWORD GetRegionData(HRGN rgn, DWORD count, RGNDATA* data) {
  RegionObject* r = Rgn(rgn);
  if (!r) return 0;
  const std::vector<RECT>& rects = r->rgn.Rects();
  const DWORD need = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  // Callers ask for the size with a null buffer first and then pass one that large. A buffer that
  // is too small gets nothing written and returns 0.
  if (!data) return need;
  if (count < need) return 0;
  data->rdh = RGNDATAHEADER{};
  data->rdh.nCount = static_cast<DWORD>(rects.size());
  data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  data->rdh.rcBound = r->rgn.Box();
  // The rectangles follow directly after the header.
  std::memcpy(reinterpret_cast<char*>(data) + sizeof(RGNDATAHEADER), rects.data(), rects.size() * sizeof(RECT));
  return need;
}

HWND WindowFromDC(HDC hdc) {
  DCObject* dc = DC(hdc);
  return dc ? dc->hwnd : nullptr;
}

// ---------------------------------------------------------------- window system events

TSurfaceView GetWindowSurface(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w) return {};
  Window* top = TopLevelOf(w);
  if (!top->surface) return {};
  // Handing out the pixels counts as presenting, as WindowFramePresented then reports.
  top->surface->presented.store(true, std::memory_order_relaxed);
  return {top->surface->Pixels(), top->surface->width, top->surface->height};
}

bool WindowFramePresented(HWND hwnd) {
  Window* w = W(hwnd);
  if (!w) return false;
  Window* top = TopLevelOf(w);
  return top->surface && top->surface->presented.load(std::memory_order_relaxed);
}

void NotifyExpose(HWND hwnd, const RECT& rect) {
  Window* w = W(hwnd);
  // Children have no surface of their own, so an expose is handled for top-level windows alone.
  if (!w || w->parent) return;
  // Our surface still holds every pixel, so the backend is only given them
  // again; what was never drawn has its WM_PAINT pending already.
  RECT all{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  RECT d;
  // The area, relative to the window's corner, is cut to the window and marked dirty; a later
  // present sends it out.
  if (IntersectRect(&d, &rect, &all)) MarkDirty(w, d);
}

}  // namespace platform::win
