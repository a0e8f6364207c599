#include <gtest/gtest.h>

#include "platform/ado/ado_database.h"

using namespace platform::ado;
using platform::rtl::StringToUtf8;

namespace {

void Schema(TDatabase& db) {
  db.Execute(u"CREATE TABLE part_group (\r\n  group_id GUID PRIMARY KEY,\r\n  group_desc VARCHAR(8) NOT NULL\r\n)");
  db.Execute(u"INSERT INTO part_group ( group_id, group_desc ) VALUES (0, 'Default');");
  db.Execute(
      u"CREATE TABLE part (part_id GUID PRIMARY KEY, part_desc VARCHAR(80) NOT NULL, "
      u"group_id GUID NOT NULL REFERENCES part_group (group_id), pic VARCHAR(10) UNIQUE, flag CHAR(1), n INTEGER, "
      u"r REAL, m MEMO, d DATETIME)");
  db.Execute(u"CREATE TABLE pair (a GUID NOT NULL REFERENCES part (part_id) ON DELETE CASCADE, b INTEGER, "
             u"PRIMARY KEY (a, b))");
  db.Execute(u"CREATE INDEX a_index ON pair (a)");
}

const char16_t* kGroup = u"{00000000-0000-0000-0000-000000000000}";
const char16_t* kPart = u"11111111-2222-3333-4444-555555555555";

TEST(AdoDatabase, BuildsTablesAndAcceptsSoundRows) {
  TDatabase db;
  Schema(db);
  const TTable* part = db.FindTable(u"PART");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->Columns.size(), 9u);
  EXPECT_TRUE(part->Columns[0].NotNull);  // primary key columns are NOT NULL
  EXPECT_EQ(part->References[0].Table, u"part_group");
  const TTable* pair = db.FindTable(u"pair");
  ASSERT_EQ(pair->Indexes.size(), 2u);
  EXPECT_TRUE(pair->References[0].CascadeDelete);

  db.Execute(u"INSERT INTO part (part_id, part_desc, group_id, flag, n, r, m, d) values (:uid, :desc, :g, \"Y\", "
             u":n, :r, 'long text', now())",
             {{u"uid", String(kPart)}, {u"desc", String(u"Door")}, {u"g", String(kGroup)}, {u"n", 7}, {u"r", 1.5}});
  // NULLs in a unique column never collide.
  db.Execute(u"INSERT INTO part (part_id, part_desc, group_id) values ('{11111111-2222-3333-4444-555555555556}', "
             u"'x', 0)");
  db.Execute(u"INSERT INTO pair (a, b) VALUES (:a, 1)", {{u"a", String(kPart)}});
  db.Execute(u"INSERT INTO pair (a, b) VALUES (:a, 2)", {{u"a", String(kPart)}});
  ASSERT_EQ(db.FindTable(u"part")->Rows.size(), 2u);
  const auto& row = db.FindTable(u"part")->Rows[0];
  EXPECT_EQ(std::get<String>(row[4]), u"Y");
  EXPECT_EQ(std::get<int32_t>(row[5]), 7);
  EXPECT_DOUBLE_EQ(std::get<double>(row[6]), 1.5);
  EXPECT_GT(std::get<double>(row[8]), 45000.0);  // now() as days since 1899
}

TEST(AdoDatabase, RefusedStatementsNameTheirCause) {
  struct TCase {
    const char16_t* sql;
    const char* message;  // a part of the error
  };
  const TCase cases[] = {
      {u"DROP TABLE part", "Statement not supported: \"DROP TABLE part\""},
      {u"CREATE TABLE t (a BLOB)", "unknown type \"BLOB\""},
      {u"CREATE TABLE t (a VARCHAR(300))", "a size from 1 to 255"},
      {u"CREATE TABLE t (a INTEGER REFERENCES nowhere (x))", "unknown table \"nowhere\""},
      {u"CREATE INDEX i ON part (nope)", "unknown column \"nope\""},
      {u"INSERT INTO part (part_id) VALUES (:missing)", "no value for the parameter \"missing\""},
      {u"INSERT INTO part (part_id, part_desc) VALUES ('{11111111-2222-3333-4444-555555555555}', 'x')",
       "Null value (table \"part\", column \"group_id\")"},
      {u"INSERT INTO part (part_id, part_desc, group_id) VALUES ('11111111-2222-3333-4444-555555555555', 'x', 0)",
       "duplicate value in the index \"PrimaryKey\" (table \"part\", column \"part_id\")"},
      {u"INSERT INTO part_group (group_id, group_desc) VALUES ('{21111111-2222-3333-4444-555555555555}', "
       u"'too long a text')",
       "longer than the column (table \"part_group\", column \"group_desc\")"},
      {u"INSERT INTO part (part_id, part_desc, group_id) VALUES ('{2111111-2222-3333-4444-555555555555}', 'x', 0)",
       "not a GUID (table \"part\", column \"part_id\")"},
      {u"INSERT INTO part (part_id, part_desc, group_id) VALUES ('{31111111-2222-3333-4444-555555555555}', 'x', "
       u"'{99999999-2222-3333-4444-555555555555}')",
       "missing record of table \"part_group\" (table \"part\", column \"group_id\")"},
      {u"INSERT INTO part (part_id, part_desc, group_id, pic) VALUES ('{41111111-2222-3333-4444-555555555555}', 'x', "
       u"0, 'P')",
       "duplicate value in the index \"part_pic_unique\""},
      {u"INSERT INTO pair (a, b) VALUES ('11111111-2222-3333-4444-555555555555', 1)", "duplicate value"},
      {u"INSERT INTO part (part_id, n) VALUES ('{51111111-2222-3333-4444-555555555555}', 'abc')", "not an integer"},
      {u"INSERT INTO part (part_id, nope) VALUES ('{61111111-2222-3333-4444-555555555555}', 1)",
       "unknown column \"nope\""},
      {u"INSERT INTO part (part_id, n, N) VALUES ('{61111111-2222-3333-4444-555555555555}', 1, 2)",
       "a repeated column"},
      {u"INSERT INTO part (part_id, n) VALUES ('{61111111-2222-3333-4444-555555555555}')",
       "the numbers of columns and values differ"},
      // The value's fault comes before the later column's.
      {u"INSERT INTO part (part_id, nope) VALUES ('{6111}', 1)", "not a GUID"},
  };
  TDatabase db;
  Schema(db);
  db.Execute(u"INSERT INTO part (part_id, part_desc, group_id, pic) values (:uid, 'Door', 0, 'p')",
             {{u"uid", String(kPart)}});
  db.Execute(u"INSERT INTO pair (a, b) VALUES (:a, 1)", {{u"a", String(kPart)}});
  // Twice each: a statement met before is not read again, and fails alike.
  for (const TCase& c : cases) {
    std::string first;
    for (int round = 0; round < 2; ++round) {
      try {
        db.Execute(c.sql);
        ADD_FAILURE() << StringToUtf8(c.sql);
      } catch (const EDatabaseError& e) {
        EXPECT_NE(StringToUtf8(e.Message()).find(c.message), std::string::npos)
            << StringToUtf8(c.sql) << "\n" << StringToUtf8(e.Message());
        if (round == 0) first = StringToUtf8(e.Message());
        EXPECT_EQ(StringToUtf8(e.Message()), first);
      }
    }
  }
  // A statement that ran before misses a parameter now.
  const char16_t* withParams = u"INSERT INTO pair (a, b) VALUES (:a, :b)";
  db.Execute(withParams, {{u"a", String(kPart)}, {u"b", 2}});
  try {
    db.Execute(withParams, {{u"a", String(kPart)}});
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(StringToUtf8(e.Message()), "Syntax error (no value for the parameter \"b\") in statement \"" +
                                             StringToUtf8(withParams) + "\".");
  }
  EXPECT_EQ(db.FindTable(u"part")->Rows.size(), 1u);  // nothing refused was added
  EXPECT_EQ(db.FindTable(u"pair")->Rows.size(), 2u);
}

}  // namespace
