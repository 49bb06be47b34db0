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

/// An operating-system image for a TCP/IP port (the TN471xNet image file).
class PortImage {
 public:
  virtual ~PortImage() = default;
  virtual bool LoadImage(const std::string& fileName) = 0;
  virtual bool IsValid() = 0;
  virtual std::string Version() = 0;
};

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

  // What the setup and the upgrade use. The setters change the object only; `Commit` writes
  // them into the port. The stand-ins are those of a port that refuses everything.
  virtual void SetControllerName(const std::string&) {}
  virtual void SetControllerDesc(const std::string&) {}
  virtual void SetUseDHCP(bool) {}
  virtual void SetDNSname(const std::string&) {}
  virtual void SetConfIP(const std::string&) {}
  virtual void SetConfMask(const std::string&) {}
  virtual void SetConfGW1(const std::string&) {}
  /// True when this computer loses the port with the settings put into the object.
  virtual bool WillLooseConnection() { return false; }
  /// True when the port was found on this computer's own subnet.
  virtual bool IsLocal() { return false; }
  virtual bool IsValid() { return false; }
  virtual int16_t Type() { return 0; }
  virtual int16_t VEKrealModel() { return 0; }
  virtual std::string PromVersion() { return {}; }
  /// Moves the image into the port; false when the port did not take it.
  virtual bool Upgrade(PortImage&) { return false; }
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

/// Makes an empty image file: the component's "TN471xNet.ImageFile" unless a test installs
/// another maker (an empty one: the component's again). Null when it cannot be made.
using ImageMaker = std::function<std::unique_ptr<PortImage>()>;
void SetImageMaker(ImageMaker maker);
std::unique_ptr<PortImage> MakePortImage();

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

/// Writes the document's TCP/IP settings and names into the port of `CurrentSN` and marks the
/// controller for a cold start; true when the port took them and the controller answered.
bool SetupPort();
/// The address the controller behind the current port answers to: 254:30, 254:254, or the
/// address the controller at 255:30 or 255:31 holds in its system segment.
bool FindControllerAddress(int16_t& pla, int16_t& ela);
/// Asks, and moves the document and its project from the old address to the new one.
void AdoptControllerAddress(int16_t oldPla, int16_t oldEla, int16_t newPla, int16_t newEla);
/// Upgrades the operating system of the found port with that serial number from its image file.
void UpgradePortOS(const std::string& serial);
/// "<SLIB:>VEKreal\<type>.TcpIpPortOS"; empty when "SLIB:" does not translate.
std::string UpgradeFileName(int16_t portType);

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
