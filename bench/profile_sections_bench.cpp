// Reading profiles of many small sections (8 000 to 64 000, each with two parameters) from a file:
// the time per section must not grow with the number of sections. Beside each read runs the floor,
// the same file split into lines with the standard library, and the run ends with the ratios of
// time per section, largest to smallest profile, for both. Run with:
//   build/default/bin/vek-isolate build/default/bin/profile_sections_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "interp/profiles/profile_intp.h"
#include "platform/process.h"

namespace {

constexpr int kSizes[] = {8000, 16000, 32000, 64000};

std::string folder() {
  const char* root = std::getenv("VEK_TEST_ROOT");
  return root && *root ? root : std::filesystem::temp_directory_path().string();
}

// Section names that share a long prefix and differ at the end, as generated settings files do.
std::string makeProfileText(int sections) {
  std::string text;
  for (int s = 0; s < sections; ++s) {
    text += "[Controller.Module" + std::to_string(s) + "]\r\n";
    text += "Port = \"COM" + std::to_string(s % 16 + 1) + "\" ; serial port\r\n";
    text += "Address = \"" + std::to_string(s % 250) + ":" + std::to_string(s % 60) + "\"\r\n\r\n";
  }
  return text;
}

const std::string& profilePath(int sections) {
  static std::map<int, std::string> paths;
  std::string& path = paths[sections];
  if (path.empty()) {
    path = folder() + "/profile_sections_bench." + std::to_string(vek::platform::currentProcessId()) + "." +
           std::to_string(sections) + ".ini";
    std::ofstream(path, std::ios::binary) << makeProfileText(sections);
  }
  return path;
}

// Processor nanoseconds per section of each benchmark at each size, for the ratios printed at the
// end.
std::map<std::string, std::map<int, double>>& perSection() {
  static std::map<std::string, std::map<int, double>> table;
  return table;
}

bool readOnce(const std::string& path, int sections) {
  vek::CProfileIntpHandle* profile = nullptr;
  const bool ok = vek::intp::readProfileFile(path.c_str(), &profile, nullptr, 0, nullptr, nullptr, nullptr) &&
                  profile->GetCount() == size_t(sections);
  delete profile;
  return ok;
}

void ReadProfileOfSections(benchmark::State& state) {
  const int sections = int(state.range(0));
  const std::string& path = profilePath(sections);
  // One read first, so that every size is timed with the memory the reader has used before, not
  // with the first touch of fresh pages (which a large profile would otherwise pay in each of its
  // few timed reads).
  if (!readOnce(path, sections)) {
    state.SkipWithError("the profile did not read");
    return;
  }
  for (auto _ : state) {
    if (!readOnce(path, sections)) {
      state.SkipWithError("the profile did not read");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * sections);
}

// The floor: the same file split into lines and nothing else.
void LinesOfSections(benchmark::State& state) {
  const int sections = int(state.range(0));
  const std::string& path = profilePath(sections);
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    size_t lines = 0;
    while (std::getline(in, line)) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * sections);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : kSizes) b->Arg(n);
}

BENCHMARK(ReadProfileOfSections)->Apply(sizes)->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(LinesOfSections)->Apply(sizes)->MinTime(1.0)->Unit(benchmark::kMillisecond);

// Keeps the time per section of every run besides printing it as usual.
class PerSectionReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const std::string name = run.run_name.function_name;
      const int sections =
          int(run.run_name.args.empty() ? 0 : std::stoi(run.run_name.args.substr(run.run_name.args.rfind('/') + 1)));
      // Processor time: on a machine busy with other work it varies less than the wall clock.
      const double seconds = run.cpu_accumulated_time / double(run.iterations);
      perSection()[name][sections] = seconds * 1e9 / sections;
    }
  }
};

void printRatios() {
  const auto& table = perSection();
  const auto read = table.find("ReadProfileOfSections");
  const auto floor = table.find("LinesOfSections");
  if (read == table.end() || floor == table.end()) return;
  std::printf("\n%-10s %14s %14s %10s\n", "sections", "read ns/sect", "floor ns/sect", "read/floor");
  for (const auto& [n, ns] : read->second) {
    const auto f = floor->second.find(n);
    const double fl = f == floor->second.end() ? 0 : f->second;
    std::printf("%-10d %14.1f %14.1f %10.2f\n", n, ns, fl, fl > 0 ? ns / fl : 0.0);
  }
  const double readGrowth = read->second.rbegin()->second / read->second.begin()->second;
  const double floorGrowth = floor->second.rbegin()->second / floor->second.begin()->second;
  std::printf("time per section, %d to %d sections: read x%.2f, floor x%.2f (read must stay within x1.5)\n",
              read->second.begin()->first, read->second.rbegin()->first, readGrowth, floorGrowth);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PerSectionReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios();
  benchmark::Shutdown();
  for (int n : kSizes) std::filesystem::remove(profilePath(n));
  return 0;
}
