// The legacy package's rows and side files from a revision downloaded from
// the test data server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "libs/typs/environment.h"
#include "platform/ado/tests/jet_peers.h"
#include "velmora/devices/revision_v3.h"
#include "velmora/devices/v3_revision_creater.h"
#include "velmora/services/tests/ws_test_support.h"
#include "velmora/services/ws_revisions.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using platform::rtl::StringToUtf8;
using platform::rtl::Utf8ToString;

class TCountingDatabase : public IV3Database {
 public:
  void Execute(StringView ASql, const TV3Params& AParams) override {
    const std::string sql = StringToUtf8(ASql);
    const auto into = sql.find("INTO ");
    if (into == std::string::npos) return;
    std::string table = sql.substr(into + 5);
    Counts[table.substr(0, table.find_first_of(" ("))]++;
    for (const auto& [name, value] : AParams)
      if (name == u"label_x") LabelX.push_back(std::get<int32_t>(value));
  }
  std::map<std::string, int> Counts;
  std::vector<int32_t> LabelX;
};

std::string RunTool(const std::string& ACommand) {
  std::string out;
  if (FILE* p = popen((ACommand + " 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

class V3RevisionServerTest : public velmora::test::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    FDir = fs::temp_directory_path() / ("v3-server-" + std::to_string(::getpid()));
    fs::remove_all(FDir);
    fs::create_directories(FDir / "build" / "images");
    FOldCache = typs::CacheFolder;
    typs::CacheFolder = Utf8ToString((FDir / "cache").string() + "/");
  }
  void TearDown() override {
    typs::CacheFolder = FOldCache;
    fs::remove_all(FDir);
    ServiceTest::TearDown();
  }
  fs::path FDir;
  String FOldCache;
};

TEST_F(V3RevisionServerTest, DownloadedRevisionGivesRowsAndSideFiles) {
  TRevisions revisions;
  GetRevisions(revisions);
  ASSERT_FALSE(revisions.empty());
  ASSERT_TRUE(DownloadRevision(revisions[0]));
  ASSERT_TRUE(IsRevisionCached(revisions[0], true));
  const auto doc = LoadV3RevisionDocument(GetRevisionCacheFileName(revisions[0]));
  const auto* root = doc->GetRootNode();
  EXPECT_EQ(root->GetName(), u"templates");

  TCountingDatabase db;
  CreateV3Schema(db, FClient->Id());
  WriteV3Tables(root, db);
  EXPECT_EQ(db.Counts["db_info"], 2);
  EXPECT_EQ(db.Counts["part_group"], 2);  // the schema's default and the top-level group
  EXPECT_EQ(db.Counts["part"], 1);        // the bond part is left out
  EXPECT_EQ(db.Counts["weld"], 2);
  EXPECT_EQ(db.Counts["picture"], 2);
  EXPECT_EQ(db.Counts["marker"], 2);
  EXPECT_EQ(db.Counts["insp_order"], 1);
  EXPECT_EQ(db.Counts["insp_order_weld"], 1);  // two items at one position
  EXPECT_EQ(db.LabelX, (std::vector<int32_t>{74, 64}));

  // The same rows pass the database's checks (keys, references, lengths).
  TV3Database jet;
  CreateV3Schema(jet, FClient->Id());
  WriteV3Tables(root, jet);
  EXPECT_EQ(jet.Database().Tables().size(), 18u);
  EXPECT_EQ(jet.Database().FindTable(u"marker")->Rows.size(), 2u);
  EXPECT_EQ(jet.Database().FindTable(u"insp_order_weld")->Rows.size(), 1u);
  EXPECT_EQ(jet.Database().FindTable(u"part_group")->Rows.size(), 2u);
  EXPECT_EQ(jet.Database().FindTable(u"weld")->Rows.size(), 2u);  // not the bond part's weld

  const String build = Utf8ToString((FDir / "build").string());
  WriteV3Images(CollectV3Parts(root), build + u"/images");
  WriteV3UserFiles(root, build);
  WriteV3Reasons(root, build);
  const std::string cmd = "/usr/bin/python3 '" + (fs::path(DEVICES_TEST_DATA) / "read_v3_side_files.py").string() + "' '" +
                          (FDir / "build").string() + "' 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  // The administrator is in the hash list but not among the shared users;
  // the account that needs an upgrade is in neither; the type-3 reason is left out.
  EXPECT_NE(out.find("\"admin\": \"$2b$10$adminadmin"), std::string::npos) << out;
  EXPECT_NE(out.find("{3C5E81F0-6B2D-4E9A-9F14-C7A2E05B8D36}"), std::string::npos) << out;
  EXPECT_EQ(out.find("{5F000000-0000-0000-0000-000000000002}"), std::string::npos) << out;
  EXPECT_NE(out.find("\"shared\": [{\"attrs\": [[\"name\", \"Ines Inspector\"], [\"ident\", \"I-17\"], [\"img\", \"0\"]], "
                     "\"rights\": [\"ae-normal\"]"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"images\": [\"{5D000000-0000-0000-0000-000000000001}.png\", "
                     "\"{5D000000-0000-0000-0000-000000000002}.jpg\"]"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Re-inspected after repair"), std::string::npos) << out;
  EXPECT_NE(out.find("Probe could not reach the spot\", \"\"]"), std::string::npos) << out;
}

TEST_F(V3RevisionServerTest, GenerateInstallsTheWholePackageOverAnOldOrHalfOne) {
  TRevisions revisions;
  GetRevisions(revisions);
  ASSERT_FALSE(revisions.empty());
  EXPECT_THROW(
      try { TRevisionV3::Generate(revisions[0]); } catch (const ERevisionV3Error& e) {
        EXPECT_EQ(e.Message(), u"The provided revision has not been downloaded or is corrupt.");
        throw;
      },
      ERevisionV3Error);
  ASSERT_TRUE(DownloadRevision(revisions[0]));

  const fs::path package(platform::rtl::SysPath(TRevisionV3::GetPath(revisions[0])));
  // A half package of an earlier build: images without a zip, and a stray image.
  fs::create_directories(package / "images");
  std::ofstream(package / "images" / "{OLD}.png") << "old";
  EXPECT_FALSE(TRevisionV3::IsAvailable(revisions[0]));
  for (int round = 0; round < 2; ++round) {
    TRevisionV3::Generate(revisions[0]);
    ASSERT_TRUE(TRevisionV3::IsAvailable(revisions[0]));
    EXPECT_FALSE(fs::exists(package / "images" / "{OLD}.png"));
    EXPECT_TRUE(fs::exists(package / "images" / "{5D000000-0000-0000-0000-000000000002}.jpg"));
    const std::string listing = RunTool("zipinfo -1 '" + (package / "templates.zip").string() + "'");
    EXPECT_EQ(listing, "templates.mdb\nusers-shared.dat\nusers-v4.bc\nadmin-pwd.dat\nreasons.dat\n");
    // The build folder keeps the database, not the moved items.
    const fs::path build = FDir / "cache" / "revisions-v3" / "tmp";
    EXPECT_TRUE(fs::exists(build / "templates.mdb"));
    EXPECT_FALSE(fs::exists(build / "templates.zip"));
    EXPECT_FALSE(fs::exists(build / "images"));
  }
  {
    // A package that cannot be installed (a file where its folder goes)
    // fails the build, which leaves no half-built folder behind.
    const fs::path aside = package.string() + ".aside";
    fs::rename(package, aside);
    std::ofstream(package) << "in the way";
    EXPECT_THROW(TRevisionV3::Generate(revisions[0]), ERevisionV3Error);
    EXPECT_FALSE(fs::exists(FDir / "cache" / "revisions-v3" / "tmp"));
    fs::remove(package);
    fs::rename(aside, package);
  }
  // The zipped database is an Access file holding what was inserted.
  const fs::path unpacked = FDir / "unpacked";
  RunTool("unzip -q -o '" + (package / "templates.zip").string() + "' -d '" + unpacked.string() + "'");
  const std::string mdb = (unpacked / "templates.mdb").string();
  const std::string q = jet_peers::Quote(mdb);
  EXPECT_EQ(RunTool("mdb-ver " + q), "JET4\n");

  // The schema as mdbtools reads it: the 18 tables with NOT NULL, keys, indexes
  // and references (checked against the schema's table by eye once).
  const std::string schema = RunTool("mdb-schema --indexes --relations " + q + " postgres | grep -v '^--'");
  std::ifstream golden(fs::path(DEVICES_TEST_DATA) / "v3_template_schema.postgres.sql");
  const std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
  EXPECT_EQ(schema, expected);
  if (schema != expected) std::ofstream(FDir.parent_path() / "v3_template_schema.actual.sql") << schema;

  // Every table exported by mdbtools holds the rows the statements inserted.
  const auto doc = LoadV3RevisionDocument(GetRevisionCacheFileName(revisions[0]));
  TV3Database jet;
  CreateV3Schema(jet, FClient->Id());
  WriteV3Tables(doc->GetRootNode(), jet);
  ASSERT_EQ(jet.Database().Tables().size(), 18u);
  for (const auto& table : jet.Database().Tables()) {
    std::string csv;
    for (const auto& row : table.Rows) {
      std::string line;
      for (size_t c = 0; c < row.size(); ++c) {
        if (c) line += ',';
        const auto& v = row[c];
        if (const auto* g = std::get_if<platform::rtl::TGUID>(&v)) line += "\"" + StringToUtf8(GUIDToString(*g)) + "\"";
        // mdbtools writes an empty text as nothing.
        if (const auto* t = std::get_if<String>(&v); t && !t->empty()) line += "\"" + StringToUtf8(*t) + "\"";
        if (const auto* i = std::get_if<int32_t>(&v)) line += std::to_string(*i);
        if (const auto* d = std::get_if<double>(&v)) {
          char buf[32];
          // REAL columns hold single precision, written with eight digits.
          if (table.Columns[c].Type == platform::ado::ctDateTime)
            std::snprintf(buf, sizeof buf, "2026");
          else
            std::snprintf(buf, sizeof buf, "%.8g", static_cast<double>(static_cast<float>(*d)));
          line += buf;
        }
      }
      csv += line + "\n";
    }
    std::string exported = RunTool("mdb-export -H -T '%Y' " + q + " " + StringToUtf8(table.Name));
    // mdbtools writes a GUID's last group without its dash; years stand for times.
    auto plain = [](std::string x) {
      x.erase(std::remove(x.begin(), x.end(), '-'), x.end());
      return x;
    };
    std::string years = plain(exported);
    for (size_t at; (at = years.find("\"20")) != std::string::npos;) years.replace(at, 6, "2026");
    EXPECT_EQ(years, plain(csv)) << StringToUtf8(table.Name);
  }

  // Every index walked by mdbtools' library, every table read by mdb-reader.
  const std::string walk = jet_peers::WalkIndexes(mdb);
  size_t walked = 0;
  for (size_t at = 0; (at = walk.find(" ok\n", at)) != std::string::npos; ++at) ++walked;
  EXPECT_EQ(static_cast<size_t>(std::count(walk.begin(), walk.end(), '\n')), walked) << walk;
  // The catalog's two; 18 primary keys, one UNIQUE and 12 named indexes.
  EXPECT_EQ(walked, 2u + 18u + 1u + 12u) << walk;
  EXPECT_NE(walk.find("marker PrimaryKey 2 2 ok\n"), std::string::npos) << walk;
  const nlohmann::json read = jet_peers::ReadWithMdbReader(mdb);
  ASSERT_TRUE(read.is_object()) << "mdb-reader could not read the file";
  EXPECT_EQ(read["tables"].size(), 22u);  // with the four system tables
  for (const auto& table : jet.Database().Tables())
    EXPECT_EQ(read["tables"][StringToUtf8(table.Name)]["rows"].size(), table.Rows.size()) << StringToUtf8(table.Name);
  EXPECT_EQ(read["tables"]["weld"]["rows"][0]["stack_3T"], "N");
}

}  // namespace
}  // namespace velmora
