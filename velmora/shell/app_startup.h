// The program's start before the main form: default font, version, the
// per-user folders (a folder that cannot be made raises the foundation's
// error), the crash log's folder, and the event log told "App Started".
// The log's database is opened once the main form shows its first frame
// (OpenEventLogAfterFirstFrame), purged then, with the rows written before
// it in their order; a program that ends sooner writes them as it closes
// the log.
#pragma once

#include "platform/win/win_defs.h"

namespace velmora {

void StartProgram();
// Opens the event log put off by StartProgram once the form's first frame
// went to the desktop (or the form is gone, or two seconds passed), from a
// timer of the calling thread.
void OpenEventLogAfterFirstFrame(platform::win::HWND Form);

}  // namespace velmora
