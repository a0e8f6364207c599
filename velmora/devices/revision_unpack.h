// Unpacking a downloaded revision file (gzip). The file comes from the data
// server and matches its checksum, but nothing says how far it inflates:
// every unpacking is capped, so that a small file cannot fill the disk or
// a memory stick.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/rtl/rtl_string.h"

namespace velmora {

using platform::rtl::String;
using platform::rtl::StringView;

// The largest revision document unpacked, in bytes: 1 GiB (a setting tests
// lower).
extern std::atomic<int64_t> MaxRevisionDocumentSize;

// The most that may be unpacked onto the volume holding `path`: its free
// room, never more than MaxRevisionDocumentSize (the maximum alone when the
// room cannot be read). `roomBound`, when given, tells whether the free
// room is the smaller, so that a refusal can name the lack of room.
int64_t RevisionUnpackLimit(StringView path, bool* roomBound = nullptr);

// Inflates the gzip or zlib file `source` into `target` (created or
// truncated). False, with the error text, when the file is broken or would
// inflate beyond `limit` bytes (then `overLimit`, when given, is set); the
// target then holds no more than `limit`.
bool InflateRevision(StringView source, StringView target, int64_t limit, String& error, bool* overLimit = nullptr);

}  // namespace velmora
