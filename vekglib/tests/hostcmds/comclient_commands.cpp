// Test-host commands of the communication client: a tool's synchronous, polled and posted
// requests, and a tool that stops while it starts the server.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comclient/request_queue.h"
#include "platform/endpoint.h"
#include "testkit/host_commands.h"
#include "vekglib/comclient.h"
#include "vekglib/comsynch.h"
#include "vekglib/loops.h"
#include "vekglib/shared_heap.h"

using namespace vek::testkit;

// comsynch <request hex> <flags>: "<result> <combined> <com> <mod> <length>", then the answer in hex when there is one.
VEK_HOST_HELP("comsynch",
              "comsynch needs the request bytes in hex (PLA, ELA, command, data: 010219 asks 1:2 for its "
              "identification) and the request flags (0, or 0x80000000 for no message)\n"
              "comsynch <request hex> <flags> sends the request through the communication server and waits for it.\n"
              "It answers: ok <result> <combined> <com> <mod> <length> [<answer in hex>]\n"
              "  result    -1 when the request succeeded, 0 when it failed\n"
              "  combined  the combined error ((com & 0xFF00) | mod) << 8 | (com & 0xFF), 0 when none\n"
              "  com, mod  the communication error (1 no answer, 2 no server, 3 no line, 5 port not open, ...)\n"
              "            and the controller's module error\n"
              "  length    the answer's length in bytes, then the answer bytes in hex (without the check byte)\n"
              "Example: comsynch 010219 0 -> ok -1 0 0 0 11 53494d432034332d322020 (\"SIMC 43-2  \")");
VEK_HOST_COMMAND("comsynch") {
  const std::vector<unsigned char> request = fromHex(args.at(0));
  const uint32_t flags = args.size() > 1 ? uint32_t(hostNumber(args[1])) : 0;
  // The library refuses such a request without writing its error words.
  if (request.size() < 2 || request.size() >= 128)
    throw std::runtime_error("a request holds 2 to 127 bytes (PLA, ELA, command, data); this one has " +
                             std::to_string(request.size()));
  uint8_t answer[128] = {};
  uint16_t length = sizeof answer, com = 0, mod = 0;
  int32_t combined = 0;
  const int32_t r =
      VEKcomSynch(request.data(), int32_t(request.size()), 0, answer, &length, &com, &mod, flags, &combined, "");
  return std::to_string(r) + " " + std::to_string(combined) + " " + std::to_string(com) + " " + std::to_string(mod) +
         " " + std::to_string(length) + (r && length ? " " + toHex(answer, length) : std::string());
}

// comisinstalled: "<result> <word>".
VEK_HOST_COMMAND("comisinstalled") {
  (void)args;
  int32_t word = 7;
  const int32_t r = VEKcomIsInstalled(0, &word);
  return std::to_string(r) + " " + std::to_string(word);
}

// comserver: "<pid> <existence count>" of the server the machine records as running.
VEK_HOST_COMMAND("comserver") {
  (void)args;
  return std::to_string(vek::com::recordedServer().pid) + " " + std::to_string(VEKcom32_GetExistenceCount());
}

namespace {

vek::com::StartStep g_pauseAt = vek::com::StartStep::Counted;

// Stops the starter at its step as if it hung there; the test kills it (the host's lifetime ends
// it otherwise).
void pauseAtStep(vek::com::StartStep step, unsigned pid) {
  if (step != g_pauseAt) return;
  std::cout << "ok paused " << pid << std::endl;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

std::unique_ptr<vek::platform::Endpoint>& resultWindow() {
  static std::unique_ptr<vek::platform::Endpoint> window;
  return window;
}

}  // namespace

// comstartpause counted|started|waited: starts the server and stops at that step with "ok paused
// <server pid>" (0 before the server process is made); "not paused <result>" when no server was
// started.
VEK_HOST_COMMAND("comstartpause") {
  const std::string& step = args.at(0);
  g_pauseAt = step == "counted"   ? vek::com::StartStep::Counted
              : step == "started" ? vek::com::StartStep::Started
                                  : vek::com::StartStep::Waited;
  vek::com::setStartStepHookForTesting(pauseAtStep);
  const int32_t r = VEKcomStartIfNotStarted();
  vek::com::setStartStepHookForTesting(nullptr);
  return "not paused " + std::to_string(r);
}

// comissue <request hex> poll|post [flags]: issues a request block for polling or for a message
// to a window of this host: the block's offset.
VEK_HOST_COMMAND("comissue") {
  const std::vector<unsigned char> request = fromHex(args.at(0));
  const uint32_t flags = args.size() > 2 ? uint32_t(hostNumber(args[2])) : 0x80000000u;
  const uint32_t crtb = VEKcomAllocateCrtb(168);
  if (!crtb || !VEKcomSetData(crtb, request.data(), int32_t(request.size()), 0, flags, ""))
    throw std::runtime_error("no block");
  if (args.at(1) == "post") {
    auto& window = resultWindow();
    if (!window && vek::platform::Endpoint::create(window)) throw std::runtime_error("no window");
    if (!VEKcomPostResult(crtb, window->id(), 0x77, crtb)) throw std::runtime_error("refused");
  } else if (!VEKcomInitRequest(crtb)) {
    throw std::runtime_error("refused");
  }
  return std::to_string(crtb);
}

// comwait <crtb> [answer]: waits until the block is done, for a posted one until its message
// came too, and frees it: "<ComErr> <ModErr> <messages of its completion>", with "answer" and no
// error also the answer's length and its bytes in hex.
VEK_HOST_COMMAND("comwait") {
  const uint32_t crtb = uint32_t(hostNumber(args.at(0)));
  const VEKcrtb* block = vek::sharedAddress<VEKcrtb>(crtb);
  if (!block) throw std::runtime_error("no block");
  // An issued block is not touched until it is done; its message may have come before.
  while (!VEKcomPollRequest(crtb)) VEKlibIdleMsgQueue();
  const bool posted = block->Kind == 5;
  int messages = 0;
  while (posted && messages == 0) {
    vek::platform::WindowMessage m;
    if (resultWindow()->next(m) && m.message == VEKcomResultMessage() && m.lParam == int64_t(crtb))
      ++messages;
    else
      VEKlibIdleMsgQueue();
  }
  std::string reply =
      std::to_string(block->ComErr) + " " + std::to_string(block->ModErr) + " " + std::to_string(messages);
  if (args.size() > 1 && args[1] == "answer" && block->ComErr == 0) {
    const int length = std::clamp<int>(block->AnswLen, 0, int(sizeof block->Data));
    reply += " " + std::to_string(length) + (length ? " " + toHex(block->Data, size_t(length)) : std::string());
  }
  VEKcomDeallocCrtb(crtb, 168);
  return reply;
}

// comqueued: the number of items in the server's request queue, 0 or more.
VEK_HOST_COMMAND("comqueued") {
  (void)args;
  return VEKcom32_GLibComReqIsEmpty(VEKcom32_GetRequestList()) ? "0" : "more";
}
