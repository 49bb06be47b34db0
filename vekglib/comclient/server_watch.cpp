// The watch of a tool's issued requests: a request whose server has ended without finishing it
// completes with ComErr 2, however its tool waits for it.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "comclient/request_queue.h"

namespace vek::com {
namespace {

/// How often the watch looks whether the servers of the issued requests still run.
constexpr auto kLookInterval = std::chrono::milliseconds(200);

struct Issued {
  uint32_t generation;
  int32_t code;
};

struct Watch {
  std::mutex lock;
  std::condition_variable changed;
  std::unordered_map<uint32_t, Issued> issued;  ///< by block offset
  std::thread thread;
  bool stopping = false;
  bool sleeping = false;  ///< the thread waits until a block is issued, with no look due
};

// Never destroyed: tools issue requests until the library is unloaded.
Watch& watch() {
  static Watch* w = new Watch();
  return *w;
}

// A block whose server has gone: done with ComErr 2 through the normal completion.
void abandon(uint32_t crtb, int32_t code) {
  const VEKcrtb* b = crtbAt(crtb);
  VEKcrtb finished;
  std::memcpy(&finished, b, VEKcrtbTravelSize);
  finished.ComErr = kComErrNoServer;
  finished.ModErr = 0;
  finished.AnswLen = 0;
  complete(crtb, finished, code);
}

// One look: the fates of the servers are read under the server record's lock, the blocks are
// then taken out of the watch under its own, and completed outside both, since a completion
// reports and posts.
void look(Watch& w, const std::vector<std::pair<uint32_t, Issued>>& snapshot) {
  std::vector<uint32_t> generations;
  generations.reserve(snapshot.size());
  for (const auto& entry : snapshot) generations.push_back(entry.second.generation);
  std::vector<ServerFate> fates(snapshot.size());
  serverFates(generations.data(), fates.data(), snapshot.size());
  std::vector<std::pair<uint32_t, int32_t>> abandoned;
  {
    std::lock_guard guard(w.lock);
    for (size_t i = 0; i < snapshot.size(); ++i) {
      const auto [crtb, issued] = snapshot[i];
      const auto it = w.issued.find(crtb);
      // Forgotten or issued again meanwhile: the next look sees it as it is now.
      if (it == w.issued.end() || it->second.generation != issued.generation) continue;
      // A block stays allocated while it is watched, so its state may be read here.
      if (loadState(*crtbAt(crtb)) != kStateIssued) {
        w.issued.erase(it);
      } else if (fates[i] == ServerFate::Gone) {
        w.issued.erase(it);
        abandoned.emplace_back(crtb, issued.code);
      }
    }
  }
  for (const auto& [crtb, code] : abandoned) abandon(crtb, code);
}

// Looks at most once an interval, however many blocks are issued and forgotten meanwhile: a
// tool that issues one request after the other costs the thread no wake-up for each.
void run(Watch& w) {
  std::unique_lock guard(w.lock);
  while (!w.stopping) {
    if (w.issued.empty()) {
      w.sleeping = true;
      w.changed.wait(guard, [&w] { return w.stopping || !w.issued.empty(); });
      w.sleeping = false;
      continue;
    }
    const auto due = std::chrono::steady_clock::now() + kLookInterval;
    w.changed.wait_until(guard, due, [&w] { return w.stopping; });
    if (w.stopping || w.issued.empty()) continue;
    const std::vector<std::pair<uint32_t, Issued>> snapshot(w.issued.begin(), w.issued.end());
    guard.unlock();
    look(w, snapshot);
    guard.lock();
  }
}

}  // namespace

void watchIssued(uint32_t crtb, uint32_t generation, int32_t code) {
  Watch& w = watch();
  std::lock_guard guard(w.lock);
  if (w.stopping) return;
  if (!w.thread.joinable()) w.thread = std::thread([&w] { run(w); });
  w.issued[crtb] = Issued{generation, code};
  if (w.sleeping) {
    w.sleeping = false;
    w.changed.notify_all();
  }
}

void forgetIssued(uint32_t crtb) {
  Watch& w = watch();
  std::lock_guard guard(w.lock);
  w.issued.erase(crtb);
}

void stopServerWatch() {
  Watch& w = watch();
  {
    std::lock_guard guard(w.lock);
    w.stopping = true;
    w.issued.clear();
  }
  w.changed.notify_all();
  if (w.thread.joinable() && w.thread.get_id() != std::this_thread::get_id()) w.thread.join();
}

}  // namespace vek::com
