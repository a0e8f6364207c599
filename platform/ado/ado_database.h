// The statement layer of the legacy template database, in place of ADO and
// the Jet engine: tables made by CREATE TABLE and CREATE INDEX, rows added by
// INSERT with literal or named (":name") values, and the checks Jet makes on
// every insert. Only the statement forms the legacy schema and its builder
// use are understood; anything else is refused with an error naming it.
// (The Access file itself is not written here.)
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"

namespace platform::ado {

using platform::rtl::Exception;
using platform::rtl::String;
using platform::rtl::StringView;
using platform::rtl::TGUID;

VELMORA_DECLARE_EXCEPTION(EDatabaseError, Exception)

enum TColumnType { ctGuid, ctVarChar, ctChar, ctInteger, ctReal, ctMemo, ctDateTime };

// A stored value: none (NULL), a text, an integer, a real or date-time, or a GUID.
using TValue = std::variant<std::monostate, String, int32_t, double, TGUID>;

struct TColumn {
  String Name;
  TColumnType Type = ctInteger;
  int32_t Size = 0;  // characters of VARCHAR and CHAR
  bool NotNull = false;
};

struct TIndex {
  String Name;
  std::vector<int32_t> Columns;
  bool Primary = false;
  bool Unique = false;
};

struct TReference {
  std::vector<int32_t> Columns;
  String Table;
  std::vector<String> RefColumns;
  bool CascadeDelete = false;
  std::vector<int32_t> RefColumnIndexes;  // RefColumns in the referenced table
};

struct TTable {
  String Name;
  std::vector<TColumn> Columns;
  std::vector<TIndex> Indexes;
  std::vector<TReference> References;
  std::vector<std::vector<TValue>> Rows;
  int32_t ColumnIndex(StringView AName) const;  // -1 when none (case ignored)
  // The keys of the rows over a set of columns, kept for the lookups of
  // unique indexes and references (built on first use).
  std::map<std::vector<int32_t>, std::unordered_set<std::string>> KeyCache;
};

using TParameters = std::vector<std::pair<String, TValue>>;

class TDatabase {
 public:
  // Raises EDatabaseError naming the statement (or, for a refused row, the
  // table and column) and leaves the database as it was.
  void Execute(StringView ASql, const TParameters& AParams = {});
  const TTable* FindTable(StringView AName) const;
  const std::vector<TTable>& Tables() const { return FTables; }

 private:
  struct TInsertPlan;
  struct TSqlHash {
    using is_transparent = void;
    size_t operator()(StringView ASql) const { return std::hash<StringView>{}(ASql); }
  };

  std::vector<TTable> FTables;
  // INSERT statements read once: a builder repeats a few statements with
  // other parameters thousands of times.
  std::unordered_map<String, std::unique_ptr<const TInsertPlan>, TSqlHash, std::equal_to<>> FInsertPlans;
  TTable* Table(StringView AName);
  void CreateTable(class TTokens& T);
  void CreateIndex(class TTokens& T);
  void Insert(class TTokens& T, const TParameters& AParams);
  void RunInsert(const TInsertPlan& APlan, StringView ASql, const TParameters& AParams);

 public:
  TDatabase();
  ~TDatabase();
  TDatabase(TDatabase&&) noexcept;
  TDatabase& operator=(TDatabase&&) noexcept;
};

}  // namespace platform::ado
