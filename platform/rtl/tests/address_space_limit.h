// Tests of running out of memory: the process's address space limited to
// what it uses now and some room more, for as long as the limit lives.
// Sanitizer builds reserve vast address ranges of their own: such tests skip
// there.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace rtltest {

// The address space the process holds now, in bytes; -1 when unknown.
inline int64_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::atoll(line.c_str() + 7) * 1024;
  return -1;
}

class TAddressSpaceLimit {
 public:
  explicit TAddressSpaceLimit(int64_t Room) {
    const int64_t inUse = AddressSpaceInUse();
    if (inUse <= 0 || getrlimit(RLIMIT_AS, &FBefore) != 0) return;
    const rlimit tight{rlim_t(inUse + Room), FBefore.rlim_max};
    FSet = setrlimit(RLIMIT_AS, &tight) == 0;
    if (FSet) FBytes = tight.rlim_cur;
  }
  ~TAddressSpaceLimit() { Lift(); }
  TAddressSpaceLimit(const TAddressSpaceLimit&) = delete;
  TAddressSpaceLimit& operator=(const TAddressSpaceLimit&) = delete;

  // Whether the limit was set.
  bool Set() const { return FSet; }
  // The limit, in bytes.
  uint64_t Bytes() const { return FBytes; }
  // The limit in megabytes, rounded up, as the program says it.
  int64_t Megabytes() const { return static_cast<int64_t>((FBytes + (1u << 20) - 1) >> 20); }
  // Gives the address space back as it was.
  void Lift() {
    if (FSet) setrlimit(RLIMIT_AS, &FBefore);
    FSet = false;
  }

 private:
  rlimit FBefore{};
  bool FSet = false;
  uint64_t FBytes = 0;
};

}  // namespace rtltest
