// The log-on, password and address dialogs: they collect the input of their commands and hand it
// back; the callers check it against the controller.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;

namespace vek::halda {

/// Access level and password. Passwords show as "*" and leave the boxes when the dialog ends.
class FormLogOn : public QDialog {
  Q_OBJECT
 public:
  explicit FormLogOn(QWidget* parent = nullptr);
  /// In: the level to preselect; out: 3 or 1, 5 after Cancel.
  int32_t Rights = 3;
  /// Out: the password typed, empty after Cancel.
  std::string Psw;
  bool ShowDlg(QWidget* parent);

 protected:
  void done(int result) override;

 private:
  QComboBox* rights_;
  QLineEdit* psw_;
  bool result_ = false;
};

/// The old password and the new one typed twice.
class FormChangePsw : public QDialog {
  Q_OBJECT
 public:
  explicit FormChangePsw(QWidget* parent = nullptr);
  int32_t Rights = 3;
  std::string OldPsw, NewPsw;
  bool ShowDlg(QWidget* parent);
  /// OK: a confirmation that differs shows text 615 and keeps the dialog.
  void Ok();

 protected:
  void done(int result) override;

 private:
  QLabel* rightsValue_;
  QLineEdit *old_, *new_, *confirm_;
  bool result_ = false;
};

/// The controller's current address and a new one.
class FormChangeAddr : public QDialog {
  Q_OBJECT
 public:
  explicit FormChangeAddr(QWidget* parent = nullptr);
  int16_t CurPla = 0, CurEla = 0;
  int16_t NewPla = 0, NewEla = 0;
  bool ShowDlg(QWidget* parent);

 private:
  void ok();
  void cancel();
  QLineEdit *curPla_, *curEla_, *newPla_, *newEla_;
  bool result_ = false;
};

}  // namespace vek::halda
