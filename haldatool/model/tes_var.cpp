// The live value's set-up, applicability and name resolution.
#include "haldamodel/tes_var.h"

#include "haldamodel/services.h"

namespace vek::halda {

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
  if (!Names().NameToAddr(name_, a)) return false;
  PLA = a.pla;
  ELA = a.ela;
  Ln = a.segment;
  Addr = a.cell;
  DataType = a.dataType;
  DataClass = a.dataClass;
  return true;
}

}  // namespace vek::halda
