#include "platform/sys/sys_sound.h"

#include <canberra.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace platform::sys {

using namespace platform::rtl;

namespace {

std::vector<std::filesystem::path> DataFolders() {
  std::vector<std::filesystem::path> folders;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home && *home == '/') {
    folders.emplace_back(home);
  } else if (const char* user = std::getenv("HOME"); user && *user) {
    folders.emplace_back(std::filesystem::path(user) / ".local/share");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  for (const String& dir : SplitString(Utf8ToString(list), u':')) {
    if (!dir.empty() && dir[0] == u'/') folders.emplace_back(StringToUtf8(dir));
  }
  return folders;
}

}  // namespace

String SoundEventId(StringView alias) {
  String id;
  for (size_t i = 0; i < alias.size(); ++i) {
    const char16_t c = alias[i];
    if (c >= u'A' && c <= u'Z') {
      if (i > 0) id.push_back(u'-');
      id.push_back(AsciiLower(c));
    } else {
      id.push_back(c);
    }
  }
  return id;
}

bool SoundEventIsSet(StringView alias) {
  const std::string id = StringToUtf8(SoundEventId(alias));
  if (id.empty() || id.find('/') != std::string::npos) return false;
  std::error_code ec;
  for (const auto& folder : DataFolders()) {
    const auto themes = folder / "sounds";
    for (const auto& theme : std::filesystem::directory_iterator(themes, ec)) {
      for (const char* ext : {".oga", ".ogg", ".wav"}) {
        if (std::filesystem::exists(theme.path() / "stereo" / (id + ext), ec)) return true;
      }
    }
  }
  return false;
}

bool PlaySoundW(StringView alias, uint32_t flags) {
  if (!(flags & SND_ALIAS)) return false;
  if ((flags & SND_NODEFAULT) && !SoundEventIsSet(alias)) return false;
  // One context for the process; libcanberra plays asynchronously on it.
  static std::mutex lock;
  static ca_context* context = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (!context && ca_context_create(&context) != CA_SUCCESS) {
    context = nullptr;
    return false;
  }
  const std::string id = StringToUtf8(SoundEventId(alias));
  return ca_context_play(context, 0, CA_PROP_EVENT_ID, id.c_str(), nullptr) == CA_SUCCESS;
}

}  // namespace platform::sys
