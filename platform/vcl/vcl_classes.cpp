/*
 * Implements component ownership, an observable string list, timed waits and the hand-over of
 * calls from worker threads to the main thread. A component's destructor tells its observers
 * first, then frees what it owns, then leaves its owner. The string list reports a change of order
 * through OnListChange and follows it with OnChange. Workers append calls to one queue guarded by
 * gSyncLock; CheckSynchronize drains it on the main thread, and gSyncCv wakes both the callers
 * blocked in Synchronize and a main thread blocked in WaitFor. A thread has to be started before
 * it can be waited for.
 */
#include "platform/vcl/vcl_classes.h"

#include <cxxabi.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <typeinfo>

namespace platform::vcl {

using platform::rtl::SameText;
using platform::rtl::StringToUtf8;
using platform::rtl::Utf8ToString;

// Uses the dynamic type, so a call from a base class destructor yields the base's name, not the
// derived one. If demangling fails, the mangled name is used instead. __cxa_demangle allocates its
// result with malloc, hence the free.
String TObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  // Keep the class's own name: no namespaces, no template arguments.
  if (auto lt = name.find('<'); lt != std::string::npos) name.erase(lt);
  // Template arguments had to go first, since they may contain "::" themselves:
  // "ns::TList<ns::TItem>" becomes "ns::TList" and then "TList".
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return Utf8ToString(name);
}

void Abort() { throw EAbort(u"Operation aborted"); }

// ---------------------------------------------------------------- TComponent

TComponent::TComponent(TComponent* AOwner) {
  // The new component is still unnamed here, so the name check cannot fail. The owner's
  // Notification runs before any derived constructor body, so it must not rely on the derived
  // part.
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Those who asked to hear of our end drop their references first.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    // Both lists drop the pair before the call, so `other` will not notify this object when it
    // dies in turn. The loop reads back() afresh each time because a handler may change the list.
    auto& theirs = other->FFreeNotifies;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, TOperation::opRemove);
  }
  // Owned components go last-created first.
  while (!FComponents.empty()) {
    TComponent* child = FComponents.back();
    // Detaching first clears the child's FOwner, so its destructor does not call back into this
    // half-destroyed owner. Virtual calls on this object now reach TComponent::Notification, not a
    // derived override.
    RemoveComponent(child);
    delete child;
  }
  // Reached with an owner only when the component is freed on its own, not by its owner. Its
  // derived part is already gone, so receivers of opRemove can compare the pointer but not use it
  // as the derived class.
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::Destroying() { FComponentState |= csDestroying; }

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw platform::rtl::EArgumentOutOfRangeException(u"Component index out of bounds");
  return FComponents[static_cast<size_t>(index)];
}

TComponent* TComponent::FindComponent(const String& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameText(c->FName, name)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  VELMORA_ASSERT(component && !component->FOwner, "TComponent.InsertComponent");
  // The check comes before any change, so a clash leaves both components as they were. Unnamed
  // components are exempt, and an owner may hold many of them.
  if (!component->FName.empty() && FindComponent(component->FName))
    throw EComponentError(u"A component named " + component->FName + u" already exists");
  FComponents.push_back(component);
  component->FOwner = this;
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(FComponents.begin(), FComponents.end(), component);
  if (it == FComponents.end()) return;
  Notification(component, TOperation::opRemove);
  // The position is looked up again because the notification handlers may have changed
  // FComponents, which would invalidate `it`.
  FComponents.erase(std::find(FComponents.begin(), FComponents.end(), component));
  component->FOwner = nullptr;
}

void TComponent::SetName(const String& name) {
  if (name == FName) return;
  if (FOwner && !name.empty()) {
    TComponent* other = FOwner->FindComponent(name);
    // Finding itself is allowed, so a component can change just the case of its name, as from
    // "edit1" to "Edit1".
    if (other && other != this) throw EComponentError(u"A component named " + name + u" already exists");
  }
  FName = name;
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(component);
    component->FFreeNotifies.push_back(this);  // both sides forget each other on either's end
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), component), FFreeNotifies.end());
  auto& theirs = component->FFreeNotifies;
  theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

// opRemove travels down the whole ownership tree, as each owned component passes it on to its own;
// opInsert stops here. The loop walks a copy so that a handler that changes FComponents does not
// break the iteration. Overrides have to call this version to keep the chain going.
void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // Owned components hear of each other's removal as the owner does.
  if (Operation == TOperation::opRemove && AComponent)
    for (TComponent* c : std::vector<TComponent*>(FComponents))
      if (c != AComponent) c->Notification(AComponent, Operation);
}

// ---------------------------------------------------------------- TStrings

size_t TStrings::Check(int index) const {
  if (index < 0 || index >= Count()) throw platform::rtl::EArgumentOutOfRangeException(u"List index out of bounds");
  return static_cast<size_t>(index);
}

void TStrings::Changed() {
  if (OnChange) OnChange(this);
}

void TStrings::ListChanged(TListChange change, int index, int newIndex) {
  if (OnListChange) OnListChange(change, index, newIndex);
}

// upper_bound gives the place after equal strings, which keeps them in order of arrival: "b" in
// the list a, B, c goes to index 2.
int TStrings::SortedIndex(const String& s) const {
  auto it = std::upper_bound(FItems.begin(), FItems.end(), s, [](const String& v, const auto& item) {
    return platform::rtl::CompareText(v, item.first) < 0;
  });
  return static_cast<int>(it - FItems.begin());
}

void TStrings::SortAll() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const auto& a, const auto& b) { return platform::rtl::CompareText(a.first, b.first) < 0; });
}

void TStrings::SetStrings(int index, const String& s) {
  size_t i = Check(index);
  FItems[i].first = s;
  if (FSorted) {
    // The item is taken out before the search, as the list is sorted only without it. Setting
    // index 0 of a, c, e to "d" leaves c, e, finds 1 and gives c, d, e; listeners get lcMoved from
    // 0 to 1, the index after the move.
    auto item = std::move(FItems[i]);
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
    int to = SortedIndex(item.first);
    FItems.insert(FItems.begin() + to, std::move(item));
    if (to != index) ListChanged(TListChange::lcMoved, index, to);
  }
  Changed();
}

int TStrings::AddObject(const String& s, TObject* o) {
  int i = FSorted ? SortedIndex(s) : Count();
  FItems.insert(FItems.begin() + i, {s, o});
  ListChanged(TListChange::lcInserted, i, i);
  Changed();
  return i;
}

void TStrings::Insert(int index, const String& s) {
  if (FSorted) throw EInvalidOperation(u"Operation not allowed on sorted list");
  if (index < 0 || index > Count()) throw platform::rtl::EArgumentOutOfRangeException(u"List index out of bounds");
  FItems.insert(FItems.begin() + index, {s, nullptr});
  ListChanged(TListChange::lcInserted, index, index);
  Changed();
}

void TStrings::Delete(int index) {
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(Check(index)));
  ListChanged(TListChange::lcDeleted, index, index);
  Changed();
}

void TStrings::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  ListChanged(TListChange::lcReset, -1, -1);
  Changed();
}

// Turning sorting off keeps the present order and raises no event.
void TStrings::SetSorted(bool v) {
  if (v == FSorted) return;
  FSorted = v;
  if (!v) return;
  // Insertion sort, one move at a time, so that listeners can follow each string.
  bool moved = false;
  for (int i = 1; i < Count(); ++i) {
    auto it = std::upper_bound(
        FItems.begin(), FItems.begin() + i, FItems[static_cast<size_t>(i)].first,
        [](const String& s, const auto& item) { return platform::rtl::CompareText(s, item.first) < 0; });
    int to = static_cast<int>(it - FItems.begin());
    if (to == i) continue;
    // Rotating the range by one puts item i at `to` and shifts those between up by one, which is
    // exactly what lcMoved describes. For c, a, b the moves are 1 to 0 (a, c, b) and then 2 to 1
    // (a, b, c).
    std::rotate(it, FItems.begin() + i, FItems.begin() + i + 1);
    ListChanged(TListChange::lcMoved, i, to);
    moved = true;
  }
  if (moved) Changed();
}

int TStrings::IndexOf(const String& s) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameText(FItems[i].first, s)) return static_cast<int>(i);
  return -1;
}

String TStrings::Text() const {
  String r;
  for (auto& [s, o] : FItems) r += s + u"\r\n";
  return r;
}

// Text after the last line break counts as a line only if it is not empty, so what Text() returns
// splits back into the same number of lines. "a", CR LF, LF, "b" gives three strings: "a", an
// empty one and "b". The object pointers are dropped.
void TStrings::SetText(const String& text) {
  FItems.clear();
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    FItems.emplace_back(text.substr(start, i - start), nullptr);
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) FItems.emplace_back(text.substr(start), nullptr);
  if (FSorted) SortAll();
  ListChanged(TListChange::lcReset, -1, -1);
  Changed();
}

// Copies strings and object pointers but keeps this list's own Sorted setting and handlers, so a
// sorted target sorts what it receives.
void TStrings::Assign(const TStrings& other) {
  if (&other == this) return;
  FItems = other.FItems;
  if (FSorted) SortAll();
  ListChanged(TListChange::lcReset, -1, -1);
  Changed();
}

// ---------------------------------------------------------------- TMutex, TEvent

TWaitResult TMutex::WaitFor(uint32_t timeoutMs) {
  // Needs its own branch: taken as milliseconds, INFINITE_WAIT would end after about 49.7 days. A
  // timeout of 0 just tries the lock. Each wrSignaled must be matched by one Release.
  if (timeoutMs == INFINITE_WAIT) {
    FMutex.lock();
    return TWaitResult::wrSignaled;
  }
  return FMutex.try_lock_for(std::chrono::milliseconds(timeoutMs)) ? TWaitResult::wrSignaled : TWaitResult::wrTimeout;
}

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FSet = true;
  }
  if (FManual)
    FCv.notify_all();
  else
    FCv.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> g(FLock);
  FSet = false;
}

// The predicate guards against spurious wake-ups and returns at once if the event is already set.
// An automatic event is cleared under the same lock, so one waiter consumes it; two SetEvent calls
// before anyone waits still let only one through.
TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> g(FLock);
  auto ready = [this] { return FSet; };
  if (timeoutMs == INFINITE_WAIT)
    FCv.wait(g, ready);
  else if (!FCv.wait_for(g, std::chrono::milliseconds(timeoutMs), ready))
    return TWaitResult::wrTimeout;
  if (!FManual) FSet = false;
  return TWaitResult::wrSignaled;
}

// ---------------------------------------------------------------- main thread hand-over

namespace {

// The thread that starts the program, until the application names its own.
// Built on first use: the application object is created while other
// globals are still being initialized.
std::thread::id& MainThreadId() {
  static std::thread::id id = std::this_thread::get_id();
  return id;
}

// Shared between the queue and a waiting caller. Error is written before Done is set under
// gSyncLock, so the caller may read it once it has seen Done.
struct TSyncCall {
  TThread* Thread = nullptr;
  TThreadMethod Method;
  // Set for Synchronize: the caller waits for Done.
  bool Waited = false;
  bool Done = false;
  std::exception_ptr Error;
};

std::mutex gSyncLock;
std::condition_variable gSyncCv;
std::deque<std::shared_ptr<TSyncCall>> gSyncQueue;
thread_local TThread* tCurrentThread = nullptr;

// The notify reaches a main thread blocked in TThread::WaitFor, while WakeMainThread reaches one
// in its message loop. Both happen after the lock is released, so the hook may itself look at the
// queue.
void Hand(const std::shared_ptr<TSyncCall>& call) {
  {
    std::lock_guard<std::mutex> g(gSyncLock);
    gSyncQueue.push_back(call);
  }
  gSyncCv.notify_all();
  if (WakeMainThread) WakeMainThread();
}

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == MainThreadId(); }
void SetMainThread() { MainThreadId() = std::this_thread::get_id(); }

bool SynchronizePending() {
  std::lock_guard<std::mutex> g(gSyncLock);
  return !gSyncQueue.empty();
}

// Each call runs with gSyncLock released, so it can queue further calls, and these run in the same
// pass. If a queued call throws, the exception leaves this function and the remaining calls stay
// in the queue for the next one.
bool CheckSynchronize() {
  if (!IsMainThread()) throw EThread(u"CheckSynchronize called from a thread other than the main thread");
  bool ran = false;
  for (;;) {
    std::shared_ptr<TSyncCall> call;
    {
      std::lock_guard<std::mutex> g(gSyncLock);
      if (gSyncQueue.empty()) break;
      call = gSyncQueue.front();
      gSyncQueue.pop_front();
    }
    ran = true;
    if (call->Waited) {
      try {
        call->Method();
      } catch (...) {
        call->Error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> g(gSyncLock);
        call->Done = true;
      }
      gSyncCv.notify_all();
    } else {
      call->Method();  // a queued call's exception goes to the loop's handler
    }
  }
  return ran;
}

// ---------------------------------------------------------------- TThread

TThread::~TThread() {
  if (FStarted && FThread.joinable()) {
    // A thread cannot join itself, which would be a deadlock, so it lets go of its handle instead.
    if (FThread.get_id() == std::this_thread::get_id()) {
      FThread.detach();  // freeing itself on its own thread
    } else {
      Terminate();
      WaitFor();
      FThread.join();
    }
  }
  RemoveQueuedEvents(this);
}

void TThread::Start() {
  if (FStarted) throw EThread(u"Cannot call Start on a running or suspended thread");
  FStarted = true;
  // A thread that frees itself may reach its end before the new std::thread
  // is stored in FThread, and the store would then write into freed memory:
  // it runs only once the store is done, which the lock hands over.
  std::lock_guard<std::mutex> stored(FLock);
  FThread = std::thread([this] {
    { std::lock_guard<std::mutex> wait(FLock); }
    Run();
  });
}

std::function<void(const String&, std::exception_ptr)> ThreadExceptionHandler;

void TThread::Run() {
  tCurrentThread = this;
  try {
    Execute();
  } catch (...) {
    FFatalException = std::current_exception();
  }
  // Read before DoTerminate, so a change made in OnTerminate no longer has an effect.
  bool freeSelf = FreeOnTerminate;
  if (freeSelf && FFatalException && ThreadExceptionHandler) {
    String description = ClassName() + u" [" + platform::rtl::IntToStr(static_cast<int64_t>(gettid())) + u"]";
    std::exception_ptr e = FFatalException;
    // Queued under a null thread, because the destructor removes the calls queued under `this`.
    // The lambda holds copies, as the thread object may be gone when it runs.
    Queue(nullptr, [description, e] {
      if (ThreadExceptionHandler) ThreadExceptionHandler(description, e);
    });
  }
  try {
    DoTerminate();
  } catch (...) {
    if (!FFatalException) FFatalException = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> g(FLock);
    FFinished = true;
  }
  FDone.notify_all();
  {
    // A main thread in WaitFor checks under this lock: taking it closes the
    // gap between its check and its wait.
    std::lock_guard<std::mutex> g(gSyncLock);
  }
  gSyncCv.notify_all();
  // The destructor detaches in this case. No member may be touched after this line.
  if (freeSelf) delete this;
}

void TThread::DoTerminate() {
  if (OnTerminate) Synchronize(this, [this] { OnTerminate(this); });
}

int TThread::WaitFor() {
  if (!FStarted) throw EThread(u"Cannot wait for a thread that was never started");
  if (FThread.get_id() == std::this_thread::get_id()) throw EThread(u"A thread cannot wait for itself");
  if (IsMainThread()) {
    // Keep serving the worker's synchronized calls, or it could never finish.
    for (;;) {
      CheckSynchronize();
      std::unique_lock<std::mutex> g(gSyncLock);
      if (FFinished) break;
      // Wakes for a new call as well as for the end of the thread, since the worker may be blocked
      // in Synchronize until the next CheckSynchronize.
      gSyncCv.wait(g, [this] { return FFinished.load() || !gSyncQueue.empty(); });
      if (FFinished && gSyncQueue.empty()) break;
    }
  } else {
    std::unique_lock<std::mutex> g(FLock);
    FDone.wait(g, [this] { return FFinished.load(); });
  }
  return ReturnValue;
}

void TThread::NameThreadForDebugging(const String& name) {
  std::string utf8 = StringToUtf8(name);
  // Linux limits a thread name to 16 bytes with its terminator and rejects a longer one outright.
  if (utf8.size() > 15) utf8.resize(15);
  pthread_setname_np(pthread_self(), utf8.c_str());
}

TThread* TThread::CurrentThread() { return tCurrentThread; }

void TThread::Synchronize(TThread* thread, const TThreadMethod& method) {
  if (IsMainThread()) {
    method();
    return;
  }
  auto call = std::make_shared<TSyncCall>();
  call->Thread = thread;
  call->Method = method;
  call->Waited = true;
  Hand(call);
  std::unique_lock<std::mutex> g(gSyncLock);
  // gSyncCv is shared by all waiting callers, so each wakes on any notification and checks its own
  // Done.
  gSyncCv.wait(g, [&] { return call->Done; });
  if (call->Error) std::rethrow_exception(call->Error);
}

void TThread::Queue(TThread* thread, const TThreadMethod& method) {
  auto call = std::make_shared<TSyncCall>();
  call->Thread = thread;
  call->Method = method;
  Hand(call);
}

// Calls made by Synchronize stay, because their caller is blocked until Done is set and would
// otherwise wait forever.
void TThread::RemoveQueuedEvents(TThread* thread) {
  std::lock_guard<std::mutex> g(gSyncLock);
  gSyncQueue.erase(std::remove_if(gSyncQueue.begin(), gSyncQueue.end(),
                                  [&](const auto& c) { return c->Thread == thread && !c->Waited; }),
                   gSyncQueue.end());
}

}  // namespace platform::vcl
