// The model's classes in the shapes the views take.
#include "haldaui/model_adapters.h"

#include "haldamodel/alarms.h"
#include "haldamodel/controllers.h"
#include "haldamodel/io_set.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/run_objs.h"
#include "haldamodel/schedules.h"
#include "haldamodel/setp_curve.h"
#include "haldamodel/sys_cfg.h"
#include "haldamodel/tes_var.h"
#include "haldamodel/value.h"

namespace vek::halda::ViewModel {

namespace {

// Wraps the model's classes in the small interfaces that the views work with. ControllerSetOf,
// IoMetricsOf and RunObjOf take a plain ModelObject, return it unchanged if it already has the
// wanted interface, and otherwise put an adapter around the model class they recognise. An adapter
// shares ownership of its model object and forwards each call to it, so it keeps no values of its
// own that could go stale. Adapters are made anew on request, so two of them for the same object
// have different addresses and should not be compared by pointer. A null variable becomes a null
// live value here, which callers have to expect.
std::shared_ptr<LiveValueIf> live(const std::shared_ptr<TesVar>& var) {
  return var ? std::make_shared<LiveValueOf<TesVar>>(var) : nullptr;
}

// Null entries are left out, so the result can be shorter than the input and positions in the two
// need not match.
template <class Range>
std::vector<std::shared_ptr<LiveValueIf>> liveAll(const Range& vars) {
  std::vector<std::shared_ptr<LiveValueIf>> out;
  for (const auto& var : vars)
    if (var) out.push_back(live(var));
  return out;
}

/// A parameter setpoint as a chartable value.
class ParamValue : public LiveValueIf {
 public:
  explicit ParamValue(std::shared_ptr<TesParam> p) : p_(std::move(p)) {}
  bool IsApplicable() override { return p_->IsApplicable(); }
  std::string GetName() override { return p_->GetName(); }
  std::string GetLabel() override { return p_->GetLabel(0); }
  std::string GetUnit() override { return p_->GetUnit(); }
  std::string GetDescr() override { return p_->GetDescr(); }
  // The value is formatted for display first and AddUnit then works on that text, so the result is
  // meant for showing, not for parsing back.
  std::string GetValAsStr() override { return p_->AddUnit(p_->GetValAsStr(kFmtDisplay)); }

 private:
  std::shared_ptr<TesParam> p_;
};

// Narrows the view's int index to the int16_t of the model's curve, so an index must fit that
// range, and turns the limits into float.
class CurveAdapter : public SetpCurveIf {
 public:
  explicit CurveAdapter(std::shared_ptr<SetpCurve> c) : c_(std::move(c)) {}
  bool IsApplicable() override { return c_->IsApplicable(); }
  std::string Label() override { return c_->Label; }
  std::string GetDescr() override { return c_->GetDescr(); }
  float MaxY() override { return float(c_->MaxY); }
  float MinY() override { return float(c_->MinY); }
  bool IsFloat() override { return c_->IsFloat(); }
  void GetPoint(int index, float& x, float& y) override { c_->GetPoint(int16_t(index), x, y); }
  void SetPoint(int index, float x, float y) override { c_->SetPoint(int16_t(index), x, y); }

 private:
  std::shared_ptr<SetpCurve> c_;
};

// Carries SynchableIf and RefreshableIf besides ControllerIf, so the same object can be handed to
// LoadAll, SynchAll, SetDefaults and Refresh of TesToolView, which take those types.
class ControllerAdapter : public ControllerIf, public SynchableIf, public RefreshableIf {
 public:
  explicit ControllerAdapter(std::shared_ptr<Controller> c) : c_(std::move(c)) {}
  bool IsApplicable() override { return c_->IsApplicable(); }
  std::string Name() override { return c_->Name; }
  std::vector<std::shared_ptr<LiveValueIf>> GetMetrics() override { return liveAll(c_->GetMetrics()); }
  std::vector<std::shared_ptr<TesParam>> GetUserParams() override { return c_->GetUserParams(); }
  bool HasSetpointCurve() override { return c_->HasSetpointCurve(); }
  std::shared_ptr<SetpCurveIf> GetSetpCurve() override {
    // A controller without a curve gives null, not an adapter around nothing.
    return c_->GetSetpCurve() ? std::make_shared<CurveAdapter>(c_->GetSetpCurve()) : nullptr;
  }
  std::vector<std::shared_ptr<LiveValueIf>> GetActuals() override { return liveAll(c_->GetActuals()); }
  std::vector<std::shared_ptr<LiveValueIf>> GetSetpoints() override {
    // The model's set points are a mixed list: a TesVar becomes a live value and a TesParam a
    // ParamValue, in the order of the list. An entry that is neither, or null, is dropped.
    std::vector<std::shared_ptr<LiveValueIf>> out;
    for (const auto& s : c_->GetSetpoints()) {
      if (auto var = std::dynamic_pointer_cast<TesVar>(s)) out.push_back(live(var));
      if (auto param = std::dynamic_pointer_cast<TesParam>(s)) out.push_back(std::make_shared<ParamValue>(param));
    }
    return out;
  }
  std::vector<std::shared_ptr<LiveValueIf>> GetOutputs() override { return liveAll(c_->GetOutputs()); }
  void SynchCfg(SynchCfgMgr& mgr, const std::string& filter) override { c_->SynchCfg(mgr, filter); }
  void Refresh(RefreshMgr& mgr) override { c_->Refresh(mgr); }

 private:
  std::shared_ptr<Controller> c_;
};

class ControllerSetAdapter : public ControllerSetIf {
 public:
  explicit ControllerSetAdapter(std::shared_ptr<ControllerSet> s) : s_(std::move(s)) {}
  std::vector<std::shared_ptr<LiveValueIf>> GetMetrics() override { return liveAll(s_->GetMetrics()); }
  std::vector<std::shared_ptr<TesParam>> GetParams() override { return s_->GetParams(); }
  std::vector<std::shared_ptr<ControllerIf>> GetControllers() override {
    std::vector<std::shared_ptr<ControllerIf>> out;
    for (const auto& entry : s_->GetControllers())
      if (entry.item) out.push_back(std::make_shared<ControllerAdapter>(entry.item));
    return out;
  }

 private:
  std::shared_ptr<ControllerSet> s_;
};

// Searching backwards from position 0 can match only at the start of the key, so "UAI1" does not
// count as starting with "AI" and the universal prefixes need tests of their own.
bool startsWith(const std::string& key, const char* prefix) { return key.rfind(prefix, 0) == 0; }

class IoAdapter : public IoMetricsIf {
 public:
  explicit IoAdapter(std::shared_ptr<IoSet> io) : io_(std::move(io)) {}
  std::vector<std::shared_ptr<LiveValueIf>> GetInputMetrics() override { return pick(true); }
  std::vector<std::shared_ptr<LiveValueIf>> GetOutputMetrics() override { return pick(false); }

 private:
  // Splits one metric list by key prefix: AI, UAI, DI and UDI mark inputs, and whatever else the
  // list holds counts as an output. With inputs true, "UDI2" is picked and "AO1" is not; with
  // false it is the other way round. A new kind of input key must be added to the test, or it
  // shows up among the outputs.
  std::vector<std::shared_ptr<LiveValueIf>> pick(bool inputs) {
    std::vector<std::shared_ptr<LiveValueIf>> out;
    for (const auto& entry : io_->GetMetrics()) {
      const std::string& key = entry.key;
      const bool input =
          startsWith(key, "AI") || startsWith(key, "UAI") || startsWith(key, "DI") || startsWith(key, "UDI");
      if (input == inputs && entry.item) out.push_back(live(entry.item));
    }
    return out;
  }
  std::shared_ptr<IoSet> io_;
};

// Base is the interface to implement: RunObjItemIf for a plain run object, or RunAnaItemIf through
// RunAnaAdapter, which adds the set point functions.
template <class Base>
class RunObjAdapter : public Base, public RefreshableIf {
 public:
  explicit RunObjAdapter(std::shared_ptr<RunObjCls> o) : o_(std::move(o)) {}
  std::string GetLabel() override { return o_->Label; }
  bool IsActive() override { return o_->IsActive(); }
  // Gives the modes as texts and leaves out those that read "-". The ids "A", "-", "B" give two
  // choices with B at position 1, though its enum index is 2, so a choice must be passed on by
  // text, as ChangeMode does, and not by position. An object without an enum gives an empty list.
  std::vector<std::string> GetEnum() override {
    std::vector<std::string> out;
    if (EnumIf* e = o_->GetEnum())
      for (int16_t i = 0; i < e->GetIdCount(); ++i) {
        const std::string id = ordinaryText(e->GetIdByIndex(i), Separator::Point);
        if (id != "-") out.push_back(id);
      }
    return out;
  }
  // An object without a mode variable gives an empty text.
  std::string GetModeText() override { return o_->GetModeVar() ? o_->GetModeVar()->GetValAsStr() : std::string(); }
  bool ChangeMode(const std::string& mode) override { return o_->ChangeMode(mode); }
  bool IsValid() override { return o_->IsValid(); }
  std::vector<std::shared_ptr<LiveValueIf>> GetMetrics() override {
    std::vector<std::shared_ptr<LiveValueIf>> out;
    // Only a digital run object lists metrics; others give an empty list. The mode variable is
    // recognised by pointer and skipped, since GetModeText already delivers it.
    if (auto* dig = dynamic_cast<RunDigObj*>(o_.get()))
      for (const auto& entry : dig->GetMetrics())
        if (entry.item && entry.item != o_->GetModeVar()) out.push_back(live(entry.item));
    return out;
  }
  void Refresh(RefreshMgr& mgr) override { o_->Refresh(mgr); }

 protected:
  std::shared_ptr<RunObjCls> o_;
};

class RunAnaAdapter : public RunObjAdapter<RunAnaItemIf> {
 public:
  // The base is initialised before ana_, so it takes its copy of `o` before the move empties it.
  // Both pointers then own the same object, and ana_ only saves a cast.
  explicit RunAnaAdapter(std::shared_ptr<RunAnaObj> o) : RunObjAdapter(o), ana_(std::move(o)) {}
  bool HasManualMode() override { return ana_->HasManualMode(); }
  std::shared_ptr<LiveValueIf> GetOutput() override { return live(ana_->GetOutputVar()); }
  std::shared_ptr<LiveValueIf> GetManualSetp() override { return live(ana_->GetSetpVar()); }
  bool ValidateSetp(const std::string& text) override {
    // The parsed number is dropped; only the verdict counts here, and ChangeSetp parses the text
    // again.
    float value = 0;
    return ana_->ValidateSetp(text, value);
  }
  bool ChangeSetp(const std::string& text) override {
    float value = 0;
    // A rejected text stops at the && and never reaches the model's ChangeSetp; an accepted one is
    // passed on as the parsed float.
    return ana_->ValidateSetp(text, value) && ana_->ChangeSetp(value);
  }

 private:
  std::shared_ptr<RunAnaObj> ana_;
};

}  // namespace

// The interface is tried before the model class, so an object that implements it is used directly.
// A null or unrelated object gives null.
std::shared_ptr<ControllerSetIf> ControllerSetOf(const std::shared_ptr<ModelObject>& object) {
  if (auto own = std::dynamic_pointer_cast<ControllerSetIf>(object)) return own;
  if (auto set = std::dynamic_pointer_cast<ControllerSet>(object)) return std::make_shared<ControllerSetAdapter>(set);
  return nullptr;
}

std::shared_ptr<IoMetricsIf> IoMetricsOf(const std::shared_ptr<ModelObject>& object) {
  if (auto own = std::dynamic_pointer_cast<IoMetricsIf>(object)) return own;
  if (auto io = std::dynamic_pointer_cast<IoSet>(object)) return std::make_shared<IoAdapter>(io);
  return nullptr;
}

// Takes a raw pointer and keeps no hold on the object. Null, like an object of another class,
// gives an empty path.
std::string ProcPicPathOf(ModelObject* object) {
  if (auto* own = dynamic_cast<ProcPicSourceIf*>(object)) return own->GetProcPicPath();
  if (auto* sys = dynamic_cast<SysCfg*>(object)) return sys->GetProcPicPath();
  return {};
}

// An object with its own SubCategoriesIf answers alone. Otherwise the groups of an alarm set or a
// timegroup set are collected, alarm groups only as far as they are a CfgCatIf. Any other object,
// or null, has no subcategories.
std::vector<std::shared_ptr<CfgCatIf>> SubCategoriesOf(const std::shared_ptr<ModelObject>& object) {
  std::vector<std::shared_ptr<CfgCatIf>> out;
  if (auto* own = dynamic_cast<SubCategoriesIf*>(object.get())) return own->GetSubCategories();
  if (auto* alarms = dynamic_cast<AlarmSet*>(object.get()))
    for (const auto& group : alarms->GetAlarmGrps())
      if (auto cat = std::dynamic_pointer_cast<CfgCatIf>(group)) out.push_back(cat);
  if (auto* times = dynamic_cast<TimegroupSet*>(object.get()))
    for (const auto& group : times->GetTimegroups())
      if (group) out.push_back(group);
  return out;
}

std::shared_ptr<RunObjItemIf> RunObjOf(const std::shared_ptr<ModelObject>& object) {
  if (auto own = std::dynamic_pointer_cast<RunObjItemIf>(object)) return own;
  // Must come before the RunObjCls test: an analogue object is a RunObjCls too and would otherwise
  // get the plain adapter, which lacks RunAnaItemIf and with it the output and the manual set
  // point.
  if (auto ana = std::dynamic_pointer_cast<RunAnaObj>(object)) return std::make_shared<RunAnaAdapter>(ana);
  if (auto obj = std::dynamic_pointer_cast<RunObjCls>(object))
    return std::make_shared<RunObjAdapter<RunObjItemIf>>(obj);
  return nullptr;
}

// Reads the group's alarm list once and makes one point per entry in the same order. AlarmGroupsOf
// builds new groups on each call, so calling it again picks up a changed list.
AlarmGroupOfPoints::AlarmGroupOfPoints(std::shared_ptr<AlarmGroup> group) : group_(std::move(group)) {
  for (const auto& entry : group_->GetAlarms()) alarms_.push_back(std::make_shared<AlarmPoint>(entry.item));
}

std::string AlarmGroupOfPoints::GetLabel() { return group_->Label(); }

bool AlarmGroupOfPoints::IsActive() { return group_->IsActive(); }

// Anything but an alarm set gives an empty list.
std::vector<std::shared_ptr<AlarmGroupItem>> AlarmGroupsOf(const std::shared_ptr<ModelObject>& object) {
  std::vector<std::shared_ptr<AlarmGroupItem>> out;
  if (auto set = std::dynamic_pointer_cast<AlarmSet>(object))
    for (const std::shared_ptr<AlarmGroup>& group : set->GetAlarmGrps())
      out.push_back(std::make_shared<AlarmGroupOfPoints>(group));
  return out;
}

}  // namespace vek::halda::ViewModel
