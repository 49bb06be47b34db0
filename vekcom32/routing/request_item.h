// The life of one request item: the request block it carries, how it fails, and how the one who
// queued it learns that it is done (its notification kind). Lines, the router and the sessions
// end every item through these and nothing else.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "vekglib/comclient.h"

namespace vek::server {

/// Notification kinds of an item.
constexpr int32_t kNotifyNone = 0;
constexpr int32_t kNotifySetEvent = 1;
constexpr int32_t kNotifyPulseEvent = 2;
constexpr int32_t kNotifyPostMessage = 3;
constexpr int32_t kNotifySendMessage = 4;
constexpr int32_t kNotifyStrategy = 5;
/// The server's own requests (incoming sessions): a call of the server, named by the item's
/// wParam. Never taken from tools.
constexpr int32_t kNotifyServerCall = 6;

/// The request block an item carries (its first 168 bytes), and back into the item.
VEKcrtb loadBlock(const GLibComReq& item);
void storeBlock(GLibComReq& item, const VEKcrtb& block);
/// Ends the item's request with a communication error, module error 0 and no answer.
void failItem(GLibComReq& item, uint16_t comErr);

/// Whether `offset` names an issued request block of a tool in the shared heap: all 172 bytes in
/// the heap, a request kind and the issued state. Only such blocks are completed.
bool isIssuedToolBlock(uint32_t offset);
/// Completes a tool's item: an item of notification kind 5 whose block is still issued goes to
/// VEKcom32_StrategyCallback; anything else is dropped.
void completeWithNotification(GLibComReq& item);

/// Events of this process that items name by a number in their handle field (notification
/// kinds 1 and 2). Numbers are never reused.
class ItemEvents {
 public:
  uint32_t create();
  void set(uint32_t id);
  /// Waits at most `timeoutMs` (negative: without limit) for the event; true when it was set.
  bool wait(uint32_t id, int timeoutMs);
  void close(uint32_t id);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<uint32_t, bool> events_;
  uint32_t next_ = 1;
};

/// The server's own calls in flight (notification kind 6), by the number an item carries in
/// its wParam: each call's routine runs once, when its item completes.
class ServerCalls {
 public:
  using Done = std::function<void(const GLibComReq&)>;
  /// Keeps `done` and answers the number the item is to carry.
  uint32_t add(Done done);
  /// Takes the routine of a number out; empty when none waits under it.
  Done take(uint32_t id);

 private:
  std::mutex mutex_;
  std::map<uint32_t, Done> calls_;
  uint32_t next_ = 1;
};

/// Carries out the notification of a finished item. Items from the tools' queue (`fromTools`)
/// complete only through the checked completion routine (kind 5); the other kinds are the
/// server's own.
void notifyCompletion(GLibComReq& item, bool fromTools, ItemEvents& events, ServerCalls& calls);

}  // namespace vek::server
