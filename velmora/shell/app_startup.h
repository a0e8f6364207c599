// The program's start before the main form: default font, version, the
// per-user folders (a folder that cannot be made raises the foundation's
// error), the crash log's folder, and the event log opened, purged and
// told "App Started".
#pragma once

namespace velmora {

void StartProgram();

}  // namespace velmora
