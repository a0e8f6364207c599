// Data-server calls about template revisions, and the local cache of
// downloaded revision files: one folder per data server below the per-user
// cache folder, each file checked against the MD5 that the server reports.
#pragma once

#include <cstdint>

#include "velmora/services/dm_revisions.h"

namespace velmora {

// Every revision element with content, in the server's order; empty and
// false when the server refuses.
bool GetRevisions(TRevisions& revisions);
// A refusal raises ERevisionUpdateError with the server's text.
void CreateRevision(StringView name, StringView alternativeUrl);
void DeleteRevision(int32_t id);

String GetRevisionCacheRoot();    // <cache>/revisions
String GetRevisionV3CacheRoot();  // <cache>/revisions-v3
String GetRevisionCacheDir();     // the connected server's folder
String GetRevisionCacheFileName(const TRevision& revision);
int64_t GetRevisionCacheFileSize(const TRevision& revision);  // -1 when not cached
// Whether the revision's file is cached and its MD5 equals the server's
// (letter case ignored): a file cached under the same id by an earlier
// server of the same identity is not this revision. With `verify` the file
// is read again; without, a checksum known for the unchanged file is taken.
// A file that fails is deleted, also one that cannot be read.
bool IsRevisionCached(const TRevision& revision, bool verify);
// The revision as the user knows it: "revision 3 “Weekly”".
String RevisionInWords(const TRevision& revision);
// True when a verified copy was cached already or the download succeeded.
// The file appears under its name only once it is complete.
// Why a download failed is said in words in `why`, when given.
bool DownloadRevision(const TRevision& revision, String* why = nullptr);
// Deletes every folder in the two cache roots; files lying in a root stay.
void ClearRevisionCache();

}  // namespace velmora
