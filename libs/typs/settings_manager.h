// Settings kept in an INI file: sections of name=value lines in memory with
// typed getters and setters.
//
// The file read is the user's own file when it exists, else the machine-wide
// fallback file when that exists. Changes are always written to the user's
// own file: a machine-wide file is never written, and once the user's file
// has been written it is the one read. Saving writes every value of the store
// into the file without removing what the store does not hold (other
// sections, keys written by others), except keys whose value was set to
// empty, which are removed from the file too.
//
// A file that is no regular file (a link is followed to what it names), is
// larger than 4 MiB or cannot be read is set aside: renamed beside itself
// (NAME.unusable-DATE-TIME), kept for the person, and the store starts
// empty. A folder in the file's place is left alone: nothing is read, and
// nothing can be saved. Either is said once (ReportFileTrouble), as is the
// first failure of a save that nobody else sees (behind the window thread
// or on destroy), once in the run for each file however many stores open
// it; a save asked for directly (SaveToDisk) raises instead.
//
// A store that saves on every change starts writing the file behind the
// window thread at once (TSettingsWriter), so that no change waits for the
// disk; inside a TSettingsBatch the changes are written once, when the
// batch ends. Reading or writing the file, and destroying the store, first
// wait for such a write, so the file always holds what the store last
// saved.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"

namespace typs {

using platform::rtl::String;
using platform::rtl::StringView;

class TSettingsManager {
 public:
  // Saving on destroy applies only when saving on modify is off.
  TSettingsManager(String AFileName, bool ASaveOnModify, bool ASaveOnDestroy, String ASystemFallbackFileName = {});
  // Waits for the store's writes behind, then saves when saving on destroy;
  // a failure then is logged, not raised.
  ~TSettingsManager();
  TSettingsManager(const TSettingsManager&) = delete;
  TSettingsManager& operator=(const TSettingsManager&) = delete;

  // Replaces the store by the contents of the file read; a missing file
  // gives an empty store, an unusable one is set aside (see above).
  void LoadFromDisk();
  // Writes the store into the user's file; EIniFileException when the file
  // cannot be written (the store keeps its values), whose message is the
  // program's one wording of it ("The settings file “…” cannot be saved:
  // why.").
  void SaveToDisk();

  // The file that is read (see above).
  const String& FileName() const { return FFileName; }

  // The value a store of these files would read, without making one: the
  // file is only read (never set aside, nothing said). False when there is
  // no such value, or the file cannot be used.
  static bool PeekSetting(const String& UserFileName, const String& SystemFallbackFileName, StringView section,
                          StringView key, String& value);

  // Section names compare exactly; key names without regard to letter case.
  bool TryGetSetting(StringView section, StringView key, String& value) const;
  String GetSetting(StringView section, StringView key, StringView def) const;
  String GetSetting(StringView section, StringView key, const char16_t* def) const {
    return GetSetting(section, key, StringView(def));
  }
  // Decimal with an optional sign, or hexadecimal after "$" or "0x"; `def`
  // when absent or not a number.
  int32_t GetSetting(StringView section, StringView key, int32_t def) const;
  // A number (zero false) or True/False in any letter case; `def` otherwise.
  bool GetSetting(StringView section, StringView key, bool def) const;

  // An empty value removes the key.
  void SetSetting(StringView section, StringView key, StringView value);
  void SetSetting(StringView section, StringView key, const char16_t* value) {
    SetSetting(section, key, StringView(value));
  }
  void SetSetting(StringView section, StringView key, int32_t value);  // decimal
  void SetSetting(StringView section, StringView key, bool value);     // "-1" or "0"

 private:
  friend class TSettingsBatch;
  using TLines = std::vector<String>;  // name=value
  using TSections = std::vector<std::pair<String, TLines>>;
  using TKeys = std::vector<std::pair<String, String>>;
  static void WriteStore(const String& fileName, const TSections& sections, const TKeys& removedKeys);
  // The file a store reads: the user's own when it exists, else the fallback
  // when that exists.
  static String ChooseFile(const String& UserFileName, const String& SystemFallbackFileName);
  // The file's sections; none for a missing file or a folder. EStreamError
  // when the file cannot be used.
  static void ReadFile(const String& FileName, TSections& Sections);
  static const TLines* FindIn(const TSections& Sections, StringView section);
  void BeginBatch() { ++FBatchDepth; }
  void EndBatch();
  void SaveBehind();
  void SetAside(const platform::rtl::Exception& Why);
  // Says that the file cannot be saved, the first time in the run.
  static void SaySaveTrouble(const String& File, StringView Text);
  TLines* FindSection(StringView section);
  const TLines* FindSection(StringView section) const;

  String FFileName;      // the file read
  String FUserFileName;  // the file written
  bool FSaveOnDestroy = false;
  bool FSaveOnModify = false;
  TSections FSections;  // in file order, then in order of creation
  // Section, key: removed since the last save on this thread. Writes behind
  // remove them too but keep them here, so that a newer write that replaces
  // a queued one still removes them.
  TKeys FRemovedKeys;
  int FBatchDepth = 0;
  bool FBatchModified = false;  // a change inside the batch awaits its save
};

// Within its lifetime the store's changes are not saved one by one; at its
// end, the changes (if any) are saved once, behind the window thread. For
// what the program records by itself as windows close or resize (window
// placement, pane widths, dialog sizes), and for several changes that
// belong together. Batches nest; a null store is allowed.
class TSettingsBatch {
 public:
  explicit TSettingsBatch(TSettingsManager* settings) : FSettings(settings) {
    if (FSettings) FSettings->BeginBatch();
  }
  ~TSettingsBatch() {
    if (FSettings) FSettings->EndBatch();
  }
  TSettingsBatch(const TSettingsBatch&) = delete;
  TSettingsBatch& operator=(const TSettingsBatch&) = delete;

 private:
  TSettingsManager* FSettings;
};

}  // namespace typs
