// Test-host commands on the shared heap.
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/shared_heap.h"
#include "testkit/host_commands.h"
#include "vekglib/shared_heap.h"

using namespace vek::testkit;

VEK_HOST_COMMAND("attach") {
  VEKlibUseSharedMemory();
  if (!vek::rt::heapInUse()) throw std::runtime_error("no shared heap");
  return "";
}

VEK_HOST_COMMAND("detach") {
  VEKlibUnUseSharedMemory();
  return "";
}

VEK_HOST_COMMAND("alloc") { return std::to_string(vek::sharedOffset(VEKSharedNew(uint32_t(hostNumber(args.at(0)))))); }

VEK_HOST_COMMAND("free") {
  VEKSharedDelete(vek::sharedAddress(uint32_t(hostNumber(args.at(0)))));
  return "";
}

VEK_HOST_COMMAND("write") {
  auto bytes = fromHex(args.at(1));
  std::memcpy(vek::sharedAddress(uint32_t(hostNumber(args.at(0)))), bytes.data(), bytes.size());
  return "";
}

VEK_HOST_COMMAND("read") {
  return toHex(vek::sharedAddress(uint32_t(hostNumber(args.at(0)))), size_t(hostNumber(args.at(1))));
}

VEK_HOST_COMMAND("proccount") {
  auto* h = vek::rt::heapHeader();
  if (!h) throw std::runtime_error("no shared heap");
  return std::to_string(__atomic_load_n(&h->processCount, __ATOMIC_SEQ_CST));
}

VEK_HOST_COMMAND("maxsize") { return std::to_string(VEKlibGetMaximumSharedHeapSize()); }

VEK_HOST_COMMAND("committed") {
  int32_t committed = 0;
  VEKlibGetSharedHeapInfo(nullptr, &committed, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return std::to_string(committed);
}

// stress <threads> <rounds> <seed>: each thread allocates and frees blocks of random sizes,
// fills each with its own pattern and checks the pattern before freeing it.
VEK_HOST_COMMAND("stress") {
  const unsigned threads = unsigned(hostNumber(args.at(0)));
  const unsigned rounds = unsigned(hostNumber(args.at(1)));
  const unsigned seed = unsigned(hostNumber(args.at(2)));
  std::atomic<unsigned> failures{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::mt19937 rng(seed * 131 + t);
      struct Held {
        unsigned char* p;
        uint32_t size;
        unsigned char pattern;
      };
      std::vector<Held> held;
      for (unsigned r = 0; r < rounds; ++r) {
        if (held.size() < 64 && (held.empty() || rng() % 3 != 0)) {
          uint32_t size = rng() % 8 == 0 ? 513 + rng() % 20000 : rng() % 513;
          auto* p = static_cast<unsigned char*>(VEKSharedNew(size));
          unsigned char pattern = (unsigned char)(rng() | 1);
          std::memset(p, pattern, size ? size : 8);
          held.push_back({p, size ? size : 8, pattern});
        } else {
          size_t i = rng() % held.size();
          Held h = held[i];
          held.erase(held.begin() + long(i));
          for (uint32_t k = 0; k < h.size; ++k)
            if (h.p[k] != h.pattern) {
              ++failures;
              break;
            }
          VEKSharedDelete(h.p);
        }
      }
      for (const Held& h : held) {
        for (uint32_t k = 0; k < h.size; ++k)
          if (h.p[k] != h.pattern) {
            ++failures;
            break;
          }
        VEKSharedDelete(h.p);
      }
    });
  }
  for (auto& th : pool) th.join();
  if (failures) throw std::runtime_error(std::to_string(failures.load()) + " blocks were overwritten");
  return "";
}

VEK_HOST_COMMAND("heapcheck") {
  std::string problem = vek::rt::checkHeapConsistency();
  if (!problem.empty()) throw std::runtime_error(problem);
  return "";
}

// heappairs <shared|malloc> <count>: allocates and frees `count` blocks of 8..512 bytes in turn,
// from the shared heap or from the C library's heap (the benchmark's pairs in several processes).
VEK_HOST_COMMAND("heappairs") {
  const bool shared = args.at(0) == "shared";
  const uint64_t count = hostNumber(args.at(1));
  uint32_t sizes[1024];
  uint32_t x = 12345;
  for (uint32_t& s : sizes) {
    x = x * 1103515245u + 12345u;
    s = 8 + (x >> 8) % 505;
  }
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t n = sizes[i & 1023];
    void* p = shared ? VEKSharedNew(n) : std::malloc(n);
    *static_cast<volatile char*>(p) = 1;
    if (shared)
      VEKSharedDelete(p);
    else
      std::free(p);
  }
  return "";
}

// churn <threads> <seed>: threads that allocate and free blocks of random sizes (small ones and
// large ones of up to 130000 bytes, most of them of the lengths the large blocks' lists keep)
// until the process ends or is killed; replies once every thread has gone through 500 rounds.
VEK_HOST_COMMAND("churn") {
  const unsigned threads = unsigned(hostNumber(args.at(0)));
  const unsigned seed = unsigned(hostNumber(args.at(1)));
  auto* started = new std::atomic<unsigned>{0};  // the threads outlive the command
  for (unsigned t = 0; t < threads; ++t) {
    std::thread([started, seed, t] {
      VEKlibUseSharedMemory();
      std::mt19937 rng(seed * 977 + t);
      std::vector<void*> held;
      for (uint64_t r = 0;; ++r) {
        if (r == 500) ++*started;
        if (held.size() < 8 && (held.empty() || rng() % 2 == 0)) {
          const uint32_t size = rng() % 4 == 0 ? rng() % 513 : 513 + rng() % 130000;
          auto* p = static_cast<char*>(VEKSharedNew(size));
          std::memset(p, 0x5C, size < 64 ? (size ? size : 8) : 64);
          p[size ? size - 1 : 0] = 0x5C;
          held.push_back(p);
        } else {
          const size_t i = rng() % held.size();
          VEKSharedDelete(held[i]);
          held.erase(held.begin() + long(i));
        }
      }
    }).detach();
  }
  while (started->load() < threads) std::this_thread::yield();
  return "";
}
