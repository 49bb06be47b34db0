// Converting data-package and text sources: a block package of 30000 bytes (250 blocks of 30
// reals) and a text file of 239 texts, each beside reading the same file with the interpretation
// library alone (opening it and walking its sections and elements). The ratio of each conversion
// to its reading is printed after the table. Run with:
//   build/default/bin/vek-isolate build/default/bin/source_conversion_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "ratio_reporter.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_vekl.h"
#include "vekload/source_converters.h"

using namespace vek::load;

namespace {

// A session that keeps what it is told in counters only.
class CountingSite : public SourceSite {
 public:
  uint8_t ModulePla() const override { return 1; }
  uint8_t ModuleEla() const override { return 2; }
  std::optional<int> GetRegisteredLn(const std::string&) override { return std::nullopt; }
  // Only category 0 counts as an error; other messages pass without trace. The benchmarks check
  // the counter after their loops.
  void Report(const CodeFileMessage& m) override { errors += m.category == 0; }
  void SetLine(const std::string&) override {}
  std::string DisplayName(const std::string& file) override { return file; }
  void RegisterCompiledTask(bool, bool, int, uint8_t, uint8_t, uint8_t) override {}
  void RegisterCompiledDPac(bool, bool, int, uint8_t, uint8_t, uint8_t) override {}
  bool ForeignTargets() const override { return false; }
  // Tasks and data packages share one map. The reference stays valid as long as the site, which
  // serves all iterations of a run, so entries left by one conversion are there for the next.
  std::map<int, float>& TaskLoadWeights() override { return weights; }
  std::map<int, float>& DPacLoadWeights() override { return weights; }
  void AddProgress(float) override {}
  bool ResolveAddressKeyword(const std::string&, int16_t&) override { return false; }
  void WriteListLine(const std::string& line) override { listed += line.size(); }
  // Every message number gets the same text, with both placeholders in it.
  std::string Message(uint32_t) override { return "@dpac @type"; }
  vek::IIntpError* IntpErrorHandler() override { return nullptr; }
  std::string ComputerName() override { return ""; }
  void RegisterCompiledText(bool, bool, int, uint8_t, uint8_t) override {}
  float& TextLoadWeight() override { return weight; }

  std::map<int, float> weights;
  float weight = 0;
  size_t errors = 0, listed = 0;
};

class LoadingJob : public SourceJob {
 public:
  bool Loads() const override { return true; }
  bool CodeFile() const override { return false; }
  void SetSwitches(const std::string&) override {}
};

std::string root() {
  const char* r = std::getenv("VEK_TEST_ROOT");
  return r ? r : "/tmp";
}

// The stream is a temporary, closed at the end of the statement, so the file is complete when the
// path is returned. Binary mode keeps the \r\n line ends as given, and an older file of that name
// is replaced.
std::string write(const std::string& name, const std::string& text) {
  const std::string path = root() + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

// The file is written on the first call only, by the initialiser of the static; later calls return
// the stored path. Whichever benchmark runs first creates it, and both then read the same bytes.
const std::string& blockSource() {
  static const std::string path = [] {
    // The ruler starts with 8 characters, the width of the row labels, and gives each column 10,
    // the width of a value. Column numbers from 10 up have one digit more and so get one space
    // less.
    std::string ruler = "( No    ";
    for (int c = 0; c < 30; ++c) ruler += ":R C" + std::to_string(c) + (c < 10 ? "     " : "    ");
    std::string text = "{ BPac\r\n  LN = 21\r\n}\r\n{ Values\r\n" + ruler + ")\r\n";
    for (int row = 1; row <= 250; ++row) {
      char label[16];
      std::snprintf(label, sizeof label, "  #%-5d", row);
      std::string line = label;
      for (int c = 0; c < 30; ++c) {
        char value[16];
        // Row 3, column 4 gives 1.5 + 4 = 5.5. The largest value, 250 * 0.5 + 29 = 154.0, stays
        // within the 10 characters, so the columns keep their places and the buffer suffices.
        std::snprintf(value, sizeof value, "%10.1f", row * 0.5 + c);
        line += value;
      }
      text += line + "\r\n";
    }
    return write("Block.dpe", text + "}\r\n");
  }();
  return path;
}

// Written once, like the block package. The seventh entry reads $ T7:20 = "Alarm text 7".
const std::string& textSource() {
  static const std::string path = [] {
    std::string text = "{ Text\r\n}\r\n{ Strings\r\n";
    for (int i = 1; i <= 239; ++i)
      text += "  $ T" + std::to_string(i) + ":20 = \"Alarm text " + std::to_string(i) + "\"\r\n";
    return write("Alarms.txe", text + "}\r\n");
  }();
  return path;
}

// Reading alone: the file opened and every element of every section visited.
size_t readAlone(const std::string& path) {
  VEKINTPHANDLE file = nullptr;
  uint32_t status = 0;
  VEKintpOpenReadVEKLDataFileEx(path.c_str(), &file, 0, &status, nullptr, nullptr);
  size_t seen = 0;
  // A null position starts the walk at the first section; each call moves it on, and a null
  // section ends the loop.
  VEKINTPPOS sections = nullptr;
  const char* name = nullptr;
  while (VEKINTPHANDLE section = VEKintpGetNextVEKLSection(file, &name, &sections)) {
    // Starts at null again for every section, so that each one is walked from its first object.
    VEKINTPPOS at = nullptr;
    while (VEKINTPOBJECT object = VEKintpGetNextIntpObject(section, &at)) {
      const int size = VEKintpGetIntpObjectSize(object);
      for (int i = 0; i < size; ++i) {
        const char* attribute = VEKintpGetAttributeByNum(object, uint16_t(i));
        // Counting the attributes gives the walk a result, which the callers pass to DoNotOptimize
        // so that the work is not dropped.
        seen += attribute ? 1 : 0;
      }
    }
  }
  // Released only after the walk, since sections and objects are reached through this handle.
  VEKintpDeleteIntpHandle(&file);
  return seen;
}

// The path is fetched before the loop, which keeps the writing of the file out of the timing. The
// site and the job are declared outside it too and outlive each converter that refers to them.
void ConvertBlockPackage(benchmark::State& state) {
  const std::string& path = blockSource();
  CountingSite site;
  LoadingJob job;
  for (auto _ : state) {
    // Each iteration makes a converter of its own, so its creation and destruction are part of the
    // measured time.
    auto converter = CreateDPacConverter(path, site, job);
    benchmark::DoNotOptimize(converter->Convert());
  }
  // The counter covers all iterations of the run, so a single error in any of them marks the
  // result as failed.
  if (site.errors) state.SkipWithError("the block package did not convert");
}

void ReadBlockPackage(benchmark::State& state) {
  const std::string& path = blockSource();
  for (auto _ : state) benchmark::DoNotOptimize(readAlone(path));
}

// Same course as the block package, with the text converter; the errors are again checked once,
// after the loop.
void ConvertTexts(benchmark::State& state) {
  const std::string& path = textSource();
  CountingSite site;
  LoadingJob job;
  for (auto _ : state) {
    auto converter = CreateTextConverter(path, site, job);
    benchmark::DoNotOptimize(converter->Convert());
  }
  if (site.errors) state.SkipWithError("the texts did not convert");
}

void ReadTexts(benchmark::State& state) {
  const std::string& path = textSource();
  for (auto _ : state) benchmark::DoNotOptimize(readAlone(path));
}

// No fixed iteration count and no real time here: the library chooses the count and reports
// against CPU time, and the names stay without suffixes, as main() uses them.
BENCHMARK(ConvertBlockPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadBlockPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadTexts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vek::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratios come from results the reporter gathered during the run, so they can only be printed
  // after it.
  reporter.printRatio("ConvertBlockPackage", "ReadBlockPackage");
  reporter.printRatio("ConvertTexts", "ReadTexts");
  benchmark::Shutdown();
  return 0;
}
