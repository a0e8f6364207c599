// Stack traces of thrown exceptions and the facts of the machine that a
// crash report lists.
//
// Every C++ throw passes through the run-time's __cxa_throw; this layer
// stands in front of it and keeps the return addresses of the throwing
// thread and the time, keyed by the thrown object. A report built later,
// on any thread (an exception handed from a worker to the main thread
// keeps the trace of the worker), looks the trace up by the object it
// caught. Addresses are turned into function, source file and line with
// the DWARF information of the modules (elfutils' libdw) only when a report
// is built: the throw itself stays cheap, and libdw is opened only then.
// Without libdw a frame shows its address alone.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/rtl_string.h"

namespace platform::sys {

using platform::rtl::String;

struct TStackList {
  std::vector<uintptr_t> Frames;  // return addresses, innermost first
  double Time = 0;                // TDateTime of the throw
  long ThreadId = 0;              // the kernel's id of the throwing thread
};

// Starts or stops keeping traces (off until started; cheap when off).
void StartExceptionTracking();
void StopExceptionTracking();
bool ExceptionTrackingActive();

// Exception classes (by class name, as a report names them) whose
// exceptions the crash report leaves to the plain message box.
void AddIgnoredException(const String& className);
void RemoveIgnoredException(const String& className);
bool IsIgnoredException(const String& className);

// The trace kept for the thrown object at `object` (the address of the
// object a handler caught by reference). False when none is kept.
bool FindExceptionStack(const void* object, TStackList& list);
// The trace of the calling point (for fatal signals and std::terminate).
TStackList CaptureStack(int skip = 0);

// One line per frame: "[address] {module} function (Line n, "file") + $offset".
String FormatStackFrame(uintptr_t address);
// Tests only: the next frame formatted opens the debug-information library
// from `fileName` (libdw's soname by default). Not while reports are built.
void SetDebugInfoLibraryForTesting(const char* fileName);

// The kernel's id of the calling thread.
long CurrentThreadId();

struct TModuleInfo {
  uintptr_t Base = 0;           // where its lowest segment lies in memory
  uintptr_t PreferredBase = 0;  // the lowest segment's address in the file
  String FileName;
};
// The modules of the process, sorted by base address.
std::vector<TModuleInfo> LoadedModules();

struct TSystemFacts {
  String OsName;         // PRETTY_NAME of os-release, else the kernel's name
  String ProductType;    // the machine's architecture
  int Major = 0, Minor = 0, Build = 0;
  String ServicePack;    // the kernel's version text
  String CpuVendor, CpuName;
  int CpuMHz = 0;
  std::vector<String> CpuFeatures;  // in the report's order (" MMX", " SSE" ...)
  uint64_t TotalMemory = 0, FreeMemory = 0;  // bytes
};
TSystemFacts GetSystemFacts();

}  // namespace platform::sys
