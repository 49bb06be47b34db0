// ChannelTool's window under the offscreen platform, on the test's own machine folder: the dial-up
// group rules, the default channel, read-only, the start of RouteTool, the server settings and
// the dial-up connection window against the server program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "channeltool/channel_window.h"
#include "platform/process.h"
#include "qt/dial_window.h"
#include "qt/dialup_dialog.h"
#include "testkit/child_lines.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/qt_general.h"
#include "toolcommon/wrappers.h"
#include "vekglib/host_path.h"
#include "vekglib/loops.h"
#include "vekglib/message_box.h"
#include "vekglib/qt/qt_companion.h"
#include "vekglib/qt/qt_windows.h"
#include "vekglib/shared_heap.h"

using namespace vek;
using namespace vek::channeltool;
using namespace vek::toolcommon;
using namespace vek::toolcommon::editor;
namespace fs = std::filesystem;

namespace {

// QApplication keeps references to the count and the argument array it is given, so both must
// outlive it; they therefore stand at namespace scope.
int argc = 1;
char arg0[] = "channeltool_window_tests";
char* argv[] = {arg0, nullptr};

// Qt allows one application object per process, so the tests share this one. It is made at the
// first call and not deleted, which keeps it alive past the last widget.
QApplication& app() {
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

std::string hostPath(const std::u16string& path) {
  return files::toHostPath(toAnsi(VEKlibDLL::TransVirtDrive(path, 0x80000000u)));
}

// Binary mode writes the \r\n of the channel text as it stands. The stream is a temporary that
// closes at the end of the statement, so the content is on disk when the caller goes on.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readFile(const std::string& path) { return testkit::readFile(path); }

/// Serial1 (the default), a network, the group G with two modems, the group H with none, and a
/// third modem of G below H.
const std::string kChannels =
    "[VEKcom]\r\nDefault = \"Serial1\"\r\nAutoCheck = \"5\"\r\n\r\n"
    "[Device]\r\nName = \"Serial1\"\r\nType = \"*WinPort\"\r\nPort = \"Com1\"\r\n\r\n"
    "[Device]\r\nName = \"Net\"\r\nType = \"*TCP/IP\"\r\nPassword = \"secret\"\r\n\r\n"
    "[Device]\r\nName = \"G\"\r\nType = \"*DialUpGroup\"\r\n\r\n"
    "[Device]\r\nName = \"DialUpModem1\"\r\nType = \"*DialUpModem\"\r\nDialUpGroup = \"G\"\r\n\r\n"
    "[Device]\r\nName = \"M2\"\r\nType = \"*DialUpModem\"\r\nDialUpGroup = \"G\"\r\n\r\n"
    "[Device]\r\nName = \"H\"\r\nType = \"*DialUpGroup\"\r\n\r\n"
    "[Device]\r\nName = \"M3\"\r\nType = \"*DialUpModem\"\r\nDialUpGroup = \"G\"\r\n\r\n";

// Rows of the window's list in the order of kChannels. They begin at 1 because row 0 is no
// channel: seven channels fill rows 1 to 7, and add(0, ...) means the top of the list. The same
// number is the row in Editor::Objects that field() reads.
enum Entry { kSerial1 = 1, kNet, kG, kModem1, kM2, kH, kM3 };

/// The window on the channel file `channels`, started with `commandLine`.
struct Window {
  // Members are built in this order: the application must exist before any widget, and the
  // scripted box must stand ready before the window can show a message.
  QApplication& application = app();
  testkit::ScriptedMessageBox box{kIdOk};
  std::string file = hostPath(u"AllLocalUsers:\\VEKcom.Ini");
  std::unique_ptr<FormMain> w;
  Editor* e = nullptr;

  // The channel file and the command line must both be in place before FormMain is made and
  // started. The editor belongs to the window; e is a plain pointer to it and is valid as long as
  // w is.
  explicit Window(const std::string& channels = kChannels, const std::u16string& commandLine = u"") {
    fs::create_directories(fs::path(file).parent_path());
    writeFile(file, channels);
    GenSub1::ReadCommandLine(commandLine + u" /SwitchToApp=No");
    w = std::make_unique<FormMain>();
    e = w->editor.get();
    w->start();
    w->show();
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  }
  // Clears the mark of unsaved changes first, so that closing does not depend on what a test
  // edited and left unsaved.
  ~Window() {
    e->Modified = false;
    w->close();
  }
  // Selects the given rows as a user would. The list must not be empty, since its first entry
  // becomes the current row, and every row must exist. NoUpdate moves the current row without
  // touching the selection just made. The editor is then told explicitly, after the selection is
  // complete.
  void select(std::initializer_list<int> entries) {
    w->list->clearSelection();
    for (int entry : entries) w->list->item(entry)->setSelected(true);
    w->list->setCurrentRow(*entries.begin(), QItemSelectionModel::NoUpdate);
    e->SelectionChanged();
    w->list->setFocus();
  }
  const Text& field(int row, int f) const { return e->Objects[size_t(row)][size_t(f)]; }
  // Reads from the file on disk and not from the editor, so a test can tell a stored change from
  // one that is still only in memory. A key that is missing reads as "(none)".
  std::u16string saved(const char* section, const char* key) const {
    return GenSub1::GetProfileSetting(fromAnsi(file), fromAnsi(section), fromAnsi(key), u"(none)");
  }
  /// A new channel of a type below the entry that has the focus, named `name`.
  void add(int below, int typeIndex, const QString& name) {
    // EnterChannel serves both halves of an addition: the first call opens the add state, the
    // second one adds the channel with the type and name set in between.
    select({below});
    w->EnterChannel();  // New: the add state
    // A failed ASSERT leaves only this function, not the test that called it.
    ASSERT_EQ(e->EditState, kAdd);
    EXPECT_TRUE(w->types->isEnabled());
    w->types->setCurrentIndex(typeIndex);
    // The handler is called directly, so the result does not hang on which signal of the combo box
    // the window listens to.
    w->ChannelTypeChosen(typeIndex);
    w->name->setText(name);
    w->EnterChannel();  // Add
  }
};

// The first attribute of a modem's row holds the name of its group, the DialUpGroup key of the
// file.
constexpr size_t kGroupOfModem = kFieldAttribute1;

}  // namespace

TEST(ChannelToolWindow, DeletingTheDefaultChannelAndSavingMakesTheFirstChannelTheDefault) {
  Window t;
  ASSERT_EQ(t.e->ObjectCount, 7);
  EXPECT_EQ(t.w->list->item(kSerial1)->text(), QStringLiteral("* Serial1"));
  t.select({kSerial1});
  t.box.answer({kIdYes});
  t.w->DeleteChannels();
  ASSERT_EQ(t.e->ObjectCount, 6);
  // GeneralValues[1] is the name of the default channel. Between the deletion and the save there
  // is none; the save then picks the first channel left, here Net.
  EXPECT_TRUE(t.e->GeneralValues[1].empty());
  ASSERT_TRUE(t.e->SaveConfiguration());
  EXPECT_EQ(t.saved("VEKcom", "Default"), u"Net");
  EXPECT_EQ(t.w->list->item(1)->text(), QStringLiteral("* Net"));
}

// M3 stands below H but names G, so the renaming has to follow the group's name and not the
// position in the list.
TEST(ChannelToolWindow, RenamingAGroupRenamesTheGroupOfAllItsModemsAlsoOfOneElsewhereInTheList) {
  Window t;
  t.select({kG});
  t.w->name->setText(QStringLiteral("Office"));
  t.w->EnterChannel();
  EXPECT_EQ(t.field(kG, kFieldName), u"Office");
  for (int modem : {kModem1, kM2, kM3}) EXPECT_EQ(t.field(modem, kGroupOfModem), u"Office") << modem;
  ASSERT_TRUE(t.e->SaveConfiguration());
  const std::string text = readFile(t.file);
  // Searching with the quotes finds a leftover G both as a channel name and as a DialUpGroup
  // value, but not the letter inside another word.
  EXPECT_EQ(text.find("\"G\""), std::string::npos) << text;
}

// Here position decides. The new group takes row 4, so the old rows from 4 on move down by one:
// the two modems right below it stand at 5 and 6 and change over, H at 7 ends its reach, and M3 at
// 8 stays with G.
TEST(ChannelToolWindow, AGroupAddedBetweenAGroupAndItsModemsTakesThemDownToTheNextGroup) {
  Window t;
  // Type index 2 is the dial-up group and 3 the dial-up modem.
  t.add(kG, 2, QStringLiteral("NewGroup"));
  ASSERT_EQ(t.e->ObjectCount, 8);
  EXPECT_EQ(t.field(kG + 1, kFieldName), u"NewGroup");
  EXPECT_EQ(t.field(kModem1 + 1, kGroupOfModem), u"NewGroup");
  EXPECT_EQ(t.field(kM2 + 1, kGroupOfModem), u"NewGroup");
  // Below the next group the modem keeps its group.
  EXPECT_EQ(t.field(kM3 + 1, kGroupOfModem), u"G");
}

TEST(ChannelToolWindow, AModemJoinsTheGroupAboveAndAModemAtTheTopIsRefused) {
  Window t;
  t.add(kH, 3, QStringLiteral("M4"));
  ASSERT_EQ(t.e->ObjectCount, 8);
  EXPECT_EQ(t.field(kH + 1, kFieldName), u"M4");
  EXPECT_EQ(t.field(kH + 1, kGroupOfModem), u"H");

  // Forgets the texts seen so far, so that the check below can be met only by the second addition.
  t.box.clear();
  // At the top of the list there is no group above to join, so the modem is refused and the count
  // stays at 8.
  t.add(0, 3, QStringLiteral("M5"));
  EXPECT_TRUE(t.box.sawText("Can not add the dial-up modem. It must belong to a dial-up modem group."));
  EXPECT_EQ(t.e->ObjectCount, 8);
}

TEST(ChannelToolWindow, DeletingAGroupAsksForItsModemsAndCancelDeletesNothing) {
  Window t;
  t.select({kG});
  t.box.answer({kIdCancel});
  t.w->DeleteChannels();
  EXPECT_TRUE(t.box.sawText("Deleting a dial-up modem group will also delete it's modems."));
  EXPECT_EQ(t.e->ObjectCount, 7);

  // OK: the group goes with its three modems.
  t.select({kG});
  t.box.clear();
  // Answers in the order of the questions: OK to losing the modems, then Yes to the deletion
  // itself.
  t.box.answer({kIdOk, kIdYes});
  t.w->DeleteChannels();
  // Of seven channels G and its three modems go, M3 below H included; Serial1, Net and H are left.
  EXPECT_EQ(t.e->ObjectCount, 3);
}

// With the modems selected too, one question remains, so a single Yes is scripted. The result is
// the same three channels as when the group alone is deleted.
TEST(ChannelToolWindow, DeletingAGroupWhoseModemsAreAllSelectedAsksNothingAboutThem) {
  Window t;
  t.select({kG, kModem1, kM2, kM3});
  t.box.answer({kIdYes});
  t.w->DeleteChannels();
  EXPECT_FALSE(t.box.sawText("Deleting a dial-up modem group"));
  EXPECT_EQ(t.e->ObjectCount, 3);
}

TEST(ChannelToolWindow, OnlySerialAndNetworkChannelsCanBeTheDefault) {
  Window t;
  t.select({kModem1});
  t.w->setDefault->click();
  EXPECT_TRUE(
      t.box.sawText("Can not set communication channel 'DialUpModem1' as default. Only Serial and TCP/IP "
                    "Network channels can be set as default."));
  // The refusal leaves the old default in place. The next click on Net moves both the value and
  // the star in the list.
  EXPECT_EQ(t.e->GeneralValues[1], u"Serial1");
  t.select({kNet});
  t.w->setDefault->click();
  EXPECT_EQ(t.e->GeneralValues[1], u"Net");
  EXPECT_TRUE(t.e->Modified);
  EXPECT_EQ(t.w->list->item(kNet)->text(), QStringLiteral("* Net"));
  EXPECT_EQ(t.w->list->item(kSerial1)->text(), QStringLiteral("Serial1"));
}

TEST(ChannelToolWindow, PasswordsShowAsBulletsInTheGrid) {
  Window t;
  t.select({kNet});
  // The network's third attribute is its password: the grid shows bullets, the cell keeps it.
  QTableWidgetItem* cell = t.w->grid->item(2, 1);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->text(), QStringLiteral("secret"));
  QAbstractItemDelegate* delegate = t.w->grid->itemDelegateForRow(2);
  ASSERT_NE(delegate, nullptr);
  auto* styled = dynamic_cast<QStyledItemDelegate*>(delegate);
  ASSERT_NE(styled, nullptr);
  // The masking happens when the text is drawn: six characters become six bullets while the cell
  // itself still holds "secret".
  EXPECT_EQ(styled->displayText(QStringLiteral("secret"), QLocale()), QString(6, QChar(0x25CF)));
  // A group's shown default is masked too.
  t.select({kG});
  // For a group the masked row is the first. Only the value inside "(Default: ...)" is replaced,
  // so QZW gives three bullets and the words around it stay readable.
  ASSERT_NE(t.w->grid->itemDelegateForRow(0), nullptr);
  EXPECT_EQ(dynamic_cast<QStyledItemDelegate*>(t.w->grid->itemDelegateForRow(0))
                ->displayText(QStringLiteral("(Default: QZW)"), QLocale()),
            QStringLiteral("(Default: ") + QString(3, QChar(0x25CF)) + QStringLiteral(")"));
  // No delegate is set for a row without a password, so its text is drawn plainly.
  EXPECT_EQ(t.w->grid->itemDelegateForRow(1), nullptr);
}

TEST(ChannelToolWindow, ReadOnlyDisablesServerAndDefaultButNotConnectAndRoutings) {
  Window t(kChannels, u"ReadOnly=Yes");
  EXPECT_TRUE(t.e->ReadOnly);
  // The parentheses around the title are the window's sign of read-only mode.
  EXPECT_EQ(t.w->windowTitle(), QStringLiteral("(Communication Channels)"));
  EXPECT_FALSE(t.w->actAsServer->isEnabled());
  EXPECT_FALSE(t.w->setDefault->isEnabled());
  EXPECT_TRUE(t.w->connectButton->isEnabled());
  EXPECT_TRUE(t.w->routings->isEnabled());
  EXPECT_FALSE(t.w->action("MenuSave")->isEnabled());
  EXPECT_FALSE(t.w->action("MenuDelete")->isEnabled());
  // Every control of the settings dialog is disabled, its buttons too.
  t.w->runDialog = [](QDialog&) { return 0; };
  t.w->ShowServerSettings();
  for (QWidget* c : std::initializer_list<QWidget*>{t.w->settings->require, t.w->settings->password, t.w->settings->ok,
                                                    t.w->settings->cancel})
    EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
}

TEST(ChannelToolWindow, TheSwitchOfTheHaldaToolStartHasNoEffect) {
  Window t(kChannels, u"/L");
  EXPECT_EQ(t.e->ObjectCount, 7);
  EXPECT_FALSE(t.e->ReadOnly);
  EXPECT_EQ(t.w->windowTitle(), QStringLiteral("Communication Channels"));
}

TEST(ChannelToolWindow, ActAsServerSetsTheKeyAndEnablesTheSettingsButton) {
  Window t;
  EXPECT_FALSE(t.w->actAsServer->isChecked());
  EXPECT_FALSE(t.w->serverSettings->isEnabled());
  t.w->actAsServer->click();
  EXPECT_EQ(t.e->GeneralValues[4], u"Yes");
  EXPECT_TRUE(t.w->serverSettings->isEnabled());
  EXPECT_TRUE(t.e->Modified);
  t.w->actAsServer->click();
  // Switching off writes "No" instead of clearing the value, and the settings button follows the
  // box in both directions.
  EXPECT_EQ(t.e->GeneralValues[4], u"No");
  EXPECT_FALSE(t.w->serverSettings->isEnabled());
}

// ShowServerSettings runs the dialog through runDialog, so the lambda stands in for the modal loop
// and works the dialog from inside the call. The first OK, without a password, is refused and
// keeps the dialog open; the second, with "pw", is accepted.
TEST(ChannelToolWindow, ARequiredPasswordMustBeGivenAndOkKeepsTheSettingsForTheNextSave) {
  Window t;
  FormServerSettings& d = *t.w->settings;
  bool accepted = false;
  t.w->runDialog = [&](QDialog& dialog) {
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    EXPECT_EQ(d.password->echoMode(), QLineEdit::Password);
    d.require->setChecked(true);
    d.password->clear();
    // The answer must be scripted before the click, because the message box comes up while click()
    // is still running.
    t.box.answer({kIdCancel});
    d.ok->click();
    EXPECT_TRUE(t.box.sawText("When a password is required to communicate, you must configure the network password."));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), d.password);
    // A refused OK must leave the editor's settings untouched.
    EXPECT_FALSE(t.e->Modified);
    d.password->setText(QStringLiteral("pw"));
    fs::create_directories(VEK_SCREENSHOT_DIR);
    dialog.grab().save(QStringLiteral(VEK_SCREENSHOT_DIR "/channeltool_server_settings.png"));
    d.ok->click();
    accepted = dialog.result() == QDialog::Accepted;
    // Hands back the result as a modal run would, so that ShowServerSettings sees the acceptance.
    return dialog.result();
  };
  t.w->ShowServerSettings();
  EXPECT_TRUE(accepted);
  EXPECT_EQ(t.e->GeneralValues[10], u"Yes");
  EXPECT_EQ(t.e->GeneralValues[9], u"pw");
  // The file changes at the next save.
  EXPECT_EQ(t.saved("VEKcom", "RequirePassword"), u"(none)");
  ASSERT_TRUE(t.e->SaveConfiguration());
  EXPECT_EQ(t.saved("VEKcom", "RequirePassword"), u"Yes");
  EXPECT_EQ(t.saved("VEKcom", "Password"), u"pw");
}

namespace {

/// The server program of this test's machine with the channel file written, stopped at the end.
class ServerProgram {
 public:
  ServerProgram() {
    const std::string host = testkit::testHostPath();
    // The server program is expected in the same folder as the test host program, whose file name
    // is cut off here.
    const std::string bin = host.substr(0, host.rfind('/'));
    platform::ChildProcess::Options options;
    options.setEnvironment = {{"VEK_COMSERVER_IDLE", "60"}, {"VEK_DEBUG_PAGE_PORT", "1"}};
    // The pipe is needed to read the ready line below and the remaining output at the end.
    options.pipeStdout = true;
    EXPECT_FALSE(platform::ChildProcess::start({bin + "/VEKcom32", "--verbose"}, options, server_));
    std::string line;
    // Skips the other verbose lines until the server says it is ready; only then can a test
    // connect. The loop also ends when no further line comes, and the check after it then reports
    // the failure.
    while (testkit::readChildLine(server_, pending_, 15000, line) && line != "VEKcom32: ready") {
    }
    EXPECT_EQ(line, "VEKcom32: ready");
  }
  ~ServerProgram() {
    // Asks for an orderly end with SIGTERM and reads the output to its end before waiting: a child
    // blocked on a full pipe could not exit. If it is still running after 15 seconds, SIGKILL ends
    // it.
    server_.kill(15);
    std::string line;
    while (testkit::readChildLine(server_, pending_, 15000, line)) std::fprintf(stderr, "server: %s\n", line.c_str());
    int code = 0;
    if (!server_.wait(15000, code)) server_.kill(9);
  }

 private:
  platform::ChildProcess server_;
  std::string pending_;
};

// Runs Qt's events and the VEKlib message queue in turn on this thread until the condition holds
// or the time is up. Both are needed, since neither loop serves the other's messages here. The
// condition is asked once more at the end, so a change made by the last round still counts.
template <class Pred>
bool pumpUntil(Pred done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    VEKlibDoMsgQueue();
  }
  return done();
}

}  // namespace

// Shared memory and the wait backend are set up before the window and taken down in reverse order
// after it. The inner block makes that order hold: the server, declared last, stops first, then
// the window goes, and only then the backend.
TEST(ChannelToolWindow, ConnectOnAModemOpensTheDialWindowWithItsGroup) {
  app();
  VEKlibUseSharedMemory();
  qt::installWaitBackend();
  {
    Window t;
    ServerProgram server;
    t.select({kM2});
    t.w->connectButton->click();
    ASSERT_TRUE(pumpUntil([] { return qt::dialWindows().size() == 1; }));
    qt::DialUpDialog* d = qt::dialWindows().front();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Dial-Up Connect"));
    auto* group = d->findChild<QComboBox*>(QStringLiteral("ModemGroup"));
    ASSERT_NE(group, nullptr);
    // M2 belongs to G, so the dialog has to open with that group chosen.
    EXPECT_EQ(group->currentText(), QStringLiteral("G"));
    fs::create_directories(VEK_SCREENSHOT_DIR);
    t.w->grab().save(QStringLiteral(VEK_SCREENSHOT_DIR "/channeltool_main.png"));
    for (qt::DialUpDialog* dialog : qt::dialWindows()) dialog->close();
    // Closing takes effect through the event loops, so they must run until no dial window is left,
    // before the backend is removed.
    EXPECT_TRUE(pumpUntil([] { return qt::dialWindowCount() == 0; }));
  }
  qt::removeWaitBackend();
  VEKlibUnUseSharedMemory();
}

TEST(ChannelToolWindow, TheWindowOfTheCallingToolComesForwardAtTheEnd) {
  app();
  VEKlibUseSharedMemory();
  qt::installWaitBackend();
  {
    QWidget caller;
    caller.setWindowTitle(QStringLiteral("Communication Routings"));
    caller.show();
    // The calling tool is played by a plain widget entered in the window directory; the handle it
    // gets there is what the tool receives as /W.
    const uint32_t handle = qt::enterInWindowDirectory(&caller, "VEKtoolMainWindow");
    ASSERT_NE(handle, 0u);
    // Hidden on purpose: the caller can become visible again only if closing the tool brings it
    // forward.
    caller.hide();
    Window t(kChannels, u"ReadOnly=No /W=\"" + fromAnsi(std::to_string(handle)) + u"\"");
    t.w->close();
    EXPECT_TRUE(pumpUntil([&] { return caller.isVisible(); }, 10000));
  }
  qt::removeWaitBackend();
  VEKlibUnUseSharedMemory();
}
