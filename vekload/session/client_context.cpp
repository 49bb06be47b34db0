// The session context: its handler chain, the thread slot, the module folder and its register,
// display names, the library messages of a run, the data-file cache, session start and end.
#include "client_context.h"

#include "load_site.h"

#include <cctype>
#include <cstring>
#include <fstream>

#include "job.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/intp_vekl.h"
#include "vekglib/messages.h"
#include "vekglib/paths.h"
#include "vekglib/text.h"
#include "vekglib/tls.h"
#include "vekglib/undefined_marker.h"
#include "vekglib/vekfile.h"
#include "vekload_module.h"
#include "veknam/veknam.h"

namespace vek::load {
namespace {

// Passed in the flags of several VEKintp and VEKname calls below; CIntpErrorHandler::Report drops
// a report that carries the same bit.
constexpr uint32_t kNoMessages = 0x80000000u;
constexpr uint32_t kGoOnAfterErrors = 0x40000;
constexpr uint32_t kReadFailed = 0x8000;
constexpr uint32_t kModuleAddressUnreadable = 1029;
constexpr uint32_t kUnknownVirtualContext = 1032;

// std::tolower takes values of unsigned char or EOF, so the cast must stay: where char is signed,
// a byte above 0x7F would otherwise arrive as a negative number.
int foldChar(char c) { return std::tolower(static_cast<unsigned char>(c)); }

bool sameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (foldChar(a[i]) != foldChar(b[i])) return false;
  return true;
}

// Building a std::string from a null pointer is undefined, so a null result of a library call
// becomes "" here and callers test with empty().
std::string text(const char* value) { return value ? value : ""; }

// The error code is dropped; a null result reaches the callers as "", which they treat as having
// no path.
std::string translate(VEKVirtContext context, const std::string& path) {
  int32_t error = 0;
  return text(VEKTransContextVirtDrive(context, path.c_str(), 0, &error));
}

std::string filePart(const std::string& path) { return text(VEKlibGetFilePart(path.c_str())); }

// A name completed with a default folder; a relative name on a bare drive ("Mod:") joins it
// without a separator, as "Mod:Load.mdl" is written.
std::string attachDefaultDir(const std::string& name, const std::string& dir) {
  std::string joined = text(VEKlibAttachDefaultDir(name.c_str(), dir.c_str()));
  // Takes out a separator that stands right after the drive's colon: "Load.mdl" on "Mod:" joined
  // as "Mod:\Load.mdl" loses index 4 and becomes "Mod:Load.mdl". A name that itself starts with a
  // separator keeps it, and a folder given as "Mod:\" does not end in a colon, so its result is
  // left alone.
  if (!dir.empty() && dir.back() == ':' && joined.size() > dir.size() && joined.compare(0, dir.size(), dir) == 0 &&
      (joined[dir.size()] == '\\' || joined[dir.size()] == '/') && !name.empty() && name[0] != '\\' && name[0] != '/')
    joined.erase(dir.size(), 1);
  return joined;
}

// The section's default extension in a load-module list.
const char* defaultExtension(const std::string& section) {
  // Section names match without regard to case. The "" for another section makes readRegisterList
  // keep a name without an extension as it is.
  if (sameNoCase(section, "Task")) return ".tse";
  if (sameNoCase(section, "DPac")) return ".dpe";
  if (sameNoCase(section, "Text")) return ".txe";
  return "";
}

// "12 7": two decimal numbers separated by white space, nothing else.
bool readAddress(const std::string& line, int& first, int& second) {
  size_t at = 0;
  // Both calls move the same position, so the second number starts where the first ended. Reading
  // stops after nine digits, which keeps the value within int; for "1234567890 1" the tenth digit
  // is then found where white space is required and the line is refused.
  auto number = [&](int& out) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    const size_t start = at;
    long value = 0;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) && at - start < 9)
      value = value * 10 + (line[at++] - '0');
    out = int(value);
    return at > start;
  };
  if (!number(first)) return false;
  if (at >= line.size() || !std::isspace(static_cast<unsigned char>(line[at]))) return false;
  if (!number(second)) return false;
  while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
  return at == line.size();
}

// A load number: "0x1F" hexadecimal, "31" decimal, the whole value read, 0 to 255.
bool readLoadNumber(const std::string& value, int& number) {
  // "0x1F" starts at index 2 and gives 1, then 1 * 16 + 15 = 31. "0x" alone is too short for the
  // prefix test, is read as decimal and fails at the "x". The output is written only on success.
  int base = 10;
  size_t at = 0;
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    base = 16;
    at = 2;
  } else if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0]))) {
    return false;
  }
  long result = 0;
  for (; at < value.size(); ++at) {
    const int c = foldChar(value[at]);
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return false;
    result = result * base + digit;
    // Checked after each digit, so a long string of digits ends here before the value can
    // overflow; "256" passes 2 and 25 and fails at 256.
    if (result > 255) return false;
  }
  number = int(result);
  return true;
}

}  // namespace

// When one name is the beginning of the other, the shorter comes first: "Heat" before "Heat.dpe".
// Names that differ only in case are equivalent, so "HEAT.DPE" and "Heat.dpe" share one entry in
// the register and in the data-file cache.
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = foldChar(a[i]), y = foldChar(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// ---- the interpretation library's reports

int CIntpErrorHandler::Report(const char* message, uint32_t flags) {
  // The result is 1 on every path, also for a report that is ignored or finds no session.
  if (flags & (0x80000000u | 0x20u)) return 1;
  // The session is looked up at each report, because the handler holds no pointer to its context.
  // A report on a thread whose slot is empty is dropped.
  CClientContext* context = CClientContext::GetThreadContextSlot();
  if (!context) return 1;
  if (flags & 0x02u)
    context->PutInfo(text(message));
  else
    context->PutError(text(message), 0);
  return 1;
}

void CIntpErrorHandler::SetLine(const std::string& line) {
  if (CClientContext* context = CClientContext::GetThreadContextSlot()) context->SetLine(line);
}

// ---- life

CClientContext::CClientContext() : site_(std::make_unique<CLoadSite>(*this)) {
  // PhaseWeights holds the plain values 4 and 1 from here on; BeginSession turns them into shares.
  VEKSyncThread();
  PhaseWeights = DefaultPhaseWeights();
}

ControllerFacts& CClientContext::facts() { return site_->facts(); }

void CClientContext::RunJobsPhase(int) {}

// Also covers a context destroyed without EndSession, so the message thread and the name client
// are released here if they are still held. The message thread must stop being the current one
// before it is released. The slot is cleared only when it holds this context, since another one
// may have taken it.
CClientContext::~CClientContext() {
  if (listFile_) VEKfileClose(&listFile_);
  if (messageThread_) {
    VEKmsgRemoveCurThread(0, 0);
    VEKmsgReleaseThread(messageThread_);
    messageThread_ = 0;
  }
  if (NameClient) VEKnameUnRegClient(&NameClient);
  ClearDataFileCache();
  clearRegister();
  if (GetThreadContextSlot() == this) SetThreadContextSlot(nullptr);
  deleteHandlers();
}

// The error handler is owned and deleted. An information handler is deleted only through
// ownedInfo_; one attached without an owner is merely forgotten. The pointers are set to null, so
// a second call does nothing.
void CClientContext::deleteHandlers() {
  delete error_;
  error_ = nullptr;
  if (ownedInfo_ && static_cast<IInfoHandler*>(ownedInfo_->infoPart()) == info_) info_ = nullptr;
  delete ownedInfo_;
  ownedInfo_ = nullptr;
  info_ = nullptr;
}

CClientContext* CClientContext::GetThreadContextSlot() { return static_cast<CClientContext*>(currentContext()); }

void CClientContext::SetThreadContextSlot(CClientContext* context) { setCurrentContext(context); }

std::array<float, kWeightedPhases> CClientContext::DefaultPhaseWeights() {
  std::array<float, kWeightedPhases> weights{};
  for (int n = 0; n < kWeightedPhases; ++n) weights[n] = (n == 1 || n == 11 || n == 12 || n == 13) ? 4.0f : 1.0f;
  return weights;
}

void CClientContext::AttachErrorHandler(IErrorHandler* handler) {
  // Attaching the same handler again must do nothing: the delete below would destroy the object
  // that is about to be stored.
  if (error_ == handler) return;
  delete error_;
  error_ = handler;
}

void CClientContext::AttachInfoHandler(IInfoHandler* handler, COutputHandler* owned) {
  // The previous owner object is deleted unless it is passed in again, so a caller can change the
  // handler part and keep the same owned object.
  if (ownedInfo_ && ownedInfo_ != owned) delete ownedInfo_;
  ownedInfo_ = owned;
  info_ = handler;
}

// ---- the handler chain's own steps

void CClientContext::SetFile(const std::string& name, CJobProfile* profile) {
  // CurrentFile keeps the name as given, while the output-file headers and the handler chain get
  // the display name. The line is cleared first, so the new file does not start with a position
  // from the one before.
  CurrentFile = name;
  SetLine("");
  const std::string shown = DisplayName(name);
  files_.displayFile = shown;
  CErrorHandlerChain::SetFile(shown, profile);
}

void CClientContext::SetDisplayFile(const std::string& displayName, CJobProfile* profile) {
  SetLine("");
  files_.displayFile = displayName;
  CErrorHandlerChain::SetFile(displayName, profile);
}

void CClientContext::SetLine(const std::string& line) {
  files_.currentLine = line;
  CErrorHandlerChain::SetLine(line);
}

std::string CClientContext::DisplayName(const std::string& path) const {
  // A cached name holds for one virtual context only, so the cache is emptied as soon as
  // VirtualContext differs from the one its names were made in.
  if (displayContext_ != VirtualContext) {
    displayNames_.clear();
    displayContext_ = VirtualContext;
  }
  const auto known = displayNames_.find(path);
  if (known != displayNames_.end()) return known->second;
  int32_t error = 0;
  std::string shown = text(VEKUnTransContextVirtDrive(VirtualContext, path.c_str(), 0, &error));
  // Five characters cover "Mod:" and its separator; the minimum handles a result that is just
  // "Mod:" and leaves "".
  if (shown.compare(0, 4, "Mod:") == 0) shown.erase(0, std::min<size_t>(5, shown.size()));
  // Bounds the memory of a long run: past 4096 names the cache starts again from empty, which
  // costs new translations but changes no result.
  if (displayNames_.size() > 4096) displayNames_.clear();
  displayNames_.emplace(path, shown);
  return shown;
}

// ---- the register of the module's files

std::string CClientContext::registeredPath(const std::string& part) const {
  const auto found = register_.find(part);
  return found == register_.end() ? std::string() : found->second.path;
}

bool CClientContext::ResolveRegisterPath(std::string& path) const {
  // The prefix matches without regard to case. With nothing registered, "reg:Heat.dpe" has its
  // first three characters replaced and becomes "Mod:Heat.dpe".
  if (path.size() < 4 || !sameNoCase(path.substr(0, 4), "reg:")) return true;
  const auto found = register_.find(filePart(path));
  if (found != register_.end())
    path = found->second.path;
  else
    path.replace(0, 3, "Mod");
  return true;
}

bool CClientContext::GetRegisteredLn(const std::string& path, int& number) const {
  // The register is keyed by file part alone, so a file of the same name in another folder would
  // find this entry too; comparing the full path keeps it from getting the wrong load number.
  const auto found = register_.find(filePart(path));
  if (found == register_.end() || !found->second.switches || !sameNoCase(found->second.path, path)) return false;
  VEKINTPHANDLE switches = found->second.switches;
  // The switch handle belongs to the register and is used again by later calls, so its position is
  // set back before the search.
  VEKintpResetIntpHandlePos(switches, 0, 0);
  const char* value = nullptr;
  VEKintpGetCmdLineEntryByName(switches, "Ln", &value, nullptr, kNoMessages);
  // No value, an empty one, or one that starts like the library's undefined marker counts as no
  // switch; the caller's number stays unchanged.
  if (!value || !*value || value[0] == VEKintp_UndefinedAttr[0]) return false;
  int read = 0;
  if (!readLoadNumber(value, read)) return false;
  number = read;
  return true;
}

// A RegisterEntry has no destructor for its switch handle, so the handles must be deleted before
// the map drops the entries.
void CClientContext::clearRegister() {
  for (auto& [key, entry] : register_) VEKintpDeleteIntpHandle(&entry.switches);
  register_.clear();
}

// ---- list files

void CClientContext::StartListFile(const std::string& sourceName, CJobProfile* profile) {
  CurrentFile = sourceName;
  OpenListFile(sourceName, profile);
}

void CClientContext::OpenListFile(const std::string& sourceName, CJobProfile* profile) {
  // The previous list file is closed before the conditions are tested; otherwise text for a source
  // that gets no list file would go on into the file of the source before.
  if (listFile_) VEKfileClose(&listFile_);
  if (Suppress || !profile || !profile->flag(CJobProfile::ListFile)) return;
  // Only the file part of the source is used, so the list file lands in the module folder wherever
  // the source lies: "Heat.dpe" from another folder becomes "Mod:\Heat.dpe", is translated, and
  // its extension is changed to ".dpl".
  const std::string inModule = attachDefaultDir(filePart(sourceName), "Mod:\\");
  int32_t error = 0;
  std::string path = text(VEKTransVirtDrive(inModule.c_str(), 0, &error));
  if (VirtualContext) path = translate(VirtualContext, inModule);
  const std::string extension = text(VEKlibGetExtension(path.c_str()));
  const char* listExtension = sameNoCase(extension, ".dpe")   ? ".dpl"
                              : sameNoCase(extension, ".txe") ? ".txl"
                              : sameNoCase(extension, ".tse") ? ".tsl"
                                                              : nullptr;
  if (!listExtension || path.empty()) return;
  path = text(VEKlibSetExtension(path.c_str(), listExtension));
  uint32_t failure = 0;
  // A failed open may still leave a handle. It is closed here, because WriteListText takes a
  // non-null listFile_ as an open file.
  if (!VEKfileOpenWrite(path.c_str(), &listFile_, files::kFileOem, &failure, nullptr) && listFile_)
    VEKfileClose(&listFile_);
}

void CClientContext::WriteListText(const std::string& line) {
  if (listFile_) VEKfileWriteString(listFile_, (line + "\r\n").c_str(), 0, nullptr);
}

void CClientContext::CloseListFile() {
  if (listFile_) VEKfileClose(&listFile_);
}

// ---- the data-file cache

bool CClientContext::OpenDataFileCached(const std::string& name, VEKINTPHANDLE* handle, uint32_t flags,
                                        uint32_t* status) {
  const auto cached = dataFiles_.find(name);
  if (cached != dataFiles_.end()) {
    // The handle is shared by all who ask for this name, so it is rewound for the next reader. It
    // stays owned by the cache: callers must not delete it, and it ends with ClearDataFileCache.
    // On a hit the flags play no part, since the name alone is the key.
    VEKintpResetIntpHandlePos(cached->second, 0, 0);
    if (handle) *handle = cached->second;
    return true;
  }
  uint32_t local = 0;
  uint32_t& state = status ? *status : local;
  state = 0;
  VEKINTPHANDLE read = nullptr;
  const int32_t ok =
      VEKintpOpenReadVEKLDataFileEx(name.c_str(), &read, flags | kGoOnAfterErrors, &state, nullptr, &intpError_);
  // Reading goes on after errors, so a handle can come back together with a failed status. Such a
  // handle is deleted and not cached, and the next request for the name tries the file again.
  if (ok != VEK_TRUE || (state & kReadFailed) || !read) {
    VEKintpDeleteIntpHandle(&read);
    if (handle) *handle = nullptr;
    return false;
  }
  dataFiles_[name] = read;
  if (handle) *handle = read;
  return true;
}

void CClientContext::ClearDataFileCache() {
  for (auto& [name, handle] : dataFiles_) VEKintpDeleteIntpHandle(&handle);
  dataFiles_.clear();
}

// ---- library messages

void CClientContext::newMessageThread() {
  // The new thread is a clone of the current one with the box attribute cleared and routing and
  // collecting switched on. It is then made current, so messages gather in it until FlushMessages.
  // If cloning fails, messageThread_ is 0 and flushing does nothing.
  const uint32_t thread = VEKmsgCloneThread(VEKmsgGetCurThread(0, 0));
  messageThread_ = thread;
  if (!thread) return;
  VEKmsgSetThreadAttrs(thread, (VEKmsgGetThreadAttrs(thread) & ~MsgAttrBox) | MsgAttrRoute | MsgAttrCollect);
  VEKmsgSetCurThread(0, thread, 0, 0);
}

void CClientContext::FlushMessages() {
  const uint32_t thread = messageThread_;
  if (!thread) return;
  // A thread that collected nothing stays as it is: a new one would be its copy.
  if (!VEKmsgThreadGetStartPos(thread)) return;
  // The thread is taken out of use before its messages are handed on. With messageThread_ at 0, a
  // handler that calls FlushMessages from PutInfo or PutError returns at once instead of walking
  // the same messages again.
  VEKmsgRemoveCurThread(0, 0);
  messageThread_ = 0;
  uint32_t position = VEKmsgThreadGetStartPos(thread);
  while (position) {
    const uint32_t message = VEKmsgThreadGetNext(0, &position);
    if (!message) break;
    // Category 2 is information; 0, 1 and 3 go to PutError with their number as the attribute. A
    // message of another category is skipped.
    const int32_t category = VEKmsgGetMsgCat(message);
    if (category == 2)
      PutInfo(text(VEKmsgGetMsgText(message)));
    else if (category >= 0 && category <= 3)
      PutError(text(VEKmsgGetMsgText(message)), uint32_t(category));
  }
  VEKmsgReleaseThread(thread);
  // Collecting starts again with an empty thread, so after a flush that delivered something a
  // thread is normally still held; EndSession therefore releases it after its own flush.
  newMessageThread();
}

// ---- the module folder

void CClientContext::readMarkerFile(const std::string& marker) {
  // Read in two ways: the first two lines as plain text for the address, then the [Module] section
  // through the profile functions.
  std::ifstream in(files::toHostPath(marker), std::ios::binary);
  if (!in) return;
  std::string line;
  for (int number = 1; number <= 2 && std::getline(in, line); ++number) {
    if (line.size() > 255) line.resize(255);
    // The stream is binary, so the CR of a CR LF ending is still on the line and would otherwise
    // show up in the reported text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number != 2) continue;
    int pla = 0, ela = 0;
    if (line.empty() || line[0] == '[') break;  // no address line: the profile part begins
    if (readAddress(line, pla, ela)) {
      ModulePla = uint8_t(pla);
      ModuleEla = uint8_t(ela);
    } else {
      // Reported with attribute 1, a warning. PLA and ELA keep the 0 that ReadModuleFolder set,
      // and the profile values are still read.
      PutError(ReplaceText(ReplaceInt(FormatCatalogueMessage(kModuleAddressUnreadable, "@file", marker), "@line", 2),
                           "@text", line),
               1);
    }
  }
  in.close();
  auto value = [&](const char* key, const char* def) {
    return text(VEKintpGetProfileString(marker.c_str(), "Module", key, def));
  };
  DebugMode = VEKlibStringToBool(value("DebugMode", "No").c_str(), 0, 0) == 1;
  const bool inLibrary = VEKlibStringToBool(value("RegistersInLibrary", "No").c_str(), 0, 0) == 1;
  // The value is converted from the OEM to the ANSI code page before it is used as a path. The
  // default "Load.mdl" gives "Mod:Load.mdl", or a name on "MLib:" when RegistersInLibrary is set.
  const std::string files = cp::wideToAnsi(cp::toWide(value("RegisterFiles", "Load.mdl"), cp::oemCodePage()));
  registerListPath_ = attachDefaultDir(files, inLibrary ? "MLib:" : "Mod:");
  VEKintpFlushProfile(marker.c_str());
}

void CClientContext::readRegisterList() {
  const std::string path = translate(VirtualContext, registerListPath_);
  if (path.empty() || VEKfileFileExists(path.c_str()) != VEK_TRUE) return;  // no register: an empty map
  VEKINTPHANDLE list = nullptr;
  uint32_t status = 0;
  if (VEKintpOpenReadLoadMdlFileEx(path.c_str(), &list, kGoOnAfterErrors, &status, nullptr, &intpError_) != VEK_TRUE ||
      !list) {
    VEKintpDeleteIntpHandle(&list);
    return;
  }
  VEKINTPPOS sections = nullptr;
  const char* sectionName = nullptr;
  while (VEKINTPHANDLE section = VEKintpGetNextVEKLSection(list, &sectionName, &sections)) {
    const std::string extension = defaultExtension(text(sectionName));
    VEKINTPPOS at = nullptr;
    const char *name = nullptr, *switches = nullptr, *comment = nullptr;
    while (VEKintpGetNextVEKLFile(section, &name, &switches, &comment, &at)) {
      std::string file = text(name);
      const std::string switchText = switches && std::strcmp(switches, VEKintp_UndefinedAttr) != 0 ? switches : "";
      const char* present = VEKlibGetExtension(file.c_str());
      // An extension written in the list wins; "Heat" in section "DPac" becomes "Heat.dpe".
      if ((!present || !*present) && !extension.empty())
        file = text(VEKlibSetExtension(file.c_str(), extension.c_str()));
      RegisterEntry entry;
      entry.path = translate(VirtualContext, attachDefaultDir(file, "Mod:"));
      if (VEKintpReadCmdLineString(switchText.c_str(), &entry.switches, kNoMessages, nullptr, nullptr) != VEK_TRUE)
        VEKintpDeleteIntpHandle(&entry.switches);
      auto& slot = register_[filePart(file)];
      // When two lines of the list share a file part, the later one wins. The handle of the
      // earlier entry must be deleted before the assignment overwrites it. The assignment copies
      // the raw handle, so from then on the slot owns it and the local entry must not delete it.
      VEKintpDeleteIntpHandle(&slot.switches);
      slot = entry;
    }
  }
  VEKintpDeleteIntpHandle(&list);
}

void CClientContext::ReadModuleFolder() {
  // Everything goes back to its default first, so a folder without "exists.mod" keeps nothing of
  // the previous module. The marker file comes before the register, because it decides which list
  // readRegisterList opens.
  ModulePla = ModuleEla = 0;
  clearRegister();
  DebugMode = false;
  registerListPath_ = "Mod:Load.mdl";
  const std::string marker = translate(VirtualContext, "Mod:exists.mod");
  if (marker.empty() || VEKfileFileExists(marker.c_str()) != VEK_TRUE) return;
  readMarkerFile(marker);
  readRegisterList();
}

// ---- the virtual context

namespace {
// The 32-bit key of a context handle, never 0 for a handle.
int32_t keyOf(VEKVirtContext context) {
  if (!context) return 0;
  const auto bits = reinterpret_cast<uintptr_t>(context);
  // The upper half of a 64-bit handle is folded into the lower: 0x0000000210000000 gives
  // 0x10000002. Two equal halves would give 0, which is reserved for the process's current
  // context, so 1 is used instead.
  const int32_t key = int32_t(uint32_t(bits ^ (bits >> 32)));
  return key ? key : 1;
}
}  // namespace

void CClientContext::SetVirtualContextHandle(VEKVirtContext context) {
  vxHandle = context;
  vx = keyOf(context);
}

VEKVirtContext CClientContext::ResolveVirtualContext() {
  if (vx == 0) return VEKGetVirtContextHandle(nullptr);
  // The stored handle counts only while vx still holds its key. If the host has since set vx to
  // another value, that handle is ignored and the warning below is given.
  if (vxHandle && vx == keyOf(vxHandle)) return vxHandle;
  PutError(FormatMessageInt(kUnknownVirtualContext, "@vx", vx), 1);
  return VEKGetVirtContextHandle(nullptr);
}

// ---- one run

void CClientContext::BeginSession() {
  VEKSyncThread();
  // The slot is filled early, because CIntpErrorHandler finds the session only through it; reports
  // of the steps below would be lost otherwise.
  SetThreadContextSlot(this);
  PhaseWeights = DefaultPhaseWeights();
  float sum = 0;
  for (float weight : PhaseWeights) sum += weight;
  // The defaults add up to 15 * 1 + 4 * 4 = 31, so a heavy phase gets 4/31, about 0.129, and a
  // plain one 1/31, about 0.032; together they make 1.
  for (float& weight : PhaseWeights) weight /= sum;
  DPacLoadWeights.clear();
  TaskLoadWeights.clear();
  TextLoadWeight = 0;
  facts().StartSession();
  displayNames_.clear();  // the folders may have changed since the last run
  BeginWork();
  // Must come before the output files, the name service and the module folder, which all work with
  // paths translated through this context.
  VirtualContext = ResolveVirtualContext();
  files_.Open(VirtualContext, [this](const std::string& message, uint32_t attribute) { PutError(message, attribute); });
  newMessageThread();
  const std::string project = translate(VirtualContext, "Proj:");
  if (!project.empty() && VEKnameRegClient(project.c_str(), &NameClient, 0, nullptr, kNoMessages) == 0)
    NameClient = nullptr;
  if (NameClient) {
    VEKnameInvalidateAll(NameClient, kNoMessages, nullptr);
    const std::string module = translate(VirtualContext, "Mod:");
    // A result still reading "Mod:" was not translated, so there is no folder to set as the
    // default module.
    if (!module.empty() && module != "Mod:") VEKnameSetDefModule(NameClient, module.c_str(), 0);
  }
  ReadModuleFolder();
}

void CClientContext::EndSession() {
  // Flushed first, while the handler chain, the output files and the slot are still in place to
  // take the messages.
  FlushMessages();
  if (NameClient) VEKnameUnRegClient(&NameClient);
  NameClient = nullptr;
  if (messageThread_) {
    VEKmsgRemoveCurThread(0, 0);
    VEKmsgReleaseThread(messageThread_);
    messageThread_ = 0;
  }
  EndWork();
  files_.Close();
  // Emptied last, so that reports raised during the steps above still find this session.
  SetThreadContextSlot(nullptr);
}

}  // namespace vek::load
