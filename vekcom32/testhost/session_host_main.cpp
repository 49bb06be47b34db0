// vek-session-host: a stand-in for the communication server that serves session links through
// the server's own link end, for tests of the link across processes and its benchmark.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "routing/settings_model.h"
#include "sessions/session_server.h"
#include "sessions/session_service.h"
#include "vekglib/comclient.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"

using namespace vek;
using namespace vek::server;

namespace {

constexpr uint8_t kStopCommand = 0xFE;

void usage() {
  std::printf(
      "usage: vek-session-host\n"
      "  Stands in for the communication server for session links: counts itself in as the\n"
      "  server, accepts every link handshake and answers its requests from the settings files\n"
      "  VEK_SESSION_HOST_CHANNELS and VEK_SESSION_HOST_ROUTING (host paths). A request block\n"
      "  completes at once; one whose command byte is 0xFE also stops the host.\n"
      "  Standard output tells what happened: \"ready\", \"link <kind>\", \"log <line>\",\n"
      "  \"cleanup\", \"reload\" (the settings reload that waited for the last client).\n"
      "  VEK_SESSION_HOST_REFUSE=1 refuses every link, VEK_SESSION_HOST_RELOAD_PENDING=1 starts\n"
      "  with a reload waiting, VEK_SESSION_HOST_IDLE ends the host after that many seconds\n"
      "  without a request (default 20); VEK_SESSION_HOST_QUIET=1 prints nothing.\n"
      "  Example: VEK_SESSION_HOST_CHANNELS=VEKcom.ini vek-session-host\n");
}

bool g_quiet = false;

void say(const std::string& line) {
  if (g_quiet) return;
  std::printf("%s\n", line.c_str());
  // Flushed line by line so that a test reading through a pipe sees each event at once.
  std::fflush(stdout);
}

// Only the exact value "1" switches a flag on; "true", "0" or an unset variable leave it off.
bool envFlag(const char* name) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, "1") == 0;
}

struct Host {
  /// Set and cleared by the main thread while the link thread logs through it.
  std::atomic<SessionService*> sessions{nullptr};
  // Used up by the first link that opens, so a reload is held back once at most.
  bool reloadPending = false;
  bool stop = false;
  std::chrono::steady_clock::time_point lastRequest = std::chrono::steady_clock::now();
};

Host g_host;

void serve(const GLibComReq& item) {
  if (item.code == 8) {
    // The pointer is set before the main loop starts and cleared after it ends, so it is valid
    // whenever a request is served.
    g_host.sessions.load()->connect(item);
    return;
  }
  VEKcrtb finished;
  // The answer is built in a copy, and the item's own block stays unchanged.
  std::memcpy(&finished, item.block, VEKcrtbTravelSize);
  finished.ComErr = 0;
  finished.ModErr = 0;
  // The answer is one byte longer than the request: a request of 5 bytes is answered with 6.
  finished.AnswLen = int16_t(finished.ReqLen + 1);
  finished.RetryCount = 1;
  VEKcom32_StrategyCallback(item.lParam, &finished);
  // Tested after the callback, so the stopping request still gets its answer. The length is
  // checked first because the command is the third data byte.
  if (item.code == 1 && finished.ReqLen >= 3 && finished.Data[2] == kStopCommand) g_host.stop = true;
}

struct QueueHandler : IhCallback {
  void OnSignalled() override {
    const uint32_t queue = VEKcom32_GetRequestList();
    // Empties the whole list on one signal, since several requests may stand behind it.
    while (!VEKcom32_GLibComReqIsEmpty(queue)) {
      GLibComReq item;
      VEKcom32_GLibComReqRemoveHead(queue, &item);
      g_host.lastRequest = std::chrono::steady_clock::now();
      serve(item);
    }
    // Only after the list is empty, so requests queued beside the stop command are answered too.
    if (g_host.stop) VEKlibQuitMainLoop();
  }
  void OnAbandoned() override { OnSignalled(); }
  void NewIndex(int32_t, int32_t) override {}
};

QueueHandler g_queue;
// VEK_SESSION_HOST_IDLE replaces this in seconds: 5 gives 5000.
int g_idleMs = 20000;

void tick(uintptr_t, uint32_t, uint32_t, void*) {
  // Each link keeps the host alive; without one, the host ends after the idle time.
  const bool links = g_host.sessions.load()->linkCount() != 0;
  if (!links && std::chrono::steady_clock::now() - g_host.lastRequest > std::chrono::milliseconds(g_idleMs))
    VEKlibQuitMainLoop();
  // Restarts the idle time on each tick with an open link, so the full time runs from about when
  // the last link closes.
  if (links) g_host.lastRequest = std::chrono::steady_clock::now();
}

void start(IVEKMainLoopHelper* loop) {
  loop->AddWaitSlot(
      VEKWaitHandle{vek::platform::NativeHandle(VEKcom32_GetRequestEventHandle()), vek::platform::SignalKind::Byte},
      &g_queue, 0);
  VEKlibSetTimer(0, 1, 2, tick, 0, nullptr);
  say("ready");
  g_queue.OnSignalled();  // items queued before the host ran
}

ServerSettings loadSettings() {
  const ConfigReport report = [](const std::string& text, int) { say("settings " + text); };
  const char* channelPath = std::getenv("VEK_SESSION_HOST_CHANNELS");
  const char* routingPath = std::getenv("VEK_SESSION_HOST_ROUTING");
  // An unset variable is passed on as an empty path.
  return readServerSettings(channelPath ? channelPath : "", routingPath ? routingPath : "", report, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--help") {
    usage();
    return 0;
  }
  if (const char* idle = std::getenv("VEK_SESSION_HOST_IDLE")) g_idleMs = std::atoi(idle) * 1000;
  g_quiet = envFlag("VEK_SESSION_HOST_QUIET");
  const bool refuse = envFlag("VEK_SESSION_HOST_REFUSE");
  g_host.reloadPending = envFlag("VEK_SESSION_HOST_RELOAD_PENDING");
  CVEKcomServer::setLogForTesting([](const std::string& line) { say("log " + line); });
  VEKcom32_AddRefExistence();
  {
    SessionService sessions(nullptr, {}, [](const std::string& line) {
      say(line);
      // A settings change while the first link is open: its reload waits for the last one.
      SessionService* service = g_host.sessions.load();
      // Runs on the links' thread. The service counts a link before it logs it, so holdReload
      // finds one open and keeps the reload until the last link closes.
      if (service && line.rfind("link ", 0) == 0 && std::exchange(g_host.reloadPending, false)) service->holdReload();
    });
    // Loaded before the main loop takes requests, so the first link is answered from these
    // settings.
    sessions.applySettings(loadSettings());
    if (refuse) sessions.refuseAll();
    g_host.sessions = &sessions;
    VEKlibCreateAndPerformMainLoop(start);
    // Cleared before the service is destroyed at the end of the block, because its thread can
    // still log while it ends the open links; the log function then finds null.
    g_host.sessions = nullptr;
  }
  // The host stays counted in as the server until the service has ended its links.
  VEKcom32_ReleaseExistence();
  CVEKcomServer::setLogForTesting(nullptr);
  return 0;
}
