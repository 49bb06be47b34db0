// Board TCP sessions: the connection and key agreement, the send-then-read cycle of a command,
// the parser of answer frames, and the fixed exchanges.
#include "tn471xnet/tcp_stream.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system_info.h"
#include "tn471xnet/net_utils.h"
#include "tn471xnet/port_frame.h"
#include "vekglib/loops.h"
#include "vekglib/message_box.h"

namespace vek::tn471x {

namespace {

// Null means the platform's tick count, see boardTicks.
std::atomic<TickSource> g_ticks{nullptr};
std::mutex g_timeoutsLock;
StreamTimeouts g_timeouts;
std::atomic<FirmwareProgress*> g_progress{nullptr};

constexpr size_t kReadChunk = 100;
// Nine minutes. WaitForLargeAnswer allows 10 ms per byte sent but not less than this, so the floor
// applies up to 54000 bytes.
constexpr uint32_t kLargeWaitFloorMs = 540000;
constexpr int kAttempts = 3;
constexpr char kBoardCaption[] = "TN4710";
constexpr char kFirmwareCaption[] = "Firmware upgrade";

void putLe32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

uint32_t getLe32(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint16_t getLe16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

void setTickSource(TickSource source) { g_ticks = source; }

uint32_t boardTicks() {
  const TickSource source = g_ticks.load();
  return source ? source() : platform::tickCountMs();
}

void setStreamTimeouts(const StreamTimeouts& timeouts) {
  std::lock_guard<std::mutex> hold(g_timeoutsLock);
  g_timeouts = timeouts;
}

// Returns a copy taken under the lock, so a wait already running keeps the limits it started with.
StreamTimeouts streamTimeouts() {
  std::lock_guard<std::mutex> hold(g_timeoutsLock);
  return g_timeouts;
}

// ---- CTCPStream ----

CTCPStream::CTCPStream(uint32_t address, std::string_view password) {
  StirRandom();
  // The key holds 8 nonce bytes and the password in a buffer of 100: a longer one cannot be
  // used as it is, so nothing is sent.
  if (password.size() > kMaxPasswordLength) return;
  const StreamTimeouts limits = streamTimeouts();
  platform::startSockets();
  // The socket stays local until the key is agreed. Every early return therefore leaves the member
  // socket closed and the ciphers null, and callers learn of the failure through IsOpen.
  platform::TcpSocket s;
  const bool made = !platform::TcpSocket::create(s);
  platform::endSockets();
  if (!made) return;
  if (s.connect({toHostOrder(address), boardPort()}, limits.connectMs)) return;
  StirRandom();
  const uint32_t nonce = SharedRandom().NextWord();
  uint8_t ours[4];
  putLe32(ours, nonce);
  size_t sent = 0;
  // Our nonce goes out before the board's is awaited.
  if (s.send(std::string_view(reinterpret_cast<const char*>(ours), 4), sent) || sent != 4) return;
  // Layout: bytes 0 to 3 the board's nonce, 4 to 7 ours, then the text. With the 20-character
  // board key the session key is 28 bytes long.
  uint8_t key[kMaxPasswordLength + 8];
  size_t got = 0;
  if (s.receive(key, 4, got, limits.nonceMs) || got != 4) return;
  std::memcpy(key + 4, ours, 4);
  const std::string_view text = password.empty() ? std::string_view(BoardKeyText()) : password;
  std::memcpy(key + 8, text.data(), text.size());
  KeyCiphers(key, 8 + text.size());
  std::memset(key, 0, sizeof key);
  socket_ = std::move(s);
  lastActivity_ = boardTicks();
}

// The ciphers, the count of deciphered bytes and the buffered bytes belong together: without any
// one of them the new stream would lose its place in the conversation. `other` must come from new
// and must not be used afterwards. A status or message held by a derived class is not carried
// over.
CTCPStream::CTCPStream(CTCPStream* other)
    : socket_(std::move(other->socket_)),
      deciphered_(other->deciphered_),
      longVerified_(other->longVerified_),
      sendCipher_(std::move(other->sendCipher_)),
      receiveCipher_(std::move(other->receiveCipher_)),
      lastActivity_(other->lastActivity_),
      keyLength_(other->keyLength_) {
  received_.AppendBytes(other->received_.Data(), other->received_.Length());
  sending_.AppendBytes(other->sending_.Data(), other->sending_.Length());
  delete other;
}

CTCPStream::CTCPStream(const uint8_t* key, size_t keyLength) {
  KeyCiphers(key, keyLength);
  lastActivity_ = boardTicks();
}

CTCPStream::~CTCPStream() = default;

// Both directions start from the same key but need separate objects, because each state advances
// with the bytes of its own direction. Keying again in mid-session would put both out of step with
// the board.
void CTCPStream::KeyCiphers(const uint8_t* key, size_t length) {
  receiveCipher_ = std::make_unique<CSapphire>();
  sendCipher_ = std::make_unique<CSapphire>();
  receiveCipher_->Initialize(key, uint32_t(length));
  sendCipher_->Initialize(key, uint32_t(length));
  keyLength_ = length;
}

void CTCPStream::FlushAndClose() {
  if (!socket_.isOpen()) return;
  // Linger on with zero time makes the close drop unsent data instead of waiting for it, so it has
  // to be set before the socket is closed.
  socket_.setLinger(true, 0);
  socket_.shutdown(true, true);
  socket_.close();
}

// Returns nothing: callers check IsOpen for a transport or parser failure, and then whatever
// HandleResponse stored, which runs inside this call once a whole answer has arrived. Since `data`
// is left enciphered, a retry needs a fresh copy.
void CTCPStream::SendCommand(uint16_t code, uint8_t* data, uint32_t length) {
  if (!socket_.isOpen() || !sendCipher_) return;
  lastActivity_ = boardTicks();
  const bool large = length > kLargeCommand;
  if (large) BeginProgress(length);
  uint8_t header[kLongHeaderLength];
  uint8_t codeBytes[2] = {uint8_t(code), uint8_t(code >> 8)};
  uint32_t headerLength = kShortHeaderLength;
  // The payload is the 2 code bytes plus the data, with the same limit as EncodePortFrame: 246
  // data bytes make a short frame of 256, 247 a long one of 261.
  if (length + 2 > 248) {
    headerLength = kLongHeaderLength;
    putLe32(header + 4, length + 14);
    // The code counts towards the first 100 payload bytes, so only 98 come from the data. The long
    // form guarantees at least 247.
    putLe32(header + 8, frameCrc(codeBytes, 2, data, kFirstCrcBytes - 2));
  } else {
    putLe32(header + 4, length + 10);
  }
  {
    // One CRC over the header from its length field on, the code and all data.
    uint8_t head[10];
    // frameCrc takes two ranges, so the header part and the code are joined here: at most 8 + 2
    // bytes, the size of `head`. This has to happen before anything is enciphered.
    std::memcpy(head, header + 4, headerLength - 4);
    std::memcpy(head + headerLength - 4, codeBytes, 2);
    putLe32(header, frameCrc(head, headerLength - 4 + 2, data, length));
  }
  // The cipher runs on from the previous frame, so header, code and data must pass through it once
  // each and in the order they are sent.
  sendCipher_->EncryptBuffer(header, header, headerLength);
  sending_.AppendBytes(header, int32_t(headerLength));
  if (large) StepProgress();
  sendCipher_->EncryptBuffer(codeBytes, codeBytes, 2);
  sending_.AppendBytes(codeBytes, 2);
  if (length) {
    sendCipher_->EncryptBuffer(data, data, length);
    sending_.AppendBytes(data, int32_t(length));
  }
  // A send may take only part of the buffer. What it took is removed from the front and the rest
  // is offered again.
  while (sending_.Length() > 0) {
    if (large) StepProgress();
    size_t sent = 0;
    const std::error_code ec =
        socket_.send(std::string_view(reinterpret_cast<const char*>(sending_.Data()), size_t(sending_.Length())), sent);
    if (ec) {
      // The cipher has already moved past this frame, so the session cannot carry on without it
      // and is closed.
      socket_.close();
      return;
    }
    sending_.ConsumeFront(int32_t(sent));
  }
  if (large) {
    WaitForLargeAnswer(length);
    // Reached whether the wait succeeded or closed the socket, so every BeginProgress that gets
    // this far is matched before the return below.
    EndProgress();
    if (!socket_.isOpen()) return;
  }
  uint8_t chunk[kReadChunk];
  size_t got = 0;
  const std::error_code ec = socket_.receive(chunk, sizeof chunk, got, streamTimeouts().answerMs);
  // Zero bytes without an error means the board closed the connection. A parser failure ends the
  // session too, as the position in the stream can no longer be relied on.
  if (ec || got == 0 || !TakeReceived(chunk, got)) socket_.close();
  lastActivity_ = boardTicks();
}

void CTCPStream::WaitForLargeAnswer(uint32_t length) {
  sleepMs(100);
  const uint32_t start = boardTicks();
  const uint64_t limit = std::max<uint64_t>(uint64_t(length) * 10, kLargeWaitFloorMs);
  for (;;) {
    size_t readable = 0;
    if (socket_.readableBytes(readable)) {
      socket_.close();
      return;
    }
    lastActivity_ = boardTicks();
    if (readable > 0) return;
    StepProgress();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // gives 512 ms.
    if (uint32_t(boardTicks() - start) > limit) {
      socket_.shutdown(true, true);
      socket_.close();
      return;
    }
    // Waits up to 50 ms for the socket to become readable. Readable with nothing to read means
    // the board closed: the read after the wait sees that and closes the stream.
    size_t none = 0;
    uint8_t byte;
    if (!socket_.receive(&byte, 0, none, 50) && !socket_.readableBytes(readable) && readable == 0) return;
  }
}

bool CTCPStream::TakeReceived(const uint8_t* data, size_t length) {
  received_.AppendBytes(data, int32_t(length));
  return Parse();
}

bool CTCPStream::Parse() {
  // Fewer than 8 bytes cannot hold the length field. They stay buffered, and true means "nothing
  // wrong so far", not "an answer was handled".
  if (received_.Length() < int32_t(kShortHeaderLength)) return true;
  uint8_t* b = received_.Data();
  const uint32_t have = uint32_t(received_.Length());
  // `deciphered_` counts the leading bytes of the buffer that are already plaintext. Only the new
  // ones go through the cipher: a second pass would garble them and shift the stream for
  // everything after.
  receiveCipher_->DecryptBuffer(b + deciphered_, b + deciphered_, have - deciphered_);
  deciphered_ = have;
  for (;;) {
    b = received_.Data();
    const uint32_t buffered = uint32_t(received_.Length());
    const uint32_t total = getLe32(b + 4);
    // A total shorter than its own header would make the CRC range negative and consume nothing.
    if (total > kMaxAnswerTotal || total < kShortHeaderLength) return false;
    // Checks the start of a long frame as soon as its 12 header and 100 payload bytes are in, so a
    // damaged one is refused before the rest arrives. `longVerified_` keeps the result across
    // calls.
    if (total > kLongestShortTotal && !longVerified_ && deciphered_ > 112) {
      if (frameCrc(b + 12, kFirstCrcBytes) != getLe32(b + 8)) return false;
      longVerified_ = true;
    }
    if (buffered < total) return true;
    if (frameCrc(b + 4, total - 4) != getLe32(b)) return false;
    uint32_t offset = kShortHeaderLength;
    // A complete frame above 256 bytes has always passed the check above, so the flag also tells
    // which header length to skip.
    if (longVerified_) {
      longVerified_ = false;
      offset = kLongHeaderLength;
    }
    // The payload points into the receive buffer and is consumed right after, so a handler must
    // copy what it wants to keep.
    HandleResponse(b + offset, total - offset);
    deciphered_ -= total;
    received_.ConsumeFront(int32_t(total));
    // One read may hold several frames. With 26 bytes holding frames of 10 and 12, both are
    // handled and 4 bytes stay, already deciphered, for the next call.
    if (received_.Length() < int32_t(kShortHeaderLength)) return true;
  }
}

void CTCPStream::KeepAlive() {
  if (!socket_.isOpen()) return;
  // Exactly 90000 ms is not yet enough. The unsigned difference also holds across a wrap of the
  // tick count.
  if (uint32_t(boardTicks() - lastActivity_) <= kKeepAliveMs) return;
  SendCommand(kCmdQueryModel, nullptr, 0);
  lastActivity_ = boardTicks();
}

// ---- the answer classes ----

void CMsgResponsStream::HandleResponse(const uint8_t* p, uint32_t n) {
  if (n < 2) {
    if (showInformation) showMessageBox("Uninterpretable response from TARN", kBoardCaption, kMbIconHand);
    message.clear();
    // Not zero, so callers that test the status take an unreadable answer as a failure.
    status = kUninterpretableStatus;
    return;
  }
  status = getLe16(p);
  if (n == 2) {
    message.clear();
    return;
  }
  // The text has no terminator of its own: its length is what remains after the 2 status bytes.
  message.assign(reinterpret_cast<const char*>(p + 2), n - 2);
  if (status != 0 && showErrors) showMessageBox(message, kBoardCaption, kMbIconHand);
  if (status == 0 && showInformation) showMessageBox(message, kBoardCaption, kMbIconInformation);
}

void CGetModelStream::HandleResponse(const uint8_t* p, uint32_t n) {
  // Both the size of 22 bytes and the code must match. Anything else is handled as an ordinary
  // status answer.
  if (n == 2 + kModelRecordLength && getLe16(p) == kModelAnswer) {
    std::memcpy(model, p + 2, kModelRecordLength);
    gotModel = true;
    // The model code stands where a status would, so success is recorded as 0 for the check in
    // QueryModel.
    status = 0;
    message.clear();
    return;
  }
  CMsgResponsStream::HandleResponse(p, n);
}

FirmwareProgress* setDefaultFirmwareProgress(FirmwareProgress* progress) { return g_progress.exchange(progress); }

// The default progress is looked up once, at construction. Replacing it later does not affect this
// stream.
CFirmwareStream::CFirmwareStream(uint32_t address, std::string_view password, FirmwareProgress* progress)
    : CMsgResponsStream(address, password), progress_(progress ? progress : g_progress.load()) {}

CFirmwareStream::CFirmwareStream(CTCPStream* other, FirmwareProgress* progress)
    : CMsgResponsStream(other), progress_(progress ? progress : g_progress.load()) {}

void CFirmwareStream::BeginProgress(uint32_t total) {
  if (progress_) progress_->Begin(total);
}

void CFirmwareStream::StepProgress() {
  if (progress_) progress_->Step();
  // Runs even without a progress object. SendCommand and its wait call this repeatedly, so window
  // messages are handled in the middle of a transfer.
  VEKlibDoMsgQueue();
}

void CFirmwareStream::EndProgress() {
  if (progress_) progress_->End();
}

// ---- the fixed exchanges ----

bool SendConfigBlock(uint32_t address, const uint8_t* record, uint32_t blockLength) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    CMsgResponsStream s(address, std::string_view());
    // A failed connection uses up one attempt. `continue` also destroys the stream, so each
    // attempt agrees a new session key.
    if (!s.IsOpen()) continue;
    s.showErrors = true;
    s.SendCommand(kCmdOpenConfig, nullptr, 0);
    if (!s.IsOpen()) continue;
    // A fresh copy for every attempt: the send enciphers it, the caller's record stays as it is.
    std::vector<uint8_t> block(record + 24, record + 24 + blockLength);
    s.SendCommand(kCmdConfigBlock, block.data(), blockLength);
    if (!s.IsOpen()) continue;
    // A refusal by the board is final. Only a stream that closed is tried again.
    if (s.status != 0) return false;
    s.SendCommand(kCmdClose, nullptr, 0);
    // Still open means the close command was answered. Otherwise the whole exchange is repeated,
    // block included.
    if (s.IsOpen()) return true;
  }
  return false;
}

HRESULT SendOSImage(uint32_t address, const uint8_t* image, uint32_t length) {
  VEKlibDoMsgQueue();
  std::vector<uint8_t> work(length);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0)
      showMessageBox("TARN OS upgrade failed. Will try again. Do not restart TARN", kFirmwareCaption,
                     kMbIconExclamation);
    // The previous attempt may have enciphered the work buffer in place, so it is filled again
    // from the caller's untouched image.
    if (length) std::memcpy(work.data(), image, length);
    CFirmwareStream s(address, std::string_view());
    if (!s.IsOpen()) continue;
    s.showErrors = true;
    s.SendCommand(kCmdOpenOsTransfer, nullptr, 0);
    if (!s.IsOpen()) continue;
    // Unlike SendConfigBlock, a non-zero status here leads to another attempt, after the session
    // is dropped.
    if (s.status != 0) {
      s.FlushAndClose();
      continue;
    }
    // Above 20000 bytes this brings the progress calls and the long wait for the answer.
    s.SendCommand(kCmdOsImage, work.data(), length);
    if (!s.IsOpen()) continue;
    if (s.status != 0) {
      s.FlushAndClose();
      continue;
    }
    s.SendCommand(kCmdClose, nullptr, 0);
    if (s.IsOpen()) return VEK_S_OK;
  }
  showMessageBox("TARN OS upgrade failed on the third attempt. DO NOT TURN IT OFF. Contact Norrvik Morvane immediatly.",
                 kFirmwareCaption, kMbIconHand);
  return VEK_E_FAIL;
}

bool QueryModel(uint32_t address, uint8_t* model) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    CGetModelStream s(address);
    if (!s.IsOpen()) continue;
    s.showErrors = true;
    s.SendCommand(kCmdQueryModel, nullptr, 0);
    if (!s.IsOpen()) continue;
    // Only a model answer gives a record; a plain status answer leaves the destination alone.
    if (s.status != 0 || !s.gotModel) return false;
    std::memcpy(model, s.model, kModelRecordLength);
    return true;
  }
  return false;
}

HRESULT SendFactoryRecord(const uint8_t* record, uint32_t address) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    CMsgResponsStream s(address, std::string_view());
    if (!s.IsOpen()) continue;
    s.showErrors = true;
    // SendCommand enciphers in place, so it works on a copy and the caller's record can serve the
    // next attempt.
    uint8_t copy[kModelRecordLength];
    std::memcpy(copy, record, kModelRecordLength);
    s.SendCommand(kCmdFactoryRecord, copy, kModelRecordLength);
    if (!s.IsOpen()) continue;
    s.SendCommand(kCmdClose, nullptr, 0);
    if (s.IsOpen()) return VEK_S_OK;
  }
  return VEK_E_FAIL;
}

}  // namespace vek::tn471x
