// HaldaTool as a program: the tool and the services the start-up installs (the model's way to
// the catalogue, the function manager, the definition tables over the program packages, the
// communication host, the commands' dialogs, the communication settings dialog), the shared
// editor in HaldaTool's variant, the chrome of the views and the main window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "haldacatalogue/hal_tables.h"
#include "haldacatalogue/package_defaults.h"
#include "haldacatalogue/signal_model.h"
#include "haldachart/rtc_dialogs.h"
#include "haldacomm/mod_proj.h"
#include "haldacomm/module.h"
#include "haldacore/access_mgr.h"
#include "haldacore/halda_cui_tool.h"
#include "haldacore/tes_tool.h"
#include "haldamodel/category_host.h"
#include "haldamodel/func_mgr.h"
#include "haldamodel/job_services.h"
#include "haldamodel/model_access.h"

#include "channeltool/channel_window.h"

namespace vek::halda {

class FormMain;
class TesToolView;

/// The shared editor's controls in HaldaTool's window; the open and save dialogs can be answered
/// in their place (tests).
class HaldaEditorView : public channeltool::ToolView {
 public:
  using ToolView::ToolView;
  toolcommon::editor::FileDialogAnswer fileDialog(const toolcommon::editor::FileDialogRequest& request) override {
    return FileDialog ? FileDialog(request) : ToolView::fileDialog(request);
  }
  std::function<toolcommon::editor::FileDialogAnswer(const toolcommon::editor::FileDialogRequest&)> FileDialog;
};

/// The chart's signal browser fills its tree from the tool's `TesTool.BuildSignalTree`: each item
/// goes under the last item of the level above it; a live value or a parameter is a signal with
/// its controller variable's name and unit, a folder with a model object is a controller, and any
/// other item has no signal.
class ProgramSignalTree : public chart::SignalTreeSource {
 public:
  explicit ProgramSignalTree(TesTool& tool) : tool_(tool) {}
  std::vector<chart::SignalNode> BuildSignalTree() override;
  std::string GetText(int number) override;

 private:
  TesTool& tool_;
};

/// How a program started from HaldaTool (the channel tool) is started; tests record it.
using ProgramStarter = std::function<bool(const std::u16string& program, const std::u16string& arguments)>;

/// The controller of the open document through the controller object, the connection manager,
/// the module project and the loader session.
class ProgramModule : public ControllerModuleIf {
 public:
  bool GetTesSw(int16_t& tesSw, uint32_t inFlags) override;
  bool GetTesVer(VersionRecord& version) override;
  bool Poll() override;
  bool SetDateTime(const std::tm& curDate, const std::tm& curTime) override;
  int16_t GetPla() override;
  int16_t GetEla() override;
  bool ChangeModuleAddr(int32_t curPla, int32_t curEla, int32_t newPla, int32_t newEla) override;
  int16_t GetCommPath() override;
  int16_t GetReqTesSw() override;
  void ClearConnectedModel() override;
  std::string GetModuleDir() override;
  bool StartModule(const std::string& moduleFolder, bool setClock) override;
  void LoadModule(const std::string& moduleFolder, const std::string& loadFile, bool cleanLoad) override;
  void RenewFinder() override;
};

/// The controller side of the model's jobs: the connection manager, the controller object and the
/// module project.
class ProgramJobController : public JobControllerIf {
 public:
  bool Connect(int16_t rights, int32_t flags) override;
  bool IsConnected() override;
  bool WriteParam(TesParam& param) override;
  bool ReadVarByName(const std::string& name, Variant& value) override;
  bool WriteVarByName(const std::string& name, const Variant& value) override;
  std::string GetModuleName() override;
  std::string GetProjectDir() override;
};

/// The window side of the model's jobs: the chrome's busy mark, progress and updates, and the
/// load and reset confirmations over the main window.
class ProgramJobView : public JobViewIf {
 public:
  ProgramJobView(TesToolView& chrome, std::function<QWidget*()> owner) : chrome_(chrome), owner_(std::move(owner)) {}
  void SetBusy(bool busy) override;
  void StartProgress(const std::string& text, int32_t count) override;
  void StepProgress() override;
  void EndProgress() override;
  void UpdateView(int16_t code, const std::vector<std::string>& args) override;
  void EnableMenuItem(const std::string& menu, const std::string& item, bool enabled) override;
  void SetModified() override;
  bool ShowLoadConfig(SynchCfgMgr& mgr) override;
  bool ShowClearConfig(SynchCfgMgr& mgr) override;

 private:
  TesToolView& chrome_;
  std::function<QWidget*()> owner_;
};

/// What the categories open from the program: the communication settings dialog and the
/// process picture's selection (`FormSelPic`) over the main window.
class ProgramCategoryHost : public CategoryHostIf {
 public:
  ProgramCategoryHost(TesTool& tool, std::function<QWidget*()> owner) : tool_(tool), owner_(std::move(owner)) {}
  bool IsVEKMode() override { return tool_.GetModuleMode(); }
  void ShowComSettings() override;
  bool SelectPicture(std::string& path) override;

 private:
  TesTool& tool_;
  std::function<QWidget*()> owner_;
};

class HaldaProgram : public CommHost, public CommandDialogsIf, public AccessMgr::AccessDialogs, public ModProjCore {
 public:
  /// `commandLine` is the program's whole command line.
  explicit HaldaProgram(std::string commandLine);
  ~HaldaProgram() override;

  TesTool& Tool() { return tool_; }
  TesToolView& Chrome() { return *chrome_; }
  FormMain& Window() { return *window_; }
  toolcommon::editor::Editor& Editor() { return *editor_; }
  HaldaEditorView& EditorView() { return *view_; }
  HaldaCuiTool& CuiTool() { return *cui_; }

  /// The form load's tool part: the shared editor's start with HaldaTool's start-up, then the
  /// document of the command line (or an empty one). False when the program is to end.
  bool StartUp();
  /// The end of the shared editor; `loading`: the window unloads during start-up.
  void Shutdown(bool loading);
  /// Asked by the close request: true to cancel.
  bool QueryUnload();

  /// The request to end the program before its window shows (another instance has the document).
  std::function<void()> ExitRequest;
  bool ExitRequested() const { return exitRequested_; }
  /// Starts the channel tool and the like; default: the file layer's start without a wait.
  ProgramStarter StartProgram;

  // CommHost
  TesParam* GetParam(int number) override;
  void UpdateView(int hint) override;
  void SetModified() override;
  void EnableMainWindow(bool enabled) override;

  // CommandDialogsIf
  bool ShowSelModel(EnumIf& modelEnum, std::string& selModel) override;
  bool ShowEdit(const std::string& caption, std::string& text) override;
  void ShowSearchModules(int16_t reqTesSw) override;
  bool ShowSetModuleDateTime() override;
  bool ShowReloadModule(bool& synchBefore, bool& loadAfter) override;
  bool ShowOptions(OptionValues& values) override;
  bool ShowChangeAddr(int16_t& curPla, int16_t& curEla, int16_t& newPla, int16_t& newEla) override;
  void OpenAsAbout() override;

  // AccessMgr::AccessDialogs: FormLogOn and FormChangePsw over the main window
  bool ShowLogOn(int32_t& rights, std::string& psw) override;
  bool ShowChangePsw(int32_t rights, std::string& oldPsw, std::string& newPsw) override;

  // ModProjCore
  std::string GetLibRootPath() override { return tool_.GetLibRootPath(); }
  std::string GetProgramLibFolder() override { return tool_.GetProgramLibFolder(); }
  bool IsVekMode() override { return tool_.GetModuleMode(); }
  void SetParamDefault(int number, int16_t value) override;

 private:
  void loadToolSettings(TesTool& tool);

  std::string commandLine_;
  TesTool tool_;
  FuncMgr functions_;
  ProgramModule module_;
  ProgramJobController jobs_;
  std::unique_ptr<ProgramJobView> jobView_;
  std::unique_ptr<ProgramCategoryHost> categoryHost_;
  std::unique_ptr<ModelAccess> access_;
  std::unique_ptr<PackageDefaults> defaults_;
  std::unique_ptr<HalTables> tables_;
  std::unique_ptr<ToolSignalModel> signals_;
  std::unique_ptr<ProgramSignalTree> signalTree_;
  std::unique_ptr<TesToolView> chrome_;
  std::unique_ptr<HaldaCuiTool> cui_;
  std::unique_ptr<HaldaEditorView> view_;
  std::unique_ptr<toolcommon::editor::Editor> editor_;
  std::unique_ptr<FormMain> window_;
  bool exitRequested_ = false;
};

}  // namespace vek::halda
