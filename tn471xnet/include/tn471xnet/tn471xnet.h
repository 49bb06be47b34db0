// The interfaces of the component TN471xNet ("Prod:\System\TN471xNet.dll"): the class and
// interface identifiers of its type library and the dual interfaces its hosts bind to early.
// Every member returns an HRESULT; after IUnknown's three and IDispatch's four operations they
// stand in their binding order, a property's get before its put.
#pragma once

#include <cstdint>

#include "vekglib/bstr.h"
#include "vekglib/com.h"
#include "vekglib/com_server.h"

namespace vek::tn471x {

/// The type library "TN4710Net 1.0 Type Library" (TN4710NETLib).
constexpr GUID LIBID_TN4710NETLib = {0x05A6723C, 0x303F, 0x4744, {0x8E, 0x0E, 0x79, 0x33, 0xE9, 0x0C, 0xCF, 0xC5}};

// A CLSID_ value names a class to create, an IID_ or DIID_ value an interface to ask an object
// for. Hosts carry the same values in their own binaries, so a changed digit still compiles here
// and shows only at run time, when the lookup finds nothing.
constexpr GUID DIID_DTarnComEvents = {0xE4F5457B, 0x3484, 0x49C4, {0xBB, 0x1B, 0x2B, 0xD9, 0xD5, 0x06, 0xAE, 0xE7}};
// An interface identifier stands for one exact method table. Inserting, removing or reordering
// methods of IConfig under this same value would leave hosts already built calling the wrong
// entry, so a different table needs a different identifier.
constexpr GUID IID_IConfig = {0xA828F6DD, 0xA56A, 0x415B, {0xAC, 0xED, 0xDF, 0x96, 0x40, 0x13, 0xCD, 0x20}};
constexpr GUID CLSID_TarnCom = {0xDC2DFDBF, 0x3FB9, 0x4ECF, {0x91, 0x5C, 0x3F, 0xC1, 0x79, 0x4A, 0x11, 0xFA}};
constexpr GUID IID_ITarnCom = {0x119CDFDE, 0x2A5C, 0x4776, {0x81, 0x62, 0x13, 0xA2, 0xFF, 0xDC, 0x6C, 0x02}};
// Identifies _IConfigEvents, declared below. The double underscore is the one that ends the prefix
// followed by the one that starts the interface name.
constexpr GUID DIID__IConfigEvents = {0x7B20D2B6, 0x9191, 0x4C83, {0x8B, 0x56, 0xA2, 0x71, 0x55, 0xEE, 0xE4, 0x7A}};
constexpr GUID CLSID_Config = {0x2EE689C5, 0x373B, 0x4A88, {0x92, 0xFD, 0xC1, 0xDF, 0x69, 0xD6, 0x89, 0x23}};
constexpr GUID IID_IFactoryConfig = {0x28CFE33B, 0x69B3, 0x4A31, {0xA7, 0xAD, 0x3A, 0x6B, 0xC2, 0x50, 0xEF, 0x52}};
constexpr GUID CLSID_FactoryConfig = {0x4237C107, 0x72EE, 0x45D4, {0xB2, 0x27, 0x2C, 0xFD, 0x5F, 0xC2, 0xCB, 0xFF}};
// Constants at namespace scope have internal linkage, so each source file that includes this
// header may hold its own copy. Compare identifiers by value, not by address.
constexpr GUID IID_IImageFile = {0xDC3FA45A, 0x63E1, 0x4CEC, {0x9D, 0xC6, 0x2A, 0x27, 0x1B, 0x1A, 0x7E, 0x2B}};
constexpr GUID IID_IPelmar = {0x0494A88A, 0x74B6, 0x4DF7, {0xB0, 0x0D, 0x5A, 0x98, 0x0B, 0xE2, 0xF5, 0x9C}};
constexpr GUID IID_IFindPelmar = {0xD5B67A1E, 0xE3DB, 0x4EE1, {0xBA, 0x72, 0xFE, 0x94, 0xE1, 0x8F, 0x23, 0x73}};
constexpr GUID DIID__IFindPelmarEvents = {0x9F01A5E2, 0x90F1, 0x4615, {0xAF, 0x69, 0xE2, 0xF3, 0x2B, 0x53, 0x8F, 0x04}};
constexpr GUID CLSID_FindPelmar = {0x4FC2B495, 0x7A71, 0x4A28, {0xBF, 0x66, 0x70, 0xC8, 0xFA, 0xCF, 0x78, 0x76}};
constexpr GUID DIID__IPelmarEvents = {0x068639BA, 0x3899, 0x422D, {0xAB, 0x35, 0x3D, 0x98, 0x97, 0xC8, 0x4E, 0x4A}};
// The class and its interface IPelmar have different identifiers. Both are plain GUIDs, so passing
// one where the other belongs compiles and fails only when the call runs.
constexpr GUID CLSID_Pelmar = {0x30710BE4, 0x357F, 0x4F46, {0xAA, 0x19, 0x2B, 0x98, 0xAB, 0xB3, 0x82, 0x17}};
constexpr GUID DIID__IImageFileEvents = {0xF36A6BE2, 0x6130, 0x4564, {0xBF, 0x38, 0x0A, 0xAC, 0x63, 0xDD, 0xFD, 0xD8}};
constexpr GUID CLSID_ImageFile = {0xBDD47383, 0xA99E, 0x49AA, {0xAE, 0x48, 0xAB, 0x02, 0x5F, 0x94, 0x30, 0x6A}};

using vek::component::IDispatch;

/// A port image file: a firmware image or a site archive for a port.
struct IImageFile : IDispatch {
  // The first entry after the seven of IUnknown and IDispatch, hence index 7 counted from zero, at
  // byte 56 of the method table with 8-byte pointers. The HRESULT reports on the call itself while
  // `ok` carries a separate answer, so a host has to look at both.
  virtual HRESULT LoadImage(BSTR fileName, VARIANT_BOOL* ok) = 0;
  // VARIANT_BOOL is a 16-bit number whose usual true value, VARIANT_TRUE, is -1. Some members in
  // this header answer 1 instead, so a host should test for non-zero: a comparison with
  // VARIANT_TRUE would take their 1 for something other than true.
  virtual HRESULT get_IsValid(VARIANT_BOOL* valid) = 0;
  // By COM's rules a BSTR handed out through a pointer belongs to the caller, who has to free it.
  // A BSTR passed in, as to LoadImage, stays the caller's, so an implementation that keeps the
  // text needs its own copy. The same goes for the text properties of the other interfaces.
  virtual HRESULT get_Version(BSTR* version) = 0;
  virtual HRESULT get_ModelType(int16_t* model) = 0;
  virtual HRESULT get_HardwareVariant(int16_t* variant) = 0;

 protected:
  // Protected and not virtual: a host cannot delete an object through the interface, whose
  // lifetime runs on AddRef and Release. A virtual destructor would also add entries to the method
  // table that the hosts' layout does not have.
  ~IImageFile() = default;
};

/// One second-generation TCP/IP port that a search found.
struct IPelmar : IDispatch {
  // Counting starts at index 7 again, because this interface too follows directly on IDispatch.
  // Erase, the last of its 91 methods, is index 97.
  virtual HRESULT get_EthernetMAC(BSTR* mac) = 0;
  virtual HRESULT get_Serial(BSTR* serial) = 0;
  virtual HRESULT get_Subtype(int16_t* value) = 0;
  virtual HRESULT get_VEKrealModel(int16_t* value) = 0;
  virtual HRESULT get_Features(int32_t* value) = 0;
  virtual HRESULT get_Type(int16_t* value) = 0;
  virtual HRESULT get_HardwareVariant(int16_t* value) = 0;
  virtual HRESULT get_PromVersion(BSTR* version) = 0;
  virtual HRESULT get_VEKrealFeatures(int16_t* value) = 0;
  virtual HRESULT get_IsValid(VARIANT_BOOL* valid) = 0;
  virtual HRESULT get_FoundOnIF(int32_t* index) = 0;
  virtual HRESULT get_IsLocal(VARIANT_BOOL* local) = 0;
  virtual HRESULT get_OwnTempIPtoken(VARIANT_BOOL* own) = 0;
  virtual HRESULT get_RunningIP(BSTR* address) = 0;
  virtual HRESULT get_RunningMask(BSTR* address) = 0;
  virtual HRESULT get_RunningGW1(BSTR* address) = 0;
  virtual HRESULT get_RunningGW2(BSTR* address) = 0;
  virtual HRESULT get_DHCP_DNS1(BSTR* address) = 0;
  virtual HRESULT get_DHCP_DNS2(BSTR* address) = 0;
  // The first property here that can also be written; its get and put are indexes 26 and 27. If
  // the two were exchanged, a host built against the old order would call the put when it means to
  // read, and part of its pointer would be taken as the new value.
  virtual HRESULT get_UseDHCP(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseDHCP(VARIANT_BOOL value) = 0;
  virtual HRESULT get_ConfIP(BSTR* address) = 0;
  virtual HRESULT put_ConfIP(BSTR address) = 0;
  virtual HRESULT get_ConfMask(BSTR* address) = 0;
  virtual HRESULT put_ConfMask(BSTR address) = 0;
  virtual HRESULT get_ConfGW1(BSTR* address) = 0;
  virtual HRESULT put_ConfGW1(BSTR address) = 0;
  virtual HRESULT get_ConfGW2(BSTR* address) = 0;
  virtual HRESULT put_ConfGW2(BSTR address) = 0;
  virtual HRESULT get_ConfDNS1(BSTR* address) = 0;
  virtual HRESULT put_ConfDNS1(BSTR address) = 0;
  virtual HRESULT get_ConfDNS2(BSTR* address) = 0;
  virtual HRESULT put_ConfDNS2(BSTR address) = 0;
  virtual HRESULT get_ControllerName(BSTR* text) = 0;
  virtual HRESULT put_ControllerName(BSTR text) = 0;
  virtual HRESULT get_ProjectName(BSTR* text) = 0;
  virtual HRESULT put_ProjectName(BSTR text) = 0;
  virtual HRESULT get_ControllerDesc(BSTR* text) = 0;
  virtual HRESULT put_ControllerDesc(BSTR text) = 0;
  // One byte, so 0 to 255, whereas IConfig and ITarnCom use int16_t for their property of this
  // name. Code shared between the interfaces needs a variable of the right width for each, since
  // writing an int16_t through a pointer to a single byte overruns it.
  virtual HRESULT get_PLA(uint8_t* value) = 0;
  virtual HRESULT put_PLA(uint8_t value) = 0;
  virtual HRESULT get_ELA(uint8_t* value) = 0;
  virtual HRESULT put_ELA(uint8_t value) = 0;
  virtual HRESULT get_DNSname(BSTR* text) = 0;
  virtual HRESULT put_DNSname(BSTR text) = 0;
  virtual HRESULT get_MainComputer1(BSTR* text) = 0;
  virtual HRESULT put_MainComputer1(BSTR text) = 0;
  virtual HRESULT get_MainComputer2(BSTR* text) = 0;
  virtual HRESULT put_MainComputer2(BSTR text) = 0;
  virtual HRESULT Empty() = 0;
  virtual HRESULT Refresh() = 0;
  // StartWink and StopWink have identical signatures, so the compiler cannot notice if their order
  // is exchanged; only the position tells an early-bound host which one it calls.
  virtual HRESULT StartWink() = 0;
  virtual HRESULT StopWink() = 0;
  virtual HRESULT Commit(VARIANT_BOOL alwaysStartTempSession) = 0;
  virtual HRESULT ReleaseTempIP() = 0;
  virtual HRESULT ProlongTempIP() = 0;
  // Unlike the other properties of this interface it takes two pointers, with needTempConnect
  // ahead of the property's own result. Both have the same type, so swapped arguments compile
  // without complaint.
  virtual HRESULT get_WillLooseConnection(VARIANT_BOOL* needTempConnect, VARIANT_BOOL* result) = 0;
  virtual HRESULT get_CommPLA(uint8_t* value) = 0;
  virtual HRESULT put_CommPLA(uint8_t value) = 0;
  virtual HRESULT get_CommMinELA(uint8_t* value) = 0;
  virtual HRESULT put_CommMinELA(uint8_t value) = 0;
  virtual HRESULT get_CommMaxELA(uint8_t* value) = 0;
  virtual HRESULT put_CommMaxELA(uint8_t value) = 0;
  virtual HRESULT get_TempSessionVEKcomPort(int32_t* port) = 0;
  virtual HRESULT get_IsEmpty(VARIANT_BOOL* empty) = 0;
  // The file arrives as an interface pointer, which is why IImageFile is declared ahead of
  // IPelmar. By COM's rules an implementation that keeps the pointer beyond the call has to take
  // its own reference. LoadFiles has the same parameters, so a mix-up of the two compiles.
  virtual HRESULT Upgrade(IImageFile* file, VARIANT_BOOL* ok) = 0;
  virtual HRESULT get_PrimaryPassword(BSTR* text) = 0;
  virtual HRESULT put_PrimaryPassword(BSTR text) = 0;
  virtual HRESULT get_PasswordLock(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_PasswordLock(VARIANT_BOOL value) = 0;
  virtual HRESULT get_ASMModel(int16_t* value) = 0;
  virtual HRESULT LoadFiles(IImageFile* file, VARIANT_BOOL* ok) = 0;
  // The four passwords are separate pairs, not one property with an index, so code that handles
  // them in a loop has to name each member itself.
  virtual HRESULT get_Password1(BSTR* text) = 0;
  virtual HRESULT put_Password1(BSTR text) = 0;
  virtual HRESULT get_Password2(BSTR* text) = 0;
  virtual HRESULT put_Password2(BSTR text) = 0;
  virtual HRESULT get_Password3(BSTR* text) = 0;
  virtual HRESULT put_Password3(BSTR text) = 0;
  virtual HRESULT get_Password4(BSTR* text) = 0;
  virtual HRESULT put_Password4(BSTR text) = 0;
  virtual HRESULT get_MailServer(BSTR* text) = 0;
  virtual HRESULT put_MailServer(BSTR text) = 0;
  virtual HRESULT get_MailReply(BSTR* text) = 0;
  virtual HRESULT put_MailReply(BSTR text) = 0;
  virtual HRESULT get_MailUser(BSTR* text) = 0;
  virtual HRESULT put_MailUser(BSTR text) = 0;
  virtual HRESULT get_MailPassword(BSTR* text) = 0;
  virtual HRESULT put_MailPassword(BSTR text) = 0;
  virtual HRESULT get_SearchPasswordRecognized(VARIANT_BOOL* recognized) = 0;
  virtual HRESULT get_FirmFeatures(int32_t* value) = 0;
  virtual HRESULT Erase() = 0;

 protected:
  ~IPelmar() = default;
};

/// The search for ports on the computer's networks. Its booleans IsValidIP and UsesDHCP answer 1
/// for true.
struct IFindPelmar : IDispatch {
  virtual HRESULT get_Domain(BSTR* domain) = 0;
  virtual HRESULT get_NoOfAddresses(int32_t* count) = 0;
  // An indexed property: nIf selects the entry and the last pointer receives the value. The mask,
  // gateway, DHCP and DNS properties take an nIf as well, so a full picture of one entry needs
  // several calls.
  virtual HRESULT get_Address(int32_t nIf, BSTR* address) = 0;
  virtual HRESULT get_SubnetMask(int32_t nIf, BSTR* mask) = 0;
  virtual HRESULT get_Gateway(int32_t nIf, BSTR* gateway) = 0;
  virtual HRESULT get_TempIP(int32_t* index) = 0;
  virtual HRESULT get_UsesDHCP(int32_t nIf, VARIANT_BOOL* dhcp) = 0;
  virtual HRESULT get_UsesCrossCable(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UsesCrossCable(VARIANT_BOOL value) = 0;
  // Takes two indexes, nIf first and then n. Both are int32_t, so exchanging them compiles and
  // asks for a different entry.
  virtual HRESULT get_DNS_Server(int32_t nIf, int32_t n, BSTR* server) = 0;
  virtual HRESULT IsValidIP(BSTR text, VARIANT_BOOL* valid) = 0;
  virtual HRESULT BestIF(BSTR text, int32_t* index) = 0;
  virtual HRESULT StartTempIP() = 0;
  virtual HRESULT StopTempIP() = 0;
  virtual HRESULT get_SearchOnlyIf(int32_t* index) = 0;
  virtual HRESULT put_SearchOnlyIf(int32_t index) = 0;
  virtual HRESULT get_StopSearchAtSerial(BSTR* text) = 0;
  virtual HRESULT put_StopSearchAtSerial(BSTR text) = 0;
  virtual HRESULT get_StopSearchAtController(BSTR* text) = 0;
  virtual HRESULT put_StopSearchAtController(BSTR text) = 0;
  virtual HRESULT get_StopSearchAtProject(BSTR* text) = 0;
  virtual HRESULT put_StopSearchAtProject(BSTR text) = 0;
  virtual HRESULT get_UseBroadcast(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseBroadcast(VARIANT_BOOL value) = 0;
  virtual HRESULT get_NoOfFound(int32_t* count) = 0;
  // By COM's rules the interface pointer handed out carries a reference, which the caller has to
  // give back with Release.
  virtual HRESULT get_FoundPelmar(int32_t x, IPelmar** port) = 0;
  virtual HRESULT ClearSearch() = 0;
  virtual HRESULT AlsoSearchIP(BSTR text) = 0;
  virtual HRESULT AlsoSearchSubnet(BSTR text, BSTR mask) = 0;
  virtual HRESULT AlsoSearchVEKcomConnected() = 0;
  virtual HRESULT Search() = 0;
  virtual HRESULT get_SearchPassword(BSTR* text) = 0;
  virtual HRESULT put_SearchPassword(BSTR text) = 0;
  virtual HRESULT get_AdapterName(int32_t nAdapter, BSTR* name) = 0;
  // Stands last, not beside StartTempIP. Moving it there would push the 21 methods from StopTempIP
  // to get_AdapterName one index further and break hosts bound to the present order.
  virtual HRESULT StartTempIPAdapter(int32_t nAdapter) = 0;

 protected:
  ~IFindPelmar() = default;
};

/// The configuration of one first-generation board (TARN) and the upgrade of its operating
/// system. Its booleans and result flags answer 1 for true.
struct IConfig : IDispatch {
  virtual HRESULT get_IP_addr(BSTR* address) = 0;
  virtual HRESULT put_IP_addr(BSTR address) = 0;
  virtual HRESULT get_DefGW1(BSTR* address) = 0;
  virtual HRESULT put_DefGW1(BSTR address) = 0;
  virtual HRESULT get_DefGW2(BSTR* address) = 0;
  virtual HRESULT put_DefGW2(BSTR address) = 0;
  // A float holds whole numbers exactly only up to 16777216; 16777217 is already rounded to
  // 16777216. IPelmar hands its serial number out as text, so the two need a conversion before
  // they can be compared.
  virtual HRESULT get_Serial(float* serial) = 0;
  virtual HRESULT put_Serial(float serial) = 0;
  virtual HRESULT get_PLA(int16_t* value) = 0;
  virtual HRESULT put_PLA(int16_t value) = 0;
  virtual HRESULT get_ELA(int16_t* value) = 0;
  virtual HRESULT put_ELA(int16_t value) = 0;
  virtual HRESULT get_SubnetMask(BSTR* address) = 0;
  virtual HRESULT put_SubnetMask(BSTR address) = 0;
  virtual HRESULT get_DNSserver1(BSTR* address) = 0;
  virtual HRESULT put_DNSserver1(BSTR address) = 0;
  virtual HRESULT get_DNSserver2(BSTR* address) = 0;
  virtual HRESULT put_DNSserver2(BSTR address) = 0;
  // A 16-bit integer, as used by most neighbouring numbers, ends at 32767 and could not hold a
  // rate such as 38400, so this one is an int32_t.
  virtual HRESULT get_baud(int32_t* value) = 0;
  virtual HRESULT put_baud(int32_t value) = 0;
  virtual HRESULT get_HostName(BSTR* name) = 0;
  virtual HRESULT put_HostName(BSTR name) = 0;
  virtual HRESULT get_DomainName(BSTR* name) = 0;
  virtual HRESULT put_DomainName(BSTR name) = 0;
  // One table entry is spread over five indexed properties: the two PLA bounds, the two ELA bounds
  // and the address. Changing a whole entry therefore takes five put calls with the same n, and
  // the number of entries is a property of its own, nMRTentries.
  virtual HRESULT get_MRTMinPLA(int16_t n, int16_t* value) = 0;
  virtual HRESULT put_MRTMinPLA(int16_t n, int16_t value) = 0;
  virtual HRESULT get_MRTMaxPLA(int16_t n, int16_t* value) = 0;
  virtual HRESULT put_MRTMaxPLA(int16_t n, int16_t value) = 0;
  virtual HRESULT get_MRTMinELA(int16_t n, int16_t* value) = 0;
  virtual HRESULT put_MRTMinELA(int16_t n, int16_t value) = 0;
  virtual HRESULT get_MRTMaxELA(int16_t n, int16_t* value) = 0;
  virtual HRESULT put_MRTMaxELA(int16_t n, int16_t value) = 0;
  virtual HRESULT get_MRTaddr(int16_t n, BSTR* address) = 0;
  virtual HRESULT put_MRTaddr(int16_t n, BSTR address) = 0;
  // Of the four DHCP properties only this one has a put; the three that follow can only be read.
  // SlaveMode and Port are laid out the same way, each pair followed by read-only properties.
  virtual HRESULT get_DHCP(int16_t* value) = 0;
  virtual HRESULT put_DHCP(int16_t value) = 0;
  virtual HRESULT get_DHCP_ALL(int16_t* value) = 0;
  virtual HRESULT get_DHCP_IP(int16_t* value) = 0;
  virtual HRESULT get_DHCP_OFF(int16_t* value) = 0;
  virtual HRESULT get_nMRTentries(int16_t* count) = 0;
  virtual HRESULT put_nMRTentries(int16_t count) = 0;
  virtual HRESULT get_nAMentries(int16_t* count) = 0;
  virtual HRESULT put_nAMentries(int16_t count) = 0;
  virtual HRESULT get_AMentry(int16_t n, BSTR* address) = 0;
  virtual HRESULT put_AMentry(int16_t n, BSTR address) = 0;
  virtual HRESULT get_SlaveMode(int16_t* value) = 0;
  virtual HRESULT put_SlaveMode(int16_t value) = 0;
  virtual HRESULT get_Allow_Any_Master(int16_t* value) = 0;
  virtual HRESULT get_Allow_No_Master(int16_t* value) = 0;
  virtual HRESULT get_Allow_Masters_By_Table(int16_t* value) = 0;
  virtual HRESULT get_Port(int16_t* value) = 0;
  virtual HRESULT put_Port(int16_t value) = 0;
  virtual HRESULT get_PortAuto(int16_t* value) = 0;
  virtual HRESULT get_PortLocal2(int16_t* value) = 0;
  virtual HRESULT get_PortGlobal2(int16_t* value) = 0;
  virtual HRESULT get_Port3(int16_t* value) = 0;
  // Reports through three channels: the HRESULT, outFlags and result, so an HRESULT of success
  // alone does not settle the outcome. Send4710Firmware has the same parameter list, and
  // exchanging the two would go unnoticed by the compiler.
  virtual HRESULT SendConfig(int32_t inFlags, int32_t* outFlags, BSTR objectName, int32_t* result) = 0;
  virtual HRESULT get_NoMsgDoSetup(int32_t* value) = 0;
  virtual HRESULT get_OutflagDoSetup(int32_t* value) = 0;
  virtual HRESULT Send4710Firmware(int32_t inFlags, int32_t* outFlags, BSTR objectName, int32_t* result) = 0;

 protected:
  ~IConfig() = default;
};

/// The events of a board configuration: the board with the configured serial number could not
/// be reached, so it must be set up again.
struct _IConfigEvents : IDispatch {
  // The call runs the other way from the rest of this header: in COM's event pattern the host
  // implements this interface and the component calls it.
  virtual HRESULT NeedsSetup() = 0;

 protected:
  ~_IConfigEvents() = default;
};

/// The first-generation boards on the local network, one record per board found, and the change
/// of a board's address, name, controller address and serial number.
struct ITarnCom : IDispatch {
  virtual HRESULT EnumerateByBroadcast() = 0;
  virtual HRESULT get_nObjects(int32_t* count) = 0;
  // The members for a single board take nObj to select its record, and get_nObjects gives the
  // number of records. An index a host has stored is tied to the list it was read from, so it
  // should be read anew after another enumeration.
  virtual HRESULT get_EthernetAddress(int32_t nObj, BSTR* mac) = 0;
  virtual HRESULT get_InetAddr(int32_t nObj, BSTR* address) = 0;
  virtual HRESULT put_InetAddr(int32_t nObj, BSTR address) = 0;
  virtual HRESULT get_HostName(int32_t nObj, BSTR* name) = 0;
  virtual HRESULT put_HostName(int32_t nObj, BSTR name) = 0;
  virtual HRESULT get_Domain(int32_t nObj, BSTR* domain) = 0;
  virtual HRESULT put_Domain(int32_t nObj, BSTR domain) = 0;
  virtual HRESULT SearchAt(BSTR address) = 0;
  // The record is selected by n, and the outcome comes back through `result` in addition to the
  // HRESULT.
  virtual HRESULT CommitChange(int32_t n, int32_t* result) = 0;
  virtual HRESULT get_PLA(int32_t nObj, int16_t* value) = 0;
  virtual HRESULT put_PLA(int32_t nObj, int16_t value) = 0;
  virtual HRESULT get_ELA(int32_t nObj, int16_t* value) = 0;
  virtual HRESULT put_ELA(int32_t nObj, int16_t value) = 0;
  virtual HRESULT get_NetMask(int32_t nObj, BSTR* address) = 0;
  virtual HRESULT put_NetMask(int32_t nObj, BSTR address) = 0;
  virtual HRESULT get_DefGW(int32_t nObj, BSTR* address) = 0;
  virtual HRESULT put_DefGW(int32_t nObj, BSTR address) = 0;
  virtual HRESULT get_DNS(int32_t nObj, BSTR* address) = 0;
  virtual HRESULT put_DNS(int32_t nObj, BSTR address) = 0;
  virtual HRESULT get_Serial(int32_t nObj, float* serial) = 0;
  virtual HRESULT put_Serial(int32_t nObj, float serial) = 0;

 protected:
  ~ITarnCom() = default;
};

/// The factory record of a first-generation board at a known address.
struct IFactoryConfig : IDispatch {
  virtual HRESULT get_Serial(float* serial) = 0;
  virtual HRESULT put_Serial(float serial) = 0;
  virtual HRESULT get_EthernetAddr(BSTR* mac) = 0;
  virtual HRESULT put_EthernetAddr(BSTR mac) = 0;
  // SetConfig stands before GetConfig, at indexes 11 and 12, and their signatures are identical.
  // Sorting them into the more usual order would compile, yet a host built earlier that means to
  // call GetConfig would then run SetConfig.
  virtual HRESULT SetConfig(int32_t* result) = 0;
  virtual HRESULT GetConfig(int32_t* result) = 0;
  virtual HRESULT get_IPaddress(BSTR* address) = 0;
  virtual HRESULT put_IPaddress(BSTR address) = 0;
  // This and the properties after it have no put, so a host can read these numbers but not set
  // them through the interface.
  virtual HRESULT get_FWGeneration(int16_t* value) = 0;
  virtual HRESULT get_FWVersion(int16_t* value) = 0;
  virtual HRESULT get_FWBranch(int16_t* value) = 0;
  virtual HRESULT get_FWRevision(int16_t* value) = 0;
  virtual HRESULT get_HWRevision(int16_t* value) = 0;
  virtual HRESULT get_Modell(int32_t* value) = 0;

 protected:
  ~IFactoryConfig() = default;
};

}  // namespace vek::tn471x
