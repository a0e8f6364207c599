// The end of a program told to end (a logout's SIGTERM, a lost display):
// the settings written behind and the event log's last rows get a moment to
// reach the disk, never more. A disk that holds writes (a hung network
// share, a dying stick) must not keep the program from ending, nor may what
// it did not take go unsaid.
#pragma once

#include <chrono>

namespace typs {

// Finishes the settings' writes behind, then closes the event log (its
// queued rows written), giving the disk until `deadline`. True when all is
// written; otherwise what is not is said on the standard error (the window
// is gone, and the log may be what the disk holds): each settings file not
// saved and the number of log entries lost. The writes go on behind and are
// lost when the process ends; a later CloseEventLog waits for the close
// begun here.
bool FinishWritesBy(std::chrono::steady_clock::time_point deadline);

}  // namespace typs
