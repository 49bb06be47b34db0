// Shared heap allocation beside glibc's malloc, small and large sizes, 1 and 8 threads.
// Run through vek-isolate so that the benchmark has a heap of its own:
//   build/default/bin/vek-isolate build/default/bin/shared_heap_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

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
    if (Shared) VEKSharedDelete(p); else std::free(p);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void SharedSmall(benchmark::State& s) { pairs<true>(s, 8, 512); }
void MallocSmall(benchmark::State& s) { pairs<false>(s, 8, 512); }
void SharedLarge(benchmark::State& s) { pairs<true>(s, 1024, 65536); }
void MallocLarge(benchmark::State& s) { pairs<false>(s, 1024, 65536); }

}  // namespace

BENCHMARK(SharedSmall)->Threads(1)->Threads(8);
BENCHMARK(MallocSmall)->Threads(1)->Threads(8);
BENCHMARK(SharedLarge)->Threads(1)->Threads(8);
BENCHMARK(MallocLarge)->Threads(1)->Threads(8);

BENCHMARK_MAIN();
