// A shared library opened on first use instead of at program start: for the
// libraries only a rare event needs (a sound, a crash report's symbols, proxy
// discovery), so that the dynamic loader neither maps nor relocates them when
// the program starts.
#pragma once
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform::rtl {

// One symbol to resolve and where its address goes.
struct TLazySymbol {
  const char* Name;
  void* Slot;  // points at a function pointer
};

template <class F>
TLazySymbol LazySymbol(const char* name, F*& slot) {
  return TLazySymbol{name, &slot};
}

class TLazyLibrary {
 public:
  // `fileName`: the name the dynamic loader looks up ("libdw.so.1");
  // `fallback`: what the program does without it, said in the one message
  // written to standard error when the library or a symbol is missing.
  TLazyLibrary(std::string fileName, std::string fallback, std::vector<TLazySymbol> symbols);
  TLazyLibrary(const TLazyLibrary&) = delete;
  TLazyLibrary& operator=(const TLazyLibrary&) = delete;

  // Opens the library and resolves every symbol on the first call, from any
  // thread; later calls answer at once. False when the library or one of the
  // symbols is missing: then no slot may be called.
  bool Load();
  // Whether a Load() call has succeeded.
  bool Loaded() const { return FState.load(std::memory_order_acquire) == kLoaded; }
  // Last problem met by Load(), empty when it succeeded or has not run.
  std::string ErrorText() const;
  const std::string& FileName() const { return FFileName; }

  // Tests only: forget the outcome and open `fileName` on the next Load().
  // Not safe while another thread uses the library.
  void SetFileNameForTesting(std::string fileName);

 private:
  static constexpr int kUnknown = 0, kLoaded = 1, kMissing = 2;
  std::string FFileName;
  std::string FFallback;
  std::vector<TLazySymbol> FSymbols;
  std::string FError;
  mutable std::mutex FLock;
  std::atomic<int> FState{kUnknown};
};

}  // namespace platform::rtl
