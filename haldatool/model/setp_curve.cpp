// The setpoint curve over its catalogue parameters.
#include "haldamodel/setp_curve.h"

#include "haldamodel/model_access.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/tes_param.h"
#include "vekglib/messages.h"

namespace vek::halda {

namespace {

float asSingle(const std::shared_ptr<TesParam>& p) {
  // A missing parameter and a value that is no number both read as 0.
  if (!p) return 0.0f;
  const std::optional<double> d = toDouble(p->Value);
  return d ? float(*d) : 0.0f;
}

}  // namespace

// The coordinates lie in two runs of consecutive catalogue numbers. With pidXVals 100 and pidYVals
// 110, point 2 is held by parameters 102 and 112.
void SetpCurve::Init(const std::string& label, int16_t PointCount, int16_t pidXVals, int16_t pidYVals) {
  Label = label;
  pointCount_ = PointCount;
  firstX_ = pidXVals;
  firstY_ = pidYVals;
}

void SetpCurve::SetYRange(int16_t minY, int16_t maxY) {
  MinY = minY;
  MaxY = maxY;
}

void SetpCurve::SetApplicPolicy(std::shared_ptr<ApplicIf> ap) { policy_ = std::move(ap); }

// Without a policy the curve applies.
bool SetpCurve::IsApplicable() { return !policy_ || policy_->IsApplicable(); }

// Valid points run from 0 to pointCount_ - 1, so a curve of 10 points takes 0 to 9. A bad index is
// reported with the name of the calling operation, and the caller then gives up.
bool SetpCurve::inRange(int16_t index, const char* operation) const {
  if (index >= 0 && index < pointCount_) return true;
  VEKmsgAssert((std::string("SetpCurve.") + operation + ": point " + std::to_string(index) + " outside 0 to " +
                std::to_string(pointCount_ - 1))
                   .c_str(),
               0);
  return false;
}

bool SetpCurve::GetPoint(int16_t index, float& x, float& y) {
  // Both outputs are cleared before the check, so a caller that ignores the result still gets 0, 0
  // for a bad index.
  x = y = 0.0f;
  if (!inRange(index, "GetPoint")) return false;
  x = asSingle(TheModel().GetParam(firstX_ + index));
  y = asSingle(TheModel().GetParam(firstY_ + index));
  return true;
}

bool SetpCurve::SetPoint(int16_t index, float x, float y) {
  if (!inRange(index, "SetPoint")) return false;
  // The value is stored directly, without TesParam::IsValid, so limits must be checked by the
  // caller. A coordinate with no parameter is skipped and the result is still true.
  if (const std::shared_ptr<TesParam> px = TheModel().GetParam(firstX_ + index)) px->Value = Variant(x);
  if (const std::shared_ptr<TesParam> py = TheModel().GetParam(firstY_ + index)) py->Value = Variant(y);
  return true;
}

// The first x parameter stands for the type of the whole curve; without it the answer is false.
bool SetpCurve::IsFloat() {
  const std::shared_ptr<TesParam> x0 = TheModel().GetParam(firstX_);
  return x0 && x0->GetDataType() == kTypeReal;
}

// Visits x0, y0, x1, y1 and so on, passing over missing parameters. Reading, saving, synchronising
// and printing share this walk, so a change of order here reaches them all.
template <class Step>
void SetpCurve::forEachParam(Step step) {
  for (int i = 0; i < pointCount_; ++i) {
    if (const std::shared_ptr<TesParam> x = TheModel().GetParam(firstX_ + i)) step(*x);
    if (const std::shared_ptr<TesParam> y = TheModel().GetParam(firstY_ + i)) step(*y);
  }
}

// The flag is not looked at; the parameters are cleared with true in either case.
void SetpCurve::ClearConfig(bool) {
  forEachParam([](TesParam& p) { p.ClearConfig(true); });
}

void SetpCurve::ReadConfig(VEKINTPHANDLE hIntp) {
  forEachParam([hIntp](TesParam& p) { TesSub::ReadParam(hIntp, p); });
}

void SetpCurve::SaveConfig(VEKINTPHANDLE hIntp) {
  forEachParam([hIntp](TesParam& p) { TesSub::SaveParam(hIntp, p); });
}

void SetpCurve::SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) {
  forEachParam([&](TesParam& p) { p.SynchCfg(mgr, Filter); });
}

void SetpCurve::PrintCfg(PrintGroup& grp, const std::string& Aspect) {
  if (!IsApplicable()) return;
  const std::shared_ptr<PrintGroup> sub = grp.AddGroup(Label);
  // A group that could not be added ends the printing, as the step below dereferences it.
  if (!sub) return;
  forEachParam([&](TesParam& p) { p.PrintCfg(*sub, Aspect); });
}

}  // namespace vek::halda
