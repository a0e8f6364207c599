#include "velmora/devices/comm_storage.h"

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

String YearMonth(uint16_t year, uint16_t month) { return IntToStr(year) + (month < 10 ? u"0" : u"") + IntToStr(month); }

std::vector<fs::path> Entries(const fs::path& dir, bool folders) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::error_code tec;
    if (folders ? e.is_directory(tec) : e.is_regular_file(tec)) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

String ErrorText(const std::error_code& ec) { return Utf8ToString(ec.message()); }

std::optional<TGUID> GuidWithOrWithoutBraces(StringView text) {
  if (text.size() == 36) return TryStringToGUID(u"{" + String(text) + u"}");
  return TryStringToGUID(text);
}

bool StartsWithGzipMagic(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  unsigned char magic[2] = {0, 0};
  in.read(reinterpret_cast<char*>(magic), 2);
  return in.gcount() == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

}  // namespace

bool MatchesMask(StringView AName, StringView AMask) {
  // Iterative wildcard match with backtracking to the last "*".
  size_t n = 0, m = 0, starM = String::npos, starN = 0;
  while (n < AName.size()) {
    if (m < AMask.size() && (AMask[m] == u'?' || AsciiLower(AMask[m]) == AsciiLower(AName[n]))) {
      ++n, ++m;
    } else if (m < AMask.size() && AMask[m] == u'*') {
      starM = m++, starN = n;
    } else if (starM != String::npos) {
      m = starM + 1, n = ++starN;
    } else {
      return false;
    }
  }
  while (m < AMask.size() && AMask[m] == u'*') ++m;
  return m == AMask.size();
}

String TMemoryStick::DriveRoot(TDriveLetter ADriveLetter) { return platform::sys::FindDriveRoot(ADriveLetter); }

std::unique_ptr<TInspectionFiles> TMemoryStick::ListInspectionFiles(TDriveLetter ADriveLetter) {
  auto list = std::make_unique<TInspectionFiles>();
  const String root = DriveRoot(ADriveLetter);
  if (root.empty()) return list;
  const fs::path base = P(root + String(kInspections));
  if (!fs::is_directory(base)) return list;
  for (const fs::path& device : Entries(base, true)) {
    for (const fs::path& month : Entries(device, true)) {
      const String monthName = S(month.filename());
      for (const fs::path& file : Entries(month, false)) {
        const auto uid = TryStringToGUID(S(file.stem()));
        const auto dev = TryStringToGUID(S(device.filename()));
        if (!uid || !dev) {
          typs::WriteLogEntry(typs::llWarn, u"usb", u"Invalid inspection file.", S(file));
          continue;
        }
        TInspectionFile f;
        f.UID = *uid;
        f.Device = *dev;
        f.Path = S(file);
        f.Year = StrToIntDef(monthName.substr(0, 4), 0);
        f.Month = monthName.size() > 4 ? StrToIntDef(monthName.substr(4, 2), 0) : 0;
        list->push_back(f);
      }
    }
  }
  return list;
}

bool TMemoryStick::DeleteInspectionFile(const TInspectionFile& AInspectionFile) {
  return DeleteFile(AInspectionFile.Path);
}

String TMemoryStick::NextFeedbackFileName(StringView ADeviceFolder) {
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
    if (!TryStrToInt64(digits, number) || number >= INT32_MAX) continue;
    largest = std::max(largest, number);
  }
  return Format(u"feedback-%d.xml", {static_cast<int32_t>(largest + 1)});
}

void TMemoryStick::WriteFeedbackFile(TDriveLetter ADriveLetter, const common::TXmlDocument* AFile) {
  const String folder =
      RootOrRaise(ADriveLetter) + String(kInspections) + u"/" + AFile->GetRootNode()->GetAttribute(u"uid");
  common::TXmlWriterV2 writer;
  writer.WriteToFile(AFile, folder + u"/" + NextFeedbackFileName(folder));
}

TFeedbackEntries TMemoryStick::ParseFeedbackFiles(TDriveLetter ADriveLetter, const TGUID& ADeviceUID) {
  TFeedbackEntries entries;
  const String root = DriveRoot(ADriveLetter);
  if (root.empty()) return entries;
  const fs::path folder = P(root + String(kInspections) + u"/" + GUIDToString(ADeviceUID));
  for (const fs::path& file : Entries(folder, false)) {
    if (!MatchesMask(S(file.filename()), u"feedback-*.xml")) continue;
    auto doc = common::TXmlReader::LoadXml(S(file));
    ParseFeedbackDocument(*doc, entries);
  }
  return entries;
}

void TMemoryStick::ParseFeedbackDocument(const common::TXmlDocument& ADocument, TFeedbackEntries& AEntries) {
  for (const common::TXmlNode* storage : ADocument.GetRootNode()->GetChildNodesByName(u"storage")) {
    String month = storage->GetAttribute(u"month");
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
  const fs::path folder = P(root + String(kInspections) + u"/" + GUIDToString(ADeviceUID));
  for (const fs::path& file : Entries(folder, false))
    if (MatchesMask(S(file.filename()), u"feedback-*.xml")) DeleteFile(S(file));
}

TRevisionEntries TMemoryStick::ListTemplateRevisions(TDriveLetter ADriveLetter) {
  TRevisionEntries entries;
  ListTemplateRevisions(ADriveLetter, entries);
  return entries;
}

void TMemoryStick::ListTemplateRevisions(TDriveLetter ADriveLetter, TRevisionEntries& AEntries) {
  const String root = DriveRoot(ADriveLetter);
  if (root.empty()) return;
  const fs::path base = P(root + String(kTemplates));
  for (const fs::path& server : Entries(base, true)) {
    for (const fs::path& file : Entries(server, false)) {
      try {
        auto doc = common::TXmlReader::LoadXml(S(file));
        TRevisionEntry e;
        if (!ReadRevisionInfo(*doc, e.RevInfo)) continue;
        e.RevPath = S(file);
        AEntries.push_back(e);
      } catch (const std::exception&) {
        // Not a revision (the users file, stray files): skipped.
      }
    }
  }
}

void TMemoryStick::WriteTemplateRevision(TDriveLetter ADriveLetter, StringView ASrcPath) {
  const String root = RootOrRaise(ADriveLetter);
  const auto invalid = [&](StringView error) {
    return EMemoryStickError(Format(u"Invalid input file. (file: %s, error: %s)", {String(ASrcPath), String(error)}));
  };
  fs::path source = P(ASrcPath);
  fs::path temp;
  struct TempGuard {
    fs::path& p;
    ~TempGuard() {
      std::error_code ec;
      if (!p.empty()) fs::remove(p, ec);
    }
  } guard{temp};
  if (StartsWithGzipMagic(source)) {
    temp = fs::temp_directory_path() / ("tmp" + StringToUtf8(GUIDToString(CreateGUID())).substr(1, 36));
    String error;
    // At most what the stick can take (and never beyond a fixed maximum).
    if (!InflateRevision(S(source), S(temp), RevisionUnpackLimit(root), error)) throw invalid(error);
    source = temp;
  }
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
  const String folder = root + String(kTemplates) + u"/" + GUIDToString(*uid);
  const String target = folder + Format(u"/revision-%d.xml", {id});
  std::error_code ec;
  fs::create_directories(P(folder), ec);
  if (!ec) fs::copy_file(source, P(target), fs::copy_options::overwrite_existing, ec);
  if (ec) throw EMemoryStickError(Format(u"Cannot copy to location. (path: %s, reason: %s)", {target, ErrorText(ec)}));
}

void TMemoryStick::WriteTemplateRevisionV3(TDriveLetter ADriveLetter, StringView ASrcPath, StringView ASyncId) {
  const String folder = RootOrRaise(ADriveLetter) + u"QELT_sync/import/" + String(ASyncId);
  const String archive = folder + u"/templates.zip";
  const String images = folder + u"/images";
  std::error_code ec;
  if (fs::exists(P(archive)) && !fs::remove(P(archive), ec))
    throw EMemoryStickError(Format(u"Cannot delete directory. (path: %s, reason: %s)", {archive, ErrorText(ec)}));
  if (fs::exists(P(images))) {
    fs::remove_all(P(images), ec);
    if (ec)
      throw EMemoryStickError(Format(u"Cannot delete directory. (path: %s, reason: %s)", {images, ErrorText(ec)}));
  }
  fs::create_directories(P(folder), ec);
  const fs::path src = P(ASrcPath);
  if (!ec) fs::copy_file(src / "templates.zip", P(archive), fs::copy_options::skip_existing, ec);
  if (!ec) fs::copy(src / "images", P(images), fs::copy_options::recursive, ec);
  if (ec)
    throw EMemoryStickError(Format(u"Cannot copy to location. (path: %s, reason: %s)", {folder + u"/", ErrorText(ec)}));
}

void TMemoryStick::WriteUserList(TDriveLetter ADriveLetter, StringView AXmlData) {
  TGUID serverId;
  uint32_t hash = 0;
  if (!transfer::TUserSerializer::IsValid(AXmlData, serverId, hash)) throw EMemoryStickError(u"Invalid user list.");
  const String path = RootOrRaise(ADriveLetter) + String(kTemplates) + u"/" + GUIDToString(serverId) + u"/users.xml";
  std::ofstream out(P(path), std::ios::binary | std::ios::trunc);
  out << "\xEF\xBB\xBF" << StringToUtf8(AXmlData);
  out.close();
  if (!out)
    throw EMemoryStickError(
        Format(u"Could not write user list (path: %s, reason: %s).", {path, SysErrorMessage(GetLastError())}));
}

bool TMemoryStick::GetUserList(TDriveLetter ADriveLetter, const TGUID& AServerId, String& APath, uint32_t& AHash) {
  try {
    const String root = DriveRoot(ADriveLetter);
    if (root.empty()) return false;
    APath = root + String(kTemplates) + u"/" + GUIDToString(AServerId) + u"/users.xml";
    if (!FileExists(APath)) return false;
    RawByteString bytes = ReadAllBytes(APath);
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    TGUID inside;
    if (!transfer::TUserSerializer::IsValid(Utf8ToString(bytes), inside, AHash)) return false;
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
  RootOrRaise(ADriveLetter);
  const String folder = GetPackageDir(ADriveLetter);
  if (!ForceDirectories(folder))
    throw EMemoryStickError(typs::TranslateKeyFmt(u"[err]Cannot create directory “%s”.", {folder}));
  const String target = info.Version.empty()
                            ? Format(u"%s/%s%s", {folder, info.Name, String(u".package")})
                            : Format(u"%s/%s (%s)%s", {folder, info.Name, info.Version, String(u".package")});
  std::error_code ec;
  fs::copy_file(P(ASrcPath), P(target), fs::copy_options::overwrite_existing, ec);
  if (ec)
    throw EMemoryStickError(typs::TranslateKeyFmt(u"[err]Cannot copy file from “%s” to “%s”: %s",
                                                  {String(ASrcPath), target, ErrorText(ec)}));
}

String TMemoryStick::GetFilenameForWriteInspection(TDriveLetter ADriveLetter, const TGUID& ADeviceId,
                                                   const TGUID& AInspectionId, uint16_t AYear, uint16_t AMonth) {
  const String folder = RootOrRaise(ADriveLetter) + String(kInspections) + u"/" + GUIDToString(ADeviceId) + u"/" +
                        YearMonth(AYear, AMonth);
  if (!ForceDirectories(folder))
    throw EMemoryStickError(typs::TranslateKeyFmt(u"[err]Cannot create directory “%s”.", {folder}));
  const String file = Format(u"%s/%s.xml", {folder, GUIDToString(AInspectionId)});
  if (FileExists(file) && !DeleteFile(file))
    throw EMemoryStickError(typs::TranslateKeyFmt(u"[err]Cannot delete file “%s”.", {file}));
  return file;
}

String TMemoryStick::GetFilenameForWriteDiagnosticInspection(TDriveLetter ADriveLetter, const TGUID& AInspectionId,
                                                             uint16_t AYear, uint16_t AMonth, StringView ACaption) {
  const String folder = RootOrRaise(ADriveLetter) + u"korvanthe-diagnostics/inspections";
  if (!ForceDirectories(folder))
    throw EMemoryStickError(typs::TranslateKeyFmt(u"[err]Cannot create directory “%s”.", {folder}));
  const String file =
      Format(u"%s/%s - %s - %s.xml", {folder, YearMonth(AYear, AMonth), String(ACaption), GUIDToString(AInspectionId)});
  if (FileExists(file) && !DeleteFile(file))
    throw EMemoryStickError(typs::TranslateKeyFmt(u"[err]Cannot delete file “%s”.", {file}));
  return file;
}

void TMemoryStick::WriteInspection(TDriveLetter ADriveLetter, const TGUID& ADeviceId, const TGUID& AInspectionId,
                                   const RawByteString& AXmlData, uint16_t AYear, uint16_t AMonth) {
  const String file = GetFilenameForWriteInspection(ADriveLetter, ADeviceId, AInspectionId, AYear, AMonth);
  std::ofstream out(P(file), std::ios::binary | std::ios::trunc);
  out << "\xEF\xBB\xBF" << AXmlData;
  out.close();
  if (!out)
    throw EMemoryStickError(
        typs::TranslateKeyFmt(u"[err]Cannot write to file “%s”: %s", {file, SysErrorMessage(GetLastError())}));
}

int64_t TMemoryStick::GetAvailableDiskSpace(StringView ADriveLetter) {
  uint64_t freeBytes = 0, total = 0;
  if (!platform::sys::GetDiskFreeSpace(ADriveLetter, freeBytes, total)) return -1;
  return static_cast<int64_t>(freeBytes);
}

bool TMemoryStick::EjectStorage(TDriveLetter ADriveLetter) {
  TUSBStorage storage;
  storage.Update();
  return storage.Eject(ADriveLetter);
}

}  // namespace velmora
