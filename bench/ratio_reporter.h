// A console reporter that keeps each run's real time, so that a benchmark program can print the
// ratio of a measured run to its reference after the table (and the ratio of the CPU times, which
// other work on a busy machine disturbs less).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vek::bench {

/// A ratio as the benchmarks print it: two decimals from 0.1 on, three significant digits below,
/// and "1/N" below 0.01, so that a small ratio never reads "0.00".
inline std::string ratioText(double ratio) {
  char text[32];
  if (ratio >= 0.1 || ratio <= 0)
    std::snprintf(text, sizeof text, "%.2f", ratio);
  else if (ratio >= 0.01)
    std::snprintf(text, sizeof text, "%.3g", ratio);
  else
    std::snprintf(text, sizeof text, "1/%.0f", 1 / ratio);
  return text;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        cpuTimes_[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
  /// Prints "<layer> / <plain>: R"; with repetitions, the ratio of the medians.
  void printRatio(const char* layer, const char* plain) const {
    const std::string medianOf = "_median";
    std::string ours = layer + medianOf, theirs = plain + medianOf;
    if (!times_.count(ours) || !times_.count(theirs)) ours = layer, theirs = plain;
    const auto a = times_.find(ours), b = times_.find(theirs);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    const double cpuA = cpuTimes_.at(ours), cpuB = cpuTimes_.at(theirs);
    if (cpuB > 0)
      std::printf("%s / %s: %s (CPU time %s)\n", layer, plain, ratioText(a->second / b->second).c_str(),
                  ratioText(cpuA / cpuB).c_str());
    else
      std::printf("%s / %s: %s\n", layer, plain, ratioText(a->second / b->second).c_str());
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> cpuTimes_;
};

/// A console reporter that keeps each run's items per second, so that a benchmark program can
/// print the ratio of a measured rate to its reference's after the table.
class RateRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto rate = run.counters.find("items_per_second");
      if (!run.error_occurred && rate != run.counters.end()) {
        rates_[run.benchmark_name()] = rate->second;
        times_[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  /// Prints "<ours>: N <ourUnit>, <plain>: N <plainUnit>, ratio R".
  void printRatio(const char* ours, const char* ourUnit, const char* plain, const char* plainUnit) const {
    const std::string medianOf = "_median";
    auto a = rates_.find(ours + medianOf), b = rates_.find(plain + medianOf);
    if (a == rates_.end() || b == rates_.end()) a = rates_.find(ours), b = rates_.find(plain);
    if (a != rates_.end() && b != rates_.end() && b->second > 0)
      std::printf("%s: %.0f %s, %s: %.0f %s, ratio %s\n", ours, double(a->second), ourUnit, plain, double(b->second),
                  plainUnit, ratioText(double(a->second) / double(b->second)).c_str());
  }
  /// Prints "<ours>: N <ourUnit>, <floor>: N <ourUnit>, time ratio R": the time per item of a run
  /// against the least time per item that `floorRate` (items per second) allows, so that R >= 1.
  void printAgainstFloor(const char* ours, const char* ourUnit, const char* floor, double floorRate) const {
    const std::string medianOf = "_median";
    auto a = rates_.find(ours + medianOf);
    if (a == rates_.end()) a = rates_.find(ours);
    if (a != rates_.end() && a->second > 0 && floorRate > 0)
      std::printf("%s: %.1f %s, %s: %.1f %s, time ratio %s\n", ours, double(a->second), ourUnit, floor, floorRate,
                  ourUnit, ratioText(floorRate / double(a->second)).c_str());
  }
  /// Prints the CPU time per item of both runs, the cores each kept busy on average and the ratio
  /// of the CPU times: the cost of sharing, which a busy machine that withholds cores from the
  /// threads disturbs less than the rates.
  void printCpuPerItem(const char* ours, const char* plain) const {
    const std::string medianOf = "_median";
    auto a = times_.find(ours + medianOf), b = times_.find(plain + medianOf);
    if (a == times_.end() || b == times_.end()) a = times_.find(ours), b = times_.find(plain);
    if (a == times_.end() || b == times_.end() || a->second.real <= 0 || b->second.real <= 0 || b->second.cpu <= 0)
      return;
    std::printf("%s: CPU time per item %.0f ns (%.1f cores busy), %s: %.0f ns (%.1f cores busy), ratio %s\n", ours,
                a->second.cpu, a->second.cpu / a->second.real, plain, b->second.cpu, b->second.cpu / b->second.real,
                ratioText(a->second.cpu / b->second.cpu).c_str());
  }

 private:
  struct Times {
    double real, cpu;
  };
  std::map<std::string, double> rates_;
  std::map<std::string, Times> times_;
};

/// Switches random interleaving of repetitions on, so that a busy machine disturbs the measured
/// run and its reference alike; an argument of the caller may still switch it off.
inline void interleaveRepetitions(int& argc, char**& argv) {
  static char flag[] = "--benchmark_enable_random_interleaving=true";
  static std::vector<char*> args;
  args.assign(argv, argv + argc);
  args.insert(args.begin() + (argc > 0 ? 1 : 0), flag);
  argc = int(args.size());
  args.push_back(nullptr);
  argv = args.data();
}

/// The whole of a benchmark program's main: runs the benchmarks, then prints the ratio of each
/// (measured, reference) pair of run names.
inline int runWithRatios(int argc, char** argv, std::initializer_list<std::pair<const char*, const char*>> pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [measured, reference] : pairs) reporter.printRatio(measured, reference);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vek::bench
