// The server's session links: a thread of their own whose main loop serves every link's
// records, the client connection of each link (channel lists, static routes, dynamic routes,
// echoes) and the settings reload that waits until the last link has closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "lines/modem_lines.h"
#include "routing/settings_model.h"
#include "sessions/session_server.h"

namespace vek::server {

class CRouter;

/// The public channel type clients see for a channel kind (4 none).
uint8_t publicChannelType(ChannelKind kind);

/// The calls a link holds, by address, each with its modem group, and the addresses whose
/// failed call is already broken off (its Break then only forgets it). Any thread; the groups
/// are called without the lock.
class HeldCalls {
 public:
  /// Holds the call of the address on `group`, in place of one it held.
  void hold(uint8_t pla, uint8_t ela, std::shared_ptr<CModemGroupChannel> group);
  /// Forgets the call of the address without breaking it.
  void forget(uint8_t pla, uint8_t ela);
  bool holds(uint8_t pla, uint8_t ela) const;
  /// A failed call: when the address is held on a group that `current` accepts (asked under the
  /// lock), it is broken off once.
  void breakOff(uint8_t pla, uint8_t ela, const std::function<bool(const CModemGroupChannel&)>& current);
  /// The holder's Break: the call is forgotten and broken unless it was broken off already; false
  /// when the address is not held.
  bool breakCall(uint8_t pla, uint8_t ela);
  /// The end of the holder: every call not yet broken off is broken.
  void endCalls();

 private:
  mutable std::mutex mutex_;
  std::map<uint16_t, std::shared_ptr<CModemGroupChannel>> calls_;
  std::set<uint16_t> zombies_;
};

/// The calls the scanner's link holds: incoming connections it took over. Any thread.
class ScanCalls {
 public:
  /// A connected event of `modem`: when the scanner is active, the address is not yet its own,
  /// the modem answered the call (incoming), its target is the address and the group's
  /// AddReference accepts it, the address becomes the scanner's and true is answered (a
  /// NewConnection is due). Called under the group's lock, before the group's own Break.
  bool offerConnected(const std::shared_ptr<CModemGroupChannel>& group, GroupModem& modem, uint8_t pla, uint8_t ela);
  /// A failed event: when the address is the scanner's on `group`, it is broken off once.
  void failed(const CModemGroupChannel& group, uint8_t pla, uint8_t ela) {
    calls_.breakOff(pla, ela, [&group](const CModemGroupChannel& held) { return &held == &group; });
  }
  /// The scanner's Break: false when the address is not its own (the plain Break follows).
  bool breakCall(uint8_t pla, uint8_t ela) { return calls_.breakCall(pla, ela); }
  /// The end of the scanner's calls: every one not yet broken off is broken.
  void endCalls() { calls_.endCalls(); }
  void setActive(bool active) { active_ = active; }
  bool active() const { return active_.load(); }
  bool holds(uint8_t pla, uint8_t ela) const { return calls_.holds(pla, ela); }

 private:
  HeldCalls calls_;
  std::atomic<bool> active_{false};
};

class SessionService {
 public:
  /// What the service reports ("link <kind>", "cleanup", "reload"), one line each.
  using Log = std::function<void(const std::string& line)>;
  /// Reads the settings again; called on the links' thread when a held-back reload is due.
  using Reload = std::function<void()>;

  /// `router` (may be null) takes the dynamic routes.
  SessionService(CRouter* router, Reload reload, Log log = {});
  /// Ends every open link and the thread.
  ~SessionService();
  SessionService(const SessionService&) = delete;
  SessionService& operator=(const SessionService&) = delete;

  /// Hands a handshake item (code 8) to the links' thread, which completes it.
  void connect(const GLibComReq& item);
  /// The channels and routes of a settings load, for the links' answers.
  void applySettings(const ServerSettings& settings);
  /// While links are open a reload waits until the last one has closed: true when held back.
  bool holdReload();
  /// Links open now.
  size_t linkCount();
  /// Refuses every link from now on (tests of a refusing server).
  void refuseAll();

 private:
  class Client;
  void run();
  void serveQueued();
  void closed(Client* client);
  void say(const std::string& line) const;

  CRouter* router_;
  Reload reload_;
  Log log_;
  std::mutex mutex_;  // guards what other threads hand over and ask
  std::deque<GLibComReq> queued_;
  /// A modem event for the links, and whether the scanner took the connection over.
  struct QueuedEvent {
    uint32_t modem = 0;
    ModemEvent event;
    bool scannerTook = false;
  };
  std::deque<QueuedEvent> modemEvents_;
  ScanCalls scanCalls_;
  Client* scanner_ = nullptr;  // the links' thread alone
  bool quit_ = false;
  bool reloadPending_ = false;
  bool refuse_ = false;
  size_t links_ = 0;
  /// The channels and routes of one settings load, shared by the answers that use them.
  struct Channels {
    ChannelTable table;
    int32_t comRetries = 5;
  };
  std::shared_ptr<const Channels> channels();
  std::shared_ptr<const Channels> channels_;
  std::set<Client*> clients_;  // the links' thread alone
  struct Wake;
  Wake* wake_ = nullptr;
  std::thread thread_;
};

}  // namespace vek::server
