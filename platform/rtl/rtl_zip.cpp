/*
 * Unpacks, measures and writes ZIP archives through libzip, whose functions are reached by
 * pointers that are filled in at first use. Reading starts in OpenArchive, which loads the
 * library, opens the file read-only and hands back an owner that discards the handle on scope
 * exit. Entry names pass through SplitEntryName, so measuring and unpacking refuse the same
 * escaping names. Writing builds a temporary file next to the destination and renames it once
 * libzip has closed it. Failures leave as EZipError through Fail, which needs its reason text
 * copied before the handle it came from is released.
 */
#include "platform/rtl/rtl_zip.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>

#include "platform/rtl/rtl_dynlib.h"
#include "platform/rtl/rtl_files.h"

namespace platform::rtl {

namespace {

// libzip is opened by the first archive read or written (an import, a
// template revision), not when the program starts.
struct TLibZip {
  // decltype takes each signature from zip.h without evaluating the name, so the pointers match
  // the header while creating no link-time need for libzip. They stay null until Library.Load()
  // succeeds.
  decltype(&zip_close) close = nullptr;
  decltype(&zip_discard) discard = nullptr;
  decltype(&zip_error_fini) error_fini = nullptr;
  decltype(&zip_error_init_with_code) error_init_with_code = nullptr;
  decltype(&zip_error_strerror) error_strerror = nullptr;
  decltype(&zip_fclose) fclose = nullptr;
  decltype(&zip_file_add) file_add = nullptr;
  decltype(&zip_file_strerror) file_strerror = nullptr;
  decltype(&zip_fopen_index) fopen_index = nullptr;
  decltype(&zip_fread) fread = nullptr;
  decltype(&zip_get_name) get_name = nullptr;
  decltype(&zip_get_num_entries) get_num_entries = nullptr;
  decltype(&zip_open) open = nullptr;
  decltype(&zip_set_file_compression) set_file_compression = nullptr;
  decltype(&zip_source_file) source_file = nullptr;
  decltype(&zip_source_free) source_free = nullptr;
  decltype(&zip_stat_index) stat_index = nullptr;
  decltype(&zip_stat_init) stat_init = nullptr;
  decltype(&zip_strerror) strerror = nullptr;
  // Ties each exported name to its pointer above. A libzip function used in this file needs both a
  // pointer and an entry here, or the call goes through null.
  TLazyLibrary Library{
      "libzip.so.4",
      "archives can be neither read nor written",
      {
       LazySymbol("zip_close", close),
       LazySymbol("zip_discard", discard),
       LazySymbol("zip_error_fini", error_fini),
       LazySymbol("zip_error_init_with_code", error_init_with_code),
       LazySymbol("zip_error_strerror", error_strerror),
       LazySymbol("zip_fclose", fclose),
       LazySymbol("zip_file_add", file_add),
       LazySymbol("zip_file_strerror", file_strerror),
       LazySymbol("zip_fopen_index", fopen_index),
       LazySymbol("zip_fread", fread),
       LazySymbol("zip_get_name", get_name),
       LazySymbol("zip_get_num_entries", get_num_entries),
       LazySymbol("zip_open", open),
       LazySymbol("zip_set_file_compression", set_file_compression),
       LazySymbol("zip_source_file", source_file),
       LazySymbol("zip_source_free", source_free),
       LazySymbol("zip_stat_index", stat_index),
       LazySymbol("zip_stat_init", stat_init),
       LazySymbol("zip_strerror", strerror)}};
};

// The function-local static is built on the first call, once even when threads race, and stays at
// one address, so the pointers that Load fills are the ones callers use.
TLibZip& Zip() {
  static TLibZip loader;
  return loader;
}

}  // namespace


namespace {

// The path is UTF-16 and the reason UTF-8, hence the conversion. Being [[noreturn]], it lets
// callers go on without a return after a failed check.
[[noreturn]] void Fail(StringView zipPath, const std::string& reason) {
  throw EZipError(u"Cannot process archive \"" + String(zipPath) + u"\". " + Utf8ToString(reason));
}

// Returns a copy, because libzip's text belongs to the archive and is gone after discard.
std::string ArchiveError(zip_t* archive) { return Zip().strerror(archive); }

// Discard rather than close: archives held this way are opened for reading and have no changes to
// write back.
struct TArchiveCloser {
  void operator()(zip_t* archive) const { Zip().discard(archive); }
};
using TArchive = std::unique_ptr<zip_t, TArchiveCloser>;

// In ExtractZip the entry is declared after the archive, so it is closed before the archive is
// discarded.
struct TEntryCloser {
  void operator()(zip_file_t* file) const { Zip().fclose(file); }
};

// The parts of an entry's name, or false when the name would leave the
// target folder. Both "/" and "\" separate folders: archives made on Windows
// use either.
bool SplitEntryName(const std::string& name, std::vector<std::string>& parts) {
  parts.clear();
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive
  std::string part;
  // Ends one part. Empty parts and "." are dropped and ".." refuses the whole name, even where it
  // would stay inside: "a\b/./c.txt" gives a, b, c.txt, while "a/../b" gives false.
  auto flush = [&]() {
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
    return true;
  };
  // Comparing single bytes works for UTF-8 names, since the bytes of a multi-byte character are
  // all 0x80 or above and cannot look like a separator.
  for (char c : name) {
    if (c == '\0') return false;
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      part += c;
    }
  }
  // The last part has no separator after it, so it is ended here. After a trailing "/" it is empty
  // and adds nothing: "a/" gives just a.
  return flush();
}

}  // namespace

namespace {

// Has to come before any other call through Zip(), as the function pointers are null until Load
// succeeds.
void RequireZip(StringView zipPath) {
  if (!Zip().Library.Load()) Fail(zipPath, "The archive library is not available: " + Zip().Library.ErrorText());
}

TArchive OpenArchive(StringView zipPath) {
  RequireZip(zipPath);
  int error = 0;
  TArchive archive(Zip().open(SysPath(zipPath).c_str(), ZIP_RDONLY, &error));
  if (!archive) {
    // Without an archive there is no handle to ask, so the text comes from an error object built
    // around the code. It is copied before error_fini releases it, and that must happen before
    // Fail throws.
    zip_error_t zerr;
    Zip().error_init_with_code(&zerr, error);
    const std::string reason = Zip().error_strerror(&zerr);
    Zip().error_fini(&zerr);
    Fail(zipPath, reason);
  }
  return archive;
}

}  // namespace

// For the entries "a/", "a/b/x.txt" and "a/c.txt" the folders are "a/" and "a/b/", which gives
// Files 2, Entries 4 and Depth 2.
TZipContents ZipContents(StringView zipPath) {
  TArchive archive = OpenArchive(zipPath);
  TZipContents contents;
  // A set, because many entries share the same parent folders and each folder counts once.
  std::set<std::string> folders;
  std::vector<std::string> parts;
  const zip_int64_t count = Zip().get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = Zip().get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
    if (!raw) Fail(zipPath, ArchiveError(archive.get()));
    const std::string name(raw);
    if (!SplitEntryName(name, parts)) Fail(zipPath, "Entry \"" + name + "\" lies outside the target folder.");
    const bool folder = name.back() == '/' || name.back() == '\\';
    // Every folder on the way is made, named in the archive or not.
    std::string path;
    // A folder with nothing in it counts as deep as one with files: what
    // reads the unpacked archive goes into it.
    size_t depth = 0;
    // For a file the last part is its own name and is left out. Adding 1 on the left, instead of
    // subtracting from size(), avoids wrapping round when a name such as "." leaves no parts.
    for (size_t k = 0; k + (folder ? 0 : 1) < parts.size(); ++k) {
      path += parts[k] + '/';
      folders.insert(path);
      depth = k + 1;
    }
    contents.Depth = std::max<uint64_t>(contents.Depth, depth);
    if (!folder && !parts.empty()) ++contents.Files;
    zip_stat_t st;
    Zip().stat_init(&st);
    // A successful stat may still lack the size, so the flag is checked before st.size is used.
    if (Zip().stat_index(archive.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      Fail(zipPath, ArchiveError(archive.get()));
    // Adds with saturation: sizes are whatever the archive claims, and a plain sum could wrap
    // round to a small number. Once at UINT64_MAX the total stays there.
    contents.DeclaredSize = st.size > UINT64_MAX - contents.DeclaredSize ? UINT64_MAX : contents.DeclaredSize + st.size;
  }
  contents.Entries = contents.Files + folders.size();
  return contents;
}

// Works in two passes, planning then writing. An entry that fails midway loses its temporary file,
// but files finished before it stay in destDir. Where two entries share a name, the later one
// replaces the earlier and the path is returned twice.
std::vector<String> ExtractZip(StringView zipPath, StringView destDir, uint64_t maxTotalBytes) {
  TArchive archive = OpenArchive(zipPath);
  // Counts across all entries, so the limit holds for the archive as a whole.
  uint64_t inflated = 0;
  const zip_int64_t count = Zip().get_num_entries(archive.get(), 0);
  // Every name is checked before the first byte is written.
  struct TPlanned {
    zip_uint64_t Index;
    std::vector<std::string> Parts;
    bool Folder;
  };
  std::vector<TPlanned> planned;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = Zip().get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!raw) Fail(zipPath, ArchiveError(archive.get()));
    const std::string name(raw);
    TPlanned entry{static_cast<zip_uint64_t>(i), {}, false};
    if (!SplitEntryName(name, entry.Parts)) Fail(zipPath, "Entry \"" + name + "\" lies outside the target folder.");
    entry.Folder = name.back() == '/' || name.back() == '\\';
    if (entry.Parts.empty()) {
      // A name such as "./" stands for the target folder itself, which is created below anyway.
      if (entry.Folder) continue;
      Fail(zipPath, "Entry \"" + name + "\" has no file name.");
    }
    planned.push_back(std::move(entry));
  }

  const std::filesystem::path root(SysPath(destDir));
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  // The error code is not consulted; what counts is whether the folder exists afterwards.
  if (!DirectoryExists(destDir)) Fail(zipPath, "Cannot create folder \"" + root.string() + "\".");

  std::vector<String> written;
  std::vector<char> buffer(1 << 16);
  for (const TPlanned& entry : planned) {
    std::filesystem::path target = root;
    // Appending an absolute path would replace root, but SplitEntryName's parts contain no
    // separators.
    for (const std::string& part : entry.Parts) target /= part;
    if (entry.Folder) {
      std::filesystem::create_directories(target, ec);
      if (ec) Fail(zipPath, "Cannot create folder \"" + target.string() + "\".");
      continue;
    }
    // An archive may list a file without listing its folders.
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) Fail(zipPath, "Cannot create folder \"" + target.parent_path().string() + "\".");
    std::unique_ptr<zip_file_t, TEntryCloser> in(Zip().fopen_index(archive.get(), entry.Index, 0));
    if (!in) Fail(zipPath, ArchiveError(archive.get()));
    // Lies beside the target, so the rename below stays within one folder and replaces an existing
    // file in one step.
    const std::string temp = target.string() + ".part";
    FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) Fail(zipPath, "Cannot create file \"" + temp + "\".");
    bool ok = true;
    std::string reason;
    for (;;) {
      const zip_int64_t n = Zip().fread(in.get(), buffer.data(), buffer.size());
      if (n < 0) {
        ok = false;
        reason = Zip().file_strerror(in.get());
        break;
      }
      if (n == 0) break;
      inflated += static_cast<uint64_t>(n);
      // Checked before the write. With a limit of 100000 and full reads of 65536 bytes, the second
      // read brings the total to 131072 and fails unwritten.
      if (inflated > maxTotalBytes) {
        ok = false;
        reason = "The archive unpacks to more than " + std::to_string(maxTotalBytes) + " bytes.";
        break;
      }
      if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
        ok = false;
        reason = "Cannot write file \"" + temp + "\".";
        break;
      }
    }
    // fclose writes out what is still buffered, so a full disk may show up only here. It runs
    // after a failure too, and "&& ok" keeps the first reason.
    if (std::fclose(out) != 0 && ok) {
      ok = false;
      reason = "Cannot write file \"" + temp + "\".";
    }
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
      ok = false;
      reason = "Cannot replace file \"" + target.string() + "\".";
    }
    if (!ok) {
      ::unlink(temp.c_str());
      Fail(zipPath, reason);
    }
    written.push_back(Utf8ToString(target.string()));
  }
  return written;
}

void CreateZip(StringView zipPath, const std::vector<TZipSource>& entries) {
  const std::string path = SysPath(zipPath);
  const std::string temp = path + ".part";
  RequireZip(zipPath);
  ::unlink(temp.c_str());
  int error = 0;
  // A raw pointer, not TArchive, because a successful close frees the archive itself. The failure
  // branches below discard it by hand.
  zip_t* archive = Zip().open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) Fail(zipPath, "Cannot create the archive.");
  for (const TZipSource& entry : entries) {
    const std::string name = StringToUtf8(entry.EntryName);
    // Checked now because libzip does not read the file until close. The files must therefore stay
    // in place until then.
    if (!FileExists(entry.FilePath)) {
      Zip().discard(archive);
      Fail(zipPath, "File \"" + SysPath(entry.FilePath) + "\" does not exist.");
    }
    zip_source_t* source = Zip().source_file(archive, SysPath(entry.FilePath).c_str(), 0, -1);
    if (!source) {
      const std::string reason = ArchiveError(archive);
      Zip().discard(archive);
      Fail(zipPath, reason);
    }
    // On success the archive owns the source; on failure it is still ours to free. With
    // ZIP_FL_OVERWRITE, a repeated entry name keeps the last file given for it.
    const zip_int64_t index = Zip().file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      Zip().source_free(source);
      const std::string reason = ArchiveError(archive);
      Zip().discard(archive);
      Fail(zipPath, reason);
    }
    // Level 6, zlib's and the zip command's default: libzip's own default is
    // the best compression, many times slower on the database's long runs.
    if (Zip().set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) != 0) {
      const std::string reason = ArchiveError(archive);
      Zip().discard(archive);
      Fail(zipPath, reason);
    }
  }
  // The reading, compressing and writing happen here. A failed close leaves the archive open, so
  // it still has to be discarded, after its error text is copied.
  if (Zip().close(archive) != 0) {
    const std::string reason = ArchiveError(archive);
    Zip().discard(archive);
    ::unlink(temp.c_str());
    Fail(zipPath, reason);
  }
  // Returns before the rename, since there is no temporary file to move. The bytes of kEmpty
  // beyond the four listed are zero-initialised.
  if (entries.empty()) {
    // libzip writes no file for an empty archive: write the bare end record.
    static const char kEmpty[22] = {'P', 'K', 5, 6};
    WriteAllBytesAtomic(zipPath, std::string_view(kEmpty, sizeof(kEmpty)));
    return;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    Fail(zipPath, "Cannot replace the archive.");
  }
}

}  // namespace platform::rtl

namespace platform::rtl {

void SetZipLibraryForTesting(const char* fileName) { Zip().Library.SetFileNameForTesting(fileName); }

}  // namespace platform::rtl
