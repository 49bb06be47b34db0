// The general procedures every tool program carries: questions to the user, copying and deleting
// files with prompts, paths shown relative to the project root, the shared settings files,
// placing forms, starting programs, the small value checks of the editors and the start-up.
// What needs a widget (the folder dialog, showing forms, about boxes, text controls) is in
// toolcommon/qt_general.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "toolcommon/wrappers.h"
#include "vekglib/file_api.h"
#include "vekglib/intp_api.h"

namespace vek::toolcommon::GenSub1 {

/// Message-box styles and the buttons that answer them.
enum : uint32_t {
  kStyleOkCancel = 1,
  kStyleAbortRetryIgnore = 2,
  kStyleYesNoCancel = 3,
  kStyleYesNo = 4,
  kStyleRetryCancel = 5,
  kSecondDefault = 0x100,
  kThirdDefault = 0x200,
};
enum : int { kOk = 1, kCancel = 2, kAbort = 3, kRetry = 4, kIgnore = 5, kYes = 6, kNo = 7 };

/// The module's state, one per tool process.
struct State {
  std::u16string lineEnd;      ///< CR LF
  std::u16string endOfFile;    ///< Ctrl-Z
  std::u16string tab;          ///< the tab character
  std::u16string noticeLine;   ///< shown in the about boxes and print headers
  std::u16string productDir;   ///< `ProductDir` of the machine settings
  std::u16string projectRoot;  ///< `ProjectRoot` of the machine settings, no trailing backslash
  VEKINTPHANDLE commandLine = nullptr;
  std::u16string privateFile;     ///< the tool's own settings file ("VEKsys.Ini")
  std::u16string privateSection;  ///< its section ("Communication Channels")
  std::u16string currentProject;  ///< the project folder of the open configuration
  /// The program's version, for the revision text.
  int32_t major = 0;
  int32_t minor = 0;
  int32_t revision = 0;
};
State& state();

// ---- questions, through the message system
void ShowMessage(const std::u16string& text);
bool AskOkCancel(const std::u16string& text);
bool ConfirmOkDefaultCancel(const std::u16string& text);
bool AskYesNo(const std::u16string& text);
/// 6 Yes, 7 No or 2 Cancel.
int AskYesNoCancel(const std::u16string& text);
bool AskRetryCancel(const std::u16string& text);
/// 3 Abort, 4 Retry or 5 Ignore.
int AskAbortRetryIgnore(const std::u16string& text);

// ---- files and paths
bool FileExists(const std::u16string& path);
/// Copy flags: the low two bits say what happens to an existing target (0 leave it, 1 ask, 2
/// delete it first, 3 overwrite it); 4 copies only onto an older target, 8 makes a missing
/// source no error, 16 copies with the file layer's option 0x80000.
enum : int32_t {
  kCopyLeave = 0,
  kCopyAsk = 1,
  kCopyDeleteFirst = 2,
  kCopyOverwrite = 3,
  kCopyIfNewer = 4,
  kCopyMissingSourceOk = 8,
  kCopyNoNotify = 16,  ///< the copy passes the file layer's option 0x80000
};
/// Copy statuses written back into the flags.
enum : int32_t { kCopyNothingOrNew = 0, kCopyNotCopied = 1, kCopyTargetKeptOrOverwritten = 2, kCopyReplaced = 3 };
/// Copies `source` onto `target` by the flags; on return `flags` holds the status.
bool CopyFileWithPrompt(const std::u16string& source, const std::u16string& target, int32_t& flags,
                        std::u16string& errorText);
/// Delete flags: 1 asks when nothing is there to delete, 2 asks when deleting fails.
enum : int32_t { kDeleteAskMissing = 1, kDeleteAskFailed = 2 };
/// Deletes one file or the files a wildcard pattern of the file part matches.
bool DeleteFiles(const std::u16string& path, int32_t flags, std::u16string& errorText);
std::u16string TranslatePath(const std::u16string& path);
std::u16string PathJoin(const std::u16string& folder, const std::u16string& file);
std::u16string PathAttach(const std::u16string& file, const std::u16string& folder);
std::u16string DirPart(const std::u16string& path);
std::u16string FilePart(const std::u16string& path);
std::u16string RemoveExt(const std::u16string& path);
std::u16string FileExtension(const std::u16string& name);
std::u16string StripProjectRoot(const std::u16string& path);
std::u16string ProjectRelativeName(const std::u16string& folder);
std::u16string PathDisplayName(const std::u16string& path);

// ---- settings
std::u16string GetPrivateSetting(const std::u16string& key, const std::u16string& def);
bool SetPrivateSetting(const std::u16string& key, const std::u16string& value);
std::u16string GetMorvaneSetting(const std::u16string& key, const std::u16string& def);
bool SetMorvaneSetting(const std::u16string& key, const std::u16string& value);
std::u16string GetMachineSetting(const std::u16string& key, const std::u16string& def);
std::u16string GetProfileSetting(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                                 const std::u16string& def);

// ---- windows and programs
/// Offsets of the placements, in twips.
inline constexpr int32_t kBelowTop = 1050;
inline constexpr int32_t kNearTop = 400;
inline constexpr int32_t kPlacementLeft = 200;
/// Where a form not yet shown goes below its owner, and where a dialog goes near it: offset from
/// the owner's top and left and held inside the screen (all in twips).
FormRect PlaceBelow(const FormRect& owner, FormRect form, int32_t screenWidth, int32_t screenHeight);
FormRect PlaceNear(const FormRect& owner, FormRect dialog, int32_t screenWidth, int32_t screenHeight);
/// Brings the system's window of that caption forward and shows it normal: only windows of the
/// machine's window directory are reached. With a class name, the window's class must be it
/// (case ignored). True when found and matching.
bool ActivateWindow(const std::u16string& caption, const std::u16string& className);
/// What shows the hourglass while a program starts (the Qt part installs one): true busy, false
/// back to the pointer it replaced.
void setWaitPointer(std::function<void(bool busy)> pointer);
void showWaitPointer(bool busy);
/// Starts a program by its argument vector, never through a shell; without `arguments` the
/// command is split into the program and its arguments. The file layer reports a failure.
bool StartApplication(const std::u16string& command, const std::u16string& arguments);
/// The program part of a command, `rest` getting its arguments (left as it is when there are
/// none).
std::u16string SplitCommand(const std::u16string& text, std::u16string& rest);
/// "Revision: 1.5-1-01, Date: <the program file's date>".
std::u16string ProgramRevisionText();
/// The same for a version and program file of the caller's.
std::u16string ProgramRevisionText(int32_t major, int32_t minor, int32_t revision, const std::u16string& programFile);

// ---- values and input
bool IsYes(const std::u16string& text);
/// 0 "No" or empty, 1 "Yes", 2 "..." (a mixed selection); any other text 0.
int YesNoValue(const std::u16string& text);
std::u16string BoolToYesNo(bool value);
std::u16string TriStateText(int value);
/// Trims the text (written back); true when it holds only letters, digits and '_'.
bool IsIdentifier(std::u16string& text);
/// An empty text passes; else a whole number within min..max, written back plainly ("007" → "7").
bool IsNumberInRange(std::u16string& text, int32_t min, int32_t max);
/// An empty text or "(Default..." passes; else four numbers 0..255 with dots, normalised.
bool IsIpAddress(std::u16string& text);
/// Key filters of drop-down lists: a refused key becomes 0.
void FilterListKeyDown(int& keyCode, int shift);
void FilterListKeyPress(int& keyAscii);

// ---- start-up
void InitConstants();
void InitProductDirs();
/// Reads the program's command line (its arguments joined by blanks) into the command-line
/// handle, replacing the one read before.
void ReadCommandLine(const std::u16string& commandLine);
/// Stores a project folder that holds "Modules.Dir" as `CurrentProject` and, unless
/// `keepFolder`, makes it the current folder.
void SetCurrentProject(const std::u16string& path, bool keepFolder);

// ---- questions with No as the default answer
/// Yes and No, No the default; true on Yes.
bool AskYesNoDefaultNo(const std::u16string& text);

// ---- files by number
/// The program's open files, numbered 1 to 255 as the tools number them.
inline constexpr int16_t kMaxFileNumber = 255;
/// The lowest number no file is open under; 0 when all are taken.
int16_t FreeFile();
/// Closes the file of that number; false when none is open under it.
bool CloseFile(int16_t number);
/// Closes every file of the table.
void CloseAllFiles();
/// The library's handle of an open file number, or null.
VEKFILE FileHandle(int16_t number);
/// Opens the file for record access with that record length, for reading and writing, locked
/// against other programs; the file number, or 0 after the message "Can not open the file
/// <path>: <error text>".
int16_t OpenRandomFile(const std::u16string& path, int32_t recordLength);
/// The same, read-only: others may read the file, not write it.
int16_t OpenRandomRead(const std::u16string& path, int32_t recordLength);
/// Opens the file for sequential reading (others may read, not write). `errorText` gets the
/// error text (empty on success); with `show` 1 a failure is shown as the open message.
int16_t OpenReadFile(const std::u16string& path, int show, std::u16string& errorText);
/// Record `record` (from 1) of a file opened for record access; false past the end.
bool GetRecord(int16_t number, int32_t record, std::u16string& data);
bool PutRecord(int16_t number, int32_t record, const std::u16string& data);

// ---- fixed-length records, one byte a character
/// A copy of the text with the character at the 1-based position holding the value; values
/// outside 0..255 are refused with an assertion and the text comes back unchanged.
std::u16string PutByte(const std::u16string& text, int32_t position, int32_t value);
/// `PutByte` with the number the text holds (its leading number, rounded).
std::u16string PutByteStr(const std::u16string& text, int32_t position, const std::u16string& value);
/// The low byte at the position, the high byte after it; values outside 0..32767 are refused
/// with an assertion.
std::u16string PutWord(const std::u16string& text, int32_t position, int32_t value);
/// The value in the OEM code page from the position on, as much as the text still holds.
std::u16string PutOemText(const std::u16string& text, int32_t position, const std::u16string& value);

// ---- module folders
/// What "Exists.Mod" of a module folder says about the module and its library.
struct ModuleInfo {
  std::u16string moduleFolder;  ///< set by the caller
  std::u16string libraryFolder;
  std::u16string registerFolder;  ///< the library folder when the registers are kept there
  std::u16string pla, ela;        ///< the two numbers of the second line, as decimal texts
  std::u16string moduleName;      ///< the third item, from the OEM code page
  bool registersInLibrary = false;
  std::u16string registerFiles;  ///< the register-file list, attached to the register folder
  std::u16string moduleLibrary;
  std::u16string model;
};
/// The head of an "Exists.Mod": an item, two whole numbers and the name, separated by commas or
/// line ends (the numbers also by blanks; a text item may stand in double quotes). False when
/// the text does not hold them; `problem` then gets the reason.
bool ReadModuleHead(const std::string& bytes, std::u16string& pla, std::u16string& ela, std::u16string& name,
                    std::u16string& problem);
/// Reads the folder's "Exists.Mod" into the record: the library folder is the module library
/// (through the virtual drives) in the module folder's parent, or the module folder itself when
/// the library is "Yes". False when it cannot be opened or its head does not read, with the
/// open message when `show` is 1.
bool GetModuleLibrary(ModuleInfo& info, int show);
/// The same reading as the command test console takes it: the module library as written, the
/// library folder completed with the project folder and then translated.
bool GetModuleInfo(ModuleInfo& info, int show);
/// Deletes a folder and, with flag 4, what lies in it, bottom-up; flag 1 reports a folder that is
/// not there, flag 2 offers Retry when it cannot be removed. A symbolic link in the tree is
/// removed, never what it points to.
enum : int32_t { kFolderReportMissing = 1, kFolderOfferRetry = 2, kFolderWithSubfolders = 4 };
bool DeleteFolder(const std::u16string& path, int32_t flags);
/// "Prod:\VEKapt\" + name, and a path of the product folder, started without arguments.
bool StartAptProgram(const std::u16string& name);
bool StartProdProgram(const std::u16string& path);
/// Makes a module folder current: its parent the current project, `CurrentModule` written and,
/// unless `keepFolder`, the folder made the process's current folder. False for an empty folder,
/// "..." and a folder without "Exists.Mod".
bool SetCurrentModule(const std::u16string& folder, bool keepFolder = false);
/// `SetCurrentProject` of the folder, which then becomes the current folder.
void MakeProjectCurrent(const std::u16string& folder);
/// `ActivateWindow` without a class name.
bool ActivateWindow(const std::u16string& caption);
/// Where a form goes before it is shown modeless: a form not yet visible below its owner, then
/// kept on the screen.
FormRect PlaceForm(const FormRect& owner, FormRect form, bool visible, int32_t screenWidth, int32_t screenHeight);

/// The text in the machine's OEM code page, for controllers and files of that page: each
/// character goes through the ANSI page ('?' where it lacks one) to its OEM byte ('?' where the
/// OEM page lacks it), and the bytes are carried as the ANSI characters they are.
std::u16string CharToOem(const std::u16string& text);
/// The reverse: the characters taken as the ANSI bytes of OEM text and read in the OEM page.
std::u16string OemToChar(const std::u16string& text);

}  // namespace vek::toolcommon::GenSub1
