// The "Dial-Up Service Connection" window: a thin view over the dial-up form, with its controls,
// its full and reduced sizes, and the tray icon that follows it.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <functional>
#include <map>
#include <string>

#include "comclient/dialup_form.h"
#include "vekglib/export.h"

namespace vek::qt {

/// The window. Controls carry the names "Connect", "Disconnect", "Close", "More", "ModemGroup",
/// "PhoneNo", "Password", "PLA", "ELA", "NoOfCtrl" and "Log" as object names. The owner feeds the
/// session link's callbacks to the on... members on the window's thread.
class VEK_CXX_API DialUpDialog : public QDialog {
 public:
  /// An empty caption, or a single space, becomes "Dial-Up Service Connection".
  DialUpDialog(com::DialUpLink link, const QString& caption, const std::string& station, QWidget* parent = nullptr);
  ~DialUpDialog() override;

  /// A channel of the server's list; modem groups join the group list.
  void addChannel(uint32_t tag, int32_t publicType, const std::string& name);
  /// Fills the controls from the command line's keys and chooses the full or reduced size.
  void applyCommandLine(const std::map<std::string, std::string>& keys);

  void onCreatePortAck(uint32_t port, int32_t success, const std::string& text);
  void onCallStatusChange(uint32_t modem, uint8_t detail, const std::string& text);
  void onNewConnection(uint32_t modem, uint8_t callerPla, uint8_t callerEla);

  /// Called once the window has closed and its call is broken (the owner ends its session).
  std::function<void()> onClosed;

  const com::DialUpForm& form() const { return form_; }
  QSize fullSize() const { return full_; }
  QSize reducedSize() const { return reduced_; }
  bool isReduced() const { return size() == reduced_; }
  bool showAll() const { return showAll_; }
  /// Null where the platform has no system tray (the offscreen platform among them): the window
  /// then works without one and is not hidden when minimised.
  QSystemTrayIcon* trayIcon() const { return tray_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void reject() override;

 private:
  void build();
  void place();
  void readControls();
  void connectCall();
  void disconnectCall();
  void more();
  void sync();
  void setInputsEnabled(bool on);
  void makeDefault(QPushButton* button);

  com::DialUpForm form_;
  QString caption_;
  QSize full_, reduced_;
  bool showAll_ = true;
  bool closing_ = false;
  QPushButton *connect_ = nullptr, *disconnect_ = nullptr, *close_ = nullptr, *more_ = nullptr;
  QComboBox* group_ = nullptr;
  QLineEdit *phone_ = nullptr, *password_ = nullptr, *pla_ = nullptr, *ela_ = nullptr, *count_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace vek::qt
