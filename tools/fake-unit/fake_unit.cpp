// A network unit on loopback: answers the get-alive request with the
// identity given on its command line, or misbehaves as asked. Prints
// "PORT=N" once it listens and runs until its standard input closes.
//
//   fake-unit --id GUID [--mode MODE] [--model M] [--revision N] [--drip-ms N]
//             [--huge-bytes N]
//
// Modes: ok (answer, then close), ok-open (answer, keep the connection),
// size0 (announce "size=0", answer, close), no-ok (no "ok" line),
// oversized (announce a huge size), silent (read, never answer), close
// (close at once). Hostile ones: no-id (an answer without an "id"),
// size0-elements ("size=0", then bare elements and no identity), drip
// (announce a long answer and send it one byte every --drip-ms, default
// 500, for ever), huge (a whole, well-formed answer of --huge-bytes,
// default 1 MiB, its description filling it). A unit that answers with
// another unit's id is one started with that unit's --id.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Arg(int argc, char** argv, const char* name, const char* def) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return def;
}

void SendAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads one framed request ("xml", "size=N", N bytes); false when the peer left.
bool ReadRequest(int fd, std::string& payload) {
  std::string data;
  char buf[512];
  for (;;) {
    const size_t header = data.find("\r\n", data.find("size="));
    if (data.rfind("xml\r\nsize=", 0) == 0 && header != std::string::npos) {
      const size_t size = std::strtoul(data.c_str() + 10, nullptr, 10);
      if (data.size() >= header + 2 + size) {
        payload = data.substr(header + 2, size);
        return true;
      }
    }
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string id = Arg(argc, argv, "--id", "00000000-0000-0000-0000-000000000000");
  const std::string mode = Arg(argc, argv, "--mode", "ok");
  const std::string model = Arg(argc, argv, "--model", "Q-7");
  const std::string revision = Arg(argc, argv, "--revision", "12");
  const int dripMs = std::atoi(Arg(argc, argv, "--drip-ms", "500").c_str());
  const size_t hugeBytes = std::strtoul(Arg(argc, argv, "--huge-bytes", "1048576").c_str(), nullptr, 10);

  const int srv = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(srv, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(srv, 16) != 0) return 1;
  socklen_t len = sizeof addr;
  getsockname(srv, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("PORT=%d\n", ntohs(addr.sin_port));
  std::fflush(stdout);

  // The test ends the unit by closing its standard input.
  std::thread([] {
    char c;
    while (read(0, &c, 1) > 0) {
    }
    _exit(0);
  }).detach();

  const std::string payload = "<?xml version=\"1.0\" encoding=\"utf-8\"?><unit><id>" + id + "</id><model>" + model +
                              "</model><serial>SN-42</serial><description>Line 4 unit</description>"
                              "<location>Hall 3</location><software>5.1.2</software>"
                              "<qov_id>33333333-0000-0000-0000-000000000003</qov_id><qov_name>Plant</qov_name>"
                              "<qov_revision_id>" +
                              revision + "</qov_revision_id><qov_revision_name>R" + revision +
                              "</qov_revision_name><qov_users_hash>3735928559</qov_users_hash></unit>";
  std::vector<int> held;  // connections of the silent and open modes
  for (;;) {
    const int fd = accept(srv, nullptr, nullptr);
    if (fd < 0) continue;
    if (mode == "close") {
      close(fd);
      continue;
    }
    std::string request;
    if (!ReadRequest(fd, request) || request.find("<get-alive") == std::string::npos) {
      close(fd);
      continue;
    }
    std::string answer;
    if (mode == "ok" || mode == "ok-open")
      answer = "ok\r\nxml\r\nsize=" + std::to_string(payload.size()) + "\r\n" + payload;
    if (mode == "size0") answer = "ok\r\nxml\r\nsize=0\r\n" + payload;
    if (mode == "no-ok") answer = "xml\r\nsize=" + std::to_string(payload.size()) + "\r\n" + payload;
    if (mode == "oversized") answer = "ok\r\nxml\r\nsize=99999999999\r\n" + payload;
    if (mode == "no-id") {
      std::string bare = payload;
      bare.erase(bare.find("<id>"), bare.find("</id>") + 5 - bare.find("<id>"));
      answer = "ok\r\nxml\r\nsize=" + std::to_string(bare.size()) + "\r\n" + bare;
    }
    if (mode == "huge") {
      std::string big = payload;
      const size_t at = big.find("</description>");
      big.insert(at, std::string(hugeBytes > big.size() ? hugeBytes - big.size() : 0, 'd'));
      answer = "ok\r\nxml\r\nsize=" + std::to_string(big.size()) + "\r\n" + big;
    }
    if (mode == "size0-elements") answer = "ok\r\nxml\r\nsize=0\r\n<model>Q-7</model><serial>SN-42</serial>";
    if (mode == "drip") {
      // Each byte on its own thread's time, so that other connections are
      // still accepted.
      std::thread([fd, dripMs, payload] {
        const std::string text = "ok\r\nxml\r\nsize=1000000\r\n" + payload;
        for (size_t i = 0;; i = (i + 1) % text.size()) {
          if (send(fd, text.data() + i, 1, MSG_NOSIGNAL) != 1) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(dripMs));
        }
        close(fd);
      }).detach();
      continue;
    }
    SendAll(fd, answer);
    if (mode == "silent" || mode == "ok-open")
      held.push_back(fd);
    else
      close(fd);
  }
}
