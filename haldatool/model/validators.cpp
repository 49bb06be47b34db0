// Range and length validators, and the applicability policies.
#include "haldamodel/validators.h"

#include <cstdio>

#include "haldamodel/param_cls.h"
#include "haldamodel/services.h"
#include "haldamodel/tes_param.h"

namespace vek::halda {

namespace {

constexpr int kTextOutOfRange = 341;
constexpr int kTextRange = 342;
constexpr int kTextMaxLength = 346;

// A limit in its ordinary text: a whole number without decimals, the user's separator.
std::string limitText(double x) { return ordinaryText(Variant(x), Separator::User); }

}  // namespace

// Both limits belong to the range: a value equal to either one passes IsValid.
void RangeValidator::Init(double minVal, double maxVal) {
  min_ = minVal;
  max_ = maxVal;
}

bool RangeValidator::IsValid(const Variant& value, int dataType) {
  // Text that cannot be read as a number is checked as 0.
  const double v = toDouble(value).value_or(0);
  const bool tooLow = min_ > v;
  const bool tooHigh = v > max_;
  // The message is shown from here, so a caller gets just the verdict and need not report a
  // failure again.
  if (tooLow || tooHigh) Messages().ShowMessage(TextWith(kTextOutOfRange, {"@Expected", GetExpected(dataType)}));
  return !tooLow && !tooHigh;
}

std::string RangeValidator::GetExpected(int dataType) {
  return TextWith(kTextRange,
                  {"@Format", TesParamCls::GetFormatText(dataType), "@Min", limitText(min_), "@Max", limitText(max_)});
}

void StrLenValidator::Init(int16_t maxLen) { maxLen_ = maxLen; }

bool StrLenValidator::IsValid(const Variant& value, int dataType) {
  // A value that is not text is measured as the user would see it: -1.5 counts four characters.
  const std::string text = value.isText() ? value.text() : ordinaryText(value, Separator::User);
  // A negative maximum counts as 0. Converted to size_t directly, it would become a huge limit and
  // let every text through.
  if (text.size() <= size_t(maxLen_ < 0 ? 0 : maxLen_)) return true;
  Messages().ShowMessage(TextWith(kTextOutOfRange, {"@Expected", GetExpected(dataType)}));
  return false;
}

std::string StrLenValidator::GetExpected(int) { return TextWith(kTextMaxLength, {"@Max", std::to_string(maxLen_)}); }

void StdApplicPolicy::Init(std::shared_ptr<TesParam> param, int op, Variant value) {
  param_ = std::move(param);
  op_ = op;
  value_ = std::move(value);
}

bool StdApplicPolicy::IsApplicable() {
  // Without a parameter an empty value is compared, which equals 0 as well as an empty text.
  const Variant left = param_ ? param_->Value : Variant();
  // The comparison gives -1, 0 or 1, so each operator is a test of its sign.
  const int c = compareAsVariants(left, value_);
  switch (op_) {
    case kOpEqual: return c == 0;
    case kOpNotEqual: return c != 0;
    case kOpGreaterOrEqual: return c >= 0;
    case kOpLess: return c < 0;
    // An operator outside the four makes the item not applicable.
    default: return false;
  }
}

void CombApplicPolicy::Init(std::shared_ptr<ApplicIf> ap1, int op, std::shared_ptr<ApplicIf> ap2) {
  ap1_ = std::move(ap1);
  op_ = op;
  ap2_ = std::move(ap2);
}

bool CombApplicPolicy::IsApplicable() {
  // Both are asked whatever the first answers.
  const bool a = ap1_ && ap1_->IsApplicable();
  // A missing operand counts as not applicable: it decides an "and", while an "or" then rests on
  // the other operand.
  const bool b = ap2_ && ap2_->IsApplicable();
  switch (op_) {
    case kOpOr: return a || b;
    case kOpAnd: return a && b;
    default: return false;
  }
}

}  // namespace vek::halda
