// A catalogue parameter: one numbered setting of a room controller, bound by name to a variable of
// the controller program, with its current and default value and all it needs to show, read,
// check, reset, print and exchange them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "haldamodel/model_if.h"
#include "haldamodel/param_types.h"
#include "haldamodel/value.h"

namespace vek::halda {

class TesParam : public ApplicIf,
                 public SynchableIf,
                 public PrintableIf,
                 public ConfigurableIf,
                 public std::enable_shared_from_this<TesParam> {
 public:
  /// The current value and the default value.
  Variant Value;
  Variant DefValue;

  void Init(const std::string& Name, const std::string& Unit, std::shared_ptr<TesParamTypeIf> logType,
            const std::string& Label);
  void SetSupported(bool SupportedFlg);
  bool IsSupported() const;
  /// Resolves the variable and sets the data type and the typed zero as default and value.
  bool OpenParam();
  void CloseParam();
  void SetId(int16_t id);
  void SetValidator(std::shared_ptr<ValidatorIf> vdator);
  void SetApplicPolicy(std::shared_ptr<ApplicIf> ap);
  void SetLabel(const std::string& label);
  void SetDescr(const std::string& descr);
  void SetUnit(const std::string& unit);
  void SetFunc(int16_t fc);
  void SetLogType(std::shared_ptr<TesParamTypeIf> logType);
  /// Supported, and its function in use.
  bool IsActive();
  /// Active, and the policy holds when one is set.
  bool IsApplicable() override;
  bool Resolve(int16_t& PLA, int16_t& ELA, int16_t& Ln, int32_t& Addr, int16_t& DataType, int16_t& DataClass);
  int16_t GetId() const;
  const std::string& GetName() const;
  /// 0: the name after the group prefix; 1: "prefix, name"; other: the label as it is.
  std::string GetLabel(int fmt) const;
  const std::string& GetUnit() const;
  std::string GetDescr();
  int GetDataType() const;
  /// Resolves again: the data class, 0 when it does not resolve.
  int16_t GetDataClass();
  TesParamTypeIf* GetLogType() const;
  int16_t GetFunc() const { return func_; }
  ValidatorIf* GetValidator() const { return validator_.get(); }
  std::string GetDefValAsStr(int fmt);
  std::string GetValAsStr(int fmt);
  bool SetDefValAsStr(const std::string& valStr);
  bool SetValAsStr(const std::string& valStr, int fmt);
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;
  void ClearConfig(bool childrenFlg) override;
  std::string AddUnit(const std::string& valStr) const;
  std::string RemoveUnit(const std::string& valStr) const;
  /// Checks a text the user typed; shows what is wrong.
  bool IsValid(const std::string& valStr);

  /// The text of the expected values.
  std::string GetExpected();

 private:
  std::string name_;
  int dataType_ = 0;
  std::string unit_;
  std::string label_;
  std::string descr_;
  std::shared_ptr<TesParamTypeIf> logType_;
  int16_t func_ = 0;
  std::shared_ptr<ValidatorIf> validator_;
  int16_t id_ = 32767;
  std::shared_ptr<ApplicIf> policy_;
  bool supported_ = false;
};

}  // namespace vek::halda
