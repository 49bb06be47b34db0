// What the network layer's client and server operations take and give, and a small C++ face
// over them for the layer's users (the name service's network services).
//
// Use. Everything here runs in the layer's thread (the helper process's main thread): in a
// procedure that VEKnetCallInVEKnetProcess runs there, or in a dispatch routine the layer calls.
// Elsewhere the operations answer 0. A program first calls VEKnetStartVEKnet (and at its end
// VEKnetStopVEKnet); then, in the layer's thread:
//
//   Receive:  vek::netlink::Server server;
//             server.start("MYPC{64B78D30-...}", password, dispatch, object);
//             ... the layer calls dispatch(VEKNET_SERVER_POST, record) for each posted packet,
//             in the layer's thread, while the helper's loop runs; server.stop() ends it.
//   Send:     vek::netlink::postOnce("OTHERPC{64B78D30-...}", localName, password, bytes, size)
//             connects (bounded wait), posts one packet and disconnects: 0, or the status below.
//
// A service key is "<computer name><service>", the service beginning at the first "{". The
// computer name says where the server is: an entry of VEK_NET_HOSTS or of the section
// [VEKnet Hosts] of the user's Morvane.ini ("NAME=host:port"), else this machine when it is its
// own name (or empty or "localhost"), else the name looked up as a host. The service says which
// server of that machine's layer takes the client. Packets are at most 65536 bytes.
//
// Passwords. A server with an empty password takes only clients of its own machine (loopback
// peers); with one, any client that proves it (a keyed hash over a fresh nonce; the password
// itself never travels). An empty password given to a create call is replaced by the content of
// the password file named by VEK_NET_PASSWORD_FILE or [VEKnet] PasswordFile, which must be the
// owner's alone (mode 0600): another mode refuses the call with VEKNET_STATUS_BAD_REQUEST.
#pragma once

#include <cstdint>

#include "vekglib/veknet.h"

/// Event numbers of the dispatch routine.
enum : int32_t {
  VEKNET_CLIENT_ANSWER = 0,      ///< not given by this layer
  VEKNET_CLIENT_SEND = 1,        ///< not given by this layer
  VEKNET_CLIENT_POST = 2,        ///< not given by this layer
  VEKNET_CLIENT_CONNECT = 3,     ///< the client's connection was taken (inside the create call)
  VEKNET_CLIENT_DISCONNECT = 4,  ///< the server went (found by VEKnetClientIsConnected)
  VEKNET_SERVER_ANSWER = 5,      ///< not given by this layer
  VEKNET_SERVER_SEND = 6,        ///< not given by this layer
  VEKNET_SERVER_POST = 7,        ///< a client posted a packet: data, length
  VEKNET_SERVER_CONNECT = 8,     ///< a client was taken: connection, computer
  VEKNET_SERVER_DISCONNECT = 9,  ///< a client went
  VEKNET_SERVER_OTHER = 10,      ///< not given by this layer
  VEKNET_CLIENT_OTHER = 11,      ///< not given by this layer
};

/// Status out of the operations (0: done).
enum : int32_t {
  VEKNET_STATUS_OK = 0,
  VEKNET_STATUS_NOT_REACHED = -1,  ///< nobody answered in time, unknown host, link lost
  VEKNET_STATUS_REFUSED = -2,      ///< the server refused: password, peer, unknown service, full
  VEKNET_STATUS_BAD_REQUEST = -3,  ///< an argument or setting the layer cannot use
  VEKNET_STATUS_UNSUPPORTED = -4,  ///< an operation this layer does not have
};

/// A packet given to a post: `length` bytes at `data`.
struct VEKnetBuffer {
  const void* data;
  uint32_t length;
};

/// What a dispatch routine gets (valid only during the call).
struct VEKnetEventRecord {
  uint32_t size;         ///< sizeof(VEKnetEventRecord)
  int32_t event;         ///< as the routine's first argument
  uintptr_t object;      ///< the object given to the create call
  uintptr_t handle;      ///< the client or server
  uint32_t connection;   ///< server events: the client's number on the server
  uint32_t peerAddress;  ///< server events: the client's IPv4 address (127.0.0.1 is 0x7F000001)
  const uint8_t* data;   ///< post events: the packet
  uint32_t length;
  char computer[65];  ///< server events: the computer name the client gave
};

/// Called by the layer in its thread; the answer is not used by this layer.
typedef int32_t (*VEKnetDispatch)(int32_t event, VEKnetEventRecord* record);

/// Flag of the create calls: the service key and names are ANSI texts (the only form here).
constexpr uint32_t VEKNET_FLAG_ANSI = 0x100;

// Arguments of the operations (VEKnet... exports, all uintptr_t; status out last but one or last):
//   VEKnetCreateServer(uintptr_t* out server, object, const char* key, const char* password,
//                      VEKnetDispatch, flags, status)                  -> -1 done, 0 failed
//   VEKnetDestroyServer(server, 0, status)
//   VEKnetServerGetNoOfClients(server, 0, status)                      -> number of clients
//   VEKnetDisconnectServClient(server, connection, 0, status)          -> -1 / 0
//   VEKnetServClientIsConnected(server, connection, 0, status)         -> -1 / 0
//   VEKnetCreateClient2(uintptr_t* out client, object, const char* key, const char* local name,
//                       const char* password, 0, VEKnetDispatch, flags, status) -> -1 / 0
//   VEKnetDestroyClient(client, 0, status)
//   VEKnetClientIsConnected(client, 0, status)                         -> -1 / 0
//   VEKnetClientPostPacketAsynch(client, const VEKnetBuffer*, flags, status, 0) -> -1 / 0
//   VEKnetClientPostPacketSynch: the same (a post has gone to the system when it returns)
// The packet sends that wait for an answer and the server's posts to clients answer 0 with
// VEKNET_STATUS_UNSUPPORTED.

namespace vek::netlink {

/// A server of the layer, in the layer's thread.
class Server {
 public:
  Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() { stop(); }

  /// Starts under `key`; false with `status()` telling why.
  bool start(const char* key, const char* password, VEKnetDispatch dispatch, void* object) {
    if (handle_) return false;
    return VEKnetCreateServer(reinterpret_cast<uintptr_t>(&handle_), reinterpret_cast<uintptr_t>(object),
                              reinterpret_cast<uintptr_t>(key), reinterpret_cast<uintptr_t>(password ? password : ""),
                              reinterpret_cast<uintptr_t>(dispatch), VEKNET_FLAG_ANSI, &status_) != 0;
  }
  void stop() {
    if (handle_) VEKnetDestroyServer(handle_, 0, &status_);
    handle_ = 0;
  }
  int32_t clients() { return handle_ ? VEKnetServerGetNoOfClients(handle_, 0, &status_) : 0; }
  uintptr_t handle() const { return handle_; }
  int32_t status() const { return status_; }

 private:
  uintptr_t handle_ = 0;
  int32_t status_ = 0;
};

/// A client of the layer, in the layer's thread. Connecting waits (boundedly) until the server
/// took the client or refused it.
class Client {
 public:
  Client() = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() { disconnect(); }

  bool connect(const char* key, const char* localName, const char* password, VEKnetDispatch dispatch = nullptr,
               void* object = nullptr) {
    if (handle_) return false;
    return VEKnetCreateClient2(reinterpret_cast<uintptr_t>(&handle_), reinterpret_cast<uintptr_t>(object),
                               reinterpret_cast<uintptr_t>(key),
                               reinterpret_cast<uintptr_t>(localName ? localName : ""),
                               reinterpret_cast<uintptr_t>(password ? password : ""), 0,
                               reinterpret_cast<uintptr_t>(dispatch), VEKNET_FLAG_ANSI, &status_) != 0;
  }
  bool connected() { return handle_ && VEKnetClientIsConnected(handle_, 0, &status_) != 0; }
  bool post(const void* data, uint32_t length) {
    const VEKnetBuffer buffer{data, length};
    return handle_ && VEKnetClientPostPacketAsynch(handle_, reinterpret_cast<uintptr_t>(&buffer), 0, &status_, 0) != 0;
  }
  void disconnect() {
    if (handle_) VEKnetDestroyClient(handle_, 0, &status_);
    handle_ = 0;
  }
  int32_t status() const { return status_; }

 private:
  uintptr_t handle_ = 0;
  int32_t status_ = 0;
};

/// Connects to the server of `key`, posts one packet and disconnects: VEKNET_STATUS_OK, or the
/// status of the step that failed (an unreachable machine: VEKNET_STATUS_NOT_REACHED).
inline int32_t postOnce(const char* key, const char* localName, const char* password, const void* data,
                        uint32_t length) {
  Client client;
  if (!client.connect(key, localName, password)) return client.status() ? client.status() : VEKNET_STATUS_NOT_REACHED;
  if (!client.post(data, length)) return client.status() ? client.status() : VEKNET_STATUS_NOT_REACHED;
  return VEKNET_STATUS_OK;
}

}  // namespace vek::netlink
