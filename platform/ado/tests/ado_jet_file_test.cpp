#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/ado/ado_connection.h"
#include "platform/ado/ado_jet_file.h"
#include "platform/ado/tests/jet_peers.h"

using namespace platform::ado;
using jet_peers::RunTool;
using platform::rtl::StringToUtf8;
using platform::rtl::Utf8ToString;
namespace fs = std::filesystem;

namespace {

// A file in this run's folder, which goes when the program ends.
fs::path TempFile(const char* AName) {
  static const struct TFolder {
    fs::path Path = fs::temp_directory_path() / ("ado-jet-" + std::to_string(::getpid()));
    ~TFolder() {
      std::error_code ec;
      fs::remove_all(Path, ec);
    }
  } folder;
  const fs::path& dir = folder.Path;
  fs::create_directories(dir);
  fs::remove(dir / AName);
  return dir / AName;
}

String ConnectionString(const fs::path& AFile) {
  return u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"" + Utf8ToString(AFile.string()) + u"\";";
}

// Removes every "-" (mdb-export writes GUIDs without the last one).
std::string Plain(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
  return s;
}

std::string Guid(int AGroup, int AIndex) {
  char uid[40];
  std::snprintf(uid, sizeof uid, "{%08X-0000-0000-0000-%012X}", AGroup, AIndex);
  return uid;
}

// A small schema with every column type, keys, a unique and a named index
// and references with and without cascade; enough rows for several data
// pages and index levels.
void Fill(TConnection& c, int AParts) {
  c.Execute(u"CREATE TABLE part_group (group_id GUID PRIMARY KEY, group_desc VARCHAR(80) NOT NULL)");
  c.Execute(u"INSERT INTO part_group ( group_id, group_desc ) VALUES (0, 'Default');");
  c.Execute(u"CREATE TABLE part (part_id GUID PRIMARY KEY, part_desc VARCHAR(80) NOT NULL, group_id GUID NOT NULL "
            u"REFERENCES part_group (group_id), n INTEGER, r REAL, m MEMO, d DATETIME, pic VARCHAR(10) UNIQUE)");
  c.Execute(u"CREATE INDEX n_index ON part (n)");
  c.Execute(u"CREATE TABLE pair (a GUID NOT NULL REFERENCES part (part_id) ON DELETE CASCADE, b INTEGER, "
            u"PRIMARY KEY (a, b))");
  for (int i = 0; i < AParts; ++i) {
    // Keys out of insertion order, so that the index order is not the rows' order.
    const String uid = Utf8ToString(Guid(0x7000000 + i * 7919 % AParts, i));
    c.Execute(u"INSERT INTO part (part_id, part_desc, group_id, n, r, m, d, pic) VALUES (:uid, :desc, 0, :n, :r, "
              u"'memo', now(), :pic)",
              {{u"uid", uid},
               {u"desc", Utf8ToString("Part \u00e4 " + std::to_string(i))},
               {u"n", i % 100 - 50},
               {u"r", 1.5},
               {u"pic", i % 2 ? TValue{} : TValue{Utf8ToString("p" + std::to_string(i))}}});
    c.Execute(u"INSERT INTO pair (a, b) VALUES (:a, 1)", {{u"a", uid}});
  }
}

TEST(JetFile, ReadersSeeTablesKeysIndexesReferencesAndRows) {
  const fs::path file = TempFile("readers.mdb");
  TCatalog::Create(ConnectionString(file));
  EXPECT_THROW(TCatalog::Create(ConnectionString(file)), EDatabaseError);  // never over an existing file
  TConnection c;
  c.Open(ConnectionString(file));
  Fill(c, 3000);
  c.Close();
  const std::string f = "'" + file.string() + "'";
  EXPECT_EQ(RunTool("mdb-ver " + f), "JET4\n");
  EXPECT_EQ(RunTool("mdb-tables -1 " + f), "part_group\npart\npair\n");
  EXPECT_EQ(RunTool("mdb-tables -1 -S " + f), "MSysObjects\nMSysACEs\nMSysQueries\nMSysRelationships\npart_group\npart\npair\n");

  const std::string schema = RunTool("mdb-schema --indexes --relations " + f + " postgres");
  for (const char* expected : {
           "\"part_id\"\t\t\tUUID",
           "\"part_desc\"\t\t\tVARCHAR (80)",
           "\"n\"\t\t\tINTEGER",
           "\"r\"\t\t\tREAL",
           "\"m\"\t\t\tTEXT",
           "\"d\"\t\t\tTIMESTAMP WITHOUT TIME ZONE",
           "ALTER TABLE \"part\" ADD CONSTRAINT \"part_pkey\" PRIMARY KEY (\"part_id\");",
           "CREATE UNIQUE INDEX \"part_part_pic_unique_idx\" ON \"part\" (\"pic\");",
           "CREATE INDEX \"part_n_index_idx\" ON \"part\" (\"n\");",
           "ALTER TABLE \"pair\" ADD CONSTRAINT \"pair_pkey\" PRIMARY KEY (\"a\", \"b\");",
           "ALTER TABLE \"part\" ADD CONSTRAINT \"part_group_id_fk\" FOREIGN KEY (\"group_id\") REFERENCES "
           "\"part_group\"(\"group_id\") DEFERRABLE INITIALLY IMMEDIATE;",
           "ALTER TABLE \"pair\" ADD CONSTRAINT \"pair_a_fk\" FOREIGN KEY (\"a\") REFERENCES \"part\"(\"part_id\") ON "
           "DELETE CASCADE DEFERRABLE INITIALLY IMMEDIATE;",
       })
    EXPECT_NE(schema.find(expected), std::string::npos) << expected << "\n" << schema;

  // Every row as inserted, in the order inserted.
  const std::string parts = RunTool("mdb-export -T '%Y' " + f + " part");
  std::istringstream lines(parts);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "part_id,part_desc,group_id,n,r,m,d,pic");
  int i = 0;
  for (; std::getline(lines, line); ++i) {
    const std::string pic = i % 2 ? "" : "\"p" + std::to_string(i) + "\"";
    const std::string expected = "\"" + Guid(0x7000000 + i * 7919 % 3000, i) + "\",\"Part \u00e4 " + std::to_string(i) +
                                 "\",\"{00000000-0000-0000-0000-000000000000}\"," + std::to_string(i % 100 - 50) +
                                 ",1.5,\"memo\",\"2026\"," + pic;
    ASSERT_EQ(Plain(line), Plain(expected)) << i;
  }
  EXPECT_EQ(i, 3000);
  EXPECT_EQ(RunTool("mdb-export " + f + " part_group"),
            "group_id,group_desc\n\"{00000000-0000-0000-0000000000000000}\",\"Default\"\n");
  const std::string relationships = RunTool("mdb-export " + f + " MSysRelationships");
  EXPECT_NE(relationships.find("1,4096,0,\"a\",\"pair\",\"part_id\",\"part\",\"partpair\""), std::string::npos)
      << relationships;

  // Every index, three of them several levels deep, walked by mdbtools' library.
  EXPECT_EQ(jet_peers::WalkIndexes(file.string()),
            "MSysObjects Id 13 13 ok\nMSysObjects ParentIdName 13 13 ok\npart_group PrimaryKey 1 1 ok\n"
            "part PrimaryKey 3000 3000 ok\npart part_pic_unique 3000 3000 ok\npart n_index 3000 3000 ok\n"
            "pair PrimaryKey 3000 3000 ok\n");

  // Every table read by mdb-reader.
  const nlohmann::json read = jet_peers::ReadWithMdbReader(file.string());
  ASSERT_TRUE(read.is_object()) << "mdb-reader could not read the file";
  EXPECT_EQ(read["tables"].size(), 7u);
  EXPECT_EQ(read["tables"]["MSysObjects"]["rowCount"], 13);
  const auto& rows = read["tables"]["part"]["rows"];
  ASSERT_EQ(rows.size(), 3000u);
  for (int k : {0, 1, 1234, 2999}) {
    const auto& row = rows[static_cast<size_t>(k)];
    std::string uid = Guid(0x7000000 + k * 7919 % 3000, k);
    std::transform(uid.begin(), uid.end(), uid.begin(), [](char ch) { return static_cast<char>(std::tolower(ch)); });
    EXPECT_EQ(row["part_id"], uid.substr(1, 36));
    EXPECT_EQ(row["part_desc"], "Part \u00e4 " + std::to_string(k));
    EXPECT_EQ(row["group_id"], "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(row["n"], k % 100 - 50);
    EXPECT_EQ(row["r"], 1.5);
    EXPECT_EQ(row["m"], "memo");
    EXPECT_EQ(row["pic"].is_null(), k % 2 == 1);
  }
  EXPECT_EQ(read["tables"]["pair"]["rowCount"], 3000);
}

// A table whose data spans more pages than an inline usage map covers, and
// one whose definition spans more than one page.
TEST(JetFile, LargeTablesAndDefinitions) {
  const fs::path file = TempFile("large.mdb");
  TCatalog::Create(ConnectionString(file));
  TConnection c;
  c.Open(ConnectionString(file));
  c.Execute(u"CREATE TABLE big (id INTEGER PRIMARY KEY, text VARCHAR(200))");
  for (int i = 0; i < 12000; ++i)
    c.Execute(u"INSERT INTO big (id, text) VALUES (:id, :text)",
              {{u"id", (i * 7) % 12000}, {u"text", String(100, static_cast<char16_t>(u'a' + i % 26))}});
  String wide = u"CREATE TABLE wide (";
  for (int i = 0; i < 200; ++i) wide += (i ? u", column_" : u"column_") + platform::rtl::IntToStr(i) + u" INTEGER";
  c.Execute(wide + u", PRIMARY KEY (column_0, column_1))");
  c.Execute(u"INSERT INTO wide (column_0, column_1, column_199) VALUES (1, 2, 199)");
  c.Close();
  ASSERT_GT(fs::file_size(file), 600u * JetPageSize);  // beyond 512 data pages

  const std::string f = "'" + file.string() + "'";
  EXPECT_EQ(RunTool("mdb-export -H " + f + " big | wc -l"), "12000\n");
  EXPECT_EQ(RunTool("mdb-export -H " + f + " big | sed -n 12000p"), "11993,\"" + std::string(100, static_cast<char>('a' + 11999 % 26)) + "\"\n");
  const std::string wideRow = RunTool("mdb-export -H " + f + " wide");
  EXPECT_EQ(wideRow.substr(0, 4), "1,2,");
  EXPECT_EQ(wideRow.substr(wideRow.size() - 5), ",199\n");
  EXPECT_EQ(jet_peers::WalkIndexes(file.string()),
            "MSysObjects Id 10 10 ok\nMSysObjects ParentIdName 10 10 ok\nbig PrimaryKey 12000 12000 ok\n"
            "wide PrimaryKey 1 1 ok\n");
  const nlohmann::json read = jet_peers::ReadWithMdbReader(file.string());
  ASSERT_TRUE(read.is_object()) << "mdb-reader could not read the file";
  EXPECT_EQ(read["tables"]["big"]["rows"].size(), 12000u);
  EXPECT_EQ(read["tables"]["wide"]["columns"].size(), 200u);
  EXPECT_EQ(read["tables"]["wide"]["rows"][0]["column_199"], 199);
}

TEST(JetFile, ConnectionRefusesWhatItCannotKeep) {
  const fs::path file = TempFile("refused.mdb");
  EXPECT_THROW(DataSourceOf(u"Provider=SQLOLEDB;Data Source=\"x.mdb\";"), EDatabaseError);
  EXPECT_EQ(DataSourceOf(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"/a b/x.mdb\";"), u"/a b/x.mdb");
  TConnection c;
  EXPECT_THROW(c.Open(ConnectionString(file)), EDatabaseError);  // no file
  EXPECT_THROW(c.Execute(u"CREATE TABLE t (a INTEGER)"), EDatabaseError);
  TCatalog::Create(ConnectionString(file));
  c.Open(ConnectionString(file));
  c.Execute(u"CREATE TABLE t (a INTEGER)");
  c.Close();
  // A database holding tables would lose them on Close.
  TConnection again;
  EXPECT_THROW(again.Open(ConnectionString(file)), EDatabaseError);
}

}  // namespace

namespace {

// FNV-1a of the file's bytes.
uint64_t JetBytesDigest(const std::vector<uint8_t>& ABytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : ABytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Every kind of column, key, index and reference with rows in and out of key
// order, texts that differ only in case or by accents, negative numbers,
// NULLs, long texts and memos: enough for several data pages and index
// levels.
void FillForDigest(TDatabase& db) {
  db.Execute(u"CREATE TABLE grp (group_id GUID PRIMARY KEY, group_desc VARCHAR(80) NOT NULL)");
  db.Execute(u"INSERT INTO grp (group_id, group_desc) VALUES (0, 'Default')");
  db.Execute(u"INSERT INTO grp (group_id, group_desc) VALUES ('{0000000A-0000-0000-0000-000000000001}', 'Other')");
  db.Execute(u"CREATE TABLE part (part_id GUID PRIMARY KEY, part_desc VARCHAR(80) NOT NULL, group_id GUID NOT NULL "
             u"REFERENCES grp (group_id), n INTEGER, r REAL, m MEMO, d DATETIME, pic VARCHAR(10) UNIQUE, c CHAR(3))");
  db.Execute(u"CREATE INDEX n_index ON part (n)");
  db.Execute(u"CREATE INDEX desc_index ON part (part_desc, n)");
  db.Execute(u"CREATE TABLE pair (a GUID NOT NULL REFERENCES part (part_id) ON DELETE CASCADE, b INTEGER, "
             u"t VARCHAR(255), PRIMARY KEY (a, b))");
  const char16_t* descs[] = {u"weld", u"Weld", u"W\u00E9ld", u"bond", u"BOND", u"\u00DCber", u"a", u""};
  for (int i = 0; i < 1500; ++i) {
    const String uid = Utf8ToString(Guid(0x7000000 + i * 7919 % 1500, i));
    TParameters params = {{u"uid", uid},
                          {u"desc", String(descs[i % 8]) + platform::rtl::IntToStr(i % 37)},
                          {u"r", i * 0.25 - 7},
                          {u"d", 45000.5 + i}};
    if (i % 3)
      params.emplace_back(u"g", String(u"{0000000A-0000-0000-0000-000000000001}"));
    else
      params.emplace_back(u"g", 0);
    params.emplace_back(u"n", TValue());
    if (i % 5) params.back().second = i % 100 - 50;
    params.emplace_back(u"m", TValue());
    if (i % 4 == 0) params.back().second = String(static_cast<size_t>(i % 300), u'm');
    params.emplace_back(u"pic", TValue());
    if (i % 2 == 0) params.back().second = Utf8ToString("p" + std::to_string(i));
    db.Execute(u"INSERT INTO part (part_id, part_desc, group_id, n, r, m, d, pic, c) VALUES (:uid, :desc, :g, :n, "
               u":r, :m, :d, :pic, 'x')",
               params);
    for (int b = 0; b < 3; ++b)
      db.Execute(u"INSERT INTO pair (a, b, t) VALUES (:a, :b, :t)",
                 {{u"a", uid}, {u"b", (i + b * 7) % 5 - 2}, {u"t", String(static_cast<size_t>(i % 255), u'T')}});
  }
}

}  // namespace

// The writer is tuned now and then: the bytes it writes stay those that
// mdbtools and mdb-reader were checked against.
TEST(JetFile, TheBytesWrittenStayTheSame) {
  TDatabase db;
  FillForDigest(db);
  const std::vector<uint8_t> bytes = BuildJetFile(db, 45123.25);
  EXPECT_EQ(bytes.size(), 2101248u);
  EXPECT_EQ(JetBytesDigest(bytes), 18332883820215663282ull);
}
