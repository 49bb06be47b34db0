// The analogue input category: compensation, filter factors and the 0 V and 10 V scaling of the
// analogue measurements, and a read-only group with the live value of every analogue input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "haldamodel/model_if.h"
#include "haldamodel/prop_list.h"

namespace vek::halda {

class AiCfg : public ConfigurableIf,
              public StorableIf,
              public SynchableIf,
              public PrintableIf,
              public CfgCatIf,
              public RefreshableIf {
 public:
  /// The document's section and the settings file's section of the group rows.
  static constexpr const char* kSection = "AiCfg";

  /// Models whose second analogue input is a universal input.
  static bool IsUniversalInputModel(int32_t model) { return (model >= 6312 && model <= 6317) || model == 6331; }

  void Init(int16_t image);

  /// Parameters 60 to 76.
  void ClearConfig(bool childrenFlg) override;
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

  std::string Label(const std::string& Aspect) override { return label_; }
  int16_t Image(const std::string& Aspect) override { return image_; }
  /// The rows, then the live refresh.
  void OnShow(const std::string& Aspect, PropCtrl* propCtrl) override;
  void OnSelect(const std::string& Aspect, PropCtrl* propCtrl, PropItem* newItem, PropItem* oldItem) override;
  void OnChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override;
  void UndoChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override;
  bool Validate(const std::string& Aspect, PropCtrl* propCtrl) override;
  void OnUpdate(const std::string& Aspect, PropCtrl* propCtrl) override;
  /// 0 to 2 the row's job, 3 the live refresh, 4 which context menu.
  int16_t OnCmd(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem, int16_t Cmd) override;

  /// The metrics of the analogue inputs (of a universal-input model its second one as "UI1"),
  /// then those of every universal input.
  void Refresh(RefreshMgr& mgr) override;

  /// Analogue plus universal inputs of the configured model.
  int16_t GetInputCount();

 private:
  /// Hides every group row none of whose rows is shown.
  void HideEmptyGroups(PropCtrl* propCtrl);
  void SynchItem(int16_t jobType, PropItem* propItem);
  int16_t GetMenuState(PropItem* propItem);
  void LiveRefresh(PropCtrl* propCtrl);
  /// Every row bound to a live value shows that value.
  void ShowLiveValues(PropCtrl* propCtrl);

  std::string label_;
  int16_t image_ = 0;
};

}  // namespace vek::halda
