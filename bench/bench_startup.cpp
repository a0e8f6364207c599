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
// installed. The runs of all cases are made round by round before the
// report (see Samples); each benchmark reports the median of its runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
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
// Runs the program to its first frame; AChildCpu receives the processor
// time (user and system, seconds) the program itself spent.
bool RunOnce(const std::vector<std::string>& Args, const std::vector<std::string>& Env, double& AChildCpu) {
  AChildCpu = 0;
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
  struct rusage usage {};
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    usleep(200);
  }
  AChildCpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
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

struct TCase {
  const char* Name;
  TStarter Starter;
  bool Xvfb;
};

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> cases = {{"BM_FirstPaint/Velmora/offscreen", TStarter::Velmora, false},
                                           {"BM_FirstPaint/QtWidgets/offscreen", TStarter::QtWidgets, false},
                                           {"BM_FirstPaint/QtWidgetsText/offscreen", TStarter::QtWidgetsText, false},
                                           {"BM_FirstPaint/Velmora/xvfb", TStarter::Velmora, true},
                                           {"BM_FirstPaint/QtWidgets/xvfb", TStarter::QtWidgets, true},
                                           {"BM_FirstPaint/QtWidgetsText/xvfb", TStarter::QtWidgetsText, true}};
  return cases;
}

constexpr int kRounds = 15;

std::vector<std::string> Arguments(TStarter Starter) {
  if (Starter == TStarter::Velmora) return {VELMORA_EXE, "-url=" + World().Server.Base()};
  if (Starter == TStarter::QtWidgets) return {STARTUP_PEER_EXE};
  return {STARTUP_PEER_EXE, "--text"};
}

// The times of every case, in seconds (negative: the run failed), measured
// round by round: one run of each case per round, so that the machine's
// load, which changes over seconds on a shared machine, weighs on every case
// alike and the ratios between them hold.
struct TSample {
  double Seconds;  // negative: the run failed
  double ChildCpu;
};

const std::vector<std::vector<TSample>>& Samples() {
  static const std::vector<std::vector<TSample>> samples = [] {
    const std::vector<TCase>& cases = Cases();
    std::vector<std::vector<TSample>> times(cases.size());
    const bool xvfb = !World().Xvfb.Display.empty();
    // The offscreen cases first, then those on Xvfb. A first run of each
    // outside the measurement: folders made, caches warm.
    for (const bool onXvfb : {false, true}) {
      if (onXvfb && !xvfb) continue;
      for (int round = -1; round < kRounds; ++round)
        for (size_t i = 0; i < cases.size(); ++i) {
          if (cases[i].Xvfb != onXvfb) continue;
          const auto start = std::chrono::steady_clock::now();
          double cpu = 0;
          const bool ok = RunOnce(Arguments(cases[i].Starter), Environment(cases[i].Xvfb), cpu);
          const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          if (round >= 0) times[i].push_back({ok ? seconds : -1, cpu});
          // What the run leaves behind (the X server freeing its windows,
          // the kernel its pages) settles before the next run, whichever
          // case that is.
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return times;
  }();
  return samples;
}

void BM_FirstPaint(benchmark::State& state, size_t CaseIndex) {
  static std::vector<int> used(Cases().size(), 0);
  const std::vector<TSample>& times = Samples()[CaseIndex];
  for (auto _ : state) {
    const int n = used[CaseIndex]++;
    if (n >= static_cast<int>(times.size()) || times[n].Seconds < 0) {
      state.SkipWithError("the program did not reach its first frame");
      return;
    }
    state.SetIterationTime(times[n].Seconds);
    // The runs were made before: the benchmark's own CPU column is empty,
    // so the program's processor time is reported beside its wall time.
    state.counters["child_cpu_ms"] = times[n].ChildCpu * 1e3;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (World().Xvfb.Display.empty())
    std::fprintf(stderr, "bench_startup: no Xvfb server could be started; the xvfb cases are left out\n");
  for (size_t i = 0; i < Cases().size(); ++i) {
    if (Cases()[i].Xvfb && World().Xvfb.Display.empty()) continue;
    benchmark::RegisterBenchmark(Cases()[i].Name, [i](benchmark::State& s) { BM_FirstPaint(s, i); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(kRounds)
        ->ReportAggregatesOnly(true);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
