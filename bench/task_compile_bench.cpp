// Compiling task sources through the task converter in a load session: one task of close to
// 35000 bytes of code, and a module of 50 tasks through its load list; each with the converter's
// compile arena beside the same compile with a general allocator (malloc and free for every
// symbol, node and instruction) in its place.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "converter.h"
#include "ratio_reporter.h"
#include "session.h"
#include "task_conv.h"
#include "vekglib/bstr.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"
#include "vekglib/virtual_drives.h"
#include "vekload_module.h"

using namespace vek;
using namespace vek::load;

namespace {

constexpr int kBigStatements = 9800;  // 3 bytes each: about 32 KB of code in 252 blocks with their jumps
constexpr int kModuleTasks = 50;
constexpr int kModuleStatements = 200;

/// The general allocator as a compile arena: every request from malloc, every release to free.
class MallocArena final : public vekl::IFastArena {
 public:
  // A request of 0 bytes is raised to 1, because malloc(0) may return null, and the next test
  // would then report it as out of memory.
  void* Allocate(size_t size) override {
    void* memory = std::malloc(size ? size : 1);
    if (!memory) throw std::bad_alloc();
    return memory;
  }
  void Free(void* memory) override { std::free(memory); }
};

// The converter under test with only its arena exchanged, so the time between the paired
// benchmarks differs by the allocator alone.
class MallocTaskConv : public CTaskConv {
 public:
  // The arena is handed over in the constructor body because the base class is built before
  // arena_; by then the member exists.
  explicit MallocTaskConv(std::string path) : CTaskConv(std::move(path)) { UseArena(&arena_); }
  // Members are destroyed before the base destructor runs, so the arena is detached here;
  // otherwise the base would still hold a pointer to an arena that is gone.
  ~MallocTaskConv() override { UseArena(nullptr); }

 private:
  MallocArena arena_;
};

std::unique_ptr<CConv> mallocConverter(const std::string&, const std::string& path, CClientContext*) {
  return std::make_unique<MallocTaskConv>(path);
}

// Builds a task source with `number` as its Ln, written as two hex digits: task 50 gets 0x32. The
// head comes to 62 characters for such numbers, well within the 96 of the buffer.
std::string task(int number, int statements) {
  char head[96];
  std::snprintf(head, sizeof head, "{ TASK\r\n  Ln = 0x%02X\r\n  Priority = 5\r\n  Cycle = 1s\r\n}\r\n{ CODE\r\n",
                number);
  std::string text = head;
  // The operand runs from 0 to 199 and starts again, so a module task of 200 statements has each
  // value once.
  for (int i = 0; i < statements; ++i) text += "Delay " + std::to_string(i % 200) + "\r\n";
  return text + "}\r\n";
}

// The sources on disk and the virtual context that leads to them. The constructor writes the files
// before it sets up the context; the destructor releases the context before it deletes the folder.
struct Module {
  Module() {
    folder = std::filesystem::temp_directory_path() / ("task_bench_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder / "M");
    std::ofstream(folder / "Modules.Dir");
    std::ofstream(folder / "M" / "exists.mod", std::ios::binary) << "Mod1\r\n1 2\r\n";
    std::ofstream(folder / "M" / "Big.tse", std::ios::binary) << task(1, kBigStatements);
    std::ofstream list(folder / "M" / "Tasks.mdl", std::ios::binary);
    list << "{ Task\r\n";
    // T0 to T49 get the numbers 1 to 50, so no two tasks of the list share one.
    for (int i = 0; i < kModuleTasks; ++i) {
      std::ofstream(folder / "M" / ("T" + std::to_string(i) + ".tse"), std::ios::binary)
          << task(i + 1, kModuleStatements);
      list << " T" << i << "\r\n";
    }
    list << "}\r\n";
    // Closed by hand so that the list is complete on disk before the context is set up; the
    // stream's own destructor would run only after that call.
    list.close();
    VEKSetVirtContextDomain(2, (folder / "M").string().c_str(), &context, 0, nullptr);
  }
  ~Module() {
    VEKReleaseVirtContextDomain(context);
    // With an error code remove_all reports a failure instead of throwing, which in a destructor
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
  VEKVirtContext context = nullptr;
};

Module* g_module = nullptr;

// Times repeated runs of one job in one session; making the session and adding the job stay
// outside the clock. A null creator leaves the registered converter in place. g_module must be set
// before the call.
void Compile(benchmark::State& state, const char* file, ConverterCreator creator) {
  const ConverterCreator saved = creator ? SetConverterCreator(ConverterRow::TaskSource, creator) : nullptr;
  void* made = nullptr;
  component::createObject<CVEKload>(module(), nullptr, IID_IVEKload, &made);
  // The void pointer holds an IVEKload, so it is cast back to that first; a direct cast to
  // CVEKload would skip the adjustment between base and derived.
  auto* session = static_cast<CVEKload*>(static_cast<IVEKload*>(made));
  session->put_ShowErrorMessages(0);
  session->put_ShowProgressMessages(0);
  session->SetVirtualContextHandle(g_module->context);
  session->SetPhaseChecks(false);
  BSTR name = bstrAlloc(cp::ansiToWide(file));
  IJob* job = nullptr;
  session->AddJob(name, nullptr, &job);
  job->Release();
  bstrFree(name);
  for (auto _ : state) {
    session->DoJobs();
    VARIANT_BOOL ok = 0;
    session->get_AllOK(&ok);
    if (!ok) state.SkipWithError("the compile failed");
  }
  session->Release();
  // The creator is set outside the session and would reach the next benchmark, so the saved one is
  // put back. The test is on `creator`, the same condition under which it was exchanged.
  if (creator) SetConverterCreator(ConverterRow::TaskSource, saved);
}

void BigTaskArena(benchmark::State& state) { Compile(state, "Mod:Big.tse", nullptr); }
void BigTaskMalloc(benchmark::State& state) { Compile(state, "Mod:Big.tse", &mallocConverter); }
void ModuleArena(benchmark::State& state) { Compile(state, "Mod:Tasks.mdl", nullptr); }
void ModuleMalloc(benchmark::State& state) { Compile(state, "Mod:Tasks.mdl", &mallocConverter); }

BENCHMARK(BigTaskArena)->Unit(benchmark::kMillisecond);
BENCHMARK(BigTaskMalloc)->Unit(benchmark::kMillisecond);
BENCHMARK(ModuleArena)->Unit(benchmark::kMillisecond);
BENCHMARK(ModuleMalloc)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  VEKmsgRegProcClient("Bench", 0, nullptr, 0, 0);
  benchmark::Initialize(&argc, argv);
  Module folder;
  // Registered benchmark functions receive only their State, so the folder reaches Compile through
  // this pointer, set before the run starts.
  g_module = &folder;
  vek::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("BigTaskArena", "BigTaskMalloc");
  reporter.printRatio("ModuleArena", "ModuleMalloc");
  benchmark::Shutdown();
  VEKmsgUnRegProcClient(0, 0);
  return 0;
}
