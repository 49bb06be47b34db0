// Reading the declarations of tasks in a load session: a module of 10 tasks, each with 60
// locals, 200 constants and the same 20 referenced data packages, compiled with the session's
// data-file cache (each package read once a run) beside the same with the cache emptied before
// every task's references, so that every reference reads its file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "client_context.h"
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

// With 20 packages each, the 10 tasks make 200 references a run: 20 file reads with the cache, 200
// without.
constexpr int kTasks = 10;
constexpr int kLocals = 60;
constexpr int kConstants = 200;
constexpr int kPackages = 20;
constexpr int kPackageVariables = 40;

/// The converter that empties the session's data-file cache before it reads its declarations.
class UncachedTaskConv : public CTaskConv {
 public:
  using CTaskConv::CTaskConv;
  // One clearing per task is enough to make each reference miss, because a task names each package
  // once; what it drops are the packages the task before it had read. A thread without a context
  // has nothing to clear.
  void ReadDeclarations() override {
    if (CClientContext* context = CClientContext::GetThreadContextSlot()) context->ClearDataFileCache();
    CTaskConv::ReadDeclarations();
  }
};

// Matches the signature of ConverterCreator; only the path is needed here.
std::unique_ptr<CConv> uncachedConverter(const std::string&, const std::string& path, CClientContext*) {
  return std::make_unique<UncachedTaskConv>(path);
}

// Builds a task whose CODE section is empty, so that the work lies in its constants, package
// references and locals.
std::string task(int number) {
  std::string text = "{ TASK\r\n  Ln = " + std::to_string(number) + "\r\n  Priority = 5\r\n  Cycle = 1s\r\n}\r\n";
  text += "{ Const\r\n";
  for (int i = 0; i < kConstants; ++i) text += "  I c" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
  text += "}\r\n{ VPac\r\n";
  // The names P0 to P19 are the same in every task, which is what gives the cache something to
  // share between tasks.
  for (int i = 0; i < kPackages; ++i) text += "  P" + std::to_string(i) + "\r\n";
  text += "}\r\n{ Locals\r\n";
  for (int i = 0; i < kLocals; ++i) text += "  X l" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
  return text + "}\r\n{ CODE\r\n}\r\n";
}

// Writes the packages, the tasks and their list, then sets up the context over them; the
// destructor goes the other way, context first and folder last.
struct Module {
  Module() {
    folder = std::filesystem::temp_directory_path() / ("decl_bench_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder / "M");
    std::ofstream(folder / "Modules.Dir");
    std::ofstream(folder / "M" / "exists.mod", std::ios::binary) << "Mod1\r\n1 2\r\n";
    // The packages take Ln 20 to 39 and the tasks 1 to 10, so the two ranges stay apart.
    for (int p = 0; p < kPackages; ++p) {
      std::ofstream package(folder / "M" / ("P" + std::to_string(p) + ".dpe"), std::ios::binary);
      package << "{ VPac\r\n  Ln = " << 20 + p << "\r\n}\r\n{ Variables\r\n";
      // The package number is part of the variable name, as in p3v7, so the 800 names differ
      // although each task refers to all the packages.
      for (int v = 0; v < kPackageVariables; ++v) package << "  X p" << p << "v" << v << "\r\n";
      package << "}\r\n";
    }
    std::ofstream list(folder / "M" / "Tasks.mdl", std::ios::binary);
    list << "{ Task\r\n";
    for (int i = 0; i < kTasks; ++i) {
      std::ofstream(folder / "M" / ("T" + std::to_string(i) + ".tse"), std::ios::binary) << task(i + 1);
      list << " T" << i << "\r\n";
    }
    list << "}\r\n";
    // The list must be flushed and closed before the context is set up; left to its destructor,
    // that would happen after the call.
    list.close();
    VEKSetVirtContextDomain(2, (folder / "M").string().c_str(), &context, 0, nullptr);
  }
  ~Module() {
    VEKReleaseVirtContextDomain(context);
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
  VEKVirtContext context = nullptr;
};

Module* g_module = nullptr;

// Times the same list with the registered converter, when `creator` is null, or with the given
// one. The session lives through all iterations, so its cache would too if the loop did not empty
// it.
void Compile(benchmark::State& state, ConverterCreator creator) {
  const ConverterCreator saved = creator ? SetConverterCreator(ConverterRow::TaskSource, creator) : nullptr;
  void* made = nullptr;
  component::createObject<CVEKload>(module(), nullptr, IID_IVEKload, &made);
  // Goes through IVEKload because that is the type behind the void pointer; only from there can
  // the cast find the start of the CVEKload.
  auto* session = static_cast<CVEKload*>(static_cast<IVEKload*>(made));
  session->put_ShowErrorMessages(0);
  session->put_ShowProgressMessages(0);
  session->SetVirtualContextHandle(g_module->context);
  session->SetPhaseChecks(false);
  BSTR name = bstrAlloc(cp::ansiToWide("Mod:Tasks.mdl"));
  IJob* job = nullptr;
  session->AddJob(name, nullptr, &job);
  job->Release();
  bstrFree(name);
  for (auto _ : state) {
    // Each run reads the packages afresh, as phase 1 of a checked run starts.
    session->ClearDataFileCache();
    session->DoJobs();
    VARIANT_BOOL ok = 0;
    session->get_AllOK(&ok);
    if (!ok) state.SkipWithError("the compile failed");
  }
  session->Release();
  // Restored after the session is released, so that a later benchmark with a null creator again
  // gets the converter registered before.
  if (creator) SetConverterCreator(ConverterRow::TaskSource, saved);
}

void DeclarationsCached(benchmark::State& state) { Compile(state, nullptr); }
void DeclarationsUncached(benchmark::State& state) { Compile(state, &uncachedConverter); }

BENCHMARK(DeclarationsCached)->Unit(benchmark::kMillisecond);
BENCHMARK(DeclarationsUncached)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  VEKmsgRegProcClient("Bench", 0, nullptr, 0, 0);
  benchmark::Initialize(&argc, argv);
  // Lives in main so that it outlasts all benchmark runs, and its files are deleted when main
  // returns.
  Module folder;
  g_module = &folder;
  vek::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // These names must match the functions registered with BENCHMARK, since the results are reported
  // under them.
  reporter.printRatio("DeclarationsCached", "DeclarationsUncached");
  benchmark::Shutdown();
  VEKmsgUnRegProcClient(0, 0);
  return 0;
}
