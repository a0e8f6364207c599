#include "velmora/devices/revision_v3.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/rtl/rtl_files.h"
#include "libs/typs/environment.h"
#include "platform/rtl/rtl_format.h"
#include "velmora/devices/v3_revision_creater.h"
#include "velmora/services/web_service.h"
#include "velmora/services/ws_service_call.h"
#include "velmora/services/ws_revisions.h"

namespace velmora {

using namespace platform::rtl;
namespace fs = std::filesystem;

namespace {
// Beside the package, never copied to a stick: the checksum of the revision
// file it was built from.
constexpr char kSourceChecksum[] = "revision.md5";
}  // namespace

String TRevisionV3::GetPath(const TRevision& ARevision) {
  return GetRevisionV3CacheRoot() + PathDelim + Client().ServerIdForCache() + u"/revision-" + IntToStr(ARevision.Id);
}

void TRevisionV3::Generate() {
  if (!IsRevisionCached(FRevision, true))
    throw ERevisionV3Error(u"The provided revision has not been downloaded or is corrupt.");
  TV3RevisionCreater creater(GetRevisionCacheFileName(FRevision), typs::CacheFolder, Client().Id());
  String built;
  creater.Generate(built);
  const fs::path source = fs::path(SysPath(GetPath(FRevision))) / kSourceChecksum;
  std::error_code ec;
  fs::remove(source, ec);  // no longer the package's while it is replaced
  try {
    InstallBuiltPackage(built, GetPath(FRevision));
    std::ofstream(source, std::ios::binary | std::ios::trunc) << FRevision.Md5;
  } catch (...) {
    // What could not be moved is of no use: the build leaves nothing.
    std::error_code ec;
    fs::remove_all(SysPath(built), ec);
    throw;
  }
}

void TRevisionV3::Generate(const TRevision& ARevision) { TRevisionV3(ARevision).Generate(); }

bool TRevisionV3::IsAvailable(const TRevision& ARevision) {
  const String dir = GetPath(ARevision);
  if (!IsAvailableAt(dir)) return false;
  // Built from this revision's file, not from one an earlier server of the
  // same identity had under the same id.
  std::ifstream source(fs::path(SysPath(dir)) / kSourceChecksum, std::ios::binary);
  std::string md5;
  return source && std::getline(source, md5) && SameText(Utf8ToString(md5), Utf8ToString(ARevision.Md5));
}

bool TRevisionV3::IsAvailableAt(StringView APackageDir) {
  return DirectoryExists(CombinePath(APackageDir, u"images")) && FileExists(CombinePath(APackageDir, u"templates.zip"));
}

void TRevisionV3::InstallBuiltPackage(StringView ABuildDir, StringView APackageDir) {
  const fs::path build(SysPath(ABuildDir)), package(SysPath(APackageDir));
  std::error_code ec;
  fs::create_directories(package, ec);
  if (!fs::is_directory(package))
    throw ERevisionV3Error(Format(u"Cannot create folder (%s).", {String(APackageDir)}));
  auto fail = [&](const fs::path& what) {
    throw ERevisionV3Error(Format(u"Cannot move \"%s\" into the package folder.", {Utf8ToString(what.string())}));
  };
  fs::remove(package / "templates.zip", ec);
  if (fs::exists(package / "templates.zip")) fail(package / "templates.zip");
  fs::remove_all(package / "images", ec);
  fs::rename(build / "images", package / "images", ec);
  if (ec) fail(build / "images");
  fs::rename(build / "templates.zip", package / "templates.zip", ec);
  if (ec) fail(build / "templates.zip");
}

}  // namespace velmora
