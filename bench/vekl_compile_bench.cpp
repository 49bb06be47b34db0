// Compiling a generated task of the largest size a controller takes (code just under 35 000
// bytes, about 10 000 instructions): scanning, parsing, code generation, optimisation and layout,
// beside the scanner alone over the same text; the ratio is printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "ratio_reporter.h"
#include "tests/harness/compile_harness.h"
#include "vekl/codegen.h"
#include "vekl/parse_tree.h"
#include "vekl/symbols.h"

namespace {

using vek::vekl::test::CCompileHarness;

// Statements of every family: assignments, blocks, loops, a jump table, built-in statements and
// functions, remote reads and writes.
const char* const kBlock[] = {
    "a = (b + 3) * c - t(k)",
    "If f And Not g",
    "  t(k) = t(k) + 1 : n = n + 1",
    "  IncX b",
    "Else",
    "  X a = a / 2 Mod 7",
    "EndIf",
    "UpLoop k From 1 To 10",
    "  w = w + Sqrt(v) * 2.5",
    "EndLoop",
    "Switch a",
    "Pole 1",
    "  s = Mid$(u FromLeft 1 To 4) + \"ok\"",
    "Pole 2",
    "  n = CvX(b) + ReadI(3, 200)",
    "ElsePole",
    "  SIV(1, 2, 3) = n",
    "EndSwitch",
    "While b < 9 : b = b + 1 : EndWhile",
    "f = FF(f, g, b > a) Or CmpT(0.5, v = w)",
    "a = RXV(1, 2, 3) + Hour!",
    "Swap v, w",
    "Wait f Or g",
    "w = 1.5 * v + 2.25 * w - 0.125",
    "v = ReadR(5, 400) + 100.5",
    "Transfer 17, 200 : Display 3, 4",
};

// Declares the names that kBlock uses; a variable added there needs a declaration here. Each
// symbol is passed as a function that makes it, not as an object, and callers declare once per
// harness, before the first compile or scan. Only t is given true, and it is the one that kBlock
// indexes.
void Declare(CCompileHarness& harness) {
  using namespace vek::vekl;
  harness.DeclareSymbol([] { return NewLocalVariable("a", kTypeX, false, 1); });
  harness.DeclareSymbol([] { return NewLocalVariable("b", kTypeX, false, 2); });
  harness.DeclareSymbol([] { return NewLocalVariable("c", kTypeX, false, 3); });
  harness.DeclareSymbol([] { return NewLocalVariable("k", kTypeX, false, 4); });
  harness.DeclareSymbol([] { return NewLocalVariable("t", kTypeX, true, 5); });
  harness.DeclareSymbol([] { return NewLocalVariable("f", kTypeL, false, 20); });
  harness.DeclareSymbol([] { return NewLocalVariable("g", kTypeL, false, 21); });
  harness.DeclareSymbol([] { return NewLocalVariable("n", kTypeI, false, 22); });
  harness.DeclareSymbol([] { return NewLocalVariable("v", kTypeR, false, 24); });
  harness.DeclareSymbol([] { return NewLocalVariable("w", kTypeR, false, 28); });
  harness.DeclareSymbol([] { return new CVarSymbol<VcTextAddr<0>, kTypeS>("s", {1, 0}); });
  harness.DeclareSymbol([] { return new CVarSymbol<VcTextAddr<0>, kTypeS>("u", {2, 0}); });
}

// Stays empty, with zero counts, when not even one block compiles within the limit; CompileTask
// tests text for that.
struct Task {
  std::string text;
  int codeBytes = 0;
  size_t instructions = 0;
};

/// Compiles `text` with code generation, optimisation and layout; answers the code size.
int CompileOnce(CCompileHarness& harness, const std::string& text, size_t* instructions = nullptr) {
  int size = 0;
  // The handler refers to this call's size and instructions, so it has to be installed again
  // before each Compile.
  harness.onSection = [&](CCompileHarness& h, vek::vekl::CPcodesection& section) {
    vek::vekl::GenerateSection(section.parser, section);
    // Numbering comes before address assignment, and the instructions are counted last, so both
    // figures describe the optimised code.
    vek::vekl::APacTable table{};
    int counter = 0;
    h.Sequence().NumberByFrequency(table, counter);
    size = h.Sequence().AssignAddresses();
    if (instructions) *instructions = h.Sequence().Count();
  };
  if (harness.Compile(text) != 0 || harness.ErrorFlag()) return -1;
  return size;
}

// The largest number of blocks whose code stays below the controller's 35 001 bytes.
const Task& task() {
  // Built on the first call and kept, so both benchmarks work on the same text.
  static const Task t = [] {
    CCompileHarness harness;
    harness.SetListing(false);
    Declare(harness);
    Task out;
    std::string body;
    // The size is known only after layout, so each round adds one whole block of 26 lines and
    // compiles the full text again. If n blocks gave 34 900 bytes and n + 1 gave 35 300, n blocks
    // would be kept.
    for (;;) {
      std::string more = body;
      for (const char* line : kBlock) {
        more += line;
        more += '\n';
      }
      const std::string text = "{ main\n" + more + "}";
      size_t count = 0;
      const int size = CompileOnce(harness, text, &count);
      // A size of 35000 is still accepted and 35001 is not. Breaking before the assignments leaves
      // the last text that fitted in out, or nothing if the first round fails.
      if (size < 0 || size > 35000) break;
      body = more;
      out.text = text;
      out.codeBytes = size;
      out.instructions = count;
    }
    return out;
  }();
  return t;
}

void CompileTask(benchmark::State& state) {
  CCompileHarness harness;
  harness.SetListing(false);
  Declare(harness);
  // Fetched before the timed loop, so that growing the text is not measured.
  const Task& t = task();
  if (t.text.empty()) {
    state.SkipWithError("the generated task does not compile");
    return;
  }
  for (auto _ : state) {
    if (CompileOnce(harness, t.text) < 0) {
      state.SkipWithError("the generated task does not compile");
      // SkipWithError does not leave the loop by itself, hence the break.
      break;
    }
  }
  state.counters["code bytes"] = t.codeBytes;
  state.counters["instructions"] = static_cast<double>(t.instructions);
  // Counts source characters, not code bytes, as in ScanTaskOnly, which makes the two rates
  // comparable.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.text.size()));
}

void ScanTaskOnly(benchmark::State& state) {
  CCompileHarness harness;
  Declare(harness);
  for (auto _ : state) benchmark::DoNotOptimize(harness.Scan(task().text).size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(task().text.size()));
}

BENCHMARK(CompileTask)->Unit(benchmark::kMillisecond);
BENCHMARK(ScanTaskOnly)->Unit(benchmark::kMillisecond);

}  // namespace

// The strings repeat the registered function names and have to change with them.
int main(int argc, char** argv) { return vek::bench::runWithRatios(argc, argv, {{"CompileTask", "ScanTaskOnly"}}); }
