// The I/O configuration in the configuration view's property list: its rows, their states by
// model, the check against two inputs or outputs of one kind with one function, and the jobs on a
// row or a group.
#include <string>
#include <vector>

#include "haldamodel/group_state.h"
#include "haldamodel/io_cfg.h"
#include "haldamodel/model_access.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/param_items.h"
#include "haldamodel/services.h"
#include "haldamodel/synch_cfg.h"

namespace vek::halda {

namespace {

// Rights level of a job started from a row or group; it matches the level the category sets in its
// own synchronisation methods.
constexpr int16_t kSynchRights = 1;

// Positions count from 0, so the first analogue input is "AI0". `UpdateItemStates` and `Validate`
// find rows by these keys, so a changed prefix must be changed there too.
std::string key(const char* prefix, int position) { return prefix + std::to_string(position); }

void addGroup(PropItems& items, const char* groupKey, int caption) {
  PropItem* group = items.Add(0, groupKey, Texts().GetText(caption), kItemGroup);
  // The open or closed state comes from what `Validate` stored under the same section name, so a
  // group's key must stay the same between sessions.
  group->SetExpanded(ReadGroupExpanded(IoCfg::kSection, groupKey));
}

/// A choice row bound to a catalogue parameter. `description` < 0: the parameter's own, 0: none.
PropItem* addRow(PropItems& items, const std::string& rowKey, int number, int description = -1) {
  const std::shared_ptr<TesParam> param = TheModel().GetParam(number);
  // No row is made for a parameter the catalogue lacks, so callers that use the result must test
  // it.
  if (!param) return nullptr;
  PropItem* row = items.Add(0, rowKey, param->GetLabel(0), kItemChoice);
  if (auto* enumeration = dynamic_cast<EnumIf*>(param->GetLogType()))
    CfgCatCls::FillEnumItem(*row, *enumeration, param->GetDefValAsStr(kFmtDisplay));
  row->SetValue(param->GetValAsStr(kFmtDisplay));
  if (description < 0)
    row->SetDescription(param->GetDescr());
  else if (description > 0)
    row->SetDescription(Texts().GetText(description));
  // The tag ties the row to its parameter: `IsItemUnused` and `SynchItem` find the parameter
  // through it, and group rows are recognised by having none.
  row->SetTag(param);
  return row;
}

void setKind(PropItems& items, const std::string& rowKey, int16_t kind) {
  // A key without a row is passed over, so the state rules may name rows that the current model
  // does not show.
  if (PropItem* row = items.Item(rowKey)) row->SetKind(kind);
}

void setEnabled(PropItems& items, const std::string& rowKey, bool enabled) {
  if (PropItem* row = items.Item(rowKey)) row->SetEnabled(enabled);
}

}  // namespace

void IoCfg::OnShow(const std::string& Aspect, PropCtrl* propCtrl) { OnUpdate(Aspect, propCtrl); }

void IoCfg::OnUpdate(const std::string&, PropCtrl* propCtrl) {
  if (!propCtrl) return;
  PropItems& items = propCtrl->Items();
  // Groups and rows depend on the model, so the list is built anew instead of being adjusted.
  items.Clear();
  const int16_t model = CurrentModel();
  const IoCounts n = CountsOf(model);
  // Adds a group and its rows, or nothing when the count is 0. `first` is both the first catalogue
  // number and the mark by which the digital inputs are recognised. The counter row takes their
  // count into its key: model 6801 has three, so the key is "CI3".
  auto kind = [&](const char* groupKey, int caption, int count, const char* prefix, int first) {
    if (count <= 0) return;
    addGroup(items, groupKey, caption);
    for (int p = 0; p < count; ++p) addRow(items, key(prefix, p), first + p);
    // The counter input closes the digital inputs' group.
    if (first == kFirstDi && model >= 6800) addRow(items, key("CI", count), kFirstCi);
  };
  kind("AIS", kTextAi, n.ai, "AI", kFirstAi);
  kind("DIS", kTextDi, n.di, "DI", kFirstDi);
  kind("UIS", kTextUi, n.ui, "UI", kFirstUi);
  kind("AOS", kTextAo, n.ao, "AO", kFirstAo);
  kind("DOS", kTextDo, n.dout, "DO", kFirstDo);
  kind("UOS", kTextUo, n.uo, "UO", kFirstUo);
  auto ncNoRow = [&](const std::string& rowKey, int number, int description) {
    PropItem* row = addRow(items, rowKey, number, description);
    if (row) row->SetEnabled(row->TagAs<TesParam>()->IsApplicable());
  };
  if (n.di + n.ui > 0) {
    addGroup(items, "DISNCNO", kTextDiNcNo);
    for (int p = 0; p < n.di; ++p) ncNoRow(key("DINCNO", p), kFirstDiNcNo + p, kTextNcNoDescription);
    for (int p = 0; p < n.ui; ++p) ncNoRow(key("UDINCNO", p), kUiNcNo + p, kTextNcNoDescription);
  }
  if (HasDoNcNo(model)) {
    addGroup(items, "DOSNCNO", kTextDoNcNo);
    ncNoRow("DONCNO4", kDo4NcNo, 0);
    ncNoRow("DONCNO5", kDo5NcNo, 0);
  }
  // The states come last because they look the rows up by key.
  UpdateItemStates(propCtrl);
}

// Runs after each applied change, since one row's value can enable or disable another. For
// "DINCNO1" and "UDINCNO0" it replaces the state that `OnUpdate` took from the parameter's
// applicability.
void IoCfg::UpdateItemStates(PropCtrl* propCtrl) {
  if (!propCtrl) return;
  PropItems& items = propCtrl->Items();
  const int16_t m = CurrentModel();
  const IoCounts n = CountsOf(m);
  if (m >= 6201 && m < 6800) {
    for (int p = 0; p < n.dout; ++p) setKind(items, key("DO", p), kItemReadOnly);
    // The second digital input's NC/NO choice is disabled while that input holds value 2, on
    // models from 6300 up to 6799.
    if (m >= 6300) setEnabled(items, "DINCNO1", ParamAsInt(kFirstDi + 1) != 2);
    if (ModelIsOneOf(m, {6203, 6305, 6307, 6310, 6311})) {
      for (int p = 0; p < n.ao; ++p) setKind(items, key("AO", p), kItemReadOnly);
      for (int p = 0; p < n.uo; ++p) setKind(items, key("UO", p), kItemReadOnly);
    }
    // These models have two analogue inputs, so "AI1" is the second one.
    if (ModelIsOneOf(m, {6313, 6314, 6315})) setKind(items, "AI1", kItemReadOnly);
  }
  if (ModelIsOneOf(m, {6801, 6803, 6811, 6813, 6821, 6823}))
    for (const char* k : {"DO0", "DO1", "DO2"}) setEnabled(items, k, false);
  // The NC/NO choice of the universal input is open only while that input holds value 1.
  if (n.ui > 0) setEnabled(items, "UDINCNO0", ParamAsInt(kFirstUi) == 1);
}

void IoCfg::OnSelect(const std::string&, PropCtrl* propCtrl, PropItem*, PropItem* oldItem) {
  // The work is done on the row being left; with no such row there is nothing to take over.
  if (!oldItem) return;
  CfgCatCls::ResetItemToDefault(oldItem);
  // A rejected entry stops here, before `ApplyItem`, so the parameter is not given the wrong
  // value.
  if (!CfgCatCls::ValidateItem(oldItem)) return;
  CfgCatCls::ApplyItem(oldItem);
  CfgCatCls::ShowParamValue(oldItem);
  UpdateItemStates(propCtrl);
}

void IoCfg::OnChange(const std::string& Aspect, PropCtrl* propCtrl, PropItem* propItem) {
  if (CfgCatCls::ApplyChoice(Aspect, propCtrl, propItem)) UpdateItemStates(propCtrl);
}

void IoCfg::UndoChange(const std::string&, PropCtrl* propCtrl, PropItem* propItem) {
  CfgCatCls::ShowParamValue(propItem);
  UpdateItemStates(propCtrl);
}

bool IoCfg::IsItemUnused(PropItem* row) {
  const std::shared_ptr<TesParam> param = row ? row->TagAs<TesParam>() : nullptr;
  // The fallback is -1, not 0, so a value that cannot be read as an integer is not mistaken for an
  // unused one. Rows without a parameter answer false.
  return param && toInteger(param->Value).value_or(int16_t(-1)) == 0;
}

bool IoCfg::Validate(const std::string&, PropCtrl* propCtrl) {
  if (!propCtrl) return true;
  // Stored before any check, so the groups' state is kept even when validation fails.
  SaveGroupsExpanded(kSection, *propCtrl);
  // The current row has not been left yet, so `OnSelect` has not taken its entry over; the same
  // steps are done here before rows are compared.
  if (PropItem* current = propCtrl->CurrentItem()) {
    CfgCatCls::ResetItemToDefault(current);
    if (!CfgCatCls::ValidateItem(current)) return false;
    CfgCatCls::ApplyItem(current);
    CfgCatCls::ShowParamValue(current);
    UpdateItemStates(propCtrl);
  }
  PropItems& items = propCtrl->Items();
  const IoCounts n = CountsOf(CurrentModel());
  const struct {
    const char* first;
    int count;
  } kinds[] = {{"AI0", n.ai}, {"DI0", n.di}, {"AO0", n.ao}, {"DO0", n.dout}, {"UO0", n.uo}};
  // The universal input is not listed: there is at most one per model, so it has no partner to
  // clash with.
  for (const auto& kind : kinds) {
    if (kind.count <= 0) continue;
    PropItem* first = items.Item(kind.first);
    if (!first) continue;
    const int32_t f = first->Index();
    // Rows of one kind were added one after another, so they are found by index from the first.
    // With three rows starting at index 5 the pairs are 5-6, 5-7 and 6-7. The counter row follows
    // the digital inputs and stays outside.
    for (int32_t i = f; i < f + kind.count; ++i) {
      PropItem* rowI = items.Item(i);
      for (int32_t j = i + 1; j < f + kind.count; ++j) {
        PropItem* rowJ = items.Item(j);
        // Testing one row of the pair is enough, because the next line goes on only when both show
        // the same value. Several unused rows are allowed.
        if (!rowI || !rowJ || IsItemUnused(rowI)) continue;
        if (rowI->Value() != rowJ->Value()) continue;
        Messages().ShowMessage(TextWith(kTextDuplicate, {"@Sig", rowJ->Value()}));
        // The later row of the first clashing pair becomes current, and the check ends there;
        // further clashes come up at the next attempt.
        rowJ->MakeCurrent();
        return false;
      }
    }
  }
  return true;
}

int16_t IoCfg::OnCmd(const std::string&, PropCtrl*, PropItem* propItem, int16_t Cmd) {
  // The command code is handed on as the job type, so the two sets of codes must stay equal.
  if (Cmd == kCmdLoad || Cmd == kCmdSynch || Cmd == kCmdDefaults) SynchItem(Cmd, propItem);
  return 0;
}

void IoCfg::SynchItem(int16_t op, PropItem* row) {
  if (!row) return;
  SynchCfgMgr mgr;
  mgr.Init(op, true);
  // Needed for a single parameter row, which joins the job directly; the group methods set the
  // level themselves and restore it.
  mgr.SetReqAccessRights(kSynchRights);
  if (const std::shared_ptr<TesParam> param = row->TagAs<TesParam>()) {
    param->SynchCfg(mgr, {});
  } else if (!row->Tag()) {
    // A row without a tag is a group heading, and its key decides which kind joins the job. The
    // keys must match those given to `addGroup` in `OnUpdate`.
    const std::string& k = row->Key();
    auto is = [&](const char* groupKey) { return KeysEqual(k, groupKey); };
    if (is("AIS")) {
      SynchAi(mgr);
    } else if (is("DIS")) {
      SynchDi(mgr);
      // The counter input's row stands in the digital inputs' group, so the group's job includes
      // it.
      SynchCi(mgr);
    } else if (is("UIS")) {
      SynchUi(mgr);
    } else if (is("AOS")) {
      SynchAo(mgr);
    } else if (is("DOS")) {
      SynchDo(mgr);
    } else if (is("UOS")) {
      SynchUo(mgr);
    } else if (is("DISNCNO")) {
      SynchDiNcNo(mgr);
    } else if (is("DOSNCNO")) {
      SynchDoNcNo(mgr);
    }
  }
  mgr.Synch();
}

}  // namespace vek::halda
