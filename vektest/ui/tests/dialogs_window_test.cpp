// The column dialog and the options dialog under the offscreen platform, driven through their
// controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "settings_file.h"
#include "toolcommon/qt_general.h"
#include "vektest/document.h"
#include "vektest/grid.h"
#include "vektest/ui/dialogs.h"

namespace vek::vektest {
namespace {

// QApplication takes argc by reference and needs it and argv for its whole life, so they are kept
// at namespace scope.
int argc = 1;
char arg0[] = "vektest_ui_tests";
char* argv[] = {arg0, nullptr};

// Qt allows one QApplication per process and needs it before any widget, so each test calls this
// first. The instance is created on the first call and never deleted.
QApplication& app() {
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

// A missing control is reported with its name, but the test goes on and gets null back.
template <class W>
W* child(QWidget& form, const char* name) {
  W* w = form.findChild<W*>(QString::fromUtf8(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// click() emits the signal before it returns, so the effects can be checked on the next line
// without running an event loop.
void click(QWidget& form, const char* name) {
  if (auto* b = child<QPushButton>(form, name)) b->click();
}

std::vector<std::string> texts(QListWidget& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count(); ++i) out.push_back(list.item(i)->text().toStdString());
  return out;
}

// The picture is written for people to look at; no test compares it.
void screenshot(QWidget& form, const char* file) {
  QDir().mkpath(QStringLiteral(VEK_SCREENSHOT_DIR));
  form.grab().save(QStringLiteral(VEK_SCREENSHOT_DIR "/") + QString::fromUtf8(file));
}

/// A collection with the default columns and `count` open documents whose cells name their column.
struct Documents {
  // Members are constructed in this order, so the settings file is in place before docs reads its
  // settings, and it is destroyed last.
  tests::SettingsFile file;
  cDocs docs;
  // docs is handed references to these documents. Holding them by pointer keeps each at its
  // address while the vector grows.
  std::vector<std::unique_ptr<frmDocument>> open;
  explicit Documents(int count) {
    docs.GetSetting();
    for (int i = 0; i < count; ++i) {
      open.push_back(std::make_unique<frmDocument>());
      open.back()->Key = toolcommon::fromAnsi(std::to_string(i + 1));
      docs.Append(*open.back());
      docs.ColumnSetup(*open.back());
      Grid& g = open.back()->vaSpread1();
      // Each cell is given its header and a letter for its row, so row 1 under "Cmd" reads
      // "Cmd/b". A cell that ends up in the wrong column or row can then be told from its text
      // alone.
      for (int32_t a = 1; a <= 10; ++a)
        for (int32_t row = 1; row <= g.MaxRows(); ++row) g.SetText(a, row, g.Text(a, 0) + u"/" + char16_t(u'a' + row));
    }
  }
  // Reads the header afresh from each column, so it holds for any column order as long as header
  // and cells moved together.
  bool textsUnderTheirHeaders(int i) {
    Grid& g = open[size_t(i)]->vaSpread1();
    for (int32_t a = 1; a <= 10; ++a)
      for (int32_t row = 1; row <= g.MaxRows(); ++row)
        if (g.Text(a, row) != g.Text(a, 0) + u"/" + char16_t(u'a' + row)) return false;
    return true;
  }
};

// Also covers the ends of the list: Up on the first entry and Down on the last change neither the
// order nor the current row.
TEST(frmColumnSetup, ShowsTheColumnsInGridOrderWithoutASelection) {
  app();
  Documents d(0);
  frmColumnSetup dialog(d.docs);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Columns Setup"));
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(child<QGroupBox>(dialog, "fraColumns")->title(), QStringLiteral("&Columns:"));
  EXPECT_EQ(child<QPushButton>(dialog, "cmdUp")->text(), QStringLiteral("&Up"));
  EXPECT_EQ(child<QPushButton>(dialog, "cmdDown")->text(), QStringLiteral("&Down"));
  EXPECT_TRUE(child<QPushButton>(dialog, "cmdOK")->isDefault());
  EXPECT_EQ(child<QPushButton>(dialog, "cmdRestore")->text(), QStringLiteral("&Restore"));
  EXPECT_EQ(child<QPushButton>(dialog, "cmdCancel")->text(), QStringLiteral("Cancel"));
  dialog.show();
  QListWidget& list = *child<QListWidget>(dialog, "lstColumns");
  EXPECT_EQ(texts(list), (std::vector<std::string>{"*", "Cmd", "Controller", "File", "Variable", "Value", "Description",
                                                   "Result", "Send", "Receive"}));
  // The dialog opens without a current row, so the test has to choose one before it can use Up or
  // Down.
  EXPECT_EQ(list.currentRow(), -1);
  EXPECT_TRUE(list.selectedItems().isEmpty());
  for (int i = 0; i < list.count(); ++i) EXPECT_EQ(list.item(i)->checkState(), Qt::Checked);
  screenshot(dialog, "vektest_columns_setup.png");

  list.setCurrentRow(0);
  click(dialog, "cmdUp");
  EXPECT_EQ(list.item(0)->text(), QStringLiteral("*"));
  EXPECT_EQ(list.currentRow(), 0);
  list.setCurrentRow(9);
  click(dialog, "cmdDown");
  EXPECT_EQ(list.item(9)->text(), QStringLiteral("Receive"));
  EXPECT_EQ(list.currentRow(), 9);
  list.item(4)->setCheckState(Qt::Unchecked);
  // The check mark reaches the dialog's own list at once, without OK; row 4 of the widget is entry
  // 4 there.
  EXPECT_FALSE(dialog.List().Entries()[4].Checked);
}

// Restore acts on the columns themselves: Cancel afterwards does not bring back the two hidden
// ones.
TEST(frmColumnSetup, RestoreThenCancelLeavesEveryColumnVisible) {
  app();
  Documents d(0);
  d.docs.Columns.Item(kColumnValue)->Visible = false;
  d.docs.Columns.Item(kColumnSend)->Visible = false;
  frmColumnSetup dialog(d.docs);
  dialog.show();
  QListWidget& list = *child<QListWidget>(dialog, "lstColumns");
  EXPECT_EQ(list.item(5)->checkState(), Qt::Unchecked);
  click(dialog, "cmdRestore");
  // After Restore the list shows other texts for the first three columns, "RunOnce", "Command" and
  // "Module" in place of "*", "Cmd" and "Controller".
  EXPECT_EQ(texts(list), (std::vector<std::string>{"RunOnce", "Command", "Module", "File", "Variable", "Value",
                                                   "Description", "Result", "Send", "Receive"}));
  for (int i = 0; i < list.count(); ++i) EXPECT_EQ(list.item(i)->checkState(), Qt::Checked) << i;
  click(dialog, "cmdCancel");
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  for (const cColumn* c : d.docs.Columns.NewEnum()) EXPECT_TRUE(c->Visible) << toolcommon::toAnsi(c->Name);
}

// Two documents are open, to show that OK rearranges all of them and not just one.
TEST(frmColumnSetup, OkMovesTheCellsOfEveryOpenDocument) {
  app();
  Documents d(2);
  frmColumnSetup dialog(d.docs);
  dialog.show();
  QListWidget& list = *child<QListWidget>(dialog, "lstColumns");
  // Row 1 is "Cmd"; Up swaps it with "*", and the current row moves along with the entry.
  list.setCurrentRow(1);
  click(dialog, "cmdUp");
  EXPECT_EQ(list.item(0)->text(), QStringLiteral("Cmd"));
  EXPECT_EQ(list.currentRow(), 0);
  list.item(2)->setCheckState(Qt::Unchecked);  // "Controller"
  click(dialog, "cmdOK");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The column numbers used throughout the grid code are swapped too: ColCommand is now 1 and
  // ColRunOnce 2.
  EXPECT_EQ(ColCommand, 1);
  EXPECT_EQ(ColRunOnce, 2);
  EXPECT_FALSE(d.docs.Columns.Item(kColumnModule)->Visible);
  for (int i = 0; i < 2; ++i) {
    Grid& g = d.open[size_t(i)]->vaSpread1();
    EXPECT_EQ(g.Text(1, 0), u"Cmd");
    EXPECT_EQ(g.Text(2, 0), u"*");
    // List row 2 is grid column 3, since the list counts from 0 and the grid from 1.
    EXPECT_TRUE(g.ColHidden(3));
    EXPECT_TRUE(d.textsUnderTheirHeaders(i)) << i;
  }
}

/// The colours and formats of a test, back at their defaults at its start.
struct Options {
  tests::SettingsFile file;
  bool decimal = true;
  bool hex = false;
  // The colours are shared variables outside this struct, so reading the settings here undoes what
  // an earlier test left in them.
  Options() { GetOptionsSetting(decimal, hex); }
};

// Reads the label's palette instead of its pixels, so the result does not depend on painting.
QColor sampleBack(QWidget& dialog) { return child<QLabel>(dialog, "lblSample")->palette().color(QPalette::Window); }
QColor sampleText(QWidget& dialog) { return child<QLabel>(dialog, "lblSample")->palette().color(QPalette::WindowText); }

// Follows the sample through a change of kind, two system colours and a plain colour, changing
// only the controls.
TEST(frmOptions, OpensOnNormalWithTheColoursOfItsEntries) {
  app();
  Options o;
  frmOptions dialog(o.decimal, o.hex);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Options"));
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(child<QGroupBox>(dialog, "fraFormat")->title(), QStringLiteral("Numeric result format"));
  EXPECT_EQ(child<QGroupBox>(dialog, "fraColors")->title(), QStringLiteral("&Result colors"));
  EXPECT_EQ(child<QGroupBox>(dialog, "fraSample")->title(), QStringLiteral("Sample text"));
  EXPECT_EQ(child<QLabel>(dialog, "lblForeground")->text(), QStringLiteral("&Foreground color:"));
  EXPECT_EQ(child<QLabel>(dialog, "lblBackground")->text(), QStringLiteral("&Backgound color:"));
  EXPECT_EQ(child<QLabel>(dialog, "lblSample")->text(), QStringLiteral("ABCDabcd this is VEKtext"));
  EXPECT_EQ(child<QPushButton>(dialog, "cmdDefault")->text(), QStringLiteral("Restore to default"));
  EXPECT_TRUE(child<QPushButton>(dialog, "cmdOK")->isDefault());
  EXPECT_TRUE(child<QCheckBox>(dialog, "chkDecimal")->isChecked());
  EXPECT_FALSE(child<QCheckBox>(dialog, "chkHex")->isChecked());
  QListWidget& kinds = *child<QListWidget>(dialog, "lstKinds");
  EXPECT_EQ(texts(kinds), (std::vector<std::string>{"Normal", "Evaluation error", "Correct answer", "Error message",
                                                    "Communication error", "Run Cursor"}));
  EXPECT_EQ(kinds.currentRow(), 0);
  QComboBox& back = *child<QComboBox>(dialog, "cboBackground");
  QComboBox& fore = *child<QComboBox>(dialog, "cboForeground");
  EXPECT_EQ(back.count(), 20);
  EXPECT_EQ(fore.itemText(19), QStringLiteral("Button Text"));
  EXPECT_EQ(back.currentText(), QStringLiteral("Light Gray"));
  EXPECT_EQ(fore.currentText(), QStringLiteral("Black"));
  EXPECT_EQ(sampleBack(dialog), QColor(192, 192, 192));
  EXPECT_EQ(sampleText(dialog), QColor(0, 0, 0));
  screenshot(dialog, "vektest_options.png");

  kinds.setCurrentRow(1);
  EXPECT_EQ(fore.currentText(), QStringLiteral("Light Red"));
  EXPECT_EQ(sampleText(dialog), QColor(255, 0, 0));
  // Entries 16 and 19 are system colours, so the expected values come from the dialog's palette
  // and not from fixed numbers.
  back.setCurrentIndex(16);
  fore.setCurrentIndex(19);
  EXPECT_EQ(sampleBack(dialog), dialog.palette().color(QPalette::Base));
  EXPECT_EQ(sampleText(dialog), dialog.palette().color(QPalette::ButtonText));
  back.setCurrentIndex(6);
  EXPECT_EQ(sampleBack(dialog), QColor(255, 128, 0));
}

TEST(frmOptions, RestoreToDefaultThenOkGivesTheDefaultColours) {
  app();
  Options o;
  // Red is the low byte, so 0x800000 has only its blue part set, at 128. Every kind starts with
  // this colour, so one that Restore missed would show up in the final comparison.
  for (const ResultKind& k : ResultKinds()) *k.Background = *k.Foreground = 0x800000;  // blue
  frmOptions dialog(o.decimal, o.hex);
  dialog.show();
  EXPECT_EQ(child<QComboBox>(dialog, "cboBackground")->currentText(), QStringLiteral("Blue"));
  // Starts from row 4 to show that restoring also goes back to the first kind.
  child<QListWidget>(dialog, "lstKinds")->setCurrentRow(4);
  click(dialog, "cmdDefault");
  EXPECT_EQ(child<QListWidget>(dialog, "lstKinds")->currentRow(), 0);
  EXPECT_EQ(child<QComboBox>(dialog, "cboBackground")->currentText(), QStringLiteral("Light Gray"));
  click(dialog, "cmdOK");
  // Background and foreground alternate, kind by kind. The expected 0xFF is red, 0xFFFF yellow and
  // 0xFFFF00 cyan, as the low byte is red.
  const std::vector<uint32_t> colors = {NormalBG, NormalFG, EvalErrBG, EvalErrFG, AnswerBG, AnswerFG,
                                        ModErrBG, ModErrFG, ComErrBG,  ComErrFG,  RunCurBG, RunCurFG};
  EXPECT_EQ(colors, (std::vector<uint32_t>{0xC0C0C0, 0, 0xC0C0C0, 0xFF, 0xC0C0C0, 0, 0xFFFF, 0, 0xFF, 0, 0xFFFF00, 0}));
}

TEST(frmOptions, ClearingBothFormatsLeavesDecimal) {
  app();
  Options o;
  // Hex starts out set, so the false at the end proves that OK wrote the flag back.
  o.hex = true;
  frmOptions dialog(o.decimal, o.hex);
  dialog.show();
  child<QCheckBox>(dialog, "chkDecimal")->setChecked(false);
  child<QCheckBox>(dialog, "chkHex")->setChecked(false);
  click(dialog, "cmdOK");
  // The dialog object outlives accept(), so its check box can still be read and must agree with
  // the corrected flag.
  EXPECT_TRUE(child<QCheckBox>(dialog, "chkDecimal")->isChecked());
  EXPECT_TRUE(o.decimal);
  EXPECT_FALSE(o.hex);
}

// 0x123456 is not among the table's colours, so the box shows Black for it. Only OK turns what is
// shown into the stored value.
TEST(frmOptions, AHandWrittenColourShowsAsBlackOkStoresItCancelKeepsIt) {
  app();
  Options o;
  o.file.put("[Options]\r\nVtNormalBG=0x123456\r\n");
  // The constructor of Options read the settings before this line was put in the file, so they
  // have to be read again.
  GetOptionsSetting(o.decimal, o.hex);
  {
    frmOptions dialog(o.decimal, o.hex);
    dialog.show();
    EXPECT_EQ(child<QComboBox>(dialog, "cboBackground")->currentText(), QStringLiteral("Black"));
    click(dialog, "cmdCancel");
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
  EXPECT_EQ(NormalBG, 0x123456u);
  frmOptions dialog(o.decimal, o.hex);
  dialog.show();
  click(dialog, "cmdOK");
  // The same dialog ended with OK replaces 0x123456 by the 0 of the Black entry, although no
  // control was touched.
  EXPECT_EQ(NormalBG, 0u);
  SaveOptionsSetting(o.decimal, o.hex);
  EXPECT_EQ(o.file.value("Options", "VtNormalBG"), "0x0");
}

// Each role gets its own colour, so a mix-up of two roles would be noticed. The low digits are
// hexadecimal: 0x0F is index 15, the button, and 0x12 is 18, its text.
TEST(ScreenColor, SystemColoursComeFromThePalette) {
  app();
  QPalette p;
  p.setColor(QPalette::Base, QColor(1, 2, 3));
  p.setColor(QPalette::Text, QColor(4, 5, 6));
  p.setColor(QPalette::Button, QColor(7, 8, 9));
  p.setColor(QPalette::ButtonText, QColor(10, 11, 12));
  EXPECT_EQ(ScreenColor(0x80000005, p), QColor(1, 2, 3));
  EXPECT_EQ(ScreenColor(0x80000008, p), QColor(4, 5, 6));
  EXPECT_EQ(ScreenColor(0x8000000F, p), QColor(7, 8, 9));
  EXPECT_EQ(ScreenColor(0x80000012, p), QColor(10, 11, 12));
  // Without the top bit the palette plays no part, and the bytes are read from red upwards.
  EXPECT_EQ(ScreenColor(0x0080FF, p), QColor(255, 128, 0));
  EXPECT_EQ(ScreenColor(0xC0C0C0, p), QColor(192, 192, 192));
}

}  // namespace
}  // namespace vek::vektest
