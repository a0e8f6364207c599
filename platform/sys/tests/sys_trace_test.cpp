#include "platform/sys/sys_trace.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/rtl_string.h"

using namespace platform::sys;

// A function with a name and a line to find in the test's own debug
// information.
extern "C" [[gnu::noinline]] int SysTraceLazyProbe(int v) {
  asm volatile("" ::: "memory");
  return v * 3 + 1;
}

namespace {

bool SysTraceLibraryInProcess(const char* fileName) {
  void* h = dlopen(fileName, RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

std::string SysTraceProbeFrame() {
  // A return address points after the call; the formatter looks one byte
  // back, so one byte past the entry lands inside the function.
  return platform::rtl::StringToUtf8(FormatStackFrame(reinterpret_cast<uintptr_t>(&SysTraceLazyProbe) + 1));
}

}  // namespace

TEST(SysTrace, DebugInformationIsReadOnlyOnceAReportNeedsIt) {
  // The program does not link libdw: it is opened by the first frame
  // formatted, and then names function, file and line.
  EXPECT_FALSE(SysTraceLibraryInProcess("libdw.so.1"));
  const std::string frame = SysTraceProbeFrame();
  EXPECT_TRUE(SysTraceLibraryInProcess("libdw.so.1"));
  EXPECT_NE(frame.find("SysTraceLazyProbe"), std::string::npos) << frame;
  EXPECT_NE(frame.find("sys_trace_test.cpp\")"), std::string::npos) << frame;
  EXPECT_NE(frame.find("{sys_tests}"), std::string::npos) << frame;
}

TEST(SysTrace, WithoutTheDebugInformationLibraryFramesAreBareAddresses) {
  SetDebugInfoLibraryForTesting("libvelmora-no-such-dw.so.1");
  const std::string frame = SysTraceProbeFrame();
  // The address alone, as "[%016x]", and no exception from the report.
  EXPECT_EQ(frame.size(), 18u) << frame;
  EXPECT_EQ(frame.front(), '[');
  EXPECT_EQ(frame.find("SysTraceLazyProbe"), std::string::npos) << frame;
  // A second frame takes the same way without trying again.
  EXPECT_EQ(SysTraceProbeFrame(), frame);
  SetDebugInfoLibraryForTesting("libdw.so.1");
  EXPECT_NE(SysTraceProbeFrame().find("SysTraceLazyProbe"), std::string::npos);
}
