// Starts the test data server as a separate process on a free loopback
// port for the length of a test, and reads its request log. Header only:
// the tests of every layer that talks to the server include it. The
// server's path comes from QOV_TEST_SERVER (set by the build).
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace qov {

class TTestServerProcess {
 public:
  explicit TTestServerProcess(std::vector<std::string> args = {}) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> all = {QOV_TEST_SERVER, "--port", "0"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    FPid = fork();
    if (FPid == 0) {
      // The server must not outlive the test, even when the test dies.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    if (FPid < 0) {
      close(out[0]);
      throw std::runtime_error("cannot start " + all[0]);
    }
    FOut = fdopen(out[0], "r");
    char line[256];
    if (!FOut || !fgets(line, sizeof line, FOut) || std::string(line).rfind("PORT=", 0) != 0) {
      Stop();
      throw std::runtime_error("the test server did not report its port");
    }
    FPort = std::atoi(line + 5);
  }
  ~TTestServerProcess() { Stop(); }
  TTestServerProcess(const TTestServerProcess&) = delete;
  TTestServerProcess& operator=(const TTestServerProcess&) = delete;

  int Port() const { return FPort; }
  std::string Base(const std::string& scheme = "http", const std::string& host = "127.0.0.1") const {
    return scheme + "://" + host + ":" + std::to_string(FPort);
  }

  // The process stopped (SIGSTOP) and let go on: it keeps its port, and the
  // system takes connections that it does not answer meanwhile.
  void Pause() {
    if (FPid > 0) kill(FPid, SIGSTOP);
  }
  void Resume() {
    if (FPid > 0) kill(FPid, SIGCONT);
  }

  void Stop() {
    if (FPid > 0) {
      kill(FPid, SIGCONT);  // a stopped process would not end
      kill(FPid, SIGTERM);
      int status = 0;
      waitpid(FPid, &status, 0);
      FPid = -1;
    }
    if (FOut) {
      fclose(FOut);
      FOut = nullptr;
    }
  }

 private:
  pid_t FPid = -1;
  FILE* FOut = nullptr;
  int FPort = 0;
};

}  // namespace qov
