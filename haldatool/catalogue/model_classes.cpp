// The model's own classes behind the tables' requests: what the program builds at start-up.
#include <cassert>

#include "haldacatalogue/model_parts.h"
#include "haldacore/tes_tool.h"
#include "haldamodel/ai_cfg.h"
#include "haldamodel/alarms.h"
#include "haldamodel/gen_cfg_cat.h"
#include "haldamodel/io_cfg.h"
#include "haldamodel/io_set.h"
#include "haldamodel/model_access.h"
#include "haldamodel/run_objs.h"
#include "haldamodel/sys_cfg.h"

namespace vek::halda {

namespace {

/// The object the tables made earlier, as the class it was made of.
template <class T>
T& as(ModelObject& object) {
  // The pointer form of dynamic_cast yields null on a mismatch, which the assertion can report;
  // the reference form would throw instead. Callers must pass an object that the matching New
  // method made.
  T* typed = dynamic_cast<T*>(&object);
  assert(typed && "an object of another class");
  return *typed;
}

// For callees that take a shared pointer: the result shares ownership with the argument. A null
// argument fails the same assertion as an object of another class.
template <class T>
std::shared_ptr<T> as(const std::shared_ptr<ModelObject>& object) {
  std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(object);
  assert(typed && "an object of another class");
  return typed;
}

// Holds no state of its own, so one instance can serve every caller. The New methods build the
// concrete class, run its Init where there is one to run, and return it by its base; the Add
// methods cast back to the concrete class before calling it.
class Classes final : public ModelParts {
 public:
  std::shared_ptr<CfgCatIf> NewSysCfg(int16_t image, const std::string& picture) override {
    auto cat = std::make_shared<SysCfg>();
    cat->Init(image, picture);
    return cat;
  }
  std::shared_ptr<CfgCatIf> NewIoCfg(int16_t image) override {
    auto cat = std::make_shared<IoCfg>();
    cat->Init(image);
    return cat;
  }
  std::shared_ptr<CfgCatIf> NewAiCfg(int16_t image) override {
    auto cat = std::make_shared<AiCfg>();
    cat->Init(image);
    return cat;
  }
  std::shared_ptr<ModelObject> NewGenCfgCatValidator() override { return std::make_shared<GenCfgCatValidator>(); }
  std::shared_ptr<CfgCatIf> NewGenCfgCat(const std::string& name, const std::string& label, int16_t image,
                                         const std::shared_ptr<ModelObject>& validator,
                                         const std::vector<std::shared_ptr<ParamGroup>>& groups) override {
    // Init comes before the groups, which are added in the order of the vector; an empty vector
    // gives a category without groups. The validator's cast is not asserted, so a null pointer or
    // an object without GenCfgCatValidatorIf reaches Init as null.
    auto cat = std::make_shared<GenCfgCat>();
    cat->Init(name, label, image, std::dynamic_pointer_cast<GenCfgCatValidatorIf>(validator));
    for (const std::shared_ptr<ParamGroup>& group : groups) cat->AddParamGroup(group);
    return cat;
  }

  std::shared_ptr<ModelObject> NewIoSet() override {
    auto set = std::make_shared<IoSet>();
    set->Init();
    return set;
  }
  void AddIoMetric(ModelObject& ioSet, const std::shared_ptr<TesVar>& metric, const std::string& key) override {
    as<IoSet>(ioSet).AddMetric(metric, key);
  }

  std::shared_ptr<ModelObject> NewAlarmSet() override {
    auto set = std::make_shared<AlarmSet>();
    set->Init();
    return set;
  }
  void AddAlarmSetParam(ModelObject& set, const std::shared_ptr<TesParam>& param) override {
    as<AlarmSet>(set).AddParam(param);
  }
  // The set is only called, so a reference is enough; the group is handed over, so it goes through
  // the overload that keeps shared ownership.
  void AddAlarmGroup(ModelObject& set, const std::shared_ptr<ModelObject>& group) override {
    as<AlarmSet>(set).AddAlarmGrp(as<AlarmGroup>(group));
  }
  // Left without Init on purpose of the interface: InitAlarm must follow before AddAlarmParam,
  // which puts the alarm's label before the parameter's, and before AddGroupAlarm, which goes by
  // the alarm's number.
  std::shared_ptr<ModelObject> NewAlarm() override { return std::make_shared<Alarm>(); }
  void InitAlarm(ModelObject& alarm, int16_t n) override { as<Alarm>(alarm).Init(n); }
  void AddAlarmParam(ModelObject& alarm, const std::shared_ptr<TesParam>& param) override {
    as<Alarm>(alarm).AddParam(param);
  }
  std::shared_ptr<ModelObject> NewAlarmGroup(const std::string& label, int16_t function) override {
    auto group = std::make_shared<AlarmGroup>();
    group->Init(label, function);
    return group;
  }
  void AddGroupAlarm(ModelObject& group, const std::shared_ptr<ModelObject>& alarm) override {
    as<AlarmGroup>(group).AddAlarm(as<Alarm>(alarm));
  }

  // mode, output and setpoint have the same type, as do activity and manualValue, so arguments in
  // the wrong order would still compile.
  std::shared_ptr<ModelObject> NewRunAnaObj(const std::string& name, const std::string& label,
                                            const std::shared_ptr<TesVar>& mode, const std::shared_ptr<TesVar>& output,
                                            const std::shared_ptr<TesVar>& setpoint,
                                            const std::shared_ptr<ValidatorIf>& validator, int16_t activity,
                                            int16_t manualValue) override {
    auto object = std::make_shared<RunAnaObj>();
    object->Init(name, label, mode, output, setpoint, validator, activity, manualValue);
    return object;
  }
  std::shared_ptr<ModelObject> NewRunDigObj(const std::string& name, const std::string& label,
                                            const std::shared_ptr<TesVar>& mode, const std::shared_ptr<TesVar>& output,
                                            int16_t activity) override {
    auto object = std::make_shared<RunDigObj>();
    object->Init(name, label, mode, output, activity);
    return object;
  }
};

// Looks everything up in the tool at each call, so it also finds objects the tool receives after
// this one was made. It keeps only a reference: the tool must outlive it.
class ToolAccess final : public ModelAccess {
 public:
  explicit ToolAccess(TesTool& tool) : tool_(tool) {}
  // Numbers outside 0 to kParamCount - 1 give null here and are not passed on to the tool.
  std::shared_ptr<TesParam> GetParam(int number) override {
    return number >= 0 && number < TesTool::kParamCount ? tool_.GetParam(number) : nullptr;
  }
  // Gives null, without an assertion, when the tool has no I/O configuration or holds one of
  // another class; callers have to allow for that. GetAlarmSet works the same way.
  std::shared_ptr<IoCfg> GetIoCfg() override { return std::dynamic_pointer_cast<IoCfg>(tool_.GetIoCfg()); }
  std::shared_ptr<AlarmSet> GetAlarmSet() override { return std::dynamic_pointer_cast<AlarmSet>(tool_.GetAlarmSet()); }

 private:
  TesTool& tool_;
};

}  // namespace

std::unique_ptr<ModelAccess> NewToolModelAccess(TesTool& tool) { return std::make_unique<ToolAccess>(tool); }

// The instance is made on the first call and lasts until the program ends, so its address may be
// kept, for example as the parts of a TablesHost.
ModelParts& ModelClasses() {
  static Classes classes;
  return classes;
}

}  // namespace vek::halda
