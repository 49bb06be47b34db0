// What the request API, the server's queue and the error report share inside the client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vekglib/comclient.h"

namespace vek::com {

constexpr int16_t kKindPolled = 4;
constexpr int16_t kKindPosted = 5;
constexpr int16_t kKindClock = 6;
constexpr int16_t kStateIssued = 1;
constexpr int16_t kStateDone = 5;
constexpr int32_t kCodeRequestBlock = 1;
constexpr int32_t kNotifyStrategyCallback = 5;

constexpr uint32_t kFlagNoMessage = 0x80000000u;
constexpr uint32_t kFlagMessageIsWParam = 0x4000000u;
constexpr uint32_t kFlagKeepModuleError = 0x1000000u;

/// The `Window` of a polled block whose issuer wants no completion message until it names the
/// queue to post it to (when it goes to sleep).
constexpr uint32_t kWakeWhenAsked = 0xFFFFFFFFu;
/// The `Window` the completion leaves in a polled block: it takes the word before it stores the
/// state, so an issuer that names its queue afterwards knows that no message will come. Neither
/// value is ever an endpoint id.
constexpr uint32_t kWakeTaken = 0xFFFFFFFEu;

constexpr uint16_t kComErrNoServer = 2;
constexpr uint16_t kComErrOutOfResources = 258;

/// The block at a heap offset (null for 0).
VEKcrtb* crtbAt(uint32_t offset);
/// Whether the block may be filled or issued (State 0 or 5).
bool isIdle(const VEKcrtb& block);
/// State as the completing thread last stored it, and its store after every other field.
int16_t loadState(const VEKcrtb& block);
void storeState(VEKcrtb& block, int16_t state);
/// Lets go of the block's message-thread reference.
void releaseMessageThread(VEKcrtb& block);
/// Eight upper-case hexadecimal digits.
std::string hex8(uint32_t value);

/// Queues the block at `offset` as an item of `code`; when no server can be started (or the heap
/// has no room for the item) the block completes at once in this thread with ComErr 2 (258).
/// A `watched` block is watched until it completes (see watchIssued): its issuer frees it only
/// after forgetIssued.
void submit(uint32_t offset, VEKcrtb& block, int32_t code, bool watched = false);
/// The completion routine for an item of `code`.
void complete(uint32_t offset, const VEKcrtb& finished, int32_t code);

/// Waits until the polled block issued with `Window` kWakeWhenAsked is done, keeping the thread's
/// messages going: a few rounds of pumping, then idle sleeps, which the completion ends on any
/// thread by a message to the queue the thread names in the block before its first sleep.
void waitUntilDone(VEKcrtb& block);

/// Puts the error of a failed request under the block's message thread, unless its result flag
/// or flags say nothing is to be reported.
void reportRequestError(const VEKcrtb& block);
/// The texts of the error codes, in the ANSI code page.
std::string communicationErrorText(uint16_t code);
std::string moduleErrorText(uint16_t code);
/// The text of an error pair: the communication error's unless only the module error is set
/// (bit 0x20 alone counts as none), the text of "no error" when both are 0.
std::string errorPairText(uint32_t communicationError, uint32_t moduleError);
/// Whether communication error `code` has `property` (0-3); `*error` 1 for an unknown property.
/// Codes from 256 on have property 1 only.
int32_t comErrProperty(uint32_t code, int32_t property, int32_t* error);

/// The message file of the communication client.
inline constexpr const char* kMessageFile = "Prod:system\\vekline";

/// The real path of the server program ("Prod:\System\VEKcom32.exe" made real).
std::string serverProgramPath();
/// The process recorded as the running server (pid 0: none).
struct ServerIdentity {
  uint32_t pid;
  uint64_t startTime;
};
ServerIdentity recordedServer();
/// What became of the server that requests bound to a generation went to.
enum class ServerFate : uint8_t {
  Serving,  ///< it runs
  Gone,     ///< it has ended: what it took will never be finished
  Awaited,  ///< the request was queued before its server came
};
/// Sweeps away the processes of the server record that have ended (when a server was among
/// them, the queue's items complete with ComErr 2), then tells for each of the `n` generations
/// what became of its server. When requests await a server that nobody runs or starts, the
/// queue's items complete with ComErr 2 too.
void serverFates(const uint32_t* generations, ServerFate* fates, size_t n);

/// This process watches the blocks it issued, until they complete or are forgotten: one whose
/// server has ended without finishing it completes with ComErr 2 within a fraction of a second,
/// whether it is polled, posted or waited for by the library. `generation` names the server the
/// block was queued for.
void watchIssued(uint32_t crtb, uint32_t generation, int32_t code);
/// Ends the watch of a block, before it is freed or issued again by other means.
void forgetIssued(uint32_t crtb);
/// Ends the watch of every block and its thread (at library unload).
void stopServerWatch();

/// The steps of a tool that starts the server, for tests that end it at each of them.
enum class StartStep : uint8_t {
  Counted,  ///< the tool counts in as a starter; no server process yet (pid 0)
  Started,  ///< the server process `pid` was made
  Waited,   ///< the wait for it is over, the tool is about to count itself out
};
using StartStepHook = void (*)(StartStep step, unsigned pid);
/// Calls `hook` (null: nothing) at each step; returns the hook called before.
StartStepHook setStartStepHookForTesting(StartStepHook hook);

/// Starts the server unless it runs (or is being started): 1 when it runs, else 0.
int32_t startIfNotStarted();

// ---- the server's side of the queue ----

/// The heap offset of the machine's request list, and the handle that is signalled when an item
/// is queued.
uint32_t requestListOffset();
intptr_t requestEventHandle();
bool queueIsEmpty(uint32_t queue);
/// Takes the first item into `*item`; an empty queue is reported and gives a zeroed item.
void removeQueueHead(uint32_t queue, GLibComReq* item);
/// Queues a copy of `item` at the tail or the head: the offset of its node.
uint32_t addQueueItem(uint32_t queue, const GLibComReq& item, bool atTail);
/// The server counts itself in or out of the machine (recording itself as the running server),
/// or reads the count: the count after the change, -1 without a shared heap. Counting out ends
/// what is still queued with ComErr 2.
int32_t addRefExistence();
int32_t releaseExistence();
int32_t existenceCountNow();
/// Switches tracing of all requests or of failed ones; with either on, every trace slot gets a
/// record (a slot stays empty when the heap has no room).
void setupTrace(int32_t traceAll, int32_t traceFailures);

}  // namespace vek::com
