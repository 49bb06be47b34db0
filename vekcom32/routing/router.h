// The router: one thread that takes every item of the machine-wide server request queue, finds
// the line that serves it and hands it over, and answers at once the items that need no line
// (port requests, refusals, settings). It owns the channels, the routing table and the lines.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lines/lines.h"
#include "platform/local_event.h"
#include "routing/channel_lines.h"
#include "routing/public_calls.h"
#include "routing/request_item.h"
#include "routing/router_view.h"
#include "routing/server_timers.h"
#include "routing/settings_model.h"
#include "sessions/incoming_sessions.h"
#include "vekglib/comclient.h"

namespace vek::server {

/// Item codes the router handles.
constexpr int32_t kRouterQuit = 0;
constexpr int32_t kRouterRequest = 1;
constexpr int32_t kRouterSettings = 2;
constexpr int32_t kRouterClearRouteCache = 3;
constexpr int32_t kRouterGetPort = 4;
constexpr int32_t kRouterCreatePort = 5;
constexpr int32_t kRouterAddRefPort = 6;
constexpr int32_t kRouterReleasePort = 7;
constexpr int32_t kRouterConnectSession = 8;
constexpr int32_t kRouterLineEvent = 12;
constexpr int32_t kRouterIncomingIdentification = 13;
constexpr int32_t kRouterRunWork = 15;

/// The period of the router's one-minute tick: 60000 ms, or the milliseconds of
/// VEK_COMSERVER_TICK_MS.
uint32_t minuteTickMs();

/// How long an unroutable request waits before it completes with communication error 3, and a
/// refused public call before it completes.
constexpr int kNoRouteDelayMs = 20;
constexpr int kRefusalDelayMs = 1;

/// Once it has emptied the tools' queue the router looks at it again for this long before it
/// sleeps on the queue's event: with many tools the next item comes within it, and is taken
/// without a wake-up. An idle router sleeps.
constexpr std::chrono::microseconds kLookAgain{50};
/// While items keep coming the router goes back to its wait set at least this often, so that
/// its timers and the minute tick are served as between wake-ups.
constexpr std::chrono::milliseconds kServeWithoutWaits{1};

class CRouter {
 public:
  /// What the router reports of its work (lines made, requests served), one line each.
  using Log = std::function<void(const std::string& text)>;
  /// The server end of session links: takes a code 8 item and completes it.
  using SessionConnector = std::function<void(GLibComReq& item)>;

  /// `devices` null: serial devices by the environment's serial map.
  explicit CRouter(Log log = {}, DeviceLookup devices = {});
  /// Stops the router as stop() does.
  ~CRouter();
  CRouter(const CRouter&) = delete;
  CRouter& operator=(const CRouter&) = delete;

  /// Applies the settings on the router thread before any queued request, starting the thread
  /// the first time, and waits until they are applied.
  void applySettings(ServerSettings settings);
  /// Empties the route cache and the called addresses, and waits for it.
  void clearRouteCache();
  /// Ends the router: requests queued for it and for its lines complete with communication
  /// error 2, every line is closed, the thread ends.
  void stop();

  /// Binds an address to a port (a line id) ahead of the routing table; counted, the first
  /// reference binds. False for an unknown port.
  bool addDynamicRoute(uint32_t port, uint8_t pla, uint8_t ela);
  /// Drops one reference; the last one unbinds the address.
  void removeDynamicRoute(uint8_t pla, uint8_t ela);

  /// Sets (or, empty, clears) the session connector; any thread. It is called on the router
  /// thread under a lock, so a call still running ends before this returns: once it is cleared,
  /// what the old connector used may go. The connector must not call back into this.
  void setSessionConnector(SessionConnector connector);

  // The ports of session links; any thread.
  /// A port of `channel` (of the current settings) for the address text, PLA and ELA, started;
  /// `second` (when not empty) in place of a TCP/IP line's password. 0 when no line can be made.
  uint32_t createPort(const ChannelConfig& channel, const std::string& address, uint8_t pla, uint8_t ela,
                      const std::string& second);
  /// One more reference to the line of `port`: the new count, 0 for an unknown port.
  int32_t addRefPort(uint32_t port);
  /// One reference less: at 0 a port ends (its called addresses go with it) and 0 is answered;
  /// a routed line keeps its last reference (1). -1 for an unknown port.
  int32_t releasePort(uint32_t port);
  /// A controller address with the line that serves it now.
  struct ConnectedPort {
    uint8_t pla = 0, ela = 0;
    uint32_t line = 0;
    std::string channel;  ///< the name of the channel that made the line; empty for a modem's
    bool modem = false;
  };
  /// The called addresses and the routed ones (the route cache) by address, a called address in
  /// place of the routed entry of the same address.
  std::vector<ConnectedPort> connectedPorts() const;
  /// The routed line of a line address, 0 when none.
  uint32_t routedLine(const LineAddress& address) const { return channelLines_.lineAt(address); }
  /// Every line gets its minute tick (the router's thread calls it every minute).
  void perMinute();

  /// Gets every modem event with the modem's group and line id, on the modem's thread, under
  /// the group's lock; the group's Break for a connected event follows it.
  using ModemListener = std::function<void(CModemGroupChannel& group, uint32_t modem, const ModemEvent& event)>;
  void setModemListener(ModemListener listener);
  /// The modem groups of the current settings, in the order of their channels; any thread.
  std::vector<std::shared_ptr<CModemGroupChannel>> modemGroups() const { return channelLines_.modemGroups(); }
  /// The modem line of a group's modem, or null; any thread.
  std::shared_ptr<CModem> modemOf(const GroupModem* modem) const;
  /// Every modem group of the settings with its modems; any thread.
  std::vector<ModemGroupView> modemGroupViews() const;
  /// Has every modem of every group look at its state again (a scan client became active).
  void wakeModems();
  /// The modems of the settings as the server window lists them: "\nModemGroup: <name>" and
  /// ">Modem: <name>, Port: <port>, bps: <rate>" for each of its modems.
  std::string modemListText() const;
  /// Whether the scanner's link is active (incoming calls are taken only then).
  void setScanClientActive(bool active) { scanActive_ = active; }
  bool scanClientActive() const { return scanActive_.load(); }
  /// The modem group of a channel name, or null; any thread.
  std::shared_ptr<CModemGroupChannel> modemGroup(const std::string& name) const {
    return channelLines_.modemGroup(name);
  }
  /// The line id of a group's modem (its port for the session link), 0 when none.
  uint32_t modemLine(const GroupModem* modem) const { return channelLines_.modemLine(modem); }

  /// Runs `work` on the router thread between two items; false when it has not run within
  /// `timeoutMs` (it may still run later, so it must hold what it uses).
  bool runOnRouterThread(std::function<void()> work, int timeoutMs);
  /// The routed lines in the order of their line addresses, each with the address text alone
  /// (no password); on the router thread only.
  std::vector<LineView> runningLines() const;
  /// The modem groups and the running lines, copied on the router thread within `timeoutMs`;
  /// false when the router did not get to it in time.
  bool takeView(RouterView& out, int timeoutMs);
  /// Routes a request of the server itself (an incoming session's) like a tool's; `done` gets
  /// the completed item on the thread that finished it.
  void submitServerRequest(GLibComReq item, std::function<void(const GLibComReq&)> done);
  /// Hands a slave that connected in and named itself (station id or name) to the TCP/IP line
  /// that serves it, on the router thread; without one the socket is closed with a warning.
  void postIdentification(platform::TcpSocket socket, uint16_t caps, uint16_t id, const std::string& name);
  /// The port incoming sessions are listened for on, 0 when they are off.
  uint16_t incomingPort() const { return incomingPort_.load(); }

  int32_t publicCallsMode() const { return publicCalls_.load(); }
  /// Routed lines of the current settings.
  size_t routedLineCount();
  LineTable& lines() { return table_; }
  /// Requests handed to lines since the start.
  uint64_t requestsDispatched() const { return dispatched_.load(); }
  /// Items taken from the tools' queue since the start.
  uint64_t itemsTaken() const { return taken_.load(); }

  /// Completes every item of the tools' queue with communication error 2 (the server ends).
  static void failToolQueue();

  /// Carries out the notification of an item the router has finished. Items from the tools'
  /// queue (`fromTools`) only complete through the checked completion routine.
  void complete(GLibComReq& item, bool fromTools) { notifyCompletion(item, fromTools, events_, serverCalls_); }

 private:
  struct Delayed {
    std::chrono::steady_clock::time_point due;
    GLibComReq item;
  };

  void run();
  /// Drains the router's own items first, then the tools' queue; true when it took any of the
  /// tools' items.
  bool signalled();
  /// Drains as signalled does, and looks again for a moment while tools keep queueing.
  void serveQueued();
  void handle(GLibComReq& item, bool fromTools);
  void handleRequest(GLibComReq& item);
  void handlePortRequest(GLibComReq& item);
  void applySettingsNow(const ServerSettings& settings);
  void releaseAll(bool serveQueued);
  /// The line id for an address: called addresses, then the route cache and the routing table.
  uint32_t lineFor(uint8_t pla, uint8_t ela);
  void completeLater(GLibComReq item, int delayMs);
  void completeDue(bool all);
  int nextDueMs();
  /// Queues an item of the router's own with an event for its end, whose number it answers.
  uint32_t postOwn(GLibComReq item, bool atHead);
  /// Queues an item of the router's own and wakes the router.
  void queueOwn(const GLibComReq& item, bool atHead);
  /// Posts an item of the router's own and waits for its event.
  void postAndWait(GLibComReq item, bool atHead);
  void lineFinished(GLibComReq& item);
  void applyIncoming(const ServerSettings& settings);
  void makeModemList();
  void handleIdentification(GLibComReq& item);
  void log(const std::string& text);

  Log log_;
  LineTable table_;
  ChannelLines channelLines_;
  ChannelTable channels_;
  ItemEvents events_;

  std::mutex ownMutex_;
  std::deque<GLibComReq> own_;
  std::atomic<bool> ownQueued_{false};  ///< set with each item of own_, cleared when it is found empty
  std::map<uint32_t, ServerSettings> pendingSettings_;
  std::map<uint32_t, std::function<void()>> pendingWork_;
  uint32_t nextSettings_ = 1;
  platform::LocalEvent wake_;

  mutable std::mutex calledMutex_;
  std::map<uint16_t, uint32_t> called_;
  std::map<uint16_t, int32_t> calledCounts_;

  std::vector<Delayed> delayed_;

  std::unique_ptr<CTEL> incoming_;
  std::string incomingKey_;  ///< the settings the listener was started with
  std::atomic<uint16_t> incomingPort_{0};
  ServerCalls serverCalls_;
  std::mutex parkedMutex_;
  struct Parked {
    platform::TcpSocket socket;
    uint16_t caps = 0;
    uint16_t id = 0;
    std::string name;
  };
  std::map<uint32_t, Parked> parked_;  ///< guarded by parkedMutex_
  uint32_t nextParked_ = 1;
  SessionConnector session_;
  std::mutex sessionMutex_;
  ModemListener modemListener_;
  std::mutex modemListenerMutex_;
  mutable std::mutex modemListMutex_;
  std::string modemList_;
  std::atomic<bool> scanActive_{false};

  std::atomic<int32_t> publicCalls_{kPublicReadOnlyAndSetClock};
  int32_t comRetries_ = 5;
  bool firstLoad_ = true;
  bool quit_ = false;
  std::atomic<uint64_t> dispatched_{0};
  std::atomic<uint64_t> taken_{0};
  std::atomic<size_t> routedLines_{0};

  std::mutex threadMutex_;
  std::thread thread_;
  bool stopped_ = false;

  CMultimediaTimerHost timerHost_;
  CTickTack<CRouter> tick_{*this, &CRouter::perMinute};
};

}  // namespace vek::server
