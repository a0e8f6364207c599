// INI files as the run-time library has them: sections of name=value lines.
//
// Section and key names compare without regard to letter case (A-Z). A
// section that the file repeats is one section: the lines of its later
// copies join the first (and are written back there, the later headers
// gone). Of a key that a section repeats the first line wins, as the
// system's profile routines read them, and writing the key removes the
// later lines of it. Lines are trimmed; a key is the text before the first "=", trimmed,
// its value the text after it, trimmed. Lines starting with ";" are comments.
// Lines that are not name=value pairs (comments, blank lines, text before the
// first section) are kept as they stand and written back unchanged, so that
// a program rewriting a file loses nothing it did not change.
//
// Files are read as UTF-8 with or without a byte-order mark; a file that is
// not valid UTF-8 is read as Windows-1252. They are written back as UTF-8,
// with a byte-order mark when the file had one, with the line breaks the file
// used (LF for new files), through a temporary file that replaces the old
// one, so that no reader ever sees half a file.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_string.h"

namespace platform::rtl {

// "Unable to write to <file>: <the system's reason>." when the file cannot
// be written; also raised
// for a section, key or value that the file format cannot hold (a line break,
// an empty key or "=" in a key, "]" in a section name).
VELMORA_DECLARE_EXCEPTION(EIniFileException, Exception)

class TCustomIniFile {
 public:
  explicit TCustomIniFile(String fileName) : FFileName(std::move(fileName)) {}
  virtual ~TCustomIniFile() = default;
  TCustomIniFile(const TCustomIniFile&) = delete;
  TCustomIniFile& operator=(const TCustomIniFile&) = delete;

  const String& FileName() const { return FFileName; }

  virtual String ReadString(StringView section, StringView ident, StringView def) const = 0;
  virtual void WriteString(StringView section, StringView ident, StringView value) = 0;
  virtual void ReadSection(StringView section, std::vector<String>& idents) const = 0;  // key names
  virtual void ReadSections(std::vector<String>& sections) const = 0;                   // in file order
  // "name=value" for every key of the section, in order.
  virtual void ReadSectionValues(StringView section, std::vector<String>& lines) const = 0;
  virtual void EraseSection(StringView section) = 0;
  virtual void DeleteKey(StringView section, StringView ident) = 0;
  virtual void UpdateFile() = 0;

  bool SectionExists(StringView section) const;
  bool ValueExists(StringView section, StringView ident) const;
  // Decimal, or hexadecimal after "$" or "0x"; `def` when absent or not a number.
  int32_t ReadInteger(StringView section, StringView ident, int32_t def) const;
  void WriteInteger(StringView section, StringView ident, int32_t value);
  // A number (zero false) or True/False in any letter case; `def` otherwise.
  bool ReadBool(StringView section, StringView ident, bool def) const;
  void WriteBool(StringView section, StringView ident, bool value);  // "1" or "0"
  // Invariant format ("." as decimal separator).
  double ReadFloat(StringView section, StringView ident, double def) const;
  void WriteFloat(StringView section, StringView ident, double value);

 private:
  String FFileName;
};

// The whole file in memory: writes change the memory copy until UpdateFile.
// Finding a section or key costs the same however many the file holds.
class TMemIniFile : public TCustomIniFile {
 public:
  // The largest file read: far more than any settings file a program keeps.
  static constexpr uint64_t MaxFileBytes = 4 * 1024 * 1024;
  // Reads the file when it exists; a missing file (or a folder in its
  // place) gives an empty one. A file that is no regular file or is larger
  // than MaxFileBytes raises EUnusableFile unread; one that cannot be read
  // raises EFOpenError or EReadError.
  explicit TMemIniFile(String fileName);
  ~TMemIniFile() override;

  String ReadString(StringView section, StringView ident, StringView def) const override;
  void WriteString(StringView section, StringView ident, StringView value) override;
  void ReadSection(StringView section, std::vector<String>& idents) const override;
  void ReadSections(std::vector<String>& sections) const override;
  void ReadSectionValues(StringView section, std::vector<String>& lines) const override;
  void EraseSection(StringView section) override;
  void DeleteKey(StringView section, StringView ident) override;
  // Writes the memory copy to the file (atomically); EIniFileException on failure.
  void UpdateFile() override;
  // The same, answering 0 or the system's error number instead of raising.
  int TryUpdateFile();

  // The file's text as it would be written.
  String GetText() const;
  // Replaces the memory copy by the parse of `text`.
  void SetText(StringView text);
  void Clear();

 private:
  struct TLine;
  struct TSection;
  TSection* FindSection(StringView name) const;
  static TLine* FindKey(TSection& section, StringView ident);
  void IndexSections();
  // The changes behind the public operations; true when the memory copy changed.
  bool DoWriteString(StringView section, StringView ident, StringView value);
  bool DoEraseSection(StringView section);
  bool DoDeleteKey(StringView section, StringView ident);
  friend class TIniFile;
  std::vector<std::unique_ptr<TSection>> FSections;  // [0] holds the lines before the first header
  std::unordered_map<String, size_t> FSectionIndex;  // name in lower case -> its first section
  bool FHasBom = false;
  String FLineBreak = u"\n";
};

// Every write goes to the file at once (the system's profile-file behaviour).
class TIniFile : public TMemIniFile {
 public:
  using TMemIniFile::TMemIniFile;
  void WriteString(StringView section, StringView ident, StringView value) override;
  void EraseSection(StringView section) override;
  void DeleteKey(StringView section, StringView ident) override;
};

}  // namespace platform::rtl
