// The application object of VEKtest: its settings in VEKtest.ini, the current controller with the
// virtual domain and the name-service client that evaluation uses, opening files by their
// extension, and the captions of document windows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "veknam/veknam.h"
#include "vektest/app_context.h"

namespace vek::vektest {

class frmDocument;

/// The controller-language files that the import turns into documents.
enum class ImportKind { DataPackage, TaskSource, Text };

/// The process-wide values kept next to the application object.
extern std::u16string CurrentModuleDir;
extern std::u16string CurrentProjectDir;
extern bool ModuleSelected;
extern int32_t MaxLinesToImport;

class cApp {
 public:
  /// Takes the current controller folder from Morvane.Ini and registers the message client.
  cApp();
  ~cApp();
  cApp(const cApp&) = delete;
  cApp& operator=(const cApp&) = delete;

  VEKnameClient* hClient = nullptr;
  std::u16string FileOpenPath;
  std::u16string FileSaveAsPath;

  bool InteractiveMode = true;
  bool ViewContentWindow = false;
  int32_t WhatToRun = 0;
  int32_t NoOfTimes = 0;
  std::u16string LogFile;
  int32_t NoOfRetries = 1;
  /// The numeric result format: the answer decoding's own flags.
  bool& DecimalOutput;
  bool& HexOutput;

  int16_t PLA() const { return pla_; }
  int16_t ELA() const { return ela_; }
  /// False while the current controller's address is unknown (the name service gave -1).
  bool AddressResolved() const { return pla_ >= 0 && pla_ <= 255 && ela_ >= 0 && ela_ <= 255; }

  std::u16string PrinterFontName = u"Arial";
  float PrinterFontSize = 9;
  bool PrinterFontBold = false;
  bool PrinterFontItalic = false;

  bool NameClientRegistered = false;
  uint32_t MessageClient = 0;

  /// Reads VEKtest.ini, and the other parts' sections of it, into the program and its main window.
  void GetSetting();
  /// Writes them back.
  void SaveSetting();

  /// Makes `strModDir` the current controller; a folder that does not exist changes nothing.
  void SetNewModule(const std::u16string& strModDir);
  /// Opens a path, or a folder and file names separated by NUL characters.
  void OpenFile(const std::u16string& S);
  /// The caption of a document window for a file: the path after the project root, else whole.
  std::u16string SetTitle(const std::u16string& strFilename) const;
  /// The root folder of the projects, ending with a backslash.
  std::u16string GetProjectRoot() const;

  /// The import of controller-language files into a new document (installed by the import);
  /// False when the file could not be imported (the document is then unloaded).
  std::function<bool(ImportKind kind, frmDocument& document, const std::u16string& path)> Import;

  /// The font dialog of the printer font (the window program installs it): False when cancelled.
  struct Font {
    std::u16string name;
    float size = 9;
    bool bold = false;
    bool italic = false;
  };
  std::function<bool(Font&)> ChooseFont;
  /// Gives the printer font to the printer (the window program installs it).
  std::function<void(const Font&)> ApplyPrinterFont;
  void SelectPrinterFont();
  void SetUpPrinter();

 private:
  bool ConfirmCurrentModule(const std::u16string& path);
  void resolveAddress(const std::u16string& strModDir);

  int16_t pla_ = 254;
  int16_t ela_ = 30;
  std::unique_ptr<VEKnameService> names_;
};

/// The process's application object (null while there is none).
cApp* TheApp();

}  // namespace vek::vektest
