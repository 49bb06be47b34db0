// The program's import and find over real document windows under the offscreen platform: files
// opened by the application object on a plant project, and searches in their grids.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QTest>
#include <QWindow>

#include <string>
#include <vector>

#include "plant_project.h"
#include "settings_file.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/wrappers.h"
#include "vektest/app.h"
#include "vektest/docs.h"
#include "vektest/document.h"
#include "vektest/grid.h"
#include "vektest/module1.h"
#include "vektest/search_replace.h"
#include "vektest/ui/find_dialog.h"
#include "vektest/ui/windows.h"

namespace vek::vektest {
namespace {

// Starts the whole program on a plant project written to disk, opens files through the application
// object and searches the resulting grids with the main window's F3. SetUp must write the project
// before StartVEKtest, which is given the Boiler1 folder as its M= argument. The cases then read
// the global Docs() collection, which counts from 1. TearDown closes the program without saving
// and resets the shared search settings for the next case.
int argc = 1;
char arg0[] = "vektest_import_find_tests";
char* argv[] = {arg0, nullptr};

void app() {
  if (!QApplication::instance()) new QApplication(argc, argv);
}

/// VEKtest started on the controller Boiler1 of a plant project, closed without saving.
class ImportAndFindInTheProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    SearchReplace::Settings() = SearchSettings{};
    project = nam::fixture::writePlantProject(nam::fixture::testRoot() + "/Plant");
    module = toolcommon::fromAnsi(project + "/Boiler1");
    main = ui::StartVEKtest({u"M=" + module});
    ASSERT_NE(main, nullptr);
    // Result 2 stands for closing without saving, so changed documents cannot hold up the close in
    // TearDown with a dialog.
    main->saveFilesRun = [](ui::frmSaveFiles&) { return 2; };
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return QGuiApplication::focusWindow() == main->windowHandle(); }));
  }
  void TearDown() override {
    // gtest runs TearDown even when an assertion in SetUp failed, so main can be null here.
    if (main) {
      blnAppClosing = false;
      main->close();
      delete main;
      ui::EndVEKtest();
    }
    SearchReplace::Settings() = SearchSettings{};
  }
  // Gives the file names without folders, in the order of the collection, so that a test can check
  // which documents are open and in what order they came.
  std::vector<std::u16string> captions() const {
    std::vector<std::u16string> out;
    for (frmDocument* d : Docs().NewEnum()) out.push_back(VEKlibName(d->FileName));
    return out;
  }
  static std::u16string VEKlibName(const std::u16string& path) { return toolcommon::VEKlibDLL::GetFilePart(path); }
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    if (frmFind* f = frmFind::Loaded(); f && f->isVisible())
      (void)QTest::qWaitFor([f] { return QGuiApplication::focusWindow() == f->windowHandle(); }, 1000);
    main->activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([this] { return QGuiApplication::focusWindow() == main->windowHandle(); }));
    QTest::keyClick(main, k, m);
    QApplication::processEvents();
  }

  // Declared first, so it exists before SetUp starts the program and is destroyed after TearDown
  // has ended it.
  tests::SettingsFile settings;
  testkit::ScriptedMessageBox boxes{kIdOk};
  std::string project;
  std::u16string module;
  ui::frmMain* main = nullptr;
};

TEST_F(ImportAndFindInTheProgram, AMultiSelectionOpensTheDocumentAndImportsThePackageInOrder) {
  nam::fixture::writeFile(project + "/Boiler1/Check.Vte", "0\t\t\tPOLL\t\t\t\t\r\n");
  // A multiple selection is the folder followed by the bare file names, separated by null
  // characters. They are appended one at a time because a string literal converted to u16string
  // would end at its first null.
  std::u16string selection = module;
  selection += u'\0';
  selection += u"Check.Vte";
  selection += u'\0';
  selection += u"Setp.Dpe";
  TheApp()->OpenFile(selection);
  EXPECT_EQ(captions(), (std::vector<std::u16string>{u"Check.Vte", u"Setp.Dpe"}));  // "Untitled1" went
  frmDocument* imported = Docs().Item(2);
  ASSERT_NE(imported, nullptr);
  Grid& g = imported->vaSpread1();
  // The number of rows comes from the package: an untouched new document has 20, as the next test
  // shows.
  ASSERT_EQ(g.MaxRows(), 17);  // five variables on three pages
  EXPECT_EQ(g.Text(ColVariable, 4), u"Five");
  EXPECT_EQ(g.Text(ColFile, 4), u"Setp");
  EXPECT_EQ(g.Text(ColVariable, 7), u"Pages(1).Temp");
  // The lines are evaluated: the reads of known variables have their requests.
  EXPECT_EQ(g.Text(ColSend, 4), u"05 01 07 0C 05");
  for (int32_t row : {1, 2, 7, 13}) EXPECT_FALSE(g.Text(ColSend, row).empty()) << row;
  EXPECT_EQ(imported->Lines().Count(), 17);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the busy pointer is gone again
  QDir().mkpath(QStringLiteral(VEK_SCREENSHOT_DIR));
  // The collection hands out the plain document type, so the cast finds out whether this one is
  // also a window. The picture is skipped if it is not.
  if (auto* window = dynamic_cast<QWidget*>(imported)) {
    window->showMaximized();
    window->grab().save(QStringLiteral(VEK_SCREENSHOT_DIR "/vektest_imported_package.png"));
  }
  EXPECT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text;
}

TEST_F(ImportAndFindInTheProgram, ADataPackageOfAnotherKindIsToldAndItsDocumentStaysAsCreated) {
  // The kind after the opening brace, here Foo, decides whether the import goes ahead, and the
  // message repeats it. The document has been created by then and keeps its 20 empty rows.
  nam::fixture::writeFile(project + "/Boiler1/Odd.Dpe", "{ Foo\r\n}\r\n");
  TheApp()->OpenFile(module + u"/Odd.Dpe");
  EXPECT_TRUE(boxes.sawText("Can't handle Foo files"));
  ASSERT_EQ(Docs().Count(), 1);
  EXPECT_EQ(Docs().Item(1)->vaSpread1().MaxRows(), 20);
}

TEST_F(ImportAndFindInTheProgram, FindNextSearchesTheActiveDocumentWindowAndSelectsTheMatch) {
  TheApp()->OpenFile(module + u"/Texts.Txe");
  frmDocument* texts = Docs().ActiveDocument();
  ASSERT_NE(texts, nullptr);
  int32_t bye = 0;
  // The row is looked up by its text, so the test does not depend on the order in which the import
  // lists the texts. Rows count from 1, so 0 means not found.
  for (int32_t r = 1; r <= texts->vaSpread1().MaxRows(); ++r)
    if (texts->vaSpread1().Text(ColVariable, r) == u"Bye") bye = r;
  ASSERT_NE(bye, 0);
  // With an empty search text the menu's "Find &Next" opens the dialog.
  key(Qt::Key_F3);
  frmFind* f = frmFind::Loaded();
  ASSERT_NE(f, nullptr);
  auto* text = f->findChild<QLineEdit*>(QStringLiteral("txtFind"));
  EXPECT_EQ(f->focusWidget(), text);
  text->setText(QStringLiteral("ye"));
  // Closing hands the text over to the search settings, so the next F3 in the main window searches
  // and does not open the dialog again.
  f->close();
  key(Qt::Key_F3);
  Grid& g = texts->vaSpread1();
  EXPECT_EQ(g.Col(), ColVariable);
  EXPECT_EQ(g.Row(), bye);
  EXPECT_TRUE(g.EditMode());
  // In "Bye" the match "ye" starts at offset 1, counted from 0, and is 2 characters long.
  EXPECT_EQ(g.SelStart(), 1);
  EXPECT_EQ(g.SelLength(), 2);
  key(Qt::Key_F3);  // the value "Bye" in the next column
  EXPECT_EQ(g.Col(), ColValue);
  // Variable and value were the only two matches, so the third search ends with the message and
  // does not start over unasked.
  key(Qt::Key_F3);
  EXPECT_TRUE(boxes.sawText("Can not find the word 'ye'."));
}

}  // namespace
}  // namespace vek::vektest
