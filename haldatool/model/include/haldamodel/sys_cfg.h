// The system category: the controller's model, room unit, summer time switch, address, process
// picture, and its Modbus, BACnet and bus communication settings, with the address change and
// the communication set-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "haldamodel/model_if.h"
#include "haldamodel/prop_list.h"

namespace vek::halda {

class SysCfg : public ConfigurableIf, public StorableIf, public SynchableIf, public PrintableIf, public CfgCatIf {
 public:
  /// The document's section and the settings file's section of the group rows.
  static constexpr const char* kSection = "SysCfg";
  /// The program started for the communication settings of most models, and its switch.
  static constexpr const char* kChannelTool = "Prod:\\System\\ChannelTool.Exe";

  void Init(int16_t image, const std::string& defaultPicture);

  /// Parameters 340 to 348 and the picture path.
  void ClearConfig(bool childrenFlg) override;
  /// 341, 342, 345 to 348 and "ProcPicPath"; nothing changes without the section.
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  /// "ProcPicPath" only when it is not the default picture.
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

  std::string Label(const std::string& Aspect) override { return label_; }
  int16_t Image(const std::string& Aspect) override { return image_; }
  void OnShow(const std::string& Aspect, PropCtrl* propCtrl) override { OnUpdate(Aspect, propCtrl); }
  void OnSelect(const std::string& Aspect, PropCtrl* propCtrl, PropItem* newItem, PropItem* oldItem) override;
  void OnChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override;
  void UndoChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override;
  bool Validate(const std::string& Aspect, PropCtrl* propCtrl) override;
  void OnUpdate(const std::string& Aspect, PropCtrl* propCtrl) override;
  /// 0 to 2 the item's job, 4 which context menu, 8 the item's button.
  int16_t OnCmd(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem, int16_t Cmd) override;

  const std::string& GetProcPicPath() const { return picture_; }
  /// Takes the item's text into its parameter; an address change asks first (text 639) and then
  /// moves the module project and ends the connection. False when the text is not valid.
  bool ProcessPropItem(PropCtrl* propCtrl, PropItem* propItem);

  /// Models of 6800 and above, whose context menus and jobs follow the later rules.
  static bool IsLaterSeries(int32_t model) { return model >= 6800; }
  /// Models whose communication settings open the communication settings dialog.
  static bool HasComDialog(int32_t model) { return model >= 6805 && model <= 6820; }

 private:
  class PictureKey;

  void UpdateItemStates(PropCtrl* propCtrl);
  void SynchItem(int16_t jobType, PropItem* propItem);
  void SelectPicture(PropItem* propItem);
  /// The address row bound to parameter `number` shows a value other than the parameter's: asks
  /// whether to change the address; no shows the parameter's value again.
  bool confirmAddressChange(PropItem* propItem, int number);

  std::string label_;
  int16_t image_ = 0;
  std::string defaultPicture_;
  std::string picture_;
};

}  // namespace vek::halda
