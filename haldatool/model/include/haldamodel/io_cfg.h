// The I/O configuration category: the inputs and outputs of the configured controller model, the
// catalogue parameters that give each of them its function, the tests whether some input or
// output carries a function, and the category's section, synchronisation, printout and property
// list.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/model_if.h"
#include "haldamodel/prop_list.h"
#include "haldamodel/tes_param.h"

namespace vek::halda {

/// How many inputs and outputs of each kind a model has.
struct IoCounts {
  int16_t ai = 0, di = 0, ci = 0, ui = 0, ao = 0, dout = 0, uo = 0;
  bool operator==(const IoCounts&) const = default;
};

/// Whether a model code is one of the codes.
bool ModelIsOneOf(int32_t model, std::initializer_list<int32_t> codes);

class IoCfg : public ConfigurableIf,
              public StorableIf,
              public SynchableIf,
              public PrintableIf,
              public CfgCatIf,
              public std::enable_shared_from_this<IoCfg> {
 public:
  /// Catalogue number of position 0 of each kind, and the NC/NO selections.
  enum : int {
    kFirstAi = 0,
    kFirstDi = 2,
    kFirstUi = 5,
    kFirstAo = 6,
    kFirstDo = 8,
    kFirstUo = 16,
    kFirstCi = 30,
    kFirstDiNcNo = 50,
    kUiNcNo = 53,
    kDo4NcNo = 490,
    kDo5NcNo = 491,
  };
  /// Numbered texts: the label, the group headings, the NC/NO rows' description, the message
  /// about two rows of a kind with one function.
  enum : int {
    kTextNcNoDescription = 287,
    kTextLabel = 720,
    kTextAi = 721,
    kTextDi = 722,
    kTextAo = 723,
    kTextDo = 724,
    kTextDuplicate = 725,
    kTextDiNcNo = 726,
    kTextUi = 727,
    kTextUo = 728,
    kTextDoNcNo = 729,
  };
  /// The section of the configuration document, and of the settings file for the open groups.
  static constexpr const char* kSection = "IoCfg";

  /// The counts of a model code; an unknown code has the counts of the last row of the table.
  static IoCounts CountsOf(int32_t model);
  /// The models with the two NC/NO selections of the fourth and fifth digital outputs.
  static bool HasDoNcNo(int32_t model);
  /// The configured model: catalogue parameter 340, read anew at each call.
  static int16_t CurrentModel();

  /// Label text 720, and the image.
  void Init(int16_t image);

  int16_t GetAiCount();
  int16_t GetDiCount();
  int16_t GetCiCount();
  int16_t GetUiCount();
  int16_t GetAoCount();
  int16_t GetDoCount();
  int16_t GetUoCount();

  /// The catalogue parameter of a position of the kind; the position is not checked against the
  /// count.
  std::shared_ptr<TesParam> GetAi(int16_t index);
  std::shared_ptr<TesParam> GetDi(int16_t index);
  std::shared_ptr<TesParam> GetCi(int16_t index);
  std::shared_ptr<TesParam> GetUi(int16_t index);
  std::shared_ptr<TesParam> GetAo(int16_t index);
  std::shared_ptr<TesParam> GetDo(int16_t index);
  std::shared_ptr<TesParam> GetUo(int16_t index);

  /// Whether some input or output of the kind carries the function `cfgCode`. The DI, DO and AO
  /// walks run over the combined count with the kind that stands in for them, reading the
  /// parameters that follow the kind's own.
  bool IsConnectedToAnyAi(int16_t cfgCode);
  bool IsConnectedToAnyDi(int16_t cfgCode);
  bool IsConnectedToAnyDo(int16_t cfgCode);
  bool IsConnectedToAnyAo(int16_t cfgCode);
  /// False when `aiIndex` is not below the AI and UI counts together; else whether the AI
  /// parameter of that position carries `cfgCode`.
  bool IsConnectedToAi(int16_t cfgCode, int16_t aiIndex);
  /// As `IsConnectedToAi`, whether the position is used (its value is not 0).
  bool IsAiUsed(int16_t aiIndex);

  /// Clears catalogue parameters 0 to 22 with their children, whatever the flag.
  void ClearConfig(bool childrenFlg) override;
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  /// Every group at rights level 1; the filter is not looked at.
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

  std::string Label(const std::string& Aspect) override { return label_; }
  int16_t Image(const std::string& Aspect) override { return image_; }
  void OnShow(const std::string& Aspect, PropCtrl* propCtrl) override;
  void OnSelect(const std::string& Aspect, PropCtrl* propCtrl, PropItem* newItem, PropItem* oldItem) override;
  void OnChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override;
  void UndoChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) override;
  bool Validate(const std::string& Aspect, PropCtrl* propCtrl) override;
  void OnUpdate(const std::string& Aspect, PropCtrl* propCtrl) override;
  /// Commands 0, 1 and 2 run that job on the row or its group; always false.
  int16_t OnCmd(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem, int16_t Cmd) override;

  /// The catalogue numbers of the section, in the section's order.
  static const std::vector<int>& SectionParams();

 private:
  // One group of parameters each, into the job or the printout.
  void SynchAi(SynchCfgMgr& mgr);
  void SynchDi(SynchCfgMgr& mgr);
  void SynchCi(SynchCfgMgr& mgr);
  void SynchUi(SynchCfgMgr& mgr);
  void SynchDiNcNo(SynchCfgMgr& mgr);
  void SynchDoNcNo(SynchCfgMgr& mgr);
  void SynchAo(SynchCfgMgr& mgr);
  void SynchDo(SynchCfgMgr& mgr);
  void SynchUo(SynchCfgMgr& mgr);
  void PrintAi(PrintGroup& grp);
  void PrintDi(PrintGroup& grp);
  void PrintCi(PrintGroup& grp);
  void PrintUi(PrintGroup& grp);
  void PrintDiNcNo(PrintGroup& grp);
  void PrintDoNcNo(PrintGroup& grp);
  void PrintAo(PrintGroup& grp);
  void PrintDo(PrintGroup& grp);
  void PrintUo(PrintGroup& grp);

  bool IsItemUnused(PropItem* row);
  void UpdateItemStates(PropCtrl* propCtrl);
  void SynchItem(int16_t op, PropItem* row);

  std::string label_;
  int16_t image_ = 0;
};

}  // namespace vek::halda
