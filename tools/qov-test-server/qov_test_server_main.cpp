// qov-test-server [--host H] [--port N] [--version X] [--post-max-size BYTES] [--tls CERT KEY]
//                 [--tls-max 1.1|1.2] [--require-login] [--rule QUERY]...
// Prints "PORT=<n>" on its first line once it listens (--port 0, the
// default, lets the system choose a free port) and serves until killed.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/qov-test-server/qov_test_server.h"

int main(int argc, char** argv) {
  qov::TServerOptions options;
  std::vector<std::string> rules;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--host")
      options.host = next();
    else if (arg == "--port")
      options.port = std::atoi(next().c_str());
    else if (arg == "--version")
      options.version = next();
    else if (arg == "--post-max-size")
      options.postMaxSize = std::atoll(next().c_str());
    else if (arg == "--tls")
      options.certFile = next(), options.keyFile = next();
    else if (arg == "--tls-max")
      options.tlsMaxVersion = next();
    else if (arg == "--require-login")
      options.requireLogin = true;
    else if (arg == "--rule")
      rules.push_back(next());
    else {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  qov::TTestServer server(options);
  for (const auto& r : rules) {
    const std::string error = server.AddRule(r);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
  }
  const int port = server.Bind();
  if (port < 0) {
    std::fprintf(stderr, "cannot listen on %s:%d\n", options.host.c_str(), options.port);
    return 1;
  }
  std::printf("PORT=%d\n", port);
  std::printf("Users: admin/admin, inspector/Weld4ever, viewer/look\n");
  std::fflush(stdout);
  server.Listen();
  return 0;
}
