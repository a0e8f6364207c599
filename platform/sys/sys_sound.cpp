#include "platform/sys/sys_sound.h"

#include <canberra.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/rtl/rtl_dynlib.h"

namespace platform::sys {

using namespace platform::rtl;

namespace {

// libcanberra and what it pulls in (vorbis, ogg, tdb, ltdl) are opened only
// when the first sound plays.
struct TCanberra {
  decltype(&ca_context_create) Create = nullptr;
  decltype(&ca_context_play) Play = nullptr;
  TLazyLibrary Library{"libcanberra.so.0", "no event sounds are played",
                       {LazySymbol("ca_context_create", Create), LazySymbol("ca_context_play", Play)}};
};

TCanberra& Canberra() {
  static TCanberra loader;
  return loader;
}

// One context for the process; libcanberra plays asynchronously on it.
std::mutex gContextLock;
ca_context* gContext = nullptr;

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
  TCanberra& ca = Canberra();
  if (!ca.Library.Load()) return false;
  std::lock_guard<std::mutex> guard(gContextLock);
  if (!gContext && ca.Create(&gContext) != CA_SUCCESS) {
    gContext = nullptr;
    return false;
  }
  const std::string id = StringToUtf8(SoundEventId(alias));
  return ca.Play(gContext, 0, CA_PROP_EVENT_ID, id.c_str(), nullptr) == CA_SUCCESS;
}

void SetSoundLibraryForTesting(const char* fileName) {
  std::lock_guard<std::mutex> guard(gContextLock);
  // The old context may belong to another copy of the library: left alone,
  // but kept where it can be found, as a context of the process is.
  static auto* retired = new std::vector<ca_context*>;
  if (gContext) retired->push_back(gContext);
  gContext = nullptr;
  Canberra().Library.SetFileNameForTesting(fileName);
}

}  // namespace platform::sys
