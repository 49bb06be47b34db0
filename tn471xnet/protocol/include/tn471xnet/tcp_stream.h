// TCP sessions with a board: connection and session key, command frames under one continuous
// cipher per direction, the incremental answer parser, and the fixed exchanges built on them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/socket.h"
#include "vekglib/export.h"
#include "vekglib/sapphire.h"
#include "veknam/buffer.h"

namespace vek::tn471x {

/// Command codes of the board sessions.
enum : uint16_t {
  kCmdConfigBlock = 128,
  kCmdFactoryRecord = 200,
  kCmdOpenConfig = 640,
  kCmdQueryModel = 712,
  kCmdOpenOsTransfer = 4736,
  kCmdOsImage = 8832,
  kCmdClose = 12928,
};
constexpr uint16_t kModelAnswer = 29128;
constexpr uint16_t kUninterpretableStatus = 52428;
constexpr size_t kModelRecordLength = 20;
/// The session key holds the two nonces and at most this many password bytes.
constexpr size_t kMaxPasswordLength = 92;
/// A frame that announces more is not taken.
constexpr uint32_t kMaxAnswerTotal = 1000000;
/// Data longer than this makes a command large: progress, and a long wait for the answer.
constexpr uint32_t kLargeCommand = 20000;
constexpr uint32_t kKeepAliveMs = 90000;

/// The millisecond clock of the sessions' activity (the system's tick count by default); tests
/// install their own.
using TickSource = uint32_t (*)();
void setTickSource(TickSource source);
uint32_t boardTicks();

/// How long a session waits at most (bounds of ours: a silent board closes the stream).
struct StreamTimeouts {
  int connectMs = 10000;
  int nonceMs = 30000;
  int answerMs = 30000;
};
void setStreamTimeouts(const StreamTimeouts& timeouts);
StreamTimeouts streamTimeouts();

class CTCPStream {
 public:
  /// Connects to the board (IPv4 address in network order) and agrees the session key: the
  /// board's nonce, ours, then the password bytes, or the board key text for an empty password.
  /// A password longer than 92 bytes is refused: the stream stays closed and nothing is sent.
  CTCPStream(uint32_t address, std::string_view password);
  /// Takes over the socket, ciphers, buffers and state of `other`, which is deleted.
  explicit CTCPStream(CTCPStream* other);
  /// A stream without a socket whose ciphers are keyed with `key`: what the parser's tests and
  /// fuzzing feed with `TakeReceived`.
  CTCPStream(const uint8_t* key, size_t keyLength);
  virtual ~CTCPStream();
  CTCPStream(const CTCPStream&) = delete;
  CTCPStream& operator=(const CTCPStream&) = delete;

  bool IsOpen() const { return socket_.isOpen(); }
  /// Sends one command frame and reads once (at most 100 bytes). `data` is enciphered in place.
  void SendCommand(uint16_t code, uint8_t* data, uint32_t length);
  /// Sends 712 when more than 90000 ms passed since the last activity.
  void KeepAlive();
  /// Discards what is still queued to send, shuts the socket down and closes it.
  void FlushAndClose();
  void Close() { socket_.close(); }

  /// Appends received bytes and runs the parser; false when the parser failed (a closed stream).
  bool TakeReceived(const uint8_t* data, size_t length);
  uint32_t LastActivity() const { return lastActivity_; }
  /// The length of the session key in use (0 before one was agreed).
  size_t KeyLength() const { return keyLength_; }

 protected:
  virtual void HandleResponse(const uint8_t* /*payload*/, uint32_t /*length*/) {}
  virtual void BeginProgress(uint32_t /*total*/) {}
  virtual void StepProgress() {}
  virtual void EndProgress() {}

 private:
  bool Parse();
  void KeyCiphers(const uint8_t* key, size_t length);
  void WaitForLargeAnswer(uint32_t length);

  platform::TcpSocket socket_;
  uint32_t deciphered_ = 0;
  bool longVerified_ = false;
  nam::CVEKBuffer received_{500};
  nam::CVEKBuffer sending_{500};
  std::unique_ptr<CSapphire> sendCipher_;
  std::unique_ptr<CSapphire> receiveCipher_;
  uint32_t lastActivity_ = 0;
  size_t keyLength_ = 0;
};

/// A stream whose answers are a status and an optional text from the board.
class CMsgResponsStream : public CTCPStream {
 public:
  using CTCPStream::CTCPStream;
  std::string message;
  uint16_t status = 0;
  bool showInformation = false;
  bool showErrors = false;

 protected:
  void HandleResponse(const uint8_t* payload, uint32_t length) override;
};

/// The model query's stream: a model answer fills the 20-byte model record.
class CGetModelStream : public CMsgResponsStream {
 public:
  explicit CGetModelStream(uint32_t address) : CMsgResponsStream(address, std::string_view()) {}
  using CMsgResponsStream::CMsgResponsStream;
  uint8_t model[kModelRecordLength] = {};
  bool gotModel = false;

 protected:
  void HandleResponse(const uint8_t* payload, uint32_t length) override;
};

/// What shows the progress of a large transfer (the upgrade dialog).
class FirmwareProgress {
 public:
  virtual ~FirmwareProgress() = default;
  virtual void Begin(uint32_t totalBytes) = 0;
  virtual void Step() = 0;
  virtual void End() = 0;
};
/// The progress of streams made without one (null: none); returns the one it replaces.
FirmwareProgress* setDefaultFirmwareProgress(FirmwareProgress* progress);

/// The stream of operating-system transfers: its progress operations drive the progress and
/// keep the calling thread's window messages flowing.
class CFirmwareStream : public CMsgResponsStream {
 public:
  CFirmwareStream(uint32_t address, std::string_view password, FirmwareProgress* progress = nullptr);
  /// Takes over an open stream (deleted), as the port object upgrades over its session.
  CFirmwareStream(CTCPStream* other, FirmwareProgress* progress = nullptr);

 protected:
  void BeginProgress(uint32_t total) override;
  void StepProgress() override;
  void EndProgress() override;

 private:
  FirmwareProgress* progress_;
};

/// The fixed exchanges: up to 3 attempts, each over a new stream with the board key.
/// The configuration block is `blockLength` bytes of `record` from its byte 24 on.
bool SendConfigBlock(uint32_t address, const uint8_t* record, uint32_t blockLength);
HRESULT SendOSImage(uint32_t address, const uint8_t* image, uint32_t length);
/// True when the board gave its model record (a model answer), copied to `model`.
bool QueryModel(uint32_t address, uint8_t* model);
HRESULT SendFactoryRecord(const uint8_t* record, uint32_t address);

}  // namespace vek::tn471x
