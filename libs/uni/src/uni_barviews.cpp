/*
 * Keeps toolbars and popup menus in step with their items and runs them while the user moves,
 * types and clicks. A view builds one viewer for each item of its current parent item, and item
 * change notices then insert, remove or rebuild viewers and ask for a new layout. Selection is the
 * hub: mouse, keys and timers go through Select, which may open a child popup by way of
 * OpenPopupWindow and PlacePopup. An open popup is recorded in its parent view's three FOpenViewer
 * fields, and the views form a chain through them. The outcome of a modal run is written to the
 * root view's FDoneActionData.
 */
#include "libs/uni/src/uni_barviews.h"

#include <algorithm>
#include <cassert>

#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_barviewers.h"
#include "libs/uni/src/uni_utils.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;
using platform::vcl::TMessage;

// ---------------------------------------------------------------- shared menu font

namespace {
// Owned here and handed out as a borrowed handle. A handle fetched before a refresh is dead after
// it, so users fetch it again instead of keeping it.
HFONT gMenuFont = nullptr;
// Set once the first popup that plays a sound has been shown, and never reset. It only decides
// whether the window or the sound comes first.
bool gFirstPopupShown = false;
}  // namespace

// The new font is made before the old one is deleted, so a failure at either step leaves a usable
// font in place.
void RefreshSharedMenuFont() {
  NONCLIENTMETRICSW m;
  m.cbSize = sizeof m;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)) return;  // keep the old one
  HFONT f = CreateFontIndirectW(&m.lfMenuFont);
  if (!f) return;
  if (gMenuFont) DeleteObject(gMenuFont);
  gMenuFont = f;
}

// Clearing the handle lets a later SharedMenuFont call create the font again instead of returning
// a deleted one.
void FreeSharedMenuFont() {
  if (gMenuFont) DeleteObject(gMenuFont);
  gMenuFont = nullptr;
}

HFONT SharedMenuFont() {
  if (!gMenuFont) RefreshSharedMenuFont();
  return gMenuFont;
}

// ---------------------------------------------------------------- item pieces that need views

TUBItemViewer* TUBCustomItem::CreateViewer(TUBView* View, int GroupLevel) {
  // The viewer belongs to the caller. Views put it in FViewers and delete it themselves.
  switch (FViewerKind) {
    case uvkSeparator: return new TUBSeparatorItemViewer(View, this, GroupLevel);
    case uvkLabel: return new TUBLabelItemViewer(View, this, GroupLevel);
    default: return new TUBItemViewer(View, this, GroupLevel);
  }
}

TUBPopupWindow* TUBCustomItem::CreatePopupWindow(TComponent* AOwner, TUBView* AParentView, TUBCustomItem* AItem) {
  return new TUBPopupWindow(AOwner, AParentView, AItem);
}

namespace {

TRect WorkAreaOf(HMONITOR mon) {
  MONITORINFO mi;
  GetMonitorInfoW(mon, &mi);
  return ToTRect(mi.rcWork);
}

// Edges that merely touch do not overlap: a popup with its top at 40 is clear of an anchor with
// its bottom at 40.
bool Overlaps(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// How many of the parent view's shown viewers lie wholly inside the popup.
int CoveredViewers(TUBView* ParentView, const TRect& Popup) {
  // Without a window there are no screen positions to compare. Zero for both candidate places
  // makes a tie, so PlacePopup then moves the popup only when it overlaps the anchor.
  if (!ParentView || !ParentView->WindowHandle()) return 0;
  POINT o{0, 0};
  ClientToScreen(ParentView->WindowHandle(), &o);
  int n = 0;
  for (int i = 0; i < ParentView->ViewerCount(); ++i) {
    TUBItemViewer* v = ParentView->Viewers(i);
    if (!v->Show()) continue;
    TRect b = v->BoundsRect();
    b.Left += o.x;
    b.Right += o.x;
    b.Top += o.y;
    b.Bottom += o.y;
    if (b.Left >= Popup.Left && b.Right <= Popup.Right && b.Top >= Popup.Top && b.Bottom <= Popup.Bottom) ++n;
  }
  return n;
}

}  // namespace

TUBPopupWindow* TUBCustomItem::OpenPopupWindow(TUBView* ParentView, TUBItemViewer* ParentViewer,
                                               TUBPopupAlignment Alignment, const TRect* AnchorRect,
                                               const TPoint& AnchorPoint, bool SelectFirstItem, bool AsSubmenu) {
  // The linked item is told first, then this one. Both calls come before the window exists, so
  // subitems changed by them are in place when the new view builds its viewers.
  if (FLinkSubitems && FLinkSubitems != this) FLinkSubitems->PopupOpening(this, true);
  PopupOpening(this, false);
  TUBCustomItem* shown = this;
  TUBView* chevronSource = ChevronSourceView();
  // A chevron popup shows the items of the toolbar it stands on, so the source view's parent item
  // replaces the chevron item.
  if (chevronSource) shown = chevronSource->ParentItem();
  // Holds the window until the parent view takes it over, so an exception during layout or placing
  // still deletes it.
  std::unique_ptr<TUBPopupWindow> w(CreatePopupWindow(nullptr, ParentView, shown));
  TUBView* view = w->View();
  if (chevronSource) {
    view->SetChevronParentView(chevronSource);
    if (chevronSource->Style() & uvsAlwaysShowHints) view->SetStyle(view->Style() | uvsAlwaysShowHints);
  }
  TRect anchor;
  HMONITOR mon;
  if (AnchorRect) {
    anchor = *AnchorRect;
    RECT r = ToRECT(anchor);
    mon = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
  } else if (ParentView) {
    TRect b = ParentViewer->BoundsRect();
    POINT o{0, 0};
    if (ParentView->WindowHandle()) ClientToScreen(ParentView->WindowHandle(), &o);
    anchor = TRect{b.Left + o.x, b.Top + o.y, b.Right + o.x, b.Bottom + o.y};
    RECT r = ToRECT(anchor);
    mon = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
  } else {
    anchor = TRect{AnchorPoint.X, AnchorPoint.Y, AnchorPoint.X, AnchorPoint.Y};
    mon = MonitorFromPoint(POINT{AnchorPoint.X, AnchorPoint.Y}, MONITOR_DEFAULTTONEAREST);
  }
  // The work area, not the whole monitor: a menu must not open under the
  // desktop's panels.
  TRect work = WorkAreaOf(mon);
  // A child popup inherits its parent's rectangle, which keeps a whole cascade on one monitor even
  // if an item lies nearer to another. An explicit anchor rectangle overrides this.
  if (ParentView && !AnchorRect && !RectEmpty(ParentView->MonitorRect())) work = ParentView->MonitorRect();
  view->SetMonitorRect(work);
  SIZE frame{0, 0};
  w->PopupFrameSize(frame);
  // The frame takes space at both edges: a work area 1000 high with a frame of 3 leaves 994 for
  // the items.
  view->SetMaxHeight(work.Height() - 2 * frame.cy);
  view->SetMinPopupWidth(shown->MinPopupWidth() - 2 * frame.cx);
  if (SelectFirstItem) {
    view->ValidatePositions();
    view->Select(view->FirstSelectable(), false);
  }
  // The layout settles the size of the popup, so it has to run before the width and height are
  // read below.
  view->UpdatePositions();
  const int W = w->Width(), H = w->Height();
  int left, top;
  if (AnchorRect) {
    left = AnchorPoint.X;
    top = AnchorPoint.Y;
    // Opens above the anchor when there is no room below. With a work area bottom of 1000, top
    // 950, height 200 and an anchor top of 920, the popup moves to 720. The next line clamps to
    // the bottom first and the top last, so a popup that is too tall keeps its top visible.
    if (top + H > work.Bottom && AnchorRect->Top - H >= work.Top) top = AnchorRect->Top - H;
    top = std::max<int>(std::min<int>(top, work.Bottom - H), work.Top);
    if (Alignment == ubpaRight) left = AnchorRect->Right - W;
    if (left + W > work.Right) left = work.Right - W;
    if (left < work.Left) left = work.Left;
  } else if (!ParentView) {
    left = AnchorPoint.X - (Alignment == ubpaRight ? W : Alignment == ubpaCenter ? W / 2 : 0);
    top = AnchorPoint.Y;
  } else if (AsSubmenu) {
    // Moved back by the frame so that the submenu's contents, not its border, start at the top of
    // the parent item. The border overlaps the parent's right edge.
    left = anchor.Right - frame.cx;
    top = anchor.Top - frame.cy;
  } else if (chevronSource) {
    if (chevronSource->Orientation() == ubvoHorizontal) {
      left = anchor.Right - W;
      top = anchor.Bottom;
    } else {
      left = anchor.Left - W;
      top = anchor.Top;
    }
  } else if (ParentView->Orientation() == ubvoVertical) {
    left = anchor.Left - W;
    top = anchor.Top;
  } else {
    left = anchor.Left;
    top = anchor.Bottom;
  }
  TUBPopupPlacement p;
  p.AsSubmenu = AsSubmenu;
  p.Alignment = Alignment;
  p.FlipSide = ParentView && (ParentView->State() & uvstOppositePopup);
  p.WorkArea = work;
  p.AnchorRect = anchor;
  p.FrameX = frame.cx;
  p.FrameY = frame.cy;
  p.Left = left;
  p.Top = top;
  p.Width = W;
  p.Height = H;
  // Takes the wished position in p and changes it in place, along with the animation direction.
  // SetBounds must therefore come after it.
  PlacePopup(ParentView, w.get(), p);
  w->SetBounds(p.Left, p.Top, p.Width, p.Height);
  w->AnimationDirection = p.Animation;
  TUBPopupWindow* window = w.get();
  // From here the parent view owns the window, and CloseChildPopups deletes it. The three fields
  // are set together and before the popup is shown, so code that runs during showing already finds
  // it as the open child.
  if (ParentView) {
    ParentView->FOpenViewer = ParentViewer;
    ParentView->FOpenViewerView = view;
    ParentView->FOpenViewerWindow = w.release();
    if (ParentView->IsToolbar()) {
      ParentView->Include(uvstDropDownMenus);
      ParentView->Invalidate(ParentViewer);
      // Paints the button in its open state now, before the popup is shown, instead of waiting for
      // the next paint message.
      if (HWND h = ParentView->WindowHandle()) UpdateWindow(h);
    }
  }
  view->Include(uvstDrawInOrder);
  try {
    // The first popup with a sound is shown and painted before the sound starts. Later ones play
    // the sound first.
    if (!p.WithSound || !IsSoundSchemeEventSet(u"MenuPopup")) {
      window->ShowPopup();
    } else if (!gFirstPopupShown) {
      gFirstPopupShown = true;
      window->ShowPopup();
      UpdateWindow(window->Handle());
      PlayEventSound(u"MenuPopup");
    } else {
      PlayEventSound(u"MenuPopup");
      window->ShowPopup();
    }
  } catch (...) {
    // Showing the popup can run code that closes it, and then the window is already deleted and
    // the fields are cleared. It is deleted here only while still recorded. Without a parent view
    // the unique_ptr still owns it and cleans up on the rethrow.
    if (ParentView && ParentView->FOpenViewerWindow == window) {
      ParentView->FOpenViewerWindow = nullptr;
      ParentView->FOpenViewerView = nullptr;
      ParentView->FOpenViewer = nullptr;
      delete window;
    }
    throw;
  }
  // With a parent view the result is borrowed and may go away at the next CloseChildPopups.
  // Without one the caller owns it.
  return ParentView ? window : w.release();
}

// Fits the popup into the work area, first vertically, then horizontally, and then away from its
// anchor. A popup without a parent view is treated as if it came from a horizontal bar.
void TUBCustomItem::PlacePopup(TUBView* ParentView, TUBPopupWindow* PopupWindow, TUBPopupPlacement& P) {
  const TRect& mon = P.WorkArea;
  const TRect& a = P.AnchorRect;
  auto rect = [&](int left, int top) { return TRect{left, top, left + P.Width, top + P.Height}; };
  bool parentHorz = !ParentView || ParentView->Orientation() == ubvoHorizontal;
  if (P.Top + P.Height > mon.Bottom && parentHorz) {
    // Turns the popup upwards so that its bottom meets the anchor. For a submenu the frame is
    // added back: an anchor bottom of 900, frame 3 and height 300 give a top of 603, with the last
    // item level with the parent item. It is used only if the top stays inside the work area.
    int cand = (P.AsSubmenu ? a.Bottom + P.FrameY : a.Top) - P.Height;
    if (cand >= mon.Top) P.Top = cand;
  }
  // Neither direction had room, or the parent is vertical. The popup slides up to rest on the
  // bottom edge, and one taller than the work area is pinned to the top.
  if (P.Top + P.Height > mon.Bottom) {
    P.Top = mon.Bottom - P.Height;
    if (P.Top < mon.Top) P.Top = mon.Top;
  }
  if (!P.AsSubmenu) {
    // A right-aligned popup ends at the anchor point. If that runs off the left edge it starts at
    // the point instead: with the point at 50 and width 200, left goes from -150 to 50.
    if (!ParentView && P.Alignment == ubpaRight && P.Left < mon.Left) P.Left += P.Width;
    if (P.Left + P.Width > mon.Right) {
      if (!ParentView && P.Alignment == ubpaLeft)
        P.Left -= P.Width;
      else
        P.Left = mon.Right - P.Width;
    }
    P.Left = std::max<int>(P.Left, mon.Left);
    if (parentHorz) {
      int top2 = a.Top - P.Height;
      // The place above the anchor wins if it fits and either hides fewer of the parent's items or
      // the present place covers the anchor itself. On a toolbar with several rows this keeps more
      // buttons in sight.
      if (top2 >= mon.Top && (CoveredViewers(ParentView, rect(P.Left, top2)) <
                                  CoveredViewers(ParentView, rect(P.Left, P.Top)) ||
                              Overlaps(rect(P.Left, P.Top), a)))
        P.Top = top2;
      // Neither above nor below is free of the anchor, so the popup goes beside it: to the right
      // if it fits, otherwise to the left, but not past the left edge of the work area.
      if (Overlaps(rect(P.Left, P.Top), a)) {
        P.Left = a.Right + P.Width > mon.Right ? a.Left - P.Width : a.Right;
        P.Left = std::max<int>(P.Left, mon.Left);
      }
    } else {
      // The same choice turned by a quarter for a vertical bar: the popup was wished to the left,
      // and the right side is the alternative. If both cover the anchor it goes below or above.
      int left2 = a.Right;
      if (left2 + P.Width <= mon.Right && (CoveredViewers(ParentView, rect(left2, P.Top)) <
                                               CoveredViewers(ParentView, rect(P.Left, P.Top)) ||
                                           Overlaps(rect(P.Left, P.Top), a)))
        P.Left = left2;
      if (Overlaps(rect(P.Left, P.Top), a)) {
        P.Top = a.Bottom + P.Height > mon.Bottom ? a.Top - P.Height : a.Bottom;
        P.Top = std::max<int>(P.Top, mon.Top);
      }
    }
  } else {
    // At most two tries. The first keeps to the left if the parent cascade already runs that way.
    // If that lacks room, as with an anchor left of 100, frame 3 and width 200 giving -97, the
    // second tries the right side. A popup that does not fit there either goes left anyway and is
    // clamped after the loop.
    bool flip = P.FlipSide;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (flip || P.Left + P.Width > mon.Right) {
        int cand = (ParentView ? a.Left + P.FrameX : P.Left) - P.Width;
        if (!flip || cand >= mon.Left) {
          P.Left = cand;
          P.FlipSide = true;
          // Passes the direction on: OpenPopupWindow reads this flag from the parent view, so the
          // next submenu level also starts out to the left.
          if (PopupWindow && PopupWindow->View()) PopupWindow->View()->Include(uvstOppositePopup);
          break;
        }
        flip = false;
        P.FlipSide = false;
        continue;
      }
      P.FlipSide = false;
      break;
    }
    P.Left = std::max<int>(P.Left, mon.Left);
  }
  // Animation direction: from the anchor outwards.
  P.Animation = 0;
  // A popup diagonal to its anchor gets one vertical and one horizontal flag. One that overlaps
  // the anchor on both axes gets none.
  if (!P.AsSubmenu) {
    if (P.Top + P.Height <= a.Top)
      P.Animation |= ubadUp;
    else if (P.Top >= a.Bottom)
      P.Animation |= ubadDown;
    if (P.Left + P.Width <= a.Left)
      P.Animation |= ubadLeft;
    else if (P.Left >= a.Right)
      P.Animation |= ubadRight;
  } else {
    // A submenu overlaps its parent by the frame, so edges would not tell the side. The centres
    // are compared instead.
    P.Animation = (P.Left + P.Width / 2 < a.Left + a.Width() / 2) ? ubadLeft : ubadRight;
  }
}

// ---------------------------------------------------------------- construction

TUBView::TUBView(TComponent* AOwner, TUBView* AParentView, TUBCustomItem* AParentItem, TWinControl* AWindow,
                 bool AIsToolbar)
    : TComponent(AOwner), FIsToolbar(AIsToolbar), FParentView(AParentView), FParentItem(AParentItem),
      FWindow(AWindow) {
  FOrientation = AIsToolbar ? ubvoHorizontal : ubvoVertical;
  // Two registrations: one for change notices, the other in FViews, the item's list of its views.
  // Both are undone in the destructor and in ParentItemDestroyed.
  if (FParentItem) {
    FParentItem->RegisterNotification(this);
    FParentItem->FViews.push_back(this);
  }
  // Must come before the viewers are built, because they are made from FCurParentItem, which this
  // call sets.
  ReadCurParentItem();
  RecreateAllViewers();
}

TUBView::~TUBView() {
  Destroying();
  // Child popups go first, since their views point back to this one as their parent and use it
  // while being destroyed.
  CloseChildPopups();
  StopAllTimers();
  if (FParentView) {
    FParentView->Include(uvstNoAnimation);
    FParentView->Invalidate(FParentView->FOpenViewer);
  }
  if (FChevronParentView) FChevronParentView->RemoveFreeNotification(this);
  // The linked item has its own registration only when it differs from FParentItem, so this test
  // avoids unregistering the same item twice.
  if (FCurParentItem && FCurParentItem != FParentItem) FCurParentItem->UnregisterNotification(this);
  if (FParentItem) {
    FParentItem->UnregisterNotification(this);
    auto& views = FParentItem->FViews;
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
  }
  FSelected = nullptr;
  for (TUBItemViewer* v : FViewers) delete v;
  FViewers.clear();
}

// The chevron's source view can be destroyed before this one. SetChevronParentView asked for this
// notice so that the pointer does not outlive it.
void TUBView::Notification(TComponent* AComponent, platform::vcl::TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == platform::vcl::TOperation::opRemove && AComponent == FChevronParentView)
    FChevronParentView = nullptr;
}

void TUBView::SetChevronParentView(TUBView* v) {
  if (FChevronParentView) FChevronParentView->RemoveFreeNotification(this);
  FChevronParentView = v;
  if (v) v->FreeNotification(this);
  InvalidatePositions();
}

// Asking a control for Handle creates its window, so HandleAllocated is checked first. Callers
// treat null as not on screen yet.
HWND TUBView::WindowHandle() const {
  return FWindow && FWindow->HandleAllocated() ? const_cast<TWinControl*>(FWindow)->Handle() : nullptr;
}

bool TUBView::IsPopupWindowView() const { return dynamic_cast<TUBPopupWindow*>(FWindow) != nullptr; }

void TUBView::ApplySize(int, int) {}

HFONT TUBView::GetFont() {
  if (HFONT f = SharedMenuFont()) return f;
  return FWindow ? FWindow->Font().Handle() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// The size passed in is that of the contents. The frame is added on both sides: 200 by 300 with a
// frame of 3 gives a window of 206 by 306.
void TUBPopupView::ApplySize(int Width, int Height) {
  if (!FWindow) return;
  SIZE frame{0, 0};
  static_cast<TUBPopupWindow*>(FWindow)->PopupFrameSize(frame);
  FWindow->SetBounds(FWindow->Left(), FWindow->Top(), Width + 2 * frame.cx, Height + 2 * frame.cy);
}

HFONT TUBPopupView::GetFont() { return FWindow->Font().Handle(); }

void TUBView::SetOrientation(TUBViewOrientation v) {
  if (v == FOrientation) return;
  FOrientation = v;
  InvalidatePositions();
}

void TUBView::SetToolbarDisplayMode(TUBToolbarDisplayMode v) {
  if (v == FToolbarDisplayMode) return;
  FToolbarDisplayMode = v;
  InvalidatePositions();
  TryValidatePositions();
}

void TUBView::BeginUpdate() { ++FUpdating; }

void TUBView::EndUpdate() {
  // Calls nest, and only the outermost EndUpdate lays the view out. A surplus call is ignored, so
  // the count cannot go below zero.
  if (FUpdating > 0 && --FUpdating == 0) TryValidatePositions();
}

// ---------------------------------------------------------------- viewers

TUBItemViewer* TUBView::Viewers(int Index) const {
  if (Index < 0 || Index >= ViewerCount()) return nullptr;
  return FViewers[static_cast<size_t>(Index)];
}

TUBItemViewer* TUBView::Find(const TUBCustomItem* Item) const {
  for (TUBItemViewer* v : FViewers)
    if (v->Item() == Item) return v;
  return nullptr;
}

int TUBView::IndexOf(const TUBItemViewer* AViewer) const {
  if (!AViewer) return -1;
  auto it = std::find(FViewers.begin(), FViewers.end(), AViewer);
  return it == FViewers.end() ? -1 : static_cast<int>(it - FViewers.begin());
}

TUBItemViewer* TUBView::ViewerFromPoint(const TPoint& P) {
  ValidatePositions();
  for (TUBItemViewer* v : FViewers) {
    const TRect& b = v->BoundsRect();
    if (v->Show() && P.X >= b.Left && P.X < b.Right && P.Y >= b.Top && P.Y < b.Bottom) return v;
  }
  return nullptr;
}

// A view contains itself, and a null view is contained in none.
bool TUBView::ContainsView(const TUBView* AView) const {
  for (const TUBView* v = AView; v; v = v->FParentView)
    if (v == this) return true;
  return false;
}


// Finds the item whose subitems are shown: the linked one if there is a link, otherwise the parent
// item. True means it changed, and the caller must then rebuild the viewers, as the old ones still
// belong to the former item.
bool TUBView::ReadCurParentItem() {
  TUBCustomItem* nw = nullptr;
  if (FParentItem) nw = FParentItem->LinkSubitems() ? FParentItem->LinkSubitems() : FParentItem;
  if (nw == FCurParentItem) return false;
  CloseChildPopups();
  if (FCurParentItem && FCurParentItem != FParentItem) FCurParentItem->UnregisterNotification(this);
  FCurParentItem = nw;
  if (nw && nw != FParentItem) nw->RegisterNotification(this);
  return true;
}

// Puts an embedded group's own viewer first and its subitems right behind it, one level deeper.
// Items A, G with x and y inside, and B give the levels 0, 0, 1, 1, 0. Insertion and removal rely
// on this order. InsertAt ends just past the last viewer added.
void TUBView::AddViewersOf(TUBCustomItem* Parent, int GroupLevel, int& InsertAt) {
  // Groups may link to each other in a circle, and this limit ends the recursion.
  if (GroupLevel > 10) return;
  for (int i = 0; i < Parent->Count(); ++i) {
    TUBCustomItem* sub = Parent->Items(i);
    FViewers.insert(FViewers.begin() + InsertAt, sub->CreateViewer(this, GroupLevel));
    ++InsertAt;
    if (sub->GetItemStyle() & ubisEmbeddedGroup)
      AddViewersOf(sub->LinkSubitems() ? sub->LinkSubitems() : sub, GroupLevel + 1, InsertAt);
  }
}

void TUBView::FreeViewer(TUBItemViewer* V) {
  // Selection and open popup are let go while the viewer still exists, because Select calls
  // SelectionLeft on it.
  if (FSelected == V) Select(nullptr, false);
  if (FOpenViewer == V) CloseChildPopups();
  FViewers.erase(std::remove(FViewers.begin(), FViewers.end(), V), FViewers.end());
  delete V;
}

// Popups and selection are dropped before the viewers are deleted, as both hold pointers to them.
// Any viewer pointer kept by a caller is invalid afterwards.
void TUBView::RecreateAllViewers() {
  CloseChildPopups();
  Select(nullptr, false);
  InvalidatePositions();
  FValidated = false;
  FSelected = nullptr;
  for (TUBItemViewer* v : FViewers) delete v;
  FViewers.clear();
  FInternalViewersAtEnd = 0;
  int at = 0;
  if (FCurParentItem) AddViewersOf(FCurParentItem, 0, at);
  if (TUBCustomItem* chevron = ChevronItem()) {
    FViewers.push_back(chevron->CreateViewer(this, 0));
    // The chevron's viewer stays last and belongs to no subitem, so code that appends or scans a
    // group stops short of it.
    FInternalViewersAtEnd = 1;
  }
}

void TUBView::InsertViewersFor(TUBCustomItem* Item) {
  TUBCustomItem* parent = Item->Parent();
  int level = 0;
  int groupIndex = -1;  // the viewer of the embedded group holding Item
  if (parent != FCurParentItem) {
    for (int i = 0; i < ViewerCount(); ++i) {
      TUBCustomItem* g = FViewers[i]->Item();
      if ((g->GetItemStyle() & ubisEmbeddedGroup) && (g == parent || g->LinkSubitems() == parent)) {
        groupIndex = i;
        break;
      }
    }
    // The parent is not a group with a viewer here, so no position can be worked out and
    // everything is rebuilt.
    if (groupIndex < 0) {
      RecreateAllViewers();
      return;
    }
    level = FViewers[groupIndex]->GroupLevel() + 1;
    if (level > 10) return;
  }
  int at = -1;
  int idx = parent->IndexOf(Item);
  // Looks for the nearest later sibling that already has a viewer at this level and inserts in
  // front of it. Siblings without a viewer are passed over.
  for (int k = idx + 1; k < parent->Count() && at < 0; ++k)
    for (int i = std::max(groupIndex + 1, 0); i < ViewerCount(); ++i)
      if (FViewers[i]->Item() == parent->Items(k) && FViewers[i]->GroupLevel() == level) {
        at = i;
        break;
      }
  if (at < 0) {
    if (groupIndex >= 0) {
      // No later sibling has a viewer, so the new one goes to the end of the group, past nested
      // ones. With the group at index 1, its children at 2 and 3 and the next outer item at 4, the
      // result is 4.
      at = groupIndex + 1;
      while (at < ViewerCount() - FInternalViewersAtEnd && FViewers[at]->GroupLevel() >= level) ++at;
    } else {
      at = ViewerCount() - FInternalViewersAtEnd;
    }
  }
  FViewers.insert(FViewers.begin() + at, Item->CreateViewer(this, level));
  ++at;
  if (Item->GetItemStyle() & ubisEmbeddedGroup)
    AddViewersOf(Item->LinkSubitems() ? Item->LinkSubitems() : Item, level + 1, at);
  InvalidatePositions();
}

// Removes the item's viewer and the run of deeper viewers behind it, which are the contents of an
// embedded group.
void TUBView::RemoveViewersOf(TUBCustomItem* Item) {
  int i = IndexOf(Find(Item));
  if (i < 0) return;
  int level = FViewers[i]->GroupLevel();
  int end = i + 1;
  while (end < ViewerCount() - FInternalViewersAtEnd && FViewers[end]->GroupLevel() > level) ++end;
  // Copied out first, because FreeViewer erases from FViewers and would shift the range during the
  // loop.
  std::vector<TUBItemViewer*> gone(FViewers.begin() + i, FViewers.begin() + end);
  for (TUBItemViewer* v : gone) FreeViewer(v);
  InvalidatePositions();
}

void TUBView::RecreateViewersOf(TUBCustomItem* Item) {
  for (size_t i = 0; i < FViewers.size(); ++i) {
    TUBItemViewer* v = FViewers[i];
    if (v->Item() != Item) continue;
    if (FSelected == v) Select(nullptr, false);
    if (FOpenViewer == v) CloseChildPopups();
    // Replaced in the same slot, so order and group level stay as they were. The loop goes on,
    // since an item can have more than one viewer through links.
    FViewers[i] = Item->CreateViewer(this, v->GroupLevel());
    delete v;
  }
}

// Goes down the chain of open popups from this view, because submenus can take their images from
// an item further up.
void TUBView::RefreshLayoutDown() {
  for (TUBView* v = this; v; v = v->FOpenViewerView) {
    v->InvalidatePositions();
    v->TryValidatePositions();
  }
}

void TUBView::ItemChanged(TUBCustomItem* Sender, bool Relayed, TUBItemChangedAction Action, int, TUBCustomItem* Item) {
  if (Sender == FParentItem && !Relayed) {
    if (Action == ubicSubitemsChanged) {
      if (ReadCurParentItem()) {
        RecreateAllViewers();
        TryValidatePositions();
      }
      // While a link is in force the parent item's own subitems are not shown, so its notices are
      // dropped here. Only a change of the link itself or of the submenu images has an effect.
      if (FParentItem != FCurParentItem || !FParentItem) return;
    } else if (Action == ubicSubMenuImagesChanged && FParentItem != FCurParentItem) {
      RefreshLayoutDown();
      return;
    } else if (FParentItem != FCurParentItem) {
      return;
    }
  }
  switch (Action) {
    case ubicInserted: InsertViewersFor(Item); break;
    case ubicDeleting: RemoveViewersOf(Item); break;
    case ubicSubitemsChanged:
      if (Relayed) RecreateAllViewers();
      break;
    case ubicSubitemsBeginUpdate: BeginUpdate(); break;
    case ubicSubitemsEndUpdate: EndUpdate(); break;
    case ubicInvalidate:
      for (TUBItemViewer* v : FViewers)
        if (v->Item() == Item) Invalidate(v);
      break;
    case ubicInvalidateAndResize: InvalidatePositions(); break;
    case ubicRecreateItemViewers:
      InvalidatePositions();
      RecreateViewersOf(Item);
      break;
    case ubicSubMenuImagesChanged: RefreshLayoutDown(); break;
    default: return;
  }
  TryValidatePositions();
}

void TUBView::ParentItemDestroyed() {
  TUBCustomItem* old = FParentItem;
  if (FCurParentItem && FCurParentItem != old) FCurParentItem->UnregisterNotification(this);
  old->UnregisterNotification(this);
  auto& views = old->FViews;
  views.erase(std::remove(views.begin(), views.end(), this), views.end());
  FParentItem = nullptr;
  FCurParentItem = nullptr;
  RecreateAllViewers();
  // This can delete the popup window that hosts this view, so it comes last and no member may be
  // touched after it.
  if (FParentView) FParentView->CloseChildPopups();
}

// ---------------------------------------------------------------- selection

int TUBView::MenuShowDelay() const { return GetSystemParamInt(SPI_GETMENUSHOWDELAY, 400); }

TUBItemViewer* TUBView::ViewerUnderCursor() {
  HWND h = WindowHandle();
  if (!h) return nullptr;
  POINT p;
  GetCursorPos(&p);
  // The cursor may be inside the view's area but over another window on top, such as a child
  // popup. That counts as no viewer.
  if (WindowFromPoint(p) != h) return nullptr;
  ScreenToClient(h, &p);
  return ViewerFromPoint(TPoint{p.x, p.y});
}

// The single place where the selection changes. Null clears it. Calling it with the current viewer
// is useful too: it only refreshes the mouse-over state.
void TUBView::Select(TUBItemViewer* Value, bool ViaMouse) {
  bool changed = Value != FSelected;
  TUBItemViewer* old = FSelected;
  if (changed) {
    // (A popup selecting its first item while it opens comes before its
    // parent has recorded it as open: the parent's selection stays.)
    if (Value && FParentView && FParentView->FOpenViewer && FParentView->FOpenViewer != FParentView->FSelected) {
      FParentView->Select(FParentView->FOpenViewer, FParentView->FSelectedViaMouse);
      // On its way into this popup the mouse may have crossed other items of the parent and
      // started its timers. They are stopped, or the parent would close this popup or open
      // another.
      FParentView->StopTimer(vtClose);
      FParentView->StopTimer(vtOpen);
    }
    if (FState & uvstModal) {
      // Toolbars and the keyboard switch at once. In a popup menu the mouse gets the system's menu
      // delay before the open submenu closes, so it can cut across other items to reach it.
      if (FIsToolbar || !ViaMouse) {
        StopTimer(vtClose);
        if (Value != FOpenViewer) CloseChildPopups();
      } else if (FOpenViewer && !TimerRunning(vtClose)) {
        StartTimer(vtClose, static_cast<UINT>(MenuShowDelay()));
      }
    }
    // Done before FSelected changes, so that CaptureLost reaches the viewer that had the capture.
    CancelCapture();
    if (old) old->SelectionLeft();
    FSelected = Value;
    FSelectedViaMouse = ViaMouse;
  }
  bool over = false;
  if (Value && Value == ViewerUnderCursor()) {
    over = true;
    if (FCapture) {
      POINT p;
      GetCursorPos(&p);
      ScreenToClient(WindowHandle(), &p);
      // During a capture only the button part counts as over, in coordinates relative to the
      // viewer.
      over = Value->InButtonPart(p.x - Value->BoundsRect().Left, p.y - Value->BoundsRect().Top);
    }
  }
  if (!changed) {
    if (over != FMouseOverSelected) {
      FMouseOverSelected = over;
      if (FCapture && Value && (Value->Item()->GetItemStyle() & ubisRedrawOnMouseOverChange)) Invalidate(Value);
    }
    return;
  }
  FMouseOverSelected = over;
  if (old && (old->Item()->GetItemStyle() & ubisRedrawOnSelChange)) Invalidate(old);
  if (Value && (Value->Item()->GetItemStyle() & ubisRedrawOnSelChange)) Invalidate(Value);
  if (Value) Value->SelectionEntered();
  // Outside a modal run a selection is only a highlight and opens nothing.
  if (!(FState & uvstModal)) return;
  if (!FIsToolbar) {
    StopTimer(vtOpen);
    // The timer was stopped just above, so the delay starts anew with each item and a quick sweep
    // over several submenu items opens none of them.
    if (ViaMouse && Value && (Value->Item()->GetItemStyle() & ubisSubmenu) && Value != FOpenViewer)
      StartTimer(vtOpen, static_cast<UINT>(MenuShowDelay()));
  } else if (Value) {
    if (ViaMouse && FParentView) Include(uvstDropDownMenus);
    // Once drop-downs are active, moving along the bar opens the next one directly. Its first item
    // is selected only when the move came from the keyboard.
    if ((FState & uvstDropDownMenus) && (ViaMouse || !(Value->Item()->GetItemStyle() & ubisNoAutoOpen)))
      OpenChildPopup(!ViaMouse);
  }
}

// P is in screen coordinates, and NoPoint stands for a mouse outside the window. With capture on,
// the selection stays and only its mouse-over state is updated.
void TUBView::UpdateSelection(const TPoint& P, bool AllowNewSelection) {
  ValidatePositions();
  if (FCapture) {
    Include(uvstMouseInWindow);
    Select(FSelected, FSelectedViaMouse);
    return;
  }
  // In a modal run the current selection is the starting candidate, so a toolbar keeps it when the
  // mouse leaves. A popup drops it as soon as the mouse is inside but over no item.
  TUBItemViewer* cand = (FState & uvstModal) ? FSelected : nullptr;
  HWND h = WindowHandle();
  bool inWindow = !(P == NoPoint()) && h && WindowFromPoint(POINT{P.X, P.Y}) == h;
  POINT client{P.X, P.Y};
  if (inWindow) {
    Include(uvstMouseInWindow);
    if (!FIsToolbar) cand = nullptr;
    ScreenToClient(h, &client);
    if (AllowNewSelection || FSelected)
      if (TUBItemViewer* v = ViewerFromPoint(TPoint{client.x, client.y})) cand = v;
  } else {
    bool wasIn = FState & uvstMouseInWindow;
    Exclude(uvstMouseInWindow);
    // Leaving a popup clears its selection, except for the item whose submenu is open: the mouse
    // has probably moved into that submenu.
    if (!FIsToolbar && wasIn &&
        !(FOpenViewer && FOpenViewer == cand && (cand->Item()->GetItemStyle() & ubisSubmenu)))
      cand = nullptr;
  }
  Select(cand, true);
  if ((FState & uvstModal) && !FIsToolbar && inWindow && !FCapture) {
    RECT cr;
    GetClientRect(h, &cr);
    if (PtInRect(&cr, client)) {
      TBarPainter painter;
      HDC dc = GetDC(nullptr);
      int A = painter.GetIntegerMetric(dc, imPopupScrollArrowHeight);
      ReleaseDC(nullptr, dc);
      // The strips over the two scroll arrows start scrolling. A running timer is left alone,
      // because restarting it on each mouse move would keep putting off the next step.
      if (FShowUpArrow && client.y < A) {
        StopTimer(vtScrollDown);
        if (!TimerRunning(vtScrollUp)) StartTimer(vtScrollUp, 100);
      } else if (FShowDownArrow && client.y >= cr.bottom - A) {
        StopTimer(vtScrollUp);
        if (!TimerRunning(vtScrollDown)) StartTimer(vtScrollDown, 100);
      } else {
        StopTimer(vtScrollUp);
        StopTimer(vtScrollDown);
      }
    }
  }
}

namespace {
// Clipped viewers count as well, so the keyboard can reach items scrolled out of sight.
// ScrollSelectedIntoView then brings them in.
bool Selectable(TUBItemViewer* v) {
  return (v->Show() || v->Clipped()) && v->Item()->Visible() && (v->Item()->GetItemStyle() & ubisSelectable);
}
}  // namespace

TUBItemViewer* TUBView::NextSelectable(TUBItemViewer* CurViewer, bool GoForward) {
  ValidatePositions();
  int n = ViewerCount();
  if (n == 0) return nullptr;
  int start = IndexOf(CurViewer);
  for (int k = 1; k <= n; ++k) {
    // Wraps round in both directions. The remainder can be negative in C++, so n is added: from 0
    // backwards with 5 viewers, -1 becomes 4. The last step comes back to the start, so a lone
    // selectable viewer is its own successor.
    int i = start < 0 ? (GoForward ? k - 1 : n - k) : ((start + (GoForward ? k : -k)) % n + n) % n;
    if (Selectable(FViewers[i])) return FViewers[i];
  }
  return nullptr;
}

TUBItemViewer* TUBView::FirstSelectable() {
  ValidatePositions();
  TUBItemViewer* fallback = nullptr;
  for (TUBItemViewer* v : FViewers) {
    if (!Selectable(v)) continue;
    if (!(v->Item()->GetItemStyle() & ubisDontSelectFirst)) return v;
    // Items that ask not to be selected first are used only if nothing else can be selected.
    if (!fallback) fallback = v;
  }
  return fallback;
}

// Searches from after CurViewer, first by marked accelerator and then, unless RequirePrimaryAccel
// is set, by the first letter of captions without one. In each pass a disabled item is returned
// only if no enabled one matches.
TUBItemViewer* TUBView::NextSelectableWithAccel(TUBItemViewer* CurViewer, char16_t Key, bool RequirePrimaryAccel,
                                                bool& IsOnlyItemWithAccel) {
  ValidatePositions();
  IsOnlyItemWithAccel = false;
  int n = ViewerCount();
  int start = IndexOf(CurViewer);
  char16_t key = LowerCaseChar(Key);
  auto candidate = [&](TUBItemViewer* v) { return Selectable(v) && v->CaptionShown(); };
  auto primary = [&](TUBItemViewer* v) {
    char16_t c = GetAccelCharOfText(v->CaptionText());
    return c && LowerCaseChar(c) == key;
  };
  auto secondary = [&](TUBItemViewer* v) {
    if (key == u' ') return false;
    String cap = v->CaptionText();
    return !GetAccelCharOfText(cap) && !cap.empty() && LowerCaseChar(cap[0]) == key;
  };
  // Searches from after `from`, wrapping once, enabled items (or disabled ones).
  auto search = [&](int from, auto&& matches, bool enabled) -> int {
    for (int k = 1; k <= n; ++k) {
      int i = from < 0 ? k - 1 : (from + k) % n;
      TUBItemViewer* v = FViewers[i];
      if (candidate(v) && v->Item()->Enabled() == enabled && matches(v)) return i;
    }
    return -1;
  };
  auto pass = [&](auto&& matches) -> TUBItemViewer* {
    int found = search(start, matches, true);
    if (found >= 0) {
      // Searching on from the hit and arriving back at it means there is no second enabled match.
      // With matches at 2 and 5, the search from 2 stops at 5 and the flag is false.
      IsOnlyItemWithAccel = search(found, matches, true) == found;
      return FViewers[found];
    }
    found = search(start, matches, false);
    if (found >= 0) {
      // Reported as the only one even when several disabled items match.
      IsOnlyItemWithAccel = true;
      return FViewers[found];
    }
    return nullptr;
  };
  if (n == 0) return nullptr;
  if (TUBItemViewer* v = pass(primary)) return v;
  if (!RequirePrimaryAccel) return pass(secondary);
  return nullptr;
}

void TUBView::ScrollSelectedIntoView() {
  if (!FSelected || !FSelected->Clipped()) return;
  TBarPainter painter;
  HDC dc = GetDC(nullptr);
  int A = painter.GetIntegerMetric(dc, imPopupScrollArrowHeight);
  ReleaseDC(nullptr, dc);
  const TRect& r = FSelected->BoundsRect();
  // Bounds already include the current scroll offset, so only the missing distance is added. With
  // a maximum height of 300, an arrow of 12 and an item bottom of 310, the offset grows by 22 and
  // the item ends just above the arrow.
  if (r.Top < A)
    FScrollOffset -= A - r.Top;
  else if (r.Bottom > FMaxHeight - A)
    FScrollOffset += r.Bottom - (FMaxHeight - A);
  UpdatePositions();
}

void TUBView::ScrollByTimer(bool Down) {
  TBarPainter painter;
  HDC dc = GetDC(nullptr);
  int A = painter.GetIntegerMetric(dc, imPopupScrollArrowHeight);
  ReleaseDC(nullptr, dc);
  bool found = false;
  int best = 0;
  // Picks the cut-off item nearest to the visible part, so each tick scrolls by one item.
  // Separators are skipped as targets and pass by along with the next item.
  for (TUBItemViewer* v : FViewers) {
    if (!v->Clipped() || (v->Item()->GetItemStyle() & ubisSeparator)) continue;
    const TRect& b = v->BoundsRect();
    if (Down && b.Bottom > FMaxHeight - A && (!found || b.Bottom < best)) {
      best = b.Bottom;
      found = true;
    }
    if (!Down && b.Top < A && (!found || b.Top > best)) {
      best = b.Top;
      found = true;
    }
  }
  if (!found) return;
  FScrollOffset += Down ? best + A - FMaxHeight : best - A;
  UpdatePositions();
}

// ---------------------------------------------------------------- child popups

bool TUBView::OpenChildPopup(bool SelectFirstItem) {
  StopTimer(vtClose);
  StopTimer(vtOpen);
  if (FSelected != FOpenViewer) {
    CloseChildPopups();
    if (FSelected && FSelected->Item()->Enabled() && (FSelected->Item()->GetItemStyle() & ubisSubmenu))
      FSelected->Item()->OpenPopupWindow(this, FSelected, ubpaLeft, nullptr, TPoint{}, SelectFirstItem, !FIsToolbar);
  }
  return FOpenViewer != nullptr;
}

void TUBView::CloseChildPopups() {
  if (!FOpenViewerWindow) return;
  // The deepest popup is closed first, so no view outlives its parent.
  if (FOpenViewerView) FOpenViewerView->CloseChildPopups();
  StopTimer(vtClose);
  TUBPopupWindow* w = FOpenViewerWindow;
  TUBItemViewer* v = FOpenViewer;
  // Cleared before the delete, because the dying view calls back into this one and must not find
  // itself still recorded.
  FOpenViewerWindow = nullptr;
  FOpenViewerView = nullptr;
  FOpenViewer = nullptr;
  delete w;
  if (FIsToolbar) Invalidate(v);
}

void TUBView::CancelChildPopups() {
  CloseChildPopups();
  // Also ends the state in which selecting a toolbar button opens its menu, which CloseChildPopups
  // leaves on.
  if (FIsToolbar) Exclude(uvstDropDownMenus);
}

// ---------------------------------------------------------------- ending

TUBView* TUBView::RootView() {
  TUBView* v = this;
  while (v->FParentView) v = v->FParentView;
  return v;
}

// Only records the result at the root and closes nothing here. IsModalEnding gives the same answer
// from any view in the chain.
void TUBView::EndModal() { RootView()->FDoneActionData.DoneAction = ubdaCancel; }

void TUBView::EndModalWithClick(TUBItemViewer* AViewer) {
  TUBDoneActionData& d = RootView()->FDoneActionData;
  d.ClickItem = AViewer->Item();
  d.Sound = !AViewer->View()->IsToolbar();
  d.DoneAction = ubdaClickItem;
}

void TUBView::EndModalWithHelp(int32_t AContextID) {
  TUBDoneActionData& d = RootView()->FDoneActionData;
  d.ContextID = AContextID;
  d.DoneAction = ubdaHelpContext;
}

void TUBView::EndModalWithSystemMenu(HWND AWnd, uint32_t AKey) {
  TUBDoneActionData& d = RootView()->FDoneActionData;
  d.Wnd = AWnd;
  d.Key = AKey;
  d.DoneAction = ubdaOpenSystemMenu;
}

bool TUBView::IsModalEnding() { return RootView()->FDoneActionData.DoneAction != ubdaNone; }

HWND TUBView::GetCaptureWnd() { return RootView()->FCaptureWnd; }

// Opens the submenu if there is one, otherwise clicks the item. A combo item is clicked without
// opening its submenu. With nothing to run, the modal run ends.
void TUBView::ExecuteSelected() {
  if (FSelected && FSelected->Item()->Enabled()) {
    if (!(FSelected->Item()->GetItemStyle() & ubisCombo) && OpenChildPopup(true)) return;
    if (FSelected->Item()->GetItemStyle() & ubisSelectable) {
      FSelected->PerformClick();
      return;
    }
  }
  EndModal();
}

// Hides the popups from the deepest one up to the root but does not delete them. Timers are
// stopped too, so none can open a popup again.
void TUBView::CancelMode() {
  EndModal();
  TUBView* deepest = this;
  while (deepest->FOpenViewerView) deepest = deepest->FOpenViewerView;
  for (TUBView* v = deepest; v; v = v->FParentView) {
    v->StopAllTimers();
    if (auto* w = dynamic_cast<TUBPopupWindow*>(v->FWindow)) w->HidePopup();
  }
}

void TUBView::SetCapture() { FCapture = true; }

void TUBView::CancelCapture() {
  if (!FCapture) return;
  // Cleared before the call, so a CaptureLost that comes back here returns at once.
  FCapture = false;
  if (FSelected) FSelected->CaptureLost();
}

// ---------------------------------------------------------------- keyboard

void TUBView::HandleKey(uint16_t& Key, TShiftState Shift) {
  // The nearest toolbar at or above this view, or null for a popup menu opened on its own. It
  // decides what the arrow keys and Escape do.
  TUBView* bar = this;
  while (bar && !bar->FIsToolbar) bar = bar->FParentView;
  auto selectAndScroll = [this](TUBItemViewer* v) {
    Select(v, false);
    ScrollSelectedIntoView();
  };
  switch (Key) {
    case VK_TAB: selectAndScroll(NextSelectable(FSelected, !(Shift & platform::vcl::ssShift))); break;
    case VK_RETURN: ExecuteSelected(); break;
    case VK_ESCAPE:
      // A plain toolbar keeps no keyboard selection of its own: closing its
      // drop-down ends the loop, so the keys go back to the focused control.
      if (FParentView && FParentView == bar && !FParentView->FParentView && !(bar->Style() & uvsMenuBar))
        EndModal();
      else if (FParentView)
        FParentView->CancelChildPopups();
      else
        EndModal();
      break;
    case VK_MENU:
    case VK_F10: EndModal(); break;
    case VK_HOME: selectAndScroll(FirstSelectable()); break;
    // With no current viewer, a backward search starts at the last one.
    case VK_END: selectAndScroll(NextSelectable(nullptr, false)); break;
    case VK_LEFT:
    case VK_RIGHT:
      if (this == bar && bar->FOrientation == ubvoVertical) {
        OpenChildPopup(true);
      } else if (Key == VK_LEFT) {
        // Left has three outcomes. Under a vertical bar or none, this popup closes. In a
        // horizontal bar or a popup directly below it, the bar moves to its previous item. In a
        // deeper popup only this level closes.
        if ((!bar || bar->FOrientation == ubvoVertical) && FParentView) {
          FParentView->CancelChildPopups();
        } else if (bar && (this == bar || bar == FParentView)) {
          bar->Select(bar->NextSelectable(bar->FSelected, false), false);
        } else if (FParentView) {
          FParentView->CloseChildPopups();
        }
      } else if (this == bar || !OpenChildPopup(true)) {
        if (bar && bar->FOrientation == ubvoHorizontal) bar->Select(bar->NextSelectable(bar->FSelected, true), false);
      }
      break;
    case VK_UP:
    case VK_DOWN:
      if (!FIsToolbar || FOrientation == ubvoVertical)
        selectAndScroll(NextSelectable(FSelected, Key == VK_DOWN));
      else
        OpenChildPopup(true);
      break;
    case VK_F1:
      // Takes the first help context found from this view upwards, so an item without one falls
      // back to the item that opened its menu. The key is used up even if none is found.
      for (TUBView* v = this; v; v = v->FParentView)
        if (v->FSelected && v->FSelected->Item()->HelpContext()) {
          EndModalWithHelp(v->FSelected->Item()->HelpContext());
          break;
        }
      break;
    default: return;
  }
  // Marks the key as used. Several cases above may have deleted the popup that hosts this view, so
  // only the caller's variable is touched here.
  Key = 0;
}

// ---------------------------------------------------------------- timers, cues, hints

void TUBView::StartTimer(int N, UINT Interval) {
  HWND h = WindowHandle();
  // Only popup windows get timers, so on a toolbar this does nothing and TimerRunning stays false.
  if (!h || !IsPopupWindowView()) return;
  StopTimer(N);
  SetTimer(h, kViewTimerBase + static_cast<UINT_PTR>(N), Interval, nullptr);
  FActiveTimers |= 1u << N;
}

void TUBView::StopTimer(int N) {
  if (!(FActiveTimers & (1u << N))) return;
  // The bit is cleared even if the window is gone, so the record does not claim a timer that no
  // longer exists.
  FActiveTimers &= ~(1u << N);
  if (HWND h = WindowHandle()) KillTimer(h, kViewTimerBase + static_cast<UINT_PTR>(N));
}

void TUBView::StopAllTimers() {
  for (int n = 0; n < 8; ++n) StopTimer(n);
}

// The open and close timers fire once. The scroll timers repeat until their arrow is no longer
// shown.
void TUBView::TimerFired(int N) {
  switch (N) {
    case vtOpen:
      StopTimer(vtOpen);
      if (FSelected != FOpenViewer) {
        CloseChildPopups();
        OpenChildPopup(false);
      }
      break;
    case vtClose:
      StopTimer(vtClose);
      CloseChildPopups();
      break;
    case vtScrollUp:
      if (FShowUpArrow)
        ScrollByTimer(false);
      else
        StopTimer(vtScrollUp);
      break;
    case vtScrollDown:
      if (FShowDownArrow)
        ScrollByTimer(true);
      else
        StopTimer(vtScrollDown);
      break;
  }
}

void TUBView::SetAccelsVisibility(bool Show) {
  // Accelerators are hidden only if the caller asks for it, the style allows it and the system
  // does not always show them. Viewers are repainted only when the result changes.
  bool on = (Show || !(FStyle & uvsUseHiddenAccels)) ? true : AreKeyboardCuesAlwaysShown();
  if (on == static_cast<bool>(FState & uvstShowAccels)) return;
  if (on)
    Include(uvstShowAccels);
  else
    Exclude(uvstShowAccels);
  HWND h = WindowHandle();
  if (h && IsWindowVisible(h))
    for (TUBItemViewer* v : FViewers)
      if (v->CaptionShown() && GetAccelCharOfText(v->CaptionText())) Invalidate(v);
}

void TUBView::HandleHintShowMessage(TMessage& Message) {
  auto* info = reinterpret_cast<platform::vcl::THintInfo*>(Message.LParam);
  if (!info) return;
  TUBItemViewer* v = ViewerFromPoint(info->CursorPos);
  info->HintStr = v ? v->GetHintText() : String();
  // The hint belongs to this rectangle, so moving on to another item asks for a new one.
  if (v) info->CursorRect = v->BoundsRect();
}

}  // namespace uni
