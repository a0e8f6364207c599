// Keeps each benchmark's adjusted real time while printing as usual, so that
// a benchmark program can set ours against the peer's at the end of one run.
// With repetitions the median stands for the benchmark, whatever the last
// repetition measured.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace bench {

class TTimeReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name != "median") continue;
        Times[name] = r.GetAdjustedRealTime();
        FMedians[name] = true;
      } else if (!FMedians[name]) {
        Times[name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::map<std::string, bool> FMedians;
};

// One line per phase with BM_Ours_<phase> and BM_Qt_<phase> both run: the
// two times and Qt's time divided by ours (above 1: ours is faster). Title
// heads the column of phases.
inline void PrintOursAgainstQt(const TTimeReporter& Reporter, std::initializer_list<const char*> Phases,
                               const char* Title = "phase") {
  std::printf("\n%-10s %12s %12s %10s\n", Title, "ours ms", "Qt ms", "Qt/ours");
  for (const char* op : Phases) {
    auto a = Reporter.Times.find(std::string("BM_Ours_") + op), b = Reporter.Times.find(std::string("BM_Qt_") + op);
    if (a == Reporter.Times.end() || b == Reporter.Times.end()) continue;
    std::printf("%-10s %12.3f %12.3f %10.2f\n", op, a->second, b->second, b->second / a->second);
  }
}

}  // namespace bench
