// Readers of Access files that are not ours, run by the tests on the files
// they write: mdbtools' command-line tools, a program walking every index
// with mdbtools' library, and the npm package mdb-reader.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace jet_peers {

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The standard output of a command (with its error output when AErrors).
inline std::string RunTool(const std::string& ACommand, bool AErrors = true) {
  std::string out;
  if (FILE* p = ::popen((ACommand + (AErrors ? " 2>&1" : "")).c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// "<table> <index> <entries walked> <rows> ok|<fault>" per index.
inline std::string WalkIndexes(const std::string& AFile) { return RunTool(Quote(MDB_INDEX_WALK) + " " + Quote(AFile)); }

// Every table as mdb-reader reads it (null without Node): {"tables": {"<name>": {"rowCount",
// "columns", "rows"}}}; a null value when it cannot read the file. The
// package is installed into the build tree on first use (one installer at a
// time; from npm's cache when it holds the locked version).
inline nlohmann::json ReadWithMdbReader(const std::string& AFile) {
  const std::string dir = MDB_READER_CHECK_DIR;
  if (RunTool("command -v node").empty()) return nullptr;
  RunTool("cd " + Quote(dir) +
          " && flock .install-lock sh -c 'test -d node_modules/mdb-reader || npm ci --prefer-offline --no-audit "
          "--no-fund --loglevel=error'");
  const std::string out = RunTool("node " + Quote(dir + "/read.mjs") + " " + Quote(AFile), false);
  return nlohmann::json::parse(out, nullptr, false).is_discarded() ? nlohmann::json() : nlohmann::json::parse(out);
}

}  // namespace jet_peers
