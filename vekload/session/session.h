// The load session (coclass Session, IVEKload with its events _IVEKloadEvents): jobs and job
// profiles, DoJobs through the twenty phases, and the totals of a run.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client_context.h"
#include "job.h"
#include "vekglib/com.h"
#include "vekglib/com_server.h"
#include "vekload_interfaces.h"

namespace vek::load {

class PhaseChecks;

/// The load session.
class CVEKload : public component::ServerObject<component::DispatchSlots<IVEKload>,
                                                component::IConnectionPointContainer, component::ISupportErrorInfo>,
                 public CClientContext {
 public:
  CVEKload(component::ComModule& module, IUnknown* outer);
  ~CVEKload() override;

  HRESULT ClearAllJobs() override;
  HRESULT AddJob(BSTR fileName, IJob* prototype, IJob** job) override;
  HRESULT CreateJobProfile(IJob** profile) override;
  HRESULT ClearAll() override;
  HRESULT DoJobs() override;
  HRESULT get_ShowProgressMessages(int32_t* value) override { return getBool(showProgress_, value); }
  HRESULT put_ShowProgressMessages(int32_t value) override { return putBool(showProgress_, value); }
  HRESULT get_VersionString(BSTR* value) override;
  HRESULT get_ShowErrorMessages(int32_t* value) override { return getBool(showErrors_, value); }
  HRESULT put_ShowErrorMessages(int32_t value) override { return putBool(showErrors_, value); }
  HRESULT get_vx(int32_t* value) override;
  HRESULT put_vx(int32_t value) override;
  HRESULT Cancel() override;
  HRESULT PutErrorMsg(BSTR message, int32_t attribute) override;
  HRESULT PutProgressMsg(BSTR message) override;
  HRESULT get_CleanLoad(int32_t* value) override { return getBool(CleanLoad, value); }
  HRESULT put_CleanLoad(int32_t value) override { return putBool(CleanLoad, value); }
  HRESULT get_GlobalListFile(BSTR* value) override;
  HRESULT put_GlobalListFile(BSTR value) override;
  HRESULT get_GlobalErrorFile(BSTR* value) override;
  HRESULT put_GlobalErrorFile(BSTR value) override;
  HRESULT get_AppendGlobalErrorFile(int32_t* value) override;
  HRESULT put_AppendGlobalErrorFile(int32_t value) override;
  HRESULT get_AppendGlobalListFile(int32_t* value) override;
  HRESULT put_AppendGlobalListFile(int32_t value) override;
  HRESULT get_Route(int32_t* value) override;
  HRESULT put_Route(int32_t value) override;
  HRESULT get_AllOK(VARIANT_BOOL* value) override;
  HRESULT get_VisibleWindow(VARIANT_BOOL* value) override;
  HRESULT put_VisibleWindow(VARIANT_BOOL value) override;
  HRESULT get_Progress(float* value) override;
  HRESULT get_SupressListfiles(VARIANT_BOOL* value) override;
  HRESULT put_SupressListfiles(VARIANT_BOOL value) override;
  HRESULT EnumConnectionPoints(void** points) override;
  HRESULT FindConnectionPoint(const GUID& iid, component::IConnectionPoint** point) override;
  HRESULT InterfaceSupportsErrorInfo(const GUID& iid) override;

  // The context's steps the session gives its own form.
  /// To the information handler (when progress messages are shown), then the event ProgressInfo.
  void PutInfo(const std::string& text) override;
  /// To the error handler (when error messages are shown), the global files, then the event
  /// ErrorMessage.
  void PutError(const std::string& text, uint32_t attribute) override;
  /// A task of phase 6 did not stop: to the phase checks of the run.
  void ReportStillRunning(int pla, int ela, int n) override;
  /// The Cancel method's work.
  void CancelSession() override;
  void RunJobsPhase(int n) override;
  int JobCount() const override { return int(jobs_.size()); }

  /// Whether DoJobs runs now (an event handler is being called from inside it).
  bool running() const { return running_; }
  size_t jobCount() const { return jobs_.size(); }
  /// Whether DoJobs runs the load procedure's checks around its phases (on by default); off, a
  /// phase only gets its progress, as tests of the bare phase walk want it.
  void SetPhaseChecks(bool on) { phaseChecks_ = on; }
  CJob& job(size_t i) const { return *jobs_[i]; }

  /// "%d.%d-%d-%.2d" of a library's version block (major.minor-release-build).
  static std::string VersionOf(const std::string& hostPath);

 protected:
  /// The session's checks before and after the jobs of phase n (the pre-check may change n).
  /// They are the load procedure's checks of the run (the phase's progress among them).
  virtual void PreCheck(int& n);
  virtual void PostCheck(int n);

 private:
  static HRESULT getBool(bool flag, int32_t* value);
  static HRESULT putBool(bool& flag, int32_t value);
  /// Attaches the output handlers as ShowErrorMessages and ShowProgressMessages ask.
  void SelectOutputHandlers();
  void Totals();
  void fireProgressInfo(const std::string& text);
  void fireErrorMessage(const std::string& text, uint32_t attribute);

  std::vector<CJobProfile*> profiles_;  // one reference held on each
  std::vector<std::unique_ptr<CJob>> jobs_;
  bool showProgress_ = true;
  bool showErrors_ = true;
  bool running_ = false;
  PhaseChecks* checks_ = nullptr;  // those of the running DoJobs
  bool phaseChecks_ = true;
  component::EventSource<_IVEKloadEvents> events_;
};

}  // namespace vek::load
