// The TCP/IP port of the document's controller.
#include "haldacomm/tcp_port.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "haldacomm/com_sub.h"
#include "haldacomm/module.h"
#include "haldamodel/services.h"
#include "platform/process.h"
#include "tn471xnet/tn471xnet.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/vekcom.h"
#include "toolcommon/wrappers.h"
#include "vekglib/bstr.h"
#include "vekglib/com_server.h"
#include "vekglib/sysinfo.h"
#include "vekglib/text.h"

namespace vek::halda {

using toolcommon::fromAnsi;
using toolcommon::toAnsi;

namespace {

// ---- the component's finder and ports behind the program's interfaces

std::string taken(BSTR text) {
  // Takes over the string: the text is copied before the string is freed, so the caller must not
  // use it afterwards.
  const std::string out = toAnsi(std::u16string(bstrView(text)));
  bstrFree(text);
  return out;
}

// Lends the text as a BSTR for the length of one call and frees it whatever the result, so the
// call must not keep the pointer.
template <class Call>
HRESULT withText(const std::string& text, Call call) {
  BSTR b = bstrAlloc(fromAnsi(text));
  const HRESULT result = call(b);
  bstrFree(b);
  return result;
}

// Owns one reference to the component's image. The constructor adds none, so it takes over the
// reference of its caller, and the destructor releases it.
class ComponentImage final : public PortImage {
 public:
  explicit ComponentImage(tn471x::IImageFile* image) : image_(image) {}
  ~ComponentImage() override { image_->Release(); }
  bool LoadImage(const std::string& fileName) override {
    BSTR name = bstrAlloc(fromAnsi(fileName));
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT result = image_->LoadImage(name, &ok);
    bstrFree(name);
    // The call can succeed and still report a bad file, so both the result code and the flag have
    // to agree.
    return result >= 0 && ok != VARIANT_FALSE;
  }
  bool IsValid() override {
    VARIANT_BOOL valid = VARIANT_FALSE;
    return image_->get_IsValid(&valid) >= 0 && valid != VARIANT_FALSE;
  }
  std::string Version() override {
    BSTR b = nullptr;
    if (image_->get_Version(&b) < 0 || !b) return {};
    const std::string out = toAnsi(std::u16string(bstrView(b)));
    bstrFree(b);
    return out;
  }
  // Lends the pointer without adding a reference; it is good for as long as this object lives.
  tn471x::IImageFile* get() { return image_; }

 private:
  tn471x::IImageFile* image_;
};

// When set, it takes the place of the component in MakePortImage.
ImageMaker imageMaker;

std::unique_ptr<PortImage> componentImage() {
  void* made = nullptr;
  // A component that can not be created gives null, which UpgradePortOS reports as an invalid
  // upgrade file.
  if (component::CreateInstance("TN471xNet.ImageFile", nullptr, tn471x::IID_IImageFile, &made) < 0 || !made)
    return nullptr;
  return std::make_unique<ComponentImage>(static_cast<tn471x::IImageFile*>(made));
}

// Puts one found port behind the program's interface and owns its reference. Result codes do not
// get through: a getter that fails gives an empty text, false or 0, so callers can not tell a
// failure from a value that is really empty.
class ComponentPort final : public FoundPort {
 public:
  explicit ComponentPort(tn471x::IPelmar* port) : port_(port) {}
  ~ComponentPort() override { port_->Release(); }
  std::string EthernetMAC() override { return text(&tn471x::IPelmar::get_EthernetMAC); }
  std::string Serial() override { return text(&tn471x::IPelmar::get_Serial); }
  std::string RunningIP() override { return text(&tn471x::IPelmar::get_RunningIP); }
  std::string RunningMask() override { return text(&tn471x::IPelmar::get_RunningMask); }
  std::string RunningGW1() override { return text(&tn471x::IPelmar::get_RunningGW1); }
  bool UseDHCP() override {
    VARIANT_BOOL b = VARIANT_FALSE;
    return port_->get_UseDHCP(&b) >= 0 && b != VARIANT_FALSE;
  }
  std::string ControllerName() override { return text(&tn471x::IPelmar::get_ControllerName); }
  std::string ControllerDesc() override { return text(&tn471x::IPelmar::get_ControllerDesc); }
  std::string DNSname() override { return text(&tn471x::IPelmar::get_DNSname); }
  bool StartWink() override { return port_->StartWink() >= 0; }
  bool StopWink() override { return port_->StopWink() >= 0; }
  bool Commit(bool always) override { return port_->Commit(always ? VARIANT_TRUE : VARIANT_FALSE) >= 0; }
  uint32_t TempSessionVEKcomPort() override {
    int32_t port = 0;
    // A failed call gives 0, the same value that ResetTcpSettings uses for no session.
    return port_->get_TempSessionVEKcomPort(&port) >= 0 ? uint32_t(port) : 0u;
  }
  void SetControllerName(const std::string& v) override { put(&tn471x::IPelmar::put_ControllerName, v); }
  void SetControllerDesc(const std::string& v) override { put(&tn471x::IPelmar::put_ControllerDesc, v); }
  void SetUseDHCP(bool v) override { port_->put_UseDHCP(v ? VARIANT_TRUE : VARIANT_FALSE); }
  void SetDNSname(const std::string& v) override { put(&tn471x::IPelmar::put_DNSname, v); }
  void SetConfIP(const std::string& v) override { put(&tn471x::IPelmar::put_ConfIP, v); }
  void SetConfMask(const std::string& v) override { put(&tn471x::IPelmar::put_ConfMask, v); }
  void SetConfGW1(const std::string& v) override { put(&tn471x::IPelmar::put_ConfGW1, v); }
  bool WillLooseConnection() override {
    // The component wants both out values; needTemp is not passed on.
    VARIANT_BOOL needTemp = VARIANT_FALSE, result = VARIANT_FALSE;
    return port_->get_WillLooseConnection(&needTemp, &result) >= 0 && result != VARIANT_FALSE;
  }
  bool IsLocal() override { return flag(&tn471x::IPelmar::get_IsLocal); }
  bool IsValid() override { return flag(&tn471x::IPelmar::get_IsValid); }
  int16_t Type() override { return number(&tn471x::IPelmar::get_Type); }
  int16_t VEKrealModel() override { return number(&tn471x::IPelmar::get_VEKrealModel); }
  std::string PromVersion() override { return text(&tn471x::IPelmar::get_PromVersion); }
  bool Upgrade(PortImage& image) override {
    // The component can take just its own image. An image from another maker makes the cast null,
    // and the upgrade returns false without a call.
    auto* file = dynamic_cast<ComponentImage*>(&image);
    VARIANT_BOOL ok = VARIANT_FALSE;
    return file && port_->Upgrade(file->get(), &ok) >= 0 && ok != VARIANT_FALSE;
  }

 private:
  // One helper for the text getters, which differ just in the member pointer; flag and number do
  // the same for their types.
  std::string text(HRESULT (tn471x::IPelmar::*get)(BSTR*)) {
    BSTR b = nullptr;
    if ((port_->*get)(&b) < 0) return {};
    return taken(b);
  }
  void put(HRESULT (tn471x::IPelmar::*set)(BSTR), const std::string& value) {
    withText(value, [&](BSTR b) { return (port_->*set)(b); });
  }
  bool flag(HRESULT (tn471x::IPelmar::*get)(VARIANT_BOOL*)) {
    VARIANT_BOOL b = VARIANT_FALSE;
    return (port_->*get)(&b) >= 0 && b != VARIANT_FALSE;
  }
  int16_t number(HRESULT (tn471x::IPelmar::*get)(int16_t*)) {
    int16_t n = 0;
    return (port_->*get)(&n) >= 0 ? n : int16_t(0);
  }
  tn471x::IPelmar* port_;
};

// Puts the component's search behind the program's interface and owns its reference. Failed counts
// become 0, so loops over addresses or ports then do nothing.
class ComponentFinder final : public PortFinder {
 public:
  explicit ComponentFinder(tn471x::IFindPelmar* finder) : finder_(finder) {}
  ~ComponentFinder() override { finder_->Release(); }
  int32_t NoOfAddresses() override {
    int32_t n = 0;
    return finder_->get_NoOfAddresses(&n) >= 0 ? n : 0;
  }
  std::string SubnetMask(int32_t nIf) override {
    BSTR b = nullptr;
    return finder_->get_SubnetMask(nIf, &b) >= 0 ? taken(b) : std::string();
  }
  void SetUsesCrossCable(bool value) override { finder_->put_UsesCrossCable(value ? VARIANT_TRUE : VARIANT_FALSE); }
  bool IsValidIP(const std::string& text) override {
    VARIANT_BOOL valid = VARIANT_FALSE;
    return withText(text, [&](BSTR t) { return finder_->IsValidIP(t, &valid); }) >= 0 && valid != VARIANT_FALSE;
  }
  void SetStopSearchAtSerial(const std::string& serial) override {
    withText(serial, [&](BSTR t) { return finder_->put_StopSearchAtSerial(t); });
  }
  int32_t NoOfFound() override {
    int32_t n = 0;
    return finder_->get_NoOfFound(&n) >= 0 ? n : 0;
  }
  std::shared_ptr<FoundPort> FoundPelmar(int32_t x) override {
    tn471x::IPelmar* port = nullptr;
    if (finder_->get_FoundPelmar(x, &port) < 0 || !port) return nullptr;
    // Each call makes a new wrapper that owns the reference just received, so two calls with the
    // same index give two objects.
    return std::make_shared<ComponentPort>(port);
  }
  void ClearSearch() override { finder_->ClearSearch(); }
  void AlsoSearchIP(const std::string& text) override {
    withText(text, [&](BSTR t) { return finder_->AlsoSearchIP(t); });
  }
  void AlsoSearchSubnet(const std::string& text, const std::string& mask) override {
    BSTR m = bstrAlloc(fromAnsi(mask));
    withText(text, [&](BSTR t) { return finder_->AlsoSearchSubnet(t, m); });
    // The mask is freed here, after the call, because withText looks after the first text alone.
    bstrFree(m);
  }
  void AlsoSearchVEKcomConnected() override { finder_->AlsoSearchVEKcomConnected(); }
  void Search() override { finder_->Search(); }

 private:
  tn471x::IFindPelmar* finder_;
};

std::unique_ptr<PortFinder> componentFinder() {
  void* made = nullptr;
  if (component::CreateInstance("TN4710Net.FindPelmar", nullptr, tn471x::IID_IFindPelmar, &made) < 0 || !made)
    return nullptr;
  return std::make_unique<ComponentFinder>(static_cast<tn471x::IFindPelmar*>(made));
}

FinderMaker maker;
ComSub::ComSettingsOpener settingsOpener;

// ---- the document's section

const char* kSection = "TcpCfg";

std::string yesNo(bool value) {
  const char* text = VEKlibBoolToString(value ? 1 : 0);
  // Falls back to fixed words when the library gives no text.
  return text ? text : (value ? "Yes" : "No");
}

// Gives the value of a key, or an empty text when the key is missing or undefined; callers can not
// tell these apart from an empty value.
std::string readKey(VEKINTPHANDLE section, const char* key) {
  const char* value = nullptr;
  const char* comment = nullptr;
  VEKINTPOBJECT found = VEKintpGetProfileParamByName(section, key, &value, &comment, "", nullptr, 0);
  // A look-up by name goes on from the last one of that name: a key read before is found by the
  // second look-up.
  if (!found) found = VEKintpGetProfileParamByName(section, key, &value, &comment, "", nullptr, 0);
  if (!found || !value || value == std::string_view(VEKintpGetUndefinedAttr())) return {};
  // For example "a\r\nb\r\n" loses its final line end below, while "a\r\n", where the first line
  // end is also the last, is kept whole.
  std::string text = value;
  // A value of several lines is written as a block, whose reading ends with the line end of its
  // last line; the value itself does not.
  if (text.find("\r\n") != text.size() - 2 && text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
    text.resize(text.size() - 2);
  return text;
}

bool readBool(VEKINTPHANDLE section, const char* key) {
  const std::string text = readKey(section, key);
  return VEKlibStringToBool(text.c_str(), int32_t(0x80000000u), 0) != 0;
}

bool addKey(VEKINTPHANDLE section, const char* key, const std::string& value) {
  VEKINTPOBJECT object = VEKintpNewProfileParam(key, value.c_str(), VEKintpGetUndefinedAttr());
  if (!object) return false;
  if (!VEKintpInsertIntpObjectLast(section, object)) {
    // An object that was inserted belongs to the section; one that was not is still owned here and
    // has to be deleted.
    VEKintpDeleteIntpObject(&object);
    return false;
  }
  return true;
}

/// The program's finder (made at the program's start); without one the operations do nothing.
PortFinder* finder() { return ComSub::Finder.get(); }

/// Takes the found port into the settings and commits it with a temporary session.
void takePort(FoundPort& port) {
  // The running address, mask and gateway are taken, not configured ones. TcpEnabled, HostName and
  // Domain are not filled; ConnectKnownPort sets them afterwards.
  TcpSettingsRecord& t = TcpSettings;
  t.CurrentName = port.ControllerName();
  t.CurrentSN = port.Serial();
  t.IP = port.RunningIP();
  t.CurrentMAC = port.EthernetMAC();
  t.DHCP = port.UseDHCP();
  t.CurrentDesc = port.ControllerDesc();
  t.Subnet = port.RunningMask();
  t.Gateway = port.RunningGW1();
  t.FullDNS = port.DNSname();
  port.Commit(true);
  ComSub::VEKcomPort = port.TempSessionVEKcomPort();
}

}  // namespace

void SetFinderMaker(FinderMaker m) { maker = std::move(m); }
void SetImageMaker(ImageMaker m) { imageMaker = std::move(m); }
std::unique_ptr<PortImage> MakePortImage() { return imageMaker ? imageMaker() : componentImage(); }

namespace ComSub {

// Owns the finder. It is null before CreateFinder and after ReleaseFinder, so users test it first.
std::unique_ptr<PortFinder> Finder;
// True after a reset; cleared once the document names its port by serial and MAC.
bool SearchOnTcpSelect = true;
// Index of the winking port in the finder's list, or -1 for none. It has a meaning just for the
// present finder, so ReleaseFinder resets it too.
int16_t WinkIndex = -1;
bool UpgradeRunning = false;
SearchResultRecord SearchResult;

void ResetTcpSettings() {
  TcpSettings = TcpSettingsRecord{};
  SearchOnTcpSelect = true;
  VEKcomPort = 0;
}

// Writes the settings as one section of the document. The section is filled first and inserted at
// the end; if that fails it still belongs to this function and is deleted.
void SaveTcpCfg(VEKINTPHANDLE document) {
  VEKINTPHANDLE section = VEKintpNewProfileSectionHandle(kSection, VEKintpGetUndefinedAttr(), 0, 0, "");
  if (!section) return;
  const TcpSettingsRecord& t = TcpSettings;
  addKey(section, "TcpEnabled", yesNo(t.TcpEnabled));
  // With TCP/IP off the flag alone is written, and ReadTcpCfg likewise reads no further in that
  // case.
  if (t.TcpEnabled) {
    addKey(section, "DHCP", yesNo(t.DHCP));
    addKey(section, "IP", t.IP);
    addKey(section, "Subnet", t.Subnet);
    addKey(section, "Gateway", t.Gateway);
    addKey(section, "FullDNS", t.FullDNS);
    addKey(section, "HostName", t.HostName);
    addKey(section, "Domain", t.Domain);
    addKey(section, "CurrentName", t.CurrentName);
    addKey(section, "CurrentSN", t.CurrentSN);
    addKey(section, "CurrentMAC", t.CurrentMAC);
    addKey(section, "CurrentDesc", t.CurrentDesc);
  }
  if (!VEKintpInsertIntpHandleLast(document, section)) VEKintpDeleteIntpHandle(&section);
}

bool ReadTcpCfg(VEKINTPHANDLE document) {
  // Comes first so that nothing of an earlier document remains. Without a section the defaults
  // stay, ComKind is not touched and false is returned.
  ResetTcpSettings();
  const char* comment = nullptr;
  VEKINTPHANDLE section = VEKintpGetProfileSectionByName(document, kSection, &comment, nullptr, 0);
  // A second try, as in readKey: a look-up by name goes on from the last one found.
  if (!section) section = VEKintpGetProfileSectionByName(document, kSection, &comment, nullptr, 0);
  if (!section) return false;
  TcpSettingsRecord& t = TcpSettings;
  t.TcpEnabled = readBool(section, "TcpEnabled");
  if (!t.TcpEnabled) {
    ComKind = kSerial;
    return true;
  }
  ComKind = kTcpIp;
  t.DHCP = readBool(section, "DHCP");
  t.IP = readKey(section, "IP");
  t.Subnet = readKey(section, "Subnet");
  t.Gateway = readKey(section, "Gateway");
  t.FullDNS = readKey(section, "FullDNS");
  t.HostName = readKey(section, "HostName");
  t.Domain = readKey(section, "Domain");
  t.CurrentName = readKey(section, "CurrentName");
  t.CurrentSN = readKey(section, "CurrentSN");
  t.CurrentMAC = readKey(section, "CurrentMAC");
  t.CurrentDesc = readKey(section, "CurrentDesc");
  // Serial and MAC together mean that the document knows its port. It is looked up at once, so
  // reading a document can start a search and put questions to the user.
  if (!t.CurrentSN.empty() && !t.CurrentMAC.empty()) {
    SearchOnTcpSelect = false;
    ConnectKnownPort();
  }
  return true;
}

void CreateFinder() {
  // An existing finder is kept, and the settings with it. Making a new one resets TcpSettings, so
  // a caller that needs them has to copy them first.
  if (Finder) return;
  Finder = maker ? maker() : componentFinder();
  if (!Finder) return;
  Finder->SetUsesCrossCable(false);
  ResetTcpSettings();
}

void ReleaseFinder() {
  Finder.reset();
  WinkIndex = -1;
}

void SearchAll() {
  PortFinder* f = finder();
  if (!f) return;
  // Old results go first; indexes from an earlier search have no meaning after this.
  f->ClearSearch();
  f->Search();
}

void SearchAddress(const std::string& address, const std::string& mask) {
  PortFinder* f = finder();
  if (!f) return;
  // Tested before ClearSearch, so a mistyped address leaves the earlier results in place.
  if (!f->IsValidIP(address)) {
    Messages().ShowMessage(address + " is not a valid IP address!");
    return;
  }
  f->ClearSearch();
  // A mask widens the search to the subnet; without one the single address is added.
  if (!mask.empty())
    f->AlsoSearchSubnet(address, mask);
  else
    f->AlsoSearchIP(address);
  f->Search();
}

// Searches for the document's port by what its settings hold and returns the number of ports
// found, or 0 without a finder. The count comes back whether or not a port was committed.
int32_t SearchKnownPort(bool commit) {
  PortFinder* f = finder();
  if (!f) return 0;
  const TcpSettingsRecord& t = TcpSettings;
  f->ClearSearch();
  if (!t.CurrentSN.empty()) f->SetStopSearchAtSerial(t.CurrentSN);
  // Under DHCP the stored address is not used and the port is sought by its DNS name. Otherwise
  // the fixed address is used, with its subnet when a mask is stored.
  if (t.DHCP) {
    if (!t.FullDNS.empty()) f->AlsoSearchIP(t.FullDNS);
  } else if (!t.IP.empty()) {
    if (!t.Subnet.empty())
      f->AlsoSearchSubnet(t.IP, t.Subnet);
    else
      f->AlsoSearchIP(t.IP);
  }
  f->AlsoSearchVEKcomConnected();
  f->Search();
  const int32_t n = f->NoOfFound();
  // A session is opened just for a single find whose serial matches, so another controller's port
  // does not become the current one.
  if (n == 1 && commit) {
    std::shared_ptr<FoundPort> port = f->FoundPelmar(0);
    if (port && SamePort(port->Serial(), t.CurrentSN)) {
      port->Commit(true);
      VEKcomPort = port->TempSessionVEKcomPort();
    }
  }
  return n;
}

// Gives the place of the port in the finder's list, or -1. The index holds until the next search,
// so it should be used at once and not stored.
int32_t FindPortIndex(const std::string& serial, bool newSearch) {
  if (serial.empty()) return -1;
  PortFinder* f = finder();
  if (!f) return -1;
  // Earlier results are used again unless the list is empty or a new search is asked for. With
  // results present and newSearch false, an unlisted port gives -1 without a search.
  if (f->NoOfFound() == 0 || newSearch) {
    f->ClearSearch();
    f->SetStopSearchAtSerial(serial);
    f->AlsoSearchVEKcomConnected();
    f->Search();
  }
  const int32_t n = f->NoOfFound();
  for (int32_t i = 0; i < n; ++i) {
    std::shared_ptr<FoundPort> port = f->FoundPelmar(i);
    if (port && SamePort(port->Serial(), serial)) return i;
  }
  return -1;
}

bool IsOnLocalSubnet() {
  const int32_t index = FindPortIndex(TcpSettings.CurrentSN, false);
  if (index < 0 || !Finder) return false;
  std::shared_ptr<FoundPort> port = Finder->FoundPelmar(index);
  if (!port) return false;
  const std::string mask = port->RunningMask();
  const int32_t n = Finder->NoOfAddresses();
  for (int32_t i = 0; i < n; ++i)
    if (Finder->SubnetMask(i) == mask) return true;
  return false;
}

// Tries the known port quietly first. If exactly one is found and the controller answers a poll,
// nothing else happens; otherwise the user is led through SearchPort. Exceptions end as a message,
// so reading the document goes on.
void ConnectKnownPort() {
  try {
    const int16_t pla = TheModule().GetPla(), ela = TheModule().GetEla();
    // The interactive search makes a fresh finder, which resets the settings: what the
    // document holds is kept when no port is taken, and a taken port is the document's TCP/IP
    // port from then on.
    const TcpSettingsRecord kept = TcpSettings;
    bool searched = false, takenPort = false, cancelled = false;
    if (SearchKnownPort(true) == 1) {
      int32_t error = 0;
      // Goes through VEKcomPort, which SearchKnownPort has just set if the serial matched.
      if (!toolcommon::VEKCOM::PollModule(VEKcomPort, pla, ela, 0x80000000, error,
                                          fromAnsi("Poll " + std::to_string(pla) + ":" + std::to_string(ela)))) {
        searched = true;
        takenPort = SearchPort(cancelled, kept.CurrentSN);
        if (!IsOnLocalSubnet())
          Host().ShowInfo("It seems that the Controller and your computer are using different subnet.");
      }
    } else {
      searched = true;
      takenPort = SearchPort(cancelled, kept.CurrentSN);
    }
    if (!searched) return;
    if (takenPort) {
      // The fresh finder has reset the settings and takePort fills just what the port knows, so
      // these values are put back by hand.
      TcpSettings.TcpEnabled = true;
      TcpSettings.HostName = kept.HostName;
      TcpSettings.Domain = kept.Domain;
      ComKind = kTcpIp;
    } else {
      TcpSettings = kept;
      SearchOnTcpSelect = false;
    }
  } catch (const std::exception& e) {
    Messages().ShowMessage(std::string("The TCP/IP port of the controller can not be looked up: ") + e.what());
  }
}

// Returns true when exactly one port was found and taken. The serial is passed by value:
// CreateFinder resets TcpSettings, which would empty a reference to CurrentSN in the middle of the
// search. cancelled becomes true just for a No to the first question.
bool SearchPort(bool& cancelled, std::string serial) {
  bool result = false;
  try {
    CreateFinder();
    if (!Host().AskYesNo(GetText(4552))) {
      if (Finder) Finder->SetUsesCrossCable(false);
      cancelled = true;
      return false;
    }
    cancelled = false;
    Host().ShowWaitPointer(true);
    // Released and made again, since CreateFinder alone would keep an existing finder with its
    // results.
    ReleaseFinder();
    CreateFinder();
    PortFinder* f = Finder.get();
    if (f) {
      f->ClearSearch();
      f->SetUsesCrossCable(true);
      if (!serial.empty()) f->SetStopSearchAtSerial(serial);
      f->Search();
      const int32_t n = f->NoOfFound();
      if (n == 1) {
        std::shared_ptr<FoundPort> port = f->FoundPelmar(0);
        double given = 0, found = 0;
        const std::string foundSerial = port ? port->Serial() : std::string();
        bool refused = false;
        // The question comes up just when both serials can be read as numbers and differ. Without
        // a wanted serial, or with one that can not be read, the port is taken without asking.
        if (!serial.empty() && SerialNumberValue(serial, given) && SerialNumberValue(foundSerial, found) &&
            given != found) {
          std::string text = GetText(4556);
          // Every "S/N", in any case, names the found port.
          for (size_t at = 0; at + 3 <= text.size();) {
            if (std::toupper((unsigned char)text[at]) == 'S' && text[at + 1] == '/' &&
                std::toupper((unsigned char)text[at + 2]) == 'N') {
              text.replace(at, 3, foundSerial);
              at += foundSerial.size();
            } else {
              ++at;
            }
          }
          // Yes is the refusal here: the port is then not taken.
          refused = Host().AskYesNo(text);
        }
        if (port && !refused) {
          takePort(*port);
          result = true;
        }
      } else if (n == 0) {
        Messages().ShowMessage(GetText(4557));
      } else {
        f->SetUsesCrossCable(false);
        Messages().ShowMessage(GetText(4560));
      }
    }
  } catch (const std::exception&) {
    if (Finder) Finder->SetUsesCrossCable(false);
    result = false;
  }
  // Reached by each outcome after the pointer was switched on, the caught exception included; the
  // early return above leaves before that.
  Host().ShowWaitPointer(false);
  return result;
}

void WinkPort(const std::string& serial) {
  // The old port is stopped first, while its index still fits the list; FindPortIndex below may
  // search again.
  if (WinkIndex >= 0 && Finder) {
    if (std::shared_ptr<FoundPort> port = Finder->FoundPelmar(WinkIndex)) port->StopWink();
  }
  WinkIndex = -1;
  const int32_t index = FindPortIndex(serial, false);
  // An empty serial ends here, so WinkPort with an empty text just stops the winking.
  if (index < 0) return;
  if (std::shared_ptr<FoundPort> port = Finder->FoundPelmar(index)) {
    port->StartWink();
    WinkIndex = int16_t(index);
  }
}

void AllowToolsInFirewall() {
  // The program's entry as the system names it: "Prod:\Program\" + its executable name + ".exe".
  std::string name = platform::currentProgramPath();
  // A path such as "/opt/tool/halda.bin" becomes "halda", and below "Prod:\Program\halda.exe". A
  // name that begins with its sole dot is kept whole.
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  const std::string path =
      toAnsi(toolcommon::VEKlibDLL::TransVirtDrive(fromAnsi("Prod:\\Program\\" + name + ".exe"), 0));
  // No firewall is changed here: the rule that lets the tools reach the TCP/IP ports belongs to
  // the installation, and the library's call only answers.
  VEKlibAllowApplicationInICF(path.c_str(), name.c_str(), 0);
  TraceDebug("The firewall is left as installed; the installer's rule allows " + path + ".");
}

void SetComSettingsOpener(ComSettingsOpener opener) { settingsOpener = std::move(opener); }

void ShowComSettings(int16_t kind) {
  if (!settingsOpener) return;
  // The document counts as modified just when the opener returns true.
  if (settingsOpener(kind)) Host().SetModified();
}

// The tool's numbered texts ("Prod:\Texts\Halda Tool"), as `TesTool.GetText` gives them.
std::string GetText(int number) { return Texts().GetText(number); }

void TraceDebug(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// Turns a serial into a number so that different spellings can be compared. Two forms are known: a
// short one of 3 to 8 characters and a long one of 11 or 12. Other lengths give false, with value
// at 0.
bool SerialNumberValue(const std::string& serial, double& value) {
  value = 0;
  std::string s = serial;
  auto digits = [](const std::string& t) {
    if (t.empty()) return false;
    for (char c : t)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if (s.size() >= 3 && s.size() <= 8) {
    // The short form may start with one letter, and leading zeros do not count: "A00123" gives
    // 123. A serial of zeros alone ends up empty and is refused.
    if (std::isalpha((unsigned char)s[0])) s.erase(0, 1);
    while (!s.empty() && s.front() == '0') s.erase(0, 1);
    if (!digits(s)) return false;
    value = double(std::strtoul(s.c_str(), nullptr, 10));
    return true;
  }
  // Of 12 characters the first is dropped. In the remaining 11, places 1 to 6 and 8 to 10 must be
  // digits; places 0 and 7 are not looked at.
  if (s.size() == 12) s.erase(0, 1);
  if (s.size() != 11 || !digits(s.substr(1, 6)) || !digits(s.substr(8, 3))) return false;
  auto number = [&](size_t at, size_t n) { return std::atoi(s.substr(at, n).c_str()); };
  // "A050312-045" gives 5 * 1000000 + (2 * 32 + 12) * 1000 + 45 = 5076045.
  value =
      double(number(1, 2)) * 1000000.0 + double((number(3, 2) - 1) * 32 + number(5, 2)) * 1000.0 + double(number(8, 3));
  return true;
}

bool SamePort(const std::string& a, const std::string& b) {
  double x = 0, y = 0;
  // Serials that can not be read never match, not even when both texts are equal.
  return SerialNumberValue(a, x) && SerialNumberValue(b, y) && x == y;
}

}  // namespace ComSub

}  // namespace vek::halda
