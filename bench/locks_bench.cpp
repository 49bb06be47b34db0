// Cross-process locks and the locale functions: an uncontended lock/unlock pair beside a raw futex
// and a process-shared pthread mutex, the lock taking turns between two processes beside a
// process-shared pthread mutex doing the same, and the case-insensitive equal and hash of 16-byte
// names beside strcasecmp; prints the ratios. Run through vek-isolate so that the heap is the
// benchmark's own:
//   build/default/bin/vek-isolate build/default/bin/locks_bench
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/process.h"
#include "ratio_reporter.h"
#include "testkit/plain_locks.h"
#include "vekglib/locale.h"
#include "vekglib/locks.h"
#include "vekglib/shared_heap.h"

namespace {

std::string g_testHost;

void UncontendedLockUnlock(benchmark::State& state) {
  const uint32_t lock = 5000000 + 8 * uint32_t(state.thread_index());
  for (auto _ : state) {
    VEKlibGCSLock(lock, -1);
    VEKlibGCSUnlock(lock);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// An uncontended pair of a plain lock, the references of the library's pair.
template <class Lock>
void plainPair(benchmark::State& state) {
  Lock lock;
  for (auto _ : state) {
    lock.lock();
    lock.unlock();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void RawFutexLockUnlock(benchmark::State& state) { plainPair<vek::testkit::PlainFutexLock>(state); }
void SharedPthreadLockUnlock(benchmark::State& state) { plainPair<vek::testkit::PlainSharedMutex>(state); }

void PthreadTwoProcessHandOff(benchmark::State& state) {
  vek::testkit::PlainSharedHandOff handOff;
  if (!handOff.started()) {
    state.SkipWithError("cannot start the partner");
    return;
  }
  for (auto _ : state) handOff.turn();
  state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}

// One iteration: this process adds 1 to an even word under the lock, then the other process adds
// 1 to the odd word under the same lock: the lock goes from one process to the other and back.
void TwoProcessHandOff(benchmark::State& state) {
  const uint32_t lock = 6000000;
  auto* word = static_cast<volatile uint32_t*>(VEKSharedNew(4));
  *word = 0;
  vek::platform::ChildProcess child;
  vek::platform::ChildProcess::Options options;
  options.pipeStdin = options.pipeStdout = true;
  if (vek::platform::ChildProcess::start({g_testHost}, options, child)) {
    state.SkipWithError("cannot start vek-testhost");
    return;
  }
  child.writeStdin("handoff " + std::to_string(lock) + " " +
                   std::to_string(vek::sharedOffset(const_cast<uint32_t*>(word))) + "\n");
  for (auto _ : state) {
    for (bool done = false; !done;) {
      VEKlibGCSLock(lock, -1);
      const uint32_t v = *word;
      if (!(v & 1)) {
        *word = v + 1;
        done = true;
      }
      VEKlibGCSUnlock(lock);
    }
  }
  for (bool stopped = false; !stopped;) {  // let the other process finish its turn, then stop it
    VEKlibGCSLock(lock, -1);
    if (!(*word & 1)) {
      *word = 0xFFFFFFFFu;
      stopped = true;
    }
    VEKlibGCSUnlock(lock);
  }
  child.closeStdin();
  int code = 0;
  child.wait(10000, code);
  state.SetItemsProcessed(int64_t(state.iterations()) * 2);
  VEKSharedDelete(const_cast<uint32_t*>(word));
}

struct Names {
  std::vector<std::string> a, b;
};

const Names& names() {
  static const Names n = [] {
    Names out;
    std::mt19937 rng(7);
    for (int i = 0; i < 1024; ++i) {
      std::string s(16, ' '), t(16, ' ');
      for (int k = 0; k < 16; ++k) {
        const char c = char('a' + rng() % 26);
        s[size_t(k)] = rng() % 2 ? char(c - 32) : c;
        t[size_t(k)] = rng() % 2 ? char(c - 32) : c;
      }
      if (i % 4 == 0) t[15] = 'z' == t[15] ? 'y' : 'z';
      out.a.push_back(s);
      out.b.push_back(t);
    }
    return out;
  }();
  return n;
}

// Runs `f` on the name pairs in turn, one pair per iteration.
template <class F>
void overNames(benchmark::State& state, F f) {
  const Names& n = names();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(n.a[i & 1023].c_str(), n.b[i & 1023].c_str()));
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void LocaleEqual16(benchmark::State& state) {
  overNames(state, [](const char* a, const char* b) { return vek::locale::equal(a, b); });
}
void Strcasecmp16(benchmark::State& state) {
  overNames(state, [](const char* a, const char* b) { return ::strcasecmp(a, b) == 0; });
}
void LocaleHash16(benchmark::State& state) {
  overNames(state, [](const char* a, const char*) { return vek::locale::hash(a); });
}

}  // namespace

// The locks and their references are repeated in random interleaving (main), so that a busy
// machine disturbs both alike; the ratios are those of the medians.
BENCHMARK(UncontendedLockUnlock)->Threads(1)->Threads(4)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(RawFutexLockUnlock)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(SharedPthreadLockUnlock)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(TwoProcessHandOff)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(PthreadTwoProcessHandOff)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(LocaleEqual16);
BENCHMARK(Strcasecmp16);
BENCHMARK(LocaleHash16);

int main(int argc, char** argv) {
  const std::string self = argv[0];
  g_testHost = self.substr(0, self.rfind('/') + 1) + "vek-testhost";
  vek::bench::interleaveRepetitions(argc, argv);
  return vek::bench::runWithRatios(
      argc, argv,
      {{"UncontendedLockUnlock/repeats:9/threads:1", "RawFutexLockUnlock/repeats:9"},
       {"UncontendedLockUnlock/repeats:9/threads:1", "SharedPthreadLockUnlock/repeats:9"},
       {"TwoProcessHandOff/repeats:5/real_time", "PthreadTwoProcessHandOff/repeats:5/real_time"},
       {"LocaleEqual16", "Strcasecmp16"}});
}
