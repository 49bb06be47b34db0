// HaldaTool's global state: the tool settings and their setters, the program folders, the
// numbered texts, and the accessors to the model the start-up builds (the catalogue, the model
// collection, the controller's module object and the live I/O metrics).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "haldacore/hal_tool.h"
#include "haldacore/tool_commands.h"
#include "haldamodel/containers.h"
#include "haldamodel/model_if.h"
#include "haldamodel/services.h"
#include "haldamodel/tes_param.h"

namespace vek::halda {

/// What the tool asks of its views: whether they are idle and the active one accepts its input.
class TesToolViewIf {
 public:
  virtual ~TesToolViewIf() = default;
  virtual bool IsIdle() = 0;
  virtual bool ValidateActiveView() = 0;
  virtual void UpdateView(int16_t /*command*/) {}
  /// A command of the active view (3 refreshes it, as the `REFRESH` menu key does).
  virtual void DoViewCmd(int16_t /*command*/) {}
  /// A tab of the main window's tab control.
  virtual void EnableTab(int /*index*/, bool /*enabled*/) {}
  /// A menu item, and the toolbar button of the same key with it.
  virtual void EnableMenuItem(const std::string& /*menu*/, const std::string& /*key*/, bool /*enabled*/) {}
};

/// The controller side of a document: the module project, the connection, the real-time
/// charts and the controller's TCP/IP port settings. An empty step does nothing.
struct DocumentServices {
  std::function<void()> CloseAllCharts;
  std::function<void(const std::string& path, int16_t pla, int16_t ela)> OpenProject;
  std::function<void()> CloseProject;
  std::function<void()> Disconnect;
  std::function<void(const std::string& path, VEKINTPHANDLE document)> ReadTcpCfg;
  std::function<void(VEKINTPHANDLE document)> SaveTcpCfg;
  /// The current drive and folder become the user's documents folder.
  std::function<void()> EnterDocumentsFolder;
};

/// PLA, ELA and model of a module folder's controller properties, in decimal; empty until read.
struct ModuleModeValues {
  std::string pla, ela, model;
};

/// The start-up steps that belong to other parts of the tool. An empty step does nothing, except
/// `InitAccess`, which then starts the access rights (`AccessMgr::Init`), and `LoadFormatTexts`,
/// which then loads the model's own format names.
struct ToolHooks {
  std::function<void()> InitLatestVersion;
  std::function<void(const std::string& name)> InitWorkFolder;
  std::function<void()> InitAccess;
  std::function<void()> LoadFormatTexts;
  /// Makes the controller's module object and initialises it.
  std::function<std::shared_ptr<ModelObject>()> CreateModule;
  std::function<void()> EnableTimer;
};

class TesTool : public ToolTexts {
 public:
  static constexpr int kParamCount = 713;
  static constexpr const char* kSettingsFile = "Halda tool.Ini";
  static constexpr const char* kSettingsSection = "Halda tool";
  static constexpr const char* kTextFile = "Prod:\\Texts\\Halda Tool";
  static constexpr const char* kChartTextFile = "Prod:\\Texts\\RealTimeChart";
  static constexpr int32_t kDefaultModel = 6804;

  TesTool();

  // ---- start-up
  /// Reads the settings and builds the model in its fixed order. The tables are kept for the
  /// steps of every document: the caller keeps them alive while the tool is used.
  void LoadToolSettings(DefinitionTables& tables, const ToolHooks& hooks = {});
  /// The model the start-up takes (the command line's, else the default).
  void SetStartupModel(int32_t model) { startupModel_ = model; }

  // ---- documents
  void SetDocumentServices(DocumentServices services) { documents_ = std::move(services); }
  /// Replaces the open configuration with a new default one.
  void NewDocument();
  /// Loads a parsed document; true when loaded. Bad contents are reported (texts 348, 826).
  bool OpenDocument(const std::string& path, VEKINTPHANDLE document);
  /// Appends every section of the document, in the frame's order, to an empty profile.
  void SaveDocument(VEKINTPHANDLE document);
  void CloseDocument();
  void ReadNote(VEKINTPHANDLE document);
  void SaveNote(VEKINTPHANDLE document);
  void OpenParams();
  void CloseParams();
  bool GetModuleMode() const { return moduleMode_; }
  void SetModuleMode(bool on) { moduleMode_ = on; }
  ModuleModeValues& ModuleValues() { return moduleValues_; }
  DefinitionTables* Tables() const { return tables_; }

  // ---- settings
  int16_t GetNoOfDecimals() override { return noOfDecimals_; }
  bool GetLockCfg() const { return lockCfg_; }
  bool GetAutoRefresh() const { return autoRefresh_; }
  int16_t GetAutoRefreshPeriod() const { return autoRefreshPeriod_; }
  int16_t GetOEMApplication() const { return oemApplication_; }
  /// Negative values are ignored.
  void SetNoOfDecimals(int16_t value);
  void SetLockCfg(bool value);
  void SetAutoRefresh(bool value);
  /// Values below 1 are ignored.
  void SetAutoRefreshPeriod(int16_t value);
  void SetOEMApplication(int16_t value);
  /// A key of the tool's settings file and section; the default when it is missing.
  static std::string GetPrivateSetting(const std::string& key, const std::string& def);
  static void SetPrivateSetting(const std::string& key, const std::string& value);

  // ---- state
  int32_t GetCurrentModel() const { return currentModel_; }
  void SetCurrentModel(int32_t model) { currentModel_ = model; }
  void SetLibRoot(const std::string& root) { libRoot_ = root; }
  const std::string& GetNote() const { return note_; }
  void SetNote(const std::string& note) { note_ = note; }
  const std::string& GetChartTextFile() const { return chartTextFile_; }
  int32_t& AutoRefreshCounter() { return autoRefreshCounter_; }

  // ---- folders
  std::string GetProgramFolder() const;
  std::string GetImagesFolder() const;
  std::string GetDocumentationFolder() const;
  std::string GetInvalidRefPicture() const;
  const std::string& GetLibRoot() const { return libRoot_; }
  std::string GetProgramLibPath() const;
  std::string GetLibRootPath() const;
  std::string GetProgramLibFolder() const;
  /// A virtual-drive path translated to the real one.
  static std::string TranslatePath(const std::string& path);

  // ---- texts
  std::string GetText(int number) override;
  bool GetTextEx(int number, std::string& text);

  // ---- controller commands
  void SetCommandServices(CommandServices services) { commands_ = std::move(services); }
  const CommandServices& GetCommandServices() const { return commands_; }
  /// Job type 0 over the whole model; with confirm the confirmation dialog comes first.
  bool LoadAllParams(bool confirm);
  bool SynchAllParams();
  bool SetAllDefaults();
  /// Writes the computer's date and time into the controller.
  void SetModuleDateTime();
  void ReloadModule();
  /// Loads the module folder's controller program, with the version and rights checks first.
  void LoadModuleProgram(bool synchBefore, bool loadAfter);
  /// The configuration takes the newest version; the document is saved and opened again.
  void AdoptNewestVersion();
  /// Upgrades the controller's operating system when the upgrade image is newer.
  void OfferOsUpgrade();
  void SearchModules();
  void ChangeModuleAddress();
  /// The model selection: the chosen model, or the current one when cancelled.
  int32_t SelectModel();
  void ChangeModel();
  bool GetModelChanged() const { return modelChanged_; }
  /// The load file of the module folder: "Load.Mdl" for an exact "No" of `RegistersInLibrary`.
  std::string GetLoadFileName();

  // ---- the alarm attribute file
  /// Brings "Alarms.Atr" beside the document in line with the alarm classes and parameter 458.
  void WriteAlarmAttributes(const std::string& documentPath);

  // ---- other commands
  void PrintConfiguration();
  /// The note group and every printable object of the model under the printout's root.
  void FillPrintout(PrintGroup& root);
  void OpenRealTimeChart();
  void BuildSignalTree(SignalTreeIf& tree);
  void EditNote();
  void ShowOptions();
  void ShowToolManual();
  void ShowKolbyManual();
  void ShowVanterManual();
  void ShowKTBManual();
  /// The folder of the manuals in the tool's language, ending with a backslash.
  std::string GetManualFolder();
  void ShowAbout();
  /// One tick of the one-second timer: the log-on time-out and the automatic refresh.
  void OnTimer();
  /// The tool's language ("Enu" unless set).
  const std::string& GetLanguage() const { return language_; }
  void SetLanguage(const std::string& language) { language_ = language; }

  // ---- model accessors
  /// Numbers 0 to 712; any other number is a programming error: reported, and no parameter.
  std::shared_ptr<TesParam> GetParam(int number) const;
  /// The catalogue's slot (714 of them); for the definition code.
  std::shared_ptr<TesParam>& Slot(int number) { return catalogue_.at(size_t(number)); }
  KeyedCollection<ModelObject>& GetModelCollection() { return models_; }
  std::shared_ptr<ModelObject> GetTimegroupSet() const { return modelObject("TimegroupSet"); }
  std::shared_ptr<ModelObject> GetHolidaySet() const { return modelObject("HolidaySet"); }
  std::shared_ptr<ModelObject> GetControllerSet() const { return modelObject("ControllerSet"); }
  std::shared_ptr<CfgCatSet> GetCfgCatSet() const;
  std::shared_ptr<ModelObject> GetAlarmSet() const { return modelObject("AlarmSet"); }
  std::shared_ptr<TesContainer> GetRunObjSet() const;
  std::shared_ptr<CfgCatIf> GetIoCfg() const;
  std::shared_ptr<CfgCatIf> GetSysCfg() const;
  const std::shared_ptr<ModelObject>& GetModule() const { return module_; }
  const std::shared_ptr<ModelObject>& GetIoSet() const { return ioSet_; }
  void SetIoSet(std::shared_ptr<ModelObject> ioSet) { ioSet_ = std::move(ioSet); }
  /// Makes the module object through the hook and keeps it.
  void CreateModule(const ToolHooks& hooks);
  /// The views are idle and the active one accepts its input (true without views).
  bool IsIdleAndValid();
  void SetViews(TesToolViewIf* views) { views_ = views; }
  TesToolViewIf* Views() const { return views_; }

 private:
  std::shared_ptr<ModelObject> modelObject(const std::string& key) const;
  /// The commands' controller and dialogs, or their stand-ins.
  ControllerModuleIf& commandModule();
  CommandDialogsIf& commandDialogs();
  /// A 16-bit setting: the number the text reads as, taken to the nearest integer.
  static int16_t readShort(const char* key, int16_t def);
  static bool readBool(const char* key, bool def);

  int16_t noOfDecimals_ = 2;
  bool lockCfg_ = false;
  bool autoRefresh_ = false;
  int16_t autoRefreshPeriod_ = 10;
  int16_t oemApplication_ = 0;
  int32_t startupModel_ = kDefaultModel;
  int32_t currentModel_ = kDefaultModel;
  std::string libRoot_;
  std::string note_;
  std::string chartTextFile_;
  int32_t autoRefreshCounter_ = 0;
  std::array<std::shared_ptr<TesParam>, kParamCount + 1> catalogue_;
  KeyedCollection<ModelObject> models_;
  std::shared_ptr<ModelObject> module_;
  std::shared_ptr<ModelObject> ioSet_;
  TesToolViewIf* views_ = nullptr;
  DefinitionTables* tables_ = nullptr;
  DocumentServices documents_;
  CommandServices commands_;
  bool modelChanged_ = false;
  std::string language_ = "Enu";
  bool moduleMode_ = false;
  ModuleModeValues moduleValues_;
};

}  // namespace vek::halda
