// The loaders' session, the phase checks' and the code files' site over the session context.
#include "load_site.h"

#include "catalogue.h"
#include "client_context.h"
#include "vekglib/models.h"
#include "vekglib/network_names.h"
#include "vekglib/paths.h"

namespace vek::load {

namespace {

// Library calls may answer null, and building a std::string from a null pointer is undefined, so
// null becomes the empty string.
std::string text(const char* value) { return value ? value : ""; }

}  // namespace

// ---- the request client of the moment

uint64_t CContextRequestClient::NowMs() { return context_.requestClient().NowMs(); }
// The client is fetched from the context inside each call and not kept, so a change of client in
// the context takes effect with the next request.
RequestOutcome CContextRequestClient::Synch(const uint8_t* request, int length, uint8_t tries, uint16_t capacity,
                                            uint32_t flags, const char* description) {
  return context_.requestClient().Synch(request, length, tries, capacity, flags, description);
}
// The block number comes from the client in use now, whereas Start, Poll, Read and Free hand it to
// the client in use at their own time. A block is therefore tied to the context keeping the same
// client until Free.
uint32_t CContextRequestClient::Allocate() { return context_.requestClient().Allocate(); }
bool CContextRequestClient::Start(uint32_t block, const uint8_t* request, int length, uint8_t tries, uint32_t flags,
                                  const char* description, uint32_t port) {
  return context_.requestClient().Start(block, request, length, tries, flags, description, port);
}
bool CContextRequestClient::Poll(uint32_t block) { return context_.requestClient().Poll(block); }
void CContextRequestClient::Idle() { context_.requestClient().Idle(); }
// Takes the block number that Allocate gave and Start used; freeing it remains a separate call.
RequestOutcome CContextRequestClient::Read(uint32_t block, uint16_t capacity) {
  return context_.requestClient().Read(block, capacity);
}
void CContextRequestClient::Free(uint32_t block) { context_.requestClient().Free(block); }

// ---- the site

CLoadSite::CLoadSite(CClientContext& context) : context_(context), client_(context), facts_(*this, client_) {}

// Read from the context on every call, so a loop that polls it sees a cancellation made elsewhere
// in the session.
bool CLoadSite::Cancelled() const { return context_.Cancelled; }
void CLoadSite::Cancel() { context_.CancelSession(); }
uint32_t CLoadSite::Route() const { return uint32_t(context_.Route); }
bool CLoadSite::CleanLoad() const { return context_.CleanLoad; }
uint8_t CLoadSite::ModulePla() const { return context_.ModulePla; }
uint8_t CLoadSite::ModuleEla() const { return context_.ModuleEla; }
bool CLoadSite::VisibleWindow() const { return context_.VisibleWindow; }

// Gives the text as the catalogue has it; placeholders stay in place for the caller to fill,
// whereas Report fills them itself.
std::string CLoadSite::Message(uint32_t n) { return GetCatalogueMessage(n); }
// Goes through the context and not straight to a handler, so that loader messages take the same
// path as the session's own.
void CLoadSite::PutError(const std::string& text, uint32_t attribute) { context_.PutError(text, attribute); }
void CLoadSite::PutInfo(const std::string& text) { context_.PutInfo(text); }
int CLoadSite::AskUser(const std::string& text, const std::string& caption, uint32_t type) {
  return context_.AskUser(text, caption, type);
}

// Expands the virtual drive "Mod:" in the session's virtual context, then keeps only the file part
// of the result. If the expansion gives null, the file part is taken of an empty string.
std::string CLoadSite::ModuleAddressText() {
  int32_t error = 0;
  // Copied into a string at once, so the next library call works on memory owned here. The file
  // part is copied in turn before `module` goes away, which matters if the result points into it.
  const std::string module = text(VEKTransContextVirtDrive(context_.VirtualContext, "Mod:", 0, &error));
  return text(VEKlibGetFilePart(module.c_str()));
}

// From here on the books are kept by facts_, which the constructor gave this site as its session
// and client_ for its requests. Facts can therefore call back into this object, and both must live
// equally long.
bool CLoadSite::IsDPacCompiled(uint8_t p, uint8_t e, uint8_t n) { return facts_.IsDPacCompiled(p, e, n); }
bool CLoadSite::IsTaskCompiled(uint8_t p, uint8_t e, uint8_t n) { return facts_.IsTaskCompiled(p, e, n); }
bool CLoadSite::IsNumberChecked(uint8_t p, uint8_t e, uint8_t n) { return facts_.IsNumberChecked(p, e, n); }
void CLoadSite::MarkNumberChecked(uint8_t p, uint8_t e, uint8_t n) { facts_.MarkNumberChecked(p, e, n); }
// Returns a reference, so the caller both reads the flag and sets it through the result; assigning
// to a copy would leave the books unchanged.
bool& CLoadSite::VerifiedFlag(uint8_t p, uint8_t e, uint32_t first, uint32_t second) {
  return facts_.VerifiedFlag(p, e, first, second);
}
int CLoadSite::KindByte(uint8_t p, uint8_t e) { return facts_.KindByte(p, e); }
void CLoadSite::CancelIfModule(uint8_t p, uint8_t e) { facts_.CancelIfModule(p, e); }
void CLoadSite::AskRetryModule(uint8_t p, uint8_t e) { facts_.AskRetryModule(p, e); }
// Unlike the calls around it, this goes to the context and not to facts_.
void CLoadSite::ReportStillRunning(uint8_t p, uint8_t e, int n) { context_.ReportStillRunning(p, e, n); }
void CLoadSite::RegisterLoadedTask(bool ok, int pages, uint8_t p, uint8_t e) {
  facts_.RegisterLoadedTask(ok, pages, p, e);
}
void CLoadSite::RegisterLoadedDPac(bool ok, int pages, uint8_t p, uint8_t e) {
  facts_.RegisterLoadedDPac(ok, pages, p, e);
}
// The only one of the three loaded registrations with a result; the number from facts_ is passed
// back unchanged.
int CLoadSite::RegisterLoadedText(bool ok, uint8_t p, uint8_t e) { return facts_.RegisterLoadedText(ok, p, e); }

// This and the next five accessors give references into the context itself, so whatever the phase
// checks write there is at once the session's own state. Copies would lose the progress
// bookkeeping.
std::array<float, 19>& CLoadSite::PhaseWeights() { return context_.PhaseWeights; }
float& CLoadSite::Progress() { return context_.Progress; }
float& CLoadSite::CurrentPhaseWeight() { return context_.CurrentPhaseWeight; }
float& CLoadSite::TextLoadWeight() { return context_.TextLoadWeight; }
std::map<int, float>& CLoadSite::DPacLoadWeights() { return context_.DPacLoadWeights; }
std::map<int, float>& CLoadSite::TaskLoadWeights() { return context_.TaskLoadWeights; }
// The counts and maps from here to CompiledSize come from facts_, not from the context, and are
// read-only for the caller.
bool CLoadSite::ForeignTargets() const { return facts_.foreignTargets; }
// A reference to the map in facts_, not a snapshot; copy it if it must stay as it is while more is
// registered.
const std::map<int, int>& CLoadSite::CompiledDPacs() const { return facts_.compiledDPacs; }
const std::map<int, int>& CLoadSite::CompiledTasks() const { return facts_.compiledTasks; }
int CLoadSite::ModuleTextSize() const { return facts_.moduleTextSize; }
int CLoadSite::CompileFailures() const { return facts_.compileFailures; }
int CLoadSite::CompiledImages() const { return facts_.compiledImages; }
int CLoadSite::CompiledSize() const { return facts_.compiledSize; }
int CLoadSite::JobCount() const { return context_.JobCount(); }
// The text passed in consists of nothing but the placeholder, so what comes back is the version
// alone, in the form ReplaceVersion gives it.
std::string CLoadSite::QueryVersionText(uint8_t p, uint8_t e) {
  return ReplaceVersion("@ver", "@ver", facts_.QueryVersion(p, e));
}
int CLoadSite::DPacLoadSize(uint8_t p, uint8_t e, int pages) { return facts_.DPacLoadSize(p, e, pages); }
int CLoadSite::TaskLoadSize(uint8_t p, uint8_t e, int pages) { return facts_.TaskLoadSize(p, e, pages); }
// A model number for which the library answers null yields an empty name.
std::string CLoadSite::ModelName(const std::string& model) { return text(VEKlibModelNumberToName(model.c_str())); }
void CLoadSite::SetState(int state) { context_.SetState(state); }
void CLoadSite::ClearDataFileCache() { context_.ClearDataFileCache(); }
void CLoadSite::SetLine(const std::string& line) { context_.SetLine(line); }
// Names the file without a profile; error handlers have to accept null there.
void CLoadSite::SetFile(const std::string& file) { context_.SetFile(file, nullptr); }
void CLoadSite::RunJobsPhase(int n) { context_.RunJobsPhase(n); }

// Turns the success flag and output number into one optional. The initial 0 is never returned for
// an unregistered file, so a registered 0 stays distinct from no entry.
std::optional<int> CLoadSite::GetRegisteredLn(const std::string& file) {
  int number = 0;
  if (!context_.GetRegisteredLn(file, number)) return std::nullopt;
  return number;
}

void CLoadSite::Report(const CodeFileMessage& message) {
  std::string shown = GetCatalogueMessage(message.number);
  // Replacements run in list order, each on the result of the one before, so a value containing a
  // later placeholder can itself be changed by it.
  for (const auto& [placeholder, value] : message.placeholders) shown = ReplacePlaceholder(shown, placeholder, value);
  // The category alone is the attribute: category 1, for example, arrives at the handlers as a
  // warning.
  context_.PutError(shown, message.category);
}

std::string CLoadSite::DisplayName(const std::string& file) { return context_.DisplayName(file); }
// The compiled registrations only forward to facts_; `ok` must be passed for failures too, since
// success is an argument and not implied by the call.
void CLoadSite::RegisterCompiledTask(bool ok, bool load, int size, uint8_t p, uint8_t e, uint8_t n) {
  facts_.RegisterCompiledTask(ok, load, size, p, e, n);
}
void CLoadSite::RegisterCompiledDPac(bool ok, bool load, int size, uint8_t p, uint8_t e, uint8_t n) {
  facts_.RegisterCompiledDPac(ok, load, size, p, e, n);
}
// Adds to what is there and does not set it: a share of 0.05 takes Progress from 0.25 to 0.30.
// PreCheck sets the starting value of each phase, so shares belong after it.
void CLoadSite::AddProgress(float share) { context_.Progress += share; }

// The keyword is resolved by the context, and the number comes back through `value`; the return
// value tells whether to use it.
bool CLoadSite::ResolveAddressKeyword(const std::string& expression, int16_t& value) {
  return context_.ResolveAddressKeyword(expression, value);
}
void CLoadSite::WriteListLine(const std::string& line) { context_.WriteListLine(line); }
IIntpError* CLoadSite::IntpErrorHandler() { return context_.intpErrorHandler(); }
std::string CLoadSite::ComputerName() {
  // A null name becomes empty, as with `text` above.
  const char* name = VEKlibGetComputerName();
  return name ? name : "";
}
void CLoadSite::RegisterCompiledText(bool ok, bool load, int size, uint8_t p, uint8_t e) {
  facts_.RegisterCompiledText(ok, load, size, p, e);
}

}  // namespace vek::load
