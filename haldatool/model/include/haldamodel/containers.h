// The generic containers of the model: a keyed container of child objects, a named group of
// parameters and the ordered, keyed set of configuration categories.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "haldamodel/model_if.h"
#include "haldamodel/tes_param.h"

namespace vek::halda {

/// Child objects by key; it forwards clear, read, save and refresh to each, and prints nothing.
class TesContainer : public ConfigurableIf, public StorableIf, public RefreshableIf, public PrintableIf {
 public:
  void Init();
  /// False when the key is already present, or when the child does not answer every interface the
  /// container forwards to its children.
  bool AddChild(const std::shared_ptr<ModelObject>& child, const std::string& key);
  std::shared_ptr<ModelObject> GetChild(const std::string& key) const;
  const KeyedCollection<ModelObject>& GetChildren() const;

  void ClearConfig(bool childrenFlg) override;
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  void Refresh(RefreshMgr& mgr) override;
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

 private:
  KeyedCollection<ModelObject> children_;
};

/// Parameters that are lines of their owner's section.
class ParamGroup : public ConfigurableIf, public StorableIf, public SynchableIf, public PrintableIf {
 public:
  std::string Name;
  std::string Label;

  void Init(const std::string& name, const std::string& label);
  void AddParam(const std::shared_ptr<TesParam>& param);
  const std::vector<std::shared_ptr<TesParam>>& GetParams() const;

  /// Resets every parameter, whatever the flag.
  void ClearConfig(bool childrenFlg) override;
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  /// Passes an empty filter on: parameters do not tell kinds apart.
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

 private:
  std::vector<std::shared_ptr<TesParam>> params_;
};

/// The configuration categories in the order of the configuration view's list.
class CfgCatSet : public ConfigurableIf, public StorableIf, public SynchableIf, public PrintableIf {
 public:
  void Init();
  /// False when the key is already present, or when the category does not also answer clear,
  /// read and save, synchronisation and printout.
  bool AddCategory(const std::shared_ptr<CfgCatIf>& cat, const std::string& key);
  /// The category under the key; null (and an assertion message) for a key that is not there.
  std::shared_ptr<CfgCatIf> GetCategory(const std::string& key) const;
  const KeyedCollection<CfgCatIf>& GetCategories() const;

  void ClearConfig(bool childrenFlg) override;
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  /// Only for the aspect "CONFIG" or an empty one: one group, text 277, of every category's.
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

 private:
  KeyedCollection<CfgCatIf> categories_;
};

}  // namespace vek::halda
