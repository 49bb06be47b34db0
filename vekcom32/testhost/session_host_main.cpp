// vek-session-host: a stand-in for the communication server that serves session links through
// the server's own link end, for tests of the link across processes and its benchmark.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "channel_config.h"
#include "session_server.h"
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
      "  \"cleanup\", \"reload\" (the settings reload that waited for the last client), \"routes <n>\".\n"
      "  VEK_SESSION_HOST_REFUSE=1 refuses every link, VEK_SESSION_HOST_RELOAD_PENDING=1 starts\n"
      "  with a reload waiting, VEK_SESSION_HOST_IDLE ends the host after that many seconds\n"
      "  without a request (default 20); VEK_SESSION_HOST_QUIET=1 prints nothing.\n"
      "  Example: VEK_SESSION_HOST_CHANNELS=VEKcom.ini vek-session-host\n");
}

bool g_quiet = false;

void say(const std::string& line) {
  if (g_quiet) return;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

bool envFlag(const char* name) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, "1") == 0;
}

std::u16string widen(const std::string& s) {
  std::u16string w;
  for (const char c : s) w += char16_t(static_cast<unsigned char>(c));
  return w;
}

uint8_t publicType(ChannelKind kind) {
  switch (kind) {
    case ChannelKind::Serial: return 1;
    case ChannelKind::Tcp:
    case ChannelKind::TcpAddress: return 0;
    case ChannelKind::Modem: return 3;
    case ChannelKind::ModemGroup: return 2;
    case ChannelKind::Null: return 4;
  }
  return 4;
}

struct Host {
  ChannelTable table;
  int32_t comRetries = 5;
  bool refuse = false;
  bool reloadPending = false;
  bool stop = false;
  std::chrono::steady_clock::time_point lastRequest = std::chrono::steady_clock::now();
  std::set<IVEKcom32Callbacks*> clients;
};

Host g_host;

class StandInClient final : public CCom32CallbacksIgnored {
 public:
  explicit StandInClient(IVEKcomAPI* link) : link_(link) {}

  void EndSession() override { cleanup(); }
  void ClientDied() override { cleanup(); }
  void SetMsgAttrib(uint32_t thread) override {
    if (thread) VEKmsgAddRefThread(thread);
    if (thread_) VEKmsgReleaseThread(thread_);
    thread_ = thread;
  }
  void Echo(uint32_t word1, uint32_t word2) override {
    if (routes_) say("routes " + std::to_string(std::exchange(routes_, 0)));
    link_->Echo(word1, word2);
  }
  void GetAllChannels() override {
    const auto& channels = g_host.table.channels();
    const ChannelConfig* def = g_host.table.defaultChannel();
    for (size_t i = 0; i < channels.size(); ++i) {
      std::string attributes = "/ComRetries=" + std::to_string(g_host.comRetries);
      if (&channels[i] != def) attributes += " /Default";
      link_->Channel(uint32_t(i + 1), 0, publicType(channels[i].kind), widen(channels[i].name).c_str(),
                     widen(attributes).c_str());
    }
  }
  void CreatePort(uint32_t channel, uint32_t, uint32_t request1, uint32_t request2, uint8_t, uint8_t,
                  const char16_t*, const char16_t*, const char16_t*) override {
    const bool known = channel >= 1 && channel <= g_host.table.channels().size();
    link_->CreatePortAck(request1, request2, known ? 0x100 + channel : 0, known ? 1 : 0,
                         known ? u"" : u"Channel-handle does not exist.");
  }
  void AddDynamicRoute(uint32_t, uint8_t, uint8_t) override { ++routes_; }
  void RemoveDynamicRoute(uint32_t, uint8_t, uint8_t) override { ++routes_; }
  void GetChannelOfController(uint8_t pla, uint8_t ela) override {
    std::string address;
    const ChannelConfig* c = g_host.table.route(pla, ela, address);
    link_->ChannelOfController(pla, ela, c ? handleOf(c) : 0, 0);
  }
  void GetStaticRoute(uint8_t pla, uint8_t ela) override {
    std::string address;
    const ChannelConfig* c = g_host.table.route(pla, ela, address);
    if (c && c->kind == ChannelKind::Serial) address = serialLineAddress(address, pla, ela);
    if (!c) {
      const RoutingEntry* e = g_host.table.lookup(pla, ela);
      address = (e ? e->channel : g_host.table.defaultName()) + " (does not exist)";
      c = g_host.table.channel(kNullChannel);
    }
    const std::u16string text = widen(address);
    link_->StaticRoute(pla, ela, c ? publicType(c->kind) : 4, c ? handleOf(c) : 0, 0, text.c_str(), 0, text.c_str());
  }

 private:
  static uint32_t handleOf(const ChannelConfig* c) {
    return uint32_t(c - g_host.table.channels().data()) + 1;
  }
  void cleanup() {
    say("cleanup");
    link_->CloseSession();
    g_host.clients.erase(this);
    if (g_host.reloadPending && g_host.clients.empty()) {
      g_host.reloadPending = false;
      say("reload");
    }
    if (thread_) VEKmsgReleaseThread(thread_);
    delete this;
  }

  IVEKcomAPI* link_;
  uint32_t thread_ = 0;
  uint32_t routes_ = 0;
};

void serve(const GLibComReq& item) {
  if (item.code == 8) {
    serveHandshake(item, [](IVEKcomAPI* link, int32_t kind) -> IVEKcom32Callbacks* {
      if (g_host.refuse) return nullptr;
      say("link " + std::to_string(kind));
      StandInClient* c = new StandInClient(link);
      g_host.clients.insert(c);
      return c;
    });
    return;
  }
  VEKcrtb finished;
  std::memcpy(&finished, item.block, VEKcrtbTravelSize);
  finished.ComErr = 0;
  finished.ModErr = 0;
  finished.AnswLen = int16_t(finished.ReqLen + 1);
  finished.RetryCount = 1;
  VEKcom32_StrategyCallback(item.lParam, &finished);
  if (item.code == 1 && finished.ReqLen >= 3 && finished.Data[2] == kStopCommand) g_host.stop = true;
}

struct QueueHandler : IhCallback {
  void OnSignalled() override {
    const uint32_t queue = VEKcom32_GetRequestList();
    while (!VEKcom32_GLibComReqIsEmpty(queue)) {
      GLibComReq item;
      VEKcom32_GLibComReqRemoveHead(queue, &item);
      g_host.lastRequest = std::chrono::steady_clock::now();
      serve(item);
    }
    if (g_host.stop) VEKlibQuitMainLoop();
  }
  void OnAbandoned() override { OnSignalled(); }
  void NewIndex(int32_t, int32_t) override {}
};

QueueHandler g_queue;
int g_idleMs = 20000;

void tick(uintptr_t, uint32_t, uint32_t, void*) {
  // Each link keeps the host alive; without one, the host ends after the idle time.
  if (g_host.clients.empty() &&
      std::chrono::steady_clock::now() - g_host.lastRequest > std::chrono::milliseconds(g_idleMs))
    VEKlibQuitMainLoop();
  if (!g_host.clients.empty()) g_host.lastRequest = std::chrono::steady_clock::now();
}

void start(IVEKMainLoopHelper* loop) {
  loop->AddWaitSlot(VEKWaitHandle{vek::platform::NativeHandle(VEKcom32_GetRequestEventHandle()),
                                  vek::platform::SignalKind::Byte},
                    &g_queue, 0);
  VEKlibSetTimer(0, 1, 2, tick, 0, nullptr);
  say("ready");
  g_queue.OnSignalled();  // items queued before the host ran
}

void loadSettings() {
  const ConfigReport report = [](const std::string& text, int) { say("settings " + text); };
  std::vector<SettingsSection> channels, routing;
  const char* channelPath = std::getenv("VEK_SESSION_HOST_CHANNELS");
  const char* routingPath = std::getenv("VEK_SESSION_HOST_ROUTING");
  const bool haveChannels = channelPath && readSettingsFile(channelPath, channels);
  std::string defaultName;
  for (const SettingsSection& s : channels)
    if (s.name == "VEKcom") {
      defaultName = s.keys("Default", "");
      g_host.comRetries = std::atoi(s.keys("ComRetries", "5").c_str());
    }
  g_host.table.loadChannels(haveChannels ? &channels : nullptr, defaultName, report);
  const bool haveRouting = routingPath && readSettingsFile(routingPath, routing);
  g_host.table.loadRoutes(haveRouting ? &routing : nullptr, report);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--help") {
    usage();
    return 0;
  }
  if (const char* idle = std::getenv("VEK_SESSION_HOST_IDLE")) g_idleMs = std::atoi(idle) * 1000;
  g_quiet = envFlag("VEK_SESSION_HOST_QUIET");
  g_host.refuse = envFlag("VEK_SESSION_HOST_REFUSE");
  g_host.reloadPending = envFlag("VEK_SESSION_HOST_RELOAD_PENDING");
  CVEKcomServer::setLogForTesting([](const std::string& line) { say("log " + line); });
  loadSettings();
  VEKcom32_AddRefExistence();
  VEKlibCreateAndPerformMainLoop(start);
  // Links still open when the host stops end as if their tools had ended them.
  while (!g_host.clients.empty()) (*g_host.clients.begin())->EndSession();
  VEKcom32_ReleaseExistence();
  CVEKcomServer::setLogForTesting(nullptr);
  return 0;
}
