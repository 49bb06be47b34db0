// What the line tests of the program share: HaldaTool on a copy of the demo document against
// VEKcom32 and the simulated Halda controller at 12:7 on a pty, and a wait that keeps the
// window's events running.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "haldacomm/module.h"
#include "haldaprogram/form_main.h"
#include "haldaprogram/halda_program.h"
#include "haldaui/qt_text.h"
#include "line_support.h"
#include "testkit/line_simulator.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/message_box.h"

namespace vek::halda::testing {

using vek::testkit::LineSimulator;

/// The test's own folder (the isolation's root), else the temporary folder.
inline std::string testFolder() {
  const char* root = std::getenv("VEK_TEST_ROOT");
  return root ? std::string(root) : ::testing::TempDir();
}

inline QApplication& app() {
  static int argc = 1;
  static char name[] = "haldatool_program_line_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

/// Dispatches the window's events until `done` holds or 15 s have passed.
inline bool waitFor(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 15000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

class HaldaProgramLine : public ::testing::Test {
 protected:
  /// More options of the simulated controller (its cells, say).
  virtual std::vector<std::string> SimulatorOptions() { return {}; }
  void SetUp() override {
    if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
    app();
    const char* root = std::getenv("VEK_TEST_ROOT");
    const char* machine = std::getenv("VEK_MACHINE_FOLDER");
    ASSERT_NE(machine, nullptr);
    log = std::string(root ? root : "/tmp") + "/halda.log";
    std::remove(log.c_str());
    std::vector<std::string> args{
        "serial", "--model",      "halda", "--halda-table", VEK_HALDA_LIBRARY_TABLE, "--address", "12:7", "--log",
        log,      "--time-limit", "120"};
    const std::vector<std::string> more = SimulatorOptions();
    args.insert(args.end(), more.begin(), more.end());
    sim = std::make_unique<LineSimulator>(args);
    writeFile(std::string(machine) + "/VEKcom.ini", "[Device]\nName=Lines\nPort=COM1\n");
    writeFile(std::string(machine) + "/VEKcomRouting.ini",
              "[Routing Entry]\nDevice=Lines\nMinPLA=1\nMaxPLA=255\nAddress=" + sim->ptyPath() + "\n");
    ::setenv("VEK_COMSERVER_IDLE", "3", 1);  // the server ends soon after the window
    document = testFolder() + "/Office.rtc";
    std::ifstream in(VEK_HALDA_DEMO_DOCUMENT, std::ios::binary);
    std::ofstream(document, std::ios::binary) << in.rdbuf();
    previous = vek::setMessageBoxProvider(&boxes);
    CommMgr::Reset();
  }
  void TearDown() override {
    program.reset();
    CommMgr::Reset();
    vek::setMessageBoxProvider(previous);
  }
  /// HaldaTool on the document, shown and connected once (the first view's refresh connects
  /// while the window loads).
  FormMain& open() {
    program = std::make_unique<HaldaProgram>("\"" + document + "\"");
    FormMain& window = program->Window();
    EXPECT_TRUE(window.Load());
    window.ShowLoaded();
    EXPECT_TRUE(waitFor([&] { return requestsIn(log).size() >= 9; }));
    return window;
  }
  std::string pane(const char* key) {
    auto* label = program->Window().findChild<QLabel*>(key);
    return label ? ansi(label->text()) : std::string("(none)");
  }

  std::string log, document;
  std::unique_ptr<LineSimulator> sim;
  vek::testkit::ScriptedMessageBox boxes{vek::kIdOk};
  vek::MessageBoxProvider* previous = nullptr;
  std::unique_ptr<HaldaProgram> program;
};

}  // namespace vek::halda::testing
