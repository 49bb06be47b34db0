// DoJobs of a load list of 500 entries on converters that only count their phases, beside the
// same converters' phases called in a plain loop: what the session adds per step (the phase
// entry, the flush of the library messages and the window-message pump after every child).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "converter.h"
#include "ratio_reporter.h"
#include "session.h"
#include "vekglib/messages.h"
#include "vekglib/virtual_drives.h"
#include "vekload_module.h"

using namespace vek;
using namespace vek::load;

namespace {

constexpr int kEntries = 500;

// Stands in for a real converter at almost no cost. RunPhase adds the phase number rather than 1,
// so phases 0 to 19 add 190 to the sum.
class CountingConverter : public CBinConv {
 public:
  explicit CountingConverter(std::string path) : CBinConv(std::move(path)) {}
  bool RunPhase(int n) override {
    phases += n;
    benchmark::DoNotOptimize(phases);
    return false;
  }
  int phases = 0;
};

// Both benchmarks create their converters here, so they run the same phase code and differ in what
// surrounds it.
std::unique_ptr<CConv> counting(const std::string&, const std::string& path, CClientContext*) {
  return std::make_unique<CountingConverter>(path);
}

struct ModuleFolder {
  ModuleFolder() {
    // The random suffix keeps runs at the same time out of each other's folders.
    folder = std::filesystem::temp_directory_path() / ("vekload_bench_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder / "M");
    std::ofstream(folder / "Modules.Dir");
    std::ofstream list(folder / "M" / "Load.mdl", std::ios::binary);
    list << "{ Task\r\n";
    for (int i = 0; i < kEntries; ++i) list << " T" << i << " /L\r\n";
    list << "}\r\n";
    // Closing writes out the buffered entries, T0 to T499, before the folder is handed to the
    // virtual context.
    list.close();
    VEKSetVirtContextDomain(2, (folder / "M").string().c_str(), &context, 0, nullptr);
  }
  ~ModuleFolder() {
    // The context is released before the folder it refers to is deleted.
    VEKReleaseVirtContextDomain(context);
    // With an error code remove_all reports a failure instead of throwing, which would end the
    // program from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
  VEKVirtContext context = nullptr;
};

ModuleFolder* g_module = nullptr;

void DoJobsOfAList(benchmark::State& state) {
  // Swapped before the job is added and put back at the end, so the counting converters do not
  // outlast this benchmark.
  const ConverterCreator saved = SetConverterCreator(ConverterRow::TaskSource, &counting);
  void* made = nullptr;
  component::createObject<CVEKload>(module(), nullptr, IID_IVEKload, &made);
  // The pointer was requested as IVEKload, so it must leave void* as that type; casting straight
  // to the class could give a wrong address.
  auto* session = static_cast<CVEKload*>(static_cast<IVEKload*>(made));
  session->put_ShowErrorMessages(0);
  session->put_ShowProgressMessages(0);
  session->SetVirtualContextHandle(g_module->context);
  // The counting converters compile nothing: the walk runs every phase without the load checks.
  session->SetPhaseChecks(false);
  const std::u16string name = u"Mod:Load.mdl";
  BSTR file = bstrAlloc(name);
  IJob* job = nullptr;
  session->AddJob(file, nullptr, &job);
  job->Release();
  bstrFree(file);
  // The session and its job are set up once, outside the timing, and each pass runs the same job
  // again.
  for (auto _ : state) benchmark::DoNotOptimize(session->DoJobs());
  // One pass counts 500 entries times 20 phases, 10000 items, as in the plain loop, so the rates
  // compare directly.
  state.SetItemsProcessed(state.iterations() * kEntries * 20);
  session->Release();
  SetConverterCreator(ConverterRow::TaskSource, saved);
}

void PlainLoopOfPhases(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::unique_ptr<CConv>> converters;
    converters.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) converters.push_back(counting("", "T" + std::to_string(i) + ".Tse", nullptr));
    // The phase is the outer loop: all converters finish phase n before one starts n + 1.
    for (int n = 0; n < 20; ++n)
      for (auto& c : converters) c->RunPhase(n);
    benchmark::DoNotOptimize(converters.back().get());
  }
  state.SetItemsProcessed(state.iterations() * kEntries * 20);
}

}  // namespace

BENCHMARK(DoJobsOfAList)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(PlainLoopOfPhases)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  VEKmsgRegProcClient("load_session_bench", 0, nullptr, 0, 0);
  ModuleFolder folder;
  g_module = &folder;
  vek::bench::interleaveRepetitions(argc, argv);
  // The result is kept so that the unregistering below still runs before main returns.
  const int result =
      vek::bench::runWithRatios(argc, argv, {{"DoJobsOfAList/repeats:5", "PlainLoopOfPhases/repeats:5"}});
  g_module = nullptr;
  VEKmsgUnRegProcClient(0, 0);
  return result;
}
