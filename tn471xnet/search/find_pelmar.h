// The port search: the computer's IPv4 addresses, the search by broadcast and directed requests,
// its stop criteria and targets, and what the found ports ask of it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "tn471xnet/tn471xnet.h"
#include "vekglib/com_server.h"

namespace vek::tn471x {

class CPelmar;
class CVEKcomConnection;

/// One entry of the address table; host byte order.
struct AddressEntry {
  uint32_t address = 0;
  uint32_t interfaceIndex = 0;
  uint32_t mask = 0;
  uint32_t broadcast = 0;
};

class CFindPelmar : public component::ServerObject<component::DispatchSlots<IFindPelmar>> {
 public:
  CFindPelmar(component::ComModule& module, IUnknown* outer);

  // ---- what the port objects ask ----
  /// Whether `address` (host order) lies on a subnet of this computer with the same mask.
  bool IsOnLocalSubnet(uint32_t address, uint32_t mask);
  /// A free address (host order) on the link-local or cross-cable network, with its mask;
  /// 0xFFFFFFFF when none.
  uint32_t FindFreeAddress(uint32_t& mask);
  void ForgetPort(const std::string& key, CPelmar* port);
  const std::string& searchPassword() const { return searchPassword_; }
  /// The host's first or second DNS server (host order), 0 when it has none.
  uint32_t dnsServer(int which) const { return which == 0 ? dns1_ : dns2_; }
  /// Whether `port` matches the stop criteria (at least one set, every set one holding).
  bool StopsSearch(CPelmar& port);
  /// The periodic step of the found ports.
  void Tick();
  /// How many ticks ran, and the thread of the last one.
  uint32_t ticks() const { return ticks_; }
  unsigned tickThread() const { return tickThread_; }

  /// The additional targets as they stand (host order, ascending).
  const std::set<uint32_t>& targets() const { return targets_; }
  const std::vector<AddressEntry>& addressTable() {
    loadTable();
    return table_;
  }

  // ---- IFindPelmar ----
  HRESULT get_Domain(BSTR* domain) override;
  HRESULT get_NoOfAddresses(int32_t* count) override;
  HRESULT get_Address(int32_t nIf, BSTR* address) override;
  HRESULT get_SubnetMask(int32_t nIf, BSTR* mask) override;
  HRESULT get_Gateway(int32_t nIf, BSTR* gateway) override;
  HRESULT get_TempIP(int32_t* index) override;
  HRESULT get_UsesDHCP(int32_t nIf, VARIANT_BOOL* dhcp) override;
  HRESULT get_UsesCrossCable(VARIANT_BOOL* value) override;
  HRESULT put_UsesCrossCable(VARIANT_BOOL value) override;
  HRESULT get_DNS_Server(int32_t nIf, int32_t n, BSTR* server) override;
  HRESULT IsValidIP(BSTR text, VARIANT_BOOL* valid) override;
  HRESULT BestIF(BSTR text, int32_t* index) override;
  HRESULT StartTempIP() override;
  HRESULT StopTempIP() override { return VEK_S_OK; }
  HRESULT get_SearchOnlyIf(int32_t* index) override;
  HRESULT put_SearchOnlyIf(int32_t index) override;
  HRESULT get_StopSearchAtSerial(BSTR* text) override { return giveText(stopSerial_, text); }
  HRESULT put_StopSearchAtSerial(BSTR text) override { return takeText(stopSerial_, text); }
  HRESULT get_StopSearchAtController(BSTR* text) override { return giveText(stopController_, text); }
  HRESULT put_StopSearchAtController(BSTR text) override { return takeText(stopController_, text); }
  HRESULT get_StopSearchAtProject(BSTR* text) override { return giveText(stopProject_, text); }
  HRESULT put_StopSearchAtProject(BSTR text) override { return takeText(stopProject_, text); }
  HRESULT get_UseBroadcast(VARIANT_BOOL* value) override;
  HRESULT put_UseBroadcast(VARIANT_BOOL value) override;
  HRESULT get_NoOfFound(int32_t* count) override;
  HRESULT get_FoundPelmar(int32_t x, IPelmar** port) override;
  HRESULT ClearSearch() override;
  HRESULT AlsoSearchIP(BSTR text) override;
  HRESULT AlsoSearchSubnet(BSTR text, BSTR mask) override;
  HRESULT AlsoSearchVEKcomConnected() override;
  HRESULT Search() override;
  HRESULT get_SearchPassword(BSTR* text) override;
  HRESULT put_SearchPassword(BSTR text) override;
  HRESULT get_AdapterName(int32_t nAdapter, BSTR* name) override;
  HRESULT StartTempIPAdapter(int32_t nAdapter) override;

 protected:
  ~CFindPelmar() override;

 private:
  static HRESULT giveText(const std::u16string& value, BSTR* out);
  static HRESULT takeText(std::u16string& value, BSTR text);
  void loadTable();
  /// Adds a temporary link-local address to an adapter (automatic choice for -1): its address
  /// (host order), 0 when none was added or found.
  uint32_t addTemporaryAddress(int32_t adapter);
  void removeTemporaryAddress();
  /// One received datagram: true when its port stops the search.
  bool handleDatagram(const std::string& datagram, const platform::Ipv4Endpoint& sender, int32_t index);
  void releaseAll();
  void rebuildList();

  uint32_t dns1_ = 0;
  uint32_t dns2_ = 0;
  bool usesCrossCable_ = false;
  std::u16string domain_;
  bool tableLoaded_ = false;
  std::vector<AddressEntry> table_;
  uint32_t window_ = 0;
  uint32_t message_ = 0;
  void* timer_ = nullptr;
  CVEKcomConnection* link_ = nullptr;
  uint32_t tempContext_ = 0;
  uint32_t tempAddress_ = 0;
  int32_t searchOnlyIf_ = -1;
  std::u16string stopSerial_, stopController_, stopProject_;
  bool useBroadcast_ = true;
  std::set<uint32_t> targets_;
  std::vector<CPelmar*> found_;
  std::map<std::string, CPelmar*> foundMap_;
  std::string searchPassword_;
  uint32_t ticks_ = 0;
  unsigned tickThread_ = 0;
};

/// Whether a text may be an address or a host name: 1 unless it is empty or holds one of the
/// characters space , : ; < > = ? tab, carriage return, line feed.
bool LooksLikeHost(std::u16string_view text);

}  // namespace vek::tn471x
