// Non-blocking TCP sockets whose events reach a window as messages, in the
// shape of Winsock's asynchronous select: one poll thread watches every
// registered socket and posts (msg, wParam = socket, lParam = event in the
// low word, error in the high word). Each event is posted once and armed
// again by the call that consumes it (a read re-arms FD_READ, a send that
// would block re-arms FD_WRITE), as Winsock does. Sends never raise SIGPIPE.
#pragma once

#include <cstdint>

#include "platform/win/win_defs.h"

namespace platform::net {

using platform::win::HWND;
using platform::win::LPARAM;
using platform::win::UINT;
using platform::win::WPARAM;

using TSocket = int;
constexpr TSocket INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

constexpr long FD_READ = 0x01, FD_WRITE = 0x02, FD_CONNECT = 0x10, FD_CLOSE = 0x20;

// Winsock error numbers the callers look at.
constexpr int WSAEWOULDBLOCK = 10035, WSAECONNREFUSED = 10061, WSAECONNRESET = 10054, WSAENOTCONN = 10057,
              WSAETIMEDOUT = 10060, WSAENOTSOCK = 10038;

// Nothing to start on this system; kept for the callers' shape.
void InitWinsock();
void DoneWinsock();

// How messages are posted (the window layer's PostMessageW); without one
// no message is posted.
using TMessagePoster = int (*)(HWND, UINT, WPARAM, LPARAM);
void SetAsyncSelectPoster(TMessagePoster poster);

TSocket CreateTcpSocket();  // non-blocking; INVALID_SOCKET on failure
// Starts connecting; SOCKET_ERROR with WSAEWOULDBLOCK while in progress.
// `ipv4` in host order (0x7F000001 is 127.0.0.1).
int Connect(TSocket s, uint32_t ipv4, uint16_t port);
// Replaces the socket's watched events (0 stops the messages).
int WSAAsyncSelect(TSocket s, HWND hwnd, UINT msg, long events);
int Send(TSocket s, const void* data, int len);  // bytes sent or SOCKET_ERROR
int Recv(TSocket s, void* data, int len);        // bytes, 0 at the end, or SOCKET_ERROR
void Shutdown(TSocket s);                        // both directions
void CloseSocket(TSocket s);                     // also stops its messages
int WSAGetLastError();                           // of the calling thread

constexpr LPARAM WSAMakeSelectReply(long event, int error) {
  return static_cast<LPARAM>((static_cast<uint32_t>(error) << 16) | (static_cast<uint32_t>(event) & 0xFFFF));
}

}  // namespace platform::net
