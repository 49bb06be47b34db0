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

/// The text in the machine's OEM code page, for controllers and files of that page: each
/// character goes through the ANSI page ('?' where it lacks one) to its OEM byte ('?' where the
/// OEM page lacks it), and the bytes are carried as the ANSI characters they are.
std::u16string CharToOem(const std::u16string& text);
/// The reverse: the characters taken as the ANSI bytes of OEM text and read in the OEM page.
std::u16string OemToChar(const std::u16string& text);

}  // namespace vek::toolcommon::GenSub1
