// The converter base and its phase entry, the module-file converter and the factory's table.
#include "converter.h"

#include <array>
#include <cctype>
#include <cstring>

#include "client_context.h"
#include "code_file_converter.h"
#include "job.h"
#include "source_converter.h"
#include "task_conv.h"
#include "vekglib/intp_vekl.h"
#include "vekglib/loops.h"
#include "vekglib/paths.h"
#include "vekglib/undefined_marker.h"
#include "vekload_module.h"

namespace vek::load {
namespace {

// Chooses a converter by file extension, creates it through a table of creators and drives it
// phase by phase. CreateConverter finds the row, translates the name and calls the creator. For a
// module file that creator opens the list, and the CMDLConv constructor calls CreateConverter
// again for the entries, so lists can nest. A per-thread stack of open lists stops cycles and
// excessive depth. Attach must precede the phases, since CMDLConv does nothing without a context
// and hands job, profile and context on to its children in phase 0.
constexpr uint32_t kGoOnAfterErrors = 0x40000;
constexpr uint32_t kReadFailed = 0x8000;
constexpr uint32_t kNoMessages = 0x80000000u;
constexpr uint32_t kListOpenAlready = 1030;
constexpr uint32_t kListTooDeep = 1031;

std::string text(const char* value) { return value ? value : ""; }

bool sameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: std::tolower is undefined for negative values, which a plain char above 127
  // can have.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

VEKVirtContext contextOf(CClientContext* context) { return context ? context->VirtualContext : nullptr; }

// Copies the translated path into a string. A null result becomes an empty path, and the error
// code is not passed on.
std::string translate(CClientContext* context, const std::string& name) {
  int32_t error = 0;
  return text(VEKTransContextVirtDrive(contextOf(context), name.c_str(), 0, &error));
}

// The factory's table: one creator per row, none where the converter is not built yet.
std::array<ConverterCreator, size_t(ConverterRow::None)>& rows() {
  // Indexed by the ConverterRow value, so the entries must stand in the order of the enumerators.
  // SetConverterCreator changes this same table for the whole process.
  static std::array<ConverterCreator, size_t(ConverterRow::None)> kRows = {
      &CreateCodeFileConverter,    // CodeFile
      &CreateTaskSourceConverter,  // TaskSource
      &CreateDPacSourceConv,       // BlockDataPackage
      &CreateDPacSourceConv,       // VariableDataPackage
      &CreateTextSourceConv,       // Text
      &CreateModuleFileConverter,  // ModuleFile
  };
  return kRows;
}

// The lists being read on this thread, outermost first (translated paths).
thread_local std::vector<std::string> t_openLists;

}  // namespace

// ---- the base

CConv::CConv(std::string fileName) : fileName_(std::move(fileName)) {}

CConv::~CConv() {
  if (profile_) profile_->Release();
}

bool CConv::RunPhase(int) { return false; }
void CConv::Cancel() { skipped_ = true; }
void CConv::Signal() {}

void CConv::AddProgress(int, float share) {
  if (context_) context_->Progress += share;
}

std::string CConv::DisplayName() const { return context_ ? context_->DisplayName(fileName_) : fileName_; }

void CConv::Attach(CJob* job, CJobProfile* profile, CClientContext* context) {
  // The new reference is taken before the old one is released, so attaching the same profile again
  // cannot destroy it in between.
  if (profile) profile->AddRef();
  if (profile_) profile_->Release();
  job_ = job;
  profile_ = profile;
  context_ = context;
}

// A skipped converter still sets the file in the context and still opens and closes its list file
// in phase 1; only RunPhase is left out. The flag lasts until the next phase 0.
void CConv::Phase(int n) {
  if (n == 0) skipped_ = false;
  if (context_) context_->SetFile(fileName_, profile_);
  if (n == 1 && context_) context_->StartListFile(fileName_, profile_);
  if (!skipped_) RunPhase(n);
  if (n == 1 && context_) context_->CloseListFile();
}

// ---- the module-file converter

CMDLConv::CMDLConv(std::string fileName, VEKINTPHANDLE list) : CConv(std::move(fileName)) {
  VEKINTPPOS sections = nullptr;
  const char* sectionName = nullptr;
  while (VEKINTPHANDLE section = VEKintpGetNextVEKLSection(list, &sectionName, &sections)) {
    const std::string name = text(sectionName);
    const char* extension = sameNoCase(name, "Task")   ? ".tse"
                            : sameNoCase(name, "DPac") ? ".dpe"
                            : sameNoCase(name, "Text") ? ".txe"
                                                       : "";
    VEKINTPPOS at = nullptr;
    const char *entry = nullptr, *switches = nullptr, *comment = nullptr;
    while (VEKintpGetNextVEKLFile(section, &entry, &switches, &comment, &at)) {
      std::string file = text(entry);
      // An absent switch string, null or the undefined marker, is stored as empty text.
      const std::string switchText = switches && std::strcmp(switches, VEKintp_UndefinedAttr) != 0 ? switches : "";
      const char* present = VEKlibGetExtension(file.c_str());
      // In a Task section the entry "abc" becomes "abc.tse", while "abc.tsc" keeps its own
      // extension.
      if ((!present || !*present) && *extension) file = text(VEKlibSetExtension(file.c_str(), extension));
      // May come back here for a nested list, which is why the caller keeps this list's path on
      // t_openLists during construction.
      std::unique_ptr<CConv> child = CreateConverter(file);
      if (!child) continue;
      // Both vectors grow together, after the null check, because RunPhase pairs child and
      // switches by index.
      children_.push_back(std::move(child));
      switches_.push_back(switchText);
    }
  }
}

CMDLConv::~CMDLConv() {
  // Destroys the children first to last; the vector's own destructor promises no order.
  for (auto& child : children_) child.reset();
}

bool CMDLConv::RunPhase(int n) {
  if (!context_) return false;
  if (n == 0) {
    for (size_t i = 0; i < children_.size(); ++i) {
      void* made = nullptr;
      component::createObject<CJobProfile>(module(), nullptr, IID_IJob, &made);
      // The pointer came back as an IJob, so it has to be cast to IJob first; going straight from
      // void to CJobProfile could give a wrong address.
      auto* profile = static_cast<CJobProfile*>(static_cast<IJob*>(made));
      profile->Bind(job_, profile_ ? static_cast<IJob*>(profile_) : nullptr);
      profile->SetSwitchText(switches_[i]);  // its result does not count
      children_[i]->Attach(job_, profile, context_);
      // Gives back the reference from creation; the child holds its own since Attach.
      profile->Release();
    }
  }
  // A phase weight of 0.3 with three children gives 0.1 each. The conditions also guard the array
  // index and the division by zero when the list is empty.
  const float share =
      n < kWeightedPhases && !children_.empty() ? context_->PhaseWeights[size_t(n)] / float(children_.size()) : 0.0f;
  for (auto& child : children_) {
    // Checked before each child, so a cancel raised by one child keeps the following ones from
    // running this phase.
    if (context_->Cancelled) break;
    child->Phase(n);
    child->AddProgress(n, share);
    context_->FlushMessages();
    VEKlibDoMsgQueue();
  }
  return context_->Cancelled;
}

void CMDLConv::Cancel() {
  skipped_ = true;
  for (auto& child : children_) child->Cancel();
}

void CMDLConv::Signal() {
  for (auto& child : children_) child->Signal();
}

void CMDLConv::AddProgress(int, float) {}

std::unique_ptr<CConv> CreateModuleFileConverter(const std::string& fileName, const std::string& path,
                                                 CClientContext* context) {
  // If A lists B and B lists A, the second A is found here and refused; B is still built, without
  // that entry.
  for (const std::string& open : t_openLists)
    if (sameNoCase(open, path)) {
      if (context) context->PutError(FormatCatalogueMessage(kListOpenAlready, "@file", path), 0);
      return nullptr;
    }
  // Sixteen lists may be open at once; the seventeenth is refused.
  if (int(t_openLists.size()) >= kMaxListDepth) {
    if (context)
      context->PutError(ReplaceInt(FormatCatalogueMessage(kListTooDeep, "@file", path), "@n", kMaxListDepth), 0);
    return nullptr;
  }
  VEKINTPHANDLE list = nullptr;
  uint32_t status = 0;
  const int32_t read = VEKintpOpenReadLoadMdlFileEx(path.c_str(), &list, kGoOnAfterErrors, &status, nullptr,
                                                    context ? context->intpErrorHandler() : nullptr);
  if (read != VEK_TRUE || (status & kReadFailed) || !list) {
    VEKintpDeleteIntpHandle(&list);
    return nullptr;
  }
  // The path must be on the stack while the constructor runs, because that is where nested lists
  // are opened.
  t_openLists.push_back(path);
  auto made = std::make_unique<CMDLConv>(fileName, list);
  t_openLists.pop_back();
  // The constructor has copied names and switches into strings, so the handle is no longer needed.
  VEKintpDeleteIntpHandle(&list);
  return made;
}

// ---- the factory

ConverterRow ConverterRowOf(const std::string& fileName) {
  const std::string extension = text(VEKlibGetExtension(fileName.c_str()));
  // Must precede the ".ts" prefix test, which would also match ".tsc" and choose TaskSource.
  if (sameNoCase(extension, ".tsc")) return ConverterRow::CodeFile;
  if (extension.size() >= 3 && sameNoCase(std::string_view(extension).substr(0, 3), ".ts"))
    return ConverterRow::TaskSource;
  if (sameNoCase(extension, ".dpe")) {
    const std::string path = translate(CClientContext::GetThreadContextSlot(), fileName);
    VEKINTPHANDLE head = nullptr;
    const char* first = nullptr;
    uint32_t status = 0;
    VEKintpOpenReadVEKLHeadFileEx(path.c_str(), &head, &first, kNoMessages, &status, nullptr, nullptr);
    // When no section name comes back, `first` is null and the file counts as a variable data
    // package.
    const bool block = first && sameNoCase(first, "BPac");
    VEKintpDeleteIntpHandle(&head);
    return block ? ConverterRow::BlockDataPackage : ConverterRow::VariableDataPackage;
  }
  if (sameNoCase(extension, ".txe")) return ConverterRow::Text;
  if (sameNoCase(extension, ".mdl")) return ConverterRow::ModuleFile;
  if (sameNoCase(extension, ".dpc")) return ConverterRow::CodeFile;
  return ConverterRow::None;
}

ConverterCreator SetConverterCreator(ConverterRow row, ConverterCreator creator) {
  // None equals the table size, so using it as an index would reach past the end.
  if (row == ConverterRow::None) return nullptr;
  ConverterCreator& slot = rows()[size_t(row)];
  ConverterCreator before = slot;
  slot = creator;
  return before;
}

ConverterCreator GetConverterCreator(ConverterRow row) {
  return row == ConverterRow::None ? nullptr : rows()[size_t(row)];
}

std::unique_ptr<CConv> CreateConverter(const std::string& fileName) {
  const ConverterRow row = ConverterRowOf(fileName);
  const ConverterCreator creator = GetConverterCreator(row);
  if (!creator) return nullptr;
  CClientContext* context = CClientContext::GetThreadContextSlot();
  return creator(fileName, translate(context, fileName), context);
}

}  // namespace vek::load
