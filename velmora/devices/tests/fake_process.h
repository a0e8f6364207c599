// Runs a helper program of the tests (the fake udisks2, the fake unit)
// with pipes: its first output line is read at start, its standard input
// closed (and the process waited for) at the end.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace velmora::testing {

class FakeProcess {
 public:
  explicit FakeProcess(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    FIn = in[1];
    FOut = out[0];
    char c;
    while (read(FOut, &c, 1) == 1 && c != '\n') FFirstLine += c;
  }
  ~FakeProcess() {
    if (FIn >= 0) close(FIn);
    if (FPid > 0) {
      int status = 0;
      for (int i = 0; i < 200 && waitpid(FPid, &status, WNOHANG) == 0; ++i) usleep(10000);
      if (waitpid(FPid, &status, WNOHANG) == 0) {
        kill(FPid, SIGTERM);
        waitpid(FPid, &status, 0);
      }
    }
    if (FOut >= 0) close(FOut);
  }
  FakeProcess(const FakeProcess&) = delete;
  FakeProcess& operator=(const FakeProcess&) = delete;

  const std::string& FirstLine() const { return FFirstLine; }
  // The value after "NAME=" in the first line.
  std::string Value(const std::string& name) const {
    return FFirstLine.rfind(name + "=", 0) == 0 ? FFirstLine.substr(name.size() + 1) : std::string();
  }

 private:
  pid_t FPid = -1;
  int FIn = -1;
  int FOut = -1;
  std::string FFirstLine;
};

}  // namespace velmora::testing
