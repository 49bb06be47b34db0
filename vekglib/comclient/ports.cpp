// Ports: the port requests to the server and their binding to request blocks; the clock request.
#include "comclient/port_requests.h"

#include <cstring>
#include <span>

#include "comclient/request_api.h"
#include "comclient/request_queue.h"
#include "comclient/value_message_format.h"
#include "msgsystem/msg_system.h"
#include "platform/local_time.h"
#include "platform/thread_local_key.h"
#include "runtime/shared_heap.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"

namespace vek::com {
namespace {

constexpr int32_t kCodeGetPort = 4;
constexpr int32_t kCodeCreatePort = 5;
constexpr int32_t kCodeAddRefPort = 6;
constexpr int32_t kCodeReleasePort = 7;
constexpr size_t kPortTexts = 120;

// An internal port request: a block of its own, waited for in the message loop, then freed
// without releasing its port. The answer is the first word of the answer, 0 on an error.
uint32_t portRequest(int32_t code, uint32_t port, const uint8_t* data, uint16_t length) {
  VEKcrtb* b = nullptr;
  try {
    b = static_cast<VEKcrtb*>(vek::rt::sharedNew(sizeof(VEKcrtb)));
  } catch (const rt::SharedHeapExhausted&) {
    return 0;
  }
  std::memset(static_cast<void*>(b), 0, sizeof(VEKcrtb));
  b->Kind = kKindPolled;
  b->State = kStateIssued;
  b->Tries = 5;
  b->Window = kWakeWhenAsked;
  b->WParam = platform::currentThreadId();
  b->MsgThread = vek::msgsystem::currentThreadOffset();  // no reference: the block is freed directly
  b->Port = port;
  b->ReqLen = int16_t(length);
  if (length && data) std::memcpy(b->Data, data, length);
  const uint32_t offset = sharedOffset(b);
  submit(offset, *b, code, true);
  waitUntilDone(*b);
  uint32_t answer = 0;
  if (b->ComErr == 0) std::memcpy(&answer, b->Data, 4);
  b->MsgThread = 0;
  forgetIssued(offset);
  vek::rt::sharedDelete(b);
  return answer;
}

}  // namespace

uint32_t getPort(int32_t pla, int32_t ela) {
  const uint8_t data[2] = {uint8_t(pla), uint8_t(ela)};
  return portRequest(kCodeGetPort, 0, data, 2);
}

uint32_t createPort(const char* first, const char* second) {
  const size_t a = first ? std::strlen(first) : 0, b = second ? std::strlen(second) : 0;
  if (a + 1 + b + 1 > kPortTexts) return 0;
  uint8_t data[kPortTexts] = {};
  if (a) std::memcpy(data, first, a);
  if (b) std::memcpy(data + a + 1, second, b);
  return portRequest(kCodeCreatePort, 0, data, uint16_t(a + 1 + b + 1));
}

int32_t addRefPort(uint32_t port) { return port ? int32_t(portRequest(kCodeAddRefPort, port, nullptr, 4)) : 0; }

int32_t releasePort(uint32_t port) { return port ? int32_t(portRequest(kCodeReleasePort, port, nullptr, 4)) : 0; }

int32_t setPort(uint32_t crtb, uint32_t port) {
  VEKcrtb* b = crtbAt(crtb);
  if (!b || b->Port == port) return VEK_TRUE;
  if (b->Port) releasePort(b->Port);
  b->Port = port;
  if (port) addRefPort(port);
  return VEK_TRUE;
}

int32_t setClockPort(uint32_t port, int32_t pla, int32_t ela, int32_t segment, int32_t offset, uint32_t window,
                     uint32_t wParam, uint32_t lParam, uint32_t flags) {
  vek::com::startIfNotStarted();
  const uint32_t crtb = vek::com::allocateCrtb(168);
  VEKcrtb* b = crtbAt(crtb);
  if (!b) return VEK_FALSE;
  // The block is freed by its completion in the server: it carries the port for routing without
  // a reference of its own, so that nothing is left to release there.
  b->Port = port;
  const platform::LocalDateTime now = platform::localNow();
  const ClockReading reading{now.year, now.month, now.day, now.hour, now.minute, now.second, now.millisecond};
  const ClockRequest request{uint8_t(pla), uint8_t(ela), uint8_t(segment), offset, window, wParam, lParam, flags};
  b->MsgThread = vek::msgsystem::currentThreadOffset();
  if (b->MsgThread) vek::msgsystem::addRefThread(b->MsgThread);
  fillClockRequest(std::span<uint8_t, 172>(reinterpret_cast<uint8_t*>(b), 172), request, reading);
  b->Port = port;
  submit(crtb, *b, kCodeRequestBlock, false);  // freed by its completion: not watched
  return VEK_TRUE;
}

}  // namespace vek::com
