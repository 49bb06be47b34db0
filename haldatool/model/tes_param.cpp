// A catalogue parameter.
#include "haldamodel/tes_param.h"

#include "haldamodel/param_cls.h"
#include "haldamodel/services.h"

namespace vek::halda {

namespace {

constexpr int kTextDefault = 262;
constexpr int kTextExpected = 263;
constexpr int kTextInvalid = 340;
constexpr int kTextRange = 342;
constexpr const char* kLineBreak = "\r\n";

}  // namespace

// Sets the description of the parameter, but not its data type or values; those come from
// OpenParam, which needs the name given here.
void TesParam::Init(const std::string& Name, const std::string& Unit, std::shared_ptr<TesParamTypeIf> logType,
                    const std::string& Label) {
  name_ = Name;
  unit_ = Unit;
  logType_ = std::move(logType);
  label_ = Label;
  supported_ = true;
}

void TesParam::SetSupported(bool SupportedFlg) { supported_ = SupportedFlg; }

bool TesParam::IsSupported() const { return supported_; }

// The type comes from the resolved address, and Value and DefValue start at the zero of that type.
// On a failure both values and the type stay as they were. A default from the catalogue must be
// set afterwards, or this call overwrites it.
bool TesParam::OpenParam() {
  if (name_.empty() || !supported_) return false;
  int16_t pla = 0, ela = 0, ln = 0, dataType = 0, dataClass = 0;
  int32_t addr = 0;
  if (!Resolve(pla, ela, ln, addr, dataType, dataClass)) return false;
  dataType_ = dataType;
  switch (dataType_) {
    case kTypeLogic: DefValue = Variant(false); break;
    case kTypeReal: DefValue = Variant(0.0); break;
    case kTypeText: DefValue = Variant(std::string()); break;
    // Byte and integer variables share a 16-bit zero, as do types not named above.
    default: DefValue = Variant(int16_t(0)); break;
  }
  Value = DefValue;
  return true;
}

// Drops the type and both values but keeps the name, unit and policies, so the parameter can be
// opened again.
void TesParam::CloseParam() {
  Value = Variant();
  DefValue = Variant();
  dataType_ = 0;
}

void TesParam::SetId(int16_t id) { id_ = id; }
void TesParam::SetValidator(std::shared_ptr<ValidatorIf> vdator) { validator_ = std::move(vdator); }
void TesParam::SetApplicPolicy(std::shared_ptr<ApplicIf> ap) { policy_ = std::move(ap); }
void TesParam::SetLabel(const std::string& label) { label_ = label; }
void TesParam::SetDescr(const std::string& descr) { descr_ = descr; }
void TesParam::SetUnit(const std::string& unit) { unit_ = unit; }
void TesParam::SetFunc(int16_t fc) { func_ = fc; }
void TesParam::SetLogType(std::shared_ptr<TesParamTypeIf> logType) { logType_ = std::move(logType); }

// Active means supported and with its function switched on. IsApplicable narrows this further by
// the policy, if there is one.
bool TesParam::IsActive() { return supported_ && Functions().IsFuncActive(func_); }

bool TesParam::IsApplicable() {
  if (!IsActive()) return false;
  return !policy_ || policy_->IsApplicable();
}

// The outputs are written after the name is found, so on a failure the caller keeps its own
// starting values.
bool TesParam::Resolve(int16_t& PLA, int16_t& ELA, int16_t& Ln, int32_t& Addr, int16_t& DataType, int16_t& DataClass) {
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

int16_t TesParam::GetId() const { return id_; }
const std::string& TesParam::GetName() const { return name_; }

// A backslash splits the label into a group and a name. "Room\Sensor" gives "Sensor" for format 0
// and "Room, Sensor" for format 1; other formats, and labels without a backslash, return the text
// whole.
std::string TesParam::GetLabel(int fmt) const {
  const size_t p = label_.find('\\');
  if (p == std::string::npos || (fmt != 0 && fmt != 1)) return label_;
  if (fmt == 0) return label_.substr(p + 1);
  return label_.substr(0, p) + ", " + label_.substr(p + 1);
}

const std::string& TesParam::GetUnit() const { return unit_; }

// The most specific source speaks first: the logical type, then the validator, then the natural
// limits of byte and integer, and last the bare name of the format. IsValid puts this text in its
// message, so the limits here must agree with its checks.
std::string TesParam::GetExpected() {
  if (logType_) return logType_->GetExpected(validator_.get());
  if (validator_) return validator_->GetExpected(dataType_);
  if (dataType_ == kTypeByte)
    return TextWith(kTextRange, {"@Format", TesParamCls::GetFormatText(kTypeByte), "@Min", "0", "@Max", "255"});
  if (dataType_ == kTypeInteger)
    return TextWith(kTextRange,
                    {"@Format", TesParamCls::GetFormatText(kTypeInteger), "@Min", "-32768", "@Max", "32767"});
  return TesParamCls::GetFormatText(dataType_);
}

// Builds up to three lines: the description, the expected input and the default. The first two are
// left out when empty, and the last has no line break after it.
std::string TesParam::GetDescr() {
  std::string d;
  if (!descr_.empty()) d += descr_ + kLineBreak;
  const std::string expected = GetExpected();
  if (!expected.empty()) d += TextWith(kTextExpected, {"@Expected", expected}) + kLineBreak;
  d += TextWith(kTextDefault, {"@Val", AddUnit(GetDefValAsStr(kFmtDisplay))});
  return d;
}

int TesParam::GetDataType() const { return dataType_; }

// The class is not stored like the data type, so the name is resolved on each call; an unresolved
// name gives 0.
int16_t TesParam::GetDataClass() {
  int16_t pla = 0, ela = 0, ln = 0, dataType = 0, dataClass = 0;
  int32_t addr = 0;
  return Resolve(pla, ela, ln, addr, dataType, dataClass) ? dataClass : int16_t(0);
}

TesParamTypeIf* TesParam::GetLogType() const { return logType_.get(); }

std::string TesParam::GetDefValAsStr(int fmt) { return TesParamCls::ValToStr(DefValue, fmt, logType_.get()); }

std::string TesParam::GetValAsStr(int fmt) { return TesParamCls::ValToStr(Value, fmt, logType_.get()); }

// Sets the current value along with the default, so it must run before a stored value is read, or
// that value is lost. The data type must already be known from OpenParam.
bool TesParam::SetDefValAsStr(const std::string& valStr) {
  std::string text = valStr;
  if (dataType_ == kTypeLogic) {
    // A default that is no boolean is a failed conversion like any other.
    const std::optional<bool> b = readBoolean(text);
    if (!b) {
      DefValue = Variant();
      Value = DefValue;
      return false;
    }
    // The accepted spellings of a boolean are reduced to two numbers before conversion: true
    // becomes "-1" and false "0".
    text = *b ? "-1" : "0";
  }
  bool ok = true;
  DefValue = TesParamCls::StrToVal(dataType_, text, kFmtPlain, logType_.get(), ok);
  Value = DefValue;
  return ok;
}

bool TesParam::SetValAsStr(const std::string& valStr, int fmt) {
  // Empty text means the default and counts as success.
  if (valStr.empty()) {
    Value = DefValue;
    return true;
  }
  bool ok = true;
  // Value is replaced even when the conversion fails, so user input should pass IsValid before it
  // comes here.
  Value = TesParamCls::StrToVal(dataType_, valStr, fmt, logType_.get(), ok);
  return ok;
}

void TesParam::SynchCfg(SynchCfgMgr& mgr, const std::string&) {
  if (!supported_) return;
  // The manager keeps shared pointers, so the parameter needs its own owner. One that no shared
  // pointer owns yields null here and is passed over, where shared_from_this would throw.
  if (const std::shared_ptr<TesParam> self = weak_from_this().lock()) mgr.Add(self);
}

void TesParam::PrintCfg(PrintGroup& grp, const std::string&) {
  if (IsApplicable()) grp.AddItem(GetLabel(0), AddUnit(GetValAsStr(kFmtDisplay)));
}

void TesParam::ClearConfig(bool) {
  // An unsupported parameter keeps its value.
  if (supported_) Value = DefValue;
}

std::string TesParam::AddUnit(const std::string& valStr) const { return unit_.empty() ? valStr : valStr + " " + unit_; }

std::string TesParam::RemoveUnit(const std::string& valStr) const {
  if (unit_.empty()) return valStr;
  // Cuts at the first place where the unit occurs and keeps the blank that AddUnit put before it:
  // with unit "s", "20 s" becomes "20 ".
  const size_t at = valStr.find(unit_);
  return at == std::string::npos ? valStr : valStr.substr(0, at);
}

// Empty input is valid, as SetValAsStr turns it into the default. A logical type takes over the
// whole check, validator included. Otherwise the text must first convert to the data type, and
// then the validator, if there is one, decides on the converted value.
bool TesParam::IsValid(const std::string& valStr) {
  const std::string t = RemoveUnit(valStr);
  if (t.empty()) return true;
  if (logType_) return logType_->IsValid(t, validator_.get());
  Variant converted;
  bool ok = false;
  switch (dataType_) {
    case kTypeLogic:
      if (const std::optional<bool> b = readBoolean(t)) {
        converted = Variant(*b);
        ok = true;
      }
      break;
    case kTypeByte:
    case kTypeInteger:
      // The text is read as a 16-bit number first. For a byte variable 255 passes, while 256
      // converts but leaves ok false and leads to the message below.
      if (const std::optional<int16_t> i = readUserInteger(t)) {
        // A byte variable takes 0 to 255, as its expected text says.
        ok = dataType_ == kTypeInteger || (*i >= 0 && *i <= 255);
        converted = Variant(*i);
      }
      break;
    case kTypeReal:
      if (const std::optional<double> d = readUserDouble(t)) {
        converted = Variant(*d);
        ok = true;
      }
      break;
    case kTypeText:
      converted = Variant(t);
      ok = true;
      break;
    // An unknown type, such as the 0 that CloseParam leaves, is refused without a message.
    default: return false;
  }
  if (!ok) {
    // This message covers text that does not convert or is out of range for a byte. When the
    // validator refuses, its result is returned and no message is shown from here.
    Messages().ShowMessage(TextWith(kTextInvalid, {"@Expected", GetExpected()}));
    return false;
  }
  if (!validator_) return true;
  return validator_->IsValid(converted, dataType_);
}

}  // namespace vek::halda
