// A settings file as anything on the machine may have left it: the store
// reads it, hands out its values, saves a change and reads the file again.
// Any bytes give values or the defaults, never a crash, and what the store
// saved reads back as it held it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "libs/typs/settings_manager.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_inifiles.h"

using namespace platform::rtl;

namespace {

const String& FilePath() {
  static const String path = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("fuzz_settings_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return Utf8ToString((dir / "ui-settings.ini").string());
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String& file = FilePath();
  WriteAllBytesAtomic(file, std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<std::pair<String, String>> held;
  {
    typs::TSettingsManager settings(file, false, false);
    // A few of the keys the program reads, in sections it uses.
    for (const char16_t* section : {u"application", u"connection", u"TAboutDlg", u"s"})
      for (const char16_t* key : {u"window-left", u"url", u"width", u"k"}) {
        String value;
        if (settings.TryGetSetting(section, key, value)) held.emplace_back(String(section) + u"/" + key, value);
        (void)settings.GetSetting(section, key, int32_t{0});
        (void)settings.GetSetting(section, key, false);
      }
    settings.SetSetting(u"application", u"window-top", int32_t{-20});
    try {
      settings.SaveToDisk();
    } catch (const EIniFileException&) {
      return 0;  // said to the caller; nothing was replaced
    }
  }
  typs::TSettingsManager again(file, false, false);
  if (again.GetSetting(u"application", u"window-top", int32_t{0}) != -20) __builtin_trap();
  for (const auto& [name, value] : held) {
    const size_t slash = name.find(u'/');
    if (again.GetSetting(StringView(name).substr(0, slash), StringView(name).substr(slash + 1), u"<gone>") != value)
      __builtin_trap();
  }
  return 0;
}
