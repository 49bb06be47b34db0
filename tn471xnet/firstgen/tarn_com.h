// TarnCom: the first-generation boards found on the local network, one record per board, and
// the change of a board's address, name, controller address and serial number.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "firstgen/tarn_search.h"
#include "tn471xnet/tn471xnet.h"
#include "vekglib/com_server.h"

namespace vek::tn471x {

/// The texts of the commit.
constexpr char kTarnAddressTakenText[] =
    "There is allready a device on the network with the address @addr. This does not have to be an TN4710, or any "
    "other VEK related equipment. Change the configured IP address or change the address of the conflicting device.";
constexpr char kTarnNotVerifiedText[] = "Could not verify the new settings for the TARN. Try Setup again.";
/// The name a board gets for an empty host name.
constexpr char kTarnDefaultHostName[] = "VEK_%PLA%_%ELA%";
/// The data bytes of the echo that checks a new address.
constexpr uint32_t kTarnEchoBytes = 20;

class CTarnCom : public component::ServerObject<component::DispatchSlots<ITarnCom>> {
 public:
  CTarnCom(component::ComModule& module, IUnknown* outer);

  /// The record of board n, null when there is none.
  const TarnRecord* record(int32_t n) const;

  // ---- ITarnCom ----
  HRESULT EnumerateByBroadcast() override;
  HRESULT get_nObjects(int32_t* count) override;
  HRESULT get_EthernetAddress(int32_t nObj, BSTR* mac) override;
  HRESULT get_InetAddr(int32_t nObj, BSTR* address) override;
  HRESULT put_InetAddr(int32_t nObj, BSTR address) override;
  HRESULT get_HostName(int32_t nObj, BSTR* name) override;
  HRESULT put_HostName(int32_t nObj, BSTR name) override;
  HRESULT get_Domain(int32_t nObj, BSTR* domain) override;
  HRESULT put_Domain(int32_t nObj, BSTR domain) override;
  HRESULT SearchAt(BSTR address) override;
  HRESULT CommitChange(int32_t n, int32_t* result) override;
  HRESULT get_PLA(int32_t nObj, int16_t* value) override { return getByte(nObj, kTarnPlaOffset, value); }
  HRESULT put_PLA(int32_t nObj, int16_t value) override { return putByte(nObj, kTarnPlaOffset, value); }
  HRESULT get_ELA(int32_t nObj, int16_t* value) override { return getByte(nObj, kTarnElaOffset, value); }
  HRESULT put_ELA(int32_t nObj, int16_t value) override { return putByte(nObj, kTarnElaOffset, value); }
  HRESULT get_NetMask(int32_t nObj, BSTR* address) override { return getAddress(nObj, kTarnMaskOffset, address); }
  HRESULT put_NetMask(int32_t nObj, BSTR address) override;
  HRESULT get_DefGW(int32_t nObj, BSTR* address) override { return getAddress(nObj, kTarnGatewayOffset, address); }
  HRESULT put_DefGW(int32_t nObj, BSTR address) override { return putResolved(nObj, kTarnGatewayOffset, address); }
  HRESULT get_DNS(int32_t nObj, BSTR* address) override { return getAddress(nObj, kTarnDnsOffset, address); }
  HRESULT put_DNS(int32_t nObj, BSTR address) override { return putResolved(nObj, kTarnDnsOffset, address); }
  HRESULT get_Serial(int32_t nObj, float* serial) override;
  HRESULT put_Serial(int32_t nObj, float serial) override;

 private:
  TarnRecord* find(int32_t n);
  /// Two requests to `address` (network order), replies stored for 1000 and 2000 ms; the list
  /// emptied first when asked, once the socket is open.
  HRESULT search(uint32_t address, bool emptyFirst);
  bool verify(const TarnRecord& record);
  HRESULT getByte(int32_t n, size_t offset, int16_t* value);
  HRESULT putByte(int32_t n, size_t offset, int16_t value);
  HRESULT getAddress(int32_t n, size_t offset, BSTR* address);
  HRESULT putResolved(int32_t n, size_t offset, BSTR address);

  std::map<uint64_t, TarnRecord> boards_;
};

}  // namespace vek::tn471x
