// The catalog and connection objects of the legacy template database: the
// catalog creates a new, empty Access 2000 file; a connection opened on it
// executes statements (with named parameters) and writes the file when it
// is closed. Connection strings name the Jet 4 provider and the file:
//   Provider=Microsoft.Jet.OLEDB.4.0;Data Source="<path>";
#pragma once

#include "platform/ado/ado_database.h"

namespace platform::ado {

// The file named by a connection string. EDatabaseError when the string
// names another provider or no file.
String DataSourceOf(StringView AConnectionString);

class TCatalog {
 public:
  // A new database file with only the system tables; EDatabaseError when
  // the file exists already or cannot be written.
  static void Create(StringView AConnectionString);
};

class TConnection {
 public:
  ~TConnection();
  // Opens a database just made by TCatalog::Create: one holding tables
  // already is refused, since it would be replaced on Close.
  void Open(StringView AConnectionString);
  // EDatabaseError naming the statement or the refused row; a failed
  // statement changes nothing.
  void Execute(StringView ASql, const TParameters& AParams = {});
  // Writes the file with everything executed; a connection that is not
  // open does nothing.
  void Close();
  bool Connected() const { return !FFileName.empty(); }
  const TDatabase& Database() const { return FDatabase; }

 private:
  String FFileName;
  TDatabase FDatabase;
};

}  // namespace platform::ado
