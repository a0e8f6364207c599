#include "platform/vcl/vcl_editclass.h"

#include "platform/vcl/vcl_memo.h"
#include "platform/vcl/vcl_stdctrls.h"
#include "platform/win/win_cursors.h"
#include "platform/win/win_user.h"

namespace platform::vcl {

using namespace platform::win;

namespace {

// Tells the window's parent, as the system edit does, before and after a
// change of the text shows.
void NotifyParent(HWND hwnd, WORD code) {
  if (HWND parent = GetParent(hwnd))
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), code),
                 reinterpret_cast<LPARAM>(hwnd));
}

TWinControl* MakeControl(HWND hwnd, const CREATESTRUCTW& cs) {
  DWORD style = static_cast<DWORD>(cs.style);
  String text = cs.lpszName ? String(cs.lpszName) : String();
  TWinControl* control;
  // The first text is given before the control has its window, so the
  // parent hears of no change while the window is being made.
  if (style & ES_MULTILINE) {
    auto* memo = new TMemo(nullptr);
    memo->ReadOnly = (style & ES_READONLY) != 0;
    memo->WantReturns = (style & ES_WANTRETURN) != 0;
    memo->SetText(text);
    memo->OnChange = [hwnd](TObject*) {
      NotifyParent(hwnd, EN_UPDATE);
      NotifyParent(hwnd, EN_CHANGE);
    };
    control = memo;
  } else {
    // The edit tells its parent of changes itself.
    auto* edit = new TEdit(nullptr);
    edit->ReadOnly = (style & ES_READONLY) != 0;
    if (style & ES_PASSWORD) edit->PasswordChar = u'*';
    if (style & ES_CENTER)
      edit->Alignment = TAlignment::taCenter;
    else if (style & ES_RIGHT)
      edit->Alignment = TAlignment::taRightJustify;
    edit->SetText(text);
    control = edit;
  }
  control->AdoptWindow(hwnd, cs);
  return control;
}

LRESULT EditClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE && !TWinControl::FindControl(hwnd))
    MakeControl(hwnd, *reinterpret_cast<const CREATESTRUCTW*>(lp));
  TWinControl* control = TWinControl::FindControl(hwnd);
  LRESULT result = TWinControl::MainWndProc(hwnd, msg, wp, lp);
  // The window is gone: the control that served it goes with it.
  if (msg == WM_NCDESTROY && control) delete control;
  return result;
}

}  // namespace

void RegisterEditClass() {
  WNDCLASSEXW existing;
  if (GetClassInfoExW(nullptr, u"EDIT", &existing)) return;
  WNDCLASSEXW wc;
  wc.lpfnWndProc = EditClassProc;
  wc.lpszClassName = u"EDIT";
  wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
  RegisterClassExW(&wc);
}

}  // namespace platform::vcl
