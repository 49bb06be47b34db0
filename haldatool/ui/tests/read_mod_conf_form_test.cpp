// The Read Module Configuration window over a scripted controller: what it shows of the passes,
// its close box during a pass, its size and its ticks.
#include "haldaui/read_mod_conf_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "refusing_line.h"
#include "testkit/scripted_message_box.h"
#include "ui_test_app.h"

namespace vek::halda {
namespace {

using testing::application;

/// Integer cells whose values the test sets; every name resolves to its own cell.
class Cells : public testing::RefusingLine {
 public:
  // A name must stand in both containers: values holds the cell's content, and order gives the
  // cell its number through the name's position. The fixture's add() fills the two together.
  std::map<std::string, int16_t> values;
  std::vector<std::string> order;
  bool Resolve(const std::string& name, VarAddress& a) override {
    if (!values.count(name)) return false;
    // The cell number is the name's place in order, so the third name added gets cell 2, and
    // ReadCellI and WriteCellI use that number to find the name again.
    a = {1, 1, 10, int32_t(std::find(order.begin(), order.end(), name) - order.begin()), 3, 1};
    return true;
  }
  bool ReadCellI(uint32_t, const VarAddress& a, int16_t& v, uint32_t, int32_t&) override {
    if (onRead) onRead();
    v = values[order[size_t(a.cell)]];
    return true;
  }
  bool WriteCellI(uint32_t, const VarAddress& a, int16_t v, uint32_t, int32_t&) override {
    values[order[size_t(a.cell)]] = v;
    return true;
  }
  // Runs inside a read, before the value is handed over, so a test can act while a pass is under
  // way. It may be left empty.
  std::function<void()> onRead;
};

class Host : public ReadModConfHost {
 public:
  // The text number stays visible in the result, so an expected "T10027" proves that text 10027
  // was the one asked for.
  std::string GetText(int number) override { return "T" + std::to_string(number); }
  bool Callback(int16_t, const std::string&) override { return true; }
  bool EditorReadOnly() override { return readOnly; }
  // Stored the other way round: disabling editing makes the document read-only, which is how the
  // tests see the window's lock on the editor.
  void SetEditEnabled(bool enabled) override { readOnly = !enabled; }
  void SetModified() override {}
  std::string GetSetting(const std::string&, const std::string& key, const std::string& def) override {
    // A key that was not set yields the caller's default. The section name is ignored, so all
    // sections share one map.
    return settings.count(key) ? settings[key] : def;
  }
  void SetSetting(const std::string&, const std::string& key, const std::string& value) override {
    settings[key] = value;
  }
  void Beep() override { ++beeps; }
  bool readOnly = false;
  int beeps = 0;
  std::map<std::string, std::string> settings;
};

struct FormReadModConfTest : ::testing::Test {
  // Qt needs its application object before the first widget is made, hence the call in the
  // constructor.
  FormReadModConfTest() { application(); }
  testkit::ScriptedMessageBox boxes{kIdYes};
  Cells cells;
  Host host;
  // Built from host and cells, so it has to be declared after them.
  ReadModConfSub sub{host, cells};
  void add(const std::string& name, int16_t controller, const std::string& document) {
    cells.values[name] = controller;
    cells.order.push_back(name);
    sub.AddParam(int16_t(sub.EntryCount), 3, "Label " + name, document, document, {}, name, 0);
  }
  template <class W>
  W* child(QWidget& form, const char* name) {
    W* w = form.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
};

// No parameter is added, so the pass finds nothing to compare, and text 10027 appears both as the
// status and as the single placeholder row.
TEST_F(FormReadModConfTest, AnEmptyPassShowsTheEmptyStateWithOnlyReadNowAndClose) {
  FormReadModConf form(sub, host);
  form.show();
  sub.ShowDlg("Proj", &form);
  EXPECT_EQ(form.windowTitle(), "T10001");
  EXPECT_EQ(child<QListWidget>(form, "CtrlListTitle")->item(0)->text(), "T10002\tT10003\tT10004\tT10005");
  EXPECT_EQ(child<QLabel>(form, "CtrlStatusText")->text(), "T10027");
  auto* list = child<QListWidget>(form, "CtrlList");
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), "T10027");
  for (const char* name : {"ButtonReadNow", "ButtonCancel"}) EXPECT_TRUE(child<QPushButton>(form, name)->isEnabled());
  for (const char* name : {"ButtonSelectAll", "ButtonUnselectAll", "ButtonUpdateTool", "ButtonUpdateModule"})
    EXPECT_FALSE(child<QPushButton>(form, name)->isEnabled()) << name;
  // The editor is locked as long as the window is open, and closing it must release the lock
  // again.
  EXPECT_TRUE(host.readOnly);
  child<QPushButton>(form, "ButtonCancel")->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(sub.DialogOpen);
  EXPECT_FALSE(host.readOnly);
}

TEST_F(FormReadModConfTest, TheCloseBoxDuringAPassStopsItAndClosesAfterIt) {
  for (int i = 0; i < 4; ++i) add("v" + std::to_string(i), 1, "2");
  FormReadModConf form(sub, host);
  form.show();
  int reads = 0;
  bool closedEarly = false;
  // The hook fires in the middle of the pass. At the second of four reads it asks the window to
  // close; the window must still be visible at that moment, and its button must carry the text for
  // a running pass.
  cells.onRead = [&] {
    if (++reads == 2) {
      form.close();
      closedEarly = !form.isVisible();
      EXPECT_EQ(child<QPushButton>(form, "ButtonCancel")->text(), "T10016");
    }
  };
  sub.ShowDlg("Proj", &form);
  EXPECT_FALSE(closedEarly);
  // ShowDlg returns only after the pass has ended, so the count is final here: the close request
  // kept the third and fourth cells from being read.
  EXPECT_EQ(reads, 2);
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(sub.DialogOpen);
  EXPECT_FALSE(sub.Busy);
}

TEST_F(FormReadModConfTest, TicksFollowTheRulesAndUpdateWritesTheTickedRows) {
  add("a", 1, "2");
  add("b", 5, "5");
  add("c", 3, "4");
  FormReadModConf form(sub, host);
  form.show();
  sub.ShowDlg("Proj", &form);
  auto* list = child<QListWidget>(form, "CtrlList");
  // Controller against document: a is 1 against 2, b is 5 against 5, c is 3 against 4. The equal b
  // gets no row, so the items carry the entry numbers 1 and 3.
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(list->item(0)->data(Qt::UserRole).toInt(), 1);
  EXPECT_EQ(list->item(1)->data(Qt::UserRole).toInt(), 3);
  // Unticking in the widget must reach the row kept by sub, because UpdateController decides from
  // there what to write.
  list->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(sub.Rows()[1].Checked);
  EXPECT_EQ(child<QLabel>(form, "CtrlStatusText2")->text(), "T10026");
  sub.UpdateController();
  EXPECT_TRUE(boxes.sawText("T10041"));
  EXPECT_EQ(cells.values["a"], 2);
  // The unticked c keeps the controller's 3, while the ticked a took over the document's 2.
  EXPECT_EQ(cells.values["c"], 3);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(FormReadModConfTest, TheWindowOpensAtItsStoredSizeAndSnapsBackFromASmallerOne) {
  host.settings["Height"] = "7500";
  // Not a number, so the width must fall back to a usable one, while the valid height is taken as
  // it is.
  host.settings["Width"] = "abc";
  FormReadModConf form(sub, host);
  EXPECT_EQ(form.Height(), 7500);
  EXPECT_GE(form.Width(), ReadModConfSub::kMinWidth);
  form.show();
  form.resize(100, 100);
  // Lets Qt deliver the resize before the size is checked.
  QApplication::processEvents();
  EXPECT_GE(form.Width(), ReadModConfSub::kMinWidth);
  EXPECT_GE(form.Height(), ReadModConfSub::kMinHeight);
}

TEST_F(FormReadModConfTest, ALongLabelIsCutSoTheColumnsStayAligned) {
  FormReadModConf form(sub, host);
  sub.OpenDlg("Proj", &form);
  const std::string label(200, 'W');
  const std::string row = sub.RowText(label, "1", "2", "");
  // Must hold before the next line, which takes the text up to the first tab.
  ASSERT_NE(row.find("...\t"), std::string::npos);
  // The cut label may exceed 2520 by a tenth, so up to 2772 passes.
  EXPECT_LE(form.TextWidth(row.substr(0, row.find('\t'))), 2520 * 1.1);
}

}  // namespace
}  // namespace vek::halda
