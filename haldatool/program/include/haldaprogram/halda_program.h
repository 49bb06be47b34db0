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
#include "haldacomm/mod_proj.h"
#include "haldacomm/module.h"
#include "haldacore/halda_cui_tool.h"
#include "haldacore/tes_tool.h"
#include "haldamodel/func_mgr.h"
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

/// How a program started from HaldaTool (the channel tool) is started; tests record it.
using ProgramStarter = std::function<bool(const std::u16string& program, const std::u16string& arguments)>;

class HaldaProgram : public CommHost, public CommandDialogsIf, public ModProjCore {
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
  bool ShowSetModuleDateTime() override;
  bool ShowReloadModule(bool& synchBefore, bool& loadAfter) override;
  bool ShowOptions(OptionValues& values) override;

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
  std::unique_ptr<ModelAccess> access_;
  std::unique_ptr<PackageDefaults> defaults_;
  std::unique_ptr<HalTables> tables_;
  std::unique_ptr<TesToolView> chrome_;
  std::unique_ptr<HaldaCuiTool> cui_;
  std::unique_ptr<HaldaEditorView> view_;
  std::unique_ptr<toolcommon::editor::Editor> editor_;
  std::unique_ptr<FormMain> window_;
  bool exitRequested_ = false;
};

}  // namespace vek::halda
