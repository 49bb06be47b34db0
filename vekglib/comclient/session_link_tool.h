// The tool's end of a session link, for the library and its tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "comclient/session_rings.h"
#include "vekglib/components.h"

namespace vek::link {

/// Calls the callback that a record from the server names; short records and codes that are not
/// for the tool are ignored. Echo records go to the callbacks here too.
void decodeCallback(const uint8_t* data, uint32_t length, IVEKscanCallbacks& to);
/// The record of CreatePort (code 8) or Call (code 18).
RecordWriter encodePortRequest(uint16_t code, uint32_t channel, uint32_t channelWord2, uint32_t request1,
                               uint32_t request2, uint8_t pla, uint8_t ela, const char16_t* text1,
                               const char16_t* text2, const char16_t* text3);
/// The records of a route list, at most 505 entries each.
std::vector<RecordWriter> encodeRoutes(uint16_t code, uint32_t port, uint32_t count, const uint16_t* entries);

/// The tool end: requests out, callbacks in.
class CVEKscanClient final : public CServerPipeConnection, public component::ComObject<IVEKscanAPI> {
 public:
  CVEKscanClient(PipeLinkBlock* link, IVEKscanCallbacks* callbacks);

  /// The link's count is the object's.
  uint32_t AddRef() override;
  uint32_t Release() override;
  bool EndSession() override;
  bool SetMsgAttrib(uint32_t thread) override;
  bool Echo(uint32_t word1, uint32_t word2) override;
  bool GetAllChannels() override;
  bool CreatePort(uint32_t channel, uint32_t channelWord2, uint32_t request1, uint32_t request2, uint8_t pla,
                  uint8_t ela, const char16_t* text1, const char16_t* text2, const char16_t* text3) override;
  bool AddRefPort(uint32_t port) override;
  bool ReleasePort(uint32_t port) override;
  bool AddDynamicRoute(uint32_t port, uint32_t count, const uint16_t* entries) override;
  bool RemoveDynamicRoute(uint32_t port, uint32_t count, const uint16_t* entries) override;
  bool GetChannelOfController(uint8_t pla, uint8_t ela) override;
  bool Call(uint32_t channel, uint32_t channelWord2, uint32_t request1, uint32_t request2, uint8_t pla, uint8_t ela,
            const char16_t* number, const char16_t* password, const char16_t* station) override;
  bool Break(uint8_t pla, uint8_t ela, uint32_t modem) override;
  bool Activate() override;
  bool Deactivate() override;
  int32_t Hold() override;
  int32_t Unhold() override;
  bool GetAllConnectedPorts(uint8_t kind) override;
  bool GetStaticRoute(uint8_t pla, uint8_t ela) override;

  void OnRecord(const uint8_t* data, uint32_t length) override;
  /// After a refused handshake: takes back what the records nobody will read hold.
  void reclaimUnsent();

 private:
  ~CVEKscanClient() override;
  bool send(const RecordWriter& record, bool defer = false);
  bool sendRoutes(uint16_t code, uint32_t port, uint32_t count, const uint16_t* entries);
  /// Sends an echo and pumps messages until it came back (or the server has gone).
  bool echoWait();

  IVEKscanCallbacks* callbacks_;
  std::atomic<int32_t> hold_{0};
  std::map<uint32_t, volatile bool*> waits_;  ///< guarded by the incoming buffer's lock
  uint32_t nextToken_ = 0;
};

/// Opens a link of `kind` (0 tool, 1 scanner); null when refused.
IVEKscanAPI* connect(IVEKscanCallbacks* callbacks, uint8_t kind);
/// The route of PLA:ELA as the server gives it; false for type 4 or without a server.
bool getStaticRoute(uint8_t pla, uint8_t ela, int16_t& publicType, std::u16string& address, std::u16string& port);

}  // namespace vek::link
