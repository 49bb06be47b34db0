// The live I/O values and the refresh job that reads metrics from the controller.
#include "haldamodel/io_set.h"

#include "haldamodel/alarms.h"
#include "haldamodel/io_cfg.h"
#include "haldamodel/job_services.h"
#include "haldamodel/model_access.h"
#include "haldamodel/services.h"
#include "vekglib/messages.h"

namespace vek::halda {

namespace {

/// Connection flags: bit 31 keeps a failed connection quiet.
constexpr int32_t kQuiet = int32_t(0x80000000u);
/// The rights level that asks for none.
constexpr int16_t kNoRights = 5;
/// The view's update code after a refresh.
constexpr int16_t kUpdateValues = 1;

}  // namespace

// ---- RefreshMgr

void RefreshMgr::AddMetric(const std::shared_ptr<TesVar>& m) {
  // Inactive metrics never enter the list, so a refresh neither reads nor resets them.
  if (m && m->IsActive()) metrics_.push_back(m);
}

void RefreshMgr::AddMetrics(const std::vector<std::shared_ptr<TesVar>>& metrics) {
  for (const std::shared_ptr<TesVar>& m : metrics) AddMetric(m);
}

bool RefreshMgr::Refresh(bool msgFlg) {
  JobControllerIf& controller = JobController();
  JobViewIf& view = JobView();
  bool ok = controller.Connect(kNoRights, msgFlg ? 0 : kQuiet);
  if (ok) {
    // The sum alarm joins once the connection stands and is therefore read after the metrics added
    // before.
    if (const std::shared_ptr<AlarmSet> alarms = TheModel().GetAlarmSet()) AddMetric(alarms->GetSumAlarmVar());
    if (!metrics_.empty()) {
      view.SetBusy(true);
      view.StartProgress(Texts().GetText(IoSet::kTextRefreshProgress), int32_t(metrics_.size()));
      for (const std::shared_ptr<TesVar>& m : metrics_) {
        view.StepProgress();
        // Reset comes before the read and also for metrics after a failed one, so no old value
        // stays on show. The loop runs on to the end without reading further.
        m->Reset();
        if (!ok) continue;
        Variant value;
        // The value is read into a local first; a failed read leaves the metric reset.
        ok = controller.ReadVarByName(m->GetName(), value);
        if (ok) m->Value = value;
      }
      view.EndProgress();
      view.SetBusy(false);
    }
  } else {
    for (const std::shared_ptr<TesVar>& m : metrics_) m->Reset();
  }
  // The view is updated after failure too, to show the reset values.
  view.UpdateView(kUpdateValues, {});
  return ok;
}

// ---- IoSet

bool IoSet::AddMetric(const std::shared_ptr<TesVar>& m, const std::string& key) { return metrics_.Add(m, key); }

std::shared_ptr<TesVar> IoSet::GetMetric(const std::string& key) const {
  std::shared_ptr<TesVar> m = metrics_.Find(key);
  // An unknown key asserts and gives null, which callers must test.
  if (!m) VEKmsgAssert(("IoSet.GetMetric: no metric '" + key + "'").c_str(), 0);
  return m;
}

void IoSet::Refresh(RefreshMgr& mgr) {
  const IoCounts n = IoCfg::CountsOf(IoCfg::CurrentModel());
  // Keys count from 1. Universal channels are asked for in both forms: model 6301 asks for AI1,
  // UAI1, DI1, DI2, UDI1, UAO1, UAO2, DO1, UDO1 and UDO2.
  auto add = [&](const char* prefix, int count) {
    for (int i = 1; i <= count; ++i)
      if (std::shared_ptr<TesVar> m = GetMetric(prefix + std::to_string(i))) mgr.AddMetric(m);
  };
  add("AI", n.ai);
  add("UAI", n.ui);
  add("DI", n.di);
  add("UDI", n.ui);
  add("AO", n.ao);
  add("UAO", n.uo);
  add("DO", n.dout);
  add("UDO", n.uo);
}

}  // namespace vek::halda
