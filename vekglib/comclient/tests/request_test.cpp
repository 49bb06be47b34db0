// Request blocks, the server's request queue, completion across processes, starting the server
// and recovering from a dead one, posted results, tracing, error texts and the error report.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comclient/request_queue.h"
#include "loops/mainloop/main_loop.h"
#include "loops/mainloop/thread_queue.h"
#include "msgsystem/message_buffers.h"
#include "platform/endpoint.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/thread_local_key.h"
#include "runtime/client_messages.h"
#include "runtime/shared_heap.h"
#include "runtime/shared_registry.h"
#include "runtime/system_caps.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/comclient.h"
#include "vekglib/comsynch.h"
#include "vekglib/interlocked.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"
#include "vekglib/shared_objects.h"

namespace {

using namespace std::chrono_literals;
using vek::testkit::ScriptedMessageBox;

// Takes requests along their whole path: a block on the shared heap is filled, queued by
// VEKcomInitRequest or VEKcomPostResult, taken by a server, and completed by
// VEKcom32_StrategyCallback, which writes the outcome into the block that the issuer polls.
// StandInServer is a separate process that obeys the codes inside the request, HeldQueue lets the
// test complete items itself at a chosen moment, and ServerMachine gives tool processes a heap and
// a server program of their own. The queue and the server count are shared state, so a test has to
// leave the queue empty and the count at -1.
constexpr uint32_t kQuiet = 0x80000000u;

// Blocks are named by heap offset, which holds in any process; the reference is good here until
// the block is deallocated.
VEKcrtb& block(uint32_t crtb) { return *vek::rt::existing(vek::sharedAddress<VEKcrtb>(crtb)); }

std::string programFolder() {
  const std::string host = vek::testkit::testHostPath();
  return host.substr(0, host.rfind('/'));
}

// A request that the stand-in server completes with these codes and answer length.
std::vector<uint8_t> scripted(uint16_t com, uint16_t mod, uint8_t answerLength, uint8_t command = 0x11) {
  // Codes go low byte first: scripted(0x135, 0, 9) is 01 02 11 35 01 00 00 09. The answer length
  // is one more than the data bytes that come back, so 4 gives 3. Commands 0xFE, 0xFD and 0xFC
  // make the server stop, keep silent or answer late.
  return {1, 2, command, uint8_t(com), uint8_t(com >> 8), uint8_t(mod), uint8_t(mod >> 8), answerLength};
}

// A request as the test host takes it.
std::string hex(const std::vector<uint8_t>& v) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : v) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

// Tests the condition before the clock, so it runs at least once. It may run many times, so a
// condition that takes something, such as a message, must succeed on the round that takes it.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The stand-in server in a process of its own; stopped by a request when the test ends.
class StandInServer {
 public:
  StandInServer() {
    vek::platform::ChildProcess::Options options;
    options.setEnvironment = {{"VEK_COMSERVER_IDLE", "20"}};
    EXPECT_FALSE(vek::platform::ChildProcess::start({programFolder() + "/vek-comserver"}, options, child_));
    // The count is -1 without a server and 0 with one. A request issued before the server has
    // counted itself in could set off another start.
    EXPECT_TRUE(waitFor([] { return VEKcom32_GetExistenceCount() >= 0; })) << "the server did not count itself in";
  }
  ~StandInServer() {
    if (stopped_) return;
    // The stop command travels as an ordinary request and is answered before the server ends.
    // Waiting for the child then makes sure that the next test does not meet a server on its way
    // out.
    const std::vector<uint8_t> stop = scripted(0, 0, 1, 0xFE);
    uint8_t answer[128];
    uint16_t length = 0, com = 0, mod = 0;
    int32_t combined = 0;
    VEKcomSynch(stop.data(), int32_t(stop.size()), 0, answer, &length, &com, &mod, kQuiet, &combined, "");
    int code = -1;
    EXPECT_TRUE(child_.wait(10000, code));
  }
  // Signal 9 gives the server no chance to count itself out or to complete what it holds. stopped_
  // keeps the destructor from sending a stop request to a dead process.
  void crash() {
    child_.kill(9);
    int code = 0;
    child_.wait(10000, code);
    stopped_ = true;
  }
  unsigned pid() const { return child_.pid(); }

 private:
  vek::platform::ChildProcess child_;
  bool stopped_ = false;
};

// The caller owns the block and gives it back with VEKcomDeallocCrtb and the same size, 168. Tries
// is passed as 0, which keeps the block's preset 5.
uint32_t filledBlock(const std::vector<uint8_t>& request, uint32_t flags, const char* address = "") {
  const uint32_t crtb = VEKcomAllocateCrtb(168);
  EXPECT_EQ(VEKcomSetData(crtb, request.data(), int32_t(request.size()), 0, flags, address), VEK_TRUE);
  return crtb;
}

// This process plays the server end: it counts itself in but completes only when told.
class HeldQueue {
 public:
  // With the count raised, VEKcomInitRequest finds a server and queues the request instead of
  // trying to start a program.
  HeldQueue() { VEKcom32_AddRefExistence(); }
  // Leftover items are completed before the count goes down, so no block stays issued without a
  // server. Their blocks must still exist then, because the completion writes into them.
  ~HeldQueue() {
    GLibComReq item;
    while (!VEKcom32_GLibComReqIsEmpty(VEKcom32_GetRequestList())) takeAndComplete(item, 0, 0, 1);
    VEKcom32_ReleaseExistence();
  }
  // Completes the next queued item with these codes; the item comes back.
  void takeAndComplete(GLibComReq& item, uint16_t com, uint16_t mod, int16_t answerLength) {
    VEKcom32_GLibComReqRemoveHead(VEKcom32_GetRequestList(), &item);
    VEKcrtb finished;
    // Just the travelling part of the block is in the item; the rest of `finished` stays unset.
    // The request's bytes stay in the copy and so come back as the answer.
    std::memcpy(&finished, item.block, VEKcrtbTravelSize);
    finished.ComErr = com;
    finished.ModErr = mod;
    finished.AnswLen = answerLength;
    // lParam carries the heap offset of the issuer's block, by which the callback finds where to
    // store the outcome.
    VEKcom32_StrategyCallback(item.lParam, &finished);
  }
};

// ---- request blocks ----

TEST(RequestBlock, WrongSizeAssertsAndStillGivesAUsableBlock) {
  ScriptedMessageBox boxes;
  const uint32_t crtb = VEKcomAllocateCrtb(100);
  EXPECT_TRUE(boxes.sawText("Illegal size specified for VEKcomAllocateCrtb"));
  ASSERT_NE(crtb, 0u);
  EXPECT_EQ(block(crtb).Kind, 4);
  EXPECT_EQ(block(crtb).State, 5);
  EXPECT_EQ(block(crtb).Tries, 5);
  EXPECT_EQ(block(crtb).MsgThread, 0u);
  EXPECT_EQ(block(crtb).Port, 0u);
  const uint8_t request[] = {1, 2, 3};
  EXPECT_EQ(VEKcomSetData(crtb, request, 3, 0, 0, "Boiler"), VEK_TRUE);
  // The address text lies apart from the block on the shared heap, and the block holds its offset.
  EXPECT_STREQ(vek::sharedAddress<const char>(block(crtb).AddressString), "Boiler");
  VEKcomDeallocCrtb(crtb, 168);
}

// A flag in the low 16 bits also sets the bit 16 places higher, so 0xFFF is stored as 0x0FFF0FFF,
// while the top bit has no partner. 127 bytes is the longest request; 0x10003 passes because its
// low 16 bits are 3.
TEST(RequestBlock, SetDataFillsFlagsTriesAndLength) {
  struct {
    int32_t length, tries;
    uint32_t flags;
    int32_t result;
    uint32_t storedFlags;
    uint8_t storedTries;
  } cases[] = {
      {3, 0, 0x1, VEK_TRUE, 0x10001, 5},  // a low bit sets its high partner
      {127, 3, 0xFFF, VEK_TRUE, 0x0FFF0FFF, 3}, {3, 0, 0x80000004, VEK_TRUE, 0x80040004, 5},  // tries 0 keeps the count
      {128, 7, 0x1, VEK_FALSE, 0, 5},   // too long: nothing is stored
      {0x10003, 0, 0, VEK_TRUE, 0, 5},  // the length counts as 16 bits
  };
  for (const auto& c : cases) {
    const uint32_t crtb = VEKcomAllocateCrtb(168);
    // Cleared first, so that the refused case can show that no flags were stored.
    block(crtb).Flags = 0;
    uint8_t request[128] = {1, 2, 0x42};
    EXPECT_EQ(VEKcomSetData(crtb, request, c.length, c.tries, c.flags, nullptr), c.result) << c.length;
    EXPECT_EQ(block(crtb).Flags, c.storedFlags) << c.length;
    EXPECT_EQ(block(crtb).Tries, c.storedTries) << c.length;
    if (c.result) {
      EXPECT_EQ(block(crtb).Opcode, 0x42);
    }
    VEKcomDeallocCrtb(crtb, 168);
  }
}

// From issue to completion the block belongs to the library: issuing, filling and posting it are
// refused with a message, and the request under way is not disturbed.
TEST(RequestBlock, AnIssuedBlockIsRefusedUntilItCompletes) {
  ScriptedMessageBox boxes;
  HeldQueue server;
  const uint32_t crtb = filledBlock({1, 2, 0x19}, kQuiet);
  EXPECT_EQ(VEKcomInitRequest(crtb), crtb);
  EXPECT_EQ(VEKcomPollRequest(crtb), VEK_FALSE);
  EXPECT_EQ(VEKcomInitRequest(crtb), 0u);
  EXPECT_TRUE(
      boxes.sawText("VEKcomInitRequest: Request for crtb " + vek::com::hex8(crtb) + " has allready been issued."));
  const uint8_t again[] = {1, 2, 3};
  EXPECT_EQ(VEKcomSetData(crtb, again, 3, 0, 0, nullptr), VEK_FALSE);
  EXPECT_TRUE(boxes.sawText("VEKcomSetData: crtb " + vek::com::hex8(crtb) + " is beeing used by VEKcom."));
  EXPECT_EQ(VEKcomPostResult(crtb, 0, 0, 0), VEK_FALSE);
  EXPECT_TRUE(boxes.sawText("has allready been issued."));
  uint16_t length = 0, com = 9, mod = 9;
  EXPECT_EQ(VEKcomGetData(crtb, nullptr, &length, &com, &mod), VEK_FALSE);  // not done yet
  // A length of 0 on entry comes back as 128, while the two codes keep what the caller had in
  // them.
  EXPECT_EQ(length, 128);
  EXPECT_EQ(com, 9);

  GLibComReq item;
  server.takeAndComplete(item, 0, 0, 4);
  EXPECT_EQ(item.code, 1);
  EXPECT_EQ(item.notify, 5);
  EXPECT_EQ(item.lParam, crtb);
  EXPECT_EQ(VEKcom32_GLibComReqIsEmpty(VEKcom32_GetRequestList()), 1);
  EXPECT_EQ(VEKcomPollRequest(crtb), VEK_TRUE);
  uint8_t answer[8] = {};
  length = sizeof answer;
  EXPECT_EQ(VEKcomGetData(crtb, answer, &length, &com, &mod), VEK_TRUE);
  // The server's length of 4 counts one more than the data, so three bytes arrive; they are the
  // request's own bytes.
  EXPECT_EQ(length, 3);
  EXPECT_EQ(answer[2], 0x19);
  VEKcomDeallocCrtb(crtb, 168);
}

// A thread that polls without a window of its own still gets the completion's message: its
// idle sleep between polls ends with it instead of at the next tick.
TEST(RequestBlock, ACompletionPostsToTheQueueOfAThreadWithoutAWindow) {
  HeldQueue server;
  uint32_t crtb = 0;
  uint32_t queue = 0;
  std::atomic<int> step{0};
  bool messageWaiting = false;
  std::thread poller([&] {
    EXPECT_EQ(VEKlibThreadHelpWindowExists(), 0);
    crtb = filledBlock({1, 2, 0x19}, kQuiet);
    EXPECT_EQ(VEKcomInitRequest(crtb), crtb);
    queue = block(crtb).Window;
    // `queue` is a plain variable, so it is set before this atomic store, which makes it visible
    // to the main thread.
    step = 1;
    // The state is stored before the message goes: both are waited for.
    messageWaiting = waitFor([&] {
      bool isQuit = false;
      // A quit message would also wake the thread but says nothing about the completion, so it
      // does not count.
      return VEKcomPollRequest(crtb) == VEK_TRUE && vek::loops::ThreadQueue::current().peekMessage(isQuit) && !isQuit;
    });
    VEKcomDeallocCrtb(crtb, 168);
  });
  ASSERT_TRUE(waitFor([&] { return step == 1; }));
  EXPECT_NE(queue, 0u);
  // Issuing the request already gave the thread a queue that others can post to, although it has
  // no window.
  EXPECT_TRUE(vek::platform::endpointExists(queue));
  GLibComReq item;
  server.takeAndComplete(item, 0, 0, 1);
  // Joining comes before the check because messageWaiting is not atomic.
  poller.join();
  EXPECT_TRUE(messageWaiting) << "the completion did not reach the thread's queue";
}

// The longest idle sleep of every thread for a test, long enough that a sleep which ends before
// it was ended by something else.
class LongIdleTick {
 public:
  // 15 s lies well above the 8 s that the tests allow, so a thread that sleeps until its tick
  // misses their limit.
  LongIdleTick() : before_(vek::loops::setIdleTickForTesting(15000)) {}
  ~LongIdleTick() { vek::loops::setIdleTickForTesting(before_); }
  // A copy would put the old tick back while the first object still counts on the long one.
  LongIdleTick(const LongIdleTick&) = delete;
  LongIdleTick& operator=(const LongIdleTick&) = delete;

 private:
  int before_;
};

// A polled block as the library's own waits issue it: no queue named until the issuer sleeps.
VEKcrtb* unnamedBlock() {
  auto* b = static_cast<VEKcrtb*>(vek::rt::sharedNew(sizeof(VEKcrtb)));
  // Fields not set below, such as the flags and the error codes, must start as 0, since this block
  // bypasses VEKcomAllocateCrtb.
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  b->Kind = vek::com::kKindPolled;
  b->Window = vek::com::kWakeWhenAsked;
  b->WParam = vek::platform::currentThreadId();
  b->ReqLen = 3;
  b->Data[0] = 1;
  b->Data[1] = 2;
  b->Data[2] = 0x19;
  // The state goes last, when the fields that a completion relies on are filled.
  vek::com::storeState(*b, vek::com::kStateIssued);
  return b;
}

// The completion takes the block's queue word before it stores the state, and posts only to a
// queue the issuer named before that.
TEST(Completion, TakesTheQueueWordAndPostsOnlyToAQueueNamedBeforeIt) {
  HeldQueue server;
  vek::loops::ThreadQueue& queue = vek::loops::ThreadQueue::current();
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "not named");
    // Drains what earlier work left in the queue, so that the peek below can find nothing but this
    // completion's message.
    vek::loops::pumpPending(-1);
    VEKcrtb* b = unnamedBlock();
    if (named) b->Window = queue.window();
    const uint32_t offset = vek::sharedOffset(b);
    vek::com::submit(offset, *b, vek::com::kCodeRequestBlock, true);
    GLibComReq item;
    server.takeAndComplete(item, 0, 0, 1);
    EXPECT_EQ(vek::com::loadState(*b), vek::com::kStateDone);
    // The word ends as taken in both rounds, so an issuer that comes later can tell that it has
    // missed its message.
    EXPECT_EQ(b->Window, vek::com::kWakeTaken);
    bool isQuit = false;
    EXPECT_EQ(queue.peekMessage(isQuit), named);
    vek::com::forgetIssued(offset);
    vek::rt::sharedDelete(b);
  }
  // Whatever the named round left in the queue must not reach a later test on this thread.
  vek::loops::pumpPending(-1);
}

// A thread that comes to name its queue after the completion took the word waits for the state
// without going to sleep: no message will come to end a sleep.
TEST(RequestBlock, AThreadThatFindsTheQueueWordTakenWaitsWithoutSleeping) {
  LongIdleTick tick;
  VEKcrtb* b = unnamedBlock();
  // Stands for a completion that has taken the word but not yet stored its state, the short gap
  // this test is about.
  b->Window = vek::com::kWakeTaken;
  std::atomic<bool> waiting{false}, done{false};
  std::thread poller([&] {
    waiting = true;
    vek::com::waitUntilDone(*b);
    done = true;
  });
  ASSERT_TRUE(waitFor([&] { return waiting.load(); }));
  std::this_thread::sleep_for(5ms);  // past the first rounds, where the thread names its queue
  // No message goes with this store, so a thread that had gone to sleep would notice it only at
  // its 15 s tick.
  vek::com::storeState(*b, vek::com::kStateDone);
  EXPECT_TRUE(waitFor([&] { return done.load(); }, 8s)) << "the thread slept until its tick";
  poller.join();
  // A queue named now would wait for a message that no completion is going to send.
  EXPECT_EQ(b->Window, vek::com::kWakeTaken) << "the thread named its queue in a taken word";
  vek::rt::sharedDelete(b);
}

// Its result does not matter: registering a callback is what gives the thread its window.
intptr_t ignoreMessage(uint32_t, uintptr_t, intptr_t) { return 0; }

// The server's process completes a request late; its completion ends the idle sleep of the thread
// that waits in VEKcomSynch, whether the thread has a window or not, long before the thread's
// next tick would.
TEST(Completion, ALateAnswerEndsTheSleepOfSynchOnAThreadWithOrWithoutAWindow) {
  StandInServer server;
  // Declared after the server and so destroyed before it: the usual tick is back when the server's
  // destructor waits for its stop request.
  LongIdleTick tick;
  for (const bool withWindow : {false, true}) {
    SCOPED_TRACE(withWindow ? "with a window" : "without a window");
    std::atomic<int> answered{0};
    std::thread tool([&] {
      uint32_t window = 0, message = 0;
      if (withWindow) VEKlibCallbackForNewMsg(&window, &message, ignoreMessage);
      EXPECT_EQ(VEKlibThreadHelpWindowExists() != 0, withWindow);
      const std::vector<uint8_t> late = scripted(0, 0, 4, 0xFC);
      // The second request shows that a thread can be woken again after its first sleep.
      for (int i = 0; i < 2; ++i) {
        uint8_t answer[128] = {};
        uint16_t length = sizeof answer, com = 9, mod = 9;
        int32_t combined = -1;
        if (VEKcomSynch(late.data(), 8, 0, answer, &length, &com, &mod, kQuiet, &combined, "") == VEK_TRUE &&
            length == 3 && answer[2] == 0xFC)
          ++answered;
      }
      if (withWindow) VEKlibUnRegCallbackForMsg(message);
    });
    // Both answers must fit into 8 s, so even one sleep to the 15 s tick fails the test.
    EXPECT_TRUE(waitFor([&] { return answered == 2; }, 8s)) << "the thread slept until its tick";
    tool.join();
  }
}

TEST(RequestBlock, AnAnswerLongerThanTheBufferIsCutWithAMessage) {
  ScriptedMessageBox boxes;
  HeldQueue server;
  const uint32_t crtb = filledBlock({1, 2, 0x19, 4, 5, 6, 7, 8}, 0);
  VEKcomInitRequest(crtb);
  GLibComReq item;
  server.takeAndComplete(item, 0, 0, 9);
  uint8_t answer[8] = {};
  uint16_t length = 4, com = 9, mod = 9;
  // Eight data bytes meet a buffer of four. The call still succeeds, and it lowers AnswLen in the
  // block too, so a later read sees the cut length.
  EXPECT_EQ(VEKcomGetData(crtb, answer, &length, &com, &mod), VEK_TRUE);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(block(crtb).AnswLen, 4);
  EXPECT_EQ(answer[3], 4);
  EXPECT_EQ(answer[4], 0);  // nothing beyond the buffer's length
  // The text may show up in a box or in message buffer 2, and either will do.
  EXPECT_TRUE(boxes.sawText("VEKcomGetData: crtb->AnswLen > AnswLen") ||
              vek::msgsystem::msgbuf::newestText(2) == "VEKcomGetData: crtb->AnswLen > AnswLen");
  VEKcomDeallocCrtb(crtb, 168);
}

// The environment names the product folder from the start, yet the answer stays 0 until both ini
// files exist: the setting alone does not count as an installation.
TEST(RequestBlock, InstalledWhenTheSettingsAndTheServerProgramAreThere) {
  vek::testkit::IsolatedMachine machine;
  const std::string product = programFolder() + "/comserver-product";
  vek::testkit::HostProcess tool(machine, {{"VEK_PRODUCT_DIR", product}});
  EXPECT_EQ(tool.command("comisinstalled"), "0 0");
  machine.writeFile("machine/Morvane.ini", "[Morvane]\r\nProductDir=" + product + "\r\n");
  EXPECT_EQ(tool.command("comisinstalled"), "0 0");  // no VEKcom.ini yet
  machine.writeFile("machine/VEKcom.ini", "[Channels]\r\n");
  EXPECT_EQ(tool.command("comisinstalled"), "-1 0");
  tool.command("exit");
}

TEST(RequestQueue, ItemsComeOutInOrderAndTheLastOneFreesTheNodes) {
  const uint32_t queue = VEKcom32_GetRequestList();
  const vek::SharedList& list = *vek::sharedAddress<vek::SharedList>(queue);
  GLibComReq item;
  std::memset(&item, 0, sizeof item);
  for (uint32_t i = 1; i <= 3; ++i) {
    item.lParam = i;
    VEKcom32_GLibComReqAddTail(queue, &item);
  }
  item.lParam = 9;
  VEKcom32_GLibComReqAddHead(queue, &item);
  // A count of 4 also shows that earlier tests left the queue empty.
  EXPECT_EQ(list.count, 4);
  for (uint32_t expected : {9u, 1u, 2u, 3u}) {
    VEKcom32_GLibComReqRemoveHead(queue, &item);
    EXPECT_EQ(item.lParam, expected);
  }
  EXPECT_EQ(VEKcom32_GLibComReqIsEmpty(queue), 1);
  // Nodes are not kept for reuse once the queue is empty: the chunks go back to the heap, so an
  // idle queue costs no shared memory.
  EXPECT_EQ(list.chunks, 0u);
  EXPECT_EQ(list.freeNodes, 0u);
  EXPECT_EQ(vek::rt::checkHeapConsistency(), "");
}

// ---- completion through another process ----

TEST(Completion, TheServerProcessCompletesWithTheFixUps) {
  StandInServer server;
  // ComErr 32 with ModErr 21 or 35 is turned into success without data, unless flag 0x1000000 is
  // set. ModErr 0 beside ComErr 32 becomes 256, so that a module error never looks like none.
  // ResultFlag is 0xFF for success and also for a failure that the flags accept: 0x1 accepts code
  // 1, 0x2 accepts code 7 and 0x4 accepts code 32. Code 300 stays a failure even with 0xFF.
  struct {
    uint16_t com, mod;
    uint8_t answerLength;
    uint32_t flags;
    uint16_t doneCom, doneMod;
    uint8_t resultFlag;
    int16_t doneAnswerLength;
  } cases[] = {
      {32, 21, 5, 0, 0, 0, 0xFF, 0},                                          // nothing more to send counts as success
      {32, 35, 5, 0, 0, 0, 0xFF, 0},   {32, 21, 5, 0x1000000, 32, 21, 0, 4},  // unless the flag keeps it
      {32, 0, 5, 0, 32, 256, 0, 4},                                           // a module error without a code
      {1, 0, 3, 0x1, 1, 0, 0xFF, 2},                                          // no answer still counts as success
      {1, 0, 3, 0, 1, 0, 0, 2},        {7, 0, 3, 0x2, 7, 0, 0xFF, 2},
      {32, 5, 3, 0x4, 32, 5, 0xFF, 2}, {300, 0, 3, 0xFF, 300, 0, 0, 2},  // a Windows error never does
      {0, 0, 9, 0, 0, 0, 0xFF, 8},
  };
  for (const auto& c : cases) {
    const uint32_t crtb = filledBlock(scripted(c.com, c.mod, c.answerLength), c.flags | kQuiet);
    ASSERT_EQ(VEKcomInitRequest(crtb), crtb);
    ASSERT_TRUE(waitFor([&] { return VEKcomPollRequest(crtb) == VEK_TRUE; }));
    const VEKcrtb& b = block(crtb);
    EXPECT_EQ(b.ComErr, c.doneCom) << c.com << "/" << c.mod;
    EXPECT_EQ(b.ModErr, c.doneMod) << c.com << "/" << c.mod;
    EXPECT_EQ(b.ResultFlag, c.resultFlag) << c.com << "/" << c.mod << " flags " << c.flags;
    EXPECT_EQ(b.AnswLen, c.doneAnswerLength) << c.com << "/" << c.mod;
    EXPECT_EQ(b.RetryCount, 1);
    VEKcomDeallocCrtb(crtb, 168);
  }
}

TEST(Completion, SynchGivesTheCombinedErrorAndTheAnswer) {
  StandInServer server;
  // The combined value has the module error above the communication error: 5 and 32 give 0x0520. A
  // code above 0xFF keeps its low byte and adds 0x10000, so 0x135 gives 0x10035.
  struct {
    uint16_t com, mod;
    int32_t result, combined;
  } cases[] = {{32, 5, VEK_FALSE, 0x0520}, {0, 0, VEK_TRUE, 0}, {0x135, 0, VEK_FALSE, 0x10035}, {1, 0, VEK_FALSE, 1}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> request = scripted(c.com, c.mod, 9);
    uint8_t answer[128] = {};
    uint16_t length = 0, com = 0, mod = 0;
    int32_t combined = -1;
    EXPECT_EQ(VEKcomSynch(request.data(), 8, 0, answer, &length, &com, &mod, kQuiet, &combined, "Boiler"), c.result);
    EXPECT_EQ(combined, c.combined) << c.com;
    EXPECT_EQ(com, c.com);
    if (c.result) {
      // The length was 0 on entry and still comes back as 8: a 0 does not limit the answer, so the
      // buffer has to hold a full one.
      EXPECT_EQ(length, 8);
      EXPECT_EQ(std::memcmp(answer, request.data(), 8), 0);
    }
  }
}

TEST(Completion, AnExhaustedHeapFailsSynchWithoutARequest) {
  ScriptedMessageBox boxes;
  std::vector<void*> taken;
  std::vector<uint32_t> sizes;
  // Large pieces first use up the heap quickly, then the halved sizes down to 64 fill the gaps
  // that are left.
  for (uint32_t size = 1u << 20; size >= 64; size /= 2) sizes.push_back(size);
  sizes.push_back(172);
  for (uint32_t size : sizes) {
    try {
      // The loop has no other end than the exception for an exhausted heap, after which the next
      // smaller size is tried.
      for (;;) taken.push_back(VEKSharedNew(size));
    } catch (const vek::rt::SharedHeapExhausted&) {
    }
  }
  const uint8_t request[] = {1, 2, 3};
  uint8_t answer[16];
  uint16_t length = sizeof answer, com = 7, mod = 7;
  int32_t combined = 0;
  const int32_t result = VEKcomSynch(request, 3, 0, answer, &length, &com, &mod, kQuiet, &combined, "");
  // The memory goes back before the checks, so that a failed check does not leave the shared heap
  // full for later tests.
  for (void* p : taken) VEKSharedDelete(p);
  EXPECT_EQ(result, VEK_FALSE);
  // 0x10000 with an empty low part means that no request was made at all, unlike the 0x10035 of a
  // Windows error.
  EXPECT_EQ(combined, 0x10000);
  EXPECT_EQ(com, 7);  // nothing else is written
  EXPECT_EQ(vek::rt::checkHeapConsistency(), "");
}

TEST(Completion, APostedResultReachesTheWindowOfAnotherProcess) {
  StandInServer server;
  std::unique_ptr<vek::platform::Endpoint> window;
  ASSERT_FALSE(vek::platform::Endpoint::create(window));
  // Flag 0x4000000 makes wParam serve as the message number as well; without it the window gets
  // the number from VEKcomResultMessage.
  struct {
    uint32_t flags, wParam;
    int64_t lParam;
  } cases[] = {{0x4000000, 0x1234, 77}, {0, 0x55, 12345}};
  for (const auto& c : cases) {
    const uint32_t crtb = filledBlock(scripted(0, 0, 3), c.flags);
    ASSERT_EQ(VEKcomPostResult(crtb, window->id(), c.wParam, uint32_t(c.lParam)), VEK_TRUE);
    vek::platform::WindowMessage m;
    ASSERT_TRUE(waitFor([&] { return window->next(m); }));
    EXPECT_EQ(m.message, c.flags ? c.wParam : VEKcomResultMessage());
    EXPECT_EQ(m.wParam, c.wParam);
    EXPECT_EQ(m.lParam, c.lParam);
    // The message comes straight from the server's process; the issuing process does not pass it
    // on.
    EXPECT_EQ(m.senderPid, server.pid());
    EXPECT_EQ(block(crtb).Kind, 5);
    EXPECT_EQ(VEKcomPollRequest(crtb), VEK_TRUE);
    VEKcomDeallocCrtb(crtb, 168);
  }
  // The number is registered by name, so a window in another process gets the same number by
  // registering that name.
  EXPECT_EQ(VEKcomResultMessage(), vek::platform::registerMessageName("vekcomresult"));
}

// ---- starting the server ----

TEST(ServerStart, WithoutAServerProgramEachRequestCompletesAtOnceWithError2) {
  ScriptedMessageBox boxes;
  // The second round shows that a failed start is not remembered: the next request tries again and
  // puts its own message.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const uint32_t crtb = filledBlock({1, 2, 3}, kQuiet);
    // Issuing still succeeds. The failure arrives as a completion with ComErr 2, so a caller
    // handles it where it handles any other outcome.
    EXPECT_EQ(VEKcomInitRequest(crtb), crtb);
    EXPECT_EQ(VEKcomPollRequest(crtb), VEK_TRUE);
    EXPECT_EQ(block(crtb).ComErr, 2);
    EXPECT_EQ(block(crtb).ResultFlag, 0);
    VEKcomDeallocCrtb(crtb, 168);
    int starts = 0;
    for (const auto& b : boxes.shown())
      if (b.text.find("Could not start VEKcom 32-bit supportprocess (" + vek::com::serverProgramPath() + "): ") == 0) {
        ++starts;
        EXPECT_EQ(b.type & 0x70, 0x10u) << "critical";
      }
    // The boxes are not cleared between rounds, so one start message per request adds up to the
    // round's number.
    EXPECT_EQ(starts, attempt);
  }
  // The failed starts have given back whatever they counted; a raised count would make later
  // requests wait for a server that is not there.
  EXPECT_EQ(VEKcom32_GetExistenceCount(), -1);
  EXPECT_EQ(VEKcomStartIfNotStarted(), 0);
}

TEST(ServerStart, AToolStartsTheServerProgramWhenNoneRuns) {
  vek::testkit::IsolatedMachine machine;
  vek::testkit::HostProcess tool(
      machine, {{"VEK_PRODUCT_DIR", programFolder() + "/comserver-product"}, {"VEK_COMSERVER_IDLE", "20"}});
  // The reply lists the result, the combined error, the two codes, the length and the answer
  // bytes: 1312 is 0x0520, module error 5 above communication error 32.
  EXPECT_EQ(tool.command("comsynch " + hex(scripted(32, 5, 3)) + " 0x80000000"), "0 1312 32 5 128");
  EXPECT_EQ(tool.command("comsynch " + hex(scripted(0, 0, 4)) + " 0"), "-1 0 0 0 3 010211");
  EXPECT_EQ(tool.command("comsynch " + hex(scripted(0, 0, 1, 0xFE)) + " 0"), "-1 0 0 0 0");  // stops it
  tool.command("exit");
}

TEST(ServerStart, ADeadServerIsCountedOutAndItsStaleItemsFail) {
  ScriptedMessageBox boxes;
  StandInServer server;
  const uint32_t stale = filledBlock({1, 2, 3}, kQuiet);
  server.crash();
  // A request queued just before the server died.
  VEKcrtb& s = block(stale);
  // The block and the item are set up by hand as issuing would do it, because a real call at this
  // point would notice the dead server.
  s.State = 1;
  GLibComReq item;
  std::memset(&item, 0, sizeof item);
  item.code = 1;
  std::memcpy(item.block, &s, VEKcrtbTravelSize);
  item.notify = 5;
  item.lParam = stale;
  VEKcom32_GLibComReqAddTail(VEKcom32_GetRequestList(), &item);
  // A killed server leaves its count and its pid behind, so the count alone cannot tell whether a
  // server is alive.
  EXPECT_EQ(VEKcom32_GetExistenceCount(), 0);
  EXPECT_EQ(vek::com::recordedServer().pid, server.pid());

  const uint32_t fresh = filledBlock({1, 2, 3}, kQuiet);
  // This request finds the recorded process dead: the stale item is failed, the count is taken
  // back, and then a new start is tried.
  EXPECT_EQ(VEKcomInitRequest(fresh), fresh);
  EXPECT_EQ(VEKcomPollRequest(stale), VEK_TRUE);
  EXPECT_EQ(s.ComErr, 2);
  EXPECT_EQ(VEKcomPollRequest(fresh), VEK_TRUE);  // no server program here: error 2 at once
  EXPECT_EQ(block(fresh).ComErr, 2);
  EXPECT_TRUE(boxes.sawText("Could not start VEKcom 32-bit supportprocess ("));
  EXPECT_EQ(VEKcom32_GetExistenceCount(), -1);
  EXPECT_EQ(vek::com::recordedServer().pid, 0u);
  EXPECT_EQ(VEKcom32_GLibComReqIsEmpty(VEKcom32_GetRequestList()), 1);
  VEKcomDeallocCrtb(stale, 168);
  VEKcomDeallocCrtb(fresh, 168);
}

// ---- tools and servers that are killed ----

// A machine whose tools start the stand-in server as their server program.
struct ServerMachine {
  vek::testkit::IsolatedMachine machine;
  vek::testkit::HostProcess::Environment environment(int idleSeconds = 20) const {
    return {{"VEK_PRODUCT_DIR", programFolder() + "/comserver-product"},
            {"VEK_COMSERVER_IDLE", std::to_string(idleSeconds)}};
  }
};

// The tool answers with the pid and the count, "0 -1" when no server runs; std::stoul stops at the
// blank and so returns the pid.
unsigned runningServer(vek::testkit::HostProcess& tool) { return unsigned(std::stoul(tool.command("comserver"))); }

void killServer(unsigned pid) {
  // POSIX kill takes pid 0 for the caller's whole process group, so a missing server must stop the
  // helper here.
  ASSERT_NE(pid, 0u);
  EXPECT_FALSE(vek::platform::signalProcess(pid, 9));
  // The next request has to meet a process that is already gone, not one that is still dying.
  EXPECT_TRUE(waitFor([&] { return !vek::platform::isProcessAlive(pid, 0); }));
}

// A request that starts a server when none runs and is answered; then the server is stopped and
// the machine is left without one.
void answeredByANewServer(vek::testkit::HostProcess& tool, unsigned killed) {
  EXPECT_EQ(tool.command("comsynch " + hex(scripted(0, 0, 4)) + " 0"), "-1 0 0 0 3 010211");
  const unsigned server = runningServer(tool);
  EXPECT_NE(server, 0u);
  // A different pid proves that a new server answered; `killed` is 0 when the caller had none to
  // kill.
  EXPECT_NE(server, killed);
  EXPECT_EQ(tool.command("comsynch " + hex(scripted(0, 0, 1, 0xFE)) + " 0"), "-1 0 0 0 0");
  // Had the killed process left its count behind, the count would stay above -1 after this server
  // has gone.
  EXPECT_TRUE(waitFor([&] { return tool.command("comserver") == "0 -1"; })) << "the count stays raised";
}

TEST(ServerStart, AToolKilledWhileItStartsTheServerLeavesTheCountRight) {
  // The starter dies at three points of its start, so the count must come right whether or not a
  // server process exists yet.
  for (const char* step : {"counted", "started", "waited"}) {
    SCOPED_TRACE(step);
    ServerMachine m;
    // Another tool keeps the machine's heap, and with it the count, while the starter dies.
    vek::testkit::HostProcess tool(m.machine, m.environment());
    // Stays 0 when the starter is stopped before it has launched a process.
    unsigned started = 0;
    {
      vek::testkit::HostProcess starter(m.machine, m.environment());
      const std::string paused = starter.command(std::string("comstartpause ") + step);
      ASSERT_EQ(paused.rfind("paused ", 0), 0u) << paused;
      // Skips the seven characters of "paused " to reach the pid.
      started = unsigned(std::stoul(paused.substr(7)));
      // Killed while it is paused, the starter cannot undo what it has counted.
      starter.kill(9);
      starter.waitExit();
    }
    // The server the killed tool started dies too, before it served anybody.
    if (started) killServer(started);
    answeredByANewServer(tool, started);
    tool.command("exit");
  }
}

TEST(ServerStart, PolledAndPostedRequestsOfAKilledServerEndWithError2) {
  for (const char* how : {"poll", "post"}) {
    SCOPED_TRACE(how);
    ServerMachine m;
    vek::testkit::HostProcess tool(m.machine, m.environment());
    // The server takes the request and never answers it.
    const std::string crtb = tool.command("comissue " + hex(scripted(0, 0, 1, 0xFD)) + " " + how);
    // An empty queue means that the server has taken the request. Killing it earlier would leave a
    // queued item, which is the case of the stale items above.
    ASSERT_TRUE(waitFor([&] { return tool.command("comqueued") == "0"; })) << "the server did not take it";
    const unsigned server = runningServer(tool);
    killServer(server);
    // The request has left the queue, so failing the queued items cannot reach it; the waiting
    // tool has to end it when it finds the server dead.
    EXPECT_EQ(tool.command("comwait " + crtb), how == std::string("post") ? "2 0 1" : "2 0 0");
    answeredByANewServer(tool, server);
    tool.command("exit");
  }
}

// The link a descriptor of a process names ("pipe:[123]", a path), "" for none.
std::string descriptorTarget(unsigned pid, const std::string& fd) {
  std::error_code ec;
  // With an error code instead of an exception, a descriptor that closes between listing and
  // reading just gives "".
  const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + fd, ec);
  return ec ? std::string() : target.string();
}

TEST(ServerStart, TheServerHoldsNoneOfTheDescriptorsOfTheToolThatStartedIt) {
  ServerMachine m;
  m.machine.writeFile("held-by-the-tool", "x");
  // The server has to outlast the reading of the tool's output, which may take up to 20 s, so it
  // gets 60 here instead of 20.
  vek::testkit::HostProcess tool(m.machine, m.environment(60));
  const std::string marker = m.machine.root() + "/held-by-the-tool";
  // Gives the tool a descriptor that a child would inherit, so the server's start has something to
  // close.
  tool.command("openinherit " + marker);
  EXPECT_EQ(tool.command("comsynch " + hex(scripted(0, 0, 4)) + " 0"), "-1 0 0 0 3 010211");
  const unsigned server = runningServer(tool);
  ASSERT_NE(server, 0u);

  std::vector<std::string> toolStreams;
  for (const char* fd : {"0", "1", "2"}) toolStreams.push_back(descriptorTarget(tool.pid(), fd));
  for (const char* fd : {"0", "1", "2"}) EXPECT_EQ(descriptorTarget(server, fd), "/dev/null") << fd;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(server) + "/fd", ec)) {
    const std::string target = descriptorTarget(server, entry.path().filename().string());
    EXPECT_NE(target, marker) << entry.path();
    for (const std::string& stream : toolStreams) {
      // The server's own streams lead to /dev/null, so a tool stream that does the same proves
      // nothing.
      if (stream == "/dev/null") continue;
      EXPECT_NE(target, stream) << entry.path();
    }
  }
  // A folder that could not be listed would give the loop no entries, and the checks in it would
  // pass without having looked at anything.
  EXPECT_FALSE(ec) << ec.message();

  // Whoever reads the tool's output to its end gets there while the server still runs.
  tool.command("exit");
  // A pipe reports its end when the last writing descriptor is closed, so a server that had kept
  // one would hold the reader here.
  EXPECT_TRUE(tool.readToEnd(20000)) << "the tool's output stays open";
  // If the server had already ended, its descriptors would be closed anyway and the check above
  // would show nothing.
  EXPECT_TRUE(vek::platform::isProcessAlive(server, 0));
  // The first tool is gone, so another one on the same machine has to stop the server.
  vek::testkit::HostProcess other(m.machine, m.environment());
  EXPECT_EQ(other.command("comsynch " + hex(scripted(0, 0, 1, 0xFE)) + " 0"), "-1 0 0 0 0");
  other.command("exit");
}

// Requests, answers and dial passwords lie in the heap: no other user may read it.
TEST(RequestBlock, TheHeapTheyLieInIsTheOwnersAlone) {
  std::string heap;
  ASSERT_FALSE(vek::platform::objectPath(vek::kernelObjectName("SharedArea"), heap));
  const int file = vek::testkit::permissionBits(heap);
  const int folder = vek::testkit::permissionBits(heap.substr(0, heap.rfind('/')));
  ASSERT_GE(file, 0) << heap;
  // Octal 077 covers the rights of the group and of others; the owner's own bits are left open.
  EXPECT_EQ(file & 077, 0) << std::oct << file;
  // The folder must match exactly: the owner needs all three rights to reach the file, and nobody
  // else gets any.
  EXPECT_EQ(folder, 0700) << std::oct << folder;
}

// ---- tracing ----

TEST(Trace, CompletionsAreTracedAndTheThirtyThirdAtOnceOverruns) {
  HeldQueue server;
  // The first argument traces every completion, the second failures alone; two zeros turn tracing
  // off.
  VEKcom32_SetupTrace(1, 0);
  vek::rt::LibSharedBlock* lib = vek::rt::libSharedBlock();
  const uint32_t crtb = filledBlock({1, 2, 0x19}, kQuiet, "Boiler");
  GLibComReq item;
  VEKcomInitRequest(crtb);
  server.takeAndComplete(item, 0, 0, 3);
  const std::string line = vek::msgsystem::msgbuf::newestText(3);
  // Compares the start of the line. A length of 3 gives two answer bytes, hence "01 02" after
  // "Ans".
  EXPECT_EQ(line.rfind("VEKcom port 00000000  Yield/Poll: Msg  (Boiler) 01 02 19  Ans 01 02 ", 0), 0u) << line;

  // 32 traces in progress hold every slot: the next completion puts the warning, untraced.
  auto* mask = reinterpret_cast<volatile int32_t*>(&lib->traceSlotsFree);
  // Taking 32 bits one after the other works only if all are free, so this also shows that the
  // first trace gave its slot back.
  for (int i = 0; i < 32; ++i) ASSERT_GE(VEKInterlockedAllocateBit(mask), 0);
  VEKcomInitRequest(crtb);
  server.takeAndComplete(item, 0, 0, 3);
  EXPECT_EQ(vek::msgsystem::msgbuf::newestText(3), "VEKcom Trace Overrun");
  // The slots are freed by number, since the test now holds all of them; otherwise the following
  // completions would overrun as well.
  for (int i = 0; i < 32; ++i) VEKInterlockedDeallocateBit(mask, i);

  // A slot without a record traces nothing rather than writing at offset 0.
  const std::vector<char> start(VEKlibSharedBase, VEKlibSharedBase + 512);
  lib->traceSlots[0] = 0;
  const uint32_t count = vek::msgsystem::msgbuf::addedCount(3);
  VEKcomInitRequest(crtb);
  server.takeAndComplete(item, 0, 0, 3);
  EXPECT_EQ(vek::msgsystem::msgbuf::addedCount(3), count);
  // Offset 0 is the start of the shared area, so a write through the empty slot would change these
  // bytes.
  EXPECT_EQ(std::memcmp(start.data(), VEKlibSharedBase, 64), 0);

  // Failures only: a success leaves no line, a failure does.
  VEKcom32_SetupTrace(0, 1);
  const uint32_t before = vek::msgsystem::msgbuf::addedCount(3);
  VEKcomInitRequest(crtb);
  server.takeAndComplete(item, 0, 0, 3);
  EXPECT_EQ(vek::msgsystem::msgbuf::addedCount(3), before);
  VEKcomInitRequest(crtb);
  server.takeAndComplete(item, 0x22, 0, 1);
  EXPECT_EQ(vek::msgsystem::msgbuf::newestText(3),
            "VEKcom port 00000000  Yield/Poll: Msg  (Boiler) 01 02 19  Error 0022");
  // The trace setting is shared state and would otherwise add lines to buffer 3 during later
  // tests.
  VEKcom32_SetupTrace(0, 0);
  VEKcomDeallocCrtb(crtb, 168);
}

// ---- error texts, properties and the report ----

std::string fileText(uint32_t number, const std::string& err) {
  // The expected text is read from the message file itself, so a change of its wording does not
  // break the tests. A message without "@Err" is returned unchanged.
  std::string t = vek::rt::clientMessageA(vek::com::kMessageFile, number, 0, nullptr);
  const size_t at = t.find("@Err");
  if (at != std::string::npos) t.replace(at, 4, err);
  return t;
}

TEST(ErrorTexts, CodesPickTheirMessages) {
  // `err` is the code as three hexadecimal digits, the form in which it replaces "@Err": 32 gives
  // "020".
  struct {
    uint32_t code, number;
    const char* err;
  } cases[] = {{1, 480, "001"}, {32, 485, "020"}, {2, 481, "002"}, {5, 1005, "005"}, {0, 1000, "000"}};
  for (const auto& c : cases) EXPECT_EQ(VEKcomGetComErrText(c.code), fileText(c.number, c.err)) << c.code;
  // Unknown codes are split by size: above 0xFF they are named as Windows errors, below as
  // communication errors, both in hexadecimal.
  EXPECT_STREQ(VEKcomGetComErrText(0x135), "Unknown Windows error 135.");
  EXPECT_STREQ(VEKcomGetComErrText(0x33), "Unknown communication error 033.");
  EXPECT_STREQ(VEKcomGetComErrText(258), "Out of Windows resources.");
  EXPECT_EQ(std::u16string(VEKcomGetComErrTextW(258)), u"Out of Windows resources.");
  EXPECT_STREQ(VEKcomGetModErrText(5), "The task is not loaded in the controller (module error 005).");
  // The text shows the low byte of the code, so 256, which stands for a module error without a
  // code, reads 000; 99 reads 063.
  EXPECT_STREQ(VEKcomGetModErrText(256), "The controller refused the request (module error 000).");
  EXPECT_STREQ(VEKcomGetModErrText(99), "The controller refused the request (module error 063).");
  // The module error decides the text when the communication error is 32 or 0; with another code,
  // such as 1 below, the communication error wins.
  EXPECT_STREQ(VEKcomGetErrText(32, 5), VEKcomGetModErrText(5));
  EXPECT_EQ(std::string(VEKcomGetErrText(0, 5)), VEKcomGetModErrText(5));
  EXPECT_EQ(std::string(VEKcomGetErrText(0, 0)), "No error.");
  EXPECT_EQ(std::string(VEKcomGetErrText(1, 5)), fileText(480, "001"));
}

TEST(ErrorTexts, Properties) {
  // Properties 0 to 3 are answered and set the error to 0. A number outside that range, 4 or -1
  // here, gives VEK_FALSE and error 1, so the caller can tell a "no" from a wrong question.
  struct {
    uint32_t code;
    int32_t property, result, error;
  } cases[] = {{1, 1, VEK_TRUE, 0},    {2, 1, VEK_FALSE, 0}, {32, 1, VEK_FALSE, 0}, {300, 1, VEK_TRUE, 0},
               {300, 0, VEK_FALSE, 0}, {0, 0, VEK_TRUE, 0},  {1, 0, VEK_FALSE, 0},  {0, 2, VEK_TRUE, 0},
               {64, 2, VEK_TRUE, 0},   {11, 3, VEK_TRUE, 0}, {12, 3, VEK_FALSE, 0}, {1, 4, VEK_FALSE, 1},
               {1, -1, VEK_FALSE, 1}};
  for (const auto& c : cases) {
    // Starting at 7 shows that the error is written in the good case too.
    int32_t error = 7;
    EXPECT_EQ(VEKcomGetComErrProperty(c.code, c.property, &error), c.result) << c.code << "," << c.property;
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(VEKcomGetComErrProperty(1, 1, nullptr), VEK_TRUE);
}

TEST(ErrorReport, AFailedRequestReportsItsOperationAndError) {
  ScriptedMessageBox boxes;
  HeldQueue server;
  // A report joins the operation, read from the request's bytes, to the error text. In the first
  // case the last byte gives page 7; in the second, 90 is 5A in hexadecimal and the empty address
  // is replaced by 3:4 from the first two bytes. Flags 0x20000 and 0x40000 suppress the report for
  // codes 1 and 32.
  struct {
    std::vector<uint8_t> request;
    uint32_t flags;
    uint16_t com, mod;
    const char* address;
    std::string text;  // "" for no report
  } cases[] = {
      {{1, 2, 0x85, 0, 7}, 0, 1, 0, "Boiler", "Reading page 7 of Boiler failed: " + fileText(480, "001")},
      {{3, 4, 90, 9},
       0,
       32,
       5,
       "",
       "Command 5A to clock of controller 3:4 failed: " +
           std::string("The task is not loaded in the controller (module error 005).")},
      {{1, 2, 0x85}, 0x20000, 1, 0, "", ""},
      {{1, 2, 0x85}, 0x40000, 32, 7, "", ""},
  };
  for (const auto& c : cases) {
    boxes.clear();
    const uint32_t crtb = filledBlock(c.request, c.flags, c.address);
    VEKcomInitRequest(crtb);
    GLibComReq item;
    server.takeAndComplete(item, c.com, c.mod, 1);
    uint16_t length = 0, com = 0, mod = 0;
    // For a polled request the report is put when the issuer fetches the result, not when the
    // completion arrives.
    EXPECT_EQ(VEKcomGetData(crtb, nullptr, &length, &com, &mod), VEK_FALSE);
    if (c.text.empty()) {
      // GoogleTest evaluates the streamed part just when the check fails, so the index is not used
      // on an empty list.
      EXPECT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text;
    } else {
      ASSERT_EQ(boxes.shown().size(), 1u) << c.text;
      EXPECT_EQ(boxes.shown()[0].text, c.text);
    }
    VEKcomDeallocCrtb(crtb, 168);
  }
}

TEST(ErrorReport, APostedRequestIsReportedAtCompletionOnly) {
  ScriptedMessageBox boxes;
  HeldQueue server;
  for (uint32_t flags : {0u, 0x20000u}) {
    boxes.clear();
    const uint32_t crtb = filledBlock({1, 2, 0x85, 0, 7}, flags, "Boiler");
    ASSERT_EQ(VEKcomPostResult(crtb, 0, 1, 2), VEK_TRUE);
    GLibComReq item;
    server.takeAndComplete(item, 1, 0, 1);
    // Counted before the result is fetched: for a posted request the completion itself puts the
    // report.
    EXPECT_EQ(boxes.shown().size(), flags ? 0u : 1u) << std::hex << flags;
    uint16_t length = 0, com = 0, mod = 0;
    EXPECT_EQ(VEKcomGetData(crtb, nullptr, &length, &com, &mod), VEK_FALSE);
    EXPECT_EQ(com, 1);
    // Fetching the data afterwards still returns the code, but the number of boxes must not grow.
    EXPECT_EQ(boxes.shown().size(), flags ? 0u : 1u) << "reported again";
    VEKcomDeallocCrtb(crtb, 168);
  }
}

TEST(ErrorReport, AFailedClockSetIsReportedAndReleasesItsMessageThread) {
  ScriptedMessageBox boxes;
  const uint32_t thread = VEKmsgNewThread(0, "clock job", 0, 0, 0);
  const uint32_t crtb = filledBlock({1, 2, 0x2A}, 0);
  VEKcrtb& b = block(crtb);
  b.Kind = 6;
  b.State = 1;
  b.MsgThread = thread;
  // This second reference stands for the block's own; the completion has to release it together
  // with the block.
  VEKmsgAddRefThread(thread);
  // The callback gets a separate copy, as it would from the server. After the call `b` refers to
  // freed memory and must not be used.
  VEKcrtb finished = b;
  finished.ComErr = 1;
  VEKcom32_StrategyCallback(crtb, &finished);  // frees the block
  EXPECT_TRUE(boxes.sawText(fileText(480, "001")));
  // The call returns the count after raising it, so 2 means that one reference was left. That is
  // why two releases follow.
  EXPECT_EQ(VEKmsgAddRefThread(thread), 2);  // only the test's own reference is left
  VEKmsgReleaseThread(thread);
  VEKmsgReleaseThread(thread);
}

}  // namespace
