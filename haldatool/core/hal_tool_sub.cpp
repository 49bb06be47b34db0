// HaldaTool's hooks of the shared editor module: start-up and command line, the document's open
// and save under its read lock, and the numbered events.
#include "haldacore/hal_tool_sub.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <random>
#include <utility>

#include "haldacore/access_mgr.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/services.h"
#include "haldamodel/value.h"
#include "vekglib/intp_api.h"
#include "vekglib/message_box.h"

namespace vek::halda {

namespace {

// Carries a document between file, editor and model. StartTool applies the command line and
// settings, OpenFile reads a profile under a read lock and hands it to the tool, SaveFile has the
// tool fill a new profile and writes it, and CuiCallback maps the editor's numbered events to such
// steps. They share lock_ and lockPath_: the lock stays while a document is open for writing and
// is let go around each write. An unset hook is skipped or replaced by a built-in step.
constexpr uint32_t kFileReadOnly = 0x2000000u;
constexpr uint32_t kQuietCommandLine = 0x80000000u;
constexpr int kTextDocumentKind = 802;
constexpr int32_t kCommandLineModels[] = {6801, 6802, 6803, 6804, 6811, 6812, 6813, 6814, 6821, 6822, 6823, 6824};
constexpr int16_t kLowestWriteLevel = 3;

/// The value of a command-line key, or false when the key is not there.
bool commandLineKey(VEKINTPHANDLE line, const char* key, std::string& value) {
  const char* text = nullptr;
  VEKINTPPOS pos = nullptr;
  // A key that is there without a value still answers true, with an empty value.
  if (!VEKintpGetCmdLineEntryByName(line, key, &text, &pos, kQuietCommandLine)) return false;
  value = text ? std::string(text) : std::string();
  return true;
}

bool equalsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts matter for characters above 127: tolower is undefined for a negative char.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

/// The folder of a path, with its separator ("" for a bare name).
std::string folderOf(const std::string& path) {
  const size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

/// The profile of an open file; null when it cannot be read.
VEKINTPHANDLE readProfile(VEKFILE file, const std::string& path) {
  // On success the caller owns the handle and must delete it; on failure it is deleted here.
  VEKINTPHANDLE profile = nullptr;
  uint32_t status = 0;
  if (VEKintpReadProfileFile(file, &profile, nullptr, 0, &status, path.c_str()) != -1) {
    VEKintpDeleteIntpHandle(&profile);
    return nullptr;
  }
  return profile;
}

}  // namespace

HalToolSub::HalToolSub(TesTool& tool, SharedDocumentIf& document, ToolSubHooks hooks)
    : tool_(tool), document_(document), hooks_(std::move(hooks)) {}

// A lock still held would otherwise keep the file open after this object is gone.
HalToolSub::~HalToolSub() { ReleaseLock(); }

void HalToolSub::ReleaseLock() {
  // May be called with no lock held, so callers need not check first.
  if (lock_) VEKfileClose(&lock_);
  lock_ = nullptr;
  lockPath_.clear();
}

// ---- start-up

CommandLineResult HalToolSub::ReadCommandLine(const std::string& commandLine) {
  CommandLineResult r;
  if (commandLine.empty()) {
    r.parsed = true;
    // "..." is the path of a document that has no file yet, the same text NewDocument gives its
    // project.
    r.path = "...";
    r.toDocumentsFolder = true;
    return r;
  }
  VEKINTPHANDLE line = nullptr;
  uint32_t status = 0;
  const bool read = VEKintpReadCmdLineString(commandLine.c_str(), &line, kQuietCommandLine, &status, nullptr) == -1;
  if (!read) {
    VEKintpDeleteIntpHandle(&line);
    return r;
  }
  r.parsed = true;
  int count = 0;
  std::string value;
  if (commandLineKey(line, "VEKMode", value)) {
    r.moduleMode = equalsNoCase(value, "Yes");
    count = 1;
  }
  if (commandLineKey(line, "Model", value)) {
    const double model = leadingNumber(value);
    // A number outside the list leaves the default model and modelGiven as they were. The key
    // still counts, which keeps the whole line from being taken as a path further down.
    for (int32_t code : kCommandLineModels)
      if (model == code) {
        r.model = code;
        r.modelGiven = true;
      }
    ++count;
  }
  // The path is sought in this order: the Path key, a whole line in quotes, no path when only
  // other keys were given, and last the line itself.
  if (commandLineKey(line, "Path", value)) {
    r.path = value;
  } else if (commandLine.size() > 2 && commandLine.front() == '"' && commandLine.back() == '"') {
    // Drops the two quotes. The size test above makes sure that at least one character is left
    // between them.
    r.path = commandLine.substr(1, commandLine.size() - 2);
  } else if (count) {
    r.path = "...";
    r.toDocumentsFolder = true;
  } else {
    r.path = commandLine;
  }
  VEKintpDeleteIntpHandle(&line);
  return r;
}

void HalToolSub::BindForms() {
  if (hooks_.BindForms) hooks_.BindForms();
}

void HalToolSub::StartTool(const std::string& commandLine) {
  BindForms();
  // The language is settled before the first GetText, so that the document kind is fetched in it.
  definition_.language = hooks_.CurrentLanguage ? hooks_.CurrentLanguage() : std::string("Enu");
  tool_.SetLanguage(definition_.language);
  definition_.documentKind = tool_.GetText(kTextDocumentKind);
  if (hooks_.DefineTool) hooks_.DefineTool(definition_);
  // Set ahead of the command line, so that a line that cannot be parsed still leaves a model
  // chosen.
  tool_.SetCurrentModel(TesTool::kDefaultModel);
  tool_.SetStartupModel(TesTool::kDefaultModel);

  const CommandLineResult line = ReadCommandLine(commandLine);
  if (line.parsed) {
    tool_.SetModuleMode(line.moduleMode);
    tool_.SetStartupModel(line.model);
    tool_.SetCurrentModel(line.model);
    if (!line.path.empty()) document_.SetDocumentPath(line.path);
    if (line.toDocumentsFolder && hooks_.EnterDocumentsFolder) hooks_.EnterDocumentsFolder();
  }

  // Settings load after the command line, so the loader already finds module mode and model set.
  if (hooks_.LoadToolSettings) {
    hooks_.LoadToolSettings(tool_);
  } else {
    tool_.LoadToolSettings(noTables_);
  }
  // Without a hook for the views, the lock setting is still passed on to them, now that the
  // settings are loaded.
  if (hooks_.InitViews)
    hooks_.InitViews();
  else
    HalTool::UpdateLockCfg(tool_);
}

// ---- the document file

bool HalToolSub::readControllerProperties(const std::string& path) {
  // The properties lie beside the document: for "C:\Docs\a.Vtc" this is
  // "C:\Docs\ControllerProperties.Vek".
  const std::string properties = folderOf(path) + "ControllerProperties.Vek";
  VEKFILE file = nullptr;
  uint32_t error = 0;
  if (VEKfileOpenReadOnly(properties.c_str(), &file, kFileReadOnly, &error, nullptr) != VEK_TRUE) {
    VEKfileClose(&file);
    return false;
  }
  // A file that opens but does not read as a profile still counts as found; the module values then
  // stay as they were, and ReadGeneral refuses the document if they hold no model.
  if (VEKINTPHANDLE profile = readProfile(file, properties)) {
    HalTool::ReadControllerProps(tool_, profile);
    VEKintpDeleteIntpHandle(&profile);
  }
  VEKfileClose(&file);
  return true;
}

bool HalToolSub::OpenFile(std::string& path, bool& readOnly) {
  bool result = false;
  // Comes before ReleaseLock, so a missing properties file ends the open with the current document
  // and its lock unchanged.
  if (tool_.GetModuleMode() && !readControllerProperties(path)) return false;
  ReleaseLock();

  uint32_t flags = 0;
  if (VEKfileOpenReadLock(path.c_str(), &lock_, readOnly ? kFileReadOnly : 0, &flags, nullptr) != VEK_TRUE) {
    ReleaseLock();
    return false;
  }
  // The caller's wish is replaced by what the lock gave: a file that asked for writing but came
  // back read-only is reported as read-only.
  readOnly = (flags & kFileReadOnly) != 0;
  lockPath_ = path;

  if (VEKINTPHANDLE profile = readProfile(lock_, path)) {
    result = tool_.OpenDocument(path, profile);
    document_.SetObjectCount(0);
    VEKintpDeleteIntpHandle(&profile);
  }
  // A document that did not load is never written: the model is not that document's.
  if (result && tool_.GetModuleMode() && !readOnly) SaveFile(path);
  // Only a document that can be saved keeps its lock.
  if (readOnly || !result) ReleaseLock();
  if (result && tool_.Views()) tool_.Views()->UpdateView(0);
  return result;
}

bool HalToolSub::SaveFile(std::string& path) {
  VEKINTPHANDLE profile = VEKintpNewProfileIntpHandle(path.c_str(), 0, 0, nullptr);
  if (!profile) return false;
  // The profile is filled while the lock is still held, which keeps the unlocked time down to the
  // write itself.
  tool_.SaveDocument(profile);
  // Copied because ReleaseLock clears lockPath_, and a failed write needs the old path to lock
  // that file again.
  const std::string locked = lockPath_;
  ReleaseLock();
  uint32_t status = 0;
  const bool written = VEKintpWriteToFile(profile, path.c_str(), 0, &status, nullptr) == VEK_TRUE;
  VEKintpDeleteIntpHandle(&profile);
  if (!written) {
    // The writer replaces a file whole, so the document's file is as it was: it is locked again.
    if (!locked.empty()) lock(locked);
    return false;
  }
  // The result covers the lock as well: a file that was written but cannot be locked for writing
  // afterwards returns false.
  return lock(path);
}

bool HalToolSub::lock(const std::string& path) {
  ReleaseLock();
  uint32_t error = 0;
  // Read-only access is refused even though the open worked, since this lock is for a document
  // that will be saved.
  if (VEKfileOpenReadLock(path.c_str(), &lock_, 0, &error, nullptr) != VEK_TRUE || (error & kFileReadOnly)) {
    ReleaseLock();
    return false;
  }
  lockPath_ = path;
  return true;
}

// ---- events

ModuleConfigRow* HalToolSub::row(const std::string& text) {
  if (!rows_) return nullptr;
  const double n = leadingNumber(text);
  // Rows count from 1: with three rows "3" gives index 2 and "4" gives null. The negated form also
  // refuses a number that is not a number, which n < 1 would let through.
  if (!(n >= 1) || n > double(rows_->size())) return nullptr;
  return &(*rows_)[size_t(n) - 1];
}

bool HalToolSub::CuiCallback(int16_t& code, std::string& text) {
  switch (code) {
    case kEventSave: {
      const bool saved = SaveFile(text);
      if (tool_.GetModuleMode()) {
        if (hooks_.WriteAlarmAttributes)
          hooks_.WriteAlarmAttributes(text);
        else
          tool_.WriteAlarmAttributes(text);
      }
      return saved;
    }
    // As in OpenFile, a read-only document holds no lock.
    case kEventReadOnly: ReleaseLock(); return true;
    case kEventNewDocument:
      tool_.NewDocument();
      if (tool_.Views()) tool_.Views()->UpdateView(0);
      return true;
    case kEventClose:
      ReleaseLock();
      tool_.CloseDocument();
      return true;
    case kEventRowRead:
      if (ModuleConfigRow* r = row(text)) {
        const std::shared_ptr<TesParam> p = tool_.GetParam(r->paramNumber);
        // A row whose parameter does not exist is accepted, with its display text unchanged.
        if (!p) return true;
        bool ok = true;
        const Variant value =
            TesParamCls::StrToVal(p->GetDataType(), r->controllerValue, kFmtPlain, p->GetLogType(), ok);
        // kEventRowApply later hands this same text to SetValAsStr, so the check below parses it
        // back in the display format.
        r->displayText = TesParamCls::ValToStr(value, kFmtDisplay, p->GetLogType());
        // A value the document cannot take (an enumeration's value it does not list) is refused
        // here: Update Tool would otherwise drop it and report the update done.
        bool back = true;
        TesParamCls::StrToVal(p->GetDataType(), r->displayText, kFmtDisplay, p->GetLogType(), back);
        return ok && back;
      }
      return true;
    case kEventRowApply:
      if (ModuleConfigRow* r = row(text))
        if (const std::shared_ptr<TesParam> p = tool_.GetParam(r->paramNumber))
          p->SetValAsStr(r->displayText, kFmtDisplay);
      return false;
    case kEventRowsApplied:
      // The views are refreshed once after the rows and not for each row.
      if (tool_.Views()) tool_.Views()->UpdateView(0);
      return true;
    case kEventMayWriteRows: {
      // The lowest level among the selected rows decides, starting from 3: levels 4, 2 and 3 give
      // 2, and with no row selected it stays 3.
      int32_t level = kLowestWriteLevel;
      if (rows_)
        for (const ModuleConfigRow& r : *rows_)
          if (r.selected && r.requiredLevel < level) level = r.requiredLevel;
      return hooks_.CheckAccessRights ? hooks_.CheckAccessRights(level) : AccessMgr::CheckAccessRights(level);
    }
    default: return true;
  }
}

// ---- the version check's document steps

bool HalToolSub::ShowModuleOlder(int16_t modMajor, int16_t modMinor, bool& downgrade) {
  // Without the hook the answer is false and downgrade keeps its value.
  return hooks_.ShowModuleOlder && hooks_.ShowModuleOlder(modMajor, modMinor, downgrade);
}

void HalToolSub::LoadModuleProgram() {
  if (hooks_.LoadModuleProgram) hooks_.LoadModuleProgram();
}

bool HalToolSub::AskYesNoDefaultNo(const std::string& text) {
  if (hooks_.AskYesNoDefaultNo) return hooks_.AskYesNoDefaultNo(text);
  // The second button is the default, so Enter alone means No, and anything but Yes counts as No.
  return showMessageBox(text, definition_.title, kMbYesNo | kMbIconQuestion | kMbDefButton2) == kIdYes;
}

bool HalToolSub::SaveDocument(const std::string& path) {
  std::string p = path;
  // The editor gets the new path only after the save worked; a failed one leaves it on the old
  // document.
  if (!SaveFile(p)) return false;
  document_.SetDocumentPath(p);
  return true;
}

bool HalToolSub::ReopenDocument(const std::string& path, bool readOnly) {
  std::string p = path;
  bool ro = readOnly;
  const bool opened = OpenFile(p, ro);
  // ro now holds what the lock gave, which may differ from the readOnly asked for.
  if (opened) document_.SetReadOnly(ro, p);
  return opened;
}

std::string HalToolSub::NewScratchFile() {
  if (!hooks_.WorkFolder) return {};
  const std::filesystem::path folder(hooks_.WorkFolder());
  std::error_code ec;
  // An error is not checked here: without the folder each fopen below fails and the result is the
  // empty string.
  std::filesystem::create_directories(folder, ec);
  std::random_device random;
  // A name that is already taken makes fopen fail, and the next round tries another random number.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = folder / ("Untitled Ventilation " + std::to_string(random()) + ".Vtc");
    // "x": made here, never an existing file of that name.
    if (std::FILE* f = std::fopen(candidate.c_str(), "wx")) {
      std::fclose(f);
      return candidate.string();
    }
  }
  return {};
}

void HalToolSub::RemoveFile(const std::string& path) {
  // The file may be the one locked here, so the lock goes first, whatever path is given.
  ReleaseLock();
  std::error_code ec;
  // With ec a failure does not throw, and a file that is already gone is no error.
  std::filesystem::remove(path, ec);
}

}  // namespace vek::halda
