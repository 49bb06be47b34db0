// The find dialog and the Tools menu's search entries under the offscreen platform, driven by
// their controls and keys over documents in memory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "testkit/scripted_message_box.h"
#include "toolcommon/qt_general.h"
#include "vektest/docs.h"
#include "vektest/document.h"
#include "vektest/grid.h"
#include "vektest/search_replace.h"
#include "vektest/ui/find_dialog.h"

namespace vek::vektest {
namespace {

// Drives the find dialog and the search shortcuts of a main window over two documents held by the
// fixture, then checks grids, settings and message boxes. Searches go through the static
// SearchReplace, which reaches the documents through a pointer and a callback that SetUp registers
// and TearDown withdraws. Its settings outlive both the dialog and the test, so they are reset
// before and after. A typical case fills cells or settings, opens the dialog or presses a key, and
// reads the match back from the grid's row and selection.
int argc = 1;
char arg0[] = "vektest_find_tests";
// QApplication refers to argc and argv for as long as it lives, so these are globals and not
// locals of app().
char* argv[] = {arg0, nullptr};

// Qt allows one application object per process. The first test creates it and leaves it alive, and
// later tests find it through instance().
void app() {
  if (!QApplication::instance()) new QApplication(argc, argv);
}

// A wrong name or a wrong control type gives null. The expectation logs the name but does not end
// the test, so the caller still receives the null.
template <class W>
W* child(QWidget& form, const char* name) {
  W* w = form.findChild<W*>(QString::fromUtf8(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

/// A main window with the Tools menu's search entries over two documents in memory, the first
/// active; every column visible.
class FindWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    SearchReplace::Settings() = SearchSettings{};
    for (int32_t n = 1; n <= kColumnCount; ++n) docs.Columns.Item(n)->Visible = true;
    for (int i = 0; i < 2; ++i) {
      open.push_back(std::make_unique<frmDocument>());
      open.back()->Key = toolcommon::fromAnsi(std::to_string(i + 1));
      docs.Append(*open.back());
    }
    // The callback names document 0 as the active one, so a match in grid(1) can be reached only
    // by a search over all documents.
    SearchReplace::SetDocuments(&docs, [this] { return open[0].get(); });
    window = std::make_unique<QMainWindow>();
    tools = window->menuBar()->addMenu(QStringLiteral("&Tools"));
    AddFindMenuEntries(*window, *tools);
    window->resize(600, 400);
    window->show();
    window->activateWindow();
    // Window shortcuts fire only in the active window, so a window that never becomes active fails
    // here and not later as a key that did nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  // The window goes first, while the documents are still registered. The callback from SetUp
  // captures this fixture, which is destroyed after the test, so it must not stay behind in the
  // static SearchReplace.
  void TearDown() override {
    window.reset();  // unloads the dialog it owns
    SearchReplace::SetDocuments(nullptr, {});
    SearchReplace::SetShowFindDialog({});
    SearchReplace::Settings() = SearchSettings{};
  }
  Grid& grid(int i) { return open[size_t(i)]->vaSpread1(); }
  void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(w, k, m);
    QApplication::processEvents();
  }
  /// A key of the main window, made the active window first.
  void mainKey(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    // A dialog just shown takes its activation first; the main window's own window is then
    // given the focus (a widget counts as active while its dialog is).
    if (frmFind* f = frmFind::Loaded(); f && f->isVisible())
      (void)QTest::qWaitFor([f] { return QGuiApplication::focusWindow() == f->windowHandle(); }, 1000);
    window->activateWindow();
    // Activation is asynchronous; the key is held back until the focus has really arrived at the
    // main window.
    EXPECT_TRUE(QTest::qWaitFor([this] { return QGuiApplication::focusWindow() == window->windowHandle(); }));
    key(window.get(), k, m);
  }

  testkit::ScriptedMessageBox boxes{kIdOk};
  cDocs docs;
  // Owns the documents that docs was given by reference. Being declared after docs, it is
  // destroyed before it.
  std::vector<std::unique_ptr<frmDocument>> open;
  std::unique_ptr<QMainWindow> window;
  QMenu* tools = nullptr;
};

TEST_F(FindWindow, TheDialogShowsItsControlsAndTheSettings) {
  SearchReplace::Settings().FindWhat = u"abc";
  SearchReplace::Settings().SearchAllDocuments = true;
  frmFind& f = frmFind::Open(window.get(), true);
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Find"));
  EXPECT_FALSE(f.isModal());
  EXPECT_EQ(f.parentWidget(), window.get());
  EXPECT_FALSE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(child<QLabel>(f, "lblFind")->text(), QStringLiteral("Fi&nd What:"));
  EXPECT_EQ(child<QLabel>(f, "lblReplace")->text(), QStringLiteral("Replace With:"));
  EXPECT_EQ(child<QLineEdit>(f, "txtFind")->text(), QStringLiteral("abc"));
  EXPECT_TRUE(child<QPushButton>(f, "cmdFindNext")->isEnabled());
  EXPECT_EQ(child<QPushButton>(f, "cmdFindNext")->text(), QStringLiteral("&Find Next"));
  EXPECT_EQ(child<QCheckBox>(f, "chkMatchCase")->text(), QStringLiteral("Match &Case"));
  EXPECT_EQ(child<QRadioButton>(f, "optCurrentDocument")->text(), QStringLiteral("Seach Current Document"));
  EXPECT_TRUE(child<QRadioButton>(f, "optAllDocuments")->isChecked());
  EXPECT_EQ(child<QPushButton>(f, "cmdClose")->text(), QStringLiteral("Close"));
  // Emptying the field must disable Find Next at once, without a key press or a reopening.
  child<QLineEdit>(f, "txtFind")->clear();
  EXPECT_FALSE(child<QPushButton>(f, "cmdFindNext")->isEnabled());
  QDir().mkpath(QStringLiteral(VEK_SCREENSHOT_DIR));
  f.grab().save(QStringLiteral(VEK_SCREENSHOT_DIR "/vektest_find.png"));
}

TEST_F(FindWindow, TheReplaceRowMovesTheLowerControlsBy500Twips) {
  frmFind& f = frmFind::Open(window.get(), true);
  // These positions are taken with the replace row shown, so they are the larger ones; without the
  // row each is 33 pixels less, as 500 / 15 = 33.3 is cut to a whole pixel.
  const int height = f.height();
  const int close = child<QPushButton>(f, "cmdClose")->y();
  const int matchCase = child<QCheckBox>(f, "chkMatchCase")->y();
  EXPECT_TRUE(child<QLineEdit>(f, "txtReplace")->isVisible());
  frmFind::Open(window.get(), false);  // "&Find..."
  EXPECT_EQ(frmFind::Loaded(), &f);
  EXPECT_EQ(f.height(), height - 33);  // 500 twips at 15 a pixel
  EXPECT_EQ(child<QPushButton>(f, "cmdClose")->y(), close - 33);
  EXPECT_EQ(child<QCheckBox>(f, "chkMatchCase")->y(), matchCase - 33);
  for (const char* name : {"lblReplace", "txtReplace", "cmdReplace", "cmdReplaceAll"})
    EXPECT_FALSE(child<QWidget>(f, name)->isVisible()) << name;
  // Asking again for the layout already shown must move nothing; a second shift would give height
  // - 66. The same is tried below with the replace row shown twice.
  frmFind::Open(window.get(), false);
  EXPECT_EQ(f.height(), height - 33);
  f.ShowReplaceControls(true);  // "Re&place..."
  EXPECT_EQ(f.height(), height);
  EXPECT_EQ(child<QPushButton>(f, "cmdClose")->y(), close);
  f.ShowReplaceControls(true);
  EXPECT_EQ(f.height(), height);
}

TEST_F(FindWindow, TheReplaceButtonsStayDisabledAndChangeNoLine) {
  grid(0).SetText(ColValue, 2, u"abc");
  frmFind& f = frmFind::Open(window.get(), true);
  child<QLineEdit>(f, "txtFind")->setText(QStringLiteral("abc"));
  QTest::keyClicks(child<QLineEdit>(f, "txtReplace"), QStringLiteral("xyz"));
  EXPECT_FALSE(child<QPushButton>(f, "cmdReplace")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(f, "cmdReplaceAll")->isEnabled());
  // Qt ignores click() on a disabled button. The two keys that follow try the other ways to a
  // replacement.
  child<QPushButton>(f, "cmdReplace")->click();
  key(child<QLineEdit>(f, "txtFind"), Qt::Key_H, Qt::ControlModifier);
  mainKey(Qt::Key_F3, Qt::ControlModifier);  // "&Replace Selection"
  EXPECT_EQ(grid(0).Text(ColValue, 2), u"abc");
  EXPECT_EQ(child<QLineEdit>(f, "txtFind")->text(), QStringLiteral("abc"));
  f.close();
  // The typed replacement text is looked for in the settings after closing, since the dialog
  // itself may be gone by then.
  EXPECT_EQ(SearchReplace::Settings().ReplaceWith, u"xyz");
}

TEST_F(FindWindow, EnterAndF3FindNextAndCtrlF3IsDiscarded) {
  grid(0).SetText(ColFile, 3, u"xABCy");
  grid(0).SetText(ColFile, 5, u"abc");
  frmFind& f = frmFind::Open(window.get(), false);
  QLineEdit* text = child<QLineEdit>(f, "txtFind");
  QTest::keyClicks(text, QStringLiteral("abc"));
  key(text, Qt::Key_Return);
  EXPECT_EQ(text->text(), QStringLiteral("abc"));
  EXPECT_EQ(grid(0).Row(), 3);
  EXPECT_EQ(grid(0).SelStart(), 1);
  EXPECT_EQ(grid(0).SelLength(), 3);
  EXPECT_TRUE(grid(0).EditMode());
  // The key goes to the check box to show that the dialog handles it whichever control receives
  // it. Row 3 must stay, while plain F3 moves on to row 5.
  key(child<QCheckBox>(f, "chkMatchCase"), Qt::Key_F3, Qt::ControlModifier);
  EXPECT_EQ(grid(0).Row(), 3);
  key(child<QCheckBox>(f, "chkMatchCase"), Qt::Key_F3);
  EXPECT_EQ(grid(0).Row(), 5);
  EXPECT_TRUE(boxes.shown().empty());
  // A changed search text starts a new run over the active document.
  EXPECT_TRUE(SearchReplace::Settings().SearchInProgress);
  text->setText(QStringLiteral("zzz"));
  // Key_Enter is the keypad's key and Key_Return, used above, the main one; both must start the
  // search.
  key(text, Qt::Key_Enter);
  EXPECT_TRUE(boxes.sawText("Can not find the word 'zzz'."));
  EXPECT_TRUE(f.isVisible());
}

TEST_F(FindWindow, ATickedMatchCaseShowsTickedAtTheNextOpening) {
  frmFind& f = frmFind::Open(window.get(), false);
  child<QCheckBox>(f, "chkMatchCase")->setChecked(true);
  child<QRadioButton>(f, "optAllDocuments")->setChecked(true);
  // Escape destroys the dialog, so f must not be used after this. The choices survive in the
  // settings, from which the next dialog takes its state.
  key(&f, Qt::Key_Escape);
  EXPECT_EQ(frmFind::Loaded(), nullptr);  // unloaded
  EXPECT_TRUE(SearchReplace::Settings().MatchCase);
  frmFind& again = frmFind::Open(window.get(), false);
  EXPECT_TRUE(child<QCheckBox>(again, "chkMatchCase")->isChecked());
  EXPECT_TRUE(child<QRadioButton>(again, "optAllDocuments")->isChecked());
}

TEST_F(FindWindow, TheHiddenMenuEntriesKeysWork) {
  const QList<QAction*> actions = tools->actions();
  ASSERT_EQ(actions.size(), 5);
  std::vector<std::string> captions;
  for (QAction* a : actions) {
    EXPECT_FALSE(a->isVisible());
    captions.push_back(a->text().toStdString());
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"&Find...", "Find &Next", "Re&place...", "&Replace Selection", ""}));
  EXPECT_TRUE(actions[4]->isSeparator());

  // F3 with an empty search text opens the dialog with the focus in its search text.
  mainKey(Qt::Key_F3);
  frmFind* f = frmFind::Loaded();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(f->focusWidget(), child<QLineEdit>(*f, "txtFind"));
  // Deleting the dialog makes sure that Ctrl+F has to open one itself and does not merely find the
  // one F3 left.
  delete f;

  mainKey(Qt::Key_F, Qt::ControlModifier);
  f = frmFind::Loaded();
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(child<QLineEdit>(*f, "txtReplace")->isVisible());
  // Ctrl+H must turn the open dialog into its replace form and not create a second one, hence the
  // comparison of pointers.
  mainKey(Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(frmFind::Loaded(), f);
  EXPECT_TRUE(child<QLineEdit>(*f, "txtReplace")->isVisible());

  // The first document has no match, so F3 has to go on to the second. "ABC" matches "abc" after
  // the three characters "RV ", which gives a selection start of 3.
  grid(1).SetText(ColCommand, 1, u"RV abc");
  SearchReplace::Settings().FindWhat = u"ABC";
  SearchReplace::Settings().SearchAllDocuments = true;
  mainKey(Qt::Key_F3);
  EXPECT_EQ(grid(1).SelStart(), 3);
  EXPECT_TRUE(grid(1).EditMode());
}

}  // namespace
}  // namespace vek::vektest
