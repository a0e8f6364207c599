// The program's entry: the crash report first, then the foundation's
// start-up, the event log, the application object and the main form.
#include <cstdio>
#include <vector>

#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_startup.h"
#include "platform/vcl/vcl_dialogs.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/win/win_qt.h"
#include "velmora/shell/app_startup.h"
#include "velmora/pages/dlg_group_selector.h"
#include "velmora/pages/page_devices.h"
#include "velmora/shell/globals.h"
#include "velmora/shell/korvanthe_exceptiondlg.h"
#include "velmora/shell/main_form.h"

using namespace platform::vcl;
using platform::rtl::String;

int main(int argc, char** argv) {
  std::vector<String> args;
  for (int i = 1; i < argc; ++i) args.push_back(platform::rtl::Utf8ToString(argv[i]));
  velmora::SetCommandLine(std::move(args));
  if (!platform::win::InstallQtBackend(argc, argv)) {
    std::fputs("Velmora needs a graphical display (set DISPLAY or WAYLAND_DISPLAY).\n", stderr);
    return 1;
  }
  velmora::InstallExceptionDialog();
  try {
    velmora::StartProgram();
  } catch (platform::rtl::Exception& e) {
    // Nothing runs without the program's folders: say why and stop.
    MessageBox(e.Message(), u"Velmora", MB_OK | MB_ICONERROR);
    return 1;
  }
  Application->Title = typs::TranslateKey(u"[application]Korvanthe Velmora");
  uni::InitializeToolkit();
  velmora::TDevicesPage::Install();
  velmora::TGroupSelectorDialog::Install();
  velmora::TfrmMain* form = nullptr;
  Application->CreateForm(form);
  form->ApplicationEvents->MakeFirstReceiver();
  velmora::OpenEventLogAfterFirstFrame(form->Handle());
  Application->Run();
  delete form;
  typs::CloseEventLog();
  uni::FinalizeToolkit();
  velmora::FinalizeGlobals();
  velmora::UninstallExceptionDialog();
  return 0;
}
