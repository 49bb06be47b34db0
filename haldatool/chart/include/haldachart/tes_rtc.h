// The controller variable as a chart signal (`TesRTCSignal`) and the manager of the open
// charts (`TesRTCMgr`).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "haldachart/chart_model.h"
#include "haldamodel/value.h"

class QWidget;

namespace vek::halda {
class TesParam;
}

namespace vek::halda::chart {

class FormRealTimeChart;

/// How a signal reads its controller variable: the tool's controller object
/// (`Module.ReadVarByName`), or what a test installs.
class ChartVarReader {
 public:
  virtual ~ChartVarReader() = default;
  virtual bool ReadVarByName(const std::string& name, Variant& value, uint32_t inFlags);
};
void SetChartVarReader(ChartVarReader* reader);

class TesRTCSignal : public RTCSignal {
 public:
  void Init(const std::string& label, const std::string& name, const std::string& unit);
  std::string Label() const override { return label_; }
  std::string Unit() const override { return unit_; }
  const std::string& Name() const { return name_; }
  bool Sample(double& newValue) override;

 private:
  std::string label_, name_, unit_;
};

namespace TesRTCMgr {
/// The open charts in the order they were opened.
const std::vector<FormRealTimeChart*>& Charts();
std::shared_ptr<TesRTCSignal> NewSignal(const std::string& label, const std::string& name, const std::string& unit);
/// A parameter as a signal; null for none.
std::shared_ptr<RTCSignal> CreateSignal(const TesParam* param);
/// Any live value with GetLabel, GetName and GetUnit as a signal.
template <class Var>
std::shared_ptr<RTCSignal> CreateSignalOfVar(const Var* var) {
  if (!var) return nullptr;
  return NewSignal(var->GetLabel(), var->GetName(), var->GetUnit());
}
FormRealTimeChart* NewChart();
void CloseAllCharts();
void RemoveChart(FormRealTimeChart* rtc);
void Browse(FormRealTimeChart* rtc);
}  // namespace TesRTCMgr

}  // namespace vek::halda::chart
