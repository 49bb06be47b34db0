// The views of tabs 0, 3 and 6: the system overview with the process and room-unit pictures, the
// live values of the configured inputs and outputs, and the run objects with their modes and set
// points. Each reaches its part of the model through the small interfaces here.
#pragma once

#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "haldaui/controller_if.h"
#include "haldaui/prop_list_ctrl.h"
#include "haldaui/view_if.h"

namespace vek::halda {

class TesToolView;

/// The system category's process picture (`SysCfg.GetProcPicPath`).
class ProcPicSourceIf : public virtual ModelObject {
 public:
  virtual std::string GetProcPicPath() = 0;
};

/// The live values of the configured input and output channels (the I/O set).
class IoMetricsIf : public virtual ModelObject {
 public:
  virtual std::vector<std::shared_ptr<LiveValueIf>> GetInputMetrics() = 0;
  virtual std::vector<std::shared_ptr<LiveValueIf>> GetOutputMetrics() = 0;
};

/// A run object: a controller function the user may override.
class RunObjItemIf : public virtual ModelObject {
 public:
  virtual std::string GetLabel() = 0;
  /// Its function is in use.
  virtual bool IsActive() = 0;
  /// The modes the user may choose, and the present one.
  virtual std::vector<std::string> GetEnum() = 0;
  virtual std::string GetModeText() = 0;
  virtual bool ChangeMode(const std::string& mode) = 0;
  /// Its values are usable (items enabled).
  virtual bool IsValid() = 0;
  /// The live values shown under it (a digital object's keyed by variable name).
  virtual std::vector<std::shared_ptr<LiveValueIf>> GetMetrics() = 0;
};

/// An analogue run object: an output, or in manual mode a manual set point.
class RunAnaItemIf : public RunObjItemIf {
 public:
  virtual bool HasManualMode() = 0;
  virtual std::shared_ptr<LiveValueIf> GetOutput() = 0;
  virtual std::shared_ptr<LiveValueIf> GetManualSetp() = 0;
  /// Reports a rejected text itself.
  virtual bool ValidateSetp(const std::string& text) = 0;
  virtual bool ChangeSetp(const std::string& text) = 0;
};

/// Tab 0: the overview of the controller and the document.
class SystemView : public ViewIf {
 public:
  SystemView(TesToolView& chrome, QWidget* page);

  void OnInit() override {}
  void OnOpen() override {}
  void OnClose() override {}
  void OnShow() override;
  void OnHide(bool&) override {}
  void OnUpdate(int16_t Hint, const ViewArgs& HintData) override;
  int32_t OnCmd(int16_t Cmd, const ViewArgs& CmdData) override;

  /// Fills `OverviewBox` with the connection, the model, the serial, the versions and the general
  /// live values; shows the pictures.
  void FillList();
  void Layout();
  PropListCtrl* Overview() const { return overview_; }
  QLabel* ProcessImage() const { return process_; }
  QLabel* RoomUnitImage() const { return roomUnit_; }

 private:
  void refresh(bool msgFlg);

  TesToolView& chrome_;
  QWidget* page_;
  PropListCtrl* overview_;
  QLabel* process_;
  QLabel* roomUnit_;
};

/// Tab 3: the live values of the configured channels, refreshed on show without messages.
class IoView : public ViewIf {
 public:
  IoView(TesToolView& chrome, QWidget* page);

  void OnInit() override;
  void OnOpen() override {}
  void OnClose() override {}
  void OnShow() override;
  void OnHide(bool&) override;
  void OnUpdate(int16_t Hint, const ViewArgs& HintData) override;
  int32_t OnCmd(int16_t Cmd, const ViewArgs& CmdData) override;

  void FillLists();
  void UpdateValues();
  void Layout();
  PropListCtrl* Inputs() const { return inputs_; }
  PropListCtrl* Outputs() const { return outputs_; }

 private:
  TesToolView& chrome_;
  PropListCtrl* inputs_;
  PropListCtrl* outputs_;
};

/// Tab 6: the active run objects, analogue and digital side by side.
class RunObjView : public ViewIf {
 public:
  /// Chooses a mode among the choices (the present one in `mode`); false on Cancel.
  using ModeChooser = std::function<bool(QWidget* owner, const std::string& caption,
                                         const std::vector<std::string>& choices, std::string& mode)>;

  RunObjView(TesToolView& chrome, QWidget* page);

  void OnInit() override;
  void OnOpen() override {}
  void OnClose() override {}
  void OnShow() override;
  void OnHide(bool& Cancel) override;
  void OnUpdate(int16_t Hint, const ViewArgs& HintData) override;
  int32_t OnCmd(int16_t Cmd, const ViewArgs& CmdData) override;

  // The events of the two lists, routed by the main window while tab 6 is current.
  virtual void OnBrowse(PropListItem* item);
  void OnChange(PropListItem* item, const std::string& PropertyName);
  virtual void OnAfterEdit(PropListItem* item, bool& cancel);
  void FillLists();
  void Layout();
  /// The mode dialog (default: a modal choice list).
  void SetModeChooser(ModeChooser chooser) { chooser_ = std::move(chooser); }
  PropListCtrl* Analogue() const { return ana_; }
  PropListCtrl* Digital() const { return dig_; }
  bool PendingEdit() const { return pending_; }

 private:
  std::vector<std::shared_ptr<RunObjItemIf>> objects() const;
  void refreshObject(RunObjItemIf& object);
  void addObject(PropListCtrl* list, const std::shared_ptr<RunObjItemIf>& object);

  TesToolView& chrome_;
  PropListCtrl* ana_;
  PropListCtrl* dig_;
  bool eventsEnabled_ = true;
  bool pending_ = false;
  ModeChooser chooser_;
};

}  // namespace vek::halda
