// The loaders' way to the controllers: request blocks started, polled, read and freed, one
// synchronous request, the thread's message queue and a monotonic millisecond clock. The request
// API of the communication client is the real one; tests and benchmarks use the scripted one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vek::load {

/// A completed request: the answer bytes and the two error words.
struct RequestOutcome {
  bool ok = false;
  std::vector<uint8_t> answer;
  uint16_t comErr = 0, modErr = 0;
  /// The combined status of a synchronous request.
  int32_t combined = 0;
};

/// The communication error given when no request block could be had or started.
constexpr uint16_t kNoRequestBlock = 0x0100;

class RequestClient {
 public:
  virtual ~RequestClient() = default;
  /// Milliseconds of a monotonic clock.
  virtual uint64_t NowMs() = 0;
  /// One request with its answer (VEKcomSynch); `capacity` bytes of answer at most.
  virtual RequestOutcome Synch(const uint8_t* request, int length, uint8_t tries, uint16_t capacity, uint32_t flags,
                               const char* description) = 0;
  /// A request block of 168 bytes; 0 when none can be had.
  virtual uint32_t Allocate() = 0;
  /// Sets the block's request, binds `port` when not 0 and issues it; false when refused.
  virtual bool Start(uint32_t block, const uint8_t* request, int length, uint8_t tries, uint32_t flags,
                     const char* description, uint32_t port) = 0;
  /// True once the block is done.
  virtual bool Poll(uint32_t block) = 0;
  /// Serves the thread's window messages between polls.
  virtual void Idle() = 0;
  virtual RequestOutcome Read(uint32_t block, uint16_t capacity) = 0;
  virtual void Free(uint32_t block) = 0;

  /// Polls the block to completion, serving messages between polls, and reads it.
  RequestOutcome Await(uint32_t block, uint16_t capacity);
};

/// The request API of the communication client and the general library's message queue.
class VekcomRequestClient : public RequestClient {
 public:
  uint64_t NowMs() override;
  RequestOutcome Synch(const uint8_t* request, int length, uint8_t tries, uint16_t capacity, uint32_t flags,
                       const char* description) override;
  uint32_t Allocate() override;
  bool Start(uint32_t block, const uint8_t* request, int length, uint8_t tries, uint32_t flags, const char* description,
             uint32_t port) override;
  bool Poll(uint32_t block) override;
  void Idle() override;
  RequestOutcome Read(uint32_t block, uint16_t capacity) override;
  void Free(uint32_t block) override;
};

/// A controller played by a script: each request is answered by the script when it starts and
/// completes `latencyMs` later. With the virtual clock each serving of messages lets 1 ms pass
/// and a synchronous request its latency; with the real clock time passes by itself.
class ScriptedRequestClient : public RequestClient {
 public:
  struct Answer {
    uint16_t comErr = 0, modErr = 0;
    std::vector<uint8_t> data;
  };
  using Script = std::function<Answer(const std::vector<uint8_t>& request)>;
  /// What the client saw of a request.
  struct Seen {
    std::vector<uint8_t> request;
    uint64_t at = 0;
    uint32_t flags = 0;
    uint32_t port = 0;
    std::string description;
  };

  explicit ScriptedRequestClient(Script script, uint32_t latencyMs = 10, bool realClock = false);

  uint64_t NowMs() override;
  RequestOutcome Synch(const uint8_t* request, int length, uint8_t tries, uint16_t capacity, uint32_t flags,
                       const char* description) override;
  uint32_t Allocate() override;
  bool Start(uint32_t block, const uint8_t* request, int length, uint8_t tries, uint32_t flags, const char* description,
             uint32_t port) override;
  bool Poll(uint32_t block) override;
  void Idle() override;
  RequestOutcome Read(uint32_t block, uint16_t capacity) override;
  void Free(uint32_t block) override;

  /// Every request in the order it was sent.
  std::vector<Seen> seen;
  /// The most blocks that were issued and not yet read at one time, and all blocks allocated.
  int mostInFlight = 0;
  int allocated = 0;
  /// Blocks allocated and not yet freed.
  int blocksHeld() const { return int(blocks_.size()); }
  /// Lets virtual time pass.
  void Advance(uint64_t ms) { now_ += ms; }

 private:
  struct Block {
    bool issued = false;
    uint64_t due = 0;
    Answer answer;
  };
  RequestOutcome outcome(const Answer& a, uint16_t capacity) const;
  int inFlight() const;

  Script script_;
  uint32_t latency_;
  bool real_;
  uint64_t now_ = 0;
  uint64_t start_ = 0;
  uint32_t next_ = 1;
  std::map<uint32_t, Block> blocks_;
};

/// A request's bytes as a list of numbers ("[1,2,25]"), for messages and tests.
std::string RequestText(const std::vector<uint8_t>& request);

}  // namespace vek::load
