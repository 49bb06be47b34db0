// Controller variables as chart signals and the manager of the open charts.
#include "haldachart/tes_rtc.h"

#include <algorithm>

#include "haldachart/real_time_chart.h"
#include "haldachart/rtc_dialogs.h"
#include "haldacomm/module.h"
#include "haldamodel/tes_param.h"

namespace vek::halda::chart {

namespace {
// Makes chart signals out of controller variables and keeps the list of open charts. A signal
// stores only the variable's name and reads it anew at each Sample, through the installed reader
// or else through defaultReader, which asks the module. NewChart enters a chart in the list, and
// RemoveChart or CloseAllCharts takes it out again; the list holds plain pointers and does not own
// the charts.
ChartVarReader defaultReader;
ChartVarReader* installedReader = nullptr;
std::vector<FormRealTimeChart*> charts;
}  // namespace

bool ChartVarReader::ReadVarByName(const std::string& name, Variant& value, uint32_t inFlags) {
  return TheModule().ReadVarByName(name, value, inFlags);
}

// The reader is not owned and must outlive its use; null brings the default reader back.
void SetChartVarReader(ChartVarReader* reader) { installedReader = reader; }

void TesRTCSignal::Init(const std::string& label, const std::string& name, const std::string& unit) {
  label_ = label;
  name_ = name;
  unit_ = unit;
}

bool TesRTCSignal::Sample(double& newValue) {
  Variant value;
  ChartVarReader& reader = installedReader ? *installedReader : defaultReader;
  // Bit 31: a failed read shows no message; the connection's status still follows it.
  if (!reader.ReadVarByName(name_, value, kNoLostMessage)) return false;
  // Any Boolean whose number is not zero plots as exactly 1.
  if (value.kind() == VariantKind::Boolean) {
    newValue = value.number().value_or(0) != 0 ? 1.0 : 0.0;
    return true;
  }
  const auto number = value.number();
  // A value without a number counts as a failed sample, and newValue stays untouched.
  if (!number) return false;
  newValue = *number;
  return true;
}

namespace TesRTCMgr {

const std::vector<FormRealTimeChart*>& Charts() { return charts; }

std::shared_ptr<TesRTCSignal> NewSignal(const std::string& label, const std::string& name, const std::string& unit) {
  auto signal = std::make_shared<TesRTCSignal>();
  signal->Init(label, name, unit);
  return signal;
}

std::shared_ptr<RTCSignal> CreateSignal(const TesParam* param) {
  if (!param) return nullptr;
  return NewSignal(param->GetLabel(0), param->GetName(), param->GetUnit());
}

FormRealTimeChart* NewChart() {
  auto* chart = new FormRealTimeChart;
  chart->setAttribute(Qt::WA_DeleteOnClose, true);
  charts.push_back(chart);
  return chart;
}

void CloseAllCharts() {
  // The front is fetched anew each time, because closing a chart can shorten the list through
  // RemoveChart and would invalidate an iterator.
  while (!charts.empty()) {
    FormRealTimeChart* first = charts.front();
    const size_t before = charts.size();
    first->CloseChart();
    // A chart opened without this manager as its client does not report its closing.
    if (charts.size() == before && charts.front() == first) charts.erase(charts.begin());
    first->deleteLater();
  }
}

void RemoveChart(FormRealTimeChart* rtc) {
  auto it = std::find(charts.begin(), charts.end(), rtc);
  if (it != charts.end()) charts.erase(it);
}

void Browse(FormRealTimeChart* rtc) {
  // The browser lives on the stack, which works because ShowDlg returns only after the dialog has
  // closed.
  FormRTCBrowser browser(rtc);
  browser.RTC = rtc;
  browser.ShowDlg(rtc);
}

}  // namespace TesRTCMgr

}  // namespace vek::halda::chart
