// Ending lines: a line that does not end in time is left to end by itself, and what is queued
// on an ending line completes with error 2 instead of being lost.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "lines/lines.h"

using namespace vek::server;

namespace {

/// A line whose requests wait until the test lets them go.
class HeldLine final : public CPortPump {
 public:
  explicit HeldLine(LineCompletion completion) : CPortPump(std::move(completion)) {}
  ~HeldLine() override {
    letGo();
    stop();
  }
  std::string portText() const override { return "held"; }
  std::string description() const override { return "held"; }
  void letGo() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  bool busy() const { return busy_.load(); }

 protected:
  bool handle(GLibComReq& item) override {
    busy_ = true;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !held_; });
    VEKcrtb b = loadBlock(item);
    b.ComErr = 0;
    storeBlock(item, b);
    complete(item);
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = true;
  std::atomic<bool> busy_{false};
};

GLibComReq request(uint8_t tag) {
  GLibComReq item{};
  item.code = kItemRequest;
  VEKcrtb b{};
  b.ReqLen = 3;
  b.Data[2] = tag;
  b.ComErr = 99;
  storeBlock(item, b);
  return item;
}

}  // namespace

TEST(LineEnd, AStuckLineIsLeftToEndByItselfAndItsQueueCompletesWithError2) {
  std::mutex mutex;
  std::vector<std::pair<uint8_t, uint16_t>> done;
  LineCompletion record = [&](GLibComReq& item) {
    if (item.code != kItemRequest) return;
    const VEKcrtb b = loadBlock(item);
    std::lock_guard lock(mutex);
    done.emplace_back(b.Data[2], b.ComErr);
  };
  LineTable table;
  auto line = std::make_shared<HeldLine>(record);
  HeldLine* held = line.get();
  const uint32_t id = table.add(line);  // the test keeps a reference: `held` outlives the table's
  for (uint8_t tag = 1; tag <= 3; ++tag) table.post(id, request(tag), record);
  while (!held->busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const auto start = std::chrono::steady_clock::now();
  table.remove(id, false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLineEndWaitMs + 2000));
  EXPECT_EQ(table.find(id), nullptr);
  EXPECT_EQ(LineTable::lingering(), 1);

  held->letGo();
  for (int i = 0; i < 2000 && LineTable::lingering() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(LineTable::lingering(), 0);
  std::lock_guard lock(mutex);
  const std::vector<std::pair<uint8_t, uint16_t>> expected = {{1, 0}, {2, kComErrServerGone}, {3, kComErrServerGone}};
  EXPECT_EQ(done, expected);
}
