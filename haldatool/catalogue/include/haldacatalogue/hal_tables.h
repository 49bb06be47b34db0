// HaldaTool's definition tables beside the catalogue: the live-value metrics, the applicability of
// parameters and metrics by model and version, the labels, the defaults from the program packages
// and the model- and version-dependent types and labels.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "haldacatalogue/model_parts.h"
#include "haldacore/hal_tool.h"
#include "haldacore/tes_tool.h"
#include "haldamodel/tes_var.h"
#include "haldamodel/validators.h"

namespace vek::halda {

/// Major, minor, branch and number of a configuration.
struct CfgVersion {
  int16_t major = 0, minor = 0, branch = 0, number = 0;
};

/// The defaults of the controller program's packages, by variable name and data class.
class DefaultSource {
 public:
  virtual ~DefaultSource() = default;
  /// Prepares the look-up in the module library folder (ending with "\").
  virtual void Open(const std::string& folder) = 0;
  /// The default as text; "0" for a variable the module project does not know.
  virtual std::string GetDefaultValue(const std::string& name, int16_t dataClass) = 0;
  virtual void Close() = 0;
};

/// What the tables ask of the rest of the tool. An empty step does nothing; without a version
/// source the version is 0.0.
struct TablesHost {
  std::function<CfgVersion()> GetCfgVersion;
  std::function<void(const CfgVersion&)> SetCfgVersion;
  /// The translated module library of the model's program library folder.
  std::function<std::string()> GetModuleLibrary;
  DefaultSource* defaults = nullptr;
  /// Menu key, item key, flag: the menu item and the toolbar item of that key.
  std::function<void(const std::string&, const std::string&, bool)> EnableMenuItem;
  std::function<void(const std::string&, const std::string&, bool)> ShowMenuItem;
  std::function<bool()> IsVEKMode;
  /// A tab of the main window's tab strip shown or hidden.
  std::function<void(int tab, bool visible)> SetTabVisible;
  /// The model's objects the category, I/O, alarm and run-object tables assemble; without them
  /// those tables build nothing.
  ModelParts* parts = nullptr;
};

namespace HalTool {

/// `StdApplicPolicy` on the parameter's current value.
std::shared_ptr<ApplicIf> NewStdPolicy(std::shared_ptr<TesParam> param, int op, Variant value);
/// `CombApplicPolicy` of two policies (0 either, 1 both).
std::shared_ptr<ApplicIf> NewCombPolicy(std::shared_ptr<ApplicIf> first, int op, std::shared_ptr<ApplicIf> second);
/// A supported metric with its texts already looked up by the caller.
std::shared_ptr<TesVar> NewMetric(const std::string& name, const std::string& label, const std::string& unit,
                                  int16_t function, std::shared_ptr<TesParamTypeIf> logType);

/// The constant of the room unit's policy: above every number of the second series, not above C1.
inline constexpr int32_t kRoomUnitModel = 6800;

}  // namespace HalTool

/// The tables of one program run. The start-up calls the `DefinitionTables` steps; a new or
/// opened document calls `SetSupport`, `LoadDefaults` and `ApplyVersionLabels`.
class HalTables : public DefinitionTables {
 public:
  static constexpr int kMetrics = 11, kStateMetrics = 13, kPidMetrics = 6;

  explicit HalTables(TablesHost host = {}) : host_(std::move(host)) {}
  void SetHost(TablesHost host) { host_ = std::move(host); }

  void SetParamLabels(TesTool& tool) override;
  void SetApplicPolicies(TesTool& tool) override;
  void BuildMetrics(TesTool& tool) override;
  /// "ControllerSet" with its system metrics and the room controller "ROOM".
  void BuildControllers(TesTool& tool) override;
  /// "TimegroupSet" with time groups 0 to 2.
  void BuildTimegroups(TesTool& tool) override;
  /// "HolidaySet" with holidays 0 to 9.
  void BuildHolidays(TesTool& tool) override;
  void BuildCategories(TesTool& tool) override;
  void BuildIoMetrics(TesTool& tool) override;
  void BuildAlarms(TesTool& tool) override;
  void BuildRunObjects(TesTool& tool) override;
  /// Alarm point n (0 to 8), made on first use.
  std::shared_ptr<ModelObject> GetAlarm(int n);

  void BuildMeasurementMetrics(TesTool& tool);
  void BuildStateMetrics(TesTool& tool);
  void BuildPidMetrics(TesTool& tool);
  /// Null outside the table.
  std::shared_ptr<TesVar> GetMetric(int n) const;
  std::shared_ptr<TesVar> GetStateMetric(int n) const;
  std::shared_ptr<TesVar> GetPidMetric(int n) const;

  /// Supported flags by model (parameter 340) and version, the policies on 479, the menu states.
  void SetSupport(TesTool& tool) override;
  /// The defaults of the program packages, the version they carry, and the address defaults.
  void LoadDefaults(TesTool& tool) override;
  void ApplyVersionLabels(TesTool& tool) override { SetVersionLabels(tool); }
  void SetVersionLabels(TesTool& tool);
  void SetupRunDigObjs(TesTool& tool);
  /// The mode variable of the fan run object, whose list follows the model and fan configuration.
  void SetFanModeVar(std::shared_ptr<TesVar> var) { fanMode_ = std::move(var); }

 private:
  CfgVersion version() const;

  TablesHost host_;
  std::array<std::shared_ptr<TesVar>, kMetrics> metrics_;
  std::array<std::shared_ptr<TesVar>, kStateMetrics> stateMetrics_;
  std::array<std::shared_ptr<TesVar>, kPidMetrics> pidMetrics_;
  std::shared_ptr<TesVar> fanMode_;
  std::array<std::shared_ptr<ModelObject>, 9> alarms_;
};

}  // namespace vek::halda
