// The server's session links on a thread of their own, and the client connection of each link.
#include "sessions/session_service.h"

#include <cstring>

#include "platform/local_event.h"
#include "routing/router.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"
#include "vekglib/tls.h"

namespace vek::server {

namespace {

// Goes through unsigned char so that a byte above 0x7F keeps its value where char is signed: 0xE4
// becomes 0x00E4, not 0xFFE4.
std::u16string widen(const std::string& s) {
  std::u16string w;
  for (const char c : s) w += char16_t(static_cast<unsigned char>(c));
  return w;
}

// Undoes widen for units below 0x100; a wider one, such as 0x20AC, becomes '?'. A null pointer
// gives an empty string.
std::string narrow(const char16_t* s) {
  std::string n;
  for (; s && *s; ++s) n += char(*s < 0x100 ? *s : '?');
  return n;
}

/// The text of a modem event's message number.
std::u16string modemText(int32_t message) {
  // A message without a text, or with an empty one, is shown as its decimal number.
  const char* text = VEKmsgGetClientMsg("Prod:\\System\\VEKline", uint32_t(message), 0, nullptr);
  return widen(text && *text ? std::string(text) : std::to_string(message));
}

// pla is the low byte and ela the high one: pla 2, ela 1 gives 0x0102. endCalls and cleanup take
// keys apart in the same layout, so a change here must be made there too.
uint16_t addressKey(uint8_t pla, uint8_t ela) { return uint16_t(pla | ela << 8); }

}  // namespace

uint8_t publicChannelType(ChannelKind kind) {
  switch (kind) {
    case ChannelKind::Serial: return 1;
    case ChannelKind::Tcp:
    case ChannelKind::TcpAddress: return 0;
    case ChannelKind::Modem: return 3;
    case ChannelKind::ModemGroup: return 2;
    case ChannelKind::Null: return 4;
  }
  // Reached only by a value outside the named kinds, which then counts as none.
  return 4;
}

/// The wake-up of the links' thread and its slot in that thread's loop.
struct SessionService::Wake final : IhCallback {
  SessionService* owner = nullptr;
  platform::LocalEvent event;
  // Runs on the links' thread, whose loop watches the event. Other threads therefore only queue
  // something and set the event.
  void OnSignalled() override { owner->serveQueued(); }
  void OnAbandoned() override { OnSignalled(); }
  void NewIndex(int32_t, int32_t) override {}
};

void HeldCalls::hold(uint8_t pla, uint8_t ela, std::shared_ptr<CModemGroupChannel> group) {
  std::lock_guard lock(mutex_);
  // A group already held for the address is replaced without a Break.
  calls_[addressKey(pla, ela)] = std::move(group);
}

void HeldCalls::forget(uint8_t pla, uint8_t ela) {
  std::lock_guard lock(mutex_);
  calls_.erase(addressKey(pla, ela));
}

bool HeldCalls::holds(uint8_t pla, uint8_t ela) const {
  std::lock_guard lock(mutex_);
  return calls_.count(addressKey(pla, ela)) != 0;
}

// Marks the address in zombies_ but leaves it in calls_, so that the holder's own Break still
// finds the call and is answered true.
void HeldCalls::breakOff(uint8_t pla, uint8_t ela, const std::function<bool(const CModemGroupChannel&)>& current) {
  const uint16_t key = addressKey(pla, ela);
  std::shared_ptr<CModemGroupChannel> breaking;
  {
    std::lock_guard lock(mutex_);
    const auto it = calls_.find(key);
    if (it == calls_.end() || !current(*it->second)) return;
    // insert reports true only for a new mark. A second failure of the same call leaves `breaking`
    // empty and so causes no second Break.
    if (zombies_.insert(key).second) breaking = it->second;
  }
  // The copied pointer keeps the group alive now that the lock is released.
  if (breaking) breaking->Break(pla, ela);
}

// For a call already broken off this only clears the books. After breakOff(2, 1) has marked
// 0x0102, breakCall(2, 1) removes the call and the mark and answers true without another Break.
bool HeldCalls::breakCall(uint8_t pla, uint8_t ela) {
  const uint16_t key = addressKey(pla, ela);
  std::shared_ptr<CModemGroupChannel> group;
  bool brokenOff = false;
  {
    std::lock_guard lock(mutex_);
    const auto it = calls_.find(key);
    if (it == calls_.end()) return false;
    group = std::move(it->second);
    calls_.erase(it);
    brokenOff = zombies_.erase(key) > 0;
  }
  if (!brokenOff) group->Break(pla, ela);
  return true;
}

void HeldCalls::endCalls() {
  std::map<uint16_t, std::shared_ptr<CModemGroupChannel>> calls;
  std::set<uint16_t> zombies;
  {
    // Both containers are emptied in one step, so marks and calls still match, and the Breaks
    // below run without the lock.
    std::lock_guard lock(mutex_);
    calls.swap(calls_);
    zombies.swap(zombies_);
  }
  for (const auto& [key, group] : calls)
    if (!zombies.count(key)) group->Break(uint8_t(key), uint8_t(key >> 8));
}

bool ScanCalls::offerConnected(const std::shared_ptr<CModemGroupChannel>& group, GroupModem& modem, uint8_t pla,
                               uint8_t ela) {
  if (!active_.load() || !group || calls_.holds(pla, ela)) return false;
  // AddReference stands last because it has an effect: it is tried only when every other condition
  // holds, so a refused offer leaves no reference behind.
  if (!modem.incoming || modem.target != addressKey(pla, ela) || !group->AddReference(&modem, addressKey(pla, ela)))
    return false;
  // Records the group so that a later breakCall, failed or endCalls can reach it with a Break.
  calls_.hold(pla, ela, group);
  return true;
}

/// The client connection of one link: what the server answers its tool. The scanner's link
/// (one at a time) also takes incoming calls over.
class SessionService::Client final : public CCom32CallbacksIgnored {
 public:
  Client(SessionService& service, IVEKcomAPI* link) : service_(service), link_(link) {}
  // Compared anew on each call, since the role is given after construction and taken back in
  // cleanup.
  bool scanner() const { return service_.scanner_ == this; }

  void EndSession() override { cleanup(); }
  void ClientDied() override { cleanup(); }
  // The new thread is referenced before the old one is released, so setting the same thread again
  // never drops its last reference in between. Zero only releases the old one.
  void SetMsgAttrib(uint32_t thread) override {
    if (thread) VEKmsgAddRefThread(thread);
    if (thread_) VEKmsgReleaseThread(thread_);
    thread_ = thread;
  }
  void Echo(uint32_t word1, uint32_t word2) override { link_->Echo(word1, word2); }
  void GetAllChannels() override {
    // The snapshot is kept for the whole answer. applySettings may replace the channels meanwhile,
    // but the table behind `def` and the handles stays alive and unchanged.
    const auto snapshot = service_.channels();
    const ChannelTable& table = snapshot->table;
    const ChannelConfig* def = table.defaultChannel();
    const auto& channels = table.channels();
    for (size_t i = 0; i < channels.size(); ++i) {
      // " /Default" stands on every channel but the default one.
      std::string attributes = "/ComRetries=" + std::to_string(snapshot->comRetries);
      if (&channels[i] != def) attributes += " /Default";
      std::shared_ptr<CModemGroupChannel> group;
      if (channels[i].kind == ChannelKind::ModemGroup && service_.router_)
        group = service_.router_->modemGroup(channels[i].name);
      if (group) attributes += group->descriptionText();
      link_->Channel(handleOf(table, &channels[i]), 0, publicChannelType(channels[i].kind),
                     widen(channels[i].name).c_str(), widen(attributes).c_str());
      if (!group) continue;
      // The group's modems follow it, each named by its line's description.
      for (const GroupModem* m : group->modems()) {
        const std::shared_ptr<CModem> line = service_.router_->modemOf(m);
        if (!line) continue;
        // A modem has no entry in the channel table, so its handle is the router's line number and
        // not an index plus one. GetAllConnectedPorts reports modems in the same way.
        link_->Channel(service_.router_->modemLine(m), 0, publicChannelType(ChannelKind::Modem),
                       widen(line->description()).c_str(), u"");
      }
    }
  }
  void Activate() override {
    if (!scanner()) return service_.say("CClientConnection::Activate");
    if (service_.router_) service_.router_->wakeModems();
    // Set before the router hears of the active scanner, so that a connection arriving right after
    // that is not turned down by offerConnected.
    service_.scanCalls_.setActive(true);
    if (service_.router_) service_.router_->setScanClientActive(true);
    service_.say("CVEKscanConnection::Activate");
  }
  void Deactivate() override {
    if (!scanner()) return service_.say("CClientConnection::Deactivate");
    // From here on no further connection is taken over. Calls already taken stay held until a
    // Break or the end of the link.
    service_.scanCalls_.setActive(false);
    if (service_.router_) service_.router_->setScanClientActive(false);
    service_.say("CVEKscanConnection::Deactivate");
  }
  void AddDynamicRoute(uint32_t port, uint8_t pla, uint8_t ela) override {
    // Counts only the routes the router accepted, so that cleanup can take back exactly as many.
    if (service_.router_ && service_.router_->addDynamicRoute(port, pla, ela)) ++routes_[uint16_t(pla | ela << 8)];
  }
  void RemoveDynamicRoute(uint32_t, uint8_t pla, uint8_t ela) override {
    const auto it = routes_.find(uint16_t(pla | ela << 8));
    // An address without a count on this link is ignored, so a tool removes no more routes than it
    // added.
    if (it == routes_.end()) return;
    if (service_.router_) service_.router_->removeDynamicRoute(pla, ela);
    if (--it->second == 0) routes_.erase(it);
  }
  void GetChannelOfController(uint8_t pla, uint8_t ela) override {
    const auto snapshot = service_.channels();
    std::string address;
    const ChannelConfig* c = snapshot->table.route(pla, ela, address);
    // Handle 0 says that no channel serves the address; real handles start at 1.
    link_->ChannelOfController(pla, ela, c ? handleOf(snapshot->table, c) : 0, 0);
  }
  // Works in two steps: the configured route gives channel and address, then the router is asked
  // which line serves it now. Without such a line the port is 0 and the port text is just the
  // address.
  void GetStaticRoute(uint8_t pla, uint8_t ela) override {
    const auto snapshot = service_.channels();
    const ChannelTable& table = snapshot->table;
    std::string address;
    const ChannelConfig* c = table.route(pla, ela, address);
    LineAddress key;
    std::string lineText;
    // Asked only for an existing channel. For a missing one `named` stays false, which skips the
    // search for a line below even though `c` then becomes the null channel.
    const bool named = c && lineAddressOf(*c, address, pla, ela, table.lookup(pla, ela), key, &lineText);
    if (!c) {
      // A channel that does not exist: the null channel, named in the address text.
      const RoutingEntry* e = table.lookup(pla, ela);
      // The name comes from the routing entry of the address, or from the default channel when it
      // has no entry.
      address = (e ? e->channel : table.defaultName()) + " (does not exist)";
      c = table.channel(kNullChannel);
    } else if (!lineText.empty()) {
      address = lineText;
    }
    // The line that serves the route now, with its port beside the address.
    uint32_t port = 0;
    std::string portText = address;
    if (named && service_.router_) {
      port = service_.router_->routedLine(key);
      const std::shared_ptr<CPortPump> line = port ? service_.router_->lines().find(port) : nullptr;
      if (!line) {
        // The router named a line that is no longer in its list, so the answer falls back to no
        // port.
        port = 0;
      } else {
        portText = line->portText();
        // Drops the four characters of the device prefix, so \\.\COM3 is shown as COM3.
        if (portText.rfind("\\\\.\\", 0) == 0) portText.erase(0, 4);
        // The configured address is added only when it says something else: COM3 with the address
        // COM3 stays as it is.
        if (portText != address && !address.empty()) portText += " ( " + address + " ) ";
      }
    }
    link_->StaticRoute(pla, ela, c ? publicChannelType(c->kind) : 4, c ? handleOf(table, c) : 0, 0,
                       widen(address).c_str(), port, widen(portText).c_str());
  }
  void CreatePort(uint32_t channel, uint32_t, uint32_t request1, uint32_t request2, uint8_t pla, uint8_t ela,
                  const char16_t* text1, const char16_t* text2, const char16_t*) override {
    const auto snapshot = service_.channels();
    const auto& channels = snapshot->table.channels();
    // Valid handles run from 1 to the number of channels. The handle comes from the tool and may
    // stem from older settings, so it is checked before it is used as an index. A missing router
    // gets the same refusal.
    if (channel == 0 || channel > channels.size() || !service_.router_) {
      link_->CreatePortAck(request1, request2, 0, 0, u"Channel-handle does not exist.");
      return;
    }
    const ChannelConfig& c = channels[channel - 1];
    const std::string address = narrow(text1);
    // A port of 0 means failure and is answered with a text and no success flag.
    const uint32_t port = service_.router_->createPort(c, address, pla, ela, narrow(text2));
    if (!port) {
      const std::string text = "Route to address " + address + " could not be created for channel " + c.name;
      link_->CreatePortAck(request1, request2, 0, 0, widen(text).c_str());
      return;
    }
    // Counted per port, since several requests can yield the same one; cleanup releases it as
    // often as it was taken.
    ++ports_[port];
    link_->CreatePortAck(request1, request2, port, 1, u"");
  }
  void AddRefPort(uint32_t port) override {
    // A reference the router did not grant is not counted, or cleanup would release one too many.
    if (service_.router_ && service_.router_->addRefPort(port) > 0) ++ports_[port];
  }
  void ReleasePort(uint32_t port) override {
    if (!service_.router_) return;
    const auto it = ports_.find(port);
    // Lowering the count here keeps cleanup from releasing the same reference again.
    if (it != ports_.end() && --it->second == 0) ports_.erase(it);
    service_.router_->releasePort(port);
  }
  void GetAllConnectedPorts(uint8_t kind) override {
    if (!service_.router_) return;
    const auto snapshot = service_.channels();
    const ChannelTable& table = snapshot->table;
    for (const CRouter::ConnectedPort& p : service_.router_->connectedPorts()) {
      const std::shared_ptr<CPortPump> line = service_.router_->lines().find(p.line);
      const std::string text = line ? line->portText() : std::string();
      // Lines that have gone since the list was made, or that have no port text, are left out.
      if (text.empty()) continue;
      // A modem is a channel of its own, named by its line.
      uint8_t type = publicChannelType(ChannelKind::Modem);
      uint32_t channel = p.line;
      if (!p.modem) {
        const ChannelConfig* c = table.channel(p.channel);
        // The channel may be missing from the present settings; its ports are then not listed.
        if (!c) continue;
        type = publicChannelType(c->kind);
        channel = handleOf(table, c);
      }
      // Kind 4 asks for all types; any other value must match the type exactly.
      if (kind != 4 && type != kind) continue;
      link_->PortEnum(p.line, channel, 0, p.pla, p.ela, widen(text).c_str());
    }
  }

  void Call(uint32_t channel, uint32_t, uint32_t request1, uint32_t request2, uint8_t pla, uint8_t ela,
            const char16_t* number, const char16_t* password, const char16_t*) override {
    // Only modem groups are called; other channels get no answer.
    const auto snapshot = service_.channels();
    const auto& channels = snapshot->table.channels();
    if (channel == 0 || channel > channels.size() || channels[channel - 1].kind != ChannelKind::ModemGroup) return;
    std::shared_ptr<CModemGroupChannel> group =
        service_.router_ ? service_.router_->modemGroup(channels[channel - 1].name) : nullptr;
    if (!group) return;
    service_.say("CClientConnection::Call>[ModemGroup: " + group->name() + "]");
    // Held before the call is placed, and forgotten again below if no modem takes it.
    calls_.hold(pla, ela, group);
    int32_t message = 0, result = 0;
    // A null modem means the call was not placed. `message` and `result` go into the
    // acknowledgement in both cases, with port 0 on failure.
    GroupModem* modem = group->Call(pla, ela, narrow(number), narrow(password), message, result);
    const uint32_t port = modem ? service_.router_->modemLine(modem) : 0;
    const std::u16string text = modemText(message);
    link_->CreatePortAck(request1, request2, port, uint8_t(result), text.c_str());
    if (!modem) {
      service_.say("CClientConnection::Call> " + narrow(text.c_str()));
      // Forgotten rather than broken, because no modem took the call.
      calls_.forget(pla, ela);
    }
  }
  void Break(uint8_t pla, uint8_t ela, uint32_t) override {
    // The scanner's taken-over calls come first; calls it placed itself are tried only when the
    // address is not among them.
    if (scanner() && service_.scanCalls_.breakCall(pla, ela)) return;
    calls_.breakCall(pla, ela);
  }
  /// A modem event, passed on as the call's status; the scanner first hears of an incoming
  /// connection it took over.
  void modemEvent(uint32_t modem, const ModemEvent& e, bool scannerTook) {
    const std::u16string text = modemText(e.message);
    if (scannerTook && scanner()) link_->NewConnection(modem, e.pla, e.ela, uint8_t(e.detail), text.c_str());
    link_->CallStatusChange(modem, uint8_t(e.detail), e.pla, e.ela, text.c_str());
    // Kind 2 is a failed call, as in the listener that feeds scanCalls_.failed.
    if (e.kind != 2) return;
    // Only a call on a group of the settings in force is broken off.
    calls_.breakOff(e.pla, e.ela, [this](const CModemGroupChannel& group) {
      // Equal names are not enough: after a settings change the router can have another group
      // under the same name, so the objects themselves are compared.
      return service_.router_->modemGroup(group.name()).get() == &group;
    });
  }

  /// Ends the link from the server's side, as its tool would.
  void cleanup() {
    if (scanner()) {
      // Deactivate acts only while this link is still the scanner, so scanner_ is cleared last.
      // Deactivating before endCalls also stops new calls from being taken over once the old ones
      // are ended.
      Deactivate();
      service_.scanCalls_.endCalls();
      service_.scanner_ = nullptr;
    }
    // Calls still standing end with the link.
    calls_.endCalls();
    // Each route is removed as often as it was added: a count of 2 for key 0x0102 gives two
    // removals of pla 2, ela 1.
    for (const auto& [key, count] : routes_)
      for (int32_t i = 0; i < count && service_.router_; ++i)
        service_.router_->removeDynamicRoute(uint8_t(key), uint8_t(key >> 8));
    routes_.clear();
    // Ports the tool still holds through this link end with it.
    for (const auto& [port, count] : std::map<uint32_t, int32_t>(std::move(ports_)))
      for (int32_t i = 0; i < count && service_.router_; ++i) service_.router_->releasePort(port);
    ports_.clear();
    link_->CloseSession();
    if (thread_) VEKmsgReleaseThread(std::exchange(thread_, 0u));
    // Must stay the last statement: closed deletes this client.
    service_.closed(this);
  }

 private:
  static uint32_t handleOf(const ChannelTable& table, const ChannelConfig* c) {
    // `c` must point into this very table, as the handle is its index plus one: the first channel
    // is 1, and 0 stays free for no channel. Handles are thus only meaningful for one settings
    // load.
    return uint32_t(c - table.channels().data()) + 1;
  }

  SessionService& service_;
  IVEKcomAPI* link_;
  uint32_t thread_ = 0;
  // Dynamic routes added through this link, counted by address key.
  std::map<uint16_t, int32_t> routes_;
  std::map<uint32_t, int32_t> ports_;  ///< references to ports taken through this link
  HeldCalls calls_;
};

SessionService::SessionService(CRouter* router, Reload reload, Log log)
    : router_(router), reload_(std::move(reload)), log_(std::move(log)), wake_(new Wake) {
  wake_->owner = this;
  // A true result ends construction before the listener and the thread exist, which is why the
  // destructor asks whether the thread is joinable.
  if (platform::LocalEvent::create(false, wake_->event)) return;
  auto none = std::make_shared<Channels>();
  // An empty table, so that links opened before the first applySettings find channels and not a
  // null pointer.
  none->table.loadChannels(nullptr, "", [](const std::string&, int) {});
  channels_ = std::move(none);
  if (router_) {
    router_->setModemListener([this](CModemGroupChannel& group, uint32_t modem, const ModemEvent& e) {
      // The scanner takes an incoming connection over here, under the group's lock, so that
      // its reference stands before the group's Break that follows a connected event.
      QueuedEvent q{modem, e, false};
      // Kind 0 is a connected call and kind 2 a failed one; other events are just queued.
      if (e.modem && (e.kind == 0 || e.kind == 2)) {
        const std::shared_ptr<CModemGroupChannel> shared = router_->modemGroup(group.name());
        // A group the router no longer lists under its name is not offered to the scanner.
        if (shared.get() == &group) {
          if (e.kind == 0)
            q.scannerTook = scanCalls_.offerConnected(shared, *e.modem, e.pla, e.ela);
          else
            scanCalls_.failed(group, e.pla, e.ela);
        }
      }
      {
        // Locked for the push alone, so the calls into router and groups above run without this
        // mutex.
        std::lock_guard lock(mutex_);
        modemEvents_.push_back(q);
      }
      wake_->event.set();
    });
  }
  // Started last, when everything the thread reads has been set.
  thread_ = std::thread([this] { run(); });
}

SessionService::~SessionService() {
  // The listener goes first, so that later modem events are not handed to a service that is
  // ending.
  if (router_) router_->setModemListener({});
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_->event.set();
  if (thread_.joinable()) thread_.join();
  // Only after the join, since the loop's slot points to this object.
  delete wake_;
}

void SessionService::say(const std::string& line) const {
  if (log_) log_(line);
}

void SessionService::connect(const GLibComReq& item) {
  {
    std::lock_guard lock(mutex_);
    queued_.push_back(item);
  }
  wake_->event.set();
}

void SessionService::applySettings(const ServerSettings& settings) {
  auto loaded = std::make_shared<Channels>();
  const ConfigReport quiet = [](const std::string&, int) {};
  // Everything is loaded into a new object without the lock, and only the pointer is exchanged
  // under it. Answers in progress finish with the channels they started with.
  loaded->table.loadChannels(settings.haveChannelFile ? &settings.channelFile : nullptr, settings.defaultChannel,
                             quiet);
  loaded->table.setServerPassword(settings.password, quiet);
  loaded->table.loadRoutes(settings.haveRoutingFile ? &settings.routingFile : nullptr, quiet);
  loaded->comRetries = settings.comRetries;
  std::lock_guard lock(mutex_);
  channels_ = std::move(loaded);
}

std::shared_ptr<const SessionService::Channels> SessionService::channels() {
  std::lock_guard lock(mutex_);
  return channels_;
}

bool SessionService::holdReload() {
  std::lock_guard lock(mutex_);
  // Test and mark share one lock with closed, so the last link cannot close in between and leave a
  // pending reload that nobody runs.
  if (links_ == 0) return false;
  reloadPending_ = true;
  return true;
}

void SessionService::refuseAll() {
  std::lock_guard lock(mutex_);
  // Checked at each later handshake; links already open are not affected.
  refuse_ = true;
}

size_t SessionService::linkCount() {
  std::lock_guard lock(mutex_);
  return links_;
}

void SessionService::run() {
  VEKSyncThread();
  VEKlibUseSharedMemory();
  // The loop of this thread: the wake-up, and a second event that is never set, so that the
  // loop does not take itself for one that has only one handle left to watch.
  platform::LocalEvent keepAlive;
  platform::LocalEvent::create(true, keepAlive);
  struct Idle final : IhCallback {
    void OnSignalled() override {}
    void OnAbandoned() override {}
    void NewIndex(int32_t, int32_t) override {}
  } idle;
  IVEKMainLoopHelper* loop = VEKlibGetMainLoopInterface();
  loop->AddWaitSlot(VEKWaitHandle{wake_->event.handle(), platform::SignalKind::Counter}, wake_, 0);
  loop->AddWaitSlot(VEKWaitHandle{keepAlive.handle(), platform::SignalKind::Level}, &idle, 0);
  // Serves what was queued before the loop started.
  serveQueued();
  VEKlibCreateAndPerformMainLoop(nullptr);
  VEKlibUnUseSharedMemory();
}

// Each round first hands out all waiting modem events and then completes one handshake, until both
// queues are empty or the service quits.
void SessionService::serveQueued() {
  for (;;) {
    GLibComReq item;
    bool quitting = false;
    {
      std::lock_guard lock(mutex_);
      quitting = quit_;
      while (!quitting && !modemEvents_.empty()) {
        const QueuedEvent q = modemEvents_.front();
        modemEvents_.pop_front();
        // Handed out without the lock: a client's answer may call the group. The scanner hears
        // of it last.
        mutex_.unlock();
        // Walks a copy, because a link that ends during its answer erases itself from clients_.
        for (Client* c : std::set<Client*>(clients_))
          if (c != scanner_) c->modemEvent(q.modem, q.event, q.scannerTook);
        if (scanner_) scanner_->modemEvent(q.modem, q.event, q.scannerTook);
        // Locked again because the guard unlocks at the end of the block, and the loop condition
        // reads the queue.
        mutex_.lock();
      }
      if (!quitting && queued_.empty()) return;
      if (!quitting) {
        item = queued_.front();
        queued_.pop_front();
      }
    }
    if (quitting) {
      // Links still open end as if their tools had ended them, without the lock, which their end takes.
      while (!clients_.empty()) (*clients_.begin())->EndSession();
      // Reached once clients_ is empty: each EndSession runs through cleanup to closed, which
      // erases the client from the set.
      VEKlibQuitMainLoop();
      return;
    }
    serveHandshake(item, [this](IVEKcomAPI* link, int32_t kind) -> IVEKcom32Callbacks* {
      {
        std::lock_guard lock(mutex_);
        // A null answer refuses the link before a client is made or counted.
        if (refuse_) return nullptr;
      }
      Client* c = new Client(*this, link);
      clients_.insert(c);
      // One scanner at a time; a second scanner's link is served as a tool's.
      if (kind == 1 && !scanner_) scanner_ = c;
      {
        std::lock_guard lock(mutex_);
        // Kept apart from clients_, which belongs to this thread alone, because other threads ask
        // for the number of links.
        ++links_;
      }
      // Called without the lock, since a log function may call back into holdReload or linkCount,
      // which take it.
      say("link " + std::to_string(kind));
      return c;
    });
  }
}

void SessionService::closed(Client* client) {
  clients_.erase(client);
  bool reload = false;
  {
    std::lock_guard lock(mutex_);
    if (links_) --links_;
    // The pending mark is cleared in the same locked step that finds the last link gone, so a
    // held-back reload runs once.
    if (links_ == 0 && reloadPending_) {
      reloadPending_ = false;
      reload = true;
    }
  }
  say("cleanup");
  delete client;
  if (reload) {
    say("reload");
    // Runs after the client is gone and without the lock, so the function may call applySettings.
    if (reload_) reload_();
  }
}

}  // namespace vek::server
