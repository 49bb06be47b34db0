// The server's window, shown only when the program is started with --window: the buttons and
// texts of the server's debug window. It knows nothing of the server: what its buttons do comes
// in as routines.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

#include "lines/modem_buttons.h"
#include "window_module.h"

namespace vek::server {

class ServerWindow final : public QWidget {
 public:
  using Actions = WindowActions;

  explicit ServerWindow(Actions actions);

  QPushButton* dialButton() const { return dial_; }
  QPushButton* hangUpButton() const { return hangUp_; }
  QPushButton* exitButton() const { return exit_; }
  QPushButton* refreshButton() const { return refresh_; }
  QLabel* modemState() const { return state_; }
  QLabel* modemList() const { return list_; }
  QLabel* modemStatistics() const { return stats_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QPushButton* button(int id, const char* text, int left, int top, int right, int bottom);
  QLabel* label(int id, const char* text, int left, int top, int right, int bottom);
  void refresh();
  static void showText(QLabel* label, const std::string& text);

  Actions actions_;
  QPushButton* dial_;
  QPushButton* hangUp_;
  QPushButton* exit_;
  QPushButton* refresh_;
  QLabel* state_;
  QLabel* list_;
  QLabel* stats_;
};

}  // namespace vek::server
