// Scanning and parsing a generated task of about 35000 bytes through the compile harness, in
// lines per second, beside a plain tokenizer loop over the same text; the ratio is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "tests/harness/compile_harness.h"
#include "vekl/tokens.h"

namespace {

struct Task {
  std::string text;
  // The opening line is not counted and the closing one is, which equals the number of line ends
  // in text.
  int64_t lines = 0;
};

// A code section of typical statements: assignments with expressions, blocks, calls, strings
// and comments, repeated up to the size of a large task.
const Task& task() {
  static const Task t = [] {
    Task out;
    out.text = "{ main\n";
    static const char* const kBlock[] = {
        "Temp1 = (Temp2 + 3.5) * Factor - Offset(2) ; the first value",
        "If Temp1 > Limit And Not Alarm",
        "  Valve(3) = Valve(3) + 1 : Count = Count + 1",
        "  Show \"temperature high\", Temp1",
        "Else",
        "  X Level = Level / 2 Mod 7",
        "EndIf",
        "UpLoop Index From 1 To 10",
        "  Sum = Sum + Table(Index) ^ 2",
        "EndLoop",
        "Switch Mode",
        "Pole 1",
        "  Text$ = Mid$(Name$ FromLeft 1 To 4) + 'ok'",
        "ElsePole",
        "  SIB(1, 2) = Count",
        "EndSwitch",
    };
    // The size is tested only between blocks, so the text ends with a complete block: 7 bytes of
    // opening line, 93 blocks of 378 bytes and the brace make 35162 bytes and 1489 lines.
    while (out.text.size() < 35000)
      for (const char* line : kBlock) {
        out.text += line;
        out.text += '\n';
        ++out.lines;
      }
    out.text += "}";
    ++out.lines;
    return out;
  }();
  return t;
}

// Wall-clock seconds, whatever unit a benchmark prints in. RatioReporter fills it during the runs
// and main reads it afterwards.
std::map<std::string, double> g_secondsPerIteration;

void record(benchmark::State& state) {
  // The library multiplies this value by the iterations before dividing by the time, so it is the
  // line count of one pass: 1489 lines in 1 ms show as 1.489 million per second.
  state.counters["lines/s"] = benchmark::Counter(double(task().lines), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(task().text.size()));
}

void ScanAndParseTask(benchmark::State& state) {
  vek::vekl::test::CCompileHarness harness;
  harness.SetListing(false);
  for (auto _ : state) {
    const int result = harness.Compile(task().text);
    if (result != 0 || harness.ErrorFlag()) {
      state.SkipWithError("the generated task does not compile");
      break;
    }
  }
  record(state);
}

void ScanTask(benchmark::State& state) {
  vek::vekl::test::CCompileHarness harness;
  for (auto _ : state) benchmark::DoNotOptimize(harness.Scan(task().text).size());
  record(state);
}

// The floor: a plain tokenizer that splits the same text into words, numbers and characters.
void PlainTokenizerLoop(benchmark::State& state) {
  const std::string& text = task().text;
  for (auto _ : state) {
    size_t tokens = 0;
    // Each branch moves i forward itself. Blanks and comments use continue to get past the count,
    // while a line end falls into the last branch and counts as a token; the first line of kBlock
    // gives 15 tokens with its line end.
    for (size_t i = 0; i < text.size();) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
        continue;
      }
      if (std::isalnum(c) || c == '_' || c == '$' || c == '.') {
        // The period belongs to a word, so 3.5 is one token. The cast matters because std::isalnum
        // is undefined for negative char values.
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' ||
                                   text[i] == '$' || text[i] == '.'))
          ++i;
      } else if (c == '"' || c == '\'') {
        const size_t end = text.find(char(c), i + 1);
        i = end == std::string::npos ? text.size() : end + 1;
      } else if (c == ';') {
        const size_t end = text.find('\n', i);
        // Stops on the line end rather than after it, so the next round still counts it.
        i = end == std::string::npos ? text.size() : end;
        continue;
      } else {
        ++i;
      }
      ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  }
  record(state);
}

/// Keeps the time per iteration of each run for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Failed runs and runs without iterations are left out, the latter to avoid dividing by zero.
    for (const Run& run : runs)
      if (run.iterations > 0 && !run.error_occurred)
        g_secondsPerIteration[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(ScanAndParseTask)->Unit(benchmark::kMicrosecond);
BENCHMARK(ScanTask)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainTokenizerLoop)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // A benchmark that did not run or failed reads as 0 here, and the test in the loop then prints
  // no line for it; without the plain time no ratio is printed at all.
  const double plain = g_secondsPerIteration["PlainTokenizerLoop"];
  std::printf("task: %zu bytes, %lld lines\n", task().text.size(), static_cast<long long>(task().lines));
  for (const char* name : {"ScanAndParseTask", "ScanTask"}) {
    const double t = g_secondsPerIteration[name];
    if (plain > 0 && t > 0)
      std::printf("%s: %.0f lines/s, %.1f times the plain tokenizer's time (%.0f lines/s)\n", name,
                  double(task().lines) / t, t / plain, double(task().lines) / plain);
  }
  return 0;
}
