// The life of one request item: its block, its failure and its notification.
#include "routing/request_item.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "vekglib/loops.h"
#include "vekglib/shared_heap.h"

namespace vek::server {

// The item holds the block as plain bytes, so it is copied out and not accessed in place. Changes
// to the copy reach the item only through storeBlock.
VEKcrtb loadBlock(const GLibComReq& item) {
  VEKcrtb block{};
  std::memcpy(&block, item.block, sizeof(item.block));
  return block;
}

void storeBlock(GLibComReq& item, const VEKcrtb& block) { std::memcpy(item.block, &block, sizeof(item.block)); }

// Clearing the module error and the answer length keeps an earlier answer from being read beside
// the new error; the other fields stay as they were.
void failItem(GLibComReq& item, uint16_t comErr) {
  VEKcrtb block = loadBlock(item);
  block.ComErr = comErr;
  block.ModErr = 0;
  block.AnswLen = 0;
  storeBlock(item, block);
}

bool isIssuedToolBlock(uint32_t offset) {
  if (offset == 0) return false;
  VEKcrtb* b = sharedAddress<VEKcrtb>(offset);
  // The range check must come before the first read of the block, because the offset comes from
  // the item and could point outside the shared memory.
  if (!VEKlibIsSharedAddress(b, sizeof(VEKcrtb))) return false;
  const int16_t kind = std::atomic_ref<int16_t>(b->Kind).load(std::memory_order_relaxed);
  const int16_t state = std::atomic_ref<int16_t>(b->State).load(std::memory_order_acquire);
  return kind >= 2 && kind <= 6 && state == 1;
}

void completeWithNotification(GLibComReq& item) {
  if (item.notify == kNotifyStrategy && isIssuedToolBlock(item.lParam)) {
    const VEKcrtb block = loadBlock(item);
    VEKcom32_StrategyCallback(item.lParam, &block);
  }
}

// ---- events items name by number

uint32_t ItemEvents::create() {
  std::lock_guard lock(mutex_);
  const uint32_t id = next_++;
  events_[id] = false;
  return id;
}

void ItemEvents::set(uint32_t id) {
  {
    std::lock_guard lock(mutex_);
    auto it = events_.find(id);
    // An id already closed is ignored, so a completion that arrives late does no harm.
    if (it == events_.end()) return;
    it->second = true;
  }
  // All waiters share one condition variable, so all are woken and each checks its own id.
  changed_.notify_all();
}

bool ItemEvents::wait(uint32_t id, int timeoutMs) {
  std::unique_lock lock(mutex_);
  auto isSet = [&] {
    auto it = events_.find(id);
    // An id that is not in the map counts as set, so a wait begun after close returns at once.
    // Nothing here clears a set event.
    return it == events_.end() || it->second;
  };
  if (timeoutMs < 0) {
    changed_.wait(lock, isSet);
    return true;
  }
  // False means the time ran out with the event still unset; a timeout of 0 only looks.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet);
}

void ItemEvents::close(uint32_t id) {
  std::lock_guard lock(mutex_);
  events_.erase(id);
}

// ---- the server's own calls

uint32_t ServerCalls::add(Done done) {
  std::lock_guard lock(mutex_);
  const uint32_t id = next_++;
  calls_[id] = std::move(done);
  return id;
}

// Moving the routine out and erasing its entry lets it run once at most. The caller runs it after
// the lock is gone, so it may add another call itself.
ServerCalls::Done ServerCalls::take(uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(id);
  if (it == calls_.end()) return {};
  Done done = std::move(it->second);
  calls_.erase(it);
  return done;
}

// ---- the notification

void notifyCompletion(GLibComReq& item, bool fromTools, ItemEvents& events, ServerCalls& calls) {
  switch (item.notify) {
    case kNotifySetEvent:
    case kNotifyPulseEvent:
      if (!fromTools) events.set(item.handle);
      break;
    case kNotifyPostMessage:
      // The cast through int32_t keeps the sign when the value widens: 0xFFFFFFFF arrives as -1.
      if (!fromTools) VEKlibPostMessage(item.handle, item.message, item.wParam, intptr_t(int32_t(item.lParam)));
      break;
    case kNotifySendMessage:
      if (!fromTools) {
        intptr_t result = 0;
        VEKlibSendMessageTimeout(item.handle, item.message, item.wParam, intptr_t(int32_t(item.lParam)), 5000, &result);
      }
      break;
    case kNotifyStrategy: completeWithNotification(item); break;
    case kNotifyServerCall:
      if (!fromTools) {
        if (ServerCalls::Done done = calls.take(item.wParam)) done(item);
      }
      break;
    default: break;
  }
}

}  // namespace vek::server
