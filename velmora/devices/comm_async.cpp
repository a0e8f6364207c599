#include "velmora/devices/comm_async.h"

#include <algorithm>

#include "libs/common/xml_child_values.h"
#include "libs/common/xml_reader.h"
#include "libs/typs/date_time.h"
#include "libs/typs/eventlog.h"
#include "platform/net/net_sockets.h"
#include "platform/rtl/rtl_exception.h"
#include "platform/vcl/vcl_classes.h"
#include "platform/win/win_user.h"
#include "shared/transfer/comm_tcp.h"

namespace velmora {

using namespace platform::rtl;
namespace net = platform::net;
namespace win = platform::win;

std::atomic<uint16_t> UnitPort{9111};
std::atomic<int32_t> UnitExchangeLimitMs{10000};
std::function<void()> OnGetAliveParsing;

namespace {

constexpr win::UINT MsgSocket = 0x401;
constexpr win::UINT MsgDecoded = 0x402;
constexpr win::UINT_PTR ReadTimer = 1;
constexpr win::UINT_PTR ExchangeTimer = 2;
constexpr size_t FirstPartSize = 10000;
constexpr int32_t ReadAllowanceMs = 1000;
constexpr int32_t ReadStepMs = 100;

int PostThroughWindows(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) { return win::PostMessageW(h, m, w, l); }

// Reads a whole answer into a copy of the entry on a thread of its own, so
// that parsing never holds the window's thread, and tells the window when
// it is done.
class TGetAliveDecoder : public platform::vcl::TThread {
 public:
  TGetAliveDecoder(std::string APayload, const TUnitEntry& AEntry, win::HWND ANotify)
      : Entry(AEntry), FPayload(std::move(APayload)), FNotify(ANotify) {}
  ~TGetAliveDecoder() override {
    if (!Finished()) WaitFor();
  }
  TUnitEntry Entry;  // read once the thread has finished

 protected:
  void Execute() override {
    NameThreadForDebugging(u"GetAliveDecoder");
    ReadGetAliveAnswer(FPayload, Entry);
    win::PostMessageW(FNotify, MsgDecoded, 0, 0);
  }

 private:
  std::string FPayload;
  win::HWND FNotify;
};

class TAsyncGetAlive : public IAsyncGetAlive, public std::enable_shared_from_this<TAsyncGetAlive> {
 public:
  explicit TAsyncGetAlive(const TUnitEntry& entry) : FUnitEntry(entry) { FUnitEntry.Active = false; }

  void Start() {
    net::SetAsyncSelectPoster(&PostThroughWindows);
    FHandle = platform::vcl::AllocateHWnd([this](platform::vcl::TMessage& m) { WndProc(m); });
    win::SetTimer(FHandle, ExchangeTimer, static_cast<win::UINT>(std::max<int32_t>(UnitExchangeLimitMs, 1)), nullptr);
    FSocket = net::CreateTcpSocket();
    if (FSocket == net::INVALID_SOCKET) {
      Complete();
      return;
    }
    net::WSAAsyncSelect(FSocket, FHandle, MsgSocket, net::FD_CONNECT | net::FD_CLOSE);
    if (net::Connect(FSocket, FUnitEntry.IPv4, UnitPort) == net::SOCKET_ERROR &&
        net::WSAGetLastError() != net::WSAEWOULDBLOCK)
      Abort();
  }

  ~TAsyncGetAlive() override {
    CloseSocket();
    FDecoder.reset();  // before the window its message goes to
    if (FHandle) platform::vcl::DeallocateHWnd(FHandle);
  }

  void Abort() override {
    CloseSocket();
    Complete();
  }

  TUnitEntry GetUnitEntry() const override {
    VELMORA_ASSERT(FIsComplete, "Tried to get incomplete async unit");
    return FUnitEntry;
  }

  bool IsComplete() const override { return FIsComplete; }

  void SetNotifyOnComplete(TCompleteEvent ACallback) override {
    VELMORA_ASSERT(ACallback && !FCallback, "TAsyncGetAlive.SetNotifyOnComplete: no callback or one set");
    FCallback = std::move(ACallback);
    if (FIsComplete) {
      auto keep = shared_from_this();
      FCallback(this);
    }
  }

 private:
  // Neither complete nor handed to the decoder.
  bool Reading() const { return !FIsComplete && !FDecoder; }

  void CloseSocket() {
    if (FHandle) {
      win::KillTimer(FHandle, ReadTimer);
      win::KillTimer(FHandle, ExchangeTimer);
    }
    if (FSocket == net::INVALID_SOCKET) return;
    net::Shutdown(FSocket);
    net::CloseSocket(FSocket);
    FSocket = net::INVALID_SOCKET;
  }

  void Complete() {
    if (FIsComplete) return;
    FIsComplete = true;
    if (FCallback) {
      auto keep = shared_from_this();  // the callback may drop the last other reference
      FCallback(this);
    }
  }

  void WndProc(platform::vcl::TMessage& m) {
    // Completing runs the callback, which may drop every other reference:
    // the exchange lives on until its handler has returned.
    const auto keep = shared_from_this();
    if (m.Msg == win::WM_TIMER && m.WParam == ReadTimer) {
      ReadTick();
      return;
    }
    if (m.Msg == win::WM_TIMER && m.WParam == ExchangeTimer) {
      Abort();  // the whole exchange took too long (a dripping unit)
      return;
    }
    if (m.Msg == MsgDecoded) {
      if (FIsComplete || !FDecoder) return;  // aborted meanwhile: the answer came too late
      FDecoder->WaitFor();
      FUnitEntry = FDecoder->Entry;
      FDecoder.reset();
      Complete();
      return;
    }
    if (m.Msg != MsgSocket) {
      m.Result = win::DefWindowProcW(FHandle, m.Msg, m.WParam, m.LParam);
      return;
    }
    if (!Reading() || static_cast<net::TSocket>(m.WParam) != FSocket) return;
    const long event = win::LOWORD(static_cast<uintptr_t>(m.LParam));
    const int error = win::HIWORD(static_cast<uintptr_t>(m.LParam));
    if (error != 0) {
      Abort();
      return;
    }
    switch (event) {
      case net::FD_CONNECT: {
        common::TXmlDocument request(u"get-alive");
        FSendBuf = transfer::FrameTcpDocument(&request);
        FSendBufPos = 0;
        SendRest();
        break;
      }
      case net::FD_WRITE: SendRest(); break;
      case net::FD_READ:
        if (FReceiving) ReadPieces();
        break;
      case net::FD_CLOSE:
        // A unit may close right after its answer: what came is still read.
        if (FReceiving) {
          FPeerClosed = true;
          ReadPieces();
          if (Reading()) FinishFirstPart();
        } else {
          Abort();
        }
        break;
    }
  }

  void SendRest() {
    while (FSendBufPos < FSendBuf.size()) {
      const int n = net::Send(FSocket, FSendBuf.data() + FSendBufPos, static_cast<int>(FSendBuf.size() - FSendBufPos));
      if (n == net::SOCKET_ERROR) {
        if (net::WSAGetLastError() == net::WSAEWOULDBLOCK) {
          net::WSAAsyncSelect(FSocket, FHandle, MsgSocket, net::FD_WRITE | net::FD_CLOSE);
          return;
        }
        Abort();
        return;
      }
      FSendBufPos += static_cast<size_t>(n);
    }
    FSendBuf.clear();
    FSendBuf.shrink_to_fit();
    // The answer is collected in pieces; every piece renews the allowance.
    FReceiving = true;
    FAllowance = ReadAllowanceMs;
    net::WSAAsyncSelect(FSocket, FHandle, MsgSocket, net::FD_READ | net::FD_CLOSE);
    win::SetTimer(FHandle, ReadTimer, ReadStepMs, nullptr);
  }

  // Reads what is there, in pieces of at most 100 bytes; true when a piece came.
  bool ReadPieces() {
    bool got = false;
    while (Reading() && !FPeerClosed) {
      const size_t room = (FExpected ? FHeaderLength + FExpected : FirstPartSize) - FReadBuf.size();
      if (room == 0) break;
      char piece[100];
      const int n = net::Recv(FSocket, piece, static_cast<int>(std::min<size_t>(sizeof piece, room)));
      if (n > 0) {
        FReadBuf.append(piece, static_cast<size_t>(n));
        got = true;
        FAllowance = ReadAllowanceMs;
        if (CheckHeader() && FExpected && FReadBuf.size() >= FHeaderLength + FExpected) {
          Decode();
          return true;
        }
        continue;
      }
      if (n == 0) {
        FPeerClosed = true;
      } else if (net::WSAGetLastError() != net::WSAEWOULDBLOCK) {
        Abort();
      }
      break;
    }
    return got;
  }

  // Reads the header once enough is there; false (and aborted) when the
  // answer is not one.
  bool CheckHeader() {
    if (FHeaderLength) return true;
    size_t len = 0;
    uint64_t size = 0;
    switch (transfer::ParseTcpAnswerHeader(FReadBuf, len, size)) {
      case transfer::TTcpHeader::Invalid: Abort(); return false;
      case transfer::TTcpHeader::Incomplete: return false;
      case transfer::TTcpHeader::Complete:
        // More than a unit sends: refused before any of it is read.
        if (size > MaxUnitAnswerSize) {
          Abort();
          return false;
        }
        FHeaderLength = len;
        FExpected = static_cast<size_t>(size);
        return true;
    }
    return false;
  }

  void ReadTick() {
    if (!Reading()) return;
    if (!ReadPieces() && Reading()) FAllowance -= ReadStepMs;
    if (!Reading()) return;
    const bool full = !FExpected && FReadBuf.size() >= FirstPartSize;
    if (FAllowance <= 0 || FPeerClosed || full) FinishFirstPart();
  }

  // The reading has ended: the answer is what came.
  void FinishFirstPart() {
    if (!Reading()) return;
    if (FReadBuf.empty() || !CheckHeader()) {
      Abort();
      return;
    }
    if (FExpected == 0) FExpected = FReadBuf.size() - FHeaderLength;  // "size=0": the rest
    if (FReadBuf.size() < FHeaderLength + FExpected) {
      Abort();  // the unit went quiet or away before its whole answer
      return;
    }
    Decode();
  }

  // The answer is whole: the connection ends and the payload is parsed on
  // the decoder's thread; its message completes the exchange.
  void Decode() {
    std::string payload = FReadBuf.substr(FHeaderLength, FExpected);
    CloseSocket();
    FReadBuf.clear();
    FReadBuf.shrink_to_fit();
    FDecoder = std::make_unique<TGetAliveDecoder>(std::move(payload), FUnitEntry, FHandle);
    FDecoder->Start();
  }

  TUnitEntry FUnitEntry;
  win::HWND FHandle = nullptr;
  net::TSocket FSocket = net::INVALID_SOCKET;
  std::string FSendBuf;
  size_t FSendBufPos = 0;
  std::string FReadBuf;
  size_t FHeaderLength = 0;
  size_t FExpected = 0;
  bool FReceiving = false;
  bool FPeerClosed = false;
  int32_t FAllowance = 0;
  bool FIsComplete = false;
  TCompleteEvent FCallback;
  std::unique_ptr<TGetAliveDecoder> FDecoder;
};

}  // namespace

bool ReadGetAliveAnswer(std::string_view APayload, TUnitEntry& AUnitEntry) {
  if (OnGetAliveParsing) OnGetAliveParsing();
  if (APayload.size() > MaxUnitAnswerSize) {
    AUnitEntry.Active = false;
    return false;
  }
  try {
    auto doc = common::TXmlReader::LoadXmlFromBuffer(Utf8ToString(APayload));
    const common::TXmlNode* r = doc->GetRootNode();
    // An answer that does not say which unit it is speaks for none.
    const TGUID id = common::GetChildGuid(r, u"id", GUID_NULL);
    if (id == GUID_NULL) {
      AUnitEntry.Active = false;
      return false;
    }
    AUnitEntry.Active = true;
    AUnitEntry.UnitId = id;
    AUnitEntry.Model = common::GetChildString(r, u"model", u"");
    AUnitEntry.Serial = common::GetChildString(r, u"serial", u"");
    AUnitEntry.Description = common::GetChildString(r, u"description", u"");
    AUnitEntry.Location = common::GetChildString(r, u"location", u"");
    AUnitEntry.PackageVersion = common::GetChildString(r, u"software", u"");
    AUnitEntry.DataServiceId = common::GetChildGuid(r, u"qov_id", GUID_NULL);
    AUnitEntry.DataServiceName = common::GetChildString(r, u"qov_name", u"");
    AUnitEntry.RevisionId = common::GetChildInteger(r, u"qov_revision_id", 0);
    AUnitEntry.RevisionName = common::GetChildString(r, u"qov_revision_name", u"");
    AUnitEntry.UserListHash = common::GetChildUInt32(r, u"qov_users_hash", 0);
    AUnitEntry.LastSeen = typs::PackDateTime(typs::GetLocalDateTime());
    return true;
  } catch (const std::exception&) {
    AUnitEntry.Active = false;
    return false;
  }
}

IAsyncGetAlivePtr CreateAsyncGetAlive(const TUnitEntry& AUnitEntry) {
  auto obj = std::make_shared<TAsyncGetAlive>(AUnitEntry);
  obj->Start();
  return obj;
}

// ---------------------------------------------------------------- monitor

namespace {
constexpr win::UINT_PTR PollTimer = 1234;
}

TAsyncUnitMonitor::TAsyncUnitMonitor(TDeviceRegistry* ADeviceRegistry, int32_t APollingInterval)
    : FDeviceRegistry(ADeviceRegistry) {
  VELMORA_ASSERT(ADeviceRegistry != nullptr, "TAsyncUnitMonitor: Create ADeviceRegistry is unassigned");
  VELMORA_ASSERT(APollingInterval > 100, "TAsyncUnitMonitor: Create APolling interval is less or equal to 100");
  FHandle = platform::vcl::AllocateHWnd([this](platform::vcl::TMessage& m) {
    if (m.Msg == win::WM_TIMER && m.WParam == PollTimer)
      Tick();
    else
      m.Result = win::DefWindowProcW(FHandle, m.Msg, m.WParam, m.LParam);
  });
  if (win::SetTimer(FHandle, PollTimer, static_cast<win::UINT>(APollingInterval), nullptr))
    StartCycle();
  else
    typs::WriteLogEntry(typs::llWarn, u"COMM", u"Could not created timer for monitoring",
                        SysErrorMessage(GetLastError()));
}

TAsyncUnitMonitor::~TAsyncUnitMonitor() {
  win::KillTimer(FHandle, PollTimer);
  auto running = std::move(FAsyncObjs);
  FAsyncObjs.clear();
  for (auto& [obj, polled] : running) obj->Abort();
  running.clear();
  platform::vcl::DeallocateHWnd(FHandle);
}

void TAsyncUnitMonitor::StartCycle() {
  for (const TUnitEntry& entry : FDeviceRegistry->GetUnitEntries()) {
    IAsyncGetAlivePtr obj = CreateAsyncGetAlive(entry);
    FAsyncObjs.emplace(obj, entry);
    obj->SetNotifyOnComplete([this](IAsyncGetAlive* sender) { HandleAsyncEventComplete(sender); });
  }
}

void TAsyncUnitMonitor::HandleAsyncEventComplete(IAsyncGetAlive* ASender) {
  VELMORA_ASSERT(ASender != nullptr,
                 "TAsyncUnitMonitor: HandleAsyncEventComplete ASender does not have interface IAsyncGetAlive");
  auto it = std::find_if(FAsyncObjs.begin(), FAsyncObjs.end(), [&](const auto& p) { return p.first.get() == ASender; });
  if (it == FAsyncObjs.end()) return;  // aborted by the tick, which reports it itself
  const TUnitEntry polled = it->second;
  FAsyncObjs.erase(it);  // the exchange keeps itself alive until its handler returns
  TUnitEntry entry = ASender->GetUnitEntry();
  if (entry.Active && !(entry.UnitId == polled.UnitId)) {
    // Another unit answered at the polled address: the polled unit is not
    // there, and the one that answered keeps its own entry untouched.
    FDeviceRegistry->ClearUnitIp(polled.UnitId);
    return;
  }
  entry.UnitId = polled.UnitId;
  entry.IPv4 = polled.IPv4;
  FDeviceRegistry->UpdateUnit(entry);
}

void TAsyncUnitMonitor::Tick() {
  auto running = std::move(FAsyncObjs);
  FAsyncObjs.clear();
  for (auto& [obj, polled] : running) {
    obj->Abort();
    TUnitEntry entry = polled;
    entry.Active = false;
    FDeviceRegistry->UpdateUnit(entry);
  }
  running.clear();
  FDeviceRegistry->NotifyUnitPollingCycleComplete();
  StartCycle();
}

}  // namespace velmora
