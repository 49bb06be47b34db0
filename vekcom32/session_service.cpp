// The server's session links on a thread of their own, and the client connection of each link.
#include "session_service.h"

#include <cstring>

#include "platform/local_event.h"
#include "router.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"
#include "vekglib/tls.h"

namespace vek::server {

namespace {

// Serves the tools' links on one thread of its own. Other threads queue link requests and modem
// events under mutex_ and set the wake event; serveQueued then takes them up on the links' thread,
// where a Client is made for an accepted link. Settings travel another way: applySettings swaps in
// a new channel table, and a Client answers from the snapshot it fetched. A Client keeps count of
// its routes and calls, gives them back in cleanup and is deleted by closed, which also runs a
// reload held back until the last link ended.
std::u16string widen(const std::string& s) {
  std::u16string w;
  for (const char c : s) w += char16_t(static_cast<unsigned char>(c));
  return w;
}

// Characters from 0x100 up become '?', lower ones keep their one byte; a null pointer gives the
// empty string.
std::string narrow(const char16_t* s) {
  std::string n;
  for (; s && *s; ++s) n += char(*s < 0x100 ? *s : '?');
  return n;
}

/// The text of a modem event's message number.
std::u16string modemText(int32_t message) {
  const char* text = VEKmsgGetClientMsg("Prod:\\System\\VEKline", uint32_t(message), 0, nullptr);
  // Without a message text the number itself is shown: message 5 becomes "5".
  return widen(text && *text ? std::string(text) : std::to_string(message));
}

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
  // Reached only by a value outside the enumeration, which then counts as a null channel.
  return 4;
}

/// The wake-up of the links' thread and its slot in that thread's loop.
struct SessionService::Wake final : IhCallback {
  SessionService* owner = nullptr;
  platform::LocalEvent event;
  void OnSignalled() override { owner->serveQueued(); }
  // An abandoned event is treated like a set one, so that queued work is still taken up.
  void OnAbandoned() override { OnSignalled(); }
  void NewIndex(int32_t, int32_t) override {}
};

/// The client connection of one link: what the server answers its tool.
class SessionService::Client final : public CCom32CallbacksIgnored {
 public:
  Client(SessionService& service, IVEKcomAPI* link) : service_(service), link_(link) {}

  void EndSession() override { cleanup(); }
  void ClientDied() override { cleanup(); }
  void SetMsgAttrib(uint32_t thread) override {
    // The new thread is referenced before the old one is released, so naming the same thread twice
    // does not give up the link's reference in between.
    if (thread) VEKmsgAddRefThread(thread);
    if (thread_) VEKmsgReleaseThread(thread_);
    thread_ = thread;
  }
  void Echo(uint32_t word1, uint32_t word2) override { link_->Echo(word1, word2); }
  void GetAllChannels() override {
    // The shared pointer keeps this table alive while its pointers are in use, even when
    // applySettings swaps in another one meanwhile.
    const auto snapshot = service_.channels();
    const ChannelTable& table = snapshot->table;
    const ChannelConfig* def = table.defaultChannel();
    const auto& channels = table.channels();
    for (size_t i = 0; i < channels.size(); ++i) {
      // " /Default" stands on every channel but the default one.
      std::string attributes = "/ComRetries=" + std::to_string(snapshot->comRetries);
      if (&channels[i] != def) attributes += " /Default";
      link_->Channel(handleOf(table, &channels[i]), 0, publicChannelType(channels[i].kind),
                     widen(channels[i].name).c_str(), widen(attributes).c_str());
    }
  }
  void AddDynamicRoute(uint32_t port, uint8_t pla, uint8_t ela) override {
    // Successful additions are counted per controller, with pla in the low byte of the key and ela
    // in the high one: pla 2, ela 1 gives 0x0102.
    if (service_.router_ && service_.router_->addDynamicRoute(port, pla, ela)) ++routes_[uint16_t(pla | ela << 8)];
  }
  void RemoveDynamicRoute(uint32_t, uint8_t pla, uint8_t ela) override {
    const auto it = routes_.find(uint16_t(pla | ela << 8));
    // A link can take back only what it added itself; a controller it has no count for is ignored.
    if (it == routes_.end()) return;
    if (service_.router_) service_.router_->removeDynamicRoute(pla, ela);
    if (--it->second == 0) routes_.erase(it);
  }
  void GetChannelOfController(uint8_t pla, uint8_t ela) override {
    const auto snapshot = service_.channels();
    std::string address;
    const ChannelConfig* c = snapshot->table.route(pla, ela, address);
    // Handle 0 tells the tool that no channel was found, since real handles start at 1.
    link_->ChannelOfController(pla, ela, c ? handleOf(snapshot->table, c) : 0, 0);
  }
  void GetStaticRoute(uint8_t pla, uint8_t ela) override {
    const auto snapshot = service_.channels();
    const ChannelTable& table = snapshot->table;
    std::string address;
    const ChannelConfig* c = table.route(pla, ela, address);
    if (c && c->kind == ChannelKind::Serial) address = serialLineAddress(address, pla, ela);
    if (!c) {
      // A channel that does not exist: the null channel, named in the address text.
      const RoutingEntry* e = table.lookup(pla, ela);
      address = (e ? e->channel : table.defaultName()) + " (does not exist)";
      c = table.channel(kNullChannel);
    }
    const std::u16string text = widen(address);
    link_->StaticRoute(pla, ela, c ? publicChannelType(c->kind) : 4, c ? handleOf(table, c) : 0, 0, text.c_str(), 0,
                       text.c_str());
  }

  void Call(uint32_t channel, uint32_t, uint32_t request1, uint32_t request2, uint8_t pla, uint8_t ela,
            const char16_t* number, const char16_t* password, const char16_t*) override {
    // Only modem groups are called; other channels get no answer.
    const auto snapshot = service_.channels();
    const auto& channels = snapshot->table.channels();
    // Handles are indexes plus one, so 3 means channels[2]; 0 and values past the end must be
    // turned away before the indexing.
    if (channel == 0 || channel > channels.size() || channels[channel - 1].kind != ChannelKind::ModemGroup) return;
    std::shared_ptr<CModemGroupChannel> group =
        service_.router_ ? service_.router_->modemGroup(channels[channel - 1].name) : nullptr;
    if (!group) return;
    service_.say("CClientConnection::Call>[ModemGroup: " + group->name() + "]");
    const uint16_t key = uint16_t(pla | ela << 8);
    // The shared pointer keeps the group alive for as long as the call is listed here, whatever
    // the router does with its own.
    calls_[key] = group;
    int32_t message = 0, result = 0;
    GroupModem* modem = group->Call(pla, ela, narrow(number), narrow(password), message, result);
    const uint32_t port = modem ? service_.router_->modemLine(modem) : 0;
    const std::u16string text = modemText(message);
    // The acknowledgement goes out for failures too, then with port 0; the request numbers are
    // handed back as they came.
    link_->CreatePortAck(request1, request2, port, uint8_t(result), text.c_str());
    if (!modem) {
      service_.say("CClientConnection::Call> " + narrow(text.c_str()));
      calls_.erase(key);
    }
  }
  void Break(uint8_t pla, uint8_t ela, uint32_t) override {
    const uint16_t key = uint16_t(pla | ela << 8);
    const auto it = calls_.find(key);
    if (it == calls_.end()) return;
    // Moved out before the erase, which would otherwise destroy the pointer that Break still
    // needs.
    std::shared_ptr<CModemGroupChannel> group = std::move(it->second);
    calls_.erase(it);
    // A failed call was broken off already.
    if (zombies_.erase(key) == 0) group->Break(pla, ela);
  }
  /// A modem event, passed on as the call's status.
  void modemEvent(uint32_t modem, const ModemEvent& e) {
    const std::u16string text = modemText(e.message);
    // The status goes to this link for any modem, also for calls that it did not make; what
    // follows concerns its own calls.
    link_->CallStatusChange(modem, uint8_t(e.detail), e.pla, e.ela, text.c_str());
    if (e.kind != 2) return;
    const uint16_t key = uint16_t(e.pla | e.ela << 8);
    const auto it = calls_.find(key);
    // Compares the group itself and not just its name: if the router now has another group under
    // that name, the event does not belong to this call.
    if (it == calls_.end() || service_.router_->modemGroup(it->second->name()) != it->second) return;
    // The insert succeeds once per key, so a repeated event does not break the call twice. The
    // entry in calls_ stays until the tool's Break or cleanup removes it.
    if (zombies_.insert(key).second) it->second->Break(e.pla, e.ela);
  }

  /// Ends the link from the server's side, as its tool would.
  void cleanup() {
    // Calls still standing end with the link.
    for (const auto& [key, group] : calls_)
      if (!zombies_.count(key)) group->Break(uint8_t(key), uint8_t(key >> 8));
    calls_.clear();
    zombies_.clear();
    // Each route is removed as often as it was added: a count of 2 gives two removals.
    for (const auto& [key, count] : routes_)
      for (int32_t i = 0; i < count && service_.router_; ++i)
        service_.router_->removeDynamicRoute(uint8_t(key), uint8_t(key >> 8));
    routes_.clear();
    link_->CloseSession();
    if (thread_) VEKmsgReleaseThread(std::exchange(thread_, 0u));
    // Must stay the last statement, because closed deletes this object.
    service_.closed(this);
  }

 private:
  // The pointer must lie in the vector of this very table, so both have to come from one snapshot.
  // The first channel gets 1, which leaves 0 free for "none".
  static uint32_t handleOf(const ChannelTable& table, const ChannelConfig* c) {
    return uint32_t(c - table.channels().data()) + 1;
  }

  SessionService& service_;
  // Not owned: cleanup closes the session but does not delete the link.
  IVEKcomAPI* link_;
  uint32_t thread_ = 0;
  // How many times this link added the route of a controller, by key.
  std::map<uint16_t, int32_t> routes_;
  std::map<uint16_t, std::shared_ptr<CModemGroupChannel>> calls_;
  // Keys of calls that a modem event has already broken off; Break and cleanup skip the group's
  // Break for them.
  std::set<uint16_t> zombies_;
};

SessionService::SessionService(CRouter* router, Reload reload, Log log)
    : router_(router), reload_(std::move(reload)), log_(std::move(log)), wake_(new Wake) {
  wake_->owner = this;
  // Without the wake-up event no thread is started; the destructor allows for that by testing
  // joinable.
  if (platform::LocalEvent::create(false, wake_->event)) return;
  // A table built from no file stands in before the thread starts, so that a link served before
  // the first applySettings finds a snapshot and not null.
  auto none = std::make_shared<Channels>();
  none->table.loadChannels(nullptr, "", [](const std::string&, int) {});
  channels_ = std::move(none);
  if (router_) {
    // Whatever thread this is called on, it just queues the event; the clients are touched on the
    // links' thread alone.
    router_->setModemListener([this](uint32_t modem, const ModemEvent& e) {
      {
        std::lock_guard lock(mutex_);
        modemEvents_.emplace_back(modem, e);
      }
      wake_->event.set();
    });
  }
  thread_ = std::thread([this] { run(); });
}

SessionService::~SessionService() {
  // The listener holds this object's address, so it is taken away before the rest is torn down.
  if (router_) router_->setModemListener({});
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_->event.set();
  // The thread's loop uses wake_, so it has to end before wake_ is deleted.
  if (thread_.joinable()) thread_.join();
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
  // Loaded without the lock, so links are not held up; the lock covers just the exchange of the
  // pointer. Readers of the old snapshot keep it until they let go.
  auto loaded = std::make_shared<Channels>();
  const ConfigReport quiet = [](const std::string&, int) {};
  loaded->table.loadChannels(settings.haveChannelFile ? &settings.channelFile : nullptr, settings.defaultChannel,
                             quiet);
  loaded->table.loadRoutes(settings.haveRoutingFile ? &settings.routingFile : nullptr, quiet);
  loaded->comRetries = settings.comRetries;
  std::lock_guard lock(mutex_);
  channels_ = std::move(loaded);
}

std::shared_ptr<const SessionService::Channels> SessionService::channels() {
  std::lock_guard lock(mutex_);
  return channels_;
}

// True means that the caller must leave the reload to closed, which runs it when the last link
// ends. False means that no link stands and nothing was noted.
bool SessionService::holdReload() {
  std::lock_guard lock(mutex_);
  if (links_ == 0) return false;
  reloadPending_ = true;
  return true;
}

// Affects handshakes served from now on; links that already stand are left alone.
void SessionService::refuseAll() {
  std::lock_guard lock(mutex_);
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
  serveQueued();
  VEKlibCreateAndPerformMainLoop(nullptr);
  VEKlibUnUseSharedMemory();
}

// One wake-up may stand for several items, so this loops until the queue is empty: with two
// requests queued it makes three passes. Quitting comes first and leaves queued items unserved,
// then modem events, then one handshake a pass.
void SessionService::serveQueued() {
  for (;;) {
    GLibComReq item;
    bool quitting = false;
    {
      std::lock_guard lock(mutex_);
      quitting = quit_;
      while (!quitting && !modemEvents_.empty()) {
        // Copied, because pop_front destroys the entry.
        const auto [modem, e] = modemEvents_.front();
        modemEvents_.pop_front();
        // Handed out without the lock: a client's answer may call the group.
        mutex_.unlock();
        for (Client* c : std::set<Client*>(clients_)) c->modemEvent(modem, e);
        // Locked again, since the loop condition reads the queue and the guard unlocks at the end
        // of its scope.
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
      VEKlibQuitMainLoop();
      return;
    }
    serveHandshake(item, [this](IVEKcomAPI* link, int32_t kind) -> IVEKcom32Callbacks* {
      {
        std::lock_guard lock(mutex_);
        // A null answer gives the link no client, and it is not counted.
        if (refuse_) return nullptr;
      }
      Client* c = new Client(*this, link);
      clients_.insert(c);
      {
        std::lock_guard lock(mutex_);
        ++links_;
      }
      say("link " + std::to_string(kind));
      return c;
    });
  }
}

// clients_ needs no lock because the links' thread alone uses it; links_ and reloadPending_ do,
// because holdReload and linkCount can run on other threads.
void SessionService::closed(Client* client) {
  clients_.erase(client);
  bool reload = false;
  {
    std::lock_guard lock(mutex_);
    if (links_) --links_;
    if (links_ == 0 && reloadPending_) {
      reloadPending_ = false;
      reload = true;
    }
  }
  say("cleanup");
  delete client;
  if (reload) {
    say("reload");
    // Called without the lock, so the reload may call applySettings, which takes it.
    if (reload_) reload_();
  }
}

}  // namespace vek::server
