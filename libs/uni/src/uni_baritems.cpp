/*
 * Keeps the tree of bar and menu items and tells listeners about its changes. A setter stores the
 * new value and calls ItemChanged, which has the parent notify; Broadcast then passes the change
 * on through embedded groups and linked items to the registered listeners. Options flow the other
 * way, from parent to subitems. A shortcut is searched down the tree and clicked at once, while
 * PostClick queues a click through a hidden window. Parents and children, and links and link
 * parents, refer to each other, so both sides must be changed together.
 */
#include "libs/uni/src/uni_baritems.h"

#include <algorithm>
#include <cassert>

#include "libs/uni/src/uni_barviews.h"
#include "libs/uni/src/uni_utils.h"
#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;
using platform::vcl::Application;

// ---------------------------------------------------------------- posted clicks

namespace {

// Takes a cancelled click's slot until its message arrives.
char gCancelMarkerObject;
// Differs from null, which means a free slot. If a cancelled slot were reused before its message
// came, that old message would click the new item.
void* const kCancelMarker = &gCancelMarkerObject;

// The message carries a slot's index instead of the item's address, so a click can be cancelled
// after it was posted. A slot holds null when free, the marker when cancelled, otherwise the item.
struct TPostedClicks {
  HWND Wnd = nullptr;
  std::vector<void*> Pending;
  int LiveCount = 0;
};

// Each thread has its own window, slots and count, so an item has to be posted, cancelled and
// released on the thread that created it.
thread_local TPostedClicks gClicks;

void PostedClickProc(platform::vcl::TMessage& m) {
  if (m.Msg != WM_UB_POSTEDCLICK) {
    m.Result = DefWindowProcW(gClicks.Wnd, m.Msg, m.WParam, m.LParam);
    return;
  }
  auto& list = gClicks.Pending;
  LPARAM index = m.LParam;
  // Also covers a message whose slot went away when the list was cleared.
  if (index < 0 || index >= static_cast<LPARAM>(list.size())) return;
  void* entry = list[static_cast<size_t>(index)];
  // The slot is freed before the click, since the handler may post again or destroy the item. Only
  // free slots at the end are then cut off, so the indexes of messages still under way stay valid:
  // {A, null, B} shrinks to {A} once B is handled, but keeps its length if A is handled first.
  list[static_cast<size_t>(index)] = nullptr;
  while (!list.empty() && !list.back()) list.pop_back();
  if (!entry || entry == kCancelMarker) return;
  TUBCustomItem* item = static_cast<TUBCustomItem*>(entry);
  try {
    // A handler's exception is reported here so that it does not travel out through the window
    // procedure.
    item->Click();
  } catch (...) {
    Application->HandleException(item);
  }
}

}  // namespace

void AddLiveBarObject() { ++gClicks.LiveCount; }

void ReleaseLiveBarObject() {
  // The last object to go on a thread takes the window with it.
  if (--gClicks.LiveCount > 0) return;
  FreePostedClickWindow();
}

void FreePostedClickWindow() {
  // The window, its slots and the count are reset together; a later PostClick creates a new
  // window.
  gClicks.LiveCount = 0;
  if (gClicks.Wnd) platform::vcl::DeallocateHWnd(gClicks.Wnd);
  gClicks.Wnd = nullptr;
  gClicks.Pending.clear();
}

void CancelPostedClicksOf(void* Object) {
  // An item may have been posted several times, so the search does not stop at the first slot.
  for (void*& p : gClicks.Pending)
    if (p == Object) p = kCancelMarker;
}

HWND PostedClickWindow() { return gClicks.Wnd; }

void TUBCustomItem::PostClick() {
  if (!gClicks.Wnd) gClicks.Wnd = platform::vcl::AllocateHWnd(PostedClickProc);
  auto& list = gClicks.Pending;
  // The first free slot is taken: with {A, null, B} the index is 1. Without one the list grows.
  auto it = std::find(list.begin(), list.end(), nullptr);
  size_t index = static_cast<size_t>(it - list.begin());
  if (it == list.end())
    list.push_back(this);
  else
    *it = this;
  PostMessageW(gClicks.Wnd, WM_UB_POSTEDCLICK, 0, static_cast<LPARAM>(index));
}

// ---------------------------------------------------------------- construction

namespace {

TUBItemOptions NormalizeOptions(TUBItemOptions o) {
  // The toolbar size has no meaning without the toolbar style, so it never stays set alone.
  if (!(o & uboToolbarStyle)) o &= ~uboToolbarSize;
  return o;
}

}  // namespace

TUBCustomItem::TUBCustomItem(TUBCustomItem* AParent, int AIndex, const String& ACaption)
    : TUBCustomItem(AParent, AIndex, ACaption, 0, 0, uvkItem) {}

TUBCustomItem::TUBCustomItem(TUBCustomItem* AParent, int AIndex, const String& ACaption, TUBItemStyle AddStyle,
                             TUBItemStyle RemoveStyle, TUBViewerKind Kind, TUBItemOptions AddOptions)
    : FCaption(ACaption) {
  AddLiveBarObject();
  // Removal comes first, so a bit given in both sets ends up set.
  FItemStyle = (FItemStyle & ~RemoveStyle) | AddStyle;
  FViewerKind = Kind;
  FOptions = NormalizeOptions(FOptions | AddOptions);
  FImagesLink = std::make_unique<TUniImageListLink>();
  // The callback holds a bare this, which is why the destructor drops both links itself.
  FImagesLink->OnChange = [this](TUniImageListLink*, TUniImageListChange c) { ImagesChanged(c); };
  FSubMenuImagesLink = std::make_unique<TUniImageListLink>();
  FSubMenuImagesLink->OnChange = [this](TUniImageListLink*, TUniImageListChange) { SubMenuImagesChanged(); };
  // A root item has nobody to notify and nothing to inherit.
  if (!AParent) {
    RecalcEffectiveOptions();
    return;
  }
  auto& list = AParent->FItems;
  if (AIndex < 0 || AIndex > static_cast<int>(list.size())) AIndex = static_cast<int>(list.size());
  // The item is in the list, with its parent set, before the listeners hear of it, so they find it
  // at AIndex. The constructors of derived classes have not run yet: a listener must not rely on
  // their fields, and virtual calls reach this class's versions.
  list.insert(list.begin() + AIndex, this);
  FParent = AParent;
  AParent->ViewBeginUpdate();
  AParent->Notify(ubicInserted, AIndex, this);
  AParent->ViewEndUpdate();
  // Has to follow the insertion, because the inherited options are read from FParent.
  RecalcEffectiveOptions();
}

// Takes the item out of every relation in turn: posted clicks, subitems, parent, image lists,
// links and views. The parent's listeners are told while the item is still in the list, so the
// index they get is valid. Each subitem removes itself from FItems as it is deleted, which is what
// ends that loop.
TUBCustomItem::~TUBCustomItem() {
  FDestroying = true;
  CancelPostedClicksOf(this);
  while (!FItems.empty()) delete FItems.back();
  if (FParent) {
    int index = FParent->IndexOf(this);
    FParent->Notify(ubicDeleting, index, this);
    auto& list = FParent->FItems;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    FParent = nullptr;
  }
  FImagesLink.reset();
  FSubMenuImagesLink.reset();
  if (FLinkSubitems) {
    auto& lp = FLinkSubitems->FLinkParents;
    lp.erase(std::remove(lp.begin(), lp.end(), this), lp.end());
    FLinkSubitems = nullptr;
  }
  // Runs over a copy, because SetLinkSubitems removes the entry from FLinkParents.
  for (TUBCustomItem* p : std::vector<TUBCustomItem*>(FLinkParents)) p->SetLinkSubitems(nullptr);
  assert(FLinkParents.empty() && "TUBCustomItem::Destroy: a link parent remains");
  // The copy lets a view take itself off FViews while the loop runs.
  for (TUBView* v : std::vector<TUBView*>(FViews)) {
    assert(v->ParentItem() == this && "TUBCustomItem::Destroy: a view does not point back to its item");
    v->ParentItemDestroyed();
  }
  FChangeNotifyList.clear();
  // Comes last, since it may free the thread's click window and slots.
  ReleaseLiveBarObject();
}

TUBSubmenuItem::TUBSubmenuItem(TUBCustomItem* AParent, int AIndex, const String& ACaption)
    : TUBCustomItem(AParent, AIndex, ACaption, ubisSubmenu | ubisSubitemsEditable, 0, uvkItem) {}

void TUBSubmenuItem::SetDropdownCombo(bool v) {
  if (v == DropdownCombo()) return;
  // The combo style also decides in PopupOpening whether opening the submenu counts as a click.
  FItemStyle = v ? (FItemStyle | ubisCombo) : (FItemStyle & ~ubisCombo);
  ItemChanged(true);
}

TUBGroupItem::TUBGroupItem(TUBCustomItem* AParent, int AIndex, const String& ACaption)
    : TUBCustomItem(AParent, AIndex, ACaption, ubisEmbeddedGroup | ubisSubitemsEditable, 0, uvkItem) {}

TUBSeparatorItem::TUBSeparatorItem(TUBCustomItem* AParent, int AIndex, const String& ACaption)
    : TUBCustomItem(AParent, AIndex, ACaption, ubisSeparator | ubisClicksTransparent,
                    ubisSelectable | ubisRedrawOnSelChange | ubisRedrawOnMouseOverChange, uvkSeparator) {}

void TUBSeparatorItem::SetBlank(bool v) {
  if (v == FBlank) return;
  FBlank = v;
  ItemChanged(true);
}

TUBLabelItem::TUBLabelItem(TUBCustomItem* AParent, int AIndex, const String& ACaption)
    : TUBCustomItem(AParent, AIndex, ACaption, ubisClicksTransparent,
                    ubisSelectable | ubisRedrawOnSelChange | ubisRedrawOnMouseOverChange, uvkLabel,
                    uboNoAutoHint) {}

void TUBLabelItem::SetBold(bool v) {
  if (v == FBold) return;
  FBold = v;
  ItemChanged(true);
}

void TUBLabelItem::SetItalic(bool v) {
  if (v == FItalic) return;
  FItalic = v;
  ItemChanged(true);
}

void TUBLabelItem::SetFontSize(int v) {
  // Clamping before the comparison means that 30 becomes 50 and causes no change if the size
  // already is 50.
  v = std::clamp(v, 50, 400);
  if (v == FFontSize) return;
  FFontSize = v;
  ItemChanged(true);
}

// ---------------------------------------------------------------- virtual operations

void TUBCustomItem::ItemChanged(bool Resize) {
  // The listeners sit on the item that contains this one, so the notice goes out from the parent;
  // a root item reports nothing. Index -1 means that no position is given.
  if (FParent) FParent->Notify(Resize ? ubicInvalidateAndResize : ubicInvalidate, -1, this);
}

void TUBCustomItem::PopupOpening(TUBCustomItem* Sender, bool FromLink) {
  if (OnPopup) OnPopup(Sender, FromLink);
  // A plain item is clicked by opening its popup. For a combo, opening and clicking are separate
  // actions.
  if (!(FItemStyle & ubisCombo)) Click();
}

void TUBCustomItem::EnabledToggled() { ItemChanged(false); }

void TUBCustomItem::Click() {
  if (!FEnabled) return;
  // The check mark changes before the event, so the handler sees the new state.
  if (FAutoCheck) SetChecked(!FChecked);
  if (OnClick) OnClick(this);
}

// ---------------------------------------------------------------- tree

TUBCustomItem* TUBCustomItem::Items(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(Index)];
}

int TUBCustomItem::IndexOf(const TUBCustomItem* AItem) const {
  auto it = std::find(FItems.begin(), FItems.end(), AItem);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TUBCustomItem::Insert(int NewIndex, TUBCustomItem* AItem) {
  if (!AItem) return;
  if (NewIndex < 0 || NewIndex > Count()) NewIndex = Count();
  FItems.insert(FItems.begin() + NewIndex, AItem);
  // The former parent is not told and keeps its entry, so an item must be detached before it is
  // inserted elsewhere.
  AItem->FParent = this;
  ViewBeginUpdate();
  Notify(ubicInserted, NewIndex, AItem);
  AItem->RecalcEffectiveOptions();
  ViewEndUpdate();
}

// Only detaches the item: it lives on and belongs to the caller, whereas Clear destroys the
// subitems. The listeners are told before the removal, while Index still leads to the item.
void TUBCustomItem::Delete(int Index) {
  TUBCustomItem* item = Items(Index);
  if (!item) return;
  Notify(ubicDeleting, Index, item);
  item->FParent = nullptr;
  FItems.erase(FItems.begin() + Index);
}

void TUBCustomItem::Remove(TUBCustomItem* Item) {
  int i = IndexOf(Item);
  if (i >= 0) Delete(i);
}

void TUBCustomItem::Clear() {
  while (!FItems.empty()) delete FItems.back();
}

// Both indexes must exist, and NewIndex counts after the removal: in {A, B, C} a move from 0 to 2
// gives {B, C, A}. Listeners see it as a deletion followed by an insertion, inside one update.
bool TUBCustomItem::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return true;
  if (NewIndex < 0 || NewIndex >= Count() || CurIndex < 0 || CurIndex >= Count()) return false;
  TUBCustomItem* item = FItems[static_cast<size_t>(CurIndex)];
  ViewBeginUpdate();
  Notify(ubicDeleting, CurIndex, item);
  FItems.erase(FItems.begin() + CurIndex);
  FItems.insert(FItems.begin() + NewIndex, item);
  Notify(ubicInserted, NewIndex, item);
  item->RecalcEffectiveOptions();
  ViewEndUpdate();
  return true;
}

bool TUBCustomItem::ContainsItem(const TUBCustomItem* AItem) const {
  // Climbs from AItem to the root, so an item also contains itself; null gives false.
  for (const TUBCustomItem* i = AItem; i; i = i->FParent)
    if (i == this) return true;
  return false;
}

TUBCustomItem* TUBCustomItem::FindSubitemWithTag(intptr_t ATag, bool Recursive) const {
  // An item's own subtree is searched before its next sibling.
  for (TUBCustomItem* i : FItems) {
    if (i->Tag == ATag) return i;
    if (Recursive)
      if (TUBCustomItem* r = i->FindSubitemWithTag(ATag, true)) return r;
  }
  return nullptr;
}

bool TUBCustomItem::EnableSubitems(intptr_t ATag, bool Enable, bool Recursive) {
  bool found = false;
  // Goes on after a match, since several items may share a tag. SetEnabled can call listeners, and
  // the copy keeps the loop valid if they change FItems.
  for (TUBCustomItem* i : std::vector<TUBCustomItem*>(FItems)) {
    if (i->Tag == ATag) {
      i->SetEnabled(Enable);
      found = true;
    }
    if (Recursive && i->EnableSubitems(ATag, Enable, true)) found = true;
  }
  return found;
}

// Begin and end have to be sent in pairs around a change, so that listeners can put off their work
// until the end.
void TUBCustomItem::ViewBeginUpdate() { Notify(ubicSubitemsBeginUpdate, -1, nullptr); }
void TUBCustomItem::ViewEndUpdate() { Notify(ubicSubitemsEndUpdate, -1, nullptr); }

// ---------------------------------------------------------------- notification

void TUBCustomItem::RegisterNotification(IUBItemChangeListener* ANotify) {
  // A listener registered twice is still called once per change, but has to be unregistered twice.
  for (auto& n : FChangeNotifyList)
    if (n->Proc == ANotify) {
      ++n->RefCount;
      return;
    }
  FChangeNotifyList.push_back(std::make_unique<TUBItemChangeNotification>(TUBItemChangeNotification{ANotify, 1}));
}

void TUBCustomItem::UnregisterNotification(IUBItemChangeListener* ANotify) {
  for (size_t i = 0; i < FChangeNotifyList.size(); ++i)
    if (FChangeNotifyList[i]->Proc == ANotify) {
      if (--FChangeNotifyList[i]->RefCount <= 0) FChangeNotifyList.erase(FChangeNotifyList.begin() + i);
      return;
    }
}

void TUBCustomItem::Notify(TUBItemChangedAction Action, int Index, TUBCustomItem* Item) {
  Broadcast(this, 0, Action, Index, Item);
}

// Tells the outer levels first, then this item's own listeners. An embedded group passes the
// change to its parent, and items linked to this one as embedded groups pass it to theirs, because
// the subitems appear there too. The first hop over a link names the linking item as sender, and
// later hops keep it. The depth limit ends the climb when links form a circle.
void TUBCustomItem::Broadcast(TUBCustomItem* Sender, int Depth, TUBItemChangedAction Action, int Index,
                              TUBCustomItem* Item) {
  if ((FItemStyle & ubisEmbeddedGroup) && FParent && Depth <= 10)
    FParent->Broadcast(Sender == this ? this : Sender, Depth + 1, Action, Index, Item);
  for (TUBCustomItem* L : std::vector<TUBCustomItem*>(FLinkParents))
    if (L != FParent && (L->FItemStyle & ubisEmbeddedGroup) && L->FParent && Depth <= 10)
      L->FParent->Broadcast(Sender == this ? L : Sender, Depth + 1, Action, Index, Item);
  bool relayed = Sender != this;
  size_t i = 0;
  while (i < FChangeNotifyList.size()) {
    TUBItemChangeNotification* entry = FChangeNotifyList[i].get();
    entry->Proc->ItemChanged(Sender, relayed, Action, Index, Item);
    // A listener that removed itself leaves the next one at this position.
    if (i < FChangeNotifyList.size() && FChangeNotifyList[i].get() == entry) ++i;
  }
}

// ---------------------------------------------------------------- properties

void TUBCustomItem::SetCaption(const String& v) {
  if (v == FCaption) return;
  FCaption = v;
  ItemChanged(true);
}

void TUBCustomItem::SetVisible(bool v) {
  if (v == FVisible) return;
  FVisible = v;
  ItemChanged(true);
}

void TUBCustomItem::UncheckGroupSiblings() {
  // Group 0 means no group.
  if (!FParent || FGroupIndex == 0) return;
  for (TUBCustomItem* s : std::vector<TUBCustomItem*>(FParent->FItems))
    if (s != this && s->FGroupIndex == FGroupIndex && s->FChecked) s->SetChecked(false);
}

void TUBCustomItem::SetChecked(bool v) {
  if (v == FChecked) return;
  // Stored before the siblings are cleared. Clearing passes false, so it does not come back here;
  // for a moment listeners may see two checked items in a group.
  FChecked = v;
  ItemChanged(false);
  if (v) UncheckGroupSiblings();
}

void TUBCustomItem::SetGroupIndex(int32_t v) {
  if (v == FGroupIndex) return;
  FGroupIndex = v;
  // An item that joins a group while checked takes the check mark from the others.
  if (FChecked) UncheckGroupSiblings();
}

void TUBCustomItem::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  EnabledToggled();
}

void TUBCustomItem::SetImageIndex(int32_t v) {
  if (v == FImageIndex) return;
  // Only gaining or losing an image changes the size: -1 to 3 resizes, 3 to 5 just redraws.
  bool resize = (FImageIndex < 0) != (v < 0);
  FImageIndex = v;
  ItemChanged(resize);
}

void TUBCustomItem::SetImageIndexDk(int32_t v) {
  if (v == FImageIndexDk) return;
  FImageIndexDk = v;
  ItemChanged(false);
}

void TUBCustomItem::SetRadioItem(bool v) {
  if (v == FRadioItem) return;
  FRadioItem = v;
  ItemChanged(false);
}

void TUBCustomItem::SetRightAlign(bool v) { FItemStyle = v ? (FItemStyle | ubisRightAlign) : (FItemStyle & ~ubisRightAlign); }

void TUBCustomItem::SetOptions(TUBItemOptions v) {
  FOptions = NormalizeOptions(v);
  RecalcEffectiveOptions();
}

void TUBCustomItem::SetMaskOptions(TUBItemOptions v) {
  FMaskOptions = v;
  RecalcEffectiveOptions();
}

void TUBCustomItem::SetInheritOptions(bool v) {
  FInheritOptions = v;
  RecalcEffectiveOptions();
}

void TUBCustomItem::RecalcEffectiveOptions() {
  // uboDefault stays with the item that has it and is not handed down. Subitems read the parent's
  // effective options, so a setting reaches any depth.
  TUBItemOptions inherited = (FInheritOptions && FParent) ? (FParent->FEffectiveOptions & ~uboDefault) : 0;
  // The mask blocks inherited options only; an option the item sets itself gets through.
  TUBItemOptions nw = NormalizeOptions((inherited & ~FMaskOptions) | FOptions);
  if (nw == FEffectiveOptions) return;
  TUBItemOptions changed = nw ^ FEffectiveOptions;
  // Has to be stored before the subitems recalculate, because they read it. With an unchanged
  // value the walk ended above, since nothing below can differ on its account.
  FEffectiveOptions = nw;
  // Only these options cause a notification; others are stored silently.
  if (changed & (uboDefault | uboIsSelectiveText | uboDropdownArrow | uboSameWidth | uboToolbarStyle | uboToolbarSize))
    ItemChanged(true);
  for (TUBCustomItem* i : std::vector<TUBCustomItem*>(FItems))
    if (i->FInheritOptions) i->RecalcEffectiveOptions();
}

void TUBCustomItem::SetLinkSubitems(TUBCustomItem* v) {
  // Linking an item to itself counts as having no link.
  if (v == this) v = nullptr;
  if (v == FLinkSubitems) return;
  if (FLinkSubitems) {
    // The old target forgets this item before the new one learns of it, so FLinkParents lists
    // exactly the items that link there. The destructor relies on this to undo the links.
    auto& lp = FLinkSubitems->FLinkParents;
    lp.erase(std::remove(lp.begin(), lp.end(), this), lp.end());
  }
  FLinkSubitems = v;
  if (v) v->FLinkParents.push_back(this);
  Notify(ubicSubitemsChanged, -1, nullptr);
}

void TUBCustomItem::ImagesChanged(TUniImageListChange Change) {
  // An insertion, a removal or a new image size can change the layout; other changes need only a
  // redraw.
  ItemChanged(Change == uilInserted || Change == uilRemoved || Change == uilReplacedNewSize);
}

void TUBCustomItem::SubMenuImagesChanged() { Notify(ubicSubMenuImagesChanged, -1, nullptr); }

String TUBCustomItem::GetAcceleratorText() const {
  return IsValidAccelerator(FAccelerator) ? AcceleratorToText(FAccelerator) : String();
}

// ---------------------------------------------------------------- shortcuts

namespace {

struct TAccelMatch {
  TUBCustomItem* Match = nullptr;
  TUBCustomItem* Via = nullptr;  // the subitem of the searched item that leads to Match
};

// Follows the links to the item whose subitems are really shown. The count ends a circle such as A
// to B to A after 25 steps, with null as the answer.
TUBCustomItem* SubitemsOwner(TUBCustomItem* X, int& LinkSteps) {
  while (X->LinkSubitems() && X->LinkSubitems() != X) {
    if (++LinkSteps > 25) return nullptr;
    X = X->LinkSubitems();
  }
  return X;
}

// LinkSteps is passed by value: the limit adds up along one path downwards, while siblings each
// start from the same count.
TUBCustomItem* SearchBelow(TUBCustomItem* X, TAccelerator A, int LinkSteps) {
  TUBCustomItem* owner = SubitemsOwner(X, LinkSteps);
  if (!owner) return nullptr;
  for (int i = 0; i < owner->Count(); ++i) {
    TUBCustomItem* s = owner->Items(i);
    if (AcceleratorsMatch(s->Accelerator(), A, false)) return s;
    if (TUBCustomItem* r = SearchBelow(s, A, LinkSteps)) return r;
  }
  return nullptr;
}

// For a match two levels down, as PNG in File > Export > PNG searched from File, Match is PNG and
// Via is Export. When both are the same, the match is a direct subitem.
TAccelMatch Search(TUBCustomItem* X, TAccelerator A) {
  int steps = 0;
  TUBCustomItem* owner = SubitemsOwner(X, steps);
  if (!owner) return {};
  for (int i = 0; i < owner->Count(); ++i) {
    TUBCustomItem* s = owner->Items(i);
    if (AcceleratorsMatch(s->Accelerator(), A, false)) return {s, s};
    if (TUBCustomItem* r = SearchBelow(s, A, steps)) return {r, s};
  }
  return {};
}

// An exception is reported and the caller carries on, so one failing popup event does not end the
// shortcut's walk.
template <class F>
void Guarded(TUBCustomItem* Sender, F f) {
  try {
    f();
  } catch (...) {
    Application->HandleException(Sender);
  }
}

}  // namespace

// Walks from this item down to the match and raises the popup events on the way, as if the menus
// were opened, so that handlers can update items before the click. A disabled item on the path
// ends the walk with false.
bool TUBCustomItem::IsAccelerator(const MSG& Msg) {
  TAccelerator a = AcceleratorFromKeyMessage(static_cast<uint16_t>(Msg.wParam), Msg.lParam, false);
  // Popup events may rebuild the tree: start over a few times at most.
  for (int attempt = 0; attempt < 8; ++attempt) {
    TAccelMatch r = Search(this, a);
    if (!r.Match) return false;
    TUBCustomItem* p = this;
    bool restart = false;
    while (!restart) {
      if (!p->Enabled()) return false;
      // An embedded group has no popup of its own, so no event is raised for it.
      if (!(p->GetItemStyle() & ubisEmbeddedGroup)) {
        TUBCustomItem* link = p->LinkSubitems();
        if (link && link != p) Guarded(p, [&] { link->PopupOpening(p, true); });
        Guarded(p, [&] { p->PopupOpening(p, false); });
      }
      // The events may have changed or destroyed the match found before, so it is looked up again
      // from the current level. If it is gone, the walk starts over from the top.
      r = Search(p, a);
      if (!r.Match) {
        restart = true;
        break;
      }
      // The match is a direct subitem, so there is no further level to open.
      if (r.Match == r.Via) {
        if (!r.Match->Enabled()) return false;
        TUBCustomItem* m = r.Match;
        Guarded(m, [&] { m->Click(); });
        return true;
      }
      p = r.Via;
    }
  }
  return false;
}

// ---------------------------------------------------------------- done action

TUBCustomItem* ExecuteDoneAction(const TUBDoneActionData& Data, bool ReturnClickedItemOnly) {
  switch (Data.DoneAction) {
    case ubdaClickItem:
      if (Data.Sound && IsSoundSchemeEventSet(u"MenuCommand")) PlayEventSound(u"MenuCommand");
      // The click is queued, so its handler runs from the message loop and not inside this call.
      // With ReturnClickedItemOnly the click is left to the caller, who gets the item either way.
      if (!ReturnClickedItemOnly && Data.ClickItem) Data.ClickItem->PostClick();
      return Data.ClickItem;
    case ubdaOpenSystemMenu:
      // The key goes along as the menu character for the window's system menu.
      SendMessageW(Data.Wnd, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(Data.Key));
      return nullptr;
    case ubdaHelpContext: {
      platform::vcl::TCustomForm* form = platform::vcl::Screen->ActiveForm();
      // A form with the help button in its title bar gets its help through HelpCommand; without
      // such a form the context is opened directly.
      if (form && (form->BorderIcons() & platform::vcl::biHelp))
        Application->HelpCommand(8, Data.ContextID);
      else
        Application->HelpContext(Data.ContextID);
      return nullptr;
    }
    default: return nullptr;
  }
}

}  // namespace uni
