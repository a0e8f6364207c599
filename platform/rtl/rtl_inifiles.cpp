/*
 * Parses an INI text into an ordered list of sections and lines, serves reads and edits from that
 * copy, and turns it back into text for the file. Each section and key is also entered in a map
 * from its lower-case name to a position in a vector, so any change that shifts positions has to
 * be followed by a rebuild of the map. Edits run through the Do... methods, which report whether
 * the memory copy changed; the file-backed class uses that answer to decide on a write. The typed
 * reads and writes go through the virtual string methods, so they follow whichever class is in
 * use.
 */
#include "platform/rtl/rtl_inifiles.h"

#include <algorithm>
#include <unordered_set>

#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"

namespace platform::rtl {

// For a pair read from a file, Raw wins over Name and Value when the text is written, so changing
// Value without clearing Raw would lose the change. A blank line also has an empty Raw and is told
// apart by IsPair being false.
struct TMemIniFile::TLine {
  String Raw;  // the line as read; empty once the pair has been changed
  String Name;
  String Value;
  bool IsPair = false;
};

struct TMemIniFile::TSection {
  String Name;
  String RawHeader;  // the header line as read, empty for a new section
  bool HasHeader = false;
  std::vector<TLine> Lines;
  // Key name in lower case -> the index of its first pair. Pairs never move
  // when a key is added (it goes after the last pair), so the index is
  // rebuilt only when keys are deleted.
  std::unordered_map<String, size_t> Keys;
  // Needed after lines are erased, because the stored indexes count positions in Lines.
  // try_emplace ignores a name already present, so the first of several equal keys stays the one
  // found.
  void IndexKeys() {
    Keys.clear();
    for (size_t i = 0; i < Lines.size(); ++i)
      if (Lines[i].IsPair) Keys.try_emplace(LowerCase(Lines[i].Name), i);
  }
};

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Decides between the two encodings a file may have. A Windows-1252 "é" (byte E9) before a line
// break fails here, since E9 announces two continuation bytes and the break is not one.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<uint8_t>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      // Lead bytes C0 and C1 are left out because they could only start overlong forms of ASCII
      // characters.
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + n, so that index must lie inside the text; a sequence
    // cut off at the end is invalid.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto cc = static_cast<uint8_t>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms, values beyond Unicode and UTF-16 surrogates. E0 80 80 gives 0, below
    // 0x800; F4 90 80 80 gives 0x110000; ED A0 80 gives 0xD800.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

bool HasLineBreak(StringView s) { return s.find_first_of(u"\r\n") != StringView::npos; }

// The parser ends a name at the first "]", so a section written as "a]b" would come back as "a".
void CheckSectionName(StringView section) {
  if (HasLineBreak(section) || section.find(u']') != StringView::npos)
    throw EIniFileException(u"Invalid section name \"" + String(section) + u"\"");
}

// Refuses names that would not read back as the same key: "=" would end the name early, a leading
// "[" would make the line a header and a leading ";" a comment. Line breaks are looked for in the
// untrimmed text.
void CheckIdent(StringView ident) {
  const String t = Trim(ident);
  if (t.empty() || HasLineBreak(ident) || t.find(u'=') != String::npos || t[0] == u'[' || t[0] == u';')
    throw EIniFileException(u"Invalid key name \"" + String(ident) + u"\"");
}

}  // namespace

// --- TCustomIniFile -------------------------------------------------------

bool TCustomIniFile::SectionExists(StringView section) const {
  std::vector<String> sections;
  ReadSections(sections);
  const String name = Trim(section);
  return std::any_of(sections.begin(), sections.end(), [&](const String& s) { return SameText(s, name); });
}

bool TCustomIniFile::ValueExists(StringView section, StringView ident) const {
  std::vector<String> idents;
  ReadSection(section, idents);
  const String name = Trim(ident);
  return std::any_of(idents.begin(), idents.end(), [&](const String& s) { return SameText(s, name); });
}

int32_t TCustomIniFile::ReadInteger(StringView section, StringView ident, int32_t def) const {
  return StrToIntDef(ReadString(section, ident, u""), def);
}

void TCustomIniFile::WriteInteger(StringView section, StringView ident, int32_t value) {
  WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(StringView section, StringView ident, bool def) const {
  // Left unset on purpose: it is read only after the conversion has answered true.
  bool value;
  return TryStrToBool(ReadString(section, ident, u""), value) ? value : def;
}

void TCustomIniFile::WriteBool(StringView section, StringView ident, bool value) {
  WriteString(section, ident, value ? u"1" : u"0");
}

double TCustomIniFile::ReadFloat(StringView section, StringView ident, double def) const {
  double value;
  // Files keep the invariant form, whatever the user's locale.
  return TryStrToFloat(ReadString(section, ident, u""), value, InvariantFormatSettings()) ? value : def;
}

void TCustomIniFile::WriteFloat(StringView section, StringView ident, double value) {
  WriteString(section, ident, FloatToStr(value, InvariantFormatSettings()));
}

// --- TMemIniFile ----------------------------------------------------------

TMemIniFile::TMemIniFile(String fileName) : TCustomIniFile(std::move(fileName)) {
  Clear();
  if (!FileExists(FileName())) return;
  RawByteString bytes = ReadRegularFile(FileName(), MaxFileBytes);
  bool bom = false;
  if (bytes.starts_with(kUtf8Bom)) {
    bytes.erase(0, kUtf8Bom.size());
    bom = true;
  }
  // SetText calls Clear, which resets FHasBom, so the flag can be set only afterwards.
  SetText(IsValidUtf8(bytes) ? Utf8ToString(bytes) : Cp1252ToString(bytes));
  FHasBom = bom;
}

TMemIniFile::~TMemIniFile() = default;

// Puts back the headerless section at index 0, which SetText relies on as the place for lines
// before the first header. FLineBreak is left as it was.
void TMemIniFile::Clear() {
  FSections.clear();
  FSectionIndex.clear();
  FSections.push_back(std::make_unique<TSection>());
  FHasBom = false;
}

// Starts at 1 because the headerless section has no name to be found by. It must run whenever
// sections are removed, as the map holds positions in FSections.
void TMemIniFile::IndexSections() {
  FSectionIndex.clear();
  for (size_t i = 1; i < FSections.size(); ++i) FSectionIndex.try_emplace(LowerCase(FSections[i]->Name), i);
}

void TMemIniFile::SetText(StringView text) {
  Clear();
  FLineBreak = u"\n";
  bool breakSeen = false;
  // Stays valid while FSections grows, because the vector holds pointers and the sections
  // themselves do not move.
  TSection* current = FSections.front().get();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(u"\r\n", pos);
    const StringView line = text.substr(pos, end == StringView::npos ? StringView::npos : end - pos);
    if (end == StringView::npos) {
      pos = text.size();
    } else {
      // CR LF counts as one break, otherwise each such line would be followed by an empty one. The
      // first break seen is used for the whole text when it is written.
      const size_t breakLen = (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1;
      if (!breakSeen) FLineBreak = String(text.substr(end, breakLen)), breakSeen = true;
      pos = end + breakLen;
    }
    const String t = Trim(line);
    if (!t.empty() && t[0] == u'[') {
      auto section = std::make_unique<TSection>();
      const size_t close = t.find(u']');
      // For "[Main]" the "]" is at 5, so four characters from index 1 are taken. Without a "]" the
      // rest of the line is the name.
      section->Name = Trim(StringView(t).substr(1, close == String::npos ? String::npos : close - 1));
      // A section that a hand-edited file repeats is one section: its later
      // lines join the first, where they are read and written, so that no
      // second copy keeps values that contradict the first.
      if (TSection* first = FindSection(section->Name)) {
        current = first;
        continue;
      }
      section->RawHeader = String(line);
      section->HasHeader = true;
      current = section.get();
      FSectionIndex.try_emplace(LowerCase(section->Name), FSections.size());
      FSections.push_back(std::move(section));
      continue;
    }
    TLine l;
    l.Raw = String(line);
    const size_t eq = t.find(u'=');
    if (!t.empty() && t[0] != u';' && eq != String::npos && eq > 0) {
      l.IsPair = true;
      l.Name = Trim(StringView(t).substr(0, eq));
      l.Value = Trim(StringView(t).substr(eq + 1));
      if (l.Name.empty()) l.IsPair = false;
    }
    // Has to come before the push_back, while size() is still the index the line will get. With
    // "a=1" and then "A=2" the key stays at the first line, though both remain in Lines.
    if (l.IsPair) current->Keys.try_emplace(LowerCase(l.Name), current->Lines.size());
    current->Lines.push_back(std::move(l));
  }
}

// Ends every line with FLineBreak, so a text whose last line had no break gains one. Headers and
// pairs without a raw form are composed from their parts.
String TMemIniFile::GetText() const {
  String out;
  for (const auto& section : FSections) {
    if (section->HasHeader) {
      out += section->RawHeader.empty() ? u"[" + section->Name + u"]" : section->RawHeader;
      out += FLineBreak;
    }
    for (const auto& line : section->Lines) {
      out += line.Raw.empty() && line.IsPair ? line.Name + u"=" + line.Value : line.Raw;
      out += FLineBreak;
    }
  }
  return out;
}

TMemIniFile::TSection* TMemIniFile::FindSection(StringView name) const {
  const auto it = FSectionIndex.find(LowerCase(Trim(name)));
  return it == FSectionIndex.end() ? nullptr : FSections[it->second].get();
}

// The result points into Lines and is good only until a line is inserted or erased there.
TMemIniFile::TLine* TMemIniFile::FindKey(TSection& section, StringView ident) {
  const auto it = section.Keys.find(LowerCase(Trim(ident)));
  return it == section.Keys.end() ? nullptr : &section.Lines[it->second];
}

String TMemIniFile::ReadString(StringView section, StringView ident, StringView def) const {
  if (TSection* s = FindSection(section))
    if (const TLine* line = FindKey(*s, ident)) return line->Value;
  return String(def);
}

void TMemIniFile::WriteString(StringView section, StringView ident, StringView value) {
  DoWriteString(section, ident, value);
}

bool TMemIniFile::DoWriteString(StringView section, StringView ident, StringView value) {
  // All checks come before the first change, so a refused name or value leaves the memory copy
  // untouched and adds no empty section.
  CheckSectionName(section);
  CheckIdent(ident);
  if (HasLineBreak(value)) throw EIniFileException(u"Invalid value for key \"" + String(ident) + u"\"");
  TSection* s = FindSection(section);
  if (!s) {
    auto created = std::make_unique<TSection>();
    created->Name = Trim(section);
    created->HasHeader = true;
    s = created.get();
    FSectionIndex.try_emplace(LowerCase(created->Name), FSections.size());
    FSections.push_back(std::move(created));
  }
  if (TLine* line = FindKey(*s, ident)) {
    // The first line of the name is the one read; later lines of it would
    // contradict what is written now, and go.
    const size_t first = static_cast<size_t>(line - s->Lines.data());
    const String name = LowerCase(line->Name);
    bool changed = false;
    // Runs backwards so that an erase does not shift lines still to be visited. With 5 lines and
    // first = 1 it visits 4, 3 and 2, never the kept line.
    for (size_t i = s->Lines.size(); i-- > first + 1;) {
      if (s->Lines[i].IsPair && LowerCase(s->Lines[i].Name) == name) {
        s->Lines.erase(s->Lines.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
      }
    }
    if (changed) s->IndexKeys();
    TLine& kept = s->Lines[first];
    // An equal value leaves Raw alone, so a line such as "a = 1" keeps its spacing; the answer is
    // still true if later duplicates were removed.
    if (kept.Value == value) return changed;
    kept.Value = String(value);
    // Makes GetText compose the line anew, with the key spelled as in the file rather than as the
    // caller passed it.
    kept.Raw.clear();
    return true;
  }
  TLine line;
  line.IsPair = true;
  line.Name = Trim(ident);
  line.Value = String(value);
  // New keys go after the section's last key, before the blank lines and
  // comments that separate it from the next section.
  auto last = std::find_if(s->Lines.rbegin(), s->Lines.rend(), [](const TLine& l) { return l.IsPair; });
  // base() is the position just after the last pair: for "a=1", "b=2" and a blank line it is 2,
  // ahead of the blank. With no pair it is 0. As no pair lies at or beyond this position, the
  // indexes in Keys stay right.
  const size_t at = static_cast<size_t>(last.base() - s->Lines.begin());
  s->Keys.try_emplace(LowerCase(line.Name), at);
  s->Lines.insert(s->Lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  return true;
}

void TMemIniFile::ReadSection(StringView section, std::vector<String>& idents) const {
  idents.clear();
  if (TSection* s = FindSection(section))
    for (const auto& line : s->Lines)
      if (line.IsPair) idents.push_back(line.Name);
}

void TMemIniFile::ReadSections(std::vector<String>& sections) const {
  sections.clear();
  std::unordered_set<String> seen;
  for (size_t i = 1; i < FSections.size(); ++i) {
    const String& name = FSections[i]->Name;
    if (seen.insert(LowerCase(name)).second) sections.push_back(name);
  }
}

void TMemIniFile::ReadSectionValues(StringView section, std::vector<String>& lines) const {
  lines.clear();
  if (TSection* s = FindSection(section))
    for (const auto& line : s->Lines)
      if (line.IsPair) lines.push_back(line.Name + u"=" + line.Value);
}

void TMemIniFile::EraseSection(StringView section) { DoEraseSection(section); }

// The HasHeader test keeps the section at index 0 from being erased, even when the name asked for
// is empty.
bool TMemIniFile::DoEraseSection(StringView section) {
  const String t = Trim(section);
  const auto before = FSections.size();
  // Every section of the name: a file may repeat a header.
  std::erase_if(FSections, [&](const std::unique_ptr<TSection>& s) { return s->HasHeader && SameText(s->Name, t); });
  if (FSections.size() == before) return false;
  IndexSections();
  return true;
}

void TMemIniFile::DeleteKey(StringView section, StringView ident) { DoDeleteKey(section, ident); }

bool TMemIniFile::DoDeleteKey(StringView section, StringView ident) {
  TSection* s = FindSection(section);
  if (!s) return false;
  const String t = Trim(ident);
  // Removes every line of the key; were only the first erased, a later duplicate would become the
  // value read.
  if (std::erase_if(s->Lines, [&](const TLine& l) { return l.IsPair && SameText(l.Name, t); }) == 0) return false;
  s->IndexKeys();
  return true;
}

// Puts back the byte-order mark that the constructor cut off, since GetText does not include it.
int TMemIniFile::TryUpdateFile() {
  RawByteString bytes = FHasBom ? RawByteString(kUtf8Bom) : RawByteString();
  bytes += StringToUtf8(GetText());
  return TryWriteAllBytesAtomic(FileName(), bytes);
}

void TMemIniFile::UpdateFile() {
  if (const int err = TryUpdateFile())
    throw EIniFileException(u"Unable to write to " + FileName() + u": " + SysErrorMessage(err) + u".");
}

// --- TIniFile -------------------------------------------------------------

void TIniFile::WriteString(StringView section, StringView ident, StringView value) {
  // The memory change must come first, and its answer decides the rest. A value equal to the
  // stored one causes no write unless the file does not exist, in which case it is created.
  if (DoWriteString(section, ident, value) || !FileExists(FileName())) UpdateFile();
}

void TIniFile::EraseSection(StringView section) {
  if (DoEraseSection(section)) UpdateFile();
}

void TIniFile::DeleteKey(StringView section, StringView ident) {
  if (DoDeleteKey(section, ident)) UpdateFile();
}

}  // namespace platform::rtl
