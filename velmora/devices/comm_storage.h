// The folder layout of a memory stick through which the units and the
// program exchange files: inspections and feedback, template revisions (also
// as the older units' package), users files and software packages. Every
// operation works on the stick as it finds it; a drive is the key of a
// mounted volume, its root the mount point.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "libs/common/xml_dom.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/sys/sys_storage.h"
#include "velmora/devices/stick_files.h"

namespace velmora {

using platform::rtl::RawByteString;
using platform::rtl::String;
using platform::rtl::StringView;
using platform::rtl::TGUID;
using TDriveLetter = platform::sys::TDriveKey;


struct TInspectionFile {
  TGUID UID;
  TGUID Device;
  String Path;
  int32_t Month = 0;
  int32_t Year = 0;
  String Root;      // the stick's root when listed; Path lies below it
  String Relative;  // Path below Root
};
using TInspectionFiles = std::vector<TInspectionFile>;

struct TFeedbackEntry {
  String YearMonthString;  // "2023-05-01"
  TGUID InspectionUID;
  String Status;
};
using TFeedbackEntries = std::vector<TFeedbackEntry>;

struct TTemplateRevisionInfo {
  TGUID ServerId;
  String ServerName;
  String ServerURL;
  int32_t RevisionId = 0;
  String RevisionName;
  String RevisionImportedDate;
};

struct TRevisionEntry {
  TTemplateRevisionInfo RevInfo;
  String RevPath;
};
using TRevisionEntries = std::vector<TRevisionEntry>;

class TMemoryStick {
 public:
  // The root of the drive ("/media/stick/"); empty when it is not mounted.
  static String DriveRoot(TDriveLetter ADriveLetter);
  // Whether the stick found at ARoot has gone since: the drive is mounted
  // elsewhere or not at all, or its root folder is no more.
  static bool StickRemoved(TDriveLetter ADriveLetter, StringView ARoot);

  // With ASkipped, also what the listing skipped (links, names that are no
  // inspection's), each with its reason; each skip is logged unless not ALog.
  static std::unique_ptr<TInspectionFiles> ListInspectionFiles(TDriveLetter ADriveLetter,
                                                               std::vector<TLeftOnStick>* ASkipped = nullptr,
                                                               bool ALog = true);
  static bool DeleteInspectionFile(const TInspectionFile& AInspectionFile);
  // The document of an inspection file, read with the cap of such files;
  // with ABytes, also the bytes it was read from.
  static std::unique_ptr<common::TXmlDocument> LoadInspectionFile(const TInspectionFile& AInspectionFile,
                                                                  std::string* ABytes = nullptr);
  // The device folder's name as found on the stick (letter case ignored),
  // empty when there is none; EMemoryStickError when it is a link.
  static String FindDeviceFolder(const TStickFiles& AStick, StringView ADeviceUID);
  static void WriteFeedbackFile(TDriveLetter ADriveLetter, const common::TXmlDocument* AFile);
  static TFeedbackEntries ParseFeedbackFiles(TDriveLetter ADriveLetter, const TGUID& ADeviceUID);
  static void EraseFeedbackFiles(TDriveLetter ADriveLetter, const TGUID& ADeviceUID);
  // The name of the next feedback file in a device folder: "feedback-N.xml"
  // with N one above the largest present.
  static String NextFeedbackFileName(StringView ADeviceFolder);

  // The entries of one feedback document, appended.
  static void ParseFeedbackDocument(const common::TXmlDocument& ADocument, TFeedbackEntries& AEntries);
  // A revision document's identity; false when it is not a revision.
  static bool ReadRevisionInfo(const common::TXmlDocument& ADocument, TTemplateRevisionInfo& AInfo);

  // Reads the start of every file (at most MaxStickRevisionHead bytes): a
  // window shows the result through TRevisionListing, never by calling
  // these on its own thread. ACancelled is asked before each file.
  static TRevisionEntries ListTemplateRevisions(TDriveLetter ADriveLetter);
  static void ListTemplateRevisions(TDriveLetter ADriveLetter, TRevisionEntries& AEntries,
                                    const std::function<bool()>& ACancelled = {});
  static void WriteTemplateRevision(TDriveLetter ADriveLetter, StringView ASrcPath);
  static void WriteTemplateRevisionV3(TDriveLetter ADriveLetter, StringView ASrcPath, StringView ASyncId);

  static void WriteUserList(TDriveLetter ADriveLetter, StringView AXmlData);
  static bool GetUserList(TDriveLetter ADriveLetter, const TGUID& AServerId, String& APath, uint32_t& AHash);

  static void WritePackage(TDriveLetter ADriveLetter, StringView ASrcPath);
  static String GetPackageDir(TDriveLetter ADriveLetter);

  static void WriteInspection(TDriveLetter ADriveLetter, const TGUID& ADeviceId, const TGUID& AInspectionId,
                              const RawByteString& AXmlData, uint16_t AYear, uint16_t AMonth);
  static String GetFilenameForWriteInspection(TDriveLetter ADriveLetter, const TGUID& ADeviceId,
                                              const TGUID& AInspectionId, uint16_t AYear, uint16_t AMonth);
  static String GetFilenameForWriteDiagnosticInspection(TDriveLetter ADriveLetter, const TGUID& AInspectionId,
                                                        uint16_t AYear, uint16_t AMonth, StringView ACaption);

  // A root path such as "/media/stick/"; -1 when the system cannot tell.
  static int64_t GetAvailableDiskSpace(StringView ADriveLetter);
  static bool EjectStorage(TDriveLetter ADriveLetter);
};

// A name that stays one file in its folder: no separators, control
// characters, "." or "..", at most 200 characters (empty allowed).
bool IsPlainFileName(StringView AName);

// Windows-style file mask match ("*" and "?"), ignoring case.
bool MatchesMask(StringView AName, StringView AMask);

}  // namespace velmora
