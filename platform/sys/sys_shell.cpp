#include "platform/sys/sys_shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace platform::sys {

extern "C" char** environ;

namespace {

bool IsOpenVerb(StringView op) {
  if (op.empty()) return true;
  static constexpr char16_t kOpen[] = u"open";
  if (op.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    char16_t c = op[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kOpen[i]) return false;
  }
  return true;
}

}  // namespace

intptr_t ShellExecuteW(void*, StringView Operation, StringView File, StringView, StringView Directory, int) {
  if (!IsOpenVerb(Operation)) return SE_ERR_NOASSOC;
  if (File.empty() || File.front() == u'-') return SE_ERR_FNF;
  const std::string file = platform::rtl::StringToUtf8(File);
  // A NUL inside the text would cut the argument short.
  if (file.find('\0') != std::string::npos) return SE_ERR_FNF;
  const std::string dir = platform::rtl::StringToUtf8(Directory);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return SE_ERR_OOM;
  if (!dir.empty() && posix_spawn_file_actions_addchdir_np(&actions, dir.c_str()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return SE_ERR_OOM;
  }
  // The handler must not write into the program's terminal or read from it.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string prog = "xdg-open";
  std::vector<char*> argv{prog.data(), const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, prog.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (rc == ENOENT || rc == ENOTDIR) return SE_ERR_FNF;
    if (rc == EACCES || rc == EPERM) return SE_ERR_ACCESSDENIED;
    return SE_ERR_OOM;
  }
  // The handler may live on (some start the browser in the foreground):
  // reap it without holding up the caller.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 33;
}

}  // namespace platform::sys
