/*
 * Checks that a library loaded on demand fills its function pointers once for all threads, and
 * that a failed load is reported with a reason and can be retried under another file name.
 */
#include "platform/rtl/rtl_dynlib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using platform::rtl::LazySymbol;
using platform::rtl::TLazyLibrary;

TEST(RtlLazyLibrary, ThreadsRacingForTheFirstUseAllGetTheSameResolvedSymbols) {
  double (*cosine)(double) = nullptr;
  double (*hypotenuse)(double, double) = nullptr;
  TLazyLibrary lib("libm.so.6", "no maths", {LazySymbol("cos", cosine), LazySymbol("hypot", hypotenuse)});
  EXPECT_FALSE(lib.Loaded());
  std::vector<std::thread> threads;
  // Each thread writes its own element, so no lock is needed, and joining comes before the
  // reading. A leftover -1 would mean that a thread stored no answer. Inside the threads, && keeps
  // hypotenuse from being called unless Load succeeded.
  std::vector<int> answers(8, -1);
  for (size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] { answers[i] = lib.Load() && hypotenuse(3.0, 4.0) == 5.0 ? 1 : 0; });
  for (auto& t : threads) t.join();
  for (int a : answers) EXPECT_EQ(a, 1);
  EXPECT_TRUE(lib.Loaded());
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(lib.ErrorText(), "");
}

TEST(RtlLazyLibrary, AMissingLibraryOrSymbolIsAnsweredFalseWithTheReason) {
  struct TCase {
    const char* File;
    const char* Symbol;
    const char* Named;  // what the error text must name
  };
  const TCase cases[] = {
      {"libvelmora-no-such-library.so.9", "cos", "libvelmora-no-such-library.so.9"},
      {"libm.so.6", "velmora_no_such_symbol", "velmora_no_such_symbol"},
  };
  for (const TCase& c : cases) {
    void (*slot)() = nullptr;
    TLazyLibrary lib(c.File, "nothing happens", {LazySymbol(c.Symbol, slot)});
    EXPECT_FALSE(lib.Load()) << c.File;
    EXPECT_FALSE(lib.Load()) << c.File;  // the outcome is kept
    EXPECT_FALSE(lib.Loaded());
    EXPECT_NE(lib.ErrorText().find(c.Named), std::string::npos) << lib.ErrorText();
    // A test can point it at the real library afterwards.
    lib.SetFileNameForTesting("libm.so.6");
    // The first case merely had a wrong file name and now loads; the second still asks for a
    // symbol that libm lacks.
    EXPECT_EQ(lib.Load(), std::string(c.Symbol) == "cos") << c.File;
  }
}
