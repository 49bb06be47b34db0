// The server's end of a session link: the handshake item that makes it, the requests it decodes
// into calls on the server's callbacks, and the replies it encodes for the tool.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "vekglib/comclient.h"
#include "vekglib/components.h"
#include "vekglib/session_link.h"

namespace vek::server {

/// Where the link's log lines go (the message system, attributes 0x40000022, by default).
using LinkLog = std::function<void(const std::string& line)>;

/// Calls the callback that a record from the tool names, as "VEKcom link <address>: ..." log
/// lines name them. A message thread that SetMsgAttrib names is checked before it is used, and
/// the reference the tool added for it is released. Short records and unknown codes are ignored.
void decodeRequest(const uint8_t* data, uint32_t length, IVEKcom32Callbacks& to, const std::string& address,
                   const LinkLog& log);

/// The server end of one link.
class CVEKcomServer final : public link::CClientPipeConnection, public component::ComObject<IVEKcomAPI> {
 public:
  CVEKcomServer(link::PipeLinkBlock* link, uint32_t clientPid);

  /// The link's count is the object's.
  uint32_t AddRef() override;
  uint32_t Release() override;
  void RegisterCallbacks(IVEKcom32Callbacks* callbacks) override;
  void CloseSession() override;
  int32_t GetLinkKind() override;
  bool ReportFlag(bool flag) override;
  bool ReportFlagText(bool flag, const char16_t* text) override;
  bool Echo(uint32_t word1, uint32_t word2) override;
  bool Channel(uint32_t channel, uint32_t channelWord2, uint8_t publicType, const char16_t* name,
               const char16_t* attributes) override;
  bool CreatePortAck(uint32_t request1, uint32_t request2, uint32_t port, uint8_t success,
                     const char16_t* text) override;
  bool NewConnection(uint32_t modem, uint8_t pla, uint8_t ela, uint8_t detail, const char16_t* text) override;
  bool CallStatusChange(uint32_t modem, uint8_t detail, uint8_t pla, uint8_t ela, const char16_t* text) override;
  bool ChannelOfController(uint8_t pla, uint8_t ela, uint32_t channel, uint32_t channelWord2) override;
  bool PortEnum(uint32_t port, uint32_t channel, uint32_t channelWord2, uint8_t pla, uint8_t ela,
                const char16_t* portText) override;
  bool StaticRoute(uint8_t pla, uint8_t ela, uint8_t publicType, uint32_t channel, uint32_t channelWord2,
                   const char16_t* address, uint32_t port, const char16_t* portText) override;

  void OnSignalled() override;
  void OnRecord(const uint8_t* data, uint32_t length) override;
  void ClientDied() override;

  /// The link's address in its log lines.
  const std::string& address() const { return address_; }
  /// Replaces where the log lines go (tests).
  static void setLogForTesting(LinkLog log);

 private:
  ~CVEKcomServer() override;
  bool reply(const link::RecordWriter& record);
  void log(const std::string& text) const;

  std::string address_;
  IVEKcom32Callbacks* callbacks_ = nullptr;
  std::atomic<bool> died_{false};
};

/// Builds the server end for a handshake item: null when the item names no link of a live
/// tool process, or the end cannot be made.
IVEKcomAPI* connectClient(const GLibComReq& item);

/// What the server builds for an accepted link: its callbacks for the link of `kind`.
using ClientFactory = std::function<IVEKcom32Callbacks*(IVEKcomAPI* link, int32_t kind)>;
/// Serves a handshake item: connects, asks the link kind, builds the client with `factory`,
/// registers it and completes the tool's block (first message byte 1 when accepted, 0 when not).
/// The accepted link, or null.
IVEKcomAPI* serveHandshake(const GLibComReq& item, const ClientFactory& factory);

}  // namespace vek::server

/// The server end for a handshake item of code 8; null when it cannot be created.
VEK_API IVEKcomAPI* VEKcom32_ConnectClient(const GLibComReq* item);
