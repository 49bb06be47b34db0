// The request API of the tools: allocating, filling, issuing, polling, reading and freeing
// request blocks, and the synchronous request.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "comclient/port_requests.h"
#include "comclient/request_api.h"
#include "comclient/request_queue.h"
#include "comclient/synch_seam.h"
#include "loops/mainloop/main_loop.h"
#include "loops/mainloop/thread_queue.h"
#include "msgsystem/msg_assert.h"
#include "msgsystem/msg_put.h"
#include "msgsystem/msg_system.h"
#include "platform/atomic_word.h"
#include "platform/endpoint.h"
#include "platform/thread_local_key.h"
#include "runtime/shared_heap.h"
#include "runtime/tls_manager.h"
#include "settings/settings_values.h"
#include "vekglib/comsynch.h"
#include "vekglib/file_api.h"
#include "vekglib/intp_api.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/ports.h"
#include "vekglib/shared_heap.h"
#include "vekglib/tls.h"
#include "vekglib/vekfile.h"

namespace vek::com {
namespace {

constexpr int32_t kCrtbSize = 168;
constexpr uint32_t kErrorCategory = 0x10000000u;

std::atomic<SynchExchange> g_exchange{nullptr};

// Frees the block's address-text copy.
void freeAddressText(VEKcrtb& b) {
  if (b.AddressString) vek::rt::sharedDelete(sharedAddress(b.AddressString));
  b.AddressString = 0;
}

bool refuseInUse(const VEKcrtb& b, const std::string& text) {
  if (isIdle(b)) return false;
  vek::msgsystem::putText(text.c_str(), kErrorCategory);
  return true;
}

// Takes the caller's current message thread into the block, with a reference of its own.
void takeMessageThread(VEKcrtb& b) {
  releaseMessageThread(b);
  b.MsgThread = vek::msgsystem::currentThreadOffset();
  if (b.MsgThread) vek::msgsystem::addRefThread(b.MsgThread);
}

// Issues a filled block under the caller's message thread.
void issue(uint32_t crtb, VEKcrtb& b, int16_t kind) {
  b.Kind = kind;
  takeMessageThread(b);
  b.ModErr = 0;
  b.ComErr = 0;
  b.Opcode = b.Data[2];
  storeState(b, kStateIssued);
  submit(crtb, b, kCodeRequestBlock, true);
}

// Between polls the thread keeps its message queue going. The first rounds only hand out what
// is waiting, as a quick server answers within them; later ones sleep as the loops do, until the
// completion's message to the thread ends the sleep, whether the thread has a window or not.
// The completion posts only once the thread has named its queue, before its first sleep: a
// request answered within the first rounds leaves no message behind.
constexpr unsigned kPumpRounds = 8;
// A completion that took the block's queue word before the thread named its queue stores the
// state right after; the thread waits for it without sleeping. Only a completion that stops in
// between (its server killed) keeps it longer: the watch of issued blocks then ends the block,
// and the thread waits for that in idle sleeps.
constexpr std::chrono::milliseconds kTakenSpin{100};

void waitForCompletion(uint32_t crtb) {
  if (VEKcrtb* b = crtbAt(crtb)) waitUntilDone(*b);
  (void)VEKcomPollRequest(crtb);
}

// Issues a filled block as a polled request of the calling thread; `wake` is the queue the
// completion posts to.
uint32_t initRequest(uint32_t crtb, uint32_t wake) {
  VEKcrtb* b = crtbAt(crtb);
  if (!b) return 0;
  if (refuseInUse(*b, "VEKcomInitRequest: Request for crtb " + hex8(crtb) + " has allready been issued.")) return 0;
  b->WParam = platform::currentThreadId();
  b->Window = wake;
  issue(crtb, *b, kKindPolled);
  return crtb;
}

uint32_t allocate(int32_t size) {
  if (size != kCrtbSize) vek::msgsystem::assertMessage("Illegal size specified for VEKcomAllocateCrtb", 0);
  void* p = nullptr;
  try {
    p = vek::rt::sharedNew(sizeof(VEKcrtb));
  } catch (const rt::SharedHeapExhausted&) {
    return 0;
  }
  auto* b = static_cast<VEKcrtb*>(p);
  b->Kind = kKindPolled;
  b->State = kStateDone;
  b->Tries = 5;
  b->MsgThread = 0;
  b->AddressString = 0;
  b->Port = 0;
  return sharedOffset(b);
}

int32_t synch(const uint8_t* request, int32_t length, int32_t tries, uint8_t* answer, uint16_t* answerLength,
              uint16_t* com, uint16_t* mod, uint32_t flags, int32_t* combined, const char* addressText) {
  const uint32_t crtb = VEKcomAllocateCrtb(kCrtbSize);
  if (!crtb) {
    if (combined) *combined = 0x10000;
    return VEK_FALSE;
  }
  if (!VEKcomSetData(crtb, request, length, tries, flags, addressText) || !initRequest(crtb, kWakeWhenAsked)) {
    VEKcomDeallocCrtb(crtb, kCrtbSize);
    return VEK_FALSE;
  }
  // A server that dies with the request leaves it to the watch of issued blocks, which ends it
  // with ComErr 2.
  waitForCompletion(crtb);
  uint16_t c = 0, m = 0;
  const int32_t result = VEKcomGetData(crtb, answer, answerLength, &c, &m);
  if (com) *com = c;
  if (mod) *mod = m;
  if (combined) *combined = int32_t((uint32_t((c & 0xFF00) | m) << 8) | (c & 0xFF));
  VEKcomDeallocCrtb(crtb, kCrtbSize);
  return result;
}

}  // namespace

VEKcrtb* crtbAt(uint32_t offset) { return sharedAddress<VEKcrtb>(offset); }

bool isIdle(const VEKcrtb& b) {
  const int16_t s = loadState(b);
  return s == 0 || s == kStateDone;
}

int16_t loadState(const VEKcrtb& b) {
  return std::atomic_ref<int16_t>(const_cast<int16_t&>(b.State)).load(std::memory_order_acquire);
}

void storeState(VEKcrtb& b, int16_t state) {
  std::atomic_ref<int16_t>(b.State).store(state, std::memory_order_release);
}

void releaseMessageThread(VEKcrtb& b) {
  if (b.MsgThread) vek::msgsystem::releaseThread(b.MsgThread);
  b.MsgThread = 0;
}

std::string hex8(uint32_t value) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%.8X", value);
  return buf;
}

void waitUntilDone(VEKcrtb& b) {
  for (unsigned round = 0; round < kPumpRounds; ++round) {
    if (loadState(b) == kStateDone) return;
    vek::loops::doMsgQueue();
    std::this_thread::yield();
  }
  // Naming the queue and the completion's taking of the word meet in one compare-exchange: either
  // the completion finds the queue and posts after the state, or the thread finds the word taken.
  const uint32_t queue = loops::ThreadQueue::current().window();
  const bool named = platform::atomic::compareExchange(&b.Window, queue, kWakeWhenAsked) == kWakeWhenAsked;
  const auto spinEnd = std::chrono::steady_clock::now() + kTakenSpin;
  while (loadState(b) != kStateDone) {
    if (named || std::chrono::steady_clock::now() >= spinEnd)
      vek::loops::idleMsgQueue();
    else
      std::this_thread::yield();
  }
}

SynchExchange setSynchExchangeForTesting(SynchExchange exchange) { return g_exchange.exchange(exchange); }

}  // namespace vek::com

namespace vek::com {

uint32_t allocateCrtb(int32_t size) { return allocate(size); }

bool setData(uint32_t crtb, const uint8_t* request, int32_t length, int32_t tries, uint32_t flags,
             const char* addressText) {
  VEKcrtb* b = crtbAt(crtb);
  if (!b) return false;
  if (refuseInUse(*b, "VEKcomSetData: crtb " + hex8(crtb) + " is beeing used by VEKcom.")) return false;
  releaseMessageThread(*b);
  const uint16_t n = uint16_t(length);
  if (n >= 128) return false;
  freeAddressText(*b);
  if (addressText && *addressText) {
    const size_t size = std::strlen(addressText) + 1;
    try {
      void* copy = vek::rt::sharedNew(uint32_t(size));
      std::memcpy(copy, addressText, size);
      b->AddressString = sharedOffset(copy);
    } catch (const rt::SharedHeapExhausted&) {
      b->ComErr = kComErrOutOfResources;
      b->ResultFlag = 0;
      reportRequestError(*b);
      return false;
    }
  }
  b->ReqLen = int16_t(n);
  if (n && request) std::memcpy(b->Data, request, n);
  if (tries != 0) b->Tries = uint8_t(tries);
  b->Flags = flags | ((flags & 0xFFFu) << 16);
  b->Opcode = b->Data[2];
  return true;
}

uint32_t initRequestHere(uint32_t crtb) {
  // The thread's queue, which the completion's message wakes from its idle sleep.
  return crtbAt(crtb) ? initRequest(crtb, loops::ThreadQueue::current().window()) : 0;
}

bool postResult(uint32_t crtb, uint32_t window, uint32_t wParam, uint32_t lParam) {
  VEKcrtb* b = crtbAt(crtb);
  if (!b) return false;
  const uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(b));
  if (refuseInUse(*b, "VEKcomPostRequest: Request for crtb " + hex8(address) + " has allready been issued."))
    return false;
  b->LParam = lParam;
  b->Window = window;
  b->WParam = wParam;
  issue(crtb, *b, kKindPosted);
  return true;
}

bool pollRequest(uint32_t crtb) {
  const VEKcrtb* b = crtbAt(crtb);
  if (!b || loadState(*b) != kStateDone) return false;
  forgetIssued(crtb);
  return true;
}

uint32_t resultMessage() {
  static const uint32_t number = platform::registerMessageName("VEKcomResult");
  return number;
}

bool getData(uint32_t crtb, uint8_t* answer, uint16_t* length, uint16_t* communicationError, uint16_t* moduleError) {
  VEKcrtb* b = crtbAt(crtb);
  uint16_t unused = 0;
  if (!length) length = &unused;
  if (*length == 0) *length = 128;
  if (!b || loadState(*b) != kStateDone) return false;
  forgetIssued(crtb);
  if (communicationError) *communicationError = b->ComErr;
  if (moduleError) *moduleError = b->ModErr;
  if (b->Kind != kKindPosted && (b->ComErr || b->ModErr)) reportRequestError(*b);
  if (b->ComErr == 0 && b->ModErr == 0) {
    const uint16_t have = uint16_t(b->AnswLen < 0 ? 0 : b->AnswLen);
    if (have > *length) {
      vek::msgsystem::putText("VEKcomGetData: crtb->AnswLen > AnswLen", 0x20);
      b->AnswLen = int16_t(*length);
    } else {
      *length = have;
    }
    const uint16_t n = *length > 128 ? 128 : *length;
    if (answer) std::memcpy(answer, b->Data, n);
  }
  releaseMessageThread(*b);
  return b->ResultFlag != 0;
}

void deallocCrtb(uint32_t crtb) {
  VEKcrtb* b = crtbAt(crtb);
  if (!b) return;
  forgetIssued(crtb);
  // A reference still held would keep the message thread for ever.
  releaseMessageThread(*b);
  freeAddressText(*b);
  // The bound port's reference goes with the block. A clock block carries its port without one
  // (its completion frees it inside the server).
  if (b->Port && b->Kind != kKindClock) vek::com::releasePort(b->Port);
  vek::rt::sharedDelete(b);
}

int32_t synchRequest(const uint8_t* request, int32_t requestLength, int32_t tries, uint8_t* answer,
                     uint16_t* answerLength, uint16_t* communicationError, uint16_t* moduleError, uint32_t requestFlags,
                     int32_t* combinedError, const char* addressText) {
  vek::rt::syncThread();
  const SynchExchange exchange = g_exchange.load();
  return (exchange ? exchange : synch)(request, requestLength, tries, answer, answerLength, communicationError,
                                       moduleError, requestFlags, combinedError, addressText);
}

}  // namespace vek::com

using namespace vek;
using namespace vek::com;

VEK_API uint32_t VEKcomAllocateCrtb(int32_t size) { return allocateCrtb(size); }

VEK_API uint32_t VEKcomAllocateCrtbDebug(int32_t size, int32_t, int32_t) { return allocateCrtb(size); }

VEK_API int32_t VEKcomSetData(uint32_t crtb, const uint8_t* request, int32_t length, int32_t tries, uint32_t flags,
                              const char* addressText) {
  return setData(crtb, request, length, tries, flags, addressText) ? VEK_TRUE : VEK_FALSE;
}

VEK_API uint32_t VEKcomInitRequest(uint32_t crtb) { return initRequestHere(crtb); }

VEK_API int32_t VEKcomPostResult(uint32_t crtb, uint32_t window, uint32_t wParam, uint32_t lParam) {
  return postResult(crtb, window, wParam, lParam) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKcomPollRequest(uint32_t crtb) { return pollRequest(crtb) ? VEK_TRUE : VEK_FALSE; }

VEK_API uint32_t VEKcomResultMessage(void) { return resultMessage(); }

VEK_API int32_t VEKcomGetData(uint32_t crtb, uint8_t* answer, uint16_t* length, uint16_t* communicationError,
                              uint16_t* moduleError) {
  return getData(crtb, answer, length, communicationError, moduleError) ? VEK_TRUE : VEK_FALSE;
}

VEK_API void VEKcomDeallocCrtb(uint32_t crtb, int32_t) { deallocCrtb(crtb); }

VEK_API int32_t VEKcomSynch(const uint8_t* request, int32_t requestLength, int32_t tries, uint8_t* answer,
                            uint16_t* answerLength, uint16_t* communicationError, uint16_t* moduleError,
                            uint32_t requestFlags, int32_t* combinedError, const char* addressText) {
  return synchRequest(request, requestLength, tries, answer, answerLength, communicationError, moduleError,
                      requestFlags, combinedError, addressText);
}

VEK_API int32_t VEKcomIsInstalled(int32_t, int32_t* word) {
  if (word) *word = 0;
  static const char kMarker[] = "\x01VEKcom not installed\x01";
  vek::rt::syncThread();
  if (!files::CVEKfileBase::FileExists("Machine:\\Morvane.ini")) return VEK_FALSE;
  if (settings::getProfileString("Machine:\\Morvane.ini", "Morvane", "ProductDir", kMarker) == kMarker)
    return VEK_FALSE;
  return files::CVEKfileBase::FileExists("Prod:\\System\\VEKcom32.exe") &&
                 files::CVEKfileBase::FileExists("AllLocalUsers:\\VEKcom.ini")
             ? VEK_TRUE
             : VEK_FALSE;
}

VEK_API void VEKcomDumpFixMemLeaks(void) {}

VEK_API void VEKcomDumpDebugInfo(void) {}

VEK_API int32_t VEKcomRequestFromWin16(uint32_t crtb, VEKcrtb* block) {
  VEKcrtb* b = block ? block : crtbAt(crtb);
  if (b) submit(crtb, *b, kCodeRequestBlock, false);
  return 1;
}
