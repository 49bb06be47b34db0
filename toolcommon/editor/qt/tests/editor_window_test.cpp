// The object editor's window and attribute grid under the offscreen platform, driven by keys and
// clicks as a user drives them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

#include "testkit/scripted_message_box.h"
#include "toolcommon/editor_test_window.h"
#include "toolcommon/qt_general.h"
#include "vekglib/message_box.h"

using namespace vek::toolcommon;
using namespace vek::toolcommon::editor;

namespace {

// Drives a real tool window with QTest key and mouse events and checks the result in the grid's
// cells, the window's fields and the editor's Objects and EditState. Except for the key-code test,
// each test builds a Window, which starts the tool window and waits until it is active. Clicking a
// list entry then loads that object into the grid. An edit moves EditState from kShow to kChange,
// and the enter button stores it and returns to kShow.
int argc = 1;
char arg0[] = "toolcommon_editor_qt_tests";
char* argv[] = {arg0, nullptr};

// QApplication keeps a reference to argc and needs argv for its whole life, so both are globals.
// The instance is created on the first call and never deleted, so it outlives every Window.
QApplication& app() {
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

std::string s(const Text& text) { return qtText(text).toStdString(); }

struct Window {
  // Members are initialised in this order: the application must exist before w, because no widget
  // can be built without one.
  QApplication& application = app();
  vek::testkit::ScriptedMessageBox box{vek::kIdOk};
  TestToolWindow w;
  // These references bind before start() runs in the constructor body, so w must be declared above
  // them.
  VEKcuiSpread& grid = *w.spread;
  QTableWidget& table = *w.spreadTable;
  Editor& e = *w.editor;

  Window() {
    w.start(true);
    w.show();
    w.activateWindow();
    // The tests read QApplication::focusWidget(), which needs an active window. ASSERT_TRUE cannot
    // be used in a constructor, so a failure here is recorded and the test goes on.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
  }
  ~Window() { w.hide(); }
  /// A click on a list entry, through the list's own mouse handling.
  void click(int entry, Qt::KeyboardModifiers modifiers = {}) {
    QListWidgetItem* item = w.list->item(entry);
    const QPoint at = w.list->visualItemRect(item).center();
    // The viewport receives the mouse events of an item view, and visualItemRect() is in its
    // coordinates.
    QTest::mouseClick(w.list->viewport(), Qt::LeftButton, modifiers, at);
  }
  // Grid rows count from 1 and table rows from 0, so value(4) is table item (3, 1); column 0 holds
  // the title.
  QTableWidgetItem* value(int row) { return table.item(row - 1, 1); }
  void focusCell(int row) {
    table.setFocus();
    table.setCurrentCell(row - 1, 1);
  }
};

TEST(EditorKeys, QtKeysBecomeWindowsKeyCodes) {
  struct Case {
    int qt;
    int windows;
  };
  // Tab and Backtab share code 9, leaving Shift to be told apart by shiftBits(). A key without a
  // Windows code gives 0.
  const Case cases[] = {{Qt::Key_F3, 114},      {Qt::Key_F7, 118},   {Qt::Key_F8, 119},    {Qt::Key_F10, 121},
                        {Qt::Key_F11, 122},     {Qt::Key_Menu, 93},  {Qt::Key_Insert, 45}, {Qt::Key_Delete, 46},
                        {Qt::Key_Backspace, 8}, {Qt::Key_Space, 32}, {Qt::Key_A, 65},      {Qt::Key_9, 57},
                        {Qt::Key_Down, 40},     {Qt::Key_Tab, 9},    {Qt::Key_Backtab, 9}, {Qt::Key_Eject, 0}};
  for (const Case& c : cases) EXPECT_EQ(windowsKey(c.qt), c.windows) << c.qt;
  EXPECT_EQ(shiftBits(Qt::ShiftModifier), 1);
  EXPECT_EQ(shiftBits(Qt::ControlModifier), 2);
  EXPECT_EQ(shiftBits(Qt::AltModifier), 4);
  EXPECT_EQ(shiftBits(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier), 7);
}

TEST(EditorGrid, ADefaultEntryOfTheListStoresAnEmptyValue) {
  Window t;
  // Grid row r shows column r + 4 of Objects: the port in row 1 is column 5. It is set before the
  // click, which loads the grid.
  t.e.Objects[1][5] = u"Com2";
  t.click(1);
  ASSERT_EQ(t.e.SelectedCount, 1);
  QComboBox* port = t.grid.dropDown(1);
  ASSERT_NE(port, nullptr);
  ASSERT_EQ(port->count(), 3);
  EXPECT_EQ(port->itemText(0), "Com1");
  EXPECT_EQ(port->itemText(1), "Com2");
  EXPECT_EQ(port->itemText(2), "(Default: Com1)");
  EXPECT_EQ(port->currentText(), "Com2");
  t.grid.GridEditMode(2, 1, 1, false);
  port->setCurrentIndex(2);
  EXPECT_EQ(t.e.EditState, kChange);
  QTest::mouseClick(t.w.enter, Qt::LeftButton);
  // Entry 2 is the default entry; it is stored as empty text, not as its caption.
  EXPECT_EQ(s(t.e.Objects[1][5]), "");
  EXPECT_EQ(t.e.EditState, kShow);
}

TEST(EditorGrid, TheFeatureLevelHidesAdvancedRowsAndShowsMore) {
  Window t;
  t.e.Objects[1][7] = u"1000";  // Timeout at its default
  struct Case {
    int16_t level;
    bool timeoutHidden;
    bool moreHidden;
  };
  // Row 3 is Timeout and row 5 the button for more properties. A timeout equal to its default
  // counts as unused, so kStandardAndUsed hides it and offers the button; kStandard hides both,
  // and kAll has no need of the button.
  const Case cases[] = {{kStandardAndUsed, true, false}, {kStandard, true, true}, {kAll, false, true}};
  for (const Case& c : cases) {
    t.e.ShowFeaturesLevel = c.level;
    t.click(1);
    EXPECT_EQ(t.grid.rowHidden(3), c.timeoutHidden) << c.level;
    EXPECT_EQ(t.grid.rowHidden(5), c.moreHidden) << c.level;
    EXPECT_FALSE(t.grid.rowHidden(2)) << c.level;
  }
  t.e.ShowFeaturesLevel = kStandardAndUsed;
  // 2500 differs from the default 1000, so Timeout now counts as used and shows at the same level,
  // while the button row disappears.
  t.e.Objects[1][7] = u"2500";
  t.click(2);
  t.click(1);
  EXPECT_FALSE(t.grid.rowHidden(3));
  EXPECT_TRUE(t.grid.rowHidden(5));
}

TEST(EditorGrid, AClosedListWithoutValuesIsGreyAndSwallowsTyping) {
  Window t;
  t.click(1);
  // The colour comes from the palette, so the comparison holds whatever the style's grey is.
  const QColor grey = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
  EXPECT_EQ(t.table.item(3, 0)->foreground().color(), grey);
  EXPECT_EQ(t.value(4)->foreground().color(), grey);
  t.focusCell(4);
  QTest::keyClicks(&t.table, "abc");
  // An opened cell editor would take the focus, so the absence of a focused QLineEdit shows that
  // typing began no edit.
  EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
  EXPECT_EQ(t.value(4)->text(), "");
  EXPECT_EQ(t.e.EditState, kShow);
}

TEST(EditorGrid, TabLeavesForTheListAndShiftTabForTheDescription) {
  Window t;
  t.click(1);
  t.focusCell(4);
  QTest::keyClick(&t.table, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), t.w.list);
  // Leaving also moves the current cell: Tab resets it to the first row, Shift+Tab below to table
  // row 3, which is grid row 4.
  EXPECT_EQ(t.table.currentRow(), 0);
  t.w.description->setText(QStringLiteral("A channel"));
  t.focusCell(1);
  // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab.
  QTest::keyClick(&t.table, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), t.w.description);
  EXPECT_EQ(t.w.description->selectedText(), "A channel");
  EXPECT_EQ(t.table.currentRow(), 3);
}

TEST(EditorGrid, TypingReplacesTheDefaultAndCtrlCLeavesIt) {
  Window t;
  t.click(1);
  ASSERT_EQ(t.value(2)->text(), "(Default: 9600)");
  t.focusCell(2);
  QTest::keyClick(&t.table, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(t.value(2)->text(), "(Default: 9600)");
  EXPECT_EQ(t.e.EditState, kShow);
  QTest::keyClick(&t.table, Qt::Key_1);
  EXPECT_FALSE(t.value(2)->text().startsWith(QStringLiteral("(Default")));
  EXPECT_EQ(t.e.EditState, kChange);
  // The first key opened an editor that now has the focus, so Return must go to it and not to the
  // table.
  QWidget* editor = QApplication::focusWidget();
  ASSERT_TRUE(editor);
  ASSERT_TRUE(qobject_cast<QLineEdit*>(editor));
  EXPECT_EQ(qobject_cast<QLineEdit*>(editor)->text(), "1");
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();  // the cell takes the edit by a queued call
  EXPECT_EQ(t.value(2)->text(), "1");
  QTest::mouseClick(t.w.enter, Qt::LeftButton);
  EXPECT_EQ(s(t.e.Objects[1][6]), "1");
}

TEST(EditorGrid, TipsOfTitlesAndOfMore) {
  Window t;
  t.click(1);
  EXPECT_EQ(s(t.grid.GridTextTip(1, 5)), "Hit this button to show all properties of this Communication Channel");
  EXPECT_EQ(s(t.grid.GridTextTip(1, 2)), "The line speed in bits per second");
  EXPECT_EQ(s(t.grid.GridTextTip(2, 2)), "");
  EXPECT_EQ(s(t.grid.GridTextTip(1, 4)), "");
  EXPECT_EQ(t.table.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, &t.table), 200);
}

TEST(EditorGrid, AnotherTypeWhileAddingReplacesAnUntouchedProposalOnly) {
  Window t;
  t.click(1);
  // The enter button acts by state: with an unchanged object shown it begins a new one, in kChange
  // it stores, in kAdd it adds.
  QTest::mouseClick(t.w.enter, Qt::LeftButton);  // New
  ASSERT_EQ(t.e.EditState, kAdd);
  EXPECT_EQ(t.w.name->text(), "Serial3");
  EXPECT_TRUE(t.w.types->isEnabled());
  t.w.tool.type = 2;
  t.grid.ChangeObjectType(2);
  EXPECT_EQ(t.w.name->text(), "Network2");
  EXPECT_EQ(t.grid.currentType(), 2);
  EXPECT_EQ(t.value(1)->text(), "(Default: 127.0.0.1)");
  EXPECT_EQ(t.e.EditState, kAdd);
  t.w.name->selectAll();
  QTest::keyClicks(t.w.name, "MyNet");
  t.w.tool.type = 1;
  t.grid.ChangeObjectType(1);
  // Once the user has typed a name it is no longer a proposal, so the change of type leaves it
  // alone.
  EXPECT_EQ(t.w.name->text(), "MyNet");
  QTest::mouseClick(t.w.enter, Qt::LeftButton);  // Add
  EXPECT_EQ(t.e.EditState, kShow);
  EXPECT_EQ(s(t.e.Objects[2][1]), "MyNet");
  EXPECT_EQ(s(t.e.Objects[2][3]), "*WinPort");
}

TEST(EditorWindow, UndoControlsFollowTheStateAndTheListKeysPopTheMenu) {
  Window t;
  QWidget* button = t.w.findChild<QWidget*>(QStringLiteral("ButtonUndo"));
  QAction* menu = t.w.findChild<QAction*>(QStringLiteral("MenuUndo"));
  t.click(1);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(menu->isEnabled());
  QTest::keyClicks(t.w.description, "x");
  EXPECT_EQ(t.e.EditState, kChange);
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(menu->isEnabled());
  EXPECT_EQ(t.w.enter->text(), "Change");
  QTest::mouseClick(t.w.undo, Qt::LeftButton);
  EXPECT_EQ(t.e.EditState, kShow);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(t.w.description->text(), "The first serial line");

  t.w.list->setFocus();
  // The menu pops up on the release of F11, at half the list's width and 100 twips down, converted
  // to pixels.
  QTest::keyRelease(t.w.list, Qt::Key_F11);
  EXPECT_EQ(t.w.view->lastPopup, QPoint(t.w.list->width() / 2, 100 / kTwipsPerPixel));
  t.w.editMenu->hide();
}

TEST(EditorWindow, ShiftClickSelectsARangeAndTheBufferShowsMixedValues) {
  Window t;
  t.click(1);
  t.click(2, Qt::ShiftModifier);
  EXPECT_EQ(t.e.SelectedCount, 2);
  EXPECT_EQ(t.w.name->text(), "...");
  EXPECT_EQ(t.w.description->text(), "...");
  // Both objects are of type 1, so the grid keeps that type although their names and descriptions
  // differ.
  EXPECT_EQ(t.grid.currentType(), 1);
}

TEST(EditorWindow, TheProgressLineIsADisabledMenuItem) {
  Window t;
  t.e.BeginProgress();
  EXPECT_TRUE(t.w.statusLine->isVisible());
  EXPECT_FALSE(t.w.statusLine->isEnabled());
  t.e.ShowProgress(u"Printing Serial1");
  EXPECT_EQ(t.w.statusLine->text(), "Printing Serial1");
  t.e.EndProgress();
  EXPECT_FALSE(t.w.statusLine->isVisible());
}

TEST(EditorWindow, Screenshot) {
  Window t;
  t.click(1);
  // Ctrl toggles single entries: {1} becomes {1, 2}, and the next click takes 1 out, leaving
  // Serial2.
  t.click(2, Qt::ControlModifier);
  t.click(1, Qt::ControlModifier);
  ASSERT_EQ(t.e.SelectedCount, 1);
  ASSERT_EQ(t.w.name->text(), "Serial2");
  // QPixmap::save() does not create folders, so the folder must exist first.
  QDir().mkpath(QStringLiteral(VEK_SCREENSHOT_DIR));
  const QString file = QStringLiteral(VEK_SCREENSHOT_DIR "/vekcui-testtool.png");
  EXPECT_TRUE(t.w.grab().save(file));
}

TEST(EditorGrid, LongTextCellsEditOnSeveralLines) {
  Window t;
  t.click(4);  // the modem group
  ASSERT_EQ(t.grid.currentType(), 3);
  EXPECT_EQ(t.table.rowHeight(0), 650 / kTwipsPerPixel);
  t.focusCell(1);
  t.table.editItem(t.value(1));
  auto* box = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(box);
  box->setPlainText(QStringLiteral("ATZ\nATE0"));
  // Moving to another cell ends the edit; the events are processed before the text is read because
  // the cell takes it by a queued call.
  t.table.setCurrentCell(1, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(t.value(1)->text(), "ATZ\nATE0");
  t.click(1);
  t.focusCell(2);
  t.table.editItem(t.value(2));
  auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(line);
  EXPECT_EQ(line->maxLength(), 250);
}

TEST(EditorGrid, TypeAttributesPrintWithAdvancedLabelsInParentheses) {
  Window t;
  std::vector<std::string> lines;
  t.grid.printAttributeLine = [&](const Text& label, const Text& value) { lines.push_back(s(label) + "=" + s(value)); };
  t.e.Objects[2][5] = u"Com2";
  t.grid.PrintTypeAttributes(2, 1);
  // Object 2 is printed as type 1. Timeout is an advanced attribute, hence the parentheses, and
  // empty values print as empty rather than as their default text.
  EXPECT_EQ(lines, (std::vector<std::string>{"Port=Com2", "Baud rate=19200", "(Timeout)=", "Handshake="}));
}

}  // namespace
