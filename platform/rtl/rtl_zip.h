// ZIP archives: unpacking an archive into a folder and writing one from
// files on disk (Deflate, entries stored under the names given), on libzip,
// opened by the first archive read or written.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"

namespace platform::rtl {

// An archive that cannot be opened, read or written, or whose entries would
// land outside the target folder.
VELMORA_DECLARE_EXCEPTION(EZipError, Exception)

// Unpacks every entry of `zipPath` into `destDir` (created when missing),
// overwriting files that exist. Names are checked before anything is written:
// an absolute name, a drive name or one that climbs out with ".." fails the
// whole archive. Each file is written to a temporary name and renamed when
// complete, so a failure never leaves a truncated file under an entry's name.
// Returns the paths written, in archive order.
// With maxTotalBytes, the bytes actually inflated (not what the archive
// claims) may not pass it: the archive fails once they would.
std::vector<String> ExtractZip(StringView zipPath, StringView destDir, uint64_t maxTotalBytes = UINT64_MAX);

// What an archive would unpack to, from its central directory alone:
// nothing is inflated or written. Fails as ExtractZip for names that would
// leave the target folder.
struct TZipContents {
  uint64_t DeclaredSize = 0;  // the sum of the sizes its entries claim
  uint64_t Files = 0;         // entries that are files
  uint64_t Entries = 0;       // the files and folders it makes, folders only named on the way included
  uint64_t Depth = 0;         // how many folders deep its deepest folder lies (so the most above one of its files)
};
TZipContents ZipContents(StringView zipPath);

struct TZipSource {
  String EntryName;  // the name in the archive ("/" between folders)
  String FilePath;   // the file on disk whose bytes it holds
};

// Writes a new archive at `zipPath` (replacing one that exists) with the
// entries in the given order, each compressed with Deflate. On failure no
// archive is left at `zipPath`.
void CreateZip(StringView zipPath, const std::vector<TZipSource>& entries);

// Tests only: the next archive opens libzip from `fileName` (its soname by
// default); without the library every call raises EZipError with a
// reason naming it. Not while another thread works on an archive.
void SetZipLibraryForTesting(const char* fileName);

}  // namespace platform::rtl
