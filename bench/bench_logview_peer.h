// The peer of the log viewer benchmark: Qt's QTableView over a
// QSqlQueryModel reading the same event-log database, rendered offscreen.
#pragma once

#include <string>

namespace peer {

// Starts Qt (offscreen) for the run; call before any other function here.
void StartQt(int& argc, char** argv);
// Opens the database and shows the newest rows of level `minLevel` and
// above, `pageSize` more per page, rendering the table after each page.
// Returns a checksum of the rendered pixels.
unsigned ShowPages(const std::string& dbPath, int minLevel, int pageSize, int pages);
void StopQt();

}  // namespace peer
