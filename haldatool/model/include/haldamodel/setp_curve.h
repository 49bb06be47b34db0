// A control loop's setpoint curve: a short table of points whose coordinates are consecutive
// catalogue parameters, stored, synchronised, cleared and printed as those parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "haldamodel/model_if.h"

namespace vek::halda {

class SetpCurve : public ApplicIf, public ConfigurableIf, public StorableIf, public SynchableIf, public PrintableIf {
 public:
  std::string Label;
  int16_t MinY = 10;
  int16_t MaxY = 90;

  /// Point i has its X value in parameter `pidXVals` + i and its Y value in `pidYVals` + i.
  void Init(const std::string& label, int16_t PointCount, int16_t pidXVals, int16_t pidYVals);
  void SetYRange(int16_t minY, int16_t maxY);
  void SetApplicPolicy(std::shared_ptr<ApplicIf> ap);
  /// True without a policy, else the policy's answer.
  bool IsApplicable() override;
  int16_t GetPointCount() const { return pointCount_; }
  /// The values of point `index` as single reals; false, an assertion message and both 0 for an
  /// index outside 0 to the point count - 1 (it would reach the parameters after the curve's).
  bool GetPoint(int16_t index, float& x, float& y);
  /// Stores both values as single reals, unchecked against validators and the Y range; false,
  /// an assertion message and nothing changed for an index outside the points.
  bool SetPoint(int16_t index, float x, float y);
  std::string GetDescr() const { return Label; }
  /// Point 0's X parameter holds a real.
  bool IsFloat();

  void ClearConfig(bool childrenFlg) override;
  /// `hIntp` is the owning loop's section.
  void ReadConfig(VEKINTPHANDLE hIntp) override;
  void SaveConfig(VEKINTPHANDLE hIntp) override;
  void SynchCfg(SynchCfgMgr& mgr, const std::string& Filter) override;
  /// Only when applicable: a group headed by the label with both coordinates of every point.
  void PrintCfg(PrintGroup& grp, const std::string& Aspect) override;

 private:
  /// Each point's X then Y parameter, in point order.
  template <class Step>
  void forEachParam(Step step);
  bool inRange(int16_t index, const char* operation) const;

  int16_t pointCount_ = 0;
  int16_t firstX_ = 0;
  int16_t firstY_ = 0;
  std::shared_ptr<ApplicIf> policy_;
};

}  // namespace vek::halda
