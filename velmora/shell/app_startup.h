// The program's start before the main form: default font, version, the
// per-user folders (a folder that cannot be made raises the foundation's
// error), the crash log's folder, and the event log told "App Started".
// The log's database is opened once the main form shows its first frame
// (OpenEventLogAfterFirstFrame), with the rows written before it in their
// order, and purged then behind the window thread; a program that ends
// sooner writes them as it closes the log.
#pragma once

#include <functional>

#include "platform/win/win_defs.h"

namespace velmora {

class TfrmMain;

// The program: the crash report, the start, the main form's message loop
// and the end in order (EndProgram), also when the display goes away while
// it runs: the settings and the event log are then written, the pages'
// workers stopped, and the process ends with the platform's display-lost
// status. Started, when given, runs once the main form exists, before the
// loop. Returns the program's exit code.
int RunProgram(int argc, char** argv, const std::function<void(TfrmMain& Form)>& Started = {});
// The end of the program in one order: the main form (its placement and pane
// widths saved, its pages and their workers gone), the event log, the
// toolkit, the globals, the settings written to the disk, the crash report.
// An end the program was told to make (a signal, a lost display) waits about
// a second at most for a disk that holds the settings or the log's last
// rows, says on the standard error what it did not take, and leaves the
// rest to the process's end.
void EndProgram(TfrmMain*& Form);

// The memory allocator keeps at most two arenas for all of the program's
// threads instead of one each: every arena reserves 64 MB of address space,
// and under a limit on it (ulimit -v) those reservations, mostly unused,
// left too little for a large page.
void ReserveLessAddressSpace();

void StartProgram();
// Opens the event log put off by StartProgram once the form's first frame
// went to the desktop (or the form is gone, or two seconds passed), from a
// timer of the calling thread.
void OpenEventLogAfterFirstFrame(platform::win::HWND Form);

}  // namespace velmora
