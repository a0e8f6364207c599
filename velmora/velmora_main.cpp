// The program's entry: the crash report first, then the foundation's
// start-up, the event log, the application object and the main form, its
// message loop and the end in order (velmora/shell/app_startup.h).
#include "velmora/shell/app_startup.h"

int main(int argc, char** argv) { return velmora::RunProgram(argc, argv); }
