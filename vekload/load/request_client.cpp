// The request clients: the communication client's request API, and the scripted controller of
// tests and benchmarks.
#include "vekload/request_client.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "vekglib/comclient.h"
#include "vekglib/comsynch.h"
#include "vekglib/loops.h"
#include "vekglib/ports.h"

namespace vek::load {

namespace {

// Implements the request interface twice, once over the communication client's API and once as a
// controller played by a script. A block goes through Allocate, Start, Poll, Read and Free; Await
// covers the polling and reading for both clients, and freeing stays with the caller. The scripted
// client computes an answer when the request starts and holds it back until its due time. Its time
// comes from the steady clock or from a counter that Synch, Idle and Advance move on, so a run on
// the counter does not depend on real time.
constexpr int32_t kBlockSize = 168;

uint64_t steadyMs() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

// There is no time limit: the loop ends only when Poll reports the block done. The block still
// belongs to the caller afterwards.
RequestOutcome RequestClient::Await(uint32_t block, uint16_t capacity) {
  while (!Poll(block)) Idle();
  return Read(block, capacity);
}

std::string RequestText(const std::vector<uint8_t>& request) {
  std::string text = "[";
  for (size_t i = 0; i < request.size(); ++i) text += (i ? "," : "") + std::to_string(request[i]);
  return text + "]";
}

// ---- the request API

uint64_t VekcomRequestClient::NowMs() { return steadyMs(); }

RequestOutcome VekcomRequestClient::Synch(const uint8_t* request, int length, uint8_t tries, uint16_t capacity,
                                          uint32_t flags, const char* description) {
  RequestOutcome out;
  // At least one byte, so that the pointer handed over is valid even for a capacity of 0; the
  // length passed on remains the real capacity.
  out.answer.resize(std::max<uint16_t>(capacity, 1));
  uint16_t answerLength = capacity;
  out.ok = VEKcomSynch(request, length, tries, out.answer.data(), &answerLength, &out.comErr, &out.modErr, flags,
                       &out.combined, description ? description : "") != 0;
  // A failed request has no answer, whatever length it left.
  out.answer.resize(out.ok ? std::min<size_t>(answerLength, out.answer.size()) : 0);
  return out;
}

uint32_t VekcomRequestClient::Allocate() { return VEKcomAllocateCrtb(kBlockSize); }

bool VekcomRequestClient::Start(uint32_t block, const uint8_t* request, int length, uint8_t tries, uint32_t flags,
                                const char* description, uint32_t port) {
  // Data and port must be in the block before VEKcomInitRequest issues it. On false the block
  // stays allocated and the caller has to free it.
  if (!VEKcomSetData(block, request, length, tries, flags, description)) return false;
  if (port) VEKcomSetPort(block, port);
  return VEKcomInitRequest(block) != 0;
}

bool VekcomRequestClient::Poll(uint32_t block) { return VEKcomPollRequest(block) != 0; }

void VekcomRequestClient::Idle() { VEKlibIdleMsgQueue(); }

// The combined status stays 0 here, as only the synchronous call supplies one.
RequestOutcome VekcomRequestClient::Read(uint32_t block, uint16_t capacity) {
  RequestOutcome out;
  out.answer.resize(std::max<uint16_t>(capacity, 1));
  uint16_t answerLength = capacity;
  out.ok = VEKcomGetData(block, out.answer.data(), &answerLength, &out.comErr, &out.modErr) != 0;
  out.answer.resize(out.ok ? std::min<size_t>(answerLength, out.answer.size()) : 0);
  return out;
}

void VekcomRequestClient::Free(uint32_t block) { VEKcomDeallocCrtb(block, kBlockSize); }

// ---- the scripted controller

ScriptedRequestClient::ScriptedRequestClient(Script script, uint32_t latencyMs, bool realClock)
    : script_(std::move(script)), latency_(latencyMs), real_(realClock), start_(realClock ? steadyMs() : 0) {}

// Both clocks start near 0: the real one is counted from construction, the virtual one from its
// counter.
uint64_t ScriptedRequestClient::NowMs() { return real_ ? steadyMs() - start_ : now_; }

// Unlike the real client, this passes the script's data on even with an error, cut to the
// capacity.
RequestOutcome ScriptedRequestClient::outcome(const Answer& a, uint16_t capacity) const {
  RequestOutcome out;
  out.comErr = a.comErr;
  out.modErr = a.modErr;
  out.ok = a.comErr == 0 && a.modErr == 0;
  out.answer.assign(a.data.begin(), a.data.begin() + std::min<size_t>(a.data.size(), capacity));
  // The high byte of comErr and the module error move up by 8 bits, and the low byte of comErr
  // goes below them: comErr 0x0120 with modErr 0x0B gives 0x10B20.
  out.combined = int32_t(((uint32_t(a.comErr & 0xFF00) | a.modErr) << 8) | (a.comErr & 0xFF));
  return out;
}

// A block counts until it is read, even if its answer is already due.
int ScriptedRequestClient::inFlight() const {
  return int(std::count_if(blocks_.begin(), blocks_.end(), [](const auto& b) { return b.second.issued; }));
}

RequestOutcome ScriptedRequestClient::Synch(const uint8_t* request, int length, uint8_t, uint16_t capacity,
                                            uint32_t flags, const char* description) {
  const std::vector<uint8_t> bytes(request, request + length);
  // Recorded before the latency passes, so `at` is the sending time; port 0 marks a request
  // without a block.
  seen.push_back({bytes, NowMs(), flags, 0, description ? description : ""});
  const Answer a = script_(bytes);
  if (real_)
    std::this_thread::sleep_for(std::chrono::milliseconds(latency_));
  else
    now_ += latency_;
  return outcome(a, capacity);
}

uint32_t ScriptedRequestClient::Allocate() {
  // Numbers start at 1, because 0 means that no block could be had.
  const uint32_t id = next_++;
  blocks_[id] = Block{};
  ++allocated;
  return id;
}

bool ScriptedRequestClient::Start(uint32_t block, const uint8_t* request, int length, uint8_t, uint32_t flags,
                                  const char* description, uint32_t port) {
  auto it = blocks_.find(block);
  // A block must be read before it can be started again; until then a second start is refused and
  // leaves no entry in `seen`.
  if (it == blocks_.end() || it->second.issued) return false;
  const std::vector<uint8_t> bytes(request, request + length);
  seen.push_back({bytes, NowMs(), flags, port, description ? description : ""});
  // The script runs at the start, not at completion, so it sees requests in sending order whatever
  // order they are read in.
  it->second.answer = script_(bytes);
  it->second.due = NowMs() + latency_;
  it->second.issued = true;
  // Comes after `issued` is set, so that the new request is counted too.
  mostInFlight = std::max(mostInFlight, inFlight());
  return true;
}

bool ScriptedRequestClient::Poll(uint32_t block) {
  auto it = blocks_.find(block);
  // Unknown or unissued blocks count as done, so Await cannot wait forever on them.
  return it == blocks_.end() || !it->second.issued || NowMs() >= it->second.due;
}

void ScriptedRequestClient::Idle() {
  if (real_)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  else
    now_ += 1;
}

RequestOutcome ScriptedRequestClient::Read(uint32_t block, uint16_t capacity) {
  auto it = blocks_.find(block);
  if (it == blocks_.end()) return outcome({kNoRequestBlock, 0, {}}, capacity);
  it->second.issued = false;
  return outcome(it->second.answer, capacity);
}

void ScriptedRequestClient::Free(uint32_t block) { blocks_.erase(block); }

}  // namespace vek::load
