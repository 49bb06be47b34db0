// Incoming TCP/IP sessions: the listener, the sessions' frames, log-on, answers and the hand-over
// of slaves that reverse the connection.
#include "sessions/incoming_sessions.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "lines/frame_layer.h"
#include "lines/lines.h"
#include "platform/timers.h"
#include "platform/wait_set.h"
#include "vekglib/line_escapes.h"
#include "vekglib/messages.h"
#include "vekglib/random.h"

namespace vek::server {

namespace {

// Serves masters over TCP from one thread, which polls the listener, the sessions' sockets and an
// inbox's wake-up. Received bytes are cut into frames, unescaped, deciphered after a log-on and
// sorted by kind. Control records are answered at once; a request goes to submit_, and its
// completion comes back through the inbox to be sent by the same thread. A session may also
// reverse its role: it is then identified in two rounds and its socket handed to identified_.
// Sessions belong to that thread while it runs, and Stop touches them after joining it.
constexpr uint32_t kDebug = 0x40000002;

// Data followed by its own XOR comes to 0, which is how a request is checked: 0x12 ^ 0x34 is 0x26,
// and 0x12 ^ 0x34 ^ 0x26 is 0.
uint8_t xorOf(const uint8_t* data, size_t length) {
  uint8_t x = 0;
  for (size_t i = 0; i < length; ++i) x ^= data[i];
  return x;
}

// Empty when the peer cannot be read; endSession then leaves out its message.
std::string peerOf(const platform::TcpSocket& socket) {
  platform::Ipv4Endpoint peer;
  if (socket.peerEndpoint(peer)) return {};
  return platform::formatIpv4(peer.address);
}

/// A limit from the environment: `fallback` when unset or outside `low`..`high`.
int environmentLimit(const char* name, int fallback, int low, int high) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // Trailing text such as "10s" gives the fallback. So does a number too large for long, because
  // strtol returns the largest long, which lies above the limits used here.
  if (*end || v < low || v > high) return fallback;
  return int(v);
}

bool unescaped(std::vector<uint8_t>& bytes) {
  size_t length = bytes.size();
  if (!com::packEscapes(bytes.data(), length)) return false;
  bytes.resize(length);
  return true;
}

}  // namespace

bool readControlAnswer(const uint8_t* bytes, size_t length, std::vector<uint8_t>& body) {
  // Two bytes are the least, so that start and end are different bytes; the shortest answer has an
  // empty body and is accepted.
  if (length < 2 || bytes[0] != kAnswerStart || bytes[length - 1] != kFrameEnd) return false;
  body.assign(bytes + 1, bytes + length - 1);
  return true;
}

// Bit 0x80 wins over 0x100: caps 0x0100 identify by name, 0x0180 by station id.
bool identifiesByName(uint16_t caps) { return (caps & 0x100) && !(caps & 0x80); }

bool readIdentityCaps(std::vector<uint8_t> body, SlaveIdentity& out) {
  if (!unescaped(body) || body.size() != 2) return false;
  // Low byte first: the bytes 0x80, 0x01 give 0x0180.
  out.caps = uint16_t(body[0] | body[1] << 8);
  return true;
}

// The caller must have put the first round's caps into out, because they decide whether the body
// is read as a name or as a station id.
bool readIdentityAnswer(std::vector<uint8_t> body, SlaveIdentity& out) {
  if (identifiesByName(out.caps)) {
    if (!unescaped(body) || body.empty()) return false;
    out.name.assign(body.begin(), body.end());
    return true;
  }
  // Escapes are resolved only for a slave with bit 0x80; from others the two bytes are taken as
  // they came.
  if ((out.caps & 0x80) && !unescaped(body)) return false;
  if (body.size() != 2) return false;
  out.id = uint16_t(body[0] | body[1] << 8);
  if (out.id == 0) return false;
  // From here on the caps say "by id", whatever the slave sent: 0x0000 and 0x0180 both become
  // 0x0080.
  out.caps = uint16_t((out.caps | 0x80) & ~0x100);
  return true;
}

// False with bad unset means that more bytes are needed; false with bad set means that the stream
// cannot be a master's. Bytes after the frame stay in the buffer for the next call.
bool takeIncomingFrame(std::vector<uint8_t>& buffer, std::vector<uint8_t>& frame, bool& bad) {
  bad = false;
  if (buffer.empty()) return false;
  if (buffer[0] != kRequestStart) {
    bad = true;
    return false;
  }
  for (size_t i = 1; i < buffer.size() && i < kLongestIncomingFrame; ++i) {
    if (buffer[i] == kFrameEnd) {
      frame.assign(buffer.begin(), buffer.begin() + ptrdiff_t(i + 1));
      buffer.erase(buffer.begin(), buffer.begin() + ptrdiff_t(i + 1));
      return true;
    }
  }
  // No end mark within the longest frame: waiting for more would just let the buffer grow.
  if (buffer.size() >= kLongestIncomingFrame) bad = true;
  return false;
}

// A frame that fails a check comes back with the record's initial kind. With a cipher, each call
// moves its state on, so frames must be passed once and in the order they arrived.
ParsedRecord parseIncomingFrame(const std::vector<uint8_t>& frame, CSapphire* cipher) {
  ParsedRecord r;
  if (frame.size() < 3 || frame.front() != kRequestStart || frame.back() != kFrameEnd) return r;
  std::vector<uint8_t> body(frame.begin() + 1, frame.end() - 1);
  // Escapes come off before deciphering, the reverse of reply, which enciphers first and escapes
  // last.
  if (!unescaped(body) || body.size() < 3) return r;
  if (cipher) cipher->DecryptBuffer(body.data(), body.data(), body.size());
  // The bytes 0, 0, 255 mark a control record, followed by a two-byte subcommand, low byte first.
  // The sizes are exact: a log-on is 5 bytes of head and two values of 4, so 13.
  if (body[0] == 0 && body[1] == 0 && body[2] == 255) {
    if (body.size() < 5) return r;
    const uint16_t sub = uint16_t(body[3] | body[4] << 8);
    switch (sub) {
      case 0:
        if (body.size() == 5) r.kind = SessionRecord::Probe;
        break;
      case 1:
        if (body.size() == 7) {
          r.kind = SessionRecord::Options;
          r.option = body[5];
        }
        break;
      case 3:
        if (body.size() == 13) {
          r.kind = SessionRecord::Logon;
          std::memcpy(r.x, body.data() + 5, 4);
          std::memcpy(r.y, body.data() + 9, 4);
        }
        break;
      case 4:
        if (body.size() == 5) r.kind = SessionRecord::CipherQuery;
        break;
      default: break;
    }
    return r;
  }
  // The last byte is the check byte and makes the XOR of the whole body 0. Without it the request
  // must be shorter than kMessageArea.
  if (xorOf(body.data(), body.size()) != 0 || body.size() - 1 >= kMessageArea) return r;
  r.kind = SessionRecord::Request;
  r.request.assign(body.begin(), body.end() - 1);
  return r;
}

IncomingLimits incomingLimits() {
  IncomingLimits l;
  l.maxSessions = environmentLimit("VEK_INCOMING_MAX_SESSIONS", l.maxSessions, 1, 100000);
  l.idleSeconds = environmentLimit("VEK_INCOMING_IDLE_TIMEOUT", l.idleSeconds, 1, 86400);
  return l;
}

// ---- the listener

struct CTEL::Session {
  uint64_t id = 0;
  platform::TcpSocket socket;
  std::string peer;
  // Begins as a copy of keyed_ and then moves on with this session's own traffic.
  CSapphire cipher;
  bool cipherOn = false;
  bool extendedErrors = false;
  // A request is under way; neither the idle sweep nor makeRoom ends the session meanwhile.
  bool pending = false;
  // The socket now belongs to whoever identified_ gave it to, so the session is dropped without
  // being closed.
  bool handedOver = false;
  std::vector<uint8_t> buffer;
  // Renewed by received bytes and by a completed request, so a slow request does not count as
  // silence.
  Clock::time_point lastHeard{};
  /// The identification of a slave that reversed the connection: the control message whose
  /// answer is awaited (0 the probe, 2 the station id, 5 the name; -1: none), until `deadline`.
  int identifying = -1;
  Clock::time_point deadline{};
  uint16_t caps = 0;
};

/// Completed requests on their way back to the listener's thread; outlives the listener.
struct CTEL::Inbox {
  std::mutex mutex;
  std::deque<std::pair<uint64_t, GLibComReq>> done;
  platform::LocalEvent wake;
};

CTEL::CTEL(Submit submit, Identified identified, Report report, IncomingLimits limits)
    : submit_(std::move(submit)), identified_(std::move(identified)), report_(std::move(report)), limits_(limits) {}

CTEL::~CTEL() { Stop(); }

void CTEL::debug(const std::string& text) {
  if (report_) {
    report_(text, kDebug);
  } else {
    VEKmsgPut(text.c_str(), kDebug);
  }
}

std::error_code CTEL::Start(uint16_t port, const std::string& bindAddress, const std::string& password,
                            bool requirePassword) {
  // Ends an earlier run first, so the thread does not see the password and cipher change under it.
  Stop();
  password_ = password;
  // A password that is set is always asked for: without the proof a master could reach every
  // routed controller.
  requirePassword_ = !password.empty();
  // The parameter decides just about this message; a log-on is required exactly when a password is
  // set.
  if (requirePassword && password.empty()) {
    const char* text = "No point in requiring password for incomming TCP/IP VEKline sessions if the password is empty";
    if (report_) {
      report_(text, 1);
    } else {
      VEKmsgPut(text, 1);
    }
  }
  if (!password_.empty()) {
    keyed_.Initialize(reinterpret_cast<const uint8_t*>(password_.data()), uint32_t(password_.size()));
  } else {
    const uint8_t zero = 0;
    keyed_.Initialize(&zero, 1);
  }
  // Remembered in a member, so that Stop can balance it even when a later step here fails.
  socketsStarted_ = platform::startSockets();
  uint32_t address = 0;
  if (!platform::parseIpv4(bindAddress, address)) return platform::socketError(platform::socket_error::Invalid);
  platform::TcpSocket listener;
  std::error_code ec = platform::TcpSocket::create(listener);
  // Each step runs only if those before it succeeded, so ec still holds the first error when it is
  // reported below.
  if (!ec) ec = listener.bind({address, port});
  // A longer queue than the sessions' five of old: connections that come in a burst wait in
  // it instead of being dropped and tried again a second or more later.
  if (!ec) ec = listener.listen(128);
  // Without this, accept would block the thread once the queue is empty, and the sessions with it.
  if (!ec) ec = listener.setBlocking(false);
  if (!ec && !poll_.isOpen()) ec = platform::socketError(platform::socket_error::NoBuffers);
  if (!ec) ec = poll_.add(listener.handle(), kListenerKey);
  platform::Ipv4Endpoint local;
  // Asked back from the socket, because with port 0 the system chooses the port.
  if (!ec) ec = listener.localEndpoint(local);
  if (ec) {
    debug("Couldn't bind socket to address '" + bindAddress + ":" + std::to_string(port) +
          "'. Aborting. Error description: " + ec.message());
    return ec;
  }
  listener_ = std::move(listener);
  port_ = local.port;
  if (password_.empty()) {
    const std::string text = "Incoming VEKline sessions on " + bindAddress + ":" + std::to_string(port_) +
                             " are not authenticated: every master that reaches them may send requests to "
                             "every routed controller. Set a Password to require a log-on.";
    if (report_) {
      report_(text, 1);
    } else {
      VEKmsgPut(text.c_str(), 1);
    }
  }
  // A new inbox for each run: completions left from an earlier one point weakly at the old inbox
  // and are lost with it.
  inbox_ = std::make_shared<Inbox>();
  (void)platform::LocalEvent::create(false, inbox_->wake);
  (void)poll_.add(inbox_->wake.handle(), kWakeKey);
  // Due at once, so the first pass of run works out the real time of the next sweep.
  nextSweep_ = Clock::now();
  quit_ = false;
  thread_ = std::thread([this] { run(); });
  return {};
}

void CTEL::Stop() {
  if (thread_.joinable()) {
    // The flag is set before the wake-up, so that the woken thread sees it and leaves its loop.
    quit_ = true;
    inbox_->wake.set();
    thread_.join();
  }
  for (auto& [id, s] : sessions_) {
    (void)poll_.remove(s->socket.handle());
    endSession(*s);
  }
  sessions_.clear();
  sessionCount_ = 0;
  if (listener_.isOpen()) (void)poll_.remove(listener_.handle());
  if (inbox_) (void)poll_.remove(inbox_->wake.handle());
  listener_.close();
  if (socketsStarted_) platform::endSockets();
  socketsStarted_ = false;
}

void CTEL::run() {
  std::vector<uint64_t> keys;
  while (!quit_) {
    const auto now = Clock::now();
    const auto untilSweep = std::chrono::duration_cast<std::chrono::milliseconds>(nextSweep_ - now).count();
    (void)poll_.wait(int(std::clamp<int64_t>(untilSweep + 1, 0, 500)), keys);
    if (quit_) break;
    bool accepting = false;
    for (const uint64_t key : keys) {
      if (key == kWakeKey) {
        inbox_->wake.consume();
      } else if (key == kListenerKey) {
        // Only noted here: accepting waits until reads and answers are done, when sessions that
        // ended in this pass have freed their places.
        accepting = true;
      } else if (auto it = sessions_.find(key); it != sessions_.end()) {
        Session& s = *it->second;
        if (!readFrom(s)) drop(key, !s.handedOver);
      }
    }
    // Answers of completed requests.
    for (;;) {
      std::pair<uint64_t, GLibComReq> done;
      {
        // The lock covers taking one item and not the sending, so completing threads are not held
        // up by a socket.
        std::lock_guard lock(inbox_->mutex);
        if (inbox_->done.empty()) break;
        done = inbox_->done.front();
        inbox_->done.pop_front();
      }
      auto it = sessions_.find(done.first);
      // The session ended while its request was running. Ids are counted upwards, so the answer
      // does not reach a later session by mistake.
      if (it == sessions_.end()) continue;
      it->second->lastHeard = Clock::now();
      if (!answer(*it->second, done.second)) drop(done.first, true);
    }
    if (accepting) accept();
    if (Clock::now() >= nextSweep_) sweep(Clock::now());
    sessionCount_ = int(sessions_.size());
  }
}

void CTEL::drop(uint64_t id, bool close) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  (void)poll_.remove(it->second->socket.handle());
  if (close) endSession(*it->second);
  sessions_.erase(it);
}

void CTEL::sweep(Clock::time_point now) {
  const auto idle = std::chrono::seconds(limits_.idleSeconds);
  // Starts at the farthest possible time and is pulled in by whatever falls due sooner: with 60 s
  // allowed and a session silent for 45 s, the next sweep comes in 15 s.
  Clock::time_point next = now + idle;
  // Collected first, because drop erases from sessions_ and would invalidate the loop's iterator.
  std::vector<uint64_t> ended;
  for (auto& [id, s] : sessions_) {
    if (s->identifying >= 0) {
      // An identifying session is held to its own deadline and not to the idle time.
      if (now >= s->deadline) {
        ended.push_back(id);
      } else {
        next = std::min(next, s->deadline);
      }
    } else if (!s->pending) {
      if (now - s->lastHeard >= idle) {
        debug("Incomming VEKline session from " + s->peer + " was silent for " + std::to_string(limits_.idleSeconds) +
              " s: closed.");
        ended.push_back(id);
      } else {
        next = std::min(next, s->lastHeard + idle);
      }
    }
  }
  for (const uint64_t id : ended) drop(id, true);
  nextSweep_ = next;
}

// Closes the session heard from longest ago and returns false if none may be closed. Sessions with
// a request under way, those being identified and, where a password is set, those that have logged
// on are spared.
bool CTEL::makeRoom() {
  Session* oldest = nullptr;
  for (auto& [id, s] : sessions_) {
    if (s->pending || s->identifying >= 0 || (requirePassword_ && s->cipherOn)) continue;
    if (!oldest || s->lastHeard < oldest->lastHeard) oldest = s.get();
  }
  if (!oldest) return false;
  debug("Incomming VEKline session from " + oldest->peer + " makes room for a new one: closed.");
  drop(oldest->id, true);
  return true;
}

void CTEL::accept() {
  // Whatever waits in the queue now, but a bounded number at a time, so that the sessions
  // already there are served between bursts.
  for (int n = 0; n < 256; ++n) {
    auto s = std::make_unique<Session>();
    if (const std::error_code ec = listener_.accept(s->socket)) {
      // Out of descriptors: a session that proved nothing gives way, and the accept is tried again.
      if (ec.value() == platform::socket_error::TooManyOpen && makeRoom()) continue;
      if (ec.value() != platform::socket_error::WouldBlock) {
        debug("OnAccept on incomming TCP:26486 yet accept failure (SYN-attack?).");
      }
      return;
    }
    (void)s->socket.setLinger(true, 0);
    s->peer = peerOf(s->socket);
    if (int(sessions_.size()) >= limits_.maxSessions && !makeRoom()) {
      // Over the limit with every session in use: the newcomer is closed (and reset).
      const uint64_t now = platform::countsToMs(platform::performanceCounter());
      // At most one message a second, so that a burst of refused connections does not flood the
      // report.
      if (now - lastFullMessage_ > 1000) {
        lastFullMessage_ = now;
        debug("Incomming VEKline sessions are at their limit of " + std::to_string(limits_.maxSessions) +
              ": the connection from " + s->peer + " is closed.");
      }
      s->socket.close();
      continue;
    }
    // A copy, because each session's cipher state advances separately.
    s->cipher = keyed_;
    static std::atomic<uint64_t> lastMessage{0};
    const uint64_t now = platform::countsToMs(platform::performanceCounter());
    if (now - lastMessage.load() > 1000) {
      lastMessage = now;
      debug("Connected from " + s->peer + " to VEKline.");
    }
    (void)s->socket.setNoDelay(true);
    (void)s->socket.setBlocking(false);
    // The id is also the poll key, by which run finds the session again.
    s->id = nextSession_++;
    s->lastHeard = Clock::now();
    if (poll_.add(s->socket.handle(), s->id)) {
      endSession(*s);
      continue;
    }
    // Reading s->id beside std::move(s) works because the move is just a cast here: the pointer
    // changes hands inside emplace, and the id stays where it is in the Session.
    sessions_.emplace(s->id, std::move(s));
  }
}

bool CTEL::readFrom(Session& s) {
  uint8_t chunk[kLongestIncomingFrame];
  size_t got = 0;
  if (const std::error_code ec = s.socket.receive(chunk, sizeof chunk, got, 0)) {
    // Nothing to read after all: the session goes on. Other errors end it, as does a receive of 0
    // bytes, which means that the peer has closed.
    return ec.value() == platform::socket_error::TimedOut || ec.value() == platform::socket_error::WouldBlock;
  }
  if (got == 0) return false;
  s.lastHeard = Clock::now();
  s.buffer.insert(s.buffer.end(), chunk, chunk + got);
  // After the reversal the peer sends answers and not a master's frames, so the bytes go another
  // way.
  if (s.identifying >= 0) return identificationAnswer(s);
  std::vector<uint8_t> frame;
  bool bad = false;
  while (takeIncomingFrame(s.buffer, frame, bad)) {
    if (!handleFrame(s, frame)) return false;
    if (s.identifying >= 0) return true;
  }
  if (bad) {
    debug("Incomming \"master\" data from " + s.peer + " is garbage!");
    return false;
  }
  return true;
}

// False ends the session. A refusal that was sent returns true, so a master without a log-on can
// still send one on the same connection.
bool CTEL::handleFrame(Session& s, const std::vector<uint8_t>& frame) {
  if (s.pending) return false;  // a second request before the first was answered
  ParsedRecord r = parseIncomingFrame(frame, s.cipherOn ? &s.cipher : nullptr);
  switch (r.kind) {
    case SessionRecord::Garbage: debug("Incomming \"master\" data from " + s.peer + " is garbage!"); return false;
    case SessionRecord::Probe: {
      const uint8_t caps[2] = {uint8_t(password_.empty() ? 0x2F : 0x3F), uint8_t(requirePassword_ ? 0x02 : 0)};
      return reply(s, caps, 2);
    }
    case SessionRecord::Options:
      // With a password nobody reverses a session before proving it: the station the peer
      // names would otherwise be handed to whoever claims it.
      if ((r.option & 2) && requirePassword_ && !s.cipherOn) {
        debug("Incomming VEKline session from " + s.peer +
              " asks to reverse the connection before its log-on: refused.");
        const uint8_t refused = 28;
        return reply(s, &refused, 1);
      }
      if (r.option & 1) s.extendedErrors = true;
      // The acknowledgement must go out before the first identification message. Option 3 sets
      // extended errors and reverses the session as well.
      if (!sendRaw(s, "=>")) return false;
      return (r.option & 2) ? startIdentification(s) : true;
    case SessionRecord::Logon: return logon(s, r);
    case SessionRecord::CipherQuery: {
      const uint8_t state[2] = {uint8_t(s.cipherOn ? 5 : 0), 0};
      return reply(s, state, 2);
    }
    case SessionRecord::Request: {
      if (!s.cipherOn && requirePassword_) {
        const uint8_t refused = 28;
        return reply(s, &refused, 1);
      }
      VEKcrtb block{};
      block.Kind = 4;
      block.State = 1;
      block.Tries = 1;
      block.Flags = 0x80000000u;
      block.ReqLen = int16_t(r.request.size());
      // The third byte of the request, or 0 when the request is shorter than that.
      block.Opcode = r.request.size() > 2 ? r.request[2] : 0;
      std::memcpy(block.Data, r.request.data(), r.request.size());
      GLibComReq item{};
      item.code = kItemRequest;
      storeBlock(item, block);
      // Set before submitting, because answer ends a session that has a completion but no pending
      // request.
      s.pending = true;
      std::weak_ptr<Inbox> inbox = inbox_;
      const uint64_t id = s.id;
      // Holds the session's id and a weak pointer, not the session or the listener, because it may
      // run on another thread after either has gone. It just queues the result; the socket is left
      // to the listener's thread.
      submit_(item, [inbox, id](const GLibComReq& done) {
        if (std::shared_ptr<Inbox> in = inbox.lock()) {
          {
            std::lock_guard lock(in->mutex);
            in->done.emplace_back(id, done);
          }
          in->wake.set();
        }
      });
      return true;
    }
  }
  return false;
}

// The master proves that it knows the password by sending x together with x enciphered twice from
// the fresh key. The server answers with four enciphered bytes of its own, and the cipher is on
// from then.
bool CTEL::logon(Session& s, const ParsedRecord& r) {
  if (password_.empty()) return false;
  // Kept so that a failed log-on leaves a session that is already enciphered in step with its
  // master.
  const CSapphire saved = s.cipher;
  s.cipher = keyed_;
  uint8_t y[4];
  s.cipher.EncryptBuffer(y, r.x, 4);
  // The second pass goes on from the state the first one left, so it is not the same
  // transformation again.
  s.cipher.EncryptBuffer(y, y, 4);
  if (std::memcmp(y, r.y, 4) != 0) {
    s.cipher = saved;
    const uint8_t refused = 26;
    return reply(s, &refused, 1);
  }
  uint8_t proof[4];
  VEKlibGetRandomBinaryData(proof, 4);
  // Mixes two bytes of the counter into each random byte; for i = 1 these are bits 8 to 15 and 40
  // to 47.
  const uint64_t counter = platform::performanceCounter();
  for (int i = 0; i < 4; ++i)
    proof[i] = uint8_t(proof[i] ^ uint8_t(counter >> (8 * i)) ^ uint8_t(counter >> (32 + 8 * i)));
  // This moves the session's cipher on by four bytes, and later traffic continues from that state.
  s.cipher.EncryptBuffer(proof, proof, 4);
  const bool wasOn = s.cipherOn;
  s.cipherOn = false;  // the proof goes out escaped only
  const bool sent = reply(s, proof, 4);
  s.cipherOn = sent || wasOn;
  return sent;
}

bool CTEL::answer(Session& s, const GLibComReq& item) {
  if (!s.pending) return false;
  s.pending = false;
  if (!s.socket.isOpen()) return false;
  const VEKcrtb b = loadBlock(item);
  if (b.ComErr != 0 && b.ComErr != kComErrModule) {
    // A master that did not ask for extended errors learns of a line error by losing the
    // connection.
    if (!s.extendedErrors) return false;
    uint16_t error = b.ComErr;
    // Brings the error below 64, so that 192 plus it fits a byte: 5 gives 197, 64 gives 206, 128
    // gives 207 and any other from 64 up gives 194.
    if (error == 64) {
      error = 14;
    } else if (error == 128) {
      error = 15;
    } else if (error >= 64) {
      error = 2;
    }
    const uint8_t code = uint8_t(192 + error);
    return reply(s, &code, 1);
  }
  if (b.ModErr != 0) {
    const uint8_t code = uint8_t(b.ModErr);
    return reply(s, &code, 1);
  }
  // The block's answer ends with its check byte; the bytes before it are the answer.
  const size_t n =
      b.AnswLen > 1 ? (size_t(b.AnswLen) - 1 < kMessageArea ? size_t(b.AnswLen) - 1 : kMessageArea - 1) : 0;
  // An AnswLen of 1 or less carries no data, so the bare frame goes out. It is not enciphered and
  // leaves the cipher's state alone.
  if (n == 0) return sendRaw(s, "=>");
  uint8_t data[kMessageArea + 1];
  std::memcpy(data, b.Data, n);
  // The check byte is worked out anew over the bytes sent: an AnswLen of 10 gives 9 bytes and this
  // one.
  data[n] = xorOf(data, n);
  return reply(s, data, n + 1);
}

bool CTEL::reply(Session& s, const uint8_t* data, size_t length) {
  uint8_t plain[kMessageArea + 1];
  if (length > sizeof plain) return false;
  std::memcpy(plain, data, length);
  // Enciphered before escaping, because cipher bytes may happen to equal the frame's marks. The
  // work is done on a copy, so the caller's data stays as it was.
  if (s.cipherOn) s.cipher.EncryptBuffer(plain, plain, length);
  // Room for both marks and for every byte doubled by escaping: 4 bytes need at most 10. The
  // string is cut to its real length below.
  std::string frame(2 + 2 * length, '\0');
  uint8_t* out = reinterpret_cast<uint8_t*>(frame.data());
  out[0] = kAnswerStart;
  const size_t escaped = com::insertEscapes(out + 1, plain, length);
  out[1 + escaped] = kFrameEnd;
  frame.resize(escaped + 2);
  return sendRaw(s, frame);
}

bool CTEL::sendRaw(Session& s, const std::string& bytes) {
  // The socket does not block: a peer that does not read what it is sent loses its session
  // instead of holding up the others.
  size_t sent = 0;
  // A partly sent frame counts as a failure, since the rest is not kept for later.
  return !s.socket.send(bytes, sent) && sent == bytes.size();
}

bool CTEL::startIdentification(Session& s) {
  // Whatever the peer sent after its option is dropped, so that the buffer begins with the answer
  // to the probe.
  s.buffer.clear();
  s.caps = 0;
  return identifyRound(s, 0);
}

bool CTEL::identifyRound(Session& s, uint8_t subcommand) {
  const uint8_t message[] = {kRequestStart, 0, 0, 255, subcommand, 0, kFrameEnd};
  s.identifying = subcommand;
  s.deadline = Clock::now() + std::chrono::milliseconds(kIdentifyWaitMs);
  // Pulls the sweep forward; otherwise the deadline might go unnoticed until the next idle check.
  nextSweep_ = std::min(nextSweep_, s.deadline);
  return sendRaw(s, std::string(reinterpret_cast<const char*>(message), sizeof message));
}

// The buffer is not empty here, because readFrom has just added bytes to it. False ends the
// session, also after success, when its socket has moved on.
bool CTEL::identificationAnswer(Session& s) {
  // An answer is "=" ... ">", at most 100 bytes, and whole when what came so far ends with ">".
  constexpr size_t kLongestIdentification = 100;
  if (s.buffer.back() != kFrameEnd) return s.buffer.size() < kLongestIdentification;
  std::vector<uint8_t> answer;
  if (s.buffer.size() > kLongestIdentification || !readControlAnswer(s.buffer.data(), s.buffer.size(), answer))
    return false;
  s.buffer.clear();
  SlaveIdentity who;
  who.caps = s.caps;
  if (s.identifying == 0) {
    if (!readIdentityCaps(answer, who)) return false;
    s.caps = who.caps;
    // The caps choose the second question, 5 for the name or 2 for the station id, and it gets a
    // deadline of its own.
    return identifyRound(s, identifiesByName(s.caps) ? 5 : 2);
  }
  if (!readIdentityAnswer(answer, who)) return false;
  s.identifying = -1;
  // Set before returning false, so that run drops the session without closing it.
  s.handedOver = true;
  (void)poll_.remove(s.socket.handle());
  (void)s.socket.setBlocking(true);
  identified_(std::move(s.socket), who.caps, who.id, who.name);
  return false;
}

void CTEL::endSession(Session& s) {
  // Does nothing for a socket that is already closed, so a repeated call gives no second message.
  if (!s.socket.isOpen()) return;
  if (!s.peer.empty()) debug("FailClose incomming VEKline connection from " + s.peer + ".");
  (void)s.socket.shutdown(true, true);
  s.socket.close();
}

}  // namespace vek::server
