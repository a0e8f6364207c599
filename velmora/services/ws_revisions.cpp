#include "velmora/services/ws_revisions.h"

#include <sys/stat.h>

#include <filesystem>

#include <algorithm>
#include <map>
#include <mutex>

#include "libs/common/xml_reader.h"
#include "libs/typs/environment.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/translation.h"
#include "platform/net/net_md5.h"
#include "platform/rtl/rtl_files.h"
#include "velmora/services/web_service_changes.h"
#include "velmora/services/ws_service_call.h"

namespace velmora {

using namespace platform::rtl;

bool GetRevisions(TRevisions& revisions) {
  revisions.clear();
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"revisions"), nullptr, response)) return false;
  for (const common::TXmlNode* node : response->GetXmlDoc()->GetRootNode()->GetChildNodesByName(u"Revision")) {
    if (node->GetChildNodeCount() > 0) revisions.push_back(ReadRevisionNode(node));
  }
  return true;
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

namespace {

// The checksum of each cached file as last computed, by its file, size and
// time of change: the page asks on every rebuild whether a revision is
// local, and a file of many megabytes is read again only when it changed.
struct TFileStamp {
  uint64_t Inode = 0;
  int64_t Size = -1, Changed = 0;
  bool operator==(const TFileStamp&) const = default;
};
struct TCachedChecksum {
  TFileStamp Stamp;
  String Md5;
};
std::mutex ChecksumLock;
std::map<String, TCachedChecksum> Checksums;

bool FileStamp(const String& fileName, TFileStamp& stamp) {
  struct stat st;
  if (stat(SysPath(fileName).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp.Inode = static_cast<uint64_t>(st.st_ino);
  stamp.Size = static_cast<int64_t>(st.st_size);
  stamp.Changed = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// The file's MD5; `reuse` takes a known one while the file is unchanged.
// Raises when the file cannot be read.
String FileChecksum(const String& fileName, bool reuse) {
  TFileStamp stamp;
  const bool stamped = FileStamp(fileName, stamp);
  if (reuse && stamped) {
    std::lock_guard lock(ChecksumLock);
    const auto found = Checksums.find(fileName);
    if (found != Checksums.end() && found->second.Stamp == stamp) return found->second.Md5;
  }
  const String md5 = platform::net::MD5FileHashAsHex(fileName);
  if (stamped) {
    std::lock_guard lock(ChecksumLock);
    Checksums[fileName] = {stamp, md5};
  }
  return md5;
}

void ForgetChecksum(const String& fileName) {
  std::lock_guard lock(ChecksumLock);
  Checksums.erase(fileName);
}

void MoveChecksum(const String& from, const String& to) {
  std::lock_guard lock(ChecksumLock);
  const auto found = Checksums.find(from);
  if (found == Checksums.end()) return;
  Checksums[to] = found->second;
  Checksums.erase(from);
}

}  // namespace

bool IsRevisionCached(const TRevision& revision, bool verify) {
  const String fileName = GetRevisionCacheFileName(revision);
  bool result = FileExists(fileName);
  // A file counts only while it is the server's revision: after the server
  // was made anew under the same identity, a file cached under the same id
  // holds another revision, and only its checksum tells. Without `verify`
  // a checksum known for the unchanged file is taken.
  if (result) {
    try {
      // Servers write the checksum in either letter case.
      result = SameText(FileChecksum(fileName, !verify), Utf8ToString(revision.Md5));
    } catch (const Exception& e) {
      // A file that cannot be read cannot be copied to a stick either.
      typs::LogSwallowedException(u"REVISION", u"IsRevisionCached", e);
      result = false;
    }
  }
  if (!result && FileExists(fileName)) DeleteFile(fileName);
  return result;
}

namespace {

// A revision file is gzip data; text in its place (a web page, an answer
// of the server) is said in words. Empty when the file is no text.
String WhatCameInstead(const String& fileName) {
  RawByteString start;
  try {
    TFileStream file(fileName, fmOpenRead);
    start.resize(static_cast<size_t>(std::min<int64_t>(file.Size(), 16384)));
    if (!start.empty()) file.ReadBuffer(start.data(), static_cast<int32_t>(start.size()));
  } catch (const Exception&) {
    return {};
  }
  if (start.size() >= 2 && static_cast<unsigned char>(start[0]) == 0x1F && static_cast<unsigned char>(start[1]) == 0x8B)
    return {};
  if (start.find('\0') != RawByteString::npos) return {};  // not text
  const String text = Utf8ToString(start);
  std::unique_ptr<common::TXmlDocument> parsed;
  try {
    parsed = common::TXmlReader::LoadXmlFromBuffer(text);
  } catch (const common::EXmlException&) {
  }
  const String why = UnreadableAnswer(text, Client().Http().RawHeaders().Values(u"Content-Type"), parsed.get());
  return why.empty() ? typs::TranslateKey(u"[server-error]it was a document of the server") : why;
}

}  // namespace

String RevisionInWords(const TRevision& revision) {
  return typs::TranslateKeyFmt(u"[server-error]revision %d \u201C%s\u201D", {revision.Id, revision.Name});
}

bool DownloadRevision(const TRevision& revision, String* why) {
  if (IsRevisionCached(revision, true)) return true;
  ForceDirectories(GetRevisionCacheDir());
  // Downloaded beside the cache file and renamed over it when complete, so
  // that an interrupted download never leaves a file under the cache name.
  const String fileName = GetRevisionCacheFileName(revision);
  const String partName = fileName + u".part";
  bool result = Client().DownloadFile(Client().BuildUrl(u"revisions", revision.Id), partName, why,
                                     RevisionInWords(revision));
  // An answer without a length that ends early looks complete to the
  // transport: only the checksum tells, and it is checked before the file
  // takes the cache name.
  if (result) {
    try {
      // Read in blocks: a revision file of any size is checked in little memory.
      struct stat st;
      result = stat(SysPath(partName).c_str(), &st) == 0 && st.st_size > 0 &&
               SameText(FileChecksum(partName, false), Utf8ToString(revision.Md5));
    } catch (const Exception& e) {
      typs::LogSwallowedException(u"REVISION", u"DownloadRevision", e);
      result = false;
    }
    if (!result) {
      // What came instead of the file, when it says: a gateway's page, a
      // document of the server.
      const String came = WhatCameInstead(partName);
      const String reason =
          came.empty() ? typs::TranslateKey(u"[server-error]the file the server sent does not match its checksum")
                       : typs::TranslateKeyFmt(u"[server-error]the server did not send the file: %s", {came});
      typs::WriteLogEntry(typs::llWarn, u"REVISION",
                          typs::TranslateKeyFmt(u"[server-error]The download of %s was not taken: %s",
                                                {RevisionInWords(revision), reason}),
                          u"md5: " + Utf8ToString(revision.Md5));
      if (why) *why = reason;
    }
  }
  if (!result || !RenameFile(partName, fileName)) {
    DeleteFile(partName);
    ForgetChecksum(partName);
    return false;
  }
  // The checksum just made holds for the file under its new name.
  MoveChecksum(partName, fileName);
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
