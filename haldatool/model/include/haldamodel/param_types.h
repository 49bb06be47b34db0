// Logical value types: numbers that stand for a day of the year, a time of day or one choice of
// an enumeration, turned into display text and back, checked and described.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/model_if.h"
#include "haldamodel/value.h"

namespace vek::halda {

/// `fmt` 1 is the display form, any other value the plain form.
class TesParamTypeIf : public virtual ModelObject {
 public:
  virtual std::string GetValAsStr(const Variant& val, int fmt) = 0;
  /// Parses `valStr` into `ValVar`; true on success.
  virtual bool SetValAsStr(Variant& ValVar, const std::string& valStr, int fmt) = 0;
  /// Checks a user's entry; reports its own errors.
  virtual bool IsValid(const std::string& valStr, ValidatorIf* vdator) = 0;
  virtual std::string GetExpected(ValidatorIf* vdator) = 0;
};

/// The entries of an enumeration; an entry "-" marks a value that is not offered.
class EnumIf : public virtual ModelObject {
 public:
  virtual int16_t GetIdCount() = 0;
  virtual Variant GetIdByIndex(int16_t index) = 0;
};

/// A day of the year stored as month + day / 100 (24 December is 12.24).
class TesDateType : public TesParamTypeIf {
 public:
  std::string GetValAsStr(const Variant& val, int fmt) override;
  bool SetValAsStr(Variant& ValVar, const std::string& valStr, int fmt) override;
  bool IsValid(const std::string& valStr, ValidatorIf* vdator) override;
  std::string GetExpected(ValidatorIf* vdator) override;

  /// The stored number of a date's day and month, read from the date itself, never from text.
  static double DateToVal(DateSerial date);
  /// The day and month of a stored number, in the current year.
  static DateSerial ValToDate(const Variant& val);
};

/// A time of day stored as hours + minutes / 100 (07:30 is 7.3, 24:00 is 24).
class TesTimeType : public TesParamTypeIf {
 public:
  std::string GetValAsStr(const Variant& val, int fmt) override;
  bool SetValAsStr(Variant& ValVar, const std::string& valStr, int fmt) override;
  bool IsValid(const std::string& valStr, ValidatorIf* vdator) override;
  std::string GetExpected(ValidatorIf* vdator) override;

  /// "hh:mm" after trimming blanks, up to 24:00.
  static bool ParseTime(const std::string& text, int& hour, int& minute);
};

/// An enumeration by position: entry i stands for minVal + i.
class TesEnumType : public TesParamTypeIf, public EnumIf {
 public:
  /// `ids`: entries separated by backslashes. False when two entries other than "-" are equal
  /// ignoring case (the later one is then not found by text).
  bool Init(const std::string& ids, int16_t minVal);

  std::string GetValAsStr(const Variant& val, int fmt) override;
  bool SetValAsStr(Variant& ValVar, const std::string& valStr, int fmt) override;
  bool IsValid(const std::string& valStr, ValidatorIf* vdator) override;
  std::string GetExpected(ValidatorIf* vdator) override;
  int16_t GetIdCount() override;
  Variant GetIdByIndex(int16_t index) override;
  /// The value of the first entry.
  int16_t GetMinVal() const { return minVal_; }

 private:
  std::string GetText(int v) const;
  int lookUp(const std::string& text) const;

  int16_t minVal_ = 0;
  std::vector<std::string> ids_;
  KeyedCollection<int16_t> byText_;
};

/// An enumeration with explicit values: entry i of the texts has value i of the values.
class TesDiscrEnumType : public TesParamTypeIf, public EnumIf {
 public:
  /// `vals`: integers separated by backslashes, at least one per entry of `ids` (further ones are
  /// ignored). False when a value is missing or not a 16-bit integer: such entries get 0.
  bool Init(const std::string& ids, const std::string& vals);

  std::string GetValAsStr(const Variant& val, int fmt) override;
  bool SetValAsStr(Variant& ValVar, const std::string& valStr, int fmt) override;
  bool IsValid(const std::string& valStr, ValidatorIf* vdator) override;
  std::string GetExpected(ValidatorIf* vdator) override;
  int16_t GetIdCount() override;
  Variant GetIdByIndex(int16_t index) override;
  /// The value of entry `index`; 0 outside the entries.
  int16_t GetValByIndex(int16_t index) const;

 private:
  std::vector<std::string> ids_;
  std::vector<int16_t> vals_;
};

/// Splits at every backslash.
std::vector<std::string> SplitAtBackslash(const std::string& text);

}  // namespace vek::halda
