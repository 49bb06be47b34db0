// vek-comserver: a stand-in for the communication server in tests and benchmarks. It counts
// itself in as the running server, drains the shared request queue and completes each request
// block by the rule its request bytes give, through the library's completion routine.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/atomic_word.h"
#include "vekglib/comclient.h"

namespace {

constexpr uint8_t kStopCommand = 0xFE;
constexpr uint8_t kHoldCommand = 0xFD;
constexpr uint8_t kLateCommand = 0xFC;
// As the server does, the emptied queue is looked at again for a moment before the wait on its
// event: with many tools the next item comes within it and is taken without a wake-up.
constexpr std::chrono::microseconds kLookAgain{50};

void usage() {
  std::printf(
      "usage: vek-comserver\n"
      "  Stands in for the communication server: counts itself in, takes every request of the\n"
      "  shared request queue and completes it at once. A request's bytes say how:\n"
      "    byte 2 command (0xFE: complete, then stop; 0xFD: take it and never complete it, as a\n"
      "    server does that ends with it; 0xFC: complete it 100 ms late, as a slow line does),\n"
      "    bytes 3-4 ComErr, 5-6 ModErr (little-endian), byte 7 AnswLen; the answer is the\n"
      "    request bytes.\n"
      "  Ends after VEK_COMSERVER_IDLE seconds without a\n"
      "  request (default 30). Example: vek-comserver & then issue requests of 8 bytes.\n");
}

// Completes one item; true when it asked the server to stop.
bool serve(const GLibComReq& item) {
  VEKcrtb finished;
  std::memcpy(&finished, item.block, VEKcrtbTravelSize);
  const uint8_t* d = finished.Data;
  if (item.code == 1 && finished.ReqLen >= 3 && d[2] == kHoldCommand) return false;
  if (item.code == 1 && finished.ReqLen >= 8) {
    finished.ComErr = uint16_t(d[3] | (d[4] << 8));
    finished.ModErr = uint16_t(d[5] | (d[6] << 8));
    finished.AnswLen = d[7];
  } else {
    finished.ComErr = 0;
    finished.ModErr = 0;
    finished.AnswLen = int16_t(finished.ReqLen + 1);
  }
  finished.RetryCount = 1;
  if (item.code == 1 && finished.ReqLen >= 3 && d[2] == kLateCommand)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  VEKcom32_StrategyCallback(item.lParam, &finished);
  return item.code == 1 && finished.ReqLen >= 3 && d[2] == kStopCommand;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--help") {
    usage();
    return 0;
  }
  const char* idle = std::getenv("VEK_COMSERVER_IDLE");
  const int idleMs = (idle ? std::atoi(idle) : 30) * 1000;
  ::alarm(unsigned(idleMs / 1000) * 4 + 10);  // a last guard: the process always ends
  VEKcom32_AddRefExistence();
  const uint32_t queue = VEKcom32_GetRequestList();
  const int event = int(VEKcom32_GetRequestEventHandle());
  auto lastRequest = std::chrono::steady_clock::now();
  bool stop = false;
  while (!stop) {
    pollfd p{event, POLLIN, 0};
    ::poll(&p, 1, 20);
    char signal = 0;
    while (::read(event, &signal, 1) == 1) {
    }
    // The signal is taken only before the queue is drained: an item queued while the server
    // looks again is found, or its signal ends the next wait.
    const auto queued = [queue] { return !VEKcom32_GLibComReqIsEmpty(queue); };
    bool took = false;
    do {
      took = false;
      while (!stop && queued()) {
        GLibComReq item;
        VEKcom32_GLibComReqRemoveHead(queue, &item);
        stop = serve(item);
        took = true;
      }
      if (took) lastRequest = std::chrono::steady_clock::now();
    } while (took && !stop && vek::platform::atomic::spinUntil(kLookAgain, queued));
    if (std::chrono::steady_clock::now() - lastRequest > std::chrono::milliseconds(idleMs)) break;
  }
  VEKcom32_ReleaseExistence();
  return 0;
}
