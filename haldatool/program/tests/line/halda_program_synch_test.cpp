// HaldaTool's synchronisation against VEKcom32 and the simulated Halda controller: Synchronize
// All Parameters reads the document's parameters back from the controller, the Read Module
// Configuration window lists exactly those the controller holds differently, Update Tool copies
// them into the document (and the next pass finds none), and Update Controller asks for the
// rows' rights first.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "haldamodel/param_cls.h"
#include "haldaprogram/form_main.h"
#include "haldaprogram/halda_program.h"
#include "haldaui/prop_list_ctrl.h"
#include "haldaui/read_mod_conf_form.h"
#include "program_line_fixture.h"
#include "toolcommon/editor.h"

using namespace vek::halda;

namespace {

using vek::halda::testing::HaldaProgramLine;
using vek::halda::testing::requestsIn;

/// The controller's cells where they differ from the demo document, or hold its value in
/// another form.
struct Held {
  const char* variable;  ///< of module01
  const char* cell;      ///< the simulator's SEG:INDEX=VALUE
  bool listed;
  const char* read;  ///< the controller value the window read, when listed
};
const Held kHeld[] = {
    {"HaldaComfortSetP", "20:310=21.5", true, "21.5"},      // a real, 0 in the document
    {"HaldaInternalTempComp", "20:66=-0.5", true, "-0.5"},  // a negative real below 1
    {"HaldaPIDITime", "20:228=120", true, "120"},           // an integer, 0 in the document
    {"HaldaPresenceOnTime", "20:252=30", true, "30"},       // a time in minutes, 0 in the document
    {"HaldaPIDPGain", "20:225=1.0", false, ""},             // a real equal to the document's 1
    {"HaldaCVHeatRunTime", "20:169=1", false, ""},          // an integer equal to the document's 1
    {"timedp.posts(0).T1", "24:0=7", true, "7"},            // Monday's start of time group 1
};

/// The time groups' periods that the simulated controller holds by default: 07:00 to 18:00
/// from Monday to Friday in time groups 1 and 2, records of 16 bytes; the document has none.
std::vector<std::string> timesAsInTheDocument() {
  std::vector<std::string> cells;
  for (int post : {0, 1, 2, 3, 4, 8, 9, 10, 11, 12})
    for (int field : {0, 4})
      if (post != 0 || field != 0) cells.push_back("24:" + std::to_string(post * 16 + field) + "=0");
  return cells;
}

/// A row the window listed: its entry's variable, the controller's raw value, and its tick.
struct Row {
  std::string variable, read;
  bool ticked = false;
  int16_t id = -1;
};

/// What the window showed once its read pass had ended, and the main window meanwhile.
struct Listed {
  std::vector<Row> rows;
  std::string status;
  bool editorReadOnly = false, menusEnabled = true;
  /// The controller's requests once the read pass had ended.
  size_t requestsRead = 0;
  /// The window was still open after the button.
  bool stayedOpen = false;
  /// The buttons that were enabled once the pass had ended.
  std::set<std::string> enabled;
};

class HaldaProgramSynch : public HaldaProgramLine {
 protected:
  std::vector<std::string> simulatorOptions() const override {
    std::vector<std::string> options;
    for (const std::string& cell : timesAsInTheDocument()) options.insert(options.end(), {"--cell", cell});
    for (const Held& h : kHeld) options.insert(options.end(), {"--cell", h.cell});
    return options;
  }

  /// Runs the command; once the read pass has ended, takes what the window shows and presses
  /// `button`. Whatever stays open after it is closed with the Close button (an update that
  /// succeeds closes the window itself).
  Listed synchronise(const char* menu, const char* key, const char* button = "ButtonCancel") {
    Listed listed;
    bool pressed = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      ReadModConfSub* sub = program->Jobs().ReadModConf();
      FormReadModConf* form = program->Jobs().ReadModConfForm();
      if (!sub || !form || !sub->DialogOpen || sub->Busy) return;
      if (pressed) {
        listed.stayedOpen = true;
        form->findChild<QPushButton*>("ButtonCancel")->click();
        return;
      }
      pressed = true;
      auto* list = form->findChild<QListWidget*>("CtrlList");
      for (int r = 0; r < list->count(); ++r) {
        const int entry = list->item(r)->data(Qt::UserRole).toInt();
        Row row{ansi(list->item(r)->text()), {}, list->item(r)->checkState() == Qt::Checked};
        if (entry > 0) {
          const ReadModConfEntry& e = sub->Entries[size_t(entry)];
          row = {e.VarName, e.CtrlValue, row.ticked, e.Id};
        }
        listed.rows.push_back(row);
      }
      listed.status = sub->Status1();
      listed.editorReadOnly = program->Editor().ReadOnly;
      listed.menusEnabled = program->Window().SmartMenu()->isEnabled();
      listed.requestsRead = requestsIn(log).size();
      for (QPushButton* b : form->findChildren<QPushButton*>())
        if (b->isEnabled()) listed.enabled.insert(b->objectName().toStdString());
      form->findChild<QPushButton*>(button)->click();
    });
    watch.start();
    program->Window().Dispatch(menu, key);
    return listed;
  }

  static std::set<std::string> listedVariables() {
    std::set<std::string> names;
    for (const Held& h : kHeld)
      if (h.listed) names.insert(std::string("module01.") + h.variable);
    return names;
  }
  static std::set<std::string> variablesOf(const Listed& listed) {
    std::set<std::string> names;
    for (const Row& r : listed.rows) names.insert(r.variable);
    return names;
  }
  /// The texts of the shared editor's message file.
  std::string text(int number) { return vek::toolcommon::toAnsi(program->Editor().GetText(number)); }
  void expectNoMessageBox() {
    for (const auto& box : boxes.shown()) ADD_FAILURE() << "message box: " << box.text;
  }
};

TEST_F(HaldaProgramSynch, SynchronizeAllParametersListsExactlyWhatTheControllerHoldsDifferently) {
  FormMain& window = open();
  ASSERT_TRUE(window.isVisible());
  const Listed listed = synchronise("TOOLS", "SYNCH_ALL_PARAM");
  EXPECT_EQ(variablesOf(listed), listedVariables());
  EXPECT_EQ(listed.rows.size(), listedVariables().size());
  for (const Held& h : kHeld) {
    if (!h.listed) continue;
    const std::string name = std::string("module01.") + h.variable;
    for (const Row& r : listed.rows)
      if (r.variable == name) {
        EXPECT_EQ(r.read, h.read) << name;
        EXPECT_TRUE(r.ticked) << name;
      }
  }
  EXPECT_EQ(listed.status, text(10025));
  // While the window is open the document is read-only and the main window takes no commands;
  // closed, both come back.
  EXPECT_TRUE(listed.editorReadOnly);
  EXPECT_FALSE(listed.menusEnabled);
  EXPECT_EQ(program->Jobs().ReadModConfForm(), nullptr);
  EXPECT_FALSE(program->Editor().ReadOnly);
  EXPECT_TRUE(window.SmartMenu()->isEnabled());
  EXPECT_FALSE(program->Editor().Modified);
  expectNoMessageBox();
}

TEST_F(HaldaProgramSynch, UpdateControllerAsksForTheRightsAndWritesNothingWithoutThem) {
  FormMain& window = open();
  ASSERT_TRUE(window.isVisible());
  // Yes to the update, No to the log-on that the rows' rights need.
  boxes.answer({vek::kIdYes, vek::kIdNo});
  const Listed listed = synchronise("TOOLS", "SYNCH_ALL_PARAM", "ButtonUpdateModule");
  ASSERT_EQ(variablesOf(listed), listedVariables());
  EXPECT_TRUE(listed.stayedOpen);
  EXPECT_EQ(requestsIn(log).size(), listed.requestsRead);
  const auto shown = boxes.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, text(10041));
  const std::string logOn = program->Tool().GetText(617);  // the log-on question
  EXPECT_EQ(shown[1].text.substr(0, logOn.find("@AR")), logOn.substr(0, logOn.find("@AR")));
  EXPECT_FALSE(program->Editor().Modified);
  EXPECT_FALSE(program->Editor().ReadOnly);
}

TEST_F(HaldaProgramSynch, UpdateToolTakesTheControllerValuesIntoTheDocument) {
  FormMain& window = open();
  ASSERT_TRUE(window.isVisible());
  boxes.answer({vek::kIdYes});
  const size_t before = requestsIn(log).size();
  const Listed listed = synchronise("TOOLS", "SYNCH_ALL_PARAM", "ButtonUpdateTool");
  ASSERT_EQ(variablesOf(listed), listedVariables());
  EXPECT_FALSE(listed.stayedOpen);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, text(10050));
  // Each listed parameter of the document now holds the controller's value; nothing was
  // written into the controller.
  for (const Row& r : listed.rows) {
    const std::shared_ptr<TesParam> p = program->Tool().GetParam(r.id);
    ASSERT_NE(p, nullptr) << r.variable;
    EXPECT_EQ(std::atof(p->GetValAsStr(kFmtPlain).c_str()), std::atof(r.read.c_str())) << r.variable;
  }
  EXPECT_EQ(requestsIn(log).size(), listed.requestsRead);
  EXPECT_GT(listed.requestsRead, before);
  EXPECT_TRUE(program->Editor().Modified);
  EXPECT_FALSE(program->Editor().ReadOnly);

  // Read again, nothing differs: the one row and the status say so.
  const Listed again = synchronise("TOOLS", "SYNCH_ALL_PARAM");
  ASSERT_EQ(again.rows.size(), 1u);
  EXPECT_EQ(again.rows[0].variable, text(10027));
  EXPECT_FALSE(again.rows[0].ticked);
  EXPECT_EQ(again.status, text(10027));
}

TEST_F(HaldaProgramSynch, SynchronizeOnAConfigurationCategoryListsOnlyItsParameters) {
  FormMain& window = open();
  ASSERT_TRUE(window.isVisible());
  window.SSTab1()->setCurrentIndex(7);
  auto* categories = window.findChild<PropListCtrl*>("ConfigCatList");
  ASSERT_NE(categories, nullptr);
  auto* analogue = static_cast<PropListItem*>(categories->Items().Item("AiCfg"));
  ASSERT_NE(analogue, nullptr);
  analogue->SetSelected(true);
  analogue->SetChecked(true);
  window.activateWindow();
  categories->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == categories; }, 5000));
  const Listed listed = synchronise("CTXMENU_DEF", "CTX_SYNCH");
  EXPECT_EQ(variablesOf(listed), std::set<std::string>{"module01.HaldaInternalTempComp"});
  ASSERT_EQ(listed.rows.size(), 1u);
  EXPECT_EQ(listed.rows[0].read, "-0.5");
  EXPECT_EQ(program->Jobs().ReadModConfForm(), nullptr);
  expectNoMessageBox();
}

/// The controller also counts four fan speeds, which the document's enumeration does not have.
class HaldaProgramSynchRefused : public HaldaProgramSynch {
 protected:
  std::vector<std::string> simulatorOptions() const override {
    std::vector<std::string> options = HaldaProgramSynch::simulatorOptions();
    options.insert(options.end(), {"--cell", "20:116=3"});
    return options;
  }
};

TEST_F(HaldaProgramSynchRefused, AControllerValueTheDocumentCannotTakeEndsThePass) {
  FormMain& window = open();
  ASSERT_TRUE(window.isVisible());
  const Listed listed = synchronise("TOOLS", "SYNCH_ALL_PARAM");
  ASSERT_FALSE(listed.rows.empty());
  EXPECT_EQ(listed.rows.back().variable, text(10022));
  EXPECT_FALSE(listed.rows.back().ticked);
  EXPECT_EQ(listed.status, text(10022));
  for (const Row& r : listed.rows) EXPECT_NE(r.variable, "module01.HaldaFanSpeedMax");
  EXPECT_EQ(listed.enabled, (std::set<std::string>{"ButtonReadNow", "ButtonCancel"}));
  EXPECT_FALSE(program->Editor().Modified);
  expectNoMessageBox();
}

}  // namespace
