// The server's TCP/IP lines: a line whose medium is a socket to a slave device, either connected
// out to a host and port (forward) or handed over by the incoming side when the slave connected
// in and named itself (back-connect, routes "Auto,<name>"). Each connection learns the slave's
// capabilities with a probe, may prove the channel password and switch to the stream cipher,
// then carries one request frame and its answer at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lines/frame_layer.h"
#include "lines/lines.h"
#include "platform/socket.h"
#include "routing/settings_model.h"
#include "vekglib/sapphire.h"

namespace vek::server {

/// Bits of the capability word a slave answers to the probe.
namespace tcp_caps {
constexpr uint16_t Multiple = 0x01;
constexpr uint16_t NoGap = 0x02;
constexpr uint16_t Control = 0x04;
constexpr uint16_t ExtendedErrors = 0x08;
constexpr uint16_t Cipher = 0x10;
constexpr uint16_t Reverse = 0x20;
constexpr uint16_t Notify = 0x40;
constexpr uint16_t StationId = 0x80;
constexpr uint16_t StationName = 0x100;
constexpr uint16_t CipherRequired = 0x200;
}  // namespace tcp_caps

/// Item code of a line's list: take over the socket the incoming side handed over.
constexpr int32_t kItemTakeOverSocket = 13;

/// Answer code and communication error of a request whose enciphered session cannot be made.
constexpr uint16_t kModErrRefused = 28;
constexpr uint16_t kComErrProbeFailed = 11;

/// Rounds of probe or cipher handshake one request makes against a slave before it gives up.
constexpr int kHandshakeRounds = 3;

/// "Caps: " and the texts of the bits of `caps`.
std::string capsDescription(uint16_t caps);

/// A host text resolved: "host[:port]", dotted or a DNS name.
struct ResolvedHost {
  platform::Ipv4Endpoint endpoint;
  bool haveAddress = false;
  bool dns = false;  ///< the host needed a look-up
  int error = 0;     ///< socket error number of a failed look-up
};
/// Resolves `text` with `defaultPort`; an explicit ":port" wins. A name that resolves to the
/// local machine's "localhost" address gives no address and no error.
ResolvedHost resolveHost(const std::string& text, uint16_t defaultPort);

/// Whether a route's address text names a back-connect line ("Auto", "Auto <...>", "Auto,<...>").
bool isBackConnectAddress(const std::string& text);
/// The line address text of a TCP/IP route: "%PLA%" and "%ELA%" replaced; "Auto" alone becomes
/// "Auto - <lowest PLA>:<lowest ELA>" of its entry, or "Auto - Default route" without one.
std::string tcpLineAddress(const std::string& routeAddress, uint8_t pla, uint8_t ela, const RoutingEntry* entry);
/// The station name of a back-connect address "Auto,<name>" with all white space removed;
/// empty for any other text.
std::string stationNameOf(const std::string& address);

/// The capability word of a slave's answer to the probe ("=", two bytes, ">"); false for any
/// other answer.
bool readProbeAnswer(const uint8_t* reply, size_t length, uint16_t& caps);
/// Whether the answer to the options message is the bare acknowledgement "=>".
bool readOptionsAnswer(const uint8_t* reply, size_t length);
/// The slave's four bytes of its answer to the log-on, still enciphered ("=", four bytes escaped,
/// ">"; unescaped in place); false for any other answer.
bool readLogOnAnswer(uint8_t* reply, size_t length, uint8_t (&slaveBytes)[4]);

/// What one receive makes of an answer being gathered on a TCP line.
enum class TcpAnswerGathering {
  More,     ///< no end yet: receive on
  Broken,   ///< not an answer, or bytes behind its end
  TooLong,  ///< the buffer of `capacity` bytes is full and holds no end
  Ended,    ///< the answer ends with the last byte received
};
/// The answer in `answer`, whose `have` bytes end with the `got` bytes just received.
TcpAnswerGathering gatherTcpAnswer(const uint8_t* answer, size_t have, size_t got, size_t capacity);

/// A line to a slave device over TCP.
class CTCPline final : public CPortPump {
 public:
  /// `address` is the line address text; lines of "Auto..." addresses wait for a hand-over.
  CTCPline(const TcpChannelSettings& channel, const std::string& address, LineCompletion completion);
  ~CTCPline() override;

  bool isBackConnect() const { return backConnect_; }
  /// The station name of a back-connect line of "Auto,<name>", else empty.
  const std::string& stationName() const { return stationName_; }

  /// Takes a socket from the incoming side with the slave's capability word: it becomes the
  /// pending socket (an older one is closed) and the line takes it over on its own thread.
  bool handOver(platform::TcpSocket socket, uint16_t caps);

  /// The peer's dotted address, or empty.
  std::string portText() const override;
  /// The capability description of the connection.
  std::string description() const override;

  /// A connected line checks its connection: one idle for longer than the idle limit closes.
  void minuteTick() override;

  /// How long a connection may stay idle before the minute tick closes it (the next request
  /// connects again); set before the line serves its first request.
  void setIdleLimit(std::chrono::milliseconds limit) { idleLimit_ = limit; }

 protected:
  bool handle(GLibComReq& item) override;

 private:
  using Clock = std::chrono::steady_clock;
  bool transaction(VEKcrtb& block);
  void exchange(VEKcrtb& block);
  bool reconnect(VEKcrtb& block);
  bool waitForSlave(VEKcrtb& block);
  void takeOver();
  void closeSocket();
  /// Sends the bytes whole; false when the send failed.
  bool sendAll(const uint8_t* data, size_t length);
  /// Reads one answer up to its ">" into `out` (at most `limit` bytes) within `timeoutMs`.
  bool readReply(uint8_t* out, size_t limit, size_t& got, int timeoutMs);
  enum class Probe { Done, Retry, Failed };
  Probe probe();
  Probe encipher(VEKcrtb& block);
  void setCaps(uint16_t caps);
  bool pacing() const { return !(caps_ & tcp_caps::NoGap); }

  TcpChannelSettings channel_;
  std::string address_;
  bool backConnect_ = false;
  std::string stationName_;
  ResolvedHost host_;
  Clock::time_point lastLookup_{};

  platform::TcpSocket socket_;
  std::mutex pendingMutex_;
  std::optional<platform::TcpSocket> pending_;
  uint16_t pendingCaps_ = 0;

  mutable std::mutex stateMutex_;  ///< guards what the router reads: peer text and caps
  std::string peerText_;
  uint16_t caps_ = 0;

  std::chrono::milliseconds idleLimit_{120000};
  bool sessionReady_ = false;
  bool connectFailed_ = false;
  Clock::time_point lastFailedConnect_{};
  Clock::time_point lastProbe_{};
  Clock::time_point lastExchange_{};
  bool haveExchanged_ = false;
  uint16_t lastConnectError_ = kComErrProbeFailed;
  LineFrames frames_;
  CSapphire keyed_;  ///< the channel password's keyed state; copied for each log-on
};

}  // namespace vek::server
