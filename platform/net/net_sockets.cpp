/*
 * Gives non-blocking sockets Winsock-style event messages. Callers register a socket with a window
 * and start a connect; one background thread polls the registered sockets and posts connect, read,
 * write and close events through the installed poster. The table of sockets is shared under one
 * lock, and each change to it wakes the thread through a pipe so that its poll set is rebuilt.
 * After an event is posted its flag is disarmed, and Send or Recv arms it again.
 */
#include "platform/net/net_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::net {

namespace {

// Per thread, so a failure elsewhere cannot overwrite it before the caller asks. Successful calls
// leave the old value.
thread_local int GLastError = 0;
std::atomic<TMessagePoster> GPoster{nullptr};

int ToWsa(int e) {
  switch (e) {
    case EAGAIN:
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOTCONN: return WSAENOTCONN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    // Other errors are shifted by 10000: EACCES, 13 on Linux, becomes 10013.
    default: return 10000 + e;
  }
}

int Fail(int e) {
  GLastError = ToWsa(e);
  return SOCKET_ERROR;
}

// The poll thread and the sockets it watches.
class TSelectLoop {
 public:
  static TSelectLoop& Instance() {
    // Never destroyed: its thread runs until the process ends.
    static TSelectLoop* loop = new TSelectLoop;
    return *loop;
  }

  // Registering again replaces window, message and events but keeps the connection state, and arms
  // both directions, so data still waiting is reported anew.
  void Select(TSocket s, HWND hwnd, UINT msg, long events) {
    std::lock_guard lock(FLock);
    if (events == 0) {
      FEntries.erase(s);
    } else {
      const bool isNew = FEntries.count(s) == 0;
      TEntry& e = FEntries[s];
      e.hwnd = hwnd, e.msg = msg, e.events = events;
      // A socket that is not connected yet reports hang-up at once: it is
      // watched only once its connect has started.
      if (isNew) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        e.unconnected = getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) != 0 && errno == ENOTCONN;
      }
      // A newly asked-for write event is posted when the socket can write.
      e.writeArmed = true;
      e.readArmed = true;
    }
    Wake();
  }
  // Creates the entry if the socket was never registered. With no events wanted, the connect then
  // finishes without a message.
  void ConnectStarted(TSocket s) {
    std::lock_guard lock(FLock);
    FEntries[s].connecting = true;
    FEntries[s].unconnected = false;
    Wake();
  }
  void Rearm(TSocket s, bool read) {
    std::lock_guard lock(FLock);
    auto it = FEntries.find(s);
    if (it == FEntries.end()) return;
    (read ? it->second.readArmed : it->second.writeArmed) = true;
    Wake();
  }
  void Forget(TSocket s) {
    std::lock_guard lock(FLock);
    FEntries.erase(s);
    Wake();
  }

 private:
  struct TEntry {
    HWND hwnd = nullptr;
    UINT msg = 0;
    long events = 0;
    bool connecting = false;
    bool readArmed = true;
    bool writeArmed = true;
    bool closed = false;  // FD_CLOSE (or a failed connect) was posted
    bool unconnected = false;
  };

  // Both pipe ends are non-blocking: Wake cannot hang on a full pipe, and the drain loop in Run
  // stops once the pipe is empty.
  TSelectLoop() {
    if (pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) FWake[0] = FWake[1] = -1;
    std::thread([this] { Run(); }).detach();  // lives as long as the process
  }

  void Wake() {
    const char c = 1;
    if (FWake[1] >= 0) (void)!write(FWake[1], &c, 1);
  }

  // Run calls this with FLock held, so the poster must only queue the message. Calling back into
  // Select, Rearm or Forget on the same thread would deadlock.
  void Post(const TEntry& e, TSocket s, long event, int error) {
    if (TMessagePoster poster = GPoster.load())
      poster(e.hwnd, e.msg, static_cast<WPARAM>(s), WSAMakeSelectReply(event, error));
  }

  void Run() {
    std::vector<pollfd> fds;
    for (;;) {
      fds.clear();
      fds.push_back({FWake[0], POLLIN, 0});
      {
        std::lock_guard lock(FLock);
        for (auto& [s, e] : FEntries) {
          // poll reports hang-up even when it is not asked for, so a closed or unconnected socket
          // left in the set would make the loop spin.
          if (e.closed || e.unconnected) continue;
          short want = 0;
          if (e.connecting) want |= POLLOUT;
          // The end of the stream shows up as readable, so wanting FD_CLOSE alone also needs
          // POLLIN.
          if (!e.connecting && e.readArmed && (e.events & (FD_READ | FD_CLOSE))) want |= POLLIN;
          if (!e.connecting && e.writeArmed && (e.events & FD_WRITE)) want |= POLLOUT;
          if (want) fds.push_back({s, want, 0});
        }
      }
      // Waits without the lock, so other threads can change the table meanwhile. A failed poll
      // just rebuilds the set.
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) {
        char buf[64];
        while (read(FWake[0], buf, sizeof buf) > 0) {
        }
      }
      std::lock_guard lock(FLock);
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        // Looked up again because the socket may have been forgotten during the wait.
        auto it = FEntries.find(fds[i].fd);
        if (it == FEntries.end()) continue;
        TEntry& e = it->second;
        const TSocket s = it->first;
        if (e.connecting) {
          int err = 0;
          socklen_t len = sizeof err;
          // Writability only says that the connect has ended; SO_ERROR says how, with 0 for
          // success.
          getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
          e.connecting = false;
          // A refused connect posts 10061 in the high word and 0x10 in the low word.
          if (e.events & FD_CONNECT) Post(e, s, FD_CONNECT, err ? ToWsa(err) : 0);
          if (err) {
            e.closed = true;
          } else if ((e.events & FD_WRITE) && e.writeArmed) {
            e.writeArmed = false;
            Post(e, s, FD_WRITE, 0);
          }
          continue;
        }
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
          char c;
          // Peeking tells data from the end of the stream and leaves the byte for the caller's
          // Recv.
          const ssize_t n = recv(s, &c, 1, MSG_PEEK | MSG_DONTWAIT);
          if (n > 0) {
            // Disarmed until Recv, or poll would return at once for the same unread data.
            e.readArmed = false;
            if (e.events & FD_READ) Post(e, s, FD_READ, 0);
          } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            e.closed = true;
            if (e.events & FD_CLOSE) Post(e, s, FD_CLOSE, n == 0 ? 0 : ToWsa(errno));
          }
        }
        if ((fds[i].revents & POLLOUT) && e.writeArmed && !e.closed) {
          e.writeArmed = false;
          Post(e, s, FD_WRITE, 0);
        }
      }
    }
  }

  std::mutex FLock;
  std::map<TSocket, TEntry> FEntries;
  int FWake[2] = {-1, -1};
};

}  // namespace

void InitWinsock() {}
void DoneWinsock() {}

void SetAsyncSelectPoster(TMessagePoster poster) { GPoster = poster; }

TSocket CreateTcpSocket() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) {
    GLastError = ToWsa(errno);
    return INVALID_SOCKET;
  }
  int one = 1;
  // Sends small writes at once instead of holding them back to be merged.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

int Connect(TSocket s, uint32_t ipv4, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(ipv4);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    TSelectLoop::Instance().ConnectStarted(s);  // reported as a completed connect
    return 0;
  }
  const int e = errno;
  // Only a connect in progress is handed to the loop; other failures are told to the caller
  // directly, with no message.
  if (e == EINPROGRESS) TSelectLoop::Instance().ConnectStarted(s);
  return Fail(e);
}

int WSAAsyncSelect(TSocket s, HWND hwnd, UINT msg, long events) {
  if (s < 0) return Fail(EBADF);
  TSelectLoop::Instance().Select(s, hwnd, msg, events);
  return 0;
}

int Send(TSocket s, const void* data, int len) {
  const ssize_t n = send(s, data, static_cast<size_t>(len), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0) return static_cast<int>(n);
  const int e = errno;
  // Only a send that would block arms FD_WRITE. After a partial send, the caller must send the
  // rest until it succeeds or blocks.
  if (e == EAGAIN) TSelectLoop::Instance().Rearm(s, false);
  return Fail(e);
}

int Recv(TSocket s, void* data, int len) {
  const ssize_t n = recv(s, data, static_cast<size_t>(len), MSG_DONTWAIT);
  // Saved first, since the pipe write inside Rearm may change errno.
  const int e = errno;
  // Armed whatever the result: if 100 bytes wait and 40 are read, the other 60 bring another
  // FD_READ.
  TSelectLoop::Instance().Rearm(s, true);
  if (n >= 0) return static_cast<int>(n);
  return Fail(e);
}

void Shutdown(TSocket s) { shutdown(s, SHUT_RDWR); }

void CloseSocket(TSocket s) {
  if (s < 0) return;
  // Must come before close: the system may give the freed number to a new socket, which would
  // inherit the old entry.
  TSelectLoop::Instance().Forget(s);
  close(s);
}

int WSAGetLastError() { return GLastError; }

}  // namespace platform::net
