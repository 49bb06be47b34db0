// FormProgressInfo, the progress window of the upgrade, and the Qt part's window parts.
#pragma once

#include <QDialog>

#include "vekrealupgrade/upgrade.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace vek::vekrealupgrade {

/// "VEKreal Upgrade": a fixed frame without a close box, the step's text, the bar and one button.
class FormProgressInfo : public QDialog {
  Q_OBJECT
 public:
  explicit FormProgressInfo(QWidget* parent = nullptr);
  QLabel* CtrlProgessText;
  QProgressBar* CtrlProgressBar;
  QPushButton* ButtonClose;
};

/// The command's progress form over a FormProgressInfo.
class QtProgressForm : public ProgressForm {
 public:
  QtProgressForm();
  ~QtProgressForm() override;
  void setBar(int percent) override;
  void setText(const std::u16string& text) override;
  void setButton(const std::u16string& caption, bool enabled) override;
  void show(void* parent) override;
  bool closed() const override { return window_ == nullptr; }
  /// The window, null once it is closed.
  FormProgressInfo* window() const { return window_; }

 protected:
  void closeWindow() override;

 private:
  FormProgressInfo* window_;
  QMetaObject::Connection click_, gone_;
};

/// The window parts of a process with a QApplication.
class QtWindowParts : public WindowParts {
 public:
  void pump() override;
  void pushPointer(Pointer pointer) override;
  void changePointer(Pointer pointer) override;
  void restorePointer() override;
  void enableParent(void* parent, bool enabled) override;
  std::unique_ptr<ProgressForm> makeForm() override { return std::make_unique<QtProgressForm>(); }

 private:
  int pushed_ = 0;
};

}  // namespace vek::vekrealupgrade
