// Editing the cells of the list view in place.
#include <algorithm>

#include "libs/uni/src/uni_listview.h"

#include <memory>
#include <optional>

#include "libs/uni/src/uni_barpopup.h"
#include "platform/vcl/vcl_clipbrd.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/vcl/vcl_textfield.h"
#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;
using platform::vcl::ssAlt;
using platform::vcl::ssCtrl;
using platform::vcl::ssShift;

bool TCustomUniListView::GetEditRect(HDC DC, TCustomUniListItem* Item, TUniListColumn* Column, bool ForEditing,
                                     TRect& Rect) {
  if (!LayoutValid || !Item) return false;
  TRect r;
  if (!GetItemRect(Item, r)) return false;
  const bool columnMode = (FLayout == ullReport || FLayout == ullGrid) && VisibleColumnCount() > 0;
  TUniListTextAlign align = ultaLeft;
  if (columnMode && !Item->Span()) {
    if (!Column || !Column->Visible()) return false;
    r.Left = Column->DisplayX;
    r.Right = Column->DisplayX + Column->DisplayWidth;
    align = GetCellTextAlign(Item, Column);
  } else if (Column) {
    align = GetCellTextAlign(Item, Column);
  }
  const bool vertList = FLayout == ullListVert || FLayout == ullReport || FLayout == ullGrid;
  if (vertList && (!Column || Column == FMainColumn)) r.Left += Item->GetIndent() * IndentLength();
  r = TRect{r.Left + GetLayoutMetric(DC, 1), r.Top + GetLayoutMetric(DC, 2), r.Right - GetLayoutMetric(DC, 1),
            r.Bottom - GetLayoutMetric(DC, 2)};
  const int pos = Item->GetImagePosition(Column);
  if (pos == 1) return false;
  TPoint img;
  const bool hasImg = GetImageSize(Column, img) && img.X > 0 && img.Y > 0;
  int imgShift = 0, imgDown = 0;
  if (hasImg && pos == 2) imgShift = img.X + GetLayoutMetric(DC, 5);
  if (hasImg && pos == 4) imgDown = img.Y + GetLayoutMetric(DC, 6);
  TEXTMETRICW tm;
  GetTextMetricsW(DC, &tm);
  TPoint ts;
  MeasureCellText(DC, Item, ts, std::max(1, r.Width() - imgShift), ForEditing, Column);
  const int kind = GetCellEditKind(Item, Column);
  int tw = std::max(28, std::min(ts.X, r.Width() - imgShift));
  int th = std::max<int>(ts.Y, tm.tmHeight);
  if (kind == 2) th = std::max(th, r.Height() - imgDown);
  if (pos == 4 && hasImg) {
    if (FTextEditMode == temSmall) {
      const int l = std::max(r.Left, (r.Left + r.Right - tw) / 2);
      r.Left = l;
      r.Right = l + tw;
    }
    const int top = r.Top + imgDown;
    const int y = top + std::max(0, (r.Bottom - top - th) / 2);
    r.Top = y;
    r.Bottom = y + th;
  } else {
    r.Left += imgShift;
    if (!(FTextEditMode == temFull || FLayout == ullGrid)) {
      int l = r.Left;
      if (align == ultaCenter) l = std::max(r.Left, (r.Left + r.Right - tw) / 2);
      if (align == ultaRight) l = std::max(r.Left, r.Right - tw);
      r.Left = l;
      r.Right = l + tw;
    }
    const int y = r.Top + (r.Height() - th) / 2;
    r.Top = y;
    r.Bottom = y + th;
  }
  Rect = TRect{r.Left - 5, r.Top - 2, r.Right + 5, r.Bottom + 2};
  return true;
}

bool TCustomUniListView::PerformEdit(TCustomUniListItem* Item, TUniListColumn* Column) {
  if (!Item || !CanFocus()) return false;
  SetFocus();
  BeginSelectionChange();
  ClearSelection(Item);
  Item->SetSelected(true);
  EndSelectionChange();
  SetFocusedItem(Item, Column);
  return EditFocusedCell(0);
}

bool TCustomUniListView::FindNextEditableCell(TCustomUniListItem*& Item, TUniListColumn*& Column, int Reason,
                                              int Direction) {
  // Direction: 0 forward, 1 backward, 2 down, 3 up.
  if (ItemCount() == 0 || ColumnCount() == 0) return false;
  const bool columns = (FLayout == ullReport || FLayout == ullGrid) && VisibleColumnCount() > 0;
  const int nvis = VisibleColumnCount();
  int row = Item ? Item->Index() : -1;
  int col = columns ? VisibleColumnIndex(Column) : -1;
  for (int guard = 0; guard < (ItemCount() + 1) * (nvis + 1) + 2; ++guard) {
    if (row < 0) {
      row = 0;
      col = columns && !GetItem(0)->Span() ? 0 : -1;
    } else {
      const bool span = !columns || GetItem(row)->Span();
      switch (Direction) {
        case 0:
          if (!span && col + 1 < nvis) {
            ++col;
          } else {
            if (++row >= ItemCount()) return false;
            col = columns && !GetItem(row)->Span() ? 0 : -1;
          }
          break;
        case 1:
          if (!span && col > 0) {
            --col;
          } else {
            if (--row < 0) return false;
            col = columns && !GetItem(row)->Span() ? nvis - 1 : -1;
          }
          break;
        default:
          row += Direction == 2 ? 1 : -1;
          if (row < 0 || row >= ItemCount()) return false;
          if (columns && !GetItem(row)->Span() && col < 0) col = 0;
          if (columns && GetItem(row)->Span()) col = -1;
          break;
      }
    }
    TCustomUniListItem* it = GetItem(row);
    TUniListColumn* c = col >= 0 ? GetVisibleColumn(col) : nullptr;
    if (CanEdit(it, c) && CanNavigateToCell(it, c, Reason)) {
      Item = it;
      Column = c;
      return true;
    }
  }
  return false;
}

void TCustomUniListView::OpenDropDown(TCustomUniListItem* Item, TUniListColumn* Column, const TRect& ClientRect) {
  POINT tl{ClientRect.Left, ClientRect.Top}, br{ClientRect.Right, ClientRect.Bottom};
  platform::win::ClientToScreen(Handle(), &tl);
  platform::win::ClientToScreen(Handle(), &br);
  auto menu = std::make_unique<TUBPopupMenu>(nullptr);
  menu->MinPopupWidth = br.x - tl.x;
  menu->Alignment = platform::vcl::TPopupAlignment::paRight;
  DoCellDropDown(Item, Column, TRect{tl.x, tl.y, br.x, br.y}, menu.get());
}

void TCustomUniListView::DoCellDropDown(TCustomUniListItem*, TUniListColumn*, const TRect& ScreenRect,
                                        TUBPopupMenu* Menu) {
  if (!Menu || Menu->Items()->Count() == 0) return;
  // The menu is freed as soon as this returns, so its pick is clicked here
  // rather than by a posted click that would find the item gone.
  if (TUBCustomItem* picked = Menu->PopupEx(Handle(), ScreenRect, true)) picked->Click();
}

bool TCustomUniListView::EditFocusedCell(uint16_t InjectKey) { return RunCellEditAndReopen(InjectKey, String()); }

bool TCustomUniListView::TypeIntoFocusedCell(const String& Chars) { return RunCellEditAndReopen(0, Chars); }

bool TCustomUniListView::RunCellEditAndReopen(uint16_t InjectKey, const String& Typed) {
  String refused;
  bool reopen = false;
  const bool began = RunCellEdit(InjectKey, nullptr, refused, reopen, Typed);
  while (reopen) {
    const String text = refused;
    RunCellEdit(0, &text, refused, reopen);
  }
  return began;
}

bool TCustomUniListView::RunCellEdit(uint16_t InjectKey, const String* StartText, String& Refused, bool& Reopen,
                                     const String& Typed) {
  Reopen = false;
  if (!FFocusedItem || !HandleAllocated()) return false;
  TCustomUniListItem* item = FFocusedItem;
  TUniListColumn* column = FFocusedColumn;
  const bool columnMode = (FLayout == ullReport || FLayout == ullGrid) && VisibleColumnCount() > 0;
  if (columnMode) {
    if (item->Span())
      column = nullptr;
    else if (!column)
      return false;
  }
  // Editing a refused text again, its reason stays in view.
  if (!StartText) HideEditingError();
  SetHotItem(nullptr, nullptr);
  if (columnMode && column)
    MakeCellVisible(item, column);
  else
    MakeItemVisible(item, true);
  if (!CanBeginEdit(item, column)) return false;
  HDC dc = GetDC(nullptr);
  HGDIOBJ oldFont = SelectObject(dc, Font().Handle());
  TRect er;
  const bool hasRect = GetEditRect(dc, item, column, true, er);
  SelectObject(dc, oldFont);
  ReleaseDC(nullptr, dc);
  if (!hasRect) return false;
  String text;
  if (StartText)
    text = *StartText;
  else
    item->GetText(column, true, text);
  const int imgPos = item->GetImagePosition(column);
  const TUniListTextAlign align = GetCellTextAlign(item, column);
  const TRect clientRect = ContentToClient(er);
  StopEditTimer();
  KillTimer(Handle(), ListViewDragScrollTimerId);
  ViewState &= ~(vsSelectOnlyPending | vsCtrlTogglePending | vsClickEditPending | vsDragArmed | vsDragging);
  ViewState |= vsEditing;
  FEditDiscarded = false;
  // The edit's own row: a row destroyed meanwhile writes null here.
  TCustomUniListItem* editItem = item;
  item->SetDestructionRef(&editItem);
  FEditItem = item;
  // Likewise the edit's column: a column deleted meanwhile writes null here.
  TUniListColumn* editColumn = column;
  TUniListColumn** savedColumnRef = FEditColumnRef;
  FEditColumnRef = &editColumn;
  const int savedMinWidth = FEditMinWidth;
  const TACOptions savedAC = FACOptions;
  const int kind = GetCellEditKind(item, column);
  uint32_t options = 0;
  if ((imgPos == 4) || align == ultaCenter) options |= seoCentered;
  if (FTextEditMode == temFull || FLayout == ullGrid)
    FEditMinWidth = clientRect.Width();
  else
    options |= seoAutoWidth;
  if (item->IsCellReadOnly(column)) options |= seoReadOnly;
  bool ran = false;
  TEditStatus status;
  auto cleanup = [&] {
    FEditMinWidth = savedMinWidth;
    FACOptions = savedAC;
    ViewState &= ~vsEditing;
    FEditItem = nullptr;
    FEditColumnRef = savedColumnRef;
    if (editItem) {
      editItem->SetDestructionRef(nullptr);
      if (column && !editColumn)
        InvalidateItem(editItem);
      else
        InvalidateItem(editItem, editColumn);
    }
    SetHotItem(nullptr, nullptr);
    ViewState |= vsHotSuspended;
  };
  try {
    if (kind <= 2) {
      FACOptions |= acoAutoSuggest | acoAutoAppend | acoUpDownKeyDropsList;
      TShowEditSettings settings;
      GetAutoCompleteStrings(item, column, settings.AutoCompleteStrings);
      settings.InjectKey = InjectKey;
      settings.InjectChars = Typed;
      settings.MaxLength = GetCellMaxLength(item, column);
      if (kind == 2) options |= seoMultiLine | seoAutoHeight;
      ran = ShowEdit(text, clientRect, options, Handle(), Font().Handle(), GetSysColor(COLOR_WINDOW),
                     GetSysColor(COLOR_WINDOWTEXT), status, &settings);
    } else if (kind == 3) {
      InvalidateItem(item);
      ViewState |= vsDropDownOpen;
      UpdateWindow(Handle());
      try {
        TRect cell = clientRect;
        TRect ir;
        if (GetItemRect(item, ir) && column) {
          TRect c = ContentToClient(TRect{column->DisplayX, ir.Top, column->DisplayX + column->DisplayWidth,
                                          ir.Bottom});
          cell = c;
        }
        OpenDropDown(item, column, cell);
      } catch (...) {
        ViewState &= ~vsDropDownOpen;
        throw;
      }
      ViewState &= ~vsDropDownOpen;
    } else {
      DoItemToggle(item, column);
    }
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
  const bool discarded = FEditDiscarded;
  FEditDiscarded = false;
  if (!ran || discarded) return true;
  // The commit goes to the edited cell, never to whatever has the focus
  // now; a row or column that went away during the edit takes nothing.
  if (!editItem || (column && !editColumn)) return true;
  if (status.LastKey == 27) {
    EditCancelled(editItem, column);
    return true;
  }
  HideEditingError();
  bool accepted;
  {
    // A key left queued (Alt+E, Ctrl+F, F10) acts after the save as it
    // would have with no editor open, rather than going with the input the
    // save's wait drops; a dialog of the save (its refusal) never gets it.
    std::optional<TKeepKeysWhileBusy> keys;
    if (status.KeyLeftQueued) keys.emplace();
    accepted = AcceptEditing(editItem, column, text);
  }
  if (!accepted) {
    // The key left queued (a shortcut, Alt) would end the editor opened
    // again below at once, and again for ever: it goes with the refusal.
    if (status.KeyLeftQueued) DropKeysTypedAhead();
    UpdateWindow(Handle());
    if (FEditingErrorHint && !FEditingErrorHint->Description.empty()) {
      POINT tl{clientRect.Left, clientRect.Top}, br{clientRect.Right, clientRect.Bottom};
      platform::win::ClientToScreen(Handle(), &tl);
      platform::win::ClientToScreen(Handle(), &br);
      FEditingErrorHint->ShowHint(TRect{tl.x, tl.y, br.x, br.y});
      // A key ended the edit on the same cell (Alt alone too): the editor
      // opens again with the typed text. A focus that went elsewhere drops
      // it.
      if (FKeepRefusedEdit && (status.LastKey != 0 || status.KeyLeftQueued) && FFocusedItem == editItem && FFocusedColumn == column &&
          CanBeginEdit(editItem, column)) {
        Refused = text;
        Reopen = true;
      }
    }
    return true;
  }
  UpdateWindow(Handle());
  const uint16_t key = status.LastKey;
  const TShiftState shift = status.LastShift;
  const bool tabNav = (key == 9 && (FEditNavSettings & unsEditTabNavigation)) ||
                      (key == 13 && (FEditNavSettings & unsEditEnterNavigation) &&
                       (FEditNavSettings & unsEditEnterNavigationAsTab));
  const bool vertNav = ((key == VK_UP || key == VK_DOWN) && (FEditNavSettings & unsEditUpDownNavigation)) ||
                       (key == 13 && (FEditNavSettings & unsEditEnterNavigation));
  auto focusCell = [&](TCustomUniListItem* it, TUniListColumn* c) {
    BeginSelectionChange();
    SetFocusedItem(it, c);
    ClearSelection(it);
    it->SetSelected(true);
    EndSelectionChange();
    if (c)
      MakeCellVisible(it, c);
    else
      MakeItemVisible(it, true);
  };
  if (tabNav) {
    if (FLayout == ullGrid) {
      Navigate(VK_TAB, shift & ssShift, true);
    } else {
      TCustomUniListItem* it = editItem;
      TUniListColumn* c = column;
      if (FindNextEditableCell(it, c, key == 9 ? 0 : 1, (shift & ssShift) ? 1 : 0)) {
        focusCell(it, c);
        PostMessageW(Handle(), WM_EDITFOCUSEDCELL, 0, 0);
      }
    }
  } else if (vertNav) {
    TCustomUniListItem* it = editItem;
    TUniListColumn* c = column;
    const bool up = key == VK_UP || (key == 13 && (shift & ssShift));
    if (FindNextEditableCell(it, c, key == 13 ? 1 : 2, up ? 3 : 2)) {
      focusCell(it, c);
      if (FLayout != ullGrid) PostMessageW(Handle(), WM_EDITFOCUSEDCELL, 0, 0);
    }
  } else if (key != 0) {
    // Without the editing navigation settings the ending key moves the
    // focus as it would have done outside the editor.
    Navigate(key, shift, false);
  }
  return true;
}

void TCustomUniListView::CancelCellEdit() {
  if (!(ViewState & vsEditing) || !FEditWnd) return;
  FEditDiscarded = true;
  EndEditLoop(0, 0);
  // The loop may be waiting for input: a message of its own wakes it.
  PostMessageW(FEditWnd, WM_NULL, 0, 0);
}

bool TCustomUniListView::CommitOpenEdit() {
  if (!(ViewState & vsEditing) || !FEditWnd || !FEditItem || !FEditColumnRef) return true;
  TCustomUniListItem* item = FEditItem;
  TUniListColumn* column = *FEditColumnRef;
  String text(static_cast<size_t>(GetWindowTextLengthW(FEditWnd)) + 1, u'\0');
  text.resize(static_cast<size_t>(std::max(0, GetWindowTextW(FEditWnd, text.data(), static_cast<int>(text.size())))));
  HideEditingError();
  bool accepted = false;
  try {
    accepted = AcceptEditing(item, column, text);
  } catch (...) {
    CancelCellEdit();
    throw;
  }
  if (!accepted && FEditWnd && FEditingErrorHint && !FEditingErrorHint->Description.empty()) {
    RECT r{};
    GetWindowRect(FEditWnd, &r);
    FEditingErrorHint->ShowHint(TRect{r.left, r.top, r.right, r.bottom});
    return false;
  }
  CancelCellEdit();
  return accepted;
}

bool TCustomUniListView::GridCharTyped(char16_t Char, bool FromKey) {
  const bool taken = FCellTakesChar;
  FCellTakesChar = false;
  // A character that came with a key of the grid's is the cell's when the
  // key left it to the character; one without a key (an input method's, a
  // compose sequence's) always is.
  if ((FromKey && !taken) || FLayout != ullGrid || (ViewState & vsEditing) || Char < 0x20 || Char == 0x7F)
    return false;
  if (!FFocusedItem || !CanEdit(FFocusedItem, FFocusedItem->Span() ? nullptr : FFocusedColumn) ||
      GetCellEditKind(FFocusedItem, FFocusedColumn) > 2)
    return false;
  // The rest of a composed text (a pair of surrogates) goes with it.
  String chars(1, Char);
  MSG next;
  while (PeekMessageW(&next, Handle(), WM_CHAR, WM_CHAR, PM_REMOVE | PM_NOYIELD)) chars += static_cast<char16_t>(next.wParam);
  StopEditTimer();
  TypeIntoFocusedCell(chars);
  return true;
}

bool TCustomUniListView::GridKeyDown(uint16_t Key, TShiftState Shift) {
  FCellTakesChar = false;
  if (!FFocusedItem || !CanEdit(FFocusedItem, FFocusedItem->Span() ? nullptr : FFocusedColumn)) return false;
  const int kind = GetCellEditKind(FFocusedItem, FFocusedColumn);
  const TShiftState mods = Shift & (ssShift | ssAlt | ssCtrl);
  if (kind <= 2) {
    // A character typed with AltGr (Ctrl+Alt: "@", "ł") starts the editing
    // with it, as any typed character does; it is no Ctrl shortcut.
    if (platform::vcl::IsAltGrCharacterKey(Key)) {
      StopEditTimer();
      EditFocusedCell(Key);
      return true;
    }
    if (Key == VK_RETURN) {
      StopEditTimer();
      PostMessageW(Handle(), WM_EDITFOCUSEDCELL, 0, 0);
      return true;
    }
    if (Key == 'C' && mods == ssCtrl) {
      String s;
      FFocusedItem->GetText(FFocusedColumn, true, s);
      if (!s.empty()) platform::vcl::Clipboard().SetAsText(s);
      return false;
    }
    if (Key == 'V' && mods == ssCtrl) {
      StopEditTimer();
      EditFocusedCell('V');
      return true;
    }
    // Esc types nothing: it cancels, and never opens an editor.
    const bool typing = (Key >= 21 && Key <= 32 && Key != VK_ESCAPE) || Key == 41 || Key == VK_DELETE ||
                        (Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z') || (Key >= 96 && Key <= 111) ||
                        Key == VK_F2 || (Key >= 186 && Key <= 223) || Key == 226 || Key == 229 || Key == 231;
    if (typing && !(Shift & (ssCtrl | ssAlt))) {
      StopEditTimer();
      // The character the key typed is on its way: it starts the editing,
      // as the key again would not give it (a dead key's accent with the
      // letter after it, "é"). A dead key alone waits for that letter.
      // (Text given without a key, queued behind it, carries no scan code.)
      MSG pending;
      if (PeekMessageW(&pending, Handle(), WM_CHAR, WM_DEADCHAR, PM_NOREMOVE | PM_NOYIELD) &&
          ((pending.lParam >> 16) & 0xFF) != 0) {
        FCellTakesChar = pending.message == WM_CHAR;
        return true;
      }
      EditFocusedCell(Key);
      return true;
    }
    return false;
  }
  if (kind == 3) {
    if (Key == VK_RETURN || Key == VK_SPACE || Key == 41 || Key == VK_F4) {
      StopEditTimer();
      PostMessageW(Handle(), WM_EDITFOCUSEDCELL, 0, 0);
      return true;
    }
    return false;
  }
  StopEditTimer();
  return CellKeyDown(Key, Shift, FFocusedColumn, FFocusedItem);
}

}  // namespace uni
