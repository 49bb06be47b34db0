// HaldaTool on the demo document against VEKcom32 and the simulated Halda controller at 12:7:
// the window comes up connected, an edit is loaded into the controller and the program ends in
// order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "haldacomm/module.h"
#include "haldaprogram/form_main.h"
#include "haldaprogram/halda_program.h"
#include "haldaprogram/program_dialogs.h"
#include "haldaui/confirm_dialogs.h"
#include "haldaui/qt_text.h"
#include "haldaui/tes_tool_view.h"
#include "line_support.h"
#include "program_line_fixture.h"
#include "testkit/line_simulator.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/editor.h"
#include "vekglib/message_box.h"

using namespace vek::halda;
using vek::halda::testing::requestsIn;
using vek::halda::testing::writeFile;
using vek::testkit::LineSimulator;

namespace {

using vek::halda::testing::app;
using vek::halda::testing::HaldaProgramLine;
using vek::halda::testing::waitFor;

TEST_F(HaldaProgramLine, TheWindowComesUpOnTheSystemPageAndConnectsToTheController) {
  program = std::make_unique<HaldaProgram>("\"" + document + "\"");
  FormMain& window = program->Window();
  ASSERT_TRUE(window.Load());
  window.ShowLoaded();
  vek::toolcommon::editor::Editor& editor = program->Editor();
  EXPECT_EQ(editor.DocumentPath, vek::toolcommon::fromAnsi(document));
  EXPECT_EQ(window.windowTitle(),
            qs(vek::toolcommon::toAnsi(editor.MakeCaption(editor.ToolTitle, editor.DocumentPath, editor.ReadOnly))));
  EXPECT_EQ(window.SSTab1()->currentIndex(), 0);
  for (int t = 0; t < 8; ++t) EXPECT_EQ(ansi(window.SSTab1()->tabText(t)), program->Tool().GetText(10 + t) + " ");
  // The first view's refresh connects while the window loads.
  ASSERT_TRUE(waitFor([&] { return requestsIn(log).size() >= 9; }));
  const std::vector<std::string> connect{"0c 07 08 14 04", "0c 07 08 14 08", "0c 07 08 14 06",
                                         "0c 07 08 14 08", "0c 07 08 14 06", "0c 07 08 14 0a",
                                         "0c 07 08 14 0c", "0c 07 89 f1 2b", "0c 07 08 f1 24"};
  const std::vector<std::string> requests = requestsIn(log);
  ASSERT_GE(requests.size(), connect.size());
  EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + long(connect.size())), connect);
  // Connected, and still so once the first refresh has read the system page's values.
  QLabel* status = program->Chrome().StatusPane("CONN_STATUS");
  ASSERT_NE(status, nullptr);
  const QString connected = qs(program->Tool().GetText(276));
  EXPECT_TRUE(waitFor([&] { return status->text().trimmed() == connected.trimmed(); })) << ansi(status->text());
  // The refresh reads the outdoor temperature (a real in the long cell form) among the system
  // page's values; the controller answers it, so the connection stays.
  EXPECT_TRUE(waitFor([&] {
    const std::vector<std::string> all = requestsIn(log);
    return std::find(all.begin(), all.end(), "0c 07 b6 14 06 17") != all.end();
  }));
  QTest::qWait(200);
  EXPECT_EQ(status->text().trimmed(), connected.trimmed());
  QDir().mkpath(VEK_SCREENSHOT_DIR);
  window.grab().save(QStringLiteral(VEK_SCREENSHOT_DIR "/haldatool_main_connected.png"));
  for (const auto& box : boxes.shown()) ADD_FAILURE() << "message box: " << box.text;
}

TEST_F(HaldaProgramLine, SetModuleDateTimeWritesTheClockOfTheController) {
  FormMain& window = open();
  ASSERT_TRUE(window.isVisible());
  const size_t before = requestsIn(log).size();
  std::vector<std::string> seen;
  SetDialogRunner([&](QDialog& d) {
    seen.push_back(d.objectName().toStdString());
    return int(QDialog::Accepted);
  });
  window.Dispatch("TOOLS", "SET_MOD_DATE_TIME");
  SetDialogRunner(nullptr);
  EXPECT_EQ(seen, std::vector<std::string>{"FormSetModuleDateTime"});
  EXPECT_GT(requestsIn(log).size(), before);
}

TEST_F(HaldaProgramLine, LoadAllParametersAsksWithTheLoadFormAndWritesIntoTheController) {
  FormMain& window = open();
  ASSERT_TRUE(window.isVisible());
  const size_t before = requestsIn(log).size();
  std::vector<std::string> seen;
  int listed = 0;
  SetDialogRunner([&](QDialog& d) {
    seen.push_back(d.objectName().toStdString());
    if (auto* form = qobject_cast<FormLoadConfig*>(&d)) listed = form->ParamList()->topLevelItemCount();
    return int(QDialog::Accepted);
  });
  window.Dispatch("TOOLS", "LOAD_ALL_PARAM");
  SetDialogRunner(nullptr);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "FormLoadConfig");
  EXPECT_GT(listed, 0);
  // The parameters go to the controller (what the simulated controller refuses ends the
  // connection with its message; that is the job's own report).
  EXPECT_GT(requestsIn(log).size(), before + 1);
}

}  // namespace
