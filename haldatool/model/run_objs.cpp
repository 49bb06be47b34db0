// The run objects' activity, mode and setpoint changes.
#include "haldamodel/run_objs.h"

#include "haldamodel/io_cfg.h"
#include "haldamodel/job_services.h"
#include "haldamodel/model_access.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/services.h"
#include "haldamodel/tes_param.h"

namespace vek::halda {

namespace {

// Outputs 1, 2 and 3 are read from parameters 16, 17 and 18.
constexpr int kFirstUoParam = 16;
constexpr int16_t kConnectRights = 3;

/// The configuration value of universal output n (1 to 3).
int16_t universalOutput(int n) { return ParamAsInt(kFirstUoParam + n - 1); }

/// Writes a variable under the busy mark, which is cleared on every path.
bool writeVar(const std::string& name, const Variant& value) {
  JobView().SetBusy(true);
  const bool written = JobController().WriteVarByName(name, value);
  JobView().SetBusy(false);
  return written;
}

}  // namespace

bool IsOutputFuncActive(int32_t fc, bool analogue) {
  // Everything is read before the rule is chosen.
  const std::shared_ptr<IoCfg> io = TheModel().GetIoCfg();
  // Without an I/O configuration both counts are 0, which makes the functions that depend on them
  // inactive.
  const int16_t ao = io ? io->GetAoCount() : int16_t(0);
  const int16_t dout = io ? io->GetDoCount() : int16_t(0);
  const int16_t uo1 = universalOutput(1), uo2 = universalOutput(2), uo3 = universalOutput(3);
  switch (fc) {
    case 12: return ao > 0;
    // Codes 13 and 23 share output 1, and 14 and 24 share output 2: a value above 2 activates the
    // first of each pair, 1 or 2 the second, and 0 neither. They can't both be active.
    case 13: return uo1 > 2;
    case 14: return uo2 > 2;
    // Output 3 serves codes 15 and 25 in the same way, with 2 to 4 for code 15 and 1 for code 25,
    // but only if the caller asks for an analogue object.
    case 15: return analogue && uo3 >= 2 && uo3 <= 4;
    // Codes 16 to 22 stand for the digital outputs in order, and each needs its output to exist.
    // With three outputs, 16, 17 and 18 are active; 19 would need dout > 3.
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22: return dout > fc - 16;
    case 23: return uo1 == 1 || uo1 == 2;
    case 24: return uo2 == 1 || uo2 == 2;
    case 25: return analogue ? uo3 == 1 : Functions().IsFuncActive(int16_t(fc));
    default: return Functions().IsFuncActive(int16_t(fc));
  }
}

// ---- RunObjCls

void RunObjCls::init(const std::string& name, const std::string& label, std::shared_ptr<TesVar> mode, int32_t fc) {
  Name = name;
  Label = label;
  mode_ = std::move(mode);
  fc_ = fc;
}

void RunObjCls::SetApplicPolicy(std::shared_ptr<ApplicIf> ap) { policy_ = std::move(ap); }

bool RunObjCls::IsApplicable() {
  // Both answers are fetched before they are combined, so the policy is asked even if the function
  // is inactive.
  const bool active = IsActive();
  const bool holds = !policy_ || policy_->IsApplicable();
  return active && holds;
}

// IsValid comes first because it also ensures that mode_ is set. The connection has to stand
// before the text is converted and written; an unknown mode text therefore fails after connecting,
// but nothing is written.
bool RunObjCls::ChangeMode(const std::string& Mode) {
  if (!IsValid()) return false;
  if (!JobController().Connect(kConnectRights, 0)) return false;
  TesParamTypeIf* type = mode_->GetLogType();
  Variant value;
  // The result has to be tested, not the value: the enumeration types leave 0 in the variant when
  // they don't know the text.
  if (!type || !type->SetValAsStr(value, Mode, kFmtDisplay)) return false;
  return writeVar(mode_->GetName(), value);
}

// Null when there is no mode variable or its type is no enumeration, so callers have to test it.
EnumIf* RunObjCls::GetEnum() { return mode_ ? dynamic_cast<EnumIf*>(mode_->GetLogType()) : nullptr; }

bool RunObjCls::IsValid() { return mode_ && mode_->IsValid(); }

// ---- RunAnaObj

void RunAnaObj::Init(const std::string& name, const std::string& label, std::shared_ptr<TesVar> ModeVar,
                     std::shared_ptr<TesVar> OutputVar, std::shared_ptr<TesVar> ManSetVar,
                     std::shared_ptr<ValidatorIf> vdator, int32_t fc, int16_t ManModeValue) {
  init(name, label, std::move(ModeVar), fc);
  output_ = std::move(OutputVar);
  setpoint_ = std::move(ManSetVar);
  validator_ = std::move(vdator);
  manualValue_ = ManModeValue;
}

bool RunAnaObj::IsActive() { return IsOutputFuncActive(fc_, true); }

// The mode is compared with the number given to Init, since the value for manual operation can
// differ from object to object. An invalid mode counts as not manual.
bool RunAnaObj::HasManualMode() { return IsValid() && compareAsVariants(mode_->Value, Variant(manualValue_)) == 0; }

// Turns typed text into a setpoint: the unit comes off first, then follow conversion and the
// limits of the validator, if there is one. setpVal is written only on success.
bool RunAnaObj::ValidateSetp(const std::string& setpStr, float& setpVal) {
  const std::string text = setpoint_ ? setpoint_->RemoveUnit(setpStr) : setpStr;
  bool converted = false;
  const Variant value = TesParamCls::StrToVal(kTypeReal, text, kFmtDisplay, nullptr, converted);
  // A conversion may succeed without yielding a number, so both are tested before the value is
  // used.
  const std::optional<double> number = value.number();
  if (!converted || !number) return false;
  if (validator_ && !validator_->IsValid(value, kTypeReal)) return false;
  setpVal = float(*number);
  return true;
}

// Takes the number as it stands and checks no limits; that is the part of ValidateSetp, which has
// to be called first for typed text.
bool RunAnaObj::ChangeSetp(float setpVal) {
  if (!setpoint_ || !JobController().Connect(kConnectRights, 0)) return false;
  return writeVar(setpoint_->GetName(), Variant(setpVal));
}

void RunAnaObj::Refresh(RefreshMgr& mgr) {
  if (!IsActive()) return;
  // The loop runs over pointers to the members, so that the shared pointers are not copied into
  // the list. Variables that were not given to Init are skipped.
  for (const auto* var : {&mode_, &output_, &setpoint_})
    if (*var) mgr.AddMetric(*var);
}

// ---- RunDigObj

void RunDigObj::Init(const std::string& name, const std::string& label, std::shared_ptr<TesVar> ModeVar,
                     std::shared_ptr<TesVar> OutputVar, int32_t fc) {
  init(name, label, std::move(ModeVar), fc);
  // ModeVar was moved from in the line above, so the variable has to be taken from mode_ here.
  if (mode_) AddMetric(mode_);
  if (OutputVar) AddMetric(OutputVar);
}

bool RunDigObj::IsActive() { return IsOutputFuncActive(fc_, false); }

// Variables are kept under their own names, which is what GetMetric looks them up by.
void RunDigObj::AddMetric(const std::shared_ptr<TesVar>& metric) {
  if (metric) metrics_.Add(metric, metric->GetName());
}

std::shared_ptr<TesVar> RunDigObj::GetMetric(const std::string& name) const { return metrics_.Find(name); }

void RunDigObj::Refresh(RefreshMgr& mgr) {
  if (!IsActive()) return;
  // The variables are collected first and handed over in one call, unlike the analogue object,
  // which adds them singly.
  std::vector<std::shared_ptr<TesVar>> all;
  for (const auto& e : metrics_) all.push_back(e.item);
  mgr.AddMetrics(all);
}

// ---- RunFanObj

void RunFanObj::Init(const std::string& name, const std::string& label, std::shared_ptr<TesVar> ModeVar, int32_t fc) {
  // A fan has no output variable; the base Init skips the null, so only the mode is refreshed.
  RunDigObj::Init(name, label, std::move(ModeVar), nullptr, fc);
}

// Fans ask the function table directly, so the rules of IsOutputFuncActive for output counts and
// universal outputs do not apply to them.
bool RunFanObj::IsActive() { return Functions().IsFuncActive(int16_t(fc_)); }

}  // namespace vek::halda
