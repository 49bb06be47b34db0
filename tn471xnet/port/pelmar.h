// The port object: one second-generation TCP/IP port that a search found, its items as typed
// properties, and the refresh that reads it again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"
#include "port/firmware_progress.h"
#include "port/item_list.h"
#include "tn471xnet/tn471xnet.h"
#include "vekglib/com_server.h"

namespace vek::tn471x {

class CFindPelmar;
class CVEKcomConnection;
class CTCPStream;

/// Item tags of a port.
enum PortTag : uint8_t {
  kTagFoundOnIF = 0x00,
  kTagMac = 0x01,
  kTagSerialText = 0x02,
  kTagSerialNumber = 0x03,
  kTagSubtype = 0x04,
  kTagFeatures = 0x05,
  kTagVEKrealModel = 0x06,
  kTagASMModel = 0x07,
  kTagType = 0x20,
  kTagHardwareVariant = 0x21,
  kTagPromVersion = 0x22,
  kTagVEKrealFeatures = 0x23,
  kTagFirmFeatures = 0x24,
  kTagRunningIP = 0x40,
  kTagFirstConfiguration = 0x46,
  kTagConfIP = 0x60,
  kTagConfMask = 0x61,
  kTagControllerName = 0x66,
  kTagControllerDesc = 0x67,
  kTagDNSname = 0x68,
  kTagAddress = 0x69,
  kTagUseDHCP = 0x6A,
  kTagPasswordLock = 0x6B,
  kTagPassword1 = 0x6C,
  kTagPrimaryPassword = 0x70,
  kTagMainComputer1Name = 0x72,
  kTagMainComputer2Name = 0x73,
  kTagMainComputer1Address = 0x74,
  kTagMainComputer2Address = 0x75,
  kTagProjectName = 0x76,
  kTagMailServerName = 0x77,
  kTagMailServerAddress = 0x78,
  kTagMailReply = 0x79,
  kTagMailUser = 0x7A,
  kTagMailPassword = 0x7B,
  kTagLastConfiguration = 0xFD,
};

class CPelmar : public component::ServerObject<component::DispatchSlots<IPelmar>> {
 public:
  CPelmar(component::ComModule& module, IUnknown* outer);

  /// A port the search has not seen: one reference, held by the caller (the search).
  static CPelmar* CreateFromReply(CFindPelmar* finder, std::string_view items, const platform::Ipv4Endpoint& sender,
                                  bool isLocal, bool byPassword);
  void MergeReply(const platform::Ipv4Endpoint& sender, std::string_view items, bool isLocal, bool byPassword);
  /// Finds this one port again: by `wanted` (its MAC text; empty: item 1's), also asking
  /// `extra` (network order, 0xFFFFFFFF none) directly. Without items afterwards and without
  /// `keep`, the finder forgets it.
  void RefreshPort(std::string wanted, uint32_t extra, bool keep);
  /// A 4-byte item as an address in network order; 0xFFFFFFFF when absent, not 4 bytes or zero.
  uint32_t ItemAddress(uint8_t tag) const;
  /// Item 1 as 12 hexadecimal digits; empty when it is not 6 bytes.
  std::string MacText() const;
  /// The finder's periodic step: the wink request while the wink flag is set, and the
  /// temporary TCP session's keep-alive.
  void WinkStep();

  /// The addresses a commit keeps the port reachable by (host order, 0xFFFFFFFF none): the
  /// kept address, and the temporary address with its mask, gateway and DNS server.
  struct AddressPlan {
    uint32_t kept = 0xFFFFFFFFu;
    uint32_t temp = 0xFFFFFFFFu;
    uint32_t mask = 0xFFFFFFFFu;
    uint32_t gateway = 0xFFFFFFFFu;
    uint32_t dns = 0xFFFFFFFFu;
  };
  /// The plan from the running and configured items; the DNS server only `withDns`.
  AddressPlan PlanAddresses(bool withDns);
  /// The set-configuration payload with the temporary items of `plan`.
  std::string ConfigurationPayload(const AddressPlan& plan) const;
  /// Sends the set-configuration request in its two passes (`destination` host order).
  void SendConfiguration(uint32_t destination, const AddressPlan& plan);
  /// The key of this port's requests: the search password when the port recognised it.
  std::string RequestKey() const;

  void setFinder(CFindPelmar* finder) { finder_ = finder; }
  CFindPelmar* finder() const { return finder_; }
  const PortItems& items() const { return items_; }
  PortItems& items() { return items_; }
  const platform::Ipv4Endpoint& replySender() const { return sender_; }
  bool isLocal() const { return isLocal_; }
  bool searchPasswordRecognized() const { return byPassword_; }

  // ---- IPelmar ----
  HRESULT get_EthernetMAC(BSTR* mac) override;
  HRESULT get_Serial(BSTR* serial) override;
  HRESULT get_Subtype(int16_t* value) override { return number16(kTagSubtype, true, 0, value); }
  HRESULT get_VEKrealModel(int16_t* value) override { return number16(kTagVEKrealModel, false, 0, value); }
  HRESULT get_Features(int32_t* value) override { return number32(kTagFeatures, value); }
  HRESULT get_Type(int16_t* value) override { return number16(kTagType, true, 0, value); }
  HRESULT get_HardwareVariant(int16_t* value) override { return number16(kTagHardwareVariant, true, 0, value); }
  HRESULT get_PromVersion(BSTR* version) override;
  HRESULT get_VEKrealFeatures(int16_t* value) override { return number16(kTagVEKrealFeatures, false, 0, value); }
  HRESULT get_IsValid(VARIANT_BOOL* valid) override;
  HRESULT get_FoundOnIF(int32_t* index) override { return number32(kTagFoundOnIF, index); }
  HRESULT get_IsLocal(VARIANT_BOOL* local) override;
  HRESULT get_OwnTempIPtoken(VARIANT_BOOL* token) override;
  HRESULT get_RunningIP(BSTR* a) override { return address(0x40, a); }
  HRESULT get_RunningMask(BSTR* a) override { return address(0x41, a); }
  HRESULT get_RunningGW1(BSTR* a) override { return address(0x42, a); }
  HRESULT get_RunningGW2(BSTR* a) override { return address(0x43, a); }
  HRESULT get_DHCP_DNS1(BSTR* a) override { return address(0x44, a); }
  HRESULT get_DHCP_DNS2(BSTR* a) override { return address(0x45, a); }
  HRESULT get_UseDHCP(VARIANT_BOOL* v) override { return boolean(kTagUseDHCP, v); }
  HRESULT put_UseDHCP(VARIANT_BOOL v) override;
  HRESULT get_ConfIP(BSTR* a) override { return address(0x60, a); }
  HRESULT put_ConfIP(BSTR a) override { return putAddress(0x60, a); }
  HRESULT get_ConfMask(BSTR* a) override { return address(0x61, a); }
  HRESULT put_ConfMask(BSTR a) override { return putAddress(0x61, a); }
  HRESULT get_ConfGW1(BSTR* a) override { return address(0x62, a); }
  HRESULT put_ConfGW1(BSTR a) override { return putAddress(0x62, a); }
  HRESULT get_ConfGW2(BSTR* a) override { return address(0x63, a); }
  HRESULT put_ConfGW2(BSTR a) override { return putAddress(0x63, a); }
  HRESULT get_ConfDNS1(BSTR* a) override { return address(0x64, a); }
  HRESULT put_ConfDNS1(BSTR a) override { return putAddress(0x64, a); }
  HRESULT get_ConfDNS2(BSTR* a) override { return address(0x65, a); }
  HRESULT put_ConfDNS2(BSTR a) override { return putAddress(0x65, a); }
  HRESULT get_ControllerName(BSTR* t) override { return text(kTagControllerName, t); }
  HRESULT put_ControllerName(BSTR t) override { return putText(kTagControllerName, t); }
  HRESULT get_ProjectName(BSTR* t) override { return text(kTagProjectName, t); }
  HRESULT put_ProjectName(BSTR t) override { return putText(kTagProjectName, t); }
  HRESULT get_ControllerDesc(BSTR* t) override { return text(kTagControllerDesc, t); }
  HRESULT put_ControllerDesc(BSTR t) override { return putText(kTagControllerDesc, t); }
  HRESULT get_PLA(uint8_t* v) override { return addressByte(0, v); }
  HRESULT put_PLA(uint8_t v) override { return putAddressByte(0, v); }
  HRESULT get_ELA(uint8_t* v) override { return addressByte(1, v); }
  HRESULT put_ELA(uint8_t v) override { return putAddressByte(1, v); }
  HRESULT get_DNSname(BSTR* t) override { return text(kTagDNSname, t); }
  HRESULT put_DNSname(BSTR t) override { return putText(kTagDNSname, t); }
  HRESULT get_MainComputer1(BSTR* t) override { return nameOrAddress(0x72, 0x74, t); }
  HRESULT put_MainComputer1(BSTR t) override { return putNameOrAddress(0x72, 0x74, t); }
  HRESULT get_MainComputer2(BSTR* t) override { return nameOrAddress(0x73, 0x75, t); }
  HRESULT put_MainComputer2(BSTR t) override { return putNameOrAddress(0x73, 0x75, t); }
  HRESULT Empty() override;
  HRESULT Refresh() override;
  HRESULT StartWink() override;
  HRESULT StopWink() override { return wink_ = false, VEK_S_OK; }
  HRESULT Commit(VARIANT_BOOL alwaysStartTempSession) override;
  HRESULT ReleaseTempIP() override;
  HRESULT ProlongTempIP() override { return VEK_S_OK; }
  HRESULT get_WillLooseConnection(VARIANT_BOOL* needTempConnect, VARIANT_BOOL* willLoose) override;
  HRESULT get_CommPLA(uint8_t* v) override { return field(commPla_, v); }
  HRESULT put_CommPLA(uint8_t v) override { return commPla_ = v, VEK_S_OK; }
  HRESULT get_CommMinELA(uint8_t* v) override { return field(commMinEla_, v); }
  HRESULT put_CommMinELA(uint8_t v) override { return commMinEla_ = v, VEK_S_OK; }
  HRESULT get_CommMaxELA(uint8_t* v) override { return field(commMaxEla_, v); }
  HRESULT put_CommMaxELA(uint8_t v) override { return commMaxEla_ = v, VEK_S_OK; }
  HRESULT get_TempSessionVEKcomPort(int32_t* port) override;
  HRESULT get_IsEmpty(VARIANT_BOOL* empty) override;
  HRESULT Upgrade(IImageFile* file, VARIANT_BOOL* ok) override;
  HRESULT get_PrimaryPassword(BSTR* t) override { return text(kTagPrimaryPassword, t); }
  HRESULT put_PrimaryPassword(BSTR t) override {
    return guardPasswords() ? putText(kTagPrimaryPassword, t) : VEK_S_FALSE;
  }
  HRESULT get_PasswordLock(VARIANT_BOOL* v) override { return boolean(kTagPasswordLock, v); }
  HRESULT put_PasswordLock(VARIANT_BOOL v) override;
  HRESULT get_ASMModel(int16_t* value) override { return number16(kTagASMModel, false, -1, value); }
  HRESULT LoadFiles(IImageFile* file, VARIANT_BOOL* ok) override;
  HRESULT get_Password1(BSTR* t) override { return text(0x6C, t); }
  HRESULT put_Password1(BSTR t) override { return guardPasswords() ? putText(0x6C, t) : VEK_S_FALSE; }
  HRESULT get_Password2(BSTR* t) override { return text(0x6D, t); }
  HRESULT put_Password2(BSTR t) override { return guardPasswords() ? putText(0x6D, t) : VEK_S_FALSE; }
  HRESULT get_Password3(BSTR* t) override { return text(0x6E, t); }
  HRESULT put_Password3(BSTR t) override { return guardPasswords() ? putText(0x6E, t) : VEK_S_FALSE; }
  HRESULT get_Password4(BSTR* t) override { return text(0x6F, t); }
  HRESULT put_Password4(BSTR t) override { return guardPasswords() ? putText(0x6F, t) : VEK_S_FALSE; }
  HRESULT get_MailServer(BSTR* t) override { return nameOrAddress(0x77, 0x78, t); }
  HRESULT put_MailServer(BSTR t) override { return guardMail() ? putNameOrAddress(0x77, 0x78, t) : VEK_E_FAIL; }
  HRESULT get_MailReply(BSTR* t) override { return text(kTagMailReply, t); }
  HRESULT put_MailReply(BSTR t) override { return guardMail() ? putText(kTagMailReply, t) : VEK_E_FAIL; }
  HRESULT get_MailUser(BSTR* t) override { return base64(kTagMailUser, t); }
  HRESULT put_MailUser(BSTR t) override { return guardMail() ? putBase64(kTagMailUser, t) : VEK_E_FAIL; }
  HRESULT get_MailPassword(BSTR* t) override { return base64(kTagMailPassword, t); }
  HRESULT put_MailPassword(BSTR t) override { return guardMail() ? putBase64(kTagMailPassword, t) : VEK_E_FAIL; }
  HRESULT get_SearchPasswordRecognized(VARIANT_BOOL* recognized) override;
  HRESULT get_FirmFeatures(int32_t* value) override { return number32(kTagFirmFeatures, value); }
  HRESULT Erase() override;
  bool winking() const { return wink_; }
  bool hasTempStream() const { return tempStream_ != nullptr; }
  /// The progress of the last upgrade or site load (null before one).
  const CFirmwareProgress* lastProgress() const { return progress_.get(); }

 protected:
  ~CPelmar() override;

 private:
  const std::string* item(uint8_t tag, int length = -1) const;
  HRESULT number16(uint8_t tag, bool bigEndian, int16_t absent, int16_t* value) const;
  HRESULT number32(uint8_t tag, int32_t* value) const;
  HRESULT address(uint8_t tag, BSTR* out) const;
  HRESULT text(uint8_t tag, BSTR* out) const;
  HRESULT base64(uint8_t tag, BSTR* out) const;
  HRESULT nameOrAddress(uint8_t nameTag, uint8_t addressTag, BSTR* out) const;
  HRESULT boolean(uint8_t tag, VARIANT_BOOL* out) const;
  HRESULT addressByte(int which, uint8_t* out) const;
  static HRESULT field(uint8_t value, uint8_t* out);
  HRESULT putAddress(uint8_t tag, BSTR text);
  HRESULT putText(uint8_t tag, BSTR text);
  HRESULT putBase64(uint8_t tag, BSTR text);
  HRESULT putNameOrAddress(uint8_t nameTag, uint8_t addressTag, BSTR text);
  HRESULT putAddressByte(int which, uint8_t value);
  bool guardPasswords() const;
  bool guardMail() const;
  std::string searchPassword() const;
  /// The transfer's stream, over the temporary TCP session when there is one; the sessions it
  /// stopped are noted for restoring.
  struct Transfer;
  void openTransfer(Transfer& t, TransferMode mode);
  /// Finds the port again after a transfer: up to 10 times until it reports its running address.
  void refindAfterTransfer(uint32_t address, bool keep);
  HRESULT failTransfer(Transfer& t, VARIANT_BOOL* ok);
  void restoreSessions(Transfer& t, uint32_t address, bool keep);

  CFindPelmar* finder_ = nullptr;
  bool isLocal_ = false;
  bool byPassword_ = false;
  platform::Ipv4Endpoint sender_;
  PortItems items_;
  bool wink_ = false;
  std::unique_ptr<CTCPStream> tempStream_;
  CVEKcomConnection* link_ = nullptr;
  uint8_t commPla_ = 0;
  uint8_t commMinEla_ = 0;
  uint8_t commMaxEla_ = 0;
  std::unique_ptr<CFirmwareProgress> progress_;
};

/// The label form of a host name (each part a length byte and its UTF-8 bytes, then a zero
/// byte); false when a part is empty or too long, or the whole is longer than an item holds.
bool LabelForm(std::u16string_view name, std::string& out);
/// A label form read back: false when a label overruns the item or is longer than 200 bytes.
bool ReadLabelForm(std::string_view item, std::string& name);

/// Where one pass of the set-configuration request goes, in order (host order; `destination`
/// 0xFFFFFFFF: none): the first pass starts with the destination, the second with `broadcast`;
/// the reply sender follows when it is an address other than 0, all ones and the destination.
std::vector<uint32_t> ConfigurationTargets(int pass, uint32_t destination, uint32_t replySender, uint32_t broadcast);
/// Where an erase goes: one or two destinations (host order).
std::vector<uint32_t> EraseTargets(bool isLocal, uint32_t runningIP, uint32_t replySender, uint32_t broadcast);

/// The component module, which every object of the component holds a lock on.
component::ComModule& tn471xModule();

}  // namespace vek::tn471x
