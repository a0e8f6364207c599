// The Access 2000 (Jet 4) file of a database: 4 KB pages, the header page,
// the catalog table MSysObjects at page 2 with the other system tables and
// the containers of a new database, then for every table its definition,
// its data pages, its index trees and the usage maps that find them. The
// relationships of REFERENCES constraints are in MSysRelationships and in
// the foreign-key entries of both tables' definitions.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ado/ado_database.h"

namespace platform::ado {

inline constexpr uint32_t JetPageSize = 4096;

// The whole file. ACreated is the date-time (days since 1899-12-30) kept as
// the objects' creation and update dates. EDatabaseError when a row does not
// fit on a page.
std::vector<uint8_t> BuildJetFile(const TDatabase& ADatabase, double ACreated);

// Writes the file, replacing one that exists. EDatabaseError when it cannot.
void WriteJetFile(const TDatabase& ADatabase, StringView AFileName);

// True when the bytes start with the header of a Jet 4 database.
bool IsJet4Header(const uint8_t* AData, size_t ASize);

// Local time now as a date-time value.
double JetNow();

}  // namespace platform::ado
