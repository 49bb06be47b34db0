// Job profiles (coclass Job, IJob) and the jobs of a load session.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "converter.h"
#include "vekglib/bstr.h"
#include "vekglib/com_server.h"
#include "vekload_interfaces.h"

namespace vek::load {

class CJob;

/// The switches of one job (coclass Job).
class CJobProfile
    : public component::ServerObject<component::DispatchSlots<IJob>, component::IConnectionPointContainer> {
 public:
  /// The eleven switches, in their order.
  enum Flag { Load, Run, ListFile, EXML, PrintList, ListWin, CodeFile, Ignore, ModuleScope, Debug, CPP, kFlagCount };

  CJobProfile(component::ComModule& module, IUnknown* outer);

  HRESULT SetSwitches(BSTR s) override;
  /// SetSwitches of a switch string in the ANSI code page.
  HRESULT SetSwitchText(const std::string& text);
  HRESULT get_Load(int32_t* value) override { return get(Load, value); }
  HRESULT put_Load(int32_t value) override { return put(Load, value); }
  HRESULT get_Run(int32_t* value) override { return get(Run, value); }
  HRESULT put_Run(int32_t value) override { return put(Run, value); }
  HRESULT get_ListFile(int32_t* value) override { return get(ListFile, value); }
  HRESULT put_ListFile(int32_t value) override { return put(ListFile, value); }
  HRESULT get_EXML(int32_t* value) override { return get(EXML, value); }
  HRESULT put_EXML(int32_t value) override { return put(EXML, value); }
  HRESULT get_PrintList(int32_t* value) override { return get(PrintList, value); }
  HRESULT put_PrintList(int32_t value) override { return put(PrintList, value); }
  HRESULT get_ListWin(int32_t* value) override { return get(ListWin, value); }
  HRESULT put_ListWin(int32_t value) override { return put(ListWin, value); }
  HRESULT get_CodeFile(int32_t* value) override { return get(CodeFile, value); }
  HRESULT put_CodeFile(int32_t value) override { return put(CodeFile, value); }
  HRESULT get_Debug(int32_t* value) override { return get(Debug, value); }
  HRESULT put_Debug(int32_t value) override { return put(Debug, value); }
  HRESULT get_Ignore(int32_t* value) override { return get(Ignore, value); }
  HRESULT put_Ignore(int32_t value) override { return put(Ignore, value); }
  HRESULT get_ModuleScope(int32_t* value) override { return get(ModuleScope, value); }
  HRESULT put_ModuleScope(int32_t value) override { return put(ModuleScope, value); }
  HRESULT EnumConnectionPoints(void** points) override;
  HRESULT FindConnectionPoint(const GUID& iid, component::IConnectionPoint** point) override;

  /// Makes the profile the job's: the first ten switches are cleared, then all eleven are copied
  /// from `prototype` when it is a Job of this component; any other prototype copies nothing.
  void Bind(CJob* job, IUnknown* prototype);
  /// The Job of this component behind `unknown`, null for any other object.
  static CJobProfile* ofThisComponent(IUnknown* unknown);

  bool flag(Flag which) const { return flags_[which]; }
  CJob* job() const { return job_; }

 protected:
  void* moreInterface(const GUID& iid) override;

 private:
  HRESULT get(Flag which, int32_t* value) const;
  HRESULT put(Flag which, int32_t value);

  std::array<bool, kFlagCount> flags_{};
  CJob* job_ = nullptr;
  component::EventSource<_IJobEvents> events_;
};

/// One file of a load session with its profile and, during DoJobs, its converter.
class CJob {
 public:
  /// Keeps the name and context, makes a new Job as its profile and binds it with `prototype`.
  CJob(std::string fileName, IUnknown* prototype, CClientContext* context);
  CJob(const CJob&) = delete;
  CJob& operator=(const CJob&) = delete;
  virtual ~CJob();

  /// Phase 0 makes the converter (when one converts the file) and attaches it; every phase then
  /// runs the converter's phase entry, and after phase 19 the converter is deleted. Without a
  /// converter nothing happens.
  void Phase(int n);
  /// The converter's share of phase n.
  void Progress(int n, float share);
  void Cancel();

  const std::string& fileName() const { return fileName_; }
  CJobProfile& profile() const { return *profile_; }
  CConv* converter() const { return converter_.get(); }
  CClientContext* context() const { return context_; }

 private:
  std::string fileName_;
  CJobProfile* profile_;  // one reference held
  std::unique_ptr<CConv> converter_;
  CClientContext* context_;
};

}  // namespace vek::load
