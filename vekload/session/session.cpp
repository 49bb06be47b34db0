// The load session: its jobs and profiles, its properties, the output handlers, events, and
// DoJobs with the totals of a run.
#include "session.h"

#include "catalogue.h"
#include "controller_facts.h"
#include "load_site.h"
#include "platform/module_file.h"
#include "platform/thread_locale.h"
#include "vekglib/bstr.h"
#include "vekglib/codepages.h"
#include "vekglib/loops.h"
#include "vekglib/message_box.h"
#include "vekglib/version.h"
#include "vekload/phase_checks.h"
#include "vekload_module.h"

namespace vek::load {
namespace {

// Inclusive, so the phases are 0 to 19. A pre-check that moves n past this number ends the run.
constexpr int kLastPhase = 19;
// The attribute of messages that tell an outcome without a failure. Failures and the cancel
// message go out with 0.
constexpr uint32_t kInformation = 2;

// A null BSTR counts as empty text. The view is measured up to the first zero character, so text
// after an embedded zero is dropped.
std::string ansiOf(BSTR text) { return cp::wideToAnsi(text ? std::u16string_view(text) : std::u16string_view()); }

// On success the new string belongs to the caller. When the allocation fails, the out value is
// null and the result is the out-of-memory code.
HRESULT bstrOut(const std::string& text, BSTR* out) {
  if (!out) return VEK_E_POINTER;
  *out = bstrAlloc(cp::ansiToWide(text));
  return *out ? VEK_S_OK : component::kEOutOfMemory;
}

}  // namespace

CVEKload::CVEKload(component::ComModule& module, IUnknown* outer)
    : ServerObject(module, outer, IID_IVEKload, component::IID_IConnectionPointContainer,
                   component::IID_ISupportErrorInfo),
      events_(*this, IID__IVEKloadEvents) {}

CVEKload::~CVEKload() {
  // ClearAll refuses while running_ is set, and the session's references on its profiles would
  // then never be released.
  running_ = false;
  ClearAll();
}

// ---- jobs and profiles

HRESULT CVEKload::ClearAllJobs() {
  // DoJobs walks jobs_ with a range loop and lets event handlers in between, so a change to the
  // vector from such a handler would invalidate its iterators. AddJob and ClearAll refuse for the
  // same reason.
  if (running_) return VEK_E_FAIL;
  jobs_.clear();
  return VEK_S_OK;
}

// The job object itself stays owned by jobs_; the caller gets its profile with a reference of its
// own. A null job pointer is allowed and just skips that.
HRESULT CVEKload::AddJob(BSTR fileName, IJob* prototype, IJob** job) {
  if (running_) return VEK_E_FAIL;
  jobs_.push_back(std::make_unique<CJob>(ansiOf(fileName), prototype, this));
  if (job) {
    *job = &jobs_.back()->profile();
    (*job)->AddRef();
  }
  return VEK_S_OK;
}

HRESULT CVEKload::CreateJobProfile(IJob** profile) {
  if (!profile) return VEK_E_POINTER;
  void* made = nullptr;
  const HRESULT result = component::createObject<CJobProfile>(module(), nullptr, IID_IJob, &made);
  if (result != VEK_S_OK) return result;
  // The object was asked for as IID_IJob, so the void pointer holds an IJob address. It must
  // become an IJob* again before the downcast can adjust it to the CJobProfile.
  auto* created = static_cast<CJobProfile*>(static_cast<IJob*>(made));
  profiles_.push_back(created);  // the creation's reference is the session's
  created->AddRef();
  *profile = created;
  return VEK_S_OK;
}

HRESULT CVEKload::ClearAll() {
  if (running_) return VEK_E_FAIL;
  ClearAllJobs();
  // Only the session's reference goes. A profile that a caller still holds lives on.
  for (CJobProfile* profile : profiles_) profile->Release();
  profiles_.clear();
  return VEK_S_OK;
}

// ---- properties

HRESULT CVEKload::getBool(bool flag, int32_t* value) {
  if (!value) return VEK_E_POINTER;
  *value = flag ? 1 : 0;
  return VEK_S_OK;
}

// Writes through the reference, so the same helper serves the session's own flags and those of
// globalFiles(). Any nonzero value, -1 included, sets the flag.
HRESULT CVEKload::putBool(bool& flag, int32_t value) {
  flag = value != 0;
  return VEK_S_OK;
}

std::string CVEKload::VersionOf(const std::string& hostPath) {
  VersionValue version;
  if (IVersion* object = CreateVersionObjectFromFile(cp::ansiToWide(hostPath).c_str(), nullptr)) {
    short part = 0;
    object->get_Major(&part);
    version.major = part;
    object->get_Minor(&part);
    version.minor = part;
    object->get_Build(&part);
    version.release = part;
    object->get_Revision(&part);
    version.build = part;
    object->Release();
  }
  return ReplaceVersion("@v", "@v", version);
}

HRESULT CVEKload::get_VersionString(BSTR* value) {
  // The address of a function in this library identifies the module to look at, so the version is
  // the library's and not the host program's. VersionOf is static, which makes its address an
  // ordinary function pointer.
  return bstrOut(VersionOf(platform::moduleFileOf(reinterpret_cast<const void*>(&CVEKload::VersionOf))), value);
}

HRESULT CVEKload::get_vx(int32_t* value) {
  if (!value) return VEK_E_POINTER;
  *value = vx;
  return VEK_S_OK;
}

HRESULT CVEKload::put_vx(int32_t value) {
  vx = value;
  return VEK_S_OK;
}

// The list and error file properties keep no copy in the session. They read and write the
// globalFiles() object that PutError also writes to.
HRESULT CVEKload::get_GlobalListFile(BSTR* value) { return bstrOut(globalFiles().listFile, value); }
HRESULT CVEKload::put_GlobalListFile(BSTR value) {
  globalFiles().listFile = ansiOf(value);
  return VEK_S_OK;
}
HRESULT CVEKload::get_GlobalErrorFile(BSTR* value) { return bstrOut(globalFiles().errorFile, value); }
HRESULT CVEKload::put_GlobalErrorFile(BSTR value) {
  globalFiles().errorFile = ansiOf(value);
  return VEK_S_OK;
}
HRESULT CVEKload::get_AppendGlobalErrorFile(int32_t* value) { return getBool(globalFiles().appendErrorFile, value); }
HRESULT CVEKload::put_AppendGlobalErrorFile(int32_t value) { return putBool(globalFiles().appendErrorFile, value); }
HRESULT CVEKload::get_AppendGlobalListFile(int32_t* value) { return getBool(globalFiles().appendListFile, value); }
HRESULT CVEKload::put_AppendGlobalListFile(int32_t value) { return putBool(globalFiles().appendListFile, value); }

HRESULT CVEKload::get_Route(int32_t* value) {
  if (!value) return VEK_E_POINTER;
  *value = Route;
  return VEK_S_OK;
}

HRESULT CVEKload::put_Route(int32_t value) {
  Route = value;
  return VEK_S_OK;
}

HRESULT CVEKload::get_AllOK(VARIANT_BOOL* value) {
  if (!value) return VEK_E_POINTER;
  const ControllerFacts& books = facts();
  *value = books.loadFailures || books.compileFailures || Cancelled ? VARIANT_FALSE : VARIANT_TRUE;
  return VEK_S_OK;
}

HRESULT CVEKload::get_VisibleWindow(VARIANT_BOOL* value) {
  if (!value) return VEK_E_POINTER;
  *value = VisibleWindow ? VARIANT_TRUE : VARIANT_FALSE;
  return VEK_S_OK;
}

HRESULT CVEKload::put_VisibleWindow(VARIANT_BOOL value) {
  VisibleWindow = value != 0;
  // Showing may come before the first run or message, when no handler exists yet. Hiding creates
  // none.
  if (VisibleWindow) SelectOutputHandlers();
  // One window is switched, the error handler's if there is one. When SelectOutputHandlers made
  // it, its info part sits in that same object, so the information handler needs no call of its
  // own.
  if (IErrorHandler* error = errorHandler())
    VisibleWindow ? error->Show() : error->Hide();
  else if (IInfoHandler* info = infoHandler())
    VisibleWindow ? info->Show() : info->Hide();
  return VEK_S_OK;
}

HRESULT CVEKload::get_Progress(float* value) {
  if (!value) return VEK_E_POINTER;
  *value = Progress;
  return VEK_S_OK;
}

HRESULT CVEKload::get_SupressListfiles(VARIANT_BOOL* value) {
  if (!value) return VEK_E_POINTER;
  *value = Suppress ? VARIANT_TRUE : VARIANT_FALSE;
  return VEK_S_OK;
}

HRESULT CVEKload::put_SupressListfiles(VARIANT_BOOL value) {
  Suppress = value != 0;
  return VEK_S_OK;
}

// Enumeration is not offered; a client has to ask FindConnectionPoint for the events by their
// interface id.
HRESULT CVEKload::EnumConnectionPoints(void** points) {
  if (points) *points = nullptr;
  return component::kENotImpl;
}

HRESULT CVEKload::FindConnectionPoint(const GUID& iid, component::IConnectionPoint** point) {
  return component::findConnectionPoint({&events_}, iid, point);
}

HRESULT CVEKload::InterfaceSupportsErrorInfo(const GUID& iid) {
  return component::supportsErrorInfo({IID_IVEKload}, iid);
}

// ---- messages

void CVEKload::SelectOutputHandlers() {
  if (showErrors_) {
    // A handler that is already attached stays, so repeated calls do not open further windows.
    // Turning a switch off detaches nothing either, which is why PutInfo and PutError test the
    // switches again.
    if (!errorHandler()) AttachErrorHandler(CreateOutputHandler(*this));
    // Errors and progress share one output object. An error handler of another type fails the
    // cast, and the information handler is left as it was.
    if (showProgress_)
      if (auto* output = dynamic_cast<COutputHandler*>(errorHandler())) AttachInfoHandler(output->infoPart(), nullptr);
  } else if (showProgress_ && !infoHandler()) {
    COutputHandler* output = CreateOutputHandler(*this);
    // No error handler holds this output object, so it is passed along with its info part. In the
    // case above it is already attached as the error handler, and null is passed.
    AttachInfoHandler(output->infoPart(), output);
  }
}

void CVEKload::fireProgressInfo(const std::string& text) {
  BSTR info = bstrAlloc(cp::ansiToWide(text));
  // The sinks share one string, which is freed as soon as they have been called. A sink that wants
  // to keep the text must copy it.
  events_.fire([info](_IVEKloadEvents& sink) { sink.ProgressInfo(info); });
  bstrFree(info);
}

void CVEKload::fireErrorMessage(const std::string& text, uint32_t attribute) {
  BSTR message = bstrAlloc(cp::ansiToWide(text));
  events_.fire([message, attribute](_IVEKloadEvents& sink) { sink.ErrorMessage(message, int32_t(attribute)); });
  bstrFree(message);
}

void CVEKload::PutInfo(const std::string& text) {
  if (showProgress_ && infoHandler()) infoHandler()->PutInfo(text);
  fireProgressInfo(text);
}

void CVEKload::PutError(const std::string& text, uint32_t attribute) {
  // The switch silences the handler only. The global files and the event get the message in either
  // case.
  if (showErrors_ && errorHandler()) errorHandler()->PutError(text, attribute);
  globalFiles().Write(text, attribute);
  fireErrorMessage(text, attribute);
}

HRESULT CVEKload::PutErrorMsg(BSTR message, int32_t attribute) {
  // A client may send messages before any DoJobs, so the handlers are attached here too.
  SelectOutputHandlers();
  PutError(ansiOf(message), uint32_t(attribute));
  return VEK_S_OK;
}

HRESULT CVEKload::PutProgressMsg(BSTR message) {
  SelectOutputHandlers();
  PutInfo(ansiOf(message));
  return VEK_S_OK;
}

HRESULT CVEKload::Cancel() {
  CancelSession();
  return VEK_S_OK;
}

void CVEKload::CancelSession() {
  // Set before the first FlushMessages, so that code reached from the message queue already sees
  // the session as cancelled. The loop in DoJobs does not test the flag: Phase is still called for
  // later phases unless a pre-check moves n past the last one.
  Cancelled = true;
  for (auto& job : jobs_) {
    FlushMessages();
    job->Cancel();
  }
  FlushMessages();
}

// ---- DoJobs

HRESULT CVEKload::DoJobs() {
  // Event handlers are called from inside the run and could call DoJobs again.
  if (running_) return VEK_E_FAIL;
  running_ = true;
  const platform::ThreadCLocale cLocale;  // this thread only: a host's other threads keep theirs
  Cancelled = false;
  SelectOutputHandlers();
  BeginSession();
  PhaseChecks checks(loadSite(), loadSite().client());
  // The checks live on this stack frame, so checks_ is valid only during the loop and is set back
  // to null after it. With the phase checks switched off it stays null.
  checks_ = phaseChecks_ ? &checks : nullptr;
  for (int n = 0; n <= kLastPhase; ++n) {
    // A clean load runs phases 0 to 3 and then 11 to 19. The jump comes before PreCheck, so the
    // checks and the jobs see the same number.
    if (CleanLoad && n == 4) n = 11;
    // Clears the file and line left by the last job, so that a message from the checks is not put
    // down to them.
    if (!jobs_.empty()) SetFile("", nullptr);
    SetLine("");
    PreCheck(n);
    // PreCheck takes n by reference and may have raised it. The run then ends without the jobs'
    // part or the PostCheck of that phase.
    if (n > kLastPhase) break;
    // Each job gets an equal part of the phase's weight: a weight of 10 with 4 jobs gives 2.5
    // each. Phases beyond the weighted ones add nothing, and the test for jobs avoids a division
    // by zero.
    const float share = n < kWeightedPhases && !jobs_.empty() ? PhaseWeights[size_t(n)] / float(jobs_.size()) : 0.0f;
    for (auto& job : jobs_) {
      job->Phase(n);
      job->Progress(n, share);
      FlushMessages();
      VEKlibDoMsgQueue();
    }
    PostCheck(n);
  }
  checks_ = nullptr;
  CErrorHandlerChain::SetState(3003);
  EndSession();
  // Still under running_, because the totals fire events whose handlers must not change the jobs
  // or start another run.
  Totals();
  running_ = false;
  // VEK_S_FALSE is a success code too, so a caller that tests only for failure does not notice
  // failed compiles or loads.
  return facts().compileFailures || facts().loadFailures ? VEK_S_FALSE : VEK_S_OK;
}

// The bare phase for all jobs: unlike the loop in DoJobs it runs no checks, adds no progress and
// leaves running_ alone.
void CVEKload::RunJobsPhase(int n) {
  for (auto& job : jobs_) {
    job->Phase(n);
    FlushMessages();
  }
}

void CVEKload::Totals() {
  if (jobs_.empty()) return;
  SetFile("", nullptr);
  const ControllerFacts& books = facts();
  const int LoadedImages = books.loadedImages, LoadedSegments = books.loadedSegments, LoadFailures = books.loadFailures,
            CompileFailures = books.compileFailures;
  // A cancelled run gets this one message, without counts and without the closing message 1002.
  if (Cancelled) {
    PutError(GetCatalogueMessage(1017), 0);
    messageBeep(0);
    return;
  }
  if (LoadedImages || LoadFailures) {
    // Two placeholders are filled one after the other: 3 images with 12 segments put 3 for @y and
    // then 12 for @seg.
    const std::string loaded = ReplaceInt(FormatMessageInt(1023, "@y", int(LoadedImages)), "@seg", int(LoadedSegments));
    // Failures come before the loaded counts. With 2 compile failures, no load failure and 3
    // images, the messages are 1024 with the 2, then 1025, then 1023 with the 3.
    if (CompileFailures) {
      PutError(FormatMessageInt(1024, "@x", int(CompileFailures)), 0);
      if (LoadFailures)
        PutError(FormatMessageInt(1022, "@z", int(LoadFailures)), 0);
      else
        PutError(GetCatalogueMessage(1025), kInformation);
      PutError(loaded, kInformation);
    } else if (LoadFailures) {
      PutError(FormatMessageInt(1022, "@z", int(LoadFailures)), 0);
      PutError(loaded, kInformation);
    } else {
      PutError(ReplaceInt(FormatMessageInt(1021, "@y", int(LoadedImages)), "@seg", int(LoadedSegments)), kInformation);
    }
    messageBeep(LoadFailures || CompileFailures ? uint32_t(kMbIconExclamation) : 0u);
  } else {
    // Nothing was loaded and no load failed, so no counts are written and only the sound tells of
    // compile failures.
    messageBeep(CompileFailures ? uint32_t(kMbIconExclamation) : 0u);
  }
  PutError(GetCatalogueMessage(1002), kInformation);
}

}  // namespace vek::load
