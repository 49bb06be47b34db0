// The progress dialog of a port's operating-system upgrade or site load: the component's Qt part.
#pragma once

#include <QDialog>

#include "port/progress_window.h"

class QLabel;
class QProgressBar;

namespace vek::tn471x {

/// "Upgrade TCP/IP Port OS" (or "Loading site"): 216 by 130 dialog units, the main text, the
/// smooth bar and the note; no buttons, no system menu, and nothing closes it but its owner.
class FirmwareProgressDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FirmwareProgressDialog(const ProgressTexts& texts, QWidget* parent = nullptr);
  QLabel* mainText;   // "204"
  QProgressBar* bar;  // "201"
  QLabel* note;       // "203"

 public slots:
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;
};

/// The dialog as the progress drives it; it goes with this object.
class QtProgressWindow : public IProgressWindow {
 public:
  explicit QtProgressWindow(const ProgressTexts& texts);
  ~QtProgressWindow() override;
  void setPosition(int32_t position) override;
  void repaint() override;
  FirmwareProgressDialog* dialog() const { return dialog_; }

 private:
  FirmwareProgressDialog* dialog_;
};

}  // namespace vek::tn471x
