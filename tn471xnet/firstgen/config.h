// Config: the network configuration of one first-generation board, sent to the board it finds by
// its serial number, and the upgrade of that board's operating system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tn471xnet/tn471xnet.h"
#include "vekglib/com_server.h"

namespace vek::tn471x {

/// The image file of the TN4710's board.
constexpr char kTarnosFile[] = "SLib:\\VEKflex\\TARNs\\4700\\TN4710.tarnos";
/// The configuration block: its magic, fixed header and largest length (its length field has 16 bits).
constexpr uint16_t kConfigMagic = 0x5AA5;
// A configuration with no routing entries and no allowed masters still needs these 66 bytes, so no
// block is shorter than this.
constexpr size_t kConfigHeaderLength = 66;
constexpr size_t kConfigLongest = 65535;
/// The block travels from byte 24 of the object's configuration record.
constexpr size_t kConfigBlockAt = 24;

/// The prompts and texts of the operations.
constexpr char kNotFoundText[] =
    "Could not find the TARN with the same serial number that once was set up. Locate the TARN or setup another.";
constexpr char kNotAcceptedText[] =
    "Could not send configuration to the TARN. It was found on the network, but did not accept the connection.";
constexpr char kNotOnSubnetText[] =
    "Could not send configuration to the TARN. Its IP address is not on any subnet of this computer. You may have to "
    "revise the PCs IP settings.";
// The number 65535 is typed into the text and does not follow kConfigLongest, so the two have to
// be changed together.
constexpr char kDoesNotFitText[] =
    "The configuration does not fit into the TARN's configuration block of 65535 bytes. Remove routing entries or "
    "allowed masters.";
constexpr char kRedoSetupPrompt[] = "Redo setup";
constexpr char kRedoLoadConfigPrompt[] = "Redo Load Config";
constexpr char kFirmwarePrompt[] = "Firmware upgrade";

// The inline accessors below only read and write members, so setting a property reaches no board
// by itself. BuildBlock turns the members into the block kept in record_, which means a property
// changed afterwards is not in the block until it is built again.
class CConfig
    : public component::ServerObject<component::DispatchSlots<IConfig>, component::IConnectionPointContainer> {
 public:
  CConfig(component::ComModule& module, IUnknown* outer);

  /// Builds the configuration block from the properties; false when the routing or the
  /// allowed-masters table does not fit.
  bool BuildBlock();
  /// The block as last built.
  std::vector<uint8_t> block() const;
  /// The board with the configured serial number (network order), 0 when none answered.
  uint32_t LocateBoard();
  // The pointer leads into record_'s own storage. Anything that resizes the vector can leave it
  // dangling, so fetch it again after a build instead of keeping it.
  const uint8_t* model() const { return record_.data(); }

  // ---- IConfig ----
  HRESULT get_IP_addr(BSTR* address) override { return giveAddress(ip_, address); }
  HRESULT put_IP_addr(BSTR address) override;
  HRESULT get_DefGW1(BSTR* address) override { return giveAddress(gw1_, address); }
  HRESULT put_DefGW1(BSTR address) override { return takeDotted(gw1_, address); }
  HRESULT get_DefGW2(BSTR* address) override { return giveAddress(gw2_, address); }
  HRESULT put_DefGW2(BSTR address) override { return takeDotted(gw2_, address); }
  HRESULT get_Serial(float* serial) override;
  HRESULT put_Serial(float serial) override;
  HRESULT get_PLA(int16_t* value) override { return give(pla_, value); }
  // pla_ and ela_ hold 8 bits while the interface passes 16, so a value such as 300 has no place
  // in them. That is why these two setters go through takeAddressByte and return its result, where
  // take would store blindly.
  HRESULT put_PLA(int16_t value) override { return takeAddressByte(pla_, value); }
  HRESULT get_ELA(int16_t* value) override { return give(ela_, value); }
  HRESULT put_ELA(int16_t value) override { return takeAddressByte(ela_, value); }
  HRESULT get_SubnetMask(BSTR* address) override { return giveAddress(mask_, address); }
  HRESULT put_SubnetMask(BSTR address) override { return takeDotted(mask_, address); }
  HRESULT get_DNSserver1(BSTR* address) override { return giveAddress(dns1_, address); }
  HRESULT put_DNSserver1(BSTR address) override { return takeDotted(dns1_, address); }
  HRESULT get_DNSserver2(BSTR* address) override { return giveAddress(dns2_, address); }
  HRESULT put_DNSserver2(BSTR address) override { return takeDotted(dns2_, address); }
  // A rate such as 38400 is beyond the 32767 that an int16_t can hold, so the baud rate travels in
  // 32 bits and cannot use give and take.
  HRESULT get_baud(int32_t* value) override;
  HRESULT put_baud(int32_t value) override;
  HRESULT get_HostName(BSTR* name) override;
  HRESULT put_HostName(BSTR name) override;
  HRESULT get_DomainName(BSTR* name) override;
  HRESULT put_DomainName(BSTR name) override;
  // The second argument picks the byte in Route::limits: 0 and 1 are the lowest and highest PLA, 2
  // and 3 the lowest and highest ELA. The getter and the setter of a property must pass the same
  // index, or a value written to one limit is read back from another.
  HRESULT get_MRTMinPLA(int16_t n, int16_t* value) override { return giveRoute(n, 0, value); }
  HRESULT put_MRTMinPLA(int16_t n, int16_t value) override { return takeRoute(n, 0, value); }
  HRESULT get_MRTMaxPLA(int16_t n, int16_t* value) override { return giveRoute(n, 1, value); }
  HRESULT put_MRTMaxPLA(int16_t n, int16_t value) override { return takeRoute(n, 1, value); }
  HRESULT get_MRTMinELA(int16_t n, int16_t* value) override { return giveRoute(n, 2, value); }
  HRESULT put_MRTMinELA(int16_t n, int16_t value) override { return takeRoute(n, 2, value); }
  HRESULT get_MRTMaxELA(int16_t n, int16_t* value) override { return giveRoute(n, 3, value); }
  HRESULT put_MRTMaxELA(int16_t n, int16_t value) override { return takeRoute(n, 3, value); }
  HRESULT get_MRTaddr(int16_t n, BSTR* address) override;
  HRESULT put_MRTaddr(int16_t n, BSTR address) override;
  HRESULT get_DHCP(int16_t* value) override { return give(dhcp_, value); }
  // take stores the number as it comes. Code that reads dhcp_ can therefore meet values other than
  // the 0, 1 and 2 offered by the three constants below, and the same holds for slaveMode_ and
  // port_.
  HRESULT put_DHCP(int16_t value) override { return take(dhcp_, value); }
  HRESULT get_DHCP_ALL(int16_t* value) override { return give(int16_t(2), value); }
  HRESULT get_DHCP_IP(int16_t* value) override { return give(int16_t(1), value); }
  HRESULT get_DHCP_OFF(int16_t* value) override { return give(int16_t(0), value); }
  // The count is narrowed to the interface's 16 bits, so it is exact for up to 32767 entries.
  HRESULT get_nMRTentries(int16_t* count) override { return give(int16_t(routes_.size()), count); }
  HRESULT put_nMRTentries(int16_t count) override;
  HRESULT get_nAMentries(int16_t* count) override { return give(int16_t(masters_.size()), count); }
  HRESULT put_nAMentries(int16_t count) override;
  HRESULT get_AMentry(int16_t n, BSTR* address) override;
  HRESULT put_AMentry(int16_t n, BSTR address) override;
  HRESULT get_SlaveMode(int16_t* value) override { return give(slaveMode_, value); }
  HRESULT put_SlaveMode(int16_t value) override { return take(slaveMode_, value); }
  // The three modes are read-only properties, so that scripts can write slaveMode_ by name. The
  // numbers are fixed here and nowhere derived: 0 any master, 1 no master, 2 only those in
  // masters_.
  HRESULT get_Allow_Any_Master(int16_t* value) override { return give(int16_t(0), value); }
  HRESULT get_Allow_No_Master(int16_t* value) override { return give(int16_t(1), value); }
  HRESULT get_Allow_Masters_By_Table(int16_t* value) override { return give(int16_t(2), value); }
  HRESULT get_Port(int16_t* value) override { return give(port_, value); }
  HRESULT put_Port(int16_t value) override { return take(port_, value); }
  // The values do not follow the order of the properties: 0 is PortAuto, 1 is Port3, 2 is
  // PortLocal2 and 3 is PortGlobal2.
  HRESULT get_PortAuto(int16_t* value) override { return give(int16_t(0), value); }
  HRESULT get_PortLocal2(int16_t* value) override { return give(int16_t(2), value); }
  HRESULT get_PortGlobal2(int16_t* value) override { return give(int16_t(3), value); }
  HRESULT get_Port3(int16_t* value) override { return give(int16_t(1), value); }
  HRESULT SendConfig(int32_t inFlags, int32_t* outFlags, BSTR objectName, int32_t* result) override;
  HRESULT get_NoMsgDoSetup(int32_t* value) override;
  HRESULT get_OutflagDoSetup(int32_t* value) override;
  HRESULT Send4710Firmware(int32_t inFlags, int32_t* outFlags, BSTR objectName, int32_t* result) override;

  // ---- IConnectionPointContainer ----
  HRESULT EnumConnectionPoints(void** points) override;
  HRESULT FindConnectionPoint(const GUID& iid, component::IConnectionPoint** point) override;

 private:
  // One routing entry. Each limit is a single byte, 0 to 255, and a new entry starts with all four
  // at 0 and no address. The address stays text here, unlike ip_ and its neighbours, which are
  // held as 32-bit words.
  struct Route {
    uint8_t limits[4] = {};  // MRTMinPLA, MRTMaxPLA, MRTMinELA, MRTMaxELA
    std::string address;
  };

  // T is the type of the member, so an unsigned byte widens without a sign: a PLA of 200 is read
  // as 200, not as -56. A null pointer is answered before anything is written.
  template <class T>
  static HRESULT give(T value, int16_t* out) {
    if (!out) return VEK_E_POINTER;
    *out = int16_t(value);
    return VEK_S_OK;
  }
  static HRESULT take(int16_t& field, int16_t value) {
    field = value;
    return VEK_S_OK;
  }
  static HRESULT takeAddressByte(uint8_t& field, int16_t value);
  static HRESULT giveAddress(uint32_t address, BSTR* out);
  static HRESULT takeDotted(uint32_t& field, BSTR text);
  // `n` selects the entry in routes_ and `which` the byte in its limits, which has room for 0 to 3
  // only.
  HRESULT giveRoute(int16_t n, int which, int16_t* value);
  HRESULT takeRoute(int16_t n, int which, int16_t value);
  void raiseNeedsSetup();
  /// "Could not find a TN4710 TARN with serial ...", unless asked for no message.
  void notFound(const std::string& text, int32_t inFlags, int32_t* outFlags, const char* prompt);

  // Zero is the state before a property is set. The addresses are kept as words, and giveAddress
  // makes the text anew at each read, so a getter need not return the spelling that was put.
  uint32_t ip_ = 0, gw1_ = 0, gw2_ = 0, mask_ = 0, dns1_ = 0, dns2_ = 0;
  // A single-precision float holds every whole number exactly only up to 16777216; beyond that,
  // two neighbouring serial numbers can become the same value.
  float serial_ = 0;
  uint8_t pla_ = 0, ela_ = 0;
  int32_t baud_ = 9600;
  std::string host_, domain_;
  std::vector<Route> routes_;
  // 2 is the value of get_DHCP_ALL, so a new object starts with DHCP for everything.
  int16_t dhcp_ = 2;
  std::vector<std::string> masters_;
  // 0 is the value of get_Allow_Any_Master, so entries in masters_ alone do not select the table;
  // the mode has to be set to 2 as well.
  int16_t slaveMode_ = 0;
  int16_t port_ = 0;
  /// The model record (20 bytes), the fill position, then the block.
  std::vector<uint8_t> record_;
  // The model record takes bytes 0 to 19 and the fill position the four bytes before
  // kConfigBlockAt. A block of the largest length brings the record to 24 + 65535 = 65559 bytes,
  // which is more than 16 bits can count.
  size_t filled_ = 0;
  component::EventSource<_IConfigEvents> events_;
};

}  // namespace vek::tn471x
