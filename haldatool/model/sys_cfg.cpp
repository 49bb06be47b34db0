// The system category.
#include "haldamodel/sys_cfg.h"

#include "haldamodel/category_host.h"
#include "haldamodel/group_state.h"
#include "haldamodel/job_services.h"
#include "haldamodel/model_access.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/param_items.h"
#include "haldamodel/services.h"
#include "haldamodel/synch_cfg.h"
#include "haldamodel/tes_param.h"
#include "toolcommon/gensub1.h"

namespace vek::halda {

namespace {

// The numbers matter, not just the names: the code below addresses whole runs by first number and
// count. Modbus takes 345 to 348, BACnet 511 to 514, and the bus speed run 519 and 520.
enum : int {
  kModel = 340,
  kRoomUnit = 341,
  kSummerTime = 342,
  kPla = 343,
  kEla = 344,
  kModbus = 345,
  kPortMode = 510,
  kBacnet = 511,
  kMaxMasters = 514,
  kDeviceIdHigh = 512,
  kDeviceIdLow = 513,
  kBusSpeed = 519,
  kFactoryDefaults = 520,
};

enum : int {
  kTextGeneral = 260,
  kTextModbus = 284,
  kTextComSettings = 285,
  kTextLabel = 292,
  kTextBacnet = 296,
  kTextAddressChange = 639,
  kTextPicture = 750,
  kTextPictureDescr = 751,
};

constexpr const char* kPictureKey = "ProcPicPath";

std::shared_ptr<TesParam> param(int number) { return TheModel().GetParam(number); }

/// The parameters the document section holds, in its order.
TesSub::ParamList storedParams() {
  // The section holds 341, 342 and 345 to 348. The model, the two addresses and the parameters
  // from 510 up are not part of it, so adding a number here changes what the document stores.
  TesSub::ParamList params = CatSub::ParamRange(kRoomUnit, 2);
  for (const std::shared_ptr<TesParam>& p : CatSub::ParamRange(kModbus, 4)) params.push_back(p);
  return params;
}

void addParamRows(PropItems& items, std::initializer_list<int> numbers) {
  // A number that the catalogue lacks gives no row, which moves the rows after it up.
  for (int n : numbers)
    if (const std::shared_ptr<TesParam> p = param(n)) VerMgr::AddParamItem(items, p, true);
}

/// A row bound to an address parameter: its value without unit.
void addAddressRow(PropItems& items, const char* key, int number) {
  const std::shared_ptr<TesParam> p = param(number);
  if (!p) return;
  PropItem* row = items.Add(0, key, p->GetLabel(0), kItemText);
  row->SetValue(p->GetValAsStr(kFmtDisplay));
  row->SetDescription(p->GetDescr());
  // The tag ties the row to its parameter; boundTo, UpdateItemStates and SynchItem all go by it.
  row->SetTag(p);
}

// The parameter is cast to the tag's base type so that both pointers compare as the same type.
// Requiring p keeps a row without a tag from matching a parameter that does not exist.
bool boundTo(PropItem* item, int number) {
  const std::shared_ptr<TesParam> p = param(number);
  return item && p && item->Tag() == std::static_pointer_cast<ModelObject>(p);
}

}  // namespace

/// The picture path as a line of the section.
class SysCfg::PictureKey : public StorableIf {
 public:
  // Holds a reference to the category, so it must not outlive it. ReadConfig and SaveConfig below
  // make a new one for each call.
  explicit PictureKey(SysCfg& cfg) : cfg_(cfg) {}
  void ReadConfig(VEKINTPHANDLE hIntp) override {
    cfg_.picture_ = TesSub::ReadKey(hIntp, kPictureKey, cfg_.defaultPicture_);
  }
  void SaveConfig(VEKINTPHANDLE hIntp) override {
    // The default path is not written. Reading therefore passes defaultPicture_ along with the
    // key, for a section that has no such line.
    if (cfg_.picture_ != cfg_.defaultPicture_) TesSub::SaveKey(hIntp, kPictureKey, cfg_.picture_);
  }

 private:
  SysCfg& cfg_;
};

void SysCfg::Init(int16_t image, const std::string& defaultPicture) {
  label_ = Texts().GetText(kTextLabel);
  image_ = image;
  // The picture starts at the default, so an untouched category writes no picture line.
  defaultPicture_ = picture_ = defaultPicture;
}

void SysCfg::ClearConfig(bool) {
  // Nine numbers from 340 on end at 348, the last Modbus parameter. The model is cleared here too,
  // whereas a reset through SynchCfgMgr passes it over.
  for (const std::shared_ptr<TesParam>& p : CatSub::ParamRange(kModel, 9)) p->ClearConfig(true);
  picture_ = defaultPicture_;
}

void SysCfg::ReadConfig(VEKINTPHANDLE hIntp) {
  TesSub::ReadOwnSection(hIntp, kSection, storedParams(), {std::make_shared<PictureKey>(*this)});
}

void SysCfg::SaveConfig(VEKINTPHANDLE hIntp) {
  TesSub::SaveOwnSection(hIntp, kSection, storedParams(), {std::make_shared<PictureKey>(*this)});
}

// The model and the two addresses are not handed to the job. The runs cover 341 and 342, 345 to
// 348, 511 to 514, 510, and 519 and 520.
void SysCfg::SynchCfg(SynchCfgMgr& mgr, const std::string&) {
  CatSub::SynchParamRange(mgr, kRoomUnit, 2);
  CatSub::SynchParamRange(mgr, kModbus, 4);
  CatSub::SynchParamRange(mgr, kBacnet, 4);
  CatSub::SynchParamRange(mgr, kPortMode, 1);
  CatSub::SynchParamRange(mgr, kBusSpeed, 2);
}

void SysCfg::PrintCfg(PrintGroup& grp, const std::string&) {
  const std::shared_ptr<PrintGroup> sub = grp.AddGroup(label_);
  if (!sub) return;
  const std::shared_ptr<PrintGroup> range = CatSub::PrintParamRange(*sub, Texts().GetText(kTextGeneral), kModel, 9);
  // The picture is no parameter, so it is added by hand to the group that the range printed into.
  if (range) range->AddItem(Texts().GetText(kTextPicture), picture_);
}

void SysCfg::OnUpdate(const std::string&, PropCtrl* propCtrl) {
  if (!propCtrl) return;
  PropItems& items = propCtrl->Items();
  // The order of the rows built here is relied on elsewhere: OnCmd and SynchItem test row
  // positions. With all parameters present, 1 is the general heading, 2 the model, 3 and 4 the
  // room unit and summer time, 5 and 6 the addresses, and 7 the picture. A row added or moved here
  // means changing those tests.
  items.Clear();
  CatSub::AddGroupRow(items, kSection, "GENERAL", Texts().GetText(kTextGeneral), true);
  if (const std::shared_ptr<TesParam> model = param(kModel)) {
    PropItem* row = items.Add(0, "MODEL", model->GetLabel(0), kItemReadOnly);
    row->SetValue(model->GetValAsStr(kFmtDisplay));
    row->SetDescription(model->GetDescr());
    row->SetTag(model);
    // Only a logical type that is an enumeration has choices to fill in; with any other, or none,
    // the row keeps its plain text.
    if (auto* enumeration = dynamic_cast<EnumIf*>(model->GetLogType()))
      VerMgr::FillEnumItem(*row, *enumeration, model->GetDefValAsStr(kFmtDisplay));
  }
  addParamRows(items, {kRoomUnit, kSummerTime});
  addAddressRow(items, "PLA", kPla);
  addAddressRow(items, "ELA", kEla);
  // This row has neither key nor tag, so ProcessPropItem cannot take it for an address, and OnCmd
  // reaches the picture by its button kind.
  PropItem* picture = items.Add(0, {}, Texts().GetText(kTextPicture), kItemButton);
  picture->SetValue(picture_);
  picture->SetDescription(Texts().GetText(kTextPictureDescr));
  CatSub::AddGroupRow(items, kSection, "Modbus", Texts().GetText(kTextModbus), false);
  addParamRows(items, {kModbus, kModbus + 1, kModbus + 2, kModbus + 3});
  CatSub::AddGroupRow(items, kSection, "BACnet", Texts().GetText(kTextBacnet), false);
  addParamRows(items, {kBacnet, kMaxMasters, kDeviceIdHigh, kDeviceIdLow});
  CatSub::AddGroupRow(items, kSection, "COMSETTINGS", Texts().GetText(kTextComSettings), false);
  addParamRows(items, {kPortMode, kBusSpeed, kFactoryDefaults});
  // The states need the finished rows with their tags, so this comes last.
  UpdateItemStates(propCtrl);
}

void SysCfg::UpdateItemStates(PropCtrl* propCtrl) {
  if (!propCtrl) return;
  const bool vekMode = CategoryHost().IsVEKMode();
  PropItems& items = propCtrl->Items();
  // Rows are counted from 1.
  for (int32_t i = 1; i <= items.Count(); ++i) {
    PropItem* item = items.Item(i);
    if (!item) continue;
    // Headings and buttons have no parameter to ask and keep their state. For other rows a missing
    // tag counts as not applicable and disables the row.
    if (item->Kind() != kItemGroup && item->Kind() != kItemButton) {
      const std::shared_ptr<ApplicIf> applic = item->TagAs<ApplicIf>();
      item->SetEnabled(applic && applic->IsApplicable());
    }
    // In this mode the model and addresses can be seen but not edited, and the communication
    // heading is hidden. Nothing here reverses that, so after a change of mode the rows must be
    // rebuilt by OnUpdate.
    if (!vekMode) continue;
    const std::string& key = item->Key();
    if (key == "MODEL" || key == "PLA" || key == "ELA") item->SetKind(kItemReadOnly);
    if (key == "COMSETTINGS") item->SetVisible(false);
  }
}

// True means that this row holds the given address, its text differs from the stored one and the
// user agreed. It must run before the row is applied, since it compares the typed text with the
// parameter's old value.
bool SysCfg::confirmAddressChange(PropItem* propItem, int number) {
  // This also turns away a null row and a missing parameter, so neither needs a check further
  // down.
  if (!boundTo(propItem, number)) return false;
  const std::shared_ptr<TesParam> p = param(number);
  const std::string shown = p->GetValAsStr(kFmtDisplay);
  if (propItem->Value() == shown) return false;
  if (toolcommon::GenSub1::AskYesNo(toolcommon::fromAnsi(Texts().GetText(kTextAddressChange)))) return true;
  // On a refusal the old text goes back into the row, so the steps that follow in ProcessPropItem
  // work on the unchanged address.
  propItem->SetValue(shown);
  return false;
}

bool SysCfg::ProcessPropItem(PropCtrl* propCtrl, PropItem* propItem) {
  bool addressChange = confirmAddressChange(propItem, kPla);
  // The call stands left of the "or" so that it runs whatever the first check gave.
  addressChange = confirmAddressChange(propItem, kEla) || addressChange;
  CfgCatCls::ResetItemToDefault(propItem);
  // An invalid entry stops here, before the parameter or the address of the host is changed.
  if (!CfgCatCls::ValidateItem(propItem)) return false;
  CfgCatCls::ApplyItem(propItem);
  CfgCatCls::ShowParamValue(propItem);
  UpdateItemStates(propCtrl);
  JobController().SetVersionLabels();
  // The host gets the new address after ApplyItem, because the numbers are read back from the
  // parameters. The disconnect follows, as the connection was made under the former address.
  if (addressChange) {
    CategoryHost().SetAddress(ParamAsInt(kPla), ParamAsInt(kEla));
    CategoryHost().Disconnect();
  }
  return true;
}

void SysCfg::OnSelect(const std::string&, PropCtrl* propCtrl, PropItem*, PropItem* oldItem) {
  // Leaving a row commits it. The result is dropped, so an invalid entry does not hold the
  // selection back.
  if (oldItem) ProcessPropItem(propCtrl, oldItem);
}

void SysCfg::OnChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) {
  // A choice may change which other parameters apply, so the states are refreshed when ApplyChoice
  // reports success.
  if (CfgCatCls::ApplyChoice(Aspect, propCtrl, propItem)) UpdateItemStates(propCtrl);
}

void SysCfg::UndoChange(const std::string&, PropCtrl* propCtrl, PropItem* propItem) {
  // The row is filled again from its parameter, which drops text not yet applied.
  CfgCatCls::ShowParamValue(propItem);
  UpdateItemStates(propCtrl);
}

bool SysCfg::Validate(const std::string&, PropCtrl* propCtrl) {
  if (!propCtrl) return true;
  // The open and closed headings are kept first, so they are saved even if the current row then
  // fails.
  SaveGroupsExpanded(kSection, *propCtrl);
  PropItem* current = propCtrl->CurrentItem();
  // The other rows were processed in OnSelect when they were left; the current one may still hold
  // an uncommitted entry.
  if (current && !ProcessPropItem(propCtrl, current)) return false;
  // No check runs across the rows.
  return true;
}

int16_t SysCfg::OnCmd(const std::string&, PropCtrl*, PropItem* propItem, int16_t Cmd) {
  const bool later = IsLaterSeries(CatSub::ModelCode());
  switch (Cmd) {
    case kCmdLoad:
    case kCmdSynch:
    case kCmdDefaults: SynchItem(Cmd, propItem); return 0;
    case kCmdWhichMenu: {
      // No row counts as position 0, which gives menu 2 for the later series and menu 1 for the
      // others.
      const int32_t p = propItem ? propItem->Index() : 0;
      // In the later series the model, both addresses and the picture get menu 1, by the positions
      // that OnUpdate produces; the rest get menu 2.
      if (later) return (p == 2 || p == 5 || p == 6 || p == 7) ? 1 : 2;
      return p <= 5 ? 1 : 2;
    }
    case kCmdItemButton:
      // The heading's button opens the dialog or the separate channel tool, depending on the
      // model. Any other button in this category leads to the picture.
      if (propItem && propItem->Key() == "COMSETTINGS") {
        if (HasComDialog(CatSub::ModelCode()))
          CategoryHost().ShowComSettings();
        else
          toolcommon::GenSub1::StartApplication(toolcommon::fromAnsi(kChannelTool), u"/L");
      } else {
        SelectPicture(propItem);
      }
      return 0;
    default: return 0;
  }
}

void SysCfg::SynchItem(int16_t jobType, PropItem* propItem) {
  if (!propItem) return;
  const int32_t p = propItem->Index();
  // These positions take no part in a job: in the later series 5 and 6 are the addresses and 7 the
  // picture. For other models, position 5 alone is excluded.
  if (IsLaterSeries(CatSub::ModelCode()) ? (p == 5 || p == 6 || p == 7) : p == 5) return;
  SynchCfgMgr job;
  CatSub::StartJob(job, jobType);
  // A row with a tag adds its own parameter. A heading has no tag, so its key selects the run of
  // parameters below it; these runs match the ones in SynchCfg.
  if (const std::shared_ptr<SynchableIf> bound = propItem->TagAs<SynchableIf>()) {
    bound->SynchCfg(job, std::string());
  } else if (!propItem->Tag()) {
    const std::string& key = propItem->Key();
    if (key == "GENERAL") {
      CatSub::SynchParamRange(job, kRoomUnit, 2);
    } else if (key == "Modbus") {
      CatSub::SynchParamRange(job, kModbus, 4);
    } else if (key == "BACnet") {
      CatSub::SynchParamRange(job, kBacnet, 4);
    } else if (key == "COMSETTINGS") {
      CatSub::SynchParamRange(job, kPortMode, 1);
      CatSub::SynchParamRange(job, kBusSpeed, 2);
    }
  }
  job.Synch();
}

void SysCfg::SelectPicture(PropItem* propItem) {
  // The host works on a copy, so a cancelled selection leaves picture_ as it was.
  std::string path = picture_;
  if (!CategoryHost().SelectPicture(path)) return;
  picture_ = path;
  if (propItem) propItem->SetValue(path);
  // The path is part of the document section, so a new one marks the document as changed.
  JobView().SetModified();
}

}  // namespace vek::halda
