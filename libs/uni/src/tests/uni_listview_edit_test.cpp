#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "libs/uni/src/uni_barpopup.h"
#include "libs/uni/src/uni_listview.h"
#include "platform/vcl/tests/vcl_test_util.h"
#include "platform/vcl/vcl_autocomplete.h"
#include "platform/vcl/vcl_classes.h"
#include "platform/vcl/vcl_hints.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "platform/win/win_backend.h"

namespace uni {
namespace {

using namespace vcltest;

// A control with an in-place editor; the editor's place is noted when it
// sees its first key.
class TEditHost : public TEditableControl {
 public:
  using TEditableControl::TEditableControl;
  RECT EditorRect{};
  int Chars = 0;
  std::function<void(UINT, WPARAM)> OnEditorMessage;
  LRESULT EditWndProc(UINT Msg, WPARAM WParam, LPARAM LParam) override {
    if (Msg == WM_KEYDOWN && EditorRect.right == 0) {
      GetWindowRect(EditWnd(), &EditorRect);
      POINT tl{EditorRect.left, EditorRect.top};
      platform::win::ScreenToClient(Handle(), &tl);
      EditorRect = RECT{tl.x, tl.y, tl.x + EditorRect.right - EditorRect.left, tl.y + EditorRect.bottom - EditorRect.top};
    }
    LRESULT r = TEditableControl::EditWndProc(Msg, WParam, LParam);
    if (OnEditorMessage) OnEditorMessage(Msg, WParam);
    return r;
  }

 protected:
  void KeyPress(char16_t& Key) override {
    ++Chars;
    TEditableControl::KeyPress(Key);
  }
};

class EditorTest : public FormFixture {
 protected:
  TEditHost* Host() {
    auto* h = Add<TEditHost>(0, 0, 300, 100);
    ShowAndFocus(h);
    return h;
  }
  TEditStatus Run(TEditHost* h, String& text, uint32_t options = 0, const TShowEditSettings* s = nullptr,
                  TRect r = TRect{10, 10, 110, 30}) {
    TEditStatus st;
    EXPECT_TRUE(h->ShowEdit(text, r, options, h->Handle(), nullptr, clWindow, clWindowText, st, s));
    return st;
  }
};

TEST_F(EditorTest, EndKeysAndWrittenBackText) {
  struct Case {
    std::function<void()> input;
    uint16_t lastKey;
    String text;
  };
  const Case cases[] = {
      {[] { InjectText(u"new"); Key(VK_TAB); }, 9, u"new"},
      {[] { InjectText(u"new"); Key(VK_RETURN); }, 13, u"new"},
      {[] { InjectText(u"new"); Key(VK_ESCAPE); }, 27, u"new"},  // written back even after Esc
      {[] { Key(VK_UP); }, VK_UP, u"old"},
      {[] { Key(VK_NEXT); }, VK_NEXT, u"old"},
  };
  for (const Case& c : cases) {
    TEditHost* h = Host();
    String text = u"old";
    c.input();
    TEditStatus st = Run(h, text);
    EXPECT_EQ(st.LastKey, c.lastKey);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(h->EditWnd(), nullptr);
    Pump();
    EXPECT_EQ(h->Chars, 0) << "the ending key typed into the control";
    EXPECT_EQ(GetFocus(), h->Handle());
    delete h;
  }
}

// A worker's call handed over to the main thread runs while the editor
// waits, as in the application's loop: here it ends the editing with Enter.
// (Without it the worker would wait until the editor closed; Escape a good
// while later ends the editing then.)
TEST_F(EditorTest, AWorkersCallRunsWhileTheEditorWaits) {
  TEditHost* h = Host();
  bool ranWhileEditing = false;
  std::thread worker([&] {
    TThread::Synchronize(nullptr, [&] {
      ranWhileEditing = h->InEditLoop();
      if (ranWhileEditing) Key(VK_RETURN);
    });
  });
  // The call is handed over before the editor opens.
  MSG m;
  for (int i = 0; i < 5000 && !PeekMessageW(&m, nullptr, WM_NULL, WM_NULL, PM_NOREMOVE); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const UINT_PTR late = SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    Key(VK_ESCAPE);
  });
  String text = u"old";
  const TEditStatus st = Run(h, text);
  KillTimer(nullptr, late);
  CheckSynchronize();  // the call, had the editor left it waiting
  worker.join();
  EXPECT_TRUE(ranWhileEditing);
  EXPECT_EQ(st.LastKey, 13);
}

TEST_F(EditorTest, AltCombinationStaysQueuedAndKeypadEntryKeepsEditing) {
  TEditHost* h = Host();
  String text = u"x";
  InjectKey(VK_MENU, true);
  Key('F');
  InjectKey(VK_MENU, false);
  TEditStatus st = Run(h, text);
  EXPECT_EQ(st.LastKey, 'F');
  MSG m;
  EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_SYSKEYDOWN, WM_SYSKEYDOWN, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>('F'));
  Pump();
  // Alt with the keypad digits enters a character: only releasing Alt ends it.
  InjectKey(VK_MENU, true);
  Key(VK_NUMPAD0 + 2);
  InjectKey(VK_MENU, false);
  st = Run(h, text);
  EXPECT_EQ(st.LastKey, 0);
  Pump();
}

// A shortcut typed into the editor (Ctrl+Shift+1, F5) ends the editing and
// is left for the control and its form, as an Alt combination is for the
// menus; it types nothing. Ctrl's editing keys stay with the editor.
TEST_F(EditorTest, ShortcutEndsTheEditingStaysQueuedAndTypesNothing) {
  struct Case {
    std::vector<int> Held;
    int Key;
  } cases[] = {{{VK_CONTROL, VK_SHIFT}, '1'}, {{VK_CONTROL}, 'Q'}, {{}, VK_F5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Key);
    TEditHost* h = Host();
    String text = u"R12";
    Key(VK_END);
    for (int k : c.Held) InjectKey(k, true);
    Key(c.Key);
    for (int k : c.Held) InjectKey(k, false);
    Key(VK_ESCAPE);  // ends an editing the shortcut did not end
    TEditStatus st = Run(h, text);
    EXPECT_EQ(st.LastKey, c.Key);
    EXPECT_EQ(text, u"R12");
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(c.Key));
    EXPECT_EQ(m.hwnd, h->Handle()) << "the control that edited takes the shortcut";
    Pump();
    delete h;
  }
  // Select all and type over it: Ctrl+A is the editor's own.
  TEditHost* h = Host();
  String text = u"old";
  Key(VK_END);
  InjectKey(VK_CONTROL, true);
  Key('A');
  InjectKey(VK_CONTROL, false);
  InjectText(u"new");
  Key(VK_RETURN);
  TEditStatus st = Run(h, text);
  EXPECT_EQ(st.LastKey, 13);
  EXPECT_EQ(text, u"new");
  delete h;
}

// AltGr (Ctrl with Alt) on a key where the layout has a character types it
// into the editor and the editing goes on: "@" and "€" on a German
// keyboard, "ł" on a Polish one. Where the layout has none there (a US
// keyboard) Ctrl+Alt stays a shortcut that ends the editing.
TEST_F(EditorTest, AltGrTypesTheLayoutsCharacter) {
  struct Case {
    const char* Layout;
    int Key;
    String Text;  // after "B3x", the AltGr key and "y" (keys of their US places)
    uint16_t LastKey;
  } cases[] = {{"de", 'Q', u"B3x@z", 13},
               {"de", 'E', u"B3x\u20ACz", 13},
               {"pl", 'L', u"B3x\u0142y", 13},
               {"us", 'Q', u"B3x", 'Q'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Layout) + " " + char(c.Key));
    platform::win::SelectKeyboardLayout(c.Layout);
    TEditHost* h = Host();
    String text;
    InjectKey(VK_SHIFT, true);
    Key('B');
    InjectKey(VK_SHIFT, false);
    Key('3');
    Key('X');
    InjectKey(VK_CONTROL, true);
    InjectKey(VK_MENU, true);
    Key(c.Key);
    InjectKey(VK_MENU, false);
    InjectKey(VK_CONTROL, false);
    Key('Y');
    Key(VK_RETURN);
    TEditStatus st = Run(h, text);
    EXPECT_EQ(st.LastKey, c.LastKey);
    EXPECT_EQ(text, c.Text);
    Pump();
    delete h;
  }
  platform::win::SelectKeyboardLayout("us");
}

TEST_F(EditorTest, ClickElsewhereEndsAndActsAndFocusLossEnds) {
  TEditHost* h = Host();
  auto* b = Add<TButton>(0, 150, 80, 25);
  int clicks = 0;
  b->OnClick = [&](TObject*) { ++clicks; };
  Pump();
  POINT p{10, 10};
  ClientToScreen(b->Handle(), &p);
  Click(p);
  String text = u"t";
  TEditStatus st = Run(h, text);
  EXPECT_EQ(st.LastKey, 0);
  Pump();
  EXPECT_EQ(clicks, 1);
  // A click on the guarded control itself is swallowed but still ends the editing.
  h->SetFocus();
  Pump();
  POINT q{200, 50};
  ClientToScreen(h->Handle(), &q);
  Click(q);
  st = Run(h, text);
  EXPECT_EQ(st.LastKey, 0);
  Pump();
}

TEST_F(EditorTest, AutoWidthLimits) {
  TEditHost* h = Host();
  HDC dc = GetDC(nullptr);
  SelectObject(dc, h->Font().Handle());
  SIZE sz;
  GetTextExtentPoint32W(dc, u"abcdef", 6, &sz);
  ReleaseDC(nullptr, dc);
  struct Case {
    String text;
    uint32_t options;
    int left, width;
  };
  const String longText(200, u'w');
  const Case cases[] = {
      {u"", seoAutoWidth, 10, 28},
      {u"abcdef", seoAutoWidth, 10, std::max(28, static_cast<int>(sz.cx) + 10)},
      {longText, seoAutoWidth, 10, 290},               // stops at the client's right edge
      {longText, seoAutoWidth | seoCentered, 0, 300},  // at most the client width
  };
  for (const Case& c : cases) {
    h->EditorRect = RECT{};
    String text = c.text;
    Key(VK_ESCAPE);
    Run(h, text, c.options);
    EXPECT_EQ(h->EditorRect.left, c.left) << c.options;
    EXPECT_EQ(h->EditorRect.right - h->EditorRect.left, c.width) << c.options;
    Pump();
  }
}

TEST_F(EditorTest, AutocompleteKeepsUpDownAndItsList) {
  TEditHost* h = Host();
  TShowEditSettings s;
  s.AutoCompleteStrings = {u"Alpha", u"Alpine", u"Beta"};
  // Typing completes with the first match; Down moves in the list instead of ending.
  String text;
  InjectText(u"al");
  Key(VK_DOWN);
  Key(VK_DOWN);
  Key(VK_RETURN);
  TEditStatus st = Run(h, text, 0, &s);
  EXPECT_EQ(st.LastKey, 13);
  EXPECT_EQ(text, u"Alpine");
  Pump();
  // A click into the drop-down picks there and keeps the editor open.
  bool clicked = false;
  h->OnEditorMessage = [&](UINT msg, WPARAM) {
    if (msg != WM_CHAR || clicked) return;
    RECT er;
    GetWindowRect(h->EditWnd(), &er);
    HWND list = WindowFromPoint(POINT{er.left + 5, er.bottom + 3});
    if (!list || !platform::vcl::IsAutoSuggestWindow(list)) return;
    clicked = true;
    RECT r;
    GetWindowRect(list, &r);
    Click(POINT{r.left + 5, r.bottom - 5});
    Key(VK_RETURN);
  };
  text.clear();
  InjectText(u"al");
  st = Run(h, text, 0, &s);
  EXPECT_TRUE(clicked);
  EXPECT_EQ(st.LastKey, 13);
  EXPECT_EQ(text, u"Alpine");
  Pump();
}

TEST(EnumStringTest, NextSkipResetClone) {
  TEnumString e({u"a", u"b", u"c"});
  String out[2];
  ULONG got = 0;
  EXPECT_EQ(e.Next(2, out, &got), platform::vcl::S_OK);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(out[1], u"b");
  EXPECT_EQ(e.Next(2, out, &got), platform::vcl::S_FALSE);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(out[0], u"c");
  e.Reset();
  EXPECT_EQ(e.Skip(2), platform::vcl::S_OK);
  EXPECT_EQ(e.Skip(1), platform::vcl::S_FALSE);  // past the end: back to the start
  EXPECT_EQ(e.Next(1, out, nullptr), platform::vcl::S_OK);
  EXPECT_EQ(out[0], u"a");
  std::shared_ptr<platform::vcl::IEnumString> clone;
  EXPECT_EQ(e.Clone(&clone), platform::vcl::E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);
}

// ------------------------------------------------------------------ cell editing

class TEditView : public TUniListView {
 public:
  using TUniListView::TUniListView;
  struct TCommit {
    TCustomUniListItem* Item;
    TUniListColumn* Column;
    String Text;
  };
  std::vector<TCommit> Commits, Cancels;
  bool Refuse = false;
  int Kind = 0;
  int DropDowns = 0;
  RECT EditorRect{};
  bool AcceptEditing(TCustomUniListItem* Item, TUniListColumn* Column, const String& Text) override {
    if (Refuse) {
      SetEditingError(u"Not a valid value");
      return false;
    }
    Commits.push_back({Item, Column, Text});
    return true;
  }
  void EditCancelled(TCustomUniListItem* Item, TUniListColumn* Column) override {
    Cancels.push_back({Item, Column, u""});
  }
  int GetCellEditKind(TCustomUniListItem*, TUniListColumn*) override { return Kind; }
  bool MayBegin = true;
  bool CanBeginEdit(TCustomUniListItem* Item, TUniListColumn* Column) override {
    return MayBegin && TUniListView::CanBeginEdit(Item, Column);
  }
  int MenuWidth = 0;
  bool OpenFlagSeen = false;
  String Picked;  // the caption of the item picked (the menu is gone afterwards)
  std::function<void()> BeforePopup;  // the user's input to the menu
  void DoCellDropDown(TCustomUniListItem* Item, TUniListColumn* Column, const TRect& R,
                      TUBPopupMenu* Menu) override {
    ++DropDowns;
    MenuWidth = Menu->MinPopupWidth;
    OpenFlagSeen = (GetViewState() & vsDropDownOpen) != 0;
    new TUBItem(Menu->Items(), -1, u"One");
    auto* two = new TUBItem(Menu->Items(), -1, u"Two");
    two->OnClick = [this, two](TObject*) { Picked = two->Caption(); };
    if (BeforePopup) BeforePopup();
    TUniListView::DoCellDropDown(Item, Column, R, Menu);
  }
  LRESULT EditWndProc(UINT Msg, WPARAM WParam, LPARAM LParam) override {
    if (Msg == WM_KEYDOWN && EditorRect.right == 0) GetWindowRect(EditWnd(), &EditorRect);
    return TUniListView::EditWndProc(Msg, WParam, LParam);
  }
};

class CellEditTest : public FormFixture {
 protected:
  TEditView* View(TUniListLayout layout, int rows = 3, int cols = 2) {
    auto* v = Add<TEditView>(0, 0, 300, 200);
    for (int c = 0; c < cols; ++c) new TUniListColumn(v);
    for (int r = 0; r < rows; ++r) new TUniListItem(v, u"row" + platform::rtl::IntToStr(r));
    v->SetLayout(layout);
    ShowAndFocus(v);
    v->SetFocusedItem(v->GetItem(0), v->GetColumn(0));
    return v;
  }
};

TEST_F(CellEditTest, TypingStartsAnEditWithTheLetter) {
  TEditView* v = View(ullGrid);
  InjectKey('X', true);
  InjectKey('X', false);
  Key(VK_RETURN);
  Application->ProcessMessages();
  Pump();
  ASSERT_EQ(v->Commits.size(), 1u);
  EXPECT_EQ(v->Commits[0].Text, u"x");
  EXPECT_EQ(v->Commits[0].Item, v->GetItem(0));
}

TEST_F(CellEditTest, CopyAndPasteInTheGrid) {
  TEditView* v = View(ullGrid);
  PutOnClipboard(u"other");
  Press('C', platform::vcl::ssCtrl);
  EXPECT_EQ(ClipboardText(), u"row0");
  EXPECT_TRUE(v->Commits.empty());
  PutOnClipboard(u"pasted");
  HoldModifiers(platform::vcl::ssCtrl, true);
  Key('V');
  HoldModifiers(platform::vcl::ssCtrl, false);
  Key(VK_RETURN);
  Application->ProcessMessages();
  Pump();
  ASSERT_EQ(v->Commits.size(), 1u);
  EXPECT_EQ(v->Commits[0].Text, u"pasted");
}

TEST_F(CellEditTest, EscCancelsWithoutCommit) {
  TEditView* v = View(ullReport);
  InjectText(u"zz");
  Key(VK_ESCAPE);
  EXPECT_TRUE(v->PerformEdit(v->GetItem(1), v->GetColumn(1)));
  Pump();
  EXPECT_TRUE(v->Commits.empty());
  ASSERT_EQ(v->Cancels.size(), 1u);
  EXPECT_EQ(v->Cancels[0].Item, v->GetItem(1));
  EXPECT_EQ(v->Cancels[0].Column, v->GetColumn(1));
}

TEST_F(CellEditTest, EscOnAGridCellOpensNoEditor) {
  // Esc types nothing: it is not the first key of an edit. An editor that
  // it opened anyway is noted and closed a moment later.
  TEditView* v = View(ullGrid);
  static bool opened;
  opened = false;
  static TEditView* view;
  view = v;
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    opened = view->EditWnd() != nullptr;
    if (opened) Key(VK_ESCAPE);
  });
  Key(VK_ESCAPE);
  Application->ProcessMessages();
  Pump();
  KillTimer(nullptr, timer);
  EXPECT_FALSE(opened);
  EXPECT_EQ(v->EditWnd(), nullptr);
  EXPECT_TRUE(v->Commits.empty());
  EXPECT_TRUE(v->Cancels.empty());
}

TEST_F(CellEditTest, TabNavigationReportAgainstGrid) {
  TEditView* v = View(ullReport);
  v->SetEditNavSettings(unsEditTabNavigation);
  // Report: Tab commits and re-opens the editor on the next cell, wrapping rows.
  InjectText(u"a");
  Key(VK_TAB);
  InjectText(u"b");
  Key(VK_TAB);
  InjectText(u"c");
  Key(VK_ESCAPE);
  v->PerformEdit(v->GetItem(0), v->GetColumn(1));
  Pump();
  ASSERT_EQ(v->Commits.size(), 2u);
  EXPECT_EQ(v->Commits[1].Item, v->GetItem(1));
  EXPECT_EQ(v->Commits[1].Column, v->GetColumn(0));
  ASSERT_EQ(v->Cancels.size(), 1u);
  EXPECT_EQ(v->Cancels[0].Column, v->GetColumn(1));
  delete v;
  // Grid: Tab commits and moves the cell focus only.
  TEditView* g = View(ullGrid);
  g->SetEditNavSettings(unsEditTabNavigation);
  InjectText(u"a");
  Key(VK_TAB);
  g->PerformEdit(g->GetItem(0), g->GetColumn(0));
  Pump();
  EXPECT_EQ(g->Commits.size(), 1u);
  EXPECT_EQ(g->FocusedColumn(), g->GetColumn(1));
  EXPECT_EQ(g->EditWnd(), nullptr);
}

TEST_F(CellEditTest, FullAgainstSmallEditorWidth) {
  TEditView* v = View(ullReport);
  v->GetColumn(0)->SetWidth(200);
  Pump();
  auto width = [&](TUniListTextEditMode mode) {
    v->SetTextEditMode(mode);
    v->EditorRect = RECT{};
    Key(VK_ESCAPE);
    v->PerformEdit(v->GetItem(0), v->GetColumn(0));
    Pump();
    return v->EditorRect.right - v->EditorRect.left;
  };
  const int full = width(temFull), small = width(temSmall);
  EXPECT_EQ(full, v->GetColumn(0)->DisplayWidthValue());
  EXPECT_LT(small, full / 2);
}

// At least two seconds, longer when its words take longer to read.
TEST_F(CellEditTest, RefusedTextShowsHintLongEnoughToReadIt) {
  TEditView* v = View(ullReport);
  v->Refuse = true;
  InjectText(u"bad");
  Key(VK_RETURN);
  v->PerformEdit(v->GetItem(0), v->GetColumn(0));
  Pump();
  ASSERT_NE(v->EditingErrorHint(), nullptr);
  EXPECT_TRUE(v->EditingErrorHint()->ShowingHint());
  EXPECT_EQ(v->EditingErrorHint()->Description, u"Not a valid value");
  EXPECT_EQ(v->FocusedItem(), v->GetItem(0));
  const int shown = v->EditingErrorHint()->ShownFor();
  EXPECT_GE(shown, 2000);
  EXPECT_EQ(v->EditingErrorHint()->HideAfter, 2000);
  Headless()->SetAutoAdvance(false);
  Headless()->Advance(shown - 1);
  Pump();
  EXPECT_TRUE(v->EditingErrorHint()->ShowingHint());
  Headless()->Advance(2);
  Pump();
  EXPECT_FALSE(v->EditingErrorHint()->ShowingHint());
  Headless()->SetAutoAdvance(true);
}

TEST_F(CellEditTest, RowDeletedDuringTheEdit) {
  // A posted message deletes rows while the editor's loop runs: no raise
  // from the destructor, and the commit goes to the edited cell or nowhere.
  for (int deleted : {0, 2}) {
    for (uint16_t end : {uint16_t(VK_RETURN), uint16_t(VK_ESCAPE)}) {
      TEditView* v = View(ullReport);
      v->SetEditNavSettings(unsEditEnterNavigation);
      TCustomUniListItem* edited = v->GetItem(0);
      TCustomUniListItem* victim = v->GetItem(deleted);
      HWND helper = AllocateHWnd([&](TMessage& m) {
        if (m.Msg == WM_USER + 7) delete victim;
      });
      PostMessageW(helper, WM_USER + 7, 0, 0);
      InjectText(u"v");
      Key(end);
      Key(VK_ESCAPE);  // ends the editor that Enter opens on the next row
      EXPECT_NO_THROW(v->PerformEdit(edited, v->GetColumn(0)));
      Pump();
      if (deleted == 0) {
        EXPECT_TRUE(v->Commits.empty());
        EXPECT_TRUE(v->Cancels.empty());
        EXPECT_EQ(v->FocusedItem(), nullptr);  // nothing navigated
      } else if (end == VK_RETURN) {
        ASSERT_EQ(v->Commits.size(), 1u);
        EXPECT_EQ(v->Commits[0].Item, edited);
        EXPECT_EQ(v->FocusedItem(), v->GetItem(1));  // Enter moved down
      } else {
        ASSERT_EQ(v->Cancels.size(), 1u);
        EXPECT_EQ(v->Cancels[0].Item, edited);
      }
      DeallocateHWnd(helper);
      delete v;
    }
  }
}

TEST_F(CellEditTest, ColumnDeletedDuringTheEdit) {
  // The edited column or another one goes while the editor runs: the
  // clean-up repaints the row and nothing is committed to a freed column.
  for (int deleted : {1, 0}) {
    TEditView* v = View(ullReport);
    TUniListColumn* victim = v->GetColumn(deleted);
    HWND helper = AllocateHWnd([&](TMessage& m) {
      if (m.Msg == WM_USER + 7) delete victim;
    });
    PostMessageW(helper, WM_USER + 7, 0, 0);
    InjectText(u"v");
    Key(VK_RETURN);
    TUniListColumn* edited = v->GetColumn(1);
    EXPECT_NO_THROW(v->PerformEdit(v->GetItem(0), edited));
    Pump();
    if (deleted == 1) {
      EXPECT_TRUE(v->Commits.empty());
    } else {
      ASSERT_EQ(v->Commits.size(), 1u);
      EXPECT_EQ(v->Commits[0].Column, edited);
    }
    DeallocateHWnd(helper);
    delete v;
  }
}

TEST_F(CellEditTest, PerformEditAnswersWhetherAnEditTookPlace) {
  TEditView* v = View(ullReport);
  Key(VK_ESCAPE);
  EXPECT_TRUE(v->PerformEdit(v->GetItem(0), v->GetColumn(0)));
  Pump();
  v->MayBegin = false;
  EXPECT_FALSE(v->PerformEdit(v->GetItem(1), v->GetColumn(0)));
  v->MayBegin = true;
  EXPECT_FALSE(v->PerformEdit(v->GetItem(1), nullptr));  // a report row needs a cell
  EXPECT_FALSE(v->PerformEdit(nullptr, v->GetColumn(0)));
  EXPECT_TRUE(v->Cancels.size() == 1u && v->Commits.empty());
}

TEST_F(CellEditTest, EndingKeyNavigatesWithoutEditNavigation) {
  // Without the navigation settings Tab and Enter end the edit and then
  // act as they do on the grid: Tab moves to the next cell.
  TEditView* g = View(ullGrid);
  InjectText(u"a");
  Key(VK_TAB);
  EXPECT_TRUE(g->PerformEdit(g->GetItem(0), g->GetColumn(0)));
  Pump();
  ASSERT_EQ(g->Commits.size(), 1u);
  EXPECT_EQ(g->FocusedItem(), g->GetItem(0));
  EXPECT_EQ(g->FocusedColumn(), g->GetColumn(1));
  EXPECT_EQ(g->EditWnd(), nullptr);
  // Down without the up/down setting still moves the focus a row down.
  InjectText(u"b");
  Key(VK_DOWN);
  EXPECT_TRUE(g->PerformEdit(g->GetItem(0), g->GetColumn(0)));
  Pump();
  EXPECT_EQ(g->FocusedItem(), g->GetItem(1));
}

TEST_F(CellEditTest, CustomAndDropDownCellsReactToOneClick) {
  TEditView* v = View(ullGrid);
  int toggles = 0;
  v->OnItemToggle = [&](TObject*, TCustomUniListItem*, TUniListColumn*) { ++toggles; };
  auto clickCell = [&](int row, int col) {
    TRect r;
    v->GetItemRect(v->GetItem(row), r);
    POINT p{v->GetColumn(col)->DisplayLeft() + 10, v->HeaderHeight() + (r.Top + r.Bottom) / 2};
    ClientToScreen(v->Handle(), &p);
    Click(p);
    Pump();
    Headless()->Advance(10);  // the click-to-edit delay of the grid
    Pump();
  };
  v->Kind = 4;
  clickCell(1, 1);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(v->FocusedItem(), v->GetItem(1));
  Press(VK_SPACE);
  EXPECT_EQ(toggles, 2);
  // The drop-down's menu is as wide as the cell; a pick reaches its item.
  v->Kind = 3;
  v->BeforePopup = [] {
    Key(VK_DOWN);
    Key(VK_DOWN);
    Key(VK_RETURN);
  };
  clickCell(2, 0);
  EXPECT_EQ(v->DropDowns, 1);
  EXPECT_TRUE(v->OpenFlagSeen);
  EXPECT_EQ(v->MenuWidth, v->GetColumn(0)->DisplayWidthValue());
  Pump();
  EXPECT_EQ(v->Picked, u"Two");
  EXPECT_FALSE(v->GetViewState() & vsDropDownOpen);
  v->BeforePopup = [] { Key(VK_ESCAPE); };
  Press(VK_F4);
  Pump();
  EXPECT_EQ(v->DropDowns, 2);
  // A text cell opens its editor on a double click.
  v->Kind = 0;
  TRect r;
  v->GetItemRect(v->GetItem(2), r);
  POINT p{v->GetColumn(0)->DisplayLeft() + 10, v->HeaderHeight() + (r.Top + r.Bottom) / 2};
  ClientToScreen(v->Handle(), &p);
  Click(p);
  Click(p);
  Key(VK_ESCAPE);
  Pump();
  EXPECT_EQ(v->Cancels.size(), 1u);
}

}  // namespace
}  // namespace uni
