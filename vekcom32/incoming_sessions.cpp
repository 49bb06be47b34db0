// Incoming TCP/IP sessions: the listener, the sessions' frames, log-on, answers and the hand-over
// of slaves that reverse the connection.
#include "incoming_sessions.h"

#include <chrono>
#include <cstring>

#include "frame_layer.h"
#include "lines.h"
#include "platform/timers.h"
#include "platform/wait_set.h"
#include "vekglib/line_escapes.h"
#include "vekglib/messages.h"
#include "vekglib/random.h"

namespace vek::server {

namespace {

// Serves TCP/IP masters from one listener thread. run() waits on the wake event, the listening
// socket and the sessions' sockets; received bytes are cut into frames, parsed, and either
// answered at once or, for requests, passed to submit_. A completion may come from another thread,
// so it just queues its result in the Inbox and sets the wake event, and run() sends the answer.
// Start prepares key, socket and inbox before the thread exists, and Stop joins it before touching
// the sessions. A peer that asks to reverse the connection leaves the listener through identify().
constexpr uint32_t kDebug = 0x40000002;
constexpr int kIdentifyWaitMs = 3000;

// Data followed by its own check byte gives 0: 0x01 and 0x02 have the check 0x03, and the three
// together cancel out.
uint8_t xorOf(const uint8_t* data, size_t length) {
  uint8_t x = 0;
  for (size_t i = 0; i < length; ++i) x ^= data[i];
  return x;
}

std::string peerOf(const platform::TcpSocket& socket) {
  platform::Ipv4Endpoint peer;
  // The socket calls return an error code, so a true value means failure; the peer then stays
  // empty and endSession reports nothing for it.
  if (socket.peerEndpoint(peer)) return {};
  return platform::formatIpv4(peer.address);
}

/// Sends a control message and reads its answer ("=" ... ">", at most 100 bytes) within the wait.
bool controlRound(platform::TcpSocket& socket, uint8_t subcommand, std::vector<uint8_t>& answer) {
  // Carries the 0, 0, 255 header that parseIncomingFrame also recognises, then the subcommand with
  // its low byte first.
  const uint8_t message[] = {kRequestStart, 0, 0, 255, subcommand, 0, kFrameEnd};
  size_t sent = 0;
  if (socket.send(std::string_view(reinterpret_cast<const char*>(message), sizeof message), sent) ||
      sent != sizeof message) {
    return false;
  }
  uint8_t buffer[100];
  size_t have = 0;
  // One deadline covers the whole answer: if the first bytes take 1000 ms, the rest has 2000 ms
  // left.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIdentifyWaitMs);
  while (have < sizeof buffer) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    size_t got = 0;
    if (socket.receive(buffer + have, sizeof buffer - have, got, int(left)) || got == 0) return false;
    have += got;
    // A buffer that fills up without the end mark also leaves the loop, and readControlAnswer then
    // refuses it.
    if (buffer[have - 1] == kFrameEnd) break;
  }
  return readControlAnswer(buffer, have, answer);
}

bool unescaped(std::vector<uint8_t>& bytes) {
  size_t length = bytes.size();
  if (!com::packEscapes(bytes.data(), length)) return false;
  bytes.resize(length);
  return true;
}

}  // namespace

bool readControlAnswer(const uint8_t* bytes, size_t length, std::vector<uint8_t>& body) {
  // The length check comes first because both ends are read; a bare "=>" passes and gives an empty
  // body.
  if (length < 2 || bytes[0] != kAnswerStart || bytes[length - 1] != kFrameEnd) return false;
  body.assign(bytes + 1, bytes + length - 1);
  return true;
}

// Bit 0x80 wins over 0x100: caps of 0x0100 identify by name, 0x0180 by number.
bool identifiesByName(uint16_t caps) { return (caps & 0x100) && !(caps & 0x80); }

bool readIdentityCaps(std::vector<uint8_t> body, SlaveIdentity& out) {
  if (!unescaped(body) || body.size() != 2) return false;
  // Low byte first: the bytes 0x00 0x01 give 0x0100.
  out.caps = uint16_t(body[0] | body[1] << 8);
  return true;
}

// Needs out.caps from readIdentityCaps, since the caps decide whether a name or a number follows
// and whether a number arrives escaped. An empty name and the number 0 are refused.
bool readIdentityAnswer(std::vector<uint8_t> body, SlaveIdentity& out) {
  if (identifiesByName(out.caps)) {
    if (!unescaped(body) || body.empty()) return false;
    out.name.assign(body.begin(), body.end());
    return true;
  }
  if ((out.caps & 0x80) && !unescaped(body)) return false;
  if (body.size() != 2) return false;
  out.id = uint16_t(body[0] | body[1] << 8);
  if (out.id == 0) return false;
  // Brings the caps of a numbered slave to one form, so 0x0180 becomes 0x0080 and identifiesByName
  // stays false for it.
  out.caps = uint16_t((out.caps | 0x80) & ~0x100);
  return true;
}

// Cuts one frame off the front and leaves the rest for the next call. False with bad unset means
// that more bytes are needed; false with bad set means that the stream cannot be used, and the
// buffer is then left as it is.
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
  // No end mark was found within the longest frame, so waiting for more bytes would not help.
  if (buffer.size() >= kLongestIncomingFrame) bad = true;
  return false;
}

ParsedRecord parseIncomingFrame(const std::vector<uint8_t>& frame, CSapphire* cipher) {
  ParsedRecord r;
  if (frame.size() < 3 || frame.front() != kRequestStart || frame.back() != kFrameEnd) return r;
  std::vector<uint8_t> body(frame.begin() + 1, frame.end() - 1);
  // Escapes are removed before decryption because reply() applies them in the opposite order,
  // encrypting first and escaping last.
  if (!unescaped(body) || body.size() < 3) return r;
  // Works in place and moves the session's cipher on, so frames must be parsed once each and in
  // the order they arrived.
  if (cipher) cipher->DecryptBuffer(body.data(), body.data(), body.size());
  // Control messages are told apart by this header and checked by their exact length; they carry
  // no check byte, unlike requests.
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
        // Five bytes of header and subcommand, then four of x and four of y.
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
  // The check byte is included in the XOR but not in the request: a body of 10 bytes gives a
  // request of 9, which must be shorter than kMessageArea.
  if (xorOf(body.data(), body.size()) != 0 || body.size() - 1 >= kMessageArea) return r;
  r.kind = SessionRecord::Request;
  r.request.assign(body.begin(), body.end() - 1);
  return r;
}

// ---- the listener

struct CTEL::Session {
  // Numbers are not reused while the listener lives, so a late completion cannot reach a newer
  // session by mistake.
  uint64_t id = 0;
  platform::TcpSocket socket;
  std::string peer;
  CSapphire cipher;
  bool cipherOn = false;
  bool extendedErrors = false;
  // Set while a request is out; a further frame from the master in that time ends the session.
  bool pending = false;
  // The socket has been moved to identify(), so run() drops the entry without closing anything.
  bool handedOver = false;
  std::vector<uint8_t> buffer;
};

/// Completed requests on their way back to the listener's thread; outlives the listener.
struct CTEL::Inbox {
  std::mutex mutex;
  std::deque<std::pair<uint64_t, GLibComReq>> done;
  platform::LocalEvent wake;
};

CTEL::CTEL(Submit submit, Identified identified, Report report)
    : submit_(std::move(submit)), identified_(std::move(identified)), report_(std::move(report)) {}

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
  // Ends an earlier run first, so Start can be called again with other settings.
  Stop();
  password_ = password;
  // A password that is set is always asked for: without the proof a master could reach every
  // routed controller.
  requirePassword_ = !password.empty();
  if (requirePassword && password.empty()) {
    const char* text = "No point in requiring password for incomming TCP/IP VEKline sessions if the password is empty";
    if (report_) {
      report_(text, 1);
    } else {
      VEKmsgPut(text, 1);
    }
  }
  // The keyed state is prepared once here; accept and logon copy it, so each log-on begins from
  // the same state.
  if (!password_.empty()) {
    keyed_.Initialize(reinterpret_cast<const uint8_t*>(password_.data()), uint32_t(password_.size()));
  } else {
    const uint8_t zero = 0;
    keyed_.Initialize(&zero, 1);
  }
  socketsStarted_ = platform::startSockets();
  uint32_t address = 0;
  // From here on a failure returns without a thread, and the socket library stays started until
  // the next Stop.
  if (!platform::parseIpv4(bindAddress, address)) return platform::socketError(platform::socket_error::Invalid);
  platform::TcpSocket listener;
  std::error_code ec = platform::TcpSocket::create(listener);
  if (!ec) ec = listener.bind({address, port});
  if (!ec) ec = listener.listen(5);
  platform::Ipv4Endpoint local;
  if (!ec) ec = listener.localEndpoint(local);
  if (ec) {
    debug("Couldn't bind socket to address '" + bindAddress + ":" + std::to_string(port) +
          "'. Aborting. Error description: " + ec.message());
    return ec;
  }
  listener_ = std::move(listener);
  // Taken from the bound socket, so a port of 0 is replaced by the one the system chose.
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
  // A fresh inbox for each run: completions of an earlier run hold a weak reference to the old one
  // and cannot enter this queue.
  inbox_ = std::make_shared<Inbox>();
  (void)platform::LocalEvent::create(false, inbox_->wake);
  quit_ = false;
  thread_ = std::thread([this] { run(); });
  return {};
}

// Must not be called from a callback that runs on the listener thread, since a thread cannot join
// itself.
void CTEL::Stop() {
  if (thread_.joinable()) {
    // Set before the wake event, so the loop sees it as soon as it wakes instead of after its 500
    // ms wait.
    quit_ = true;
    inbox_->wake.set();
    thread_.join();
  }
  for (auto& [id, s] : sessions_) endSession(*s);
  sessions_.clear();
  sessionCount_ = 0;
  listener_.close();
  if (socketsStarted_) platform::endSockets();
  socketsStarted_ = false;
}

void CTEL::run() {
  std::vector<platform::WaitItem> items;
  std::vector<uint64_t> ids;
  std::vector<uint8_t> ready;
  while (!quit_) {
    items.clear();
    ids.clear();
    // The order is fixed: ready[0] is the wake event, ready[1] the listener, and ready[i + 2]
    // belongs to ids[i].
    items.push_back({inbox_->wake.handle(), platform::kWaitReadable});
    items.push_back({listener_.handle(), platform::kWaitReadable});
    for (auto& [id, s] : sessions_) {
      items.push_back({s->socket.handle(), platform::kWaitReadable});
      ids.push_back(id);
    }
    platform::pollItems(items, 500, ready);
    if (quit_) break;
    if (ready[0]) inbox_->wake.consume();
    // Answers of completed requests.
    for (;;) {
      std::pair<uint64_t, GLibComReq> done;
      {
        // The lock covers taking one item, not sending its answer, so completing threads do not
        // wait for a socket.
        std::lock_guard lock(inbox_->mutex);
        if (inbox_->done.empty()) break;
        done = inbox_->done.front();
        inbox_->done.pop_front();
      }
      auto it = sessions_.find(done.first);
      // The session ended while its request was under way, so the answer is dropped.
      if (it == sessions_.end()) continue;
      if (!answer(*it->second, done.second)) {
        endSession(*it->second);
        sessions_.erase(it);
      }
    }
    // A session accepted now is not in ids and is first polled in the next round.
    if (ready[1]) accept();
    for (size_t i = 0; i < ids.size(); ++i) {
      if (!ready[i + 2]) continue;
      // Looked up again by number, because sending an answer above may have removed the session
      // since the poll.
      auto it = sessions_.find(ids[i]);
      if (it == sessions_.end()) continue;
      if (!readFrom(*it->second)) {
        if (!it->second->handedOver) endSession(*it->second);
        sessions_.erase(it);
      }
    }
    sessionCount_ = int(sessions_.size());
  }
}

void CTEL::accept() {
  auto s = std::make_unique<Session>();
  s->cipher = keyed_;
  if (listener_.accept(s->socket)) {
    debug("OnAccept on incomming TCP:26486 yet accept failure (SYN-attack?).");
    return;
  }
  s->peer = peerOf(s->socket);
  static std::atomic<uint64_t> lastMessage{0};
  const uint64_t now = platform::countsToMs(platform::performanceCounter());
  // At most about one connection message a second, counted over all listeners because the time is
  // static.
  if (now - lastMessage.load() > 1000) {
    lastMessage = now;
    debug("Connected from " + s->peer + " to VEKline.");
  }
  (void)s->socket.setLinger(true, 0);
  (void)s->socket.setNoDelay(true);
  s->id = nextSession_++;
  sessions_.emplace(s->id, std::move(s));
}

bool CTEL::readFrom(Session& s) {
  uint8_t chunk[kLongestIncomingFrame];
  size_t got = 0;
  // An error and an orderly close by the peer (0 bytes) both end the session.
  if (s.socket.receive(chunk, sizeof chunk, got, 0) || got == 0) return false;
  s.buffer.insert(s.buffer.end(), chunk, chunk + got);
  std::vector<uint8_t> frame;
  bool bad = false;
  // One receive may bring several frames or just part of one; an unfinished frame stays in the
  // buffer for the next round.
  while (takeIncomingFrame(s.buffer, frame, bad)) {
    if (!handleFrame(s, frame)) return false;
    if (s.handedOver) return false;
  }
  if (bad) {
    debug("Incomming \"master\" data from " + s.peer + " is garbage!");
    return false;
  }
  return true;
}

// Returning false makes run() drop the session; a refusal that should leave it open is sent as a
// reply instead.
bool CTEL::handleFrame(Session& s, const std::vector<uint8_t>& frame) {
  if (s.pending) return false;  // a second request before the first was answered
  ParsedRecord r = parseIncomingFrame(frame, s.cipherOn ? &s.cipher : nullptr);
  switch (r.kind) {
    case SessionRecord::Garbage: debug("Incomming \"master\" data from " + s.peer + " is garbage!"); return false;
    case SessionRecord::Probe: {
      // With a password the two bytes are 0x3F 0x02, without one 0x2F 0x00.
      const uint8_t caps[2] = {uint8_t(password_.empty() ? 0x2F : 0x3F), uint8_t(requirePassword_ ? 0x02 : 0)};
      return reply(s, caps, 2);
    }
    case SessionRecord::Options:
      if (r.option & 1) s.extendedErrors = true;
      // The acknowledgement has to go out before the socket is moved away below.
      if (!sendRaw(s, "=>")) return false;
      if (r.option & 2) {
        s.handedOver = true;
        platform::TcpSocket socket = std::move(s.socket);
        identify(std::move(socket));
      }
      return true;
    case SessionRecord::Logon: return logon(s, r);
    case SessionRecord::CipherQuery: {
      const uint8_t state[2] = {uint8_t(s.cipherOn ? 5 : 0), 0};
      return reply(s, state, 2);
    }
    case SessionRecord::Request: {
      // Answered with a one-byte code, and the session stays open so that the master can still log
      // on.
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
      block.Opcode = r.request.size() > 2 ? r.request[2] : 0;
      // parseIncomingFrame has already kept the request below kMessageArea.
      std::memcpy(block.Data, r.request.data(), r.request.size());
      GLibComReq item{};
      item.code = kItemRequest;
      storeBlock(item, block);
      s.pending = true;
      // The completion holds a weak reference and the session's number, not the listener or the
      // session, so it may arrive after either is gone.
      std::weak_ptr<Inbox> inbox = inbox_;
      const uint64_t id = s.id;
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

// The master proves the password by sending x together with y, which must equal x encrypted twice
// in a row from the keyed state. On success the cipher keeps the state this leaves, and the
// listener's own proof and later frames continue from there.
bool CTEL::logon(Session& s, const ParsedRecord& r) {
  // Without a password a log-on attempt ends the session.
  if (password_.empty()) return false;
  const CSapphire saved = s.cipher;
  s.cipher = keyed_;
  uint8_t y[4];
  s.cipher.EncryptBuffer(y, r.x, 4);
  s.cipher.EncryptBuffer(y, y, 4);
  if (std::memcmp(y, r.y, 4) != 0) {
    // A failed attempt must not disturb a cipher already in use, so its state is put back.
    s.cipher = saved;
    const uint8_t refused = 26;
    return reply(s, &refused, 1);
  }
  uint8_t proof[4];
  VEKlibGetRandomBinaryData(proof, 4);
  const uint64_t counter = platform::performanceCounter();
  for (int i = 0; i < 4; ++i)
    proof[i] = uint8_t(proof[i] ^ uint8_t(counter >> (8 * i)) ^ uint8_t(counter >> (32 + 8 * i)));
  s.cipher.EncryptBuffer(proof, proof, 4);
  const bool wasOn = s.cipherOn;
  // reply() would otherwise encrypt the proof a second time and move the cipher out of step with
  // the master.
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
    // A master that did not ask for extended errors sees the connection close instead of a code.
    if (!s.extendedErrors) return false;
    uint16_t error = b.ComErr;
    if (error == 64) {
      error = 14;
    } else if (error == 128) {
      error = 15;
    } else if (error >= 64) {
      error = 2;
    }
    // The mapping above keeps error below 64, so the sum fits a byte: 5 gives 197, 64 gives 206,
    // 128 gives 207 and 70 gives 194.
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
  // An AnswLen of 0 or 1 holds no data beyond the check byte and is answered with an empty frame.
  if (n == 0) return sendRaw(s, "=>");
  uint8_t data[kMessageArea + 1];
  std::memcpy(data, b.Data, n);
  // Computed anew because a long answer may have been cut to kMessageArea - 1 bytes.
  data[n] = xorOf(data, n);
  return reply(s, data, n + 1);
}

// Encrypts a copy, escapes it and puts the frame marks around it. A check byte is not added here;
// callers that need one pass it in the data.
bool CTEL::reply(Session& s, const uint8_t* data, size_t length) {
  uint8_t plain[kMessageArea + 1];
  if (length > sizeof plain) return false;
  std::memcpy(plain, data, length);
  if (s.cipherOn) s.cipher.EncryptBuffer(plain, plain, length);
  // Leaves room for two bytes per data byte plus both marks, so 3 bytes of data reserve 8; the
  // frame is cut to its real length afterwards.
  std::string frame(2 + 2 * length, '\0');
  uint8_t* out = reinterpret_cast<uint8_t*>(frame.data());
  out[0] = kAnswerStart;
  const size_t escaped = com::insertEscapes(out + 1, plain, length);
  out[1 + escaped] = kFrameEnd;
  frame.resize(escaped + 2);
  return sendRaw(s, frame);
}

bool CTEL::sendRaw(Session& s, const std::string& bytes) {
  size_t sent = 0;
  // A partial send counts as a failure, since the master would be left with a broken frame.
  return !s.socket.send(bytes, sent) && sent == bytes.size();
}

// Runs on the listener's thread, so both rounds must finish before other sessions are served
// again. On success identified_ receives the socket; on refusal it is closed here.
void CTEL::identify(platform::TcpSocket socket) {
  // The socket becomes blocking again for the rounds of the identification.
  (void)socket.selectEvents(0);
  std::vector<uint8_t> answer;
  auto refuse = [&] {
    (void)socket.shutdown(true, true);
    socket.close();
  };
  SlaveIdentity who;
  if (!controlRound(socket, 0, answer) || !readIdentityCaps(answer, who)) return refuse();
  // Subcommand 5 asks for the name and 2 for the number, as the caps from the first round decide.
  if (!controlRound(socket, identifiesByName(who.caps) ? 5 : 2, answer) || !readIdentityAnswer(answer, who))
    return refuse();
  identified_(std::move(socket), who.caps, who.id, who.name);
}

void CTEL::endSession(Session& s) {
  // Makes a second call harmless, and skips a socket that has been moved away.
  if (!s.socket.isOpen()) return;
  if (!s.peer.empty()) debug("FailClose incomming VEKline connection from " + s.peer + ".");
  (void)s.socket.shutdown(true, true);
  s.socket.close();
}

}  // namespace vek::server
