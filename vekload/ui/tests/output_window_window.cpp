// The output window under the offscreen platform: its controls, styles, busy state and Cancel,
// its rectangle in the settings, the machine-wide count with real processes, printing to PDF and
// the font commands. Screens are saved under the build folder for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPrinter>
#include <QProgressBar>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "catalogue.h"
#include "error_output_form.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "session.h"
#include "testkit/child_lines.h"
#include "testkit/isolation.h"
#include "testkit/line_simulator.h"
#include "testkit/plain_io.h"
#include "testkit/scripted_message_box.h"
#include "tests/code_file_fixture.h"
#include "vekglib/bstr.h"
#include "vekglib/codepages.h"
#include "vekglib/intp_api.h"
#include "vekglib/qt/qt_companion.h"
#include "vekglib/virtual_drives.h"
#include "vekload/code_file.h"
#include "vekload/ui/default_handler.h"
#include "vekload_module.h"

// Drives the output window from three sides. WindowTest makes a session inside this process, sends
// it messages or jobs, and inspects the resulting Qt widgets and stored settings. Child starts
// separate processes so that the machine-wide window count can be checked, and runProgram runs the
// whole loader and collects its exit code and output. The in-process tests share the one
// QApplication from app, and several tests write the same settings keys. Within WindowTest
// something has to open the window, usually a message, before form is called.
extern "C" vek::load::IOutputWindow* VEKloadCreateOutputWindow(vek::load::IOutputWindowOwner& owner);

namespace vek::load {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "vekload_ui_window_tests";
  static char* argv[] = {name, nullptr};
  // Made on the first call and never deleted. QApplication keeps references to argc and argv, so
  // those are static too. The wait backend goes in once, right after the application exists.
  static QApplication* a = [] {
    auto* made = new QApplication(argc, argv);
    vek::qt::installWaitBackend();
    return made;
  }();
  return *a;
}

void saveScreen(QWidget& w, const char* name) {
  QDir().mkpath(VEK_SCREENSHOT_DIR);
  w.grab().save(QString(VEK_SCREENSHOT_DIR) + "/" + name + ".png");
}

std::string stored(const char* key) {
  return VEKintpGetProfileString(kOutputSettingsFile, kOutputSettingsSection, key, "<none>");
}

// A session made in this process whose default handler opens the real window.
class WindowTest : public ::testing::Test {
 protected:
  // The window maker and the default handler are in place before the session is made, so that its
  // messages open the real window. The earlier maker is kept for TearDown.
  void SetUp() override {
    app();
    before_ = SetOutputWindowMaker(&VEKloadCreateOutputWindow);
    InstallDefaultHandler();
    ASSERT_EQ(component::createObject<CVEKload>(module(), nullptr, IID_IVEKload, reinterpret_cast<void**>(&session)),
              VEK_S_OK);
  }
  // Runs even when SetUp failed, hence the null check. The window is hidden and the session
  // released before the events are served; the deferred deletes are sent by hand because
  // processEvents outside a running event loop leaves them queued. The hooks are reset last, so
  // they do not reach past this test.
  void TearDown() override {
    if (session) {
      session->ClearAll();
      session->put_VisibleWindow(VARIANT_FALSE);
      session->Release();
    }
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetOutputHandlerFactory(nullptr);
    SetOutputWindowMaker(before_);
  }
  CVEKload& impl() { return *static_cast<CVEKload*>(session); }
  // Throws when the handler is of another class, which makes the test fail with a message instead
  // of going on with a null pointer.
  CDefaultHandler& handler() {
    auto* h = dynamic_cast<CDefaultHandler*>(impl().errorHandler());
    if (!h) throw std::runtime_error("the session has no default handler");
    return *h;
  }
  // Gives null when no window is open, for the tests that close it; form throws in that case.
  CErrorOutputForm* maybeForm() { return dynamic_cast<CErrorOutputForm*>(handler().window()); }
  CErrorOutputForm* form() {
    CErrorOutputForm* f = maybeForm();
    if (!f) throw std::runtime_error("no output window");
    return f;
  }
  // Attribute 0 is shown in the error style. The string is allocated here and freed again after
  // the call.
  void putError(const std::string& text, int32_t attribute = 0) {
    BSTR message = bstrAlloc(cp::ansiToWide(text));
    session->PutErrorMsg(message, attribute);
    bstrFree(message);
  }
  void putInfo(const std::string& text) {
    BSTR message = bstrAlloc(cp::ansiToWide(text));
    session->PutProgressMsg(message);
    bstrFree(message);
  }
  void addJob(const std::string& file) {
    BSTR name = bstrAlloc(cp::ansiToWide(file));
    IJob* job = nullptr;
    session->AddJob(name, nullptr, &job);
    if (job) job->Release();
    bstrFree(name);
  }
  QString text() { return form()->findChild<QTextEdit*>("202")->toPlainText(); }

  IVEKload* session = nullptr;

 private:
  OutputWindowMaker before_ = nullptr;
};

TEST_F(WindowTest, TheWindowHasTheNamedControlsMenusAndToolbar) {
  putError("first");
  CErrorOutputForm* w = form();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->windowTitle().endsWith(" - VEKload ")) << w->windowTitle().toStdString();
  // The widgets carry numbers as object names, and the tests find them by these, so a renamed
  // widget breaks the lookup.
  auto* area = w->findChild<QTextEdit*>("202");
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(area->isReadOnly());
  EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  auto* animation = w->findChild<QProgressBar*>("203");
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->width(), 48);
  auto* toolbar = w->findChild<QToolBar*>("206");
  ASSERT_NE(toolbar, nullptr);
  EXPECT_GE(toolbar->parentWidget()->height(), 24);
  ASSERT_EQ(toolbar->actions().size(), 2);
  EXPECT_EQ(toolbar->actions()[0]->toolTip(), "Prints the content of the window below");
  EXPECT_EQ(toolbar->actions()[1]->toolTip(), "Cancels build");
  auto* menu = w->findChild<QMenuBar*>("205");
  ASSERT_NE(menu, nullptr);
  QStringList titles, items;
  for (QAction* top : menu->actions()) {
    titles << top->text();
    for (QAction* item : top->menu()->actions()) items << item->text();
  }
  EXPECT_EQ(titles, QStringList({"&File", "&Load", "&View"}));
  EXPECT_EQ(items, QStringList({"&Print ...", "&Cancel", "File&name font...", "E&rror Line font...",
                                "&Error Message font...", "&Info Message font..."}));
  EXPECT_EQ(w->size(), QSize(330, 470));
}

TEST_F(WindowTest, TheStylesAreTheTablesDefaults) {
  session->put_VisibleWindow(VARIANT_TRUE);
  // The file name gets a line of its own ahead of the first message, with a colon added: block 0
  // reads Demo.tse:, then come the error and the line with attribute 2.
  impl().SetDisplayFile("Demo.tse", nullptr);
  putError("Demo.tse(4): unknown name");
  putError("3 images compiled", 2);
  QTextDocument* doc = form()->findChild<QTextEdit*>("202")->document();
  ASSERT_EQ(doc->blockCount(), 4);  // three lines and the empty one after them
  // Looks at the first fragment, which an empty block lacks, so block 3 must not be passed.
  const auto formatOf = [&](int block) { return doc->findBlockByNumber(block).begin().fragment().charFormat(); };
  EXPECT_EQ(doc->findBlockByNumber(0).text(), "Demo.tse:");
  EXPECT_TRUE(formatOf(0).fontItalic());
  EXPECT_EQ(formatOf(0).fontFamilies().toStringList().value(0), "Arial");
  // The table's 128 is the low byte of the colour, which is red.
  EXPECT_EQ(formatOf(1).foreground().color(), QColor(128, 0, 0));
  EXPECT_EQ(formatOf(2).foreground().color(), QColor(0, 0, 0));
  EXPECT_DOUBLE_EQ(formatOf(2).fontPointSize(), 9.0);
  saveScreen(*form(), "output_window_styles");
}

TEST_F(WindowTest, CancelIsEnabledOnlyWhileBusyAndEscapeWhileIdleDoesNothing) {
  putError("idle");
  auto* cancel = form()->findChild<QAction*>("32769");
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(cancel->isEnabled());
  auto* area = form()->findChild<QTextEdit*>("202");
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers the key at once and takes no ownership, so the event may live on the stack;
  // processEvents then serves whatever the key queued.
  QCoreApplication::sendEvent(area, &escape);
  QApplication::processEvents();
  ASSERT_NE(maybeForm(), nullptr);
  EXPECT_TRUE(form()->isVisible());
  EXPECT_FALSE(impl().Cancelled);
  // Switches the busy state through the handler, without a run, so Cancel can be seen going on and
  // off.
  handler().BeginWork();
  EXPECT_TRUE(cancel->isEnabled());
  EXPECT_TRUE(form()->findChild<QProgressBar*>("203")->isVisible());
  handler().EndWork();
  EXPECT_FALSE(cancel->isEnabled());
}

TEST_F(WindowTest, EscapeWhileBusyCancelsTheRun) {
  addJob("Missing.tsc");
  putError("before the run");
  auto* area = form()->findChild<QTextEdit*>("202");
  // Served by the first message pump of the run, while it is busy.
  QCoreApplication::postEvent(area, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  session->DoJobs();
  EXPECT_TRUE(impl().Cancelled);
  EXPECT_TRUE(text().contains(QString::fromStdString(GetCatalogueMessage(1017)))) << text().toStdString();
  VARIANT_BOOL ok = VARIANT_TRUE;
  session->get_AllOK(&ok);
  EXPECT_EQ(ok, VARIANT_FALSE);
}

TEST_F(WindowTest, ClosingWhileBusyCancelsAndThenCloses) {
  addJob("Missing.tsc");
  putError("before the run");
  QPointer<CErrorOutputForm> first = form();
  // A queued call leaves the close waiting until DoJobs pumps events, so it arrives in the middle
  // of the run.
  QMetaObject::invokeMethod(first.data(), "close", Qt::QueuedConnection);
  session->DoJobs();
  EXPECT_TRUE(impl().Cancelled);
  // The closed window is deleted later; once that delete is served the QPointer turns null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  // The totals come after the close: they open a window of their own.
  ASSERT_NE(maybeForm(), nullptr);
  EXPECT_TRUE(text().contains(QString::fromStdString(GetCatalogueMessage(1017))));
}

TEST_F(WindowTest, ClosingStoresTheRectangleInTwipsAndTheNextWindowTakesIt) {
  putError("first");
  const int dpiX = int(form()->screen()->logicalDotsPerInchX());
  const int dpiY = int(form()->screen()->logicalDotsPerInchY());
  form()->setGeometry(40, 60, 400, 300);
  // Read back rather than assumed, since the platform may adjust the requested geometry.
  const QRect placed = form()->geometry();
  form()->close();
  QApplication::processEvents();
  // Twips are pixels * 1440 / dpi: at 96 dpi a left edge of 40 is stored as 600 and a width of 400
  // as 6000.
  EXPECT_EQ(stored("ErrWinLeft"), std::to_string(placed.left() * 1440 / dpiX));
  EXPECT_EQ(stored("ErrWinTop"), std::to_string(placed.top() * 1440 / dpiY));
  EXPECT_EQ(stored("ErrWinWidth"), std::to_string(placed.width() * 1440 / dpiX));
  EXPECT_EQ(stored("ErrWinHeight"), std::to_string(placed.height() * 1440 / dpiY));
  putError("second");
  ASSERT_NE(maybeForm(), nullptr);
  // The closed window has left the count, so the new one is first again and takes the stored
  // place.
  EXPECT_TRUE(form()->firstWindow());
  EXPECT_EQ(form()->geometry(), placed);
}

TEST_F(WindowTest, ASavedRectangleOffTheScreensIsMovedOntoOne) {
  std::string error;
  ASSERT_TRUE(WriteWindowRect({150000, 150000, 4950, 7050, true}, error));  // 10000 px right and down
  putError("first");
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_TRUE(screen.contains(form()->geometry())) << form()->geometry().x() << "," << form()->geometry().y();
  EXPECT_EQ(form()->size(), QSize(330, 470));
}

TEST_F(WindowTest, AFontChoiceWritesItsStylesSixKeys) {
  putError("x");
  QFont font("Courier New");
  font.setPointSizeF(10);
  font.setBold(true);
  // Points become twips times 20, so 10 gives 200, and bold alone is effect 1. Blue goes to the
  // high byte of the colour, so QColor(0, 0, 255) is stored as 0xFF0000.
  ASSERT_TRUE(form()->ApplyFont(OutputStyle::ErrLine, font, QColor(0, 0, 255)));
  EXPECT_EQ(stored("ErrLineFaceName"), "Courier New");
  EXPECT_EQ(stored("ErrLineEffects"), "0x00000001");
  EXPECT_EQ(stored("ErrLineHeight"), "200");
  EXPECT_EQ(stored("ErrLineCharSet"), "0");
  EXPECT_EQ(stored("ErrLinePitchAndFamily"), "0");
  EXPECT_EQ(stored("ErrLineTextColor"), std::to_string(0xFF0000));
  // Answers the refusal's message box with OK, so the test does not wait for a user.
  testkit::ScriptedMessageBox boxes(kIdOk);
  QFont bad;
  bad.setFamily("Two\nLines");
  EXPECT_FALSE(form()->ApplyFont(OutputStyle::ErrLine, bad, QColor(0, 0, 0)));
  EXPECT_TRUE(boxes.sawText("cannot be stored"));
  EXPECT_EQ(stored("ErrLineFaceName"), "Courier New");
  EXPECT_EQ(form()->charStyle(OutputStyle::ErrLine).faceName, "Courier New");
}

TEST_F(WindowTest, PrintingToAPdfFileNamesTheDocumentAndKeepsTheLeftMargin) {
  for (int i = 0; i < 120; ++i) putError("Line " + std::to_string(i) + " of the output");
  const std::string pdf = std::string(std::getenv("VEK_TEST_ROOT")) + "/output.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  // The printer's own margins are zero, so the indent measured below is the one Print adds.
  printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
  std::string error;
  ASSERT_TRUE(form()->Print(printer, error)) << error;
  std::string info;
  {
    FILE* p = popen(("pdfinfo '" + pdf + "'").c_str(), "r");
    char buffer[512];
    while (p && fgets(buffer, sizeof buffer, p)) info += buffer;
    if (p) pclose(p);
  }
  EXPECT_NE(info.find("VEKload Output"), std::string::npos) << info;
  EXPECT_EQ(info.find("Pages:           1\n"), std::string::npos) << info;  // more than one page
  std::string boxes;
  {
    FILE* p = popen(("pdftotext -bbox -f 1 -l 1 '" + pdf + "' -").c_str(), "r");
    char buffer[512];
    while (p && fgets(buffer, sizeof buffer, p)) boxes += buffer;
    if (p) pclose(p);
  }
  const size_t word = boxes.find("<word xMin=\"");
  ASSERT_NE(word, std::string::npos) << boxes;
  // The search text is 12 characters long, so the number starts right after it; atof stops at the
  // closing quote.
  const double xMin = std::atof(boxes.c_str() + word + 12);
  EXPECT_NEAR(xMin, 36.0, 2.0);  // 720 twips are half an inch, 36 points
}

TEST_F(WindowTest, APrinterThatCannotBeOpenedIsReported) {
  putError("x");
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(
      QString::fromStdString(std::string(std::getenv("VEK_TEST_ROOT")) + "/no/such/folder/x.pdf"));
  std::string error;
  EXPECT_FALSE(form()->Print(printer, error));
  EXPECT_EQ(error, "Could not open printer device");
}

// ---- the machine-wide count, with windows of real processes

class Child {
 public:
  // Starts the test program with its window offscreen and waits for one line, such as first 1 40
  // 60 330 470: the word, the first-window flag, x, y, width and height. Reading a byte at a time
  // stops right at the line break, so the constructor need not wait for the child to end.
  Child() {
    platform::ChildProcess::Options options;
    options.pipeStdin = options.pipeStdout = true;
    options.setEnvironment.push_back({"QT_QPA_PLATFORM", "offscreen"});
    EXPECT_FALSE(platform::ChildProcess::start({VEKLOAD_UI_TEST_PROGRAM}, options, process_));
    std::string line;
    char c = 0;
    while (testkit::plainReadExactly(process_.stdoutFd(), &c, 1) && c != '\n') line += c;
    std::istringstream in(line);
    std::string word;
    in >> word >> first >> rect.rx() >> rect.ry() >> size.rwidth() >> size.rheight();
    EXPECT_EQ(word, "first") << line;
  }
  // A line break on stdin tells the child to end; waiting for its exit makes sure its window no
  // longer counts when this returns.
  void close() {
    process_.writeStdin("\n");
    int code = -1;
    EXPECT_TRUE(process_.wait(20000, code));
  }
  void kill() {
    // Signal 9 cannot be caught, so the child has no chance to take its window out of the count
    // itself.
    process_.kill(9);
    int code = -1;
    EXPECT_TRUE(process_.wait(20000, code));
  }
  int first = -1;
  QPoint rect;
  QSize size;

 private:
  platform::ChildProcess process_;
};

TEST(OutputWindowCount, TheFirstWindowTakesTheSavedPlaceAndALaterOneAnotherInsideTheWorkArea) {
  app();
  std::string error;
  ASSERT_TRUE(WriteWindowRect({600, 900, 4950, 7050}, error));  // 40, 60, 330 x 470 at 96 dpi
  Child one;
  EXPECT_EQ(one.first, 1);
  EXPECT_EQ(one.rect, QPoint(40, 60));
  Child two;
  EXPECT_EQ(two.first, 0);
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(work.contains(QRect(two.rect, two.size))) << two.rect.x() << "," << two.rect.y();
  // The count is one less than the number of open windows: two give 1 and none give -1.
  EXPECT_EQ(OutputWindowCount(), 1);
  two.close();
  one.close();
  EXPECT_EQ(OutputWindowCount(), -1);
}

TEST(OutputWindowCount, AProcessKilledWithItsWindowOpenNoLongerCounts) {
  app();
  Child killed;
  EXPECT_EQ(killed.first, 1);
  killed.kill();
  Child next;
  EXPECT_EQ(next.first, 1);
  next.close();
}

}  // namespace
}  // namespace vek::load

// Asks for a file, writes the chosen path into the buffer and returns 1, as the last test checks.
extern "C" int VEKloadQtAskLoadFile(char* buffer, int size);

namespace vek::load {
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ProgramRun {
  // Remains -1 when the program could not be started.
  int code = -1;
  std::string out, err;
};

// Collects stdout to its end before waiting for the exit. Stderr goes to a file instead of a
// second pipe, since a full pipe nobody reads would block the program. Without display, the
// variables that could lead to one are removed.
ProgramRun runProgram(const std::vector<std::string>& arguments, bool display) {
  std::vector<std::string> argv{VEKLOAD_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  platform::ChildProcess::Options options;
  options.pipeStdout = true;
  options.stderrFile = std::string(std::getenv("VEK_TEST_ROOT")) + "/program.err";
  if (display)
    options.setEnvironment.push_back({"QT_QPA_PLATFORM", "offscreen"});
  else
    options.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  platform::ChildProcess child;
  ProgramRun run;
  if (platform::ChildProcess::start(argv, options, child)) return run;
  char c = 0;
  while (testkit::plainReadExactly(child.stdoutFd(), &c, 1)) run.out += c;
  child.wait(60000, run.code);
  run.err = readAll(options.stderrFile);
  return run;
}

// The program with its window on the offscreen platform, against VEKcom32 and a simulated
// controller: a task code file of the module is loaded and started, the window shows the run and
// is saved as a picture.
TEST(LoadProgramWindow, ARunWithTheWindowShowsTheSessionsLinesAndSavesAScreen) {
  if (!testkit::LineSimulator::available()) GTEST_SKIP() << "no simulator";
  const std::string root = std::getenv("VEK_TEST_ROOT");
  const std::string module = root + "/Plant/M";
  platform::makeDirectories(module, 0700);
  std::ofstream(root + "/Plant/Modules.Dir", std::ios::binary);
  // The pair 1 2 agrees with the simulator's address 1:2 and opens the logged command checked
  // below.
  load::testing::replaceFile(module + "/exists.mod", "Mod1\r\n1 2\r\n");
  load::testing::replaceFile(module + "/T3.TSC", load::testing::codeFile(load::kKindTask, 3, 5, 10, 2));
  const std::string log = root + "/controller.log";
  testkit::LineSimulator sim({"serial", "--address", "1:2", "--ident", "SIMC 28    ", "--cell", "241:48=1", "--cell",
                              "241:17=2", "--cell", "241:16=80", "--cell", "241:40=1", "--cell", "241:41=21", "--log",
                              log, "--time-limit", "90"});
  // The simulator has to be running first, because its pty path goes into the route.
  load::testing::routeToSimulator(std::getenv("VEK_MACHINE_FOLDER"), sim.ptyPath());
  QDir().mkpath(VEK_SCREENSHOT_DIR);
  const std::string shot = std::string(VEK_SCREENSHOT_DIR) + "/vekload_program_window.png";
  // An old picture would satisfy the checks below even if the program saved none.
  std::remove(shot.c_str());
  const ProgramRun run =
      runProgram({"--window", "--screenshot", shot, "-m", module, "-s", "/L /R", "Mod:T3.TSC"}, true);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("T3.TSC"), std::string::npos) << run.out;
  EXPECT_NE(testkit::readFile(log).find("[1,2,146,3]"), std::string::npos) << "the task was not started";
  QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull()) << run.err;
  EXPECT_EQ(image.size(), QSize(330, 470));
}

TEST(LoadProgramWindow, WithoutADisplayAStartWithoutAFileIsAUsageError) {
  const ProgramRun run = runProgram({}, false);
  // 64 is EX_USAGE from sysexits.h.
  EXPECT_EQ(run.code, 64);
  EXPECT_NE(run.err.find("no file to load"), std::string::npos) << run.err;
  const ProgramRun window = runProgram({"--window", "x.tsc"}, false);
  EXPECT_EQ(window.code, 64);
  EXPECT_NE(window.err.find("--window needs a display"), std::string::npos) << window.err;
}

TEST(LoadProgramWindow, TheFileDialogStartsInTheModuleFolderWithTheLoadFiles) {
  app();
  const std::string module = std::string(std::getenv("VEK_TEST_ROOT")) + "/Plant/Dialog";
  platform::makeDirectories(module, 0700);
  std::ofstream(module + "/Load.mdl") << "";
  int32_t domainError = 0;
  // Makes the folder the current domain, from which the dialog is expected to take its start
  // folder; it is released after the call.
  ASSERT_EQ(VEKSetVirtDomain(2, module.c_str(), 0, &domainError), VEK_TRUE);
  QStringList filters;
  QString folder;
  // Queued before the blocking call and served by the dialog's own event loop. It finds the dialog
  // by object name, records what it shows, then picks the file.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->objectName() == "VEKloadOpenFile") {
        filters = dialog->nameFilters();
        folder = dialog->directory().absolutePath();
        dialog->selectFile(QString::fromStdString(module + "/Load.mdl"));
        // accept is protected in QFileDialog, so it is called by name as a slot.
        QMetaObject::invokeMethod(dialog, "accept");
      }
  });
  char chosen[4096] = {};
  EXPECT_EQ(VEKloadQtAskLoadFile(chosen, int(sizeof chosen)), 1);
  VEKReleaseVirtDomain();
  EXPECT_EQ(std::string(chosen), module + "/Load.mdl");
  EXPECT_EQ(filters, QStringList({"Load files (*.mdl *.tse *.dpe *.txe *.tsc *.dpc)"}));
  EXPECT_EQ(folder.toStdString(), module);
}

}  // namespace
}  // namespace vek::load
