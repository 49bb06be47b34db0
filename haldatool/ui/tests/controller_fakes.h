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
  std::string label_, value_;
  bool applicable_;
};

class FakeCurve : public SetpCurveIf {
 public:
  FakeCurve() {
    for (int i = 0; i < 8; ++i) points[size_t(i)] = {float(-20 + 5 * i), float(22 - i)};
  }
  bool IsApplicable() override { return applicable; }
  std::string Label() override { return "Compensation"; }
  std::string GetDescr() override { return "Outdoor compensation"; }
  float MaxY() override { return 25; }
  float MinY() override { return 15; }
  bool IsFloat() override { return true; }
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

class FakeController : public ControllerIf, public SynchableIf {
 public:
  explicit FakeController(std::string name, bool applicable = true) : name_(std::move(name)), applicable_(applicable) {}
  bool IsApplicable() override { return applicable_; }
  std::string Name() override { return name_; }
  std::vector<std::shared_ptr<LiveValueIf>> GetMetrics() override { return metrics; }
  std::vector<std::shared_ptr<TesParam>> GetUserParams() override { return params; }
  bool HasSetpointCurve() override { return curve != nullptr; }
  std::shared_ptr<SetpCurveIf> GetSetpCurve() override { return curve; }
  std::vector<std::shared_ptr<LiveValueIf>> GetActuals() override { return actuals; }
  std::vector<std::shared_ptr<LiveValueIf>> GetSetpoints() override { return setpoints; }
  std::vector<std::shared_ptr<LiveValueIf>> GetOutputs() override { return outputs; }
  void SynchCfg(SynchCfgMgr&, const std::string& filter) override { synchs.push_back(filter); }

  std::string name_;
  bool applicable_;
  std::vector<std::shared_ptr<LiveValueIf>> metrics, actuals, setpoints, outputs;
  std::vector<std::shared_ptr<TesParam>> params;
  std::shared_ptr<FakeCurve> curve;
  std::vector<std::string> synchs;
};

class FakeControllerSet : public ControllerSetIf, public RefreshableIf, public SynchableIf {
 public:
  std::vector<std::shared_ptr<LiveValueIf>> GetMetrics() override { return metrics; }
  std::vector<std::shared_ptr<TesParam>> GetParams() override { return params; }
  std::vector<std::shared_ptr<ControllerIf>> GetControllers() override {
    return {controllers.begin(), controllers.end()};
  }
  void Refresh(RefreshMgr&) override { ++refreshes; }
  void SynchCfg(SynchCfgMgr&, const std::string& filter) override { synchs.push_back(filter); }

  std::vector<std::shared_ptr<LiveValueIf>> metrics;
  std::vector<std::shared_ptr<TesParam>> params;
  std::vector<std::shared_ptr<FakeController>> controllers;
  std::vector<std::string> synchs;
  int refreshes = 0;
};

}  // namespace vek::halda::uitest
