// The file layer under the event log's connections (internal to the event
// log, eventlog.cpp and eventlog_trim.cpp), and the pass-through that it and
// the tests' troubled disk build on.
//
// SQLite reaches the journal's shared memory (the "-shm" file beside the
// log) through a mapping of that file, and could map the database itself:
// on a disk whose reads fail, touching a page the system has to read ends
// the process with a bus error. The log's layer passes everything to the
// system's own layer, except that it never maps the database, and that each
// region of shared memory is read into memory, and kept there, as it is
// mapped: a region the disk cannot give is an I/O error of that call, which
// the log says, instead of a bus error later. The file stays shared, so
// that two programs on one data folder share the log as before.
#pragma once

#include <sqlite3.h>

#include <cstddef>

namespace typs {

// The name of the layer for sqlite3_open_v2; registered on first use, over
// the layer that is the default at that time.
const char* EventLogFileLayer();

// A file of a layer over another (the log's, or a test's disk under it)
// starts so; the layer below keeps its own record of the file in the room
// that follows the layer's.
struct TLayerFile {
  sqlite3_file Base;
  sqlite3_file* Below;
};

// The calls on a file that pass each on to the file below, without those
// that map the database (version 2). A layer copies them and puts its own in
// place of the calls it changes, which then pass on through these.
const sqlite3_io_methods& PassingFileCalls();

// Opens `name` with `below` into the room after the layer's own record of
// `ownBytes` (a TLayerFile first, all cleared), and gives the file `calls`
// once the file below is open.
int OpenOver(sqlite3_vfs* below, std::size_t ownBytes, const sqlite3_io_methods* calls, sqlite3_filename name,
             sqlite3_file* f, int flags, int* outFlags);

}  // namespace typs
