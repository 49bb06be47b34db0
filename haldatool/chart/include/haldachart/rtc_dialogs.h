// The chart's dialogs: options (`FormRTCOptions`), curve properties (`FormRTCProps`) and the
// signal browser (`FormRTCBrowser`) with the signal tree it is given.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QPushButton;
class QTreeWidget;
class QLabel;

namespace vek::halda::chart {

class FormRealTimeChart;

class FormRTCOptions : public QDialog {
  Q_OBJECT
 public:
  explicit FormRTCOptions(QWidget* parent = nullptr);
  int16_t IntervalIndex = 0;
  double LeftMax = 0, LeftMin = 0, RightMax = 0, RightMin = 0;
  QComboBox& IntervalCombo() { return *interval_; }
  bool ShowDlg(QWidget* parent);
  /// OK: stores the entries; a text that is not a number keeps its variable.
  void Ok();

 private:
  QComboBox* interval_;
  QLineEdit *leftMax_, *leftMin_, *rightMax_, *rightMin_;
  bool ok_ = false;
};

class FormRTCProps : public QDialog {
  Q_OBJECT
 public:
  explicit FormRTCProps(QWidget* parent = nullptr);
  std::string CurveName;
  uint32_t CurveColor = 0;
  int16_t CurveScale = 0;
  bool ShowDlg(QWidget* parent);
  void Ok();

 private:
  QLabel* name_;
  QLabel* color_;
  QRadioButton* leftOption_;
  QRadioButton* rightOption_;
  bool ok_ = false;
};

/// One item of the signal tree: a folder or controller (no signal), or a live value or a
/// parameter with its controller variable name and unit.
struct SignalNode {
  enum class Kind { Folder, Controller, Variable, Parameter };
  Kind kind = Kind::Folder;
  std::string text;  ///< the item's text (ANSI)
  std::string name;  ///< the controller variable name
  std::string unit;
  std::vector<SignalNode> children;
};

/// Where the browser's tree comes from (the tool's `HalTool.BuildSignalTree`).
class SignalTreeSource {
 public:
  virtual ~SignalTreeSource() = default;
  virtual std::vector<SignalNode> BuildSignalTree() = 0;
  /// The tool's own numbered text (890 to 892), UTF-8.
  virtual std::string GetText(int number) = 0;
};
void SetSignalTreeSource(SignalTreeSource* source);
SignalTreeSource* TheSignalTreeSource();

class FormRTCBrowser : public QDialog {
  Q_OBJECT
 public:
  explicit FormRTCBrowser(QWidget* parent = nullptr);
  FormRealTimeChart* RTC = nullptr;
  bool ShowDlg(QWidget* parent);
  /// Builds the tree from the source (ShowDlg does it before it shows the dialog).
  void BuildTree();
  QTreeWidget& ParamList() { return *list_; }
  /// Add: charts the selected signal on the left scale.
  void Insert();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QTreeWidget* list_;
  QPushButton* insert_;
  QPushButton* close_;
  std::vector<const SignalNode*> nodes_;
  std::vector<SignalNode> tree_;
  QSize minSize_;
  int bottomMargin_ = 8, gap_ = 8;
  bool result_ = false;
};

}  // namespace vek::halda::chart
