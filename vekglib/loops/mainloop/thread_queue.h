// A thread's message queue and help window: its endpoint, its callbacks by message number, the
// window timer that makes WM_TIMER, and the pump steps the loops are built from.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/endpoint.h"
#include "platform/message_timer.h"
#include "platform/wait_set.h"
#include "vekglib/loops.h"

namespace vek::loops {

class ThreadQueue {
 public:
  /// The calling thread's queue, made on first use.
  static ThreadQueue& current();
  /// The calling thread's queue when it has one, else null.
  static ThreadQueue* existing();

  /// The thread's endpoint (made on first use); null when it cannot be made.
  platform::Endpoint* endpoint();
  uint32_t window();

  // The help window.
  bool helpWindowExists() const { return helpWindow_; }
  /// Makes sure the help window exists; false (with the message reported) when it cannot.
  bool ensureHelpWindow();
  bool hasCallback(uint32_t message) const { return callbacks_.count(message) != 0; }
  void setCallback(uint32_t message, VEKMsgCallback callback) { callbacks_[message] = callback; }
  bool removeCallback(uint32_t message) { return callbacks_.erase(message) != 0; }
  size_t callbackCount() const { return callbacks_.size(); }
  /// Destroys the help window: its callbacks go, the thread keeps its queue.
  void destroyHelpWindow();

  /// The window timer with id `id`: WM_TIMER (wParam id) every `periodMs`; 0 stops it.
  void setWindowTimer(uint32_t id, uint32_t periodMs);

  // Pumping.
  /// Takes the next message (posted, then WM_TIMER of the window timer, then WM_QUIT once the
  /// queue is empty) without waiting.
  bool takeMessage(platform::WindowMessage& out);
  /// Whether a message is waiting, and whether it is WM_QUIT.
  bool peekMessage(bool& isQuit);
  /// Runs the callback of a message (the window procedure) and answers a sent message.
  intptr_t dispatch(const platform::WindowMessage& message);
  /// Posts WM_QUIT to the thread's queue (seen once the queue is empty).
  void postQuit(int32_t code);
  /// The handles a wait set watches for this thread's input.
  void inputHandles(std::vector<platform::WaitItem>& out);

 private:
  ThreadQueue() = default;
  std::unique_ptr<platform::Endpoint> endpoint_;
  bool endpointFailed_ = false;
  bool helpWindow_ = false;
  std::map<uint32_t, VEKMsgCallback> callbacks_;
  platform::MessageTimer timer_;
  uint32_t timerId_ = 0;
  bool quitPending_ = false;
  int32_t quitCode_ = 0;
};

/// Dispatches the calling thread's pending messages, at most `budget` (-1 without limit); the
/// pump of threads without a loop. Returns how many ran.
int pumpPending(int budget);
/// Waits at most `timeoutMs` for input of the calling thread (negative: without limit).
void waitForInput(int timeoutMs);

}  // namespace vek::loops
