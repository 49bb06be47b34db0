// What the model's jobs (synchronisation, printout) ask of the rest of HaldaTool: the main
// window's progress pane, busy mark, view updates, menus, modified flag and confirmation
// dialogs, and the controller side: the connection, writing parameters and variables, the module
// project and the Read Module Configuration dialog. The program installs its own at start-up;
// tests script them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "haldamodel/value.h"

namespace vek::halda {

class SynchCfgMgr;
class TesParam;

/// The main window's part. The stand-in shows nothing and its dialogs answer no.
class JobViewIf {
 public:
  virtual ~JobViewIf() = default;
  virtual void SetBusy(bool busy) {}
  virtual void StartProgress(const std::string& text, int32_t count) {}
  virtual void StepProgress() {}
  virtual void EndProgress() {}
  virtual void UpdateView(int16_t code, const std::vector<std::string>& args) {}
  virtual void EnableMenuItem(const std::string& menu, const std::string& item, bool enabled) {}
  /// Marks the open configuration document as modified.
  virtual void SetModified() {}
  /// The load confirmation (FormLoadConfig) over the job's parameters: true to go ahead.
  virtual bool ShowLoadConfig(SynchCfgMgr& mgr) { return false; }
  /// The reset confirmation (FormClearConfig).
  virtual bool ShowClearConfig(SynchCfgMgr& mgr) { return false; }
};

/// The controller side. The stand-in is never connected and every exchange fails.
class JobControllerIf {
 public:
  virtual ~JobControllerIf() = default;
  /// Makes or checks the connection, then checks the rights level `rights` (5 asks for none).
  virtual bool Connect(int16_t rights, int32_t flags) { return false; }
  virtual bool IsConnected() { return false; }
  /// Writes the parameter's value into the controller; reports its own failure.
  virtual bool WriteParam(TesParam& param) { return false; }
  virtual bool ReadVarByName(const std::string& name, Variant& value) { return false; }
  virtual bool WriteVarByName(const std::string& name, const Variant& value) { return false; }
  virtual std::string GetModuleName() { return {}; }
  virtual std::string GetProjectDir() { return {}; }
  // ---- the Read Module Configuration dialog
  virtual void ClearParams() {}
  /// One entry: number, rights, label, stored value, display value, the controller's value (empty
  /// until read), the full variable name and the entry's flags.
  virtual void AddParam(int16_t id, int16_t rights, const std::string& label, const std::string& value,
                        const std::string& display, const std::string& read, const std::string& varName,
                        int32_t flags) {}
  /// Opens the dialog on the connected controller's port with the project folder.
  virtual void ShowDlg(const std::string& projectDir) {}
  virtual void WaitClosed() {}
  /// Renews the version-dependent labels and enumerations of the parameters.
  virtual void SetVersionLabels() {}
};

/// Installs them; the caller keeps them alive while jobs run. Null puts the stand-in back.
void SetJobServices(JobViewIf* view, JobControllerIf* controller);
JobViewIf& JobView();
JobControllerIf& JobController();

}  // namespace vek::halda
