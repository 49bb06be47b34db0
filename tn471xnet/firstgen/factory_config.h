// FactoryConfig: the factory record of a first-generation board at a known address (model,
// Ethernet address, serial number, firmware and hardware revisions), read after a timed probe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tn471xnet/tn471xnet.h"
#include "vekglib/com_server.h"

namespace vek::tn471x {

/// The box shown when the probe's clock does not work.
constexpr char kProbeClockText[] = "QueryPerformanceCounter doesn't work, swap computer or OS";
constexpr char kProbeClockCaption[] = "BUG";
/// How long the probe reads after its first and after its second request.
constexpr int64_t kProbeFirstMs = 35;
constexpr int64_t kProbeSecondMs = 90;

/// What the probe talks through: the socket and the high-resolution clock.
class ProbeLink {
 public:
  virtual ~ProbeLink() = default;
  /// Opens the socket; false when it cannot be opened.
  virtual bool open() = 0;
  /// Sends the search request to `address` (network order).
  virtual void sendSearch(uint32_t address) = 0;
  /// One waiting datagram and its sender (network order), waiting at most `waitMs`.
  virtual bool receive(int waitMs, std::string& datagram, uint32_t& from) = 0;
  /// The clock in whole milliseconds; false when it does not work.
  virtual bool now(int64_t& ms) = 0;
};
/// The socket on the board port and the steady clock.
std::unique_ptr<ProbeLink> openProbeLink();
/// Makes `make` the way the probe gets its link (null: openProbeLink).
using ProbeLinkMaker = std::unique_ptr<ProbeLink> (*)();
void setProbeLinkMaker(ProbeLinkMaker make);

/// Whether the board at `address` (network order) answers: a datagram from it that deciphers
/// under the board key, within 35 ms of the first request or 90 ms of the second.
bool ProbeBoard(ProbeLink& link, uint32_t address);

class CFactoryConfig : public component::ServerObject<component::DispatchSlots<IFactoryConfig>> {
 public:
  CFactoryConfig(component::ComModule& module, IUnknown* outer);

  const uint8_t* model() const { return model_; }
  uint32_t boardAddress() const { return address_; }

  // ---- IFactoryConfig ----
  HRESULT get_Serial(float* serial) override;
  HRESULT put_Serial(float serial) override;
  HRESULT get_EthernetAddr(BSTR* mac) override;
  HRESULT put_EthernetAddr(BSTR mac) override;
  HRESULT SetConfig(int32_t* result) override;
  HRESULT GetConfig(int32_t* result) override;
  HRESULT get_IPaddress(BSTR* address) override;
  HRESULT put_IPaddress(BSTR address) override;
  HRESULT get_FWGeneration(int16_t* value) override { return getByte(12, value); }
  HRESULT get_FWVersion(int16_t* value) override { return getByte(13, value); }
  HRESULT get_FWBranch(int16_t* value) override { return getByte(14, value); }
  HRESULT get_FWRevision(int16_t* value) override { return getByte(15, value); }
  HRESULT get_HWRevision(int16_t* value) override { return getByte(16, value); }
  HRESULT get_Modell(int32_t* value) override;

 private:
  HRESULT getByte(size_t offset, int16_t* value);

  uint32_t address_ = 0xFFFFFFFFu;
  uint8_t model_[20] = {};
};

}  // namespace vek::tn471x
