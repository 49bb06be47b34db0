// Model objects of a test that keep what the tables gave them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "haldacatalogue/model_parts.h"

namespace halda_test {

using namespace vek::halda;

// Stands in for every category class, with kind telling which one was asked for. It stores what
// the factory was given, answers Label and Image from that whatever the key, and ignores the
// remaining calls.
class FakeCategory : public CfgCatIf, public ConfigurableIf, public StorableIf, public SynchableIf, public PrintableIf {
 public:
  // Only NewSysCfg fills picture, and only NewGenCfgCat fills name, label, validator and groups;
  // for the other kinds they stay empty.
  std::string kind, name, label, picture;
  int16_t image = 0;
  std::shared_ptr<ModelObject> validator;
  std::vector<std::shared_ptr<ParamGroup>> groups;

  std::string Label(const std::string&) override { return label; }
  int16_t Image(const std::string&) override { return image; }
  void OnShow(const std::string&, PropCtrl*) override {}
  void OnSelect(const std::string&, PropCtrl*, PropItem*, PropItem*) override {}
  void OnChange(const std::string&, PropCtrl*, PropItem*) override {}
  void UndoChange(const std::string&, PropCtrl*, PropItem*) override {}
  // Accepts any input, so a fake category never blocks a change.
  bool Validate(const std::string&, PropCtrl*) override { return true; }
  void OnUpdate(const std::string&, PropCtrl*) override {}
  int16_t OnCmd(const std::string&, PropCtrl*, PropItem*, int16_t) override { return 0; }
  void ClearConfig(bool) override {}
  void ReadConfig(VEKINTPHANDLE) override {}
  void SaveConfig(VEKINTPHANDLE) override {}
  void SynchCfg(SynchCfgMgr&, const std::string&) override {}
  void PrintCfg(PrintGroup&, const std::string&) override {}
};

// Serves for analogue and digital run objects alike, told apart by kind.
class FakeRunObj : public ConfigurableIf, public StorableIf, public RefreshableIf, public PrintableIf {
 public:
  std::string kind, name, label;
  // The setpoint, like the validator and the manual value below, is set for RunAnaObj only; in a
  // RunDigObj it stays null.
  std::shared_ptr<TesVar> mode, output, setpoint;
  std::shared_ptr<ValidatorIf> validator;
  int16_t activity = 0, manualValue = 0;

  void ClearConfig(bool) override {}
  void ReadConfig(VEKINTPHANDLE) override {}
  void SaveConfig(VEKINTPHANDLE) override {}
  void Refresh(RefreshMgr&) override {}
  void PrintCfg(PrintGroup&, const std::string&) override {}
};

struct FakeAlarm : ModelObject {
  // Stays -1 until InitAlarm runs, which keeps an alarm never initialised apart from alarm 0.
  int n = -1;
  std::vector<std::shared_ptr<TesParam>> params;
};
struct FakeAlarmGroup : ModelObject {
  std::string label;
  int16_t function = 0;
  // Holds the objects themselves in the order they were added, so a test can compare them by
  // pointer with those of the tables.
  std::vector<std::shared_ptr<ModelObject>> alarms;
};
struct FakeAlarmSet : ModelObject {
  std::vector<std::shared_ptr<TesParam>> params;
  std::vector<std::shared_ptr<ModelObject>> groups;
};
struct FakeIoSet : ModelObject {
  // Every key in call order, repeats included, next to the collection that finds a metric by its
  // key.
  std::vector<std::string> keys;
  KeyedCollection<TesVar> metrics;
};

// Factory that the tables build their objects through, so a test can look at what they passed.
// Objects come back as ModelObject references and are cast to the fake class; the reference cast
// throws std::bad_cast for an object of the wrong class, so a mix-up ends the test instead of
// going unnoticed.
class FakeParts : public ModelParts {
 public:
  std::shared_ptr<CfgCatIf> NewSysCfg(int16_t image, const std::string& picture) override {
    auto c = category("SysCfg", image);
    c->picture = picture;
    return c;
  }
  std::shared_ptr<CfgCatIf> NewIoCfg(int16_t image) override { return category("IoCfg", image); }
  std::shared_ptr<CfgCatIf> NewAiCfg(int16_t image) override { return category("AiCfg", image); }
  // Makes a new object per call. Only its identity matters, so a plain FakeAlarm does; with the
  // counter a test can tell one shared validator from several.
  std::shared_ptr<ModelObject> NewGenCfgCatValidator() override {
    ++validators;
    return std::make_shared<FakeAlarm>();
  }
  // Keeps the validator by shared pointer, so its identity can be checked, and copies the list of
  // groups, though not the groups.
  std::shared_ptr<CfgCatIf> NewGenCfgCat(const std::string& name, const std::string& label, int16_t image,
                                         const std::shared_ptr<ModelObject>& validator,
                                         const std::vector<std::shared_ptr<ParamGroup>>& groups) override {
    auto c = category("GenCfgCat", image);
    c->name = name;
    c->label = label;
    c->validator = validator;
    c->groups = groups;
    return c;
  }
  std::shared_ptr<ModelObject> NewIoSet() override { return std::make_shared<FakeIoSet>(); }
  void AddIoMetric(ModelObject& ioSet, const std::shared_ptr<TesVar>& metric, const std::string& key) override {
    auto& set = dynamic_cast<FakeIoSet&>(ioSet);
    // Recorded before the collection sees the metric, so keys does not depend on how the
    // collection treats a repeated key.
    set.keys.push_back(key);
    set.metrics.Add(metric, key);
  }
  std::shared_ptr<ModelObject> NewAlarmSet() override { return std::make_shared<FakeAlarmSet>(); }
  void AddAlarmSetParam(ModelObject& set, const std::shared_ptr<TesParam>& param) override {
    dynamic_cast<FakeAlarmSet&>(set).params.push_back(param);
  }
  void AddAlarmGroup(ModelObject& set, const std::shared_ptr<ModelObject>& group) override {
    dynamic_cast<FakeAlarmSet&>(set).groups.push_back(group);
  }
  // Counts the alarms made. The number arrives later through InitAlarm and the parameters through
  // AddAlarmParam.
  std::shared_ptr<ModelObject> NewAlarm() override {
    ++alarmsMade;
    return std::make_shared<FakeAlarm>();
  }
  void InitAlarm(ModelObject& alarm, int16_t n) override { dynamic_cast<FakeAlarm&>(alarm).n = n; }
  void AddAlarmParam(ModelObject& alarm, const std::shared_ptr<TesParam>& param) override {
    dynamic_cast<FakeAlarm&>(alarm).params.push_back(param);
  }
  std::shared_ptr<ModelObject> NewAlarmGroup(const std::string& label, int16_t function) override {
    auto g = std::make_shared<FakeAlarmGroup>();
    g->label = label;
    g->function = function;
    return g;
  }
  void AddGroupAlarm(ModelObject& group, const std::shared_ptr<ModelObject>& alarm) override {
    dynamic_cast<FakeAlarmGroup&>(group).alarms.push_back(alarm);
  }
  std::shared_ptr<ModelObject> NewRunAnaObj(const std::string& name, const std::string& label,
                                            const std::shared_ptr<TesVar>& mode, const std::shared_ptr<TesVar>& output,
                                            const std::shared_ptr<TesVar>& setpoint,
                                            const std::shared_ptr<ValidatorIf>& validator, int16_t activity,
                                            int16_t manualValue) override {
    // The common fields are filled by the helper, the three that only analogue objects have are
    // added here.
    auto r = runObj("RunAnaObj", name, label, mode, output, activity);
    r->setpoint = setpoint;
    r->validator = validator;
    r->manualValue = manualValue;
    return r;
  }
  std::shared_ptr<ModelObject> NewRunDigObj(const std::string& name, const std::string& label,
                                            const std::shared_ptr<TesVar>& mode, const std::shared_ptr<TesVar>& output,
                                            int16_t activity) override {
    return runObj("RunDigObj", name, label, mode, output, activity);
  }

  // Run from zero for each FakeParts and are never reset, so they cover everything built through
  // that object.
  int validators = 0, alarmsMade = 0;

 private:
  // Returns the concrete type, so the caller can fill further fields before passing the object on
  // as CfgCatIf.
  static std::shared_ptr<FakeCategory> category(const std::string& kind, int16_t image) {
    auto c = std::make_shared<FakeCategory>();
    c->kind = kind;
    c->image = image;
    return c;
  }
  // Leaves setpoint, validator and manualValue at their defaults, which is all a digital object
  // needs.
  static std::shared_ptr<FakeRunObj> runObj(const std::string& kind, const std::string& name, const std::string& label,
                                            const std::shared_ptr<TesVar>& mode, const std::shared_ptr<TesVar>& output,
                                            int16_t activity) {
    auto r = std::make_shared<FakeRunObj>();
    r->kind = kind;
    r->name = name;
    r->label = label;
    r->mode = mode;
    r->output = output;
    r->activity = activity;
    return r;
  }
};

}  // namespace halda_test
