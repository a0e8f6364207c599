#include "platform/ado/ado_database.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/rtl/rtl_format.h"

namespace platform::ado {

using namespace platform::rtl;

enum TTokenKind { tkIdent, tkNumber, tkString, tkParam, tkPunct, tkEnd };

struct TToken {
  TTokenKind Kind;
  String Text;
};

class TTokens {
 public:
  TTokens(StringView ASql) : FSql(ASql) {
    // A token is at least two characters with the space after it: room for
    // all of them at once, not grown token by token on every statement.
    FTokens.reserve(ASql.size() / 2 + 2);
    size_t i = 0;
    while (i < ASql.size()) {
      const char16_t c = ASql[i];
      if (c <= u' ') {
        ++i;
      } else if (c == u'\'' || c == u'"') {
        String text;
        size_t j = i + 1;
        for (;; ++j) {
          if (j >= ASql.size()) Fail(u"an unterminated text");
          if (ASql[j] == c) {
            if (j + 1 < ASql.size() && ASql[j + 1] == c) {
              text += c;
              ++j;
              continue;
            }
            break;
          }
          text += ASql[j];
        }
        FTokens.push_back({tkString, text});
        i = j + 1;
      } else if (c == u':' || IsWord(c)) {
        size_t j = i + 1;
        while (j < ASql.size() && IsWord(ASql[j])) ++j;
        const String word(ASql.substr(i, j - i));
        const bool number = c == u'-' || (c >= u'0' && c <= u'9');
        FTokens.push_back({c == u':' ? tkParam : number ? tkNumber : tkIdent, c == u':' ? word.substr(1) : word});
        i = j;
      } else if (c == u'-' && i + 1 < ASql.size() && ASql[i + 1] >= u'0' && ASql[i + 1] <= u'9') {
        size_t j = i + 1;
        while (j < ASql.size() && (IsWord(ASql[j]))) ++j;
        FTokens.push_back({tkNumber, String(ASql.substr(i, j - i))});
        i = j;
      } else {
        FTokens.push_back({tkPunct, String(1, c)});
        ++i;
      }
    }
    FTokens.push_back({tkEnd, u""});
  }

  static bool IsWord(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'.';
  }
  const TToken& Peek() const { return FTokens[FPos]; }
  // The tokens stay where they are for the life of the statement.
  const TToken& Next() {
    const TToken& t = FTokens[FPos];
    if (t.Kind != tkEnd) ++FPos;
    return t;
  }
  bool Accept(StringView AWord) {
    if (Peek().Kind != tkEnd && SameText(Peek().Text, AWord) && Peek().Kind != tkString) {
      ++FPos;
      return true;
    }
    return false;
  }
  void Expect(StringView AWord) {
    if (!Accept(AWord)) Fail(u"\"" + String(AWord) + u"\" expected");
  }
  String Ident() {
    if (Peek().Kind != tkIdent) Fail(u"a name expected");
    return Next().Text;
  }
  std::vector<String> NameList() {
    Expect(u"(");
    std::vector<String> names{Ident()};
    while (Accept(u",")) names.push_back(Ident());
    Expect(u")");
    return names;
  }
  void End() {
    Accept(u";");
    if (Peek().Kind != tkEnd) Fail(u"unexpected \"" + Peek().Text + u"\"");
  }
  [[noreturn]] void Fail(StringView AWhat) const { FailStatement(FSql, AWhat); }
  [[noreturn]] static void FailStatement(StringView ASql, StringView AWhat) {
    throw EDatabaseError(u"Syntax error (" + String(AWhat) + u") in statement \"" + String(ASql) + u"\".");
  }
  const String& Sql() const { return FSql; }

 private:
  String FSql;
  std::vector<TToken> FTokens;
  size_t FPos = 0;
};

namespace {

bool IsNull(const TValue& v) { return std::holds_alternative<std::monostate>(v); }

// Days since 1899-12-30 of the local time now, as Jet's now() gives.
double Now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return (static_cast<double>(t) + static_cast<double>(local.tm_gmtoff)) / 86400.0 + 25569.0;
}

// A row's values over some columns as one comparable key (texts case-folded,
// as Jet compares them; other values by their bytes).
std::string KeyOf(const std::vector<TValue>& ARow, const std::vector<int32_t>& AColumns) {
  std::string key;
  auto bytes = [&](const auto& v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
  for (int32_t c : AColumns) {
    const TValue& v = ARow[static_cast<size_t>(c)];
    key += static_cast<char>('0' + v.index());
    if (const auto* s = std::get_if<String>(&v)) key += StringToUtf8(UpperCase(*s)) + '\x1f';
    if (const auto* i = std::get_if<int32_t>(&v)) bytes(*i);
    if (const auto* d = std::get_if<double>(&v)) bytes(*d);
    if (const auto* g = std::get_if<TGUID>(&v)) {
      bytes(g->D1);
      bytes(g->D2);
      bytes(g->D3);
      bytes(g->D4);
    }
  }
  return key;
}

std::unordered_set<std::string>& Keys(TTable& ATable, const std::vector<int32_t>& AColumns) {
  auto it = ATable.KeyCache.find(AColumns);
  if (it == ATable.KeyCache.end()) {
    it = ATable.KeyCache.emplace(AColumns, std::unordered_set<std::string>{}).first;
    for (const auto& row : ATable.Rows) it->second.insert(KeyOf(row, AColumns));
  }
  return it->second;
}

[[noreturn]] void Refuse(const TTable& ATable, const TColumn& AColumn, StringView AReason) {
  throw EDatabaseError(Format(u"%s (table \"%s\", column \"%s\").", {String(AReason), ATable.Name, AColumn.Name}));
}

TValue Convert(const TTable& ATable, const TColumn& AColumn, const TValue& AValue) {
  if (IsNull(AValue)) return AValue;
  switch (AColumn.Type) {
    case ctGuid: {
      if (const auto* i = std::get_if<int32_t>(&AValue); i && *i == 0) return GUID_NULL;
      if (const auto* g = std::get_if<TGUID>(&AValue)) return *g;
      const auto* s = std::get_if<String>(&AValue);
      std::optional<TGUID> g;
      if (s && s->size() == 38) g = TryStringToGUID(*s);
      if (s && s->size() == 36) g = TryStringToGUID(u"{" + *s + u"}");
      if (!g) Refuse(ATable, AColumn, u"The value is not a GUID");
      return *g;
    }
    case ctVarChar:
    case ctChar:
    case ctMemo: {
      String text;
      if (const auto* s = std::get_if<String>(&AValue))
        text = *s;
      else if (const auto* i = std::get_if<int32_t>(&AValue))
        text = IntToStr(*i);
      else
        Refuse(ATable, AColumn, u"The value is not a text");
      if (AColumn.Type != ctMemo && static_cast<int32_t>(text.size()) > AColumn.Size)
        Refuse(ATable, AColumn, u"The text is longer than the column");
      return text;
    }
    case ctInteger: {
      if (const auto* i = std::get_if<int32_t>(&AValue)) return *i;
      if (const auto* d = std::get_if<double>(&AValue); d && std::isfinite(*d) && std::fabs(*d) < 2147483647.0)
        return static_cast<int32_t>(std::nearbyint(*d));
      int32_t v;
      if (const auto* s = std::get_if<String>(&AValue); s && TryStrToInt(Trim(*s), v)) return v;
      Refuse(ATable, AColumn, u"The value is not an integer");
    }
    case ctReal:
    case ctDateTime: {
      if (const auto* i = std::get_if<int32_t>(&AValue)) return static_cast<double>(*i);
      if (const auto* d = std::get_if<double>(&AValue); d && std::isfinite(*d)) return *d;
      Refuse(ATable, AColumn, u"The value is not a number");
    }
  }
  return AValue;
}

}  // namespace

// Where each value of an INSERT comes from, and the columns it names
// (-1: unknown), read from the statement once.
struct TDatabase::TInsertPlan {
  enum TSource { isLiteral, isParam, isNow };
  struct TValueSource {
    TSource Source = isLiteral;
    TValue Literal;
    String Param;
  };
  size_t Table = 0;
  std::vector<TValueSource> Values;
  std::vector<String> Names;
  std::vector<int32_t> Columns;
};

TDatabase::TDatabase() = default;
TDatabase::~TDatabase() = default;
TDatabase::TDatabase(TDatabase&&) noexcept = default;
TDatabase& TDatabase::operator=(TDatabase&&) noexcept = default;

int32_t TTable::ColumnIndex(StringView AName) const {
  for (size_t i = 0; i < Columns.size(); ++i)
    if (SameText(Columns[i].Name, AName)) return static_cast<int32_t>(i);
  return -1;
}

TTable* TDatabase::Table(StringView AName) {
  for (TTable& t : FTables)
    if (SameText(t.Name, AName)) return &t;
  return nullptr;
}

const TTable* TDatabase::FindTable(StringView AName) const {
  return const_cast<TDatabase*>(this)->Table(AName);
}

void TDatabase::Execute(StringView ASql, const TParameters& AParams) {
  if (const auto plan = FInsertPlans.find(ASql); plan != FInsertPlans.end())
    return RunInsert(*plan->second, ASql, AParams);
  TTokens t(ASql);
  if (t.Accept(u"CREATE")) {
    if (t.Accept(u"TABLE")) return CreateTable(t);
    if (t.Accept(u"INDEX")) return CreateIndex(t);
  } else if (t.Accept(u"INSERT")) {
    return Insert(t, AParams);
  }
  throw EDatabaseError(u"Statement not supported: \"" + String(ASql) + u"\".");
}

void TDatabase::CreateTable(TTokens& T) {
  TTable table;
  table.Name = T.Ident();
  if (Table(table.Name)) T.Fail(u"the table exists");
  T.Expect(u"(");
  auto columnsOf = [&](const std::vector<String>& names) {
    std::vector<int32_t> cols;
    for (const String& n : names) {
      const int32_t c = table.ColumnIndex(n);
      if (c < 0) T.Fail(u"unknown column \"" + n + u"\"");
      cols.push_back(c);
    }
    return cols;
  };
  auto reference = [&](std::vector<int32_t> cols) {
    TReference ref;
    ref.Columns = std::move(cols);
    ref.Table = T.Ident();
    const TTable* target = Table(ref.Table);
    if (!target) T.Fail(u"unknown table \"" + ref.Table + u"\"");
    ref.RefColumns = T.NameList();
    for (const String& n : ref.RefColumns) {
      ref.RefColumnIndexes.push_back(target->ColumnIndex(n));
      if (ref.RefColumnIndexes.back() < 0) T.Fail(u"unknown column \"" + n + u"\"");
    }
    if (T.Accept(u"ON")) {
      T.Expect(u"DELETE");
      T.Expect(u"CASCADE");
      ref.CascadeDelete = true;
    }
    table.References.push_back(std::move(ref));
  };
  do {
    if (T.Accept(u"PRIMARY")) {
      T.Expect(u"KEY");
      table.Indexes.push_back({u"PrimaryKey", columnsOf(T.NameList()), true, true});
      continue;
    }
    TColumn col;
    col.Name = T.Ident();
    if (table.ColumnIndex(col.Name) >= 0) T.Fail(u"a repeated column");
    const String type = T.Ident();
    static const std::pair<const char16_t*, TColumnType> kTypes[] = {
        {u"GUID", ctGuid},       {u"VARCHAR", ctVarChar}, {u"CHAR", ctChar},        {u"INTEGER", ctInteger},
        {u"REAL", ctReal},       {u"MEMO", ctMemo},       {u"DATETIME", ctDateTime}};
    bool known = false;
    for (const auto& [name, kind] : kTypes)
      if (SameText(type, name)) col.Type = kind, known = true;
    if (!known) T.Fail(u"unknown type \"" + type + u"\"");
    if (col.Type == ctVarChar || col.Type == ctChar) {
      T.Expect(u"(");
      int32_t size;
      if (T.Peek().Kind != tkNumber || !TryStrToInt(T.Next().Text, size) || size < 1 || size > 255)
        T.Fail(u"a size from 1 to 255 expected");
      col.Size = size;
      T.Expect(u")");
    }
    table.Columns.push_back(col);
    const int32_t index = static_cast<int32_t>(table.Columns.size() - 1);
    for (;;) {
      if (T.Accept(u"NOT")) {
        T.Expect(u"NULL");
        table.Columns.back().NotNull = true;
      } else if (T.Accept(u"PRIMARY")) {
        T.Expect(u"KEY");
        table.Indexes.push_back({u"PrimaryKey", {index}, true, true});
      } else if (T.Accept(u"UNIQUE")) {
        table.Indexes.push_back({table.Name + u"_" + col.Name + u"_unique", {index}, false, true});
      } else if (T.Accept(u"REFERENCES")) {
        reference({index});
      } else {
        break;
      }
    }
  } while (T.Accept(u","));
  T.Expect(u")");
  T.End();
  if (std::count_if(table.Indexes.begin(), table.Indexes.end(), [](const TIndex& i) { return i.Primary; }) > 1)
    T.Fail(u"two primary keys");
  for (const TIndex& i : table.Indexes)
    if (i.Primary)
      for (int32_t c : i.Columns) table.Columns[static_cast<size_t>(c)].NotNull = true;
  FTables.push_back(std::move(table));
}

void TDatabase::CreateIndex(TTokens& T) {
  TIndex index;
  index.Name = T.Ident();
  T.Expect(u"ON");
  TTable* table = Table(T.Ident());
  if (!table) T.Fail(u"unknown table");
  for (const String& n : T.NameList()) {
    const int32_t c = table->ColumnIndex(n);
    if (c < 0) T.Fail(u"unknown column \"" + n + u"\"");
    index.Columns.push_back(c);
  }
  T.End();
  for (const TIndex& i : table->Indexes)
    if (SameText(i.Name, index.Name)) T.Fail(u"the index exists");
  table->Indexes.push_back(std::move(index));
}

void TDatabase::Insert(TTokens& T, const TParameters& AParams) {
  T.Expect(u"INTO");
  TTable* table = Table(T.Ident());
  if (!table) T.Fail(u"unknown table");
  auto plan = std::make_unique<TInsertPlan>();
  plan->Table = static_cast<size_t>(table - FTables.data());
  plan->Names = T.NameList();
  T.Expect(u"VALUES");
  T.Expect(u"(");
  do {
    const TToken& tok = T.Next();
    TInsertPlan::TValueSource& value = plan->Values.emplace_back();
    if (tok.Kind == tkString) {
      value.Literal.emplace<String>(tok.Text);
    } else if (tok.Kind == tkNumber) {
      int32_t i = 0;
      if (!TryStrToInt(tok.Text, i)) T.Fail(u"a number out of range");
      value.Literal.emplace<int32_t>(i);
    } else if (tok.Kind == tkParam) {
      // Looked up here as well, so that a missing value is named before a
      // later fault of the statement.
      if (std::none_of(AParams.begin(), AParams.end(), [&](const auto& p) { return p.first == tok.Text; }))
        T.Fail(u"no value for the parameter \"" + tok.Text + u"\"");
      value.Source = TInsertPlan::isParam;
      value.Param = tok.Text;
    } else if (tok.Kind == tkIdent && SameText(tok.Text, u"now")) {
      T.Expect(u"(");
      T.Expect(u")");
      value.Source = TInsertPlan::isNow;
    } else if (tok.Kind == tkIdent && SameText(tok.Text, u"NULL")) {
      // a NULL literal
    } else {
      T.Fail(u"a value expected");
    }
  } while (T.Accept(u","));
  T.Expect(u")");
  T.End();
  for (const String& name : plan->Names) plan->Columns.push_back(table->ColumnIndex(name));
  // Statements that carry their values as literals differ row by row: a
  // bounded number of plans is kept.
  constexpr size_t kKeptPlans = 256;
  const TInsertPlan* run = plan.get();
  if (FInsertPlans.size() < kKeptPlans)
    FInsertPlans.emplace(T.Sql(), std::move(plan));
  RunInsert(*run, T.Sql(), AParams);
}

void TDatabase::RunInsert(const TInsertPlan& APlan, StringView ASql, const TParameters& AParams) {
  TTable* table = &FTables[APlan.Table];
  std::vector<TValue> values;
  values.reserve(APlan.Values.size());
  for (const TInsertPlan::TValueSource& value : APlan.Values) {
    if (value.Source == TInsertPlan::isLiteral) {
      values.push_back(value.Literal);
    } else if (value.Source == TInsertPlan::isParam) {
      auto it = std::find_if(AParams.begin(), AParams.end(), [&](const auto& p) { return p.first == value.Param; });
      if (it == AParams.end()) TTokens::FailStatement(ASql, u"no value for the parameter \"" + value.Param + u"\"");
      values.push_back(it->second);
    } else {
      values.emplace_back(std::in_place_type<double>, Now());
    }
  }
  if (values.size() != APlan.Names.size()) TTokens::FailStatement(ASql, u"the numbers of columns and values differ");

  std::vector<TValue> row(table->Columns.size());
  std::vector<bool> set(row.size());
  for (size_t i = 0; i < APlan.Names.size(); ++i) {
    const int32_t c = APlan.Columns[i];
    if (c < 0) TTokens::FailStatement(ASql, u"unknown column \"" + APlan.Names[i] + u"\"");
    if (set[static_cast<size_t>(c)]) TTokens::FailStatement(ASql, u"a repeated column");
    set[static_cast<size_t>(c)] = true;
    row[static_cast<size_t>(c)] = Convert(*table, table->Columns[static_cast<size_t>(c)], values[i]);
  }
  for (size_t c = 0; c < row.size(); ++c)
    if (table->Columns[c].NotNull && IsNull(row[c]))
      Refuse(*table, table->Columns[c], u"The field cannot contain a Null value");
  for (const TIndex& index : table->Indexes) {
    if (!index.Unique) continue;
    // Keys with a NULL part never collide.
    if (std::any_of(index.Columns.begin(), index.Columns.end(),
                    [&](int32_t c) { return IsNull(row[static_cast<size_t>(c)]); }))
      continue;
    if (Keys(*table, index.Columns).count(KeyOf(row, index.Columns)))
      Refuse(*table, table->Columns[static_cast<size_t>(index.Columns[0])],
             u"The row would create a duplicate value in the index \"" + index.Name + u"\"");
  }
  for (const TReference& ref : table->References) {
    if (std::any_of(ref.Columns.begin(), ref.Columns.end(),
                    [&](int32_t c) { return IsNull(row[static_cast<size_t>(c)]); }))
      continue;
    TTable* target = Table(ref.Table);
    const std::vector<int32_t>& targetColumns = ref.RefColumnIndexes;
    // The key in the referenced table's terms: its columns, our values.
    std::vector<TValue> probe(target->Columns.size());
    for (size_t k = 0; k < ref.Columns.size(); ++k)
      probe[static_cast<size_t>(targetColumns[k])] = row[static_cast<size_t>(ref.Columns[k])];
    const bool found = Keys(*target, targetColumns).count(KeyOf(probe, targetColumns)) > 0;
    if (!found)
      Refuse(*table, table->Columns[static_cast<size_t>(ref.Columns[0])],
             u"The row refers to a missing record of table \"" + ref.Table + u"\"");
  }
  for (auto& [columns, keys] : table->KeyCache) keys.insert(KeyOf(row, columns));
  table->Rows.push_back(std::move(row));
}

}  // namespace platform::ado
