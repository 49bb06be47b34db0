// The network layer's TCP transport: the hub's thread (accept, handshake, records, bounded
// connections and handshake times) and the client's connect, post and close.
#include "veknet_transport.h"

#include <algorithm>
#include <chrono>

#include "platform/wait_set.h"

namespace vek::net {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kReadChunk = 4096;
constexpr int kIdlePollMs = 1000;
constexpr int kAcceptPauseMs = 100;

// A deadline already passed gives 0, not a negative number, so the result can serve directly as a
// timeout. Parts of a millisecond are cut off.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}

}  // namespace

bool sameNameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Only a to z are shifted, 'a' (97) to 'A' (65); other bytes, including those of UTF-8
    // letters, must match exactly.
    if ((x >= 'a' && x <= 'z' ? x - 32 : x) != (y >= 'a' && y <= 'z' ? y - 32 : y)) return false;
  }
  return true;
}

bool isLoopbackAddress(uint32_t address) { return (address >> 24) == 127; }

// The brace stays with the service: "PC1{abc}" gives "PC1" and "{abc}". Servers must therefore be
// registered with the braces for a name split here to match.
void splitServiceKey(std::string_view key, std::string& computer, std::string& service) {
  const size_t brace = key.find('{');
  computer.assign(key.substr(0, brace));
  service.assign(brace == std::string_view::npos ? std::string_view() : key.substr(brace));
}

// ---- the hub ----

struct Hub::Connection {
  platform::TcpSocket socket;
  uint32_t id = 0;
  uint32_t peer = 0;
  uint32_t server = 0;  // 0 until the hello was taken
  std::string computer;
  // Counts until a hello is accepted; after that the connection may stay silent without limit.
  Clock::time_point deadline;
  // Kept from the challenge because the proof in the hello is checked against it.
  uint8_t nonce[kNonceSize] = {};
  RecordReader reader;
};

Hub::Hub() = default;
Hub::~Hub() { stop(); }

// On a hub already running this reports success and ignores the new options. Each step runs only
// if those before it succeeded, and a failure closes the listener and balances startSockets.
std::error_code Hub::start(const Options& options) {
  if (running()) return {};
  options_ = options;
  if (!options_.isLocalPeer) options_.isLocalPeer = isLoopbackAddress;
  if (!platform::startSockets()) return platform::socketError(platform::socket_error::NotInitialised);
  std::error_code ec = platform::TcpSocket::create(listener_);
  if (!ec) ec = listener_.bind({options_.address, options_.port});
  if (!ec) ec = listener_.listen(16);
  platform::Ipv4Endpoint local;
  if (!ec) ec = listener_.localEndpoint(local);
  if (!ec) ec = platform::LocalEvent::create(false, wake_);
  if (!ec) ec = platform::LocalEvent::create(true, ready_);
  if (ec) {
    listener_.close();
    platform::endSockets();
    return ec;
  }
  // Read back from the socket, since with port 0 the system picks the number.
  port_ = local.port;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // An earlier stop left this true, and the new thread would end at its first round.
    stopping_ = false;
  }
  thread_ = std::thread([this] { run(); });
  return {};
}

void Hub::stop() {
  if (!running()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  // The flag is set before the wake, so the thread, possibly asleep in its poll, finds it when it
  // comes round.
  wake_.set();
  thread_.join();
  // The connections belong to the hub's thread and have no lock, so they may be touched here only
  // after the join.
  connections_.clear();
  listener_.close();
  platform::endSockets();
  std::lock_guard<std::mutex> hold(lock_);
  events_.clear();
  services_.clear();
  toDrop_.clear();
}

uint32_t Hub::addService(const std::string& service, const std::string& password) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& [id, s] : services_)
    if (sameNameNoCase(s.name, service)) return 0;
  // Ids start at 1, which leaves 0 free to mean "refused" here and "no hello yet" in a connection.
  const uint32_t id = nextService_++;
  services_[id] = Service{service, password, {}};
  return id;
}

void Hub::removeService(uint32_t server) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = services_.find(server);
    if (it == services_.end()) return;
    // Sockets are not closed here, as they belong to the hub's thread; it gets the numbers and
    // closes them on its next round.
    toDrop_.insert(it->second.clients.begin(), it->second.clients.end());
    services_.erase(it);
    // Events of the server not yet taken go with it.
    std::erase_if(events_, [&](const HubEvent& e) { return e.server == server; });
  }
  wake_.set();
}

size_t Hub::serviceCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return services_.size();
}

size_t Hub::clientCount(uint32_t server) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = services_.find(server);
  return it == services_.end() ? 0 : it->second.clients.size();
}

bool Hub::hasClient(uint32_t server, uint32_t connection) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = services_.find(server);
  return it != services_.end() && it->second.clients.count(connection);
}

bool Hub::disconnect(uint32_t server, uint32_t connection) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = services_.find(server);
    // Taking the client out of the set now makes hasClient false at once, and also keeps `drop`
    // from reporting a disconnect that the caller asked for.
    if (it == services_.end() || !it->second.clients.erase(connection)) return false;
    toDrop_.insert(connection);
  }
  wake_.set();
  return true;
}

std::vector<HubEvent> Hub::takeEvents() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<HubEvent> out(std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
  events_.clear();
  // Reset under the same lock under which `queue` sets it, so an event arriving at this moment
  // cannot lose its signal.
  ready_.reset();
  return out;
}

void Hub::queue(HubEvent e) {
  std::lock_guard<std::mutex> hold(lock_);
  // A connect or post whose server was removed meanwhile is discarded; removeService has already
  // cleared that server's events, and this one would come after.
  if (e.kind != HubEvent::Disconnect && !services_.count(e.server)) return;
  events_.push_back(std::move(e));
  ready_.set();
}

// Runs on the hub's thread without `lock_` held, because the lock is not recursive and both this
// method and `queue` take it. The connection is destroyed at the end, so the caller's reference to
// it is dead afterwards.
void Hub::drop(size_t index, bool tell) {
  Connection& c = *connections_[index];
  bool wasClient = false;
  if (c.server) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = services_.find(c.server);
    wasClient = it != services_.end() && it->second.clients.erase(c.id);
  }
  // The client must still have been in its service's set: one already removed through `disconnect`
  // or removeService gets no event.
  if (tell && wasClient) queue(HubEvent{HubEvent::Disconnect, c.server, c.id, c.computer, c.peer, {}});
  c.socket.close();
  connections_.erase(connections_.begin() + std::ptrdiff_t(index));
}

void Hub::acceptOne() {
  auto c = std::make_unique<Connection>();
  platform::Ipv4Endpoint peer;
  if (listener_.accept(c->socket, &peer)) {
    // Out of descriptors, say: the connection stays queued, so the listener rests a moment
    // instead of being polled again at once.
    acceptAgain_ = Clock::now() + std::chrono::milliseconds(kAcceptPauseMs);
    return;
  }
  if (connections_.size() >= options_.maxConnections) return;  // closed as it goes
  (void)c->socket.setNoDelay(true);                            // small records go at once
  c->id = nextConnection_++;
  c->peer = peer.address;
  c->deadline = Clock::now() + std::chrono::milliseconds(options_.handshakeMs);
  makeNonce(c->nonce);
  Challenge challenge;
  std::copy(std::begin(c->nonce), std::end(c->nonce), challenge.nonce);
  size_t sent = 0;
  const std::string bytes = encodeChallenge(challenge);
  // The hub keeps no unsent bytes, so a challenge that does not go out whole (28 bytes with its
  // head) ends the connection before it is listed.
  if (c->socket.send(bytes, sent) || sent != bytes.size()) return;
  connections_.push_back(std::move(c));
}

// A connection has two states, told by `server`: while it is 0 only a hello is valid, afterwards
// only posts keep it open. False makes the caller drop it.
bool Hub::handle(Connection& c, const Record& r) {
  size_t sent = 0;
  if (c.server == 0) {
    Hello hello;
    if (r.kind != RecordKind::Hello || !decodeHello(r.payload, hello)) return false;
    WelcomeAnswer answer = WelcomeAnswer::NoSuchService;
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (auto& [id, s] : services_) {
        if (!sameNameNoCase(s.name, hello.service)) continue;
        // Without a password the peer's address alone decides and any proof sent is ignored.
        // isLocalPeer is called with `lock_` held, so it must not call back into the hub.
        const bool taken =
            s.password.empty()
                ? options_.isLocalPeer(c.peer)
                : sameProof(hello.proof, passwordProof(s.password, c.nonce, hello.service, hello.computer));
        answer = taken ? WelcomeAnswer::Accepted : WelcomeAnswer::Refused;
        if (taken) {
          c.server = id;
          s.clients.insert(c.id);
        }
        break;
      }
    }
    const std::string bytes = encodeWelcome(answer);
    // A refused client is told why first, then dropped by the false.
    if (c.socket.send(bytes, sent) || answer != WelcomeAnswer::Accepted) return false;
    c.computer = hello.computer;
    queue(HubEvent{HubEvent::Connect, c.server, c.id, c.computer, c.peer, {}});
    return true;
  }
  switch (r.kind) {
    case RecordKind::Post: queue(HubEvent{HubEvent::Post, c.server, c.id, c.computer, c.peer, r.payload}); return true;
    default:  // a bye, or a record only a server sends
      return false;
  }
}

// Reads at most one chunk a round, so a busy client cannot hold up the others; a full 65536-byte
// post takes at least 17 reads. One feed may complete several records or none. If the feed fails,
// good records from the same chunk are not handled either.
bool Hub::readFrom(Connection& c) {
  uint8_t buffer[kReadChunk];
  size_t got = 0;
  if (c.socket.receive(buffer, sizeof buffer, got, 0) || got == 0) return false;
  if (!c.reader.feed(buffer, got)) return false;
  Record r;
  while (c.reader.next(r))
    if (!handle(c, r)) return false;
  return true;
}

void Hub::run() {
  std::vector<platform::WaitItem> items;
  std::vector<uint8_t> ready;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_) return;
      // Walks from the back so that erasing leaves the smaller indexes valid. `drop` cannot be
      // used here, since it would lock `lock_` a second time.
      for (size_t i = connections_.size(); i-- > 0;) {
        Connection& c = *connections_[i];
        const bool gone = toDrop_.count(c.id) || (c.server && !services_.count(c.server));
        if (!gone) continue;
        toDrop_.erase(c.id);
        c.socket.close();
        connections_.erase(connections_.begin() + std::ptrdiff_t(i));
      }
      toDrop_.clear();
    }
    items.clear();
    items.push_back({wake_.handle(), platform::kWaitReadable});
    const bool listening = Clock::now() >= acceptAgain_;
    // The slot is filled even while the listener rests, because the results are read by position:
    // 0 the wake, 1 the listener, 2 + i connection i.
    items.push_back({listening ? listener_.handle() : platform::NativeHandle::invalid, platform::kWaitReadable});
    int timeout = listening ? kIdlePollMs : std::min(kIdlePollMs, remainingMs(acceptAgain_));
    for (const auto& c : connections_) {
      items.push_back({c->socket.handle(), platform::kWaitReadable});
      // The poll ends by the nearest handshake deadline: with one client 300 ms from its limit the
      // wait is 300 ms, not the idle 1000.
      if (!c->server) timeout = std::min(timeout, remainingMs(c->deadline));
    }
    const size_t count = connections_.size();
    platform::pollItems(items, timeout, ready);
    // Consumed before the shared state is read at the top of the loop; a wake that comes after
    // this stays set and ends the next poll at once.
    if (ready[0]) wake_.consume();
    // Connections first (indexes as polled), then new ones.
    for (size_t i = count; i-- > 0;) {
      Connection& c = *connections_[i];
      if (ready[2 + i] && !readFrom(c)) {
        // `c` is gone after this, so the deadline check below must be skipped.
        drop(i, true);
        continue;
      }
      // Checked even when bytes came in, so a hello sent in drips does not extend the time.
      if (!c.server && Clock::now() >= c.deadline) drop(i, false);
    }
    // Last, because a new connection was not polled and has no entry in `ready`.
    if (listening && ready[1]) acceptOne();
  }
}

// ---- the client ----

bool ClientLink::readRecord(Record& out, int timeoutMs) {
  // One deadline covers all reads, so slow partial data cannot stretch the wait. The reader is
  // asked before the socket, as an earlier read may already have brought the record.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!reader_.next(out)) {
    uint8_t buffer[512];
    size_t got = 0;
    if (socket_.receive(buffer, sizeof buffer, got, remainingMs(deadline)) || got == 0) return false;
    if (!reader_.feed(buffer, got)) return false;
  }
  return true;
}

ClientStatus ClientLink::connect(const platform::Ipv4Endpoint& where, const std::string& service,
                                 const std::string& computer, const std::string& password, int timeoutMs) {
  // A link can be used again: an open connection is ended first, even if the arguments then turn
  // out bad.
  close();
  if (service.size() > kMaxNameSize || computer.size() > kMaxNameSize) return kClientBadRequest;
  if (!platform::startSockets()) return kClientNotReached;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  reader_ = RecordReader();
  Record r;
  Challenge challenge;
  // The calls returning an error code are true on failure, so the chain stops at the first step
  // that fails. The whole handshake shares the deadline set above.
  if (platform::TcpSocket::create(socket_) || socket_.connect(where, timeoutMs) || socket_.setNoDelay(true) ||
      !readRecord(r, remainingMs(deadline)) || r.kind != RecordKind::Challenge ||
      !decodeChallenge(r.payload, challenge)) {
    socket_.close();
    platform::endSockets();
    return kClientNotReached;
  }
  // A proof is sent whenever a password was given, since the challenge does not say whether the
  // service wants one.
  Hello hello{service, computer,
              password.empty() ? std::string() : passwordProof(password, challenge.nonce, service, computer)};
  size_t sent = 0;
  const std::string bytes = encodeHello(hello);
  WelcomeAnswer answer = WelcomeAnswer::Refused;
  ClientStatus status = kClientNotReached;
  if (!socket_.send(bytes, sent) && readRecord(r, remainingMs(deadline))) {
    // Any reply other than an accepting welcome counts as refused; no reply at all leaves "not
    // reached".
    status = r.kind == RecordKind::Welcome && decodeWelcome(r.payload, answer) && answer == WelcomeAnswer::Accepted
                 ? kClientOk
                 : kClientRefused;
  }
  if (status != kClientOk) {
    socket_.close();
    platform::endSockets();
    return status;
  }
  // From here on sends wait only as long as a post allows.
  (void)socket_.selectEvents(platform::socket_event::Close);
  // Set last: `post` refuses to send before this, and `close` says bye only after it.
  connected_ = true;
  return kClientOk;
}

// More than a query: it looks at the socket without waiting and closes the link when something,
// including the end of the stream, is there to read.
bool ClientLink::connected() {
  if (!connected_) return false;
  std::vector<uint8_t> ready;
  const platform::WaitItem item{socket_.handle(), platform::kWaitReadable};
  if (platform::pollItems({&item, 1}, 0, ready) > 0) {
    // The server says nothing after its welcome but bye: whatever comes ends the link.
    close();
    return false;
  }
  return true;
}

// Sends in pieces, waiting for room between them until the deadline. Any failure closes the link,
// even if no byte went out, so later posts fail until a new connect.
ClientStatus ClientLink::sendAll(const std::string& bytes, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t at = 0;
  std::vector<uint8_t> ready;
  while (at < bytes.size()) {
    size_t sent = 0;
    const std::error_code ec = socket_.send(std::string_view(bytes).substr(at), sent);
    at += sent;
    if (!ec) continue;
    // A full send buffer is the one error worth waiting out; others end the loop.
    if (ec.value() != platform::socket_error::WouldBlock) break;
    const platform::WaitItem item{socket_.handle(), platform::kWaitWritable};
    if (platform::pollItems({&item, 1}, remainingMs(deadline), ready) <= 0) break;
  }
  if (at == bytes.size()) return kClientOk;
  close();  // a record sent in part cannot be taken back
  return kClientNotReached;
}

ClientStatus ClientLink::post(const void* data, size_t size, int timeoutMs) {
  // An empty packet is valid, even with a null pointer. Arguments are checked before the
  // connection, so a bad one is reported as such on a closed link too.
  if (size > kMaxPostSize || (size && !data)) return kClientBadRequest;
  if (!connected_) return kClientNotReached;
  return sendAll(encodeRecord(RecordKind::Post, std::string_view(static_cast<const char*>(data), size)), timeoutMs);
}

void ClientLink::close() {
  // Makes a second close harmless and keeps endSockets matched one to one with the startSockets in
  // `connect`.
  if (!socket_.isOpen()) return;
  if (connected_) {
    size_t sent = 0;
    (void)socket_.send(encodeRecord(RecordKind::Bye, {}), sent);
  }
  connected_ = false;
  socket_.close();
  platform::endSockets();
}

}  // namespace vek::net
