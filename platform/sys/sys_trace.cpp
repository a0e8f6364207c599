/*
 * Keeps the call stacks of thrown exceptions and turns their addresses into readable lines,
 * besides listing the loaded modules and the machine's facts. While tracking is on, the
 * __cxa_throw at the end records a stack in a fixed ring keyed by the thrown object, and
 * FindExceptionStack later copies it out by the same address. FormatStackFrame resolves one
 * address at a time through a single libdw session shared by all callers. The ring, the session
 * and the list of ignored classes each have a mutex of their own; the tracking switch is an
 * atomic.
 */
#include "platform/sys/sys_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <link.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/rtl/rtl_dateutils.h"
#include "platform/rtl/rtl_dynlib.h"

namespace platform::sys {

namespace {

// Counts the skipped inner frames too; on a deeper stack the outermost callers are cut off.
constexpr int kMaxFrames = 64;
// Traces of the most recent throws. An exception is reported soon after it
// was raised, so a small ring is enough; a slot is reused for a new object
// only after many throws.
constexpr size_t kRing = 128;

// A null Object marks a slot that has not been filled yet.
struct TKeptTrace {
  const void* Object = nullptr;
  TStackList List;
};

// Read on each throw without a lock. gRingLock guards both gRing and gNext.
std::atomic<bool> gTracking{false};
std::mutex gRingLock;
std::array<TKeptTrace, kRing> gRing;
size_t gNext = 0;

// Local time. The milliseconds come from the same clock reading as the seconds, so the two cannot
// disagree. tm counts years from 1900 and months from 0, hence the corrections.
double NowDateTime() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  platform::rtl::TDateTime v = 0;
  platform::rtl::TryEncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                   ms, v);
  return v;
}

// Must stay a frame of its own, because the skip counts rely on it: `skip` is the number of frames
// above this one to leave out, and the added 1 leaves out Remember itself.
[[gnu::noinline]] void Remember(const void* object, int skip) {
  // The stack is walked before the lock is taken, so throwing threads hold each other up only for
  // the search and the store.
  TStackList list = CaptureStack(skip + 1);
  std::lock_guard<std::mutex> g(gRingLock);
  // A re-raise of the same object (throw e; of a copy lands elsewhere) keeps
  // the first trace: that is where the fault happened.
  for (auto& kept : gRing)
    if (kept.Object == object) return;
  gRing[gNext] = TKeptTrace{object, std::move(list)};
  // After slot 127 comes slot 0 again, so the oldest trace is the one overwritten.
  gNext = (gNext + 1) % kRing;
}

using TCxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

// RTLD_NEXT searches the objects after this one, which finds the run-time's throw; an ordinary
// lookup could return the replacement below and recurse without end. The static is looked up once,
// even with several threads throwing.
TCxaThrow RealThrow() {
  static TCxaThrow real = reinterpret_cast<TCxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
  return real;
}

// A name that is not a mangled C++ one, such as "main", fails to demangle and is returned
// unchanged. The demangled buffer comes from malloc, so it is freed here after copying.
std::string Demangle(const char* name) {
  if (!name) return {};
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status == 0 && d) {
    std::string s(d);
    std::free(d);
    return s;
  }
  return name;
}

// libdw (with libelf, bzip2, lzma...) is opened when the first report is
// built: only a crash report reads the modules' debug information.
struct TLibDw {
  // decltype only takes the types from the header, so these declarations need no link to libdw.
  decltype(&dwfl_linux_proc_find_elf) LinuxProcFindElf = nullptr;
  decltype(&dwfl_standard_find_debuginfo) StandardFindDebuginfo = nullptr;
  decltype(&dwfl_begin) Begin = nullptr;
  decltype(&dwfl_end) End = nullptr;
  decltype(&dwfl_report_begin) ReportBegin = nullptr;
  decltype(&dwfl_linux_proc_report) LinuxProcReport = nullptr;
  decltype(&dwfl_report_end) ReportEnd = nullptr;
  decltype(&dwfl_addrmodule) AddrModule = nullptr;
  decltype(&dwfl_module_info) ModuleInfo = nullptr;
  decltype(&dwfl_module_addrinfo) ModuleAddrInfo = nullptr;
  decltype(&dwfl_module_getsrc) ModuleGetSrc = nullptr;
  decltype(&dwfl_lineinfo) LineInfo = nullptr;
  // Declared after the pointers, so that their null initialisers have run before the symbol table
  // is built from them.
  platform::rtl::TLazyLibrary Library{
      "libdw.so.1",
      "stack frames are shown as addresses without names",
      {platform::rtl::LazySymbol("dwfl_linux_proc_find_elf", LinuxProcFindElf),
       platform::rtl::LazySymbol("dwfl_standard_find_debuginfo", StandardFindDebuginfo),
       platform::rtl::LazySymbol("dwfl_begin", Begin), platform::rtl::LazySymbol("dwfl_end", End),
       platform::rtl::LazySymbol("dwfl_report_begin", ReportBegin),
       platform::rtl::LazySymbol("dwfl_linux_proc_report", LinuxProcReport),
       platform::rtl::LazySymbol("dwfl_report_end", ReportEnd),
       platform::rtl::LazySymbol("dwfl_addrmodule", AddrModule),
       platform::rtl::LazySymbol("dwfl_module_info", ModuleInfo),
       platform::rtl::LazySymbol("dwfl_module_addrinfo", ModuleAddrInfo),
       platform::rtl::LazySymbol("dwfl_module_getsrc", ModuleGetSrc),
       platform::rtl::LazySymbol("dwfl_lineinfo", LineInfo)}};
};

// gResolver calls this while it is being constructed, so the loader is finished first and
// destroyed last; the resolver's destructor can still call End through it.
TLibDw& LibDw() {
  static TLibDw loader;
  return loader;
}

// One DWARF session over the running process, made when the first report is
// built and reused: reading the modules' debug information is the slow part.
class TResolver {
 public:
  ~TResolver() { Close(); }
  // Forgets the session; the next frame opens a new one.
  void Close() {
    if (FDwfl) dw.End(FDwfl);
    FDwfl = nullptr;
    FOpened = false;
  }
  // Opens the session on demand. Callers hold gResolverLock, as nothing in the class locks.
  std::string Describe(uintptr_t address) {
    if (!FOpened) Open();
    return DescribeFrame(address);
  }

 private:
  void Open() {
    // Set before anything can fail: a missing library or a failed report is then not tried again
    // for each frame, only after Close.
    FOpened = true;
    if (!dw.Library.Load()) return;
    // libdwfl keeps the pointers to the callbacks and to this path, so both must outlive the
    // session. A null path selects its default search places.
    static char* debugPath = nullptr;
    FCallbacks.find_elf = dw.LinuxProcFindElf;
    FCallbacks.find_debuginfo = dw.StandardFindDebuginfo;
    FCallbacks.debuginfo_path = &debugPath;
    FDwfl = dw.Begin(&FCallbacks);
    if (FDwfl) {
      dw.ReportBegin(FDwfl);
      // Zero means success. The modules are taken from the process's memory map between
      // ReportBegin and ReportEnd; without them the session is useless and is dropped, leaving
      // bare addresses.
      if (dw.LinuxProcReport(FDwfl, getpid()) != 0) {
        dw.End(FDwfl);
        FDwfl = nullptr;
        return;
      }
      dw.ReportEnd(FDwfl, nullptr, nullptr);
    }
  }
  // Builds the line piece by piece. Whatever cannot be found is left out, so the result always has
  // at least the address.
  std::string DescribeFrame(uintptr_t address) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "[%016zx]", static_cast<size_t>(address));
    std::string out = buf;
    if (!FDwfl) return out;
    // A return address points after the call: look up the call itself.
    Dwarf_Addr pc = address ? address - 1 : 0;
    Dwfl_Module* mod = dw.AddrModule(FDwfl, pc);
    if (!mod) return out;
    const char* modName = dw.ModuleInfo(mod, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (modName) {
      const char* slash = std::strrchr(modName, '/');
      out += " {" + std::string(slash ? slash + 1 : modName) + "}";
    }
    GElf_Off offset = 0;
    GElf_Sym sym;
    const char* fn = dw.ModuleAddrInfo(mod, pc, &offset, &sym, nullptr, nullptr, nullptr);
    if (fn) out += " " + Demangle(fn);
    if (Dwfl_Line* line = dw.ModuleGetSrc(mod, pc)) {
      int lineNo = 0;
      const char* file = dw.LineInfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr);
      if (file) {
        const char* slash = std::strrchr(file, '/');
        // Only the line number passes through the small buffer; the file name is appended as a
        // string, so its length does not matter.
        std::snprintf(buf, sizeof buf, " (Line %d, \"", lineNo);
        out += buf;
        out += std::string(slash ? slash + 1 : file) + "\")";
      }
    }
    if (fn) {
      // The offset was measured from address - 1, so 1 is added back. With a function at 0x1000
      // and a return address of 0x1025, the lookup gives 0x24 and the line shows $25.
      std::snprintf(buf, sizeof buf, " + $%zX", static_cast<size_t>(offset + 1));
      out += buf;
    }
    return out;
  }

  TLibDw& dw = LibDw();
  Dwfl_Callbacks FCallbacks{};
  Dwfl* FDwfl = nullptr;
  bool FOpened = false;
};

// Held for the whole lookup, since all threads share one session, and also while tests change the
// library's name.
std::mutex gResolverLock;
TResolver gResolver;

// Returns what follows `key` on the first line that starts with it, or an empty string when there
// is none or the file cannot be opened.
std::string ReadFirstLine(const char* path, const char* key) {
  std::ifstream in(path);
  std::string line;
  size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0) return line.substr(n);
  }
  return {};
}

// Takes the text after the colon, without leading blanks: "cpu MHz\t\t: 2400.000" gives
// "2400.000". The key need only be a prefix of the line, and the first match wins.
std::string CpuInfoValue(const std::string& text, const char* key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, std::strlen(key), key) != 0) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return {};
}

}  // namespace

void StartExceptionTracking() {
  // Looks up the run-time's throw now, rather than in the middle of the first tracked throw.
  RealThrow();
  gTracking = true;
}
// Traces already in the ring stay and can still be found.
void StopExceptionTracking() { gTracking = false; }
bool ExceptionTrackingActive() { return gTracking; }

namespace {
std::mutex gIgnoredLock;
// The reference may be used only while gIgnoredLock is held.
std::vector<String>& IgnoredExceptions() {
  static std::vector<String> classes;
  return classes;
}
}  // namespace

void AddIgnoredException(const String& className) {
  std::lock_guard<std::mutex> g(gIgnoredLock);
  auto& v = IgnoredExceptions();
  if (std::find(v.begin(), v.end(), className) == v.end()) v.push_back(className);
}

void RemoveIgnoredException(const String& className) {
  std::lock_guard<std::mutex> g(gIgnoredLock);
  auto& v = IgnoredExceptions();
  v.erase(std::remove(v.begin(), v.end(), className), v.end());
}

bool IsIgnoredException(const String& className) {
  std::lock_guard<std::mutex> g(gIgnoredLock);
  auto& v = IgnoredExceptions();
  return std::find(v.begin(), v.end(), className) != v.end();
}

bool FindExceptionStack(const void* object, TStackList& list) {
  std::lock_guard<std::mutex> g(gRingLock);
  for (auto& kept : gRing) {
    // Unused slots hold null, so without the first test a null `object` would match one of them.
    // The list is copied under the lock because a later throw may overwrite the slot.
    if (kept.Object && kept.Object == object) {
      list = kept.List;
      return true;
    }
  }
  return false;
}

[[gnu::noinline]] TStackList CaptureStack(int skip) {
  void* frames[kMaxFrames];
  int n = backtrace(frames, kMaxFrames);
  TStackList list;
  list.Time = NowDateTime();
  list.ThreadId = CurrentThreadId();
  // frames[0] lies in CaptureStack itself, hence the 1. For a throw, `skip` is 2, so Remember (1)
  // and __cxa_throw (2) go as well and the list starts at frame 3, the thrower.
  for (int i = skip + 1; i < n; ++i) list.Frames.push_back(reinterpret_cast<uintptr_t>(frames[i]));
  return list;
}

String FormatStackFrame(uintptr_t address) {
  std::lock_guard<std::mutex> g(gResolverLock);
  return platform::rtl::Utf8ToString(gResolver.Describe(address));
}

void SetDebugInfoLibraryForTesting(const char* fileName) {
  std::lock_guard<std::mutex> g(gResolverLock);
  // The old session must end through the library that made it, so it is closed before the name
  // changes.
  gResolver.Close();
  LibDw().Library.SetFileNameForTesting(fileName);
}

long CurrentThreadId() { return static_cast<long>(gettid()); }

std::vector<TModuleInfo> LoadedModules() {
  std::vector<TModuleInfo> out;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* mods = static_cast<std::vector<TModuleInfo>*>(data);
        uintptr_t lowest = UINTPTR_MAX;
        for (int i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_LOAD)
            lowest = std::min<uintptr_t>(lowest, info->dlpi_phdr[i].p_vaddr);
        // No loadable segment was seen. Returning 0 goes on to the next module; another value
        // would end the walk.
        if (lowest == UINTPTR_MAX) return 0;
        TModuleInfo m;
        m.PreferredBase = lowest;
        // dlpi_addr is the shift between file and memory addresses, not the base. A program linked
        // at 0x400000 and loaded there has shift 0, and both bases are 0x400000.
        m.Base = info->dlpi_addr + lowest;
        std::string name = info->dlpi_name ? info->dlpi_name : "";
        // The main program is reported with an empty name, so its path comes from /proc. readlink
        // writes no terminating zero, so the length is passed on.
        if (name.empty()) {
          char self[4096];
          ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
          if (len > 0) name.assign(self, static_cast<size_t>(len));
        }
        // The vDSO is mapped by the kernel and has no file on disk.
        if (name.empty() || name.rfind("linux-vdso", 0) == 0) return 0;
        m.FileName = platform::rtl::Utf8ToString(name);
        mods->push_back(std::move(m));
        return 0;
      },
      &out);
  std::sort(out.begin(), out.end(), [](const TModuleInfo& a, const TModuleInfo& b) { return a.Base < b.Base; });
  return out;
}

TSystemFacts GetSystemFacts() {
  TSystemFacts f;
  utsname u{};
  uname(&u);
  std::string pretty = ReadFirstLine("/etc/os-release", "PRETTY_NAME=");
  // The value may be quoted; the length test keeps a lone quote from counting as both ends.
  if (pretty.size() >= 2 && pretty.front() == '"' && pretty.back() == '"') pretty = pretty.substr(1, pretty.size() - 2);
  f.OsName = platform::rtl::Utf8ToString(pretty.empty() ? std::string(u.sysname) : pretty);
  f.ProductType = platform::rtl::Utf8ToString(u.machine);
  // "6.8.0-45-generic" gives 6, 8 and 0; numbers that are not there keep their 0.
  std::sscanf(u.release, "%d.%d.%d", &f.Major, &f.Minor, &f.Build);
  f.ServicePack = platform::rtl::Utf8ToString(std::string(u.sysname) + " " + u.release + " " + u.version);

  std::ifstream in("/proc/cpuinfo");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string cpu = ss.str();
  // Only the first processor's block.
  size_t end = cpu.find("\n\n");
  if (end != std::string::npos) cpu.resize(end);
  f.CpuVendor = platform::rtl::Utf8ToString(CpuInfoValue(cpu, "vendor_id"));
  f.CpuName = platform::rtl::Utf8ToString(CpuInfoValue(cpu, "model name"));
  f.CpuMHz = std::atoi(CpuInfoValue(cpu, "cpu MHz").c_str());
  // Blanks at both ends let the first and last flags match as whole words too, so "sse" is not
  // found inside "sse2".
  std::string flags = " " + CpuInfoValue(cpu, "flags") + " ";
  auto has = [&](const char* flag) { return flags.find(" " + std::string(flag) + " ") != std::string::npos; };
  // The kernel's flag, then the text for the report; the order here is the order in CpuFeatures.
  // The kernel calls SSE3 "pni".
  static const std::pair<const char*, const char*> kFeatures[] = {
      {"mmxext", " MMXex"}, {"mmx", " MMX"},     {"sse", " SSE"},        {"sse2", " SSE2"},
      {"pni", " SSE3"},     {"ssse3", " SSSE3"}, {"sse4a", " SSE4A"},    {"sse5", " SSE5"},
      {"3dnowext", " 3DNow!ex"}, {"3dnow", " 3DNow!"}, {"lm", " 64 bits"}, {"nx", " DEP"}};
  for (auto& [flag, text] : kFeatures)
    if (has(flag)) f.CpuFeatures.push_back(platform::rtl::Utf8ToString(text));

  struct sysinfo si {};
  if (sysinfo(&si) == 0) {
    // The counts are in units of mem_unit bytes; widening first keeps the product in 64 bits.
    f.TotalMemory = static_cast<uint64_t>(si.totalram) * si.mem_unit;
    f.FreeMemory = static_cast<uint64_t>(si.freeram) * si.mem_unit;
  }
  return f;
}

}  // namespace platform::sys

// Stands in front of the run-time's throw: keeps the trace, then throws as
// usual. Defined here so that every throw of the program passes through it.
extern "C" void __cxa_throw(void* thrown, std::type_info* type, void (*destructor)(void*)) {
  // The 1 leaves this function out of the trace. Relaxed order is enough, as the flag guards no
  // other data; the ring has its lock.
  if (platform::sys::gTracking.load(std::memory_order_relaxed)) platform::sys::Remember(thrown, 1);
  platform::sys::RealThrow()(thrown, type, destructor);
  __builtin_unreachable();
}
