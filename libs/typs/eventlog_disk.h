// The file layer under the event log's connections (internal to the event
// log, eventlog.cpp and eventlog_trim.cpp).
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

namespace typs {

// The name of the layer for sqlite3_open_v2; registered on first use, over
// the layer that is the default at that time.
const char* EventLogFileLayer();

}  // namespace typs
