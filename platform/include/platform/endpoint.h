// Endpoints: the message targets of threads, addressed machine-wide by 32-bit ids. Each is a
// datagram socket in the scope's owner-only runtime folder for posts from other processes and
// an event for posts from its own process; a machine-wide table holds every live endpoint with
// its owner's pid and start time. Registered message numbers come from a table beside it.
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/names.h"
#include "platform/native_handle.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// One window message as it travels between endpoints.
struct WindowMessage {
  uint32_t window = 0;  ///< the endpoint it was posted to
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  uint32_t senderPid = 0;  ///< the process that posted it
  uint32_t replyTo = 0;    ///< for a send: the endpoint waiting for the result; 0 for a post
  uint32_t sequence = 0;   ///< for a send: the number its reply carries
};

/// The scope whose folder and tables endpoints use in this process (the user's scope unless
/// set); set it once, before the first endpoint is made.
void setEndpointScope(Scope scope);
Scope endpointScope();

/// Gives up this process's hold on the endpoint table at its orderly end: the last process of the
/// scope removes the table's file. Endpoints keep working until the process ends.
void releaseEndpointTable();

/// Whether a post to another process's endpoint whose queue is full waits a while for room
/// (the owner is reading) or fails at once: a wake-up that finds the queue full is not needed.
enum class FullQueue { Wait, Fail };

/// Posts a message to an endpoint of any process of the scope: one datagram, or the queue of an
/// endpoint of this process. Fails with no_such_process when the endpoint is gone (its owner
/// ended or closed it), with resource_unavailable_try_again when its queue stays full (at once
/// with FullQueue::Fail).
std::error_code postWindowMessage(uint32_t window, uint32_t message, uint64_t wParam, int64_t lParam,
                                  FullQueue full = FullQueue::Wait);
/// Posts to the endpoint of the thread `threadId` (the first live endpoint that thread made).
std::error_code postThreadWindowMessage(unsigned threadId, uint32_t message, uint64_t wParam, int64_t lParam,
                                        FullQueue full = FullQueue::Wait);

/// Whether `window` names a live endpoint.
bool endpointExists(uint32_t window);
/// The owner of a live endpoint (0 when it is gone).
unsigned endpointProcess(uint32_t window);
unsigned endpointThread(uint32_t window);
/// The endpoint ids the table holds for process `pid`.
std::vector<uint32_t> endpointsOfProcess(unsigned pid);
/// Removes the entries (and sockets) of endpoints whose owner has ended; returns how many.
size_t sweepEndpoints();

/// The number of the registered message `name` (compared without regard to case), made when it
/// is new: one number for the name on the whole machine, from 0xC000 on; 0 when the table is
/// full or the name empty or longer than 59 characters.
uint32_t registerMessageName(std::string_view name);

/// A thread's endpoint. Made and read by one thread; any thread may post to it.
class Endpoint {
 public:
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  /// Makes an endpoint owned by the calling thread and enters it in the table.
  static std::error_code create(std::unique_ptr<Endpoint>& out);

  uint32_t id() const { return id_; }
  /// The handles a wait set watches for this endpoint's messages.
  NativeHandle socketHandle() const { return socket_.get(); }
  NativeHandle localHandle() const { return local_.get(); }

  /// Takes the next message without waiting; false when none is there. Replies to sends are
  /// never returned here, and datagrams of senders outside the scope's owner (another user, or
  /// outside the product group in the service scope) are dropped.
  bool next(WindowMessage& out);
  /// Whether a message is waiting (it stays waiting).
  bool hasMessage();
  /// Puts a message back at the front, to be taken again by the next `next`.
  void putBack(const WindowMessage& message);

  /// Sends a message to `window` and waits at most `timeoutMs` for its result. Messages that
  /// arrive meanwhile stay queued for `next`. Fails with timed_out, or no_such_process when the
  /// window is gone or ends before it answers.
  std::error_code send(uint32_t window, uint32_t message, uint64_t wParam, int64_t lParam, int timeoutMs,
                       int64_t& result);
  /// Answers a message that was sent (`replyTo` not 0); does nothing for a post.
  void reply(const WindowMessage& request, int64_t result);

  /// Datagrams dropped because of their sender.
  uint64_t droppedCount() const { return dropped_; }

 private:
  friend std::error_code postLocal(uint32_t, const WindowMessage&);
  Endpoint() = default;
  bool receiveDatagram(WindowMessage& out, bool& isReply);
  void pushLocal(const WindowMessage& message);

  uint32_t id_ = 0;
  uint32_t slot_ = 0;
  unsigned group_ = 0;
  UniqueHandle socket_;
  UniqueHandle local_;
  std::mutex lock_;  ///< guards `queue_` (posts from this process)
  std::deque<WindowMessage> queue_;
  std::deque<WindowMessage> deferred_;  ///< taken while waiting for a reply, or put back
  uint32_t sequence_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
