// Optimising and laying out a task's code: the linear walk of the optimiser beside the walk that
// finds its place again by index after each change, and beside layout alone; the ratios, and the
// cost per instruction at 2 500, 5 000 and 10 000 instructions, are printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../vekload/compiler/tests/walk_by_index.h"
#include "vekl/code_layout.h"
#include "vekl/templates.h"

using namespace vek::vekl;

namespace {

// Statements of the kinds the code generator makes, each with something for the optimiser to do.
void Build(VEKcolSeq& seq, int64_t count) {
  seq.Append(new VcOneByteOpc(kOpNoop));
  VcNode* end = seq.Append(new VcOneByteOpc(kOpEndOfTask));
  auto add = [&](VEKcolInstr* instr) { return seq.InsertBefore(end, instr); };
  auto loc = [](int64_t k) { return VcLocAddr<0>{static_cast<uint8_t>(k % 60)}; };
  std::vector<VcBranchInstr*> forward;  // jumps to the start of the next statement
  // The size is tested only between statements. A statement adds at most six instructions, so the
  // sequence can pass count by up to five: for 2500 it ends at 2502.
  for (int64_t k = 0; static_cast<int64_t>(seq.Count()) < count; ++k) {
    VcNode* first = add(new VcOneByteOpc(kOpLineMarker));
    ++first->data->jumpRefs;  // a statement marker
    // Jumps made by the statement before were created without a target and get it here. Clearing
    // the list afterwards keeps the next statement from moving them on.
    for (VcBranchInstr* jump : forward) jump->operand.Retarget(first);
    forward.clear();
    switch (k % 7) {
      case 0:
        // Both pushes carry the same operand, and the pop and push after the addition name the
        // same local: k = 49 gives {9, 49} twice and local 49 twice.
        add(new Vc1pInstr<VcVPacAddr<0>>(kOpXPush, {static_cast<uint8_t>(k % 40), static_cast<uint32_t>(k % 900)}));
        add(new Vc1pInstr<VcVPacAddr<0>>(kOpXPush, {static_cast<uint8_t>(k % 40), static_cast<uint32_t>(k % 900)}));
        add(new VcOneByteOpc(kOpXPlus));
        add(new Vc1pInstr<VcLocAddr<0>>(kOpIPop, loc(k)));
        add(new Vc1pInstr<VcLocAddr<0>>(kOpIPush, loc(k)));
        break;
      case 1:
        add(new Vc1pInstr<VcImmed<uint8_t>>(kOpPush1b, {1}));
        add(new VcOneByteOpc(kOpXPlus));
        add(new Vc1pInstr<VcAPacAddr<0>>(kOpXPop, {static_cast<uint8_t>(k % 4), static_cast<uint8_t>(k % 60)}));
        break;
      case 2: {
        add(new Vc1pInstr<VcLocAddr<0>>(kOpXPush, loc(k)));
        VcNode* jz = add(new VcBranchInstr(kOpJz, VcBranch(nullptr, &seq)));
        forward.push_back(static_cast<VcBranchInstr*>(jz->data));
        add(new Vc1pInstr<VcLocAddr<0>>(0x30, loc(k + 1)));
        break;
      }
      case 3: {
        add(new Vc1pInstr<VcImmed<uint8_t>>(kOpPush1b, {0}));
        add(new VcOneByteOpc(kOpXCmpEq));
        VcNode* jnz = add(new VcBranchInstr(kOpJnz, VcBranch(nullptr, &seq)));
        forward.push_back(static_cast<VcBranchInstr*>(jnz->data));
        break;
      }
      case 4: {
        // A backward jump's target already exists, so it is passed at construction and never
        // enters the forward list.
        VcNode* head = add(new Vc1pInstr<VcLocAddr<0>>(0x33, loc(k)));
        add(new Vc1pInstr<VcLocAddr<0>>(kOpXPush, loc(k)));
        add(new VcBranchInstr(kOpJnz, VcBranch(head, &seq)));
        break;
      }
      case 5: {
        VcNode* jump = add(new VcBranchInstr(kOpJump, VcBranch(nullptr, &seq)));
        forward.push_back(static_cast<VcBranchInstr*>(jump->data));
        add(new Vc1pInstr<VcLocAddr<0>>(0x30, loc(k)));  // dead code
        break;
      }
      default:
        add(new Vc1pInstr<VcImmed<short>>(kOpPush2b, {300}));
        add(new Vc1pInstr<VcImmed<short>>(kOpPush2b, {300}));
        add(new VcOneByteOpc(kOpIPlus));
        add(new Vc1pInstr<VcVPacAddr<0>>(kOpRPop, {70, static_cast<uint32_t>(k % 2000)}));
        break;
    }
  }
  // The last statement has no successor, so its jump, if it made one, goes to the end of the task.
  // At 5000 instructions the last statement is the k % 7 == 3 kind, whose jump gets its target
  // here.
  for (VcBranchInstr* jump : forward) jump->operand.Retarget(end);
}

// Times the pass plus address assignment on a freshly built sequence. The build is repeated in
// each iteration because a pass may change the sequence, and it stays off the clock together with
// the teardown.
template <class Pass>
void Run(benchmark::State& state, Pass pass) {
  std::vector<uint8_t> image(200000);
  for (auto _ : state) {
    state.PauseTiming();
    auto seq = std::make_unique<VEKcolSeq>();
    Build(*seq, state.range(0));
    state.ResumeTiming();
    pass(*seq);
    benchmark::DoNotOptimize(seq->AssignAddresses());
    state.PauseTiming();
    // Freed here while the clock is stopped; left to the end of the scope, the destruction would
    // be timed.
    seq.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void OptimiseAndLayOut(benchmark::State& state) {
  Run(state, [](VEKcolSeq& seq) {
    APacTable table{};
    int counter = 0;
    seq.NumberByFrequency(table, counter);
  });
}

void OptimiseByIndexAndLayOut(benchmark::State& state) { Run(state, vek::vekl::testing::OptimiseByIndex); }

void LayOutOnly(benchmark::State& state) {
  Run(state, [](VEKcolSeq&) {});
}

// Prints the runs as usual, then the ratios between them.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      const size_t slash = name.find('/');
      // Splits a name such as OptimiseAndLayOut/2500 at the slash. Each benchmark here needs a
      // numeric argument, since std::stol throws where no number follows.
      times_[name.substr(0, slash)][std::stol(name.substr(slash + 1))] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // A benchmark that was filtered out gets an empty map, and its missing times read as 0, which
    // show up below as a ratio of 0.00.
    auto& linear = times_["OptimiseAndLayOut"];
    auto& indexed = times_["OptimiseByIndexAndLayOut"];
    auto& layout = times_["LayOutOnly"];
    for (const auto& [n, t] : linear) {
      std::printf("%6ld instructions: optimise+layout / layout alone = %.2f, by index / linear = %.2f\n", n,
                  layout[n] > 0 ? t / layout[n] : 0.0, t > 0 ? indexed[n] / t : 0.0);
    }
    if (linear.count(2500) && linear.count(10000) && linear[2500] > 0) {
      // Four times the time for four times the instructions gives 1.00; sixteen times the time, as
      // with quadratic growth, gives 4.00.
      std::printf("cost per instruction, 10000 against 2500: linear walk %.2f, walk by index %.2f (1.00 is linear)\n",
                  (linear[10000] / 10000) / (linear[2500] / 2500),
                  indexed[2500] > 0 ? (indexed[10000] / 10000) / (indexed[2500] / 2500) : 0.0);
    }
  }

 private:
  // Keyed by benchmark name without its argument, then by instruction count.
  std::map<std::string, std::map<long, double>> times_;
};

}  // namespace

// Finalize looks these function names up as text, so a renamed benchmark must be renamed there
// too. The shared unit lets the times be divided directly.
BENCHMARK(OptimiseAndLayOut)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(OptimiseByIndexAndLayOut)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(LayOutOnly)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
