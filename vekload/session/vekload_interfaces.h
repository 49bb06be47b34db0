// The interfaces and ids of the VEKload component as its hosts see them: coclasses Session and
// Job, IVEKload with its events _IVEKloadEvents, IJob with _IJobEvents. A host includes only this.
#pragma once

#include <cstdint>

#include "vekglib/bstr.h"
#include "vekglib/com.h"
#include "vekglib/com_server.h"

namespace vek::load {

/// Type library VEKLOADLib {6EC5E215-DAA9-4C43-8FD3-9983B92E8D00}, version 3.0.
constexpr GUID LIBID_VEKLOADLib = {0x6EC5E215, 0xDAA9, 0x4C43, {0x8F, 0xD3, 0x99, 0x83, 0xB9, 0x2E, 0x8D, 0x00}};
/// Coclass Session {B23984C2-65BF-4447-8CAE-608A5FB3AEDE}.
constexpr GUID CLSID_Session = {0xB23984C2, 0x65BF, 0x4447, {0x8C, 0xAE, 0x60, 0x8A, 0x5F, 0xB3, 0xAE, 0xDE}};
/// Coclass Job {19C94875-61D0-4CA9-9422-38A5AB928C92}.
constexpr GUID CLSID_Job = {0x19C94875, 0x61D0, 0x4CA9, {0x94, 0x22, 0x38, 0xA5, 0xAB, 0x92, 0x8C, 0x92}};
/// IJob {1106C9C0-DF54-4A6B-91E2-39769B8FFD17}.
constexpr GUID IID_IJob = {0x1106C9C0, 0xDF54, 0x4A6B, {0x91, 0xE2, 0x39, 0x76, 0x9B, 0x8F, 0xFD, 0x17}};
/// _IJobEvents {813BE199-71F9-41AF-9284-FEA902B9F262}: no events.
constexpr GUID IID__IJobEvents = {0x813BE199, 0x71F9, 0x41AF, {0x92, 0x84, 0xFE, 0xA9, 0x02, 0xB9, 0xF2, 0x62}};

/// The job profile's dual interface: IDispatch's slots, then these, a get before its put.
struct IJob : component::IDispatch {
  enum : int32_t {
    kDispSetSwitches = 1,
    kDispLoad,
    kDispRun,
    kDispListFile,
    kDispEXML,
    kDispPrintList,
    kDispListWin,
    kDispCodeFile,
    kDispDebug,
    kDispIgnore,
    kDispModuleScope,
  };
  /// "Change the properties by a string of switches"
  virtual HRESULT SetSwitches(BSTR s) = 0;
  virtual HRESULT get_Load(int32_t* value) = 0;
  virtual HRESULT put_Load(int32_t value) = 0;
  virtual HRESULT get_Run(int32_t* value) = 0;
  virtual HRESULT put_Run(int32_t value) = 0;
  virtual HRESULT get_ListFile(int32_t* value) = 0;
  virtual HRESULT put_ListFile(int32_t value) = 0;
  virtual HRESULT get_EXML(int32_t* value) = 0;
  virtual HRESULT put_EXML(int32_t value) = 0;
  virtual HRESULT get_PrintList(int32_t* value) = 0;
  virtual HRESULT put_PrintList(int32_t value) = 0;
  virtual HRESULT get_ListWin(int32_t* value) = 0;
  virtual HRESULT put_ListWin(int32_t value) = 0;
  virtual HRESULT get_CodeFile(int32_t* value) = 0;
  virtual HRESULT put_CodeFile(int32_t value) = 0;
  virtual HRESULT get_Debug(int32_t* value) = 0;
  virtual HRESULT put_Debug(int32_t value) = 0;
  virtual HRESULT get_Ignore(int32_t* value) = 0;
  virtual HRESULT put_Ignore(int32_t value) = 0;
  virtual HRESULT get_ModuleScope(int32_t* value) = 0;
  virtual HRESULT put_ModuleScope(int32_t value) = 0;

 protected:
  ~IJob() = default;
};

/// The events of a Job: none.
struct _IJobEvents : IUnknown {
 protected:
  ~_IJobEvents() = default;
};

/// IVEKload {19B153DA-2B23-489D-9CDB-219C8DA69ABA}.
constexpr GUID IID_IVEKload = {0x19B153DA, 0x2B23, 0x489D, {0x9C, 0xDB, 0x21, 0x9C, 0x8D, 0x69, 0xAB, 0xA9}};
/// _IVEKloadEvents {27C3F089-0C57-442D-812A-C0B6FFE829E0}.
constexpr GUID IID__IVEKloadEvents = {0x27C3F089, 0x0C57, 0x442D, {0x81, 0x2A, 0xC0, 0xB6, 0xFF, 0xE8, 0x29, 0xE0}};

/// The session's dual interface: IDispatch's slots, then these 22 members in their order, a get
/// before its put.
struct IVEKload : component::IDispatch {
  enum : int32_t {
    kDispClearAllJobs = 1,
    kDispAddJob,
    kDispCreateJobProfile,
    kDispClearAll,
    kDispDoJobs,
    kDispShowProgressMessages,
    kDispVersionString,
    kDispShowErrorMessages,
    kDispVx,
    kDispCancel,
    kDispPutErrorMsg,
    kDispPutProgressMsg,
    kDispCleanLoad,
    kDispGlobalListFile,
    kDispGlobalErrorFile,
    kDispAppendGlobalErrorFile,
    kDispAppendGlobalListFile,
    kDispRoute,
    kDispAllOK,
    kDispVisibleWindow,
    kDispProgress,
    kDispSupressListfiles,
  };
  /// "Clears all jobs (but not profiles)"
  virtual HRESULT ClearAllJobs() = 0;
  /// "Creates a Job for FileName"; `prototype` may be null.
  virtual HRESULT AddJob(BSTR fileName, IJob* prototype, IJob** job) = 0;
  /// "Creates a Job Profile"
  virtual HRESULT CreateJobProfile(IJob** profile) = 0;
  /// "Clears all jobs and profiles"
  virtual HRESULT ClearAll() = 0;
  /// "Does all Jobs"
  virtual HRESULT DoJobs() = 0;
  virtual HRESULT get_ShowProgressMessages(int32_t* value) = 0;
  virtual HRESULT put_ShowProgressMessages(int32_t value) = 0;
  /// "VEKload version"; the caller frees the text (vek::bstrFree).
  virtual HRESULT get_VersionString(BSTR* value) = 0;
  virtual HRESULT get_ShowErrorMessages(int32_t* value) = 0;
  virtual HRESULT put_ShowErrorMessages(int32_t value) = 0;
  /// "Virtual Context"
  virtual HRESULT get_vx(int32_t* value) = 0;
  virtual HRESULT put_vx(int32_t value) = 0;
  /// "Stops loading"
  virtual HRESULT Cancel() = 0;
  virtual HRESULT PutErrorMsg(BSTR message, int32_t attribute) = 0;
  virtual HRESULT PutProgressMsg(BSTR message) = 0;
  /// "Host guarantees no need for deleting old stuff"
  virtual HRESULT get_CleanLoad(int32_t* value) = 0;
  virtual HRESULT put_CleanLoad(int32_t value) = 0;
  virtual HRESULT get_GlobalListFile(BSTR* value) = 0;
  virtual HRESULT put_GlobalListFile(BSTR value) = 0;
  virtual HRESULT get_GlobalErrorFile(BSTR* value) = 0;
  virtual HRESULT put_GlobalErrorFile(BSTR value) = 0;
  virtual HRESULT get_AppendGlobalErrorFile(int32_t* value) = 0;
  virtual HRESULT put_AppendGlobalErrorFile(int32_t value) = 0;
  virtual HRESULT get_AppendGlobalListFile(int32_t* value) = 0;
  virtual HRESULT put_AppendGlobalListFile(int32_t value) = 0;
  /// "VEKcomPort to be used"
  virtual HRESULT get_Route(int32_t* value) = 0;
  virtual HRESULT put_Route(int32_t value = 0) = 0;
  /// "All jobs completed successfully. Valid after DoJobs."
  virtual HRESULT get_AllOK(VARIANT_BOOL* value) = 0;
  virtual HRESULT get_VisibleWindow(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_VisibleWindow(VARIANT_BOOL value) = 0;
  /// "Progress of DoJobs from 0.0 to 1.0"
  virtual HRESULT get_Progress(float* value) = 0;
  virtual HRESULT get_SupressListfiles(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_SupressListfiles(VARIANT_BOOL value) = 0;

 protected:
  ~IVEKload() = default;
};

/// The session's events, called on the thread that runs DoJobs.
struct _IVEKloadEvents : IUnknown {
  enum : int32_t { kDispProgressInfo = 1, kDispErrorMessage = 2 };
  /// "Called repeatedly during DoJobs"
  virtual HRESULT ProgressInfo(BSTR info) = 0;
  /// "Called for all error messages during DoJobs"
  virtual HRESULT ErrorMessage(BSTR message, int32_t attribute) = 0;

 protected:
  ~_IVEKloadEvents() = default;
};

}  // namespace vek::load
