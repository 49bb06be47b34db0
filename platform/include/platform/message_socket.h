// Message sockets: local sockets that keep every message whole, for the named pipes in the
// scope's runtime folder, and an event poll that waits on any number of handles.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/native_handle.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// Who is at the other end of a message socket, as the kernel says.
struct PeerCredentials {
  uint32_t pid = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
};

/// A local socket of whole messages. Listening sockets take their path in a runtime folder; the
/// file is made owner-only (group too with `groupAccess`).
class MessageSocket {
 public:
  MessageSocket() = default;
  explicit MessageSocket(UniqueHandle handle) : handle_(std::move(handle)) {}

  /// Listens on `path`; a stale file that nobody listens on is replaced, a live one is
  /// refused with "address in use".
  static std::error_code listen(const std::string& path, bool groupAccess, MessageSocket& out);
  /// Connects to the listener on `path`.
  static std::error_code connect(const std::string& path, MessageSocket& out);
  /// Takes a waiting connection without blocking: `would block` when none waits.
  std::error_code accept(MessageSocket& out);

  bool isOpen() const { return handle_.isValid(); }
  NativeHandle handle() const { return handle_.get(); }
  void close() { handle_.reset(); }
  /// Ends both directions: a thread blocked on the socket returns.
  void shutdown();

  /// Sends `data` as one message, waiting for room.
  std::error_code send(std::string_view data);
  /// The size of the next message without taking it: `would block` when none is there and
  /// `wait` is false; 0 bytes with `ended` set when the peer closed.
  std::error_code nextSize(size_t& size, bool& ended, bool wait);
  /// Takes the next message whole. `ended` is set when the peer closed.
  std::error_code receive(std::string& out, bool& ended, bool wait);
  /// The peer's process, user and group.
  std::error_code peer(PeerCredentials& out) const;

 private:
  UniqueHandle handle_;
};

/// Whether an error of this header means "try again later".
bool wouldBlock(const std::error_code& ec);

/// Waits on any number of handles for reading; each carries a key given back when it is ready.
class EventPoll {
 public:
  EventPoll();
  ~EventPoll();
  EventPoll(const EventPoll&) = delete;
  EventPoll& operator=(const EventPoll&) = delete;
  bool isOpen() const { return handle_.isValid(); }
  /// Readable while one of the handles is: a wait set or a main loop can wait on the poll.
  NativeHandle handle() const { return handle_.get(); }
  std::error_code add(NativeHandle handle, uint64_t key);
  std::error_code remove(NativeHandle handle);
  /// Waits at most `timeoutMs` (negative: without limit) and gives the keys of ready handles.
  std::error_code wait(int timeoutMs, std::vector<uint64_t>& keys);

 private:
  UniqueHandle handle_;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
