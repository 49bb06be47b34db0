// Wait sets over descriptors, with the native poll backend.
#include "platform/wait_set.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace vek::platform {
namespace {

// Finds out which of several descriptors is ready, sleeping in poll or in a backend chosen per
// thread. WaitSet::wait lets poll itself sleep when the backend is the native one; with another it
// polls without waiting, sleeps in waitAny and polls again, so a backend need not say what woke
// it. Readiness is only reported, not used up: until takeSignal or the handle's owner consumes the
// signal, the next wait reports it again.
class PollBackend : public WaitBackend {
 public:
  void waitAny(std::span<const WaitItem> items, int timeoutMs) override {
    std::vector<uint8_t> ready;
    pollItems(items, timeoutMs, ready);
  }
};

thread_local WaitBackend* t_backend = nullptr;

}  // namespace

bool takeSignal(NativeHandle handle, SignalKind kind) {
  const int fd = int(handle);
  if (fd < 0) return false;
  switch (kind) {
    // Nothing to take: such a handle stays ready by itself.
    case SignalKind::Level: return true;
    case SignalKind::Counter: {
      uint64_t count = 0;
      for (;;) {
        // One read takes the whole count, however many signals it holds, and must give all eight
        // bytes.
        const ssize_t n = ::read(fd, &count, sizeof count);
        if (n < 0 && errno == EINTR) continue;
        return n == ssize_t(sizeof count);
      }
    }
    case SignalKind::Byte: {
      bool taken = false;
      char bytes[64];
      for (;;) {
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return taken;
        taken = true;
        // A short read means the queue is drained. After exactly 64 bytes the loop reads again, so
        // the descriptor must be non-blocking or that read could hang.
        if (size_t(n) < sizeof bytes) return true;
      }
    }
  }
  return false;
}

WaitBackend& nativeWaitBackend() {
  static PollBackend backend;
  return backend;
}

WaitBackend& threadWaitBackend() { return t_backend ? *t_backend : nativeWaitBackend(); }

// Returns the former backend so that the caller can put it back; null selects the native one.
WaitBackend* setThreadWaitBackend(WaitBackend* backend) {
  WaitBackend* old = t_backend;
  t_backend = backend;
  return old;
}

int pollItems(std::span<const WaitItem> items, int timeoutMs, std::vector<uint8_t>& ready) {
  std::vector<struct pollfd> fds(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    fds[i].fd = int(items[i].handle);
    fds[i].events =
        short(((items[i].events & kWaitReadable) ? POLLIN : 0) | ((items[i].events & kWaitWritable) ? POLLOUT : 0));
  }
  // Sized to the items before polling, so callers can index it even when nothing is ready.
  ready.assign(items.size(), 0);
  int rc;
  do {
    rc = ::poll(fds.data(), nfds_t(fds.size()), timeoutMs);
  } while (rc < 0 && errno == EINTR && timeoutMs != 0);
  if (rc <= 0) return 0;
  int count = 0;
  // Errors and hang-ups count as ready although nobody asked for them; otherwise a waiter would
  // sleep on a dead descriptor.
  for (size_t i = 0; i < fds.size(); ++i)
    if (fds[i].revents & (POLLIN | POLLOUT | POLLERR | POLLHUP | POLLNVAL)) {
      ready[i] = 1;
      ++count;
    }
  return count;
}

size_t WaitSet::add(NativeHandle handle, uint32_t events) {
  items_.push_back({handle, events});
  return items_.size() - 1;
}

void WaitSet::set(size_t index, NativeHandle handle, uint32_t events) {
  if (index < items_.size()) items_[index] = {handle, events};
}

void WaitSet::removeAt(size_t index) {
  if (index >= items_.size()) return;
  // The last item fills the gap, so its index changes and the order is not kept.
  items_[index] = items_.back();
  items_.pop_back();
}

void WaitSet::clear() {
  items_.clear();
  ready_.clear();
}

int WaitSet::wait(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  WaitBackend& backend = threadWaitBackend();
  const bool native = &backend == &nativeWaitBackend();
  for (int slice = native ? timeoutMs : 0;;) {
    if (pollItems(items_, slice, ready_) > 0) {
      for (size_t i = 0; i < ready_.size(); ++i)
        if (ready_[i]) return int(i);
    }
    if (timeoutMs == 0) return -1;
    // A negative timeout keeps this -1 and waits without end; a positive one is replaced by the
    // time left until the deadline.
    slice = -1;
    if (timeoutMs > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return -1;
      slice = int(left);
    }
    if (!native) {
      backend.waitAny(items_, slice);
      // After the backend has slept, only a look is needed; if nothing is ready, the loop works
      // out a new slice.
      slice = 0;
    }
  }
}

}  // namespace vek::platform
