// The program's windows under the offscreen platform: the first start, documents and their menus,
// the save-changes and select-controller dialogs, passwords in the grid, and a document run
// against VEKcom32 and the simulated controller 1:2 on a pty.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QPrinter>
#include <QTableWidget>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "settings_file.h"
#include "testkit/child_lines.h"
#include "testkit/isolation.h"
#include "testkit/line_simulator.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/qt_general.h"
#include "vekglib/message_box.h"
#include "vekglib/qt/qt_companion.h"
#include "vektest/docs.h"
#include "vektest/module1.h"
#include "vektest/run.h"
#include "vektest/ui/windows.h"

namespace vek::vektest::ui {
namespace {

// Tests the program's windows, from single dialogs and grids to the whole program started in this
// process by the Program helper. File dialogs, the save-changes dialog and the printer are
// replaced by callbacks, so nothing waits for a user. Cases that need files write them under
// root() first, because the program and its dialogs read them from disk. The last case also needs
// a simulated controller and routing files in place before the program starts, and it runs the
// event loop until results arrive.
int argc = 1;
char arg0[] = "vektest_ui_tests";
char* argv[] = {arg0, nullptr};

// Unlike a plain QApplication, a document run also needs the Qt wait backend, so it is installed
// here on each call, even when the application object already exists.
void application() {
  if (!QApplication::instance()) new QApplication(argc, argv);
  qt::installWaitBackend();
}

std::string root() {
  const char* r = std::getenv("VEK_TEST_ROOT");
  return (r ? std::string(r) : std::filesystem::temp_directory_path().string()) + "/program";
}

// Binary mode keeps "\r\n" and null bytes as given. The stream is a temporary that closes at the
// end of its statement, so the file is complete when the function returns.
void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::u16string wide(const std::string& text) { return toolcommon::fromAnsi(text); }

// Runs the event loop while it waits, since results reach the windows through it; a plain sleep
// would hold them up. The condition is tested before the deadline, so one that is already true
// succeeds even with ms = 0.
bool waitFor(const std::function<bool()>& condition, int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void screenshot(QWidget& form, const char* file) {
  QDir().mkpath(QStringLiteral(VEK_SCREENSHOT_DIR));
  form.grab().save(QStringLiteral(VEK_SCREENSHOT_DIR "/") + QString::fromUtf8(file));
}

/// The program started as its main would, ended at the end of the test.
struct Program {
  explicit Program(const std::vector<std::u16string>& arguments = {}) {
    application();
    main = StartVEKtest(arguments);
    // An empty path means that the file dialog was cancelled, so a save under a new name fails
    // unless a test sets its own provider.
    main->saveAsProvider = [](const std::u16string&) { return std::u16string(); };
  }
  // Answers the save-changes dialog with 2, No, so that changed documents cannot keep the window
  // open. The window is deleted before EndVEKtest. A SettingsFile belongs before the Program in a
  // test, so that it outlives this shutdown.
  ~Program() {
    // The assignment sets the result in the dialog and returns the same 2 to the caller.
    main->saveFilesRun = [](frmSaveFiles& d) { return d.lngResult = 2; };
    main->close();
    delete main;
    EndVEKtest();
  }
  frmMain* main;
};

TEST(VEKtestProgram, SaysHowItIsStarted) {
  platform::ChildProcess::Options options;
  options.pipeStdout = true;
  platform::ChildProcess program;
  ASSERT_FALSE(platform::ChildProcess::start(
      {std::string(std::getenv("VEK_PRODUCT_DIR")) + "/System/VEKtest", "--help"}, options, program));
  std::string pending, line, all;
  while (testkit::readChildLine(program, pending, 20000, line)) all += line + "\n";
  int exitCode = -1;
  ASSERT_TRUE(program.wait(20000, exitCode));
  EXPECT_EQ(exitCode, 0);
  EXPECT_NE(all.find("Usage: VEKtest [M=<controller folder>] [FILE...]"), std::string::npos) << all;
}

TEST(VEKtestProgram, FirstStartAndTheDocumentMenus) {
  tests::SettingsFile settings;
  {
    // The inner block ends the program before the settings are read below, so that what it writes
    // on closing is included.
    Program p;
    EXPECT_EQ(p.main->Width(), 10035);
    EXPECT_EQ(p.main->Height(), 9405);
    ASSERT_EQ(Docs().Count(), 1);
    EXPECT_EQ(Docs().Item(1)->Caption, u"Untitled1");
    EXPECT_TRUE(p.main->command(u"Run Current Line when pressing key Enter")->isChecked());
    for (const char16_t* m : {u"&Edit", u"&View", u"&Run", u"&Tools", u"&Window"})
      EXPECT_TRUE(p.main->menu(m)->menuAction()->isVisible());
    auto* first = dynamic_cast<frmDocument*>(Docs().Item(1));
    ASSERT_NE(first, nullptr);
    first->vaSpread1().SetText(ColDescription, 2, u"a note");
    first->table()->setCurrentCell(1, ColDescription - 1);
    EXPECT_EQ(p.main->cellContent()->text(), u"a note") << "the cell-content window shows the current cell";
    EXPECT_TRUE(first->vaSpread1().ColLocked(ColResult));
    // The lock stops editing by the user only; the program can still write a result into the
    // column.
    first->vaSpread1().SetText(ColResult, 1, u"x");
    EXPECT_FALSE(first->table()->item(0, ColResult - 1)->flags() & Qt::ItemIsEditable) << "a locked column";
    p.main->New();
    EXPECT_EQ(Docs().ActiveDocument()->Caption, u"Untitled2");
    // With no document left, the menus that act on documents disappear and the run buttons are
    // disabled, while New and Open stay usable.
    Docs().RemoveAll();
    QApplication::processEvents();
    EXPECT_EQ(Docs().Count(), 0);
    for (const char16_t* m : {u"&Edit", u"&View", u"&Run", u"&Tools", u"&Window"})
      EXPECT_FALSE(p.main->menu(m)->menuAction()->isVisible());
    EXPECT_TRUE(p.main->button(u"New")->isEnabled());
    EXPECT_TRUE(p.main->button(u"Open")->isEnabled());
    for (const char16_t* b : {u"Start", u"RunSelection", u"End", u"Break", u"RunOnce", u"Step"})
      EXPECT_FALSE(p.main->button(b)->isEnabled());
    p.main->New();
    EXPECT_EQ(Docs().ActiveDocument()->Caption, u"Untitled3") << "the count goes on after closes";
  }
  EXPECT_EQ(settings.value("VEKtest", "WindowWidth"), "10035");
  EXPECT_EQ(settings.value("VEKtest", "MaxLinesToImport"), "");
}

TEST(VEKtestProgram, SaveChangesDialogKeysAndAFailedSave) {
  tests::SettingsFile settings;
  Program p;
  vektest::frmDocument* d = Docs().Item(1);
  // Marks the document as changed, which puts it in the list of the save-changes dialog.
  d->blnChangesMade = true;
  {
    frmSaveFiles dialog(*p.main);
    EXPECT_TRUE(dialog.list()->item(0)->isSelected());
    QTest::keyClick(&dialog, Qt::Key_N);
    EXPECT_EQ(dialog.lngResult, 2);
  }
  {
    frmSaveFiles dialog(*p.main);
    dialog.list()->clearSelection();
    dialog.Yes();
    EXPECT_EQ(dialog.lngResult, 0) << "Yes with nothing selected";
  }
  {
    frmSaveFiles dialog(*p.main);
    // The document is selected from the start, so Yes really tries to save. Program's provider
    // returns an empty path, the save fails, and the result stays 0.
    dialog.Yes();
    EXPECT_EQ(dialog.lngResult, 0) << "the save (its file dialog cancelled) failed";
  }
  p.main->saveFilesRun = [](frmSaveFiles& dialog) {
    dialog.Yes();
    return dialog.lngResult;
  };
  p.main->close();
  EXPECT_TRUE(p.main->isVisible()) << "result 0 keeps the program open";
  const std::string saved = root() + "/Saved.Vte";
  // A file left by an earlier run would make the last expectation fail for the wrong reason.
  std::filesystem::remove(saved);
  // A working path is supplied now, so the missing file at the end proves that No did not save,
  // and not that the save failed.
  p.main->saveAsProvider = [&](const std::u16string&) { return wide(saved); };
  p.main->saveFilesRun = [](frmSaveFiles& dialog) {
    QTest::keyClick(&dialog, Qt::Key_N);
    return dialog.lngResult;
  };
  p.main->close();
  EXPECT_FALSE(p.main->isVisible()) << "No closes the program";
  EXPECT_FALSE(std::filesystem::exists(saved)) << "without saving";
}

TEST(VEKtestProgram, SelectControllerListsTheRegisterAndRefusesAFolderWithoutModuleFile) {
  testkit::ScriptedMessageBox boxes(kIdOk);
  application();
  const std::string project = root() + "/Select";
  // Byte 10 holds 74, the length of the header and of each record, and byte 12 holds 3, the number
  // of records that follow.
  std::string header(74, '\0');
  header[10] = 74;
  header[12] = 3;
  // Byte 0 tells a used record from an unused one, and the name fills 11 bytes from offset 3,
  // padded with blanks: "AHU1" gets 7. The name may have 11 characters at most, as the padding
  // length is unsigned.
  auto record = [](bool used, const std::string& name) {
    std::string r(74, '\0');
    r[0] = used ? 1 : 0;
    r.replace(3, 11, name + std::string(11 - name.size(), ' '));
    return r;
  };
  writeFile(project + "/Modules.Dir", header + record(true, "AHU1") + record(false, "Old") + record(true, "Boiler"));
  writeFile(project + "/AHU1/Exists.Mod", "\"Head\"\r\n1 2\r\n\"AHU1\"\r\n");
  // This folder exists but has no Exists.Mod, which is why Ok refuses it below although the
  // register lists it.
  std::filesystem::create_directories(project + "/Boiler");
  FormOpen dialog;
  dialog.SetFolder(wide(project));
  std::vector<QString> listed;
  for (int i = 0; i < dialog.CtrlModList->count(); ++i) listed.push_back(dialog.CtrlModList->item(i)->text());
  EXPECT_EQ(listed, (std::vector<QString>{QStringLiteral("AHU1"), QStringLiteral("Boiler")}));
  dialog.CtrlCurrentModule->setText(QStringLiteral("Boiler"));
  dialog.CtrlDirList->clearSelection();
  dialog.Ok();
  EXPECT_TRUE(boxes.sawText(project + "/Boiler is not a proper controller folder!"));
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  // With 80 in byte 10 and no records the register yields no names, and the list falls back to the
  // single entry "...".
  header[10] = 80;
  writeFile(project + "/Modules.Dir", header);
  dialog.SetFolder(wide(project));
  ASSERT_EQ(dialog.CtrlModList->count(), 1);
  EXPECT_EQ(dialog.CtrlModList->item(0)->text(), QStringLiteral("..."));
  dialog.SetFolder(wide(project + "/AHU1"));
  ASSERT_EQ(dialog.CtrlModList->count(), 1) << "a controller folder is offered by its own name";
  EXPECT_EQ(dialog.CtrlModList->item(0)->text(), QStringLiteral("AHU1"));
  screenshot(dialog, "vektest_select_controller.png");
  // Drops the refusal of the Boiler folder, whose text would otherwise match the check below.
  boxes.clear();
  cApp app;
  dialog.Ok();
  EXPECT_FALSE(boxes.sawText("is not a proper controller folder")) << "its own name is not joined to it again";
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The two numbers come from the second line of Exists.Mod, "1 2".
  EXPECT_EQ(app.PLA(), 1);
  EXPECT_EQ(app.ELA(), 2);
}

TEST(VEKtestProgram, TheBrowserShowsTheRegistersControllersAndFallsBackToTheControllersNode) {
  application();
  const std::string project = root() + "/Browse";
  std::string header(74, '\0');
  header[10] = 74;
  header[12] = 2;
  std::string used(74, '\0'), unused(74, '\0');
  used[0] = 1;
  used.replace(3, 11, "AHU1       ");
  unused.replace(3, 11, "Gone       ");
  writeFile(project + "/Modules.Dir", header + used + unused);
  writeFile(project + "/AHU1/Exists.Mod", "\"Head\"\r\n1 2\r\n\"AHU1\"\r\n");
  writeFile(project + "/AHU1/Main.Tse", "");
  CVEKLBrowser browser;
  browser.SetDomain(wide(project));
  browser.Refresh();
  ASSERT_EQ(browser.topLevelItemCount(), 1);
  EXPECT_EQ(browser.topLevelItem(0)->text(0), QStringLiteral("AHU1"));
  // AHU1 has no such entry, so the selection stops at the controller's own node. The next call
  // finds Main.Tse and shows that the controller's name is matched without regard to case.
  browser.SelectItem(u"AHU1", u"Global Variables", u"DUmmy");
  ASSERT_NE(browser.currentItem(), nullptr);
  EXPECT_EQ(browser.currentItem()->text(0), QStringLiteral("AHU1"));
  browser.SelectItem(u"ahu1", u"Main.Tse", u"DUmmy");
  EXPECT_EQ(browser.currentItem()->text(0), QStringLiteral("Main.Tse"));
}

TEST(VEKtestProgram, AColumnDraggedElsewhereTakesItsCellsAlong) {
  tests::SettingsFile settings;
  Program p;
  vektest::frmDocument* d = Docs().Item(1);
  d->vaSpread1().SetText(ColCommand, 1, u"POLL");
  // ColCommand is a variable that the move changes, so its old value is kept for the comparison.
  const int32_t before = ColCommand;
  const std::u16string title = d->vaSpread1().Text(ColCommand, 0);
  // The positions count from 0 and ColCommand from 1: a column numbered 5 sits at position 4,
  // moves to position 6 and so becomes number 7, which is before + 2. Row 0 holds the titles.
  frmDocument::MoveColumn(before - 1, before + 1);
  EXPECT_EQ(ColCommand, before + 2);
  EXPECT_EQ(d->vaSpread1().Text(ColCommand, 0), title);
  EXPECT_EQ(d->vaSpread1().Text(ColCommand, 1), u"POLL");
  p.main->New();
  EXPECT_EQ(Docs().ActiveDocument()->vaSpread1().Text(ColCommand, 0), title) << "new documents follow the set";
}

TEST(VEKtestProgram, StartSpecialGivesItsChoices) {
  application();
  frmRunSpecial dialog;
  RunSpecialChoice choice{1, 3, u"Mod:\\%FileName%.Log", 2, true};
  // Stands in for running the dialog modally: it fills in a field and returns the code that a
  // button would give.
  dialog.run = [](QDialog& d) {
    d.findChild<QLineEdit*>(QStringLiteral("txtTimes"))->setText(QStringLiteral("5"));
    return int(QDialog::Accepted);
  };
  ASSERT_TRUE(dialog.Show(choice));
  // Only the number of times was edited; the other values must come back just as they went in.
  EXPECT_EQ(choice.WToRun, 1);
  EXPECT_EQ(choice.NoOfTimes, 5);
  EXPECT_EQ(choice.LogName, u"Mod:\\%FileName%.Log");
  EXPECT_EQ(choice.NoOfRetries, 2);
  EXPECT_TRUE(choice.Step);
  RunSpecialChoice none{0, 0, u"", 1, false};
  dialog.run = [](QDialog&) { return int(QDialog::Accepted); };
  ASSERT_TRUE(dialog.Show(none));
  EXPECT_EQ(none.LogName, u"") << "\"No\" keeps no result file";
  EXPECT_EQ(none.NoOfTimes, 0);
  dialog.run = [](QDialog&) { return int(QDialog::Rejected); };
  EXPECT_FALSE(dialog.Show(none));
}

TEST(VEKtestProgram, PrintingPutsTheVisibleColumnsInThePrinterFont) {
  if (std::string(VEK_PDFTOTEXT).empty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  tests::SettingsFile settings;
  Program p;
  auto* d = dynamic_cast<frmDocument*>(Docs().Item(1));
  ASSERT_NE(d, nullptr);
  d->vaSpread1().SetText(ColCommand, 1, u"POLL");
  d->vaSpread1().SetText(ColDescription, 1, u"shown");
  d->vaSpread1().SetText(ColCommand, 2, u"KEY");
  d->vaSpread1().SetText(ColValue, 2, u"secret");
  // One column is shown and another hidden explicitly, so the outcome does not depend on the
  // column settings the program starts with.
  d->vaSpread1().SetColHidden(ColFile, false);
  d->vaSpread1().SetText(ColFile, 1, u"visible");
  d->vaSpread1().SetText(ColReceive, 1, u"hidden");
  d->vaSpread1().SetColHidden(ColReceive, true);
  // PrintActive works on the active document window, so this one is activated first.
  p.main->area()->setActiveSubWindow(d);
  const std::string pdf = root() + "/print.pdf", text = root() + "/print.txt";
  std::filesystem::create_directories(root());
  // Replaces the print dialog; returning true lets the printing go on, here into a PDF file whose
  // text is then extracted and searched.
  p.main->printProvider = [&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    return true;
  };
  p.main->PrintActive();
  ASSERT_TRUE(std::filesystem::exists(pdf));
  platform::ChildProcess reader;
  ASSERT_FALSE(platform::ChildProcess::start({VEK_PDFTOTEXT, pdf, text}, {}, reader));
  int exitCode = -1;
  ASSERT_TRUE(reader.wait(60000, exitCode));
  ASSERT_EQ(exitCode, 0);
  const std::string printed = testkit::readFile(text);
  EXPECT_NE(printed.find("POLL"), std::string::npos);
  EXPECT_NE(printed.find("shown"), std::string::npos);
  EXPECT_NE(printed.find("visible"), std::string::npos);
  EXPECT_EQ(printed.find("hidden"), std::string::npos) << "a hidden column is not printed";
  EXPECT_EQ(printed.find("secret"), std::string::npos) << "a password prints as asterisks";
}

TEST(VEKtestProgram, PasswordsShowAsAsterisks) {
  application();
  QTableWidget table;
  SpreadGrid grid(&table);
  grid.SetText(ColCommand, 1, u"KEY");
  grid.SetText(ColValue, 1, u"secret");
  grid.SetText(ColCommand, 2, u"RXV");
  grid.SetText(ColValue, 2, u"plain");
  // The command in the same line decides: a KEY line shows one asterisk for each of the 6
  // characters, while the RXV line shows its value.
  EXPECT_EQ(grid.ShownText(ColValue, 1), u"******");
  EXPECT_EQ(grid.Text(ColValue, 1), u"secret") << "the document keeps the password";
  EXPECT_EQ(grid.ShownText(ColValue, 2), u"plain");
  grid.SetColWidth(3, 1500);
  EXPECT_EQ(grid.ColWidth(3), 1500);
  // 1500 twips / 15 = 100 pixels, and grid column 3 is table column 2.
  EXPECT_EQ(table.columnWidth(2), 100) << "15 twips a pixel";
}

TEST(VEKtestProgram, RunsADocumentAgainstTheControllerAndEscapeStopsIt) {
  if (!testkit::LineSimulator::available()) GTEST_SKIP() << "no simulator";
  tests::SettingsFile settings;
  const std::string log = root() + "/sim.log";
  std::filesystem::create_directories(root());
  // The address 1:2 has to agree with the "1 2" in Exists.Mod below, and the cell 3:10 with the
  // RXV line of the document.
  testkit::LineSimulator sim({"serial", "--address", "1:2", "--cell", "3:10=42", "--log", log, "--time-limit", "60"});
  const char* machine = std::getenv("VEK_MACHINE_FOLDER");
  writeFile(std::string(machine) + "/VEKcom.ini", "[Device]\nName=Lines\nPort=COM1\n");
  // The route covers PLA 1 to 255, so it includes this controller, and its address leads to the
  // simulator's pty.
  writeFile(std::string(machine) + "/VEKcomRouting.ini",
            "[Routing Entry]\nDevice=Lines\nMinPLA=1\nMaxPLA=255\nAddress=" + sim.ptyPath() + "\n");
  // The server ends soon after the last request, and the simulator after it.
  ::setenv("VEK_COMSERVER_IDLE", "4", 1);
  const std::string folder = root() + "/Plant/AHU1";
  writeFile(folder + "/Exists.Mod", "\"Head\"\r\n1 2\r\n\"AHU1\"\r\n");
  writeFile(folder + "/doc.Vte", "0\t*\t\tRXV\t3\t10\t\tcell 10\r\n0\t*\t\tPOLL\t\t\t\tpoll\r\n");
  // Declared after settings and sim, so the program has ended before either of them is destroyed.
  Program p({u"M=" + wide(folder), wide(folder + "/doc.Vte")});
  p.main->resize(900, 500);
  ASSERT_EQ(Docs().Count(), 1) << "Untitled1 made way for the document";
  auto* document = dynamic_cast<frmDocument*>(Docs().Item(1));
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->vaSpread1().Text(ColSend, 1), u"01 02 07 03 0A");
  p.main->area()->setActiveSubWindow(document);
  p.main->command(u"&Start")->trigger();
  EXPECT_TRUE(document->windowTitle().endsWith(QStringLiteral(" (Running)")));
  EXPECT_FALSE(p.main->command(u"Start S&pecial...")->isEnabled());
  EXPECT_TRUE(p.main->command(u"Brea&k")->isEnabled());
  // Both lines must have a result before the checks go on; the first one alone would leave the
  // POLL line untested.
  ASSERT_TRUE(waitFor([&] {
    return document->vaSpread1().Text(ColResult, 1) == u"42" && document->vaSpread1().Text(ColResult, 2) == u"Ok!";
  })) << toolcommon::toAnsi(document->vaSpread1().Text(ColResult, 1));
  // The received byte is hexadecimal: 2A is 42, the value given to the simulated cell.
  EXPECT_EQ(document->vaSpread1().Text(ColReceive, 1), u"2A");
  EXPECT_EQ(document->RunMode(), 1) << "a run without a count loops until stopped";
  screenshot(*p.main, "vektest_main_running.png");
  QTest::keyClick(document->table(), Qt::Key_Escape);
  // Escape only asks for the stop. The run ends while events are processed, so the title and the
  // buttons are checked after RunMode has become 0.
  ASSERT_TRUE(waitFor([&] { return document->RunMode() == 0; }));
  EXPECT_FALSE(document->windowTitle().endsWith(QStringLiteral(" (Running)")));
  EXPECT_TRUE(p.main->command(u"Start S&pecial...")->isEnabled());
  EXPECT_FALSE(p.main->button(u"Break")->isEnabled());
}

}  // namespace
}  // namespace vek::vektest::ui
