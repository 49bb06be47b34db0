// HaldaTool's main window in the program's own process: the load, the pages, the menus and their
// dispatch, the placement keys, the tab keys and the small dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "haldacomm/tcp_port.h"
#include "haldacore/tes_tool.h"
#include "haldaprogram/form_main.h"
#include "haldaprogram/halda_program.h"
#include "haldaprogram/program_dialogs.h"
#include "haldaui/tes_tool_view.h"
#include "toolcommon/editor.h"

using namespace vek::halda;

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "haldatool_program_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

/// Answers the model selection with the first model offered and records the dialogs it saw.
struct Dialogs {
  Dialogs() {
    SetDialogRunner([this](QDialog& d) {
      seen.push_back(d.objectName().toStdString());
      if (auto* sel = qobject_cast<QWidget*>(&d)) (void)sel;
      if (d.objectName() == "FormSelModel") {
        auto* box = d.findChild<QComboBox*>("cboModel");
        for (int i = 0; box && i < box->count(); ++i) models.push_back(box->itemText(i).toStdString());
        if (box && !choose.empty()) box->setCurrentText(QString::fromStdString(choose));
      }
      return answer;
    });
  }
  ~Dialogs() { SetDialogRunner(nullptr); }
  std::vector<std::string> seen, models;
  std::string choose;
  int answer = QDialog::Accepted;
};

class FormMainTest : public ::testing::Test {
 protected:
  void start(const std::string& commandLine = "") {
    app();
    program = std::make_unique<HaldaProgram>(commandLine);
    program->StartProgram = [this](const std::u16string& p, const std::u16string& a) {
      started.emplace_back(p, a);
      return true;
    };
    ASSERT_TRUE(program->Window().Load());
  }
  void TearDown() override { program.reset(); }
  /// A copy of the demo document in the test's own folder.
  static std::string demoCopy() {
    const std::string path = ::testing::TempDir() + "Office.rtc";
    std::ifstream in(VEK_HALDA_DEMO_DOCUMENT, std::ios::binary);
    std::ofstream(path, std::ios::binary) << in.rdbuf();
    return path;
  }
  FormMain& window() { return program->Window(); }
  std::unique_ptr<HaldaProgram> program;
  std::vector<std::pair<std::u16string, std::u16string>> started;
};

TEST_F(FormMainTest, LoadsTheEightPagesWithTheirCaptionsAndTheStatusPanes) {
  Dialogs dialogs;
  start();
  QTabWidget* tabs = window().SSTab1();
  ASSERT_EQ(tabs->count(), 8);
  for (int t = 0; t < 8; ++t)
    EXPECT_EQ(tabs->tabText(t).toStdString(), program->Tool().GetText(10 + t) + " ") << "tab " << t;
  EXPECT_EQ(program->Chrome().ActiveSlot(), 0);
  EXPECT_EQ(tabs->currentIndex(), 0);
  for (const char* pane : {"CONN_STATUS", "ALARM_STATUS", "AR_STATUS", "MODEL", "PROGRESS", "TEXT", "DATE", "TIME"})
    EXPECT_NE(window().findChild<QWidget*>(pane), nullptr) << pane;
  EXPECT_FALSE(window().findChild<QLabel*>("MODEL")->isVisibleTo(&window()));
  EXPECT_EQ(window().findChild<QLabel*>("CONN_STATUS")->text().trimmed().toStdString(), program->Tool().GetText(275));
  EXPECT_TRUE(window().Timer1()->isActive());
  EXPECT_FALSE(window().Item("EDIT", "DELETE")->isEnabled());
  EXPECT_FALSE(window().Item("TOOLS", "LOG_OFF")->isEnabled());
}

TEST_F(FormMainTest, WithoutADocumentTheWindowShowsThenAsksForTheModel) {
  Dialogs dialogs;
  dialogs.choose = "";
  start();
  EXPECT_TRUE(dialogs.seen.empty());
  window().ShowLoaded();
  EXPECT_TRUE(window().isVisible());
  ASSERT_EQ(dialogs.seen, std::vector<std::string>{"FormSelModel"});
  EXPECT_FALSE(dialogs.models.empty());
  for (const std::string& m : dialogs.models) EXPECT_NE(m, "-");
}

TEST_F(FormMainTest, TheReadOnlyMarkFollowsTheDocumentWhenTheFileMenuOpens) {
  start(demoCopy());
  ASSERT_NE(program->Editor().DocumentPath, u"...");
  QAction* mark = window().Item("FILE", "READ_ONLY");
  window().Dispatch("FILE", "READ_ONLY");
  window().FileMenuAboutToShow();
  EXPECT_EQ(mark->isChecked(), program->Editor().ReadOnly);
  const bool first = program->Editor().ReadOnly;
  window().Dispatch("FILE", "READ_ONLY");
  window().FileMenuAboutToShow();
  EXPECT_NE(program->Editor().ReadOnly, first);
  EXPECT_EQ(mark->isChecked(), program->Editor().ReadOnly);
}

TEST_F(FormMainTest, CommunicationSettingsStartTheChannelToolForModelsWithoutTheirOwn) {
  struct Case {
    int32_t model;
    bool channelTool;
  };
  start();
  int opened = 0;
  vek::halda::ComSub::SetComSettingsOpener([&](int16_t) { return ++opened, false; });
  for (const Case& c : {Case{6804, true}, Case{6821, true}, Case{6811, false}, Case{6814, false}}) {
    started.clear();
    const int before = opened;
    program->Tool().GetParam(340)->Value = vek::halda::Variant(int16_t(c.model));
    window().Dispatch("TOOLS", "COM_SETTINGS");
    if (c.channelTool) {
      ASSERT_EQ(started.size(), 1u) << c.model;
      EXPECT_EQ(started[0].first, u"Prod:\\System\\ChannelTool.Exe");
      EXPECT_EQ(started[0].second, u"/L");
      EXPECT_EQ(opened, before) << c.model;
    } else {
      EXPECT_TRUE(started.empty()) << c.model;
      EXPECT_EQ(opened, before + 1) << c.model;
    }
  }
  vek::halda::ComSub::SetComSettingsOpener(nullptr);
}

TEST(NextUsableTab, WrapsAndPassesTheTabsThatCannotBeChosen) {
  struct Case {
    int from, step;
    std::vector<int> unusable;
    int to;
  };
  const Case cases[] = {
      {7, 1, {}, 0},   {0, -1, {}, 7}, {1, 1, {2, 4}, 3},  {3, 1, {2, 4}, 5},
      {0, -1, {7}, 6}, {6, 1, {7}, 0}, {5, -1, {2, 4}, 3}, {0, 1, {1, 2, 3, 4, 5, 6, 7}, 0},
  };
  for (const Case& c : cases) {
    auto usable = [&](int t) { return std::find(c.unusable.begin(), c.unusable.end(), t) == c.unusable.end(); };
    EXPECT_EQ(NextUsableTab(c.from, c.step, 8, usable), c.to) << c.from << " step " << c.step;
  }
}

}  // namespace
