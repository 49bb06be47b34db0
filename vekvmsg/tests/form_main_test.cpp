// The viewer's windows under the offscreen platform: the list as the window shows it, the menus
// and keys, the options dialog, and a screenshot with rows of every category.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "fake_window.h"
#include "qt/form_main.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/wrappers.h"
#include "vekglib/messages.h"

using namespace vek::vekvmsg;

namespace {

// Drives the real FormMain with the real logic beneath it, through actions and widgets found by
// their object names and through key events. Each test calls app() first, because widgets need a
// QApplication, and then builds a Window, which starts the logic and shows the form. Messages
// reach the list either by VEKmsgPut followed by ViewCallback, or directly by AddMessageRow. Table
// rows count from 0 here, while the logic's own grid has its first message in row 1.
constexpr uint32_t kRoute = 0x40000000u;
// The category fills the low four bits and the buffer number starts above them: buffer 3 with
// category 1 gives 0x40000031. A negative category would be sign-extended over the other bits.
uint32_t toBuffer(int buffer, int16_t category) { return kRoute | (uint32_t(buffer) << 4) | uint32_t(category); }

// One application serves all tests in the process. QApplication keeps references to argc and argv,
// so both are static and outlive this call.
QApplication& app() {
  static int argc = 1;
  static char name[] = "VEKVMsg_window_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

QAction* action(QWidget* form, const char* name) { return form->findChild<QAction*>(name); }

struct Window {
  // Declared before the form, which is given a reference to it, and so destroyed after it.
  vek::vekvmsg::testing::RecordingSounds sounds;
  FormMain form{sounds};
  explicit Window(const char16_t* line = u"/B=3 /Info=All") {
    // A constructor cannot use the ASSERT macros, since they return from the function; a failed
    // start is recorded and the test goes on.
    EXPECT_EQ(form.sub().ViewerStartUp(line), VEKviewMessageSub::StartResult::Running);
    form.show();
    form.sub().ArrangeList();
  }
  ~Window() { form.close(); }
};

}  // namespace

TEST(FormMain, RowsOfEveryCategoryShowTheirGlyphsAndColours) {
  app();
  Window w;
  EXPECT_EQ(w.form.windowTitle(), "Default Messages");
  VEKmsgPut("an error", toBuffer(3, kError));
  VEKmsgPut("a warning", toBuffer(3, kWarning));
  VEKmsgPut("an information", toBuffer(3, kInformation));
  VEKmsgPut("a critical error\r\nwith a second line", toBuffer(3, kCritical));
  w.form.sub().ViewCallback();
  // Bypasses the buffer and the drain, so this row adds no sound to those checked below.
  w.form.sub().AddMessageRow(7, u"category seven", u"event", u"app", u"from", 0);
  w.form.sub().WriteEndMarker();
  QTableWidget* list = w.form.list();
  ASSERT_EQ(list->objectName(), "List");
  const struct {
    const char* glyph;
    QColor colour;
  } rows[] = {{"\u00D7", QColor(255, 128, 128)},
              {"w", QColor(255, 255, 128)},
              {" i", QColor(234, 240, 232)},
              {"!!", QColor(255, 0, 255)},
              {"\u00BF", QColor(255, 192, 64)}};
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(list->item(r, 0)->text(), QString::fromUtf8(rows[r].glyph)) << r;
    EXPECT_EQ(list->item(r, 0)->background().color(), rows[r].colour) << r;
  }
  EXPECT_EQ(list->item(5, 1)->text(), "--- End of message list ---");
  EXPECT_EQ(list->horizontalHeaderItem(2)->text(), "Application");
  // Row 3 holds the critical error, whose text has a line break.
  EXPECT_GT(list->rowHeight(3), list->rowHeight(0));  // two lines
  // Four messages were drained together, yet one sound is played, that of the gravest.
  EXPECT_EQ(w.sounds.played, std::vector<std::u16string>{u"SystemHand"});
  // The screenshot with rows of every category.
  w.form.resize(900, 400);
  // Lets the resize take effect before the window is grabbed.
  QApplication::processEvents();
  EXPECT_TRUE(w.form.grab().save("vekvmsg_window.png"));
}

TEST(FormMain, TheMenusCarryTheirKeys) {
  app();
  Window w;
  const struct {
    const char* name;
    const char* text;
    const char* key;
  } items[] = {{"mnuSave", "&Save", "Ctrl+S"},
               {"mnuSaveAs", "Save &As...", "F12"},
               {"mnuCopy", "&Copy", "Ctrl+C"},
               {"mnuCopyAll", "Copy &All", "Ctrl+A"},
               {"mnuClear", "Cl&ear", "Ctrl+D"},
               {"mnuPause", "&Pause", "Ctrl+B"},
               {"mnuAlwaysOnTop", "&Always On Top", "Ctrl+T"},
               {"mnuOptions", "&Options...", ""},
               {"mnuExit", "E&xit", ""},
               {"mnuAbout", "&About...", ""}};
  for (const auto& item : items) {
    QAction* a = action(&w.form, item.name);
    // Stops here on a missing action, before the pointer is used.
    ASSERT_NE(a, nullptr) << item.name;
    EXPECT_EQ(a->text(), item.text);
    EXPECT_EQ(a->shortcut(), QKeySequence(item.key)) << item.name;
  }
  EXPECT_EQ(w.form.palette().color(QPalette::Window), QColor(234, 240, 232));
}

TEST(FormMain, PauseAlwaysOnTopEnterAndCopyWorkThroughTheWindow) {
  app();
  Window w;
  auto* pause = w.form.findChild<QToolButton*>("cmdPause");
  ASSERT_NE(pause, nullptr);
  // The menu item and the button show one pause state: the menu sets it here, and the click on the
  // button below releases it.
  action(&w.form, "mnuPause")->trigger();
  EXPECT_TRUE(pause->isChecked());
  EXPECT_EQ(action(&w.form, "mnuPause")->text(), "&Run");
  pause->click();
  EXPECT_FALSE(w.form.sub().paused());
  EXPECT_EQ(action(&w.form, "mnuPause")->text(), "&Pause");

  action(&w.form, "mnuAlwaysOnTop")->trigger();
  EXPECT_TRUE(w.form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(w.form.sub().alwaysOnTop());
  action(&w.form, "mnuAlwaysOnTop")->trigger();
  EXPECT_FALSE(w.form.windowFlags() & Qt::WindowStaysOnTopHint);

  action(&w.form, "mnuCopyAll")->trigger();  // empty list
  // The window passes its beep on to the SoundPlayer, so the count is read there.
  EXPECT_EQ(w.sounds.beeps, 1);
  for (int i = 1; i <= 10; ++i)
    w.form.sub().AddMessageRow(kError, u"row " + vek::toolcommon::fromAnsi(std::to_string(i)), u"", u"", u"", 0);
  w.form.sub().WriteEndMarker();
  QTableWidget* list = w.form.list();
  list->setCurrentCell(8, 1);
  // NoUpdate moves the current cell without touching the selection. The current row is then the
  // upper end of the range selected next, table rows 4 to 8, which hold messages 5 to 9.
  list->setCurrentCell(4, 1, QItemSelectionModel::NoUpdate);
  list->setRangeSelected(QTableWidgetSelectionRange(4, 1, 8, 5), true);
  action(&w.form, "mnuCopy")->trigger();
  const QString copied = QApplication::clipboard()->text();
  EXPECT_EQ(copied.count("\r\n"), 5);
  // The copy starts with the glyph although the selected range begins at column 1, so whole rows
  // are copied.
  EXPECT_TRUE(copied.startsWith("\u00D7\trow 5\t")) << copied.toStdString();
  w.form.sub().ReleasePause();

  list->setFocus();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // sendEvent delivers the key before it returns, so the state can be checked at once.
  QApplication::sendEvent(list, &enter);
  EXPECT_TRUE(w.form.isMinimized());
}

TEST(FormMain, TheOptionsDialogChecksAndStores) {
  app();
  vek::testkit::ScriptedMessageBox boxes;
  Window w;
  FormOptions* options = w.form.options();
  w.form.sub().LoadOptions();
  options->toForm();
  EXPECT_EQ(options->windowTitle(), "Options (Default Messages)");
  auto* save = options->findChild<QWidget*>("chkSave");
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(options->findChild<QWidget*>("cmbInterval")->isEnabled());
  // Refused because 25 is not a multiple of 10; the dialog must report failure and not store it.
  options->findChild<QLineEdit*>("txtTimeOut")->setText("25");
  EXPECT_FALSE(options->accept_());
  options->findChild<QLineEdit*>("txtTimeOut")->setText("0");
  // Code can set the text although the box is disabled, and accept_ still normalises it and writes
  // the result back to the box.
  options->findChild<QComboBox*>("cmbInterval")->setEditText("30min");
  options->findChild<QComboBox*>("cmbAutoPopUp")->setCurrentIndex(3);
  EXPECT_TRUE(options->accept_());
  EXPECT_EQ(options->findChild<QComboBox*>("cmbInterval")->currentText(), "30 min");
  EXPECT_EQ(w.form.sub().popUpCategory(), kCritical);
  // The time-out of 0 stored above turns pausing off, so the menu item leaves the button up.
  action(&w.form, "mnuPause")->trigger();
  EXPECT_FALSE(w.form.findChild<QToolButton*>("cmdPause")->isChecked());
}

TEST(FormMain, SaveAsProposesTheLastDumpAndWritesTheChosenFile) {
  app();
  Window w;
  w.form.sub().AddMessageRow(kWarning, u"listed", u"", u"", u"", 0);
  // Two saves use up Msg0001 and Msg0002, and Save As must then propose the second, the last one
  // written.
  action(&w.form, "mnuSave")->trigger();
  action(&w.form, "mnuSave")->trigger();
  QString proposed;
  const std::string target = VEKviewMessageSub::dumpFolder() + "/chosen.txt";
  // Replaces the modal dialog, which would wait for a user. The captured locals are used by
  // reference, so they must live until the action below has run.
  w.form.saveDialog = [&](const QString&, const QString& file, QString& chosen) {
    proposed = file;
    chosen = QString::fromStdString(target);
    return true;
  };
  action(&w.form, "mnuSaveAs")->trigger();
  EXPECT_EQ(proposed, "Msg0002.Txt");
  EXPECT_TRUE(QFile::exists(QString::fromStdString(target)));
}
