// The general procedures over files by number, fixed-length records, module folders, folder
// deletion, program starts and the current module.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "runtime_error.h"
#include "toolcommon/gensub1.h"
#include "vekglib/host_path.h"
#include "vekglib/locale.h"
#include "vekglib/messages.h"
#include "vekglib/paths.h"
#include "vekglib/text.h"

namespace vek::toolcommon::GenSub1 {

namespace {

// A null handle marks the entry as free. A record length of 0 marks a file opened for plain
// reading, which GetRecord and PutRecord refuse.
struct OpenFile {
  VEKFILE handle = nullptr;
  int32_t recordLength = 0;
};

// The table has one entry more than there are numbers, so a file number is its own index and 0
// stays free to mean "no file". It is built at first use. The namespace of the same name stays
// reachable, since a name before :: is never looked up as a function.
std::array<OpenFile, kMaxFileNumber + 1>& files() {
  static std::array<OpenFile, kMaxFileNumber + 1> table;
  return table;
}

// The range is tested before the table is indexed, so callers may pass any number, including the 0
// of a failed open.
OpenFile* openFile(int16_t number) {
  if (number < 1 || number > kMaxFileNumber || !files()[size_t(number)].handle) return nullptr;
  return &files()[size_t(number)];
}

std::u16string openMessage(const std::u16string& path, const std::u16string& error) {
  return u"Can not open the file " + path + u": " + error;
}

// Returns the new file number, or 0 with errorText set. An entry is filled only after the open has
// succeeded, so a failure leaves the number free for the next call.
int16_t openNumbered(const std::u16string& path, uint32_t mode, int32_t recordLength, std::u16string& errorText) {
  errorText.clear();
  const int16_t number = FreeFile();
  if (!number) {
    errorText = u"Too many files";
    return 0;
  }
  VEKFILE handle = nullptr;
  uint32_t error = 0;
  if (!VEKfileOpen(toAnsi(path).c_str(), &handle, mode | files::kFileQuiet | files::kFileNoBackup, &error, nullptr)) {
    VEKfileClose(&handle);
    // An open that fails without giving an error code still gets a message, by way of the generic
    // cause.
    errorText = runtimeError(error ? error : files::kCauseGeneric).text;
    return 0;
  }
  files()[size_t(number)] = {handle, recordLength};
  return number;
}

/// At most what a head of a module file can take.
constexpr uint32_t kHeadLimit = 64 * 1024;

bool readHead(int16_t number, std::string& bytes) {
  OpenFile* file = openFile(number);
  if (!file) return false;
  const uint32_t length = VEKfileGetFileLength(file->handle);
  // A longer file is cut at the limit, as only the items at its start are wanted here.
  bytes.assign(length < kHeadLimit ? length : kHeadLimit, '\0');
  uint32_t error = 0;
  const uint32_t got =
      bytes.empty() ? 0 : VEKfileReadBuffer(file->handle, bytes.data(), uint32_t(bytes.size()), 0, &error);
  // Drops the zero padding beyond what was really read, so the parser does not take it for part of
  // an item.
  bytes.resize(got);
  return true;
}

/// The VB-style reader of comma- or line-separated items.
class ItemReader {
 public:
  // The text is held by reference and must outlive the reader; a temporary string must not be
  // passed.
  explicit ItemReader(const std::string& text) : text_(text) {}

  /// A text item: leading blanks skipped; a quoted item runs to its closing quote, an unquoted
  /// one to the next comma or line end, its trailing blanks dropped. False at the end.
  bool text(std::string& item) {
    // Line ends are not skipped here, so an empty line counts as an empty item. Before a number
    // they are skipped.
    skip(false);
    if (at_ >= text_.size()) return false;
    item.clear();
    // Quotes let an item hold commas, line ends and trailing blanks. A quote that is never closed
    // fails the item and leaves the position on it.
    if (text_[at_] == '"') {
      const size_t close = text_.find('"', at_ + 1);
      if (close == std::string::npos) return false;
      item = text_.substr(at_ + 1, close - at_ - 1);
      at_ = close + 1;
    } else {
      while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\r' && text_[at_] != '\n') item += text_[at_++];
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
    }
    separator();
    return true;
  }

  /// A whole number: an optional sign and up to nine digits, ended by a blank, comma or line end.
  bool number(long& value) {
    // The digits are followed with a local position, and the reader moves on only when the whole
    // number is accepted.
    skip(true);
    size_t at = at_;
    bool negative = false;
    if (at < text_.size() && (text_[at] == '-' || text_[at] == '+')) negative = text_[at++] == '-';
    const size_t digits = at;
    long v = 0;
    // Nine digits give at most 999999999, which fits a 32-bit long. With ten digits the loop stops
    // before the last one, which is no separator, so the item is refused rather than cut.
    while (at < text_.size() && text_[at] >= '0' && text_[at] <= '9' && at - digits < 9)
      v = v * 10 + (text_[at++] - '0');
    if (at == digits) return false;
    if (at < text_.size() && !isSeparator(text_[at], true)) return false;
    at_ = at;
    value = negative ? -v : v;
    separator();
    return true;
  }

 private:
  static bool isSeparator(char c, bool blanks) {
    return c == ',' || c == '\r' || c == '\n' || (blanks && (c == ' ' || c == '\t'));
  }
  void skip(bool lineEnds) {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || (lineEnds && (text_[at_] == '\r' || text_[at_] == '\n'))))
      ++at_;
  }
  /// Past the blanks and one comma or line end after an item.
  void separator() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    if (at_ < text_.size() && text_[at_] == ',') {
      ++at_;
    } else if (at_ < text_.size() && text_[at_] == '\r') {
      // A carriage return and the line feed after it count as one line end, otherwise the next
      // text item would come out empty.
      ++at_;
      if (at_ < text_.size() && text_[at_] == '\n') ++at_;
    } else if (at_ < text_.size() && text_[at_] == '\n') {
      ++at_;
    }
  }

  const std::string& text_;
  size_t at_ = 0;
};

bool sameText(const std::u16string& a, const std::u16string& b) {
  return locale::equal(toAnsi(a).c_str(), toAnsi(b).c_str());
}

// The file's text is in the OEM character set, so each value, or the default, is converted before
// use.
std::u16string moduleKey(const std::u16string& file, const char16_t* key, const char16_t* def) {
  return OemToChar(VEKintpDLL::GetProfileString(file, u"Module", key, def));
}

/// The reading both forms share: the head and the keys of [Module] of the module folder's file.
bool readModuleFile(ModuleInfo& info, int show, std::u16string& file) {
  // The caller must have set info.moduleFolder. The path goes back through the file parameter.
  file = PathAttach(u"Exists.Mod", info.moduleFolder);
  std::u16string errorText;
  const int16_t number = OpenReadFile(file, show, errorText);
  if (!number) return false;
  std::string bytes;
  readHead(number, bytes);
  // The number is given back before the head is judged, so no return below leaves an entry of the
  // table taken.
  CloseFile(number);
  std::u16string problem;
  if (!ReadModuleHead(bytes, info.pla, info.ela, info.moduleName, problem)) {
    if (show == 1) ShowMessage(openMessage(file, problem));
    return false;
  }
  info.registersInLibrary = IsYes(VEKintpDLL::GetProfileString(file, u"Module", u"RegistersInLibrary", u"No"));
  info.moduleLibrary = moduleKey(file, u"ModuleLibrary", u"ModLib");
  info.model = moduleKey(file, u"Model", u"");
  return true;
}

// Must run after registerFolder has been chosen, because the key is read from the Exists.Mod of
// that folder, which may be the library's and not the module's own.
void registerFiles(ModuleInfo& info) {
  const std::u16string file = PathAttach(u"Exists.Mod", info.registerFolder);
  info.registerFiles = PathAttach(moduleKey(file, u"RegisterFiles", u"Load"), info.registerFolder);
}

// The path is translated first, then narrowed, then turned into the host's form, as toHostPath
// takes narrow text.
std::string host(const std::u16string& path) { return files::toHostPath(toAnsi(TranslatePath(path))); }

/// A host name (UTF-8) as the library's narrow text.
std::u16string libraryName(const std::string& name) {
  const char* ansi = VEKlibUTF8ToAnsi(name.c_str());
  return ansi ? fromAnsi(ansi) : std::u16string();
}

bool changeTo(const std::string& hostFolder) {
  const char* ansi = VEKlibUTF8ToAnsi(hostFolder.c_str());
  return ansi && VEKChangeDirectory(ansi) != 0;
}

/// True when `folder` is `path` or lies below it (case ignored, whole names).
bool inside(const std::string& folder, const std::string& path) {
  if (path.empty() || folder.size() < path.size()) return false;
  if (!locale::equal(folder.substr(0, path.size()).c_str(), path.c_str())) return false;
  // The match must end at a name boundary: "/a/bc" begins with "/a/b" but does not lie below it.
  // The last test covers the root, where "/" is itself the boundary.
  return folder.size() == path.size() || folder[path.size()] == '/' || path.back() == '/';
}

// Trailing slashes go first, so "/a/b/" gives "/a". "/a" gives "/", and a bare name gives ".".
std::string parentOf(const std::string& hostFolder) {
  std::string p = hostFolder;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : p.substr(0, slash);
}

/// Removes every entry of the folder that is not a folder (links included); the first error.
std::error_code removeFilesOf(const std::string& folder, bool& none) {
  std::vector<std::string> names;
  none = true;
  // A folder that can not be listed counts as having no files; the caller then meets the problem
  // when it removes the folder itself.
  if (const std::error_code listed = platform::listDirectory(folder, names)) return {};
  std::error_code first;
  for (const std::string& name : names) {
    const std::string entry = folder + "/" + name;
    // The link test comes first, so a link to a folder is removed as an entry instead of being
    // left for the descent into subfolders.
    if (!platform::isSymbolicLink(entry) && platform::fileKind(entry) == platform::FileKind::Directory) continue;
    none = false;
    // The loop goes on after an error, so a retry faces only the entries that are still there.
    if (const std::error_code e = platform::removeFile(entry); e && !first) first = e;
  }
  return first;
}

// Works on two forms of the same path: `path` for the messages and `hostFolder` for the file
// system. The recursion extends both by the same name.
bool deleteFolder(const std::u16string& path, const std::string& hostFolder, int32_t flags) {
  // A symbolic link in the tree goes itself; what it points to stays.
  if (platform::isSymbolicLink(hostFolder)) return !platform::removeFile(hostFolder);
  const std::string remembered = platform::currentDirectory();
  // Entering the folder serves as the test that it exists. Afterwards the process returns to where
  // it was, unless that is inside the doomed folder: with "/p/m" to delete and "/p/m/x" current,
  // it moves to "/p".
  const bool existed = changeTo(hostFolder);
  if (existed && inside(remembered, hostFolder)) {
    changeTo(parentOf(hostFolder));
  } else {
    changeTo(remembered);
  }
  // Repeats until a pass has no error or the user cancels.
  for (;;) {
    bool none = true;
    const std::error_code e = removeFilesOf(hostFolder, none);
    if (!e) break;
    const RuntimeError error = runtimeError(e);
    const std::u16string head = u"The files in the folder " + path + u" can not be deleted: ";
    const std::u16string why = error.number == 70 || error.number == 75
                                   ? std::u16string(u"It contains write-protected files.")
                                   : std::u16string(error.text);
    if (!AskRetryCancel(head + why)) return false;
  }
  // The files are gone by now, so the names left are subfolders. The first one that fails ends the
  // whole deletion, with what was already removed staying removed.
  if (flags & kFolderWithSubfolders) {
    std::vector<std::string> names;
    platform::listDirectory(hostFolder, names);
    for (const std::string& name : names)
      if (!deleteFolder(PathAttach(libraryName(name), path), hostFolder + "/" + name, flags)) return false;
  }
  for (;;) {
    const std::error_code e = platform::removeDirectory(hostFolder);
    if (!e) return true;
    // A missing folder counts as deleted, unless the caller asked to have it reported.
    if (!existed) {
      if (!(flags & kFolderReportMissing)) return true;
      ShowMessage(u"The folder " + path + u" does not exist.");
      return false;
    }
    // Without the retry flag the failure is returned with no message.
    if (!(flags & kFolderOfferRetry)) return false;
    if (!AskRetryCancel(u"The folder " + path + u" can not be deleted: " + runtimeError(e).text)) return false;
  }
}

/// The number a text begins with (blanks first, a sign, digits, a point and digits); 0 when none.
double leadingNumber(const std::string& text) {
  size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return 0;
  std::string number;
  if (text[at] == '-' || text[at] == '+') number += text[at++];
  while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == '.')) {
    if (text[at] == '.' && number.find('.') != std::string::npos) break;
    number += text[at++];
  }
  return std::strtod(number.c_str(), nullptr);
}

}  // namespace

bool AskYesNoDefaultNo(const std::u16string& text) {
  // Any answer but Yes counts as No.
  return VEKmsgPutWithPrompt(toAnsi(text).c_str(), 0, "", kStyleYesNo | kSecondDefault) == kYes;
}

// ---- files by number

int16_t FreeFile() {
  // The number found is not reserved: until a file is opened on it, a second call returns the same
  // one.
  for (int16_t n = 1; n <= kMaxFileNumber; ++n)
    if (!files()[size_t(n)].handle) return n;
  return 0;
}

// Clearing the entry frees the number and forgets its record length. A number that is not open
// gives false, which lets CloseAllFiles run over the whole range.
bool CloseFile(int16_t number) {
  OpenFile* file = openFile(number);
  if (!file) return false;
  VEKfileClose(&file->handle);
  *file = {};
  return true;
}

void CloseAllFiles() {
  for (int16_t n = 1; n <= kMaxFileNumber; ++n) CloseFile(n);
}

// The table keeps ownership of the handle; close it through CloseFile, so that the entry is freed
// too.
VEKFILE FileHandle(int16_t number) {
  const OpenFile* file = openFile(number);
  return file ? file->handle : nullptr;
}

int16_t OpenRandomFile(const std::u16string& path, int32_t recordLength) {
  std::u16string errorText;
  const uint32_t mode = files::kModeReadWrite | files::kShareExclusive | files::kModeCreate | files::kModeNoTruncate;
  // A length of 0 or less never reaches the open, so no file is created for it.
  const int16_t number = recordLength > 0 ? openNumbered(path, mode, recordLength, errorText) : 0;
  if (recordLength <= 0) errorText = u"Bad record length";
  if (!number) ShowMessage(openMessage(path, errorText));
  return number;
}

int16_t OpenRandomRead(const std::u16string& path, int32_t recordLength) {
  std::u16string errorText;
  const int16_t number =
      recordLength > 0 ? openNumbered(path, files::kModeRead | files::kShareDenyWrite, recordLength, errorText) : 0;
  if (recordLength <= 0) errorText = u"Bad record length";
  if (!number) ShowMessage(openMessage(path, errorText));
  return number;
}

int16_t OpenReadFile(const std::u16string& path, int show, std::u16string& errorText) {
  // The record length of 0 shuts this file out of GetRecord. errorText is filled whether or not
  // the message is shown.
  const int16_t number = openNumbered(path, files::kModeRead | files::kShareDenyWrite, 0, errorText);
  if (!number && show == 1) ShowMessage(openMessage(path, errorText));
  return number;
}

bool GetRecord(int16_t number, int32_t record, std::u16string& data) {
  OpenFile* file = openFile(number);
  if (!file || file->recordLength <= 0 || record < 1) return false;
  // Records count from 1, and the offset is worked out in 64 bits. With a length of 128, record 3
  // starts at 256 and needs a file of at least 384 bytes; a partial last record is refused.
  const uint64_t at = uint64_t(record - 1) * uint64_t(file->recordLength);
  if (at + uint64_t(file->recordLength) > VEKfileGetFileLength(file->handle)) return false;
  VEKfileSeek(file->handle, int32_t(at), 0);
  std::string bytes(size_t(file->recordLength), '\0');
  uint32_t error = 0;
  if (VEKfileReadBuffer(file->handle, bytes.data(), uint32_t(bytes.size()), 0, &error) != bytes.size()) return false;
  data = fromAnsi(bytes);
  return true;
}

bool PutRecord(int16_t number, int32_t record, const std::u16string& data) {
  OpenFile* file = openFile(number);
  if (!file || file->recordLength <= 0 || record < 1) return false;
  std::string bytes = toAnsi(data);
  // Every record is written at full length: short data is filled with zero bytes and long data is
  // cut.
  bytes.resize(size_t(file->recordLength), '\0');
  VEKfileSeek(file->handle, int32_t(uint64_t(record - 1) * uint64_t(file->recordLength)), 0);
  uint32_t error = 0;
  return VEKfileWriteBuffer(file->handle, bytes.data(), uint32_t(bytes.size()), 0, &error) != 0;
}

// ---- fixed-length records

std::u16string PutByte(const std::u16string& text, int32_t position, int32_t value) {
  // Positions count from 1. A value or position out of range raises the assertion and returns the
  // text unchanged.
  if (value < 0 || value > 255 || position < 1 || size_t(position) > text.size()) {
    VEKmsgAssert(("GenSub1.PutByte: the value " + std::to_string(value) + " at " + std::to_string(position) +
                  " does not fit a byte of the text")
                     .c_str(),
                 0);
    return text;
  }
  std::u16string copy = text;
  // The byte is stored as the character fromAnsi makes of it, matching PutRecord, which turns the
  // text back with toAnsi.
  copy.replace(size_t(position - 1), 1, fromAnsi(std::string(1, char(uint8_t(value)))));
  return copy;
}

std::u16string PutByteStr(const std::u16string& text, int32_t position, const std::u16string& value) {
  // Halves go to the even neighbour in the default rounding mode: "2.5" gives 2 and "3.5" gives 4.
  const double number = std::nearbyint(leadingNumber(toAnsi(value)));
  // Numbers too large for the conversion become -1, which PutByte then refuses in its usual way.
  return PutByte(text, position, number < -1e9 || number > 1e9 ? -1 : int32_t(number));
}

std::u16string PutWord(const std::u16string& text, int32_t position, int32_t value) {
  // Both positions are checked before anything is written, so a word is never half stored.
  if (value < 0 || value > 32767 || position < 1 || size_t(position) + 1 > text.size()) {
    VEKmsgAssert(("GenSub1.PutWord: the value " + std::to_string(value) + " at " + std::to_string(position) +
                  " does not fit a word of the text")
                     .c_str(),
                 0);
    return text;
  }
  // The low byte goes first: 1000 is stored as 232 and then 3.
  return PutByte(PutByte(text, position, value & 0xFF), position + 1, value >> 8);
}

std::u16string PutOemText(const std::u16string& text, int32_t position, const std::u16string& value) {
  if (position < 1 || size_t(position) > text.size()) return text;
  const std::u16string oem = CharToOem(value);
  std::u16string copy = text;
  const size_t from = size_t(position - 1);
  // The text never grows. At position 8 of a 10-character text only 3 characters of the value fit,
  // and the rest are dropped.
  const size_t n = std::min(oem.size(), copy.size() - from);
  copy.replace(from, n, oem.substr(0, n));
  return copy;
}

// ---- module folders

bool ReadModuleHead(const std::string& bytes, std::u16string& pla, std::u16string& ela, std::u16string& name,
                    std::u16string& problem) {
  ItemReader reader(bytes);
  std::string first, last;
  long numbers[2] = {0, 0};
  // The first item is read only to get past it. For "Mod",5,12 and Tools on the next line, pla is
  // "5", ela is "12" and name is "Tools".
  if (!reader.text(first)) {
    problem = u"Input past end of file";
    return false;
  }
  for (long& n : numbers) {
    if (!reader.number(n)) {
      problem = u"Type mismatch";
      return false;
    }
  }
  if (!reader.text(last)) {
    problem = u"Input past end of file";
    return false;
  }
  // The results are set only after all four items have been read, so a failure changes nothing but
  // the problem text. Formatting the numbers anew drops plus signs and leading zeros.
  pla = fromAnsi(std::to_string(numbers[0]));
  ela = fromAnsi(std::to_string(numbers[1]));
  name = OemToChar(fromAnsi(last));
  problem.clear();
  return true;
}

bool GetModuleLibrary(ModuleInfo& info, int show) {
  std::u16string file;
  if (!readModuleFile(info, show, file)) return false;
  // Here the library is translated before it is compared and attached, and the translated form
  // stays in info. GetModuleInfo keeps it as read and translates the attached path instead.
  info.moduleLibrary = VEKlibDLL::TransVirtDrive(info.moduleLibrary, 0);
  if (!sameText(info.moduleLibrary, u"YES")) {
    info.libraryFolder = PathAttach(info.moduleLibrary, VEKlibDLL::GetDirPart(info.moduleFolder));
    info.registerFolder = info.registersInLibrary ? info.libraryFolder : info.moduleFolder;
  } else {
    info.libraryFolder = info.registerFolder = info.moduleFolder;
  }
  registerFiles(info);
  return true;
}

bool GetModuleInfo(ModuleInfo& info, int show) {
  std::u16string file;
  if (!readModuleFile(info, show, file)) return false;
  // The value YES means that the module folder is its own library, so both folders are the module
  // folder, whatever registersInLibrary says.
  if (sameText(info.moduleLibrary, u"YES")) {
    info.libraryFolder = info.registerFolder = info.moduleFolder;
  } else {
    info.libraryFolder =
        VEKlibDLL::TransVirtDrive(PathAttach(info.moduleLibrary, VEKlibDLL::GetDirPart(info.moduleFolder)), 0);
    info.registerFolder = info.registersInLibrary ? info.libraryFolder : info.moduleFolder;
  }
  registerFiles(info);
  return true;
}

bool DeleteFolder(const std::u16string& path, int32_t flags) {
  std::string folder = host(path);
  // The folder is reached by its whole path, since the current folder moves on the way.
  if (!folder.empty() && folder[0] != '/') folder = platform::currentDirectory() + "/" + folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Trailing slashes had to go first: the current folder "/a/b" would not be recognised as inside
  // "/a/b/". The caller's own path goes along for the messages.
  return deleteFolder(path, folder, flags);
}

bool StartAptProgram(const std::u16string& name) { return StartApplication(u"Prod:\\VEKapt\\" + name, {}); }

bool StartProdProgram(const std::u16string& path) { return StartApplication(PathAttach(path, u"Prod:"), {}); }

bool SetCurrentModule(const std::u16string& folder, bool keepFolder) {
  if (folder.empty() || folder == u"...") return false;
  // The project is switched before the module file is looked for, so it may have changed even when
  // the result is false.
  SetCurrentProject(VEKlibDLL::GetDirPart(folder), keepFolder);
  if (!FileExists(PathAttach(u"Exists.Mod", folder))) return false;
  SetMorvaneSetting(u"CurrentModule", folder);
  if (!keepFolder) (void)changeTo(host(folder));
  return true;
}

void MakeProjectCurrent(const std::u16string& folder) { SetCurrentProject(folder, false); }

// The empty second argument selects the two-argument form, so this is not a recursion.
bool ActivateWindow(const std::u16string& caption) { return ActivateWindow(caption, {}); }

FormRect PlaceForm(const FormRect& owner, FormRect form, bool visible, int32_t screenWidth, int32_t screenHeight) {
  // A form already on screen keeps its place relative to the owner; both cases still pass through
  // the position adjustment.
  if (!visible) form = PlaceBelow(owner, form, screenWidth, screenHeight);
  VEKlibDLL::AdjustPositionRect(form);
  return form;
}

}  // namespace vek::toolcommon::GenSub1
