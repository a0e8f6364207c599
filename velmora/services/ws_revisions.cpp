#include "velmora/services/ws_revisions.h"

#include <sys/stat.h>

#include <filesystem>

#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "platform/net/net_md5.h"
#include "platform/rtl/rtl_files.h"
#include "velmora/services/ws_service_call.h"

namespace velmora {

using namespace platform::rtl;

void GetRevisions(TRevisions& revisions) {
  revisions.clear();
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"revisions"), nullptr, response)) return;
  for (const common::TXmlNode* node : response->GetXmlDoc()->GetRootNode()->GetChildNodesByName(u"Revision")) {
    if (node->GetChildNodeCount() > 0) revisions.push_back(ReadRevisionNode(node));
  }
}

void CreateRevision(StringView name, StringView alternativeUrl) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Revision");
  request->AddValue(u"name", name);
  if (!alternativeUrl.empty()) request->AddValue(u"alt_url", alternativeUrl);
  PostOrRaise<ERevisionUpdateError>(Client().BuildUrl(u"revisions"), request);
}

void DeleteRevision(int32_t id) {
  SendOrRaise<ERevisionUpdateError>(httpDelete, Client().BuildUrl(u"revisions", id), nullptr);
}

String GetRevisionCacheRoot() { return typs::CacheFolder + u"revisions"; }

String GetRevisionV3CacheRoot() { return typs::CacheFolder + u"revisions-v3"; }

String GetRevisionCacheDir() { return GetRevisionCacheRoot() + PathDelim + Client().ServerIdForCache(); }

String GetRevisionCacheFileName(const TRevision& revision) {
  return GetRevisionCacheDir() + PathDelim + u"revision-" + IntToStr(revision.Id) + u".gz";
}

int64_t GetRevisionCacheFileSize(const TRevision& revision) {
  struct stat st;
  const std::string path = SysPath(GetRevisionCacheFileName(revision));
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool IsRevisionCached(const TRevision& revision, bool verify) {
  const String fileName = GetRevisionCacheFileName(revision);
  bool result = FileExists(fileName);
  if (verify && result) {
    try {
      const String md5 = platform::net::MD5FileHashAsHex(fileName);
      // Servers write the checksum in either letter case.
      result = SameText(md5, Utf8ToString(revision.Md5));
    } catch (const Exception& e) {
      // A file that cannot be read cannot be copied to a stick either.
      typs::LogSwallowedException(u"REVISION", u"IsRevisionCached", e);
      result = false;
    }
  }
  if (!result && FileExists(fileName)) DeleteFile(fileName);
  return result;
}

bool DownloadRevision(const TRevision& revision) {
  if (IsRevisionCached(revision, true)) return true;
  ForceDirectories(GetRevisionCacheDir());
  // Downloaded beside the cache file and renamed over it when complete, so
  // that an interrupted download never leaves a file under the cache name.
  const String fileName = GetRevisionCacheFileName(revision);
  const String partName = fileName + u".part";
  bool result = Client().DownloadFile(Client().BuildUrl(u"revisions", revision.Id), partName);
  // An answer without a length that ends early looks complete to the
  // transport: only the checksum tells, and it is checked before the file
  // takes the cache name.
  if (result) {
    try {
      // Read in blocks: a revision file of any size is checked in little memory.
      struct stat st;
      result = stat(SysPath(partName).c_str(), &st) == 0 && st.st_size > 0 &&
               SameText(platform::net::MD5FileHashAsHex(partName), Utf8ToString(revision.Md5));
    } catch (const Exception& e) {
      typs::LogSwallowedException(u"REVISION", u"DownloadRevision", e);
      result = false;
    }
    if (!result)
      typs::WriteLogEntry(typs::llWarn, u"REVISION", u"Downloaded revision does not match its checksum",
                          IntToStr(revision.Id));
  }
  if (!result || !RenameFile(partName, fileName)) {
    DeleteFile(partName);
    return false;
  }
  return true;
}

void ClearRevisionCache() {
  for (const String& root : {GetRevisionCacheRoot(), GetRevisionV3CacheRoot()}) {
    if (!DirectoryExists(root)) continue;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(SysPath(root), ec)) {
      if (entry.is_directory(ec) && !entry.is_symlink(ec)) std::filesystem::remove_all(entry.path(), ec);
    }
  }
}

}  // namespace velmora
