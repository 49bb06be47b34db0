// Waiting on many native handles at once: endpoints, events, timers, processes, sockets, serial
// ports. One wait set serves every kind; a thread may install another backend (a GUI thread's
// event loop) that keeps its own events moving while it waits.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/native_handle.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// What a handle is waited for.
enum WaitFor : uint32_t {
  kWaitReadable = 1,  ///< data, a signal, an ended process, an elapsed timer
  kWaitWritable = 2,  ///< room to write (sockets, serial ports)
};

/// How a ready handle's signal is taken after a wait reported it, so that an auto-reset object
/// passes one waiter per signal.
enum class SignalKind : uint8_t {
  Level,    ///< nothing to take: a process handle, a socket, a manual-reset event
  Counter,  ///< an 8-byte count to read: an auto-reset local event, a timer
  Byte,     ///< the bytes of a FIFO: a named event
};

/// Takes the signal of a ready handle; false when another waiter took it first.
bool takeSignal(NativeHandle handle, SignalKind kind);

/// One watched handle.
struct WaitItem {
  NativeHandle handle = NativeHandle::invalid;
  uint32_t events = kWaitReadable;
};

/// The part of waiting a thread may replace. `waitAny` returns when one of `items` may be ready
/// or `timeoutMs` passed (negative: without limit); it may return early, and takes no signal.
class WaitBackend {
 public:
  virtual ~WaitBackend() = default;
  virtual void waitAny(std::span<const WaitItem> items, int timeoutMs) = 0;
  /// Handles the backend's own pending events without waiting (a GUI event loop's); the message
  /// pumps of the library call it, so windows stay alive while a program polls.
  virtual void processPending() {}
};

/// The native backend: one poll of the descriptors.
WaitBackend& nativeWaitBackend();
/// The calling thread's backend, the native one unless the thread installed another.
WaitBackend& threadWaitBackend();
/// Installs `backend` for the calling thread (null: the native one); returns the one it
/// replaces, null for the native one. The caller keeps ownership.
WaitBackend* setThreadWaitBackend(WaitBackend* backend);

/// Polls `items` without the thread's backend: `ready[i]` is set for each ready item. Returns
/// the number ready, waiting at most `timeoutMs` (0: not at all, negative: without limit).
int pollItems(std::span<const WaitItem> items, int timeoutMs, std::vector<uint8_t>& ready);

/// An ordered set of handles. Indexes are stable until `removeAt`, which moves the last item
/// into the gap.
class WaitSet {
 public:
  size_t add(NativeHandle handle, uint32_t events = kWaitReadable);
  void set(size_t index, NativeHandle handle, uint32_t events = kWaitReadable);
  /// Removes the item at `index`; the last item takes its place.
  void removeAt(size_t index);
  void clear();
  size_t size() const { return items_.size(); }
  NativeHandle handle(size_t index) const { return items_[index].handle; }

  /// Waits at most `timeoutMs` (0: a poll, negative: without limit) through the thread's
  /// backend. Returns the lowest index that is ready, or -1 when none became ready in time.
  int wait(int timeoutMs);
  /// Whether item `index` was ready at the last wait.
  bool ready(size_t index) const { return index < ready_.size() && ready_[index]; }

 private:
  std::vector<WaitItem> items_;
  std::vector<uint8_t> ready_;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
