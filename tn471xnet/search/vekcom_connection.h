// The link of the component to the communication server: the addresses of the server's network
// lines for a search, and a temporary network session to a port with routes to its controllers.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "vekglib/components.h"
#include "vekglib/session_link.h"

namespace vek::tn471x {

/// {66F8E5F5-C7CC-4395-91F7-ADCF6437B8A8}
constexpr GUID IID_IVEKscanCallbacks = {0x66F8E5F5, 0xC7CC, 0x4395, {0x91, 0xF7, 0xAD, 0xCF, 0x64, 0x37, 0xB8, 0xA8}};

/// The description of the temporary session's port.
constexpr char16_t kTempSessionDescription[] = u"Temporary Network VEKline session";

class CVEKcomConnection : public component::ComObject<IVEKscanCallbacks> {
 public:
  /// Its count starts at 1, the owner's reference. `targets` (host-order addresses) is where
  /// CollectChannelAddresses inserts; null for a port object's link.
  explicit CVEKcomConnection(std::set<uint32_t>* targets);

  /// Adds the addresses of the server's connected network lines to the targets.
  void CollectChannelAddresses();
  /// Opens a temporary session to `address` (network order) and routes p:e1 to p:e2 to it: the
  /// server's port number, 0 when none was opened.
  uint32_t OpenTempSession(uint32_t address, uint8_t pla, uint8_t lowestEla, uint8_t highestEla,
                           const std::u16string& password);
  void CloseTempSession();

  const std::set<uint32_t>& channelAddresses() const { return channels_; }
  uint32_t tempPort() const { return tempPort_; }
  bool linked() const { return link_ != nullptr; }
  /// How long OpenTempSession waits at most for the server's answer (ours: a server that dies
  /// does not leave the caller waiting for ever).
  static void setAnswerLimitMs(int ms);

  // ---- IVEKscanCallbacks, in their slot order ----
  void ReportFlag(bool) override {}
  void ReportFlagText(bool, const char16_t*) override {}
  /// The answer to an echo request; the link's synchronous requests end by themselves.
  void Echo(uint32_t word1, uint32_t word2) override;
  /// The link identity: a network channel (public type 0) of the server.
  void Channel(uint32_t channel, uint32_t channelWord2, uint8_t publicType, const char16_t* name,
               const char16_t* attributes) override;
  /// The temporary port opened, for the waiting call `request1` names.
  void CreatePortAck(uint32_t request1, uint32_t request2, uint32_t port, uint8_t success,
                     const char16_t* text) override;
  void NewConnection(uint32_t, uint8_t, uint8_t, uint8_t, const char16_t*) override {}
  void CallStatusChange(uint32_t, uint8_t, uint8_t, uint8_t, const char16_t*) override {}
  void ChannelOfController(uint8_t, uint8_t, uint32_t, uint32_t) override {}
  /// One connected port: its address text is a channel address.
  void PortEnum(uint32_t port, uint32_t channel, uint32_t channelWord2, uint8_t pla, uint8_t ela,
                const char16_t* portText) override;
  void StaticRoute(uint8_t, uint8_t, uint8_t, uint32_t, uint32_t, const char16_t*, uint32_t, const char16_t*) override {
  }

 protected:
  ~CVEKcomConnection() override;

 private:
  bool open();
  void releaseLink();
  /// Waits, at most as long as for the port, until the server has answered an echo written after
  /// everything before it on the link: then it has dealt with all of that.
  bool waitForServer();

  IVEKscanAPI* link_ = nullptr;
  std::set<uint32_t> channels_;
  uint32_t identity1_ = 0;
  uint32_t identity2_ = 0;
  uint32_t tempPort_ = 0;
  std::set<uint32_t>* targets_;
  /// The calls waiting for an answer, by the id that travels in the request words.
  uint32_t nextWait_ = 1;
  uint32_t waitingId_ = 0;
  uint32_t waitingPort_ = 0;
  bool answered_ = false;
  uint32_t echoId_ = 0;
  bool echoed_ = false;
};

}  // namespace vek::tn471x
