// Scripted control loops for the controller and system views: live values, a setpoint curve, a
// controller and the controller set.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "haldamodel/synch_cfg.h"
#include "haldaui/controller_if.h"

namespace vek::halda::uitest {

// Answers the interfaces of the controller and system views from plain public members, so a test
// sets up a control loop by assigning fields and sees what a view did by reading them back. Live
// values sit at the bottom; controllers, the controller set and the I/O set hand them out in
// lists. Those lists are returned as copies, but the objects in them are shared, so a later change
// to a value is seen by whoever holds it. Calls of interest leave a trace in counters such as
// refreshes or logs such as synchs. A digital run object wraps an analogue one and passes its item
// calls on.
class FakeValue : public LiveValueIf {
 public:
  FakeValue(std::string label, bool applicable = true, std::string value = "21.5 C")
      : label_(std::move(label)), value_(std::move(value)), applicable_(applicable) {}
  bool IsApplicable() override { return applicable_; }
  std::string GetName() override { return "Var" + label_; }
  std::string GetLabel() override { return label_; }
  std::string GetUnit() override { return "C"; }
  std::string GetDescr() override { return label_ + " help"; }
  std::string GetValAsStr() override { return value_; }
  // Open to change from outside; ChangeSetp() of the run object rewrites value_ of its set point
  // this way.
  std::string label_, value_;
  bool applicable_;
};

class FakeCurve : public SetpCurveIf {
 public:
  FakeCurve() {
    // x runs from -20 to 15 in steps of 5 while y falls from 22 to 15, so index 2 is the point
    // (-10, 20). The points lie within the reported limits of 15 and 25.
    for (int i = 0; i < 8; ++i) points[size_t(i)] = {float(-20 + 5 * i), float(22 - i)};
  }
  bool IsApplicable() override { return applicable; }
  std::string Label() override { return "Compensation"; }
  std::string GetDescr() override { return "Outdoor compensation"; }
  float MaxY() override { return 25; }
  float MinY() override { return 15; }
  bool IsFloat() override { return true; }
  // The index counts from 0 and must lie in 0 to 7, the bounds of the array. Reading raises the
  // counter, SetPoint() leaves it alone.
  void GetPoint(int i, float& x, float& y) override {
    ++reads;
    x = points[size_t(i)].first;
    y = points[size_t(i)].second;
  }
  void SetPoint(int i, float x, float y) override { points[size_t(i)] = {x, y}; }
  std::array<std::pair<float, float>, 8> points;
  bool applicable = true;
  int reads = 0;
};

// Starts with empty lists and no curve, so a new controller has just its name and applicability
// until a test fills it.
class FakeController : public ControllerIf, public SynchableIf {
 public:
  explicit FakeController(std::string name, bool applicable = true) : name_(std::move(name)), applicable_(applicable) {}
  bool IsApplicable() override { return applicable_; }
  std::string Name() override { return name_; }
  std::vector<std::shared_ptr<LiveValueIf>> GetMetrics() override { return metrics; }
  std::vector<std::shared_ptr<TesParam>> GetUserParams() override { return params; }
  // Follows the pointer, so the answer agrees with GetSetpCurve(), which gives null when there is
  // no curve. A curve that is present but not applicable still counts as one.
  bool HasSetpointCurve() override { return curve != nullptr; }
  std::shared_ptr<SetpCurveIf> GetSetpCurve() override { return curve; }
  std::vector<std::shared_ptr<LiveValueIf>> GetActuals() override { return actuals; }
  std::vector<std::shared_ptr<LiveValueIf>> GetSetpoints() override { return setpoints; }
  std::vector<std::shared_ptr<LiveValueIf>> GetOutputs() override { return outputs; }
  // Logs the filter in call order and leaves the manager untouched.
  void SynchCfg(SynchCfgMgr&, const std::string& filter) override { synchs.push_back(filter); }

  std::string name_;
  bool applicable_;
  std::vector<std::shared_ptr<LiveValueIf>> metrics, actuals, setpoints, outputs;
  std::vector<std::shared_ptr<TesParam>> params;
  // Held by its concrete type so that tests reach points and applicable directly.
  std::shared_ptr<FakeCurve> curve;
  std::vector<std::string> synchs;
};

class FakeControllerSet : public ControllerSetIf, public RefreshableIf, public SynchableIf {
 public:
  std::vector<std::shared_ptr<LiveValueIf>> GetMetrics() override { return metrics; }
  std::vector<std::shared_ptr<TesParam>> GetParams() override { return params; }
  std::vector<std::shared_ptr<ControllerIf>> GetControllers() override {
    // Built anew on each call, because a vector of FakeController pointers does not convert to one
    // of ControllerIf pointers. The iterator pair converts element by element, and the controllers
    // stay shared.
    return {controllers.begin(), controllers.end()};
  }
  // The count tells a test whether a refresh got as far as the set.
  void Refresh(RefreshMgr&) override { ++refreshes; }
  void SynchCfg(SynchCfgMgr&, const std::string& filter) override { synchs.push_back(filter); }

  std::vector<std::shared_ptr<LiveValueIf>> metrics;
  std::vector<std::shared_ptr<TesParam>> params;
  std::vector<std::shared_ptr<FakeController>> controllers;
  std::vector<std::string> synchs;
  int refreshes = 0;
};

}  // namespace vek::halda::uitest

#include "haldaui/system_views.h"

namespace vek::halda::uitest {

/// The I/O set: live values of the configured channels.
class FakeIoSet : public IoMetricsIf, public RefreshableIf {
 public:
  std::vector<std::shared_ptr<LiveValueIf>> GetInputMetrics() override { return inputs; }
  std::vector<std::shared_ptr<LiveValueIf>> GetOutputMetrics() override { return outputs; }
  void Refresh(RefreshMgr&) override { ++refreshes; }
  std::vector<std::shared_ptr<LiveValueIf>> inputs, outputs;
  int refreshes = 0;
};

/// An analogue run object in automatic or manual mode, or a digital one.
class FakeRunObj : public RunAnaItemIf,
                   public ConfigurableIf,
                   public StorableIf,
                   public RefreshableIf,
                   public PrintableIf {
 public:
  // The analogue flag decides whether GetOutput() and GetManualSetp() hand out their values or
  // null. The mode starts as Auto either way.
  FakeRunObj(std::string label, bool analogue, bool active = true)
      : label_(std::move(label)), analogue_(analogue), active_(active) {}
  std::string GetLabel() override { return label_; }
  bool IsActive() override { return active_; }
  std::vector<std::string> GetEnum() override { return {"Auto", "Manual", "Off"}; }
  std::string GetModeText() override { return mode; }
  // Takes the text as it comes, without comparing it with GetEnum(). After a change to "Manual",
  // GetModeText() returns that text and HasManualMode() is true.
  bool ChangeMode(const std::string& m) override {
    changes.push_back(m);
    mode = m;
    return true;
  }
  bool IsValid() override { return true; }
  std::vector<std::shared_ptr<LiveValueIf>> GetMetrics() override { return metrics; }
  bool HasManualMode() override { return mode == "Manual"; }
  // The output value exists even in a digital object, but is withheld here, so a caller has to
  // test the pointer.
  std::shared_ptr<LiveValueIf> GetOutput() override { return analogue_ ? output : nullptr; }
  std::shared_ptr<LiveValueIf> GetManualSetp() override { return analogue_ ? setp : nullptr; }
  // The text is logged before it is judged, so refused ones are on record too. "40.5" passes,
  // while "-5" and an empty text do not.
  bool ValidateSetp(const std::string& text) override {
    validated.push_back(text);
    return text.find_first_not_of("0123456789.") == std::string::npos && !text.empty();
  }
  // Does no check of its own; that is the part of ValidateSetp(). A text of "35" is logged as
  // given, and the set point then reads "35 %".
  bool ChangeSetp(const std::string& text) override {
    setpoints.push_back(text);
    setp->value_ = text + " %";
    return true;
  }
  void ClearConfig(bool) override {}
  void ReadConfig(VEKINTPHANDLE) override {}
  void SaveConfig(VEKINTPHANDLE) override {}
  void Refresh(RefreshMgr&) override {}
  void PrintCfg(PrintGroup&, const std::string&) override {}

  std::string label_, mode = "Auto";
  bool analogue_, active_;
  std::shared_ptr<FakeValue> output = std::make_shared<FakeValue>("Output", true, "40 %");
  std::shared_ptr<FakeValue> setp = std::make_shared<FakeValue>("Manual set point", true, "30 %");
  std::vector<std::shared_ptr<LiveValueIf>> metrics;
  // Each log is in call order. The validated one can be longer than setpoints, as a refused text
  // need not be followed by a change.
  std::vector<std::string> changes, validated, setpoints;
};

/// A digital run object: the same object without the analogue side.
class FakeDigObj : public RunObjItemIf, public ConfigurableIf, public StorableIf, public RefreshableIf {
 public:
  void ClearConfig(bool) override {}
  void ReadConfig(VEKINTPHANDLE) override {}
  void SaveConfig(VEKINTPHANDLE) override {}
  void Refresh(RefreshMgr&) override {}
  // The wrapped object must not be null. A test can keep its own pointer to it and read the logs
  // after a view has worked through the wrapper.
  explicit FakeDigObj(std::shared_ptr<FakeRunObj> object) : obj(std::move(object)) {}
  std::string GetLabel() override { return obj->GetLabel(); }
  bool IsActive() override { return obj->IsActive(); }
  std::vector<std::string> GetEnum() override { return obj->GetEnum(); }
  std::string GetModeText() override { return obj->GetModeText(); }
  // Ends up in the mode and the changes log of the wrapped object, so the two cannot disagree
  // about the mode.
  bool ChangeMode(const std::string& m) override { return obj->ChangeMode(m); }
  bool IsValid() override { return obj->IsValid(); }
  std::vector<std::shared_ptr<LiveValueIf>> GetMetrics() override { return obj->GetMetrics(); }
  std::shared_ptr<FakeRunObj> obj;
};

}  // namespace vek::halda::uitest
