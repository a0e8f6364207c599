/*
 * Runs two widgets of a property sheet: a text field edited in place or through a drop-down, and a
 * set of choice chips. Edit waits for the editor and hands its text to TakeText, which shows it,
 * offers it to AcceptText and restores the old text on refusal. CommitOpenEdit does the same from
 * outside while Edit still waits, and FEditTaken keeps the text from being written twice. Chips
 * report each change of state to their owner, where a lock merges several changes into one
 * SelChange. Both widgets paint from sizes that the measuring methods have set before.
 */
#include "velmora/controls/prop_panes_widgets.h"

#include <algorithm>
#include <cassert>
#include <optional>

#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_editablecontrol.h"
#include "libs/uni/src/uni_uigfx.h"
#include "platform/vcl/vcl_density.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_graphics.h"
#include "platform/vcl/vcl_hints.h"
#include "velmora/controls/prop_panes_draw.h"

namespace velmora {

using namespace platform::win;
using namespace prop_panes_detail;
using uni::BlendColors;
using uni::ContrastingTextColor;
using uni::ShadeColor;

TPropCustomTextWidget::TPropCustomTextWidget(TPropBlock* ABlock, const String& ACaption, int AIndex)
    : TPropWidget(ABlock, ACaption, AIndex) {
  FMinWidth = 30;
}

TPropCustomTextWidget::~TPropCustomTextWidget() = default;

// Only repaints and does not lay out again, so a longer text on a single-line field is cut with an
// ellipsis at the present width.
void TPropCustomTextWidget::SetText(const String& Value) {
  if (FText == Value) return;
  FText = Value;
  Invalidate();
}

void TPropCustomTextWidget::SetEmptyText(const String& Value) {
  if (FEmptyText == Value) return;
  FEmptyText = Value;
  if (FText.empty()) Invalidate();
}

void TPropCustomTextWidget::SetTextAlign(TPropTextAlign Value) {
  if (FTextAlign == Value) return;
  FTextAlign = Value;
  if (!FText.empty()) Invalidate();
}

void TPropCustomTextWidget::SetDropDownStyle(TPropDropDownStyle Value) {
  if (FDropDownStyle == Value) return;
  FDropDownStyle = Value;
  Invalidate();
}

// Only stores the message; TakeText shows it if the text is refused. A message that is not empty
// also makes CommitOpenEdit leave the editor open.
void TPropCustomTextWidget::SetEditError(const String& AText) {
  if (!FEditErrorHint) FEditErrorHint = std::make_unique<platform::vcl::TBalloonHint>(nullptr);
  FEditErrorHint->Description = AText;
}

void TPropCustomTextWidget::PrepareAutoComplete(std::vector<String>& Strings) {
  // Cleared first, so that without a handler no strings are offered.
  Strings.clear();
  if (OnPrepareAutoComplete) OnPrepareAutoComplete(this, Strings);
}

void TPropCustomTextWidget::DoDropDown(uni::TUBPopupMenu*& PopupMenu, const TRect& R) {
  if (OnDropDown && FCtl) OnDropDown(this, PopupMenu, R);
}

int TPropCustomTextWidget::DropDownButtonWidth() const {
  if (FDropDownStyle != ddList) return 0;
  // The button's 14 pixels are at 96 DPI and grow with the sheet's form;
  // its arrow grows with the line height.
  const platform::vcl::TCustomForm* form = FCtl ? platform::vcl::GetParentForm(FCtl) : nullptr;
  // Multiplied before dividing, to keep the fraction until the end: 14 * 144 / 96 = 21, and at 120
  // DPI 17.
  return 14 * (form && form->PixelsPerInch > 0 ? form->PixelsPerInch : 96) / 96;
}

// Must agree with the insets in Paint, or a value measured as fitting is cut. Left-aligned with a
// button at 96 DPI it is 4 + 4 + 2 + 14 = 24; centred without one it is 8.
int TPropCustomTextWidget::TextPaddingX() const {
  // The frame's two rings on each side, then the text's own padding.
  return 2 * 2 + (FTextAlign == ptaCenter ? 2 : 4) + 2 + DropDownButtonWidth();
}

void TPropCustomTextWidget::MeasureWidth(HDC DC, const TPoint& Metrics) {
  // Runs first, as the widest value may only raise the minimum width.
  TPropWidget::MeasureWidth(DC, Metrics);
  std::vector<String> texts;
  ValueTexts(texts);
  int widest = 0;
  for (const String& t : texts) widest = std::max(widest, TextExtent(DC, t).X);
  // Measured with the font the sheet draws it in, so that a value is never
  // cut to "0…" in a face or at a density wider than the field's units.
  if (widest > 0) MinContentWidth = std::max(MinContentWidth, widest + TextPaddingX());
}

// One line takes the font height plus 7. With an ascent of 12, a descent of 3 and no external
// leading that is 22 pixels, and three lines take 22 + 2 * 15 = 52.
void TPropCustomTextWidget::MeasureHeight(HDC DC) {
  TEXTMETRICW tm{};
  GetTextMetricsW(DC, &tm);
  ContentAscent = tm.tmAscent + 3;
  ContentDescent = FNumLines > 1 ? (FNumLines - 1) * (tm.tmHeight + tm.tmExternalLeading) + tm.tmDescent + 4
                                 : tm.tmDescent + 4;
}

// False without a window. The layout is brought up to date before scrolling, because ContentRect
// is taken from it.
bool TPropCustomTextWidget::MakeVisible() {
  if (!FCtl || !FCtl->HandleAllocated()) return false;
  if (!FCtl->LayoutValid()) FCtl->Layout();
  FCtl->ScrollToRect(ContentRect());
  InvalidateRect(FCtl->Handle(), nullptr, FALSE);
  return true;
}

// Returns only when the editor has closed. Meanwhile other code may run, CommitOpenEdit among it,
// which is why the old text and the rectangle are also kept in members.
void TPropCustomTextWidget::Edit() {
  FRefusalShown = false;
  if (!MakeVisible()) return;
  FCtl->SetKeyWidget(nullptr);  // the editor has the keys now
  const String old = FText;
  // An earlier refusal must not linger: TakeText would show any message still stored as if it were
  // about the new text.
  if (FEditErrorHint) {
    FEditErrorHint->HideHint();
    FEditErrorHint->Description.clear();
  }
  const TPoint s = FCtl->ScrollPos();
  TRect r = ContentRect();
  // From sheet to window coordinates by taking off the scroll position, then 3 pixels inward so
  // that the field's two frame rings stay visible.
  r = TRect{r.Left - s.X + 3, r.Top - s.Y + 3, r.Right - s.X - 3, r.Bottom - s.Y - 3};
  uint32_t options = uni::seoNoBorder;
  if (FTextAlign == ptaCenter) options |= uni::seoCentered;
  if (FReadOnly) options |= uni::seoReadOnly;
  if (FNumLines >= 2) options |= uni::seoMultiLine;
  uni::TShowEditSettings settings;
  PrepareAutoComplete(settings.AutoCompleteStrings);
  settings.MaxLength = MaxTextLength();
  String text = FText;
  uni::TEditStatus status;
  bool created = false;
  // Makes Paint use the focused colours while the editor is open; each way out, exceptions
  // included, sets it back.
  IsFocused = true;
  FEditOld = old;
  FEditRect = r;
  FEditTaken = false;
  // Registers the field as the one being edited for the rest of the method, also when something
  // raises. It unregisters only itself, in case another widget has taken the place meanwhile.
  struct TEditing {
    TPropCtl* Ctl;
    TPropWidget* Widget;
    TEditing(TPropCtl* C, TPropWidget* W) : Ctl(C), Widget(W) { Ctl->SetEditingWidget(Widget); }
    ~TEditing() {
      if (Ctl->EditingWidget() == Widget) Ctl->SetEditingWidget(nullptr);
    }
  } editing(FCtl, this);
  try {
    // A handler replaces the built-in editor altogether and must fill in text and status as that
    // one does, since the code below reads both.
    if (OnRunEdit) {
      created = OnRunEdit(text, r, status);
    } else {
      FCtl->SetFocus();
      created = FCtl->ShowEdit(text, r, options, FCtl->Handle(), FCtl->Font().Handle(), 0xFFFFFF,
                               ContrastingTextColor(0xFFFFFF), status, &settings);
    }
  } catch (...) {
    IsFocused = false;
    Invalidate();
    throw;
  }
  IsFocused = false;
  Invalidate();
  // No editor came up, so there is no typing to take.
  if (!created) return;
  // Taken already while the editor waited (the window closing).
  if (FEditTaken) return;
  // Escape takes the typing back: the old text stays and nothing is written.
  bool moveOn = false;
  // 13 is Enter and 9 is Tab. With FExplicitAccept only these two write the text; otherwise any
  // ending but Escape does, a click elsewhere included.
  if (status.LastKey != platform::win::VK_ESCAPE && (!FExplicitAccept || status.LastKey == 13 || status.LastKey == 9)) {
    // A key left queued (Alt+E, Ctrl+F) acts once the text is written,
    // never on a dialog of its refusal.
    bool taken;
    {
      // Constructed only when a key was left queued. The inner scope ends the hold before the keys
      // are dropped or the move to the next field is posted.
      std::optional<platform::win::TKeepKeysWhileBusy> keys;
      if (status.KeyLeftQueued) keys.emplace();
      taken = TakeText(text, old, r);
    }
    // Refused, the key goes with the refusal shown rather than acting
    // behind its balloon.
    if (!taken && status.KeyLeftQueued) platform::win::DropKeysTypedAhead();
    moveOn = taken && status.LastKey == 9;
  }
  if (moveOn) {
    // Posted rather than called, so that this Edit has returned before the message is handled. The
    // last argument is 3 with Shift held and 2 without.
    if (FCtl->HandleAllocated())
      PostMessageW(FCtl->Handle(), UM_PROP_FOCUS, reinterpret_cast<WPARAM>(this),
                   (status.LastShift & platform::vcl::ssShift) ? 3 : 2);
    return;
  }
  // Ended by a key (Enter, Escape, a refused value, an arrow), the field
  // keeps the keys, its mark shown: the keys go on from where the user was
  // (Tab to the next field), never elsewhere. A click elsewhere chose.
  if (status.LastKey != 0 && FCtl->HandleAllocated() && GetFocus() == FCtl->Handle()) FCtl->SetKeyWidget(this);
}

// True when the text stands, false when it was refused. An unchanged text counts as taken without
// asking AcceptText.
bool TPropCustomTextWidget::TakeText(const String& AText, const String& AOld, const TRect& AEditRect) {
  if (AText == AOld) return true;
  SetText(AText);
  // Paints at once, so that the new value is on screen while AcceptText runs.
  if (FCtl->HandleAllocated()) UpdateWindow(FCtl->Handle());
  String accepted = AText;
  if (AcceptText(accepted)) return true;
  // The old text again, unless the refusal made the field show what is
  // there now (the page read the server again: the record may be gone).
  if (Text() == AText) SetText(AOld);
  if (FEditErrorHint && !FEditErrorHint->Description.empty() && FCtl->HandleAllocated()) {
    // The editor's rectangle is in client coordinates and the balloon is placed on the screen.
    POINT tl{AEditRect.Left, AEditRect.Top}, br{AEditRect.Right, AEditRect.Bottom};
    ClientToScreen(FCtl->Handle(), &tl);
    ClientToScreen(FCtl->Handle(), &br);
    FEditErrorHint->Delay = 0;
    FEditErrorHint->HideAfter = 2000;
    FEditErrorHint->ShowHint(TRect{tl.x, tl.y, br.x, br.y});
    // Remembered apart from the balloon, which hides by itself; WantsKey can then still give
    // Escape to this field.
    FRefusalShown = true;
  }
  return false;
}

// Takes the typed text while Edit is still waiting. True when nothing was open to take or the text
// was accepted. False with the editor left open when the refusal has a message, and false with the
// editor closed when it has none.
bool TPropCustomTextWidget::CommitOpenEdit() {
  HWND editor = FCtl ? FCtl->EditWnd() : nullptr;
  // A field that takes only Enter or Tab keeps nothing the window's close
  // would give it.
  if (!editor || FEditTaken || FExplicitAccept) return true;
  // GetWindowTextW also writes a terminating null, hence the extra character; the resize then cuts
  // the string to what was copied. For "abc" the buffer is 4 and the result 3.
  String text(static_cast<size_t>(GetWindowTextLengthW(editor)) + 1, u'\0');
  text.resize(static_cast<size_t>(std::max(0, GetWindowTextW(editor, text.data(), static_cast<int>(text.size())))));
  // Cleared so that a message found after TakeText can only come from this attempt.
  if (FEditErrorHint) FEditErrorHint->Description.clear();
  // Set before AcceptText can run other code: a nested call then returns at once, and Edit, when
  // it resumes, does not write the text again.
  FEditTaken = true;
  bool accepted = false;
  try {
    accepted = TakeText(text, FEditOld, FEditRect);
  } catch (...) {
    FCtl->CloseOpenEdit();
    throw;
  }
  // FEditTaken is reset here, so the waiting Edit may take the mended text when the editor ends.
  if (!accepted && FEditErrorHint && !FEditErrorHint->Description.empty()) {
    // The field's own refusal: the editor stays for the text to be mended.
    FEditTaken = false;
    return false;
  }
  FCtl->CloseOpenEdit();
  return accepted;
}

void TPropCustomTextWidget::DropDown() {
  if (!FCtl || !FCtl->HandleAllocated()) return;
  const TRect screen = WidgetRectOnScreen(this, TRect{1, 1, ContentWidth - 1, ContentAscent + ContentDescent - 1});
  std::unique_ptr<uni::TUBPopupMenu> menu = NewDropDownMenu(screen);
  Invalidate();
  // The unique_ptr keeps the menu alive through the call, while the handler gets a raw pointer
  // that it may change.
  uni::TUBPopupMenu* raw = menu.get();
  try {
    DoDropDown(raw, screen);
  } catch (...) {
    Invalidate();
    throw;
  }
  Invalidate();
}

// Acts on the press of either button; releases do nothing. A read-only field ignores the mouse
// altogether and never becomes hot.
void TPropCustomTextWidget::MouseEvent(int Code, TShiftState, const TPoint&) {
  if (FReadOnly) return;
  if (Code == 0) {
    FCtl->SetHotElement(this);
    return;
  }
  if ((Code == 1 || Code == 2) && !EffectivelyDisabled()) {
    if (FDropDownStyle == ddList)
      DropDown();
    else if (CanEdit())
      Edit();
  }
}

namespace {
// Drops everything but Shift, Ctrl and Alt, such as mouse button bits, so that a plain comparison
// with 0 or ssAlt works.
TShiftState Mods(TShiftState Shift) {
  return Shift & (platform::vcl::ssShift | platform::vcl::ssCtrl | platform::vcl::ssAlt);
}
}  // namespace

// Not a pure question: asking about any other key, or after the field has lost the keys, also
// forgets a refusal shown earlier.
bool TPropCustomTextWidget::WantsKey(uint16_t Key, TShiftState Shift) {
  const TShiftState mods = Mods(Shift);
  // While the balloon is up, Escape is claimed even when the field does not have the keys.
  if (Key == VK_ESCAPE && mods == 0 && FEditErrorHint && FEditErrorHint->ShowingHint()) return true;
  // The refusal is answered by Escape only while the field has kept the
  // keys since; any other key goes on from it.
  if (FRefusalShown && (!FCtl || FCtl->KeyWidget() != this || Key != VK_ESCAPE || mods != 0))
    FRefusalShown = false;
  if (FRefusalShown) return true;
  if (!FCtl || FCtl->KeyWidget() != this || EffectivelyDisabled()) return false;
  // Enter, Space and F4 open the field only without modifiers; Alt+Down does so only where there
  // is a list to drop down.
  return ((Key == VK_RETURN || Key == VK_SPACE || Key == VK_F4) && mods == 0) ||
         (Key == VK_DOWN && mods == platform::vcl::ssAlt && FDropDownStyle == ddList);
}

void TPropCustomTextWidget::KeyPressed(uint16_t Key, TShiftState) {
  // The same conditions as in WantsKey, so the Escape claimed there closes the balloon here and
  // opens nothing.
  if (Key == VK_ESCAPE && (FRefusalShown || (FEditErrorHint && FEditErrorHint->ShowingHint()))) {
    FRefusalShown = false;
    if (FEditErrorHint) FEditErrorHint->HideHint();
    return;
  }
  if (Key == VK_ESCAPE) return;
  // The menu opens directly, but the editor is asked for by a posted message, so that this key is
  // done with before Edit starts to wait.
  if (FDropDownStyle == ddList)
    DropDown();
  else if (CanEdit() && FCtl->HandleAllocated())
    PostMessageW(FCtl->Handle(), UM_PROP_FOCUS, reinterpret_cast<WPARAM>(this), 4);
}

void TPropCustomTextWidget::Paint(HDC DC, COLORREF C) {
  PaintCaption(DC, C);
  const bool dis = EffectivelyDisabled();
  const bool hot = FCtl->HotElement() == this;
  // Focus outranks the mouse, and the mouse outranks read-only, in choosing the colours: R1 and R2
  // for the two rings, F for the face.
  const bool foc = IsFocused || FCtl->ShowsKeys(this);
  COLORREF R1, R2, F, button;
  if (foc) {
    R1 = BlendColors(ShadeColor(C, 16), 0xFF0000, 192), R2 = ShadeColor(C, -48), F = 0xFFFFFF;
    button = ShadeColor(0xFFFFFF, -8);
  } else if (hot) {
    R1 = ShadeColor(C, 16), R2 = ShadeColor(C, -48), F = ShadeColor(C, 50);
    button = ShadeColor(ShadeColor(C, CanEdit() ? 40 : 24), -8);
  } else if (FReadOnly) {
    R1 = ShadeColor(C, 10), R2 = ShadeColor(C, -24), F = ShadeColor(C, 16), button = ShadeColor(F, -4);
  } else {
    R1 = ShadeColor(C, 10), R2 = ShadeColor(C, -32), F = ShadeColor(C, 32), button = ShadeColor(F, -4);
  }
  const int w = ContentWidth, h = ContentAscent + ContentDescent;
  const int x = ContentPos.X, y = ContentPos.Y;
  // The background goes first, because the rounded shapes leave the corners uncovered.
  uni::FillRectCoords(DC, x, y, x + w, y + h, C);
  // Three filled shapes, each a pixel inside the last, leave two rings of one pixel on each side:
  // the 2 * 2 in TextPaddingX.
  uni::RoundRectFill(DC, x, y, x + w, y + h, 4, 4, 4, 4, R1, R1);
  uni::RoundRectFill(DC, x + 1, y + 1, x + w - 1, y + h - 1, 3, 3, 3, 3, R2, R2);
  uni::RoundRectFill(DC, x + 2, y + 2, x + w - 2, y + h - 2, 2, 2, 2, 2, F, F);
  // With the keys the field's rim is a solid frame too: the tint alone is
  // lost on a light sheet.
  if (foc) uni::DrawFocusFrame(DC, RECT{x, y, x + w, y + h}, C, platform::vcl::FormPixelsPerInch(FCtl));
  RECT area{x + 2, y + 2, x + w - 2, y + h - 2};
  if (FDropDownStyle == ddList) {
    const int width = DropDownButtonWidth();
    TEXTMETRICW tm{};
    GetTextMetricsW(DC, &tm);
    uni::DrawDropDownButton(DC, TRect{area.right - width, area.top, area.right, area.bottom}, tm.tmHeight, dis,
                            button);
    // The button's width comes off the text area, so a long text ends before the arrow.
    area.right -= width;
  }
  const String& shown = FText.empty() ? FEmptyText : FText;
  // A disabled field without text shows no placeholder either.
  if (shown.empty() || (FDisabled && FText.empty())) return;
  // The text's padding: what TextPaddingX counts beside the frame and button.
  area.left += FTextAlign == ptaCenter ? 2 : 4;
  area.right -= 2;
  area.top += 1;
  area.bottom -= 1;
  COLORREF color = ContrastingTextColor(F);
  if (!FText.empty()) {
    if (FDisabled) color = BlendColors(color, F, 128);
  } else {
    color = BlendColors(color, F, 192);
  }
  // Several lines wrap and are always left-aligned; the alignment, vertical centring and ellipsis
  // apply to a single line only.
  const UINT format = FNumLines > 1 ? DT_WORDBREAK
                                    : DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS |
                                          (FTextAlign == ptaCenter ? DT_CENTER : 0);
  (void)dis;
  DrawTextIn(DC, shown, area, format, color);
}

// ------------------------------------------------------------------ choice widget

TPropChoiceItem::TPropChoiceItem(TPropChoiceWidget* AOwner, const String& ACaption) : FOwner(AOwner), FCaption(ACaption) {
  assert(AOwner && "TPropChoiceItem: Create AOwner is unassigned");
  // From here the widget owns the chip and deletes it in DeleteItems.
  AOwner->FItems.push_back(this);
  AOwner->Ctl()->InvalidateLayout();
}

// Uses the owner without a test, so a chip must be freed before its widget's members go.
TPropChoiceItem::~TPropChoiceItem() {
  RemoveLast(FOwner->FItems, this);
  FOwner->Ctl()->InvalidateLayout();
  if (FOwner->HotItem == this) FOwner->HotItem = nullptr;
  if (FOwner->PushedItem == this) FOwner->PushedItem = nullptr;
}

void TPropChoiceItem::SetCaption(const String& Value) {
  if (FCaption == Value) return;
  FCaption = Value;
  // Chip widths come from the captions, so a new caption needs a new layout and not just a
  // repaint.
  FOwner->Ctl()->InvalidateLayout();
}

void TPropChoiceItem::SetSelectedState(TSelectedState Value) {
  if (FSelectedState == Value) return;
  FSelectedState = Value;
  // Without a valid layout the bounds are out of date, so there is no rectangle worth repainting.
  if (FOwner->Ctl()->LayoutValid()) {
    // The extra pixel on the right and bottom covers the border that Paint draws just past the
    // bounds.
    const TRect sub{FBounds.Left, FBounds.Top + FOwner->LabelSize.Y, FBounds.Right + 1,
                    FBounds.Bottom + FOwner->LabelSize.Y + 1};
    FOwner->Invalidate(&sub);
  }
  // Comes after the new state is stored, as it may run the SelChange handler at once, which can
  // read it.
  FOwner->CountSelChange();
}

void TPropChoiceItem::Measure(HDC DC, const TPoint& Metrics) {
  // A chip is at least 8 * Metrics.X wide, so short captions still give a target of reasonable
  // size.
  ContentWidth = std::max(TextExtent(DC, FCaption.empty() ? String(u" ") : FCaption).X, 8 * Metrics.X);
}

void TPropChoiceItem::Paint(HDC DC, const TRect& R, COLORREF FaceColor, bool Disabled) {
  COLORREF color = ContrastingTextColor(FaceColor);
  if (Disabled) color = BlendColors(color, FaceColor, 128);
  DrawTextIn(DC, FCaption, RECT{R.Left, R.Top, R.Right, R.Bottom}, DT_SINGLELINE | DT_VCENTER | DT_CENTER, color);
}

TPropChoiceWidget::TPropChoiceWidget(TPropBlock* ABlock, const String& ACaption, int AIndex)
    : TPropWidget(ABlock, ACaption, AIndex) {}

// The chips go in the destructor's body, while FItems, which their destructors write to, still
// exists.
TPropChoiceWidget::~TPropChoiceWidget() { DeleteItems(); }

// Each chip takes itself off FItems as it is destroyed, which is what ends the loop. Going from
// the back suits RemoveLast, which searches from the end.
void TPropChoiceWidget::DeleteItems() {
  while (!FItems.empty()) delete FItems.back();
}

int TPropChoiceWidget::FirstSelectedIndex() const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->SelectedState() == ssSelected) return static_cast<int>(i);
  return -1;
}

// Reports at once when unlocked; under a lock it only counts, and ReleaseChangeLock reports later.
void TPropChoiceWidget::CountSelChange() {
  ++SelChangeCounter;
  if (SelChangeLock == 0) {
    SelChangeCounter = 0;
    SelChange();
  }
}

// Ends a lock silently: changes counted under it are dropped when the outermost lock goes. Use
// ReleaseChangeLock where the handler should hear of them.
void TPropChoiceWidget::UnlockChange() {
  if (--SelChangeLock == 0) SelChangeCounter = 0;
}

void TPropChoiceWidget::ClearSelection(TPropChoiceItem* ExceptForItem) {
  ++SelChangeLock;
  // Walks a copy, so that a change to FItems during the loop cannot upset the iteration.
  for (TPropChoiceItem* item : std::vector<TPropChoiceItem*>(FItems))
    if (item != ExceptForItem) item->SetSelected(false);
  ReleaseChangeLock();
}

// Locks nest, and only the last release reports, once however many chips changed and not at all if
// none did.
void TPropChoiceWidget::ReleaseChangeLock() {
  if (--SelChangeLock == 0 && SelChangeCounter > 0) {
    SelChangeCounter = 0;
    SelChange();
  }
}

void TPropChoiceWidget::SelChange() {
  // The handler gets null as its argument, so it has to know its widget by other means.
  if (OnSelChange) OnSelChange(nullptr);
}

// With MultiSelect a click toggles the chip; otherwise it selects it, and a click on the selected
// chip leaves it selected. OnItemClick follows in every case, after the selection has changed.
void TPropChoiceWidget::ItemClick(TPropChoiceItem* Item) {
  if (AutoSelect) {
    if (MultiSelect) {
      Item->SetSelected(!Item->Selected());
    } else if (!Item->Selected()) {
      // Moving the choice from one chip to another is two changes of state; the lock makes them
      // one SelChange, sent when the new chip is already selected.
      ++SelChangeLock;
      for (TPropChoiceItem* other : std::vector<TPropChoiceItem*>(FItems))
        if (other != Item) other->SetSelected(false);
      Item->SetSelected(true);
      ReleaseChangeLock();
    }
  }
  if (OnItemClick) OnItemClick(this, Item);
}

// The minimum is the widest chip, the maximum all chips side by side, each plus 1 for the closing
// border. Captions of 40 and 60 with margins of 6 give chips of 52 and 72, so 73 and 125.
void TPropChoiceWidget::MeasureWidth(HDC DC, const TPoint& Metrics) {
  ItemMargins = TPoint{Metrics.X, Metrics.Y * 2 / 8};
  int widest = 0, sum = 0;
  for (TPropChoiceItem* item : FItems) {
    item->Measure(DC, Metrics);
    widest = std::max(widest, item->ContentWidth + 2 * ItemMargins.X);
    sum += item->ContentWidth + 2 * ItemMargins.X;
  }
  MinContentWidth = std::max(Metrics.X, widest) + 1;
  MaxContentWidth = sum + 1;
}

// Sets the chips' bounds, relative to the content, which painting and the mouse both use. It needs
// the caption widths and margins from MeasureWidth.
void TPropChoiceWidget::MeasureHeight(HDC DC) {
  TEXTMETRICW tm{};
  GetTextMetricsW(DC, &tm);
  const int a = tm.tmAscent, d = tm.tmDescent;
  ContentAscent = ItemMargins.Y + a;
  if (FItems.empty()) {
    ContentDescent = ItemMargins.Y + d;
    return;
  }
  int total = 0, widest = 0;
  for (TPropChoiceItem* item : FItems) {
    const int wi = item->ContentWidth + 2 * ItemMargins.X;
    total += wi;
    widest = std::max(widest, wi);
  }
  const int row = a + d + 2 * ItemMargins.Y;
  // If all fit on one line, each chip keeps its own width; otherwise every chip gets the widest
  // one's width, in a grid.
  if (total <= ContentWidth - 1) {
    int x = 0;
    for (TPropChoiceItem* item : FItems) {
      const int wi = item->ContentWidth + 2 * ItemMargins.X;
      item->FBounds = TRect{x, 0, x + wi, row};
      x += wi;
    }
    ContentDescent = row - ContentAscent + 1;
    return;
  }
  const int count = static_cast<int>(FItems.size());
  // At least one column, even when the widest chip does not fit. With ContentWidth 200, a widest
  // chip of 72 and five chips, 199 / 72 gives 2 columns and so 3 rows.
  int cols = std::clamp((ContentWidth - 1) / std::max(widest, 1), 1, count);
  if (count == 4 && cols == 3) cols = 2;  // two rows of two, never three and one
  for (int k = 0; k < count; ++k) {
    const int col = k % cols, r = k / cols;
    FItems[k]->FBounds = TRect{col * widest, r * row, (col + 1) * widest, r * row + row};
  }
  // The last chip is in the bottom row, so its bottom edge gives the height, plus 1 for the
  // border: three rows of 24 make 73 in all.
  ContentDescent = FItems.back()->FBounds.Bottom - ContentAscent + 1;
}

void TPropChoiceWidget::Paint(HDC DC, COLORREF C) {
  PaintCaption(DC, C);
  const bool dis = EffectivelyDisabled();
  TOriginShift origin(DC, ContentPos.X, ContentPos.Y);
  // The chip the keys are on, while the sheet has them.
  const TPropChoiceItem* keyItem = FCtl->ShowsKeys(this) && KeyItemIndex() >= 0 ? FItems[size_t(KeyItemIndex())] : nullptr;
  // A chosen chip takes the selection's colour, which stands out from the
  // others at 3:1 or more: a shade of the sheet's grey differed by 1.4:1.
  const COLORREF others = ShadeColor(C, 12);
  COLORREF chosen = uni::GetSelectionColor() & 0xFFFFFF;
  const bool darker = ContrastingTextColor(others) == 0;  // light chips: a darker choice
  // Shades the colour step by step until the contrast is enough. The limit of 12 ends the loop if
  // shading alone never reaches it.
  for (int i = 0; i < 12 && uni::ContrastRatio(chosen, others) < 3.0; ++i) chosen = ShadeColor(chosen, darker ? -24 : 24);
  for (TPropChoiceItem* item : FItems) {
    const TRect& b = item->Bounds();
    // One pixel larger than the bounds, so that neighbouring chips draw their border on the same
    // line instead of a double one.
    const RECT Q{b.Left, b.Top, b.Right + 1, b.Bottom + 1};
    COLORREF E = ShadeColor(C, -48), F;
    int s = 0;
    const int byState = item->SelectedState() == ssSelected ? -3 : item->SelectedState() == ssUnknown ? 0 : 8;
    // The first match wins. Disabled hides the selection, and a pressed chip looks pressed only
    // while the mouse is over it.
    if (dis) {
      E = ShadeColor(C, -16), F = C;
    } else if (PushedItem == item && HotItem == item) {
      F = ShadeColor(C, -16), s = -3;
    } else if (HotItem == item && !PushedItem) {
      F = item->Selected() ? ShadeColor(chosen, 12) : ShadeColor(C, 8), s = byState;
    } else if (item->SelectedState() == ssUnselected) {
      F = others, s = 8;
    } else if (item->SelectedState() == ssSelected) {
      F = chosen, s = -3;
    } else {
      F = ShadeColor(C, 8), s = 0;
    }
    uni::FrameRectColor(DC, Q, E);
    if (!dis) {
      // s sets the relief. With 8 the top line is shaded by 16, the middle runs from 8 to -8 and
      // the bottom line gets -16; a negative s turns this round, and the chip looks pushed in.
      uni::FillRectCoords(DC, Q.left + 1, Q.top + 1, Q.right - 1, Q.top + 2, ShadeColor(F, 2 * s));
      uni::GradientFillVert(DC, Q.left + 1, Q.top + 2, Q.right - 1, Q.bottom - 2, ShadeColor(F, s), ShadeColor(F, -s));
      uni::FillRectCoords(DC, Q.left + 1, Q.bottom - 2, Q.right - 1, Q.bottom - 1, ShadeColor(F, -2 * s));
      uni::FrameRectColor(DC, Q, E);
    }
    item->Paint(DC,
                TRect{Q.left + ItemMargins.X, Q.top + ItemMargins.Y, Q.right - ItemMargins.X, Q.bottom - ItemMargins.Y},
                F, dis);
    // Inside its border, in its margin clear of the caption.
    if (item == keyItem)
      uni::DrawItemFocusFrame(DC, RECT{Q.left + 1, Q.top + 1, Q.right - 1, Q.bottom - 1}, F,
                              platform::vcl::FormPixelsPerInch(FCtl));
  }
}

// The chip last reached by key, if that index still exists, else the first selected one, else the
// first. Only a widget without chips gives -1, so other results can index FItems directly.
int TPropChoiceWidget::KeyItemIndex() const {
  if (FItems.empty()) return -1;
  if (KeyItem >= 0 && KeyItem < ItemCount()) return KeyItem;
  const int selected = FirstSelectedIndex();
  return selected >= 0 ? selected : 0;
}

bool TPropChoiceWidget::WantsKey(uint16_t Key, TShiftState Shift) {
  if (!FCtl || FCtl->KeyWidget() != this || FItems.empty() || (Mods(Shift) & ~platform::vcl::ssShift) != 0)
    return false;
  switch (Key) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_END: return true;
    case VK_SPACE:
    // A disabled widget does not claim Space and Enter, though the other keys can still move the
    // mark.
    case VK_RETURN: return !EffectivelyDisabled();
    default: return false;
  }
}

// The arrows, Home and End move only the mark and stop at the ends; the selection waits for Space
// or Enter.
void TPropChoiceWidget::KeyPressed(uint16_t Key, TShiftState) {
  const int current = KeyItemIndex();
  if (current < 0) return;
  int next = current;
  switch (Key) {
    case VK_LEFT:
    case VK_UP: next = std::max(0, current - 1); break;
    case VK_RIGHT:
    case VK_DOWN: next = std::min(ItemCount() - 1, current + 1); break;
    case VK_HOME: next = 0; break;
    case VK_END: next = ItemCount() - 1; break;
    case VK_SPACE:
    case VK_RETURN:
      // Fixed before the click, which may change the selection that KeyItemIndex falls back on, so
      // the mark stays where it was.
      KeyItem = current;
      ItemClick(FItems[static_cast<size_t>(current)]);
      return;
    default: return;
  }
  KeyItem = next;
  Invalidate();
}

void TPropChoiceWidget::MouseEvent(int Code, TShiftState, const TPoint& Point) {
  TPropChoiceItem* under = nullptr;
  for (TPropChoiceItem* item : FItems) {
    const TRect& b = item->Bounds();
    // Right and bottom are exclusive, so a border line shared by two chips belongs to the one on
    // the right or below, and at most one chip matches.
    if (Point.X >= b.Left && Point.X < b.Right && Point.Y >= b.Top && Point.Y < b.Bottom) {
      under = item;
      break;
    }
  }
  // The code is not passed on, so the left and the right button click a chip alike.
  if (TPropChoiceItem* clicked = TrackItems(this, under, Code, HotItem, PushedItem)) ItemClick(clicked);
}

// Only the hot chip is cleared. The pushed one stays, so coming back and releasing over it still
// clicks, unlike in the tile and row lists.
void TPropChoiceWidget::MouseLeave() {
  TPropWidget::MouseLeave();
  if (HotItem) {
    HotItem = nullptr;
    Invalidate();
  }
}

}  // namespace velmora
