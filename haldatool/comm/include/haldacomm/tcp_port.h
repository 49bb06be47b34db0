// The TCP/IP port of the document's controller: the document's section `TcpCfg`, the one port
// finder of the program and its found ports, the look-up of the known port after a document is
// read, the interactive search, wink, the firewall entry and the texts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vekglib/intp_api.h"

namespace vek::halda {

/// A port the finder found (the members of the TN471xNet port object that HaldaTool uses).
class FoundPort {
 public:
  virtual ~FoundPort() = default;
  virtual std::string EthernetMAC() = 0;
  virtual std::string Serial() = 0;
  virtual std::string RunningIP() = 0;
  virtual std::string RunningMask() = 0;
  virtual std::string RunningGW1() = 0;
  virtual bool UseDHCP() = 0;
  virtual std::string ControllerName() = 0;
  virtual std::string ControllerDesc() = 0;
  virtual std::string DNSname() = 0;
  virtual bool StartWink() = 0;
  virtual bool StopWink() = 0;
  virtual bool Commit(bool alwaysStartTempSession) = 0;
  virtual uint32_t TempSessionVEKcomPort() = 0;
};

/// The port finder (the members of the TN471xNet finder that HaldaTool uses).
class PortFinder {
 public:
  virtual ~PortFinder() = default;
  virtual int32_t NoOfAddresses() = 0;
  virtual std::string SubnetMask(int32_t nIf) = 0;
  virtual void SetUsesCrossCable(bool value) = 0;
  virtual bool IsValidIP(const std::string& text) = 0;
  virtual void SetStopSearchAtSerial(const std::string& serial) = 0;
  virtual int32_t NoOfFound() = 0;
  /// Null for an index outside the found list.
  virtual std::shared_ptr<FoundPort> FoundPelmar(int32_t x) = 0;
  virtual void ClearSearch() = 0;
  virtual void AlsoSearchIP(const std::string& text) = 0;
  virtual void AlsoSearchSubnet(const std::string& text, const std::string& mask) = 0;
  virtual void AlsoSearchVEKcomConnected() = 0;
  virtual void Search() = 0;
};

/// Makes the program's finder: the component's "TN4710Net.FindPelmar" unless a test installs
/// another maker (an empty one: the component's again). Null when it cannot be made.
using FinderMaker = std::function<std::unique_ptr<PortFinder>()>;
void SetFinderMaker(FinderMaker maker);

/// The port chosen in the search dialog.
struct SearchResultRecord {
  std::string Name, Serial, IP, Subnet, Gateway, MAC;
  bool DHCP = false;
  std::string Desc, DNSName;
};

namespace ComSub {

extern std::unique_ptr<PortFinder> Finder;
extern bool SearchOnTcpSelect;
/// Index of the winking port in the finder's found list; -1 none.
extern int16_t WinkIndex;
extern bool UpgradeRunning;
extern SearchResultRecord SearchResult;

void ResetTcpSettings();
/// Appends the section "TcpCfg" to the document.
void SaveTcpCfg(VEKINTPHANDLE document);
/// True when the document has a section "TcpCfg".
bool ReadTcpCfg(VEKINTPHANDLE document);
void CreateFinder();
void ReleaseFinder();
void SearchAll();
void SearchAddress(const std::string& address, const std::string& mask);
int32_t SearchKnownPort(bool commit);
int32_t FindPortIndex(const std::string& serial, bool newSearch);
bool IsOnLocalSubnet();
void ConnectKnownPort();
bool SearchPort(bool& cancelled, std::string serial);
void WinkPort(const std::string& serial);
void AllowToolsInFirewall();
/// Opens the communication settings dialog through the opener the window part installs; true
/// when the dialog's OK changed the settings (the document is then marked modified).
void ShowComSettings(int16_t kind);
using ComSettingsOpener = std::function<bool(int16_t kind)>;
void SetComSettingsOpener(ComSettingsOpener opener);
std::string GetText(int number);
void TraceDebug(const std::string& text);

/// Two serial numbers name the same port: both convert and give the same number. The
/// comparison is exact, where the controller's single real would make neighbouring dated
/// serials equal.
bool SamePort(const std::string& a, const std::string& b);
/// The exact number of a serial text ("A123" → 123, "xx1701010004" → 17 001 004); false when
/// it does not convert.
bool SerialNumberValue(const std::string& serial, double& value);

}  // namespace ComSub

}  // namespace vek::halda
