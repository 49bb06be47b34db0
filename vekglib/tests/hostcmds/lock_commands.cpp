// Test-host commands on the cross-process locks and the shared-block registry.
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/locks.h"
#include "runtime/shared_registry.h"
#include "testkit/host_commands.h"
#include "vekglib/locks.h"
#include "vekglib/message_box.h"
#include "vekglib/shared_heap.h"
#include "vekglib/shared_objects.h"

using namespace vek::testkit;

namespace {

uint32_t number(const std::string& word) { return uint32_t(hostNumber(word)); }

// Keeps the texts of the boxes the process shows and answers each with its default button.
class RecordingBoxes : public vek::MessageBoxProvider {
 public:
  int show(const vek::MessageBoxRequest& r) override {
    std::lock_guard<std::mutex> g(lock_);
    texts_ += (texts_.empty() ? "" : "|") + r.text;
    return vek::defaultAnswer(r.type);
  }
  std::string texts() {
    std::lock_guard<std::mutex> g(lock_);
    return texts_;
  }

 private:
  std::mutex lock_;
  std::string texts_;
};

RecordingBoxes& recordingBoxes() {
  static RecordingBoxes* boxes = new RecordingBoxes();
  return *boxes;
}

std::unique_ptr<vek::rt::HeaderLock>& heldHeaderLock() {
  static std::unique_ptr<vek::rt::HeaderLock> held;
  return held;
}

}  // namespace

// watchboxes: from now on boxes are recorded instead of shown; boxes: their texts, "|" between
VEK_HOST_COMMAND("watchboxes") {
  vek::setMessageBoxProvider(&recordingBoxes());
  return "";
}

VEK_HOST_COMMAND("boxes") {
  std::string texts = recordingBoxes().texts();
  for (char& c : texts)
    if (c == '\n' || c == '\r') c = ' ';
  return texts;
}

// lock <offset> <timeout>: "<result> <milliseconds waited>"
VEK_HOST_COMMAND("lock") {
  const int32_t timeout = int32_t(std::stoll(args.at(1), nullptr, 0));
  const auto start = std::chrono::steady_clock::now();
  const int32_t r = VEKlibGCSLock(number(args.at(0)), timeout);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  return std::to_string(r) + " " + std::to_string(ms);
}

// unlock <offset>: the result
VEK_HOST_COMMAND("unlock") { return std::to_string(VEKlibGCSUnlock(number(args.at(0)))); }

// headerlock: enters the header lock and keeps it until "headerunlock"
VEK_HOST_COMMAND("headerlock") {
  heldHeaderLock() = std::make_unique<vek::rt::HeaderLock>();
  return "";
}

VEK_HOST_COMMAND("headerunlock") {
  heldHeaderLock().reset();
  return "";
}

// count <lock> <word offset> <rounds>: adds 1 to the heap word, rounds times, each under the lock,
// with the read and the write apart so that an unguarded change would be lost.
VEK_HOST_COMMAND("count") {
  const uint32_t lock = number(args.at(0));
  auto* word = vek::sharedAddress<volatile uint32_t>(number(args.at(1)));
  const uint32_t rounds = number(args.at(2));
  for (uint32_t i = 0; i < rounds; ++i) {
    if (VEKlibGCSLock(lock, -1) != 1) throw std::runtime_error("lock failed");
    const uint32_t v = *word;
    if (i % 64 == 0) std::this_thread::yield();
    *word = v + 1;
    VEKlibGCSUnlock(lock);
  }
  return "";
}

// lockentry <offset>: "<claims> <owner> <recursion> <semaphore>", or "none"
VEK_HOST_COMMAND("lockentry") {
  vek::rt::LockEntry e;
  if (!vek::rt::findLockEntry(number(args.at(0)), e)) return "none";
  return std::to_string(e.claims) + " " + std::to_string(e.owner) + " " + std::to_string(e.recursion) + " " +
         std::to_string(e.semaphore);
}

// exhaust <first offset>: holds 61 locks in one thread and lets a thread wait on each; the
// process ends when no pool semaphore is left for the last waiter.
VEK_HOST_COMMAND("exhaust") {
  const uint32_t first = number(args.at(0));
  for (uint32_t i = 0; i < 61; ++i) VEKlibGCSLock(first + 8 * i, -1);
  std::vector<std::thread> waiters;
  for (uint32_t i = 0; i < 61; ++i) {
    waiters.emplace_back([=] { VEKlibGCSLock(first + 8 * i, 60000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (auto& t : waiters) t.join();
  return "survived";
}

// register <number> <size> <hold ms> <at epoch ms>: at the given wall-clock time registers the
// block; its creator fills it with the bytes 1..size, half of them, then after <hold ms> the
// rest, before it unlocks it. The reply: "<created> <offset> <ok|torn>", where torn says that the
// block came back without all of its bytes.
VEK_HOST_COMMAND("register") {
  const uint32_t size = number(args.at(1));
  const uint32_t hold = number(args.at(2));
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(hostNumber(args.at(3))));
  std::this_thread::sleep_until(at);
  void* block = nullptr;
  int32_t created = -1;
  VEKlibRegisterSharedBlock(int32_t(number(args.at(0))), size, &block, &created);
  if (!block) throw std::runtime_error("no block");
  auto* bytes = static_cast<unsigned char*>(block);
  if (created) {
    for (uint32_t i = 0; i < size / 2; ++i) bytes[i] = (unsigned char)(i + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(hold));
    for (uint32_t i = size / 2; i < size; ++i) bytes[i] = (unsigned char)(i + 1);
  }
  bool whole = true;
  for (uint32_t i = 0; i < size; ++i) whole = whole && bytes[i] == (unsigned char)(i + 1);
  VEKlibGCSUnlock(vek::sharedOffset(block));
  return std::to_string(created) + " " + std::to_string(vek::sharedOffset(block)) + " " + (whole ? "ok" : "torn");
}

VEK_HOST_COMMAND("unregister") {
  VEKlibUnRegisterSharedBlock(int32_t(number(args.at(0))));
  return "";
}

// libblock: "<offset> <reference count>" of the library's own block
VEK_HOST_COMMAND("libblock") {
  vek::rt::LibSharedBlock* b = vek::rt::libSharedBlock();
  if (!b) throw std::runtime_error("no library block");
  return std::to_string(vek::sharedOffset(b)) + " " +
         std::to_string(__atomic_load_n(&b->header.refCount, __ATOMIC_SEQ_CST));
}

// handoff <lock> <word>: takes turns with another process: under the lock, adds 1 to the heap
// word whenever it is odd, until the word is 0xFFFFFFFF.
VEK_HOST_COMMAND("handoff") {
  const uint32_t lock = number(args.at(0));
  auto* word = vek::sharedAddress<volatile uint32_t>(number(args.at(1)));
  for (;;) {
    VEKlibGCSLock(lock, -1);
    const uint32_t v = *word;
    if (v != 0xFFFFFFFFu && (v & 1)) *word = v + 1;
    VEKlibGCSUnlock(lock);
    if (v == 0xFFFFFFFFu) return "";
  }
}

// lockmany <first offset> <count>: takes the locks first, first + 8, ... in this thread
VEK_HOST_COMMAND("lockmany") {
  const uint32_t first = number(args.at(0));
  for (uint32_t i = 0; i < number(args.at(1)); ++i)
    if (VEKlibGCSLock(first + 8 * i, 0) != 1)
      throw std::runtime_error("lock " + std::to_string(first + 8 * i) + " is taken");
  return "";
}

VEK_HOST_COMMAND("unlockmany") {
  const uint32_t first = number(args.at(0));
  for (uint32_t i = 0; i < number(args.at(1)); ++i) VEKlibGCSUnlock(first + 8 * i);
  return "";
}

// waitmany <first offset> <count> <timeout>: a thread waits for each of the locks, which another
// process holds; the reply comes once every one of them is counted as waiting.
VEK_HOST_COMMAND("waitmany") {
  const uint32_t first = number(args.at(0));
  const uint32_t count = number(args.at(1));
  const int32_t timeout = int32_t(number(args.at(2)));
  for (uint32_t i = 0; i < count; ++i) {
    std::thread([=] { VEKlibGCSLock(first + 8 * i, timeout); }).detach();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (vek::rt::LockEntry e; !vek::rt::findLockEntry(first + 8 * i, e) || e.claims < 2;) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no waiter counted");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return "";
}

// waiterclaims: "<pool semaphores lent> <claims of waiters whose process has ended>"
VEK_HOST_COMMAND("waiterclaims") {
  return std::to_string(vek::rt::lentSemaphores()) + " " + std::to_string(vek::rt::endedWaiterClaims());
}
