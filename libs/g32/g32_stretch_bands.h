// Work on the rows of a large picture shared between the calling thread and
// a few helper threads that the library keeps for it.
//
// The helpers start on first use, one fewer than the cores the process may
// run on (at most seven), and wait between calls. A call cuts its rows into
// bands of whole rows, more bands than threads; every thread, the caller
// included, takes the next band not yet taken until none is left. A helper
// that the machine does not run soon leaves its bands to the others, so a
// busy machine costs at most one band's wait, never a fixed share.
//
// One call at a time uses the helpers: a second caller meanwhile, a forked
// child (whose helpers did not come along), and a call after the helpers
// ended at exit run all bands on their own thread. Results do not depend on
// who ran a band as long as every band writes only its own rows.
#pragma once

#include <cstdint>

namespace g32 {

using TRowBandProc = void (*)(void* Context, int32_t First, int32_t Last);

// Runs Proc over the rows [0, Count) in consecutive bands of BandRows rows
// (the last one shorter), on the calling thread and the helpers; returns
// when every band is done. The first exception a band throws is thrown
// again here once the others have finished.
void RunRowBands(int32_t Count, int32_t BandRows, TRowBandProc Proc, void* Context);

template <class TProc>
void RunRowBands(int32_t Count, int32_t BandRows, TProc& Proc) {
  RunRowBands(
      Count, BandRows, [](void* c, int32_t first, int32_t last) { (*static_cast<TProc*>(c))(first, last); }, &Proc);
}

// The threads that may share a call: the caller and the helpers (started
// here if they were not yet); 1 where there is a single core, in a forked
// child and after the helpers ended.
int32_t RowBandThreads();

// The least work, in pixels read and written, that is worth sharing:
// below it the wake-up of the helpers costs more than they save. Tests
// set 0 to cut even the smallest pictures into bands, or a huge value to
// keep everything on one thread.
int64_t RowBandMinWork();
void SetRowBandMinWork(int64_t Pixels);

// Bands for Count rows of WorkPerRow pixels each: enough bands that every
// thread gets several (a helper late to start or paused costs little), none
// below a sixteenth of the least work. Count when the work stays on one
// thread.
int32_t RowBandSize(int32_t Count, int64_t WorkPerRow);

}  // namespace g32
