// The component model of the forms library: TObject with its class name,
// TComponent ownership (an owner frees what it owns) and free notification,
// and threads that hand work to the main thread (Synchronize and Queue).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"
#include "platform/win/win_defs.h"

namespace platform::vcl {

using platform::rtl::Exception;
using platform::rtl::String;

VELMORA_DECLARE_EXCEPTION(EComponentError, Exception)
VELMORA_DECLARE_EXCEPTION(EInvalidOperation, Exception)
VELMORA_DECLARE_EXCEPTION(EThread, Exception)
VELMORA_DECLARE_EXCEPTION(EOutOfResources, Exception)
// The silent exception: it unwinds like any other, but the application does not report it.
VELMORA_DECLARE_EXCEPTION(EAbort, Exception)
[[noreturn]] void Abort();

using TNotifyEvent = std::function<void(class TObject* Sender)>;

class TObject {
 public:
  virtual ~TObject() = default;
  // The unqualified C++ class name of the most derived class ("TForm",
  // "TfrmSettings"); settings sections are named after it.
  String ClassName() const;
};

enum class TOperation { opInsert, opRemove };

// ComponentState flags.
using TComponentState = uint32_t;
constexpr TComponentState csLoading = 1, csReading = 2, csWriting = 4, csDestroying = 8, csDesigning = 16,
                          csUpdating = 32;

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const;
  // The owned component of that name (case-insensitive), null if none.
  TComponent* FindComponent(const String& name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  const String& Name() const { return FName; }
  // Raises EComponentError when a sibling of the same owner has the name.
  virtual void SetName(const String& name);
  intptr_t Tag = 0;
  TComponentState ComponentState() const { return FComponentState; }

  // `component` is told (Notification opRemove) when this one is freed.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

 protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Called at the start of destruction, while the object is whole; sets csDestroying.
  void Destroying();
  void SetComponentState(TComponentState s) { FComponentState = s; }

 private:
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  String FName;
  TComponentState FComponentState = 0;
};

// What a change did to the order of a list of strings (TStrings::OnListChange).
enum class TListChange {
  lcInserted,  // a string was inserted at Index
  lcDeleted,   // the string at Index was removed
  lcMoved,     // the string at Index moved to NewIndex (its index after the move)
  lcReset      // every string was replaced (Clear, SetText, Assign)
};

// A list of strings, each with an object pointer (not owned); OnChange after each change.
class TStrings : public TObject {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  const String& Strings(int index) const { return FItems.at(Check(index)).first; }
  const String& operator[](int index) const { return Strings(index); }
  void SetStrings(int index, const String& s);
  TObject* Objects(int index) const { return FItems.at(Check(index)).second; }
  void SetObjects(int index, TObject* o) { FItems.at(Check(index)).second = o; }
  int Add(const String& s) { return AddObject(s, nullptr); }
  int AddObject(const String& s, TObject* o);
  // Raises EInvalidOperation on a sorted list: there the position is the list's to choose.
  void Insert(int index, const String& s);
  void Delete(int index);
  void Clear();
  // The first index of `s` (case-insensitive), -1 if absent.
  int IndexOf(const String& s) const;
  // All lines, each ended by CR LF; setting splits at CR LF, LF or CR.
  String Text() const;
  void SetText(const String& text);
  void Assign(const TStrings& other);
  // Sorted lists keep their strings in CompareText order (equal ones in the
  // order they came): Add and changed strings go where they belong. Default false.
  bool Sorted() const { return FSorted; }
  void SetSorted(bool v);
  TNotifyEvent OnChange;
  // Told of each insertion, removal or move before OnChange, so that data
  // kept beside the strings (a list box's selection) can follow them.
  std::function<void(TListChange Change, int Index, int NewIndex)> OnListChange;

 private:
  size_t Check(int index) const;
  void Changed();
  void ListChanged(TListChange change, int index, int newIndex);
  // Where `s` goes in the sorted list: after the strings that equal it.
  int SortedIndex(const String& s) const;
  void SortAll();
  std::vector<std::pair<String, TObject*>> FItems;
  bool FSorted = false;
};

// Critical section, re-entrant for its owning thread.
class TCriticalSection {
 public:
  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  void Acquire() { Enter(); }
  void Release() { Leave(); }
  bool TryEnter() { return FMutex.try_lock(); }

 private:
  std::recursive_mutex FMutex;
};

enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };
constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFF;

// An unnamed mutex: re-entrant for its owner, with a timed wait.
class TMutex {
 public:
  explicit TMutex(bool InitialOwner = false) {
    if (InitialOwner) Acquire();
  }
  void Acquire() { FMutex.lock(); }
  void Release() { FMutex.unlock(); }
  TWaitResult WaitFor(uint32_t timeoutMs);

 private:
  std::recursive_timed_mutex FMutex;
};

// An event that threads wait for: manual reset stays set until ResetEvent,
// automatic reset lets one waiter through per SetEvent.
class TEvent {
 public:
  explicit TEvent(bool ManualReset = true, bool InitialState = false) : FManual(ManualReset), FSet(InitialState) {}
  void SetEvent();
  void ResetEvent();
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE_WAIT);

 private:
  std::mutex FLock;
  std::condition_variable FCv;
  bool FManual;
  bool FSet;
};

using TThreadMethod = std::function<void()>;

// A worker thread: Execute runs on its own thread after Start. Threads are
// always made suspended: Execute must not run before the derived object is
// complete, so the creator (or the end of the derived constructor) calls Start. Work for the user interface goes
// through Synchronize (waits until the main thread ran it) or Queue (does not wait); the main thread runs both in
// CheckSynchronize, which its message loop calls whenever it is woken.
class TThread : public TObject {
 public:
  TThread() = default;
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  bool Finished() const { return FFinished; }
  // Waits until Execute has returned; on the main thread it keeps running
  // synchronized calls meanwhile. Returns ReturnValue.
  int WaitFor();
  // The thread frees itself after Execute (and OnTerminate) when set.
  bool FreeOnTerminate = false;
  int ReturnValue = 0;
  // Runs on the main thread after Execute.
  TNotifyEvent OnTerminate;
  // The exception that left Execute, if any.
  std::exception_ptr FatalException() const { return FFatalException; }
  // Names the running thread for debuggers (at most 15 bytes are kept).
  static void NameThreadForDebugging(const String& name);

  // From a worker: runs `method` on the main thread and waits for it; an
  // exception it raises is raised again in the caller. On the main thread
  // the method runs at once.
  static void Synchronize(TThread* thread, const TThreadMethod& method);
  // Runs `method` on the main thread later, without waiting.
  static void Queue(TThread* thread, const TThreadMethod& method);
  // Drops the calls that `thread` queued and that have not run.
  static void RemoveQueuedEvents(TThread* thread);
  static TThread* CurrentThread();

 protected:
  virtual void Execute() = 0;
  virtual void DoTerminate();
  void Synchronize(const TThreadMethod& method) { Synchronize(this, method); }
  void Queue(const TThreadMethod& method) { Queue(this, method); }

 private:
  void Run();
  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  bool FStarted = false;
  std::exception_ptr FFatalException;
  std::mutex FLock;
  std::condition_variable FDone;
};

// The thread that runs the user interface (the first to call MainThreadID).
bool IsMainThread();
void SetMainThread();
// Runs the pending synchronized and queued calls; true if any ran. Only on the main thread.
bool CheckSynchronize();
// Whether calls are waiting for the main thread.
bool SynchronizePending();
// Called when a worker has handed over a call, to wake the main thread's loop.
extern std::function<void()> WakeMainThread;
// Receives, on the main thread, the exception that escaped a thread that
// frees itself (nobody waits for it to read FatalException): the thread's
// class and id, and the exception.
extern std::function<void(const String& ThreadDescription, std::exception_ptr E)> ThreadExceptionHandler;

// A window message as a message method sees it.
struct TMessage {
  platform::win::UINT Msg = 0;
  platform::win::WPARAM WParam = 0;
  platform::win::LPARAM LParam = 0;
  platform::win::LRESULT Result = 0;
};

// A hidden window whose messages go to `proc` (timers, and workers that post
// their results to the thread that made it).
platform::win::HWND AllocateHWnd(std::function<void(TMessage&)> proc);
void DeallocateHWnd(platform::win::HWND hwnd);

}  // namespace platform::vcl
