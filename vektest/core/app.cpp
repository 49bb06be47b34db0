// The application object: VEKtest.ini, the current controller, opening files, captions.
#include "vektest/app.h"

#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/intp_api.h"
#include "vekglib/message_box.h"
#include "vekglib/messages.h"
#include "vekglib/paths.h"
#include "vekglib/text.h"
#include "vekglib/virtual_drives.h"
#include "vektest/columns.h"
#include "vektest/docs.h"
#include "vektest/document.h"
#include "vektest/forms.h"
#include "vektest/module1.h"
#include "vektest/options.h"
#include "vektest/run.h"
#include "vektest/vte_file.h"

namespace vek::vektest {

namespace GenSub1 = toolcommon::GenSub1;
namespace VEKlibDLL = toolcommon::VEKlibDLL;
using toolcommon::fromAnsi;
using toolcommon::toAnsi;

// Holds the application's state and ties the settings, the current controller and the open
// documents together. GetSetting and SaveSetting carry that state from and to VEKtest.ini and pass
// on to Docs() for its own part. A change of module goes through SetNewModule, which finds the
// controller's address, puts it in App() for the command lines and then has the documents
// evaluated again. OpenFile asks ConfirmCurrentModule before it makes a document, so the module
// can change between two files of one call. The constructor registers the message client, and the
// destructor undoes that and the name service registration.
std::u16string CurrentModuleDir;
std::u16string CurrentProjectDir;
bool ModuleSelected = false;
// Holds 5000 until GetSetting reads the key; SaveSetting does not write this value back.
int32_t MaxLinesToImport = 5000;

namespace {

constexpr const char* kSection = "VEKtest";
constexpr uint32_t kNoPrompt = 0x80000000u;
constexpr int32_t kFullScreenWidth = 8685;
constexpr int32_t kFullScreenHeight = 4680;

// Returns the slot itself by reference, so that the constructor can fill it and the destructor
// clear it. The pointer is borrowed, and it is null while no cApp exists.
cApp*& theApp() {
  static cApp* app = nullptr;
  return app;
}

std::string iniFile() { return toAnsi(kVEKtestIni); }

int32_t readInt(const char* section, const char* key, int32_t def) {
  return VEKintpGetProfileInt(iniFile().c_str(), section, key, def);
}
bool readLogic(const char* section, const char* key, bool def) {
  return VEKintpGetProfileLogic(iniFile().c_str(), section, key, def ? 1 : 0) != 0;
}
std::u16string readText(const char* section, const char* key, const std::u16string& def) {
  return toolcommon::VEKintpDLL::GetProfileString(kVEKtestIni, fromAnsi(section), fromAnsi(key), def);
}
void write(const char* section, const std::string& key, const std::u16string& value) {
  VEKintpSetProfileString(iniFile().c_str(), section, key.c_str(), toAnsi(value).c_str(), VEKINTP_SET_NO_TEST);
}
void writeInt(const char* section, const char* key, int32_t value) {
  write(section, key, Utf16(std::to_string(value)));
}
void writeLogic(const char* section, const char* key, bool value) { write(section, key, GenSub1::BoolToYesNo(value)); }

/// A number with "." as its decimal separator and no needless zeros ("9", "10.5").
std::u16string numberText(float value) {
  // std::to_string gives six decimals, so 10.5 starts as "10.500000" and 9 as "9.000000".
  std::string text = std::to_string(double(value));
  // The cut stops at the point at the latest, so zeros before it survive: "10.000000" becomes
  // "10." and then "10".
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return Utf16(text);
}

/// The folder of a path, without its trailing separator.
std::u16string parentFolder(const std::u16string& path) {
  // Trailing separators go first, otherwise "C:\proj\ctl\" would give "C:\proj\ctl" instead of
  // "C:\proj". The size test keeps a lone "\" from being emptied.
  std::u16string folder = path;
  while (folder.size() > 1 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  const size_t cut = folder.find_last_of(u"\\/");
  // A bare name has no parent, and callers get an empty string for it.
  if (cut == std::u16string::npos) return {};
  // A separator at the very start is kept, so "\vek" gives "\" and not an empty text.
  folder.resize(cut == 0 ? 1 : cut);
  return folder;
}

/// The last part of a path.
std::u16string lastPart(const std::u16string& path) {
  std::u16string folder = path;
  while (folder.size() > 1 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  const size_t cut = folder.find_last_of(u"\\/");
  // Without a separator the whole text is the last part; "C:\proj\ctl\" gives "ctl".
  return cut == std::u16string::npos ? folder : folder.substr(cut + 1);
}

// A folder counts as a module when it contains the file Exists.Mod; the constructor,
// resolveAddress and ConfirmCurrentModule all rely on this one test.
bool holdsModuleFile(const std::u16string& folder) {
  return GenSub1::FileExists(GenSub1::PathJoin(folder, u"Exists.Mod"));
}

// A null answer means there is nothing to use, and the path comes back unchanged, so callers need
// no error check.
std::u16string UnTransVirtDrive(const std::u16string& path) {
  int32_t error = 0;
  const char16_t* text = VEKUnTransVirtDriveW(path.c_str(), 0, &error);
  return text ? std::u16string(text) : path;
}

std::u16string GetDomainDescription() {
  const char16_t* text = VEKGetDomainDescriptionW(0, 0);
  return text ? std::u16string(text) : std::u16string();
}

std::u16string currentFolder() {
  // The platform layer gives UTF-8, while fromAnsi expects ANSI text, hence the step in between.
  const char* ansi = VEKlibUTF8ToAnsi(platform::currentDirectory().c_str());
  return ansi ? fromAnsi(ansi) : std::u16string();
}

void showMessage(const std::u16string& text) { GenSub1::ShowMessage(text); }

}  // namespace

cApp* TheApp() { return theApp(); }

cApp::cApp() : DecimalOutput(Output().DecimalOutput), HexOutput(Output().HexOutput) {
  theApp() = this;
  CurrentModuleDir = GenSub1::GetMorvaneSetting(u"CurrentModule", currentFolder());
  // The project is the parent of a module folder, so it has a meaning only when the start folder
  // really is a module. A saved CurrentProject wins over the parent folder; for any other folder
  // the project stays empty.
  if (holdsModuleFile(CurrentModuleDir))
    CurrentProjectDir = GenSub1::GetMorvaneSetting(u"CurrentProject", parentFolder(CurrentModuleDir));
  else
    CurrentProjectDir.clear();
  VEKmsgRegClient("VEKtest", 0, &MessageClient, 0, 0);
  VEKmsgSetClientLang("Enu");
}

cApp::~cApp() {
  if (NameClientRegistered) VEKnameUnRegClient(&hClient);
  // App() holds a plain pointer into names_, so it is cleared before the object behind it is
  // destroyed.
  App().nameService = nullptr;
  names_.reset();
  VEKReleaseVirtDomain();
  VEKmsgUnregClient();
  // Clears the slot only if it still points here, so that a cApp constructed later keeps its
  // place.
  if (theApp() == this) theApp() = nullptr;
}

void cApp::GetSetting() {
  frmMain* main = MainForm();
  ViewContentWindow = readLogic(kSection, "ViewContentWindow", false);
  const int32_t width = readInt(kSection, "WindowWidth", 10035);
  const int32_t height = readInt(kSection, "WindowHeight", 9405);
  if (main) {
    // SaveSetting writes 0 for both sizes when the window was in state 2. Both zeros therefore
    // bring that state back, after a fixed size has been set; a single zero is still taken as a
    // size.
    if (width != 0 || height != 0) {
      main->SetSize(width, height);
    } else {
      main->SetSize(kFullScreenWidth, kFullScreenHeight);
      main->SetWindowState(2);
    }
    main->PlaceAtRandom();
  }
  // Goes from CurrentFile5 down to CurrentFile1, the reverse of the order in which SaveSetting
  // numbers the list, so the file at its head is added last.
  for (int n = 5; n >= 1; --n) {
    const std::u16string file = readText(kSection, ("CurrentFile" + std::to_string(n)).c_str(), u"");
    if (!file.empty()) Module1::AddRecentFile(file);
  }
  InteractiveMode = readLogic(kSection, "InteractiveMode", true);
  // The main window shows the mode as a command, which has to follow the value just read.
  if (main) main->SetRunCurrentLineOnEnter(InteractiveMode);
  MaxLinesToImport = readInt(kSection, "MaxLinesToImport", 5000);
  GetOptionsSetting(DecimalOutput, HexOutput);
  WhatToRun = readInt("RunSpecial", "Run", 0);
  NoOfRetries = readInt("RunSpecial", "NoOfRetries", 1);
  NoOfTimes = readInt("RunSpecial", "NoOfTimes", 0);
  LogFile = readText("RunSpecial", "SaveInFile", u"");
  PrinterFontName = readText("PrinterFont", "FontName", u"Arial");
  // The size is kept as text because it may have a fraction, which the whole-number reader could
  // not carry.
  PrinterFontSize = float(NumericValue(readText("PrinterFont", "FontSize", u"9")));
  PrinterFontBold = readLogic("PrinterFont", "FontBold", false);
  PrinterFontItalic = readLogic("PrinterFont", "FontItalic", false);
  Docs().GetSetting();
}

void cApp::SaveSetting() {
  if (frmMain* main = MainForm()) {
    // State 2 is stored as the size 0 by 0, which GetSetting understands. State 1 writes nothing,
    // so the size saved earlier remains in force.
    if (main->WindowState() == 2) {
      write(kSection, "WindowWidth", u"0");
      write(kSection, "WindowHeight", u"0");
    } else if (main->WindowState() != 1) {
      writeInt(kSection, "WindowWidth", main->Width());
      writeInt(kSection, "WindowHeight", main->Height());
      writeInt(kSection, "WindowTop", main->Top());
      writeInt(kSection, "WindowLeft", main->Left());
    }
  }
  const std::vector<std::u16string>& recent = Module1::RecentFiles();
  // Key numbers start at 1 and the list at 0, so CurrentFile1 takes recent[0]. The second test
  // ends the loop early for a shorter list.
  for (size_t n = 1; n <= Module1::kRecentFiles && n <= recent.size(); ++n)
    write(kSection, "CurrentFile" + std::to_string(n), recent[n - 1]);
  writeLogic(kSection, "InteractiveMode", InteractiveMode);
  writeLogic(kSection, "ViewContentWindow", ViewContentWindow);
  SaveOptionsSetting(DecimalOutput, HexOutput);
  writeInt("RunSpecial", "Run", WhatToRun);
  writeInt("RunSpecial", "NoOfRetries", NoOfRetries);
  writeInt("RunSpecial", "NoOfTimes", NoOfTimes);
  write("RunSpecial", "SaveInFile", LogFile);
  write("PrinterFont", "FontName", PrinterFontName);
  write("PrinterFont", "FontSize", numberText(PrinterFontSize));
  writeLogic("PrinterFont", "FontBold", PrinterFontBold);
  writeLogic("PrinterFont", "FontItalic", PrinterFontItalic);
  Docs().SaveSetting();
}

// Sets pla_ and ela_ for the module folder and decides whether App() gets a name service. The
// service is tried first with the parent folder as project; if no client can be had, the address
// comes from the module's own files, and failing that from fixed values.
void cApp::resolveAddress(const std::u16string& strModDir) {
  const std::u16string project = parentFolder(strModDir);
  const std::string projectText = toAnsi(project);
  if (NameClientRegistered) {
    // An existing client is moved to the new project instead of being registered again. If that
    // fails, it is given up and this call goes on without the service; the next call tries a fresh
    // registration.
    if (VEKnameSetProject(hClient, projectText.c_str(), kNoPrompt) == 0) {
      VEKnameUnRegClient(&hClient);
      NameClientRegistered = false;
      hClient = nullptr;
    }
  } else {
    const uintptr_t window = MainForm() ? MainForm()->hWnd() : 0;
    int32_t message = 0;
    // Both the return value and the handle must be good before the client counts as registered,
    // since later calls and the destructor use hClient on the strength of that flag.
    if (VEKnameRegClient(projectText.c_str(), &hClient, window, &message, kNoPrompt) == 0 || !hClient) {
      hClient = nullptr;
      NameClientRegistered = false;
    } else {
      NameClientRegistered = true;
    }
  }
  if (NameClientRegistered) {
    // The wrapper is tied to one client handle, so it is rebuilt only when the handle has changed.
    if (!names_ || names_->client() != hClient) names_ = std::make_unique<VEKnameService>(hClient);
    App().nameService = names_.get();
    // The last folder name serves as the controller name: for "C:\proj\ctl" the project is
    // "C:\proj" and the name "ctl".
    const std::string name = toAnsi(lastPart(strModDir));
    VEKnameSetDefModule(hClient, name.c_str(), kNoPrompt);
    // Both start at -1, the mark for an unknown address, in case the look-up fills in nothing.
    int16_t pla = -1, ela = -1;
    int32_t status = 0;
    VEKnameModNameToModAddr(hClient, name.c_str(), &pla, &ela, kNoPrompt, &status);
    pla_ = pla;
    ela_ = ela;
    return;
  }
  // Without a client no look-ups are possible, and the shared pointer must go before its object
  // does.
  App().nameService = nullptr;
  names_.reset();
  GenSub1::ModuleInfo info;
  info.moduleFolder = strModDir;
  if (holdsModuleFile(strModDir) && GenSub1::GetModuleInfo(info, 0)) {
    pla_ = int16_t(NumericValue(info.pla));
    ela_ = int16_t(NumericValue(info.ela));
  } else {
    // Neither the name service nor the module files gave an address, so a fixed pair stands in and
    // the address is not left at -1.
    pla_ = 254;
    ela_ = 30;
  }
}

// Makes a folder the current module. The order matters: the domain and the address are set first,
// then App(), then the windows that show them, and the documents are evaluated last.
void cApp::SetNewModule(const std::u16string& strModDir) {
  // A folder that does not exist changes nothing, and the previous module stays current.
  if (!GenSub1::FileExists(strModDir)) return;
  CurrentModuleDir = strModDir;
  GenSub1::SetCurrentProject(parentFolder(strModDir), false);
  GenSub1::SetCurrentModule(strModDir, false);
  int32_t error = 0;
  // Has to come before the status text below, which describes the domain in force.
  VEKSetVirtDomainW(2, strModDir.c_str(), 0, &error);
  resolveAddress(strModDir);
  // An address the name service does not know (-1) is no address: "*" lines stay unresolved.
  App().PLA = pla_;
  App().ELA = ela_;
  App().moduleFolder = strModDir;
  CurrentProjectDir = parentFolder(CurrentModuleDir);
  frmMain* main = MainForm();
  if (main) {
    if (ProjectBrowser* browser = main->VEKLBrowser()) {
      browser->SetDomain(CurrentProjectDir);
      browser->Refresh();
    }
    Module1::SelectModuleInBrowser();
    std::u16string status = u"Controller: " + GetDomainDescription();
    if (!AddressResolved()) status += u" - Can not resolve the controller address";
    main->SetStatusText(1, status);
  }
  (void)VEKChangeDirectoryW(strModDir.c_str());
  // File dialogs that start from these paths now begin in the new module.
  FileOpenPath = FileSaveAsPath = strModDir;
  ModuleSelected = true;
  // Comes last because the lines need the address, name service and module folder that App() has
  // only now received.
  Docs().ReEvaluateAll();
}

// Returns whether the file may be opened, not whether the module changed. Only an answer other
// than Yes or No gives false.
bool cApp::ConfirmCurrentModule(const std::u16string& path) {
  // Five characters are enough to compare with the prefixes below, each of which is five long.
  // Files on these virtual drives are accepted without a question.
  const std::u16string virtualForm = UpperCase(UnTransVirtDrive(path).substr(0, 5));
  for (const char16_t* prefix : {u"MLIB:", u"MOD:\\", u"ALIB:", u"SLIB:"})
    if (virtualForm == prefix) return true;
  const std::u16string folder = parentFolder(path);
  // Files outside a module folder give no module to switch to, so there is nothing to ask.
  if (!holdsModuleFile(folder)) return true;
  // For "C:\proj\ctl\a.dpe" the folder is "C:\proj\ctl", C is "ctl" and P is "proj".
  const std::u16string C = lastPart(folder);
  const std::u16string P = lastPart(parentFolder(folder));
  const std::u16string question = u"You are about to open file(s) in in the module " + P + u", " + C + u"." + u"\r\n" +
                                  u"Do you wish to select it as the new current module?";
  const int answer = showMessageBox(toAnsi(question), "VEKtest", kMbYesNoCancel | kMbIconQuestion);
  if (answer == kIdYes) {
    SetNewModule(folder);
    return true;
  }
  // No opens the file and keeps the current module; Cancel makes OpenFile skip this file.
  return answer == kIdNo;
}

// Takes either one path or the form a multiple selection has: a folder, then file names, separated
// by NUL characters. Each file is handled on its own, so a missing, unknown or refused one does
// not stop the rest.
void cApp::OpenFile(const std::u16string& S) {
  std::u16string folder;
  std::u16string names;
  const size_t nul = S.find(u'\0');
  // A NUL at the very end does not make a list; there must be text after it. "C:\p", NUL, "a.dpe",
  // NUL, "b.vte" gives the folder "C:\p\" and two names.
  const bool multi = nul != std::u16string::npos && nul + 1 < S.size();
  if (multi) {
    folder = S.substr(0, nul);
    if (folder.empty() || folder.back() != u'\\') folder += u'\\';
    names = S.substr(nul + 1);
  } else {
    folder = VEKlibDLL::GetDirPart(VEKlibDLL::TransVirtDrive(S, 0));
    // With no NUL the count is npos, and substr then takes the whole string.
    names = S.substr(0, nul);
  }
  std::u16string name;
  while (Module1::SplitNextToken(name, names, u'\0')) {
    std::u16string path = multi ? folder + name : S.substr(0, nul);
    const std::u16string translated = VEKlibDLL::TransVirtDrive(path, 0);
    // The translated path replaces the given one only if it differs in more than letter case, so
    // the user's spelling is kept otherwise.
    if (!translated.empty() && UpperCase(translated) != UpperCase(path)) path = translated;
    if (!GenSub1::FileExists(path)) {
      showMessage(u"The file " + path + u" does not exist!");
      continue;
    }
    std::u16string extension;
    if (!VEKlibDLL::GetExtension(path, extension)) {
      showMessage(u"The file " + path + u" is of unknown type.");
      continue;
    }
    frmDocument* open = nullptr;
    for (frmDocument* d : Docs().NewEnum())
      if (UpperCase(d->FileName) == UpperCase(path)) open = d;
    // A file already open, compared without regard to case, gets the focus instead of a second
    // document.
    if (open) {
      open->SetFocus();
      Docs().SetActiveDocument(open);
      FileOpenPath = folder;
      continue;
    }
    // Asked before the document is created, so a refusal leaves nothing to take back.
    if (!ConfirmCurrentModule(path)) continue;
    const std::u16string ext = UpperCase(extension);
    ImportKind kind = ImportKind::DataPackage;
    const bool vte = ext == u".VTE";
    if (ext == u".DPE")
      kind = ImportKind::DataPackage;
    else if (ext == u".TSE")
      kind = ImportKind::TaskSource;
    else if (ext == u".TXE")
      kind = ImportKind::Text;
    else if (!vte) {
      showMessage(u"The file " + path + u" is of unknown type.");
      continue;
    }
    Module1::AddRecentFile(path);
    frmDocument* document = Docs().Add();
    if (!document) continue;
    document->Caption = SetTitle(path);
    document->FileName = path;
    document->CaptionChanged();
    // Stays false when no Import hook is set, and the new document is then removed like one whose
    // reading failed.
    bool filled = false;
    if (vte)
      filled = ReadVteFile(*document, path);
    else
      filled = Import && Import(kind, *document, path);
    if (!filled) {
      Docs().Unload(*document);
      continue;
    }
    document->CaptionChanged();
    // The document file sets its lines up as it reads; an import leaves that to here.
    if (!vte) document->SetUpLines();
    Docs().SetActiveDocument(document);
    FileOpenPath = folder;
  }
  for (frmDocument* d : Docs().NewEnum()) {
    // The first document opened empty gives way if it was not changed. The loop ends at once,
    // since Unload alters the collection being walked.
    if (d->Caption == u"Untitled1" && !d->blnChangesMade) {
      Docs().Unload(*d);
      break;
    }
  }
}

std::u16string cApp::GetProjectRoot() const {
  // Tries ProjectRoot, then ProductDir, then "\vek". The closing backslash matters to SetTitle:
  // with "C:\vek\" a file under "C:\vekold" does not count as inside the root.
  std::u16string root = GenSub1::GetMorvaneSetting(u"ProjectRoot", GenSub1::GetMorvaneSetting(u"ProductDir", u"\\vek"));
  if (root.empty() || root.back() != u'\\') root += u'\\';
  return root;
}

std::u16string cApp::SetTitle(const std::u16string& strFilename) const {
  const std::u16string root = GetProjectRoot();
  // Compares without regard to case but cuts the original text: with root "C:\vek\",
  // "c:\VEK\proj\a.dpe" becomes "proj\a.dpe". Files elsewhere keep their full path.
  if (strFilename.size() >= root.size() && UpperCase(strFilename.substr(0, root.size())) == UpperCase(root))
    return strFilename.substr(root.size());
  return strFilename;
}

void cApp::SelectPrinterFont() {
  // The dialog works on a copy, so a cancelled choice leaves the printer font as it was.
  Font font{PrinterFontName, PrinterFontSize, PrinterFontBold, PrinterFontItalic};
  if (!ChooseFont || !ChooseFont(font)) return;
  PrinterFontName = font.name;
  PrinterFontSize = font.size;
  PrinterFontBold = font.bold;
  PrinterFontItalic = font.italic;
}

void cApp::SetUpPrinter() {
  if (ApplyPrinterFont) ApplyPrinterFont({PrinterFontName, PrinterFontSize, PrinterFontBold, PrinterFontItalic});
}

}  // namespace vek::vektest
