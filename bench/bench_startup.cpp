// Process start to the main window's first paint. Each run starts a fresh
// process and ends when it exits: VELMORA_EXIT_AT_FIRST_FRAME makes the
// window layer end the process once the first window has drawn a frame.
//   Velmora: the program against a test-server process (its start-up
//     connects before the first frame shows), fresh settings folders.
//   QtWidgets: the smallest Qt widgets program with one window, ended the
//     same way after its first paint (the floor the program is held to).
//   QtWidgetsText: the same window showing one line of text, as the
//     program's first frame does: what Qt's fonts add to a start.
// Both on Qt's offscreen platform, and on an Xvfb server when Xvfb is
// installed. Each benchmark reports the median of its repetitions.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/qov-test-server/qov_test_server_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// An Xvfb server for the length of the program; none when Xvfb is missing.
class TXvfb {
 public:
  TXvfb() {
    std::string exe;
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
      if (access((std::string(dir) + "/Xvfb").c_str(), X_OK) == 0) exe = std::string(dir) + "/Xvfb";
    if (exe.empty()) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      std::string fd = std::to_string(fds[1]);
      execl(exe.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    pollfd p{fds[0], POLLIN, 0};
    if (FPid > 0 && poll(&p, 1, 10000) == 1 && read(fds[0], buf, sizeof buf - 1) > 0) {
      Display = ":" + std::string(buf).substr(0, std::string(buf).find('\n'));
    }
    close(fds[0]);
  }
  ~TXvfb() {
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
    }
  }
  std::string Display;  // empty: no server

 private:
  pid_t FPid = -1;
};

struct TWorld {
  qov::TTestServerProcess Server;
  TXvfb Xvfb;
  fs::path Dir = fs::temp_directory_path() / ("bench_startup_" + std::to_string(getpid()));
  TWorld() {
    fs::create_directories(Dir / "data");
    fs::create_directories(Dir / "config");
    fs::create_directories(Dir / "runtime");
    fs::permissions(Dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }
  ~TWorld() { fs::remove_all(Dir); }
};

TWorld& World() {
  static TWorld world;
  return world;
}

// Runs the program to its end; false when it failed or took longer than 30 s.
bool RunOnce(const std::vector<std::string>& Args, const std::vector<std::string>& Env) {
  std::vector<std::string> env = Env;
  for (char** e = environ; *e; ++e) {
    std::string s(*e);
    std::string key = s.substr(0, s.find('='));
    bool replaced = false;
    for (const std::string& own : Env) replaced |= own.compare(0, key.size() + 1, key + "=") == 0;
    if (!replaced) env.push_back(s);
  }
  std::vector<char*> argv, envp;
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    usleep(200);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> Environment(bool Xvfb) {
  TWorld& w = World();
  std::vector<std::string> env = {"VELMORA_EXIT_AT_FIRST_FRAME=1",
                                  "XDG_DATA_HOME=" + (w.Dir / "data").string(),
                                  "XDG_CONFIG_DIRS=" + (w.Dir / "config").string(),
                                  "XDG_CONFIG_HOME=" + (w.Dir / "config").string(),
                                  "XDG_RUNTIME_DIR=" + (w.Dir / "runtime").string()};
  if (Xvfb) {
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("DISPLAY=" + w.Xvfb.Display);
  } else {
    env.push_back("QT_QPA_PLATFORM=offscreen");
  }
  return env;
}

enum class TStarter { Velmora, QtWidgets, QtWidgetsText };

void BM_FirstPaint(benchmark::State& state, TStarter Starter, bool Xvfb) {
  std::vector<std::string> args;
  if (Starter == TStarter::Velmora)
    args = {VELMORA_EXE, "-url=" + World().Server.Base()};
  else if (Starter == TStarter::QtWidgets)
    args = {STARTUP_PEER_EXE};
  else
    args = {STARTUP_PEER_EXE, "--text"};
  const std::vector<std::string> env = Environment(Xvfb);
  // A first run outside the measurement: folders made, caches warm.
  if (!RunOnce(args, env)) {
    state.SkipWithError("the program did not reach its first frame");
    return;
  }
  for (auto _ : state)
    if (!RunOnce(args, env)) {
      state.SkipWithError("the program did not reach its first frame");
      return;
    }
}

}  // namespace

int main(int argc, char** argv) {
  struct TCase {
    const char* Name;
    TStarter Starter;
    bool Xvfb;
  } cases[] = {{"BM_FirstPaint/Velmora/offscreen", TStarter::Velmora, false},
               {"BM_FirstPaint/QtWidgets/offscreen", TStarter::QtWidgets, false},
               {"BM_FirstPaint/QtWidgetsText/offscreen", TStarter::QtWidgetsText, false},
               {"BM_FirstPaint/Velmora/xvfb", TStarter::Velmora, true},
               {"BM_FirstPaint/QtWidgets/xvfb", TStarter::QtWidgets, true},
               {"BM_FirstPaint/QtWidgetsText/xvfb", TStarter::QtWidgetsText, true}};
  if (World().Xvfb.Display.empty())
    std::fprintf(stderr, "bench_startup: no Xvfb server could be started; the xvfb cases are left out\n");
  for (const TCase& c : cases) {
    if (c.Xvfb && World().Xvfb.Display.empty()) continue;
    benchmark::RegisterBenchmark(c.Name, [c](benchmark::State& s) { BM_FirstPaint(s, c.Starter, c.Xvfb); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(15)
        ->ReportAggregatesOnly(true);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
