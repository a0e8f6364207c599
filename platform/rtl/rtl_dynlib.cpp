#include "platform/rtl/rtl_dynlib.h"

#include <dlfcn.h>

#include <cstdio>

namespace platform::rtl {

TLazyLibrary::TLazyLibrary(std::string fileName, std::string fallback, std::vector<TLazySymbol> symbols)
    : FFileName(std::move(fileName)), FFallback(std::move(fallback)), FSymbols(std::move(symbols)) {}

bool TLazyLibrary::Load() {
  const int state = FState.load(std::memory_order_acquire);
  if (state != kUnknown) return state == kLoaded;
  std::lock_guard<std::mutex> guard(FLock);
  if (FState.load(std::memory_order_relaxed) != kUnknown) return FState.load(std::memory_order_relaxed) == kLoaded;
  FError.clear();
  // Local: nothing else in the process should bind to these symbols by
  // accident. The handle stays open for the life of the process: callbacks
  // and contexts made through it may outlive any one caller.
  void* handle = dlopen(FFileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* e = dlerror();
    FError = e ? e : FFileName + " could not be opened";
  } else {
    for (const TLazySymbol& s : FSymbols) {
      dlerror();
      void* address = dlsym(handle, s.Name);
      if (!address) {
        FError = FFileName + " has no " + s.Name;
        break;
      }
      std::memcpy(s.Slot, &address, sizeof address);
    }
  }
  if (!FError.empty()) {
    // Once per library: the feature quietly falls back afterwards.
    std::fprintf(stderr, "velmora: %s; %s\n", FError.c_str(), FFallback.c_str());
    FState.store(kMissing, std::memory_order_release);
    return false;
  }
  FState.store(kLoaded, std::memory_order_release);
  return true;
}

std::string TLazyLibrary::ErrorText() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FError;
}

void TLazyLibrary::SetFileNameForTesting(std::string fileName) {
  std::lock_guard<std::mutex> guard(FLock);
  FFileName = std::move(fileName);
  FError.clear();
  FState.store(kUnknown, std::memory_order_release);
}

}  // namespace platform::rtl
