// Shared heap allocation beside glibc's malloc, small and large sizes, 1 and 8 threads, and small
// sizes in 8 processes at once; prints the ratio of each to malloc's, and of the small pairs to
// those of Boost.Interprocess's managed shared memory (where its headers are installed), the
// shared memory a programmer would otherwise pick. Run through vek-isolate so that the benchmark
// has a heap of its own:
//   build/default/bin/vek-isolate build/default/bin/shared_heap_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<boost/interprocess/managed_shared_memory.hpp>)
#include <boost/interprocess/managed_shared_memory.hpp>
#define VEK_BENCH_BOOST 1
#endif

#include "ratio_reporter.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "vekglib/shared_heap.h"

namespace {

std::vector<uint32_t> sizes(uint32_t low, uint32_t high) {
  std::vector<uint32_t> v;
  uint32_t x = 12345;
  for (int i = 0; i < 1024; ++i) {
    x = x * 1103515245u + 12345u;
    v.push_back(low + (x >> 8) % (high - low + 1));
  }
  return v;
}

template <bool Shared>
void pairs(benchmark::State& state, uint32_t low, uint32_t high) {
  const auto list = sizes(low, high);
  size_t i = 0;
  for (auto _ : state) {
    const uint32_t n = list[i++ & 1023];
    void* p = Shared ? VEKSharedNew(n) : std::malloc(n);
    benchmark::DoNotOptimize(p);
    if (Shared)
      VEKSharedDelete(p);
    else
      std::free(p);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

#ifdef VEK_BENCH_BOOST
// A managed segment of Boost.Interprocess, one for the program, named after the machine's
// namespace so that parallel runs do not meet; removed when the program ends.
class BoostSegment {
 public:
  BoostSegment() : name_(segmentName()) {
    boost::interprocess::shared_memory_object::remove(name_.c_str());
    segment_ = std::make_unique<boost::interprocess::managed_shared_memory>(boost::interprocess::create_only,
                                                                            name_.c_str(), 64u << 20);
  }
  ~BoostSegment() {
    segment_.reset();
    boost::interprocess::shared_memory_object::remove(name_.c_str());
  }
  boost::interprocess::managed_shared_memory& segment() { return *segment_; }

 private:
  static std::string segmentName() {
    const char* ns = std::getenv("VEK_NAMESPACE");
    return std::string("vek-bench-boost-") + (ns ? ns : "default");
  }
  std::string name_;
  std::unique_ptr<boost::interprocess::managed_shared_memory> segment_;
};

BoostSegment& boostSegment() {
  static BoostSegment segment;
  return segment;
}

void BoostSmall(benchmark::State& state) {
  auto& segment = boostSegment().segment();
  const auto list = sizes(8, 512);
  size_t i = 0;
  for (auto _ : state) {
    void* p = segment.allocate(list[i++ & 1023]);
    benchmark::DoNotOptimize(p);
    segment.deallocate(p);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
#endif

void SharedSmall(benchmark::State& s) { pairs<true>(s, 8, 512); }
void MallocSmall(benchmark::State& s) { pairs<false>(s, 8, 512); }
void SharedLarge(benchmark::State& s) { pairs<true>(s, 1024, 65536); }
void MallocLarge(benchmark::State& s) { pairs<false>(s, 1024, 65536); }

// Eight test hosts on a machine of their own, sharing its heap; each iteration every host makes
// kPairsPerHost pairs, all at once. The time per iteration divided by the pairs is the time of
// one pair of the eight processes together.
constexpr int kHosts = 8;
constexpr int kPairsPerHost = 200000;

void inProcesses(benchmark::State& state, const char* heap) {
  vek::testkit::IsolatedMachine machine;
  std::vector<std::unique_ptr<vek::testkit::HostProcess>> hosts;
  for (int i = 0; i < kHosts; ++i) {
    hosts.push_back(std::make_unique<vek::testkit::HostProcess>(machine));
    hosts.back()->command("attach");
  }
  const std::string line = std::string("heappairs ") + heap + " " + std::to_string(kPairsPerHost);
  for (auto _ : state) {
    for (auto& h : hosts) h->send(line);
    for (auto& h : hosts)
      if (h->readLine(60000) != "ok") state.SkipWithError("a host failed");
  }
  for (auto& h : hosts) h->send("exit");
  for (auto& h : hosts) h->waitExit();
  state.SetItemsProcessed(int64_t(state.iterations()) * kHosts * kPairsPerHost);
}

void SharedSmall8Processes(benchmark::State& s) { inProcesses(s, "shared"); }
void MallocSmall8Processes(benchmark::State& s) { inProcesses(s, "malloc"); }

}  // namespace

BENCHMARK(SharedSmall)->Threads(1)->Threads(8);
BENCHMARK(MallocSmall)->Threads(1)->Threads(8);
BENCHMARK(SharedLarge)->Threads(1)->Threads(8);
BENCHMARK(MallocLarge)->Threads(1)->Threads(8);
#ifdef VEK_BENCH_BOOST
BENCHMARK(BoostSmall)->Threads(1)->Threads(8);
#endif
BENCHMARK(SharedSmall8Processes)->UseRealTime()->Iterations(5);
BENCHMARK(MallocSmall8Processes)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
  // The test hosts lie beside the benchmark.
  const std::string self = argv[0];
  if (!std::getenv("VEK_TESTHOST"))
    setenv("VEK_TESTHOST", (self.substr(0, self.rfind('/') + 1) + "vek-testhost").c_str(), 0);
  vek::bench::interleaveRepetitions(argc, argv);
  return vek::bench::runWithRatios(
      argc, argv,
      {
          {"SharedSmall/threads:1", "MallocSmall/threads:1"},
          {"SharedSmall/threads:8", "MallocSmall/threads:8"},
          {"SharedLarge/threads:1", "MallocLarge/threads:1"},
          {"SharedLarge/threads:8", "MallocLarge/threads:8"},
          {"SharedSmall8Processes/iterations:5/real_time", "MallocSmall8Processes/iterations:5/real_time"},
#ifdef VEK_BENCH_BOOST
          {"SharedSmall/threads:1", "BoostSmall/threads:1"},
          {"SharedSmall/threads:8", "BoostSmall/threads:8"},
#endif
      });
}
