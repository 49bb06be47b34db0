// Incoming TCP/IP sessions: the server listens for masters on the network, reads their request
// frames and control messages, hands each request to the router as a request of its own and
// sends the answer back; a slave device that connects in may reverse the connection and
// become the socket of one of the server's TCP/IP lines.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/local_event.h"
#include "platform/message_socket.h"
#include "platform/socket.h"
#include "vekglib/comclient.h"
#include "vekglib/sapphire.h"

namespace vek::server {

/// The longest frame a master may send, delimiters and escapes included.
constexpr size_t kLongestIncomingFrame = 300;

/// What one received frame body asks for (the body unescaped and, with the cipher on, deciphered).
enum class SessionRecord {
  Garbage,      ///< the session ends
  Probe,        ///< S = 0
  Options,      ///< S = 1 with its option byte
  Logon,        ///< S = 3 with X and Y
  CipherQuery,  ///< S = 4
  Request,      ///< a request with a good check byte
};
struct ParsedRecord {
  SessionRecord kind = SessionRecord::Garbage;
  uint8_t option = 0;
  uint8_t x[4] = {};
  uint8_t y[4] = {};
  std::vector<uint8_t> request;  ///< without the check byte
};

/// Splits the frames out of the bytes a master sent: each call takes one whole frame ("<" up
/// to ">") from the front of `buffer` into `frame` and answers true; false when no whole frame
/// is there yet. `bad` is set when the bytes cannot become a frame: a first byte other than
/// "<", or more than kLongestIncomingFrame bytes without the end.
bool takeIncomingFrame(std::vector<uint8_t>& buffer, std::vector<uint8_t>& frame, bool& bad);
/// The record of one frame: unescaped, deciphered with `cipher` when given, and checked.
ParsedRecord parseIncomingFrame(const std::vector<uint8_t>& frame, CSapphire* cipher);

/// The body of a slave's answer to a control message ("=" ... ">"); false for any other bytes.
bool readControlAnswer(const uint8_t* bytes, size_t length, std::vector<uint8_t>& body);
/// What a slave that reversed its connection says of itself.
struct SlaveIdentity {
  uint16_t caps = 0;
  uint16_t id = 0;  ///< its station id (PLA low byte), when it names itself by id
  std::string name;
};
/// Whether a slave of these capabilities names itself by station name (else by station id).
bool identifiesByName(uint16_t caps);
/// Takes the capability word from the body of the answer to the probe; false unless the body
/// unescapes to two bytes.
bool readIdentityCaps(std::vector<uint8_t> body, SlaveIdentity& out);
/// Takes the station name or id from the body of the answer to its question; false when the
/// slave is refused (no name, or not one id other than 0). A slave named by id is marked so in
/// its capabilities.
bool readIdentityAnswer(std::vector<uint8_t> body, SlaveIdentity& out);

/// Bounds of the listener: sessions held at once and how long one may stay silent. The
/// environment variables VEK_INCOMING_MAX_SESSIONS (1 to 100000, default 256) and
/// VEK_INCOMING_IDLE_TIMEOUT (seconds, 1 to 86400, default 120) change them.
struct IncomingLimits {
  int maxSessions = 256;
  int idleSeconds = 120;
};
IncomingLimits incomingLimits();

/// How long a slave that reversed its connection has for each answer of its identification.
constexpr int kIdentifyWaitMs = 3000;

/// The listener and its sessions, served on a thread of their own. Every session waits on that
/// one thread without blocking it: the identification of a slave that reverses its connection
/// too, so a silent slave holds up nobody. At the limit of sessions a new connection takes the
/// place of the session silent longest among those that have proved nothing (no log-on where a
/// password is set, no request under way, not identifying); without one it is closed at once.
class CTEL {
 public:
  /// Where a session's request goes: the router routes the item (code 1) and calls `done`
  /// with the completed item on whichever thread finished it.
  using Submit = std::function<void(const GLibComReq& item, std::function<void(const GLibComReq&)> done)>;
  /// Where a slave that reversed its connection and named itself goes: its socket, capability
  /// word and station id (PLA low byte) or name.
  using Identified =
      std::function<void(platform::TcpSocket socket, uint16_t caps, uint16_t id, const std::string& name)>;
  /// Warnings and debug messages (the message attributes of VEKmsgPut).
  using Report = std::function<void(const std::string& text, uint32_t attributes)>;

  CTEL(Submit submit, Identified identified, Report report = {}, IncomingLimits limits = incomingLimits());
  ~CTEL();
  CTEL(const CTEL&) = delete;
  CTEL& operator=(const CTEL&) = delete;

  /// Listens on `bindAddress`:`port` (port 0: any free port). A set password is always
  /// required of masters before their requests pass. Errors come back; nothing listens then.
  std::error_code Start(uint16_t port, const std::string& bindAddress, const std::string& password,
                        bool requirePassword);
  /// Ends every session and stops listening.
  void Stop();
  bool listening() const { return thread_.joinable(); }
  /// The port it listens on.
  uint16_t port() const { return port_; }
  /// Sessions alive now.
  int sessionCount() const { return sessionCount_.load(); }

 private:
  struct Session;
  struct Inbox;
  using Clock = std::chrono::steady_clock;
  void run();
  void accept();
  /// Closes the session silent longest that has proved nothing; false when there is none.
  bool makeRoom();
  /// Ends sessions silent beyond the limit and identifications beyond their wait.
  void sweep(Clock::time_point now);
  void drop(uint64_t id, bool close);
  /// Reads what came; false when the session ends.
  bool readFrom(Session& s);
  /// The identification's rounds: the probe, then the station id or name.
  bool startIdentification(Session& s);
  bool identifyRound(Session& s, uint8_t subcommand);
  /// Takes an answer of the identification; false when the slave is refused.
  bool identificationAnswer(Session& s);
  bool handleFrame(Session& s, const std::vector<uint8_t>& frame);
  bool logon(Session& s, const ParsedRecord& r);
  bool answer(Session& s, const GLibComReq& item);
  /// Sends '=' + the bytes through the output step (cipher, escapes) + '>'.
  bool reply(Session& s, const uint8_t* data, size_t length);
  bool sendRaw(Session& s, const std::string& bytes);
  void endSession(Session& s);
  void debug(const std::string& text);

  Submit submit_;
  Identified identified_;
  Report report_;
  IncomingLimits limits_;
  platform::EventPoll poll_;
  Clock::time_point nextSweep_{};
  uint64_t lastFullMessage_ = 0;
  platform::TcpSocket listener_;
  uint16_t port_ = 0;
  std::string password_;
  bool requirePassword_ = false;
  CSapphire keyed_;
  std::shared_ptr<Inbox> inbox_;
  std::map<uint64_t, std::unique_ptr<Session>> sessions_;
  uint64_t nextSession_ = kFirstSessionKey;
  static constexpr uint64_t kWakeKey = 0, kListenerKey = 1, kFirstSessionKey = 2;
  std::atomic<int> sessionCount_{0};
  std::atomic<bool> quit_{false};
  std::thread thread_;
  bool socketsStarted_ = false;
};

}  // namespace vek::server
