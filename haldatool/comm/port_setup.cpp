// What changes the TCP/IP port or the document once a port has been found: the setup of the
// port's settings, the controller address behind the port and its adoption, and the upgrade of
// the port's operating system.
#include <cctype>
#include <exception>

#include "haldacomm/com_sub.h"
#include "haldacomm/mod_proj.h"
#include "haldacomm/module.h"
#include "haldacomm/module_cls.h"
#include "haldacomm/tcp_port.h"
#include "haldamodel/services.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/vekcom.h"
#include "toolcommon/wrappers.h"
#include "vekglib/loops.h"

namespace vek::halda {

using toolcommon::fromAnsi;
using toolcommon::toAnsi;
namespace V = toolcommon::VEKCOM;

namespace {

// A negative index, which FindPortIndex gives for an unknown serial, and a finder that is not made
// yet both end as null, so callers test one thing.
std::shared_ptr<FoundPort> foundPort(int32_t index) {
  if (index < 0 || !ComSub::Finder) return nullptr;
  return ComSub::Finder->FoundPelmar(index);
}

void showError(const std::string& text) { Messages().ShowMessage(text); }

/// Every "PLA:ELA", in any case, becomes the address.
std::string withAddress(std::string text, int16_t pla, int16_t ela) {
  // With 254 and 30, "Address PLA:ELA" becomes "Address 254:30". A text shorter than the seven
  // characters of the tag never enters the loop.
  static const std::string kTag = "PLA:ELA";
  const std::string address = std::to_string(pla) + ":" + std::to_string(ela);
  for (size_t at = 0; at + kTag.size() <= text.size();) {
    bool same = true;
    for (size_t i = 0; i < kTag.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(text[at + i])) == kTag[i];
    if (same) {
      text.replace(at, kTag.size(), address);
      // Goes past the inserted address, so the scan does not look at it again.
      at += address.size();
    } else {
      ++at;
    }
  }
  return text;
}

std::string couldNotUpgrade(const std::string& reasons) {
  return "Could not upgrade controller.\r\nThis could happen because of the following reasons: \r\n" + reasons;
}

const char* const kNotFoundReasons =
    "- The selected controller could not be found on the network.\r\n- No controller was selected.";
const char* const kFailedReasons =
    "- The connection to the controller was lost.\r\n- Incorrect format in the upgrade file.";

/// The collective address answers and both address cells of its system segment are read.
bool askCollective(int16_t pla, int16_t ela, int16_t& foundPla, int16_t& foundEla) {
  // Locals take the two cells until both reads have succeeded, so a failure halfway leaves the
  // caller's address untouched.
  int16_t ownPla = 0, ownEla = 0;
  if (!ModuleCls::Poll(pla, ela) || !ModuleCls::ReadSystemByte(pla, ela, 0, ownPla) ||
      !ModuleCls::ReadSystemByte(pla, ela, 1, ownEla))
    return false;
  foundPla = ownPla;
  foundEla = ownEla;
  return true;
}

}  // namespace

namespace ComSub {

// Puts the document's settings into the found port, commits them and then works through the port's
// temporary session. The order matters: WillLooseConnection is asked once the new settings are in
// the port but before Commit, so Cancel leaves them uncommitted. An exception ends as a message
// and false.
bool SetupPort() {
  try {
    const TcpSettingsRecord& t = TcpSettings;
    // Ports already found are used again; a search runs here just when the list is empty. An empty
    // serial gives -1 and so false.
    const int32_t index = FindPortIndex(t.CurrentSN, false);
    std::shared_ptr<FoundPort> port = foundPort(index);
    if (!port) return false;
    port->SetControllerName(t.CurrentName);
    port->SetControllerDesc(t.CurrentDesc);
    port->SetUseDHCP(t.DHCP);
    // With DHCP the port is given a DNS name, without it a fixed address, mask and gateway. The
    // other group is not touched.
    if (t.DHCP) {
      port->SetDNSname(t.FullDNS);
    } else {
      port->SetConfIP(t.IP);
      port->SetConfMask(t.Subnet);
      port->SetConfGW1(t.Gateway);
    }
    if (port->WillLooseConnection()) {
      const std::string why =
          port->IsLocal()
              ? "Can not setup. The configured IP Settings of the controller do not match the settings of your "
                "network. You can try to use a crossover network cable."
              : "Can not setup. The configured IP settings of the controller are not appropriate for the network "
                "where it is connected.";
      if (!Host().AskOkCancel(why + "\r\nPress Cancel to exit the setup command or Ok to proceed.")) return false;
    }
    port->Commit(true);
    VEKcomPort = port->TempSessionVEKcomPort();
    bool result = port->IsValid();
    uint8_t pla = 0, ela = 0;
    int32_t error = 0;
    // The controller is first reached at 255:30, since its own address is not known here. Cells 0
    // and 1 of the system segment give that address, and the write below goes to it.
    if (!V::ReadCellX(VEKcomPort, 255, 30, ModuleCls::kSystemSegment, 0, 0, pla, 0, error, u"255:30.QSystem.PLA"))
      return false;
    if (!V::ReadCellX(VEKcomPort, 255, 30, ModuleCls::kSystemSegment, 0, 1, ela, 0, error, u"255:30.QSystem.ELA"))
      return false;
    // The controller starts cold at its next start, so that it takes the port's new settings.
    if (!V::WriteCellX(VEKcomPort, int16_t(pla), int16_t(ela), 250, 0, 32, 1, 0, error, u"ColdSFlagForTcpIp=1"))
      result = false;
    return result;
  } catch (const std::exception& e) {
    showError(std::string("The TCP/IP port could not be set up: ") + e.what());
    return false;
  }
}

// Tries the fixed addresses 254:30 and 254:254 first, where an answer is itself the address. Then
// 255:30 and 255:31 are asked, and there the address comes from the controller's system cells. The
// first answer wins; on false pla and ela are unchanged.
bool FindControllerAddress(int16_t& pla, int16_t& ela) {
  if (ModuleCls::Poll(254, 30)) {
    pla = 254;
    ela = 30;
    return true;
  }
  VEKlibDoMsgQueue();
  if (ModuleCls::Poll(254, 254)) {
    pla = 254;
    ela = 254;
    return true;
  }
  VEKlibDoMsgQueue();
  if (askCollective(255, 30, pla, ela)) return true;
  VEKlibDoMsgQueue();
  if (askCollective(255, 31, pla, ela)) return true;
  return false;
}

// The old address serves the question alone. A No changes nothing; a Yes sets the address
// parameters, marks the document modified and hands the address to ModProj. Parameters the host
// does not have are skipped.
void AdoptControllerAddress(int16_t oldPla, int16_t oldEla, int16_t newPla, int16_t newEla) {
  const std::string question =
      withAddress(GetText(4553), oldPla, oldEla) + "\r\n" + withAddress(GetText(4554), newPla, newEla);
  if (!Host().AskYesNo(question)) return;
  CommHost& host = Host();
  if (TesParam* p = host.GetParam(kParamPla)) p->Value = Variant(newPla);
  if (TesParam* p = host.GetParam(kParamEla)) p->Value = Variant(newEla);
  // The Modbus slave and BACnet addresses follow the ELA by default.
  for (int number : {346, 511})
    if (TesParam* p = host.GetParam(number)) p->DefValue = Variant(newEla);
  host.SetModified();
  ModProj::SetAddress(newPla, newEla);
  host.UpdateView(0);
}

std::string UpgradeFileName(int16_t portType) {
  int32_t error = 0;
  const std::u16string slib = toolcommon::VEKlibDLL::TransVirtDrive(u"SLIB:", 0, &error);
  if (error || slib.empty()) return {};
  // For port type 3 the name ends in "VEKreal\3.TcpIpPortOS". No separator is put before
  // "VEKreal", so the SLIB path has to end with one.
  return toAnsi(slib) + "VEKreal\\" + std::to_string(portType) + ".TcpIpPortOS";
}

void UpgradePortOS(const std::string& serial) {
  try {
    std::shared_ptr<FoundPort> port = foundPort(FindPortIndex(serial, false));
    if (!port) {
      showError(couldNotUpgrade(kNotFoundReasons));
      return;
    }
    const std::string file = UpgradeFileName(port->Type());
    if (file.empty() || !toolcommon::GenSub1::FileExists(fromAnsi(file))) {
      showError("Can not find a TcpIpPortOS upgrade file.");
      return;
    }
    std::unique_ptr<PortImage> image = MakePortImage();
    if (!image || !image->LoadImage(file) || !image->IsValid()) {
      showError("The Upgrade file: " + file + " is not a valid TCP/IP Port OS upgrade file!");
      return;
    }
    const std::string model =
        toAnsi(toolcommon::VEKlibDLL::ModelNumberToName(fromAnsi(std::to_string(port->VEKrealModel()))));
    if (!Host().AskYesNo("Do you wish to upgrade the TCP/IP Port OS in this controller?\r\n\r\nModel: " + model +
                         "\r\nRevision in the controller: " + port->PromVersion() +
                         "\r\nRevision to upgrade to: " + image->Version() +
                         "\r\n\r\nWhen the TCP/IP Port OS has been upgraded you will be able to communicate with "
                         "the controller again."))
      return;
    // From here on each way out switches the wait pointer off before it shows a message, the
    // exception path included.
    Host().ShowWaitPointer(true);
    if (!port->Upgrade(*image)) {
      Host().ShowWaitPointer(false);
      showError(couldNotUpgrade(kFailedReasons));
      return;
    }
    VEKlibDoMsgQueue();
    // A fresh search, so that the revision shown comes from the port as it answers after the
    // upgrade. A port that does not come back counts as failed, even though Upgrade returned true.
    std::shared_ptr<FoundPort> upgraded = foundPort(FindPortIndex(serial, true));
    Host().ShowWaitPointer(false);
    if (!upgraded) {
      showError(couldNotUpgrade(kFailedReasons));
      return;
    }
    Host().ShowInfo("The controller has been upgraded successfully!\r\n\r\nNew revision in the controller: " +
                    upgraded->PromVersion());
  } catch (const std::exception& e) {
    Host().ShowWaitPointer(false);
    showError(couldNotUpgrade(kFailedReasons) + "\r\n" + e.what());
  }
}

}  // namespace ComSub

}  // namespace vek::halda
