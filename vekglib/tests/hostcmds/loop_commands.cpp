// Test-host commands on help windows, window messages, the station table, the helper process and
// the network-call front.
#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "loops/processes/helper_process.h"
#include "loops/processes/station.h"
#include "platform/endpoint.h"
#include "platform/thread_local_key.h"
#include "runtime/shared_registry.h"
#include "testkit/host_commands.h"
#include "vekglib/helper.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/veknet.h"

using namespace vek::testkit;

namespace {

struct Seen {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  unsigned thread;
};
std::vector<Seen> g_seen;

intptr_t record(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  g_seen.push_back({message, wParam, lParam, vek::platform::currentThreadId()});
  return intptr_t(wParam) * 2;
}

}  // namespace

// "newmsgwindow" → "<window> <message> <thread>": a callback that records what it receives.
VEK_HOST_COMMAND("newmsgwindow") {
  (void)args;
  uint32_t window = 0, message = 0;
  if (VEKlibCallbackForNewMsg(&window, &message, record) != -1) throw std::runtime_error("not registered");
  return std::to_string(window) + " " + std::to_string(message) + " " +
         std::to_string(vek::platform::currentThreadId());
}

// "pumpseen <ms>" → "<message> <wParam> <lParam> <thread>" of the first recorded message, "none".
VEK_HOST_COMMAND("pumpseen") {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(hostNumber(args.at(0)));
  while (g_seen.empty() && std::chrono::steady_clock::now() < deadline) VEKlibIdleMsgQueue();
  if (g_seen.empty()) return "none";
  const Seen s = g_seen.front();
  g_seen.erase(g_seen.begin());
  return std::to_string(s.message) + " " + std::to_string(s.wParam) + " " + std::to_string(s.lParam) + " " +
         std::to_string(s.thread);
}

// "postmsg <window> <message> <wParam> <lParam>" → the post's result.
VEK_HOST_COMMAND("postmsg") {
  return std::to_string(VEKlibPostMessage(uint32_t(hostNumber(args.at(0))), uint32_t(hostNumber(args.at(1))),
                                          uintptr_t(hostNumber(args.at(2))), intptr_t(std::stoll(args.at(3)))));
}

// "sendmsg <window> <message> <wParam> <timeout>" → "<result> <answer>".
VEK_HOST_COMMAND("sendmsg") {
  intptr_t answer = 0;
  const int32_t r =
      VEKlibSendMessageTimeout(uint32_t(hostNumber(args.at(0))), uint32_t(hostNumber(args.at(1))),
                               uintptr_t(hostNumber(args.at(2))), 0, int32_t(hostNumber(args.at(3))), &answer);
  return std::to_string(r) + " " + std::to_string(answer);
}

// "endpointsof <pid>" → how many endpoints the table holds for the process, after a sweep.
VEK_HOST_COMMAND("endpointsof") {
  vek::platform::sweepEndpoints();
  return std::to_string(vek::platform::endpointsOfProcess(unsigned(hostNumber(args.at(0)))).size());
}

// "stationcount" → the station table's count.
VEK_HOST_COMMAND("stationcount") {
  (void)args;
  return std::to_string(VEKlibGetNoOfVekProcessesInStation());
}

// "stationregister" → the count after this process registers once more.
VEK_HOST_COMMAND("stationregister") {
  (void)args;
  vek::loops::RegisterStationProcess();
  return std::to_string(VEKlibGetNoOfVekProcessesInStation());
}

// "stationentry <index> <pid> <start time>": writes an entry as a process of that identity would.
VEK_HOST_COMMAND("stationentry") {
  vek::loops::setStationEntry(int(hostNumber(args.at(0))), uint32_t(hostNumber(args.at(1))), hostNumber(args.at(2)));
  return "";
}

// "terminatestation": ends the other library processes and comes back.
VEK_HOST_COMMAND("terminatestation") {
  (void)args;
  TerminateStationProcesses(1, "", nullptr, nullptr, 0);
  return "done";
}

// "loadinhap <library> <procedure> <argument>" → the procedure's result in the helper.
VEK_HOST_COMMAND("loadinhap") {
  return std::to_string(
      VEKlibLoadInHap32(args.at(0).c_str(), args.at(1).c_str(), int32_t(std::stol(args.at(2))), 0, 0, 0));
}

// "hapqueued" → the requests waiting in the helper's list.
VEK_HOST_COMMAND("hapqueued") {
  (void)args;
  return std::to_string(vek::loops::queuedHelperRequests());
}

// "netstart" / "netstop" → the status; "netstate" → "<use count> <layer thread>".
VEK_HOST_COMMAND("netstart") {
  (void)args;
  int32_t status = 7;
  VEKnetStartVEKnet(0, &status);
  return std::to_string(status);
}
VEK_HOST_COMMAND("netstop") {
  (void)args;
  int32_t status = 7;
  VEKnetStopVEKnet(0, &status);
  return std::to_string(status);
}
VEK_HOST_COMMAND("netstate") {
  (void)args;
  vek::rt::LibSharedBlock* b = vek::rt::libSharedBlock();
  return std::to_string(b->vekNetUseCount) + " " + std::to_string(b->vekNetThread);
}
// "netcall <library> <procedure> <argument> <flags>" → the call's result.
VEK_HOST_COMMAND("netcall") {
  return std::to_string(VEKnetCallInVEKnetProcess(args.at(0).c_str(), args.at(1).c_str(),
                                                  int32_t(std::stol(args.at(2))), uint32_t(hostNumber(args.at(3)))));
}
// "netclient" → "<result> <status>" of VEKnetCreateClient2 from this (not the layer's) thread.
VEK_HOST_COMMAND("netclient") {
  (void)args;
  int32_t status = 7;
  const int32_t r = VEKnetCreateClient2(1, 2, 3, 4, 5, 6, 7, 8, &status);
  return std::to_string(r) + " " + std::to_string(status);
}

namespace {
constexpr uintptr_t kEchoStop = ~uintptr_t(0);
}  // namespace

// "echoserve <window> <message>": answers each <message> by posting it back, with its wParam,
// to the window in its lParam; announces its own window to <window> (wParam kEchoStop - 1) and
// serves until a message with wParam kEchoStop.
VEK_HOST_COMMAND("echoserve") {
  static uint32_t message = 0;
  message = uint32_t(hostNumber(args.at(1)));
  uint32_t window = 0;
  VEKlibCallbackForMsg(&window, message, [](uint32_t m, uintptr_t wParam, intptr_t lParam) -> intptr_t {
    if (wParam == kEchoStop) {
      VEKlibPostThreadMessage(vek::platform::currentThreadId(), VEK_WM_QUIT, 0, 0);
      return 0;
    }
    VEKlibPostMessage(uint32_t(lParam), m, wParam, 0);
    return 0;
  });
  VEKlibPostMessage(uint32_t(hostNumber(args.at(0))), message, kEchoStop - 1, intptr_t(window));
  return std::to_string(VEKlibCreateAndPerformMainLoop(nullptr));
}

namespace {
std::string g_thrown;
int g_idleCalls = 0;
uintptr_t g_idleEntry = 0;
}  // namespace

// "loopthrow <text>" → "<result of the loop> <idle calls>": a main loop whose idle routine throws
// a std::runtime_error with the text at its first call and ends the loop at its second.
VEK_HOST_COMMAND("loopthrow") {
  g_thrown.clear();
  for (const std::string& w : args) g_thrown += (g_thrown.empty() ? "" : " ") + w;
  g_idleCalls = 0;
  const int32_t result = VEKlibCreateAndPerformMainLoop([](IVEKMainLoopHelper*) {
    g_idleEntry = VEKlibAddISM0(
        [] {
          if (g_idleCalls++ == 0) throw std::runtime_error(g_thrown);
          VEKlibRemoveISM(g_idleEntry, 0, 0, 0);
          VEKlibPostThreadMessage(vek::platform::currentThreadId(), VEK_WM_QUIT, 0, 0);
        },
        0, 0, "loopthrow");
  });
  return std::to_string(result) + " " + std::to_string(g_idleCalls);
}

// "reportunreadable": the crash report of a C++ exception whose information cannot be read.
VEK_HOST_COMMAND("reportunreadable") {
  (void)args;
  return std::to_string(VEKmsgReportUnhandledException(VEK_CPP_EXCEPTION, reinterpret_cast<void*>(uintptr_t(16))));
}

// "reportunhandled <code>": the crash report of an exception without information; its result.
VEK_HOST_COMMAND("reportunhandled") {
  return std::to_string(VEKmsgReportUnhandledException(uint32_t(hostNumber(args.at(0))), nullptr));
}

// "loopsthrow <threads> <times>" → the idle calls of all threads: each thread runs a main loop
// whose idle routine throws "Thread <n> failed" <times> times and then ends the loop.
VEK_HOST_COMMAND("loopsthrow") {
  const int threads = int(hostNumber(args.at(0)));
  static int times = 0;
  times = int(hostNumber(args.at(1)));
  static std::atomic<int> calls{0};
  calls = 0;
  std::vector<std::thread> running;
  for (int n = 0; n < threads; ++n)
    running.emplace_back([] {
      static thread_local int mine = 0;
      static thread_local uintptr_t entry = 0;
      mine = 0;
      VEKlibCreateAndPerformMainLoop([](IVEKMainLoopHelper*) {
        entry = VEKlibAddISM0(
            [] {
              ++calls;
              if (mine++ < times) throw std::runtime_error("Thread failed");
              VEKlibRemoveISM(entry, 0, 0, 0);
              VEKlibPostThreadMessage(vek::platform::currentThreadId(), VEK_WM_QUIT, 0, 0);
            },
            0, 0, "loopsthrow");
      });
    });
  for (std::thread& t : running) t.join();
  return std::to_string(calls.load());
}
