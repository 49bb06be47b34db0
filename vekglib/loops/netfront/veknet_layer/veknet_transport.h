// The network layer's TCP transport: one listening port per layer that serves every server of
// the layer (told apart by service), read by one thread that hands whole events to the layer's
// thread, and clients that connect, prove the password and post packets with bounded waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/local_event.h"
#include "platform/native_handle.h"
#include "platform/socket.h"
#include "veknet_records.h"

namespace vek::net {

/// Whether two names are equal with ASCII letters compared without case (computer names and
/// services).
bool sameNameNoCase(std::string_view a, std::string_view b);

/// Whether an address is one of this machine's loopback addresses (127.0.0.0/8).
bool isLoopbackAddress(uint32_t address);

/// Splits a service key "COMPUTER{service}" into the computer name (what a client looks up to
/// find the server's machine) and the service (what the server is known by on its port). A key
/// without "{" is a computer name alone, with an empty service.
void splitServiceKey(std::string_view key, std::string& computer, std::string& service);

/// What the hub hands to the layer's thread.
struct HubEvent {
  enum Kind { Connect, Post, Disconnect } kind = Connect;
  uint32_t server = 0;      ///< the id `addService` gave
  uint32_t connection = 0;  ///< the connection's number, unique while the hub runs
  std::string computer;     ///< the name the client gave
  uint32_t peerAddress = 0;
  std::vector<uint8_t> data;  ///< a post's bytes
};

class Hub {
 public:
  struct Options {
    uint32_t address = platform::kLoopback;  ///< where to listen
    uint16_t port = 0;                       ///< 0: a free port
    int handshakeMs = 5000;                  ///< a client that has not said hello by then is dropped
    size_t maxConnections = 64;
    /// Which peers count as this machine's (taken without a password); loopback by default.
    std::function<bool(uint32_t)> isLocalPeer;
  };

  Hub();
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  std::error_code start(const Options& options);
  void stop();
  bool running() const { return thread_.joinable(); }
  uint16_t port() const { return port_; }

  /// A server under `service` (compared without case); 0 when that service has one already. An empty password takes
  /// only peers of this machine.
  uint32_t addService(const std::string& service, const std::string& password);
  /// Ends the server and drops its clients (without disconnect events).
  void removeService(uint32_t server);
  size_t serviceCount() const;
  size_t clientCount(uint32_t server) const;
  bool hasClient(uint32_t server, uint32_t connection) const;
  /// Drops one client of a server; false when it has no such client.
  bool disconnect(uint32_t server, uint32_t connection);

  /// Signalled (manual reset) while events wait; `takeEvents` resets it.
  platform::NativeHandle readyHandle() const { return ready_.handle(); }
  std::vector<HubEvent> takeEvents();

 private:
  struct Connection;
  void run();
  void acceptOne();
  bool readFrom(Connection& c);  // false: drop it
  bool handle(Connection& c, const Record& r);
  void queue(HubEvent e);
  void drop(size_t index, bool tell);

  struct Service {
    std::string name, password;
    std::set<uint32_t> clients;
  };

  Options options_;
  platform::TcpSocket listener_;
  uint16_t port_ = 0;
  std::thread thread_;
  platform::LocalEvent wake_, ready_;

  mutable std::mutex lock_;  // guards what follows
  bool stopping_ = false;
  uint32_t nextService_ = 1;
  std::map<uint32_t, Service> services_;
  std::set<uint32_t> toDrop_;
  std::deque<HubEvent> events_;

  // Owned by the hub's thread.
  std::vector<std::unique_ptr<Connection>> connections_;
  uint32_t nextConnection_ = 1;
  std::chrono::steady_clock::time_point acceptAgain_;
};

/// Status numbers of the client operations (the layer's status out).
enum ClientStatus : int32_t {
  kClientOk = 0,
  kClientNotReached = -1,  ///< nobody listens, no answer in time, unknown host
  kClientRefused = -2,     ///< the server refused: password, peer, unknown service, full
  kClientBadRequest = -3,  ///< an argument the layer cannot use
};

/// One client connection, used from one thread.
class ClientLink {
 public:
  /// Connects to `where`, says hello for `service` as `computer` and proves `password` when the
  /// server asks for one, all within `timeoutMs`.
  ClientStatus connect(const platform::Ipv4Endpoint& where, const std::string& service, const std::string& computer,
                       const std::string& password, int timeoutMs);
  bool connected();
  /// Posts one packet; waits at most `timeoutMs` for room to send it.
  ClientStatus post(const void* data, size_t size, int timeoutMs);
  /// Says bye and closes.
  void close();

 private:
  bool readRecord(Record& out, int timeoutMs);
  ClientStatus sendAll(const std::string& bytes, int timeoutMs);
  platform::TcpSocket socket_;
  RecordReader reader_;
  bool connected_ = false;
};

}  // namespace vek::net
