/*
 * Each thread keeps its own list of listener procedures with their users, and at most one Windows
 * hook of each kind that list needs. The three hook callbacks turn what Windows reports into a
 * THookProcCode and hand it to Notify, which calls the interested procedures. InstallHookProc and
 * UninstallHookProc keep a count per kind, so the system hook goes when its last user leaves.
 * Since the state is thread_local, an uninstall must come from the thread that installed.
 */
#include "libs/uni/src/uni_hooks.h"

#include <memory>
#include <vector>

#include "platform/win/win_user.h"

namespace uni {

using namespace platform::win;

namespace {

struct THookUserData {
  // Links to the user added before this one; null ends the chain.
  THookUserData* Prev = nullptr;
  void* User = nullptr;
  // The kinds this user is counted for in THookInfo::Counts, so that each is counted once and
  // given back once.
  THookTypes InstalledHookTypes = 0;
};

struct THookProcData {
  THookProc Proc = nullptr;
  THookProcCodes Codes = 0;
  // Head of a chain that is deleted by hand. Notify copies this struct, so a copy must not own or
  // free the nodes.
  THookUserData* LastUserData = nullptr;
};

struct THookInfo {
  // Both arrays are indexed by THookType; a null handle means that kind is not installed.
  HHOOK Handles[3] = {};
  int Counts[3] = {};
};

struct TThreadHooks {
  std::unique_ptr<THookInfo> Info;
  std::unique_ptr<std::vector<THookProcData>> Procs;
  ~TThreadHooks();
};

thread_local TThreadHooks gHooks;

THookType KindOf(THookProcCode c) {
  switch (c) {
    case hpPreDestroy: return htCBT;
    case hpGetMessage: return htGetMessage;
    default: return htCallWndProc;
  }
}

THookTypes KindsFor(THookProcCodes codes) {
  THookTypes r = 0;
  // Relies on the codes being consecutive. For hpSendActivate and hpPreDestroy, Codes is 1 | 8 = 9
  // and the result is 1 | 2 = 3: htCallWndProc and htCBT.
  for (int c = hpSendActivate; c <= hpGetMessage; ++c)
    if (codes & (1u << c)) r |= 1u << KindOf(static_cast<THookProcCode>(c));
  return r;
}

// Calls a procedure once per event however many users it has; the User pointer is a key for
// counting and is not passed on.
void Notify(THookProcCode code, HWND wnd, WPARAM wp, LPARAM lp) {
  if (!gHooks.Procs) return;
  // A copy: a procedure may install or remove hooks while it runs.
  std::vector<THookProcData> procs = *gHooks.Procs;
  for (const THookProcData& d : procs)
    if (d.Codes & HookCode(code)) {
      try {
        d.Proc(code, wnd, wp, lp);
      } catch (...) {
        // A listener's failure must not break the window's own message handling.
      }
    }
}

HHOOK HandleOf(THookType t) { return gHooks.Info ? gHooks.Info->Handles[t] : nullptr; }

LRESULT CallWndProcHook(int code, WPARAM wp, LPARAM lp) {
  // Read before Notify, because a listener may uninstall the hook and so clear the stored handle.
  HHOOK h = HandleOf(htCallWndProc);
  if (code == HC_ACTION) {
    const CWPSTRUCT* cwp = reinterpret_cast<const CWPSTRUCT*>(lp);
    switch (cwp->message) {
      case WM_ACTIVATE: Notify(hpSendActivate, cwp->hwnd, cwp->wParam, cwp->lParam); break;
      case WM_ACTIVATEAPP: Notify(hpSendActivateApp, cwp->hwnd, cwp->wParam, cwp->lParam); break;
      case WM_WINDOWPOSCHANGED: Notify(hpSendWindowPosChanged, cwp->hwnd, cwp->wParam, cwp->lParam); break;
    }
  }
  return CallNextHookEx(h, code, wp, lp);
}

LRESULT CBTHook(int code, WPARAM wp, LPARAM lp) {
  HHOOK h = HandleOf(htCBT);
  if (code == HCBT_DESTROYWND) Notify(hpPreDestroy, reinterpret_cast<HWND>(wp), 0, 0);
  // The next hook's result is returned unchanged, since a nonzero answer to a CBT hook prevents
  // the operation.
  return CallNextHookEx(h, code, wp, lp);
}

LRESULT GetMessageHook(int code, WPARAM wp, LPARAM lp) {
  HHOOK h = HandleOf(htGetMessage);
  if (code == HC_ACTION) Notify(hpGetMessage, nullptr, wp, lp);
  return CallNextHookEx(h, code, wp, lp);
}

void InstallSystemHook(THookType t) {
  // Both tables must stay in the order of THookType.
  static const int ids[3] = {WH_CALLWNDPROC, WH_CBT, WH_GETMESSAGE};
  static const HOOKPROC procs[3] = {CallWndProcHook, CBTHook, GetMessageHook};
  // With the current thread's id and no module, the hook sees this thread alone. On failure the
  // handle stays null, and the next InstallHookProc needing this kind tries again.
  gHooks.Info->Handles[t] = SetWindowsHookExW(ids[t], procs[t], nullptr, GetCurrentThreadId());
}

void FreeInfoWhenUnused() {
  THookInfo* info = gHooks.Info.get();
  if (!info) return;
  for (int t = 0; t < 3; ++t)
    if (info->Counts[t] || info->Handles[t]) return;
  gHooks.Info.reset();
}

TThreadHooks::~TThreadHooks() { RemoveAllHooks(); }

}  // namespace

void RemoveAllHooks() {
  // The listeners go before the hooks, so a hook that still fires finds no Procs and Notify
  // returns at once.
  auto& Procs = gHooks.Procs;
  auto& Info = gHooks.Info;
  if (Procs)
    for (THookProcData& d : *Procs)
      while (THookUserData* u = d.LastUserData) {
        d.LastUserData = u->Prev;
        delete u;
      }
  Procs.reset();
  if (!Info) return;
  for (HHOOK& h : Info->Handles)
    if (h) {
      UnhookWindowsHookEx(h);
      h = nullptr;
    }
  Info.reset();
}

void InstallHookProc(void* User, THookProc Proc, THookProcCodes Codes) {
  if (!gHooks.Procs) gHooks.Procs = std::make_unique<std::vector<THookProcData>>();
  if (!gHooks.Info) gHooks.Info = std::make_unique<THookInfo>();
  THookProcData* data = nullptr;
  for (THookProcData& d : *gHooks.Procs)
    if (d.Proc == Proc) data = &d;
  THookUserData* node = nullptr;
  if (data) {
    for (THookUserData* u = data->LastUserData; u; u = u->Prev)
      if (u->User == User) node = u;
    if (!node) {
      // The node has its own allocation, so it stays valid when the Procs vector grows or is
      // erased from.
      node = new THookUserData{data->LastUserData, User, 0};
      data->LastUserData = node;
    }
  } else {
    node = new THookUserData{nullptr, User, 0};
    gHooks.Procs->push_back(THookProcData{Proc, Codes, node});
  }
  THookTypes needed = KindsFor(Codes);
  for (int t = 0; t < 3; ++t) {
    if (!(needed & (1u << t))) continue;
    // Counts go by user and kind: a repeated call by the same user adds nothing, while two users
    // of one procedure make the count 2.
    if (!(node->InstalledHookTypes & (1u << t))) {
      ++gHooks.Info->Counts[t];
      node->InstalledHookTypes |= 1u << t;
    }
    if (!gHooks.Info->Handles[t]) InstallSystemHook(static_cast<THookType>(t));
  }
}

void UninstallHookProc(void* User, THookProc Proc) {
  if (!gHooks.Procs) return;
  auto& procs = *gHooks.Procs;
  for (size_t i = 0; i < procs.size(); ++i) {
    THookProcData& d = procs[i];
    if (d.Proc != Proc) continue;
    // Pointing at the link rather than the node lets the head and a later node be removed by the
    // same assignment.
    THookUserData** link = &d.LastUserData;
    while (*link && (*link)->User != User) link = &(*link)->Prev;
    THookUserData* node = *link;
    if (!node) return;
    *link = node->Prev;
    // Saved because the node is deleted before the counts are lowered.
    THookTypes held = node->InstalledHookTypes;
    delete node;
    // After the erase d no longer refers to this entry and must not be used.
    if (!d.LastUserData) procs.erase(procs.begin() + static_cast<std::ptrdiff_t>(i));
    if (THookInfo* info = gHooks.Info.get()) {
      for (int t = 0; t < 3; ++t)
        if ((held & (1u << t)) && --info->Counts[t] <= 0) {
          info->Counts[t] = 0;
          if (info->Handles[t]) UnhookWindowsHookEx(info->Handles[t]);
          info->Handles[t] = nullptr;
        }
      FreeInfoWhenUnused();
    }
    if (procs.empty()) gHooks.Procs.reset();
    return;
  }
}

HHOOK InstalledHookHandle(THookType Kind) { return HandleOf(Kind); }

}  // namespace uni
