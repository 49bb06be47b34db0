// The generic configuration category: a key, a label, an image and parameter groups, shown,
// stored under its key, synchronised and printed, with a cross check across its parameters
// before the user may leave it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/containers.h"
#include "haldamodel/model_if.h"
#include "haldamodel/tes_param.h"

namespace vek::halda {

class GenCfgCat;

/// A check across the parameters of a category.
class GenCfgCatValidatorIf : public virtual ModelObject {
 public:
  /// False when the category's configuration is refused; `InvalidParam` then names the
  /// parameter to point at, or stays null.
  virtual bool IsCfgCatValid(GenCfgCat& cat, std::shared_ptr<TesParam>& InvalidParam) = 0;
};

/// The checks of the program's categories, chosen by the category's key.
class GenCfgCatValidator : public GenCfgCatValidatorIf {
 public:
  /// "CTRL_CFG" the ventilation check, "CTRL_MODE" the further one, any other key true.
  bool IsCfgCatValid(GenCfgCat& cat, std::shared_ptr<TesParam>& InvalidParam) override;
  /// Every configuration is accepted.
  bool IsVentCfgValid(std::shared_ptr<TesParam>& InvalidParam);
  bool IsMoreVentCfgValid(std::shared_ptr<TesParam>& InvalidParam);
};

class GenCfgCat : public ConfigurableIf, public StorableIf, public SynchableIf, public PrintableIf, public CfgCatIf {
 public:
  /// The key names the document's section and the settings file's section; the validator may be
  /// null.
  void Init(const std::string& key, const std::string& label, int16_t image,
            std::shared_ptr<GenCfgCatValidatorIf> validator);
  const std::string& GetName() const { return key_; }
  void AddParamGroup(const std::shared_ptr<ParamGroup>& group);
  const std::vector<std::shared_ptr<ParamGroup>>& GetParamGroups() const { return groups_; }

  void ClearConfig(bool childrenFlg) override;
  /// The section of the key, when there is one: each group reads from it.
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  /// The section of the key, even without groups.
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

  std::string Label(const std::string& Aspect) override { return label_; }
  int16_t Image(const std::string& Aspect) override { return image_; }
  void OnShow(const std::string& Aspect, PropCtrl* propCtrl) override { OnUpdate(Aspect, propCtrl); }
  void OnSelect(const std::string& Aspect, PropCtrl* propCtrl, PropItem* newItem, PropItem* oldItem) override;
  /// A choice taken: the states, then the run objects that depend on the configuration.
  void OnChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override;
  void UndoChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override;
  /// The current row, then the validator: a refused category makes the named parameter's row
  /// current.
  bool Validate(const std::string& Aspect, PropCtrl* propCtrl) override;
  void OnUpdate(const std::string& Aspect, PropCtrl* propCtrl) override;
  /// 0 to 2 the row's job; no context menu; always 0.
  int16_t OnCmd(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem, int16_t Cmd) override;

 private:
  /// Rows shown exactly when their parameter applies, groups exactly when a row of theirs shows.
  void UpdateItemStates(PropCtrl* propCtrl);
  bool CheckCategory(PropCtrl* propCtrl);
  /// The first row other than a group bound to the parameter, or null.
  PropItem* FindParamItem(PropCtrl* propCtrl, const std::shared_ptr<TesParam>& param);

  std::string key_;
  std::string label_;
  int16_t image_ = 0;
  std::shared_ptr<GenCfgCatValidatorIf> validator_;
  std::vector<std::shared_ptr<ParamGroup>> groups_;
};

}  // namespace vek::halda
