// A console reporter that keeps each run's real time, so that a benchmark program can print the
// ratio of a measured run to its reference after the table.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vek::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatio(const char* layer, const char* plain) const {
    const auto a = times_.find(layer), b = times_.find(plain);
    if (a != times_.end() && b != times_.end() && b->second > 0)
      std::printf("%s / %s: %.2f\n", layer, plain, a->second / b->second);
  }

 private:
  std::map<std::string, double> times_;
};

/// The whole of a benchmark program's main: runs the benchmarks, then prints the ratio of each
/// (measured, reference) pair of run names.
inline int runWithRatios(int argc, char** argv,
                         std::initializer_list<std::pair<const char*, const char*>> pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [measured, reference] : pairs) reporter.printRatio(measured, reference);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vek::bench
