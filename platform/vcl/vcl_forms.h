// Forms, the application and the screen. TApplication runs the message loop
// (Run, ProcessMessages, HandleMessage): each message is first offered to
// the OnMessage receivers, key messages then to the focused control as a
// dialog key, and only then translated and dispatched. Exceptions that leave
// a handler go to HandleException and never out of the loop. TCustomForm
// is a top-level window that shows modally (ShowModal with ModalResult) or
// not, keeps its active control, and routes Tab, arrows, Enter and Escape.
#pragma once

#include <functional>
#include <vector>

#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_icons.h"

namespace platform::vcl {

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
                       mrClose = 8, mrHelp = 9, mrAll = 12, mrNoToAll = 13, mrYesToAll = 14;

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderIcons = uint32_t;
constexpr TBorderIcons biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8;
enum class TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TFormState = uint32_t;
constexpr TFormState fsCreating = 1, fsVisible = 2, fsShowing = 4, fsModal = 8, fsActivated = 16;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TCustomForm : public TCustomControl {
 public:
  // A form built in code (no form resource).
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle v);
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons v);
  TPosition Position = TPosition::poDesigned;
  bool KeyPreview = false;
  // The density the form is laid out for. A scaled form whose window is made
  // on a screen of another density is laid out again for it first, and
  // follows its window to screens of other densities (WM_DPICHANGED).
  int PixelsPerInch = 96;
  bool Scaled = true;
  // Minimised, maximised or normal, through the window's state (ShowWindow);
  // changes the user or the desktop makes are followed.
  TWindowState WindowState() const { return FWindowState; }
  void SetWindowState(TWindowState v);
  // While the form is minimised or maximised, setting its bounds sets the
  // bounds it returns to.
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  // The window's icon; an empty one shows the application's icon.
  TIcon& Icon() { return FIcon; }
  TFormState FormState() const { return FFormState; }

  TWinControl* ActiveControl() const { return FActiveControl; }
  // Focuses the control when the form is shown, else when it will be.
  void SetActiveControl(TWinControl* control);
  void FocusControl(TWinControl* control) { SetActiveControl(control); }
  bool Active() const { return FActive; }

  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult v) { FModalResult = v; }
  // Shows the form and runs the loop until ModalResult is set and the form
  // agrees to close; returns the result. Other forms are disabled meanwhile.
  TModalResult ShowModal();
  // What the form says, for a modal window that nobody can answer: its
  // caption and the texts of its controls, joined by " | ".
  virtual String ModalText();
  void Show();
  void Close();
  // Asks OnCloseQuery (and owned forms) whether the form may close.
  virtual bool CloseQuery();
  // Frees the form once the messages now queued have been handled.
  void Release();

  void SetVisible(bool v) override;
  // A form may be placed inside another control (the pages of the main
  // window are): its window is then a child window of that control's.
  void SetParent(TWinControl* AParent) override;
  bool SetFocusedControl(TWinControl* control) override;
  void ControlRemoving(TWinControl* control) override;
  bool PreviewsKeys() const override { return KeyPreview; }

  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

 protected:
  void CreateParams(TCreateParams& Params) override;
  // Lays the form out again at density M where it was laid out at D.
  void ScaleForDensity(int M, int D, const TRect* Self = nullptr);
  void CreateHandleDone() override;
  void DestroyWnd() override;
  void Dispatch(TMessage& Message) override;
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& Action);
  void Paint() override;

 private:
  friend class TApplication;
  void PlaceForShow();
  void ChooseOwnerWindow();
  void UpdateIcon();
  TIcon FIcon;
  // The placement of a window that is made again (RecreateWnd).
  bool FKeepPlacement = false;
  platform::win::WINDOWPLACEMENT FPlacement;
  void CloseModal();
  void Activated(bool active);
  TFormBorderStyle FBorderStyle = TFormBorderStyle::bsSizeable;
  TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
  TFormState FFormState = 0;
  TWindowState FWindowState = TWindowState::wsNormal;
  TWinControl* FActiveControl = nullptr;
  TModalResult FModalResult = mrNone;
  bool FActive = false;
  bool FPlaced = false;
};

class TForm : public TCustomForm {
 public:
  using TCustomForm::TCustomForm;
};

// The form that holds a control (its top-level parent), null if none.
TCustomForm* GetParentForm(const TControl* control);

// The client width of a dialog whose title bar shows Caption whole: the
// caption in bold of the font (a window manager draws titles in bold and a
// tab as a few blanks) beside the title bar's icon and buttons at the
// density Ppi. 0 for an empty caption.
int CaptionClientWidth(TFont& Font, const String& Caption, int Ppi);

using TExceptionEvent = std::function<void(TObject* Sender, Exception& E)>;
using TMessageEvent = std::function<void(platform::win::MSG& Msg, bool& Handled)>;
using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;
// A hook on the application's window: true when it handled the message.
using TWindowHook = std::function<bool(TMessage& Message)>;

class TApplicationEvents;

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  String Title;
  // The icon of forms without their own; at first use the program's icon
  // resource "MAINICON" when there is one.
  TIcon& Icon();
  TCustomForm* MainForm() const { return FMainForm; }
  // Makes a form owned by the application; the first one becomes the main form.
  template <class T>
  void CreateForm(T*& reference) {
    reference = new T(this);
    if (!FMainForm) FMainForm = reference;
  }
  // Shows the main form and runs the loop until Terminate (or the main form closes).
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Handles every message that is waiting, then returns.
  void ProcessMessages();
  // Handles one message, or idles (OnIdle, synchronized calls) and waits for one.
  void HandleMessage();
  // For a catch block: passes the exception being handled to the OnException
  // receivers, or shows it when there are none. EAbort is dropped.
  void HandleException(TObject* Sender);
  void ShowException(Exception& E);
  // The application's hidden window, made on first use.
  HWND Handle();
  // Help: the program has no help file, so these show nothing and answer false.
  bool HelpContext(int Context);
  bool HelpCommand(int Command, intptr_t Data);
  int HookMainWindow(TWindowHook hook);
  void UnhookMainWindow(int id);
  int ModalLevel() const { return FModalLevel; }

  // Tooltips: a control's Hint shows when its ShowHint is set and the pointer
  // rests on it for HintPause ms; it hides after HintHidePause ms, on a click
  // or a key, or when the pointer moves to another control.
  bool ShowHint = true;
  // Menu and toolbar hints name the item's shortcut: "Save (Ctrl+S)".
  bool HintShortCuts = true;
  UINT HintPause = 500;
  UINT HintHidePause = 2500;
  // The hint of the control under the pointer (shown or not).
  String Hint() const { return FHint; }
  // Sets the status hint (OnHint fires when it changes); menus set it to the
  // long hint of their selected item.
  void SetHint(const String& v);
  TNotifyEvent OnHint;
  void CancelHint();
  bool HintShowing() const;
  // Hint logic for a pointer move over Control that the message loop does not
  // see (a menu's own loop): the hint shows after HintPause, and again when
  // the pointer leaves the part of the control the shown hint belongs to.
  void HintMouseMessage(TControl* Control, const TPoint& ScreenPos);

  TExceptionEvent OnException;
  TMessageEvent OnMessage;
  TIdleEvent OnIdle;
  // How exceptions are shown when no receiver takes them; without it, in an
  // error message box with the application's title.
  std::function<void(Exception& E)> OnShowException;
  // Set while nobody is there to answer a modal window (the program ends
  // after its display went away or it was told to end): a modal window does
  // not show; it is handed here with its texts and gives mrCancel.
  std::function<void(const String& Texts)> OnUnansweredModal;
  bool NobodyAnswers = false;

 private:
  friend class TCustomForm;
  friend class TApplicationEvents;
  bool ProcessMessage(platform::win::MSG& msg);
  bool SendAppSysCommand(TMessage& m);
  void HintMessage(const platform::win::MSG& msg);
  void ShowHintNow();
  bool IsKeyMsg(platform::win::MSG& msg);
  void Idle();
  // The idle handlers once; true when they have nothing more to do.
  bool RunIdleHandlers();
  // In a modal loop on the headless backend (tests): true when the loop
  // would wait with nothing that can wake it, so that nobody answers.
  bool ModalStalled();
  void DoMessage(platform::win::MSG& msg, bool& handled);
  TCustomForm* FMainForm = nullptr;
  TIcon FIcon;
  bool FIconLoaded = false;
  bool FTerminated = false;
  int FModalLevel = 0;
  HWND FHandle = nullptr;
  std::vector<std::pair<int, TWindowHook>> FHooks;
  int FNextHook = 1;
  std::vector<TApplicationEvents*> FEvents;
  TControl* FHintControl = nullptr;
  TControl* FMouseControl = nullptr;  // the control under the pointer
  void MouseOver(TControl* control);
  bool FHintCancelled = false;
  bool InHintCursorRect(const TPoint& p) const;
  bool FHintNoneHere = false;  // the hint control had no hint where the pointer rested
  TRect FHintCursorRect;  // screen coordinates; empty: the whole control
  String FHint;
  class THintWindow* FHintWindow = nullptr;
  TApplicationEvents* FDispatching = nullptr;
  // The stop flag of the dispatch now running: each dispatch has its own,
  // so that a receiver's modal loop (a message box telling the user) does
  // not clear the stop it asked for before the loop.
  bool* FCancelFlag = nullptr;
  template <class F>
  void DispatchToReceivers(F&& Call);
};

// Receives the application's events beside others: each event goes to the
// receivers in the order they were made until one calls CancelDispatch.
class TApplicationEvents : public TComponent {
 public:
  explicit TApplicationEvents(TComponent* AOwner);
  ~TApplicationEvents() override;
  // Stops the event now being dispatched from reaching further receivers.
  void CancelDispatch();
  // Puts this receiver ahead of all others.
  void MakeFirstReceiver();

  TExceptionEvent OnException;
  TMessageEvent OnMessage;
  TIdleEvent OnIdle;
};

struct TMonitor {
  int MonitorNum = 0;
  TRect BoundsRect;
  TRect WorkareaRect;
  bool Primary = false;
  int Left() const { return BoundsRect.Left; }
  int Top() const { return BoundsRect.Top; }
  int Width() const { return BoundsRect.Width(); }
  int Height() const { return BoundsRect.Height(); }
};

class TScreen : public TComponent {
 public:
  explicit TScreen(TComponent* AOwner);

  TCursor Cursor() const { return gScreenCursor; }
  void SetCursor(TCursor v);
  // The cursor shown for a number: an installed one, else the standard one.
  platform::win::HCURSOR Cursors(TCursor index) const { return CursorHandle(index); }
  // Installs a cursor under a number (replacing the standard one of that
  // number); a null handle restores the standard one. The screen keeps it.
  void SetCursors(TCursor index, platform::win::HCURSOR handle);
  TCustomForm* ActiveForm() const { return FActiveForm; }
  TWinControl* ActiveControl() const { return FActiveControl; }
  int FormCount() const { return static_cast<int>(FForms.size()); }
  TCustomForm* Forms(int index) const { return FForms.at(static_cast<size_t>(index)); }
  int MonitorCount() const;
  TMonitor Monitors(int index) const;
  TMonitor PrimaryMonitor() const;
  // The monitor holding most of the rectangle (the nearest one otherwise).
  TMonitor MonitorFromRect(const TRect& r) const;
  TRect WorkAreaRect() const { return PrimaryMonitor().WorkareaRect; }
  TRect DesktopRect() const;
  int Width() const { return PrimaryMonitor().Width(); }
  int Height() const { return PrimaryMonitor().Height(); }
  int PixelsPerInch = 96;

  TNotifyEvent OnActiveFormChange;
  TNotifyEvent OnActiveControlChange;

 private:
  friend class TCustomForm;
  std::vector<TMonitor> AllMonitors() const;
  std::vector<TCustomForm*> FForms;
  TCustomForm* FActiveForm = nullptr;
  TWinControl* FActiveControl = nullptr;
};

// The program's application and screen objects; they live as long as the program.
extern TApplication* const Application;
extern TScreen* const Screen;

}  // namespace platform::vcl
