// The general procedures of the tools.
#include "toolcommon/gensub1.h"

#include "runtime_error.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "vekglib/codepages.h"
#include "vekglib/file_api.h"
#include "vekglib/host_path.h"
#include "vekglib/locale.h"
#include "vekglib/messages.h"
#include "vekglib/paths.h"
#include "vekglib/sysinfo.h"
#include "vekglib/text.h"
#include "vekglib/tsa.h"
#include "vekglib/vekfile.h"

namespace vek::toolcommon::GenSub1 {

namespace {

using namespace std::string_literals;

/// A host name or path (UTF-8) as the library's narrow text.
std::string libraryText(const std::string& host) {
  // A null result becomes an empty text, since a std::string must not be built from a null
  // pointer.
  const char* ansi = VEKlibUTF8ToAnsi(host.c_str());
  return ansi ? std::string(ansi) : std::string();
}

// The function object is created on first use and returned by reference, so setWaitPointer can
// assign to it and showWaitPointer sees the same one.
std::function<void(bool)>& waitPointer() {
  static std::function<void(bool)> pointer;
  return pointer;
}

// The case change works on narrow text, hence the way there and back. ProjectRelativeName cuts the
// original folder by the length of the converted root, so the conversion has to keep the length.
std::u16string upper(const std::u16string& text) {
  std::string narrow = toAnsi(text);
  locale::upperInPlace(narrow.data());
  return fromAnsi(narrow);
}

bool sameText(const std::u16string& a, const std::u16string& b) {
  return locale::equal(toAnsi(a).c_str(), toAnsi(b).c_str());
}

/// Blanks off both ends, as the tools trim their texts.
std::u16string trimmed(const std::u16string& text) {
  // Only the space character counts, so tabs and line ends stay. A text of nothing but blanks
  // gives an empty one.
  const size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  const size_t last = text.find_last_not_of(u' ');
  return text.substr(first, last - first + 1);
}

int prompt(const std::u16string& text, uint32_t style) {
  return VEKmsgPutWithPrompt(toAnsi(text).c_str(), 0, "", style);
}

bool hasWildcard(const std::u16string& name) { return name.find_first_of(u"*?") != std::u16string::npos; }

/// The files a pattern of the file part matches, as library paths.
std::vector<std::string> matchingFiles(const std::u16string& path) {
  std::vector<std::string> found;
  const std::string folder = toAnsi(DirPart(path));
  const std::string pattern = toAnsi(FilePart(path));
  std::vector<std::string> names;
  const std::string hostFolder = files::toHostPath(folder.empty() ? std::string(".") : folder);
  // A folder that cannot be listed gives the same empty result as a pattern without matches;
  // callers cannot tell the two apart.
  if (platform::listDirectory(hostFolder, names)) return found;
  // Sorting makes the order independent of the file system, which also settles which error
  // removeQuietly meets first.
  std::sort(names.begin(), names.end());
  for (const std::string& host : names) {
    const std::string name = libraryText(host);
    int32_t flags = 0;
    if (VEKCompareString(pattern.c_str(), name.c_str(), &flags) == 0) continue;
    const std::string file = toAnsi(PathAttach(fromAnsi(name), fromAnsi(folder)));
    // Folders that match the pattern are left out, so a wildcard delete touches files only.
    if (platform::fileKind(files::toHostPath(file)) == platform::FileKind::File) found.push_back(file);
  }
  return found;
}

/// Deletes the path (every match of a pattern); the first error's cause, 0 when all went.
uint32_t removeQuietly(const std::u16string& path) {
  const uint32_t flags = files::kFileQuiet;
  if (!hasWildcard(FilePart(path))) {
    uint32_t error = 0;
    if (VEKfileRemove(toAnsi(path).c_str(), flags, &error, nullptr)) return 0;
    // Since 0 means success to the caller, a failure that comes without a cause is given the
    // generic one.
    return error ? error : files::kCauseGeneric;
  }
  const std::vector<std::string> files = matchingFiles(path);
  if (files.empty()) return files::kCauseFileNotFound;
  uint32_t first = 0;
  for (const std::string& file : files) {
    uint32_t error = 0;
    // One failure does not end the loop: the remaining matches are still deleted, and only the
    // first cause is kept.
    if (!VEKfileRemove(file.c_str(), flags, &error, nullptr) && !first) first = error ? error : files::kCauseGeneric;
  }
  return first;
}

bool pathThere(const std::u16string& path) {
  if (hasWildcard(FilePart(path))) return !matchingFiles(path).empty();
  return FileExists(path);
}

/// Opens the path for reading and writing, locked against others, and closes it again: the
/// cause that keeps it from being changed, 0 when nothing does.
uint32_t openTest(const std::u16string& path) {
  std::vector<std::string> files;
  if (hasWildcard(FilePart(path))) {
    files = matchingFiles(path);
  } else {
    files.push_back(toAnsi(path));
  }
  for (const std::string& file : files) {
    VEKFILE handle = nullptr;
    uint32_t error = 0;
    const uint32_t mode = files::kModeReadWrite | files::kShareExclusive | files::kModeNoTruncate | files::kFileQuiet |
                          files::kFileNoBackup | files::kFileNoNotify;
    const bool opened = VEKfileOpen(file.c_str(), &handle, mode, &error, nullptr) != 0;
    // The handle is closed whether or not the open succeeded, before the result is looked at, so
    // the test itself does not keep the file locked.
    VEKfileClose(&handle);
    if (!opened) return error ? error : files::kCauseGeneric;
  }
  // A pattern that matches nothing also ends here, with no cause to report.
  return 0;
}

}  // namespace

// The one State of the program, made on the first call. InitConstants, InitProductDirs and
// ReadCommandLine fill parts of it, and the private settings functions read their file and section
// from it, so these must be set before use.
State& state() {
  static State s;
  return s;
}

// ---- questions

void ShowMessage(const std::u16string& text) { VEKmsgPut(toAnsi(text).c_str(), 0); }

bool AskOkCancel(const std::u16string& text) { return prompt(text, kStyleOkCancel) == kOk; }

// The second button, Cancel, is the default here, so pressing Enter does not confirm.
// AskRetryCancel works the same way, and AskAbortRetryIgnore has Ignore as its default.
bool ConfirmOkDefaultCancel(const std::u16string& text) { return prompt(text, kStyleOkCancel | kSecondDefault) == kOk; }

bool AskYesNo(const std::u16string& text) { return prompt(text, kStyleYesNo) == kYes; }

int AskYesNoCancel(const std::u16string& text) { return prompt(text, kStyleYesNoCancel); }

bool AskRetryCancel(const std::u16string& text) { return prompt(text, kStyleRetryCancel | kSecondDefault) == kRetry; }

int AskAbortRetryIgnore(const std::u16string& text) { return prompt(text, kStyleAbortRetryIgnore | kThirdDefault); }

// ---- files and paths

bool FileExists(const std::u16string& path) { return VEKfileFileExists(toAnsi(path).c_str()) != 0; }

// The flags carry the options in and the outcome out. True means that the caller may go on, not
// that a copy was made: it is also returned for a target left alone, an answer of No and a missing
// source that is allowed. When source and target are the same path, the flags still hold the
// options on return.
bool CopyFileWithPrompt(const std::u16string& source, const std::u16string& target, int32_t& flags,
                        std::u16string& errorText) {
  if (sameText(source, target)) return true;
  if (!FileExists(source)) {
    // The option must be read before the next line replaces the flags with the outcome.
    const bool missingOk = (flags & kCopyMissingSourceOk) != 0;
    flags = kCopyNothingOrNew;
    if (missingOk) return true;
    ShowMessage(u"The file " + source + u" does not exist.");
    return false;
  }
  uint32_t sourceTime = 0;
  VEKGetFileTime(toAnsi(source).c_str(), &sourceTime);
  int32_t status = kCopyNothingOrNew;
  if (FileExists(target)) {
    uint32_t targetTime = 0;
    VEKGetFileTime(toAnsi(target).c_str(), &targetTime);
    // Only a strictly newer source is copied: with a target time of 500, a source of 500 is
    // skipped and one of 501 goes on.
    if ((flags & kCopyIfNewer) && !(targetTime < sourceTime)) {
      flags = kCopyNothingOrNew;
      return true;
    }
    status = kCopyTargetKeptOrOverwritten;
    // The two lowest bits choose what happens to an existing target; the other options are
    // separate bits. Plain overwriting takes the default branch and leaves the replacing to the
    // copy call.
    switch (flags & 3) {
      case kCopyLeave: flags = kCopyNotCopied; return true;
      case kCopyAsk: {
        const int answer =
            AskYesNoCancel(u"The file " + target + u" already exists." + u"\r\n" + u" Do you wish to overwrite ?");
        if (answer == kCancel) {
          flags = kCopyNotCopied;
          return false;
        }
        if (answer == kNo) {
          flags = kCopyTargetKeptOrOverwritten;
          return true;
        }
        // The reason of a failed delete stays in this local text; errorText is set only in the
        // delete-first case below.
        std::u16string own;
        if (!DeleteFiles(target, kDeleteAskFailed, own)) {
          flags = kCopyNotCopied;
          return false;
        }
        status = kCopyReplaced;
        break;
      }
      case kCopyDeleteFirst:
        if (!DeleteFiles(target, kDeleteAskFailed, errorText)) {
          flags = kCopyNotCopied;
          return false;
        }
        status = kCopyReplaced;
        break;
      default: break;
    }
  }
  // The notify option has to be taken out before the flags become the status. That status is set
  // ahead of the copy, so only the return value tells whether the copy worked.
  const uint32_t option = (flags & kCopyNoNotify) ? 0x80000u : 0u;
  flags = status;
  uint32_t result = 0;
  return VEKfileCopy(toAnsi(source).c_str(), toAnsi(target).c_str(), option, &result, "") != 0;
}

// Tries the delete again for as long as the user chooses Retry. True means that the path is gone
// or that its absence was accepted; without the ask flags no question is put, so a missing file
// gives true and a file that cannot be deleted gives false. errorText holds the text for the last
// attempt.
bool DeleteFiles(const std::u16string& path, int32_t flags, std::u16string& errorText) {
  for (;;) {
    // This is asked before the delete, because afterwards a file that was removed and one that was
    // never there look the same.
    const bool existed = pathThere(path);
    uint32_t cause = removeQuietly(path);
    RuntimeError error = runtimeError(cause);
    errorText = error.text;
    if (!cause) return true;
    if (existed) {
      // What keeps the file: the test open's reason, when it has one.
      if (const uint32_t held = openTest(path)) {
        error = runtimeError(held);
        errorText = error.text;
      }
    }
    std::u16string question;
    if (error.number == 70 || error.number == 75) {
      if (!(flags & kDeleteAskFailed)) return false;
      question = u"The file " + path + u" is write-protected.";
    } else if (!existed) {
      if (!(flags & kDeleteAskMissing)) return true;
      const int answer = AskAbortRetryIgnore(u"The file(s) " + path + u" does not exist.");
      // Retry starts over with a fresh look at the path, Ignore counts the missing file as done,
      // and Abort reports failure.
      if (answer == kRetry) continue;
      return answer == kIgnore;
    } else {
      if (!(flags & kDeleteAskFailed)) return false;
      question = u"The file(s) " + path + u" can not be deleted: " + error.text;
    }
    if (!AskRetryCancel(question)) return false;
  }
}

std::u16string TranslatePath(const std::u16string& path) { return VEKlibDLL::TransVirtDrive(path, 0x80000001u); }

// The arguments are swapped on the way to PathAttach, which takes the file first.
std::u16string PathJoin(const std::u16string& folder, const std::u16string& file) { return PathAttach(file, folder); }

std::u16string PathAttach(const std::u16string& file, const std::u16string& folder) {
  std::u16string name = file;
  // A single leading backslash would make the name start at the root, so it is dropped and the
  // folder can be put in front: \A.Ini becomes A.Ini. Two backslashes begin a network path and
  // stay.
  if (name.size() >= 1 && name[0] == u'\\' && !(name.size() >= 2 && name[1] == u'\\')) name.erase(0, 1);
  return VEKlibDLL::AttachDefaultDir(name, folder);
}

std::u16string DirPart(const std::u16string& path) { return VEKlibDLL::GetDirPart(path); }

std::u16string FilePart(const std::u16string& path) { return VEKlibDLL::GetFilePart(path); }

std::u16string RemoveExt(const std::u16string& path) { return VEKlibDLL::RemoveExtension(path); }

std::u16string FileExtension(const std::u16string& name) {
  if (name.empty()) return {};
  std::u16string extension;
  if (!VEKlibDLL::GetExtension(name, extension)) return {};
  return extension;
}

std::u16string StripProjectRoot(const std::u16string& path) {
  // The backslash is part of the comparison, so with the root C:\Proj a path in C:\Proj2 is not
  // taken for one inside it. The root alone, without a final backslash, comes back unchanged.
  const std::u16string root = state().projectRoot + u"\\";
  if (path.size() >= root.size() && sameText(path.substr(0, root.size()), root)) return path.substr(root.size());
  return path;
}

// A folder below the project root is shown by the rest of its path: with the root C:\Proj,
// C:\Proj\North\Pc1 gives North\Pc1. Any other folder is shown by its last part with its directory
// in parentheses, so equal names stay distinguishable. Case is ignored in the comparison, but the
// result keeps the folder's own spelling.
std::u16string ProjectRelativeName(const std::u16string& folder) {
  const std::u16string root = upper(state().projectRoot) + u"\\";
  const std::u16string big = upper(folder);
  if (big.size() >= root.size() && big.compare(0, root.size(), root) == 0) return folder.substr(root.size());
  return FilePart(folder) + u" (" + DirPart(folder) + u")";
}

std::u16string PathDisplayName(const std::u16string& path) {
  const std::u16string name = ProjectRelativeName(DirPart(path));
  // This happens when nothing is left after the root, and avoids a comma with no name behind it.
  if (name.empty()) return FilePart(path);
  return FilePart(path) + u", " + name;
}

// ---- settings

std::u16string GetPrivateSetting(const std::u16string& key, const std::u16string& def) {
  return GetProfileSetting(state().privateFile, state().privateSection, key, def);
}

bool SetPrivateSetting(const std::u16string& key, const std::u16string& value) {
  return VEKintpSetProfileString(toAnsi(state().privateFile).c_str(), toAnsi(state().privateSection).c_str(),
                                 toAnsi(key).c_str(), toAnsi(value).c_str(), VEKINTP_SET_NO_TEST) != 0;
}

std::u16string GetMorvaneSetting(const std::u16string& key, const std::u16string& def) {
  return GetProfileSetting(u"Morvane.Ini", u"Morvane", key, def);
}

bool SetMorvaneSetting(const std::u16string& key, const std::u16string& value) {
  return VEKintpSetProfileString("Morvane.Ini", "Morvane", toAnsi(key).c_str(), toAnsi(value).c_str(),
                                 VEKINTP_SET_NO_TEST) != 0;
}

std::u16string GetMachineSetting(const std::u16string& key, const std::u16string& def) {
  return GetProfileSetting(u"Machine:\\Morvane.Ini", u"Morvane", key, def);
}

std::u16string GetProfileSetting(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                                 const std::u16string& def) {
  return VEKintpDLL::GetProfileString(file, section, key, def);
}

// ---- windows and programs

namespace {

/// `start`, moved back so that `size` from it stays within `limit`.
int32_t heldInside(int32_t start, int32_t size, int32_t limit) { return start + size > limit ? limit - size : start; }

// The form is a copy whose width and height stay as they are; only its position is worked out,
// from the owner's corner plus the offsets. PlaceBelow and PlaceNear differ only in the top
// offset.
FormRect placed(const FormRect& owner, FormRect form, int32_t top, int32_t screenWidth, int32_t screenHeight) {
  form.top = heldInside(owner.top + top, form.height, screenHeight);
  form.left = heldInside(owner.left + kPlacementLeft, form.width, screenWidth);
  return form;
}

}  // namespace

FormRect PlaceBelow(const FormRect& owner, FormRect form, int32_t screenWidth, int32_t screenHeight) {
  return placed(owner, form, kBelowTop, screenWidth, screenHeight);
}

FormRect PlaceNear(const FormRect& owner, FormRect dialog, int32_t screenWidth, int32_t screenHeight) {
  return placed(owner, dialog, kNearTop, screenWidth, screenHeight);
}

bool ActivateWindow(const std::u16string& caption, const std::u16string& className) {
  const std::string title = toAnsi(caption);
  std::string found;
  if (!windows::findClassName(title, found)) return false;
  // An empty class name accepts whatever window has the caption; otherwise the class must match
  // too, compared by locale::equal.
  if (!className.empty() && !locale::equal(found.c_str(), toAnsi(className).c_str())) return false;
  int32_t errorBits = 0;
  VEKlibAppActivate(title.c_str(), int32_t(0x80000000u), &errorBits);
  VEKlibAppRestore(title.c_str(), int32_t(0x80000000u), &errorBits);
  // True says that a matching window was found; the error bits of the two calls are not looked at.
  return true;
}

void setWaitPointer(std::function<void(bool)> pointer) { waitPointer() = std::move(pointer); }

void showWaitPointer(bool busy) {
  // Until setWaitPointer has supplied a function this does nothing, since calling an empty
  // std::function would throw.
  if (waitPointer()) waitPointer()(busy);
}

bool StartApplication(const std::u16string& command, const std::u16string& arguments) {
  const std::u16string translated = TranslatePath(trimmed(command));
  showWaitPointer(true);
  std::u16string program = translated;
  std::u16string rest = arguments;
  // The command is split only when no arguments were passed. With arguments given, the whole
  // command is taken as the program, so blanks in its path do no harm.
  if (arguments.empty()) program = SplitCommand(translated, rest);
  intptr_t instance = 0;
  uint32_t error = 0;
  // The program is started in the caller's current folder, not in its own.
  const std::string folder = libraryText(platform::currentDirectory());
  const bool started = VEKfileStartApplication(toAnsi(program).c_str(), toAnsi(rest).c_str(), folder.c_str(), &instance,
                                               1, &error, "") != 0;
  showWaitPointer(false);
  return started;
}

// Returns the program and puts what follows it into rest, which stays as it was when nothing
// follows.
std::u16string SplitCommand(const std::u16string& text, std::u16string& rest) {
  if (!text.empty() && text[0] == u'"') {
    const size_t close = text.find(u'"', 1);
    // Without a closing quote everything after the opening one is the program.
    if (close == std::u16string::npos) return text.substr(1);
    rest = trimmed(text.substr(close + 1));
    return text.substr(1, close - 1);
  }
  // The program ends at the first blank after the first dot, so blanks in folder names before the
  // dot survive: C:\My Tools\Edit.Exe /r a.txt gives C:\My Tools\Edit.Exe and /r a.txt.
  const size_t dot = text.find(u'.', 1);
  if (dot == std::u16string::npos) return text;
  const size_t blank = text.find(u' ', dot + 1);
  if (blank == std::u16string::npos) return text;
  rest = trimmed(text.substr(blank + 1));
  return text.substr(0, blank);
}

std::u16string ProgramRevisionText() {
  const State& s = state();
  return ProgramRevisionText(s.major, s.minor, s.revision, fromAnsi(libraryText(platform::currentProgramPath())));
}

std::u16string ProgramRevisionText(int32_t major, int32_t minor, int32_t revision, const std::u16string& programFile) {
  const std::string minorText = std::to_string(minor);
  char numbers[64];
  // Only the first digit of the minor number is shown, and the revision is split by hundreds: 3,
  // 25 and 1207 give 3.2-12-07.
  std::snprintf(numbers, sizeof numbers, "%d.%c-%d-%02d", major, minorText[0], revision / 100, revision % 100);
  std::u16string text = u"Revision: " + fromAnsi(numbers) + u", Date: ";
  // The program file's date in the user's short date form; a date that cannot be read is left out.
  uint32_t tsa = 0;
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (VEKGetFileTime(toAnsi(programFile).c_str(), &tsa) &&
      VEKTSA2YMS(&year, &month, &day, &hour, &minute, &second, tsa, 0)) {
    std::tm when{};
    // The tm structure counts years from 1900 and months from 0, so March 2024 is stored as 124
    // and 2.
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    char date[64];
    // A result of 0 means that strftime delivered no text, and then nothing is appended.
    if (const size_t n = std::strftime(date, sizeof date, "%x", &when)) text += fromAnsi(std::string(date, n));
  }
  return text;
}

// ---- values and input

bool IsYes(const std::u16string& text) { return upper(text) == u"YES"; }

// The third value, 2, stands for the text "..."; unlike IsYes, this keeps it apart from No. Other
// texts, the empty one included, give 0. TriStateText turns the three values back into text.
int YesNoValue(const std::u16string& text) {
  const std::u16string big = upper(text);
  if (big == u"YES") return 1;
  if (big == u"...") return 2;
  return 0;
}

std::u16string BoolToYesNo(bool value) { return value ? u"Yes" : u"No"; }

std::u16string TriStateText(int value) {
  switch (value) {
    case 0: return u"No";
    case 1: return u"Yes";
    case 2: return u"...";
    default: return {};
  }
}

// The caller's text is trimmed even when the check fails. An empty text passes, and a digit may
// come first.
bool IsIdentifier(std::u16string& text) {
  text = trimmed(text);
  static constexpr std::u16string_view kAllowed = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
  for (const char16_t c : upper(text)) {
    if (kAllowed.find(c) == std::u16string_view::npos) return false;
  }
  return true;
}

// An empty text passes as it is, but one of blanks only fails, as does a lone sign. On success the
// text is rewritten in plain form, so " +007 " becomes "7"; on failure it is left alone.
bool IsNumberInRange(std::u16string& text, int32_t min, int32_t max) {
  if (text.empty()) return true;
  const std::u16string number = trimmed(text);
  size_t at = 0;
  bool negative = false;
  if (at < number.size() && (number[at] == u'+' || number[at] == u'-')) negative = number[at++] == u'-';
  if (at == number.size()) return false;
  long long value = 0;
  for (; at < number.size(); ++at) {
    if (number[at] < u'0' || number[at] > u'9') return false;
    value = value * 10 + (number[at] - u'0');
    // Stopping here keeps long inputs from overflowing value. The bound is one above the largest
    // positive number, so that -2147483648 can still pass; the positive 2147483648 is turned down
    // after the sign is applied.
    if (value > 0x80000000LL) return false;  // beyond a 32-bit whole number
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFLL || value < min || value > max) return false;
  text = fromAnsi(std::to_string(value));
  return true;
}

bool IsIpAddress(std::u16string& text) {
  if (text.empty() || upper(text.substr(0, 8)) == u"(DEFAULT") return true;
  std::vector<std::u16string> parts;
  for (size_t from = 0;;) {
    const size_t dot = text.find(u'.', from);
    // The piece after the last dot is added before the loop ends, so a final dot yields an empty
    // last part, which is refused below.
    parts.push_back(text.substr(from, dot == std::u16string::npos ? std::u16string::npos : dot - from));
    if (dot == std::u16string::npos) break;
    from = dot + 1;
  }
  if (parts.size() != 4) return false;
  std::u16string normalised;
  for (std::u16string& part : parts) {
    // An empty part is no number of an address, though the range check lets an empty text pass.
    if (part.empty() || !IsNumberInRange(part, 0, 255)) return false;
    if (!normalised.empty()) normalised += u'.';
    normalised += part;
  }
  text = normalised;
  return true;
}

void FilterListKeyDown(int& keyCode, int shift) {
  // The listed codes, and any code with a shift value of 2 or more, pass through; the others are
  // set to 0 in the caller's variable. FilterListKeyPress does the same for character codes.
  if ((keyCode >= 33 && keyCode <= 40) || keyCode == 9 || keyCode == 13 || shift >= 2) return;
  keyCode = 0;
}

void FilterListKeyPress(int& keyAscii) {
  if (keyAscii == 24 || keyAscii == 3 || keyAscii == 22 || keyAscii == 9) return;
  keyAscii = 0;
}

// ---- start-up

void InitConstants() {
  State& s = state();
  s.lineEnd = u"\r\n";
  s.endOfFile = std::u16string(1, char16_t(26));
  s.tab = u"\t";
  s.noticeLine = u"Engineering and commissioning tools for building-automation controllers.";
}

void InitProductDirs() {
  State& s = state();
  s.productDir = GetMachineSetting(u"ProductDir", u"\\vek");
  // The product folder must be read first, as it is the default for the project root.
  s.projectRoot = GetMachineSetting(u"ProjectRoot", s.productDir);
  // StripProjectRoot and ProjectRelativeName add a backslash to the root themselves, so a stored
  // one is removed; with two, no normal path would match.
  if (!s.projectRoot.empty() && s.projectRoot.back() == u'\\') s.projectRoot.pop_back();
}

void ReadCommandLine(const std::u16string& commandLine) {
  State& s = state();
  // The handle of an earlier call is released first; otherwise reading a second command line would
  // lose it.
  if (s.commandLine) VEKintpDeleteIntpHandle(&s.commandLine);
  uint32_t status = 0;
  VEKintpReadCmdLineString(toAnsi(commandLine).c_str(), &s.commandLine, 0, &status, "");
}

void SetCurrentProject(const std::u16string& path, bool keepFolder) {
  if (path.empty() || path == u"...") return;
  // A folder without Modules.Dir is not taken as a project: the call returns silently and the
  // current project stays.
  if (!FileExists(PathJoin(path, u"Modules.Dir"))) return;
  SetMorvaneSetting(u"CurrentProject", path);
  // With keepFolder the project is recorded but the process stays in its current folder.
  if (keepFolder) return;
  // The drive and the folder together: the library's paths carry their drive.
  (void)VEKChangeDirectory(toAnsi(TranslatePath(path)).c_str());
}

// The result holds OEM bytes, each carried as the ANSI character of the same value, so it is meant
// for passing on and not for display. OemToChar goes the other way by taking the bytes back and
// reading them as OEM text.
std::u16string CharToOem(const std::u16string& text) {
  const unsigned ansi = cp::ansiCodePage();
  const std::string oem = cp::toNarrow(cp::toWide(cp::toNarrow(text, ansi), ansi), cp::oemCodePage());
  return cp::toWide(oem, ansi);
}

std::u16string OemToChar(const std::u16string& text) {
  return cp::toWide(cp::toNarrow(text, cp::ansiCodePage()), cp::oemCodePage());
}

}  // namespace vek::toolcommon::GenSub1
