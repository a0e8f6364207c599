// The main form's dialogs: the sign-in prompt and dialogs, the dialogs that
// start-up creates, the update-error dialog and the notice of trouble with
// the program's files.
#include <cstdio>
#include <mutex>
#include <utility>

#include "libs/layoutengine/src/layout_richcontrol.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/file_trouble.h"
#include "libs/typs/translation.h"
#include "libs/typs/verinfo.h"
#include "libs/uni/src/uni_dialogbuilder.h"
#include "libs/uni/src/uni_stddialogs.h"
#include "velmora/shell/base_dlg.h"
#include "velmora/shell/dialog_login.h"
#include "velmora/shell/dlg_about.h"
#include "velmora/shell/dlg_keyboard_shortcuts.h"
#include "velmora/shell/dlg_sign_in_prompt.h"
#include "velmora/shell/log_view_dlg.h"
#include "velmora/shell/main_form.h"

namespace velmora {

using namespace platform::vcl;

namespace {

// The trouble reported and not yet said, and the window that says it. Never
// freed: a settings write behind the window thread may report at the very
// end of the program.
struct TFileTroubleQueue {
  std::mutex Lock;
  std::vector<String> Texts;
  platform::win::HWND Window = nullptr;
  bool Showing = false;
};

TFileTroubleQueue& FileTroubleQueue() {
  static auto* queue = new TFileTroubleQueue;
  return *queue;
}

}  // namespace

void InstallFileTroubleNotice() {
  typs::SetFileTroubleNotice([](const String& Text) {
    TFileTroubleQueue& queue = FileTroubleQueue();
    platform::win::HWND window = nullptr;
    {
      std::lock_guard<std::mutex> lock(queue.Lock);
      queue.Texts.push_back(Text);
      window = queue.Window;
    }
    if (window) platform::win::PostMessageW(window, UM_SHOW_FILE_TROUBLE, 0, 0);
  });
}

void UninstallFileTroubleNotice() {
  typs::SetFileTroubleNotice(nullptr);
  TFileTroubleQueue& queue = FileTroubleQueue();
  std::vector<String> unsaid;
  {
    std::lock_guard<std::mutex> lock(queue.Lock);
    unsaid = std::exchange(queue.Texts, {});
  }
  // Met too late for the window (settings that could not be saved at the
  // end): the terminal hears of them instead.
  for (const String& text : unsaid) {
    const platform::rtl::RawByteString line = platform::rtl::StringToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

namespace {

// The notice's text, laid out by the layout engine: its lines break only
// where the Unicode rules let a line break (after a blank, a hyphen or a
// path's "/"), never inside a file's name or before the "." or ":" after
// it, and it keeps within the dialog's margins however long a name is.
// Dialog units: the readable width of the message boxes.
constexpr int kNoticeWrapWidth = 240;

class TNoticeTextWidget : public uni::TWidget {
 public:
  TNoticeTextWidget(uni::TContainer* AParent, const String& Text) : uni::TWidget(AParent) {
    LabelLayout = uni::llTopNoIndent;
    FText = std::make_unique<layout::TRichContentControl>(nullptr);
    FText->SetParent(GetChildHost());
    FText->SetParentFont(true);
    FText->SetColor(clWindow);
    FText->SetTabStop(false);
    // Paragraphs at the blank lines between the troubles.
    size_t from = 0;
    for (;;) {
      const size_t gap = Text.find(u"\n\n", from);
      layout::TParagraph* p = FText->Flow()->CreateParagraph();
      p->Add(Text.substr(from, gap == String::npos ? String::npos : gap - from));
      if (gap == String::npos) break;
      p->SpaceAfter = 8;
      from = gap + 2;
    }
  }
  ~TNoticeTextWidget() override { FText.reset(); }
  layout::TRichContentControl* Ctl() const { return FText.get(); }

  void MeasureContent(platform::win::HDC DC, const uni::TDLU& DLU, int W, bool SecondPass) override {
    uni::TWidget::MeasureContent(DC, DLU, W, SecondPass);
    // First its natural size within the readable width of a message, then
    // laid out to the width the dialog gives it.
    const TPoint extent = FText->ContentExtent(SecondPass ? W : DLU.H(kNoticeWrapWidth));
    ContentSz = extent;
    if (SecondPass) FText->SetBounds(ContentPos.X, ContentPos.Y, W, extent.Y);
  }

 private:
  std::unique_ptr<layout::TRichContentControl> FText;
};

}  // namespace

void ShowFileTroubleNotice(const String& Text) {
  auto d = std::make_unique<uni::TDialogBuilder>(nullptr);
  d->SetCaption(typs::TranslateKey(u"[application]Korvanthe Velmora"));
  uni::TContainer* header =
      d->CreateHeader(typs::TranslateKey(u"[err]Trouble with the program's files"), String(), kNoticeWrapWidth);
  header->SetDialogIconType(TMsgDlgType::mtWarning);
  new TNoticeTextWidget(header, Text);
  auto* buttons = new uni::TButtonSetWidget(new uni::TContainer(d->Root()));
  uni::TButtonEx* ok = buttons->AddButton(uni::DefaultOkCaption());
  ok->ModalResult = mrOk;
  ok->SetDefault(true);
  ok->Cancel = true;
  d->Execute();
}

void TfrmMain::SayFileTroubleHere(bool Here) {
  TFileTroubleQueue& queue = FileTroubleQueue();
  bool waiting = false;
  {
    std::lock_guard<std::mutex> lock(queue.Lock);
    if (!Here) {
      if (HandleAllocated() && queue.Window == Handle()) queue.Window = nullptr;
      return;
    }
    queue.Window = Handle();
    waiting = !queue.Texts.empty();
  }
  if (waiting) platform::win::PostMessageW(Handle(), UM_SHOW_FILE_TROUBLE, 0, 0);
}

void TfrmMain::ShowFileTrouble() {
  TFileTroubleQueue& queue = FileTroubleQueue();
  std::vector<String> texts;
  {
    std::lock_guard<std::mutex> lock(queue.Lock);
    // What comes while one notice is open is said by the next.
    if (queue.Showing) return;
    texts.swap(queue.Texts);
    queue.Showing = !texts.empty();
  }
  if (texts.empty()) return;
  String all;
  for (const String& t : texts) all += (all.empty() ? u"" : u"\n\n") + t;
  try {
    if (OnShowFileTrouble)
      OnShowFileTrouble(all);
    else
      ShowFileTroubleNotice(all);
  } catch (...) {
    std::lock_guard<std::mutex> lock(queue.Lock);
    queue.Showing = false;
    throw;
  }
  bool more = false;
  {
    std::lock_guard<std::mutex> lock(queue.Lock);
    queue.Showing = false;
    more = !queue.Texts.empty();
  }
  if (more && HandleAllocated()) platform::win::PostMessageW(Handle(), UM_SHOW_FILE_TROUBLE, 0, 0);
}

std::function<void(TStartupDialogs& Dialogs)> CreateStartupDialogs = [](TStartupDialogs& Dialogs) {
  auto logSource = std::make_shared<TAppLogDataSource>();
  Dialogs.LogDataSource = logSource;
  Dialogs.LogWindow.reset(TLogViewDlg::CreateNew(nullptr, logSource.get()));
  Dialogs.AboutWindow = std::make_shared<TAboutDlg>(nullptr);
  Dialogs.KeyboardShortcutsDlg = std::make_shared<TKeyboardShortcutsDlg>(nullptr);
};

void TfrmMain::CreateDialogs() {
  TStartupDialogs dialogs;
  try {
    CreateStartupDialogs(dialogs);
    FLogWindow = std::move(dialogs.LogWindow);
    FAboutWindow = std::move(dialogs.AboutWindow);
    FKeyboardShortcutsDlg = std::move(dialogs.KeyboardShortcutsDlg);
    FLogDataSource = std::move(dialogs.LogDataSource);
    typs::WriteLogEntry(typs::llInfo, u"main", u"Starting Application", u"version: " + typs::AppVersionString);
  } catch (...) {
    // Start-up goes on without them; their menu commands do nothing. The
    // log viewer goes before the data source it reads.
    dialogs.LogWindow.reset();
    dialogs.AboutWindow.reset();
    dialogs.KeyboardShortcutsDlg.reset();
    dialogs.LogDataSource.reset();
    FreeDialogs();
  }
}

void TfrmMain::FreeDialogs() {
  FLogWindow.reset();
  FAboutWindow.reset();
  FKeyboardShortcutsDlg.reset();
  FLogDataSource.reset();
}

void TfrmMain::ExecuteDialog(TBaseDlg* Dialog) {
  if (Dialog) Dialog->Execute();
}

void TfrmMain::ShowUpdateError(const String& Message) {
  if (OnShowUpdateError)
    OnShowUpdateError(Message);
  else
    ShowUpdateErrorDlg(Message);
}

void TfrmMain::SignIn() {
  if (std::unique_ptr<TUser> user = RunSignInDialog(this)) SignIn(std::move(user));
}

void TfrmMain::ShowSignInDialog(const String& Title, const String& MainInstruction, const String& Description,
                                bool AllowSignIn) {
  bool signIn = false;
  if (OnShowSignInDialog) {
    signIn = OnShowSignInDialog(Title, MainInstruction, Description, AllowSignIn);
  } else {
    TSignInPromptDialog d(this, Title, MainInstruction, Description, AllowSignIn);
    signIn = d.Execute() == mrOk;
  }
  if (signIn && AllowSignIn) SignIn();
}

}  // namespace velmora
