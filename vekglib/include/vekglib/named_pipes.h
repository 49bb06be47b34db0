// Named pipes of whole messages: a listener that hands each connected client to the caller's
// factory, and a client that sends messages and queues the ones it receives.
#pragma once

#include <cstdint>

#include "vekglib/bstr.h"
#include "vekglib/com.h"
#include "vekglib/export.h"

/// Result codes of the pipe operations.
constexpr HRESULT VEK_E_BROKEN_PIPE = int32_t(0x8007006Du);
constexpr HRESULT VEK_E_INSUFFICIENT_BUFFER = int32_t(0x8007007Au);
constexpr HRESULT VEK_E_NO_DATA = int32_t(0x800700E8u);
constexpr HRESULT VEK_E_CONNECTION_TERMINATED = int32_t(0x80010006u);
constexpr HRESULT VEK_E_SERVER_DIED = int32_t(0x80010007u);

namespace nsVEKlibNP {

/// {8390DB43-732B-4B5C-9E0B-1D6644AEFB0C}: the listener; releasing the last reference stops it.
constexpr GUID IID_INamedPipeServer = {0x8390DB43, 0x732B, 0x4B5C, {0x9E, 0x0B, 0x1D, 0x66, 0x44, 0xAE, 0xFB, 0x0C}};
struct INamedPipeServer : IUnknown {
 protected:
  ~INamedPipeServer() = default;
};

/// {ACBC97B4-E395-42C6-A558-B6B1F6644BE8}: the listener's side of one connected client.
constexpr GUID IID_IServClient = {0xACBC97B4, 0xE395, 0x42C6, {0xA5, 0x58, 0xB6, 0xB1, 0xF6, 0x64, 0x4B, 0xE8}};
struct IServClient : IUnknown {
  /// Sends `count` bytes as one message.
  virtual HRESULT Send(const void* data, uint32_t count) = 0;
  /// Enters the channel's reads in the listener's loop (the listener does it for new clients).
  virtual HRESULT Register() = 0;

 protected:
  ~IServClient() = default;
};

/// The factory's object for one connected client.
struct ISSConnection : IUnknown {
  virtual void DataReceived(const void* data, uint32_t count) = 0;
  /// The client went; `reason` is always VEK_E_BROKEN_PIPE.
  virtual void Disconnected(HRESULT reason) = 0;

 protected:
  ~ISSConnection() = default;
};

/// The connection factory of a listener: a connection for a new client, or null to refuse it.
struct IServer : IUnknown {
  virtual ISSConnection* NewClient(IServClient* client) = 0;

 protected:
  ~IServer() = default;
};

}  // namespace nsVEKlibNP

namespace VEKlib {

/// {A957F549-3F88-42E2-BA34-9AAB7E891D8F}: a pipe client.
constexpr GUID IID_INamedPipesClient = {0xA957F549, 0x3F88, 0x42E2, {0xBA, 0x34, 0x9A, 0xAB, 0x7E, 0x89, 0x1D, 0x8F}};
struct INamedPipesClient : IUnknown {
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT SetName(const char16_t* name) = 0;
  /// 1 while connected, else 0.
  virtual HRESULT IsConnected(int16_t* connected) = 0;
  /// The size of the oldest queued message (0), or -1 with 1 when none is queued.
  virtual HRESULT NextMessageSize(int32_t* size) = 0;
  /// VEK_E_CONNECTION_TERMINATED when not connected, VEK_E_SERVER_DIED when the write failed.
  virtual HRESULT Send(uint32_t count, const void* data) = 0;
  /// Takes the oldest message into `buffer` (`count` in: its size, out: the message's);
  /// VEK_E_INSUFFICIENT_BUFFER keeps the message, VEK_E_NO_DATA when none came.
  virtual HRESULT Receive(uint32_t* count, void* buffer) = 0;
  /// 1 when already connected; VEK_E_FAIL when the pipe cannot be opened twice, 1 s apart.
  virtual HRESULT Connect() = 0;
  /// 1 when not connected.
  virtual HRESULT Disconnect() = 0;

 protected:
  ~INamedPipesClient() = default;
};

/// What a client tells its creator, in the creating thread.
struct INamedPipesClientSink : IUnknown {
  virtual void Disconnected() = 0;
  virtual void DataArrived() = 0;

 protected:
  ~INamedPipesClientSink() = default;
};

}  // namespace VEKlib

/// A listener on `name` ("Test" and "\\.\pipe\Test" are one pipe), already waiting, whose
/// events the calling thread's main loop serves. Null when it cannot listen.
VEK_API nsVEKlibNP::INamedPipeServer* VEKlibCreateNamedPipeListner(const char16_t* name, int32_t restricted,
                                                                   nsVEKlibNP::IServer* factory);
/// A client of `name`, not yet connected, reporting to the calling thread.
VEK_API VEKlib::INamedPipesClient* VEKlibCreateNamedPipeClient(const char16_t* name,
                                                               VEKlib::INamedPipesClientSink* sink);

// ---- the message-service bridge ----

/// Starts the pipe "VEKmsgServiceBridge" in the calling thread's loop: each client receives one
/// packet per new message of buffers 1, 2 and 3. 1, or 0 when it cannot listen.
VEK_API int32_t VEKserviceStartVEKmsgBridge(void);
/// Stops the bridge and closes its clients; 1 when it ran, else 0.
VEK_API int32_t VEKserviceStopVEKmsgBridge(void);
