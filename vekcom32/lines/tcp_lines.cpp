// The server's TCP/IP lines: connecting, probing, the password proof, frames and answers.
#include "lines/tcp_lines.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/system_info.h"
#include "vekglib/line_escapes.h"
#include "vekglib/messages.h"
#include "vekglib/random.h"

namespace vek::server {

namespace {

// Carries one request and its answer at a time over a socket to a slave device. handle() passes a
// request to transaction(), which runs exchange() once and decides whether another try is due.
// exchange() gets a connection from reconnect() or waitForSlave(), probes it, proves the password
// where wanted, then sends the frame and gathers the answer. sessionReady_, caps_ and the cipher
// switch of frames_ steer these steps and outlive a single request. handOver() and minuteTick()
// only queue items; one mutex covers the pending socket, another the peer text and caps read from
// outside.
constexpr uint32_t kDebug = 0x40000002;
constexpr int kReplyWaitMs = 3000;
// Limits each single receive of an answer, so an answer arriving in pieces may take longer in
// total; kReplyWaitMs bounds a whole handshake reply.
constexpr int kAnswerWaitMs = 10000;
constexpr size_t kAnswerBuffer = 260;
constexpr int kConnectWaitMs = 5000;
constexpr uint8_t kProbe[] = {kRequestStart, 0, 0, 255, 0, 0, kFrameEnd};
constexpr uint8_t kOptions[] = {kRequestStart, 0, 0, 255, 1, 0, 1, 0, kFrameEnd};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void debug(const std::string& text) { VEKmsgPut(text.c_str(), kDebug); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string withoutWhiteSpace(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The cast matters: std::isspace is undefined for negative values, which a plain char above
    // 127 may have.
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

// Tests the first four characters only, so "Automat" passes too; callers look at the fifth
// character themselves.
bool startsAuto(const std::string& text) {
  static const char kAuto[] = "auto";
  if (text.size() < 4) return false;
  for (int i = 0; i < 4; ++i) {
    if (lower(text[size_t(i)]) != kAuto[i]) return false;
  }
  return true;
}

std::string trimmed(const std::string& text) {
  size_t from = 0, to = text.size();
  while (from < to && std::isspace(static_cast<unsigned char>(text[from]))) ++from;
  while (to > from && std::isspace(static_cast<unsigned char>(text[to - 1]))) --to;
  return text.substr(from, to - from);
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement that contains `what` is not
  // replaced again. `what` must not be empty, as an empty text is found at every position.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

bool retryable(uint16_t comErr) {
  int32_t error = 0;
  return VEKcomGetComErrProperty(comErr, 1, &error) != 0;
}

/// Keeps the socket layer started for the life of a line.
struct SocketsStarted {
  SocketsStarted() : started(platform::startSockets()) {}
  ~SocketsStarted() {
    // A failed start is not paired with an end. The objects here live for one look-up or one
    // exchange.
    if (started) platform::endSockets();
  }
  bool started;
};

}  // namespace

std::string capsDescription(uint16_t caps) {
  std::string text = "Caps: ";
  // Multiple is reported only together with Control.
  if ((caps & tcp_caps::Multiple) && (caps & tcp_caps::Control)) text += "+Multiple sessions ";
  if (caps & tcp_caps::NoGap) text += "+No 6 ms delay needed";
  if (caps & tcp_caps::ExtendedErrors) text += "+ComErr w/o sessbreak";
  if (caps & tcp_caps::Cipher) text += "+Encryption support";
  if (caps & tcp_caps::Reverse) text += "+Change initiative";
  if (caps & tcp_caps::Notify) text += "+Active notify";
  if (caps & tcp_caps::StationId) text += "+Station ID";
  if (caps & tcp_caps::StationName) text += "+Station Name";
  if (caps & tcp_caps::CipherRequired) text += "+Encryption required";
  // Bits without a text of their own are shown in hex: 0x0406 gives "Caps: +No 6 ms delay
  // needed+400".
  if (caps & 0xFC00) {
    char part[16];
    std::snprintf(part, sizeof part, "+%X", unsigned(caps & 0xFC00));
    text += part;
  }
  return text;
}

ResolvedHost resolveHost(const std::string& text, uint16_t defaultPort) {
  ResolvedHost r;
  std::string host = trimmed(text);
  r.endpoint.port = defaultPort;
  if (const size_t colon = host.find(':'); colon != std::string::npos) {
    const std::string portText = host.substr(colon + 1);
    host = host.substr(0, colon);
    char* end = nullptr;
    // Base 0 also takes hex and octal, so ":0x1000" means 4096. Text without a leading number
    // leaves the default port in place.
    const unsigned long port = std::strtoul(portText.c_str(), &end, 0);
    if (end != portText.c_str()) r.endpoint.port = uint16_t(port);
    debug("Explicit port: " + std::to_string(r.endpoint.port));
  }
  uint32_t address = 0;
  if (host.empty()) return r;  // no host: nothing to connect to
  if (platform::parseIpv4(host, address)) {
    r.endpoint.address = address;
    r.haveAddress = true;
    debug("**IP address found: " + platform::formatIpv4(address));
    return r;
  }
  r.dns = true;
  std::vector<uint32_t> found;
  const std::error_code ec = platform::resolveIpv4(host, found);
  debug("Lookup of DNS name " + host + (ec ? " failed" : " succeeded"));
  if (ec) {
    r.error = ec.value();
    return r;
  }
  if (found.empty()) {
    VEKmsgPut("DNS name lookup succeedes with no return addresses!", 0x40000001);
    r.error = platform::socket_error::NoData;
    return r;
  }
  std::random_device device;
  // One of the returned addresses is drawn at random, so repeated look-ups can reach different
  // addresses of the same name.
  const uint32_t picked = found[std::uniform_int_distribution<size_t>(0, found.size() - 1)(device)];
  std::vector<uint32_t> local;
  if (!platform::resolveIpv4("localhost", local)) {
    for (uint32_t l : local) {
      if (l == picked) {
        VEKmsgPut("DNS name resolves to localhost!", 0x40000000);
        // Returns with haveAddress and error both unset; reconnect() then reports
        // kComErrProbeFailed instead of connecting to this machine.
        return r;
      }
    }
  }
  VEKmsgPut(("Picking address " + platform::formatIpv4(picked)).c_str(), 0x80000000u);
  debug("**IP address found: " + platform::formatIpv4(picked));
  r.endpoint.address = picked;
  r.haveAddress = true;
  return r;
}

bool isBackConnectAddress(const std::string& text) {
  return startsAuto(text) && (text.size() == 4 || text[4] == ' ' || text[4] == ',' || text[4] == '-');
}

std::string tcpLineAddress(const std::string& routeAddress, uint8_t pla, uint8_t ela, const RoutingEntry* entry) {
  std::string address = routeAddress;
  replaceAll(address, "%PLA%", std::to_string(pla));
  replaceAll(address, "%ELA%", std::to_string(ela));
  // Only the bare word is expanded. With an entry starting at PLA 1 and ELA 0 it becomes "Auto -
  // 1:0", which the constructor packs to "Auto-1:0" and still knows as back-connect by the '-'.
  if (startsAuto(address) && address.size() == 4) {
    address = entry ? "Auto - " + std::to_string(entry->minPla) + ":" + std::to_string(entry->minEla)
                    : "Auto - Default route";
  }
  return address;
}

std::string stationNameOf(const std::string& address) {
  // Packing first means that "Auto , Plant 7" yields "Plant7"; names to be matched against it need
  // the same packing.
  const std::string packed = withoutWhiteSpace(address);
  if (packed.size() < 5 || !startsAuto(packed) || packed[4] != ',') return {};
  return packed.substr(5);
}

bool readProbeAnswer(const uint8_t* reply, size_t length, uint16_t& caps) {
  // The last byte is not looked at because readReply() succeeds only when it is the frame end. The
  // word comes low byte first: 0x06, 0x02 gives 0x0206.
  if (length != 4 || reply[0] != kAnswerStart) return false;
  caps = uint16_t(reply[1] | reply[2] << 8);
  return true;
}

bool readOptionsAnswer(const uint8_t* reply, size_t length) { return length == 2 && reply[0] == kAnswerStart; }

bool readLogOnAnswer(uint8_t* reply, size_t length, uint8_t (&slaveBytes)[4]) {
  // `inner` is the length between the start and end bytes, and packEscapes() reduces it to the
  // unescaped length. The length test comes before reply[0] is read, so an empty reply is refused
  // without touching the buffer.
  size_t inner = length >= 2 ? length - 2 : 0;
  if (length < 2 || reply[0] != kAnswerStart || !com::packEscapes(reply + 1, inner) || inner != 4) return false;
  std::memcpy(slaveBytes, reply + 1, 4);
  return true;
}

TcpAnswerGathering gatherTcpAnswer(const uint8_t* answer, size_t have, size_t got, size_t capacity) {
  // Needs 1 <= got <= have. Only the new bytes are searched, since earlier ones were searched when
  // they arrived. With have 10 and got 4, indexes 6 to 9 are searched: an end at 9 is Ended, one
  // at 7 is Broken.
  const size_t from = have - got;
  const void* stop = std::memchr(answer + from, kFrameEnd, got);
  if (answer[0] != kAnswerStart || (stop && stop != answer + have - 1)) return TcpAnswerGathering::Broken;
  if (stop) return TcpAnswerGathering::Ended;
  // Tested after the end byte, so an answer that exactly fills the buffer and ends there still
  // counts as Ended.
  if (have == capacity) return TcpAnswerGathering::TooLong;
  return TcpAnswerGathering::More;
}

// ---- the line

CTCPline::CTCPline(const TcpChannelSettings& channel, const std::string& address, LineCompletion completion)
    : CPortPump(std::move(completion)), channel_(channel), address_(address) {
  const std::string packed = withoutWhiteSpace(address);
  backConnect_ = startsAuto(packed) && (packed.size() == 4 || packed[4] == ',' || packed[4] == '-');
  if (backConnect_) {
    stationName_ = stationNameOf(address);
  } else {
    // The look-up needs the socket layer, and no exchange() is holding it open at this point.
    SocketsStarted sockets;
    host_ = resolveHost(packed, channel_.port);
    // Only a successful name look-up is stamped; reconnect() measures the age of the address from
    // here.
    if (host_.dns && host_.haveAddress) lastLookup_ = Clock::now();
  }
  if (channel_.password.empty()) {
    const uint8_t zero = 0;
    keyed_.Initialize(&zero, 1);
  } else {
    keyed_.Initialize(reinterpret_cast<const uint8_t*>(channel_.password.data()), uint32_t(channel_.password.size()));
  }
}

CTCPline::~CTCPline() {
  // Stopping comes first because socket_ has no lock of its own and is used while items are
  // handled.
  stop();
  closeSocket();
}

bool CTCPline::handOver(platform::TcpSocket socket, uint16_t caps) {
  {
    std::lock_guard lock(pendingMutex_);
    // Socket and capability word change under one lock, so takeOver() cannot pair a new socket
    // with an older word. socket_ itself is left alone here.
    pending_ = std::move(socket);  // an older pending socket closes here
    pendingCaps_ = caps;
  }
  GLibComReq item{};
  item.code = kItemTakeOverSocket;
  post(item, false);
  return true;
}

std::string CTCPline::portText() const {
  std::lock_guard lock(stateMutex_);
  return peerText_;
}

void CTCPline::minuteTick() {
  // Without a peer there is no connection to time out. Otherwise the idle check is queued, so that
  // socket_ and lastExchange_ are examined in handle() and not by the caller.
  if (portText().empty()) return;
  GLibComReq item{};
  item.code = kItemTimeouts;
  post(item, true);
}

std::string CTCPline::description() const {
  std::lock_guard lock(stateMutex_);
  // caps_ keeps its value after a close, so the peer text decides whether there is a connection to
  // describe.
  return peerText_.empty() ? std::string() : capsDescription(caps_);
}

void CTCPline::setCaps(uint16_t caps) {
  std::lock_guard lock(stateMutex_);
  caps_ = caps;
}

// May be called on a closed socket. It switches the cipher off, so the next connection must log on
// again, but leaves sessionReady_ and caps_ for the caller or reconnect() to settle.
void CTCPline::closeSocket() {
  if (socket_.isOpen()) {
    (void)socket_.shutdown(true, true);
    socket_.close();
  }
  frames_.setCipherOn(false);
  std::lock_guard lock(stateMutex_);
  peerText_.clear();
}

bool CTCPline::handle(GLibComReq& item) {
  switch (item.code) {
    case kItemRequest: {
      VEKcrtb block = loadBlock(item);
      const bool done = transaction(block);
      // Stored even when the request is not finished: the raised RetryCount must be there when the
      // next try loads the block.
      storeBlock(item, block);
      if (done) complete(item);
      return done;
    }
    case kItemTakeOverSocket: takeOver(); return true;
    case kItemTimeouts:
      if (socket_.isOpen() && Clock::now() - lastExchange_ > idleLimit_) closeSocket();
      complete(item);
      return true;
    case kItemLineSettings:
    case 9:
    case 10:
    case 11:
    case kItemNotifyOnly: complete(item); return true;
    default: return true;
  }
}

void CTCPline::takeOver() {
  std::optional<platform::TcpSocket> taken;
  uint16_t caps = 0;
  {
    std::lock_guard lock(pendingMutex_);
    // The swap empties pending_ under the lock; the slower socket work then runs without holding
    // up handOver().
    taken.swap(pending_);
    caps = pendingCaps_;
  }
  // Normal when waitForSlave() has already fetched the socket before the queued item is handled.
  if (!taken) return;
  closeSocket();
  lastExchange_ = Clock::now();
  lastConnectError_ = 0;
  socket_ = std::move(*taken);
  (void)socket_.setLinger(true, 0);
  (void)socket_.setNoDelay(true);
  (void)socket_.setBufferSizes(400, 400);
  platform::Ipv4Endpoint peer;
  // An error code converts to true on failure. The peer text then stays empty, and minuteTick()
  // posts no idle check for this connection.
  if (!socket_.peerEndpoint(peer)) {
    std::lock_guard lock(stateMutex_);
    peerText_ = platform::formatIpv4(peer.address);
  }
  // A word of 0 means the capabilities are not known yet, so the next exchange has to probe.
  if (caps == 0) {
    sessionReady_ = false;
    return;
  }
  setCaps(caps);
  // A handed-over slave without control messages is not kept; waitForSlave() sees the closed
  // socket and fails with 9.
  if (!(caps & tcp_caps::Control)) closeSocket();
  // A slave with control messages is probed (and enciphered when needed) by the next exchange.
  sessionReady_ = !((caps & (tcp_caps::Control | tcp_caps::CipherRequired)) || channel_.requirePassword);
}

// Polls for up to a second. The take-over item cannot be waited for, because it is handled by the
// same line that is busy with this request; hence the direct call of takeOver().
bool CTCPline::waitForSlave(VEKcrtb& block) {
  const auto end = Clock::now() + std::chrono::milliseconds(1000);
  for (;;) {
    {
      std::lock_guard lock(pendingMutex_);
      if (pending_) break;
    }
    if (Clock::now() >= end) {
      block.ComErr = 9;
      lastConnectError_ = 9;
      return false;
    }
    sleepMs(21);
  }
  takeOver();
  if (!socket_.isOpen()) {
    block.ComErr = 9;
    lastConnectError_ = 9;
    return false;
  }
  return true;
}

bool CTCPline::reconnect(VEKcrtb& block) {
  if (backConnect_) return waitForSlave(block);
  const auto now = Clock::now();
  // After two minutes a reconnect no longer relies on the last probe, so a slave taken for one
  // without control messages is asked again.
  if (now - lastProbe_ > std::chrono::milliseconds(120000)) sessionReady_ = false;
  frames_.setCipherOn(false);
  if (connectFailed_) {
    // Within a second of a failed connect the old error is returned after a short sleep, which
    // keeps quick retries from starting a connect each time.
    if (now - lastFailedConnect_ < std::chrono::milliseconds(1000)) {
      sleepMs(400);
      block.ComErr = lastConnectError_;
      return false;
    }
    // Name look-ups are repeated only after a failed connect and at most once a minute. An address
    // 70 seconds old is looked up again after a time-out (9) but kept after a refusal (10); beyond
    // ten minutes it is dropped and looked up in either case.
    if (now - lastLookup_ > std::chrono::milliseconds(60000) && host_.dns) {
      if (now - lastLookup_ > std::chrono::milliseconds(600000)) host_.haveAddress = false;
      if (!host_.haveAddress || lastConnectError_ == 9) {
        ResolvedHost again = resolveHost(withoutWhiteSpace(address_), channel_.port ? channel_.port : 26486);
        // Stamped before the result is checked, so a failed look-up also waits its minute.
        lastLookup_ = now;
        if (!again.haveAddress) {
          sleepMs(200);
          block.ComErr = lastConnectError_;
          return false;
        }
        host_ = again;
      }
    }
  }
  connectFailed_ = false;
  if (!host_.haveAddress) {
    block.ComErr = kComErrProbeFailed;
    lastConnectError_ = kComErrProbeFailed;
    // Marking this as a failed connect lets a later request reach the look-up branch above.
    connectFailed_ = true;
    lastFailedConnect_ = now;
    return false;
  }
  // A local socket is used until the connect succeeds, so socket_ is open only when there is a
  // connection.
  platform::TcpSocket socket;
  std::error_code ec = platform::TcpSocket::create(socket);
  if (!ec) {
    (void)socket.setNoDelay(true);
    (void)socket.setBufferSizes(400, 400);
    ec = socket.connect(host_.endpoint, kConnectWaitMs);
  }
  if (!ec) {
    block.ComErr = 0;
    lastConnectError_ = 0;
    (void)socket.setLinger(true, 0);
    socket_ = std::move(socket);
    lastExchange_ = Clock::now();
    {
      std::lock_guard lock(stateMutex_);
      peerText_ = platform::formatIpv4(host_.endpoint.address);
    }
    // Control messages or a required cipher belong to one connection, so each new one is probed
    // again. For other slaves sessionReady_ survives, and frames follow without a probe.
    if ((caps_ & (tcp_caps::CipherRequired | tcp_caps::Control)) || channel_.requirePassword) sessionReady_ = false;
    return true;
  }
  debug("CForwardConnectTCPline::Reconnect (" + std::to_string(host_.endpoint.port) + " (" +
        platform::formatIpv4(host_.endpoint.address) + ") ) for PLA:ELA " + std::to_string(block.Data[0]) + ":" +
        std::to_string(block.Data[1]) + " failed: " + ec.message());
  if (ec.value() != platform::socket_error::NetworkDown) {
    // Time-out gives 9, refusal 10 and other errors 11. The 9 also permits the earlier look-up in
    // reconnect().
    const uint16_t error = ec.value() == platform::socket_error::TimedOut  ? 9
                           : ec.value() == platform::socket_error::Refused ? 10
                                                                           : kComErrProbeFailed;
    block.ComErr = error;
    lastConnectError_ = error;
  }
  connectFailed_ = true;
  lastFailedConnect_ = Clock::now();
  return false;
}

bool CTCPline::sendAll(const uint8_t* data, size_t length) {
  size_t sent = 0;
  const std::error_code ec = socket_.send(std::string_view(reinterpret_cast<const char*>(data), length), sent);
  // A short send counts as failure too; callers then drop the connection, as the slave may hold
  // part of a frame.
  return !ec && sent == length;
}

bool CTCPline::readReply(uint8_t* out, size_t limit, size_t& got, int timeoutMs) {
  got = 0;
  // One deadline covers all receives. A closed peer, a full buffer without an end and the deadline
  // itself all return false.
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got < limit) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    size_t n = 0;
    if (socket_.receive(out + got, limit - got, n, int(left)) || n == 0) return false;
    got += n;
    if (out[got - 1] == kFrameEnd) return true;
  }
  return false;
}

CTCPline::Probe CTCPline::probe() {
  lastProbe_ = Clock::now();
  // Cleared first, so a slave that does not answer counts as one without control messages.
  setCaps(0);
  if (!sendAll(kProbe, sizeof kProbe)) return Probe::Retry;
  // Set before the reply is known. A slave that ignores the probe or lacks Control makes this
  // return Retry; exchange() closes the socket, reconnect() finds no Control bit and leaves the
  // flag set, and the second connection goes straight to plain frames. If the send fails, the flag
  // stays false and the probe is repeated.
  sessionReady_ = true;
  uint8_t reply[100];
  size_t got = 0;
  const bool whole = readReply(reply, sizeof reply, got, kReplyWaitMs);
  uint16_t caps = 0;
  if (!whole || !readProbeAnswer(reply, got, caps)) return Probe::Retry;
  setCaps(caps);
  if (!(caps & tcp_caps::Control)) return Probe::Retry;
  // The options message goes only to slaves that announced extended errors. If its reply fails,
  // the Control bit makes reconnect() ask for a new probe.
  if (caps & tcp_caps::ExtendedErrors) {
    if (!sendAll(kOptions, sizeof kOptions)) return Probe::Retry;
    if (!readReply(reply, sizeof reply, got, kReplyWaitMs) || !readOptionsAnswer(reply, got)) return Probe::Retry;
  }
  return Probe::Done;
}

CTCPline::Probe CTCPline::encipher(VEKcrtb& block) {
  if (!(caps_ & tcp_caps::Cipher)) {
    debug("Network channel requires encrypted sessions, but slave device does not support it");
    closeSocket();
    lastConnectError_ = kModErrRefused;
    block.ModErr = kModErrRefused;
    block.ComErr = kComErrModule;
    block.AnswLen = 0;
    return Probe::Failed;
  }
  // The channel's keyed state stays as it is: each log-on works on a copy.
  CSapphire state = keyed_;
  uint8_t x[4];
  VEKlibGetRandomBinaryData(x, 4);
  const uint32_t ticks = platform::tickCountMs();
  const uint8_t tickBytes[4] = {uint8_t(ticks >> 24), uint8_t(ticks >> 16), uint8_t(ticks >> 8), uint8_t(ticks)};
  std::random_device device;
  const uint32_t mixed = device();
  // Three sources are mixed so that the four bytes differ from one log-on to the next.
  for (int i = 0; i < 4; ++i) x[i] = uint8_t(x[i] ^ tickBytes[i] ^ uint8_t(mixed >> (8 * i)));
  uint8_t y[4];
  // y is x enciphered twice in a row with the running state. The order counts, because the second
  // pass continues where the first left the state.
  state.EncryptBuffer(y, x, 4);
  state.EncryptBuffer(y, y, 4);
  // Five leading bytes, then x at 5 to 8 and y at 9 to 12, 13 in all.
  uint8_t body[13] = {0, 0, 255, 3, 0};
  std::memcpy(body + 5, x, 4);
  std::memcpy(body + 9, y, 4);
  // Room for every body byte to become two when escaped, plus start and end: 28 bytes.
  uint8_t frame[2 + 2 * sizeof body];
  frame[0] = kRequestStart;
  const size_t length = com::insertEscapes(frame + 1, body, sizeof body);
  frame[1 + length] = kFrameEnd;
  if (!sendAll(frame, length + 2)) {
    lastConnectError_ = kModErrRefused;
    return Probe::Retry;
  }
  sessionReady_ = true;
  uint8_t reply[42];
  size_t got = 0;
  if (!readReply(reply, sizeof reply, got, kReplyWaitMs)) {
    lastConnectError_ = kModErrRefused;
    return Probe::Retry;
  }
  uint8_t enciphered[4];
  // Silence is retried, but a reply of the wrong form counts as a refusal and ends the request.
  if (!readLogOnAnswer(reply, got, enciphered)) {
    closeSocket();
    lastConnectError_ = kModErrRefused;
    block.ModErr = kModErrRefused;
    block.ComErr = kComErrModule;
    block.AnswLen = 0;
    return Probe::Failed;
  }
  uint8_t slaveBytes[4];
  // Deciphering carries the state past the slave's four bytes. The copy below hands that state to
  // the frames, which continue from the log-on and not from the fresh password state; swapping the
  // two lines would put them out of step.
  state.DecryptBuffer(slaveBytes, enciphered, 4);
  frames_.cipherState() = state;
  frames_.setCipherOn(true);
  return Probe::Done;
}

bool CTCPline::transaction(VEKcrtb& block) {
  block.ComErr = 0;
  exchange(block);
  // Module errors are final. Starting at RetryCount 0 with Tries 3, two failures return false for
  // another try, and the third returns true with the error left in the block.
  if (block.ComErr != 0 && block.ComErr != kComErrModule && retryable(block.ComErr)) {
    ++block.RetryCount;
    if (block.RetryCount < block.Tries) return false;
  }
  return true;
}

void CTCPline::exchange(VEKcrtb& block) {
  SocketsStarted sockets;
  if (!sockets.started) {
    block.ComErr = kComErrProbeFailed;
    return;
  }
  block.AnswLen = 0;
  block.ModErr = 0;
  int probeRounds = 0;
  int cipherRounds = 0;
  for (;;) {
    // Preset in each round, so a return from reconnect() that sets no error of its own reports the
    // last connect error.
    block.ComErr = lastConnectError_;
    // Checked here as well as in the minute tick, since a request may come between two ticks.
    if (socket_.isOpen() && Clock::now() - lastExchange_ > idleLimit_) closeSocket();
    if (!socket_.isOpen() && !reconnect(block)) return;
    if (!sessionReady_) {
      if (probe() != Probe::Done) {
        // Closing makes the next round reconnect; sessionReady_ then decides whether that round
        // probes again.
        closeSocket();
        if (++probeRounds >= kHandshakeRounds) {
          block.ComErr = kComErrProbeFailed;
          lastConnectError_ = kComErrProbeFailed;
          return;
        }
        continue;
      }
    }
    const bool wantCipher = (caps_ & tcp_caps::CipherRequired) || channel_.requirePassword;
    if (wantCipher && !channel_.password.empty() && !frames_.cipherOn()) {
      const Probe p = encipher(block);
      // encipher() has already filled in the errors.
      if (p == Probe::Failed) return;
      if (p == Probe::Retry) {
        closeSocket();
        // The new connection has to be probed before another log-on. Probe and cipher rounds are
        // counted separately, each up to kHandshakeRounds.
        sessionReady_ = false;
        if (++cipherRounds >= kHandshakeRounds) {
          block.ModErr = kModErrRefused;
          block.ComErr = kComErrModule;
          return;
        }
        continue;
      }
    }
    break;
  }

  // Without the capability, frames keep the serial line's gap of 6 ms.
  if (pacing() && haveExchanged_) {
    // Only the rest of the gap is slept: 2 ms after the last exchange, that is 4 ms.
    const auto since = Clock::now() - lastExchange_;
    if (since < std::chrono::milliseconds(6)) std::this_thread::sleep_for(std::chrono::milliseconds(6) - since);
  }
  uint8_t frame[1 + LineFrames::bodyCapacity(kMessageArea) + 1];
  frame[0] = kRequestStart;
  // Requests are cut to kMessageArea - 1 bytes, so the frame buffer sized from kMessageArea holds
  // the escaped body.
  const size_t length = size_t(block.ReqLen) < kMessageArea ? size_t(block.ReqLen) : kMessageArea - 1;
  uint8_t* end = frames_.buildRequestBody(frame + 1, block.Data, length);
  *end++ = kFrameEnd;
  // Preset for every way out below that sets nothing else: failed send, receive error or time-out,
  // and closing by the slave.
  block.ComErr = kComErrNoAnswer;
  if (!sendAll(frame, size_t(end - frame))) {
    closeSocket();
    return;
  }
  uint8_t answer[kAnswerBuffer];
  size_t have = 0;
  for (;;) {
    size_t got = 0;
    const std::error_code ec = socket_.receive(answer + have, sizeof answer - have, got, kAnswerWaitMs);
    if (ec) {
      closeSocket();
      break;
    }
    if (got == 0) {
      closeSocket();
      // The penalty applies when the slave closed the connection, not when the receive timed out.
      if (channel_.noAnswPenalty) sleepMs(channel_.noAnswPenalty);
      break;
    }
    have += got;
    const TcpAnswerGathering gathered = gatherTcpAnswer(answer, have, got, sizeof answer);
    if (gathered == TcpAnswerGathering::Broken) {
      block.ComErr = kComErrReadFailed;
      closeSocket();
      break;
    }
    if (gathered == TcpAnswerGathering::Ended) {
      FrameBlock result{block.Data, uint16_t(block.ReqLen), block.Flags};
      // have - 1 leaves out the end byte; the start byte is still passed.
      frames_.checkAnswer(result, answer, have - 1);
      block.AnswLen = int16_t(result.answerLength);
      block.ModErr = result.moduleError;
      // The frame was complete, so the socket stays open even when the check reports an error.
      block.ComErr = result.communicationError;
      break;
    }
    if (gathered == TcpAnswerGathering::TooLong) {
      block.ComErr = kComErrTooLong;
      closeSocket();
      break;
    }
  }
  // Stamped after failures as well; both the idle limit and the 6 ms gap count from here.
  lastExchange_ = Clock::now();
  haveExchanged_ = true;
}

}  // namespace vek::server
