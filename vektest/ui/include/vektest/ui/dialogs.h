// VEKtest's column dialog "Columns Setup" and options dialog "Options", and the screen colour of
// a colour value of the settings.
#pragma once

#include <cstdint>

#include <QColor>
#include <QDialog>
#include <QPalette>

#include "vektest/column_setup.h"
#include "vektest/options.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;

namespace vek::vektest {

/// The colour a value stands for: red + 256 green + 65536 blue, or one of the system colours,
/// painted with the palette (window background: base, window text: text, button face: button,
/// button text: button text; others: the window colour).
QColor ScreenColor(uint32_t value, const QPalette& palette);

/// "Columns Setup": the columns in grid order with their check marks, "&Up" and "&Down", and
/// "OK", "&Restore" and "Cancel"; no close box. OK applies the list to the column set and every
/// open document of the collection.
class frmColumnSetup : public QDialog {
 public:
  explicit frmColumnSetup(cDocs& docs, QWidget* parent = nullptr);

  const ColumnSetupList& List() const { return list_; }

 private:
  void showList();

  ColumnSetupList list_;
  QListWidget* lstColumns_;
  bool showing_ = false;
};

/// "Options": the numeric result format and the colours of the six result kinds with a sample;
/// "Restore to default", "OK" and "Cancel"; no close box. OK sets the result colours and the two
/// format flags given.
class frmOptions : public QDialog {
 public:
  frmOptions(bool& DecimalOutput, bool& HexOutput, QWidget* parent = nullptr);

  const OptionsDialogState& State() const { return state_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showKind();
  void paintSample();

  OptionsDialogState state_;
  QCheckBox* chkDecimal_;
  QCheckBox* chkHex_;
  QListWidget* lstKinds_;
  QComboBox* cboForeground_;
  QComboBox* cboBackground_;
  QLabel* lblSample_;
};

}  // namespace vek::vektest
