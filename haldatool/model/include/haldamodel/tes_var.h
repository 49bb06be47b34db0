// A live value: a read-only view of one controller variable with its label, unit, function code
// and logical type, applicable like a parameter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "haldamodel/model_if.h"
#include "haldamodel/param_types.h"
#include "haldamodel/value.h"

namespace vek::halda {

class TesVar : public ApplicIf {
 public:
  /// The last value read from the controller.
  Variant Value;

  /// Sets name, label, unit and function code; the metric is then supported.
  void Init(const std::string& Name, const std::string& Label, const std::string& Unit, int16_t fc);
  void SetSupported(bool SupportedFlg) { supported_ = SupportedFlg; }
  bool IsSupported() const { return supported_; }
  void SetDescr(const std::string& descr) { descr_ = descr; }
  void SetLabel(const std::string& label) { label_ = label; }
  void SetFunc(int16_t fc) { func_ = fc; }
  void SetLogType(std::shared_ptr<TesParamTypeIf> logType) { logType_ = std::move(logType); }
  /// Replaces the policy held before.
  void SetApplicPolicy(std::shared_ptr<ApplicIf> ap) { policy_ = std::move(ap); }
  /// Its function in use, and supported.
  bool IsActive();
  /// Active, and the policy holds when one is set.
  bool IsApplicable() override;
  /// False when not supported; else the module project's address of the name.
  bool Resolve(int16_t& PLA, int16_t& ELA, int16_t& Ln, int32_t& Addr, int16_t& DataType, int16_t& DataClass);
  const std::string& GetName() const { return name_; }
  const std::string& GetLabel() const { return label_; }
  const std::string& GetUnit() const { return unit_; }
  /// The unit compared exactly, letter case included.
  bool HasUnit(const std::string& unit) const { return unit == unit_; }
  /// The description, else the label; with a unit, a line break and text 271 naming it.
  std::string GetDescr();
  /// Resolves the variable anew at every call; the type resolved last (0 while none was).
  int16_t GetDataType();
  TesParamTypeIf* GetLogType() const { return logType_.get(); }
  /// The shared logical type, for the tables that hand it on.
  const std::shared_ptr<TesParamTypeIf>& LogType() const { return logType_; }
  int16_t GetFunc() const { return func_; }
  /// The value in display form with the unit: empty while nothing was read, text 272 for a value
  /// that is not valid.
  std::string GetValAsStr();
  /// The text up to where the unit starts; unchanged without a unit.
  std::string RemoveUnit(const std::string& text) const;
  /// Whether `Value` holds a usable value: not empty, and for a real one that single precision
  /// holds below the largest exponent (no overflow, infinity or not-a-number).
  bool IsValid();
  void Reset() { Value = Variant(); }

 private:
  std::string name_;
  std::string unit_;
  std::string label_;
  std::string AddUnit(const std::string& text) const;

  std::string descr_;
  int16_t dataType_ = 0;
  int16_t func_ = 0;
  std::shared_ptr<TesParamTypeIf> logType_;
  std::shared_ptr<ApplicIf> policy_;
  bool supported_ = false;
};

}  // namespace vek::halda
