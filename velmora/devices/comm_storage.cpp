/*
 * Moves data between the program and a memory stick: inspections and feedback, template revisions,
 * user lists and packages. Calls given a drive letter look up the drive's root anew; the listing,
 * feedback and user list readers answer a missing drive with an empty result, while the writers
 * throw EMemoryStickError. Work on the stick goes through TStickFiles with paths relative to the
 * root, and links are skipped or refused. Inspection entries carry their root and relative path,
 * so a later load or delete needs no second lookup. Files headed for the stick are checked or
 * built locally first, then copied over.
 */
#include "velmora/devices/comm_storage.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "libs/common/xml_reader.h"
#include "libs/common/xml_writer.h"
#include "libs/typs/eventlog.h"
#include "libs/typs/translation.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"
#include "shared/transfer/user_serializer.h"
#include "velmora/devices/package_info.h"
#include "velmora/devices/revision_unpack.h"
#include "velmora/devices/usb_storage.h"

namespace velmora {

namespace fs = std::filesystem;
using namespace platform::rtl;

namespace {

// These are relative to the drive's root, without a slash at either end, because the code joins
// them with its own. ListInspectionFiles checks the part before the first slash and then the whole
// path, so a third level here would need another check there.
constexpr StringView kInspections = u"korvanthe-sync/inspections";
constexpr StringView kTemplates = u"korvanthe-sync/templates";
constexpr StringView kPackages = u"korvanthe-sync/packages";

fs::path P(StringView s) { return fs::path(SysPath(s)); }
String S(const fs::path& p) { return Utf8ToString(p.string()); }

// The stick's root, or EMemoryStickError when the drive is gone: a write
// must never land in the working folder.
String RootOrRaise(TDriveLetter drive) {
  String root = TMemoryStick::DriveRoot(drive);
  if (root.empty()) throw EMemoryStickError(u"The memory stick is no longer attached.");
  return root;
}

// The month is padded so that the text has a fixed split: 2024 and 3 give "202403", which
// ListInspectionFiles takes apart again after the fourth character.
String YearMonth(uint16_t year, uint16_t month) { return IntToStr(year) + (month < 10 ? u"0" : u"") + IntToStr(month); }

// A folder that cannot be opened gives an empty list, because the error code form of the iterator
// then starts at its end. The type tests follow links, so a link to a file counts as a file here,
// unlike in the listings made through TStickFiles.
std::vector<fs::path> Entries(const fs::path& dir, bool folders) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::error_code tec;
    if (folders ? e.is_directory(tec) : e.is_regular_file(tec)) out.push_back(e.path());
  }
  // The file system hands out entries in no fixed order; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}


// Entries that are neither file nor folder (links above all) are never
// followed; the log names each one skipped.
void LogSkipped(const TStickFiles& stick, StringView rel) {
  typs::WriteLogEntry(typs::llWarn, u"usb", u"Skipped an entry on the memory stick that is a link or no file.",
                      ShownName(stick.Path(rel)));
}

// UTF-8 bytes without their byte-order mark, as text.
String TextOfBytes(std::string_view bytes) {
  // Taking three bytes of a shorter view just gives what is there, so empty and very short files
  // pass through unchanged.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return Utf8ToString(bytes);
}

// The start of a file cut at a whole UTF-8 sequence.
std::string_view WholeUtf8(std::string_view bytes) {
  size_t end = bytes.size();
  // The loop steps back over continuation bytes (10xxxxxx), at most four, until the byte before
  // end is the one that should have started the sequence; back counts the bytes stepped over.
  size_t back = 0;
  while (end > 0 && back < 4 && (static_cast<unsigned char>(bytes[end - 1]) & 0xC0) == 0x80) --end, ++back;
  if (end > 0 && static_cast<unsigned char>(bytes[end - 1]) >= 0xC0) {
    const unsigned char lead = static_cast<unsigned char>(bytes[end - 1]);
    // The lead byte tells the length of its sequence: from F0 four bytes, from E0 three, otherwise
    // two.
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // Bytes ending in E2 82 give back 1 and need 3, so 2 < 3 and both bytes are cut off. With E2
    // 82 AC back is 2, the sequence is whole and the view stays as it was.
    if (back + 1 < need) return bytes.substr(0, end - 1);
  }
  // An ASCII ending, a whole last sequence and continuation bytes without a lead all leave the
  // input uncut.
  return bytes;
}

std::unique_ptr<common::TXmlDocument> ParseStickXml(const TStickFiles& stick, StringView rel, uint64_t cap) {
  return common::TXmlReader::LoadXmlFromBuffer(TextOfBytes(stick.ReadFile(rel, cap)));
}

// A local temporary file, removed with its owner.
struct TLocalTemp {
  fs::path Path;
  // GUIDToString puts braces around the 36 characters, and substr(1, 36) drops them. Only a name
  // is made here; the file appears when the owner writes to the path.
  TLocalTemp() : Path(fs::temp_directory_path() / ("tmp" + StringToUtf8(GUIDToString(CreateGUID())).substr(1, 36))) {}
  ~TLocalTemp() {
    std::error_code ec;
    // The error code form keeps the destructor from throwing, also when the file was never
    // written.
    fs::remove(Path, ec);
  }
};

// Copies a folder of the program's own (never a link in it) onto the stick.
void CopyTreeIn(const TStickFiles& stick, const fs::path& source, const String& rel, int depth = 0) {
  // The top folder has depth 0, so sixteen levels below it are copied and the seventeenth throws,
  // which bounds the recursion.
  if (depth > 16) throw EMemoryStickError(Format(u"Folder nested too deeply: %s", {S(source)}));
  stick.ForceFolders(rel);
  std::vector<fs::directory_entry> entries;
  // The entries are gathered before any is copied, so the folder is no longer held open while the
  // recursion goes down. A source folder that cannot be read throws a file system error from here,
  // not an EMemoryStickError.
  for (const auto& e : fs::directory_iterator(source)) entries.push_back(e);
  for (const auto& e : entries) {
    const String target = rel + u"/" + S(e.path().filename());
    // This test has to come before the two below, because they look at a link's target and would
    // copy it.
    if (e.is_symlink()) continue;
    if (e.is_directory())
      CopyTreeIn(stick, e.path(), target, depth + 1);
    else if (e.is_regular_file())
      stick.CopyIn(S(e.path()), target);
  }
}

std::optional<TGUID> GuidWithOrWithoutBraces(StringView text) {
  // Exactly 36 characters means a GUID without its braces, so they are added; text of any other
  // length is tried as it is. Text that is no GUID gives an empty result.
  if (text.size() == 36) return TryStringToGUID(u"{" + String(text) + u"}");
  return TryStringToGUID(text);
}

bool StartsWithGzipMagic(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  unsigned char magic[2] = {0, 0};
  in.read(reinterpret_cast<char*>(magic), 2);
  // A gzip file starts with 1F 8B. The count check makes a missing file, or one shorter than two
  // bytes, answer false, and WriteTemplateRevision then treats it as plain XML and lets the parser
  // report it.
  return in.gcount() == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

}  // namespace

// Refuses names that could lead to another folder or hold control characters. An empty name
// passes, which WritePackage relies on for packages without a version.
bool IsPlainFileName(StringView AName) {
  if (AName == u"." || AName == u"..") return false;
  for (char16_t c : AName)
    if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F) return false;
  // The length is counted in UTF-16 units, not bytes.
  return AName.size() <= 200;
}

// The whole name must match, with ASCII letters compared regardless of case; "?" stands for one
// character and "*" for a run of them, possibly empty.
bool MatchesMask(StringView AName, StringView AMask) {
  // Iterative wildcard match with backtracking to the last "*".
  size_t n = 0, m = 0, starM = String::npos, starN = 0;
  while (n < AName.size()) {
    if (m < AMask.size() && (AMask[m] == u'?' || AsciiLower(AMask[m]) == AsciiLower(AName[n]))) {
      ++n, ++m;
    } else if (m < AMask.size() && AMask[m] == u'*') {
      // The star first takes nothing; its place in the mask and in the name are kept so that a
      // later mismatch can return to it.
      starM = m++, starN = n;
    } else if (starM != String::npos) {
      // On a mismatch the last star takes one more character and matching restarts after it. For
      // "feedback-12.xml" against "feedback-*.xml" the star starts empty, takes "1", then "2", and
      // then ".xml" fits.
      m = starM + 1, n = ++starN;
    } else {
      return false;
    }
  }
  while (m < AMask.size() && AMask[m] == u'*') ++m;
  // Stars left at the end match the empty rest; anything else left in the mask means the name was
  // too short.
  return m == AMask.size();
}

String TMemoryStick::DriveRoot(TDriveLetter ADriveLetter) { return platform::sys::FindDriveRoot(ADriveLetter); }

bool TMemoryStick::StickRemoved(TDriveLetter ADriveLetter, StringView ARoot) {
  const String root = DriveRoot(ADriveLetter);
  // The letter may by now belong to another drive, so its current root is compared with the
  // remembered one, not just tested for being there. Both get a trailing delimiter first, so that
  // a missing slash does not count as a removal.
  if (root.empty() || IncludeTrailingPathDelimiter(root) != IncludeTrailingPathDelimiter(ARoot)) return true;
  struct stat st {};
  // A root that is still known may no longer be reachable, so the folder itself is asked as well.
  return ::stat(SysPath(root).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

// Walks three levels: device folder, month folder, inspection file. The device and inspection ids
// come from the names alone; no file is opened and the extension is not checked. ASkipped may be
// null, and is appended to, not cleared.
std::unique_ptr<TInspectionFiles> TMemoryStick::ListInspectionFiles(TDriveLetter ADriveLetter,
                                                                    std::vector<TLeftOnStick>* ASkipped, bool ALog) {
  auto list = std::make_unique<TInspectionFiles>();
  const String root = DriveRoot(ADriveLetter);
  if (root.empty()) return list;
  const TStickFiles stick(root);
  // Each skip is logged, and told to a caller that asks.
  const auto skip = [&](const String& rel, const TStickEntry& entry, StringView reason) {
    if (ALog) LogSkipped(stick, rel);
    if (ASkipped) ASkipped->push_back({rel, entry.Link ? String(u"a link, which is not followed") : String(reason)});
  };
  const String base(kInspections);
  // Level by level, so that a link on the way is named, never followed.
  for (const String& rel : {base.substr(0, base.find(u'/')), base}) {
    TStickEntry entry;
    if (!stick.Stat(rel, entry)) return list;
    if (entry.Kind == TStickEntryKind::Other) skip(rel, entry, u"not a folder");
    // A plain file in the folder's place ends the listing without a note; only a link or other odd
    // entry is reported, by the line before.
    if (entry.Kind != TStickEntryKind::Folder) return list;
  }
  // A name that is not valid UTF-8 cannot be opened again by its text.
  const auto badName = [&](const String& rel, const TStickEntry& entry) {
    if (entry.NameValid) return false;
    if (ALog)
      typs::WriteLogEntry(typs::llWarn, u"usb", u"Skipped an entry on the memory stick whose name is not valid UTF-8.",
                          ShownName(stick.Path(rel)));
    if (ASkipped) ASkipped->push_back({rel, u"its name is not valid UTF-8"});
    return true;
  };
  for (const TStickEntry& device : stick.List(base)) {
    const String deviceRel = base + u"/" + device.Name;
    if (badName(deviceRel, device)) continue;
    if (device.Kind != TStickEntryKind::Folder) {
      if (device.Kind == TStickEntryKind::Other) skip(deviceRel, device, u"not a folder");
      continue;
    }
    for (const TStickEntry& month : stick.List(deviceRel)) {
      const String monthRel = deviceRel + u"/" + month.Name;
      if (badName(monthRel, month)) continue;
      // Plain files at this level are passed over silently, because the feedback files lie here,
      // beside the month folders.
      if (month.Kind != TStickEntryKind::Folder) {
        if (month.Kind == TStickEntryKind::Other) skip(monthRel, month, u"not a folder");
        continue;
      }
      for (const TStickEntry& file : stick.List(monthRel)) {
        const String fileRel = monthRel + u"/" + file.Name;
        if (badName(fileRel, file)) continue;
        // Only files belong at this level, so here a folder is reported too, not just a link.
        if (file.Kind != TStickEntryKind::File) {
          skip(fileRel, file, u"not a file");
          continue;
        }
        const size_t dot = file.Name.rfind(u'.');
        // The extension is cut at the last dot. A name whose only dot comes first, such as ".xml",
        // is kept whole and fails as a GUID instead of becoming empty text.
        const auto uid = TryStringToGUID(dot == String::npos || dot == 0 ? file.Name : file.Name.substr(0, dot));
        // The device name is parsed once for each file, so every file in a folder not named by a
        // GUID is reported on its own.
        const auto dev = TryStringToGUID(device.Name);
        if (!uid || !dev) {
          if (ALog)
            typs::WriteLogEntry(typs::llWarn, u"usb", u"Invalid inspection file.", ShownName(stick.Path(fileRel)));
          if (ASkipped) ASkipped->push_back({fileRel, u"not named as an inspection file"});
          continue;
        }
        TInspectionFile f;
        f.UID = *uid;
        f.Device = *dev;
        f.Path = stick.Path(fileRel);
        // LoadInspectionFile and DeleteInspectionFile reopen the file by Root and Relative, so the
        // two must stay a pair from the same stick.
        f.Root = stick.Root();
        f.Relative = fileRel;
        f.Year = StrToIntDef(month.Name.substr(0, 4), 0);
        // "202403" gives year 2024 and month 3. The size test also keeps substr from throwing on
        // names shorter than four characters; parts that are missing or no number become 0.
        f.Month = month.Name.size() > 4 ? StrToIntDef(month.Name.substr(4, 2), 0) : 0;
        list->push_back(f);
      }
    }
  }
  return list;
}

bool TMemoryStick::DeleteInspectionFile(const TInspectionFile& AInspectionFile) {
  // An entry without a root did not come from a listing, and there is nothing to delete.
  if (AInspectionFile.Root.empty()) return false;
  try {
    return TStickFiles(AInspectionFile.Root).Delete(AInspectionFile.Relative);
  } catch (const EMemoryStickError& e) {
    // A refusal by the stick is logged and becomes false, so a caller deleting several files can
    // go on with the next.
    typs::WriteLogEntry(typs::llWarn, u"usb", u"Could not delete an inspection file.", ShownName(e.Message()));
    return false;
  }
}

std::unique_ptr<common::TXmlDocument> TMemoryStick::LoadInspectionFile(const TInspectionFile& AInspectionFile,
                                                                       std::string* ABytes) {
  std::string bytes = TStickFiles(AInspectionFile.Root).ReadFile(AInspectionFile.Relative, MaxStickInspectionFile);
  auto doc = common::TXmlReader::LoadXmlFromBuffer(TextOfBytes(bytes));
  // The raw bytes, byte-order mark included, are handed over only after parsing succeeded; if it
  // throws, the caller's string keeps its old content.
  if (ABytes) *ABytes = std::move(bytes);
  return doc;
}

String TMemoryStick::FindDeviceFolder(const TStickFiles& AStick, StringView ADeviceUID) {
  // The units name the folder in upper case; one named in lower case on a
  // case-sensitive stick is the same device's.
  String found;
  for (const TStickEntry& e : AStick.List(kInspections)) {
    if (!SameText(e.Name, ADeviceUID)) continue;
    if (e.Kind == TStickEntryKind::Other)
      throw EMemoryStickError(Format(u"Refused \"%s\" on the memory stick: it is a link, which is not followed.",
                                     {AStick.Path(String(kInspections) + u"/" + e.Name)}));
    // An exact name wins over one that differs in case; without an exact one the first listed is
    // kept. The loop runs through all entries, so a link of that name is refused even after a
    // folder was found. No match gives an empty string.
    if (e.Kind == TStickEntryKind::Folder && (found.empty() || e.Name == ADeviceUID)) found = e.Name;
  }
  return found;
}

String TMemoryStick::NextFeedbackFileName(StringView ADeviceFolder) {
  // Starting at -1 makes the first file of an empty folder "feedback-0.xml".
  int64_t largest = -1;
  for (const fs::path& file : Entries(P(ADeviceFolder), false)) {
    const String name = S(file.filename());
    if (S(file.extension()) != u".xml") continue;
    const String base = S(file.stem());
    if (!StartsStr(u"feedback", base)) continue;
    // Only "feedback-" and digits count: a stray "feedback.xml" or
    // "feedback-old.xml" must not stop the next feedback from being written.
    if (base.size() <= 9 || base[8] != u'-') continue;
    const String digits = base.substr(9);
    if (digits.find_first_not_of(u"0123456789") != String::npos) continue;
    int64_t number = 0;
    // Leaving out INT32_MAX keeps largest + 1 within 32 bits; digits too long for 64 bits fail the
    // conversion and are ignored as well.
    if (!TryStrToInt64(digits, number) || number >= INT32_MAX) continue;
    largest = std::max(largest, number);
  }
  // One past the largest number is taken and gaps are not filled: with 0 and 3 present the next is
  // 4.
  return Format(u"feedback-%d.xml", {static_cast<int32_t>(largest + 1)});
}

void TMemoryStick::WriteFeedbackFile(TDriveLetter ADriveLetter, const common::TXmlDocument* AFile) {
  const TStickFiles stick(RootOrRaise(ADriveLetter));
  const String uid = AFile->GetRootNode()->GetAttribute(u"uid");
  // The uid attribute is compared with the folder names as text, ignoring case only, so it must be
  // written with braces exactly as the folder is.
  const String device = FindDeviceFolder(stick, uid);
  // The folder is never created: feedback for a device that left no folder has no reader.
  if (device.empty())
    throw EMemoryStickError(Format(u"The memory stick has no folder for device %s.", {uid}));
  const String folder = String(kInspections) + u"/" + device;
  int64_t largest = -1;
  for (const TStickEntry& e : stick.List(folder)) {
    // Any kind counts, so that a link named as a feedback file is never chosen as the target.
    if (!EndsStr(u".xml", e.Name) || !StartsStr(u"feedback-", e.Name)) continue;
    // 13 is the nine characters of "feedback-" plus the four of ".xml": "feedback-12.xml" has 15,
    // which leaves two digits. The tests above guarantee at least 13 characters, so the
    // subtraction cannot wrap.
    const String digits = e.Name.substr(9, e.Name.size() - 13);
    int64_t number = 0;
    if (digits.empty() || digits.find_first_not_of(u"0123456789") != String::npos) continue;
    if (!TryStrToInt64(digits, number) || number >= INT32_MAX) continue;
    largest = std::max(largest, number);
  }
  // Written locally first: the writer takes a path, the stick only its own descriptors.
  TLocalTemp temp;
  common::TXmlWriterV2 writer;
  writer.WriteToFile(AFile, S(temp.Path));
  // The copy must finish before this scope ends, because temp removes the local file then.
  stick.CopyIn(S(temp.Path), folder + Format(u"/feedback-%d.xml", {static_cast<int32_t>(largest + 1)}));
}

TFeedbackEntries TMemoryStick::ParseFeedbackFiles(TDriveLetter ADriveLetter, const TGUID& ADeviceUID) {
  TFeedbackEntries entries;
  const String root = DriveRoot(ADriveLetter);
  if (root.empty()) return entries;
  const TStickFiles stick(root);
  const String device = FindDeviceFolder(stick, GUIDToString(ADeviceUID));
  if (device.empty()) return entries;
  const String folder = String(kInspections) + u"/" + device;
  for (const TStickEntry& file : stick.List(folder)) {
    // The mask is wider than the numbering in WriteFeedbackFile: "feedback-old.xml" is not counted
    // there but is read here.
    if (!MatchesMask(file.Name, u"feedback-*.xml")) continue;
    const String rel = folder + u"/" + file.Name;
    if (file.Kind != TStickEntryKind::File) {
      LogSkipped(stick, rel);
      continue;
    }
    // Nothing is caught here, so one file that cannot be read or parsed ends the whole call and
    // the entries gathered so far are lost.
    ParseFeedbackDocument(*ParseStickXml(stick, rel, MaxStickSmallFile), entries);
  }
  return entries;
}

void TMemoryStick::ParseFeedbackDocument(const common::TXmlDocument& ADocument, TFeedbackEntries& AEntries) {
  for (const common::TXmlNode* storage : ADocument.GetRootNode()->GetChildNodesByName(u"storage")) {
    String month = storage->GetAttribute(u"month");
    // A month of "3" becomes "03", so with the year 2024 the entry reads "2024-03-01"; the day is
    // always 01, since the feedback gives only year and month.
    if (month.size() < 2) month = u"0" + month;
    const String year = storage->GetAttribute(u"year");
    for (const common::TXmlNode* insp : storage->GetChildNodesByName(u"inspection")) {
      TFeedbackEntry e;
      e.YearMonthString = year + u"-" + month + u"-01";
      if (const common::TXmlNode* uid = insp->FindChildNode(u"uid"))
        e.InspectionUID = GuidWithOrWithoutBraces(uid->GetInnerText()).value_or(TGUID{});
      if (const common::TXmlNode* status = insp->FindChildNode(u"status")) e.Status = status->GetInnerText();
      AEntries.push_back(e);
    }
  }
}

bool TMemoryStick::ReadRevisionInfo(const common::TXmlDocument& ADocument, TTemplateRevisionInfo& AInfo) {
  const common::TXmlNode* r = ADocument.GetRootNode();
  const auto uid = GuidWithOrWithoutBraces(r->GetAttribute(u"server_uid"));
  int32_t id = 0;
  // Both required values are parsed before the first assignment, so AInfo is untouched when false
  // is returned. The names and the address below are taken unchecked and may be empty.
  if (!uid || !TryStrToInt(r->GetAttribute(u"revision_id"), id)) return false;
  AInfo.ServerId = *uid;
  AInfo.RevisionId = id;
  AInfo.ServerName = r->GetAttribute(u"server_name");
  AInfo.ServerURL = r->GetAttribute(u"server_url");
  AInfo.RevisionName = r->GetAttribute(u"revision_name");
  return true;
}

void TMemoryStick::EraseFeedbackFiles(TDriveLetter ADriveLetter, const TGUID& ADeviceUID) {
  const String root = DriveRoot(ADriveLetter);
  if (root.empty()) return;
  const TStickFiles stick(root);
  const String device = FindDeviceFolder(stick, GUIDToString(ADeviceUID));
  if (device.empty()) return;
  const String folder = String(kInspections) + u"/" + device;
  // A link named as a feedback file goes as a link; its target stays.
  for (const TStickEntry& file : stick.List(folder))
    if (MatchesMask(file.Name, u"feedback-*.xml")) stick.Delete(folder + u"/" + file.Name);
}

TRevisionEntries TMemoryStick::ListTemplateRevisions(TDriveLetter ADriveLetter) {
  TRevisionEntries entries;
  ListTemplateRevisions(ADriveLetter, entries);
  return entries;
}

// Appends to AEntries and does not clear it. After a cancel the entries found so far stay in it,
// and nothing tells the caller that the list is incomplete.
void TMemoryStick::ListTemplateRevisions(TDriveLetter ADriveLetter, TRevisionEntries& AEntries,
                                         const std::function<bool()>& ACancelled) {
  // An empty function counts as never cancelled and is not called.
  const auto cancelled = [&] { return ACancelled && ACancelled(); };
  const String root = DriveRoot(ADriveLetter);
  if (root.empty()) return;
  const TStickFiles stick(root);
  const String base(kTemplates);
  if (!stick.IsFolder(base)) return;
  for (const TStickEntry& server : stick.List(base)) {
    if (cancelled()) return;
    const String serverRel = base + u"/" + server.Name;
    if (server.Kind != TStickEntryKind::Folder) {
      if (server.Kind == TStickEntryKind::Other) LogSkipped(stick, serverRel);
      continue;
    }
    for (const TStickEntry& file : stick.List(serverRel)) {
      // Asking before each file means that a cancel waits for at most one file's head to be read
      // and parsed.
      if (cancelled()) return;
      const String rel = serverRel + u"/" + file.Name;
      if (file.Kind != TStickEntryKind::File) {
        LogSkipped(stick, rel);
        continue;
      }
      try {
        // Only the root's attributes are wanted: the start of the file is
        // read, however large the revision.
        common::TXmlReader reader;
        std::unique_ptr<common::TXmlDocument> doc;
        const std::string head = stick.ReadHead(rel, MaxStickRevisionHead);
        // The head can end in the middle of a character, so WholeUtf8 trims it before the bytes
        // are turned into text.
        if (!reader.Read(TextOfBytes(WholeUtf8(head)), doc, true) || !doc) continue;
        TRevisionEntry e;
        if (!ReadRevisionInfo(*doc, e.RevInfo)) continue;
        e.RevPath = stick.Path(rel);
        AEntries.push_back(e);
      } catch (const std::exception&) {
        // Not a revision (the users file, stray files): skipped.
      }
    }
  }
}

// Takes plain or gzipped XML. The target's folder and name come from the server and revision ids
// inside the document, never from the source's name, so the whole file is parsed before anything
// is written to the stick.
void TMemoryStick::WriteTemplateRevision(TDriveLetter ADriveLetter, StringView ASrcPath) {
  const String root = RootOrRaise(ADriveLetter);
  const auto invalid = [&](StringView error) {
    return EMemoryStickError(Format(u"Invalid input file. (file: %s, error: %s)", {String(ASrcPath), String(error)}));
  };
  fs::path source = P(ASrcPath);
  fs::path temp;
  // The guard refers to temp while it is still empty, so it removes whichever path is assigned
  // later, on a normal return and on every throw alike.
  struct TempGuard {
    fs::path& p;
    ~TempGuard() {
      std::error_code ec;
      if (!p.empty()) fs::remove(p, ec);
    }
  } guard{temp};
  const auto noRoom = [&](int64_t ARoom) {
    return EMemoryStickError(Format(u"Not enough room on the memory stick for the revision: %d bytes free. (path: %s)",
                                    {ARoom, root}));
  };
  // At most what the stick can take (and never beyond a fixed maximum).
  bool roomBound = false;
  const int64_t limit = RevisionUnpackLimit(root, &roomBound);
  if (StartsWithGzipMagic(source)) {
    temp = fs::temp_directory_path() / ("tmp" + StringToUtf8(GUIDToString(CreateGUID())).substr(1, 36));
    String error;
    bool overLimit = false;
    if (!InflateRevision(S(source), S(temp), limit, error, &overLimit)) {
      // roomBound tells whether the stick's free room set the limit. Only then is an overrun
      // reported as lack of room; an overrun of the fixed maximum is reported as an invalid file.
      if (overLimit && roomBound) throw noRoom(limit);
      throw invalid(error);
    }
    source = temp;
  }
  std::error_code sizeError;
  const uintmax_t size = fs::file_size(source, sizeError);
  // The error is tested first because a failed file_size returns the largest possible value, which
  // would look like lack of room. A file that cannot be sized is left for the parser to report.
  if (!sizeError && roomBound && size > static_cast<uintmax_t>(limit)) throw noRoom(limit);
  std::unique_ptr<common::TXmlDocument> doc;
  try {
    doc = common::TXmlReader::LoadXml(S(source));
  } catch (const Exception& e) {
    throw invalid(e.Message());
  }
  const auto uid = GuidWithOrWithoutBraces(doc->GetRootNode()->GetAttribute(u"server_uid"));
  int32_t id = 0;
  if (!uid || !TryStrToInt(doc->GetRootNode()->GetAttribute(u"revision_id"), id))
    throw invalid(u"Could not extract revision details.");
  // A revision_id of 12 gives "revision-12.xml" in the folder named by the server's GUID, the
  // layout that ListTemplateRevisions walks.
  const String rel = String(kTemplates) + u"/" + GUIDToString(*uid) + Format(u"/revision-%d.xml", {id});
  try {
    TStickFiles(root).CopyIn(S(source), rel, true);
  } catch (const EMemoryStickError& e) {
    throw EMemoryStickError(
        Format(u"Cannot copy to location. (path: %s, reason: %s)", {root + rel, e.Message()}));
  }
}

void TMemoryStick::WriteTemplateRevisionV3(TDriveLetter ADriveLetter, StringView ASrcPath, StringView ASyncId) {
  const TStickFiles stick(RootOrRaise(ADriveLetter));
  const String folder = u"QELT_sync/import/" + String(ASyncId);
  const String archive = folder + u"/templates.zip";
  const String images = folder + u"/images";
  // A refusal says what could not be deleted: the archive is a file, the
  // image folder a folder (or whatever the stick holds in its place).
  const auto cannotDelete = [&](const String& rel, bool AFile, const EMemoryStickError& e) {
    return EMemoryStickError(Format(AFile ? u"Cannot delete file. (path: %s, reason: %s)"
                                          : u"Cannot delete directory. (path: %s, reason: %s)",
                                    {stick.Path(rel), e.Message()}));
  };
  try {
    // The old archive and images go before anything is copied, because the tree copy only adds
    // files: images of an earlier import under the same ASyncId would otherwise remain among the
    // new ones.
    stick.Delete(archive);
  } catch (const EMemoryStickError& e) {
    throw cannotDelete(archive, true, e);
  }
  try {
    stick.RemoveTree(images);
  } catch (const EMemoryStickError& e) {
    TStickEntry found;
    // The wording follows what really lies at the path: a file or link there gets the file
    // message, a folder or nothing found the directory one.
    throw cannotDelete(images, stick.Stat(images, found) && found.Kind != TStickEntryKind::Folder, e);
  }
  const fs::path src = P(ASrcPath);
  try {
    stick.ForceFolders(folder);
    stick.CopyIn(S(src / "templates.zip"), archive);
    // The source needs an images folder, even an empty one; without it the copy throws after the
    // archive has already been written.
    CopyTreeIn(stick, src / "images", images);
  } catch (const std::exception& e) {
    // The program's own exceptions carry their text in Message(); the file system errors that
    // CopyTreeIn can let through have only what().
    const auto* ours = dynamic_cast<const Exception*>(&e);
    throw EMemoryStickError(Format(u"Cannot copy to location. (path: %s, reason: %s)",
                                   {stick.Path(folder) + u"/", ours ? ours->Message() : Utf8ToString(e.what())}));
  }
}

void TMemoryStick::WriteUserList(TDriveLetter ADriveLetter, StringView AXmlData) {
  TGUID serverId;
  uint32_t hash = 0;
  // The check also yields the server id, which names the target folder; the hash is not needed
  // here.
  if (!transfer::TUserSerializer::IsValid(AXmlData, serverId, hash)) throw EMemoryStickError(u"Invalid user list.");
  const TStickFiles stick(RootOrRaise(ADriveLetter));
  const String rel = String(kTemplates) + u"/" + GUIDToString(serverId) + u"/users.xml";
  try {
    // The byte-order mark marks the file as UTF-8; GetUserList strips it again through
    // TextOfBytes.
    stick.WriteFile(rel, "\xEF\xBB\xBF" + StringToUtf8(AXmlData));
  } catch (const EMemoryStickError& e) {
    throw EMemoryStickError(Format(u"Could not write user list (path: %s, reason: %s).", {stick.Path(rel), e.Message()}));
  }
}

// False covers every failure, from a missing drive to an unreadable file, and nothing is thrown.
bool TMemoryStick::GetUserList(TDriveLetter ADriveLetter, const TGUID& AServerId, String& APath, uint32_t& AHash) {
  try {
    const String root = DriveRoot(ADriveLetter);
    if (root.empty()) return false;
    const TStickFiles stick(root);
    const String rel = String(kTemplates) + u"/" + GUIDToString(AServerId) + u"/users.xml";
    // The path is set before the file is looked for, so after false it may still hold where the
    // list was expected. AHash too may have been written by then, so both count only when true is
    // returned.
    APath = stick.Path(rel);
    if (!stick.IsFile(rel)) return false;
    TGUID inside;
    if (!transfer::TUserSerializer::IsValid(TextOfBytes(stick.ReadFile(rel, MaxStickSmallFile)), inside, AHash))
      return false;
    // The id inside the list must agree with its folder, or one server's users would be taken for
    // another's.
    if (!(inside == AServerId)) {
      typs::WriteLogEntry(typs::llWarn, u"usb", u"Valid user list found in wrong directory on memory stick.", APath);
      return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

String TMemoryStick::GetPackageDir(TDriveLetter ADriveLetter) { return DriveRoot(ADriveLetter) + String(kPackages); }

void TMemoryStick::WritePackage(TDriveLetter ADriveLetter, StringView ASrcPath) {
  TPackageInfo info;
  if (!ReadPackageInfo(ASrcPath, info))
    throw EMemoryStickError(typs::TranslateKeyFmt(u"[err]Invalid package file “%s”.", {String(ASrcPath)}));
  const TStickFiles stick(RootOrRaise(ADriveLetter));
  const String folder(kPackages);
  try {
    stick.ForceFolders(folder);
  } catch (const EMemoryStickError& e) {
    throw EMemoryStickError(typs::TranslateKeyFmt(u"[err]Cannot create directory “%s”.", {stick.Path(folder)}) +
                            u" " + e.Message());
  }
  // Name "Unit" with version "2.1" gives "Unit (2.1).package", without a version "Unit.package".
  // The joined name is checked as well as its parts, because a name of 195 characters passes alone
  // but exceeds 200 with ".package" added.
  const String name = info.Version.empty() ? info.Name + u".package" : Format(u"%s (%s).package", {info.Name, info.Version});
  // The header's texts are the package maker's: only a plain file name is taken.
  if (!IsPlainFileName(info.Name) || !IsPlainFileName(info.Version) || !IsPlainFileName(name))
    throw EMemoryStickError(typs::TranslateKeyFmt(u"[err]Invalid package file “%s”.", {String(ASrcPath)}));
  try {
    stick.CopyIn(ASrcPath, folder + u"/" + name);
  } catch (const EMemoryStickError& e) {
    throw EMemoryStickError(typs::TranslateKeyFmt(u"[err]Cannot copy file from “%s” to “%s”: %s",
                                                  {String(ASrcPath), stick.Path(folder + u"/" + name), e.Message()}));
  }
}

namespace {

// Creates the folder and removes a file of that name; the path to write.
String PrepareStickFile(TDriveLetter drive, const String& folder, const String& name) {
  const TStickFiles stick(RootOrRaise(drive));
  // The translated text says what failed, the refusal after it why.
  try {
    stick.ForceFolders(folder);
  } catch (const EMemoryStickError& e) {
    throw EMemoryStickError(typs::TranslateKeyFmt(u"[err]Cannot create directory “%s”.", {stick.Path(folder)}) +
                            u" " + e.Message());
  }
  const String rel = folder + u"/" + name;
  // The name must be checked before the delete, since a separator in it would make the path point
  // into another folder.
  if (!IsPlainFileName(name))
    throw EMemoryStickError(typs::TranslateKeyFmt(u"[err]Cannot delete file “%s”.", {stick.Path(rel)}));
  try {
    stick.Delete(rel);
  } catch (const EMemoryStickError& e) {
    throw EMemoryStickError(typs::TranslateKeyFmt(u"[err]Cannot delete file “%s”.", {stick.Path(rel)}) + u" " +
                            e.Message());
  }
  // Nothing exists at the returned path yet; the folder is ready and the caller does the writing.
  return stick.Path(rel);
}

}  // namespace

String TMemoryStick::GetFilenameForWriteInspection(TDriveLetter ADriveLetter, const TGUID& ADeviceId,
                                                   const TGUID& AInspectionId, uint16_t AYear, uint16_t AMonth) {
  // This is the layout ListInspectionFiles reads back: device GUID, then a month folder such as
  // "202403", then the inspection GUID with ".xml".
  return PrepareStickFile(ADriveLetter,
                          String(kInspections) + u"/" + GUIDToString(ADeviceId) + u"/" + YearMonth(AYear, AMonth),
                          GUIDToString(AInspectionId) + u".xml");
}

String TMemoryStick::GetFilenameForWriteDiagnosticInspection(TDriveLetter ADriveLetter, const TGUID& AInspectionId,
                                                             uint16_t AYear, uint16_t AMonth, StringView ACaption) {
  // The caption is the caller's text and may fail the plain name check. Besides it the name takes
  // 54 characters with a four-digit year (6 for the month, 38 for the GUID, 6 for the dashes, 4
  // for the extension), so a caption of up to 146 fits.
  return PrepareStickFile(
      ADriveLetter, u"korvanthe-diagnostics/inspections",
      Format(u"%s - %s - %s.xml", {YearMonth(AYear, AMonth), String(ACaption), GUIDToString(AInspectionId)}));
}

void TMemoryStick::WriteInspection(TDriveLetter ADriveLetter, const TGUID& ADeviceId, const TGUID& AInspectionId,
                                   const RawByteString& AXmlData, uint16_t AYear, uint16_t AMonth) {
  const String file = GetFilenameForWriteInspection(ADriveLetter, ADeviceId, AInspectionId, AYear, AMonth);
  const TStickFiles stick(RootOrRaise(ADriveLetter));
  // TStickFiles wants a relative path, so the root is cut off the front again. This relies on the
  // full path being the root directly followed by the relative part, and on both lookups giving
  // the same root.
  const String rel = file.substr(stick.Root().size());
  try {
    // The mark is put in front unconditionally, so AXmlData must be UTF-8 that does not bring its
    // own.
    stick.WriteFile(rel, "\xEF\xBB\xBF" + AXmlData);
  } catch (const EMemoryStickError& e) {
    throw EMemoryStickError(typs::TranslateKeyFmt(u"[err]Cannot write to file “%s”: %s", {file, e.Message()}));
  }
}

int64_t TMemoryStick::GetAvailableDiskSpace(StringView ADriveLetter) {
  uint64_t freeBytes = 0, total = 0;
  // -1 means that the room could not be found out, which keeps it apart from 0 for a full drive.
  if (!platform::sys::GetDiskFreeSpace(ADriveLetter, freeBytes, total)) return -1;
  return static_cast<int64_t>(freeBytes);
}

bool TMemoryStick::EjectStorage(TDriveLetter ADriveLetter) {
  TUSBStorage storage;
  // The new object is updated before the eject is asked of it, so nothing known from an earlier
  // call plays a part.
  storage.Update();
  return storage.Eject(ADriveLetter);
}

}  // namespace velmora
