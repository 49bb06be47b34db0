// Job profiles: switches set as properties or by a switch string, copied from a prototype; and
// the job that drives its converter through the phases.
#include "job.h"

#include <cctype>
#include <string>

#include "vekglib/codepages.h"
#include "vekglib/intp_api.h"
#include "vekload_module.h"

namespace vek::load {
namespace {

// Only this component's Job answers to it, so that Bind can tell its own profiles from others.
constexpr GUID kIID_OwnJobProfile = {0x3F6C2A11, 0x84D2, 0x4E57, {0xA1, 0x3B, 0x6D, 0x0E, 0x29, 0xC4, 0x75, 0x18}};

struct Switch {
  const char* name;
  int flag;  // a CJobProfile::Flag, or -1 for a switch that is accepted and sets nothing
};
// Names must differ by more than case, since the lookup ignores case. A flag listed here can only
// be turned on by a switch string; turning it off takes put or Bind.
constexpr Switch kSwitches[] = {
    {"L", CJobProfile::Load},
    {"R", CJobProfile::Run},
    {"F", CJobProfile::ListFile},
    {"EXML", CJobProfile::EXML},
    {"P", CJobProfile::PrintList},
    {"S", CJobProfile::ListWin},
    {"C", CJobProfile::CodeFile},
    {"Ign", CJobProfile::Ignore},
    {"MS", CJobProfile::ModuleScope},
    {"Deb", CJobProfile::Debug},
    {"CPP", CJobProfile::CPP},
    {"2FIL", -1},
    {"X", -1},
    {"Ln", -1},
    {"ND", -1},
};

// Compares without regard to case. The loop ends with the shorter name, and the last test holds
// only if both ended together, so "L" does not match "Ln". The casts are needed because tolower is
// undefined for negative char values.
bool sameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

}  // namespace

CJobProfile::CJobProfile(component::ComModule& module, IUnknown* outer)
    : ServerObject(module, outer, IID_IJob, component::IID_IConnectionPointContainer),
      events_(*this, IID__IJobEvents) {}

// The pointer must leave here as IJob, because ofThisComponent casts it back from exactly that
// type.
void* CJobProfile::moreInterface(const GUID& iid) {
  return iid == kIID_OwnJobProfile ? static_cast<IJob*>(this) : nullptr;
}

// Identifies an own profile by asking for the private interface id, which a foreign object does
// not know. The result carries no reference of its own, so it is valid only while the caller holds
// `unknown`.
CJobProfile* CJobProfile::ofThisComponent(IUnknown* unknown) {
  if (!unknown) return nullptr;
  void* own = nullptr;
  if (unknown->QueryInterface(kIID_OwnJobProfile, &own) != VEK_S_OK || !own) return nullptr;
  // The way back goes through IJob first: a direct cast from void* would skip the adjustment
  // between the base and the whole object.
  auto* profile = static_cast<CJobProfile*>(static_cast<IJob*>(own));
  profile->Release();  // the caller holds the object already
  return profile;
}

HRESULT CJobProfile::get(Flag which, int32_t* value) const {
  if (!value) return VEK_E_POINTER;
  *value = flags_[which] ? 1 : 0;
  return VEK_S_OK;
}

// Any nonzero value counts as set, so after put of 5 or -1 the getter gives 1.
HRESULT CJobProfile::put(Flag which, int32_t value) {
  flags_[which] = value != 0;
  return VEK_S_OK;
}

HRESULT CJobProfile::SetSwitches(BSTR s) {
  // Read as a command line; the text ends at its first null character.
  return SetSwitchText(cp::wideToAnsi(s ? std::u16string_view(s) : std::u16string_view()));
}

// Adds to the flags already set and clears none. An unknown switch does not end the reading: with
// L, an unknown name and R, both Load and Run are set and the result is still kEInvalidArg. Switch
// values are read but not used.
HRESULT CJobProfile::SetSwitchText(const std::string& text) {
  VEKINTPHANDLE line = nullptr;
  if (VEKintpReadCmdLineString(text.c_str(), &line, 0, nullptr, nullptr) != VEK_TRUE) {
    // The handle is given back on this path too, so a failed read leaves nothing behind for the
    // caller.
    VEKintpDeleteIntpHandle(&line);
    return component::kEInvalidArg;
  }
  HRESULT result = VEK_S_OK;
  const char* name = nullptr;
  const char* value = nullptr;
  while (VEKintpGetNextCmdLineEntry(line, &name, &value, nullptr)) {
    const Switch* known = nullptr;
    for (const Switch& candidate : kSwitches)
      if (sameName(candidate.name, name)) known = &candidate;
    if (!known)
      result = component::kEInvalidArg;
    else if (known->flag >= 0)
      flags_[known->flag] = true;
  }
  VEKintpDeleteIntpHandle(&line);
  return result;
}

HRESULT CJobProfile::EnumConnectionPoints(void** points) {
  // Cleared before failing, so the caller does not go on with a stale pointer.
  if (points) *points = nullptr;
  return component::kENotImpl;
}

HRESULT CJobProfile::FindConnectionPoint(const GUID& iid, component::IConnectionPoint** point) {
  return component::findConnectionPoint({&events_}, iid, point);
}

// A null prototype is allowed and copies nothing. The loop relies on CPP being the last flag
// before kFlagCount: without an own prototype CPP keeps its value, while the assignment after it
// overwrites the whole array, CPP included.
void CJobProfile::Bind(CJob* job, IUnknown* prototype) {
  job_ = job;
  for (int i = 0; i < CPP; ++i) flags_[i] = false;
  if (const CJobProfile* from = ofThisComponent(prototype)) flags_ = from->flags_;
}

CJob::CJob(std::string fileName, IUnknown* prototype, CClientContext* context)
    : fileName_(std::move(fileName)), profile_(nullptr), context_(context) {
  void* made = nullptr;
  // The reference obtained here is the one the destructor releases. The object comes back as IJob,
  // hence the cast through IJob on the next line.
  component::createObject<CJobProfile>(module(), nullptr, IID_IJob, &made);
  profile_ = static_cast<CJobProfile*>(static_cast<IJob*>(made));
  profile_->Bind(this, prototype);
}

CJob::~CJob() { profile_->Release(); }

// Expects phase 0 first, as the converter is made there, and the same call then goes on to run the
// converter's own phase 0.
void CJob::Phase(int n) {
  if (n == 0) {
    converter_ = CreateConverter(fileName_);
    if (converter_) converter_->Attach(this, profile_, context_);
  }
  if (!converter_) return;
  converter_->Phase(n);
  // Must follow the call above, which still needs the converter. From here on Phase, Progress and
  // Cancel do nothing until phase 0 makes a new one.
  if (n == 19) converter_.reset();
}

void CJob::Progress(int n, float share) {
  if (converter_) converter_->AddProgress(n, share);
}

// Has an effect only between phase 0 and the end of phase 19, while a converter exists.
void CJob::Cancel() {
  if (converter_) converter_->Cancel();
}

}  // namespace vek::load
