// The hooks through which the shared editor module drives HaldaTool: the start-up with the
// command line, opening and saving the configuration document under its lock, and the numbered
// events of the editor and of the Read Module Configuration dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "haldacore/tes_tool.h"
#include "haldacore/ver_mgr.h"
#include "vekglib/file_api.h"

namespace vek::halda {

/// The tool definition handed to the shared editor module.
struct ToolDefinition {
  std::string title = "Halda tool";
  std::string settingsFile = "Halda tool.Ini";
  /// Text 802.
  std::string documentKind;
  std::string domain = "File";
  std::string filePattern = "*.rtc";
  std::string objectTitle, objectTitlePlural;
  int16_t nameColumn = 1;
  std::string language;
};

/// The document state the shared editor module owns.
class SharedDocumentIf {
 public:
  virtual ~SharedDocumentIf() = default;
  /// "..." when no file is open.
  virtual std::string GetDocumentPath() = 0;
  virtual void SetDocumentPath(const std::string& path) = 0;
  virtual bool GetReadOnly() = 0;
  /// The read-only state and, when `path` is empty, an untitled document.
  virtual void SetReadOnly(bool readOnly, const std::string& path) = 0;
  virtual void SetObjectCount(int16_t /*count*/) {}
};

/// A row of the Read Module Configuration dialog; rows are numbered from 1.
struct ModuleConfigRow {
  int16_t paramNumber = 0;
  int16_t requiredLevel = 5;
  std::string controllerValue;
  std::string displayText;
  bool selected = false;
};

/// The steps of other parts of the tool. An empty step does nothing, except those said below.
struct ToolSubHooks {
  std::function<void()> BindForms;
  /// The user's language ("Enu" when empty).
  std::function<std::string()> CurrentLanguage;
  std::function<void(const ToolDefinition&)> DefineTool;
  /// The tool settings and the model; empty: `TesTool::LoadToolSettings` with empty tables.
  std::function<void(TesTool&)> LoadToolSettings;
  /// The views; empty: the configuration lock applied to the views the tool has.
  std::function<void()> InitViews;
  /// The current drive and folder become the user's documents folder.
  std::function<void()> EnterDocumentsFolder;
  /// The module folder's alarm attribute file after a save in module mode; empty:
  /// `TesTool::WriteAlarmAttributes`.
  std::function<void(const std::string& path)> WriteAlarmAttributes;
  /// Empty: `AccessMgr::CheckAccessRights`.
  std::function<bool(int32_t level)> CheckAccessRights;
  /// The older-program form; empty: Cancel.
  std::function<bool(int16_t major, int16_t minor, bool& downgrade)> ShowModuleOlder;
  std::function<void()> LoadModuleProgram;
  /// Empty: the message box with No as default.
  std::function<bool(const std::string& text)> AskYesNoDefaultNo;
  /// The tool's work folder "HaldaProgram"; empty: none, so no scratch file can be made.
  std::function<std::string()> WorkFolder;
};

/// The command line as the start-up reads it.
struct CommandLineResult {
  bool parsed = false;
  bool moduleMode = false;
  bool modelGiven = false;
  int32_t model = TesTool::kDefaultModel;
  /// Empty when the command line gives none (the document path keeps its value).
  std::string path;
  /// The start opens no document and goes to the user's documents folder.
  bool toDocumentsFolder = false;
};

class HalToolSub : public VersionHost {
 public:
  static constexpr int16_t kEventSave = 7, kEventReadOnly = 9, kEventNewDocument = 12, kEventClose = 14;
  static constexpr int16_t kEventRowRead = 10001, kEventRowApply = 10002, kEventRowsApplied = 10003,
                           kEventMayWriteRows = 10005;

  HalToolSub(TesTool& tool, SharedDocumentIf& document, ToolSubHooks hooks = {});
  ~HalToolSub() override;

  /// The tool's start-up over the program's whole command line.
  void StartTool(const std::string& commandLine);
  static CommandLineResult ReadCommandLine(const std::string& commandLine);
  const ToolDefinition& Definition() const { return definition_; }

  void BindForms();
  bool CanChangeObject(int /*index*/) { return false; }
  std::string GetObjectText(int /*index*/) { return {}; }
  bool OpenFile(std::string& path, bool& readOnly);
  bool SaveFile(std::string& path);
  bool CuiCallback(int16_t& code, std::string& text);

  /// The rows of the Read Module Configuration dialog while it is shown.
  void SetModuleConfigRows(std::vector<ModuleConfigRow>* rows) { rows_ = rows; }
  bool HoldsDocumentLock() const { return lock_ != nullptr; }
  void ReleaseLock();

  // VersionHost
  bool ShowModuleOlder(int16_t modMajor, int16_t modMinor, bool& downgrade) override;
  void LoadModuleProgram() override;
  bool AskYesNoDefaultNo(const std::string& text) override;
  std::string DocumentPath() override { return document_.GetDocumentPath(); }
  bool DocumentReadOnly() override { return document_.GetReadOnly(); }
  bool SaveDocument(const std::string& path) override;
  bool ReopenDocument(const std::string& path, bool readOnly) override;
  void MakeUntitledWritable() override { document_.SetReadOnly(false, ""); }
  std::string NewScratchFile() override;
  void RemoveFile(const std::string& path) override;

 private:
  ModuleConfigRow* row(const std::string& text);
  /// Reads the controller properties beside the document; false when they cannot be opened.
  bool readControllerProperties(const std::string& path);
  /// Takes the document lock on the file at `path`; false when it cannot be had for writing.
  bool lock(const std::string& path);

  TesTool& tool_;
  SharedDocumentIf& document_;
  ToolSubHooks hooks_;
  ToolDefinition definition_;
  VEKFILE lock_ = nullptr;
  std::string lockPath_;
  std::vector<ModuleConfigRow>* rows_ = nullptr;
  /// The tables of a start-up without its own, kept for the documents' steps.
  DefinitionTables noTables_;
};

}  // namespace vek::halda
