// HaldaTool on the demo document against VEKcom32 and the simulated Halda controller at 12:7: a
// value the user edits on the controller page goes into the controller through the context menu's
// load and its confirmation.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "haldamodel/param_cls.h"
#include "haldamodel/tes_param.h"
#include "haldaprogram/program_dialogs.h"
#include "haldaui/confirm_dialogs.h"
#include "haldaui/prop_list_ctrl.h"
#include "haldaui/tes_tool_view.h"
#include "program_line_fixture.h"
#include "testkit/isolation.h"
#include "toolcommon/editor.h"

using namespace vek::halda;
using vek::halda::testing::HaldaProgramLine;
using vek::halda::testing::waitFor;

namespace {

/// Where a user clicks on an item's row: the middle of its caption or of its value.
QPoint pointOf(PropListCtrl& list, const PropListItem& item, int column) {
  list.scrollToItem(item.Row());
  const QRect row = list.visualItemRect(item.Row());
  const int left = list.columnViewportPosition(column);
  return QPoint(left + list.columnWidth(column) / 2, row.center().y());
}

/// The first group of that caption, and the first parameter edited as text after it (before the
/// next group).
struct Target {
  PropListItem* group = nullptr;
  PropListItem* item = nullptr;
};
Target firstTextParamUnder(PropListCtrl& list, const std::string& groupCaption) {
  Target t;
  for (int32_t i = 1; i <= list.Items().Count(); ++i) {
    PropListItem* item = list.At(i);
    if (!item) continue;
    if (item->Kind() == kItemGroup) {
      if (t.group) break;
      if (item->Caption() == groupCaption) t.group = item;
    } else if (t.group && item->Kind() == kItemText && item->TagAs<TesParam>()) {
      t.item = item;
      return t;
    }
  }
  return {};
}

TEST_F(HaldaProgramLine, AnEditOnTheControllerPageIsLoadedIntoTheControllerFromTheContextMenu) {
  FormMain& window = open();
  ASSERT_TRUE(window.isVisible());
  TesToolView& chrome = program->Chrome();
  // The user clicks the controller page's tab; its view fills the list and refreshes it.
  QTabBar* bar = window.SSTab1()->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  ASSERT_EQ(window.SSTab1()->currentIndex(), 1);
  auto* list = window.findChild<PropListCtrl*>("CtrlPropList");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(waitFor([&] { return chrome.IsIdle() && list->Items().Count() > 0; }));

  const Target target = firstTextParamUnder(*list, program->Tool().GetText(301));
  ASSERT_NE(target.item, nullptr) << "no setpoint parameter on the controller page";
  const std::shared_ptr<TesParam> param = target.item->TagAs<TesParam>();
  const std::string before = param->GetValAsStr(kFmtDisplay);
  // A value of the parameter's range other than the one it holds.
  std::string typed;
  for (const char* candidate : {"23.5", "22.5", "19.5", "3.5", "7"})
    if (candidate != before && param->IsValid(candidate)) {
      typed = candidate;
      break;
    }
  ASSERT_FALSE(typed.empty()) << param->GetName() << " takes none of the values tried";

  // A double click on the value opens its editor; the user types the value and presses Enter.
  QWidget* rows = list->viewport();
  QTest::mouseClick(rows, Qt::LeftButton, {}, pointOf(*list, *target.item, 1));
  QTest::mouseDClick(rows, Qt::LeftButton, {}, pointOf(*list, *target.item, 1));
  QLineEdit* editor = nullptr;
  ASSERT_TRUE(waitFor([&] { return (editor = rows->findChild<QLineEdit*>()) && editor->isVisible(); }));
  editor->selectAll();
  QTest::keyClicks(editor, QString::fromStdString(typed));
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return param->GetValAsStr(kFmtDisplay) != before; }));
  EXPECT_EQ(std::stod(param->RemoveUnit(param->GetValAsStr(kFmtDisplay))), std::stod(typed));
  EXPECT_TRUE(program->Editor().Modified);

  // A right click on the setpoints' group opens the context menu; the user clicks its load.
  std::vector<std::string> shown;
  std::vector<std::string> listed;
  SetDialogRunner([&](QDialog& d) {
    shown.push_back(d.objectName().toStdString());
    if (auto* form = qobject_cast<FormLoadConfig*>(&d))
      for (int r = 0; r < form->ParamList()->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* row = form->ParamList()->topLevelItem(r);
        listed.push_back(ansi(row->text(0)) + "|" + ansi(row->text(1)));
      }
    return int(QDialog::Accepted);
  });
  const QPoint group = pointOf(*list, *target.group, 0);
  QTest::mousePress(rows, Qt::RightButton, {}, group);
  QTest::mouseRelease(rows, Qt::RightButton, {}, group);
  QMenu* menu = window.SmartCtxMenu();
  ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
  EXPECT_EQ(list->CurrentItem(), target.group);
  QAction* load = window.Item("CTXMENU_DEF", "CTX_LOAD_CONFIG");
  ASSERT_NE(load, nullptr);
  ASSERT_TRUE(load->isVisible() && load->isEnabled());
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(load).center());
  const std::string written = "write " + param->GetName() + " (";
  const bool arrived = waitFor([&] {
    return !shown.empty() && chrome.IsIdle() && vek::testkit::readFile(log).find(written) != std::string::npos;
  });
  SetDialogRunner(nullptr);
  ASSERT_EQ(shown, std::vector<std::string>{"FormLoadConfig"});
  // The form lists the parameter with the value typed.
  bool listedTyped = false;
  for (const std::string& row : listed)
    if (row.rfind(param->GetLabel(kFmtDisplay) + "|", 0) == 0 && row.find(typed) != std::string::npos)
      listedTyped = true;
  EXPECT_TRUE(listedTyped) << ::testing::PrintToString(listed);
  // The simulated controller holds the value typed.
  ASSERT_TRUE(arrived) << vek::testkit::readFile(log);
  const std::string text = vek::testkit::readFile(log);
  const size_t at = text.find(written);
  const std::string line = text.substr(at, text.find('\n', at) - at);
  EXPECT_EQ(std::stod(line.substr(line.find(" = ") + 3)), std::stod(typed)) << line;
  for (const auto& box : boxes.shown()) ADD_FAILURE() << "message box: " << box.text;
}

}  // namespace
