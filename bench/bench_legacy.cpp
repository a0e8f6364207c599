// The legacy package of a revision with 200 weld parts, 10,000 welds,
// 20,000 hot spots and 400 images, step by step: reading the document, the
// database (ours: the statements with Jet's checks and the Access file
// written, against SQLite writing the same tables, indexes and rows in one
// transaction), the side files, and the zip (ours against the zip command,
// same files); then the whole build from the gzip revision file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <zlib.h>

#include "libs/common/xml_reader.h"
#include "platform/ado/ado_jet_file.h"
#include "platform/rtl/rtl_zip.h"
#include "velmora/devices/v3_package_files.h"
#include "velmora/devices/v3_revision_creater.h"

using namespace platform::rtl;
namespace fs = std::filesystem;

namespace {

constexpr int kParts = 200, kWeldsPerPart = 50, kImagesPerPart = 2, kSpotsPerImage = 50;

const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACAQMAAABIeJ9nAAAABlBMVEX/AAD///9BHTQRAAAADElEQVQI12NgYGAAAAAEAAEnNCcKAAAAAElFTkSu"
    "QmCC";

std::string Guid(int kind, int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-0000-0000-0000-%012X", 0x50000000 + kind, n);
  return buf;
}

const std::string& RevisionText() {
  static const std::string text = [] {
    std::string x = "<templates><Group><uid>" + Guid(1, 1) + "</uid><name>All</name>";
    int weldId = 0, image = 0;
    for (int p = 0; p < kParts; ++p) {
      x += "<Part><uid>" + Guid(2, p) + "</uid><name>Part " + std::to_string(p) +
           "</name><measurement_type>qelt-steel</measurement_type>";
      const int firstWeld = weldId + 1;
      for (int w = 0; w < kWeldsPerPart; ++w) {
        ++weldId;
        x += "<Weld><id>" + std::to_string(weldId) + "</id><uid>" + Guid(3, weldId) + "</uid><name>W" +
             std::to_string(weldId) + "</name><stack_front>800</stack_front><stack_back>1200</stack_back>"
             "<diameter_min>3000</diameter_min><diameter_target>4500</diameter_target><schedule>4</schedule></Weld>";
      }
      for (int i = 0; i < kImagesPerPart; ++i, ++image) {
        x += "<Image><uid>" + Guid(4, image) + "</uid><data>" + kPng + "</data>";
        for (int s = 0; s < kSpotsPerImage; ++s)
          x += "<HotSpot><weld_id>" + std::to_string(firstWeld + s) +
               "</weld_id><data>{\"lx\":10, \"ly\":20, \"ts\": [{\"x\":100, \"y\":200}]}</data></HotSpot>";
        x += "</Image>";
      }
      x += "<Route><uid>" + Guid(5, p) + "</uid><name>R</name>";
      for (int s = 0; s < kWeldsPerPart; ++s)
        x += "<RouteItem><position>" + std::to_string(s) + "</position><weld_id>" + std::to_string(firstWeld + s) +
             "</weld_id></RouteItem>";
      x += "</Route></Part>";
    }
    x += "</Group><User><uid>3C5E81F0-6B2D-4E9A-9F14-C7A2E05B8D36</uid><name>admin</name><pwd_hash_public>"
         "$2b$10$abcdefghijklmnopqrstuvABCDEFGHIJKLMNOPQRSTUVWXYZ01234</pwd_hash_public><Ugroup>3</Ugroup></User>"
         "<Reason><uid>" + Guid(6, 1) + "</uid><caption>Burnt</caption><type>1</type></Reason></templates>";
    return x;
  }();
  return text;
}

const common::TXmlDocument& Document() {
  static auto doc = common::TXmlReader::LoadXmlFromBuffer(Utf8ToString(RevisionText()));
  return *doc;
}

// The same statements on SQLite, its named parameters bound by name.
class TSQLiteDatabase : public velmora::IV3Database {
 public:
  explicit TSQLiteDatabase(const std::string& path) {
    sqlite3_open(path.c_str(), &FDb);
    sqlite3_exec(FDb, "PRAGMA foreign_keys = ON; BEGIN", nullptr, nullptr, nullptr);
  }
  ~TSQLiteDatabase() override {
    for (auto& [sql, stmt] : FStatements) sqlite3_finalize(stmt);
    sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(FDb);
  }
  void Execute(StringView ASql, const velmora::TV3Params& AParams) override {
    std::string sql = StringToUtf8(ReplaceAll(ASql, u"now()", u"CURRENT_TIMESTAMP"));
    // SQLite names each index once per database.
    if (sql.rfind("CREATE INDEX ", 0) == 0) sql.insert(13, "i" + std::to_string(++FIndexes) + "_");
    sqlite3_stmt*& stmt = FStatements[sql];
    if (!stmt && sqlite3_prepare_v2(FDb, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) std::abort();
    for (const auto& [name, value] : AParams) {
      const int i = sqlite3_bind_parameter_index(stmt, (":" + StringToUtf8(name)).c_str());
      if (const auto* s = std::get_if<String>(&value)) {
        // Jet stores GUID texts as GUIDs: one form for both spellings.
        const auto guid = TryStringToGUID(s->size() == 36 ? u"{" + *s + u"}" : *s);
        const std::string u = StringToUtf8(guid ? GUIDToString(*guid) : *s);
        sqlite3_bind_text(stmt, i, u.c_str(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
      } else if (const auto* n = std::get_if<int32_t>(&value)) {
        sqlite3_bind_int(stmt, i, *n);
      } else {
        sqlite3_bind_double(stmt, i, std::get<double>(value));
      }
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(FDb));
      std::abort();
    }
    sqlite3_reset(stmt);
  }

 private:
  sqlite3* FDb = nullptr;
  std::map<std::string, sqlite3_stmt*> FStatements;
  int FIndexes = 0;
};

fs::path WorkDir() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("bench-legacy-" + std::to_string(::getpid()));
    fs::create_directories(d / "images");
    return d;
  }();
  return dir;
}

void BM_ReadRevision(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(common::TXmlReader::LoadXmlFromBuffer(Utf8ToString(RevisionText())));
}
BENCHMARK(BM_ReadRevision)->Unit(benchmark::kMillisecond);

void WriteOurDatabase(const fs::path& APath) {
  velmora::TV3Database db;
  velmora::CreateV3Schema(db, CreateGUID());
  velmora::WriteV3Tables(Document().GetRootNode(), db);
  platform::ado::WriteJetFile(db.Database(), Utf8ToString(APath.string()));
}

void BM_Database_Ours(benchmark::State& state) {
  const fs::path path = WorkDir() / "tables.mdb";
  for (auto _ : state) WriteOurDatabase(path);
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}
BENCHMARK(BM_Database_Ours)->Unit(benchmark::kMillisecond);

void BM_Database_SQLite(benchmark::State& state) {
  const std::string path = (WorkDir() / "tables.db3").string();
  for (auto _ : state) {
    fs::remove(path);
    TSQLiteDatabase db(path);
    velmora::CreateV3Schema(db, CreateGUID());
    velmora::WriteV3Tables(Document().GetRootNode(), db);
  }
}
BENCHMARK(BM_Database_SQLite)->Unit(benchmark::kMillisecond);

void BM_SideFiles(benchmark::State& state) {
  const String dir = Utf8ToString(WorkDir().string());
  for (auto _ : state) {
    velmora::WriteV3Images(velmora::CollectV3Parts(Document().GetRootNode()), dir + u"/images");
    velmora::WriteV3UserFiles(Document().GetRootNode(), dir);
    velmora::WriteV3Reasons(Document().GetRootNode(), dir);
  }
}
BENCHMARK(BM_SideFiles)->Unit(benchmark::kMillisecond);

void PrepareZipInputs() {
  const fs::path d = WorkDir();
  if (!fs::exists(d / "templates.mdb")) WriteOurDatabase(d / "templates.mdb");
  for (const char* f : {"users-shared.dat", "users-v4.bc", "admin-pwd.dat", "reasons.dat"})
    if (!fs::exists(d / f)) std::ofstream(d / f) << f;
}

void BM_Zip_Ours(benchmark::State& state) {
  PrepareZipInputs();
  const fs::path d = WorkDir();
  std::vector<TZipSource> entries;
  for (const char* f : {"templates.mdb", "users-shared.dat", "users-v4.bc", "admin-pwd.dat", "reasons.dat"})
    entries.push_back({Utf8ToString(f), Utf8ToString((d / f).string())});
  for (auto _ : state) CreateZip(Utf8ToString((d / "ours.zip").string()), entries);
}
BENCHMARK(BM_Zip_Ours)->Unit(benchmark::kMillisecond);

void BM_Zip_Command(benchmark::State& state) {
  PrepareZipInputs();
  const std::string cmd = "cd '" + WorkDir().string() +
                          "' && rm -f peer.zip && zip -q peer.zip templates.mdb users-shared.dat users-v4.bc "
                          "admin-pwd.dat reasons.dat";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("zip failed");
}
BENCHMARK(BM_Zip_Command)->Unit(benchmark::kMillisecond);

// The whole build from the downloaded (gzip) revision file: unpacking and
// reading, database, images and side files, zip.
void BM_Package_Whole(benchmark::State& state) {
  const fs::path gz = WorkDir() / "revision.gz";
  if (!fs::exists(gz)) {
    gzFile out = gzopen(gz.c_str(), "wb");
    gzwrite(out, RevisionText().data(), static_cast<unsigned>(RevisionText().size()));
    gzclose(out);
  }
  const String cache = Utf8ToString((WorkDir() / "cache").string());
  for (auto _ : state) {
    velmora::TV3RevisionCreater creater(Utf8ToString(gz.string()), cache, CreateGUID());
    String built;
    creater.Generate(built);
  }
}
BENCHMARK(BM_Package_Whole)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(WorkDir(), ec);
  return 0;
}
