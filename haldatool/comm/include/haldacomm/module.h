// The controller of the open document as the rest of HaldaTool sees it (`Module`), the
// connection manager that keeps HaldaTool's notion of being connected to it (`CommMgr`), and
// what both ask of the application (`CommHost`).
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "haldacomm/module_cls.h"
#include "haldamodel/model_if.h"
#include "haldamodel/tes_param.h"
#include "haldamodel/value.h"

namespace vek::halda {

/// What the controller communication asks of the rest of the tool: the catalogue parameters
/// that hold the controller's address and model, the access and version managers, the views
/// and the document. The program installs the core's; tests install their own. Each member has
/// a stand-in that works without the rest of the tool.
class CommHost {
 public:
  virtual ~CommHost() = default;
  /// Catalogue parameter `number` (340 the model, 343 the PLA, 344 the ELA); null: none.
  virtual TesParam* GetParam(int number);
  /// `AccessMgr.CheckAccessRights`: offers the log-on when the level is not granted.
  virtual bool CheckAccessRights(int level);
  /// `VerMgr.CheckModuleVersion`: deals with the user about a version that does not fit.
  virtual bool CheckModuleVersion(int16_t major, int16_t minor, uint32_t flags);
  /// The version manager's controller version (major, minor, branch, revision).
  virtual void SetModuleVersion(const ModuleCls::Version& version);
  /// `TesToolView.UpdateView(hint)`.
  virtual void UpdateView(int hint);
  /// Marks the document modified (the shared editor's flag).
  virtual void SetModified();
  /// An information box with an OK button.
  virtual void ShowInfo(const std::string& text);
  /// A Yes/No question with No as the default button; true on Yes.
  virtual bool AskYesNoDefaultNo(const std::string& text);
  /// A Yes/No question; true on Yes.
  virtual bool AskYesNo(const std::string& text);
  /// An OK/Cancel question; true on OK.
  virtual bool AskOkCancel(const std::string& text);
  /// Enables or disables the main window.
  virtual void EnableMainWindow(bool enabled);
  /// The hourglass (true) or the pointer it replaced (false).
  virtual void ShowWaitPointer(bool busy);
  /// The PC's local date and time, read anew at each call.
  virtual std::tm LocalTime();
};

/// Installs the host (null: the stand-ins again); the caller keeps it alive.
void SetCommHost(CommHost* host);
CommHost& Host();

/// The texts of the messages of the controller object and the connection manager.
enum : int {
  kTextPlaOutOfRange = 635,
  kTextElaOutOfRange = 636,
  kTextAddressTaken = 637,
  kTextAddressChanged = 638,
  kTextDisconnected = 275,
  kTextConnected = 276,
  kTextConnectFailed = 830,
  kTextConnectionLost = 831,
};

/// Catalogue numbers of the controller's model and address.
enum : int { kParamModel = 340, kParamPla = 343, kParamEla = 344 };

/// InFlags bit 31: no message about a lost connection.
inline constexpr uint32_t kNoLostMessage = 0x80000000;

/// The controller of the open document; one for the program (`TheModule`), which the start-up
/// hands to the core as its module object (`CreateModuleObject`).
class Module : public ModelObject {
 public:
  void Init() {}
  /// Catalogue parameter 340 itself.
  TesParam* GetModel();
  /// Parameters 343 and 344 as integers, read anew at every call.
  int16_t GetPla();
  int16_t GetEla();
  /// A PLA outside 1-254 shows text 635, an ELA outside 1-255 text 636.
  bool IsAddrValid(int32_t pla, int32_t ela);
  /// Moves the connected controller from the current to the new address.
  bool ChangeModuleAddr(int32_t curPla, int32_t curEla, int32_t newPla, int32_t newEla);
  bool ReadVarByName(const std::string& varName, Variant& value, uint32_t inFlags);
  bool WriteVarByName(const std::string& varName, const Variant& value, uint32_t inFlags);
  /// A live value: anything with `GetName()` and a `Value`, set on success.
  template <class Var>
  bool ReadVar(Var& v) {
    Variant value;
    if (!ReadVarByName(v.GetName(), value, 0)) return false;
    v.Value = value;
    return true;
  }
  bool WriteParam(TesParam& p);
  bool GetTesSw(int16_t& tesSw, uint32_t inFlags);
  bool GetTesVer(int16_t& maj, int16_t& min, int16_t& branch, int16_t& number);
  bool GetTesMajorMinorVer(int16_t& maj, int16_t& min);
  /// Writes the given date and time (the time of day of `curTime`) into the controller.
  bool SetDateTime(const std::tm& curDate, const std::tm& curTime);
  /// True when the controller answers; never reported.
  bool Poll();
  bool GetSerialNumber(float& serialNumber);
  bool GetControllerModel(int16_t& model);
  bool GetRoomUnitModel(int16_t& ruModel);

  bool LastResult() const { return lastResult_; }

 private:
  /// Passes a result on to the connection manager when it differs from the last one.
  void ReportResult(bool result, uint32_t inFlags);
  void setAddressParam(int number, int16_t value);

  bool lastResult_ = false;
};

/// The program's one controller object.
Module& TheModule();
/// The core's module object: the program's controller object, initialised (it lives as long as
/// the program; the pointer owns nothing).
std::shared_ptr<ModelObject> CreateModuleObject();

namespace CommMgr {

extern bool Connected;
/// The software id read at the last connect (0 or 1).
extern int16_t SoftwareId;
/// The serial number read at the last connect, in the controller's real form.
extern float SerialNumber;
/// The model number read at the last connect; 0 when not read.
extern int16_t ConnectedModel;

/// Ensures the connection (identification and version check), then checks the access rights
/// for the level. Flags bit 31: no failure message.
bool Connect(int requiredLevel, uint32_t flags);
bool IsConnected();
/// Text 276 when connected, else text 275.
std::string GetStatusText();
/// The serial number as text when connected, else empty.
std::string GetSerialText();
/// A failure of a connected controller ends the connection (text 831 unless InFlags bit 31).
void ReportResult(bool result, uint32_t inFlags);
/// Ends the connection without a message.
void Disconnect();
/// Back to the state at the program's start (for tests and a new start of the model).
void Reset();

}  // namespace CommMgr

}  // namespace vek::halda
