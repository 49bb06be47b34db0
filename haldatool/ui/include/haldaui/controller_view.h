// Tab 1: the control loops of the room controller in one property list: the general values and
// parameters, then for each applicable controller its live values, its setpoint parameters and
// its setpoint curve. Expanded groups are remembered in section "ControllerView".
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "haldachart/chart_model.h"
#include "haldaui/controller_if.h"
#include "haldaui/prop_list_ctrl.h"
#include "haldaui/view_if.h"

namespace vek::halda {

class TesToolView;

class ControllerView : public ViewIf {
 public:
  /// Makes `CtrlPropList` on the page.
  ControllerView(TesToolView& chrome, QWidget* page);
  ~ControllerView() override;

  void OnInit() override;
  void OnOpen() override {}
  void OnClose() override {}
  void OnShow() override;
  void OnHide(bool& Cancel) override;
  void OnUpdate(int16_t Hint, const ViewArgs& HintData) override;
  int32_t OnCmd(int16_t Cmd, const ViewArgs& CmdData) override;

  void OnChange(PropListItem* item, const std::string& PropertyName);
  void OnAfterEdit(PropListItem* item, bool& cancel);
  void Browse(PropListItem* item);

  void FillList();
  void UpdateValues();
  bool ApplyItem(PropListItem* item);
  bool SaveAndValidate();
  void OpenChart(ControllerIf& controller);
  void Layout();

  /// The owner the chart windows report to (default: one that closes and browses through the
  /// chart manager).
  void SetChartClient(chart::RTCClient* client) { chartClient_ = client; }
  PropListCtrl* List() const { return list_; }
  bool PendingEdit() const { return pending_; }
  bool EventsEnabled() const { return eventsEnabled_; }

 private:
  std::shared_ptr<ControllerSetIf> controllerSet() const;
  RefreshableIf* refreshable() const;
  template <class Step>
  void quiet(Step step) {
    const bool was = eventsEnabled_;
    eventsEnabled_ = false;
    step();
    eventsEnabled_ = was;
  }

  TesToolView& chrome_;
  PropListCtrl* list_;
  bool eventsEnabled_ = true;
  bool pending_ = false;
  std::unique_ptr<chart::RTCClient> defaultClient_;
  chart::RTCClient* chartClient_ = nullptr;
  bool openedOwnCharts_ = false;
};

}  // namespace vek::halda
