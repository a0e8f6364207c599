// Files, file handles, streams and paths, as the run-time library has them.
// Paths are String (UTF-16) and are converted to UTF-8 for the system.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"

namespace platform::rtl {

std::string SysPath(StringView path);  // the UTF-8 form the system takes

// File handles: -1 is "no handle". Failures set errno (GetLastError).
using THandle = int;
constexpr THandle INVALID_HANDLE_VALUE = -1;
enum TFileMode : uint32_t { fmOpenRead = 0, fmOpenWrite = 1, fmOpenReadWrite = 2 };
enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

THandle FileOpen(StringView name, uint32_t mode);
THandle FileCreate(StringView name);  // creates or truncates, read-write
int32_t FileRead(THandle h, void* buffer, int32_t count);  // bytes read, -1 on error
int32_t FileWrite(THandle h, const void* buffer, int32_t count);  // bytes written, -1 on error
int64_t FileSeek(THandle h, int64_t offset, TSeekOrigin origin);  // new position, -1 on error
void FileClose(THandle h);

bool FileExists(StringView name);       // a file, not a folder
bool DirectoryExists(StringView name);
bool ForceDirectories(StringView dir);  // creates every missing level
bool DeleteFile(StringView name);
bool RenameFile(StringView oldName, StringView newName);
bool RemoveDir(StringView dir);  // an empty folder

String IncludeTrailingPathDelimiter(StringView path);
String ExcludeTrailingPathDelimiter(StringView path);
String ExtractFilePath(StringView path);  // up to and with the last "/"
String ExtractFileDir(StringView path);   // without the last "/"
String ExtractFileName(StringView path);
String ExtractFileExt(StringView path);  // with the dot; empty when none
String ChangeFileExt(StringView path, StringView ext);
String CombinePath(StringView dir, StringView name);  // one "/" between

// Whole-file helpers. ReadAllBytes raises EFOpenError or EReadError.
RawByteString ReadAllBytes(StringView name);
// A file that is there but is not one its reader takes: no regular file (a
// folder, a device, a pipe, a socket; a link is followed to what it names),
// or larger than the reader's limit. Nothing of it was read.
VELMORA_DECLARE_EXCEPTION(EUnusableFile, EFOpenError)
// The whole of a regular file of at most `maxBytes`: EUnusableFile for any
// other, without waiting for a pipe's writer or reading a device at all;
// EFOpenError or EReadError when it cannot be opened or read.
RawByteString ReadRegularFile(StringView name, uint64_t maxBytes);
// Writes a file so that a reader never sees it half-written: the bytes go
// to a new temporary file beside it (made afresh, never through a link),
// which is flushed and renamed over it, so a link in the file's place is
// replaced, not written through. Raises EWriteError; on failure the old
// file stays.
void WriteAllBytesAtomic(StringView name, std::string_view bytes);
// The same, answering 0 or the system's error number instead of raising.
int TryWriteAllBytesAtomic(StringView name, std::string_view bytes);
// Removes the temporary files that a write of `name` (WriteAllBytesAtomic)
// left beside it when its program ended during the write (killed, a crash):
// those of a process that no longer runs, once a little while old, and any
// older than an hour. A write still running is never touched.
void RemoveStaleTemporaryFiles(StringView name);

class TStream {
 public:
  virtual ~TStream() = default;
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  virtual int64_t Size();
  // Whole reads and writes: EReadError "Stream read error" or EWriteError
  // "Stream write error" when fewer bytes move.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  int64_t CopyFrom(TStream& source, int64_t count);  // count 0: all from the start
};

class TFileStream : public TStream {
 public:
  static constexpr uint32_t fmCreate = 0xFF00;
  // fmCreate creates or truncates; other modes open an existing file.
  // Raises EFCreateError "Cannot create file "name". reason" or
  // EFOpenError "Cannot open file "name". reason".
  TFileStream(StringView name, uint32_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  const String& FileName() const { return FFileName; }
  THandle Handle() const { return FHandle; }

 private:
  String FFileName;
  THandle FHandle = INVALID_HANDLE_VALUE;
};

class TMemoryStream : public TStream {
 public:
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  const RawByteString& Data() const { return FData; }
  RawByteString& Data() { return FData; }
  void Clear() { FData.clear(), FPos = 0; }

 private:
  RawByteString FData;
  int64_t FPos = 0;
};

}  // namespace platform::rtl
