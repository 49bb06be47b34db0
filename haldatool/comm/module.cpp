// The controller object and the connection manager.
#include "haldacomm/module.h"

#include <cmath>

#include "haldacomm/mod_proj.h"
#include "haldacomm/vekapt_sub.h"
#include "haldamodel/services.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/messages.h"
#include "vekglib/models.h"

namespace vek::halda {

// ---- the host's stand-ins

TesParam* CommHost::GetParam(int) { return nullptr; }
// While no host is installed, rights and versions are accepted and view updates do nothing, but
// messages and questions still reach the user.
bool CommHost::CheckAccessRights(int) { return true; }
bool CommHost::CheckModuleVersion(int16_t, int16_t, uint32_t) { return true; }
void CommHost::SetModuleVersion(const ModuleCls::Version&) {}
void CommHost::UpdateView(int) {}
void CommHost::SetModified() {}
void CommHost::ShowInfo(const std::string& text) { VEKmsgPutWithPrompt(text.c_str(), 2, "", 0); }
bool CommHost::AskYesNoDefaultNo(const std::string& text) {
  return toolcommon::GenSub1::AskYesNoDefaultNo(toolcommon::fromAnsi(text));
}
bool CommHost::AskYesNo(const std::string& text) { return toolcommon::GenSub1::AskYesNo(toolcommon::fromAnsi(text)); }
bool CommHost::AskOkCancel(const std::string& text) {
  return toolcommon::GenSub1::AskOkCancel(toolcommon::fromAnsi(text));
}
void CommHost::EnableMainWindow(bool) {}
void CommHost::ShowWaitPointer(bool busy) { toolcommon::GenSub1::showWaitPointer(busy); }
std::tm CommHost::LocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills the local struct instead of the buffer that localtime shares between callers.
  localtime_r(&now, &local);
  return local;
}

namespace {

// Not owned: the host has to live as long as it is installed.
CommHost* installed = nullptr;

constexpr uint32_t kQuiet = 0x80000000;

// Gives 0 for a missing parameter, for a value without a number and for one outside 16 bits, so
// 40000 becomes 0 and not a wrapped negative number. IsAddrValid refuses 0 for both halves of an
// address.
int16_t paramAsInteger(TesParam* p) {
  if (!p) return 0;
  const std::optional<double> n =
      p->Value.isText() ? std::optional<double>(leadingNumber(p->Value.text())) : p->Value.number();
  if (!n || std::isnan(*n)) return 0;
  // Rounding comes before the range test: 32767.4 gives 32767, while 32767.6 rounds to 32768 and
  // ends as 0.
  const double r = std::nearbyint(*n);
  return r < -32768 || r > 32767 ? int16_t(0) : int16_t(r);
}

}  // namespace

void SetCommHost(CommHost* host) { installed = host; }

CommHost& Host() {
  static CommHost standIn;
  return installed ? *installed : standIn;
}

// ---- the controller object

Module& TheModule() {
  static Module module;
  return module;
}

// There is one Module for the whole program, so every call runs Init on the same object, also for
// earlier holders. The empty deleter keeps the shared pointer from deleting a static object.
std::shared_ptr<ModelObject> CreateModuleObject() {
  Module& module = TheModule();
  module.Init();
  return std::shared_ptr<ModelObject>(&module, [](ModelObject*) {});
}

TesParam* Module::GetModel() { return Host().GetParam(kParamModel); }
// The address is taken from the parameters at each call and not cached, so a changed parameter
// redirects the next read or write at once.
int16_t Module::GetPla() { return paramAsInteger(Host().GetParam(kParamPla)); }
int16_t Module::GetEla() { return paramAsInteger(Host().GetParam(kParamEla)); }

void Module::setAddressParam(int number, int16_t value) {
  if (TesParam* p = Host().GetParam(number)) p->Value = Variant(value);
}

// Takes 32-bit numbers so that the test can come before the cast to 16 bits; 65546 would otherwise
// turn into 10.
bool Module::IsAddrValid(int32_t pla, int32_t ela) {
  if (pla < 1 || pla > 254) {
    Messages().ShowMessage(Texts().GetText(kTextPlaOutOfRange));
    return false;
  }
  if (ela < 1 || ela > 255) {
    Messages().ShowMessage(Texts().GetText(kTextElaOutOfRange));
    return false;
  }
  return true;
}

// Moves a controller to a new address while talking to it. WriteVarByName sends to the address
// held in the parameters, so these have to follow the controller step by step. From 10/30 to
// 12/31, the new PLA is sent to 10/30 and the new ELA to 12/30.
bool Module::ChangeModuleAddr(int32_t curPla, int32_t curEla, int32_t newPla, int32_t newEla) {
  if (curPla == newPla && curEla == newEla) return true;
  if (!IsAddrValid(curPla, curEla)) return false;
  setAddressParam(kParamPla, int16_t(curPla));
  setAddressParam(kParamEla, int16_t(curEla));
  ModProj::SetAddress(int16_t(curPla), int16_t(curEla));
  if (!IsAddrValid(newPla, newEla)) return false;
  // An answer means that the new address is already in use. Nothing has been written to the
  // controller up to here.
  if (ModuleCls::Poll(int16_t(newPla), int16_t(newEla))) {
    Messages().ShowMessage(Texts().GetText(kTextAddressTaken));
    return false;
  }
  if (!Host().CheckAccessRights(1)) return false;
  if (!WriteVarByName("QSystem.PLA", Variant(int16_t(newPla)), 0)) return false;
  // Has to stand between the two writes, or the ELA would be sent to the PLA that the controller
  // has just given up.
  setAddressParam(kParamPla, int16_t(newPla));
  if (!WriteVarByName("QSystem.ELA", Variant(int16_t(newEla)), 0)) return false;
  setAddressParam(kParamEla, int16_t(newEla));
  Host().ShowInfo(Texts().GetText(kTextAddressChanged));
  Host().SetModified();
  ModProj::SetAddress(int16_t(newPla), int16_t(newEla));
  Host().UpdateView(0);
  return true;
}

// The read itself runs with kQuiet, so inFlags only decides whether a lost connection is
// announced.
bool Module::ReadVarByName(const std::string& varName, Variant& value, uint32_t inFlags) {
  int32_t error = 0;
  const bool ok = ModuleCls::ReadVar(GetPla(), GetEla(), varName, value, kQuiet, error);
  ReportResult(ok, inFlags);
  return ok;
}

bool Module::WriteVarByName(const std::string& varName, const Variant& value, uint32_t inFlags) {
  int32_t error = 0;
  const bool ok = ModuleCls::WriteVar(GetPla(), GetEla(), varName, value, kQuiet, error);
  ReportResult(ok, inFlags);
  return ok;
}

bool Module::WriteParam(TesParam& p) { return WriteVarByName(p.GetName(), p.Value, 0); }

// Unlike the reads by name, this one hands inFlags to the read and reports with 0, so a lost
// connection is announced whatever the flags say.
bool Module::GetTesSw(int16_t& tesSw, uint32_t inFlags) {
  const bool ok = ModuleCls::ReadSoftware(GetPla(), GetEla(), tesSw, inFlags);
  ReportResult(ok, 0);
  return ok;
}

// The outputs are set on failure too; parts that could not be read come back as 0.
bool Module::GetTesVer(int16_t& maj, int16_t& min, int16_t& branch, int16_t& number) {
  ModuleCls::Version v{};
  const bool ok = ModuleCls::GetVersion(GetPla(), GetEla(), v);
  maj = v[0];
  min = v[1];
  branch = v[2];
  number = v[3];
  ReportResult(ok, 0);
  return ok;
}

bool Module::GetTesMajorMinorVer(int16_t& maj, int16_t& min) {
  ModuleCls::Version v{};
  const bool ok = ModuleCls::GetMajorMinor(GetPla(), GetEla(), v);
  maj = v[0];
  min = v[1];
  ReportResult(ok, 0);
  return ok;
}

bool Module::SetDateTime(const std::tm& curDate, const std::tm& curTime) {
  const bool ok = PropList::WriteDateTime(GetPla(), GetEla(), curDate, curTime, 0);
  ReportResult(ok, 0);
  return ok;
}

// Bypasses ReportResult, so a poll without an answer does not end the connection.
bool Module::Poll() { return ModuleCls::Poll(GetPla(), GetEla()); }

bool Module::GetSerialNumber(float& serialNumber) {
  const bool ok = PropList::ReadSerialNumber(GetPla(), GetEla(), serialNumber);
  ReportResult(ok, 0);
  return ok;
}

bool Module::GetControllerModel(int16_t& model) {
  const bool ok = ModuleCls::ReadModel(GetPla(), GetEla(), model);
  ReportResult(ok, 0);
  return ok;
}

bool Module::GetRoomUnitModel(int16_t& ruModel) {
  const bool ok = ModuleCls::ReadRoomUnit(GetPla(), GetEla(), ruModel);
  ReportResult(ok, 0);
  return ok;
}

// Passes on only a change of result: of three failures in a row, the first reaches CommMgr and the
// other two stop here. The flags of that first failure decide about the message.
void Module::ReportResult(bool result, uint32_t inFlags) {
  if (result == lastResult_) return;
  lastResult_ = result;
  CommMgr::ReportResult(result, inFlags);
}

// ---- the connection manager

namespace CommMgr {

bool Connected = false;
int16_t SoftwareId = 0;
float SerialNumber = 0;
int16_t ConnectedModel = 0;

// Checks the software id, the version and the host's consent before Connected is set; an existing
// connection only has its rights checked. False does not always mean disconnected: Connected stays
// true when just the access rights are missing.
bool Connect(int requiredLevel, uint32_t flags) {
  if (Connected) return Host().CheckAccessRights(requiredLevel);
  Module& module = TheModule();
  bool ok = false;
  int16_t id = 0, major = 0, minor = 0;
  // The software id in one attempt, without the communication client's message.
  if (module.GetTesSw(id, 0x80008000) && id <= 1) {
    SoftwareId = id;
    if (module.GetTesMajorMinorVer(major, minor)) {
      // A refusal by the host returns at once, without the general failure message below.
      if (!Host().CheckModuleVersion(major, minor, flags)) return false;
      ModuleCls::Version v{};
      if (module.GetTesVer(v[0], v[1], v[2], v[3])) {
        Host().SetModuleVersion(v);
        ok = true;
      }
    }
  }
  if (!ok) {
    if (!(flags & kNoLostMessage)) {
      Messages().ShowMessage(Texts().GetText(kTextConnectFailed));
      ConnectedModel = 0;
    }
    return false;
  }
  // Connected is still false here, so a failure of these two reads is not handled as a lost
  // connection, and it does not stop the connect either.
  module.GetSerialNumber(SerialNumber);
  module.GetControllerModel(ConnectedModel);
  Connected = true;
  Host().UpdateView(2);
  return Host().CheckAccessRights(requiredLevel);
}

bool IsConnected() { return Connected; }

std::string GetStatusText() { return Texts().GetText(Connected ? kTextConnected : kTextDisconnected); }

std::string GetSerialText() {
  if (!Connected) return {};
  // A std::string can not be made from a null pointer, so null becomes an empty text.
  const char* text = VEKlibFloatToSerial(SerialNumber);
  return text ? text : "";
}

// Only a failure during a connection has an effect. Connected is cleared before the view and the
// message, so another failure in the meantime does not bring a second message.
void ReportResult(bool result, uint32_t inFlags) {
  if (!Connected || result) return;
  Connected = false;
  ConnectedModel = 0;
  Host().UpdateView(2);
  if (!(inFlags & kNoLostMessage)) Messages().ShowMessage(Texts().GetText(kTextConnectionLost));
}

// Keeps the software id, serial number and model; Reset clears them too, but does not update the
// view.
void Disconnect() {
  Connected = false;
  Host().UpdateView(2);
}

void Reset() {
  Connected = false;
  SoftwareId = 0;
  SerialNumber = 0;
  ConnectedModel = 0;
}

}  // namespace CommMgr

}  // namespace vek::halda
