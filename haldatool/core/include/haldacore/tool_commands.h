// What the tool's controller and other commands reach beyond the core: the controller module
// and its loader, the operating-system upgrade command, the dialogs of the commands, the
// real-time chart, the chart browser's signal tree and the parts of the model it shows. The
// program installs its own; tests script them.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "haldacore/ver_mgr.h"
#include "haldamodel/model_if.h"
#include "haldamodel/param_types.h"
#include "haldamodel/tes_param.h"
#include "haldamodel/tes_var.h"

class QWidget;

namespace vek::halda {

/// The controller of the open document as the commands reach it (`Module`, `CommMgr`,
/// `VEKaptSub`, `ModProj`). The stand-in has no controller: every exchange fails.
class ControllerModuleIf {
 public:
  virtual ~ControllerModuleIf() = default;
  virtual bool GetTesSw(int16_t& tesSw, uint32_t inFlags) { return false; }
  virtual bool GetTesVer(VersionRecord& version) { return false; }
  /// True when the controller answers.
  virtual bool Poll() { return false; }
  virtual bool SetDateTime(const std::tm& curDate, const std::tm& curTime) { return false; }
  virtual int16_t GetPla() { return 0; }
  virtual int16_t GetEla() { return 0; }
  virtual bool ChangeModuleAddr(int32_t curPla, int32_t curEla, int32_t newPla, int32_t newEla) { return false; }
  /// 1 the serial line, 2 the controller's TCP/IP port.
  virtual int16_t GetCommPath() { return 1; }
  /// The controller software type noted at the last connection.
  virtual int16_t GetReqTesSw() { return 0; }
  /// Forgets the controller model noted at the last connection.
  virtual void ClearConnectedModel() {}
  /// The module folder (`ModProj.GetModuleDir`), without a trailing backslash.
  virtual std::string GetModuleDir() { return {}; }
  /// `VEKaptSub.StartModule`: cool-starts the controller; false when it fails.
  virtual bool StartModule(const std::string& moduleFolder, bool setClock) { return false; }
  /// `VEKaptSub.LoadModule`.
  virtual void LoadModule(const std::string& moduleFolder, const std::string& loadFile, bool cleanLoad) {}
  /// The TCP/IP port search object is released and made again.
  virtual void RenewFinder() {}
};

/// The controller operating-system upgrade command (`CVEKrealUpgrade`).
class OsUpgradeIf {
 public:
  virtual ~OsUpgradeIf() = default;
  virtual void SetModule(const std::string& moduleFolder) = 0;
  virtual bool GetInfo(bool visible, int32_t inFlags) = 0;
  virtual std::string GetModuleRevision() = 0;
  virtual std::string GetUpgradeRevision() = 0;
  virtual bool UpgradeNow(bool visible, int32_t inFlags) = 0;
};

/// The upgrade component made by its class identifier through the component layer, with the
/// main window as its parent; null when it cannot be made.
std::unique_ptr<OsUpgradeIf> NewComponentOsUpgrade(QWidget* parentWindow);

/// The values of the options dialog (`FormOptions`).
struct OptionValues {
  int16_t logOnTimeout = 0;
  int16_t noOfDecimals = 0;
  bool lockCfg = false;
  bool autoRefresh = false;
  int16_t autoRefreshPeriod = 0;
};

/// The commands' dialogs, each shown modally over the main window and unloaded afterwards. The
/// stand-in cancels every one.
class CommandDialogsIf {
 public:
  virtual ~CommandDialogsIf() = default;
  /// `FormSetModuleDateTime`.
  virtual bool ShowSetModuleDateTime() { return false; }
  /// `FormReloadModule` with its `SynchBeforeFlg` and `LoadAfterFlg`.
  virtual bool ShowReloadModule(bool& synchBefore, bool& loadAfter) { return false; }
  /// `FormSearchModules` with `ReqTesSw`.
  virtual void ShowSearchModules(int16_t reqTesSw) {}
  /// `FormChangeAddr`: `CurPla` and `CurEla` in and, as the dialog finally shows them, out;
  /// `NewPla` and `NewEla` out.
  virtual bool ShowChangeAddr(int16_t& curPla, int16_t& curEla, int16_t& newPla, int16_t& newEla) { return false; }
  /// `FormSelModel`: the model enumeration and the current model's text, which goes back as the
  /// chosen one.
  virtual bool ShowSelModel(EnumIf& modelEnum, std::string& selModel) { return false; }
  /// `FormEdit` with its caption and text.
  virtual bool ShowEdit(const std::string& caption, std::string& text) { return false; }
  /// `FormOptions`.
  virtual bool ShowOptions(OptionValues& values) { return false; }
  /// `FormAboutVTool.OpenAsAbout` over the main window.
  virtual void OpenAsAbout() {}
};

/// A chart window of `TesRTCMgr.NewChart`.
class RealTimeChartIf {
 public:
  virtual ~RealTimeChartIf() = default;
  virtual void SetNoOfDecimals(int16_t decimals) = 0;
  virtual void SetLeftScale(double lowest, double highest) = 0;
  virtual void SetRightScale(double lowest, double highest) = 0;
  /// Opens the chart with the main window as its client and no owner window.
  virtual void OpenChart() = 0;
};

/// The tree control of the chart's browser: items in order, each under the last item of the
/// level above it.
class SignalTreeIf {
 public:
  virtual ~SignalTreeIf() = default;
  /// `kind` is "FOLDER" or "SIGNAL"; `object` the model object a signal or controller stands for.
  virtual void AddItem(const std::string& text, int16_t image, int16_t level, const std::string& kind,
                       std::shared_ptr<ModelObject> object) = 0;
};

/// The kinds of inputs and outputs of the I/O configuration.
enum class IoKind { Ai, Di, Ui, Ao, Do, Uo };

/// What the signal tree shows of the model (`ControllerSet`, the controllers, `IoCfg`,
/// `HalTool.GetMetric`, `IoSet.GetMetric`). The stand-in has none of it.
class SignalModelIf {
 public:
  struct Controller {
    std::string label;
    std::shared_ptr<ModelObject> object;
    std::vector<std::shared_ptr<TesVar>> metrics;
    std::vector<std::shared_ptr<TesParam>> userParams;
  };

  virtual ~SignalModelIf() = default;
  virtual std::vector<std::shared_ptr<TesVar>> GetControllerSetMetrics() { return {}; }
  virtual std::vector<std::shared_ptr<TesParam>> GetControllerSetParams() { return {}; }
  virtual std::vector<Controller> GetControllers() { return {}; }
  /// The configuration parameters of that kind, in index order; none when the model has none.
  virtual std::vector<std::shared_ptr<TesParam>> GetIo(IoKind kind) { return {}; }
  /// Measurement metric n (`HalTool.GetMetric`).
  virtual std::shared_ptr<TesVar> GetMetric(int n) { return nullptr; }
  /// The I/O metric of that key (`IoSet.GetMetric`).
  virtual std::shared_ptr<TesVar> GetIoMetric(const std::string& key) { return nullptr; }
};

/// The services of the commands; what is null gets its stand-in.
struct CommandServices {
  ControllerModuleIf* module = nullptr;
  CommandDialogsIf* dialogs = nullptr;
  SignalModelIf* signalModel = nullptr;
  /// The document as the version manager sees it (saved and opened again).
  VersionHost* document = nullptr;
  /// Makes the upgrade command; empty: the component.
  std::function<std::unique_ptr<OsUpgradeIf>()> NewOsUpgrade;
  /// `TesRTCMgr.NewChart`; empty or null: no chart.
  std::function<std::unique_ptr<RealTimeChartIf>()> NewChart;
  /// The computer's local date and time, read anew at each call; empty: the system clock.
  std::function<std::tm()> LocalTime;
  /// A whole-model job of that type and user-interface flag; empty: `SynchCfgMgr` over the
  /// model collection.
  std::function<bool(int16_t op, bool ui)> RunModelJob;
  /// The shared editor module's close sequence (asks about unsaved changes, then events 14 and
  /// 12, which close the configuration and make a new one for the current model).
  std::function<void()> CloseSequence;
  /// The main window, parent of the upgrade command's window.
  QWidget* mainWindow = nullptr;
};

/// A revision text "major.minor-branch-number" as numbers; the minor part may carry a decimal
/// point ("3.2.5-0-0" has the minor 2.5). False when the text is no revision.
struct Revision {
  int32_t major = 0;
  double minor = 0;
  int32_t branch = 0;
  int32_t number = 0;
  static bool Parse(const std::string& text, Revision& out);
  /// True when `a` is older than `b`.
  static bool Older(const Revision& a, const Revision& b);
};

}  // namespace vek::halda
