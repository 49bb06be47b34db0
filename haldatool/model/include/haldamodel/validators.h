// Validators that limit what a user may enter, and applicability policies that decide from
// another parameter's value whether an object applies.
#pragma once

#include <cstdint>
#include <memory>

#include "haldamodel/model_if.h"
#include "haldamodel/value.h"

namespace vek::halda {

/// A number between two inclusive limits.
class RangeValidator : public ValidatorIf {
 public:
  void Init(double minVal, double maxVal);
  bool IsValid(const Variant& value, int dataType) override;
  std::string GetExpected(int dataType) override;
  double GetMin() const { return min_; }
  double GetMax() const { return max_; }

 private:
  double min_ = 0, max_ = 0;
};

/// A text of at most so many characters.
class StrLenValidator : public ValidatorIf {
 public:
  void Init(int16_t maxLen);
  bool IsValid(const Variant& value, int dataType) override;
  std::string GetExpected(int dataType) override;

 private:
  int16_t maxLen_ = 0;
};

/// Operator codes of `StdApplicPolicy`: the tested parameter's value on the left.
enum : int { kOpEqual = 0, kOpNotEqual = 1, kOpGreaterOrEqual = 2, kOpLess = 3 };
/// Operator codes of `CombApplicPolicy`.
enum : int { kOpOr = 0, kOpAnd = 1 };

/// Compares a parameter's value, read at each question, with a constant.
class StdApplicPolicy : public ApplicIf {
 public:
  void Init(std::shared_ptr<TesParam> param, int op, Variant value);
  bool IsApplicable() override;

 private:
  std::shared_ptr<TesParam> param_;
  int op_ = -1;
  Variant value_;
};

/// Joins two policies; both are always asked.
class CombApplicPolicy : public ApplicIf {
 public:
  void Init(std::shared_ptr<ApplicIf> ap1, int op, std::shared_ptr<ApplicIf> ap2);
  bool IsApplicable() override;

 private:
  std::shared_ptr<ApplicIf> ap1_, ap2_;
  int op_ = -1;
};

}  // namespace vek::halda
