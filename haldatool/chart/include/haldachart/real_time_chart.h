// The real-time chart window `FormRealTimeChart`, the chart module `RealTimeChart` (texts,
// export file dialog, timer callback) and what the window asks of its surroundings.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "haldachart/chart_model.h"

class QAction;
class QComboBox;
class QLabel;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QMenu;

namespace vek::halda::chart {

class ChartView;

/// What a chart asks of the program: the clock, questions, error boxes and the save-file
/// dialog. The program keeps the defaults (message system, file dialog); tests install their own.
class ChartHost {
 public:
  virtual ~ChartHost() = default;
  /// The present local date and time in days since 30 December 1899.
  virtual double Now();
  /// A Yes/No question; true on Yes.
  virtual bool AskYesNo(const std::string& textUtf8);
  /// An error box.
  virtual void ShowError(const std::string& textUtf8);
  /// The save-file dialog: the name as chosen (UTF-8), none when cancelled.
  virtual std::optional<std::string> SaveFileName(QWidget* owner, const std::string& filterUtf8);
};
void SetChartHost(ChartHost* host);
ChartHost& TheChartHost();

namespace RealTimeChart {
/// The numbered text of "Prod:\Texts\RealTimeChart", UTF-8.
std::string GetText(int number);
/// The export's save-file dialog; the path as chosen, trimmed, ".txt" added without extension.
bool AskExportFile(QWidget* owner, std::string& path);
/// The path's extension in upper case; empty for none.
std::string GetFileExtension(const std::string& path);
/// The timer callback: the user value names the chart in the registry of open charts.
void OnChartTimer(uintptr_t userValue, uint32_t message, uint32_t value, void* timer);
}  // namespace RealTimeChart

class FormRealTimeChart : public QWidget {
  Q_OBJECT
 public:
  explicit FormRealTimeChart(QWidget* parent = nullptr);
  ~FormRealTimeChart() override;

  int16_t NoOfDecimals = 2;

  void SetLeftScale(double min, double max);
  void SetRightScale(double min, double max);
  bool AddSignal(std::shared_ptr<RTCSignal> sig, int yIndex);
  void RemoveSignal(const std::string& label);
  void RemoveAllSignals();
  void SetInterval(int intervalInSecs);
  void OpenChart(RTCClient* client, QWidget* parent);
  void CloseChart();
  void SetLeftGrid(bool on);
  void SetRightGrid(bool on);
  void SetMarkers(bool on);
  void SetCursor(bool on);
  bool IsCursorActive() const { return plot_.cursorShown; }
  void Home();
  void ZoomOut();
  bool SetPauseMode(bool pause);
  void HandleTimerTick();

  // What the window's parts and tests read.
  double ChartTime() const { return chartTime_; }
  double Span() const { return span_; }
  int16_t PauseTicks() const { return pauseTicks_; }
  bool Paused() const { return paused_; }
  double LeftMin() const { return leftMin_; }
  double LeftMax() const { return leftMax_; }
  double RightMin() const { return rightMin_; }
  double RightMax() const { return rightMax_; }
  PlotModel& Plot() { return plot_; }
  const std::vector<std::unique_ptr<RTCCurve>>& Curves() const { return curves_; }
  RTCCurve* CurveOf(const std::string& label);
  QAction* Button(const char* key) const;
  /// The registry id given to the timer as its user value.
  uintptr_t ChartId() const { return id_; }
  /// The chart with that id while it is open.
  static FormRealTimeChart* FromId(uintptr_t id);

  // The window's handlers, reachable for the signal browser and tests.
  void ExportToFile(const std::string& path);
  void ExportChart();
  void ShowOptions();
  void ShowCurveProperties();
  void RemoveSelectedCurve();
  void UpdateToolbar();
  void Scroll(int button);
  void FillIntervalCombo(QComboBox& combo) const;
  /// The plot moved its read-out cursor to the point index.
  void CursorMoved(int index);
  /// The plot showed or hid its cursor.
  void CursorShownOrHidden(bool shown);
  /// The plot asks to enter an interaction mode; the mode it may enter.
  int InteractionModeRequested(int mode) const;
  /// The plot zoomed to new axes (rubber band).
  void ZoomChanged();
  /// Brings the drawn series in line with the plot model.
  void RefreshPlot();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buttonClicked(const char* key, bool checked);
  void intervalChanged(int index);
  void unload();
  void removeCurve(RTCCurve& curve);
  void flushPauseBuffers();
  void updateLegendRow(int row, RTCCurve& curve, PlotCurve& dpc, std::optional<double> sampled);
  void showTimeLabel(const PlotCurve* last);
  void applyAxes();
  void setTimeAxis();
  QTreeWidgetItem* rowOf(const std::string& label) const;
  void popupCurveMenu(const QPoint& globalPos);
  void layoutControls();

  uintptr_t id_ = 0;
  double historyLength_ = 1.0;
  double span_ = 600.0 / kSecondsPerDay;
  double samplePeriod_ = 5.0 / kSecondsPerDay;
  bool markers_ = false;
  bool paused_ = false;
  int16_t pauseTicks_ = 0;
  RTCClient* client_ = nullptr;
  bool opened_ = false;
  bool unloaded_ = false;
  double chartTime_ = 0;
  double leftMax_ = 100, leftMin_ = 0, rightMax_ = 100, rightMin_ = 0;
  void* timer_ = nullptr;
  std::vector<std::unique_ptr<RTCCurve>> curves_;
  ColorSlots colorSlots_;
  PlotModel plot_;
  QSize minSize_;

  QToolBar* toolbar_ = nullptr;
  QComboBox* intervalCombo_ = nullptr;
  ChartView* dp_ = nullptr;
  QToolButton* scrollButtons_[4] = {};
  QWidget* scrollBar_ = nullptr;
  QLabel* dateTimeLabel_ = nullptr;
  QTreeWidget* legend_ = nullptr;
  QMenu* curveMenu_ = nullptr;
};

}  // namespace vek::halda::chart
