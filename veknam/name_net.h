// The network objects of the name service over the network layer: a client and a server whose
// events the layer dispatches to virtual handlers. They live in the layer's own process.
#pragma once

#include <cstdint>

#include "vekglib/veknet_transport.h"
#include "veknam/buffer.h"

namespace vek::nam {

class CVEKnetBase {
 public:
  CVEKnetBase();
  virtual ~CVEKnetBase();
  CVEKnetBase(const CVEKnetBase&) = delete;
  CVEKnetBase& operator=(const CVEKnetBase&) = delete;

  /// Counted from 1; the last Release deletes.
  int32_t AddRef();
  int32_t Release();
  uintptr_t Handle() const { return handle_; }

  virtual void OnConnect(const VEKnetEventRecord& record, int32_t& result) = 0;
  virtual void OnDisconnect(const VEKnetEventRecord& record, int32_t& result) = 0;
  virtual void OnWaitedAnswer(const VEKnetEventRecord& record, int32_t& result);
  /// Fills `answer` with the answer to a sent packet.
  virtual void OnSendPacket(const VEKnetEventRecord& record, CVEKBuffer& answer, int32_t& result) = 0;
  virtual void OnOther(const VEKnetEventRecord& record, int32_t& result);
  virtual void OnPostPacket(const VEKnetEventRecord& record, int32_t& result) = 0;

 protected:
  uintptr_t handle_ = 0;

 private:
  int32_t refs_ = 1;
};

class CVEKnetClient : public CVEKnetBase {
 public:
  /// Refused while connected.
  bool Connect(const char* localName, const char* key, const char* password, uint32_t flags);
  void Disconnect();
  bool IsConnected();
  bool PostPacketAsynch(const CVEKBuffer& packet, uint32_t flags);

  void OnConnect(const VEKnetEventRecord& record, int32_t& result) override;
  void OnDisconnect(const VEKnetEventRecord& record, int32_t& result) override;
  void OnSendPacket(const VEKnetEventRecord& record, CVEKBuffer& answer, int32_t& result) override;
  void OnPostPacket(const VEKnetEventRecord& record, int32_t& result) override;
};

class CVEKnetServer : public CVEKnetBase {
 public:
  /// Refused while started.
  bool Start(const char* key, const char* password, uint32_t flags);
  void Stop();
  int32_t Status() const { return status_; }

  void OnConnect(const VEKnetEventRecord& record, int32_t& result) override;
  void OnDisconnect(const VEKnetEventRecord& record, int32_t& result) override;
  void OnSendPacket(const VEKnetEventRecord& record, CVEKBuffer& answer, int32_t& result) override;
  void OnPostPacket(const VEKnetEventRecord& record, int32_t& result) override;

 private:
  int32_t status_ = 0;
};

/// The server's rule: a packet longer than one byte whose first 16-bit value is 0 invalidates.
bool InvalidatingPacket(const uint8_t* data, uint32_t length);
/// Whether this process runs the name service's network server.
bool NetServerRunning();

}  // namespace vek::nam
