// The Read Module Configuration window: it shows the state of `ReadModConfSub` and forwards its
// buttons, ticks and close requests to it.
#pragma once

#include <QDialog>

#include "haldacomm/read_mod_conf.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace vek::halda {

class FormReadModConf : public QDialog, public ReadModConfWindow {
  Q_OBJECT
 public:
  FormReadModConf(ReadModConfSub& sub, ReadModConfHost& host, QWidget* parent = nullptr);

  // ReadModConfWindow
  void Refresh() override;
  void ProcessEvents() override;
  int TextWidth(const std::string& text) override;
  void FocusList() override;
  void Unload() override;
  int Height() override;
  int Width() override;

  /// Escape: the Close button.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ReadModConfSub& sub_;
  QListWidget *title_, *list_;
  QLabel *status1_, *status2_;
  QPushButton* buttons_[ReadModConfSub::kButtonCount];
  bool rendering_ = false, unloaded_ = false;
};

}  // namespace vek::halda
