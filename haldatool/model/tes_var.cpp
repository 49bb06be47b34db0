// The live value's set-up, applicability, name resolution, validity and display text.
#include "haldamodel/tes_var.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "haldamodel/param_cls.h"
#include "haldamodel/services.h"

namespace vek::halda {

namespace {

enum : int { kTextUnit = 271, kTextInvalid = 272 };

constexpr const char* kLineBreak = "\r\n";

/// Whether a number is a usable real of the controller: single precision holds it with a biased
/// exponent below 254.
bool isUsableSingle(double d) {
  // The range test has to come before the conversion below, because turning a double beyond the
  // float range into a float is undefined. 1e39 is rejected here, as are infinities and NaN.
  if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) return false;
  const float f = float(d);
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  const uint32_t exponent = (bits >> 23) & 0xFFu;
  // Exponent 254 belongs to the topmost finite floats, so numbers from 2^127 (about 1.7e38)
  // upwards are refused although single precision could hold them.
  return exponent < 254;
}

}  // namespace

void TesVar::Init(const std::string& Name, const std::string& Label, const std::string& Unit, int16_t fc) {
  name_ = Name;
  label_ = Label;
  unit_ = Unit;
  func_ = fc;
  supported_ = true;
}

bool TesVar::IsActive() { return Functions().IsFuncActive(func_) && supported_; }

bool TesVar::IsApplicable() {
  if (!IsActive()) return false;
  return !policy_ || policy_->IsApplicable();
}

bool TesVar::Resolve(int16_t& PLA, int16_t& ELA, int16_t& Ln, int32_t& Addr, int16_t& DataType, int16_t& DataClass) {
  if (!supported_) return false;
  VarAddress a;
  // On failure the output arguments stay as the caller set them.
  if (!Names().NameToAddr(name_, a)) return false;
  PLA = a.pla;
  ELA = a.ela;
  Ln = a.segment;
  Addr = a.cell;
  DataType = a.dataType;
  DataClass = a.dataClass;
  return true;
}

std::string TesVar::GetDescr() {
  std::string d = descr_.empty() ? label_ : descr_;
  if (!unit_.empty()) d += kLineBreak + TextWith(kTextUnit, {"@Val", unit_});
  return d;
}

int16_t TesVar::GetDataType() {
  int16_t pla = 0, ela = 0, ln = 0, dataType = 0, dataClass = 0;
  int32_t addr = 0;
  // When the name does not resolve, the type found last (or set before) stays in force, so IsValid
  // still has a type to judge by.
  if (Resolve(pla, ela, ln, addr, dataType, dataClass)) dataType_ = dataType;
  return dataType_;
}

bool TesVar::IsValid() {
  if (Value.isEmpty()) return false;
  // Only reals are checked for range; for another type, being non-empty is enough.
  if (GetDataType() != kTypeReal) return true;
  const std::optional<double> d = toDouble(Value);
  return d && isUsableSingle(*d);
}

std::string TesVar::GetValAsStr() {
  if (Value.isEmpty()) return {};
  if (!IsValid()) return Texts().GetText(kTextInvalid);
  return AddUnit(TesParamCls::ValToStr(Value, kFmtDisplay, logType_.get()));
}

std::string TesVar::AddUnit(const std::string& text) const { return unit_.empty() ? text : text + " " + unit_; }

std::string TesVar::RemoveUnit(const std::string& text) const {
  // An empty unit would be found at position 0 and the cut below would remove the whole text,
  // hence the early return.
  if (unit_.empty()) return text;
  const size_t at = text.find(unit_);
  return at == std::string::npos ? text : text.substr(0, at);
}

}  // namespace vek::halda
