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
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/rtl/rtl_string.h"

namespace typs {

using platform::rtl::String;
using platform::rtl::StringView;

class TSettingsManager {
 public:
  // Saving on destroy applies only when saving on modify is off.
  TSettingsManager(String AFileName, bool ASaveOnModify, bool ASaveOnDestroy, String ASystemFallbackFileName = {});
  // Saves when saving on destroy; a failure then is logged, not raised.
  ~TSettingsManager();
  TSettingsManager(const TSettingsManager&) = delete;
  TSettingsManager& operator=(const TSettingsManager&) = delete;

  // Replaces the store by the contents of the file read; a missing file
  // gives an empty store.
  void LoadFromDisk();
  // Writes the store into the user's file; EIniFileException when the file
  // cannot be written (the store keeps its values).
  void SaveToDisk();

  // The file that is read (see above).
  const String& FileName() const { return FFileName; }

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
  using TLines = std::vector<String>;  // name=value
  TLines* FindSection(StringView section);
  const TLines* FindSection(StringView section) const;

  String FFileName;      // the file read
  String FUserFileName;  // the file written
  bool FSaveOnDestroy = false;
  bool FSaveOnModify = false;
  std::vector<std::pair<String, TLines>> FSections;     // in file order, then in order of creation
  std::vector<std::pair<String, String>> FRemovedKeys;  // section, key: removed since the last save
};

}  // namespace typs
