// Files on a memory stick, reached so that nothing below the stick's root is
// ever followed. A stick is written by whoever had it last: a symbolic link
// on it may point anywhere on this machine. Every name is opened relative to
// a descriptor of the folder above it (openat with O_NOFOLLOW), so a link in
// any place of a path is refused, never followed, and every read is capped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"

namespace velmora {

using platform::rtl::Exception;
using platform::rtl::String;
using platform::rtl::StringView;

VELMORA_DECLARE_EXCEPTION(EMemoryStickError, Exception)

// The largest files that the units write, and so the most that is read of
// one file on a stick.
inline constexpr uint64_t MaxStickInspectionFile = uint64_t{64} << 20;  // an inspection document
inline constexpr uint64_t MaxStickSmallFile = uint64_t{16} << 20;       // feedback and users files
inline constexpr uint64_t MaxStickRevisionHead = 64 << 10;              // what listing reads of a revision
inline constexpr uint64_t MaxStickExportZip = uint64_t{512} << 20;      // an older unit's export archive

enum class TStickEntryKind { File, Folder, Other };  // Other: links, devices, pipes

struct TStickEntry {
  String Name;
  TStickEntryKind Kind = TStickEntryKind::Other;
  uint64_t Size = 0;
  bool Link = false;       // a symbolic link (its Kind is Other)
  bool NameValid = true;   // the name is valid UTF-8; one that is not cannot be opened by Name
};

// A name or path from a stick as text for people (a summary, the event log):
// control characters, line and paragraph separators and the marks that turn
// the direction of text become U+FFFD, so that a name can never start a line
// of its own or rearrange the text around it.
String ShownName(StringView AName);

// The key of a file's content: the MD5 digest of its bytes (hexadecimal
// digits), "-" and their count. Two files with one key hold the same bytes.
String ContentKey(StringView ADigestHex, uint64_t ASize);
String ContentKeyOfBytes(std::string_view ABytes);

// What DeleteIfContent found.
enum class TDeleteIfContent {
  Deleted,  // the file held the content and was removed
  Gone,     // nothing is there any more
  Changed   // something else is there now (other bytes, a link, a folder): left as it is
};

// Something that a reader of the stick leaves there (skips, or may not
// delete), and why in a few words, for the person who imports.
struct TLeftOnStick {
  String Name;  // below the stick's root, "/" between names
  String Reason;
};

// An open descriptor, closed with its owner.
class TStickFd {
 public:
  TStickFd() = default;
  explicit TStickFd(int AFd) : FFd(AFd) {}
  ~TStickFd();
  TStickFd(TStickFd&& o) noexcept : FFd(o.FFd) { o.FFd = -1; }
  TStickFd& operator=(TStickFd&& o) noexcept;
  TStickFd(const TStickFd&) = delete;
  TStickFd& operator=(const TStickFd&) = delete;
  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  // Gives the descriptor up, to be closed by the caller.
  int Release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }

 private:
  int FFd = -1;
};

// The stick below one root folder. Relative paths use "/" between names;
// an empty path is the root itself. A name that is empty, "." or ".."
// raises EMemoryStickError, as does every refused link, naming the part of
// the path that is the link (and a file where a folder is to be created,
// or a folder where a file is to be deleted, naming that).
class TStickFiles {
 public:
  // EMemoryStickError when the root cannot be opened.
  explicit TStickFiles(StringView ARoot);

  const String& Root() const { return FRoot; }
  // The full path, for messages and logs.
  String Path(StringView ARel) const;

  // What lies at the path without following it; false when nothing does
  // (or a folder on the way is missing or is no folder).
  bool Stat(StringView ARel, TStickEntry& AEntry) const;
  bool IsFolder(StringView ARel) const;
  bool IsFile(StringView ARel) const;
  // The entries of a folder, sorted by name; none when it is missing.
  std::vector<TStickEntry> List(StringView ARel) const;

  // A regular file's bytes; EMemoryStickError for a link, anything that is
  // not a regular file, or one larger than AMax.
  std::string ReadFile(StringView ARel, uint64_t AMax) const;
  // At most AMax bytes from the start of a regular file.
  std::string ReadHead(StringView ARel, uint64_t AMax) const;
  // Creates or replaces a regular file (never through a link); its folder
  // must exist unless ACreateFolders. The new content goes to a temporary
  // file beside it first: on failure (a full stick) the former file stays.
  void WriteFile(StringView ARel, std::string_view ABytes, bool ACreateFolders = false) const;
  // Streams a local file (the program's own) onto the stick.
  void CopyIn(StringView ALocalSource, StringView ARel, bool ACreateFolders = false) const;
  // Copies a regular file of the stick into a local file, at most AMax bytes.
  void CopyOut(StringView ARel, StringView ALocalTarget, uint64_t AMax) const;
  // Creates the folder with its parents; refuses a link on the way.
  void ForceFolders(StringView ARel) const;
  // Removes a file (a link itself, never what it points at); false when
  // nothing was there. EMemoryStickError when it cannot be removed or is a
  // folder.
  bool Delete(StringView ARel) const;
  // Removes a regular file only while it holds the content that AKey names
  // (ContentKey's form): the file is read through its own descriptor (never
  // a link, at most AMax bytes), and removed only when its name still leads
  // to the very file read. EMemoryStickError when it cannot be read or
  // removed.
  TDeleteIfContent DeleteIfContent(StringView ARel, StringView AKey, uint64_t AMax) const;
  // Removes a folder with everything in it, links removed as links.
  void RemoveTree(StringView ARel) const;

  // The descriptor of a folder below the root (O_NOFOLLOW at every step);
  // an invalid one when it is missing or no folder, unless ACreate, which
  // creates the missing folders and raises for anything else.
  TStickFd OpenFolder(StringView ARel, bool ACreate) const;

 private:
  // The folder above the last name, and that name.
  TStickFd OpenParent(StringView ARel, bool ACreate, std::string& AName) const;
  TStickFd OpenRegular(StringView ARel, uint64_t AMax, bool AWhole) const;

  String FRoot;  // ends with "/"
  TStickFd FRootFd;
};

}  // namespace velmora
