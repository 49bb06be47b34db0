// The server's window under the offscreen platform: its controls, what its buttons show, and
// that closing it tells the server.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "server_window.h"

using vek::server::ServerWindow;

namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "vekcom32_window_tests";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

}  // namespace

TEST(QtServerWindow, ShowsItsControlsAndTheirTextsWithoutModems) {
  application();
  ServerWindow window({});
  EXPECT_EQ(window.windowTitle(), "VEKcom 32-bit deamon");
  const struct {
    const char* id;
    const char* text;
    QRect rect;
  } controls[] = {{"770", "&Dial", {50, 50, 100, 30}},        {"771", "&Hang Up", {160, 50, 100, 30}},
                  {"772", "&Exit", {50, 440, 100, 30}},       {"775", "&Refresh Modems", {50, 140, 130, 30}},
                  {"773", "modem off", {50, 85, 210, 20}},    {"774", "Modems:", {50, 180, 550, 220}},
                  {"777", "Modem Stats:", {270, 35, 200, 90}}};
  for (const auto& c : controls) {
    auto* w = window.findChild<QWidget*>(c.id);
    ASSERT_NE(w, nullptr) << c.id;
    EXPECT_EQ(w->geometry(), c.rect) << c.id;
    if (auto* b = qobject_cast<QPushButton*>(w)) {
      EXPECT_EQ(b->text(), c.text);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      EXPECT_EQ(l->text(), c.text);
    }
  }
  window.dialButton()->click();
  EXPECT_EQ(window.modemState()->text(), vek::server::kNoModemToDial);
  window.hangUpButton()->click();
  EXPECT_EQ(window.modemState()->text(), vek::server::kNoModemToHangUp);
  window.refreshButton()->click();
  EXPECT_EQ(window.modemList()->text(), "");
}

TEST(QtServerWindow, ExitAndTheCloseBoxEndTheServer) {
  application();
  int closed = 0;
  ServerWindow::Actions actions;
  actions.closed = [&] { ++closed; };
  actions.modemList = [] { return std::string("COM3 modem"); };
  ServerWindow window(actions);
  window.show();
  window.refreshButton()->click();
  EXPECT_EQ(window.modemList()->text(), "COM3 modem");
  window.exitButton()->click();
  EXPECT_EQ(closed, 1);
  window.show();
  window.close();
  EXPECT_EQ(closed, 2);
}
